// SPU reverb: one step over a small work area, with the order of its
// accesses, the wrap of its addresses and the interrupt check on each.
#include "spu_test_support.h"

#include <vector>

using namespace spu_test;

namespace {

using SpuReverb = SpuTest;

constexpr uint32_t kBase = 0x7F000; // work area start 0xFE00, 4 KiB

void set_reg(uint32_t index, uint16_t value)
{
    g_spu.spu_regs[index] = value;
}

void set_base(uint16_t units)
{
    set_reg(SPU_REV_BASE, units);
    g_spu.rev_cur = units * 8u;
}

// A configuration that reads and writes every kind of line at distinct
// places, with nonzero volumes everywhere.
void busy_configuration()
{
    for (uint32_t i = SPU_REV_APF1_DELAY; i <= SPU_REV_IN_VOL_L + 1; ++i)
        set_reg(i, static_cast<uint16_t>(0x1000 + 0x123 * (i - SPU_REV_APF1_DELAY)));
    set_reg(SPU_REV_OUT_VOL_L, 0x6000);
    set_reg(SPU_REV_OUT_VOL_R, 0x5000);
}

void fill(uint32_t from, uint32_t to)
{
    for (uint32_t a = from; a < to; a += 2)
        spu_ram_set_half(a, static_cast<int16_t>((a * 37) ^ 0x5A5A));
}

TEST_F(SpuReverb, OrderOfAccessesDecidesWhatCoincidingLinesSee)
{
    set_base(kBase / 8);
    set_reg(SPU_REV_WALL_VOL, 0x7FFF);
    set_reg(SPU_REV_REFLECT_VOL, 0x7FFF);
    // Same-side left and cross left write the same halfword (unit 2); the
    // cross write comes last, and comb 1 left reads it after both.
    set_reg(SPU_REV_SAME_L, 2);
    set_reg(SPU_REV_CROSS_L, 2);
    set_reg(SPU_REV_SAME_SRC_L, 5);
    set_reg(SPU_REV_CROSS_SRC_L + 1, 6); // cross left takes the right source
    set_reg(SPU_REV_COMB1, 2);
    set_reg(SPU_REV_COMB_VOL1, 0x7FFF);
    // All-pass 1 left at unit 10 reads unit 9 (delay 1), all-pass 2 left at
    // unit 12 reads itself (delay 0): its second read sees its own write.
    set_reg(SPU_REV_APF1_DELAY, 1);
    set_reg(SPU_REV_APF1_L, 10);
    set_reg(SPU_REV_APF1_VOL, 0x4000);
    set_reg(SPU_REV_APF2_L, 12);
    set_reg(SPU_REV_OUT_VOL_L, 0x7FFF);
    set_reg(SPU_REV_OUT_VOL_R, 0x7FFF);
    spu_ram_set_half(kBase + 40, 1000); // same-side source
    spu_ram_set_half(kBase + 48, 3000); // cross source
    spu_ram_set_half(kBase + 72, 1000); // what all-pass 1 subtracts

    reverb_step(0, 0, true);

    // 3000 through the wall and reflection volumes (x 0x7FFF >> 15 twice).
    EXPECT_EQ(ram_half(kBase + 16), 2998);
    // Comb: 2997; all-pass 1: 2997 - 1000 / 2 = 2497.
    EXPECT_EQ(ram_half(kBase + 80), 2497);
    // All-pass 2: 1000 (second all-pass 1 read) + 2497 / 2 = 2248.
    EXPECT_EQ(ram_half(kBase + 96), 2248);
    EXPECT_EQ(g_spu.rev_out_l, 2247);
    EXPECT_EQ(g_spu.rev_out_r, 0);
    EXPECT_EQ(g_spu.rev_cur, kBase + 2);
}

TEST_F(SpuReverb, AllPassDelay0UsesTheValueJustWritten)
{
    set_base(kBase / 8);
    set_reg(SPU_REV_COMB1, 4);
    set_reg(SPU_REV_COMB_VOL1, 0x4000);
    set_reg(SPU_REV_APF1_L, 8);
    set_reg(SPU_REV_APF2_L, 12);
    set_reg(SPU_REV_OUT_VOL_L, 0x7FFF);
    spu_ram_set_half(kBase + 32, 0x4000);
    reverb_step(0, 0, true);
    EXPECT_EQ(ram_half(kBase + 64), 8192);
    EXPECT_EQ(ram_half(kBase + 96), 8192);
    EXPECT_EQ(g_spu.rev_out_l, 8191) << "the output comes from the second all-pass 2 read";
}

TEST_F(SpuReverb, WithoutWriteEnableTheAreaIsOnlyReadAndThePositionStillAdvances)
{
    set_base(kBase / 8);
    busy_configuration();
    fill(kBase, kSpuRamBytes);
    const std::vector<uint8_t> before(g_spu.spu_ram, g_spu.spu_ram + kSpuRamBytes);
    for (int i = 0; i < 50; ++i)
        reverb_step(12000, -9000, false);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g_spu.spu_ram));
    EXPECT_NE(g_spu.rev_out_l, 0);
    EXPECT_NE(g_spu.rev_out_r, 0);
    EXPECT_EQ(g_spu.rev_cur, kBase + 100);
}

