// The per-dispatch hook: game-start detection and its start actions, the
// stack-domain ring, the filtered function-entry trace with its arm list and
// the freeze at the first jump into a null page.
#include "bus_fixture.h"

#include "scoped_env.h"
#include "savestate/fntrace.h"
#include "savestate/savestate_hooks.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using test_support::ScopedEnv;

// Resets the trace, the arm list and the game range around each test, since they are global and
// outlive it. The stack-domain and dispatch-tail counters aren't reset, so tests compare those
// relative to a starting value.
class FntraceTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        fntrace_set_game_range(0, 0);
        fntrace_arm_clear();
        fntrace_clear();
        g_savestate_host.insn_log_set_frozen(0);
        // Register 29 is the stack pointer. The stack-domain test later expects this very value as
        // the remembered previous one.
        cpu.gpr[29] = 0x801FFF00u;
    }

    void TearDown() override
    {
        fntrace_set_game_range(0, 0);
        fntrace_arm_clear();
        fntrace_clear();
        g_savestate_host.insn_log_set_frozen(0);
        BusTest::TearDown();
    }

    // The boot scratch words the start actions clear.
    static void mark_low_ram() { std::memset(memory_get_ram_ptr(), 0x5A, 16); }
    // Looks at the same 16 bytes that mark_low_ram fills with a nonzero pattern, so true means the
    // start actions ran since the last marking.
    static bool low_ram_cleared()
    {
        const uint8_t *r = memory_get_ram_ptr();
        return std::all_of(r, r + 16, [](uint8_t b) { return b == 0; });
    }

    // Walks sequence numbers from 0, which works because the tests trace only a handful of entries
    // after fntrace_clear and none has been overwritten.
    std::vector<uint32_t> traced_targets()
    {
        std::vector<uint32_t> out;
        for (uint64_t s = 0; s < fntrace_sequence(); ++s) {
            PsxFntraceRecord r{};
            fntrace_record_at(s, &r);
            out.push_back(r.target);
        }
        return out;
    }
};

TEST_F(FntraceTest, WithoutAnEntryTheGameNeverStarts)
{
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
}

TEST_F(FntraceTest, TheEntryThroughAnySegmentMarksTheStartOnce)
{
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(seg);
        // Setting the range again also drops the started flag, so each pass begins with a game
        // that has not started.
        fntrace_set_game_range(0x80010000u, 0);
        mark_low_ram();
        fntrace_record(&cpu, 0x80020000u);
        EXPECT_EQ(fntrace_is_game_started(), 0);
        // The three values are 0x00010000, 0x80010000 and 0xA0010000, one physical address seen
        // through three segments, while the configured entry stays 0x80010000.
        fntrace_record(&cpu, seg | 0x00010000u);
        EXPECT_EQ(fntrace_is_game_started(), 1);
        EXPECT_TRUE(low_ram_cleared());
        mark_low_ram();
        fntrace_record(&cpu, seg | 0x00010000u);
        EXPECT_FALSE(low_ram_cleared()) << "the start actions run once";
    }
}

TEST_F(FntraceTest, RestoringTheFlagRunsNoStartActions)
{
    fntrace_set_game_range(0x80010000u, 0);
    mark_low_ram();
    // Any nonzero value is stored as 1, so restoring 5 reports 1. With the flag already set,
    // reaching the entry next leaves low RAM alone.
    EXPECT_EQ(fntrace_restore_game_started(5), 1);
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_FALSE(low_ram_cleared());
    EXPECT_EQ(fntrace_restore_game_started(0), 0);
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_TRUE(low_ram_cleared()) << "detection fires again after a restored 0";
    mark_low_ram();
    fntrace_mark_game_started(&cpu);
    EXPECT_FALSE(low_ram_cleared()) << "already started";
}

