// What the live video settings, the internal resolution and the mod
// presentation setters ask of the subsystems around them: the OpenGL and
// Vulkan renderers, the GTE's projection, the GPU's widescreen layer, the
// netplay facade, the mod runtime and the display. Start-up's defaults are
// the real functions where the subsystem exists, else the answer of an
// absent one (not capable, nothing requested, nothing to do); tests install
// fakes over single entries.
#pragma once
#include <stdint.h>

#include "mods/host_enh.h"

struct SDL_Window;

struct VideoHostHooks {
    // ---- Renderers ----
    int (*gl_presenting)(void); // the OpenGL renderer presents this session
    int (*gl_internal_scale_live_capable)(void);
    int (*gl_set_internal_scale_live)(int scale); // the scale granted, 0 refused
    int (*gl_dynamic_resolution_ceiling)(void);
    void (*gl_set_frame_generation)(int on);
    void (*gl_set_interpolation_blend)(int mode);
    int (*gl_set_display_aspect)(int num, int den);
    void (*vk_set_display_aspect)(int num, int den);
    int (*gl_set_scanlines)(int on, float strength);
    void (*gl_set_fmv_filter)(unsigned filter);
    void (*gl_set_dithering)(int mode);
    void (*gl_set_post_aa)(int mode);
    void (*gl_set_bloom)(float strength);
    void (*gl_set_post_shader)(const char *text);
    void (*apply_present_cadence)(void); // swap interval to the renderer and the latency ring
    void (*log_present_cadence)(void);
    void (*dynres_setup)(void);
    int (*dynres_active)(void);
    void (*dynres_set_active)(int on);

    // ---- GTE projection and the GPU's widescreen layer ----
    void (*gte_set_display_aspect)(int num, int den);
    void (*gte_set_fov_scale)(int num, int den);
    void (*gpu_ws_configure)(int num, int den, uint32_t anchor, int hud_sprites, int mode);
    int (*gpu_ws_local_view_only)(void);
    void (*gpu_ws_set_auto_ui_proportional)(int on);
    int (*gpu_last_frame_vertical_split_screen)(void);
    int (*gpu_display_16bit_valid)(void); // enabled, not 24-bit, width >= 2, height > 0
    void (*gr_set_texture_filter)(int filter);
    void (*gr_set_scale)(int scale); // the renderer's internal scale before it starts
    void (*gpu_set_screen_kind)(uint32_t kind);
    int (*game_started)(void);
    uint32_t (*ws_anchor_address)(void); // the game configuration's widescreen anchor
    int (*ws_hud_sprites)(void);         // the game configuration's HUD-sprite switch

    // ---- Netplay facade ----
    int (*netplay_active)(void);
    int (*netplay_resimulating)(void);
    int (*overlay_compiling)(void); // an overlay is being compiled
    int (*netplay_local_port)(void);

    // ---- Mods ----
    int (*mod_internal_resolution_request)(void); // 0: none
    void (*enh_requests)(PsxHostEnhRequests *out);
    void (*note_vsync_forced_off)(void);
    const char *(*mod_folder)(void); // the calling mod's own folder, or null
    // 1 when path is exactly one of the calling plugin's resolved resource
    // paths (a file the player bound for it).
    int (*mod_resource_path)(const char *path);

    // ---- The display ----
    // The pixel height of the window's display (the primary display for a
    // null window); 0 when unknown.
    int (*display_px_height)(SDL_Window *window);
    // The usable bounds of the primary display; 0 when unavailable.
    int (*display_usable_bounds)(int *w, int *h);
};

extern VideoHostHooks g_video_host;

// Takes over every non-null entry of hooks; null restores the defaults.
void video_host_hooks_install(const VideoHostHooks *hooks);
