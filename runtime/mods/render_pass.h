// Mod render passes: guest render code re-run out of band inside a
// transaction that checkpoints the console, freezes guest time under a
// watchdog, confines stores and device reads, and rolls everything back
// afterwards; stereo and local pairs run as two such transactions against
// one checkpoint. The only product is the image the renderer captured.
// The renderer, the GPU and GTE checkpoints, the presenter's shed policy
// and frame trace are reached through the host table start-up installs.
#pragma once
#include "guest_memory.h"
#include "render_pose.h"
#include "core/bus/psx_mod_memory.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// The rectangle record a plugin hands a transaction (size first).
typedef struct PSXModRenderRect {
    uint32_t struct_size; // at least 16
    uint32_t param;       // pass phase (Q16, 1..65535), 0 for a local view, frame interval 1..8 for a pair
    uint16_t x, y, w, h;  // VRAM rectangle the pass may draw into
} PSXModRenderRect;

// The plugin's guest call: nonzero when the guest code succeeded.
typedef int (*PSXModRenderCallback)(CPUState *cpu, void *user, uint32_t param);
// The eye callback of a pair: eye 0 left, 1 right.
typedef int (*PSXModRenderEyeCallback)(CPUState *cpu, void *user, uint32_t eye);

// What the renderer saw at a refused begin (the renderer's own record).
typedef struct RenderPassBeginDiag {
    const char *reason;
    const char *stage;
    int32_t availability;
    uint32_t fbo_status;
    uint32_t gl_error_before, gl_error_after;
    int32_t active, capture, generation;
    uint32_t generation_flags[2];
    int32_t hr_scale, out_scale, source_path;
    int32_t wide, capture_w, capture_h;
    int32_t interp_w, interp_h;
    int32_t display_rect[4];
} RenderPassBeginDiag;

// The last attempt, rewritten at every attempt.
typedef struct RenderPassAttempt {
    const char *stage; // null on success
    uint64_t attempt, plan_serial, guest_cycle;
    int32_t status;
    uint32_t param, struct_size;
    uint16_t x, y, w, h;
    RenderPassBeginDiag gl;
} RenderPassAttempt;

enum { kRenderPassAbortDetailBytes = 192 };

typedef struct RenderPassStats {
    uint64_t plans, planned, candidates, plans_without_pass;
    uint64_t attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_attempt;
    uint64_t committed, local_views, local_requests, rollbacks, guest_false, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read;
    int32_t last_device_read_size;
    uint64_t nesting_aborts;
    char abort_detail[kRenderPassAbortDetailBytes];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6]; // by refusal class: spu, cd, timer, dma, gpu, other
    double last_ms, avg_ms, avg_setup_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    uint32_t disabled, watchdog_fired;
} RenderPassStats;

