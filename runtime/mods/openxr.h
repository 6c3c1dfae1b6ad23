// The OpenXR headset path as state holders: the statistics record, the
// controller input and hand records, two eye surfaces, the frame calls
// and the switch and recentre requests that stereo plugins, the renderer,
// the presenter and the debug server use. This build carries no OpenXR
// backend: enabling is always refused, no session ever becomes active,
// every frame call answers 0, the statistics stay zero but for the backend
// name ("not_compiled" once the layer was reset), and the input and hand
// records hold neutral values. Callers treat every refusal as the absence
// of a headset.
#pragma once
#include "render_pose.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// One eye's view as the statistics report it: the headset pose and field
// of view, and the render pose built from them.
typedef struct PsxOpenXrEyeView {
    float position_m[3];
    float orientation_xyzw[4];
    float fov_lrud[4]; // radians: left, right, up, down
    uint32_t reserved; // 0
    PSXModRenderPose pose;
} PsxOpenXrEyeView;

// The statistics record (864 bytes). The session is active only while the
// four session flags are all set; surfaces are accepted only while the
// layer is tracking with a frame open.
typedef struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running; // the session flags
    uint32_t state;
    uint32_t tracking;   // byte 20
    uint32_t frame_open; // byte 24
    int32_t result;
    int32_t last_failure_result;
    uint32_t origin_inversion_streak, origin_ambiguous;
    uint32_t submitted_layer, submitted_source, submitted_surfaces;
    const char *stage;        // byte 56, the backend name; null: "off"
    const char *last_failure; // null: none
    char runtime[128];
    uint64_t view_flags, waits, submitted, empty, failures, session_generation, submitted_session_generation;
    uint64_t predicted_time;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    uint64_t quad_submitted, native_submitted, submitted_native_frame, losses;
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    double ipd_m, origin_up_dot, units_per_meter;
    double quad_distance_m, quad_width_m, quad_height_m;
    PsxOpenXrEyeView eyes[2];
    uint64_t surface_uploads;  // byte 848, surfaces accepted
    uint64_t surface_failures; // byte 856, surface buffers that could not be allocated
} PsxOpenXrStats;

constexpr uint32_t kOpenXrStatsSize = 864;
static_assert(sizeof(PsxOpenXrStats) == kOpenXrStatsSize, "the statistics record is 864 bytes");
static_assert(offsetof(PsxOpenXrStats, tracking) == 20 && offsetof(PsxOpenXrStats, frame_open) == 24,
              "the surface flags sit at bytes 20 and 24");
static_assert(offsetof(PsxOpenXrStats, stage) == 56, "the backend name sits at byte 56");
static_assert(offsetof(PsxOpenXrStats, surface_uploads) == 848 && offsetof(PsxOpenXrStats, surface_failures) == 856,
              "the surface counters close the record");

constexpr uint32_t kOpenXrInputSize = 96;

// The controller input record (96 bytes); controller 0, then 1.
typedef struct PsxOpenXrInput {
    uint32_t size; // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence; // byte 40
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
} PsxOpenXrInput;

static_assert(sizeof(PsxOpenXrInput) == kOpenXrInputSize, "the input record is 96 bytes");
static_assert(offsetof(PsxOpenXrInput, sequence) == 40, "the input sequence sits at byte 40");

// One hand or controller pose.
typedef struct PsxOpenXrPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
} PsxOpenXrPose;

constexpr uint32_t kOpenXrHandsSize = 240;
constexpr uint32_t kOpenXrNoSample = 0xFFFFFFFFu;

// The hand record (240 bytes).
typedef struct PsxOpenXrHands {
    uint32_t size; // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence; // byte 16, the hands generation
    uint64_t predicted_time;
    uint32_t age_ms; // byte 32, kOpenXrNoSample without a sample
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrPose poses[4];
} PsxOpenXrHands;

static_assert(sizeof(PsxOpenXrHands) == kOpenXrHandsSize, "the hand record is 240 bytes");
static_assert(offsetof(PsxOpenXrHands, sequence) == 16 && offsetof(PsxOpenXrHands, age_ms) == 32,
              "the hands generation sits at byte 16, the sample age at byte 32");

