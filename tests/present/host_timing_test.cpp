// Host timing on an injected clock: sleep arithmetic and its rounding, the
// deadline wait, precise sleeps and their fallback, the monotonic clock and
// the frame pacer's catch-up limit.
#include "present_fixture.h"

#include "present/host_timing.h"

#include <cmath>

namespace {

using present_test::fake_clock;

// Drives the sleep, wait and pacing functions without real waiting: a shared fake clock supplies
// the time and records the sleeps asked for, precise ones in sleeps_us and coarse ones in
// coarse_ms. The two arithmetic tests need no clock, since they pass the current time in. The
// others install the fake in SetUp, run at 1 GHz so that one tick is one nanosecond, and compare
// the recorded sleeps and the clock's final position with the deadline.
class HostTimingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock object outlives each test, so the settings that tests change have to be put
        // back here. Its time is not set, which is why tests measure from a start they read
        // themselves.
        present_test::FakeClock &c = fake_clock();
        c.frequency = 1000000000ull;
        c.read_step = 10;
        c.oversleep_ns = 0;
        c.timer_fails = false;
        c.sleeps_us.clear();
        c.coarse_ms.clear();
        present_test::install_fake_clock();
    }
    // Takes the fake out again, so that tests outside this fixture do not run on it.
    void TearDown() override { host_clock_install(nullptr); }

    static uint64_t now() { return fake_clock().now; }
};

struct SleepCase {
    // The first four values are in ticks or ticks per second. The expected value is in
    // microseconds in the first table and in milliseconds in the second.
    uint64_t now, deadline, freq, max_span, expected;
};

TEST(HostTimingArithmetic, DeadlineSleepWakesEarlyAndCapsTheSpan)
{
    constexpr uint64_t kMhz = 1000000;
    const SleepCase cases[] = {
        {0, 300, kMhz, 1000000, 0},                      // 300 µs left: spin only
        {0, 301, kMhz, 1000000, 101},                    // wake 200 µs early
        {0, 50000000, 10 * kMhz, 100000000, 999800},     // 5 s left: at most a second of ticks
        {0, 5000, kMhz, 1000, 800},                      // at most max_span
        {500, 400, kMhz, 1000, 0},                       // past
        {0, 5000, 0, 1000, 0},                           // no frequency
        {0, 5000, kMhz, 0, 0},                           // no span
        {0, 3, 3, 10, 999800},                           // ticks of a slow counter
    };
    for (const SleepCase &c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.max_span), c.expected)
            << c.now << " " << c.deadline << " " << c.freq << " " << c.max_span;
}

TEST(HostTimingArithmetic, PacingSleepIsWholeMillisecondsOneEarly)
{
    constexpr uint64_t kKhz = 1000;
    // The span is applied before the one millisecond is taken off: with 17 ms left and a span of
    // 5, the result is 5 - 1 = 4. With 1 ms left nothing remains to sleep.
    const SleepCase cases[] = {
        {0, 1, kKhz, 100, 0},   {0, 2, kKhz, 100, 1}, {0, 17, kKhz, 100, 16}, {0, 17, kKhz, 5, 4},
        {10, 10, kKhz, 100, 0}, {0, 17, 0, 100, 0},   {0, 2999, 1000000, 100000, 1}, // 2.999 ms truncates to 2
    };
    for (const SleepCase &c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.max_span), c.expected) << c.deadline;
}

TEST_F(HostTimingTest, WaitUntilSleepsThenSpinsToTheDeadline)
{
    const uint64_t start = now();
    const uint64_t deadline = start + 5000000; // 5 ms
    const uint64_t waited = psx_host_wait_until(deadline, 1000000000ull, 1000000000ull);
    EXPECT_GE(now(), deadline);
    EXPECT_LT(now(), deadline + 1000);
    // The function takes its own first reading after start, so the reported wait may be one 10 ns
    // clock step short.
    EXPECT_GE(waited, deadline - start - 10);
    ASSERT_EQ(fake_clock().sleeps_us.size(), 1u);
    // 5,000 µs less the 200 µs early wake-up; the remainder is spun away on the clock.
    EXPECT_EQ(fake_clock().sleeps_us[0], 4800u);
}

TEST_F(HostTimingTest, WaitUntilNeverWaitsLongerThanTheSpan)
{
    const uint64_t start = now();
    // The deadline is 10 s off but the span is 2 ms, so the wait has to give up long before the
    // deadline.
    psx_host_wait_until(start + 10000000000ull, 1000000000ull, 2000000);
    EXPECT_GE(now(), start + 2000000);
    EXPECT_LT(now(), start + 2100000);
}

TEST_F(HostTimingTest, WaitUntilReturnsAtOnceWithoutAFutureDeadline)
{
    const uint64_t start = now();
    EXPECT_EQ(psx_host_wait_until(start - 1, 1000000000ull, 1000), 0u);
    EXPECT_EQ(psx_host_wait_until(0, 1000000000ull, 1000), 0u);
    EXPECT_EQ(psx_host_wait_until(start + 5000, 0, 1000), 0u);
    EXPECT_EQ(psx_host_wait_until(start + 5000, 1000000000ull, 0), 0u);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
}

