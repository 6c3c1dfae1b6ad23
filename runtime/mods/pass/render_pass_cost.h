// The per-pass cost estimate that limits a guest frame's render passes to a
// time budget: the median of three measured passes, then a smoothed average,
// measured afresh after a run of plans without a measured pass. Plain
// computation over the renderer's record.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct RenderPassCostEstimator {
    double estimate;
    double samples[3];         // the first three of a measurement
    uint32_t sample_count;     // 0..3
    uint32_t skip_count;       // samples discarded after a display-state change
    uint32_t plans;            // plans since the last taken sample
    uint32_t remeasure_period; // plans between re-measurements; 0: 30
    double previous_estimate;  // the estimate before a re-measurement
} RenderPassCostEstimator;

// 0.75 old + 0.25 sample (the sample when old is not positive); a negative
// or non-finite sample leaves old.
double render_pass_ema(double old, double sample);
// Adds a measured pass cost; changed marks a pass right after a display-state
// change, of which up to 8 in a row are not taken.
void render_pass_cost_add(RenderPassCostEstimator *estimator, double sample, int changed);
// The estimate once three samples exist, else 0.
double render_pass_cost_estimate(const RenderPassCostEstimator *estimator);
// Counts a plan; 1 when it is time to measure afresh (the samples are then
// dropped and the renderer plans again without an estimate).
int render_pass_cost_note_plan(RenderPassCostEstimator *estimator);
// The time the passes may take: (free + used) x factor (at most 1), at most
// limit; 0 when limit or factor is not positive or a value is not finite.
double render_pass_budget(double free, double used, double limit, double factor);
}
