// Frame-generation planning: slot counts, the generated-frame count, present
// timing, and the breaker, cost estimator, ceiling and pace note.
#include "fg_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kFullPhase = 0.985; // a refresh this late in the interval belongs to the next real frame
constexpr int kMaxSlots = 64;
constexpr double kNever = -1e30;

} // namespace

extern "C" {

int fg_slots(double period, double refresh_hz)
{
    if (!(period > 0.0) || !(refresh_hz > 0.0))
        return 0;
    const double refreshes = period * refresh_hz;
    for (int k = 1; k < kMaxSlots; ++k)
        if (k / refreshes >= kFullPhase)
            return k;
    return kMaxSlots;
}

double fg_plan_hz(double period, double refresh_hz)
{
    if (!(period > 0.0) || !(refresh_hz > 0.0))
        return refresh_hz;
    return fg_slots(period, refresh_hz) / period;
}

int fg_plan(double period, double plan_hz, double real_cost, double gen_cost, double share, int ceiling)
{
    if (!(plan_hz > 0.0) || !(period > 0.0) || ceiling <= 0)
        return 0;
    const double presents = std::floor(plan_hz * period + 0.5);
    if (!(presents >= 2.0))
        return 0;
    const double room = std::min(presents - 1.0, static_cast<double>(ceiling));
    const double budget = period * share;
    const double avail = budget - std::max(real_cost, 0.0);
    if (!(avail > 0.0))
        return 0;
    if (!(gen_cost > 0.0))
        return avail >= budget / 3.0 ? 1 : 0;
    const double fits = std::floor(avail / gen_cost);
    if (!(fits > 0.0))
        return 0;
    return static_cast<int>(std::min(room, fits));
}

double fg_step_s(double period, double refresh_hz, int n)
{
    if (refresh_hz > 0.0)
        return 1.0 / refresh_hz;
    if (n > 0 && period > 0.0)
        return period / (n + 1);
    return std::max(period, 0.0);
}

uint64_t fg_next_due(uint64_t prev_due, uint64_t now, uint64_t step)
{
    if (prev_due != 0 && prev_due <= now && now - prev_due < step / 2)
        return prev_due + step;
    return now + step;
}

double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval)
{
    if (interval == 0)
        return 0.0;
    const double x = (static_cast<double>(elapsed) + static_cast<double>(step)) / static_cast<double>(interval);
    return x < kFullPhase ? x : 0.0;
}

void fg_breaker_init(fg_breaker *b, double initial, double max, double window)
{
    std::memset(b, 0, sizeof *b);
    b->initial = initial;
    b->max = max;
    b->window = window;
    b->open_until = kNever;
    b->last_end = kNever;
}

void fg_breaker_trip(fg_breaker *b, double now, const char *reason)
{
    b->trips += 1;
    b->last_trip = reason;
    if (b->open_until > now)
        return;
    if (b->backoff > 0.0 && now - b->last_end <= b->window)
        b->backoff = std::min(b->backoff * 2.0, b->max);
    else
        b->backoff = b->initial;
    b->open_until = b->last_end = now + b->backoff;
}

int fg_breaker_open(const fg_breaker *b, double now)
{
    return now >= b->open_until ? 1 : 0;
}

void fg_cost_init(fg_cost *c, double interval_initial, double interval_max)
{
    std::memset(c, 0, sizeof *c);
    c->interval_initial = interval_initial;
    c->interval_max = interval_max;
    c->probe_interval = interval_initial;
    c->over_since = -1.0;
}

void fg_cost_cold(fg_cost *c, int n)
{
    c->cold_left = std::max(c->cold_left, n);
}

void fg_cost_add(fg_cost *c, double sample, double budget)
{
    if (!(sample > 0.0))
        return;
    if (c->cold_left > 0) {
        c->cold_left -= 1;
        c->cold_skipped += 1;
        return;
    }
    c->samples += 1;
    if (c->probing) {
        // A probe's sample replaces the estimate outright; a failed probe
        // waits twice as long before the next.
        c->estimate = sample;
        c->probing = 0;
        if (budget > 0.0 && sample > budget)
            c->probe_interval = std::min(c->probe_interval * 2.0, c->interval_max);
        else
            c->probe_interval = c->interval_initial;
    } else if (c->estimate > 0.0) {
        const double s = c->clamp_spikes ? std::min(sample, 4.0 * c->estimate) : sample;
        c->estimate = 0.8 * c->estimate + 0.2 * s;
    } else {
        c->estimate = sample;
    }
    if (budget <= 0.0 || sample <= budget)
        c->over_since = -1.0;
}

double fg_cost_estimate(fg_cost *c, double now, double budget)
{
    if (!(c->estimate > 0.0))
        return 0.0;
    if (c->probing) {
        if (now - c->probe_start < c->probe_interval)
            return c->estimate;
        c->probing = 0;
        c->over_since = now;
    }
    if (budget > 0.0 && c->estimate > budget) {
        if (c->over_since < 0.0) {
            c->over_since = now;
            return c->estimate;
        }
        if (now - c->over_since >= c->probe_interval) {
            c->over_since = c->probe_start = now;
            c->probing = 1;
            c->probes += 1;
            return 0.0;
        }
        return c->estimate;
    }
    c->over_since = -1.0;
    return c->estimate;
}

void fg_ceiling_init(fg_ceiling *c, int max, double recover_s)
{
    c->ceiling = c->max = max;
    c->last_trip_time = kNever;
    c->recover_s = recover_s;
}

void fg_ceiling_trip(fg_ceiling *c, int n, double now)
{
    if (n <= 0)
        return;
    const int k = n <= 2 ? 2 : n;
    if (c->ceiling >= k)
        c->ceiling = k - 1;
    c->last_trip_time = now;
}

int fg_ceiling_get(fg_ceiling *c, double now)
{
    while (c->ceiling < c->max && now - c->last_trip_time >= c->recover_s) {
        c->ceiling += 1;
        c->last_trip_time = c->last_trip_time < -1e29 ? now : c->last_trip_time + c->recover_s;
    }
    return c->ceiling;
}

int fg_pace_note(fg_pace *p, double now, double period, double tolerance)
{
    if (!(period > 0.0))
        return 0;
    if (!p->started) {
        p->started = 1;
        p->next_due = now + period;
        return 0;
    }
    if (now > p->next_due + tolerance) {
        p->next_due = now + period;
        return 1;
    }
    p->next_due = now < p->next_due - period ? now + period : p->next_due + period;
    return 0;
}
}
