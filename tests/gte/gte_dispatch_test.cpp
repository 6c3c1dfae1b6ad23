// GTE command dispatch: decode, FLAG summary, the projection hook, timing,
// unassigned commands, and the NCLIP queries.
#include "fake_devices.h"

#include "gte/gte.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Velmorant::GTE;
using test_support::FakeDeviceCpuTest;

namespace {

void fill_random(CPUState &cpu, uint32_t seed)
{
    // One generator runs through both banks, so a seed fixes the whole state. The words go in raw,
    // past gte_write_data, so a register may hold bits that a normal write would not leave there.
    for (int i = 0; i < 32; ++i) {
        cpu.gte_data[i] = seed = seed * 1664525u + 1013904223u;
        cpu.gte_ctrl[i] = seed = seed * 1664525u + 1013904223u;
    }
}

bool same_registers(const CPUState &a, const CPUState &b)
{
    // Both banks are compared bit for bit, but gte_ready_cycle is not, so runs with different
    // timing can still match.
    return std::memcmp(a.gte_data, b.gte_data, sizeof a.gte_data) == 0 &&
           std::memcmp(a.gte_ctrl, b.gte_ctrl, sizeof a.gte_ctrl) == 0;
}

using GteTiming = FakeDeviceCpuTest;

TEST_F(GteTiming, CommandsChargeTheirLatency)
{
    const uint64_t start = psx_cycle_count;
    gte_execute(&cpu, 0x0280030); // RTPT: 22
    EXPECT_EQ(cpu.gte_ready_cycle, start + 22);
    // The first command leaves the clock at start. After these 2 cycles the next one stalls for
    // the remaining 20, and its own 7 count from there.
    psx_native_span_charge(2);
    gte_execute(&cpu, 0x1400006); // NCLIP waits 20 more, then 7
    EXPECT_EQ(psx_cycle_count, start + 22);
    EXPECT_EQ(cpu.gte_ready_cycle, start + 29);
}

TEST_F(GteTiming, HleExecutionComputesTheSameWithoutTiming)
{
    const uint32_t commands[] = {0x0180001, 0x0280030, 0x1400006, 0x0A00428, 0x049E012, 0x0F8002A, 0x108041B, 0x0000003F};
    for (uint32_t cmd : commands) {
        fill_random(cpu, cmd);
        // The copy is taken before either path runs, so both start from the same registers. The
        // copy's ready cycle must not move, while the normal path's must.
        CPUState hle = cpu;
        const uint64_t ready = cpu.gte_ready_cycle;
        psx_hle_gte_execute(&hle, cmd);
        EXPECT_EQ(hle.gte_ready_cycle, ready);
        gte_execute(&cpu, cmd);
        EXPECT_TRUE(same_registers(hle, cpu)) << std::hex << cmd;
        EXPECT_GT(cpu.gte_ready_cycle, ready);
    }
}

TEST(GteDispatch, DecodesTheFunctionFieldOnly)
{
    CPUState a{}, b{};
    fill_random(a, 7);
    // Packing writes registers in their regular form, so raw random bits could differ afterwards
    // even if both commands agreed. Normalising first rules that out.
    gte_canonicalize_cpu_state(&a);
    b = a;
    psx_hle_gte_execute(&a, 0x3F); // NCCT
    GTEState s;
    gte_unpack(&b, &s);
    gte_ncct(&s, 0x3F);
    gte_pack(&s, &b);
    EXPECT_TRUE(same_registers(a, b));

    CPUState c = b, d = b;
    psx_hle_gte_execute(&c, 0x28);
    // Bits 25 to 31 are set and must not matter. sf and lm do matter, so they stay 0 as in the
    // plain 0x28.
    psx_hle_gte_execute(&d, 0xFE000028u & ~(1u << 19) & ~(1u << 10)); // other bits ignored
    EXPECT_TRUE(same_registers(c, d));
}

TEST(GteDispatch, UnassignedCommandsOnlyClearFlag)
{
    for (uint32_t cmd : {0x00u, 0x1Au, 0x02u, 0x3Cu}) {
        CPUState cpu{};
        cpu.gte_data[9] = 0x1234;          // IR1
        cpu.gte_ctrl[31] = 0x80001000u;     // FLAG
        // The counter runs on from command to command, so the test compares its growth and not its
        // value.
        const uint64_t before = gte_unassigned_command_count();
        psx_hle_gte_execute(&cpu, cmd);
        EXPECT_EQ(cpu.gte_ctrl[31], 0u) << cmd;
        EXPECT_EQ(cpu.gte_data[9], 0x1234u) << cmd;
        EXPECT_EQ(gte_unassigned_command_count(), before + 1) << cmd;
    }
}

TEST(GteDispatch, FlagSummaryCoversOnlyTheErrorBits)
{
    CPUState cpu{};
    gte_write_data(&cpu, 11, 0x7FFF); // IR3 squared saturates: bit 22 only
    psx_hle_gte_execute(&cpu, 0x28);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 1u << 22);
    // SQR writes its saturated squares back to IR, so IR3 still holds 0x7FFF and would raise bit
    // 22 again if it were not cleared.
    gte_write_data(&cpu, 11, 0);
    gte_write_data(&cpu, 10, 0x7FFF); // IR2: bit 23 is an error bit
    psx_hle_gte_execute(&cpu, 0x28);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), (1u << 23) | 0x80000000u);
    gte_write_ctrl(&cpu, 31, 0x7FFFF000); // commands start from a clear FLAG
    gte_write_data(&cpu, 10, 0);
    psx_hle_gte_execute(&cpu, 0x28);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u);
}

