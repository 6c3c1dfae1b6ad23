// The guest memory bus: address map, stores and their side effects, BIOS load.
#include "bus_fixture.h"

#include "core/bus/interp_cache.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_internal.h"
#include "gpu/gpu_ports.h"

#include <cstdlib>
#include <functional>

using test_support::bios_image;
using test_support::bios_word;
using test_support::BusTest;
using test_support::write_file;

namespace {

struct ReadCase {
    const char *name;
    uint32_t address;
    // Width in bytes: 4, 2 or 1.
    uint32_t size;
    uint32_t expected;
};

uint32_t read_sized(uint32_t address, uint32_t size)
{
    // Sizes other than 4 and 2 read a byte. Narrow results are compared without sign extension, so
    // a half of all ones is 0xFFFF.
    return size == 4 ? psx_read_word(address) : size == 2 ? psx_read_half(address) : psx_read_byte(address);
}

TEST_F(BusTest, ReadsFollowTheAddressMap)
{
    // Distinct bytes show the little-endian layout: the half at offset 2 is 0xA1B2 and the byte at
    // offset 1 is 0xC3.
    psx_write_word(0x80001000, 0xA1B2C3D4);
    psx_write_word(0x1F800010, 0x11223344);
    // Set directly, so the read cases do not depend on how the register takes stores.
    g_memory.cache_ctrl = 0x1E988;
    // RAM addresses fold to 2 MiB: 0x80601000 gives offset 0x1000, like the first row. The
    // expansion rows read as all ones, while the gaps and kseg2 read as 0. The rows beside each
    // region's end fix where it stops.
    const ReadCase cases[] = {
        {"kseg0 ram", 0x80001000, 4, 0xA1B2C3D4},
        {"kuseg mirror", 0x00001000, 4, 0xA1B2C3D4},
        {"kseg1 mirror", 0xA0001000, 4, 0xA1B2C3D4},
        {"2 MiB mirror at 2 MiB", 0x80201000, 4, 0xA1B2C3D4},
        {"2 MiB mirror at 6 MiB", 0x80601000, 4, 0xA1B2C3D4},
        {"ram half", 0x80001002, 2, 0xA1B2},
        {"ram byte", 0x80001001, 1, 0xC3},
        {"scratchpad word", 0x1F800010, 4, 0x11223344},
        {"scratchpad via kseg0", 0x9F800012, 2, 0x1122},
        {"expansion word", 0x1F000000, 4, 0xFFFFFFFF},
        {"expansion half", 0x1F000000, 2, 0xFFFF},
        {"expansion byte", 0x1F7FFFFF, 1, 0xFF},
        {"expansion 3 word", 0x1FA00000, 4, 0xFFFFFFFF},
        {"expansion 3 half via kseg1", 0xBFA01002, 2, 0xFFFF},
        {"expansion 3 last byte", 0x1FBFFFFF, 1, 0xFF},
        {"between expansions 1 and 3", 0x1F900000, 4, 0},
        {"bios first word", 0xBFC00000, 4, bios_word(0)},
        {"bios last word", 0x9FC7FFFC, 4, bios_word(0x7FFFC)},
        {"bios half", 0x1FC00102, 2, bios_word(0x100) >> 16},
        {"past bios", 0x1FC80000, 4, 0},
        {"gap above ram", 0x00800000, 4, 0},
        {"gap below expansion", 0x1E000000, 4, 0},
        {"gap after scratchpad", 0x1F800400, 4, 0},
        {"cache control word", 0xFFFE0130, 4, 0x1E988},
        {"cache control half is kseg2", 0xFFFE0130, 2, 0},
        {"cache control byte is kseg2", 0xFFFE0130, 1, 0},
        {"kseg2", 0xC0000000, 4, 0},
    };
    for (const ReadCase &c : cases)
        EXPECT_EQ(read_sized(c.address, c.size), c.expected) << c.name;
}

TEST_F(BusTest, EightMegabytesOfRamEndTheMirrors)
{
    boot(true);
    psx_write_word(0x80000000, 0x12345678);
    // With 2 MiB this store would land on offset 0 and replace the first word; with 8 MiB both
    // values survive.
    psx_write_word(0x80200000, 0x9ABCDEF0);
    EXPECT_EQ(psx_read_word(0x80000000), 0x12345678u);
    EXPECT_EQ(psx_read_word(0x80200000), 0x9ABCDEF0u);
    EXPECT_EQ(memory_get_ram_bytes(), 0x800000u);
    EXPECT_EQ(psx_ram_8mb_active(), 1);

    // The request stands until withdrawn; the next boot applies it.
    psx_ram_reset_size_request();
    boot(false);
    // The same address is a mirror again, so the word is read back at offset 0.
    psx_write_word(0x80200000, 0x9ABCDEF0);
    EXPECT_EQ(psx_read_word(0x80000000), 0x9ABCDEF0u);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
}

TEST_F(BusTest, StoresToReadOnlyAndUnmappedRegionsAreDropped)
{
    const uint32_t addresses[] = {0xBFC00000, 0x1F000000, 0x1FA00000, 0xC0000000, 0x1FC80000, 0x00900000};
    for (uint32_t a : addresses) {
        // The earlier value is read instead of assumed, because the BIOS holds data, the
        // expansions read as ones and the others as 0.
        const uint32_t before = psx_read_word(a);
        psx_write_word(a, 0xDEADBEEF);
        psx_write_byte(a, 0x55);
        EXPECT_EQ(psx_read_word(a), before) << std::hex << a;
    }
}

// The half and byte stores go to the register's own address and must leave 0x804 whole, not merge
// into it.
TEST_F(BusTest, CacheControlTakesWordWritesOnly)
{
    psx_write_word(0xFFFE0130, 0x804);
    EXPECT_EQ(psx_read_word(0xFFFE0130), 0x804u);
    psx_write_half(0xFFFE0130, 0x1234);
    psx_write_byte(0xFFFE0130, 0x12);
    EXPECT_EQ(g_memory.cache_ctrl, 0x804u);
}

TEST_F(BusTest, IsolatedCacheStoresGoToTheScratchpadOrNowhere)
{
    // Points straight at the storage, so the checks below do not go through a bus read.
    const uint8_t *scratch = memory_get_scratchpad_ptr();
    isolate_cache(true);

    // With 0x80 in the register an isolated store lands in the scratchpad at its address modulo 1
    // KiB: 0x80010DB8 & 0x3FF is 0x1B8. The guest address still reads 0.
    g_memory.cache_ctrl = 0x80;
    psx_write_byte(0x80010DB8, 0x5A);
    EXPECT_EQ(scratch[0x1B8], 0x5A);
    EXPECT_EQ(psx_read_byte(0x80010DB8), 0u);

    // The scratchpad copy wraps inside its 1 KiB.
    psx_write_word(0x800003FE, 0x44332211);
    EXPECT_EQ(scratch[0x3FE], 0x11);
    EXPECT_EQ(scratch[0x3FF], 0x22);
    EXPECT_EQ(scratch[0x000], 0x33);
    EXPECT_EQ(scratch[0x001], 0x44);

    // With 0x81 the store goes nowhere: the scratchpad keeps the earlier 0x5A and the guest
    // address still reads 0.
    g_memory.cache_ctrl = 0x81;
    psx_write_byte(0x80010DB8, 0x77);
    EXPECT_EQ(scratch[0x1B8], 0x5A);
    EXPECT_EQ(psx_read_byte(0x80010DB8), 0u);

    // Isolation is tested before the cache-control register.
    psx_write_word(0xFFFE0130, 0x1234);
    EXPECT_EQ(g_memory.cache_ctrl, 0x81u);
}

TEST_F(BusTest, HostStoresAndDmaIgnoreCacheIsolation)
{
    isolate_cache(true);
    psx_host_write_word(0x80002000, 0xCAFEF00D);
    EXPECT_EQ(ram_word(0x2000), 0xCAFEF00Du);
    // The half fills the low two bytes and the byte the third, so the word becomes 0x0042BEEF with
    // its top byte still 0.
    psx_host_write_half(0x80002004, 0xBEEF);
    psx_host_write_byte(0x80002006, 0x42);
    EXPECT_EQ(ram_word(0x2004), 0x0042BEEFu);
    // The depth must be back at 0 after the three host stores, or later guest stores would still
    // count as host ones.
    EXPECT_EQ(g_host_store_depth, 0);

    // While this depth is nonzero an ordinary bus store reaches RAM despite the isolation. It is
    // cleared before the checks.
    g_dma_exec_depth = 1;
    psx_write_word(0x80002008, 0x01020304);
    g_dma_exec_depth = 0;
    EXPECT_EQ(ram_word(0x2008), 0x01020304u);
}

TEST_F(BusTest, LastStoreTrackingAndStoreCount)
{
    // The counter is compared with its earlier value, so the test does not need it to start at
    // zero.
    const uint64_t count = g_guest_store_count;
    psx_write_word(0xC0000000, 1); // dropped stores count too
    EXPECT_EQ(g_guest_store_count, count + 1);

    g_psx_track_last_store = 1;
    psx_write_word(0x80000100, 0x600D);
    EXPECT_EQ(g_guest_last_store_addr, 0x80000100u);
    EXPECT_EQ(g_guest_last_store_val, 0x600Du);
    psx_write_half(0x80000104, 1);
    // A half store does not record its own address; it replaces the last word's address with
    // 0xFFFFFFFF.
    EXPECT_EQ(g_guest_last_store_addr, 0xFFFFFFFFu);
}

struct FilterCase {
    const char *name;
    uint32_t address;
    // Stands for the instruction that makes the store; the filters see it through
    // g_debug_last_store_pc.
    uint32_t pc;
    bool scph1001;
    // Whether the RAM word at the pc equals its BIOS original; when false, one bit of it is
    // flipped.
    bool kernel_copy_intact;
    bool dropped;
};

TEST_F(BusTest, StoreFiltersProtectLowBootWordsOnceTheGameRuns)
{
    // The boot and ROM pcs are filtered at word 0 whatever the BIOS. The kernel and shell pcs also
    // need the SCPH1001 checksum, and a patched kernel word lets the store through. For the kernel
    // pc 0x8000000C is covered and 0x80000010 is not.
    const FilterCase cases[] = {
        {"boot code pc", 0x80000000, 0x80012434, false, false, true},
        {"rom pc", 0xA0000000, 0xBFC0D634, false, false, true},
        {"other pc", 0x80000000, 0x80012438, false, false, false},
        {"boot pc at another word", 0x80000004, 0x80012434, false, false, false},
        {"kernel pc, scph1001, intact", 0x8000000C, 0x00000F00, true, true, true},
        {"kernel pc, scph1001, patched", 0x8000000C, 0x00000F00, true, false, false},
        {"kernel pc, other bios", 0x8000000C, 0x00000F00, false, true, false},
        {"kernel pc past the boot words", 0x80000010, 0x00000F00, true, true, false},
        {"shell pc, scph1001, intact", 0x80000000, 0x80056EB4, true, true, true},
        {"shell pc, other bios", 0x80000000, 0x80056EB4, false, true, false},
    };
    for (const FilterCase &c : cases) {
        // A new boot for each case clears the word that an earlier case may have stored.
        boot(false);
        fntrace_restore_game_started(1);
        psx_bios_image.crc32 = c.scph1001 ? PSX_SCPH1001_CRC32 : 0x12345678;
        const uint32_t pc_phys = c.pc & 0x1FFFFF;
        // Finds the BIOS original of the code at the pc: 0xF00 comes from 0x10A00, and the shell's
        // 0x56EB4 from 0x56EB4 - 0x18000 = 0x3EEB4.
        const uint32_t rom_offset = c.pc == 0x00000F00 ? 0x10A00 : pc_phys - 0x18000;
        // This writes the instruction word at the pc, not the word under test. The XOR with 1
        // makes a copy that no longer matches the BIOS.
        psx_host_write_word(0x80000000 | pc_phys, bios_word(rom_offset) ^ (c.kernel_copy_intact ? 0 : 1));
        g_debug_last_store_pc = c.pc;
        psx_write_word(c.address, 0xBADC0DE);
        EXPECT_EQ(ram_word(c.address & 0x1FFFFF) == 0xBADC0DE, !c.dropped) << c.name;
    }
}

// One pc and address go through three states: a word store before the game starts is kept, a half
// store afterwards changes 0x11111111 to 0x11112222, and a word store then is dropped.
TEST_F(BusTest, StoreFiltersApplyToWordsAfterGameStartOnly)
{
    g_debug_last_store_pc = 0x80012434;
    psx_write_word(0x80000000, 0x11111111);
    EXPECT_EQ(ram_word(0), 0x11111111u);
    fntrace_restore_game_started(1);
    psx_write_half(0x80000000, 0x2222);
    EXPECT_EQ(ram_word(0), 0x11112222u);
    psx_write_word(0x80000000, 0x33333333);
    EXPECT_EQ(ram_word(0), 0x11112222u);
}

class CardEventBlockTest : public BusTest {
protected:
    static constexpr uint32_t kStatus = 0x8000A010; // status word of the block
    // Meets all the conditions for the guard, so a test can break one at a time: the switch, a
    // started game, the BIOS checksum, an intact kernel word at the storing pc and an event block
    // in RAM around kStatus.
    void arm(const char *switch_value, uint32_t spec)
    {
        setenv("PSX_VORN_CARD_EVCB_PROTECT", switch_value, 1);
        // Must follow setenv, or a cached value of the switch could stay in force.
        psx_env_forget_all();
        fntrace_restore_game_started(1);
        psx_bios_image.crc32 = PSX_SCPH1001_CRC32;
        // The kernel word at 0x1CE4 must match its BIOS original, 0xFB00 higher at 0x117E4. The
        // same distance separates 0xF00 and 0x10A00 in the filter test.
        psx_host_write_word(0x80001CE4, bios_word(0x117E4));
        psx_host_write_word(kStatus - 4, 0xF0000011);
        psx_host_write_word(kStatus, 0x4000);
        psx_host_write_word(kStatus + 4, spec);
        psx_host_write_word(kStatus + 8, 0x2000);
        g_debug_last_store_pc = 0x1CE4;
    }
    // Runs after a failed assertion too, so the switch does not reach later tests.
    void TearDown() override
    {
        unsetenv("PSX_VORN_CARD_EVCB_PROTECT");
        psx_env_forget_all();
        BusTest::TearDown();
    }
};

TEST_F(CardEventBlockTest, KernelCannotRearmACardEventWhenProtected)
{
    arm("1", 0x100);
    // The dropped store leaves the status at 0x4000, the value arm() wrote.
    psx_write_word(kStatus, 0x2000);
    EXPECT_EQ(ram_word(kStatus & 0x1FFFFF), 0x4000u);
    psx_write_half(kStatus, 0x2000); // only word stores are guarded
    EXPECT_EQ(ram_word(kStatus & 0x1FFFFF), 0x2000u);
}

TEST_F(CardEventBlockTest, StoreProceedsWhenAnyConditionFails)
{
    struct Case {
        const char *name;
        const char *switch_value;
        uint32_t spec;
        uint32_t crc;
    } cases[] = {
        {"switch 0", "0", 0x100, PSX_SCPH1001_CRC32},
        {"switch yes", "yes", 0x100, PSX_SCPH1001_CRC32},
        {"other spec", "1", 0x400, PSX_SCPH1001_CRC32},
        {"other bios", "1", 0x100, 0x1},
    };
    for (const Case &c : cases) {
        // Boots before arm(), which then writes the block and the kernel word into the new RAM.
        boot(false);
        arm(c.switch_value, c.spec);
        // Set after arm(), which always installs the SCPH1001 checksum.
        psx_bios_image.crc32 = c.crc;
        psx_write_word(kStatus, 0x2000);
        EXPECT_EQ(ram_word(kStatus & 0x1FFFFF), 0x2000u) << c.name;
    }
}

// The kseg0 and kseg1 addresses name the same word, so both word stores are recorded in order; the
// half and byte stores add no record.
TEST_F(BusTest, WatchedWordRecordsEveryWordStore)
{
    const uint64_t seq = g_d44_seq;
    psx_write_word(0x80079D44, 0x1111);
    g_debug_last_store_pc = 0x80040000;
    psx_write_word(0xA0079D44, 0x2222);
    psx_write_half(0x80079D44, 0x3333);
    psx_write_byte(0x80079D45, 0x44);
    ASSERT_EQ(g_d44_seq, seq + 2);
    // The first store took number seq and the second seq + 1; the modulo turns that number into a
    // slot of the ring.
    const PsxD44Record &r = g_d44_ring[(seq + 1) % PSX_D44_RING_SIZE];
    EXPECT_EQ(r.seq, seq + 1);
    EXPECT_EQ(r.old_value, 0x1111u);
    EXPECT_EQ(r.new_value, 0x2222u);
    EXPECT_EQ(r.store_pc, 0x80040000u);
}

// A peek succeeds for aligned words in RAM and its mirrors, the scratchpad and the BIOS. Device
// registers, cache control, expansion space and unaligned addresses are refused.
TEST_F(BusTest, PeekReadsMemoryWithoutSideEffects)
{
    psx_write_word(0x80000040, 0x0BADF00D);
    psx_write_word(0x1F8003FC, 0x5C7A7C4);
    struct Case {
        uint32_t address;
        int ok;
        uint32_t value;
    } cases[] = {
        {0x80000040, 1, 0x0BADF00D}, {0x00200040, 1, 0x0BADF00D}, {0x80000042, 0, 0},
        {0x1F8003FC, 1, 0x5C7A7C4},  {0x1F800400, 0, 0},          {0xBFC7FFFC, 1, bios_word(0x7FFFC)},
        {0x1FC80000, 0, 0},          {0x1F000000, 0, 0},          {0x1F801810, 0, 0},
        {0xC0000000, 0, 0},          {0xFFFE0130, 0, 0},
    };
    for (const auto &c : cases) {
        // This starting value shows that a refused peek leaves the output untouched.
        uint32_t out = 0xFFFFFFFF;
        EXPECT_EQ(psx_peek_word(c.address, &out), c.ok) << std::hex << c.address;
        EXPECT_EQ(out, c.ok ? c.value : 0xFFFFFFFFu) << std::hex << c.address;
    }
    // A null output pointer is allowed and only asks whether the address can be read.
    EXPECT_EQ(psx_peek_word(0x80000040, nullptr), 1);
}

TEST_F(BusTest, MemoryInitClearsRamAndSumsTheBios)
{
    psx_write_word(0x80000100, 0xFFFFFFFF);
    psx_write_word(0x1F800000, 0xFFFFFFFF);
    // The whole backing store, past the active RAM too (an 8 MiB session
    // before), page by page.
    uint8_t *ram = memory_get_ram_ptr();
    // Written through the host pointer, because bus stores would fold the offsets past 2 MiB back
    // into active RAM.
    for (uint32_t at : {0u, 0x3Fu, 0x1FFFFFu, 0x200000u, 0x4567FFu, PSX_RAM_STORE_BYTES - 1})
        ram[at] = 0xA5;
    memory_init(s_bios.c_str());
    EXPECT_EQ(psx_read_word(0x80000100), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000), 0u);
    for (uint32_t at = 0; at < PSX_RAM_STORE_BYTES; ++at)
        ASSERT_EQ(ram[at], 0u) << std::hex << at;
    // The checksum is the plain sum of all BIOS words, wrapping at 32 bits.
    uint32_t sum = 0;
    for (uint32_t offset = 0; offset < PSX_BIOS_BYTES; offset += 4)
        sum += bios_word(offset);
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    memory_clear_low_boot_scratch();
}

