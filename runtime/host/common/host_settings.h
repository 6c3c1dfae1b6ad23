// The host's settings, one record per concern: video, presentation, audio,
// input, the netplay view and the title's own look. Each record's defaults
// are written once: the fields game.toml can set take the values of a
// runtime block that sets nothing (a default RuntimeConfig), through the
// same function that takes a loaded title's values; the others are the
// member initialisers below. The game.toml hand-off fills the records from
// the title, start-up lays the player's settings, the environment, the
// launcher's answer and the command line over them (one override function
// per record, host/options), and the launcher, the presenter and the
// in-game menu read and change them.
//
// Every field also keeps the global name the rest of the host reads it by
// (g_video_scale is g_host_video.scale, and so on).
#pragma once
#include "config/runtime_config.h"

#include <cstdint>
#include <string>

// The gamepad hotkey defaults: Back + right stick, Back + right shoulder,
// Back + left shoulder, none. A code is 0 unbound, 1..26 one button,
// 100..111 one stick direction, above 1000 a chord of buttons.
constexpr int kHotkeyPadRewindDefault = 1272;
constexpr int kHotkeyPadSaveStateMenuDefault = 2040;
constexpr int kHotkeyPadFastForwardDefault = 1528;
constexpr int kHotkeyPadFastForwardToggleDefault = 0;

struct HostVideoSettings {
    // ---- From game.toml's [video] table ----
    int scale{};
    int depth24_trailing_margin{};
    int internal_res{};
    int ref_lines{};
    int match_max_lines{};
    int ss_disable_at_lines{};
    bool dynres{};
    int dynres_min{};
    int win_w = 0; // taken from the title only when it sets a width
    bool aa{};
    int post_aa{};
    float bloom{};
    std::string post_shader; // UTF-8 path of the preset
    int ss_milli{};
    int texfilter{};
    int fmv_filter{};
    bool geometry_correction{};
    bool perspective_texturing{};
    bool pgxp_cpu_mode{};
    float pgxp_tolerance{};
    bool pgxp_tolerance_set{};
    bool pgxp_position_fallback{};
    bool pgxp_position_fallback_set{};
    bool pgxp_preserve_projection{};
    bool pgxp_mod_only{};
    bool pgxp_depth_buffer{};
    bool fmv_chroma{};
    int texture_lod{};
    int aniso{};
    bool accurate_blending{};
    int dithering{};
    bool pgxp_color_correction{};
    int pgxp_seam{};
    float pgxp_depth_threshold{};
    int renderer{};  // 0 software, 1 OpenGL, 2 Vulkan
    int screen{};    // screen colour model: 0 none, 1 CRT, 2 composite, else trinitron
    bool scanlines{};
    float scanline_strength{};
    int aspect_num{};
    int aspect_den{};
    int vsync{};

    // ---- The host's own ----
    int fullscreen = 0; // 0 windowed, 1 borderless covering the display, 2 exclusive
    bool gl_fbo_present = false;
    double fov_scale = 1.0;

    // ---- The environment's word over the session's merged values ----
    int internal_res_env = 0;       // PSX_INTERNAL_RESOLUTION; 0 none
    int dynres_env = -1;            // PSX_DYNRES: -1 unset, else 0/1
    int post_aa_env = -1;           // PSX_AA_MODE: -1 none, 0 off, 1 FXAA, 2 high-quality FXAA
    bool dithering_env_set = false; // PSX_DITHERING was given
    int dithering_env = 0;

    bool operator==(const HostVideoSettings &) const = default;
};

struct HostPresentationSettings {
    // ---- From game.toml ----
    bool low_latency_input{};
    bool render_thread{};
    int render_thread_frames{2}; // PSX_RENDER_THREAD_FRAMES; below 1 means 2
    bool offer_render_pipeline{};
    bool launcher_quick_controls{};
    bool frame_generation{};
    int frame_generation_method{};
    bool present_thread{};
    int present_thread_slots{3}; // PSX_PRESENT_THREAD_SLOTS; below 1 means 3
    bool frame_interpolation{};
    int frame_interpolation_fps{};
    int fmv_skip_total_table{};
    int fmv_skip_movie_id{};
    int fmv_skip_end_total{};
    bool fmv_skip_no_xa{};
    int fmv_skip_no_xa_hold{};
    bool auto_skip_fmv{};

    // ---- The host's own ----
    bool smooth_60fps = false;
    double fast_forward_preference = 4.0; // speed factor 1..5, one decimal
    bool fast_forward_toggle_mode = false; // the fast-forward hotkey toggles instead of holding
    int turbo_loads_enabled = 0;

    bool operator==(const HostPresentationSettings &) const = default;
};

struct HostAudioSettings {
    bool spu_hq{};                                 // from game.toml
    bool turbo_audio_sink_config_enabled = false; // the title opted in
    int32_t turbo_audio_sink_enabled = 0;          // sink audio while loads run fast

    bool operator==(const HostAudioSettings &) const = default;
};

