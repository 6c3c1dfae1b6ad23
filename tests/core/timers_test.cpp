// Root counters: clocks and dividers, target and wrap events, one-shot and
// repeat, pulse and toggle outputs, the mode register and the horizons.
#include "core/time/timers.h"

#include "core/bus/psx_memory.h"
#include "core/time/psx_irq.h"
#include "core/time/video_timing.h"

#include <gtest/gtest.h>

namespace {

// Programs the counters through their bus registers, moves time with timers_advance, and then
// checks the count, the mode flags and the request bit in the shared i_stat. The fixture resets
// the counters, both interrupt registers and the video standard before and after each test,
// because all of them are global. Order matters, since several accesses change what they touch: a
// mode write zeroes the count, a mode read over the bus clears the reached flags, and raised()
// takes away the request it reports.
constexpr uint32_t kBase = 0x1F801100;

uint32_t counter_addr(uint32_t n)
{
    return kBase + 0x10 * n;
}

uint32_t mode_addr(uint32_t n)
{
    return kBase + 0x10 * n + 4;
}

// A counter's count, mode and target lie at offsets 0, 4 and 8 of a 0x10-byte block, so the target
// of counter 2 is at 0x1F801128.
uint32_t target_addr(uint32_t n)
{
    return kBase + 0x10 * n + 8;
}

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        timers_init();
        i_stat = 0;
        i_mask = 0;
        psx_video_timing_set_pal(0);
    }

    void TearDown() override
    {
        timers_init();
        i_stat = 0;
        i_mask = 0;
        psx_video_timing_set_pal(0);
    }

    // The mode is written last because that write zeroes the count and the divider's remainder. A
    // test that needs another starting count must write it after this call.
    static void setup(uint32_t n, uint32_t target, uint32_t mode)
    {
        timers_write(target_addr(n), target);
        timers_write(mode_addr(n), mode);
    }

    // Mode without the read side effect.
    static uint32_t peek_mode(uint32_t n)
    {
        uint32_t mode = 0;
        timers_get_debug(n, nullptr, nullptr, &mode, nullptr);
        return mode;
    }

    static uint32_t count(uint32_t n) { return timers_read(counter_addr(n)); }

    // The tests compare differences of this number, so they do not depend on it starting at zero.
    static uint64_t fired(uint32_t n)
    {
        uint64_t value = 0;
        timers_get_debug(n, nullptr, nullptr, nullptr, &value);
        return value;
    }

    // Whether line 4 + n was raised since the last call.
    static bool raised(uint32_t n)
    {
        const uint32_t bit = 1u << (PSX_IRQ_TMR0 + n);
        const bool was = (i_stat & bit) != 0;
        // Clearing the bit lets the next call tell a new request from the old one, since i_stat
        // would otherwise keep it set.
        i_stat &= ~bit;
        return was;
    }
};

TEST_F(TimersTest, RepeatingTargetResetRaisesEveryPassage)
{
    // 0x58 sets bit 3 (reset at target), bit 4 (interrupt at target) and bit 6 (repeat). With the
    // reset on, the period is exactly the target: 100 cycles bring the count back to 0.
    setup(0, 100, 0x58);
    const uint64_t fired0 = fired(0);
    timers_advance(99);
    EXPECT_FALSE(raised(0));
    timers_advance(1);
    EXPECT_EQ(count(0), 0u);
    EXPECT_TRUE(peek_mode(0) & 0x800);
    EXPECT_TRUE(raised(0));
    EXPECT_EQ(fired(0), fired0 + 1);
    timers_advance(100);
    EXPECT_TRUE(raised(0));
    EXPECT_EQ(fired(0), fired0 + 2);
    EXPECT_EQ(count(0), 0u);
    EXPECT_TRUE(peek_mode(0) & 0x400); // pulse mode leaves the request high
}

TEST_F(TimersTest, OneShotRaisesOnceAndClearsItsEnables)
{
    // 0x18 is the same setting without repeat bit 6, so the first passage uses up the interrupt.
    setup(0, 100, 0x18);
    timers_advance(100);
    EXPECT_TRUE(raised(0));
    timers_advance(100);
    EXPECT_FALSE(raised(0));
    EXPECT_EQ(timers_read(mode_addr(0)) & 0x70, 0u);
    EXPECT_EQ(count(0), 0u); // reset at target still applies
}

