// The start of a session's enhancements: every host value a mod may own
// goes back to the title's and the player's choice, every mod hook is
// cleared, the mod session begins afresh, the committed plugins are
// activated and their requests applied. The calls into the subsystems go
// through a table so that a test can record them and script their answers.
#pragma once
#include "devices/sio/memcard.h"
#include "host/common/startup_session.h"
#include "mods/func_override.h"
#include "mods/host_enh.h"
#include "mods/pad_ext.h"
#include "mods/mod_runtime.h"

#include <cstdint>
#include <string>

typedef int (*PsxScenePredicate)(void);

// The receivers of the session reset, named after the functions they stand
// for. The defaults are the real functions where their subsystem exists,
// else the answer of a subsystem with nothing to reset.
struct SessionResetHooks {
    void (*mod_runtime_set_progress_hook)(void (*hook)(void));
    void (*psx_audio_sync_set_enabled)(int on);
    void (*mod_controller_source_reset)(void);
    int (*mod_pad_transform_reset)(void);
    int (*psx_rewind_set_title_blocked)(int blocked);
    int (*savestate_set_title_blocked)(int blocked);
    void (*psx_mod_internal_resolution_reset)(void);
    void (*memcard_set_extension_codec)(memcard_extension_load_fn load, memcard_extension_save_fn save);
    int (*debug_server_request)(int requested);
    void (*psx_local_mouse_clear)(void);
    void (*psx_keybinds_clear_session_players)(void);
    void (*gr_set_texture_filter)(int filter);
    void (*gpu_ws_set_auto_ui_proportional)(int on);
    void (*psx_mod_set_world_scene_predicate)(PsxScenePredicate predicate);
    void (*gpu_ws_set_native_scene_predicate)(PsxScenePredicate predicate);
    void (*psx_mod_set_native_wide_projection_correction)(int on);
    void (*psx_mod_set_retained_scene_predicate)(PsxScenePredicate predicate);
    void (*psx_mod_set_adaptive_backdrop_preload)(int on);
    void (*psx_mod_set_draw_distance_clamp)(int on);
    void (*psx_mod_immediate_reset)(void);
    int (*psx_mod_set_guest_cycle_scale_gate)(int open);
    void (*psx_pgxp_session_reset)(void);
    void (*psx_host_enh_reset)(void);
    void (*render_pass_reset_session)(void);
    int (*mod_texture_banks_begin_session)(int flag);
    int (*psx_mod_memory_begin_session)(int flag);
    void (*gpu_ws_set_local_view_only)(int on);
    bool (*mod_runtime_netplay_view_active)();
    void (*psx_mod_immediate_begin_session)(int32_t netplay);
    void (*mod_runtime_activate_plugins)(void);
    const char *(*mod_runtime_activation_error)(void);
    int (*psx_audio_sync_target)(int ms);
    void (*func_override_install)(void);
    int (*psx_mod_immediate_session_valid)(void);
    bool (*mod_runtime_savestate_scope)(std::string &scope, std::string *error);
    int (*savestate_set_content_scope)(const char *scope);
    int (*memcard_extension_codec_active)(void);
    const PSXModNetplayProfile *(*psx_mod_netplay_profile)(void);
    int (*psx_mod_netplay_aspect)(void);
    int (*psx_mod_set_fixed_display_aspect)(uint32_t w, uint32_t h);
    void (*apply_netplay_local_viewport_aspect)(bool netplay);
};

extern SessionResetHooks g_session_reset;

// Takes over every non-null entry of hooks; null restores the defaults.
void session_reset_hooks_install(const SessionResetHooks *hooks);

// Resets and begins the session's enhancements in their fixed order (under
// netplay when netplay is set). Writes the session's audio buffer (from its
// title audio buffer, which the caller sets first) and, when a mod forces
// one, player 1's pad mode. False after one line on standard error when the
// session may not start; the steps before the failing one keep their effect.
bool begin_session_enhancements(bool netplay, StartupSession &session);
