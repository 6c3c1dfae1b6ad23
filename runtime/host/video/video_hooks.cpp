// The default receivers of the video settings: the real subsystems where
// this build has them, else the answer of an absent one.
#include "video_hooks.h"

#include "dynres.h"
#include "gl_window.h"
#include "core/base/hook_table.h"
#include "gpu/gpu_screen.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/gte_extras.h"
#include "host/common/host_settings.h"
#include "host/netplay/netplay.h"
#include "mods/live_options.h"
#include "present/present_cadence.h"
#include "render/gl_fg.h"
#include "render/gl_interp.h"
#include "render/gl_post_effects.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/vk_backend.h"
#include "savestate/fntrace.h"

#include <SDL.h>

namespace {

// Keeps a table of plain function pointers through which the video settings reach the renderers,
// the GTE, the GPU, netplay, the mods and SDL's displays. Callers go through g_video_host, which
// starts as a copy of the constant kDefaults and whose entries video_host_hooks_install can
// replace at run time. Many entries point straight at a subsystem's function, while small adapters
// turn globals into calls and SDL's answers into plain numbers. Queries with no subsystem behind
// them share one function that answers 0.
int answer_no()
{
    return 0;
}
// Stands in for a notification without a receiver, so that its entry can be called without a null
// test.
void nothing() {}

int gl_presenting()
{
    // The global is read at each call, so a change made after the table was filled is seen.
    return g_gl_active;
}

void gte_display_aspect(int num, int den)
{
    gte_set_display_aspect(num, den);
}

void gte_fov_scale(int num, int den)
{
    gte_set_fov_scale(num, den);
}

uint32_t title_ws_anchor()
{
    return g_ws_anchor_addr;
}

int title_ws_hud_sprites()
{
    return g_ws_hud_sprt;
}

// The display of the window, else the primary display.
int display_index(SDL_Window *window)
{
    // SDL answers a negative index on failure, which the next line turns into display 0, the
    // primary one.
    const int index = window ? SDL_GetWindowDisplayIndex(window) : 0;
    return index < 0 ? 0 : index;
}

// SDL 2 reports display modes in pixels.
int display_px_height(SDL_Window *window)
{
    // Until SDL's video subsystem is up there is no display to ask; 0 means the height is unknown.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return 0;
    SDL_DisplayMode mode{};
    if (SDL_GetCurrentDisplayMode(display_index(window), &mode) != 0 || mode.h <= 0)
        return 0;
    return mode.h;
}

int display_usable_bounds(int *w, int *h)
{
    // Both tests come before the writes to *w and *h, so a caller's own values survive a 0 answer.
    SDL_Rect r{};
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GetDisplayUsableBounds(0, &r) != 0)
        return 0;
    *w = r.w;
    *h = r.h;
    return 1;
}

// The initialisers must follow the member order of VideoHostHooks, and an entry left out would be
// null. Being a compile-time constant, the table fills g_video_host before any dynamic initialiser
// runs.
constexpr VideoHostHooks kDefaults = {
    .gl_presenting = gl_presenting,
    .gl_internal_scale_live_capable = gl_renderer_internal_scale_live_capable,
    .gl_set_internal_scale_live = gl_renderer_set_internal_scale_live,
    .gl_dynamic_resolution_ceiling = gl_renderer_dynamic_resolution_ceiling,
    .gl_set_frame_generation = gl_renderer_set_frame_generation,
    .gl_set_interpolation_blend = gl_renderer_set_interpolation_blend,
    .gl_set_display_aspect = gl_renderer_set_display_aspect,
    .vk_set_display_aspect = vk_renderer_set_display_aspect,
    .gl_set_scanlines = gl_renderer_set_scanlines,
    .gl_set_fmv_filter = gl_renderer_set_fmv_filter,
    .gl_set_dithering = gl_renderer_set_dithering,
    .gl_set_post_aa = [](int mode) { gl_renderer_set_post_aa(mode); },
    .gl_set_bloom = [](float strength) { gl_renderer_set_bloom(strength); },
    .gl_set_post_shader = [](const char *path) { gl_renderer_set_post_shader(path); },
    .apply_present_cadence = apply_present_cadence,
    .log_present_cadence = log_present_cadence,
    .dynres_setup = dynres_setup,
    .dynres_active = dynres_active,
    .dynres_set_active = dynres_set_active,
    .gte_set_display_aspect = gte_display_aspect,
    .gte_set_fov_scale = gte_fov_scale,
    .gpu_ws_configure = gpu_ws_configure,
    .gpu_ws_local_view_only = gpu_ws_local_view_only,
    .gpu_ws_set_auto_ui_proportional = gpu_ws_set_auto_ui_proportional,
    .gpu_last_frame_vertical_split_screen = answer_no,
    .gpu_display_16bit_valid = answer_no,
    .gr_set_texture_filter = gr_set_texture_filter,
    .gr_set_scale = gr_set_scale,
    .gpu_set_screen_kind = gpu_set_screen_kind,
    .game_started = fntrace_is_game_started,
    .ws_anchor_address = title_ws_anchor,
    .ws_hud_sprites = title_ws_hud_sprites,
    .netplay_active = psx_netplay_active,
    .netplay_resimulating = psx_netplay_is_resimulating,
    .overlay_compiling = answer_no,
    .netplay_local_port = psx_netplay_local_port,
    .mod_internal_resolution_request = [] { return static_cast<int>(psx_mod_internal_resolution_request()); },
    .enh_requests = psx_host_enh_requests,
    .note_vsync_forced_off = nothing,
    .mod_folder = mod_runtime_current_package_folder,
    .mod_resource_path = mod_runtime_current_resource_is,
    .display_px_height = display_px_height,
    .display_usable_bounds = display_usable_bounds,
};

} // namespace

VideoHostHooks g_video_host = kDefaults;

void video_host_hooks_install(const VideoHostHooks *hooks)
{
    // kDefaults goes along as the values that a null hooks brings back.
    psx_hook_table_add(g_video_host, kDefaults, hooks);
}
