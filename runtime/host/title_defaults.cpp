// The host globals with the values of a run without game.toml: the same
// defaults the runtime block of game.toml starts from.
#include "title_defaults.h"

#include <algorithm>

// Each global with its value, in one list that both the definitions and
// title_defaults_reset are made from: X(type, name, value) for a single
// value, XA(type, name, count, {values}) for an array.
// clang-format off
#define TITLE_DEFAULTS(X, XA) \
    /* ---- Netplay view ---- */                                           \
    X(int, g_netplay_local_viewport, 0)                                    \
    X(int, g_netplay_local_viewport_aspect, 0)                             \
    X(int, g_netplay_local_viewport_projection, 0)                         \
    X(bool, g_netplay_content_negotiation, false)                          \
    /* ---- Video ---- */                                                  \
    X(int, g_video_scale, 1)                                               \
    X(int, g_video_depth24_trailing_margin, 8)                             \
    X(int, g_video_internal_res, 0)                                        \
    X(int, g_video_ref_lines, 240)                                         \
    X(int, g_video_match_max_lines, 0)                                     \
    X(int, g_video_ss_disable_at_lines, 0)                                 \
    X(bool, g_video_dynres, false)                                         \
    X(int, g_video_dynres_min, 720)                                        \
    X(int, g_video_win_w, 0)                                               \
    X(bool, g_video_aa, true)                                              \
    X(int, g_video_post_aa, 0)                                             \
    X(float, g_video_bloom, 0.0f)                                          \
    X(std::string, g_video_post_shader, {})                                \
    X(int, g_video_ss_milli, 1000)                                         \
    X(int, g_video_texfilter, 0)                                           \
    X(int, g_video_fmv_filter, 0)                                          \
    X(bool, g_video_geometry_correction, false)                            \
    X(bool, g_video_perspective_texturing, false)                          \
    X(bool, g_video_pgxp_cpu_mode, false)                                  \
    X(float, g_video_pgxp_tolerance, 0.5f)                                 \
    X(bool, g_video_pgxp_tolerance_set, false)                             \
    X(bool, g_video_pgxp_position_fallback, true)                          \
    X(bool, g_video_pgxp_position_fallback_set, false)                     \
    X(bool, g_video_pgxp_preserve_projection, false)                       \
    X(bool, g_video_pgxp_mod_only, false)                                  \
    X(bool, g_video_pgxp_depth_buffer, false)                              \
    X(bool, g_video_fmv_chroma, false)                                     \
    X(int, g_video_texture_lod, 0)                                         \
    X(int, g_video_aniso, 1)                                               \
    X(bool, g_video_accurate_blending, true)                               \
    X(int, g_video_dithering, 1)                                           \
    X(bool, g_video_pgxp_color_correction, false)                          \
    X(int, g_video_pgxp_seam, 0)                                           \
    X(float, g_video_pgxp_depth_threshold, 4096.0f)                        \
    X(int, g_video_renderer, 1)                                            \
    X(int, g_video_screen, 0)                                              \
    X(bool, g_video_scanlines, false)                                      \
    X(float, g_video_scanline_strength, 0.5f)                              \
    X(int, g_video_aspect_num, 4)                                          \
    X(int, g_video_aspect_den, 3)                                          \
    X(int, g_video_vsync, 1)                                               \
    X(int, g_fullscreen, 0)                                                \
    X(bool, g_gl_fbo_present, false)                                       \
    X(double, g_fov_scale, 1.0)                                            \
    /* ---- The title's own look ---- */                                   \
    X(int, g_title_scale, 1)                                               \
    XA(int32_t, g_title_resolution, 4, {0, 0, 720, 1000})                  \
    XA(int32_t, g_title_look, 8, {0, 0, 50, 1, 0, 0, 0, 1})                \
    X(std::string, g_title_post_shader, {})                                \
    X(TitlePostLook, g_title_post_look, {0, 0.0f, ""})                     \
    /* ---- Pacing and threads ---- */                                     \
    X(bool, g_low_latency_input, true)                                     \
    X(bool, g_render_thread, false)                                        \
    X(bool, g_offer_render_pipeline, true)                                 \
    X(bool, g_launcher_quick_controls, false)                              \
    X(bool, g_frame_generation, false)                                     \
    X(int, g_frame_generation_method, 0)                                   \
    X(bool, g_present_thread, false)                                       \
    X(bool, g_frame_interpolation, false)                                  \
    X(int, g_frame_interpolation_fps, 0)                                   \
    X(bool, g_smooth_60fps, false)                                         \
    X(double, g_fast_forward_preference, 4.0)                              \
    X(bool, g_fast_forward_toggle_mode, false)                             \
    X(int, g_turbo_loads_enabled, 0)                                       \
    /* ---- Movie skipping ---- */                                         \
    X(int, g_fmv_skip_total_table, 0)                                      \
    X(int, g_fmv_skip_movie_id, 0)                                         \
    X(int, g_fmv_skip_end_total, 0)                                        \
    X(bool, g_fmv_skip_no_xa, false)                                       \
    X(int, g_fmv_skip_no_xa_hold, 4)                                       \
    X(bool, g_auto_skip_fmv, false)                                        \
    /* ---- Audio ---- */                                                  \
    X(bool, g_audio_spu_hq, false)                                         \
    X(bool, g_turbo_audio_sink_config_enabled, false)                      \
    X(int32_t, g_turbo_audio_sink_enabled, 0)                              \
    /* ---- Controller ---- */                                             \
    X(bool, g_jogcon_ffb, false)                                           \
    X(bool, g_jogcon_ffb_invert, false)                                    \
    X(int, controller_anti_deadzone, 0)                                    \
    X(int, g_title_direct_shortcut, -1)                                    \
    X(int, g_title_direct_button, -1)                                      \
    X(int, g_hotkey_pad_rewind, 1272) /* Back + right stick */             \
    X(int, g_hotkey_pad_save_state_menu, 2040) /* Back + right shoulder */ \
    X(int, g_hotkey_pad_fast_forward, 1528) /* Back + left shoulder */     \
    X(int, g_hotkey_pad_fast_forward_toggle, 0)                            \
    X(int, g_offline_pad_count, 1)                                         \
    /* ---- Mod-owned values ---- */                                       \
    X(int, g_mod_load_wall_multiplier, -1)                                 \
    X(int, g_mod_load_release_frames, -1)                                  \
    X(int, g_mod_disc_speed_divisor, -1)                                   \
    X(int, g_mod_disc_instant_rate, -1)                                    \
    X(int, g_turbo_load_wall_multiplier, 0)                                \
    X(int, g_turbo_load_release_frames, 6)                                 \
    X(int, g_mod_texfilter, -1)                                            \
    X(bool, g_ws_adaptive_view, false)                                     \
    X(int, g_ws_adaptive_max_num, 16)                                      \
    X(int, g_ws_adaptive_max_den, 9)                                       \
    X(bool, g_ws_auto_ui_proportional_cfg, false)                          \
    X(std::string, g_bezel_path, {})                                       \
    X(int, g_frame_interpolation_blend, 0)                                 \
    X(int, g_frame_interpolation_source, 0)                                \
    /* ---- Files of this run ---- */                                      \
    X(std::string, g_active_config_path, {})                               \
    X(std::string, g_lnch_settings_path, {})                               \
    X(std::string, g_overlay_settings_path, {})                            \
    X(std::string, g_lnch_lobby_url, {})                                   \
    /* end */
