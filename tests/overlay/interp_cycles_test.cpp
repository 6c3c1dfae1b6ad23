// Cycle charging of interpreted code: one issue cycle per instruction with
// the load-delay scoreboard's overlap, loads by their region, and the
// multiply/divide stall, on the same clock as translated code.
#include "interp_fixture.h"

#include "core/time/load_timing.h"
#include "overlay/interp_cycles.h"

#include <cstring>

using namespace mips;
using test_support::InterpTest;

namespace {

class CyclesTest : public InterpTest {
protected:
    void SetUp() override
    {
        InterpTest::SetUp();
        icache_off();
        cpu.gpr[t2] = kData;
        put_data(kData, 0x1234);
    }

    void TearDown() override
    {
        g_psx_gcs_recip_q16 = 0x10000;
        g_psx_gcs_frac = 0;
        g_psx_cycle_fast_limit = 0;
        unsetenv("PSX_LOAD_DELAY");
        psx_env_forget_all();
        InterpTest::TearDown();
    }

    // Cycles that stepping the words at kCode takes, one step each.
    uint64_t cost(std::initializer_list<uint32_t> words)
    {
        put(kCode, words);
        const uint64_t before = now();
        for (uint32_t i = 0; i < words.size(); ++i)
            step(kCode + 4 * i);
        return now() - before;
    }

    uint64_t cost_of_step(uint32_t pc)
    {
        const uint64_t before = now();
        step(pc);
        return now() - before;
    }
};

TEST_F(CyclesTest, EveryNonLoadInstructionCostsOneCycle)
{
    EXPECT_EQ(cost({addiu(t0, t0, 1), addu(t1, t0, t0), sll(t3, t1, 2), lui(t4, 1), or_(t5, t4, t3), nop()}), 6u);
}

TEST_F(CyclesTest, WordLoadCostsOnePlusSevenOrOnePlusFiveAfterAnotherLoad)
{
    put(kCode, {addiu(t0, t0, 1), lw(t1, 0, t2), lw(t3, 4, t2)});
    step(kCode);
    EXPECT_EQ(cost_of_step(kCode + 4), 1u + 7u);
    EXPECT_EQ(cost_of_step(kCode + 8), 1u + 5u);
}

TEST_F(CyclesTest, LoadLatencyOverlapsIndependentInstructions)
{
    put(kCode, {lw(t0, 0, t2), addiu(t3, t3, 1), addiu(t3, t3, 1), addiu(t3, t3, 1), addiu(t3, t3, 1),
                addiu(t3, t3, 1), addiu(t3, t3, 1), addiu(t3, t3, 1)});
    step(kCode);
    EXPECT_EQ(cost_of_step(kCode + 4), 1u) << "retires the load: t0 gets a credit of 5";
    for (uint32_t i = 2; i <= 6; ++i)
        EXPECT_EQ(cost_of_step(kCode + 4 * i), 0u) << i;
    EXPECT_EQ(cost_of_step(kCode + 28), 1u);
}

TEST_F(CyclesTest, UsingTheLoadedRegisterDropsTheRestOfTheCredit)
{
    put(kCode, {lw(t0, 0, t2), addiu(t3, t3, 1), addiu(t3, t3, 1), addu(t4, t0, t3), addiu(t3, t3, 1)});
    step(kCode);
    EXPECT_EQ(cost_of_step(kCode + 4), 1u);
    EXPECT_EQ(cost_of_step(kCode + 8), 0u);
    EXPECT_EQ(cost_of_step(kCode + 12), 0u) << "the user is still free";
    EXPECT_EQ(cost_of_step(kCode + 16), 1u);
}

TEST_F(CyclesTest, LockstepReplayChargesNothing)
{
    put(kCode, {addiu(t0, t0, 1), sll(t1, t0, 2), nop()});
    g_ls_replay_active = 1;
    const uint64_t before = psx_cycle_count;
    for (uint32_t i = 0; i < 3; ++i)
        step(kCode + 4 * i);
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_cycle_count, before);
}

