// The session enhancement reset, in its fixed order.
#include "session_enhancements.h"

#include "mod_presentation.h"
#include "core/base/hook_table.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/pgxp.h"
#include "host/audio/audio_output.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/input/pad_sampling.h"
#include "mods/mod_display.h"
#include "mods/texture_banks.h"
#include "overlay/patch_sites.h"
#include "present/present_cadence.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"

#include <cstdio>


namespace {

// ---- Subsystems that have nothing to reset yet ----
void no_switch(int) {}
// Ignores its argument and reports success, for a hook whose caller expects a result.
int accepted_switch(int)
{
    return 1;
}
void no_viewport_aspect(bool) {}
// Adapts the save-state setter to the hook's signature and always reports 1, so
// psx_mod_set_savestate_blocked returns 1 with the default table.
int save_states_title_blocked(int blocked)
{
    savestate_set_title_blocked(blocked);
    return 1;
}

// Serves both as the starting content of g_session_reset and as the defaults passed along when
// hooks are installed. begin_session_enhancements calls its hooks without null tests, so each one
// it uses needs an entry here, even if that is a stub.
const SessionResetHooks kDefaults = {
    .mod_runtime_set_progress_hook = mod_runtime_set_progress_hook,
    .psx_audio_sync_set_enabled = psx_audio_sync_set_enabled,
    .mod_controller_source_reset = mod_controller_source_reset,
    .mod_pad_transform_reset = mod_pad_transform_reset,
    .psx_rewind_set_title_blocked = psx_rewind_set_title_blocked,
    .savestate_set_title_blocked = save_states_title_blocked,
    .psx_mod_internal_resolution_reset = psx_mod_internal_resolution_reset,
    .memcard_set_extension_codec = memcard_set_extension_codec,
    .debug_server_request = accepted_switch,
    .psx_local_mouse_clear = psx_local_mouse_clear,
    .psx_keybinds_clear_session_players = psx_keybinds_clear_session_players,
    .gr_set_texture_filter = gr_set_texture_filter,
    .gpu_ws_set_auto_ui_proportional = gpu_ws_set_auto_ui_proportional,
    .psx_mod_set_world_scene_predicate = psx_mod_set_world_scene_predicate,
    .gpu_ws_set_native_scene_predicate = gpu_ws_set_native_scene_predicate,
    .psx_mod_set_native_wide_projection_correction = no_switch,
    .psx_mod_set_retained_scene_predicate = psx_mod_set_retained_scene_predicate,
    .psx_mod_set_adaptive_backdrop_preload = psx_mod_set_adaptive_backdrop_preload,
    .psx_mod_set_draw_distance_clamp = psx_mod_set_draw_distance_clamp,
    .psx_mod_immediate_reset = psx_mod_immediate_reset,
    .psx_mod_set_guest_cycle_scale_gate = psx_mod_set_guest_cycle_scale_gate,
    .psx_pgxp_session_reset = psx_pgxp_session_reset,
    .psx_host_enh_reset = psx_host_enh_reset,
    .render_pass_reset_session = render_pass_reset_session,
    .mod_texture_banks_begin_session = mod_texture_banks_begin_session,
    .psx_mod_memory_begin_session = psx_mod_memory_begin_session,
    .gpu_ws_set_local_view_only = no_switch,
    .mod_runtime_netplay_view_active = VelmorantV4::mod_runtime_netplay_view_active,
    .psx_mod_immediate_begin_session = psx_mod_immediate_begin_session,
    .mod_runtime_activate_plugins = mod_runtime_activate_plugins,
    .mod_runtime_activation_error = mod_runtime_activation_error,
    .psx_audio_sync_target = psx_audio_sync_target,
    .func_override_install = func_override_install,
    .psx_mod_immediate_session_valid = psx_mod_immediate_session_valid,
    .mod_runtime_savestate_scope = VelmorantV4::mod_runtime_savestate_scope,
    .savestate_set_content_scope = savestate_set_content_scope,
    .memcard_extension_codec_active = memcard_extension_codec_active,
    .psx_mod_netplay_profile = psx_mod_netplay_profile,
    .psx_mod_netplay_aspect = psx_mod_netplay_aspect,
    .psx_mod_set_fixed_display_aspect = psx_mod_set_fixed_display_aspect,
    .apply_netplay_local_viewport_aspect = no_viewport_aspect,
};

void clear_mod_input(const SessionResetHooks &h)
{
    // -1 means no override. Only the first entry is settable by a mod, but the whole array is
    // cleared.
    for (int &mode : g_mod_controller_mode_override)
        mode = -1;
    h.mod_controller_source_reset();
    h.mod_pad_transform_reset();
    g_direct_shortcut_allowed = 0;
    g_mod_rumble = {};
    g_p1_claimed_buttons = 0;
}

void clear_mod_requests()
{
    for (PsxModControllerPolicy &policy : g_mod_controller_policy)
        policy = {nullptr, 1, 0};
    // -1 marks "not requested" in these four values. 0 cannot do that, because it means uncapped
    // for the load multiplier and selects the instant budget for the disc divisor.
    g_mod_load_wall_multiplier = -1;
    g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    // The turbo values return to their configured or built-in state here, so a session without a
    // load request does not inherit the last one. apply_load_acceleration overrides them later.
    g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled ? 1 : 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    g_turbo_loads_enabled = 0;
}

void capture_baseline()
{
    // Copies the values that mod setters can overwrite, such as vsync, blending, movie skipping
    // and both frame periods. It therefore has to run before plugin activation, or the baseline
    // would hold a mod's choices.
    g_mod_owned_baseline = {true,
                            g_video_vsync,
                            g_frame_interpolation,
                            g_frame_interpolation_fps,
                            g_auto_skip_fmv,
                            g_guest_frame_period_ms.load(),
                            g_frame_period_ms.load()};
    g_mod_native_vblank_rate = 0;
}

void clear_mod_presentation(const SessionResetHooks &h)
{
    g_mod_texfilter = -1;
    // The user's own filter is sent again, since clearing the mod's choice alone would leave its
    // filter active in the renderer.
    h.gr_set_texture_filter(g_video_texfilter);
    g_ws_adaptive_view = false;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    h.gpu_ws_set_auto_ui_proportional(g_ws_auto_ui_proportional_cfg ? 1 : 0);
}

void clear_scene_hooks(const SessionResetHooks &h)
{
    // Predicates are dropped before the new session's plugins run, so no callback from the
    // previous session stays registered through these hooks.
    h.psx_mod_set_world_scene_predicate(nullptr);
    h.gpu_ws_set_native_scene_predicate(nullptr);
    h.psx_mod_set_native_wide_projection_correction(0);
    h.psx_mod_set_retained_scene_predicate(nullptr);
    h.psx_mod_set_adaptive_backdrop_preload(0);
    h.psx_mod_set_draw_distance_clamp(0);
    h.psx_mod_immediate_reset();
    h.psx_mod_set_guest_cycle_scale_gate(0);
}

void clear_frame_extras(const SessionResetHooks &h)
{
    // An empty path means no bezel, so artwork from the last session does not carry over.
    g_bezel_path.clear();
    g_frame_interpolation_blend = 0;
    g_frame_interpolation_source = 0;
    h.psx_pgxp_session_reset();
    h.psx_host_enh_reset();
    h.render_pass_reset_session();
}

// There are two ways to fail: no scope can be formed, in which case the runtime supplies the error
// text, or the scope is formed but refused, in which case the text is written here.
bool establish_savestate_scope(const SessionResetHooks &h)
{
    std::string scope;
    std::string error;
    if (h.mod_runtime_savestate_scope(scope, &error)) {
        if (h.savestate_set_content_scope(scope.c_str()))
            return true;
        error = "the save-state scope \"" + scope + "\" was refused";
    }
    // Replaces the scope on both failures, so that an earlier session's scope is not simply left
    // in place.
    h.savestate_set_content_scope("invalid");
    std::fprintf(stderr, "velmorant: cannot establish save-state scope: %s\n", error.c_str());
    return false;
}

// A title netplay profile that allows wide aspects fixes its chosen one.
void apply_netplay_profile_aspect(const SessionResetHooks &h)
{
    const PSXModNetplayProfile *profile = h.psx_mod_netplay_profile();
    // Without a profile, or with one that allows no wide aspects, the aspect already selected
    // stays.
    if (!profile || profile->aspects == 0)
        return;
    switch (h.psx_mod_netplay_aspect()) {
    case 2:
        h.psx_mod_set_fixed_display_aspect(21, 9);
        break;
    case 1:
        h.psx_mod_set_fixed_display_aspect(16, 9);
        break;
    default:
        // Values other than 1 and 2 fall back to 4:3. Since this uses the mod setter, it also ends
        // an adaptive view that a plugin selected.
        h.psx_mod_set_fixed_display_aspect(4, 3);
        break;
    }
}

void apply_load_acceleration()
{
    // No request was made, so the values set by clear_mod_requests stand.
    if (g_mod_load_wall_multiplier < 0)
        return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    // The sink follows the multiplier, not the configuration: 2 and above turn it on, while 1 and
    // the uncapped 0 turn it off.
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier >= 2 ? 1 : 0;
    if (g_mod_load_wall_multiplier == 0)
        std::printf("velmorant: mod selected uncapped load acceleration (%d release frames)\n",
                    g_mod_load_release_frames);
    else
        std::printf("velmorant: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                    g_mod_load_release_frames);
}

} // namespace

// Starts as a copy of the defaults. Besides session start, the save-state and rewind blocking
// setters for mods call through it.
SessionResetHooks g_session_reset = kDefaults;

void session_reset_hooks_install(const SessionResetHooks *hooks)
{
    psx_hook_table_add(g_session_reset, kDefaults, hooks);
}

// Works in three phases: clear what earlier mods left, activate the plugins, then check and apply
// what they asked for. Moving a reset below activation would wipe out new requests, and moving a
// check above it would test nothing. A false return undoes none of the steps already taken, so the
// session must not go on as if it had been set up.
bool begin_session_enhancements(bool netplay, StartupSession &session)
{
    const SessionResetHooks &h = g_session_reset;
    // Installed first so that the heartbeat is already in place when plugin activation reports
    // progress.
    h.mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    h.psx_audio_sync_set_enabled(0);
    clear_mod_input(h);
    h.psx_rewind_set_title_blocked(0);
    h.savestate_set_title_blocked(0);
    clear_mod_requests();
    h.psx_mod_internal_resolution_reset();
    h.memcard_set_extension_codec(nullptr, nullptr);
    h.debug_server_request(0);
    h.psx_local_mouse_clear();
    h.psx_keybinds_clear_session_players();
    capture_baseline();
    clear_mod_presentation(h);
    clear_scene_hooks(h);
    clear_frame_extras(h);
    h.mod_texture_banks_begin_session(0);
    h.psx_mod_memory_begin_session(0);
    // The local view needs both netplay and an active netplay view; an offline session passes 0.
    h.gpu_ws_set_local_view_only(netplay && h.mod_runtime_netplay_view_active() ? 1 : 0);
    // The session kind is announced before activation, so the validity check further down can
    // judge selectors against it.
    h.psx_mod_immediate_begin_session(netplay ? 1 : 0);
    // Plugins call the setters from here on, so the state they write to has to be reset by now.
    h.mod_runtime_activate_plugins();
    if (const char *error = h.mod_runtime_activation_error()) {
        std::fprintf(stderr, "velmorant: %s\n", error);
        return false;
    }
    // Computed from the title's own buffer size rather than the session's last result, so repeated
    // starts do not build on each other. It follows activation because audio sync was switched off
    // above and a plugin may have changed it.
    session.audio_buffer_ms = h.psx_audio_sync_target(session.title_audio_buffer_ms);
    h.func_override_install();
    if (!h.psx_mod_immediate_session_valid()) {
        std::fprintf(stderr, "velmorant: immediate-selector enhancements are offline-only\n");
        return false;
    }
    if (!establish_savestate_scope(h))
        return false;
    // The codec was cleared earlier in this function, so one that is active now was registered
    // during this start. Offline sessions may keep it.
    if (netplay && h.memcard_extension_codec_active()) {
        std::fprintf(stderr,
                     "velmorant: selected mod uses extended memory cards, which are unsupported in netplay\n");
        return false;
    }
    // Runs after the plugins so that the aspect agreed for netplay replaces one a mod selected.
    if (netplay)
        apply_netplay_profile_aspect(h);
    // Called offline too, with false, so the hook hears about both kinds of session.
    h.apply_netplay_local_viewport_aspect(netplay);
    // A mode of 1 or 2 replaces the session's pad mode; -1 leaves it as the caller set it.
    if (g_mod_controller_mode_override[0] >= 0)
        session.p1_pad_mode = g_mod_controller_mode_override[0];
    // Comes last, so a session refused by one of the checks above never turns load acceleration
    // on.
    apply_load_acceleration();
    return true;
}
