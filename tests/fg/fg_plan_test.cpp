// Frame-generation planning: slot counts, the generated count, present
// timing, and the breaker, cost estimator, ceiling and pace note over their
// records.
#include "present/fg/fg_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(FgPlanTest, SlotsAndPlanRateFollowTheDisplay)
{
    struct Case {
        double refresh_hz;
        int slots;
        double plan_hz;
    };
    const Case cases[] = {{144.0, 3, 180.0}, {120.0, 2, 120.0}, {60.0, 1, 60.0}, {59.94, 1, 60.0}, {240.0, 4, 240.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refresh_hz);
        EXPECT_EQ(fg_slots(1.0 / 60.0, c.refresh_hz), c.slots);
        EXPECT_NEAR(fg_plan_hz(1.0 / 60.0, c.refresh_hz), c.plan_hz, 1e-9);
    }
    EXPECT_EQ(fg_slots(0.0, 144.0), 0);
    EXPECT_EQ(fg_slots(1.0 / 60.0, 0.0), 0);
    EXPECT_EQ(fg_slots(10.0, 1000.0), 64);
    EXPECT_EQ(fg_plan_hz(0.0, 144.0), 144.0);
}

TEST(FgPlanTest, PlanFitsTheBudgetAndTheCeiling)
{
    const double p = 1.0 / 60.0;
    // Without an estimate: one frame when a third of the budget is free.
    EXPECT_EQ(fg_plan(p, 180.0, p * 0.85 * 2.0 / 3.0 - 1e-6, 0.0, 0.85, 15), 1);
    EXPECT_EQ(fg_plan(p, 180.0, p * 0.85 * 2.0 / 3.0 + 1e-6, 0.0, 0.85, 15), 0);
    // With an estimate: as many as fit, at most the slots less one and the ceiling.
    EXPECT_EQ(fg_plan(p, 240.0, 0.002, 0.003, 0.85, 15), 3);
    EXPECT_EQ(fg_plan(p, 240.0, 0.002, 0.005, 0.85, 15), 2);
    EXPECT_EQ(fg_plan(p, 240.0, 0.002, 0.0001, 0.85, 2), 2);
    EXPECT_EQ(fg_plan(p, 240.0, 0.002, 0.02, 0.85, 15), 0);
    EXPECT_EQ(fg_plan(p, 60.0, 0.0, 0.001, 0.85, 15), 0); // one present per frame: no room
    EXPECT_EQ(fg_plan(p, 240.0, 0.02, 0.001, 0.85, 15), 0); // the real frame takes it all
    EXPECT_EQ(fg_plan(p, 240.0, 0.0, 0.001, 0.85, 0), 0);
    EXPECT_EQ(fg_plan(p, 240.0, 0.0, std::nan(""), 0.85, 15), 1);
    EXPECT_EQ(fg_plan(p, 240.0, std::nan(""), 0.001, 0.85, 15), 0);
}

TEST(FgPlanTest, StepDueAndPhase)
{
    EXPECT_DOUBLE_EQ(fg_step_s(1.0 / 60.0, 144.0, 2), 1.0 / 144.0);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0.0, 2), 0.01);
    EXPECT_DOUBLE_EQ(fg_step_s(0.03, 0.0, 0), 0.03);
    EXPECT_DOUBLE_EQ(fg_step_s(-1.0, 0.0, 0), 0.0);
    // Keeps the rhythm while on time, restarts from now when late or unset.
    EXPECT_EQ(fg_next_due(1000, 1040, 100), 1100u);
    EXPECT_EQ(fg_next_due(1000, 1050, 100), 1150u);
    EXPECT_EQ(fg_next_due(0, 1040, 100), 1140u);
    EXPECT_EQ(fg_next_due(1100, 1040, 100), 1140u);
    EXPECT_DOUBLE_EQ(fg_clock_phase(400, 200, 1000), 0.6);
    EXPECT_EQ(fg_clock_phase(785, 200, 1000), 0.0); // exactly 0.985
    EXPECT_DOUBLE_EQ(fg_clock_phase(784, 200, 1000), 0.984);
    EXPECT_EQ(fg_clock_phase(5, 5, 0), 0.0);
}

TEST(FgPlanTest, BreakerBacksOffAndKeepsItsBackOffWhileBlocked)
{
    fg_breaker b;
    fg_breaker_init(&b, 0.5, 8.0, 2.0);
    EXPECT_EQ(fg_breaker_open(&b, 0.0), 1);
    fg_breaker_trip(&b, 10.0, "guest late");
    EXPECT_DOUBLE_EQ(b.open_until, 10.5);
    EXPECT_EQ(fg_breaker_open(&b, 10.49), 0);
    EXPECT_EQ(fg_breaker_open(&b, 10.5), 1);
    fg_breaker_trip(&b, 11.0, "queue backed up");
    EXPECT_DOUBLE_EQ(b.backoff, 1.0);
    EXPECT_DOUBLE_EQ(b.open_until, 12.0);
    fg_breaker_trip(&b, 11.5, "guest late"); // still blocked
    EXPECT_DOUBLE_EQ(b.backoff, 1.0);
    EXPECT_DOUBLE_EQ(b.open_until, 12.0);
    fg_breaker_trip(&b, 12.5, "guest late");
    EXPECT_DOUBLE_EQ(b.backoff, 2.0);
    EXPECT_DOUBLE_EQ(b.open_until, 14.5);
    EXPECT_EQ(b.trips, 4u);
    EXPECT_STREQ(b.last_trip, "guest late");
    // Long after the window the back-off starts over; it never passes max.
    fg_breaker_trip(&b, 100.0, "x");
    EXPECT_DOUBLE_EQ(b.backoff, 0.5);
    double t = 100.5;
    for (int i = 0; i < 8; ++i) {
        fg_breaker_trip(&b, t, "x");
        t = b.open_until;
    }
    EXPECT_DOUBLE_EQ(b.backoff, 8.0);
}