TEST(GteDispatch, IrgbEqualsOrgbAfterEveryCommand)
{
    const uint32_t commands[] = {0x01, 0x30, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B,
                                 0x1C, 0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x3D, 0x3E, 0x3F};
    for (uint32_t cmd : commands) {
        CPUState cpu{};
        fill_random(cpu, cmd * 31);
        psx_hle_gte_execute(&cpu, cmd | (1u << 19));
        // Registers 28 and 29 must agree both through the read path and in the stored words, and
        // 15 must mirror 14, the newest screen point.
        EXPECT_EQ(gte_read_data(&cpu, 28), gte_read_data(&cpu, 29)) << cmd;
        EXPECT_EQ(cpu.gte_data[28], cpu.gte_data[29]) << cmd;
        EXPECT_EQ(cpu.gte_data[15], cpu.gte_data[14]) << cmd;
    }
}

// ---- Projection hook ----

int s_hook_calls = 0;
// SetUp does not reset this, so a test sets it before running a command: 1 asks for rotation and
// translation to be put back afterwards, 0 keeps what the hook wrote.
int s_hook_result = 0;

int rewrite_rotation(CPUState *cpu, uint32_t)
{
    ++s_hook_calls;
    // Control register 0 packs RT11 in its low half and RT12 in its high half, so this write also
    // zeroes RT12.
    cpu->gte_ctrl[0] = 0x1000 * 2; // RT11 = 2.0
    cpu->gte_ctrl[5] = 7;           // TRX
    return s_hook_result;
}

class GteHook : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override
    {
        s_hook_calls = 0;
        cpu.gte_ctrl[0] = 0x1000; // identity rotation
        cpu.gte_ctrl[2] = 0x1000;
        cpu.gte_ctrl[4] = 0x1000;
        cpu.gte_ctrl[7] = 1000;
        cpu.gte_ctrl[26] = 1000;
        cpu.gte_data[0] = 100; // V0 = (100, 0, 0)
        // The hook is a global pointer. TearDown clears it, or projections in later tests would be
        // rewritten too.
        g_psx_projection_command = rewrite_rotation;
    }
    void TearDown() override { g_psx_projection_command = nullptr; }
};