constexpr uint32_t kOpenXrSurfaceSize = 64;
constexpr uint32_t kOpenXrSurfaceMaxSide = 1024;

// One eye image to be shown as a quad (64 bytes).
typedef struct PsxOpenXrSurface {
    uint32_t size;   // 64
    uint32_t eye;    // 0 or 1
    uint32_t width;  // 1..1024
    uint32_t height; // 1..1024
    uint32_t flag;   // 0 or 1: head-locked
    float position_m[3];       // finite, magnitude at most 100
    float orientation_xyzw[4]; // finite, squared length within 0.01 of 1
    float quad_width_m, quad_height_m; // finite, 0.001..2
    const void *pixels; // width x height RGBA8
} PsxOpenXrSurface;

static_assert(sizeof(PsxOpenXrSurface) == kOpenXrSurfaceSize, "the surface record is 64 bytes");

// Copies an eye image into a swapchain texture of a headset's frame.
typedef int (*PsxOpenXrCopyFn)(void *ctx, int eye, uint32_t target_texture, int width, int height);

void psx_openxr_stats(PsxOpenXrStats *out);
// 1 while the four session flags are all set (never in this build).
int psx_openxr_session_active(void);
void psx_openxr_input_snapshot(PsxOpenXrInput *out);
// Into a record whose size field reads 96: the input record with its
// sequence advanced and the rest neutral; the hand record is cleared as by
// a recentre. 0 (nothing written) for any other size.
int psx_openxr_input(PsxOpenXrInput *record);
// Copies the hand record into a record whose size field reads 240; 0
// (nothing copied) for any other size.
int psx_openxr_hands(PsxOpenXrHands *out);
// Resets the layer (surfaces freed, the input and hand records cleared,
// the hands generation advanced, the statistics zeroed with the backend
// name "not_compiled"); 1 when asked to disable, 0 when asked to enable
// (no backend).
int psx_openxr_enable(int on);
// The same reset, leaving the statistics but for the enabled flag; the
// new hands generation.
uint64_t psx_openxr_shutdown(void);
// Clears the hand record and advances the hands generation; the new one.
uint64_t psx_openxr_recenter(void);

// 1 when the descriptor is valid: size 64, eye 0 or 1, sides 1..1024,
// flag 0 or 1, position, orientation and quad size in range, pixels given.
int psx_openxr_surface_valid(const PsxOpenXrSurface *surface);
// Keeps a copy of a valid surface's pixels for its eye while the layer is
// tracking with a frame open (never in this build); 1 when kept.
int psx_openxr_surface(const PsxOpenXrSurface *surface);
// The eye's kept descriptor, its pixels pointing at the layer's copy
// (valid until the next surface of that eye or reset), into a record
// whose size field reads 64, while a frame is open; else 0.
int psx_openxr_surface_get(uint32_t eye, PsxOpenXrSurface *out);

// The frame calls of the headset path; without a backend there is no view
// pose, no frame and no quad layer: each answers 0, and the copy callback
// is never called.
int psx_openxr_view(void);
int psx_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_openxr_quad(double distance_m, double width_m, double height_m);
int psx_openxr_end(int submit, PsxOpenXrCopyFn copy, void *ctx);
// Notes of what the next submitted frame shows; nothing to note here.
void psx_openxr_pair_metadata(uint64_t pair_id, uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
// 1 only when all four conditions hold.
int psx_openxr_interp_gate(int a, int b, int c, int d);

// Back to its start: backend name null ("off"), generations and sequences
// 0, no surfaces (tests).
void psx_openxr_reset(void);
// Replaces the statistics record, as a backend would fill it (tests).
void psx_openxr_stats_set(const PsxOpenXrStats *stats);
// Replaces the allocator of the eye buffers (tests of allocation failure);
// null restores malloc. Buffers are released with free.
void psx_openxr_test_set_alloc(void *(*alloc)(size_t bytes));
}
