// Cycle charging of interpreted code: the guest time translated code charges
// for the same instructions. A block (to a branch or jump's delay slot) costs
// one cycle per instruction and two more per load, charged whole when the
// block is entered; multiply/divide, GTE and LWL/LWR timing come from the
// routines translated code calls.
#include "interp_fixture.h"

#include "core/time/load_timing.h"
#include "overlay/interp_cycles.h"

#include <cstring>

using namespace mips;
using test_support::InterpTest;

namespace {

// Costs are measured as differences of the guest clock around code that is really run. Register t2
// holds the address of a data word, 0x1234, for the loads to read, and TearDown undoes the timing
// globals and the environment setting that single tests change.
class CyclesTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        cpu.gpr[t2] = kData;
        put_data(kData, 0x1234);
        // Tests share kCode, so a block left over from the previous test could make this one's
        // first instructions look already paid for.
        g_overlay.block = InterpBlock{};
    }

    void TearDown() override
    {
        // 0x10000 is 1.0 in Q16, full speed. The refresh comes after both writes so that charging
        // picks them up, and the environment is forgotten only once the variable is gone.
        g_psx_gcs_recip_q16 = 0x10000;
        g_psx_gcs_frac = 0;
        psx_cycles_charge_refresh();
        unsetenv("PSX_LOAD_DELAY");
        psx_env_forget_all();
        InterpTest::TearDown();
    }

    // Cycles that running the words at kCode takes, to their return to kRet.
    uint64_t cost(std::initializer_list<uint32_t> words)
    {
        put(kCode, words);
        const uint64_t before = now();
        run();
        EXPECT_EQ(cpu.pc, kRet);
        return now() - before;
    }

    // Does not reset the current block, so successive calls show which instruction pays for the
    // block and which are already covered.
    uint64_t cost_of_step(uint32_t pc)
    {
        const uint64_t before = now();
        step(pc);
        return now() - before;
    }
};

TEST_F(CyclesTest, AnInstructionCostsOneCycleALoadThreeAndROMCodeTwentyPerFetch)
{
    struct Case {
        uint32_t pc, word, cycles;
    };
    // This is the cost per instruction alone, before any wait: MULT counts 1 and LWL 3. The ROM
    // fetch replaces the one cycle but not the load's two, so a load there is 20 + 2 = 22.
    const Case cases[] = {
        {kCode, addu(t0, t1, t2), 1},        {kCode, nop(), 1},
        {kCode, sw(t0, 0, t2), 1},           {kCode, sb(t0, 0, t2), 1},
        {kCode, lw(t0, 0, t2), 3},           {kCode, lbu(t0, 0, t2), 3},
        {kCode, lb(t0, 0, t2), 3},           {kCode, lh(t0, 0, t2), 3},
        {kCode, lhu(t0, 0, t2), 3},          {kCode, lwl(t0, 3, t2), 3},
        {kCode, lwr(t0, 0, t2), 3},          {kCode, lwc2(1, 0, t2), 3},
        {kCode, swc2(1, 0, t2), 1},          {kCode, mult(t0, t1), 1},
        {kCode, jr(ra), 1},                  {0xA0100000, lw(t0, 0, t2), 3},
        {0xBFC00100, addu(t0, t1, t2), 20},  {0xBFC00100, lw(t0, 0, t2), 22},
        {0x9FC00100, ori(t0, t0, 1), 20},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_interp_insn_cost(c.pc, c.word), c.cycles) << std::hex << c.pc << " " << c.word;
}