TEST_F(TimersTest, ToggleModeRaisesOnEveryOtherPassage)
{
    // The mode write leaves bit 10 high. Passage 1 toggles it low and raises the line, passage 2
    // toggles it high and raises nothing, and so on in turn.
    setup(1, 100, 0xD0); // interrupt at target, repeat, toggle; no reset
    timers_advance(100);
    for (int passage = 1; passage <= 6; ++passage) {
        EXPECT_EQ(raised(1), passage % 2 == 1) << passage;
        EXPECT_EQ((peek_mode(1) >> 10) & 1, passage % 2 == 1 ? 0u : 1u) << passage;
        timers_advance(0x10000); // a full turn to the next passage
    }
}

TEST_F(TimersTest, DividedClocksKeepTheirRemainders)
{
    // Bit 9 makes counter 2 count every eighth cycle. The 7 cycles of the first step must be kept,
    // or the single cycle after them would not complete a tick.
    setup(2, 0, 0x200);
    timers_advance(7);
    EXPECT_EQ(count(2), 0u);
    timers_advance(1);
    EXPECT_EQ(count(2), 1u);

    setup(0, 0, 0x100);
    // At five cycles a tick, 12 cycles give 2 ticks and leave a remainder of 2, which the snapshot
    // exposes in frac.
    timers_advance(12);
    EXPECT_EQ(count(0), 2u);
    uint16_t c[3], t[3];
    uint32_t m[3], tog[3], frac[3];
    timers_get_snapshot(c, m, t, tog, frac);
    EXPECT_EQ(frac[0], 2u);

    setup(1, 0, 0x100);
    timers_advance(3 * g_psx_hblank_cycles + 5);
    EXPECT_EQ(count(1), 3u);
    timers_get_snapshot(c, m, t, tog, frac);
    EXPECT_EQ(frac[1], 5u);
}

TEST_F(TimersTest, ClockSourceBitsBelongToTheirCounters)
{
    setup(0, 0, 0x200); // bit 9 means nothing to counter 0
    setup(2, 0, 0x100); // bit 8 means nothing to counter 2
    timers_advance(10);
    EXPECT_EQ(count(0), 10u);
    EXPECT_EQ(count(2), 10u);
}

TEST_F(TimersTest, CounterAtTargetIsAFullTurnAway)
{
    setup(0, 0, 0x10);
    // Count and target are both 0 here, yet the distance is a whole turn and not zero: a match
    // counts when the counter arrives at the target, not while it rests there.
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0x10000u);
    timers_write(target_addr(0), 50);
    timers_write(counter_addr(0), 50);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0x10000u);
    // From 50, 0xFFFF ticks wrap round to 49, one short of the target. Nothing resets the count at
    // 50 because bit 3 is clear.
    timers_advance(0xFFFF);
    EXPECT_FALSE(raised(0));
    timers_advance(1);
    EXPECT_TRUE(raised(0));
    EXPECT_EQ(count(0), 50u);
}

TEST_F(TimersTest, WrapSetsItsFlagAndMayInterrupt)
{
    setup(2, 0x8000, 0x60); // interrupt at wrap, repeat
    // Starting above the target of 0x8000 means that only the wrap is passed, 0x10 ticks on, so
    // the target flag must stay clear.
    timers_write(counter_addr(2), 0xFFF0);
    EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0x10u);
    timers_advance(0x10);
    EXPECT_TRUE(raised(2));
    EXPECT_EQ(count(2), 0u);
    const uint32_t mode = timers_read(mode_addr(2));
    EXPECT_TRUE(mode & 0x1000);
    EXPECT_FALSE(mode & 0x800);
}

TEST_F(TimersTest, ReadingTheModeClearsTheReachedFlags)
{
    setup(0, 10, 0x00);
    timers_advance(0x10000); // passes the target and wraps
    // Bits 11 and 12 report target and wrap. This first read returns both and clears them, so the
    // second read finds neither.
    EXPECT_EQ(timers_read(mode_addr(0)) & 0x1800, 0x1800u);
    EXPECT_EQ(timers_read(mode_addr(0)) & 0x1800, 0u);
    EXPECT_FALSE(raised(0)); // no interrupt enabled
}

