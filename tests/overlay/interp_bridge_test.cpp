// The call bridge: interpreted calls into the test BIOS unit's routines
// (standing for compiled code) through the dispatcher, function overrides
// as direct host callees, the return contract and its bails, and the
// call/return watch.
#include "interp_fixture.h"
#include "vector_watch.h"

#include "core/exec/dispatch.h"
#include "core/exec/scheduler.h"
#include "mods/mod_hooks.h"

using namespace mips;
using test_support::InterpTest;

namespace {

constexpr uint32_t kKernelRoutine = 0x80000500; // test BIOS: v1 = 0x500 / jr ra
constexpr uint32_t kDouble = 0xBFC00200;        // test BIOS: v0 = a0 * 2 / jr ra
constexpr uint32_t kFactorial = 0xBFC00300;     // test BIOS: v0 = a0!

// The words that load a 32-bit address into a register.
uint32_t hi16(uint32_t v) { return v >> 16; }
// The low half goes in through ORI, which zero-extends, so the high half needs no carry
// correction: 0xBFC00200 splits into 0xBFC0 and 0x0200.
uint32_t lo16(uint32_t v) { return v & 0xFFFF; }

// The hook's state is static because the override hook is a plain function that receives only the
// context and the target. SetUp clears the call count, target and mode, while phase and activity
// keep the values of the last call and mean something only once the hook has run.
class BridgeTest : public InterpTest {
protected:
    static inline int s_hook_calls = 0;
    static inline uint32_t s_hook_target = 0;
    static inline int s_hook_mode = 0; // 0 return, 1 change sp, 2 leave a continuation, 3 decline
    static inline int32_t s_hook_phase = 0, s_hook_active = 0;

    void SetUp() override
    {
        InterpTest::SetUp();
        s_hook_calls = 0;
        s_hook_target = 0;
        s_hook_mode = 0;
    }

    // These globals outlive a test: the bail test leaves g_psx_call_bail at 1 and the
    // precise-slice test leaves g_precise_mode at 1, which would change how later calls behave.
    // The variables are unset before the cached settings are forgotten, so the next read finds the
    // defaults.
    void TearDown() override
    {
        g_psx_call_bail = 0;
        g_precise_mode = 0;
        unsetenv("PSX_MIXED_STACK_KB");
        unsetenv("PSX_MIXED_OWNER");
        psx_env_forget_all();
        InterpTest::TearDown();
    }

    // Returning 1 tells the bridge that the call was handled, 0 that the hook declines it. Mode 1
    // hands back a stack pointer 16 bytes too low, and mode 2 leaves a nonzero pc, so each breaks
    // a different condition for resuming the caller.
    static int hook(CPUState *cpu, uint32_t phys)
    {
        ++s_hook_calls;
        s_hook_target = phys;
        s_hook_phase = psx_exec_phase();
        s_hook_active = dirty_ram_interp_is_active();
        switch (s_hook_mode) {
        case 0: cpu->gpr[v0] = 0x77; return 1;
        case 1: cpu->gpr[sp] -= 16; return 1;
        case 2: cpu->pc = 0x80000600; return 1;
        default: return 0;
        }
    }

    // Calls target through jalr from kCode, then v1 += 1 and returns.
    void put_jalr_caller(uint32_t target)
    {
        // JALR overwrites ra, so the caller's ra waits in s0. The JALR is the fourth word, at
        // kCode + 12, its delay slot is at kCode + 16 and the return address is kCode + 20, where
        // v1 is incremented. A v1 of 1 therefore proves that interpretation resumed after the
        // call.
        put(kCode, {move(s0, ra), lui(t9, hi16(target)), ori(t9, t9, lo16(target)), jalr(ra, t9), nop(),
                    addiu(v1, v1, 1), move(ra, s0), jr(ra), nop()});
    }
};

// v0 is computed from v1 after the call, so 0x501 shows both that the routine ran and that the
// interpreter picked up its register result. The depth is compared with its value before the run,
// because a nested dispatch has to undo its own increment.
TEST_F(BridgeTest, JalToCompiledKernelRoutineReturnsAndInterpretationGoesOn)
{
    put(kCode, {move(s0, ra), jal(kKernelRoutine), nop(), addiu(v0, v1, 1), move(ra, s0), jr(ra), nop()});
    const int32_t depth = g_psx_dispatch_depth;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.gpr[v1], 0x500u);
    EXPECT_EQ(cpu.gpr[v0], 0x501u);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(g_overlay_stats.nl_exit_code, 13u) << "the nested dispatch returned";
    EXPECT_EQ(g_psx_dispatch_depth, depth);
    EXPECT_EQ(g_psx_call_bail, 0);
}

