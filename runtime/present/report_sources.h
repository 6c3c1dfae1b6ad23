// What the presenter's reports and probes read of the layers above it (the
// render thread, the audio output, the overlay loader, the save states, the
// OpenXR layer). Start-up fills the table; every entry's default answers
// zero, so a report of an absent subsystem prints zeros.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The render thread's running totals (all 0 while it does not run).
typedef struct PresentRenderFacts {
    int32_t running;
    uint64_t stall_ns; // backpressure, ring full and acquire waits of the emulation thread
    uint64_t busy_ns;  // the render thread's own work
} PresentRenderFacts;

// The OpenGL renderer's upload totals.
typedef struct PresentGlUploadFacts {
    uint64_t calls, rects, pixels;
    double cpu_ms, tex_ms, draw_ms;
} PresentGlUploadFacts;

// The audio output's state.
typedef struct PresentAudioFacts {
    int32_t ready; // a device is open and its ring ready (or a legacy device)
    int32_t legacy;
    int32_t configured_target_ms; // the audio sync target, 180 while sync is off
    uint64_t spu_frames; // SPU output frames so far
    double fill_ms, target_ms, correction;
    uint64_t underruns, overflow_frames;
    uint64_t device_closes, stream_clears, bridge_initializations;
} PresentAudioFacts;

// The overlay loader's and the RAM-code path's running counters.
typedef struct PresentOverlayFacts {
    uint64_t dirty_insns, dirty_dispatches;
    uint64_t native_runs, interp_runs;
    uint32_t loads, invalidations, unregistered, revalidations;
    uint64_t stale;
    uint32_t hot_native_owner;
    uint64_t hot_native_activations;
    uint64_t shadow, divergences;
    uint32_t first_divergence;
    double load_wall_ms, load_max_ms, load_last_ms;
    uint32_t capture_triggers;
    int32_t captures;
    uint64_t capture_last_dispatch_delta;
} PresentOverlayFacts;

// The OpenXR layer's and the stereo path's state.
typedef struct PresentXrFacts {
    int32_t enabled, running, tracking;
    uint64_t submitted, empty, failures;
    uint64_t session_generation, submitted_session_generation;
    uint64_t pairs, shed, pair_empty, pair_failures, verify, mismatch;
    double avg_pair_ms, last_pair_ms;
} PresentXrFacts;

// The save states' status.
typedef struct PresentSavestateFacts {
    uint32_t generation;
    int32_t pending;
    int32_t last_ok;
    uint32_t last_op; // 0 save, 1 load
    int32_t last_slot;
} PresentSavestateFacts;

// What the post-load probe reads beyond the console's core.
typedef struct PresentProbeFacts {
    uint64_t swaps, skips, dirty_marks;
    int32_t force;
    int32_t rect_dirty;
    int32_t cd_pending, cd_command, cd_delay, cd_read, cd_read_delay, xa, cd_wait, boost;
    uint32_t resume_pc, func, store_pc, idle_pc;
    int32_t dispatch_depth;
    int32_t exc, cool;
    uint64_t vb_raised, vb_delivered, vb_acked;
    uint64_t dirty_blocks, dirty_insns, dirty_pumps, guest_stores;
    uint64_t ci[6];
    uint64_t advance_calls, advance_sum, service_calls;
    uint32_t advance_max;
    uint64_t idle_skips, idle_skip_cycles, hz_hits, hz_cycles;
} PresentProbeFacts;

typedef struct PresentReportSources {
    void (*render)(PresentRenderFacts *out);
    void (*frame_gen_counts)(uint64_t *generated, uint64_t *real_presents);
    int (*dynres_level)(void);
    double (*render_load)(void);
    void (*gl_uploads)(PresentGlUploadFacts *out);
    void (*audio)(PresentAudioFacts *out);
    int (*audio_diagnostics)(void); // the audio sync diagnostics are on
    void (*overlay)(PresentOverlayFacts *out);
    void (*xr)(PresentXrFacts *out);
    void (*savestate)(PresentSavestateFacts *out);
    // The save-state status as JSON fields (no braces); its length.
    int (*savestate_json)(char *buf, size_t size);
    void (*probe)(PresentProbeFacts *out);
    // The post-load probe's cycle diagnostics are done.
    void (*probe_done)(void);
} PresentReportSources;

extern PresentReportSources g_present_report_sources;
// Takes over the non-null entries; null restores the defaults.
void present_report_sources_install(const PresentReportSources *sources);
}