TEST_F(GteHook, RestoresRotationWhenTheHookAsks)
{
    s_hook_result = 1;
    psx_hle_gte_execute(&cpu, 0x0080001);
    EXPECT_EQ(s_hook_calls, 1);
    // Register 25 is MAC1: 2.0 * 100 + 7. With the original matrix it would be 100.
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[25]), 200 + 7); // projected with the rewritten matrix
    EXPECT_EQ(cpu.gte_ctrl[0], 0x1000u);
    EXPECT_EQ(cpu.gte_ctrl[5], 0u);
}

TEST_F(GteHook, KeepsTheHooksChangesOtherwise)
{
    s_hook_result = 0;
    psx_hle_gte_execute(&cpu, 0x0080001);
    EXPECT_EQ(cpu.gte_ctrl[0], 0x2000u);
    EXPECT_EQ(cpu.gte_ctrl[5], 7u);
    psx_hle_gte_execute(&cpu, 0x0080006); // only projections reach the hook
    EXPECT_EQ(s_hook_calls, 1);
}

// ---- NCLIP queries ----

TEST(GteNclipQueries, AnswerFromTheNativeValueAndCountSites)
{
    gte_nclip_stats_reset();
    gte_nclip_exact_set_enabled(1);
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
    CPUState cpu{};
    gte_write_data(&cpu, 12, 0);
    gte_write_data(&cpu, 13, 10);
    gte_write_data(&cpu, 14, 10u << 16);
    psx_hle_gte_execute(&cpu, 0x06);
    EXPECT_EQ(static_cast<int32_t>(cpu.gte_data[24]), 100);

    EXPECT_EQ(gte_nclip_exact_sign(100, 0x80010000), 1);
    EXPECT_EQ(gte_nclip_exact_sign(-5, 0x80010000), -1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80010004), 0);
    // The value 42 shows that a query returning 0 leaves its output alone.
    int sign = 42;
    EXPECT_EQ(gte_nclip_native_wide_sign(100, &sign), 0);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(100, &sign), 0);
    EXPECT_EQ(sign, 42);
    EXPECT_EQ(gte_nclip_zero_positive(0, 0x80010008), 0);

    GteNclipSiteStat sites[4]{};
    ASSERT_EQ(gte_nclip_site_stats(sites, 4), 3u);
    uint32_t calls = 0, fallbacks = 0;
    for (int i = 0; i < 3; ++i) {
        calls += sites[i].calls;
        fallbacks += sites[i].fallbacks;
    }
    // Four queries name a site and 0x80010000 is used twice, which makes three entries. The two
    // native-wide queries take no site and are not counted. Summing avoids relying on the table's
    // order.
    EXPECT_EQ(calls, 4u);
    EXPECT_EQ(fallbacks, 4u);
    EXPECT_EQ(gte_nclip_func_stats(nullptr, 4), 0u);
    uint64_t hits = 1;
    gte_nclip_precise_stats(&hits, nullptr, nullptr);
    EXPECT_EQ(hits, 0u);
}

TEST(GteNclipQueries, SiteTableDropsInsertsWhenFull)
{
    gte_nclip_stats_reset();
    // The table holds 256 sites. The 257th call still returns its sign but adds no entry. The
    // array has room for 300, so the 256 is the table's limit and not the caller's.
    for (uint32_t site = 1; site <= 257; ++site)
        EXPECT_EQ(gte_nclip_exact_sign(-3, site * 4), -1);
    static GteNclipSiteStat sites[300];
    EXPECT_EQ(gte_nclip_site_stats(sites, 300), 256u);
    bool has_last = false;
    for (uint32_t i = 0; i < 256; ++i)
        has_last |= sites[i].site == 257 * 4;
    EXPECT_FALSE(has_last);
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(sites, 300), 0u);
}

} // namespace
