// Instruction-cache model: fills, hits, eviction, uncached fetches, isolated
// stores and the lockstep shadow copy.
#include "bus_fixture.h"

#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"
#include "core/time/icache.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets PSX_ICACHE for the life of the object and puts the earlier state back on destruction; a
// null value unsets it. Objects may nest, as the inner one restores what the outer one had set.
// Copying is deleted because a second destructor would restore the variable again at another time.
class IcacheEnv {
public:
    explicit IcacheEnv(const char *value)
    {
        // The old value is copied into a string before the variable is changed, since setenv may
        // invalidate the pointer that getenv returned.
        if (const char *old = std::getenv(kName))
            old_ = old;
        set(value);
    }
    ~IcacheEnv() { set(old_ ? old_->c_str() : nullptr); }
    IcacheEnv(const IcacheEnv &) = delete;
    IcacheEnv &operator=(const IcacheEnv &) = delete;

private:
    static constexpr const char *kName = "PSX_ICACHE";
    static void set(const char *value)
    {
        if (value)
            setenv(kName, value, 1);
        else
            unsetenv(kName);
        // Runs after setting and unsetting alike, so the restore in the destructor goes through it
        // too.
        psx_env_forget_all();
    }
    // Empty when the variable was not set at all, which is kept apart from a variable set to an
    // empty string.
    std::optional<std::string> old_;
};

constexpr uint32_t kLine = 0x80010000u;
constexpr uint32_t kCcIsolate = 0x801u; // bit 0 and the code-cache bit
constexpr uint32_t kCcTagTest = 0x804u; // bit 2 and the code-cache bit

// Starts each test with an empty cache, a cycle scale of 1 and no replay or shadow copy, so that
// costs can be compared as exact cycle counts.
class Icache : public test_support::BusTest {
protected:
    // As a member it is built before SetUp and destroyed after TearDown, so the resets in both run
    // with the variable unset.
    IcacheEnv env_{nullptr};

    void SetUp() override
    {
        BusTest::SetUp();
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        psx_icache_shadow_abort();
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
        psx_advance_cycles(1); // the first charge services the devices
        psx_icache_reset();
    }

    // Ends a replay and drops a shadow copy even if the test has done so itself, because a failed
    // ASSERT returns early and would leave them to the next test.
    void TearDown() override
    {
        psx_cycle_replay_end();
        g_ls_replay_active = 0;
        psx_icache_shadow_abort();
        psx_guest_cycle_scale_set(1);
        psx_cycles_reset_for_boot();
        BusTest::TearDown();
    }

    // Fetches one instruction and returns the cycles it was charged, as the difference of the
    // guest clock: 0 for a hit.
    uint64_t fetch(uint32_t pc)
    {
        const uint64_t before = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - before;
    }

    // Copies the whole table, so a later comparison shows a change in any entry and not just in
    // the one expected.
    static std::vector<uint32_t> entries()
    {
        return {std::begin(g_psx_icache_tv), std::end(g_psx_icache_tv)};
    }
};

// The value 1 equals no word-aligned address, so an entry holding it cannot match a fetch.
TEST_F(Icache, ResetEmptiesEveryEntry)
{
    psx_icache_fetch(&cpu, kLine);
    psx_icache_reset();
    EXPECT_EQ(g_psx_icache_active, 1);
    for (uint32_t e : g_psx_icache_tv)
        ASSERT_EQ(e, 1u);
}

TEST_F(Icache, FirstFetchFillsTheRestOfTheLine)
{
    EXPECT_EQ(fetch(kLine), 7u);
    for (uint32_t k = 1; k < 4; ++k)
        EXPECT_EQ(fetch(kLine + 4 * k), 0u) << k;
    EXPECT_EQ(fetch(kLine), 0u);
    EXPECT_EQ(fetch(kLine + 0x10), 7u); // next line
}

// A miss fills from the requested word to the end of the line. Starting at word 2 costs 5 and
// leaves 0x80010002, 0x80010006, 0x80010008 and 0x8001000C: the two skipped words carry bit 1,
// which marks them as not valid.
TEST_F(Icache, MissCostsByWordInLine)
{
    const uint32_t costs[] = {7, 6, 5, 4};
    for (uint32_t w = 0; w < 4; ++w) {
        psx_icache_reset();
        EXPECT_EQ(fetch(kLine + 4 * w), costs[w]) << w;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t pc = kLine + 4 * k;
            const uint32_t entry = g_psx_icache_tv[(pc >> 2) & 0x3FF];
            EXPECT_EQ(entry, k >= w ? pc : pc | 2u) << w << " " << k;
        }
    }
}