// JAL keeps the top four address bits of its delay slot and so cannot reach the ROM from code in
// KSEG0, which is why these calls go through a register.
TEST_F(BridgeTest, JalrIntoRomRoutinesThroughTheDispatcher)
{
    cpu.gpr[a0] = 21;
    put_jalr_caller(kDouble);
    run();
    EXPECT_EQ(cpu.gpr[v0], 42u);
    EXPECT_EQ(cpu.gpr[v1], 1u);
    EXPECT_EQ(cpu.pc, kRet);

    cpu.gpr[a0] = 5;
    cpu.gpr[v1] = 0;
    put_jalr_caller(kFactorial);
    run();
    EXPECT_EQ(cpu.gpr[v0], 120u);
    EXPECT_EQ(cpu.gpr[sp], kStack);
    EXPECT_EQ(cpu.pc, kRet);
}

// With kRet given as the stop address, arriving there ends the dispatch with pc 0. The tests that
// use run() see pc stay at kRet instead.
TEST_F(BridgeTest, CallFromTheDispatcherLevelFinishesAtItsReturnAddress)
{
    cpu.gpr[a0] = 4;
    put_jalr_caller(kDouble);
    psx_dispatch_call(&cpu, kCode, kRet);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[v0], 8u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// The watch selects by call site: the window of 0x40 bytes from kCode covers the JALR at kCode +
// 12, although the target lies outside it. The sequence number read before the run, masked to the
// ring size, is the slot the next record lands in.
TEST_F(BridgeTest, OverrideHookRunsTheCalleeDirectly)
{
    g_psx_func_override_hook = hook;
    put_jalr_caller(0x80150000);
    g_callret_lo = kCode;
    g_callret_hi = kCode + 0x40;
    const uint64_t seq = g_callret_seq;
    run();
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(s_hook_target, 0x00150000u) << "the physical target";
    EXPECT_EQ(s_hook_phase, 1) << "interpreting";
    EXPECT_EQ(s_hook_active, 1);
    EXPECT_EQ(cpu.gpr[v0], 0x77u);
    EXPECT_EQ(cpu.gpr[v1], 1u);
    EXPECT_EQ(cpu.pc, kRet);
    ASSERT_EQ(g_callret_seq, seq + 1);
    const PsxCallRetRecord &r = g_callret_ring[seq & (PSX_CALLRET_RING - 1)];
    EXPECT_EQ(r.pc, kCode + 12);
    EXPECT_EQ(r.target, 0x80150000u);
    EXPECT_EQ(r.outcome, 6u) << "override, returned, resumed in place";
    EXPECT_EQ(r.end_v0, 0x77u);
}

// The hook returns 1 but leaves sp at 16 below the caller's, so the frame no longer matches and
// resuming in place would run the caller on a wrong stack. The bail leaves pc at kCode + 20 for
// the outer levels to unwind to, with v1 still 0.
TEST_F(BridgeTest, CalleeThatChangesSpStartsABail)
{
    g_psx_func_override_hook = hook;
    s_hook_mode = 1;
    const uint64_t first = g_psx_bail_first;
    put_jalr_caller(0x80150000);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, kCode + 20) << "the callee's ra";
    EXPECT_EQ(cpu.gpr[v1], 0u) << "interpretation did not go on";
    uint32_t site = 0, site_sp = 0, wild = 0, guest_sp = 0;
    uint64_t count = 0;
    uint32_t unique = 0;
    psx_bail_ledger_top(&site, &site_sp, &wild, &guest_sp, &count, &unique);
    EXPECT_GT(count, 0u);
}

