// The renderer's side of mod render passes: the transaction that backs up
// every renderer copy of a VRAM rectangle before a guest re-run draws into
// it, journals or refuses VRAM writes outside it during the re-run and puts
// everything back afterwards (optionally proving it did); and, as tools
// read it, the pass promotion and present counters, the admission record of
// the last pass planning, the pass journal and image textures, the
// published stereo pair and the capture records of dumped pairs, and the
// debug switches that refuse passes or arm image dumps.
#pragma once
#include "gl_api.h"

#include <stddef.h>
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

// Why the last begin was refused and what it saw.
typedef struct PassBeginDiag {
    const char *reason; // null on success
    const char *stage;  // backup stage being attempted
    int32_t availability;
    uint32_t fbo_status;
    uint32_t gl_error_before, gl_error_after;
    int32_t active;
    int32_t capture;
    int32_t generation;
    uint32_t generation_flags[2]; // valid, closed of the chosen slot
    int32_t hr_scale, out_scale, source_path;
    int32_t wide, capture_w, capture_h;
    int32_t interp_w, interp_h;
    int32_t display_rect[4];
} PassBeginDiag;

constexpr int kGlStereoCaptureRecords = 100;
constexpr int kGlDumpFolderChars = 399;

// ---- Transactions (exclusive GL access taken while the render thread runs) ----
// Availability of a render pass: 0 available, 1 not ready, 2 refused, 6
// nothing to interpolate yet.
int gl_renderer_pass_unavailable(void);
int gl_renderer_pass_ready(void);
// Opens a render pass over the VRAM rectangle; 1 opened, 0 refused (the
// reason in the begin record).
int gl_renderer_pass_begin(int x, int y, int w, int h, int capture, int intervals, int reuse);
// Flushes and puts every copy of VRAM back as it was at the begin.
void gl_renderer_pass_end(uint32_t phase, int capture);
void gl_renderer_pass_begin_diag(PassBeginDiag *out);
// VRAM writes refused since the start; 1 when the last verified restore
// reproduced every copy exactly.
uint64_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);

// ---- Pass generations ----
// Plans the render passes of the next guest interval: window and offset in
// guest intervals, the phases (Q16 of the window) into phases; the passes
// planned, and through requested (may be null) how many were wanted.
uint32_t gl_renderer_pass_plan(uint32_t window, uint32_t offset, uint32_t *phases, uint32_t capacity,
                               uint32_t *requested);
// The ticks one pass took, for the cost estimate.
void gl_renderer_pass_note_cost(uint64_t ticks);
// Presents every in-between frame of the current generation already due
// (nothing while passes are unavailable or one is open); the last result.
int gl_renderer_pass_service_presents(void);

void gl_renderer_pass_diag(GlPassDiag *out);
void gl_renderer_pass_plan_diag(GlPassPlanDiag *out);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
// Pass image textures, and their bytes (4 a pixel) through bytes.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes);
// Whether the pass images are rendered for the frame shown after a flip
// (1) or need their base image again at promotion (0); returns the flag.
int gl_renderer_pass_set_flip_shown(int flag);
// Nonzero: refuse every render pass; 0 lifts it. Returns the switch.
int gl_renderer_pass_force_refuse(int on);
// A non-empty folder (at most 399 characters kept) and a positive count arm
// a dump of the next count pass images; anything else disarms. Returns the
// armed count.
int gl_renderer_pass_dump_arm(const char *folder, int count);

