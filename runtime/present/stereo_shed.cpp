// The stereo shed policy (see stereo_shed.h).
#include "stereo_shed.h"

#include "core/base/psx_env.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A variable's text when it is set and not empty.
const char *env_value(const char *name)
{
    const char *text = psx_env_text(name);
    return text && *text ? text : nullptr;
}

// The average and streak_start_ms are left alone: should_shed stamps a new start when it next
// turns shedding on.
void end_shedding(StereoShedPolicy *p)
{
    p->shedding = 0;
    p->streak_sheds = 0;
}

// A clock that steps back gives 0 instead of wrapping to a huge unsigned difference.
uint64_t since(uint64_t now, uint64_t start)
{
    return now >= start ? now - start : 0;
}

} // namespace

void stereo_shed_policy_init(StereoShedPolicy *p)
{
    if (!p)
        return;
    *p = StereoShedPolicy{};
    p->enabled = 1;
    p->probe_ms = 250.0;
    p->max_streak = 8;
    p->hysteresis = 0.9;
}

void stereo_shed_policy_configure_from_env(StereoShedPolicy *p)
{
    if (!p)
        return;
    // Read without env_value, so an empty text counts as set and turns the policy off, as does any
    // text starting with 0.
    if (const char *v = psx_env_text("PSX_STEREO_SHED"))
        p->enabled = *v && *v != '0' ? 1 : 0;
    if (const char *v = env_value("PSX_STEREO_SHED_PROBE_MS")) {
        char *end = nullptr;
        const double ms = std::strtod(v, &end);
        // The negated comparison also catches NaN. Text that is no number gives the lower limit of
        // 10, not the default of 250.
        p->probe_ms = end == v || !(ms >= 10.0) ? 10.0 : std::min(ms, 5000.0);
    }
    // Base 0 accepts decimal, hex and octal; text without a number reads as 0 and becomes 1.
    if (const char *v = env_value("PSX_STEREO_SHED_MAX_STREAK"))
        p->max_streak = static_cast<int32_t>(std::clamp(std::strtol(v, nullptr, 0), 1L, 240L));
    if (const char *v = env_value("PSX_STEREO_SHED_HYSTERESIS")) {
        char *end = nullptr;
        const double h = std::strtod(v, &end);
        p->hysteresis = end == v || !(h >= 0.5) ? 0.5 : std::min(h, 1.0);
    }
}

void stereo_shed_policy_set_budget(StereoShedPolicy *p, double ms)
{
    if (p)
        p->budget_ms = ms > 0 ? ms : 0;
}

void stereo_shed_policy_reset(StereoShedPolicy *p)
{
    if (!p)
        return;
    p->avg_ms = 0;
    p->shedding = 0;
    p->resample = 0;
    p->streak_sheds = 0;
    p->streak_start_ms = 0;
    p->pairs = 0;
}

int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now_ms)
{
    if (!p || !p->enabled)
        return 0;
    // With a budget of 10 and hysteresis of 0.9, an average above 10 starts shedding and one below
    // 9 stops it. From 9 to 10 the current state holds, so the policy doesn't flip on small
    // changes.
    if (p->avg_ms > p->budget_ms) {
        if (!p->shedding) {
            p->shedding = 1;
            p->streak_sheds = 0;
            p->streak_start_ms = now_ms;
        }
    } else if (p->avg_ms < p->budget_ms * p->hysteresis) {
        end_shedding(p);
        return 0;
    } else if (!p->shedding) {
        return 0;
    }
    if (p->streak_sheds < static_cast<uint32_t>(p->max_streak) &&
        since(now_ms, p->streak_start_ms) < static_cast<uint64_t>(p->probe_ms)) {
        ++p->streak_sheds;
        ++p->total_sheds;
        return 1;
    }
    // The streak ran out: this pair is rendered as a probe.
    p->resample = 1;
    // Shedding stays on with a fresh streak, so if the probe is still too dear the next call sheds
    // again at once.
    p->streak_sheds = 0;
    p->streak_start_ms = now_ms;
    return 0;
}

void stereo_shed_policy_note_pair(StereoShedPolicy *p, double cost_ms, uint64_t now_ms, int published)
{
    if (!p)
        return;
    const double cost = std::max(0.0, cost_ms);
    // No costs arrive while pairs are shed, so the average is stale. With an average of 20 and a
    // probe of 8, smoothing would give 18.8 and keep shedding; replacing it gives 8.
    if (p->resample) {
        p->resample = 0;
        p->avg_ms = cost;
        if (cost <= p->budget_ms)
            end_shedding(p);
    } else {
        // The first pair after a reset seeds the average, which would otherwise climb slowly from
        // 0.
        p->avg_ms = p->pairs ? 0.9 * p->avg_ms + 0.1 * cost : cost;
    }
    ++p->pairs;
    // Unpublished pairs still count towards the average but don't refresh the pair age.
    if (published) {
        p->last_pair_ms = now_ms;
        p->have_pair = 1;
    }
}

uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p)
{
    return p ? p->streak_sheds : 0;
}

uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now_ms)
{
    if (!p || !p->shedding || now_ms < p->streak_start_ms)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(now_ms - p->streak_start_ms, UINT32_MAX));
}

double stereo_shed_policy_avg_ms(const StereoShedPolicy *p)
{
    return p ? p->avg_ms : 0;
}

uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now_ms)
{
    return p && p->have_pair ? since(now_ms, p->last_pair_ms) : 0;
}