// Unheard (output volumes 0), unwritten and unable to raise the interrupt,
// a step ends as the whole computation ends it: outputs 0, RAM untouched,
// the position moved on. The reference runs the computation with the
// interrupt armed at an address no access reaches.
TEST_F(SpuReverb, AnUnheardStepWithoutWritesEndsAsTheWholeComputation)
{
    struct End {
        int32_t out_l, out_r;
        uint32_t cur, irq_flag;
        std::vector<uint8_t> ram;
        bool operator==(const End &) const = default;
    };
    const auto run = [](bool armed) {
        spu_init();
        set_base(kBase / 8);
        busy_configuration();
        set_reg(SPU_REV_OUT_VOL_L, 0);
        set_reg(SPU_REV_OUT_VOL_R, 0);
        set_reg(SPU_IRQ_ADDR, 0x100); // below the work area
        set_reg(SPU_CNT, armed ? SPU_CNT_IRQ_ENABLE : 0);
        fill(kBase, kSpuRamBytes);
        g_spu.rev_out_l = 1234; // a louder step before
        g_spu.rev_out_r = -77;
        for (int i = 0; i < 2100; ++i) // past the area's end: the position wraps
            reverb_step(12000 - 10 * i, 9000, false);
        return End{g_spu.rev_out_l, g_spu.rev_out_r, g_spu.rev_cur, g_spu.irq_flag,
                    std::vector<uint8_t>(g_spu.spu_ram, g_spu.spu_ram + kSpuRamBytes)};
    };
    const End whole = run(true), unheard = run(false);
    EXPECT_EQ(whole.out_l, 0);
    EXPECT_EQ(whole.out_r, 0);
    EXPECT_EQ(whole.irq_flag, 0u);
    EXPECT_EQ(whole.cur, kBase + (2100 * 2) % (kSpuRamBytes - kBase));
    EXPECT_TRUE(unheard == whole);
}

TEST_F(SpuReverb, WorkAreaStartFFFFLeavesFourHalfwords)
{
    set_base(0xFFFF);
    busy_configuration();
    const uint32_t positions[] = {0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8, 0x7FFFA};
    for (uint32_t at : positions) {
        reverb_step(20000, 20000, true);
        EXPECT_EQ(g_spu.rev_cur, at);
    }
    for (uint32_t a = 0; a < 0x7FFF8; ++a)
        ASSERT_EQ(g_spu.spu_ram[a], 0) << std::hex << a;
    int written = 0;
    for (uint32_t a = 0x7FFF8; a < kSpuRamBytes; a += 2)
        written += ram_half(a) != 0;
    EXPECT_GT(written, 0);
}

TEST_F(SpuReverb, PositionBelowTheWorkAreaStillAddressesInsideIt)
{
    set_base(0x1000); // area from 0x8000
    g_spu.rev_cur = 0x100;
    busy_configuration();
    reverb_step(20000, -20000, true);
    for (uint32_t a = 0; a < 0x8000; ++a)
        ASSERT_EQ(g_spu.spu_ram[a], 0) << std::hex << a;
    EXPECT_EQ(g_spu.rev_cur, 0x8000u) << "the position returns to the start";
    int written = 0;
    for (uint32_t a = 0x8000; a < kSpuRamBytes; a += 2)
        written += ram_half(a) != 0;
    EXPECT_GT(written, 0);
}

TEST_F(SpuReverb, ReadsInsideTheAreaRaiseTheInterruptWithoutWriteEnable)
{
    set_base(kBase / 8);
    set_reg(SPU_REV_COMB3 + 1, 7); // comb 3 right reads unit 7
    set_reg(SPU_IRQ_ADDR, (kBase + 56) / 8);
    set_reg(SPU_CNT, SPU_CNT_IRQ_ENABLE);
    reverb_step(0, 0, false);
    EXPECT_TRUE(irq_raised());
    EXPECT_EQ(g_spu.irq_flag, 1u);
}

TEST_F(SpuReverb, InterruptFromAReadTwoBytesBack)
{
    set_base(kBase / 8);
    set_reg(SPU_REV_SAME_L, 0x40); // read 0x200 bytes ahead, less 2
    set_reg(SPU_IRQ_ADDR, (kBase + 0x200) / 8);
    set_reg(SPU_CNT, SPU_CNT_IRQ_ENABLE);
    g_spu.rev_cur = kBase + 0x10;
    reverb_step(0, 0, false);
    EXPECT_FALSE(irq_raised());
    g_spu.rev_cur = kBase + 2; // the read two bytes back lands on the unit
    reverb_step(0, 0, false);
    EXPECT_TRUE(irq_raised());
}

} // namespace