TEST_F(CyclesTest, WithoutTheLoadDelayModelRamLoadsCostNothing)
{
    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_env_forget_all();
    put(kCode, {lw(t0, 0, t2), lhu(t1, 0, t2)});
    EXPECT_EQ(cost_of_step(kCode), 0u);
    EXPECT_EQ(cost_of_step(kCode + 4), 0u);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
}

TEST_F(CyclesTest, ScratchpadAndPortLoadsUseTheSlowRoutine)
{
    cpu.gpr[t4] = 0x1F800000;
    cpu.gpr[t5] = 0x1F801070; // I_STAT
    put(kCode, {nop(), lw(t0, 0, t4), nop(), nop(), nop(), nop(), nop(), nop(), nop(), lw(t1, 0, t5)});
    step(kCode);
    EXPECT_EQ(cost_of_step(kCode + 4), 1u) << "scratchpad: the issue cycle only";
    for (uint32_t i = 2; i <= 8; ++i)
        step(kCode + 4 * i);

    CPUState reference = cpu;
    const uint64_t before = now();
    psx_cyc_load_word_slow(&reference, 0x1F801070, t1, 1u << t5);
    const uint64_t expected = now() - before;
    EXPECT_GT(expected, 1u);
    EXPECT_EQ(cost_of_step(kCode + 36), expected);
}

TEST_F(CyclesTest, HiLoReadWaitsForTheDivide)
{
    cpu.gpr[t0] = 100;
    cpu.gpr[t1] = 7;
    EXPECT_EQ(cost({mips::div(t0, t1), mflo(t3)}), 1u + 37u);
    EXPECT_EQ(cpu.gpr[t3], 14u);
}

TEST_F(CyclesTest, FastLimitMovesTheClockDirectly)
{
    put(kCode, {nop(), nop()});
    g_psx_cyc_batch = 5;
    g_psx_cycle_fast_limit = psx_cycle_count + 100;
    const uint64_t clock = psx_cycle_count;
    step(kCode);
    EXPECT_EQ(psx_cycle_count, clock + 1);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    g_psx_cycle_fast_limit = 0;
    step(kCode + 4);
    EXPECT_EQ(g_psx_cyc_batch, 0u) << "without the fast limit the batch is folded in";
    EXPECT_EQ(psx_cycle_count, clock + 1 + 5 + 1);
}

TEST_F(CyclesTest, GuestCycleScaleApplies)
{
    g_psx_gcs_recip_q16 = 0x8000; // half speed
    g_psx_gcs_frac = 0;
    std::initializer_list<uint32_t> ten = {nop(), nop(), nop(), nop(), nop(), nop(), nop(), nop(), nop(), nop()};
    EXPECT_EQ(cost(ten), 5u);
}

TEST_F(CyclesTest, RoleMaskNamesTheRegistersAnInstructionInvolves)
{
    EXPECT_EQ(psx_cyc_dep_res_mask(addu(t0, t1, t2)), (1u << t0) | (1u << t1) | (1u << t2));
    EXPECT_EQ(psx_cyc_dep_res_mask(sll(t0, t1, 3)), (1u << t0) | (1u << t1));
    EXPECT_EQ(psx_cyc_dep_res_mask(jal(0)), 1u << ra);
    EXPECT_EQ(psx_cyc_dep_res_mask(bgezal(t3, 1)), (1u << t3) | (1u << ra));
    EXPECT_EQ(psx_cyc_dep_res_mask(bgez(t3, 1)), 1u << t3);
    EXPECT_EQ(psx_cyc_dep_res_mask(sw(t1, 0, sp)), (1u << t1) | (1u << sp));
    EXPECT_EQ(psx_cyc_dep_res_mask(mflo(v0)), 1u << v0);
    EXPECT_EQ(psx_cyc_dep_res_mask(addiu(zero, zero, 1)), 0u) << "register 0 never counts";
    EXPECT_EQ(psx_cyc_dep_res_mask(mtc0(t0, 12)), 0u);
}

// What a load's timing leaves behind: the scoreboard and the charging state.
struct LoadTrace {
    uint8_t load_delay[PSX_LD_ENTRIES];
    uint32_t load_latency;
    uint64_t clock, attention, run_on;
    uint32_t batch, batch_limit;
    int32_t charge_plain;

