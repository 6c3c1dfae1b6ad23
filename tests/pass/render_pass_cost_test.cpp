// The render-pass cost model: the median of three samples then a smoothed
// average, the samples skipped after a display-state change, the periodic
// re-measurement with its back-off, and the pass budget.
#include "mods/pass/render_pass_cost.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Feeds hand-picked samples and plan calls to the cost model and checks the exact numbers that
// come back. An estimator starts zero-initialised, and an estimate of 0 means there is none yet.
// Samples build the estimate, while counted plans eventually discard it, so that the next three
// samples must form a new one. The tests therefore depend on the order in which samples and plans
// are mixed.
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(RenderPassCostTest, Ema)
{
    // The old average weighs three quarters: 0.75 * 8 + 0.25 * 4 = 7. An old value of zero or less
    // counts as no average, so the sample is returned as it is, but a sample of 0 is valid and
    // pulls 8 down to 6.
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 4), 7);
    EXPECT_DOUBLE_EQ(render_pass_ema(0, 4), 4);
    EXPECT_DOUBLE_EQ(render_pass_ema(-1, 4), 4);
    EXPECT_DOUBLE_EQ(render_pass_ema(8, 0), 6);
    for (double bad : {-1.0, kNan, kInf, -kInf})
        EXPECT_DOUBLE_EQ(render_pass_ema(8, bad), 8) << bad;
}

TEST(RenderPassCostTest, MedianOfThreeThenSmoothed)
{
    RenderPassCostEstimator e{};
    render_pass_cost_add(&e, 5, 0);
    render_pass_cost_add(&e, 9, 0);
    EXPECT_EQ(render_pass_cost_estimate(&e), 0.0);
    render_pass_cost_add(&e, 7, 0);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 7);
    render_pass_cost_add(&e, 11, 0);
    // The fourth sample is smoothed into the median: 0.75 * 7 + 0.25 * 11 = 8.
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 8);
    // Bad samples are not taken.
    for (double bad : {-1.0, kNan, kInf})
        render_pass_cost_add(&e, bad, 0);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 8);
    EXPECT_EQ(render_pass_cost_estimate(nullptr), 0.0);
    render_pass_cost_add(nullptr, 1, 0);
}

TEST(RenderPassCostTest, MedianIgnoresOrder)
{
    const double orders[][3] = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, {3, 1, 2}, {1, 3, 2}, {2, 1, 3}};
    for (const auto &o : orders) {
        RenderPassCostEstimator e{};
        for (double s : o)
            render_pass_cost_add(&e, s, 0);
        EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 2) << o[0] << o[1] << o[2];
    }
}

TEST(RenderPassCostTest, EightChangedSamplesAreSkippedAndTheNinthTaken)
{
    RenderPassCostEstimator e{};
    for (double s : {4.0, 4.0, 4.0})
        render_pass_cost_add(&e, s, 0);
    for (int i = 0; i < 8; ++i)
        render_pass_cost_add(&e, 100, 1);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 4);
    EXPECT_EQ(e.skip_count, 8u);
    // The flag is still set, yet this sample is taken, so a display state that keeps changing
    // cannot freeze the estimate: 0.75 * 4 + 0.25 * 100 = 28.
    render_pass_cost_add(&e, 100, 1);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 28);
    EXPECT_EQ(e.skip_count, 0u);
    // A taken sample starts the count again.
    render_pass_cost_add(&e, 100, 1);
    EXPECT_DOUBLE_EQ(render_pass_cost_estimate(&e), 28);
}

// Runs plans until one asks for a re-measurement; their number.
int plans_until_remeasure(RenderPassCostEstimator &e)
{
    // The count includes the plan that fires, and firing drops the estimate. The bound ends the
    // loop when no estimate exists, since plans are not counted then.
    for (int n = 1; n <= 10000; ++n)
        if (render_pass_cost_note_plan(&e))
            return n;
    return -1;
}

// Gives exactly the cost only when the estimator holds no estimate; otherwise the three samples
// would be smoothed into the old one.
void measure(RenderPassCostEstimator &e, double cost)
{
    for (int i = 0; i < 3; ++i)
        render_pass_cost_add(&e, cost, 0);
}

TEST(RenderPassCostTest, RemeasurementBacksOffUntilTheCostDrops)
{
    RenderPassCostEstimator e{};
    EXPECT_EQ(render_pass_cost_note_plan(&e), 0); // no estimate: nothing counted
    EXPECT_EQ(e.plans, 0u);
    measure(e, 10);
    EXPECT_EQ(plans_until_remeasure(e), 30);
    EXPECT_EQ(render_pass_cost_estimate(&e), 0.0); // planned again without an estimate
    EXPECT_DOUBLE_EQ(e.previous_estimate, 10);
    // Each re-measurement that finds the cost still at 10 doubles the period, up to 960.
    const int periods[] = {60, 120, 240, 480, 960, 960};
    for (int period : periods) {
        measure(e, 10);
        EXPECT_EQ(e.remeasure_period, static_cast<uint32_t>(period));
        EXPECT_EQ(e.previous_estimate, 0.0);
        EXPECT_EQ(plans_until_remeasure(e), period);
    }
    measure(e, 7.5); // at most 0.75 of 10: back to the default
    EXPECT_EQ(e.remeasure_period, 0u);
    EXPECT_EQ(plans_until_remeasure(e), 30);
}

TEST(RenderPassCostTest, ATakenSampleRestartsThePlanCount)
{
    RenderPassCostEstimator e{};
    measure(e, 10);
    for (int i = 0; i < 29; ++i)
        ASSERT_EQ(render_pass_cost_note_plan(&e), 0);
    render_pass_cost_add(&e, 10, 1); // skipped: the count goes on
    EXPECT_EQ(render_pass_cost_note_plan(&e), 1);
    measure(e, 10);
    for (int i = 0; i < 59; ++i)
        ASSERT_EQ(render_pass_cost_note_plan(&e), 0);
    // Taken after 59 of 60 plans, this sample makes the full period start over.
    render_pass_cost_add(&e, 10, 0);
    EXPECT_EQ(plans_until_remeasure(e), 60);
}

TEST(RenderPassCostTest, BudgetClamps)
{
    struct Case {
        double free, used, limit, factor, budget;
    };
    // Negative free or used time counts as 0, a factor above 1 acts as 1 (4 + 2 stays 6), and any
    // non-finite input gives 0, even an infinite limit.
    const Case cases[] = {
        {4, 2, 100, 0.5, 3},   {4, 2, 100, 2, 6},     {4, 2, 5, 1, 5},    {-4, 2, 100, 1, 2},
        {4, -2, 100, 1, 4},    {4, 2, 0, 1, 0},       {4, 2, -1, 1, 0},   {4, 2, 100, 0, 0},
        {4, 2, 100, -1, 0},    {kNan, 2, 100, 1, 0},  {4, kInf, 100, 1, 0}, {4, 2, kInf, 1, 0},
        {4, 2, 100, kNan, 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(render_pass_budget(c.free, c.used, c.limit, c.factor), c.budget)
            << c.free << " " << c.used << " " << c.limit << " " << c.factor;
}

} // namespace
