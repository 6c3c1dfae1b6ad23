// Multiply/divide and GTE latencies.
#include "fake_devices.h"

#include "core/time/latency.h"

using test_support::FakeDeviceCpuTest;

namespace {

using Latency = FakeDeviceCpuTest;

TEST(LatencyTable, MultiplyLatencyByOperandSize)
{
    // The steps lie at 11 and 20 significant bits. Negative operands are measured by their
    // complement: ~(-0x800) is 0x7FF and costs 7, ~(-0x801) is 0x800 and costs 10.
    const std::pair<int32_t, uint32_t> signed_cases[] = {
        {0, 7},        {0x7FF, 7},     {0x800, 10},      {0xFFFFF, 10}, {0x100000, 14},
        {-0x800, 7},   {-0x801, 10},   {-0x100000, 10},  {-0x100001, 14}, {INT32_MIN, 14},
    };
    for (auto [rs, cycles] : signed_cases)
        EXPECT_EQ(psx_mult_latency_s(rs), cycles) << rs;
    // The same bits are -1 when signed, which is a small operand; unsigned they are the largest
    // one and take 14.
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14u);
    EXPECT_EQ(psx_mult_latency_u(0x7FF), 7u);
    EXPECT_EQ(psx_mult_latency_u(0x80000000u), 14u);
}

TEST(LatencyTable, GteCommandLatency)
{
    // The low six bits pick the command, so 0x13F counts as 0x3F. 0x4A comes down to 0x0A, which
    // is no command and costs 0.
    const std::pair<uint32_t, uint32_t> cases[] = {{0x0180001, 14}, {0x0280030, 22}, {0x1400006, 7},
                                                   {0x0000013F, 38}, {0x4A, 0},       {0x3D, 4}};
    for (auto [cmd, cycles] : cases)
        EXPECT_EQ(psx_gte_cmd_latency(cmd), cycles) << std::hex << cmd;
}

TEST_F(Latency, ReadingHiLoWaitsForTheDivide)
{
    psx_muldiv_set(&cpu, 37);
    psx_native_span_charge(5);
    // Of the 37 cycles 5 have passed, so the stall charges the other 32.
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 37u);

    psx_muldiv_set(&cpu, 37);
    psx_native_span_charge(36);
    psx_muldiv_stall(&cpu); // one cycle left: not charged, ready moved to now
    EXPECT_EQ(psx_cycle_count, 37u + 36u);
    EXPECT_EQ(cpu.muldiv_ready_cycle, psx_cycle_count);
}

TEST_F(Latency, StallAbsorbsAPendingLoadCredit)
{
    // The consume slot names register 2, whose credit is then used up by the 10-cycle stall: 5
    // stops at 0 and does not go negative, 15 leaves 5.
    cpu.load_delay[PSX_LD_CONSUME] = 2;
    cpu.load_delay[2] = 5;
    psx_muldiv_set(&cpu, 10);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(cpu.load_delay[2], 0);
    cpu.load_delay[2] = 15;
    psx_muldiv_set(&cpu, 10);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(cpu.load_delay[2], 5);
}

TEST_F(Latency, IssueIsScaledWithTheKeptFraction)
{
    psx_guest_cycle_scale_set(2);
    // Half of 37 is 18.5. The odd half is carried to the next issue, so two issues add up to 37;
    // which one is longer depends on the fraction already held.
    const uint64_t first = psx_muldiv_set(&cpu, 37) - psx_cycle_count;
    const uint64_t second = psx_muldiv_set(&cpu, 37) - psx_cycle_count;
    EXPECT_EQ(first + second, 37u);
    EXPECT_TRUE((first == 18 && second == 19) || (first == 19 && second == 18));
}

TEST_F(Latency, GteCommandWaitsForThePreviousOne)
{
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x30)); // RTPT: 22
    psx_native_span_charge(2);
    psx_gte_set(&cpu, psx_gte_cmd_latency(0x06)); // NCLIP waits 20, then 7
    EXPECT_EQ(psx_cycle_count, 22u);
    EXPECT_EQ(cpu.gte_ready_cycle, 29u);
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 29u);
}

TEST_F(Latency, GteReadMarksTheDestinationAsAPendingLoad)
{
    psx_gte_read(&cpu, 7);
    EXPECT_EQ(cpu.load_latency, 0u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 7);
    psx_gte_set(&cpu, 4);
    psx_gte_read(&cpu, 9);
    // The read waits out the 4 cycles still owed and reports them as its latency. Register 9
    // replaces 7 as the pending load.
    EXPECT_EQ(cpu.load_latency, 4u);
    EXPECT_EQ(cpu.load_delay[PSX_LD_PENDING], 9);
    EXPECT_EQ(psx_cycle_count, 4u);
}

} // namespace