TEST_F(Icache, LastWordOfALineFillsOnlyItself)
{
    EXPECT_EQ(fetch(kLine + 0xC), 4u);
    EXPECT_EQ(fetch(kLine + 0xC), 0u);
    // This miss refills words 2 and 3, so the last word still hits afterwards.
    EXPECT_EQ(fetch(kLine + 0x8), 5u);
    EXPECT_EQ(fetch(kLine + 0xC), 0u);
}

TEST_F(Icache, AddressesFourKibApartEvictEachOther)
{
    // The index is (pc >> 2) & 0x3FF, so adding 0x1000 adds 0x400 before the mask and lands on the
    // same entry.
    const uint32_t other = kLine + 0x1000;
    EXPECT_EQ(fetch(kLine), 7u);
    EXPECT_EQ(fetch(other), 7u);
    EXPECT_EQ(fetch(kLine), 7u);
    EXPECT_EQ(fetch(other + 4), 6u);
    EXPECT_EQ(fetch(0x00010000u), 7u); // same slot, other segment: another tag
}

TEST_F(Icache, UncachedFetchesNeverHit)
{
    const auto before = entries();
    // Each address comes twice in a row: had the first fetch been cached, the second would cost 0
    // instead of 4.
    for (uint32_t pc : {0xBFC00000u, 0xBFC00000u, 0xA0010000u, 0xA0010000u})
        EXPECT_EQ(fetch(pc), 4u) << std::hex << pc;
    EXPECT_EQ(entries(), before);
}

TEST_F(Icache, SwitchOffChargesNothing)
{
    IcacheEnv off("0");
    // The reset has to follow the change of the variable. It also leaves the entries at 1, which
    // the last check uses to show that the store was ignored.
    psx_icache_reset();
    EXPECT_EQ(psx_icache_enabled(), 0);
    EXPECT_EQ(fetch(kLine), 0u);
    EXPECT_EQ(fetch(0xBFC00000u), 0u);
    psx_icache_isc_store(kCcTagTest, kLine, 0xF);
    EXPECT_EQ(g_psx_icache_tv[(kLine >> 2) & 0x3FF], 1u);
}

TEST_F(Icache, EmptyOrOtherValuesLeaveItOn)
{
    for (const char *v : {"", "1", "yes"}) {
        IcacheEnv env(v);
        // Without a reset in each pass, the line filled under the previous value would hit and
        // cost 0.
        psx_icache_reset();
        EXPECT_EQ(fetch(kLine), 7u) << v;
    }
}

TEST_F(Icache, AllThreeFetchNamesAgree)
{
    psx_icache_fetch_fn(&cpu, kLine);
    EXPECT_EQ(fetch(kLine + 4), 0u);
    psx_icache_fetch_miss(&cpu, kLine + 0x20);
    EXPECT_EQ(fetch(kLine + 0x2C), 0u);
}

TEST_F(Icache, MissEndsTheLoadOverlapAndHitKeepsIt)
{
    fetch(kLine);
    // Sets up an overlap of 4 in entry 2, with PSX_LD_CONSUME naming that entry. The hit leaves it
    // alone; the miss clears both.
    cpu.load_delay[PSX_LD_CONSUME] = 2;
    cpu.load_delay[2] = 4;
    EXPECT_EQ(fetch(kLine + 4), 0u);
    EXPECT_EQ(cpu.load_delay[2], 4u);
    EXPECT_EQ(fetch(kLine + 0x10), 7u);
    EXPECT_EQ(cpu.load_delay[2], 0u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_CONSUME], 0u);
}

TEST_F(Icache, IsolatedStoreWithoutTagTestInvalidatesTheLine)
{
    fetch(kLine);
    // The store hits word 2 with all bits set, yet all four words lose their validity: neither the
    // word addressed nor the data matters here.
    psx_icache_isc_store(kCcIsolate, kLine + 8, 0xFFFFFFFFu);
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(g_psx_icache_tv[((kLine >> 2) & 0x3FF) + k], kLine + 4 * k + 2) << k;
    EXPECT_EQ(fetch(kLine), 7u);
}

