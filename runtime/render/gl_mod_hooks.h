// What the renderer asks of the mod runtime, which it may not include:
// texture-bank pixels and batching, the title netplay profile and the
// OpenXR state holders. Start-up installs the table; until then every
// entry answers as if no mod, profile or headset layer were there.
#pragma once
#include <stdint.h>

extern "C" {

// The OpenXR statistics fields the renderer reads.
typedef struct GlXrStatsView {
    uint32_t compiled, running, frame_open;
    int64_t swapchain_format;
} GlXrStatsView;

typedef struct GlModHooks {
    // Raw 16-bit VRAM-format words of bank id, width x height; null when
    // the bank has none.
    const void *(*texture_bank_pixels)(uint32_t id, int32_t *width, int32_t *height);
    // Whether textured draws of the selected bank may share a batch.
    int (*texture_bank_batchable)(int bank_selected, int mask_check, int semi);
    int (*netplay_is_active)(void);
    int (*netplay_requires_texture_banks)(void);

    // The OpenXR layer; the records are the layer's own (their first word
    // is their size), passed through untouched.
    void (*xr_stats)(GlXrStatsView *out);
    int (*xr_enable)(int on);
    uint64_t (*xr_recenter)(void);
    int (*xr_quad)(double distance_m, double width_m, double height_m);
    int (*xr_surface)(const void *surface);
    int (*xr_begin)(uint32_t width, uint32_t height, double units_per_meter);
    int (*xr_view)(void);
    int (*xr_input)(void *record);
    int (*xr_hands)(void *record);
    // The copy callback's shape is the layer's PsxOpenXrCopyFn.
    int (*xr_end)(int submit, int (*copy)(void *ctx, int eye, uint32_t target, int w, int h), void *ctx);
    void (*xr_pair_metadata)(uint64_t pair_id, uint64_t guest_cycle);
} GlModHooks;

extern GlModHooks g_gl_mod_hooks;
// Copies the table; null, or a null entry, restores that default.
void gl_mod_hooks_install(const GlModHooks *table);
}
