// The guest scheduler loop, thread contexts and the bail ledger.
#include "dispatch_fixture.h"
#include "scratch_files.h"

#include "core/bios/bios_hle.h"
#include "core/exec/exec_internal.h"
#include "core/exec/exec_state.h"

using test_support::DispatchTest;

namespace {

// MIPS register numbers, used as indexes into cpu.gpr and, times four, into a thread block.
constexpr uint32_t kV0 = 2, kA0 = 4, kK0 = 26, kSp = 29, kRa = 31;
constexpr uint32_t kPcb = 0x80001000, kTable = 0x80002000;

// The tests tell by v0 which guest code ran: the code at 0xBFC00000 leaves 0x1234, the code at
// 0xBFC00200 leaves twice a0, and the code at 0xBFC00400 ends at pc 0.
class SchedulerTest : public DispatchTest {
protected:
    // A kernel with a process block and a table of four thread blocks.
    void install_kernel_tables()
    {
        // Word 0x108 leads to the process block, whose first word names the current thread. Words
        // 0x110 and 0x114 hold the base of the thread table and its size in bytes.
        psx_write_word(0x108, kPcb);
        psx_write_word(0x110, kTable);
        psx_write_word(0x114, 4 * PSX_TCB_SIZE);
    }

    // Does not check i: tcb(1) is 0x800020C0, and tcb(4) is the first address past the table,
    // which one test uses on purpose.
    static uint32_t tcb(uint32_t i) { return kTable + i * PSX_TCB_SIZE; }

    void write_thread(uint32_t t, uint32_t resume_pc, uint32_t a0)
    {
        // Registers begin at offset 0x08, four bytes each, so a0 is at 0x18 and ra at 0x84. The
        // resume pc, hi, lo, status and cause follow from 0x88 to 0x98.
        psx_write_word(t + 0x08 + 4 * kA0, a0);
        psx_write_word(t + 0x08 + 4 * kSp, kStack - 0x100);
        // With ra 0 the thread's own return goes to pc 0, which ends it.
        psx_write_word(t + 0x08 + 4 * kRa, 0);
        psx_write_word(t + 0x88, resume_pc);
        psx_write_word(t + 0x8C, 0x11);
        psx_write_word(t + 0x90, 0x22);
        // Status is stored with its mode bits pushed; the restore pops them, turning 0x404 into
        // 0x401.
        psx_write_word(t + 0x94, 0x404);
        psx_write_word(t + 0x98, 0x400);
    }

    void TearDown() override
    {
        // These are globals: a hook or request left set would act on the next test's run.
        g_psx_bios_hle_hook = nullptr;
        g_exec.scheduler.return_tcb = 0;
        psx_clear_return_to_lobby();
        DispatchTest::TearDown();
    }
};

TEST_F(SchedulerTest, AtResetTheLoopRunsTheContextPc)
{
    // This test installs no kernel tables, so the loop has no thread to restore and starts from
    // cpu.pc.
    cpu.pc = 0xBFC00000;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);
    EXPECT_EQ(g_exec.scheduler.escape.kind, static_cast<uint32_t>(PSX_SCHED_RUN_OVER));
    EXPECT_EQ(g_exec.scheduler.in_run, 0);
}

TEST_F(SchedulerTest, CurrentThreadResumesFromItsControlBlock)
{
    install_kernel_tables();
    write_thread(tcb(1), 0xBFC00200, 7);
    psx_write_word(kPcb, tcb(1));
    psx_scheduler_run(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 14u);
    // k0 receives the resume pc, not a register value from the block.
    EXPECT_EQ(cpu.gpr[kK0], 0xBFC00200u);
    EXPECT_EQ(cpu.gpr[kSp], kStack - 0x100);
    EXPECT_EQ(cpu.hi, 0x11u);
    EXPECT_EQ(cpu.lo, 0x22u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x400u);
}

TEST_F(SchedulerTest, EndedThreadSwitchesBackToTheReturnThread)
{
    install_kernel_tables();
    // Thread 0 runs first and ends, the loop then restores the return thread, and that one doubles
    // 9 to 18.
    write_thread(tcb(0), 0xBFC00400, 0); // ends at pc 0
    write_thread(tcb(2), 0xBFC00200, 9);
    psx_write_word(kPcb, tcb(0));
    g_exec.scheduler.return_tcb = tcb(2);
    const auto &escapes = g_exec_stats.scheduler.escapes;
    const uint64_t seq = escapes.total;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 18u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(2));
    ASSERT_EQ(escapes.total, seq + 1);
    const PsxSchedEscapeRecord &r = *escapes.newest();
    EXPECT_EQ(r.from, tcb(0));
    EXPECT_EQ(r.to, tcb(2));
    // The return thread is used up by the switch, so the run is over when thread 2 ends in turn.
    EXPECT_EQ(g_exec.scheduler.return_tcb, 0u);
}