TEST_F(Icache, IsolatedStoreWithTagTestSetsValidBits)
{
    // Bits 0 to 3 of the data stand for the four words of the line. Word 1 is fetched last,
    // because its miss fills words 1 to 3 and would hide whether the store had made word 2 valid.
    psx_icache_isc_store(kCcTagTest, kLine, 0x5); // words 0 and 2
    EXPECT_EQ(fetch(kLine), 0u);
    EXPECT_EQ(fetch(kLine + 8), 0u);
    EXPECT_EQ(fetch(kLine + 4), 6u);

    // The odd address shifts the data by 8 bits, so the low four bits are 0 and no word of the
    // line becomes valid.
    psx_icache_isc_store(kCcTagTest, kLine + 0x11, 0x4); // byte lane 1: bit 10
    for (uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(g_psx_icache_tv[((kLine >> 2) & 0x3FF) + 4 + k], kLine + 0x10 + 4 * k + 2) << k;
}

TEST_F(Icache, IsolatedStoreNeedsTheCacheControlBits)
{
    fetch(kLine);
    const auto before = entries();
    psx_icache_isc_store(0x800u, kLine, 0); // no bit 0-2
    psx_icache_isc_store(0x007u, kLine, 0); // no code-cache bit
    EXPECT_EQ(entries(), before);
}

TEST_F(Icache, BusStoreWhileIsolatedReachesTheCache)
{
    fetch(kLine);
    g_memory.cache_ctrl = kCcIsolate;
    isolate_cache(true);
    psx_write_word(kLine + 4, 0);
    isolate_cache(false);
    // A cost of 7 shows that the store to word 1 invalidated the whole line; otherwise this fetch
    // would hit.
    EXPECT_EQ(fetch(kLine), 7u);
}

TEST_F(Icache, ReplayWithoutRecordIsRefused)
{
    fetch(kLine);
    const auto before = entries();
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    EXPECT_EQ(entries(), before);
}

// Recording copies the cache, replay swaps that copy in, and ending the replay brings the live
// cache back. The copy serves one replay: a second begin at the end is refused.
TEST_F(Icache, ShadowReplayRunsOnTheRecordedCopy)
{
    fetch(kLine);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    const auto recorded = entries();
    fetch(kLine + 0x1000); // evicts the recorded line in the live cache
    const auto live = entries();

    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(entries(), recorded);
    g_ls_replay_active = 1;
    ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1); // replayed time counts
    EXPECT_EQ(fetch(kLine + 4), 0u); // hits in the recorded copy
    // This miss fills a line in the copy only, as the comparison with the live entries after the
    // end shows.
    EXPECT_EQ(fetch(kLine + 0x20), 7u);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(entries(), live);
    EXPECT_EQ(fetch(kLine + 0x40), 0u); // replay without shadow: no charge
    EXPECT_EQ(entries(), live);
    psx_cycle_replay_end();
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
}

TEST_F(Icache, AbortRestoresTheLiveCache)
{
    fetch(kLine);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort(); // recorded only: nothing to put back
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    // Empties the live cache after the recording, so the two differ: after the abort all entries
    // must be 1, with neither the recorded line nor the one fetched during replay.
    psx_icache_reset();
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    fetch(kLine + 0x800);
    psx_icache_shadow_abort();
    EXPECT_EQ(entries(), std::vector<uint32_t>(PSX_ICACHE_WORDS, 1u));
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
}

TEST_F(Icache, IsolatedStoreDuringReplayWaitsForAShadow)
{
    fetch(kLine);
    const auto before = entries();
    g_ls_replay_active = 1;
    // The same kind of store invalidates a line outside replay; with the replay flag set and no
    // shadow swapped in it changes nothing.
    psx_icache_isc_store(kCcIsolate, kLine, 0);
    EXPECT_EQ(entries(), before);
}

TEST_F(Icache, MissCostIsScaled)
{
    psx_guest_cycle_scale_set(2);
    const uint64_t first = fetch(kLine);
    // Half of 7 is 3.5, so one miss is charged 3 or 4 depending on the fraction already held, and
    // two misses together make exactly 7.
    EXPECT_TRUE(first == 3 || first == 4) << first;
    const uint64_t second = fetch(kLine + 0x10);
    EXPECT_EQ(first + second, 7u); // the kept fraction carries over
    psx_guest_cycle_scale_set(1);
    EXPECT_EQ(fetch(kLine + 0x20), 7u);
}

} // namespace