// A block zeroed by page is zero everywhere written before: at either end,
// in the partial pages there, and inside; blocks below the page-renewing
// size, aligned or not, too.
TEST_F(BusTest, ZeroingABlockClearsEveryByteWrittenBefore)
{
    // The page alignment makes each offset below an exact distance from a page start; static
    // storage keeps the half megabyte off the stack.
    alignas(4096) static uint8_t store[512 * 1024 + 8192];
    const struct {
        // Offset 0 covers whole pages, 7 leaves partial pages at both ends, and 4095 starts on the
        // last byte of a page. The last two blocks are short or just under 128 KiB.
        size_t offset, bytes;
    } cases[] = {{0, sizeof store}, {7, 300 * 1024 + 13}, {4095, 128 * 1024}, {1, 100}, {33, 128 * 1024 - 1}};
    for (const auto &c : cases) {
        uint8_t *block = store + c.offset;
        for (size_t at : {size_t{0}, size_t{1}, c.bytes / 3, c.bytes / 2, c.bytes - 2, c.bytes - 1})
            block[at] = 0x5A;
        // For a block that starts later this byte lies outside it and must keep 0x77; at offset 0
        // it belongs to the block and must be cleared.
        store[0] = c.offset ? 0x77 : 0x5A; // before the block
        memory_zero_block(block, c.bytes);
        for (size_t at = 0; at < c.bytes; ++at)
            ASSERT_EQ(block[at], 0u) << c.offset << "+" << at;
        if (c.offset) {
            EXPECT_EQ(store[0], 0x77u);
        }
        store[0] = 0;
    }
}

