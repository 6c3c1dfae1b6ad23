// GPU timeline: a ring of the newest 32,768 GPU and presentation events
// (vblanks, display and draw area changes, linked-list walks, presents,
// display captures, fills), each stamped with the guest cycle count and the
// frame counter, for tools to line events up after the fact. The capture
// mark freezes it. The main thread and the render thread note events;
// a reader gets an event whole or not at all.
#pragma once
#include <stdint.h>

constexpr uint32_t kGpuTimelineCapacity = 32768;

extern "C" {
typedef struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame; // low 32 bits of s_frame_count
    uint32_t a, b;
    uint8_t kind;
} GpuTimelineEvent;

// Kinds: 1 vblank (a = field), 2 display area (a = X, b = Y), 3 draw area
// (a = left, b = top), 4 linked-list walk start (a = head), 5 its end
// (a = nodes, b = steps), 6 present, 7 present skipped, 8 display capture
// (a = y << 16 | x), 9 fill (a = x | y << 16, b = w | h << 16).
void gpu_timeline_note(int kind, int a, int b);
// Freezes (1) or thaws (0) the timeline: nothing is noted while frozen.
void gpu_timeline_set_frozen(int frozen);
int gpu_timeline_frozen(void);
// Events ever noted; event n while it is held (1), else 0 with out untouched.
uint64_t gpu_timeline_total(void);
int gpu_timeline_get(uint64_t n, GpuTimelineEvent *out);
// "vblank", "disp_start", "draw_area", "ll_start", "ll_end", "present",
// "present_skip", "disp_capture", "fill" for kinds 1..9, else "?".
const char *gpu_timeline_kind_name(uint32_t kind);
// Empty and thawed (tests).
void gpu_timeline_reset(void);
}