TEST_F(SchedulerTest, InvalidControlBlocksAreNotRestored)
{
    install_kernel_tables();
    psx_write_word(kPcb, tcb(1) + 4); // not on a block boundary
    // With the current thread refused, the loop falls back to this pc, and 0x1234 in v0 proves it.
    cpu.pc = 0xBFC00000;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);
    EXPECT_FALSE(psx_sched_tcb_valid(&cpu, tcb(4)));
    EXPECT_TRUE(psx_sched_tcb_valid(&cpu, tcb(3)));
}

TEST_F(SchedulerTest, ContextRoundTripPushesAndPopsTheModeStack)
{
    install_kernel_tables();
    cpu.cop0[PSX_COP0_SR] = 0x00000401;
    // Each register holds its own number plus 0x100, so a value restored from the wrong slot would
    // show; ra must come back as 0x11F.
    for (uint32_t i = 1; i < 32; ++i)
        cpu.gpr[i] = 0x100 + i;
    psx_save_context_to_tcb(&cpu, tcb(1), 0xBFC00100);
    // Saving shifts the mode bits left by two, 0x401 to 0x404, and the restore below shifts them
    // back.
    EXPECT_EQ(psx_read_word(tcb(1) + 0x94), 0x404u);
    EXPECT_EQ(psx_read_word(tcb(1) + 0x08 + 4 * 26), 0u); // k0 is not saved
    CPUState other{};
    psx_cpu_init_state(&other);
    EXPECT_EQ(psx_restore_context_from_tcb(&other, tcb(1)), 0xBFC00100u);
    EXPECT_EQ(other.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(other.gpr[31], 0x11Fu);
    EXPECT_EQ(other.gpr[kK0], 0xBFC00100u);
    // The sequence number keeps counting past the ring size, so the newest record is at one less,
    // modulo the size. It is the restore, which came after the save.
    const PsxThreadCtxRecord &r = g_thread_ctx_ring[(g_thread_ctx_ring_seq - 1) % PSX_SCHED_RING_SIZE];
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.tcb, tcb(1));
}

TEST_F(SchedulerTest, ResumeAtEscapesToTheLoopAndChecksInterruptsFirst)
{
    static int s_calls = 0;
    // The static keeps its value if the test is repeated in one process, so it is set back here.
    s_calls = 0;
    g_psx_bios_hle_hook = [](CPUState *, uint32_t phys) {
        // The hook gets the physical address, 0x1FC00400 for 0xBFC00400. Only the first visit
        // escapes, so a second one could not loop forever.
        if (phys == 0x1FC00400 && s_calls++ == 0)
            psx_scheduler_resume_at(0xBFC00000);
        return 0;
    };
    cpu.pc = 0xBFC00400;
    g_psx_cyc_batch = 5; // dropped by the escape
    g_psx_cyc_bb_defer = 3;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    // The flag outlives the run and stays set until it is cleared.
    psx_scheduler_top_level_resume_clear();
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_exec.scheduler.restore_edge_check, 0);
}

TEST_F(SchedulerTest, ReturnToLobbyInsideTheLoopEndsItAtOnce)
{
    psx_request_return_to_lobby(); // outside the loop: only the flag
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    g_psx_bios_hle_hook = [](CPUState *, uint32_t) {
        psx_request_return_to_lobby();
        return 0;
    };
    cpu.pc = 0xBFC00000;
    cpu.gpr[kV0] = 0;
    psx_scheduler_run(&cpu);
    // v0 is still 0 and not 0x1234: the hook's request left the loop before the code at 0xBFC00000
    // ran.
    EXPECT_EQ(cpu.gpr[kV0], 0u);
    // The request survives the end of the loop, so the caller can still see it; TearDown clears
    // it.
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_exec.scheduler.escape.kind, static_cast<uint32_t>(PSX_SCHED_RETURN_TO_LOBBY));
}

TEST(Scheduler, DispatchablePcs)
{
    // 0x80000048 is a marker for exception returns, not code to run, while 0x80000080 is the
    // general exception vector.
    EXPECT_EQ(psx_is_dispatchable(0), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000048), 0);
    EXPECT_EQ(psx_is_dispatchable(0x80000080), 1);
}

using SchedulerDeathTest = SchedulerTest;