TEST_F(HostTimingTest, SleepsFallBackToWholeMilliseconds)
{
    psx_host_sleep_ms(0);
    psx_host_sleep_micros(0);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
    psx_host_sleep_ms(2000000); // capped at 1,000,000 ms
    ASSERT_EQ(fake_clock().sleeps_us.size(), 1u);
    EXPECT_EQ(fake_clock().sleeps_us[0], 1000000000u);
    fake_clock().timer_fails = true;
    psx_host_sleep_micros(500);
    psx_host_sleep_micros(2500);
    // Without the precise timer the time is cut to whole milliseconds but never to zero: 500 µs
    // becomes 1 ms and 2,500 µs becomes 2 ms.
    EXPECT_EQ(fake_clock().coarse_ms, (std::vector<unsigned>{1, 2}));
}

TEST_F(HostTimingTest, MonotonicMillisecondsFromTheCounterOrTheTickCount)
{
    fake_clock().now = 123456789012345ull;
    EXPECT_EQ(psx_host_mono_ms(), 123456789u);
    // A frequency of zero means there is no usable counter, so the tick count has to answer
    // instead.
    fake_clock().frequency = 0;
    fake_clock().tick_ms = 4242;
    EXPECT_EQ(psx_host_mono_ms(), 4242u);
}

TEST_F(HostTimingTest, MonotonicMillisecondsDoNotOverflowOnALongUptime)
{
    // That is 2.592e16 ticks. Multiplying by 1000 before dividing by the frequency would need
    // 2.592e19, more than 64 bits hold, and the result itself no longer fits in 32 bits.
    fake_clock().now = 300ull * 86400 * 1000000000ull; // 300 days of nanoseconds
    EXPECT_EQ(psx_host_mono_ms(), 300ull * 86400 * 1000);
}

// ---- The frame pacer ----
struct PacerCase {
    const char *what;
    int64_t due_periods; // the deadline relative to now, in periods; 0 = not started
    bool waits;
    int64_t next_periods; // the new deadline relative to the old one (or to now)
    bool from_now;
};

TEST_F(HostTimingTest, PacerCatchesUpWithinTwelvePeriodsAndResynchronisesLater)
{
    constexpr double kPeriodMs = 10.0;
    constexpr int64_t kPeriod = 10000000;
    // At 11 periods late the new deadline is still 10 periods in the past, so the following calls
    // return at once until the lag is made up. At 13 late the missed periods are dropped and
    // counting restarts from now.
    const PacerCase cases[] = {
        {"first call", 0, false, 1, true},
        {"on time", 1, true, 1, false},
        {"5 late", -5, false, 1, false},
        {"11 late", -11, false, 1, false},
        {"13 late", -13, false, 1, true},
    };
    for (const PacerCase &c : cases) {
        const uint64_t start = now();
        FramePacer pacer = {c.due_periods ? static_cast<uint64_t>(static_cast<int64_t>(start) + c.due_periods * kPeriod)
                                          : 0};
        const uint64_t due = pacer.next;
        fake_clock().sleeps_us.clear();
        frame_pacer_wait(&pacer, kPeriodMs);
        EXPECT_EQ(!fake_clock().sleeps_us.empty(), c.waits) << c.what;
        if (c.waits) {
            EXPECT_GE(now(), due) << c.what;
        }
        const uint64_t base = c.from_now ? start : due;
        // When the deadline is set from now, the pacer reads the clock a little after start; the
        // tolerance of 100 ns covers those reads.
        EXPECT_NEAR(static_cast<double>(pacer.next), static_cast<double>(base + c.next_periods * kPeriod), 100.0)
            << c.what;
    }
}

TEST_F(HostTimingTest, PacerIgnoresPeriodsThatAreNotPositive)
{
    // NaN fails every ordered comparison, so a plain test for "zero or less" would let it through.
    for (double period : {0.0, -5.0, std::nan("")}) {
        FramePacer pacer = {now() + 5000};
        const uint64_t due = pacer.next;
        frame_pacer_wait(&pacer, period);
        EXPECT_EQ(pacer.next, due);
    }
    frame_pacer_wait(nullptr, 16.0);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
}

TEST_F(HostTimingTest, PacerKeepsTheCadenceThroughUnevenFrames)
{
    constexpr double kPeriodMs = 1000.0 / 59.94;
    FramePacer pacer = {};
    frame_pacer_wait(&pacer, kPeriodMs);
    const uint64_t first = pacer.next;
    const uint64_t work_ns[] = {1000000, 15000000, 30000000, 2000000, 0, 9000000}; // one frame runs long
    for (int frame = 0; frame < 60; ++frame) {
        fake_clock().now += work_ns[frame % 6];
        frame_pacer_wait(&pacer, kPeriodMs);
    }
    // Each deadline is built from the one before, not from the time of the call, so the total is
    // exact. The 30 ms frame ends about 13.3 ms late, and the 2 ms frame after it makes that up.
    EXPECT_EQ(pacer.next - first, 60ull * 16683350);
}

} // namespace
