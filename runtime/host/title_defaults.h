// Host video, pacing and input globals. The game.toml hand-off writes the
// title's values here; the player's settings, the environment, the command
// line and the launcher are laid over them later, and the presenter, the
// in-game menu and the launcher read them. Their initial values are the
// ones a run without game.toml keeps.
#pragma once
#include <cstdint>
#include <string>

// ---- Netplay view ----
extern int g_netplay_local_viewport;        // 1: vertical split
extern int g_netplay_local_viewport_aspect; // 0 none, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
extern int g_netplay_local_viewport_projection;
extern bool g_netplay_content_negotiation;

// ---- Video ----
extern int g_video_scale;
extern int g_video_depth24_trailing_margin;
extern int g_video_internal_res;
extern int g_video_ref_lines;
extern int g_video_match_max_lines;
extern int g_video_ss_disable_at_lines;
extern bool g_video_dynres;
extern int g_video_dynres_min;
extern int g_video_win_w;
extern bool g_video_aa;
extern int g_video_post_aa;
extern float g_video_bloom;
extern std::string g_video_post_shader; // UTF-8 path of the preset
extern int g_video_ss_milli;
extern int g_video_texfilter;
extern int g_video_fmv_filter;
extern bool g_video_geometry_correction;
extern bool g_video_perspective_texturing;
extern bool g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;
extern bool g_video_pgxp_tolerance_set;
extern bool g_video_pgxp_position_fallback;
extern bool g_video_pgxp_position_fallback_set;
extern bool g_video_pgxp_preserve_projection;
extern bool g_video_pgxp_mod_only;
extern bool g_video_pgxp_depth_buffer;
extern bool g_video_fmv_chroma;
extern int g_video_texture_lod;
extern int g_video_aniso;
extern bool g_video_accurate_blending;
extern int g_video_dithering;
extern bool g_video_pgxp_color_correction;
extern int g_video_pgxp_seam;
extern float g_video_pgxp_depth_threshold;
extern int g_video_renderer; // 0 software, 1 OpenGL, 2 Vulkan
extern int g_video_screen;   // screen colour model: 0 none, 1 CRT, 2 composite, else trinitron
extern bool g_video_scanlines;
extern float g_video_scanline_strength;
extern int g_video_aspect_num;
extern int g_video_aspect_den;
extern int g_video_vsync;
extern int g_fullscreen; // 0 windowed, 1 borderless covering the display, 2 exclusive
extern bool g_gl_fbo_present;
extern double g_fov_scale;

// ---- The title's own look, kept for the session's enhancement resolution ----
struct TitlePostLook {
    int post_aa;
    float bloom;
    const char *post_shader; // the text of g_title_post_shader
};
extern int g_title_scale;
extern int32_t g_title_resolution[4]; // internal resolution, dynamic flag, dynamic minimum, supersample (1/1000)
extern int32_t g_title_look[8]; // crt filter, scanlines, strength %, antialiasing, texture filter, movie filter, SPU HQ, dithering
extern std::string g_title_post_shader;
extern TitlePostLook g_title_post_look;

// ---- Pacing and threads ----
extern bool g_low_latency_input;
extern bool g_render_thread;
extern bool g_offer_render_pipeline;
extern bool g_launcher_quick_controls;
extern bool g_frame_generation;
extern int g_frame_generation_method;
extern bool g_present_thread;
extern bool g_frame_interpolation;
extern int g_frame_interpolation_fps;
extern bool g_smooth_60fps;
extern double g_fast_forward_preference; // speed factor 1..5, one decimal
extern bool g_fast_forward_toggle_mode;  // the fast-forward hotkey toggles instead of holding
extern int g_turbo_loads_enabled;

// ---- Movie skipping ----
extern int g_fmv_skip_total_table;
extern int g_fmv_skip_movie_id;
extern int g_fmv_skip_end_total;
extern bool g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;
extern bool g_auto_skip_fmv;

// ---- Audio ----
extern bool g_audio_spu_hq;
extern bool g_turbo_audio_sink_config_enabled; // the title opted in
extern int32_t g_turbo_audio_sink_enabled;     // sink audio while loads run fast

// ---- Controller ----
extern bool g_jogcon_ffb;
extern bool g_jogcon_ffb_invert;
extern int controller_anti_deadzone;
extern int g_title_direct_shortcut; // -1 none, 0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward toggle
extern int g_title_direct_button;
// Gamepad shortcut codes of the hotkeys: 0 none, 1..26 Back + button,
// 100..111 Back + stick direction, above 1000 a chord of buttons.
extern int g_hotkey_pad_rewind;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;
extern int g_offline_pad_count;

// ---- Mod-owned values: what a mod asked for this session ----
// Each returns to the value noted when a session begins.
extern int g_mod_load_wall_multiplier;              // -1: no request; 0 uncapped
extern int g_mod_load_release_frames;               // -1
extern int g_mod_disc_speed_divisor;                // -1
extern int g_mod_disc_instant_rate;                 // -1
extern int g_turbo_load_wall_multiplier;            // 0
extern int g_turbo_load_release_frames;             // 6
extern int g_mod_texfilter;                         // a forced texture filter; -1 none
extern bool g_ws_adaptive_view;                     // the aspect follows the window; off
extern int g_ws_adaptive_max_num;                   // its widest aspect: 16:9
extern int g_ws_adaptive_max_den;
extern bool g_ws_auto_ui_proportional_cfg; // the title's proportional HUD, restored each session
extern std::string g_bezel_path;           // bezel artwork; empty
extern int g_frame_interpolation_blend;    // 0 crossfade, 1 motion-adaptive, 2 hold
extern int g_frame_interpolation_source;   // 0 every guest VBlank, 1 guest flips

// ---- Files of this run ----
extern std::string g_active_config_path; // game.toml, empty when none
extern std::string g_lnch_settings_path; // settings.toml beside the executable
extern std::string g_overlay_settings_path;
extern std::string g_lnch_lobby_url;

// Every global above back to the value a run without game.toml keeps.
void title_defaults_reset();