typedef struct RenderStereoStats {
    uint64_t requests, published, refused, failed, shed;
    uint64_t last_published_serial, last_published_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t current_eye; // -1 when none
    const char *current_reason;
    uint64_t last_failed_serial, published_at_failure;
    int32_t failed_eye;
    const char *last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t not_presented, budget_resets;
    double budget_ms;
    int32_t budget_source; // 0 derived, 1 plugin, 2 environment
    uint64_t last_full_age_ms;
    int32_t shedding;
    uint64_t full_checkpoints, baseline_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

// What a transaction needs of the renderer, the GPU and GTE, the devices,
// the session and the presenter. Every entry may be null: a missing
// availability check answers 1 (not ready), a missing begin refuses, and
// the other entries do nothing or answer 0.
typedef struct PsxRenderPassHost {
    // ---- Renderer ----
    int (*pass_unavailable)(void);
    int (*stereo_unavailable)(void);
    int (*local_view_unavailable)(void);
    int (*local_pair_unavailable)(void);
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, int intervals, int same_base);
    void (*pass_end)(uint32_t phase, int commit);
    int (*stereo_begin)(int x, int y, int w, int h, int same_base);
    int (*local_pair_begin)(int x, int y, int w, int h, int same_base);
    int (*stereo_end)(int eye, int commit);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_view_end)(int commit);
    void (*begin_diag)(RenderPassBeginDiag *out);
    uint64_t (*pass_leaks)(void);
    int (*pass_verify_vram)(void);
    void (*pass_note_cost)(uint64_t ticks);
    int (*pass_service_presents)(void);
    uint32_t (*pass_plan)(uint32_t interval, uint32_t offset, uint32_t *phases, uint32_t capacity,
                          uint32_t *candidates);
    int (*pass_set_flip_shown)(int shown);
    void (*stereo_stage_reset)(void);
    int (*stereo_publish)(uint64_t serial, uint64_t stamp, const void *view);
    int (*stereo_readback_pair)(int w, int h, void *dst);
    void (*stereo_reset)(void);
    int (*stereo_set_presentation)(int mode);
    int (*local_pair_set_presentation)(int mode);
    void (*runtime_diag)(uint64_t out[6]);
    void (*scene_prims)(uint32_t *prims, uint32_t *tex_prims);
    // ---- GPU, GTE and widescreen ----
    int (*gpu_checkpoint_save)(void);
    void (*gpu_checkpoint_restore)(void);
    uint64_t (*gpu_state_hash)(void);
    int (*projective_begin)(void);
    void (*projective_end)(void);
    void (*set_projective)(int on);
    void (*ws_local_view_scope)(int on);
    int (*gte_checkpoint_begin)(void);
    int (*gte_checkpoint_rollback)(void);
    void (*pose_get)(PSXModRenderPose *out);
    void (*pose_set)(const PSXModRenderPose *pose);
    void (*view_get)(int32_t view[3]);
    void (*view_set)(const int32_t view[3]);
    // ---- Devices and native overlays ----
    uint32_t (*dma_section_size)(void);
    void (*dma_section_save)(void *out);
    void (*dma_section_restore)(const void *in);
    // Folds fresh CD-ROM, SPU, SIO and MDEC sections into h.
    uint64_t (*device_sections_hash)(uint64_t h);
    int (*gpu_list_walk_active)(void);
    void (*native_nesting_get)(int *depth, uint32_t *in_progress);
    void (*native_nesting_set)(int depth, uint32_t in_progress);
    // ---- Session ----
    int (*netplay_active)(void);
    int (*netplay_resimulating)(void);
    int (*selfcheck_resim_active)(void);
    int (*rewind_open)(void);
    int (*fast_forward)(void);
    void (*netplay_local_view_clear)(void);
    uint64_t (*mono_ms)(void);
    uint64_t (*perf_counter)(void);   // null: a nanosecond clock
    uint64_t (*perf_frequency)(void);
    // ---- Presenter: the stereo shed policy it owns, the frame trace and
    // frame interpolation ----
    void (*shed_session_reset)(void); // initialised, configured from the environment, reset
    void (*shed_set_budget)(double ms);
    void (*shed_reset)(void);
    int (*shed_should)(uint64_t now_ms);
    void (*shed_note_pair)(double cost_ms, uint64_t now_ms, int presented);
    uint32_t (*shed_streak_sheds)(void);
    uint32_t (*shed_streak_ms)(uint64_t now_ms);
    double (*shed_avg_ms)(void);
    uint64_t (*shed_pair_age_ms)(uint64_t now_ms);
    int (*shed_shedding)(void);
    void (*trace_session_reset)(void); // configured from the environment, clocked, reset
    int (*trace_enabled)(void);
    int (*trace_open)(void); // 1 when this call opened the record
    void (*trace_attempt)(uint64_t attempt, uint32_t shed, uint32_t shed_ms);
    void (*trace_result)(int published, uint64_t pair_id, int eye_failed, const char *failure);
    void (*trace_draw)(int eye, uint32_t prims, uint32_t tex_prims);
    void (*trace_eye_cycles)(int eye, uint32_t cycles);
    void (*trace_gpu)(uint64_t tex_bytes, uint32_t leaks);
    void (*trace_flag)(uint32_t bits);
    void (*trace_note)(const char *text);
    void (*trace_add)(int stage, uint32_t us);
    void (*trace_commit)(void);
    int (*set_frame_interpolation)(uint32_t rate);
    int (*set_interpolation_blend)(uint32_t mode);
    int (*set_interpolation_source)(uint32_t source);
    // The option's effective value as text into buf; 0 when unreadable.
    int (*option_value)(const char *package, const char *feature, const char *option, char *buf, uint32_t cap);
} PsxRenderPassHost;

