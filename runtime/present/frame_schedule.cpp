// Temporal blending's present schedule and the guest frame-flip tracker.
#include "frame_schedule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Present slots are laid over successive source intervals, and guest flips are turned into the
// part of a guest frame that each vblank covers. A begin call places the interval; slots are then
// taken either with next, which advances by itself, or with due followed by consume. The phase
// range from frame_flip_tracker_vblank can be passed to begin_phase, which scales the alpha of
// each slot into it. All state lives in the caller's structs, and a slot length of zero means
// idle.
constexpr double kMaxRateHz = 1000.0;
constexpr double kResyncIntervals = 4.0; // an interval that ended longer ago starts afresh
constexpr uint32_t kMaxPerFlip = 4;
constexpr uint32_t kMaxSince = 0xFFFF;

// A target at or above the source rate keeps a slot no longer than the interval. A zero frequency
// would give intervals without length.
bool rates_usable(uint64_t freq, double source_hz, double target_hz)
{
    return freq != 0 && std::isfinite(source_hz) && std::isfinite(target_hz) && source_hz >= 1.0 &&
           source_hz <= kMaxRateHz && target_hz <= kMaxRateHz && source_hz <= target_hz;
}

// The new interval follows the previous one seamlessly when that one ends
// near now; otherwise it starts at now.
void place_interval(FrameInterpolationSchedule *s, double now, double src, double slot)
{
    const double prev_end = s->end;
    // The old end may lie up to one interval ahead of now or four behind it. With src 100 and an
    // old end of 1000, any now from 900 to 1400 continues at 1000; next is then kept, so the slot
    // rhythm runs on across the border.
    if (prev_end > 0.0 && prev_end <= now + src && now - prev_end <= kResyncIntervals * src) {
        s->start = prev_end;
        s->end = prev_end + src;
        return;
    }
    s->start = now;
    s->end = now + src;
    // A fresh start puts the first slot one slot length after now, not at now.
    s->next = now + slot;
}

} // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *sched)
{
    if (sched)
        *sched = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule *sched, uint64_t now, uint64_t freq,
                                       double source_hz, double target_hz)
{
    return frame_interpolation_schedule_begin_phase(sched, now, freq, source_hz, target_hz, 0.0, 1.0);
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *sched, uint64_t now, uint64_t freq,
                                             double source_hz, double target_hz, double phase_lo, double phase_hi)
{
    if (!sched)
        return 0;
    if (!rates_usable(freq, source_hz, target_hz)) {
        frame_interpolation_schedule_reset(sched);
        return 0;
    }
    const double src = static_cast<double>(freq) / source_hz;
    const double slot = static_cast<double>(freq) / target_hz;
    if (src < 1.0 || slot < 1.0) {
        frame_interpolation_schedule_reset(sched);
        return 0;
    }
    const double at = static_cast<double>(now);
    place_interval(sched, at, src, slot);
    sched->interval_end = sched->end;
    sched->slot = slot;
    sched->phase_lo = std::clamp(phase_lo, 0.0, 1.0);
    sched->phase_hi = std::max(sched->phase_lo, std::clamp(phase_hi, 0.0, 1.0));
    // Drops slots that were missed by a full slot length, so a late begin does not cause a burst
    // of presents.
    while (at >= sched->next + slot)
        sched->next += slot;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule *sched, uint64_t now, uint64_t *tick, float *alpha)
{
    // The half tick absorbs rounding from repeated additions, so a slot meant to fall on the end
    // still counts. At 1000 ticks per second, 50 to 100 Hz from tick 1000 gives slots 1010 and
    // 1020 with alpha 0.5 and 1.0, then none.
    if (!sched || sched->slot <= 0.0 || sched->next > sched->interval_end + 0.5)
        return 0;
    double t = sched->next;
    sched->next += sched->slot;
    // A late slot moves up to now but not past the interval's end, so alpha follows the time
    // really shown.
    t = std::min(std::max(t, static_cast<double>(now)), sched->interval_end);
    const double frac = sched->end > sched->start ? (t - sched->start) / (sched->end - sched->start) : 1.0;
    if (tick)
        *tick = static_cast<uint64_t>(t + 0.5);
    if (alpha)
        *alpha = static_cast<float>(
            std::clamp(sched->phase_lo + (sched->phase_hi - sched->phase_lo) * frac, 0.0, 1.0));
    return 1;
}

int frame_interpolation_schedule_due(FrameInterpolationSchedule *sched, uint64_t now, double limit, uint64_t *tick)
{
    if (!sched || sched->slot <= 0.0 || sched->next <= 0.0)
        return 0;
    const double at = static_cast<double>(now);
    // Skips a slot only when the following one is also due by both now and limit, which leaves the
    // newest due slot.
    while (at >= sched->next + sched->slot && limit >= sched->next + sched->slot)
        sched->next += sched->slot;
    if (sched->next > at || sched->next > limit)
        return 0;
    if (tick)
        *tick = static_cast<uint64_t>(sched->next + 0.5);
    // The slot stays pending: asking again reports it until consume moves on.
    return 1;
}

void frame_interpolation_schedule_consume(FrameInterpolationSchedule *sched)
{
    if (sched && sched->slot > 0.0)
        sched->next += sched->slot;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *sched)
{
    return sched && sched->interval_end > 0.0 ? static_cast<uint64_t>(sched->interval_end + 0.5) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker *tracker)
{
    if (tracker)
        *tracker = FrameFlipTracker{0, 1, 0};
}

int frame_flip_is_new_frame(int changed, int no_capture, int area_written, int origin_x, int origin_y,
                            int prev_origin_x, int prev_origin_y)
{
    return changed || no_capture || area_written || origin_x != prev_origin_x || origin_y != prev_origin_y;
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker *tracker, int new_frame, double *phase_lo, double *phase_hi)
{
    double lo = 0.0, hi = 1.0;
    uint32_t k = 0;
    if (tracker) {
        // A zero-filled tracker would otherwise divide by zero below.
        if (tracker->per_flip == 0)
            tracker->per_flip = 1;
        if (new_frame) {
            // A game flipping every second vblank has since at 2 here, so per_flip becomes 2 and
            // its vblanks cover 0 to 0.5 and 0.5 to 1.
            if (tracker->flips > 0) // the first flip only starts the count
                tracker->per_flip = std::min(std::max(tracker->since, 1u), kMaxPerFlip);
            if (tracker->flips < std::numeric_limits<uint32_t>::max())
                ++tracker->flips;
            tracker->since = 0;
        } else {
            k = tracker->since;
        }
        const double per = tracker->per_flip;
        lo = std::clamp(k / per, 0.0, 1.0);
        // A frame held longer than predicted stays at phase 1 until the next flip.
        hi = std::clamp((k + 1) / per, 0.0, 1.0);
        if (k < kMaxSince)
            tracker->since = k + 1;
    }
    if (phase_lo)
        *phase_lo = lo;
    if (phase_hi)
        *phase_hi = hi;
    return k;
}
}
