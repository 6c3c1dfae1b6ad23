// Interrupt delivery into a nested guest handler, and the ways it is left.
#include "dispatch_fixture.h"
#include "interrupt_delivery.h"

#include "core/bios/idle_skip.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_internal.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/psx_irq.h"
#include "gpu/gpu_display.h"
#include "core/bus/code_tracking.h"
#include "overlay/dirty_ram.h"

#include <algorithm>
#include <vector>

using test_support::DispatchTest;

extern "C" {
extern uint32_t TestBIOS_handler_mode;
extern uint32_t TestBIOS_handler_arg;
}

namespace {

constexpr uint32_t kK0 = 26, kA0 = 4, kV0 = 2;
constexpr uint32_t kNoted = 0x80001F00; // SR, CAUSE, EPC, count, BEV marker

class ExceptionTest : public test_support::InterruptDeliveryTest<DispatchTest> {
protected:
    void SetUp() override
    {
        InterruptDeliveryTest::SetUp();
        TestBIOS_handler_mode = 0;
    }

    void TearDown() override
    {
        unsetenv("PSX_DEFER_SWITCH");
        psx_env_forget_all();
        InterruptDeliveryTest::TearDown();
    }

    static uint32_t noted(uint32_t index) { return ram_word((kNoted & 0x1FFFFF) + 4 * index); }
    static uint32_t handler_runs() { return noted(3); }
};

TEST_F(ExceptionTest, PendingVblankRunsTheHandlerAndRestoresTheContext)
{
    for (uint32_t i = 1; i < 32; ++i)
        cpu.gpr[i] = 0x1000 + i;
    psx_irq_raise(0, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0x400u); // IP2
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(noted(0), 0x404u);        // SR inside the handler: mode stack pushed
    EXPECT_EQ(noted(1) & 0x7C, 0u);      // exception code 0: interrupt
    EXPECT_EQ(noted(2), 0x80010000u);    // EPC = the resume pc
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400, 0u);
    for (uint32_t i = 1; i < 32; ++i)
        EXPECT_EQ(cpu.gpr[i], 0x1000 + i) << i; // no thread record: k0 restored too
    EXPECT_EQ(psx_get_in_exception(), 0);
    const PsxIrqCtxRecord &r = g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_SIZE];
    EXPECT_EQ(r.real_epc, 0x80010000u);
    EXPECT_EQ(r.exit_reason, 1u);
    EXPECT_EQ(r.restored, 1u);
    EXPECT_EQ(r.vblank, 1u);
}

// The handler runs on top of the interrupted code's host frames; once it is
// done, those frames' direct-call count is what it was.
TEST_F(ExceptionTest, TheInterruptedDirectCallCountSurvivesTheHandler)
{
    psx_set_direct_call_depth(60);
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(psx_direct_call_depth(), 60);
    psx_set_direct_call_depth(0);
}

TEST_F(ExceptionTest, BootVectorIsUsedWhileBevIsSet)
{
    psx_write_word(0x80000080, 0); // must not be needed
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV | 0x401;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(noted(4), 0xBEEu);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], PSX_SR_BEV | 0x401);
}

// A program's own vector may build its handler's address with ORI, whose
// low half is not sign-extended.
TEST_F(ExceptionTest, AnOriVectorsHandlerIsWhereItsCodeWouldJump)
{
    // lui k0,0xBFC0 / addiu k0,k0,0x0700 / jr k0 / nop at 0x80018000, which
    // ORI reaches and ADDIU would not.
    const uint32_t trampoline[] = {0x3C1ABFC0, 0x275A0700, 0x03400008, 0};
    for (uint32_t i = 0; i < 4; ++i)
        psx_write_word(0x80018000 + 4 * i, trampoline[i]);
    dirty_ram_mark_executable_range(0x18000, 16);
    // Where the sign-extended low half would land: a mark, then the same
    // way on to the handler.
    const uint32_t wrong[] = {0x241B5A5A, 0xAC1B1EF0}; // addiu k1,zero,0x5A5A / sw k1,0x1EF0(zero)
    for (uint32_t i = 0; i < 2; ++i)
        psx_write_word(0x80008000 + 4 * i, wrong[i]);
    dirty_ram_mark_executable_range(0x8000, 8);
    psx_write_word(0x80000080, 0x3C1A8001); // lui k0,0x8001
    psx_write_word(0x80000084, 0x375A8000); // ori k0,k0,0x8000
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(psx_read_word(0x80001EF0), 0u) << "the handler was entered below its address";
}

