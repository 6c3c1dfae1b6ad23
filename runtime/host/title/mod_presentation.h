// How mods and the debug server change the presentation: the display aspect
// and its widescreen projection, the guest vblank rate, temporal blending,
// movie skipping, bezel artwork, load acceleration, disc speed, controller
// presentation, rumble, save-state and rewind blocking, shortcut buttons and
// the widescreen HUD size. Each setter checks a fixed range, prints one line
// (acceptance on standard output, "velmorant: mod rejected ..." on standard
// error) and returns 1 when accepted, 0 when refused (nothing changes).
// Main thread only.
#pragma once
#include "host/input/pad_sampling.h"

#include <stdint.h>

extern bool g_ws_native_wide;     // native-wide preferred over X-squash
extern int g_ws_projection_mode;  // last handed to the GPU: -1 undecided, 0 off, 1 X-squash, 2 native-wide
extern int g_ws_projection_num;
extern int g_ws_projection_den;

// The largest bezel image file a mod may name; larger ones are refused
// before anything decodes them.
constexpr uintmax_t kBezelMaxBytes = 16u * 1024u * 1024u;

typedef uint32_t (*PsxControllerPolicyFn)(const PsxControllerPolicyQuery *query);

extern "C" {
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t max_num, uint32_t max_den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t source);
int psx_mod_set_auto_skip_fmv(int on);
// The path is taken relative to the calling mod's folder and must stay
// inside it, unless it is exactly the calling plugin's own resolved
// resource (artwork the player bound); it must name a regular file of at
// most kBezelMaxBytes.
int psx_mod_set_bezel_artwork(const char *path);
int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode);
int psx_mod_set_controller_presentation_policy(uint32_t player, PsxControllerPolicyFn callback,
                                               uint32_t initial_mode, uint32_t flag);
int psx_mod_allow_direct_shortcut(uint32_t index);
int psx_mod_set_host_rumble(uint32_t player, uint32_t on, uint32_t strength);
void psx_mod_set_texture_filter(int filter);
int psx_mod_set_widescreen_hud_size(uint32_t size);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_rewind_blocked(int blocked);

void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive);
void debug_get_fmv_config(int *auto_skip, int *skip_total_table, int *skip_movie_id, int *skip_no_xa_hold,
                          const char **config_path);

// Turns the display aspect into the GTE projection and the GPU's widescreen
// mode, holding 4:3 until the game has started.
void refresh_widescreen_projection(void);
}

// The presenter's per-vblank step: releases the pre-game hold on the first
// vblank after the game started, else refreshes the projection while it is
// not held.
void widescreen_projection_vblank();
