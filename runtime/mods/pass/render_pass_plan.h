// Render-pass planning: how many passes a guest frame gets and at which
// phases of its window, and which stored pass images ("generations") the
// renderer writes next and presents. Phases are Q16 fractions of the window
// (1..65535). Plain computation over the caller's records; the renderer
// calls these on the main thread while planning and on the thread that
// presents.
#pragma once
#include <stdint.h>

extern "C" {
enum { RENDER_PASS_MAX_CANDIDATES = 64, RENDER_PASS_MAX_PASSES = 16 };
// Generation slots past this many are not considered.
enum { RENDER_PASS_MAX_GENERATIONS = 32 };

// One plan's input; times in performance-counter ticks.
typedef struct RenderPassPlanRequest {
    double anchor;         // a time a pass may fall on (a display refresh)
    double pass_interval;  // > 0: spacing of the candidate times (the refresh period)
    double window_start;
    double window_length;  // > 0: the guest frame's span
    double cost_estimate;  // of one pass; 0: none yet
    double budget;         // negative: no limit
    uint32_t max_passes;   // > 0
} RenderPassPlanRequest;

// A plugin's request for one guest frame's passes (size first).
typedef struct PSXModRenderPassFrame {
    uint32_t struct_size; // at least 20
    uint32_t interval;    // display frames the guest frame spans, nonzero
    uint32_t offset;      // display frames from the last present to the window start
    uint16_t x, y, w, h;  // the pass rectangle, w and h nonzero
} PSXModRenderPassFrame;

// Writes the phases of this frame's passes (at most min(max_passes, 16),
// spread evenly over the candidates when fewer fit) and returns their
// number; candidates (may be null) gets the number of candidate phases.
// A request with a missing, non-positive or non-finite field plans nothing.
uint32_t render_pass_plan_phases(const RenderPassPlanRequest *request, uint32_t *phases, uint32_t *candidates);

// The one or two phases around the window fraction t: lo and hi (equal when
// one alone is shown) and the weight of hi. 0 for null, empty or non-finite
// input, else 1.
int render_pass_select(const uint32_t *phases, uint32_t count, double t, uint32_t *lo, uint32_t *hi,
                       double *weight);
// The same over a generation's image positions at x durations; 0 when x > 4.
int render_pass_gen_select(const uint32_t *positions, uint32_t count, double x, uint32_t *lo, uint32_t *hi,
                           double *weight);
// As render_pass_gen_select; hold nonzero shows lo alone.
int render_pass_gen_select_mode(const uint32_t *positions, uint32_t count, double x, int hold, uint32_t *lo,
                                uint32_t *hi, double *weight);

// The marked slot (bit i of mask for slot i) with the smallest stamp, the
// lower index on ties; -1 when none.
int render_pass_generation_oldest(uint32_t mask, const uint64_t *stamps, uint32_t count);
// The slot to write next: the first that is neither current nor marked,
// else the one with the smallest stamp other than current; -1 when none.
int render_pass_generation_write(int32_t current, uint32_t mask, const uint64_t *stamps, uint32_t count);
// Whether a stored generation (origin s0, s1, source path s2, size s3, s4)
// matches the display (c0..c4): path and size equal, and the origin equal
// unless the generation is flip-marked (taken from the other buffer).
int render_pass_gen_flip_matches(int flip, int32_t s0, int32_t s1, int32_t s2, int32_t s3, int32_t s4, int32_t c0,
                                 int32_t c1, int32_t c2, int32_t c3, int32_t c4);
}