struct HostInputSettings {
    bool jogcon_ffb{};        // from game.toml
    bool jogcon_ffb_invert{}; // from game.toml
    int anti_deadzone = 0;    // taken from the title only when it sets one
    int title_direct_shortcut = -1; // -1 none, 0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward toggle
    int title_direct_button = -1;
    int hotkey_pad_rewind = kHotkeyPadRewindDefault;
    int hotkey_pad_save_state_menu = kHotkeyPadSaveStateMenuDefault;
    int hotkey_pad_fast_forward = kHotkeyPadFastForwardDefault;
    int hotkey_pad_fast_forward_toggle = kHotkeyPadFastForwardToggleDefault;
    int offline_pad_count = 1;

    bool operator==(const HostInputSettings &) const = default;
};

// The title's netplay view ([netplay] of game.toml) and the player's lobby
// address ([netplay] of settings.toml).
struct HostNetplayView {
    int local_viewport = 0;        // 1: vertical split
    int local_viewport_aspect = 0; // 0 none, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
    int local_viewport_projection = 0;
    bool content_negotiation = false;
    std::string lobby_url; // empty: none set

    bool operator==(const HostNetplayView &) const = default;
};

// The title's own look, kept for the session's enhancement resolution,
// which falls back to it when no mod asks for another value.
struct TitlePostLook {
    int post_aa;
    float bloom;
    const char *post_shader; // the text of the record's post_shader
};
struct HostTitleLook {
    int scale{};
    int32_t resolution[4]{}; // internal resolution, dynamic flag, dynamic minimum, supersample (1/1000)
    int32_t look[8]{};       // crt filter, scanlines, strength %, antialiasing, texture filter, movie filter, SPU HQ, dithering
    std::string post_shader;
    TitlePostLook post_look{};
    uint32_t ws_anchor_addr{}; // the widescreen sprite anchor word (0: none)
    int ws_hud_sprt{};         // the widescreen HUD sprite squash
};

extern HostVideoSettings g_host_video;
extern HostPresentationSettings g_host_presentation;
extern HostAudioSettings g_host_audio;
extern HostInputSettings g_host_input;
extern HostNetplayView g_host_netplay_view;
extern HostTitleLook g_host_title_look;

// A title's values taken into a record; the fields game.toml does not hold
// keep what they had.
void host_video_take_title(HostVideoSettings &v, const VelmorantV4::RuntimeConfig &r);
void host_presentation_take_title(HostPresentationSettings &p, const VelmorantV4::RuntimeConfig &r);
void host_audio_take_title(HostAudioSettings &a, const VelmorantV4::RuntimeConfig &r);
void host_input_take_title(HostInputSettings &i, const VelmorantV4::RuntimeConfig &r);
// The title's look, from the video record the title has filled.
void host_title_look_take(HostTitleLook &t, const HostVideoSettings &v, const VelmorantV4::RuntimeConfig &r);

// Each record with the values of a run without game.toml.
HostVideoSettings host_video_defaults();
HostPresentationSettings host_presentation_defaults();
HostAudioSettings host_audio_defaults();
HostInputSettings host_input_defaults();
// Every record back to its defaults.
void host_settings_reset();

// ---- The records' fields by their global names ----
extern int &g_netplay_local_viewport;
extern int &g_netplay_local_viewport_aspect;
extern int &g_netplay_local_viewport_projection;
extern bool &g_netplay_content_negotiation;
extern std::string &g_lnch_lobby_url;

extern int &g_video_scale;
extern int &g_video_depth24_trailing_margin;
extern int &g_video_internal_res;
extern int &g_video_ref_lines;
extern int &g_video_match_max_lines;
extern int &g_video_ss_disable_at_lines;
extern bool &g_video_dynres;
extern int &g_video_dynres_min;
extern int &g_video_win_w;
extern bool &g_video_aa;
extern int &g_video_post_aa;
extern float &g_video_bloom;
extern std::string &g_video_post_shader;
extern int &g_video_ss_milli;
extern int &g_video_texfilter;
extern int &g_video_fmv_filter;
extern bool &g_video_geometry_correction;
extern bool &g_video_perspective_texturing;
extern bool &g_video_pgxp_cpu_mode;
extern float &g_video_pgxp_tolerance;
extern bool &g_video_pgxp_tolerance_set;
extern bool &g_video_pgxp_position_fallback;
extern bool &g_video_pgxp_position_fallback_set;
extern bool &g_video_pgxp_preserve_projection;
extern bool &g_video_pgxp_mod_only;
extern bool &g_video_pgxp_depth_buffer;
extern bool &g_video_fmv_chroma;
extern int &g_video_texture_lod;
extern int &g_video_aniso;
extern bool &g_video_accurate_blending;
extern int &g_video_dithering;
extern bool &g_video_pgxp_color_correction;
extern int &g_video_pgxp_seam;
extern float &g_video_pgxp_depth_threshold;
extern int &g_video_renderer;
extern int &g_video_screen;
extern bool &g_video_scanlines;
extern float &g_video_scanline_strength;
extern int &g_video_aspect_num;
extern int &g_video_aspect_den;
extern int &g_video_vsync;
extern int &g_fullscreen;
extern bool &g_gl_fbo_present;
extern double &g_fov_scale;
extern int &g_video_internal_res_env;
extern int &g_video_dynres_env;
extern int &g_video_post_aa_env;

