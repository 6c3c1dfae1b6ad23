// The render-pass cost model (see render_pass_cost.h).
#include "render_pass_cost.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kSamples = 3;
constexpr uint32_t kMaxSkips = 8;           // changed samples not taken in a row
constexpr uint32_t kDefaultPeriod = 30;     // plans between re-measurements
constexpr uint32_t kFirstBackoff = 60;      // the period after a re-measurement that found no drop
constexpr uint32_t kBackoffCap = 480;       // the period doubles from at most this
constexpr double kDropShare = 0.75;         // a median this far below the old estimate restores the default

bool valid_sample(double sample)
{
    return std::isfinite(sample) && sample >= 0;
}

double median3(const double *s)
{
    return std::max(std::min(s[0], s[1]), std::min(std::max(s[0], s[1]), s[2]));
}

// A re-measurement that finds the cost dropped goes back to the default
// period; one that does not waits twice as long before the next.
void adapt_period(RenderPassCostEstimator *e)
{
    if (e->estimate <= kDropShare * e->previous_estimate)
        e->remeasure_period = 0;
    else if (e->remeasure_period == 0)
        e->remeasure_period = kFirstBackoff;
    else
        e->remeasure_period = 2 * std::min(e->remeasure_period, kBackoffCap);
}

void take_sample(RenderPassCostEstimator *e, double sample)
{
    e->samples[e->sample_count++] = sample;
    if (e->sample_count < kSamples)
        return;
    e->estimate = median3(e->samples);
    if (e->previous_estimate > 0)
        adapt_period(e);
    e->previous_estimate = 0;
}

} // namespace

extern "C" {

double render_pass_ema(double old, double sample)
{
    if (!valid_sample(sample))
        return old;
    return old > 0 ? 0.75 * old + 0.25 * sample : sample;
}

void render_pass_cost_add(RenderPassCostEstimator *estimator, double sample, int changed)
{
    if (!estimator || !valid_sample(sample))
        return;
    if (changed && estimator->skip_count < kMaxSkips) {
        ++estimator->skip_count;
        return;
    }
    estimator->skip_count = 0;
    estimator->plans = 0;
    if (estimator->sample_count >= kSamples)
        estimator->estimate = render_pass_ema(estimator->estimate, sample);
    else
        take_sample(estimator, sample);
}

double render_pass_cost_estimate(const RenderPassCostEstimator *estimator)
{
    return estimator && estimator->sample_count >= kSamples ? estimator->estimate : 0;
}

int render_pass_cost_note_plan(RenderPassCostEstimator *estimator)
{
    if (!estimator || estimator->sample_count < kSamples)
        return 0;
    const uint32_t period = estimator->remeasure_period ? estimator->remeasure_period : kDefaultPeriod;
    if (++estimator->plans < period)
        return 0;
    estimator->previous_estimate = estimator->estimate;
    estimator->sample_count = 0;
    estimator->skip_count = 0;
    estimator->plans = 0;
    return 1;
}

double render_pass_budget(double free, double used, double limit, double factor)
{
    if (!std::isfinite(free) || !std::isfinite(used) || !std::isfinite(limit) || !std::isfinite(factor) ||
        limit <= 0 || factor <= 0)
        return 0;
    return std::min(limit, (std::max(free, 0.0) + std::max(used, 0.0)) * std::min(factor, 1.0));
}
}