TEST_F(TimersTest, ModeWriteResetsTheCounter)
{
    setup(2, 0, 0x200);
    // The 3 extra cycles leave a remainder in the divider, so the check of frac below shows that
    // the mode write cleared it.
    timers_advance(8 * 300 + 3);
    EXPECT_EQ(count(2), 300u);
    timers_write(mode_addr(2), 0xFFFF);
    EXPECT_EQ(count(2), 0u);
    EXPECT_EQ(timers_read(mode_addr(2)), 0x7FFu); // writable bits and bit 10
    uint16_t c[3], t[3];
    uint32_t m[3], tog[3], frac[3];
    timers_get_snapshot(c, m, t, tog, frac);
    EXPECT_EQ(frac[2], 0u);
    EXPECT_EQ(tog[2], 0u);
}

TEST_F(TimersTest, CyclesToIrqHonoursTheMask)
{
    setup(0, 10, 0x10);
    setup(1, 1000, 0x10);
    setup(2, 0, 0x00); // no interrupt enabled
    // Counter n answers to mask bit 4 + n. 0x07EF leaves out bit 4, so the nearer counter 0 is
    // skipped and counter 1 gives 1000.
    const struct {
        uint32_t mask;
        uint32_t expect;
    } cases[] = {
        {0x0000, 0xFFFFFFFF}, {0x0010, 10}, {0x0020, 1000}, {0x0030, 10},
        {0x0040, 0xFFFFFFFF}, {0x07EF, 1000}, {0xFFFFFFFF, 10},
    };
    for (const auto &c : cases)
        EXPECT_EQ(timers_cycles_to_irq(c.mask), c.expect) << std::hex << c.mask;
}

TEST_F(TimersTest, CyclesToIrqCountsDividedTicksLessTheAccumulator)
{
    setup(0, 10, 0x110);
    // Three cycles are already in the divider, so ten ticks of five cycles are 47 cycles away and
    // not 50.
    timers_advance(3);
    EXPECT_EQ(timers_cycles_to_irq(0x10), 10u * 5 - 3);
    setup(1, 2, 0x110);
    EXPECT_EQ(timers_cycles_to_irq(0x20), 2u * g_psx_hblank_cycles);
    setup(2, 4, 0x210);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 32u);
    setup(2, 0x9000, 0x230); // wrap is nearer than the target
    // Two ticks of eight cycles reach the wrap, while the target lies more than 0x9000 ticks off.
    timers_write(counter_addr(2), 0xFFFE);
    EXPECT_EQ(timers_cycles_to_irq(0x40), 16u);
}

TEST_F(TimersTest, RegistersOutsideTheCountersAreIgnored)
{
    timers_write(0x1F80110C, 0x1234);
    timers_write(0x1F801130, 0x1234);
    EXPECT_EQ(timers_read(0x1F80110C), 0u);
    EXPECT_EQ(timers_read(0x1F801130), 0u);
    EXPECT_EQ(timers_read(0x1F801102), 0u);
    timers_write(counter_addr(1), 0x12345);
    EXPECT_EQ(count(1), 0x2345u);
}

TEST_F(TimersTest, SnapshotRoundTripsAndDebugSkipsNulls)
{
    setup(0, 77, 0x58);
    setup(2, 99, 0x2D0);
    // Counter 0 resets at 77 and stands at 46, and counter 2 holds 15 ticks with 3 cycles over, so
    // the snapshot carries counts and a remainder that are not zero.
    timers_advance(123);
    uint16_t c[3], t[3];
    uint32_t m[3], tog[3], frac[3];
    timers_get_snapshot(c, m, t, tog, frac);
    // Resetting in between proves that the values compared later come from the snapshot and not
    // from state left in place.
    timers_init();
    EXPECT_EQ(count(2), 0u);
    timers_set_snapshot(c, m, t, tog, frac);
    uint16_t c2[3], t2[3];
    uint32_t m2[3], tog2[3], frac2[3];
    timers_get_snapshot(c2, m2, t2, tog2, frac2);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(c2[n], c[n]);
        EXPECT_EQ(m2[n], m[n]);
        EXPECT_EQ(t2[n], t[n]);
        EXPECT_EQ(tog2[n], tog[n]);
        EXPECT_EQ(frac2[n], frac[n]);
    }
    // Counter 3 does not exist, so the marker value must survive the call.
    uint16_t dc = 0xAAAA;
    timers_get_debug(3, &dc, nullptr, nullptr, nullptr);
    EXPECT_EQ(dc, 0xAAAAu);
    timers_get_debug(2, &dc, nullptr, nullptr, nullptr);
    EXPECT_EQ(dc, c[2]);
}

} // namespace