TEST_F(FntraceTest, StackDomainRecordsMovesAboveTheLowSixteenBits)
{
    // Deltas are used because earlier tests may have moved this counter and left a remembered
    // stack pointer behind.
    const uint64_t first = g_spdom_seq;
    fntrace_record(&cpu, 0x80010000u); // the first sp seen (or the same as before)
    const uint64_t base = g_spdom_seq;
    EXPECT_LE(base - first, 1u);
    // Compared with 0x801FFF00 the upper half is still 0x801F, so no record is made. The next
    // move, to 0x801E0000, changes that half and is recorded.
    cpu.gpr[29] = 0x801FF000u; // low 16 bits only
    fntrace_record(&cpu, 0x80010004u);
    EXPECT_EQ(g_spdom_seq, base);
    cpu.gpr[29] = 0x801E0000u;
    cpu.gpr[31] = 0x80012345u;
    fntrace_record(&cpu, 0x80010008u);
    ASSERT_EQ(g_spdom_seq, base + 1);
    // The counter names the next record to write, so the one just made has sequence number base
    // and sits at base modulo the ring size.
    const PsxSpdomRecord &r = g_spdom_ring[base % FNTRACE_SPDOM_RECORDS];
    EXPECT_EQ(r.seq, base);
    EXPECT_EQ(r.prev_sp, 0x801FFF00u) << "a low-bits move does not replace the remembered sp";
    EXPECT_EQ(r.sp, 0x801E0000u);
    EXPECT_EQ(r.target, 0x80010008u);
    EXPECT_EQ(r.ra, 0x80012345u);
    EXPECT_EQ(g_disp_tail[(g_disp_tail_seq - 1) % FNTRACE_DISP_TAIL_RECORDS].target, 0x80010008u);
}

TEST_F(FntraceTest, OnlyArmedEntriesAreTracedAndTheNullPageFreezesTheTrace)
{
    fntrace_arm(0x80010000u);
    fntrace_arm(0x00000010u);
    cpu.gpr[4] = 0xA0;
    fntrace_record(&cpu, 0x80010000u);
    fntrace_record(&cpu, 0x80020000u); // not armed
    // The order matters: the freeze takes effect after this record is stored, so the armed address
    // that follows is lost although it was traced before.
    fntrace_record(&cpu, 0x00000010u); // the null-page jump is still traced
    fntrace_record(&cpu, 0x80010000u); // but nothing after it
    EXPECT_EQ(traced_targets(), (std::vector<uint32_t>{0x80010000u, 0x10u}));
    PsxFntraceRecord r{};
    ASSERT_EQ(fntrace_record_at(0, &r), 1);
    EXPECT_EQ(r.a0, 0xA0u);
    EXPECT_EQ(r.sp, 0x801FFF00u);
    // Two records exist, at 0 and 1, so asking for 2 returns 0.
    EXPECT_EQ(fntrace_record_at(2, &r), 0);
}

TEST_F(FntraceTest, TheArmListKeepsUpToThirtyTwoDistinctAddresses)
{
    fntrace_arm(0x80010000u);
    fntrace_arm(0x80010000u);
    EXPECT_EQ(fntrace_arm_count(), 1u);
    // Together with the first address this offers 40 distinct ones, of which the first 32 stay.
    // Index 31 therefore holds 0x80010000 + 4 * 31 = 0x8001007C, and reading past the end gives 0.
    for (uint32_t i = 1; i < 40; ++i)
        fntrace_arm(0x80010000u + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32u);
    EXPECT_EQ(fntrace_arm_get(31), 0x8001007Cu);
    EXPECT_EQ(fntrace_arm_get(32), 0u);
    // Arming address 0 empties the list instead of adding an entry.
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

TEST_F(FntraceTest, TheArmVariableListsAddressesAndTheWordAll)
{
    {
        // Comma, semicolon and space all separate items, the stray x is skipped, and the word is
        // accepted in lower case. It sets a mode of its own and takes no slot, so the count is 2.
        ScopedEnv env("PSX_FNTRACE_ARM", "0x80010000,all; x 0x80020000");
        fntrace_arm_from_env("PSX_FNTRACE_ARM");
    }
    EXPECT_EQ(fntrace_arm_count(), 2u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
    // This address isn't on the list, so only the ALL mode can let it through.
    fntrace_record(&cpu, 0x80030000u);
    EXPECT_EQ(fntrace_sequence(), 1u) << "ALL records every entry";

    // Must drop the ALL mode as well as the addresses, or the next record would be traced whatever
    // the parser made of ALLx.
    fntrace_arm_clear();
    {
        ScopedEnv env("PSX_FNTRACE_ARM", "ALLx");
        fntrace_arm_from_env("PSX_FNTRACE_ARM");
    }
    fntrace_clear();
    fntrace_record(&cpu, 0x80030000u);
    EXPECT_EQ(fntrace_arm_count(), 0u);
    EXPECT_EQ(fntrace_sequence(), 0u) << "ALL followed by a letter arms nothing";
    fntrace_arm_from_env("PSX_FNTRACE_ARM_UNSET_VARIABLE");
    EXPECT_EQ(fntrace_arm_count(), 0u);
}

} // namespace