// clang-format on

#define TITLE_DEFAULT_DEFINE(type, name, ...) type name = __VA_ARGS__;
// Arrays need their own macro because the count stands after the name. The value is taken as a
// variadic tail since the preprocessor does not treat braces as grouping: {0, 0, 720, 1000}
// arrives as four arguments, and __VA_ARGS__ joins them again with their commas, giving int32_t
// g_title_resolution[4] = {0, 0, 720, 1000}. A list longer than the count fails to compile, while
// a shorter one would leave the remaining elements 0.
#define TITLE_DEFAULT_DEFINE_ARRAY(type, name, count, ...) type name[count] = __VA_ARGS__;
// Defines every global of the list, in list order; the macros supply the semicolons, so none
// follows here. X(int, g_video_scale, 1) becomes int g_video_scale = 1. The plain numbers have
// their values before any code runs, but a static initialiser in another source file should not
// count on the std::string entries being constructed yet, as the order between source files is not
// fixed.
TITLE_DEFAULTS(TITLE_DEFAULT_DEFINE, TITLE_DEFAULT_DEFINE_ARRAY)

void title_defaults_reset()
{
// The type is accepted but left out of the expansion: with it, the line would declare a local
// variable that hides the global and leave the global unchanged. What remains is an assignment, so
// g_video_dynres_min goes from, say, 1080 back to 720. For a std::string, {} assigns an empty
// string, and g_title_post_look is replaced as a whole from its braced list. Although written
// inside the function, the macro stays defined to the end of the source file.
#define TITLE_DEFAULT_RESET(type, name, ...) name = __VA_ARGS__;
// A built-in array cannot be assigned, so the values go into a constant local array and are copied
// over element by element. The outer braces give each expansion its own scope; without them the
// second array of the list would declare initial again and fail to compile. All count elements are
// written: for g_title_look that is eight, which puts element 2 back to 50 whatever it held. The
// global keeps its storage, so pointers to it stay valid.
#define TITLE_DEFAULT_RESET_ARRAY(type, name, count, ...)                                                              \
    {                                                                                                                  \
        const type initial[count] = __VA_ARGS__;                                                                       \
        std::copy(initial, initial + (count), name);                                                                   \
    }
    // Expands to one assignment or copy per entry, so a global added to the list is reset without
    // an edit here. Only variables change: g_video_texfilter becomes 0, but no renderer is told.
    // g_ws_auto_ui_proportional_cfg is in the list, so a reset after widescreen_handoff would drop
    // the title's choice stored there; g_ws_anchor_addr, g_ws_hud_sprt and g_ws_native_wide are
    // not and keep their values. The run's paths are emptied as well. Nothing here locks, so no
    // other thread may be using these globals meanwhile.
    TITLE_DEFAULTS(TITLE_DEFAULT_RESET, TITLE_DEFAULT_RESET_ARRAY)
}
