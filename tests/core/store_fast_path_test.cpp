// The inline store path of translated code: plain RAM pages take the write
// alone, every page something watches and every store the bus must see go
// through the memory slots.
#include "bus_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/store_sites.h"
#include "core/time/cycles.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"

#include <cstring>
#include <vector>

using test_support::BusTest;

namespace {

constexpr uint32_t kPlainAddress = 0x80100040;

bool plain(uint32_t address)
{
    // The map is indexed by the full guest address in 4 KB pages, so each alias has its own entry:
    // 0x80100040 looks at 0x80100 and 0xA0100040 at 0xA0100.
    return g_psx_store_map[address >> 12] != 0;
}

// The slot the inline path falls back to, recording what reaches it.
std::vector<uint32_t> s_slot_stores;
// It passes the store on, so a test can check both that the slot was called and that RAM changed.
void recording_write32(uint32_t address, uint32_t value)
{
    s_slot_stores.push_back(address);
    psx_write_word(address, value);
}

class StoreFastPathTest : public BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        // The list is a global that outlives each fixture object, so entries from an earlier test
        // would otherwise remain.
        s_slot_stores.clear();
    }

    void TearDown() override
    {
        // Watches and store sites are set through free functions and not through the fixture, so
        // they are dropped here, or they could keep pages off the fast path in a later test. The
        // range spans 8 MB, the 2 MB of RAM and its mirrors.
        overlay_watch_clear_range(0, 0x800000);
        memory_store_sites_set(nullptr, 0, nullptr);
        BusTest::TearDown();
    }

    // A store the page is learnt from, then one that may take the fast path.
    void store_twice(uint32_t address, uint32_t value)
    {
        // The first store writes a different value, so a second store that got lost would leave
        // value - 1 in RAM and be noticed.
        psx_store_word_inline(&cpu, address, value - 1);
        psx_store_word_inline(&cpu, address, value);
    }
};

TEST_F(StoreFastPathTest, APlainPageTakesTheWriteAloneOnceAStoreFoundItPlain)
{
    EXPECT_FALSE(plain(kPlainAddress)) << "nothing is plain before a store looked";
    // The counter is global, so the test compares against its value at this point. Two word
    // stores, one half-word and one byte make the 4 expected below.
    const uint64_t stores = g_guest_store_count;
    store_twice(kPlainAddress, 0x12345678);
    EXPECT_TRUE(plain(kPlainAddress));
    psx_store_half_inline(&cpu, kPlainAddress + 6, 0xBEEF);
    psx_store_byte_inline(&cpu, 0xA0100045, 0x5A); // the same page through KSEG1
    EXPECT_EQ(ram_word(kPlainAddress & 0x1FFFFF), 0x12345678u);
    // The half-word fills bytes 0x46 and 0x47 with EF BE, and the byte store puts 5A at 0x45; read
    // as a little-endian word with 0x44 still zero, that is 0xBEEF5A00.
    EXPECT_EQ(ram_word((kPlainAddress + 4) & 0x1FFFFF), 0xBEEF5A00u);
    EXPECT_EQ(g_guest_store_count, stores + 4) << "every store is counted either way";
}

TEST_F(StoreFastPathTest, APageIsPlainThroughEveryAliasAndWatchedThroughEveryAlias)
{
    store_twice(kPlainAddress, 0x0BADF00D);
    // Masked with 0x1FFFFF, each of these gives RAM offset 0x100040; they differ only in segment
    // and in which 2 MB mirror they name.
    const uint32_t aliases[] = {0x00100040, 0x80100040, 0xA0100040, 0x80300040, 0x80700040, 0xA0500040};
    for (const uint32_t a : aliases)
        EXPECT_TRUE(plain(a)) << std::hex << a;
    EXPECT_FALSE(plain(0xC0100040)) << "KSEG2 is never RAM";
    EXPECT_FALSE(plain(0x80101040)) << "the next page was not learnt";
    psx_store_word_inline(&cpu, 0xA0700040, 0x600DF00D); // a mirror in KSEG1
    EXPECT_EQ(ram_word(0x100040), 0x600DF00Du);
    // The argument is a page number: 0x300 stands for 0x300000, which folds onto RAM offset
    // 0x100000. Watching one alias must clear the entries of all of them.
    memory_store_page_watch(0x300); // the page through its second mirror
    for (const uint32_t a : aliases)
        EXPECT_FALSE(plain(a)) << std::hex << a;
}

TEST_F(StoreFastPathTest, WatchedPagesNeverBecomePlain)
{
    static const uint8_t kText[0x100] = {};
    dirty_ram_register_text_image(0x00180000, kText, sizeof kText);
    overlay_watch_set_range(0x00190000, 0x800);
    struct Case {
        const char *what;
        uint32_t address;
    };
    // Each address lies inside the area its case names, such as 0x180080 in the 0x100 bytes of
    // text registered at 0x180000.
    const Case cases[] = {
        {"the kernel area", 0x80008000},
        {"the D44 ring's page", 0x80079D40},
        {"the registered text", 0x80180080},
        {"an overlay-watched page", 0x80190400},
    };
    for (const Case &c : cases) {
        store_twice(c.address, 0xCAFE0000);
        EXPECT_FALSE(plain(c.address)) << c.what;
        // Staying off the fast path must not lose the write: the value still arrives in RAM
        // through the slot.
        EXPECT_EQ(ram_word(c.address & 0x1FFFFF), 0xCAFE0000u) << c.what;
    }
}

