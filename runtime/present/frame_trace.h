// The frame trace of render pairs: per attempt of the mod runtime's
// stereo and extra-view path, the time of each stage, the primitives each
// eye drew and whether the pair was published, in a fixed ring, exported
// as JSON or as a Chrome trace for tools. PSX_FRAME_TRACE switches it on;
// PSX_FRAME_TRACE_CAP sets the ring's capacity (64 and above, rounded up
// to a power of two, at most 4,096; 2,048 otherwise). This build has no
// render-pair path, so no record is ever committed and the exports list
// none. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
// The switch, read from the environment on first use.
int psx_frame_trace_enabled(void);
uint32_t psx_frame_trace_capacity(void);
uint64_t psx_frame_trace_committed(void);
// Records committed beyond the capacity (overwritten).
uint64_t psx_frame_trace_dropped(void);
// Records committed without any stage timing.
uint64_t psx_frame_trace_missing(void);
// The newest max records (0: every record held) as JSON or as a Chrome
// trace into buf (cap bytes, cut there); the length of the whole text,
// which a null buf only measures. 0 for a negative cap or a buffer of 0
// bytes.
int psx_frame_trace_to_json(char *buf, int cap, int max);
int psx_frame_trace_to_chrome_json(char *buf, int cap, int max);
// Reads the environment again and forgets the counters (tests).
void psx_frame_trace_reset(void);
}
