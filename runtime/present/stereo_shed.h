// The stereo shed policy: decides when the mod runtime's stereo-pair
// rendering may skip a pair to stay within its time budget. While the
// smoothed cost of a rendered pair stays above the budget it sheds a streak
// of pairs (at most max_streak, for at most probe_ms), then renders one
// probe pair whose cost replaces the average; shedding ends once the
// average falls below budget x hysteresis, or a probe fits the budget.
// One policy per render-pass session, used by the render-pass code only.
#pragma once
#include <stdint.h>

struct StereoShedPolicy {
    int32_t enabled;   // default 1
    double budget_ms;  // 0: none
    double probe_ms;   // longest streak before a probe pair (default 250)
    int32_t max_streak; // most pairs shed in a row (default 8)
    double hysteresis; // shedding stops below budget x hysteresis (default 0.9)
    double avg_ms;     // smoothed cost of a rendered pair
    int32_t shedding;
    int32_t resample;  // the next noted cost replaces the average
    uint32_t streak_sheds;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms; // of the last published pair
    int32_t have_pair;
    uint64_t pairs;       // noted since the last reset
    uint64_t total_sheds; // since initialisation
};

// Every operation does nothing (or returns 0) for a null policy.
void stereo_shed_policy_init(StereoShedPolicy *p);
// PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS (10..5,000),
// PSX_STEREO_SHED_MAX_STREAK (1..240) and PSX_STEREO_SHED_HYSTERESIS
// (0.5..1.0), each when set.
void stereo_shed_policy_configure_from_env(StereoShedPolicy *p);
void stereo_shed_policy_set_budget(StereoShedPolicy *p, double ms);
// Forgets the average and the streak; configuration, budget, the last pair
// and total_sheds stay.
void stereo_shed_policy_reset(StereoShedPolicy *p);
// 1 when the pair asked for at now_ms should be skipped.
int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now_ms);
// A rendered pair cost cost_ms (published: it was shown).
void stereo_shed_policy_note_pair(StereoShedPolicy *p, double cost_ms, uint64_t now_ms, int published);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy *p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now_ms);