// The resets that zero large blocks by page (the interpreter's word bitmaps
// at boot, the SPU's state with its sound RAM, VRAM) leave nothing of what
// a run wrote there.
TEST_F(BusTest, ResetsDuringARunZeroTheirLargeBlocks)
{
    // Pointers and sizes are taken before the resets run, so each reset has to clear its block in
    // place; a block moved elsewhere would not be checked.
    const struct {
        const char *name;
        uint8_t *block;
        size_t bytes;
        std::function<void()> reset;
    } cases[] = {
        {"exec bitmap", g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap,
         [] { memory_init(s_bios.c_str()); }},
        {"dispatch bitmap", g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap,
         [] { memory_init(s_bios.c_str()); }},
        {"segment bitmaps", g_dirty_ram_dispatch_seg_bitmap[0], sizeof g_dirty_ram_dispatch_seg_bitmap,
         [] { memory_init(s_bios.c_str()); }},
        {"sound RAM", g_spu.spu_ram, sizeof g_spu.spu_ram, [] { spu_init(); }},
        {"vram", reinterpret_cast<uint8_t *>(gpu_get_vram_ptr()), gpu_get_vram_bytes(), [] { gpu_reset_state(1); }},
    };
    for (const auto &c : cases) {
        // Marks the first byte, one in the second 4 KiB page, the middle and the end; every block
        // must be longer than 4097 bytes.
        for (size_t at : {size_t{0}, size_t{4097}, c.bytes / 2, c.bytes - 1})
            c.block[at] = 0xC3;
        c.reset();
        for (size_t at = 0; at < c.bytes; ++at)
            ASSERT_EQ(c.block[at], 0u) << c.name << " " << at;
    }
}

