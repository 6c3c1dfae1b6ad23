// Render-pass phase planning, phase selection and generation slots (see
// render_pass_plan.h).
#include "render_pass_plan.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPhaseFloor = 1.0 / 64.0; // a pass this close to the last present shows nothing new
constexpr double kSnap = 1.0 / 256.0;      // a blend weight this close to an end shows that image alone
constexpr double kQ16 = 65536.0;
constexpr double kMaxGenPosition = 4.0;    // durations after which a generation has expired
// Candidate times after the first that may still fall below the phase
// floor through rounding.
constexpr int kFloorSlack = 4;

bool positive(double v)
{
    return std::isfinite(v) && v > 0;
}

bool valid_request(const RenderPassPlanRequest *r)
{
    return r->max_passes > 0 && positive(r->window_length) && positive(r->pass_interval) &&
           std::isfinite(r->anchor) && std::isfinite(r->window_start) && std::isfinite(r->cost_estimate) &&
           std::isfinite(r->budget);
}

// The first candidate time strictly after the window start and at or past
// the phase floor, stepping from the anchor by whole intervals.
double first_time(const RenderPassPlanRequest *r)
{
    const double start = r->window_start, interval = r->pass_interval;
    double t = r->anchor;
    if (t <= start)
        t += (std::floor((start - t) / interval) + 1) * interval;
    if (t <= start) // rounding left it on the start
        t += interval;
    const double floor_gap = kPhaseFloor * r->window_length - (t - start);
    if (floor_gap > 0)
        t += std::ceil(floor_gap / interval) * interval;
    return t;
}

// The candidate phases (window fractions in [1/64, 1)) in time order.
uint32_t find_candidates(const RenderPassPlanRequest *r, double *out)
{
    const double start = r->window_start, window = r->window_length;
    double t = first_time(r);
    uint32_t count = 0;
    for (int step = 0; count < RENDER_PASS_MAX_CANDIDATES && step < RENDER_PASS_MAX_CANDIDATES + kFloorSlack;
         ++step, t += r->pass_interval) {
        if (!(t < start + window) || t <= start)
            break;
        const double phase = (t - start) / window;
        if (phase >= 1)
            break;
        if (phase >= kPhaseFloor)
            out[count++] = phase;
    }
    return count;
}

// How many passes the budget pays for (the request's budget is not negative).
double affordable(const RenderPassPlanRequest *r)
{
    if (r->cost_estimate > 0)
        return std::floor(r->budget / r->cost_estimate);
    return r->budget > 0 ? 1 : 0;
}

uint32_t pass_count(const RenderPassPlanRequest *r, uint32_t candidates)
{
    uint32_t n = std::min<uint32_t>({candidates, r->max_passes, RENDER_PASS_MAX_PASSES});
    if (r->budget >= 0)
        n = static_cast<uint32_t>(std::clamp(affordable(r), 0.0, static_cast<double>(n)));
    return n;
}

uint32_t to_q16(double phase)
{
    return static_cast<uint32_t>(std::clamp(std::floor(phase * kQ16 + 0.5), 1.0, kQ16 - 1));
}

void select_alone(uint32_t index, uint32_t *lo, uint32_t *hi, double *weight)
{
    *lo = *hi = index;
    *weight = 0;
}

// The selection at the Q16 position p over entries sorted ascending.
void select_at(const uint32_t *entries, uint32_t count, double p, uint32_t *lo, uint32_t *hi, double *weight)
{
    if (p <= entries[0])
        return select_alone(0, lo, hi, weight);
    uint32_t i = 1;
    while (i < count && !(entries[i] > p))
        ++i;
    if (i == count)
        return select_alone(count - 1, lo, hi, weight);
    const double a = entries[i - 1], b = entries[i];
    const double w = b > a ? (p - a) / (b - a) : 0;
    if (w <= kSnap)
        return select_alone(i - 1, lo, hi, weight);
    if (w >= 1 - kSnap)
        return select_alone(i, lo, hi, weight);
    *lo = i - 1;
    *hi = i;
    *weight = w;
}

