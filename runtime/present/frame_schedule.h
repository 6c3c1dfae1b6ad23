// The present schedule of temporal blending (present slots at the target
// rate inside each guest frame interval, with the blend phase of each) and
// the guest frame-flip tracker (how many vblanks a game holds each frame).
#pragma once
#include <stdint.h>

extern "C" {
// All in performance-counter ticks but the phases; zero-filled = idle.
typedef struct FrameInterpolationSchedule {
    double end;          // end of the current source interval
    double next;         // tick of the next present slot
    double start;        // start of the current source interval
    double interval_end; // the same end, read by the slot iterator
    double slot;         // ticks per present slot; 0 = idle
    double phase_lo;     // guest-frame phase at the start of the interval, 0..1
    double phase_hi;     // guest-frame phase at its end, phase_lo..1
} FrameInterpolationSchedule;

void frame_interpolation_schedule_reset(FrameInterpolationSchedule *sched);
// Starts a source interval at now (or right after the previous one when it
// ends close to now): 1, or 0 with the schedule idle when the rates cannot
// be scheduled (source below 1 Hz, either above 1000 Hz or not finite, the
// target below the source).
int frame_interpolation_schedule_begin(FrameInterpolationSchedule *sched, uint64_t now, uint64_t freq,
                                       double source_hz, double target_hz);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule *sched, uint64_t now, uint64_t freq,
                                             double source_hz, double target_hz, double phase_lo, double phase_hi);
// The next slot of the interval with its tick and blend phase; 0 when the
// interval has none left.
int frame_interpolation_schedule_next(FrameInterpolationSchedule *sched, uint64_t now, uint64_t *tick, float *alpha);
// 1 with the slot's tick when a slot is due by now and by limit; missed
// slots are skipped.
int frame_interpolation_schedule_due(FrameInterpolationSchedule *sched, uint64_t now, double limit, uint64_t *tick);
void frame_interpolation_schedule_consume(FrameInterpolationSchedule *sched);
// The interval's end to the nearest tick, or 0.
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule *sched);

typedef struct FrameFlipTracker {
    uint32_t since;    // vblanks since the last guest frame flip
    uint32_t per_flip; // vblanks per flip, 1..4
    uint32_t flips;    // flips seen, saturating
} FrameFlipTracker;

void frame_flip_tracker_reset(FrameFlipTracker *tracker);
// 1 when the vblank shows a new guest frame: the display changed or moved,
// there was no capture to compare, or the displayed area was drawn.
int frame_flip_is_new_frame(int changed, int no_capture, int area_written, int origin_x, int origin_y,
                            int prev_origin_x, int prev_origin_y);
// Accounts one vblank: the vblanks since the last flip before this one, and
// the phase range this vblank covers within the guest frame.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker *tracker, int new_frame, double *phase_lo, double *phase_hi);
}