// A nonzero pc after the callee names where execution must continue. The interpreter hands it out
// instead of resuming at kCode + 20, and since sp was not disturbed this does not count as a bail.
TEST_F(BridgeTest, CalleeLeavingAContinuationEndsTheInterpretation)
{
    g_psx_func_override_hook = hook;
    s_hook_mode = 2;
    put_jalr_caller(0x80150000);
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, 0x80000600u) << "clean kernel code: left to the dispatcher";
    EXPECT_EQ(cpu.gpr[v1], 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
}

// Only a link through ra is treated as a call. With t4 as the link register the interpreter writes
// kCode + 8 there and leaves with pc at the target, and the hook is not consulted. The 4-byte
// window holds just the JALR itself.
TEST_F(BridgeTest, JalrWithAnotherLinkRegisterIsAPlainTransfer)
{
    g_psx_func_override_hook = hook;
    cpu.gpr[t9] = kDouble;
    put(kCode, {jalr(t4, t9), nop()});
    g_callret_lo = kCode;
    g_callret_hi = kCode + 4;
    const uint64_t seq = g_callret_seq;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(s_hook_calls, 0) << "never a call into compiled code";
    EXPECT_EQ(cpu.gpr[t4], kCode + 8);
    EXPECT_EQ(cpu.pc, kDouble) << "left for the dispatcher";
    EXPECT_EQ(g_callret_ring[seq & (PSX_CALLRET_RING - 1)].outcome, 14u);
}

// The record is completed when the nested dispatch comes back, so it holds the callee's result, 3
// * 2 = 6, and an end pc of 0, the mark of a finished call.
TEST_F(BridgeTest, JalrWatchRecordsANestedDispatch)
{
    cpu.gpr[a0] = 3;
    put_jalr_caller(kDouble);
    g_callret_lo = kCode;
    g_callret_hi = kCode + 0x100;
    const uint64_t seq = g_callret_seq;
    run();
    const PsxCallRetRecord &r = g_callret_ring[seq & (PSX_CALLRET_RING - 1)];
    EXPECT_EQ(r.outcome, 13u);
    EXPECT_EQ(r.target, kDouble);
    EXPECT_EQ(r.end_v0, 6u);
    EXPECT_EQ(r.end_pc, 0u);
    EXPECT_GE(r.static_hits, 1u) << "the change of the static dispatch hits during the call";
}

// The window is half open, so equal bounds contain nothing. With hi at 0x80100010 the last
// matching word is 0x8010000C. An unmatched begin yields PSX_CALLRET_NONE, which the end call has
// to accept.
TEST_F(BridgeTest, WatchWithAnEmptyWindowIsNotArmed)
{
    g_callret_lo = g_callret_hi = 0x80100000;
    EXPECT_EQ(callret_armed(), 0);
    EXPECT_EQ(callret_begin(&cpu, 0x80100000, 0), PSX_CALLRET_NONE);
    callret_end(PSX_CALLRET_NONE, &cpu, 5); // ignored
    g_callret_hi = 0x80100010;
    EXPECT_EQ(callret_armed(), 1);
    EXPECT_EQ(callret_begin(&cpu, 0x80100010, 0), PSX_CALLRET_NONE) << "hi is exclusive";
    EXPECT_NE(callret_begin(&cpu, 0x8010000C, 0), PSX_CALLRET_NONE);
}