    bool operator==(const LoadTrace &o) const
    {
        return std::memcmp(load_delay, o.load_delay, sizeof load_delay) == 0 && load_latency == o.load_latency &&
               clock == o.clock && attention == o.attention && run_on == o.run_on && batch == o.batch &&
               batch_limit == o.batch_limit &&
               charge_plain == o.charge_plain;
    }
};

LoadTrace trace(const CPUState &cpu)
{
    LoadTrace t{};
    std::memcpy(t.load_delay, cpu.load_delay, sizeof t.load_delay);
    t.load_latency = cpu.load_latency;
    t.clock = psx_cycle_count;
    t.attention = psx_attention_cycle;
    t.run_on = psx_run_on_cycle;
    t.batch = g_psx_cyc_batch;
    t.batch_limit = g_psx_cyc_batch_limit;
    t.charge_plain = g_psx_charge_plain;
    return t;
}

TEST_F(CyclesTest, InlineRamLoadsTimeAsTheLoadRoutines)
{
    struct Start {
        uint8_t pending, consume, credit, prev;
        uint32_t latency, batch, limit, service_in;
    };
    const uint8_t target = t0, base = t2, other = s1;
    const Start starts[] = {
        {PSX_LD_DUMMY_REG, 0, 0, PSX_LD_DUMMY_REG, 0, 0, 0, 1000},
        {PSX_LD_DUMMY_REG, other, 3, PSX_LD_DUMMY_REG, 5, 0, 0, 1000},
        {target, 0, 0, target, 5, 2, 64, 1000},
        {other, other, 2, 0, 5, 3, 64, 1000},
        {other, base, 1, other, 7, 3, 6, 1000},
        {PSX_LD_DUMMY_REG, 0, 0, PSX_LD_DUMMY_REG, 5, 3, 64, 4}, // the batch reaches the device deadline
        {target, target, 4, PSX_LD_DUMMY_REG, 5, 60, 62, 1000},  // the batch would pass its limit
    };
    const uint64_t saved_attention = psx_attention_cycle;
    for (const bool byte : {false, true}) {
        for (const Start &st : starts) {
            const auto prepare = [&] {
                std::memset(cpu.load_delay, 0, sizeof cpu.load_delay);
                cpu.load_delay[base] = 9; // the address register's credit ends
                cpu.load_delay[PSX_LD_PENDING] = st.pending;
                cpu.load_delay[PSX_LD_CONSUME] = st.consume;
                cpu.load_delay[st.consume] = st.credit;
                cpu.load_delay[PSX_LD_PREV_TARGET] = st.prev;
                cpu.load_latency = st.latency;
                g_psx_cyc_batch = st.batch;
                g_psx_cyc_batch_limit = st.limit;
                g_psx_charge_plain = 1;
                psx_next_service_cycle = psx_cycle_count + st.service_in;
                psx_attention_cycle = UINT64_MAX;
                psx_run_on_refresh();
            };
            const uint64_t clock = psx_cycle_count;
            prepare();
            if (byte)
                psx_cyc_load_byte(&cpu, kData, target, 1u << base);
            else
                psx_cyc_load_word(&cpu, kData, target, 1u << base);
            const LoadTrace routine = trace(cpu);
            psx_cycle_count = clock;
            prepare();
            psx_interp_ram_load_timing(&cpu, target, base, byte);
            EXPECT_TRUE(trace(cpu) == routine) << (byte ? "byte, " : "word, ") << "start " << (&st - starts);
            psx_cyc_batch_flush();
        }
    }
    psx_attention_cycle = saved_attention;
    psx_run_on_refresh();
}

TEST_F(CyclesTest, RunChargesTheSameAsSteps)
{
    // Two instructions, a taken branch and its delay slot, the target, and
    // a return with its delay slot: seven instructions.
    put(kCode, {addiu(t0, t0, 1), addiu(t0, t0, 1), b(1), nop(), nop(), jr(ra), nop()});
    const uint64_t before = now();
    run();
    EXPECT_EQ(cpu.pc, kRet);
    EXPECT_EQ(now() - before, 7u);
}

} // namespace
