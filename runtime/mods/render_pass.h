// Mod render passes: guest render code re-run in a transaction whose stores
// go to a view of memory instead of the live machine, and the statistics of
// passes and stereo pairs that tools read. No renderer of this build runs a
// render pass, a stereo eye or a local view, so no transaction is ever
// attempted: the statistics hold only the device reads refused, and each
// readiness status is the renderer's "not ready" (1).
#pragma once
#include "guest_memory.h"
#include "core/bus/psx_mod_memory.h"

#include <stdint.h>

extern "C" {
// The renderer's view of a refused pass.
typedef struct PsxRenderPassGlFailure {
    const char *reason;   // null: none
    const char *resource; // null: none
    uint32_t status;
    int32_t active, open_gen, generation, valid, promoted, hr_scale, out_scale, source_path, wide;
    int32_t requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect[4]; // x, y, w, h
    uint32_t fbo_status, gl_error_before, gl_error;
} PsxRenderPassGlFailure;

// The last refused attempt; reason is null while none was refused.
typedef struct PsxRenderPassFailure {
    const char *reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint32_t rect[4]; // x, y, w, h
    PsxRenderPassGlFailure gl;
} PsxRenderPassFailure;

constexpr int kRenderPassAbortDetailBytes = 192;

typedef struct PsxRenderPassStats {
    uint64_t plans, planned, wanted, refused, passes, aborted, discarded, watchdog, vram_leaks, nesting_repairs;
    uint64_t device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t verify_checks, verify_mismatch;
    uint64_t dropped[6]; // spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    uint64_t spans, span_failures, local_views, local_attempts;
    PsxRenderPassFailure last_failure;
    char last_abort_detail[kRenderPassAbortDetailBytes];
} PsxRenderPassStats;

typedef struct PsxRenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed;
    uint64_t last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    int32_t last_eye;               // -1: none
    const char *last_failure;       // null: none
    uint64_t last_failed_attempt;
    int32_t last_failed_eye;
    const char *last_failed_reason; // null: none
    uint64_t retained_pair_id;
    int32_t shedding;
    uint64_t shed_streak;
    uint32_t shed_streak_ms;
    uint64_t shed_streak_max, stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes, last_pair_age_ms;
    double last_pair_ms, avg_pair_ms;
} PsxRenderStereoStats;

void render_pass_get_stats(PsxRenderPassStats *out);
void render_stereo_get_stats(PsxRenderStereoStats *out);
// Readiness of a render pass, a local view and a stereo pair: 0 ready, else
// the reason it would be refused.
uint32_t psx_mod_render_pass_status(void);
uint32_t psx_mod_render_local_view_status(void);
uint32_t psx_mod_render_stereo_status(void);
// Where those answers come from: the renderer's availability checks
// (0 ready, 1 not ready, 2 refused, 6 nothing to interpolate). Null entries
// and no table answer 1; null hooks uninstall.
typedef struct PsxModRenderStatusHooks {
    int (*pass)(void);
    int (*local_view)(void);
    int (*stereo)(void);
} PsxModRenderStatusHooks;
void psx_mod_render_status_hooks_install(const PsxModRenderStatusHooks *hooks);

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