// In a precise slice the JAL only moves pc to the target. v1 stays 0 because the routine has not
// run yet when the interpreter returns.
TEST_F(BridgeTest, DuringAPreciseSliceCallsArePlainTransfers)
{
    g_psx_func_override_hook = hook;
    g_precise_mode = 1;
    put(kCode, {jal(kKernelRoutine), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kKernelRoutine);
    EXPECT_EQ(cpu.gpr[v1], 0u);
    EXPECT_EQ(s_hook_calls, 0);
}

// The dispatcher finds nothing else for the target and has the interpreter
// run it: COP3 raises the coprocessor-unusable exception, whose vector
// (watched) goes on at ra.
TEST_F(BridgeTest, UndecodableLocalTargetGoesThroughTheDispatcher)
{
    test_support::VectorWatch watch;
    put(kCode + 0x100, {0x4C000000}); // COP3
    put(kCode, {move(s0, ra), jal(kCode + 0x100), nop(), li(v1, 9), move(ra, s0), jr(ra), nop()});
    run();
    ASSERT_EQ(test_support::VectorWatch::hit().count, 1);
    EXPECT_EQ(test_support::VectorWatch::hit().epc, kCode + 0x100);
    EXPECT_EQ(test_support::VectorWatch::hit().cause & 0x7C, 11u << 2) << "ExcCode: coprocessor unusable";
    EXPECT_EQ(g_overlay_stats.nl_exit_code, 13u);
    EXPECT_EQ(cpu.gpr[v1], 9u);
    EXPECT_EQ(cpu.pc, kRet);
}

// The contract compares the state after a call with the return address and stack pointer the
// caller expects: 0 lets the caller go on, 1 makes it return to its own caller.
TEST_F(BridgeTest, CallContract)
{
    const uint64_t first = g_psx_bail_first, resolved = g_psx_bail_resolved;
    cpu.gpr[sp] = 0x801FF000;
    cpu.gpr[ra] = 0x80100008;
    cpu.pc = 0;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80100008, 0x801FF000), 0);
    EXPECT_EQ(g_psx_call_bail, 0);

    EXPECT_EQ(psx_call_contract(&cpu, 0x80100010, 0x801FF000), 1) << "ra elsewhere";
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(g_psx_bail_first, first + 1);
    EXPECT_EQ(cpu.pc, 0x80100008u);

    // While the bail unwinds: a level whose return point holds resolves it.
    cpu.pc = 0x80100010;
    EXPECT_EQ(psx_call_contract(&cpu, 0x80100010, 0x801FF100), 1) << "not this level";
    // ra still holds 0x80100008 here, so while a bail unwinds it is pc, together with sp, that
    // identifies the level. A match ends the bail and sets pc back to 0, and the caller resumes as
    // after a normal return.
    EXPECT_EQ(psx_call_contract(&cpu, 0x80100010, 0x801FF000), 0);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_bail_resolved, resolved + 1);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(BridgeTest, ResumeAfterACallContinuesAtTheReturnAddress)
{
    cpu.pc = 0;
    uint32_t next = 0;
    EXPECT_EQ(dirty_ram_finish_call_return(&cpu, kCode + 8, &next), 0);
    EXPECT_EQ(next, kCode + 8);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_cosim_dirty_pump_site, 0u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
}

// Without the variable the watermark is 700, and numbers below 64 are raised to 64. The pair 64
// and 65 shows that the floor does not round larger values. Settings are cached, so each setenv
// needs psx_env_forget_all before the new text is seen.
TEST_F(BridgeTest, MixedOwnerSwitches)
{
    EXPECT_EQ(psx_mixed_stack_watermark(), 700u);
    EXPECT_EQ(psx_mixed_owner_enabled(), 1);
    const struct {
        const char *text;
        uint32_t kb;
    } cases[] = {{"10", 64}, {"0", 64}, {"64", 64}, {"65", 65}, {"2048", 2048}, {"", 700}};
    for (const auto &c : cases) {
        setenv("PSX_MIXED_STACK_KB", c.text, 1);
        psx_env_forget_all();
        EXPECT_EQ(psx_mixed_stack_watermark(), c.kb) << c.text;
    }
    setenv("PSX_MIXED_OWNER", "0", 1);
    psx_env_forget_all();
    EXPECT_EQ(psx_mixed_owner_enabled(), 0);
}

TEST_F(BridgeTest, CompiledEntryIsRefusedWithoutTranslatedGameCode)
{
    EXPECT_EQ(interp_enter_compiled(&cpu, 0x80010000), 0);
    EXPECT_EQ(g_overlay.mixed_depth, 0);
}

// The kernel word is written first, so its refusal comes from the address range and not from the
// memory being untouched.
TEST_F(BridgeTest, LocalDirtyTargets)
{
    put(kKernelCode, {nop()});
    EXPECT_EQ(is_local_dirty_target(kCode), 1);
    EXPECT_EQ(is_local_dirty_target(kKernelCode), 0) << "the kernel area is never local";
    EXPECT_EQ(is_local_dirty_target(0xBFC00000), 0);
    EXPECT_EQ(is_local_dirty_target(0x80050000), 0) << "clean game text";
}

} // namespace
