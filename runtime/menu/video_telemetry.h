// Present cadence telemetry: the moment each host present call returns,
// the intervals between presents in a ring of 4096, summarised on demand
// over a recent window (count, span, rate, mean, percentiles, maximum,
// hitches), and the composition of the last presented frame. Presents are
// recorded by whichever thread presents (one at a time) while summaries are
// read on the main thread: both use sequence counters, so a reader never
// sees a half-written record.
#pragma once
#include <stdint.h>

extern "C" {

// The cadence over a window, in this order.
typedef struct PsxVideoCadence {
    int32_t valid;
    uint32_t swaps; // intervals used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches; // intervals longer than 1.5 times the median
    double span_ms;
    double fps;
} PsxVideoCadence;

typedef struct PsxVideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int32_t composition_valid;
    int32_t path; // 1 software presenter, 2 OpenGL
    int32_t scale;
    int32_t status_available;
    int32_t src_w, src_h, out_w, out_h, view_w, view_h;
} PsxVideoTelemetrySnapshot;

enum { PSX_VIDEO_CADENCE_RING = 4096 };

// The composition of the frame being presented (0 where a path has none).
void psx_video_telemetry_compose(int path, int scale, int src_w, int src_h, int out_w, int out_h, int view_w,
                                 int view_h);
// A present returned now (monotonic microseconds): status non-zero counts
// as presented (negative: the caller has no status to report), 0 as failed.
void psx_video_telemetry_present(int status);
void psx_video_telemetry_present_at(int status, uint64_t now_us);
// The summary over the last window_ms milliseconds (all retained intervals
// when window_ms < 1); with reset the ring restarts at the next present.
// Null out: nothing.
void psx_video_telemetry_cadence(int window_ms, int reset, PsxVideoCadence *out);
// The summary as JSON fields without braces; snprintf's result.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size);
void psx_video_telemetry_snapshot(PsxVideoTelemetrySnapshot *out);

// Everything back to its start: no presents, an empty ring (tests).
void psx_video_telemetry_reset(void);
}