extern int &g_title_scale;
extern int32_t (&g_title_resolution)[4];
extern int32_t (&g_title_look)[8];
extern std::string &g_title_post_shader;
extern TitlePostLook &g_title_post_look;
extern uint32_t &g_ws_anchor_addr;
extern int &g_ws_hud_sprt;

extern bool &g_low_latency_input;
extern bool &g_render_thread;
extern bool &g_offer_render_pipeline;
extern bool &g_launcher_quick_controls;
extern bool &g_frame_generation;
extern int &g_frame_generation_method;
extern bool &g_present_thread;
extern bool &g_frame_interpolation;
extern int &g_frame_interpolation_fps;
extern bool &g_smooth_60fps;
extern double &g_fast_forward_preference;
extern bool &g_fast_forward_toggle_mode;
extern int &g_turbo_loads_enabled;
extern int &g_fmv_skip_total_table;
extern int &g_fmv_skip_movie_id;
extern int &g_fmv_skip_end_total;
extern bool &g_fmv_skip_no_xa;
extern int &g_fmv_skip_no_xa_hold;
extern bool &g_auto_skip_fmv;

extern bool &g_audio_spu_hq;
extern bool &g_turbo_audio_sink_config_enabled;
extern int32_t &g_turbo_audio_sink_enabled;

extern bool &g_jogcon_ffb;
extern bool &g_jogcon_ffb_invert;
extern int &controller_anti_deadzone;
extern int &g_title_direct_shortcut;
extern int &g_title_direct_button;
extern int &g_hotkey_pad_rewind;
extern int &g_hotkey_pad_save_state_menu;
extern int &g_hotkey_pad_fast_forward;
extern int &g_hotkey_pad_fast_forward_toggle;
extern int &g_offline_pad_count;

// ---- Mod-owned values: what a mod asked for this session ----
// Each returns to the value noted when a session begins.

// The values a session's mods may change, as the player had them when the
// session began; the live video settings report the baseline vsync while
// it is captured and keep it up to date when the player changes vsync.
struct ModOwnedBaseline {
    bool captured;
    int vsync;
    bool frame_interpolation;
    int frame_interpolation_fps;
    bool auto_skip_fmv;
    double guest_frame_period_ms;
    double frame_period_ms;
};

struct HostModOwned {
    int load_wall_multiplier = -1; // -1: no request; 0 uncapped
    int load_release_frames = -1;
    int disc_speed_divisor = -1;
    int disc_instant_rate = -1;
    int turbo_load_wall_multiplier = 0;
    int turbo_load_release_frames = 6;
    int texfilter = -1;                 // a forced texture filter; -1 none
    bool ws_adaptive_view = false;      // the aspect follows the window
    int ws_adaptive_max_num = 16;       // its widest aspect: 16:9
    int ws_adaptive_max_den = 9;
    bool ws_auto_ui_proportional_cfg = false; // the title's proportional HUD, restored each session
    std::string bezel_path;                    // bezel artwork
    int frame_interpolation_blend = 0;  // 0 crossfade, 1 motion-adaptive, 2 hold
    int frame_interpolation_source = 0; // 0 every guest VBlank, 1 guest flips
    bool ws_engaged = false;            // the pre-game 4:3 hold is engaged
    ModOwnedBaseline baseline{};
};

// The session's rewind switches (0: the default depth and interval; rewind
// stays off unless enabled here or by PSX_REWIND).
struct HostRewindSettings {
    int enabled = 0;
    int depth = 0;
    int interval = 0;
};

// The files of this run.
struct HostRunFiles {
    std::string active_config_path;  // game.toml, empty when none
    std::string lnch_settings_path;  // settings.toml beside the executable
    std::string overlay_settings_path;
};

extern HostModOwned g_host_mod_owned;
extern HostRewindSettings g_host_rewind;
extern HostRunFiles g_host_run_files;

extern int &g_mod_load_wall_multiplier;
extern int &g_mod_load_release_frames;
extern int &g_mod_disc_speed_divisor;
extern int &g_mod_disc_instant_rate;
extern int &g_turbo_load_wall_multiplier;
extern int &g_turbo_load_release_frames;
extern int &g_mod_texfilter;
extern bool &g_ws_adaptive_view;
extern int &g_ws_adaptive_max_num;
extern int &g_ws_adaptive_max_den;
extern bool &g_ws_auto_ui_proportional_cfg;
extern std::string &g_bezel_path;
extern int &g_frame_interpolation_blend;
extern int &g_frame_interpolation_source;
extern bool &g_ws_engaged;
extern ModOwnedBaseline &g_mod_owned_baseline;

extern int &g_rewind_enabled;
extern int &g_rewind_depth;
extern int &g_rewind_interval;

extern std::string &g_active_config_path;
extern std::string &g_lnch_settings_path;
extern std::string &g_overlay_settings_path;