TEST_F(ExceptionTest, AVectorOfOtherCodeRunsAsCode)
{
    // A nop first: the vector's own code runs (the test BIOS's stand-in
    // there notes the exception at 0x80001E80).
    psx_write_word(0x80000080, 0);
    psx_write_word(0x80000084, 0x3C1ABFC0);
    psx_write_word(0x80001E84, 0xFFFFFFFF);
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(psx_read_word(0x80001E84) & 0x7C, 0u) << "the vector's code took the interrupt";
}

TEST_F(ExceptionTest, UnusableResumePcReturnsThroughTheSentinel)
{
    psx_write_word(0x80000048, 0x12345678);
    cpu.gpr[5] = 0xA5;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x1F801000);
    EXPECT_EQ(noted(2), PSX_EXCEPTION_SENTINEL);
    EXPECT_EQ(psx_read_word(0x80000048), 0x12345678u); // guest memory untouched
    EXPECT_EQ(cpu.gpr[5], 0xA5u);
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_SIZE].exit_reason, 3u);
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(ExceptionTest, MaskedOrDisabledInterruptsAreNotDelivered)
{
    struct Case {
        uint32_t sr, imask;
    } cases[] = {{0x400, 1}, {0x001, 1}, {0x401, 2}};
    for (const Case &c : cases) {
        cpu.cop0[PSX_COP0_SR] = c.sr;
        i_mask = c.imask;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(&cpu, 0x80010000);
        EXPECT_EQ(handler_runs(), 0u) << c.sr << "/" << c.imask;
        EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    }
}

TEST_F(ExceptionTest, UnacknowledgedHandlerBlocksDeliveriesForACooldown)
{
    TestBIOS_handler_mode = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    ASSERT_EQ(handler_runs(), 1u);
    psx_advance_cycles(0x1FF0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(psx_irq_last_outcome(), 0x202u);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    psx_advance_cycles(0x20);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 2u);
}

TEST_F(ExceptionTest, CooldownAfterAcknowledgingDependsOnTheLine)
{
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    psx_irq_raise(0, 0);
    psx_advance_cycles(0x40);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u); // 128 cycles after an ordinary handler
    psx_advance_cycles(0x40);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 2u);

    psx_advance_cycles(0x100);
    i_mask = 0x80; // the controller and memory-card line: no cooldown at all
    psx_irq_raise(7, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    psx_irq_raise(7, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 4u);
}

TEST_F(ExceptionTest, HandlerWithInterruptsEnabledNestsOnceOnly)
{
    TestBIOS_handler_mode = 2;
    uint64_t blocks = 0, blocks_after = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &blocks);
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 2u);
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &blocks_after);
    EXPECT_EQ(blocks_after, blocks + 1);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(i_stat, 0u);
}

TEST_F(ExceptionTest, DispatchEntryChecksOncePerCycleAndPc)
{
    // An unacknowledged interrupt leaves a cooldown: later checks evaluate
    // the pending line without delivering (and without moving the clock).
    TestBIOS_handler_mode = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    uint64_t before = 0, after = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, &before, nullptr);
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020000);
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020000);
    psx_check_interrupts_dispatch_entry(&cpu, 0xA0020000); // same physical pc
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, &after, nullptr);
    EXPECT_EQ(after - before, 1u);
    EXPECT_EQ(psx_irq_last_outcome(), 0x202u);
    psx_check_interrupts_dispatch_entry(&cpu, 0x80020004); // another pc evaluates
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, &after, nullptr);
    EXPECT_EQ(after - before, 2u);
}

