// The settings and small stores that steer the perspective transform from
// outside: the widescreen horizontal ratio, the field-of-view scale, the
// far-depth test with its statistics, the sky-dome expansion and its probe,
// the render pose and view, the post-effect projection publication (read
// from any thread), the geometry-correction cache, the frame-generation
// sources and the precision timeline. The GTE's trace rings are not kept:
// their totals are 0 and their dumps write empty texts. Main thread only
// unless said otherwise.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// What the GTE asks of the layers above (the widescreen layer, the GPU, the
// renderer); until start-up installs them every answer is "no" and the
// notes go nowhere.
typedef struct GteHostHooks {
    int (*present_native_43)(void); // this frame is presented at native 4:3
    int (*render_projective)(void); // the renderer runs a projective pass
    // Re-derives whether PGXP runs after the correction switch changed;
    // returns whether it does.
    int (*pgxp_rederive_enable)(void);
    // Perspective texture correction on or off (it re-derives PGXP).
    void (*texture_correction_set)(int on);
    void (*ws_note_gte_project)(uint32_t vertices); // a projection command
    void (*ws_note_gte_sxy)(int32_t sx, int32_t sy); // each projected point
    // An overlay shadow comparison is running (its interpreter half must
    // see the console's own NCLIP results).
    int (*overlay_shadow_diff_active)(void);
} GteHostHooks;

// Takes the non-null entries of hooks; null restores the absent answers.
void gte_host_hooks_install(const GteHostHooks *hooks);

// The extra camera pose of render passes and mod views (176 bytes).
typedef struct GteRenderPose {
    uint32_t size;          // 0: no pose
    int32_t rotation[9];    // row order, 4096 = 1.0
    int32_t view_offset[3]; // X, Y, Z in the units of TR
    int32_t projective;     // 0 or 1
    uint32_t reference_h;   // 0: none
    int32_t focal_x, focal_y;
    int32_t screen_offset_x, screen_offset_y; // 16.16, like OFX
    int32_t float_transform; // 0 or 1
    double float_rotation[9];
    double float_translation[3];
} GteRenderPose;

// The published projection parameters of the post-effect presentation.
typedef struct GtePostFxProjection {
    uint32_t h;
    int32_t ofx, ofy;
} GtePostFxProjection;

// The settings and counters as at power-on.
void gte_extras_reset(void);

// ---- Widescreen ratio ----
// For num, den > 0 the squash 4 den : 3 num in lowest terms (16:9 gives
// 3/4), returning its denominator; otherwise 1/1, returning num > 0.
int gte_set_display_aspect(int num, int den);
void gte_get_display_squash(int32_t *xnum, int32_t *xden);

// ---- Field of view ----
// Projections use H x num / den (1/1 when either is <= 0); returns 1.
int gte_set_fov_scale(int num, int den);

// ---- Far geometry ----
// When on, far geometry (SZ3 at or above the threshold) is not squashed.
int gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int32_t depth);
uint32_t gte_ws_get_far_threshold(void);
// The depth statistics since the last read (minimum 0 while none was
// counted; null outputs skipped), then starts them afresh.
void gte_ws_get_sz_stats(int32_t *sz_min, int32_t *sz_max, uint32_t *sz_n, uint32_t *sz_far);

// ---- Sky dome ----
// Switch on != 0; the ratio 3 num : 4 den (unreduced) when both are above 0
// and num:den is wider than 4:3, else 1/1. Returns the ratio's numerator.
int gte_ws_set_dome_expand(int on, int num, int den);
// The first n (at most 32) guest call sites whose projections go straight
// to the dome step, masked to 0x1FFFFFFF; n <= 0 clears the list.
void gte_ws_configure_dome_sites(const uint32_t *sites, int n);
// Arms (on != 0, clearing the table) or disarms the probe; a threshold above
// 0 replaces its depth threshold.
void gte_dome_probe(int on, int threshold);
// The used probe rows in table order, at most max; returns how many.
int gte_dome_probe_dump(uint32_t *sites, uint32_t *counts, int32_t *max_depths, int max);

