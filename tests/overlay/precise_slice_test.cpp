// Precise slices: the switch start-up reads, the gate's decision, and
// blocks run instruction by instruction with interrupts taken at the exact
// instruction.
#include "interp_fixture.h"
#include "scoped_env.h"

#include "core/base/psx_env.h"
#include "core/exec/exec_internal.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "overlay/precise_slice.h"

#include <gtest/gtest.h>

#include <string>

using namespace mips;
using test_support::InterpTest;
using test_support::ScopedEnv;

namespace {

// The gate reads this switch as a global, so the start-up value decides whether blocks can be
// sliced at all. The cases pin a first-character test: "1x" turns slicing on, while "true" and "
// 1" with its leading space leave it off.
TEST(PreciseSlice, OnlyALeadingOneSwitchesSlicingOn)
{
    struct Case {
        const char *value;
        int32_t on;
    } cases[] = {{"1", 1}, {"1x", 1}, {"true", 0}, {"0", 0}, {"", 0}, {" 1", 0}, {nullptr, 0}};
    for (const Case &c : cases) {
        ScopedEnv env("PSX_PRECISE_SLICE", c.value);
        // 7 is neither result, so a 0 afterwards shows that the call wrote the switch rather than
        // leaving an earlier 0 in place.
        g_psx_precise_slice = 7;
        const char *text = psx_precise_slice_init_from_env();
        EXPECT_EQ(g_psx_precise_slice, c.on) << (c.value ? c.value : "(unset)");
        // The text seen comes back for the caller to report; a null return is kept for a variable
        // that is not set.
        if (c.value) {
            EXPECT_EQ(std::string(text ? text : "(null)"), c.value);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    // The switch is a process-wide global, so it is put back to off for the tests that follow.
    g_psx_precise_slice = 0;
}

class PreciseSliceTest : public InterpTest {
protected:
    // Slicing is on and no slice is in progress, which the gate needs before it looks at anything
    // else. Forgetting the environment makes the next gate call read the options afresh.
    void SetUp() override
    {
        InterpTest::SetUp();
        g_psx_precise_slice = 1;
        g_precise_mode = 0;
        psx_env_forget_all();
    }

    // Tests may leave the slice or handler flags raised, as the nesting check does with
    // g_precise_mode, so they are cleared here before the base fixture goes down.
    void TearDown() override
    {
        g_psx_precise_slice = 0;
        g_precise_mode = 0;
        g_exec.delivery.in_exception = 0;
        interrupts_set_cycles_since_vblank(0);
        psx_env_forget_all();
        InterpTest::TearDown();
    }

    // The vblank, the only event, `cycles` away (none when 0).
    static void event_in(uint32_t cycles)
    {
        // Bit 0 is the vblank line. Masked off, the vblank no longer counts as an event, whatever
        // the counter says.
        i_mask = cycles ? 1u : 0u;
        interrupts_set_cycles_since_vblank(0);
        // With the counter at zero the distance to the vblank is the whole frame. Setting the
        // counter to frame - cycles then leaves exactly `cycles` to go, so the tests need no frame
        // length of their own.
        const uint32_t frame = interrupts_cycles_to_vblank();
        interrupts_set_cycles_since_vblank(frame - cycles);
    }

    // Returns 1 when the slice ran the block and 0 when the gate refused it and the caller still
    // has to run it. `cycles` is the block's cost as told to the gate, not a limit on the slice.
    int slice(uint32_t block_pc, uint32_t cycles, int force = 0)
    {
        return psx_slice_block_impl(&cpu, block_pc, cycles, force);
    }
};

// The gate fires when block plus margin reaches the event: 10 against 10 fires, 9 does not, and 9
// with a margin of 1 does. A negative margin adds nothing. With no event, 0xFFFFFFF0 plus 100
// would wrap to 0x54 and stay shut, so the sum has to saturate.
TEST_F(PreciseSliceTest, GateFiresForAnEventInsideTheBlockAndItsMargin)
{
    struct Case {
        const char *always;
        const char *margin;
        uint32_t event; // cycles to the vblank, 0: no event
        uint32_t block;
        int force;
        int fires;
    } cases[] = {
        {nullptr, nullptr, 10, 9, 0, 0},
        {nullptr, nullptr, 10, 10, 0, 1},
        {nullptr, "0", 10, 11, 0, 1},
        {nullptr, "1", 10, 9, 0, 1},
        {nullptr, "-5", 10, 9, 0, 0},
        {nullptr, "", 10, 9, 0, 0},
        {nullptr, "100", 0, 0xFFFFFFF0u, 0, 1}, // saturates: always sliced
        {nullptr, nullptr, 0, 0xFFFFFFF0u, 0, 0},
        {"1", nullptr, 0, 1, 0, 1},
        {"true", nullptr, 0, 1, 0, 0},
        {nullptr, nullptr, 0, 1, 1, 1},
    };
    for (const Case &c : cases) {
        ScopedEnv always("PSX_PRECISE_ALWAYS", c.always);
        ScopedEnv margin("PSX_PRECISE_MARGIN", c.margin);
        // Must come after both variables are set, or the gate would go on using the values cached
        // for the case before.
        psx_env_forget_all();
        event_in(c.event);
        EXPECT_EQ(psx_slice_gate_fires(&cpu, c.block, c.force), c.fires)
            << "always " << (c.always ? c.always : "-") << " margin " << (c.margin ? c.margin : "-") << " event "
            << c.event << " block " << c.block;
    }
}

// With 4 cycles already charged, 6 of the 10 remain, so a block of 5 passes and one of 6 is
// sliced. With 12 charged the event is overdue, and even a block of 0 cycles fires instead of the
// distance wrapping to a huge number.
TEST_F(PreciseSliceTest, TheEventIsCountedFromNowNotFromTheDevicesLastService)
{
    // The vblank lies 10 cycles past the devices' last service; blocks
    // charged since (without a service) have brought it nearer.
    struct Case {
        uint32_t charged, block;
        int fires;
    } cases[] = {{0, 9, 0}, {0, 10, 1}, {4, 5, 0}, {4, 6, 1}, {12, 0, 1}};
    // The cases move the global clock directly, so it is saved here and put back after the loop.
    const uint64_t clock = psx_cycle_count;
    for (const Case &c : cases) {
        event_in(10);
        psx_cycle_count = psx_devices_synced_cycle() + c.charged;
        EXPECT_EQ(psx_slice_gate_fires(&cpu, c.block, 0), c.fires) << "charged " << c.charged << " block " << c.block;
    }
    psx_cycle_count = clock;
}

TEST_F(PreciseSliceTest, GateStaysShutWhenOffInsideAHandlerOrASlice)
{
    ScopedEnv always("PSX_PRECISE_ALWAYS", "1");
    psx_env_forget_all();
    // The baseline: with the always option and force both given the gate opens, so each 0 below is
    // due to the one condition changed before it.
    EXPECT_EQ(psx_slice_gate_fires(&cpu, 1, 1), 1);
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_gate_fires(&cpu, 1, 1), 0) << "slicing off";
    g_psx_precise_slice = 1;
    g_exec.delivery.in_exception = 1;
    EXPECT_EQ(psx_slice_gate_fires(&cpu, 1, 1), 0) << "inside a handler";
    g_exec.delivery.in_exception = 0;
    g_precise_mode = 1;
    put(kCode, {li(v0, 1), jr(ra), nop()});
    EXPECT_EQ(slice(kCode, 3, 1), 0) << "a slice does not nest";
    EXPECT_EQ(cpu.gpr[v0], 0u);
}

TEST_F(PreciseSliceTest, SlicedBlockRunsToItsTransferWithTheInterpretedCycles)
{
    // With the instruction cache on, the first run could fill lines that the second then finds,
    // and the two costs would differ.
    icache_off();
    const uint32_t code[] = {li(v0, 1), addiu(v0, v0, 2), lw(v1, 0, a0), jr(ra), addiu(v0, v0, 4)};
    put(kCode, {code[0], code[1], code[2], code[3], code[4]});
    poke(kData, 0x1234);
    cpu.gpr[a0] = kData;
    const uint64_t before = now();
    ASSERT_EQ(run(), 1);
    const uint64_t interpreted = now() - before;
    // Cleared so that the values checked below come from the slice and not from the interpreted
    // run. The slice has to give 1 + 2 + 4 = 7, the last 4 from the delay slot.
    cpu.gpr[v0] = cpu.gpr[v1] = 0;
    const uint64_t fired = g_slice_fired;
    const uint64_t start = now();
    EXPECT_EQ(slice(kCode, 5, 1), 1);
    EXPECT_EQ(now() - start, interpreted) << "charged as the interpreter charges the same block";
    EXPECT_EQ(g_slice_fired, fired + 1);
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(cpu.gpr[v0], 7u);
    EXPECT_EQ(cpu.gpr[v1], 0x1234u);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_slice_exit_pc, kRet);
    EXPECT_EQ(g_slice_exit_iter, 4u) << "the jump and its delay slot are one step";
    EXPECT_EQ(g_slice_exit_want, 1u);
    EXPECT_EQ(g_slice_last_block, kCode);
    EXPECT_EQ(g_slice_last_first_insn, code[0]);
    EXPECT_EQ(g_precise_mode, 0);
    EXPECT_EQ(g_dirty_interp_active, 0);
}

TEST_F(PreciseSliceTest, InterruptDeliverableAtEntryIsTakenBeforeTheFirstInstruction)
{
    install_handler();
    // Bit 0 enables interrupts and bit 10 unmasks the hardware line, so together with the pending
    // vblank an interrupt is deliverable before the block starts.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
    psx_irq_raise(0, 0);
    put(kCode, {li(v0, 5), jr(ra), nop()});
    const uint64_t taken = g_slice_irq_taken;
    EXPECT_EQ(slice(kCode, 3), 1) << "a deliverable interrupt fires the gate";
    EXPECT_EQ(g_slice_entry_deliverable, 1u);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(handler_epc(), kCode) << "the block pc is the resume pc";
    EXPECT_EQ(g_slice_irq_taken, taken + 1);
    EXPECT_EQ(g_slice_last_committed, kCode);
    EXPECT_EQ(g_slice_last_sr, 0x401u);
    EXPECT_EQ(cpu.gpr[v0], 0u) << "nothing of the block ran";
    // The slice ends at the block's own start, so dispatching that pc again runs the whole block
    // once, with nothing repeated or lost.
    EXPECT_EQ(cpu.pc, kCode);
    EXPECT_EQ(g_slice_exit_reason, 1u);
    EXPECT_EQ(g_dirty_safe_resume_pc, 0u);
}

TEST_F(PreciseSliceTest, InterruptEnabledInsideTheBlockIsTakenAtTheNextInstruction)
{
    install_handler();
    i_mask = 1;
    psx_irq_raise(0, 0);
    put(kCode, {li(t0, 0x401), mtc0(t0, PSX_COP0_SR), li(v0, 1), li(v1, 2), jr(ra), nop()});
    // Forced, since the interrupt only becomes deliverable at the mtc0 in the block's second word.
    // The check before the third word then takes it, so EPC is kCode + 8.
    EXPECT_EQ(slice(kCode, 6, 1), 1);
    EXPECT_EQ(handler_runs(), 1u);
    EXPECT_EQ(handler_epc(), kCode + 8) << "the instruction after the one that enabled it";
    EXPECT_EQ(g_slice_last_committed, kCode + 8);
    EXPECT_EQ(cpu.gpr[v0], 0u);
    EXPECT_EQ(cpu.pc, kCode + 8) << "the handler's continuation is dispatchable";
}

// Sequential instructions never end a slice: one that meets no transfer
// stops at the step limit with cpu pc at the next instruction.
TEST_F(PreciseSliceTest, ASliceThatNeverReachesADispatchablePcStopsAtTheStepLimit)
{
    // Has to equal the slice's own step limit. The loop writes one nop more than that, so the pc
    // left behind still points at a placed instruction.
    constexpr uint32_t kLimit = 200000;
    for (uint32_t i = 0; i <= kLimit; ++i)
        put_data(kCode + 4 * i, nop());
    EXPECT_EQ(slice(kCode, 1, 1), 1);
    EXPECT_EQ(g_slice_exit_reason, 4u);
    EXPECT_EQ(g_slice_exit_iter, kLimit);
    EXPECT_EQ(cpu.pc, kCode + 4 * kLimit);
    EXPECT_EQ(g_slice_exit_pc, kCode + 4 * kLimit);
    EXPECT_EQ(g_precise_mode, 0);
}

} // namespace