TEST_F(ExceptionTest, CountsTimerAndVblankInterruptsOverFrames)
{
    // Root counter 0 on the system clock: interrupt at target 0x1000, reset
    // there, repeat. Blocks of 64 cycles end with an interrupt check.
    i_mask = 0x11;
    psx_write_word(0x1F801108, 0x1000);
    psx_write_word(0x1F801104, 0x58);
    const uint64_t frames = 3, frame_cycles = 564480;
    while (psx_get_cycle_count() < frames * frame_cycles) {
        psx_native_span_charge(64);
        psx_check_interrupts_at(&cpu, 0x80010000);
    }
    const uint64_t elapsed = psx_get_cycle_count();
    const uint32_t vblanks = ram_word(0x1F20 + 4 * 0);
    const uint32_t timer_irqs = ram_word(0x1F20 + 4 * 4);
    EXPECT_EQ(vblanks, frames);
    // Every target passage was delivered (the last may still wait for its
    // block end); a delivery may carry both lines.
    EXPECT_GE(timer_irqs + 1, elapsed / 0x1000);
    EXPECT_LE(timer_irqs, elapsed / 0x1000);
    EXPECT_LE(handler_runs(), vblanks + timer_irqs);
    EXPECT_GE(handler_runs(), timer_irqs);
}

TEST_F(ExceptionTest, FrozenTimeSkipsTheCheck)
{
    g_psx_guest_time_frozen = 1;
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 0);
    g_psx_guest_time_frozen = 0;
    EXPECT_EQ(handler_runs(), 0u);
}

// ---- A present deferred to the check's exits ----
class DeferredPresentAtCheckTest : public ExceptionTest {
protected:
    struct Seen {
        uint32_t resume_pc;
        int in_exception;
    };
    static inline std::vector<Seen> s_seen;

    static void presenter() { s_seen.push_back({psx_compiled_irq_resume_pc(), psx_get_in_exception()}); }

    void SetUp() override
    {
        ExceptionTest::SetUp();
        s_seen.clear();
        gpu_set_vblank_callback(presenter);
    }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        gpu_vblank_clear_deferred_present();
        ExceptionTest::TearDown();
    }
};

TEST_F(DeferredPresentAtCheckTest, QuietCheckRunsItAtTheBlocksResumePc)
{
    psx_check_interrupts_at(&cpu, 0x80010040);
    EXPECT_TRUE(s_seen.empty());
    gpu_vblank_arm_deferred_present();
    psx_check_interrupts_at(&cpu, 0x80010040);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].resume_pc, 0x80010040u);
    EXPECT_FALSE(gpu_vblank_present_pending());
    psx_check_interrupts_at(&cpu, 0x80010044);
    EXPECT_EQ(s_seen.size(), 1u);
}

TEST_F(DeferredPresentAtCheckTest, RunsAfterTheHandlerReturned)
{
    gpu_vblank_arm_deferred_present();
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&cpu, 0x80010000);
    EXPECT_EQ(handler_runs(), 1u);
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].in_exception, 0);
}

TEST_F(DeferredPresentAtCheckTest, FrozenTimeKeepsItPending)
{
    gpu_vblank_arm_deferred_present();
    g_psx_guest_time_frozen = 1;
    psx_check_interrupts_at(&cpu, 0x80010000);
    g_psx_guest_time_frozen = 0;
    EXPECT_TRUE(s_seen.empty());
    EXPECT_TRUE(gpu_vblank_present_pending());
}

// ---- The attention deadline that block ends compare against ----

class AttentionTest : public ExceptionTest {
protected:
    void SetUp() override
    {
        ExceptionTest::SetUp();
        saved_idle_skip = g_idle_skip_enabled;
        g_idle_skip_enabled = 0;
        i_mask = 0x1;
    }

    void TearDown() override
    {
        gpu_vblank_clear_deferred_present();
        g_idle_skip_enabled = saved_idle_skip;
        ExceptionTest::TearDown();
    }

    // A block-end check; true when it put the deadline ahead of the clock.
    bool check_puts_it_ahead()
    {
        psx_check_interrupts_at(&cpu, 0x80010000);
        return psx_attention_cycle > psx_get_cycle_count();
    }

    // The run-on deadline as its three inputs now give it.
    static uint64_t run_on_expected()
    {
        const uint64_t service = g_psx_charge_plain ? psx_next_service_cycle : 0;
        return std::min(psx_attention_cycle, service);
    }

    int32_t saved_idle_skip = 0;
};

TEST_F(AttentionTest, AQuietCheckPutsItAheadByAtMostTheMaintenanceStep)
{
    ASSERT_TRUE(check_puts_it_ahead());
    EXPECT_LE(psx_attention_cycle, psx_get_cycle_count() + 0x20000);
    EXPECT_EQ(psx_run_on_cycle, run_on_expected());
    psx_cycle_count = psx_attention_cycle; // due: the next check comes and looks again
    EXPECT_TRUE(check_puts_it_ahead());
    EXPECT_EQ(psx_run_on_cycle, run_on_expected());
}