TEST(FgPlanTest, CostSmoothsSkipsColdSamplesAndClampsSpikes)
{
    fg_cost c;
    fg_cost_init(&c, 2.0, 16.0);
    EXPECT_EQ(fg_cost_estimate(&c, 0.0, 0.01), 0.0);
    fg_cost_cold(&c, 2);
    fg_cost_cold(&c, 1);
    fg_cost_add(&c, 0.5, 0.01);
    fg_cost_add(&c, 0.5, 0.01);
    fg_cost_add(&c, -1.0, 0.01);
    EXPECT_EQ(c.cold_skipped, 2u);
    EXPECT_EQ(c.samples, 0u);
    fg_cost_add(&c, 0.001, 0.01);
    EXPECT_DOUBLE_EQ(c.estimate, 0.001);
    fg_cost_add(&c, 0.002, 0.01);
    EXPECT_DOUBLE_EQ(c.estimate, 0.8 * 0.001 + 0.2 * 0.002);
    const double before = c.estimate;
    c.clamp_spikes = 1;
    fg_cost_add(&c, 1.0, 0.01);
    EXPECT_DOUBLE_EQ(c.estimate, 0.8 * before + 0.2 * 4.0 * before);
    EXPECT_EQ(c.samples, 3u);
}

// An estimate that stays over budget reports 0 once after 2 s, then after
// 4, 8 and 16 s, and every 16 s from then on, while each probe's sample is
// over budget too.
TEST(FgPlanTest, CostProbesAgainAtDoublingIntervals)
{
    fg_cost c;
    fg_cost_init(&c, 2.0, 16.0);
    const double budget = 0.005;
    fg_cost_add(&c, 0.01, budget);
    std::vector<double> probes;
    for (int ms = 0; ms <= 50000; ms += 10) {
        const double now = ms / 1000.0;
        if (fg_cost_estimate(&c, now, budget) == 0.0) {
            probes.push_back(now);
            fg_cost_add(&c, 0.01, budget);
        }
    }
    ASSERT_EQ(probes.size(), 5u);
    const double expect[] = {2.0, 6.0, 14.0, 30.0, 46.0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(probes[i], expect[i], 1e-9) << i;
    EXPECT_EQ(c.probes, 5u);
    // A probe within budget brings the interval back and the estimate in.
    fg_cost_estimate(&c, 62.0, budget);
    fg_cost_add(&c, 0.001, budget);
    EXPECT_DOUBLE_EQ(c.probe_interval, 2.0);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&c, 62.1, budget), 0.001);
    EXPECT_EQ(c.over_since, -1.0);
}

TEST(FgPlanTest, CeilingDropsOnTroubleAndClimbsOneStepPerRecovery)
{
    fg_ceiling c;
    fg_ceiling_init(&c, 15, 2.0);
    EXPECT_EQ(fg_ceiling_get(&c, 0.0), 15);
    fg_ceiling_trip(&c, 1, 10.0);
    EXPECT_EQ(fg_ceiling_get(&c, 10.0), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 11.9), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 12.0), 2);
    EXPECT_EQ(fg_ceiling_get(&c, 13.9), 2);
    EXPECT_EQ(fg_ceiling_get(&c, 16.0), 4);
    EXPECT_EQ(fg_ceiling_get(&c, 1000.0), 15);
    fg_ceiling_trip(&c, 5, 2000.0);
    EXPECT_EQ(c.ceiling, 4);
    fg_ceiling_trip(&c, 7, 2001.0); // above the ceiling: only the time moves
    EXPECT_EQ(c.ceiling, 4);
    EXPECT_EQ(fg_ceiling_get(&c, 2002.5), 4);
    EXPECT_EQ(fg_ceiling_get(&c, 2003.0), 5);
    fg_ceiling_trip(&c, 0, 3000.0);
    EXPECT_DOUBLE_EQ(c.last_trip_time, 2003.0);
}

TEST(FgPlanTest, PaceNoteSpotsLateFrames)
{
    fg_pace p{};
    const double period = 1.0 / 60.0, tol = 2.0 / 60.0;
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0.0, tol), 0);
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0, period, tol), 0);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + period, period, tol), 0);
    EXPECT_DOUBLE_EQ(p.next_due, 1.0 + 2 * period);
    // Three periods late is beyond the tolerance.
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 5 * period + 1e-6, period, tol), 1);
    EXPECT_DOUBLE_EQ(p.next_due, 1.0 + 6 * period + 1e-6);
    // Far early: the schedule restarts from now.
    EXPECT_EQ(fg_pace_note(&p, 0.5, period, tol), 0);
    EXPECT_DOUBLE_EQ(p.next_due, 0.5 + period);
}

} // namespace