TEST_F(StoreFastPathTest, PagesAreWatchedAgainWhenSomethingStartsWatching)
{
    struct Case {
        const char *what;
        void (*start)();
    };
    // The text and the overlay watch cover offsets 0x100000 to 0x10003F, just short of the store
    // at 0x100040. The page must stop being plain all the same, since the map only knows whole
    // pages.
    const Case cases[] = {
        {"text registered over the page",
         [] {
             static const uint8_t kText[0x40] = {};
             dirty_ram_register_text_image(0x00100000, kText, sizeof kText);
         }},
        {"an overlay watch over the page", [] { overlay_watch_set_range(0x00100000, 0x40); }},
        {"the card data watch armed by a serial-port read",
         [] {
             card_data_writes_arm(0x12, 0, 0, 0);
             // The value read is dropped; the read is made for its side effect, after the arming
             // call.
             psx_read_half(0x1F801044);
         }},
        {"a restore", [] { psx_cycles_resync_after_restore(nullptr); }},
        {"a new RAM size", [] { psx_ram_apply_size_request(); }},
    };
    for (const Case &c : cases) {
        store_twice(kPlainAddress, 0x11111111);
        ASSERT_TRUE(plain(kPlainAddress)) << c.what;
        c.start();
        EXPECT_FALSE(plain(kPlainAddress)) << c.what;
        // Each round undoes what any case may have started; a watch left behind would keep the
        // page from being learnt again and fail the next round's ASSERT_TRUE.
        dirty_ram_forget_text_image();
        overlay_watch_clear_range(0, 0x800000);
        card_data_writes_check(0, 0x12, 1); // disarms
    }
}

TEST_F(StoreFastPathTest, StoresTheBusMustSeeTakeTheSlot)
{
    // The page is made plain first, so that what sends the stores below away from the fast path is
    // the slot or the isolated cache, not the page.
    store_twice(kPlainAddress, 0x22222222);
    ASSERT_TRUE(plain(kPlainAddress));
    cpu.write32 = recording_write32;
    psx_store_word_inline(&cpu, kPlainAddress, 1); // another slot: always called
    cpu.write32 = psx_write_word;
    isolate_cache(true);
    psx_store_word_inline(&cpu, kPlainAddress, 2); // to the cache, not RAM
    isolate_cache(false);
    // RAM keeps the 1 passed on by the recording slot, since the 2 went to the cache. The list has
    // one entry because the ordinary slot was back in place by then.
    EXPECT_EQ(ram_word(kPlainAddress & 0x1FFFFF), 1u);
    EXPECT_EQ(s_slot_stores, std::vector<uint32_t>{kPlainAddress});
}

// The registered instruction's stores to its field (any alias of either)
// write the answer, cut to the store's width; other stores write their own
// values. The field's page stays off the fast path until the sites go.
TEST_F(StoreFastPathTest, AStoreSiteAnswersItsInstructionsStoresToItsField)
{
    constexpr uint32_t kPc = 0x80012340, kField = 0x80100040;
    const PsxStoreSite site = {kPc, kField};
    memory_store_sites_set(&site, 1, [](uint32_t, uint32_t) { return 0xABCD1234u; });
    struct Case {
        const char *what;
        uint32_t pc, address, size, want;
    };
    // The half-word case keeps the low 16 bits of the answer, 0x1234. The last two cases miss the
    // site by one instruction or one word, yet lie on the watched page and so must not make it
    // plain.
    const Case cases[] = {
        {"the site's store", kPc, kField, 4, 0xABCD1234u},
        {"through KUSEG and KSEG1", 0x00012340, 0xA0100040, 4, 0xABCD1234u},
        {"a half-word store", kPc, kField, 2, 0x00001234u},
        {"another instruction", kPc + 4, kField, 4, 0x11111111u},
        {"another address", kPc, kField + 4, 4, 0x11111111u},
    };
    for (const Case &c : cases) {
        // Clearing the whole word makes the upper half of the half-word case a known zero.
        std::memset(&g_memory.ram[c.address & 0x1FFFFF], 0, 4);
        // The store calls take no instruction address as an argument, so each case supplies it
        // through this global.
        g_debug_last_store_pc = c.pc;
        if (c.size == 4)
            psx_store_word_inline(&cpu, c.address, 0x11111111u);
        else
            psx_store_half_inline(&cpu, c.address, 0x1111u);
        EXPECT_EQ(ram_word(c.address & 0x1FFFFF), c.want) << c.what;
        EXPECT_FALSE(plain(c.address)) << c.what;
    }
    memory_store_sites_set(nullptr, 0, nullptr);
    // The last case left kPc in the global, so these stores would still match the site if it were
    // registered; getting 5 shows that it is gone.
    store_twice(kField, 5);
    EXPECT_EQ(ram_word(kField & 0x1FFFFF), 5u);
    EXPECT_TRUE(plain(kField)) << "no site watches the page any more";
}

} // namespace