TEST_F(AttentionTest, EveryNeedLowersItToNow)
{
    struct Need {
        const char *what;
        void (*arise)(CPUState &cpu);
    };
    const Need needs[] = {
        {"a raised line", [](CPUState &) { psx_irq_raise(0, 0); }},
        {"a pending line unmasked",
         [](CPUState &) {
             i_mask = 0;
             i_stat = 0x4;
             psx_write_word(0x1F801074, 0x4);
         }},
        {"a batch of translated code's charges that reaches the device deadline",
         [](CPUState &) {
             g_psx_cyc_bb_defer = 1;
             psx_cyc_charge(static_cast<uint32_t>(psx_next_service_cycle - psx_cycle_count));
             g_psx_cyc_bb_defer = 0;
         }},
        {"a deferred present", [](CPUState &) { gpu_vblank_arm_deferred_present(); }},
        {"an RFE", [](CPUState &) { psx_rfe_mark_escape(); }},
        {"a clock set back by a restore", [](CPUState &cpu) { psx_cycles_resync_after_restore(&cpu); }},
    };
    for (const Need &need : needs) {
        i_stat = 0;
        i_mask = 0x1;
        gpu_vblank_clear_deferred_present();
        psx_cyc_batch_flush();
        ASSERT_TRUE(check_puts_it_ahead()) << need.what;
        ASSERT_EQ(psx_run_on_cycle, run_on_expected()) << need.what;
        need.arise(cpu);
        EXPECT_EQ(psx_attention_cycle, 0u) << need.what;
        EXPECT_EQ(psx_run_on_cycle, 0u) << need.what << ": no block end may run on past it";
    }
    i_stat = 0;
}

// With the idle detector watching, every block end checks; with no batch
// in flight the check still leaves the charging state as the flush leaves
// it, block charges plain again once something had turned them off.
TEST_F(AttentionTest, AWatchedCheckLeavesTheChargingStateAsTheFlushDoes)
{
    g_idle_skip_enabled = 1;
    i_stat = 0;
    psx_cyc_batch_flush();
    ASSERT_EQ(g_psx_charge_plain, 1) << "plain charges at the clock's start";
    for (int round = 0; round < 3; ++round) {
        psx_charge_plain_clear(); // as a settle of the devices leaves it
        psx_check_interrupts_at(&cpu, 0x80010000 + 8u * round);
        EXPECT_EQ(g_psx_charge_plain, 1) << round;
        EXPECT_EQ(psx_attention_cycle, 0u) << "a watched check asks for the next block end";
        EXPECT_EQ(psx_run_on_cycle, run_on_expected());
    }
}

TEST_F(AttentionTest, StaysDueWhileALineWaitsForTheInterruptEnable)
{
    cpu.cop0[PSX_COP0_SR] = 0; // IEc clear: the line stays pending
    psx_irq_raise(0, 0);
    EXPECT_FALSE(check_puts_it_ahead());
    EXPECT_FALSE(check_puts_it_ahead());
    EXPECT_EQ(handler_runs(), 0u);
    i_stat = 0;
    EXPECT_TRUE(check_puts_it_ahead());
}

// Inside a handler with interrupts disabled a check takes nothing whatever
// the lines, so block ends stop calling out until the enables change.
TEST_F(AttentionTest, AMaskedHandlerIsQuietUntilItsEnablesChange)
{
    struct Change {
        const char *what;
        void (*make)(CPUState &cpu);
    };
    const Change changes[] = {
        {"an SR or CAUSE write, which asks for a check", [](CPUState &) { psx_attention_now(); }},
        {"the critical section's end",
         [](CPUState &cpu) {
             cpu.gpr[4] = 2;
             psx_syscall(&cpu, 0);
         }},
        {"an RFE", [](CPUState &) { psx_rfe_mark_escape(); }},
    };
    for (const Change &change : changes) {
        g_exec.delivery.in_exception = 1;
        cpu.cop0[PSX_COP0_SR] = 0x404; // IM2, IEp: the enables pushed at entry
        psx_irq_raise(0, 0);
        EXPECT_TRUE(check_puts_it_ahead()) << change.what << ": the line waits, the block ends run on";
        EXPECT_LE(psx_attention_cycle, psx_get_cycle_count() + 0x20000);
        EXPECT_EQ(psx_run_on_cycle, run_on_expected());
        change.make(cpu);
        EXPECT_EQ(psx_attention_cycle, 0u) << change.what;
        EXPECT_EQ(handler_runs(), 0u);
        EXPECT_EQ(i_stat & 1u, 1u) << "still pending";
        g_rfe_escape_pending = 0;
        g_exc_escape_reason = 0;
        g_exec.delivery.in_exception = 0;
        i_stat = 0;
    }
}

