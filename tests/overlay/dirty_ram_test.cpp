// The decisions of the RAM-code dispatch: which addresses it takes, where an
// interpretation ends, the interrupt checks at its boundaries, the
// instruction guard, the span runner and the bookkeeping it leaves behind.
#include "interp_fixture.h"
#include "scratch_files.h"

#include "core/bus/code_tracking_internal.h"
#include "core/bus/interp_cache.h"
#include "core/exec/dispatch.h"
#include "core/exec/host_hooks.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace mips;
using test_support::InterpTest;

extern "C" {
extern uint32_t TestBIOS_handler_mode;
}

namespace {

constexpr uint32_t kBc0f = 0x41000000; // never decoded

class DirtyRamTest : public InterpTest {
protected:
    void TearDown() override
    {
        // The variables are removed before the cached settings are forgotten; the other way round,
        // a later read could bring the old value back into the cache.
        for (const char *name : {"PSX_RECURSION_LIMIT", "PSX_DIRTY_ENTRY_POLL"})
            unsetenv(name);
        psx_env_forget_all();
        InterpTest::TearDown();
    }

    // Finds the counters of an entry address by its physical form, so 0x80100700 is looked up as
    // 0x00100700. The result points into the global table, so its counts change as code runs; null
    // means the address has no slot yet.
    static const DirtyRamPcSlot *slot_of(uint32_t address)
    {
        for (const DirtyRamPcSlot &s : g_dirty_ram_pc_table)
            if (s.address == (address & 0x1FFFFFFF))
                return &s;
        return nullptr;
    }
};

// ---- Mod hooks ----
// A function of changed code that a mod's function-entry hook (a
// guest-function handler) takes runs the handler instead of the guest's
// body where interpreted code calls or jumps to it; the interpretation
// ends there and the dispatcher goes on where the handler left the pc.
constexpr uint32_t kModFunction = 0x80100100; // in the fixture's code page
int s_mod_calls = 0;

// The hook's contract: 0 declines and the guest's code goes on, 1 means the handler has done the
// function's work and set the pc. Segment bits are masked off, so the function is recognised
// through any of its address mirrors.
int guest_function(CPUState *c, uint32_t pc)
{
    if ((pc & 0x1FFFFFFFu) != (kModFunction & 0x1FFFFFFFu))
        return 0;
    ++s_mod_calls;
    c->gpr[v0] = 0x77;
    c->pc = c->gpr[ra];
    return 1;
}

class DirtyRamModTest : public DirtyRamTest {
protected:
    // The flag is raised after the hook is installed and lowered before it is removed, so it is
    // never up while there is no handler behind it.
    void SetUp() override
    {
        DirtyRamTest::SetUp();
        PsxHostHooks hooks{};
        hooks.mod_dispatch_guest_function = guest_function;
        psx_host_hooks_install(&hooks);
        g_psx_mod_guest_functions = 1;
        s_mod_calls = 0;
    }
    void TearDown() override
    {
        g_psx_mod_guest_functions = 0;
        psx_host_hooks_install(nullptr);
        DirtyRamTest::TearDown();
    }
};

TEST_F(DirtyRamModTest, AModsFunctionEntryHookTakesAFunctionOfChangedCode)
{
    struct Case {
        const char *name;
        uint32_t transfer, ret; // the word that reaches the function, and the pc the handler returns to
    } cases[] = {{"called", jal(kModFunction), kCode + 8}, {"jumped to", j(kModFunction), kCode + 0x40}};
    // The handler returns to ra. A jal sets ra to kCode + 8, past its delay slot, while a plain j
    // leaves the kCode + 0x40 put there below; this gives the two expected pcs. The guest body
    // would leave 1 in v0, the handler leaves 0x77.
    for (const Case &c : cases) {
        s_mod_calls = 0;
        put(kCode, {c.transfer, nop(), addiu(v1, v0, 1), jr(s0), nop()});
        put(kCode + 0x40, {addiu(v1, v0, 2), jr(s0), nop()});
        put(kModFunction, {li(v0, 1), jr(ra), nop()});
        cpu.gpr[v0] = cpu.gpr[v1] = 0;
        cpu.gpr[s0] = kRet;
        cpu.gpr[ra] = kCode + 0x40;
        run();
        EXPECT_EQ(s_mod_calls, 1) << c.name;
        EXPECT_EQ(cpu.gpr[v0], 0x77u) << c.name << ": the guest's body did not run";
        EXPECT_EQ(cpu.pc, c.ret) << c.name;
    }
}

// While mods hook function entries, interpreted code follows no call: the
// interpretation ends at the callee, which the dispatcher then offers to
// the hooks; a plain jump is still followed.
TEST_F(DirtyRamTest, EntryHooksSendEveryCallBackToTheDispatcher)
{
    struct Case {
        const char *name;
        uint32_t transfer, pc, v0; // pc after the run, v0 left by the run
    } cases[] = {{"called", jal(kModFunction), kModFunction, 0}, {"jumped to", j(kModFunction), kRet, 1}};
    // With the flag up, the call stops at the callee before its first instruction, so v0 stays 0.
    // The jump runs on through the function, sets v0 to 1 and leaves through s0. The flag is
    // global and is lowered again at the end.
    g_psx_mod_function_entry_hooks = 1;
    for (const Case &c : cases) {
        put(kCode, {c.transfer, nop(), jr(s0), nop()});
        put(kModFunction, {li(v0, 1), jr(s0), nop()});
        cpu.gpr[v0] = 0;
        cpu.gpr[s0] = kRet;
        cpu.gpr[ra] = 0;
        run();
        EXPECT_EQ(cpu.pc, c.pc) << c.name;
        EXPECT_EQ(cpu.gpr[v0], c.v0) << c.name;
    }
    g_psx_mod_function_entry_hooks = 0;
}

// ---- Acceptance ----

TEST_F(DirtyRamTest, CleanKernelAreaOutsideTheTextIsRefused)
{
    const uint64_t insns = g_dirty_ram_insns_run;
    // The phase 7 and the pc 0x1234 are markers: a refused address must leave both as they were,
    // because the dispatcher still has to find another way to run it.
    g_exec_phase = 7;
    cpu.pc = 0x1234;
    EXPECT_EQ(run(0x80008000, 0), 0);
    EXPECT_EQ(g_dirty_ram_insns_run, insns) << "nothing ran";
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(g_exec_phase, 7) << "flags restored";
    EXPECT_EQ(g_dirty_interp_active, 0);
    g_exec_phase = 0;
}

TEST_F(DirtyRamTest, OverlayRegionIsInterpretedEvenWhenNeverWritten)
{
    // The words are stored byte by byte, low byte first, straight into host memory. That bypasses
    // the bus, so no write is recorded for the page and its place in the overlay region is the
    // only ground for interpreting it.
    uint8_t *ram = memory_get_ram_ptr() + 0x100400;
    const uint32_t words[] = {li(v0, 0x33), jr(ra), nop()};
    for (uint32_t i = 0; i < 12; ++i)
        ram[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(run(0x80100400), 1);
    EXPECT_EQ(cpu.gpr[v0], 0x33u);
    EXPECT_EQ(cpu.pc, kRet);
}

TEST_F(DirtyRamTest, WrittenKernelPageIsInterpreted)
{
    put(kKernelCode, {li(v0, 0x44), j(kRet), nop()});
    EXPECT_EQ(run(kKernelCode), 1);
    EXPECT_EQ(cpu.gpr[v0], 0x44u);
}

TEST_F(DirtyRamTest, MisalignedAddressIsRefused)
{
    put(kCode, {nop(), nop()});
    EXPECT_EQ(run(kCode + 2), 0);
}

TEST_F(DirtyRamTest, UnsupportedFirstInstructionRefusesTheAddress)
{
    // Nothing has run when the first instruction is refused, so the answer is 0 and the address is
    // left to others; the mid-block counter is meant for code that has already changed state.
    const uint64_t midblock = g_dirty_ram_unsupported_midblock;
    put(kCode, {kBc0f});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock);
    EXPECT_EQ(g_overlay.unsupported.seen, 0) << "the report does not leak out of the dispatch";
}

TEST_F(DirtyRamTest, UnsupportedFifthInstructionStopsWithPcZero)
{
    const uint64_t midblock = g_dirty_ram_unsupported_midblock;
    cpu.gpr[sp] = 0x801FFE00;
    // Four instructions have run by the time the fifth fails, so the address can no longer be
    // refused. The run reports 1 with pc 0 and records the entry, 4 completed instructions and the
    // failing address, kCode + 16.
    put(kCode, {nop(), nop(), nop(), nop(), kBc0f});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, midblock + 1);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, kCode);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry_ra, kRet);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry_sp, 0x801FFE00u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 4u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCode + 16);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insn, kBc0f);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "COP0 op");
}

