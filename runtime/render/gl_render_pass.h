// The renderer's side of mod render passes and stereo pairs, as tools read
// it: the pass promotion and present counters, the admission record of the
// last pass planning, the pass journal and image textures, the published
// stereo pair and the capture records of dumped pairs, and the debug
// switches that refuse passes or arm image dumps. This build's renderer
// runs no render pass and publishes no stereo pair: every counter and
// record stays 0, and an armed dump waits for images that never come.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct GlPassDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, unmatched_flips, early_presents;
    uint64_t cost_us; // 0 until three cost samples exist
    uint64_t frame_images, late_presents, cost_rewarms;
} GlPassDiag;

typedef struct GlPassPlanDiag {
    uint64_t plans, frame, zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted, planned;
} GlPassPlanDiag;

typedef struct GlStereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    uint32_t valid, staged_mask, mode, width, height;
} GlStereoDiag;

// One dumped stereo pair (48 bytes).
typedef struct GlStereoCapture {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view_offset[2][3]; // left eye, right eye
} GlStereoCapture;

constexpr int kGlStereoCaptureRecords = 100;
constexpr int kGlDumpFolderChars = 399;

void gl_renderer_pass_diag(GlPassDiag *out);
void gl_renderer_pass_plan_diag(GlPassPlanDiag *out);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
// Pass image textures, and their bytes (4 a pixel) through bytes.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes);
// Nonzero: refuse every render pass; 0 lifts it. Returns the switch.
int gl_renderer_pass_force_refuse(int on);
// A non-empty folder (at most 399 characters kept) and a positive count arm
// a dump of the next count pass images; anything else disarms. Returns the
// armed count.
int gl_renderer_pass_dump_arm(const char *folder, int count);

void gl_renderer_stereo_diag(GlStereoDiag *out);
// Copies up to max capture records; their number.
int gl_renderer_stereo_capture_records(GlStereoCapture *out, int max);
// As the pass dump for the next min(count, 100) published pairs; arming
// empties the capture records.
int gl_renderer_stereo_dump_arm(const char *folder, int count);

// The switches and arms back to their start (tests).
void gl_render_pass_reset(void);
}

// ---- Inside the render unit ----
// The armed pass dump: its folder and the generations still to dump (0:
// disarmed); one generation dumped.
const char *gl_pass_dump_folder(void);
int gl_pass_dump_left(void);
void gl_pass_dump_spent(void);