TEST(HandlerEscapes, RfeOutsideAHandlerMarksNothing)
{
    psx_rfe_mark_escape();
    EXPECT_EQ(g_rfe_escape_pending, 0u);
    EXPECT_EQ(g_exc_escape_reason, 0u);
}

TEST(HandlerEscapes, HostCallDepthNeverGoesNegative)
{
    psx_snapshot_host_call_reset();
    EXPECT_EQ(psx_snapshot_host_call_end(), 0);
    psx_snapshot_host_call_begin();
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000), 0);
    EXPECT_EQ(psx_snapshot_host_call_end(), 0);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80010000), 1);
}

TEST(HandlerEscapes, SnapshotSafetyFollowsThePumpSiteTable)
{
    g_dirty_safe_resume_pc = 0x80012340;
    const std::pair<uint32_t, int> cases[] = {{1, 1}, {4, 1}, {5, 0}, {6, 1}, {7, 0}};
    for (auto [site, safe] : cases) {
        g_cosim_dirty_pump_site = site;
        EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80012340), safe) << site;
    }
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0x80012344), 0); // another pc
    g_cosim_dirty_pump_site = 0;
    g_dirty_safe_resume_pc = 0;
}

// ---- Thread switches made by a handler ----

class ThreadSwitchTest : public ExceptionTest {
protected:
    static constexpr uint32_t kPcb = 0x80001000, kTable = 0x80002000;
    static uint32_t tcb(uint32_t i) { return kTable + i * PSX_TCB_SIZE; }

    void SetUp() override
    {
        ExceptionTest::SetUp();
        psx_write_word(0x108, kPcb);
        psx_write_word(0x110, kTable);
        psx_write_word(0x114, 4 * PSX_TCB_SIZE);
        psx_write_word(kPcb, tcb(0));
        // Thread 0: runs the 0x1234 routine, returning into the one that ends.
        psx_write_word(tcb(0) + 0x08 + 4 * 31, 0xBFC00400);
        psx_write_word(tcb(0) + 0x08 + 4 * 29, kStack);
        psx_write_word(tcb(0) + 0x88, 0xBFC00000);
        psx_write_word(tcb(0) + 0x94, 0x404);
        // Thread 1: ready, resumes at the doubling routine with a0 = 9.
        psx_write_word(tcb(1), 0x4000);
        psx_write_word(tcb(1) + 0x08 + 4 * kA0, 9);
        psx_write_word(tcb(1) + 0x08 + 4 * 29, kStack - 0x200);
        psx_write_word(tcb(1) + 0x88, 0xBFC00200);
        psx_write_word(tcb(1) + 0x94, 0x404);
        TestBIOS_handler_mode = 3;
        TestBIOS_handler_arg = tcb(1);
        psx_irq_raise(0, 0);
    }
};

TEST_F(ThreadSwitchTest, SwitchInsideAHandlerEscapesToTheScheduler)
{
    setenv("PSX_DEFER_SWITCH", "0", 1);
    psx_env_forget_all();
    psx_scheduler_run(&cpu); // thread 0's block end takes the interrupt
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(1));
    EXPECT_EQ(cpu.gpr[kV0], 18u); // thread 1 ran from its saved context
}

TEST_F(ThreadSwitchTest, SwitchDuringANativeCallIsDeferred)
{
    cpu.gpr[31] = 0xBFC00400;
    cpu.gpr[7] = 0x77;
    psx_dispatch(&cpu, 0xBFC00000);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(cpu.gpr[kV0], 0x1234u);            // the old thread went on
    EXPECT_EQ(cpu.gpr[7], 0x77u);                 // with its registers
    EXPECT_EQ(psx_sched_current_tcb(&cpu), tcb(0)); // and as the current thread
    EXPECT_EQ(psx_interrupt_delivery_needed(&cpu), 1); // the switch waits
}

} // namespace