TEST_F(BusTest, LowBootScratchIsCleared)
{
    // Fills five words, at 0 to 16. The word at 12 must be cleared and the one at 16 kept, so the
    // cleared range ends at 16 bytes.
    for (uint32_t a = 0; a < 20; a += 4)
        psx_write_word(0x80000000 + a, 0xFFFFFFFF);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(ram_word(12), 0u);
    EXPECT_EQ(ram_word(16), 0xFFFFFFFFu);
}

using BiosFileDeathTest = BusTest;

TEST_F(BiosFileDeathTest, MissingFileIsFatal)
{
    // The call ends the process, so EXPECT_EXIT runs it in a child and checks its exit code and
    // error text.
    EXPECT_EXIT(memory_init("/nonexistent/velmorant/bios.bin"), ::testing::ExitedWithCode(1),
                "FATAL: cannot open BIOS file: /nonexistent/velmorant/bios.bin\n");
}

TEST_F(BiosFileDeathTest, WrongSizeIsFatal)
{
    // One byte short, empty and too long: the size must match exactly.
    for (size_t size : {size_t{524287}, size_t{0}, size_t{600000}}) {
        const auto path = write_file("bad_bios.bin", bios_image(size));
        // The message is matched as a regular expression, so its parentheses are escaped.
        const std::string message =
            "FATAL: BIOS file " + path.string() + " is " + std::to_string(size) + " bytes \\(expected 524288\\)\n";
        EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1), message);
        std::filesystem::remove(path);
    }
}

// Bits above the store's width are ignored: the half writes 0x5678 and the byte at offset 3 writes
// 0xCD, so 0xFFFFFFFF becomes 0xCDFF5678.
TEST_F(BusTest, SlotWritesHonourWidth)
{
    psx_write_word(0x80000200, 0xFFFFFFFF);
    psx_write_half(0x80000200, 0x12345678);
    psx_write_byte(0x80000203, 0xABCD);
    EXPECT_EQ(ram_word(0x200), 0xCDFF5678u);
}

} // namespace