// ---- Stereo pairs, local pairs and local views ----
// Availability: 0 available, 1 not ready, 2 refused.
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_local_view_unavailable(void);
// A stereo eye (or a local pair's view) over the VRAM rectangle; ended by
// gl_renderer_stereo_end, which keeps the eye's image with capture and
// restores. 1 opened or ended as asked.
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_stereo_end(int eye, int capture);
// A local view, whose colour stays in the internal-resolution surface when
// ended with commit; 1 when a local transaction was closed.
int gl_renderer_local_view_begin(int x, int y, int w, int h);
int gl_renderer_local_view_end(int commit);
// Forgets the staging pair's eyes.
void gl_renderer_stereo_stage_reset(void);
// Publishes the staging pair when both its eyes exist at one size; view
// holds the two eyes' 12-byte view records. 1 when published.
int gl_renderer_stereo_publish(uint64_t sequence, uint64_t stamp, const void *view);
// Reads the staging pair scaled to width x height each, eye 0 above eye 1,
// as RGBA rows into dst (width x 2 x height x 4 bytes); 1 when read.
int gl_renderer_stereo_stage_readback_pair(int width, int height, void *dst);
// Forgets both pairs, the mode, the dumps, the records and the presents.
void gl_renderer_stereo_reset(void);
// Mode 0 off or 1 side by side; 1 when accepted.
int gl_renderer_stereo_set_presentation(int mode);
// Local-pair presentation on or off (mode 2 or 0); a change forgets the pairs.
int gl_renderer_local_pair_set_presentation(int on);
// Local views ended with commit.
uint64_t gl_renderer_local_commits(void);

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
// The transaction kinds.
enum GlPassKind { GL_PASS_RENDER = 0, GL_PASS_STEREO = 1, GL_PASS_LOCAL_VIEW = 2, GL_PASS_LOCAL_PAIR = 3 };
// Opens a transaction of kind; 1 opened, 0 refused.
int transaction_begin(int x, int y, int w, int h, int capture, int intervals, int reuse, int kind);
// Closes the open transaction (nothing when none is open): with keep the
// pass's colour stays in the internal-resolution surface and its rectangle
// is marked for presenting, everything else returns to the backup.
void transaction_restore_ex(int keep);
// Stores a stereo or local-pair begin's rectangle in the staging slot.
void stereo_stage_rect(int x, int y, int w, int h);
// The published pair to show over a presented area of w x h VRAM pixels:
// its two eye textures and their size; false when none is due.
bool stereo_pair_for_present(int w, int h, GLuint eyes[2], int *eye_w, int *eye_h);
void stereo_count_present(void);
// Forgets both pairs (a state load).
void stereo_forget_pairs(void);
// Whether the pairs are shown as a local pair (8:3) rather than stereo.
bool stereo_pair_is_local(void);
// Whether a transaction is open, and its rectangle.
bool pass_is_active(void);
void pass_rect(int *x, int *y, int *w, int *h);
// Before a VRAM write (name "fill", "copy", "upload" or "poke"): 0 the
// caller may write, 1 it must skip the write.
int pass_refuse_write(const char *name, int x, int y, int w, int h);
// A colour framebuffer of w x h (with a depth-stencil renderbuffer when rb
// is given), reused when it has that size; 1 when it exists, 0 on failure.
int pass_make_color_fbo(GLuint *tex, GLuint *rb, GLuint *fbo, int *tw, int *th, int w, int h, GLenum internal,
                        GLenum format, GLenum type);
// A nearest-filtered blit of w x h with no scissor.
void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask);
// The wide surface whose base column is x; 0 when none.
GLuint pass_wide_fbo_for(int x);
// Reads the pass rectangle of the internal-resolution (RGBA bytes) and raw
// (16-bit words) surfaces into the growable buffers.
void pass_verify_read(uint8_t **hr, size_t *hr_cap, uint16_t **raw, size_t *raw_cap);
// The budget percentage of PSX_RENDER_PASS_BUDGET (5 to 100, else 80).
int pass_budget_percent(void);
// The cost estimate in microseconds and its re-warms; the planning state
// back to its start (tests).
void pass_plan_cost_diag(uint64_t *cost_us, uint64_t *rewarms);
void gl_pass_plan_reset(void);
// A step of the internal scale: the backup no longer equals the surfaces.
void pass_backup_stale(void);
// Context lifetime: every GL name forgotten, or the objects deleted and
// the journal freed.
void gl_render_pass_reset_for_context(void);
void gl_render_pass_release(void);
void gl_stereo_reset_for_context(void);
void gl_stereo_release(void);
// The stereo pairs, mode, dumps and counters back to their start (tests).
void gl_stereo_reset(void);
// The armed pass dump: its folder and the generations still to dump (0:
// disarmed); one generation dumped.
const char *gl_pass_dump_folder(void);
int gl_pass_dump_left(void);
void gl_pass_dump_spent(void);