TEST_F(CyclesTest, BlocksCostTheirInstructionsAndTwoMorePerLoad)
{
    cpu.gpr[t4] = 0x1F800000; // the scratchpad
    cpu.gpr[t5] = 0x1F801070; // I_STAT
    struct Case {
        const char *what;
        std::initializer_list<uint32_t> words;
        uint64_t cycles;
    };
    // Sums read as instructions plus load cycles: three loads in five instructions give 5 + 6 =
    // 11. In the branch case b(2) lands two words past its delay slot, so one nop is skipped and
    // each block has three instructions.
    const Case cases[] = {
        {"arithmetic", {addiu(t0, t0, 1), addu(t1, t0, t0), sll(t3, t1, 2), lui(t4, 1), jr(ra), nop()}, 6},
        {"a load used at once", {lw(t0, 0, t2), addu(t1, t0, t0), jr(ra), nop()}, 4 + 2},
        {"loads back to back", {lw(t0, 0, t2), lhu(t1, 0, t2), lb(t3, 1, t2), jr(ra), nop()}, 5 + 6},
        {"a load in the delay slot", {jr(ra), lbu(t0, 0, t2)}, 2 + 2},
        {"stores", {sw(t0, 0, t2), sh(t0, 4, t2), sb(t0, 6, t2), jr(ra), nop()}, 5},
        {"scratchpad and port loads", {lw(t0, 0, t4), lw(t1, 0, t5), jr(ra), nop()}, 4 + 4},
        {"a taken branch and its target",
         {addiu(t0, t0, 1), b(2), addiu(t0, t0, 1), nop(), nop(), jr(ra), nop()},
         3 + 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cost(c.words), c.cycles) << c.what;
}

TEST_F(CyclesTest, TheWholeBlockIsChargedWhenItIsEntered)
{
    put(kCode, {lw(t0, 0, t2), addiu(t3, t3, 1), addiu(t3, t3, 1), jr(ra), nop(), jr(ra), nop()});
    EXPECT_EQ(cost_of_step(kCode), 5u + 2);
    // These lie inside the block the first step paid for. The loop ends at the jump, offset 12;
    // its delay slot is not stepped separately.
    for (uint32_t i = 1; i <= 3; ++i)
        EXPECT_EQ(cost_of_step(kCode + 4 * i), 0u) << i;
    EXPECT_EQ(cost_of_step(kCode + 20), 2u) << "past the delay slot a block begins";
}

TEST_F(CyclesTest, EnteringABlockInItsMiddleChargesFromThere)
{
    put(kCode, {addiu(t3, t3, 1), addiu(t3, t3, 1), addiu(t3, t3, 1), jr(ra), nop()});
    // From the third addiu only it, the jump and the delay slot remain, hence 3. Going back to
    // kCode then leaves the range already charged, so all five are charged.
    EXPECT_EQ(cost_of_step(kCode + 8), 3u);
    EXPECT_EQ(cost_of_step(kCode), 5u) << "a jump back begins a block";
}

TEST_F(CyclesTest, WithoutTheLoadDelayModelRamLoadsStillCostTheirCycles)
{
    setenv("PSX_LOAD_DELAY", "0", 1);
    // Must follow setenv, so that a value read earlier is not used again.
    psx_env_forget_all();
    EXPECT_EQ(cost({lw(t0, 0, t2), lhu(t1, 0, t2), jr(ra), nop()}), 8u);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
}

TEST_F(CyclesTest, PartialWordLoadsAlsoTakeTheLoadDelayModel)
{
    // Compiled code's LWL and LWR charge the model's cycles on top of their
    // block's: the same routine, from the same scoreboard.
    CPUState reference = cpu;
    // The model runs on a copy of the CPU state, so the real run below starts from the same
    // scoreboard. The mask names t2, the register the load reads.
    const uint64_t before = now();
    psx_cyc_load_word(&reference, kData, t0, 1u << t2);
    const uint64_t model = now() - before;
    // Without this, a model that charged nothing would let the next check pass without proving
    // anything.
    EXPECT_GT(model, 0u);
    EXPECT_EQ(cost({lwl(t0, 3, t2), jr(ra), nop()}), 5u + model);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
}

TEST_F(CyclesTest, HiLoReadWaitsForTheDivideFromTheEndOfTheBlocksCharge)
{
    cpu.gpr[t0] = 100;
    cpu.gpr[t1] = 7;
    // The four cycles are charged on entry and the 37 count from there, so MFLO waits for all of
    // them: 41 in total.
    EXPECT_EQ(cost({mips::div(t0, t1), mflo(t3), jr(ra), nop()}), 4u + 37u);
    EXPECT_EQ(cpu.gpr[t3], 14u);
    // Here MFLO sits in a second block, whose four cycles pass before it runs. The wait shrinks to
    // 33, and the total is 3 + 4 + 33 = 40.
    EXPECT_EQ(cost({mips::div(t0, t1), b(1), nop(), nop(), mflo(t3), jr(ra), nop()}), 3u + 4u + 37u - 4u)
        << "the next block's charge counts against the wait";
}

TEST_F(CyclesTest, APendingBatchIsFoldedIntoTheBlocksCharge)
{
    put(kCode, {nop(), jr(ra), nop()});
    g_psx_cyc_batch = 5;
    psx_cycles_charge_refresh();
    const uint64_t clock = psx_cycle_count;
    step(kCode);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    // The five pending cycles reach the counter together with the block's three, so it moves by 8
    // and the batch is left empty.
    EXPECT_EQ(psx_cycle_count, clock + 5 + 3);
}

TEST_F(CyclesTest, LockstepReplayChargesNothing)
{
    put(kCode, {addiu(t0, t0, 1), sll(t1, t0, 2), jr(ra), nop()});
    g_ls_replay_active = 1;
    const uint64_t before = psx_cycle_count;
    for (uint32_t i = 0; i < 3; ++i)
        step(kCode + 4 * i);
    // Cleared by hand because TearDown does not touch this flag; left set, it would stop charging
    // in later tests.
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_cycle_count, before);
}

TEST_F(CyclesTest, GuestCycleScaleApplies)
{
    // 0x8000 is 0.5 in Q16, so the ten instructions below cost 5. The fraction starts at zero so
    // that no earlier remainder can tip the result.
    g_psx_gcs_recip_q16 = 0x8000; // half speed
    g_psx_gcs_frac = 0;
    psx_cycles_charge_refresh();
    EXPECT_EQ(cost({nop(), nop(), nop(), nop(), nop(), nop(), nop(), nop(), jr(ra), nop()}), 5u);
}

TEST_F(CyclesTest, InstructionCacheStateCostsNothing)
{
    psx_icache_reset();
    EXPECT_EQ(cost({addiu(t0, t0, 1), jr(ra), nop()}), 3u) << "a cold cache";
}

} // namespace
