// The OpenXR headset path as state holders: the status record, the
// controller input snapshot and the hand snapshot that stereo plugins, the
// renderer and tools read, and the switch and recentre requests. This build
// carries no OpenXR backend: enabling is always refused, the status record
// stays zero but for its stage text ("not_compiled" once a request reached
// the layer), and the snapshots hold neutral values.
#pragma once
#include <stdint.h>

extern "C" {
// One eye's view as the status record reports it.
typedef struct PsxOpenXrEyeView {
    float position_m[3];
    float orientation_xyzw[4];
    float fov_lrud[4];           // radians: left, right, up, down
    int32_t rotation_q12[9];     // the guest rotation matrix, 4.12 fixed point
    int32_t translation[3];      // the guest translation
    int32_t projection_q16[4];   // fx, fy, cx, cy in 16.16 fixed point
} PsxOpenXrEyeView;

typedef struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result;
    const char *stage; // null: "off"
    char runtime[128];
    const char *last_failure; // null: none
    int32_t last_failure_result;
    uint64_t view_flags, waits, submitted, empty, failures, session_generation, submitted_session_generation;
    uint64_t predicted_time;
    double ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint64_t losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    PsxOpenXrEyeView eyes[2];
} PsxOpenXrStats;

// The controller input snapshot (96 bytes); controller 0, then 1.
typedef struct PsxOpenXrInput {
    uint32_t size; // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2], buttons[2], buttons_active[2];
} PsxOpenXrInput;

// One hand or controller pose.
typedef struct PsxOpenXrPose {
    uint32_t active, flags;
    float position_m[3];
    float orientation_xyzw[4];
} PsxOpenXrPose;

constexpr uint32_t kOpenXrHandsSize = 240;
constexpr uint32_t kOpenXrNoSample = 0xFFFFFFFFu;

// The hand snapshot (240 bytes).
typedef struct PsxOpenXrHands {
    uint32_t size; // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence;
    uint64_t predicted_time;
    uint32_t age_ms; // kOpenXrNoSample without a sample
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrPose poses[4];
} PsxOpenXrHands;

void psx_openxr_stats(PsxOpenXrStats *out);
void psx_openxr_input_snapshot(PsxOpenXrInput *out);
// Copies the hand snapshot into a record whose size field reads 240; 0
// (nothing copied) for any other size.
int psx_openxr_hands(PsxOpenXrHands *out);
// Resets the layer (the snapshots cleared, the hand snapshot's sequence
// advanced, the status record zeroed with the stage "not_compiled"); 1 when
// asked to disable, 0 when asked to enable (no backend).
int psx_openxr_enable(int on);
// Clears the hand snapshot and advances its sequence; the new sequence.
uint64_t psx_openxr_recenter(void);

// The mod runtime's requests: refused (0) while a render pass runs or the
// status record shows an open frame, else psx_openxr_enable's answer.
int psx_mod_openxr_enable(int on);
void psx_mod_openxr_recenter(void);

// Back to its start: stage "off", sequences 0 (tests).
void psx_openxr_reset(void);
}