TEST_F(SchedulerDeathTest, NonDispatchableResumeIsFatal)
{
    // The comma expression moves the child process into a scratch folder first, so files written
    // under relative names on the way out land there.
    EXPECT_EXIT((test_files::work_in_scratch_folder(), psx_scheduler_resume_at(0)), ::testing::ExitedWithCode(1),
                "savestate restore: non-dispatchable resume PC 0x00000000");
    install_kernel_tables();
    write_thread(tcb(1), 0, 0);
    psx_write_word(kPcb, tcb(1));
    EXPECT_EXIT((test_files::work_in_scratch_folder(), psx_scheduler_run(&cpu)), ::testing::ExitedWithCode(1),
                "scheduler: TCB 0x800020C0 has non-dispatchable resume PC 0x00000000");
    EXPECT_EXIT((test_files::work_in_scratch_folder(), psx_save_context_to_tcb(&cpu, tcb(1), 0x80000048)),
                ::testing::ExitedWithCode(1),
                "exception sentinel 0x80000048 persisted in TCB 0x800020C0 resume PC \\(save_context_to_tcb\\)");
}

TEST_F(SchedulerDeathTest, ThreadSchemeFollowsTheEnvironmentOnce)
{
    // The values 0, 1 and yes decide whatever the default is; with the variable unset, the default
    // flag decides.
    struct Case {
        const char *value;
        int default_flag;
        int expected;
    } cases[] = {{"0", 1, 0}, {"1", 0, 1}, {"yes", 0, 1}, {"", 0, 0}, {"", 1, 1}, {nullptr, 1, 1}};
    // The scheme is read once per process: each case in a fresh one.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // This style starts the test program again for each child, so a scheme already read in this
    // process is not inherited as it would be by a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case &c : cases) {
        // The child reports its answer through the exit code; 10 and 20 cannot be mistaken for an
        // ordinary exit with 0 or 1.
        EXPECT_EXIT(
            {
                if (c.value)
                    setenv("PSX_HLE_SCHEDULER", c.value, 1);
                else
                    unsetenv("PSX_HLE_SCHEDULER");
                psx_hle_scheduler_set_default(c.default_flag);
                std::exit(psx_hle_scheduler_enabled() ? 10 : 20);
            },
            ::testing::ExitedWithCode(c.expected ? 10 : 20), "")
            << (c.value ? c.value : "(unset)");
    }
    // The style is a process-wide flag, so later death tests get back the one they had.
    GTEST_FLAG_SET(death_test_style, style);
}

// The diagnostics start from none for each test.
class BailLedger : public ::testing::Test {
protected:
    void SetUp() override { psx_exec_stats_reset(); }
    void TearDown() override { psx_exec_stats_reset(); }
};
using RaTripwire = BailLedger;

TEST_F(BailLedger, CollidingPairsFillTheProbeRunThenShareTheFirstSlot)
{
    // Sites 1,024 apart with the same wild pc hash to the same home slot.
    for (uint32_t i = 0; i < 17; ++i)
        psx_bail_record(5 + 1024 * i, 0x100, 0, 0x200);
    uint32_t site = 0, wild = 1, unique = 0;
    uint64_t count = 0;
    psx_bail_ledger_top(&site, nullptr, &wild, nullptr, &count, &unique);
    // A probe run is 16 slots. The first 16 sites take one each; the 17th finds none free and is
    // counted in the first slot, giving site 5 a count of 2.
    EXPECT_EQ(unique, 16u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(site, 5u);
    EXPECT_EQ(g_exec_stats.scheduler.first_bail.site_ra, 5u);
    // An exact match finds its own slot even when the run is full, so only the count grows.
    psx_bail_record(5, 0x100, 0, 0x200);
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &count, &unique);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(unique, 16u);
}

TEST_F(RaTripwire, LatchesTheFirstMomentRaBecomesOne)
{
    CPUState cpu{};
    cpu.gpr[31] = 1;
    psx_ra_tripwire(&cpu, 1, 0x80010000, 7); // already 1 before: no latch
    EXPECT_EQ(g_exec_stats.scheduler.ra_tripwire.latched, 0);
    // ra was 0x80020000 before and is 1 now, which is the change that latches.
    psx_ra_tripwire(&cpu, 0x80020000, 0x80010004, 8);
    EXPECT_EQ(g_exec_stats.scheduler.ra_tripwire.latched, 1);
    EXPECT_EQ(g_exec_stats.scheduler.ra_tripwire.site, 8u);
    // This is such a change too, but the first one is kept until the statistics are reset.
    psx_ra_tripwire(&cpu, 0x80030000, 0x80010008, 9);
    EXPECT_EQ(g_exec_stats.scheduler.ra_tripwire.site, 8u);
}

} // namespace
