// The post effects the player chooses for the presented picture:
// post-process anti-aliasing (FXAA in two qualities), bloom (a strength and
// a brightness threshold) and a preset file of the player's own, loaded
// into four stages (bloom, the player's preset, FXAA, high-quality FXAA)
// on demand; the live uniforms that override a preset's values from any
// thread; the capture flags the draw path follows; and the diagnostics of
// temporal frame blending (this build blends no frames).
#pragma once
#include "pfx_chain.h"

#include <stdint.h>

// One post-effect stage: its parsed chain, whether it is loaded or failed
// (a failed stage stays off until it is loaded again), and which passes
// read their own previous output.
struct PfxStage {
    pfx_chain chain;
    int loaded, failed;
    int uses_history[PFX_MAX_PASSES];
};

// Stage runs (bloom, FXAA) and passes reused on generated frames.
struct PfxCounters {
    uint64_t bloom_passes, paa_passes, reused, builds;
};
extern PfxCounters g_pfx_counters;

// Stage 0..3, or null.
PfxStage *pfx_stage(int stage);
// Loads the stage once (stage 1 from the player's preset file, the others
// from the built-in presets); 1 when loaded. A failure prints its message,
// sets the player's status and marks the stage failed.
int pfx_stage_load(int stage);
// Marks a stage failed because pass did not compile.
void pfx_stage_failed(int stage, const char *pass);
// Derives the capture flags from the settings again: projection capture,
// bloom-source marking (returned) and the depth map.
int pfx_mask_wanted_update(void);
// Whether the stage runs on this frame: bloom with a strength above 0, the
// player's stage with a path set, the FXAA stage the mode selects on real
// frames only.
int pfx_stage_active(int stage, int real_frame);
int pfx_bcls_on(void);
int pfx_depth_on(void);
float pfx_bloom_threshold(void);
// The live values of a uniform called name (1), or 0 without one.
int pfx_live_uniform(const char *name, float out[4]);

extern "C" {
// ---- Anti-aliasing ----
// 0 off, 1 FXAA, 2 high-quality FXAA; any other mode stores 0. Returns 1.
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
// FXAA stage runs, and their GPU time (not measured: 0.0).
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);

// ---- Bloom ----
// Stores the strength clamped to 0..2 (PSX_BLOOM, when set and not empty,
// takes the argument's place); returns whether bloom sources are marked.
int gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
// What tools read of bloom: the settings, the stage runs, four timing
// fields that are never measured (0), and the passes reused on generated
// frames.
typedef struct GlBloomDiag {
    float strength;
    float threshold;
    uint64_t passes;
    uint64_t timed;
    double us_mean;
    uint64_t gen_timed;
    double gen_us_mean;
    uint64_t reused;
} GlBloomDiag;
// Stores a strength within 0..2 and a threshold above 0 (other values leave
// each unchanged; time is not used), then fills out when it is given.
// Strength starts at 0 (off), the threshold at 0.55.
void gl_renderer_bloom_debug(float strength, float threshold, int time, GlBloomDiag *out);

// ---- The player's preset ----
// Releases the player's stage, stores path (at most 1,023 characters; null
// or empty: none) and loads it at once. On the first call a set
// PSX_POST_SHADER takes the place of the argument, and of every later one.
// Returns whether bloom sources are marked.
int gl_renderer_set_post_shader(const char *path);
// 1 when the player's preset is loaded and has not failed.
int gl_renderer_post_shader_loaded(void);
// Sets a live uniform from any thread: up to 16 names (of at most 31
// characters) are kept; a non-finite value leaves the entry unchanged.
void psx_host_set_post_uniform(const char *name, float x, float y, float z, float w);
// "path", "status" and "uniforms" (each live uniform's four values) as JSON
// members without braces; the length written plus one, or 0 with an empty
// text when out is null, size is not positive or the text does not fit.
int gl_renderer_post_shader_debug(char *out, int size);

// Every switch back to its start (tests).
void gl_post_effects_reset(void);
}