// ---- Render pose and view ----
// Null destinations are skipped; a null pose or view sets zeros. Setting the
// pose also sets the view from its view offset, and the view sets the
// pose's view offset.
void gte_render_pose_get(GteRenderPose *out);
void gte_render_pose_set(const GteRenderPose *pose);
void gte_render_view_get(int32_t *view);
void gte_render_view_set(const int32_t *view);

// ---- Post-effect projection (read from any thread) ----
// Switches publication; a change steps the generation word by 2. Returns
// the word as it was.
uint32_t gte_postfx_projection_enable(int on);
// The last published H, OFX, OFY: 1, or 0 when publication is off, nothing
// of this generation was published or a publication kept racing the read.
int gte_postfx_projection_read(GtePostFxProjection *out);

// ---- Geometry correction (gte_precision.cpp) ----
// Sets the switch (allocating the 64 MiB cache on the first enable; a failed
// allocation leaves it off with one message), zeroes the four counters and
// starts a new geometry generation; returns whether PGXP runs afterwards.
int gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
// Lookups, hits, misses of another generation, ambiguous misses (null
// outputs skipped).
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous);
// The unrounded 16.16 position last projected at the native point of an SXY
// word in this generation: 1, or 0 (counted as a miss when the entry is of
// another generation or ambiguous). The probe form counts nothing.
int gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y);
int gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y);

// ---- Frame-generation sources ----
// One projection source: camera-space position, effective H, call site.
typedef struct GteFgSource {
    uint32_t sequence; // never 0
    uint32_t key;
    uint32_t site;
    int32_t camera_x, camera_y, camera_z;
    uint32_t effective_h;
} GteFgSource;

// On allocates the grid and its ring (both or neither); off frees them.
void gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
// Up to two recent sources projected at the native point of an SXY word
// (out holds two): how many were copied; 0 for an ambiguous cell or one
// stamped more than 4 frames ago.
int gte_fg_source_lookup(uint32_t sxy, GteFgSource *out);

// ---- Precision timeline, speculation, replay sandbox, checkpoints ----
// Drops PGXP values and starts a new geometry generation (postponed to the
// end of a speculative region).
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
// 1 when entered, 0 when already inside; the first end leaves.
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int gte_replay_side_effects_active(void);
uint32_t gte_geometry_generation(void);
// Nestable; the outermost rollback restores every cache entry written and
// the generation, or starts a fresh generation when the log was lossy.
// Begin returns the depth before it, rollback the depth after it.
int gte_precision_checkpoint_begin(void);
int gte_precision_checkpoint_rollback(void);
// pgxp_set_enabled(on).
void gte_precision_tracking_set(int on);
// A memory word's precise halves and depth (pgxp_load_precise_word); 0
// inside a speculative region.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x, int32_t *y, uint16_t *depth);
// Does nothing: the bus invalidates PGXP words itself.
void gte_precision_invalidate_word(uint32_t address);
// The cache, the sources and the timeline as at power-on (memory freed).
void gte_precision_reset(void);

// ---- Heap blocks of the precision stores ----
// Replaces the zeroed allocator of the correction cache, the frame-generation
// sources and PGXP's shadows (tests of allocation failure); null restores
// calloc.
void gte_test_set_zeroed_alloc(void *(*alloc)(size_t bytes));

// ---- Trace rings (not kept) ----
// Each writes an empty text into a non-empty buffer and returns 0 entries.
int gte_rtp_ring_dump_json(char *text, size_t size, int count, int newest, int frame, int offset, int render);
int gte_intpl_ring_dump_json(char *text, size_t size, int count, int newest, int frame, int offset);
int gte_fstat_dump_json(char *text, size_t size, int frames);
int gte_latch_dump_json(char *text, size_t size, int count);
uint64_t gte_rtp_ring_total(void);
uint64_t gte_intpl_ring_total(void);
uint64_t gte_latch_total(void);
}
