// The post effects the player chooses for the presented picture, as
// switches the renderer holds: post-process anti-aliasing (FXAA in two
// qualities), bloom (a strength and a brightness threshold) and a preset
// file of the player's own; and the diagnostics of temporal frame blending.
// This build runs no post-effect stage and reads no preset file, and
// blends no frames: the switches are stored and read back, every pass and
// frame count stays 0, and a preset path is reported as not loaded.
#pragma once
#include <stdint.h>

extern "C" {
// ---- Anti-aliasing ----
// 0 off, 1 FXAA, 2 high-quality FXAA; any other mode stores 0. Returns 1.
int gl_renderer_set_post_aa(int mode);
int gl_renderer_post_aa(void);
// FXAA passes run, and their GPU time (not measured: 0.0).
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);

// ---- Bloom ----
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
// Stores path (at most 1,023 characters; null or empty: none). On the first
// call a set PSX_POST_SHADER takes the place of the argument, and of every
// later one. Returns 1.
int gl_renderer_set_post_shader(const char *path);
// 1 when the player's preset is loaded without error: never in this build.
int gl_renderer_post_shader_loaded(void);
// "path", "status" and "uniforms" (each live uniform's four values) as JSON
// members without braces; the length written plus one, or 0 with an empty
// text when out is null, size is not positive or the text does not fit.
int gl_renderer_post_shader_debug(char *out, int size);

// ---- Temporal frame blending ----
// Whether blending is on and suspended, whether it holds a frame history,
// the host and target rates and the blended swaps; the source (0 every
// vblank, 1 guest frame flips), the vblanks per flip and the captured and
// duplicated frames. Null pointers are skipped.
void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps);
void gl_renderer_interpolation_source_diag(int32_t *source, int32_t *flip_period, uint64_t *captures,
                                           uint64_t *duplicates);

// Every switch back to its start (tests).
void gl_post_effects_reset(void);
}
