// The host globals with the values of a run without game.toml: the same
// defaults the runtime block of game.toml starts from.
#include "title_defaults.h"

// Holds the starting values of settings that the host shares as plain globals; nothing runs here
// beyond their initialisation. Other code reads and writes them by name, so a value lasts until
// something stores another, as psx_jogcon_ffb_set_player_enabled does with g_jogcon_ffb. The pad
// hotkey bindings among them are encoded numbers that the hotkey code decodes into button masks.
// The bool and number globals have neither a lock nor an atomic type, so use from a second thread
// needs its own synchronisation.
int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_aspect = 0;
int g_netplay_local_viewport_projection = 0;
bool g_netplay_content_negotiation = false;

int g_video_scale = 1;
int g_video_depth24_trailing_margin = 8;
int g_video_internal_res = 0;
int g_video_ref_lines = 240;
int g_video_match_max_lines = 0;
int g_video_ss_disable_at_lines = 0;
bool g_video_dynres = false;
int g_video_dynres_min = 720;
int g_video_win_w = 0;
bool g_video_aa = true;
int g_video_post_aa = 0;
float g_video_bloom = 0.0f;
std::string g_video_post_shader;
int g_video_ss_milli = 1000;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
bool g_video_geometry_correction = false;
bool g_video_perspective_texturing = false;
bool g_video_pgxp_cpu_mode = false;
float g_video_pgxp_tolerance = 0.5f;
bool g_video_pgxp_tolerance_set = false;
bool g_video_pgxp_position_fallback = true;
bool g_video_pgxp_position_fallback_set = false;
bool g_video_pgxp_preserve_projection = false;
bool g_video_pgxp_mod_only = false;
bool g_video_pgxp_depth_buffer = false;
bool g_video_fmv_chroma = false;
int g_video_texture_lod = 0;
int g_video_aniso = 1;
bool g_video_accurate_blending = true;
int g_video_dithering = 1;
bool g_video_pgxp_color_correction = false;
int g_video_pgxp_seam = 0;
float g_video_pgxp_depth_threshold = 4096.0f;
int g_video_renderer = 1;
int g_video_screen = 0;
bool g_video_scanlines = false;
float g_video_scanline_strength = 0.5f;
// The ratio is split over two integers, which holds 4:3 without rounding; numerator and
// denominator have to change together.
int g_video_aspect_num = 4;
int g_video_aspect_den = 3;
int g_video_vsync = 1;
int g_fullscreen = 0;
bool g_gl_fbo_present = false;
double g_fov_scale = 1.0;

int g_title_scale = 1;
int32_t g_title_resolution[4] = {0, 0, 720, 1000};
int32_t g_title_look[8] = {0, 0, 50, 1, 0, 0, 0, 1};
std::string g_title_post_shader;
TitlePostLook g_title_post_look = {0, 0.0f, ""};

bool g_low_latency_input = true;
bool g_render_thread = false;
bool g_offer_render_pipeline = true;
bool g_launcher_quick_controls = false;
bool g_frame_generation = false;
int g_frame_generation_method = 0;
bool g_present_thread = false;
bool g_frame_interpolation = false;
int g_frame_interpolation_fps = 0;
bool g_smooth_60fps = false;
double g_fast_forward_preference = 4.0;
bool g_fast_forward_toggle_mode = false;
int g_turbo_loads_enabled = 0;

int g_fmv_skip_total_table = 0;
int g_fmv_skip_movie_id = 0;
int g_fmv_skip_end_total = 0;
bool g_fmv_skip_no_xa = false;
int g_fmv_skip_no_xa_hold = 4;
bool g_auto_skip_fmv = false;

bool g_audio_spu_hq = false;
bool g_turbo_audio_sink_config_enabled = false;
int32_t g_turbo_audio_sink_enabled = 0;

// While this is false, force_feedback plays no effect even when the emulated pad is a JogCon.
bool g_jogcon_ffb = false;
bool g_jogcon_ffb_invert = false;
int controller_anti_deadzone = 0;
int g_title_direct_shortcut = -1;
int g_title_direct_button = -1;
// A binding is 1000 plus a bit mask of SDL button numbers: 1272 - 1000 = 272 = 256 + 16, so bits 8
// (right stick) and 4 (Back). The next two decode the same way, 1040 = 1024 + 16 and 528 = 512 +
// 16. Having two bits set, none of these three counts as a one-button shortcut in
// pad_direct_shortcut_mask.
int g_hotkey_pad_rewind = 1272;           // Back + right stick
int g_hotkey_pad_save_state_menu = 2040;  // Back + right shoulder
int g_hotkey_pad_fast_forward = 1528;     // Back + left shoulder
// Zero is not above the base of 1000, so single_button returns -1 and no button is claimed for
// this action.
int g_hotkey_pad_fast_forward_toggle = 0;
int g_offline_pad_count = 1;

int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_mod_texfilter = -1;
bool g_ws_adaptive_view = false;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
bool g_ws_auto_ui_proportional_cfg = false;
std::string g_bezel_path;
int g_frame_interpolation_blend = 0;
int g_frame_interpolation_source = 0;
bool g_ws_engaged = false;
ModOwnedBaseline g_mod_owned_baseline = {};

int g_rewind_enabled = 0;
int g_rewind_depth = 0;
int g_rewind_interval = 0;

std::string g_active_config_path;
std::string g_lnch_settings_path;
std::string g_overlay_settings_path;
std::string g_lnch_lobby_url;