bool select_args_ok(const uint32_t *entries, uint32_t count, double t, const uint32_t *lo, const uint32_t *hi,
                    const double *weight)
{
    return entries && count > 0 && std::isfinite(t) && lo && hi && weight;
}

bool marked(uint32_t mask, uint32_t slot)
{
    return (mask >> slot) & 1u;
}

uint32_t slots(uint32_t count)
{
    return std::min<uint32_t>(count, RENDER_PASS_MAX_GENERATIONS);
}

// Among the slots the mask marks, the one with the smallest stamp.
int oldest(uint32_t mask, const uint64_t *stamps, uint32_t count)
{
    int best = -1;
    for (uint32_t i = 0; i < slots(count); ++i)
        if (marked(mask, i) && (best < 0 || stamps[i] < stamps[best]))
            best = static_cast<int>(i);
    return best;
}

// The bits of every slot but current.
uint32_t all_but(int32_t current, uint32_t count)
{
    const uint32_t n = slots(count);
    uint32_t mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
    if (current >= 0 && current < 32)
        mask &= ~(1u << current);
    return mask;
}

} // namespace

extern "C" {

uint32_t render_pass_plan_phases(const RenderPassPlanRequest *request, uint32_t *phases, uint32_t *candidates)
{
    if (candidates)
        *candidates = 0;
    if (!request || !phases || !valid_request(request))
        return 0;
    double found[RENDER_PASS_MAX_CANDIDATES];
    const uint32_t count = find_candidates(request, found);
    if (count == 0)
        return 0;
    if (candidates)
        *candidates = count;
    const uint32_t n = pass_count(request, count);
    uint32_t written = 0;
    int64_t previous = -1;
    for (uint32_t k = 0; k < n; ++k) {
        // Every candidate when all fit; else n spread evenly over them.
        const int64_t index = n == count ? k
                                         : std::min<int64_t>(static_cast<int64_t>((k + 0.5) * count / n),
                                                             static_cast<int64_t>(count) - 1);
        if (index == previous)
            continue;
        previous = index;
        phases[written++] = to_q16(found[index]);
    }
    return written;
}

int render_pass_select(const uint32_t *phases, uint32_t count, double t, uint32_t *lo, uint32_t *hi,
                       double *weight)
{
    if (!select_args_ok(phases, count, t, lo, hi, weight))
        return 0;
    select_at(phases, count, t * kQ16, lo, hi, weight);
    return 1;
}

int render_pass_gen_select(const uint32_t *positions, uint32_t count, double x, uint32_t *lo, uint32_t *hi,
                           double *weight)
{
    return render_pass_gen_select_mode(positions, count, x, 0, lo, hi, weight);
}

int render_pass_gen_select_mode(const uint32_t *positions, uint32_t count, double x, int hold, uint32_t *lo,
                                uint32_t *hi, double *weight)
{
    if (!select_args_ok(positions, count, x, lo, hi, weight) || x > kMaxGenPosition)
        return 0;
    select_at(positions, count, x * kQ16, lo, hi, weight);
    if (hold)
        select_alone(*lo, lo, hi, weight);
    return 1;
}

int render_pass_generation_oldest(uint32_t mask, const uint64_t *stamps, uint32_t count)
{
    return stamps ? oldest(mask, stamps, count) : -1;
}

int render_pass_generation_write(int32_t current, uint32_t mask, const uint64_t *stamps, uint32_t count)
{
    if (!stamps)
        return -1;
    const uint32_t others = all_but(current, count);
    for (uint32_t i = 0; i < slots(count); ++i)
        if (marked(others, i) && !marked(mask, i))
            return static_cast<int>(i);
    return oldest(others, stamps, count);
}

int render_pass_gen_flip_matches(int flip, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t c0,
                                 int32_t c1, int32_t c2, int32_t c3, int32_t c4)
{
    if (s2 != c2 || s3 != c3 || s4 != c4)
        return 0;
    const bool same_origin = s0 == c0 && s1 == c1;
    return flip ? !same_origin : same_origin;
}
}
