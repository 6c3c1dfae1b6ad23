// Temporal blending's present schedule and the guest frame-flip tracker.
#include "present/frame_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr uint64_t kFreq = 1200000; // ticks per second: 40,000 per 30 Hz frame
constexpr uint64_t kT0 = 5000000;

struct Slot {
    uint64_t tick;
    float alpha;
};

std::vector<Slot> drain(FrameInterpolationSchedule &s, uint64_t now)
{
    std::vector<Slot> slots;
    Slot slot{};
    while (frame_interpolation_schedule_next(&s, now, &slot.tick, &slot.alpha))
        slots.push_back(slot);
    return slots;
}

TEST(FrameSchedule, ThirtyToOneTwentyGivesFourSlotsAcrossThePhaseRange)
{
    FrameInterpolationSchedule s = {};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kT0, kFreq, 30.0, 120.0, 0.2, 0.6), 1);
    const std::vector<Slot> slots = drain(s, kT0);
    ASSERT_EQ(slots.size(), 4u);
    const float alpha[] = {0.3f, 0.4f, 0.5f, 0.6f}; // a quarter, a half, three quarters and all of 0.2..0.6
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(slots[i].tick, kT0 + 10000 * (i + 1)) << i;
        EXPECT_NEAR(slots[i].alpha, alpha[i], 1e-6) << i;
    }
    EXPECT_EQ(frame_interpolation_schedule_end(&s), kT0 + 40000);
}

TEST(FrameSchedule, TheNextIntervalFollowsSeamlessly)
{
    FrameInterpolationSchedule s = {};
    frame_interpolation_schedule_begin(&s, kT0, kFreq, 30.0, 120.0);
    drain(s, kT0);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kT0 + 40500, kFreq, 30.0, 120.0), 1);
    EXPECT_EQ(s.start, kT0 + 40000.0);
    const std::vector<Slot> slots = drain(s, kT0 + 40500);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(slots[0].tick, kT0 + 50000);
    EXPECT_NEAR(slots[0].alpha, 0.25f, 1e-6);
}

TEST(FrameSchedule, AnIntervalEndedLongAgoResynchronisesToNow)
{
    FrameInterpolationSchedule s = {};
    frame_interpolation_schedule_begin(&s, kT0, kFreq, 30.0, 120.0);
    const uint64_t late = kT0 + 40000 + 4 * 40000 + 1; // more than four intervals past the end
    frame_interpolation_schedule_begin(&s, late, kFreq, 30.0, 120.0);
    EXPECT_EQ(s.start, static_cast<double>(late));
    EXPECT_EQ(s.next, static_cast<double>(late + 10000));
}

TEST(FrameSchedule, MissedSlotsAreSkipped)
{
    FrameInterpolationSchedule s = {};
    frame_interpolation_schedule_begin(&s, kT0, kFreq, 30.0, 120.0);
    const uint64_t now = kT0 + 25000; // the slots at +10,000 and +20,000 have passed
    uint64_t tick = 0;
    ASSERT_EQ(frame_interpolation_schedule_due(&s, now, 1e18, &tick), 1);
    EXPECT_EQ(tick, kT0 + 20000);
    frame_interpolation_schedule_consume(&s);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, now, 1e18, &tick), 0);
    EXPECT_EQ(frame_interpolation_schedule_due(&s, kT0 + 30000, kT0 + 29999.0, &tick), 0); // beyond the limit
}

TEST(FrameSchedule, UnschedulableRatesLeaveItIdle)
{
    struct Case {
        uint64_t freq;
        double source, target;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {kFreq, 60.0, 30.0},  // target below the source
        {0, 30.0, 60.0},      // no counter
        {kFreq, 0.5, 60.0},   // source below 1 Hz
        {kFreq, 30.0, 1001.0}, {kFreq, inf, 60.0}, {kFreq, 30.0, std::nan("")},
        {100, 30.0, 120.0},   // slots shorter than a tick
    };
    for (const Case &c : cases) {
        FrameInterpolationSchedule s = {};
        frame_interpolation_schedule_begin(&s, kT0, kFreq, 30.0, 60.0);
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, kT0, c.freq, c.source, c.target), 0);
        EXPECT_EQ(s.slot, 0.0);
        EXPECT_TRUE(drain(s, kT0).empty());
        EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
    }
    EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, kT0, kFreq, 30.0, 60.0), 0);
}

TEST(FrameSchedule, PhasesAreClampedAndOrdered)
{
    FrameInterpolationSchedule s = {};
    frame_interpolation_schedule_begin_phase(&s, kT0, kFreq, 30.0, 60.0, 0.8, 0.3);
    EXPECT_EQ(s.phase_lo, 0.8);
    EXPECT_EQ(s.phase_hi, 0.8);
    frame_interpolation_schedule_begin_phase(&s, kT0, kFreq, 30.0, 60.0, -1.0, 2.0);
    EXPECT_EQ(s.phase_lo, 0.0);
    EXPECT_EQ(s.phase_hi, 1.0);
}

// ---- Flip tracker ----
struct Vblank {
    int new_frame;
    uint32_t since; // the answer
    double lo, hi;
    uint32_t per_flip;
};

TEST(FlipTracker, FlipsEverySecondVblankGiveHalfPhases)
{
    FrameFlipTracker t;
    frame_flip_tracker_reset(&t);
    const Vblank steps[] = {
        {1, 0, 0.0, 1.0, 1}, // the first flip only starts the count
        {0, 1, 1.0, 1.0, 1}, {1, 0, 0.0, 0.5, 2}, {0, 1, 0.5, 1.0, 2}, {1, 0, 0.0, 0.5, 2},
        {0, 1, 0.5, 1.0, 2}, {0, 2, 1.0, 1.0, 2}, // a held frame stays at the end
        {1, 0, 0.0, 1.0 / 3, 3},
    };
    for (const Vblank &v : steps) {
        double lo = -1, hi = -1;
        EXPECT_EQ(frame_flip_tracker_vblank(&t, v.new_frame, &lo, &hi), v.since);
        EXPECT_DOUBLE_EQ(lo, v.lo);
        EXPECT_DOUBLE_EQ(hi, v.hi);
        EXPECT_EQ(t.per_flip, v.per_flip);
    }
    EXPECT_EQ(t.flips, 4u);
}

TEST(FlipTracker, PerFlipIsCappedAtFourAndTheCountSaturates)
{
    FrameFlipTracker t = {0, 0, 0xFFFFFFFFu};
    for (int i = 0; i < 9; ++i)
        frame_flip_tracker_vblank(&t, 0, nullptr, nullptr);
    frame_flip_tracker_vblank(&t, 1, nullptr, nullptr);
    EXPECT_EQ(t.per_flip, 4u);
    EXPECT_EQ(t.flips, 0xFFFFFFFFu);
    t.since = 0xFFFF;
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, nullptr, nullptr), 0xFFFFu);
    EXPECT_EQ(t.since, 0xFFFFu);
}

TEST(FlipTracker, NoTrackerCoversTheWholeFrame)
{
    double lo = -1, hi = -1;
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &lo, &hi), 0u);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
}

TEST(FlipTracker, ANewFrameIsAnyChangeOrAMovedOrigin)
{
    struct Case {
        int changed, no_capture, written, x, y, expected;
    };
    const Case cases[] = {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1},
                          {0, 0, 1, 0, 0, 1}, {0, 0, 0, 320, 0, 1}, {0, 0, 0, 0, 240, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(frame_flip_is_new_frame(c.changed, c.no_capture, c.written, c.x, c.y, 0, 0), c.expected);
}

} // namespace