// Installs the table (copied; null empties it).
void psx_render_pass_host_install(const PsxRenderPassHost *host);

// ---- Transactions ----
int psx_mod_render_pass(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback, void *user);
int psx_mod_render_local_view(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback,
                              void *user);
// Readiness: 0 ready; 3 disabled for the session, 4 refused by netplay,
// rewind, self-check or lockstep, 5 fast-forward, 6 busy, else the
// renderer's refusal code.
uint32_t psx_mod_render_pass_status(void);
uint32_t psx_mod_render_local_view_status(void);
uint32_t psx_mod_render_stereo_status(void);
int psx_mod_local_view_scope(void);
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end);
int render_pass_verification_enabled(void);
void render_pass_get_stats(RenderPassStats *out);
void render_pass_reset_session(void);

// ---- Pairs and extra views ----
int psx_mod_render_stereo(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback eye_callback,
                          void *user);
int psx_mod_render_local_pair(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback eye_callback,
                              void *user);
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback callback,
                                     void *left, void *right, void *out, uint32_t len);
void psx_mod_stereo_set_budget_ms(double ms);
void psx_mod_stereo_reset_budget(void);
int psx_mod_set_stereo_presentation(int mode);
int psx_mod_set_local_pair_presentation(int mode);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_render_view(const PSXModRenderPose *pose);
void render_stereo_get_stats(RenderStereoStats *out);
void psx_mod_frame_trace_note(const char *text);
void psx_mod_frame_trace_stage_begin(int stage);
void psx_mod_frame_trace_stage_end(int stage);

// ---- Pass planning entry points ----
typedef struct PSXModRenderPassFrame {
    uint32_t struct_size; // at least 20
    uint32_t interval;    // display frames the guest frame spans, nonzero
    uint32_t offset;      // display frames from the last present to the window start
    uint16_t x, y, w, h;
} PSXModRenderPassFrame;
uint32_t psx_mod_render_pass_plan(uint32_t interval, uint32_t offset, uint32_t *phases, uint32_t capacity);
int psx_mod_render_pass_frame(CPUState *cpu, const PSXModRenderPassFrame *frame, PSXModRenderCallback callback,
                              void *user);
int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option, int flip);
int psx_mod_set_render_pass_flip(int shown);

// ---- Guest access during a pass ----
extern uint64_t g_render_pass_device_read_faults;
// 1 when a register read may go ahead: always outside a render pass, and for
// registers other than the serial ports, the CD-ROM, the MDEC and the SPU.
// A refused read is counted as a device-read fault (the first four printed)
// and its address and size kept for the statistics.
int render_pass_mmio_read_allowed(uint32_t phys, uint32_t size);
// The device class of a store to a register address during a pass:
// RENDER_PASS_STORE_APPLIED for the registers drawing needs, else the class
// it is refused by (addresses outside the register window are "other").
int render_pass_mmio_class(uint32_t address, uint32_t value, uint32_t size);
// Applies one store made during a pass (1, 2 or 4 bytes): RAM (through its
// mirrors) and scratchpad are written in the view, allowed registers go to
// its device write, a cache-isolated store writes nothing; -1 when applied,
// else the refusal class.
int render_pass_store_to(const RenderPassStoreView *view, uint32_t address, uint32_t value, uint32_t size);
}

static_assert(sizeof(PSXModRenderRect) == 16, "the rectangle record is 16 bytes");
static_assert(sizeof(RenderPassBeginDiag) == 104, "the begin record is 104 bytes");
static_assert(sizeof(RenderPassAttempt) == 160, "the attempt record is 160 bytes");
static_assert(sizeof(RenderPassStats) == 648, "the pass statistics are 648 bytes");
static_assert(sizeof(RenderStereoStats) == 272, "the stereo statistics are 272 bytes");
static_assert(sizeof(PSXModRenderPassFrame) == 20, "the pass frame record is 20 bytes");