// ---- Where an interpretation ends ----

TEST_F(DirtyRamTest, ReturnThroughRaEndsAtTheReturnAddress)
{
    put(kCode, {li(v0, 1), jr(ra), nop()});
    const uint64_t blocks = g_dirty_ram_blocks_run;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1);
    EXPECT_EQ(g_overlay.ram_code.chain_target, kRet);
}

TEST_F(DirtyRamTest, FallingIntoTheReturnAddressEndsThere)
{
    // Two instructions from kRet - 8 end exactly at kRet with no jump, so the return address has
    // to be compared on straight-line code as well as at transfers.
    put(kRet - 8, {li(v0, 2), li(v1, 3)});
    EXPECT_EQ(run(kRet - 8, kRet), 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v1], 3u);
}

TEST_F(DirtyRamTest, FallingIntoCleanRamLeavesTheInterpreter)
{
    // The two words are the last of their 4 KiB page: 0x1FF8 + 8 = 0x2000. The next page was never
    // written, so the run must stop at its first address.
    put(0x80001FF8, {li(v0, 2), li(v1, 3)});
    EXPECT_EQ(run(0x80001FF8, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80002000u);
    EXPECT_EQ(cpu.gpr[v1], 3u);
}

TEST_F(DirtyRamTest, KernelEntryEndsAtEveryTransfer)
{
    // b(1) counts from its delay slot, so its target is kKernelCode + 8, the very next
    // instruction. The run still ends there with v0 unset, though staying in the interpreter would
    // have been simple.
    put(kKernelCode, {b(1), nop(), li(v0, 1), li(v1, 1), j(kRet), nop()});
    EXPECT_EQ(run(kKernelCode), 1);
    EXPECT_EQ(cpu.pc, kKernelCode + 8);
    EXPECT_EQ(cpu.gpr[v0], 0u);
}

TEST_F(DirtyRamTest, TransferToCleanCodeEndsTheInterpretation)
{
    put(kCode, {j(0x80000500), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(cpu.pc, 0x80000500u);
    // The routine at 0x80000500 leaves 0x500 in v1, as the span test below shows, so a zero proves
    // it was not entered.
    EXPECT_EQ(cpu.gpr[v1], 0u) << "the kernel routine is left to the dispatcher";
}

TEST_F(DirtyRamTest, JumpToZeroReturnsPcZero)
{
    const uint64_t zeros = g_pczero_count;
    put(kCode, {jr(zero), nop()});
    EXPECT_EQ(run(kCode, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pczero_count, zeros + 1);
    EXPECT_EQ(g_overlay_stats.pczero_latched, 1u);
}

TEST_F(DirtyRamTest, TheDispatcherRunsOverlayCode)
{
    // With ra at 0 the closing jr produces pc 0, which ends psx_dispatch; otherwise it would look
    // for code at the return address. The depth must be back at 0 afterwards.
    cpu.gpr[ra] = 0;
    put(kCode, {li(v0, 0x55), jr(ra), nop()});
    psx_dispatch(&cpu, kCode);
    EXPECT_EQ(cpu.gpr[v0], 0x55u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DirtyRamTest, TightLoopYieldsAfterAMillionSteps)
{
    put(kCode, {addiu(t0, t0, 1), b(-2), nop()});
    const uint64_t yields = g_dirty_ram_guard_yields, insns = g_dirty_ram_insns_run;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    // A turn takes two steps, the addiu and the branch with its delay slot, but three
    // instructions. A million steps are therefore 500,000 turns and 1,500,000 instructions.
    EXPECT_EQ(cpu.gpr[t0], 500000u);
    EXPECT_EQ(cpu.pc, kCode) << "the loop's current pc: the last step was the branch back";
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 1500000u) << "a million steps, half of them branches";
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, kCode);
    EXPECT_EQ(run(), 1) << "the dispatcher re-enters the loop";
}

// Every 4,096 interpreted instructions, at a transfer, the debug server is
// polled and then asked to hold the guest while a tool pauses it: each
// wait comes right after its poll.
std::string s_debug_calls;

TEST_F(DirtyRamTest, TheDebugServerIsPolledAndItsPauseAskedInLongRuns)
{
    PsxHostHooks hooks{};
    hooks.debug_poll = [] { s_debug_calls += 'p'; };
    hooks.debug_wait_if_paused = [] { s_debug_calls += 'w'; };
    psx_host_hooks_install(&hooks);
    s_debug_calls.clear();
    // lui sets t0 to 0x10000, and the -3 of bne counts from its delay slot back to the addiu of
    // t1. The loop so makes 65,536 turns and adds 3 to t1 in each.
    put(kCode, {lui(t0, 1), addiu(t1, t1, 3), addiu(t0, t0, -1), bne(t0, zero, -3), nop(), jr(ra), nop()});
    const int ran = run();
    psx_host_hooks_install(nullptr);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(cpu.gpr[t1], 3u * 0x10000u);
    // (Interrupt checks on the way poll the server too, without a wait.)
    const size_t waits = static_cast<size_t>(std::count(s_debug_calls.begin(), s_debug_calls.end(), 'w'));
    EXPECT_GE(waits, 0x20000u / 4096 / 2) << "65,536 turns of two steps wait at about every 4,096th";
    // A wait must directly follow a poll, because the poll is where a pause request can arrive; a
    // wait without one would act on old information. Polls without a wait are allowed.
    for (size_t k = 0; k < s_debug_calls.size(); ++k)
        if (s_debug_calls[k] == 'w')
            EXPECT_TRUE(k > 0 && s_debug_calls[k - 1] == 'p') << k << " " << s_debug_calls.substr(0, 64);
}

TEST_F(DirtyRamTest, ExceptionSentinelEndsWithPcZero)
{
    const uint64_t reached = g_sentinel_reach_dirty, traps = g_sentinel_reach_traps;
    EXPECT_EQ(run(PSX_EXCEPTION_SENTINEL, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, reached + 1);
    EXPECT_EQ(g_sentinel_reach_traps, traps + 1);
}

// ---- Interrupt checks ----

TEST_F(DirtyRamTest, PendingInterruptIsTakenBeforeTheFirstInstruction)
{
    install_handler();
    // 0x401 sets the global interrupt enable, bit 0, and the mask of the hardware interrupt line,
    // bit 10. The interrupt mask register lets source 0 through, and the raise makes it pending,
    // so all three gates are open before the run.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
    psx_irq_raise(0, 0);
    put(kCode, {li(v0, 5), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(handler_epc(), kCode);
    EXPECT_EQ(cpu.gpr[v0], 5u);
    EXPECT_EQ(cpu.pc, kRet);
}

TEST_F(DirtyRamTest, EntryPollCanBeSwitchedOff)
{
    setenv("PSX_DIRTY_ENTRY_POLL", "0", 1);
    // Settings are cached on first use, so changing the environment has no effect until the cache
    // is dropped.
    psx_env_forget_all();
    EXPECT_EQ(dirty_ram_entry_poll_enabled(), 0);
    install_handler();
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
    psx_irq_raise(0, 0);
    put(kCode, {li(v0, 5), b(1), nop(), nop(), jr(ra), nop()});
    run();
    EXPECT_EQ(handler_runs(), 1u) << "taken at the branch instead";
    // The branch stands at kCode + 4 and counts one word from its delay slot at + 8, so its target
    // is + 12. The handler sees that as its return point, which shows the check came after the
    // branch and not at entry.
    EXPECT_EQ(handler_epc(), kCode + 12);
}

TEST_F(DirtyRamTest, InterruptEnabledMidRoutineIsTakenAtTheNextTransfer)
{
    install_handler();
    i_mask = 1;
    psx_irq_raise(0, 0);
    // Interrupts are off until the mtc0, and the straight code after it makes no check. The branch
    // at + 12 counts two words from its slot at + 16 and reaches + 24, skipping the li(v0, 2); v0
    // staying 1 shows that the resume went to the target.
    put(kCode, {li(t0, 0x401), mtc0(t0, PSX_COP0_SR), li(v0, 1), b(2), nop(), li(v0, 2), li(v1, 3), jr(ra), nop()});
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(handler_epc(), kCode + 24) << "resumes at the branch target";
    // The sequence number is that of the next entry, so the newest one is at sequence - 1, wrapped
    // to the ring's size.
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) % PSX_IRQCTX_RING_SIZE].pump_site, 1u);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    EXPECT_EQ(cpu.gpr[v1], 3u);
    EXPECT_EQ(cpu.pc, kRet);
    // The markers used while an interrupt is taken must be zero again, or later code would take
    // them for a check still under way.
    EXPECT_EQ(g_cosim_dirty_pump_site, 0u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
}

TEST_F(DirtyRamTest, LongStretchWithoutACheckGetsTheExitPump)
{
    // 5,000 nops contain no transfer and so no interrupt check, and the unsupported word then ends
    // the run. The exit pump makes up for the missed checks, and the recorded gap has to cover the
    // whole stretch.
    std::vector<uint32_t> words(5000, nop());
    words.push_back(kBc0f);
    uint8_t *ram = memory_get_ram_ptr() + (kCode & 0x1FFFFF);
    for (size_t i = 0; i < words.size(); ++i)
        for (uint32_t b = 0; b < 4; ++b)
            ram[4 * i + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    const uint64_t pumps = g_dirty_pump_count;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(g_dirty_pump_count, pumps + 1);
    EXPECT_GE(g_dirty_pump_max_gap_insns, 5000u);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(DirtyRamTest, PumpBoundaryContinuesWhenNothingIsTaken)
{
    cpu.pc = 0;
    // A result of 0 lets the interpreter go on, with pc already set to the given boundary. With
    // the bail flag up the result is 1 and the caller must unwind; the flag is global, so it is
    // lowered at once.
    EXPECT_EQ(dirty_ram_pump_boundary(&cpu, kCode, DIRTY_PUMP_BOUNDARY), 0);
    EXPECT_EQ(cpu.pc, kCode);
    g_psx_call_bail = 1;
    EXPECT_EQ(dirty_ram_pump_boundary(&cpu, kCode, DIRTY_PUMP_BOUNDARY), 1);
    g_psx_call_bail = 0;
}

// ---- Bookkeeping and switches ----

TEST_F(DirtyRamTest, EntriesAreCountedPerAddress)
{
    put(kCode + 0x700, {nop(), jr(ra), nop()});
    const uint64_t windows = g_dirty_window_dispatches;
    run(kCode + 0x700);
    const DirtyRamPcSlot *s = slot_of(kCode + 0x700);
    ASSERT_NE(s, nullptr);
    // The counters are read after a first run has created the slot, and differences are compared
    // because the table is global. The pointer stays good over the second run since it refers to
    // the table itself.
    const uint64_t dispatches = s->dispatches, insns = s->insns;
    run(kCode + 0x700);
    EXPECT_EQ(s->dispatches, dispatches + 1);
    EXPECT_EQ(s->insns, insns + 2) << "two steps: the nop, and the jr with its slot";
    EXPECT_EQ(g_dirty_window_dispatches, windows + 2);
}

// The game's own image, where the build translated none of it, is changed
// code the interpreter runs on in; where its code calls or jumps in place
// into other changed code, the target keeps the evidence a dispatcher entry
// left there when the image was not changed code (a capture's seeds).
class DirtyRamImageTest : public DirtyRamTest {
protected:
    static constexpr uint32_t kImage = 0x80020000; // below the overlay floor
    static constexpr uint32_t kCallee = kCode + 0x100;
    uint8_t image[0x1000] = {};

    void SetUp() override
    {
        DirtyRamTest::SetUp();
        // The image is all zeros, so whatever put writes there differs from it and counts as
        // changed code. kImage lies below the overlay floor, so the region rule does not apply.
        dirty_ram_register_text_image(kImage & 0x1FFFFFFF, image, sizeof image);
    }
    void TearDown() override
    {
        dirty_ram_forget_text_image(); // the image dies with the fixture
        DirtyRamTest::TearDown();
    }

    // Reads the dispatch bit of one word after reducing the address to its offset in 2 MiB of RAM,
    // so segment bits make no difference.
    static bool dispatched(uint32_t address)
    {
        const uint32_t word = (address & 0x1FFFFF) >> 2;
        return g_dirty_ram_dispatch_pc_bitmap[word >> 3] & (1u << (word & 7));
    }
};

TEST_F(DirtyRamImageTest, InPlaceTransfersFromTheImageIntoOtherChangedCodeLeaveEntries)
{
    // The two halves are joined with lui and ori. ori does not extend the sign, so the upper half
    // needs no correction when bit 15 of the lower one is set.
    const uint32_t hi = kCallee >> 16, lo = kCallee & 0xFFFF;
    const struct {
        const char *what;
        uint32_t caller;
        std::initializer_list<uint32_t> code;
        bool entry;
    } cases[] = {
        {"a call", kImage, {move(s0, ra), jal(kCallee), nop(), jr(s0), nop()}, true},
        {"a register call", kImage, {move(s0, ra), lui(t0, hi), ori(t0, t0, lo), jalr(ra, t0), nop(), jr(s0), nop()},
         true},
        {"a jump", kImage, {j(kCallee), nop()}, true},
        {"a call from outside the image", kCode + 0x2000, {move(s0, ra), jal(kCallee), nop(), jr(s0), nop()}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one callee, so an entry left by an earlier case would hide a missing one
        // in the next.
        std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
        put(c.caller, c.code);
        put(kCallee, {li(v0, 7), jr(ra), nop()});
        cpu.gpr[ra] = kRet;
        cpu.gpr[v0] = 0;
        const DirtyRamPcSlot *before = slot_of(kCallee);
        // The callee may have no slot before the first case; a missing slot counts as zero on both
        // sides of the run.
        const uint64_t dispatches = before ? before->dispatches : 0;
        EXPECT_EQ(run(c.caller), 1);
        EXPECT_EQ(cpu.pc, kRet);
        EXPECT_EQ(cpu.gpr[v0], 7u) << "the callee ran";
        EXPECT_TRUE(dispatched(c.caller)) << "the dispatcher's own entry";
        EXPECT_EQ(dispatched(kCallee), c.entry);
        const DirtyRamPcSlot *after = slot_of(kCallee);
        EXPECT_EQ(after ? after->dispatches : 0, dispatches + (c.entry ? 1 : 0));
    }
}

TEST_F(DirtyRamTest, RecursionLimitSetting)
{
    EXPECT_EQ(dirty_ram_recursion_limit(), 256);
    const struct {
        const char *text;
        // Values below 32 are raised to it, so 10 and 0 both give 32, while 33 and 1000 are taken
        // as they are. The cache is dropped for each text, or the first answer would be repeated.
        int32_t limit;
    } cases[] = {{"10", 32}, {"33", 33}, {"0", 32}, {"", 256}, {"1000", 1000}};
    for (const auto &c : cases) {
        setenv("PSX_RECURSION_LIMIT", c.text, 1);
        psx_env_forget_all();
        EXPECT_EQ(dirty_ram_recursion_limit(), c.limit) << c.text;
    }
}

TEST_F(DirtyRamTest, RunawayRecursionStopsTheProgram)
{
    put(kCode, {jr(ra), nop()});
    // One more than the default limit of 256, so the guard trips on entry. The run dies in a child
    // process whose files go to a scratch folder; the parent's depth is unaffected and is put back
    // by hand.
    g_psx_dispatch_depth = 257;
    EXPECT_DEATH((test_files::work_in_scratch_folder(), run()), "dispatch recursion guard tripped");
    g_psx_dispatch_depth = 0;
}

TEST_F(DirtyRamTest, DecodableWords)
{
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFF), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFD), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(nop()), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(addu(t0, t1, t2)), 1);
    // Differs from a nop in the function field alone: value 1 names no R3000 instruction, so the
    // opcode by itself is not enough.
    EXPECT_EQ(dirty_ram_word_looks_decodable(r_type(0, 0, 0, 0, 1)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(mips::syscall()), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(bgezal(t0, 1)), 1);
    // Opcode 1 chooses its branch through the rt field, and 2 is not one of the R3000's choices,
    // whereas the bgezal above is.
    EXPECT_EQ(dirty_ram_word_looks_decodable(i_type(1, t0, 2, 1)), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(j(0)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(mtc0(t0, 12)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x44000000), 0); // COP1
    EXPECT_EQ(dirty_ram_word_looks_decodable(mtc2(t0, 1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(lwr(t0, 0, t1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(swr(t0, 0, t1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x9C000000), 0); // opcode 39
    EXPECT_EQ(dirty_ram_word_looks_decodable(lwc2(1, 0, t1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(swc2(1, 0, t1)), 1);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xC0000000), 1) << "LWC0 looks like an instruction";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xE0000000), 1) << "SWC0 looks like an instruction";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xC4000000), 0) << "LWC1";
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xEC000000), 0) << "SWC3";
}

// ---- The span runner ----

TEST_F(DirtyRamTest, SpanRejectsBadBounds)
{
    DirtyRamSpanFailure f{};
    const struct {
        uint32_t start, end;
    } cases[] = {{kCode, kCode}, {kCode + 8, kCode}, {kCode + 2, kCode + 8}, {kCode, kCode + 6}, {kCode, 0xA0100010}};
    for (const auto &c : cases) {
        EXPECT_EQ(dirty_ram_run_span(&cpu, c.start, c.end, 100), 0);
        dirty_ram_span_last_failure(&f);
        EXPECT_EQ(f.reason, 6u);
        EXPECT_EQ(f.pc, c.start);
        EXPECT_EQ(f.start, c.start);
        EXPECT_EQ(f.end, c.end);
    }
    EXPECT_EQ(dirty_ram_run_span(nullptr, kCode, kCode + 8, 100), 0);
    dirty_ram_span_last_failure(nullptr);
}

TEST_F(DirtyRamTest, SpanReturnsThroughACallAndReachesItsEnd)
{
    put(kCode, {jal(0x80000500), nop(), addiu(v0, v1, 1), nop()});
    // The jal leaves the span, but its return to kCode + 8 brings control back in, so the run goes
    // on. The end is excluded: reaching kCode + 12 is success, and the nop there is not run.
    // Afterwards both bounds read 0, so no span stays active.
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 12, 1000), 1);
    EXPECT_EQ(cpu.gpr[v1], 0x500u);
    EXPECT_EQ(cpu.gpr[v0], 0x501u);
    EXPECT_EQ(cpu.pc, kCode + 12);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
}

TEST_F(DirtyRamTest, SpanFailures)
{
    DirtyRamSpanFailure f{};
    // The loop stays inside the span and never reaches its end, so the budget of 100 alone can
    // stop it. The count may pass 100 before the stop is noticed, which is why it is compared with
    // greater-than.
    put(kCode, {addiu(t0, t0, 1), b(-2), nop(), nop()});
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 12, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 4u) << "over budget";
    EXPECT_GT(f.insns, 100u);

    // A plain jump leaves no return address, so nothing would bring control back into the span; it
    // is a failure, unlike the jal of the test above, and the pc reported is where the jump led.
    put(kCode, {j(kRet), nop(), nop()});
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 8, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u) << "left other than by a call";
    EXPECT_EQ(f.pc, kRet);

    put(kCode, {jr(zero), nop(), nop()});
    EXPECT_EQ(dirty_ram_run_span(&cpu, kCode, kCode + 8, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 1u) << "pc 0";
}

TEST_F(DirtyRamTest, SpanBoundsCanBeSetAndRead)
{
    dirty_ram_span_set(0x100000, 0x100100);
    uint32_t lo = 0, hi = 0;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0x100000u);
    EXPECT_EQ(hi, 0x100100u);
    // The end is excluded: 0x1000FC is the last word inside and 0x100100 the first outside. The
    // bounds are global, so they are set back to 0 at the end.
    EXPECT_EQ(dirty_ram_span_contains(0x1000FC), 1);
    EXPECT_EQ(dirty_ram_span_contains(0x100100), 0);
    dirty_ram_span_get(nullptr, nullptr);
    dirty_ram_span_set(0, 0);
}

TEST_F(DirtyRamTest, AmbientResyncAfterRestore)
{
    dirty_ram_irq_ambient_resync_after_restore();
    put(kCode, {jr(ra), nop()});
    // The count is read after the resync, so a difference could come only from the run: with the
    // baseline brought up to date, a two-instruction routine is too short to need the exit pump.
    const uint64_t pumps = g_dirty_pump_count;
    run();
    EXPECT_EQ(g_dirty_pump_count, pumps);
}

} // namespace
