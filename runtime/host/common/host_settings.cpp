// The host's settings records: their defaults, the title's values taken
// from game.toml's runtime block, and the global names of their fields.
#include "host_settings.h"

#include <algorithm>
#include <iterator>

using VelmorantV4::RuntimeConfig;

// Fills the host's settings records from a title's RuntimeConfig and publishes their fields under
// global names. Each take function writes title values into a record passed by reference. The
// defaults run those same functions on a fresh record with an empty RuntimeConfig, so start-up and
// host_settings_reset agree on them. The title look is derived in part from a video record, which
// therefore has to be filled first. The global names are references into the records, so a write
// through either is seen by both, and a reset assigns into the existing records to keep those
// references valid.
void host_video_take_title(HostVideoSettings &v, const RuntimeConfig &r)
{
    // The numeric casts here drop any fraction and do no range check, so a value reaches the
    // record as the config holds it.
    v.scale = static_cast<int>(r.supersampling);
    v.depth24_trailing_margin = static_cast<int>(r.depth24_trailing_margin);
    v.internal_res = r.internal_resolution;
    v.ref_lines = static_cast<int>(r.resolution_reference_lines);
    v.match_max_lines = static_cast<int>(r.match_display_max_lines);
    v.ss_disable_at_lines = static_cast<int>(r.supersample_disable_at_lines);
    // The automatic preset is dynamic resolution whatever the switch says.
    v.dynres = r.dynamic_resolution || r.internal_resolution == -2;
    v.dynres_min = r.dynamic_resolution_min;
    // A width of zero or less counts as not given and leaves win_w alone, so filling the same
    // record from a second title that sets no width keeps the first title's width.
    if (r.window_width > 0)
        v.win_w = r.window_width;
    v.ss_milli = static_cast<int>(r.supersample);
    v.aa = r.antialiasing;
    v.post_aa = static_cast<int>(r.antialiasing_mode);
    v.bloom = r.bloom;
    v.post_shader = r.post_shader.string();
    v.texfilter = static_cast<int>(r.texture_filtering);
    v.fmv_filter = static_cast<int>(r.fmv_filter);
    v.geometry_correction = r.geometry_correction;
    v.perspective_texturing = r.perspective_texturing;
    v.pgxp_cpu_mode = r.pgxp_cpu_mode;
    v.pgxp_tolerance = static_cast<float>(r.pgxp_tolerance);
    // The tolerance is copied whether or not the title gave one, so this flag is what separates an
    // explicit value from a default that happens to be equal. The position fallback below carries
    // a flag for the same reason.
    v.pgxp_tolerance_set = r.has_pgxp_tolerance;
    v.pgxp_position_fallback_set = r.has_pgxp_position_fallback;
    v.pgxp_position_fallback = r.pgxp_position_fallback;
    v.pgxp_preserve_projection = r.pgxp_preserve_projection;
    v.pgxp_mod_only = r.pgxp_mod_only;
    v.pgxp_depth_buffer = r.pgxp_depth_buffer;
    v.fmv_chroma = r.fmv_chroma_smoothing;
    v.texture_lod = static_cast<int>(r.texture_lod);
    v.aniso = static_cast<int>(r.anisotropic_filtering);
    v.accurate_blending = r.accurate_blending;
    v.dithering = static_cast<int>(r.dithering);
    v.pgxp_color_correction = r.pgxp_color_correction;
    v.pgxp_seam = static_cast<int>(r.pgxp_seam);
    v.pgxp_depth_threshold = static_cast<float>(r.pgxp_depth_threshold);
    v.renderer = static_cast<int>(r.renderer);
    v.screen = static_cast<int>(r.crt_filter);
    v.scanlines = r.scanlines;
    v.scanline_strength = static_cast<float>(r.scanline_strength);
    v.aspect_num = r.aspect_ratio_w;
    v.aspect_den = r.aspect_ratio_h;
    v.vsync = r.vsync;
}

// Copies the presentation fields a title can set. render_thread_frames and present_thread_slots
// are not touched, nor are smooth_60fps, the fast-forward fields and turbo_loads_enabled, so on a
// fresh record they stay at their member initialisers, such as 2 frames and 3 slots.
void host_presentation_take_title(HostPresentationSettings &p, const RuntimeConfig &r)
{
    p.low_latency_input = r.low_latency_input;
    p.render_thread = r.render_thread;
    p.offer_render_pipeline = r.offer_render_pipeline;
    p.launcher_quick_controls = r.quick_controls;
    p.frame_generation = r.frame_generation;
    p.frame_generation_method = static_cast<int>(r.frame_generation_method);
    p.present_thread = r.present_thread;
    p.frame_interpolation = r.frame_interpolation;
    p.frame_interpolation_fps = r.frame_interpolation_fps;
    p.fmv_skip_total_table = r.fmv_skip_total_table;
    p.fmv_skip_movie_id = r.fmv_skip_movie_id;
    p.fmv_skip_end_total = r.fmv_skip_end_total;
    p.fmv_skip_no_xa = r.fmv_skip_no_xa;
    p.fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
    p.auto_skip_fmv = r.auto_skip_fmv;
}

// spu_hq is overwritten on each call, while the sink fields can be raised here but not lowered.
// Clearing them takes a fresh record, which is what host_audio_defaults supplies.
void host_audio_take_title(HostAudioSettings &a, const RuntimeConfig &r)
{
    a.spu_hq = r.spu_hq;
    // The sink is opt-in: a title that does not ask leaves it as it was.
    if (r.turbo_audio_sink) {
        // The two fields are set together but stay separate: the first records that the title
        // opted in, and the second is the switch itself, so turning the switch off later does not
        // lose the opt-in.
        a.turbo_audio_sink_config_enabled = true;
        a.turbo_audio_sink_enabled = 1;
    }
}

void host_input_take_title(HostInputSettings &i, const RuntimeConfig &r)
{
    i.jogcon_ffb = r.experimental_jogcon_force_feedback;
    i.jogcon_ffb_invert = r.experimental_jogcon_force_feedback_invert;
    // The presence flag is tested rather than the value, so a title can set an explicit 0 and have
    // it replace a nonzero value already in the record.
    if (r.has_anti_deadzone)
        i.anti_deadzone = static_cast<int>(r.anti_deadzone);
}

// Call this after host_video_take_title has filled v and before other settings are laid over it,
// because scale, resolution, post shader, post_aa and bloom are read from v and would otherwise
// carry the player's values. The eight look entries come straight from r. ws_anchor_addr and
// ws_hud_sprt are left as they were.
void host_title_look_take(HostTitleLook &t, const HostVideoSettings &v, const RuntimeConfig &r)
{
    t.scale = v.scale;
    // The dynamic flag is read from v because the automatic preset is already folded in there: an
    // internal resolution of -2 with the title's switch off gives {-2, 1, minimum, supersample},
    // where r.dynamic_resolution alone would give 0 in the second slot.
    const int32_t resolution[4] = {v.internal_res, v.dynres ? 1 : 0, v.dynres_min, v.ss_milli};
    std::copy(std::begin(resolution), std::end(resolution), t.resolution);
    // Slots are identified by position, so a reordering must be matched wherever the array is
    // read. Strength becomes a whole percentage, and adding 0.5 before the truncating cast rounds
    // it: 0.29 * 100.0 can land just under 29, which would truncate to 28, but 29.49 gives 29.
    const int32_t look[8] = {static_cast<int32_t>(r.crt_filter),
                             r.scanlines ? 1 : 0,
                             static_cast<int32_t>(r.scanline_strength * 100.0 + 0.5),
                             r.antialiasing ? 1 : 0,
                             static_cast<int32_t>(r.texture_filtering),
                             static_cast<int32_t>(r.fmv_filter),
                             r.spu_hq ? 1 : 0,
                             static_cast<int32_t>(r.dithering)};
    std::copy(std::begin(look), std::end(look), t.look);
    // The text is copied before post_look is built, since post_look keeps a pointer into this copy
    // and not into v, which may be a temporary.
    t.post_shader = v.post_shader;
    // The pointer holds only while t.post_shader is unchanged. Assigning that string again may
    // move its text, and copying a HostTitleLook copies a pointer into the source record, so
    // post_look must be rebuilt after either.
    t.post_look = {v.post_aa, v.bloom, t.post_shader.c_str()};
}

namespace {

// A record's defaults: its own initialisers under the values of a title
// that sets nothing.
template <class Record>
Record defaults_of(void (*take_title)(Record &, const RuntimeConfig &))
{
    // Default initialisation runs the member initialisers, which supply the values take_title does
    // not write, such as fov_scale 1.0 or offline_pad_count 1.
    Record record;
    take_title(record, RuntimeConfig{});
    return record;
}

} // namespace

HostVideoSettings host_video_defaults()
{
    // Record is deduced from the function's first parameter, so passing the take function is
    // enough to select HostVideoSettings.
    return defaults_of(host_video_take_title);
}

HostPresentationSettings host_presentation_defaults()
{
    return defaults_of(host_presentation_take_title);
}

HostAudioSettings host_audio_defaults()
{
    return defaults_of(host_audio_take_title);
}

HostInputSettings host_input_defaults()
{
    return defaults_of(host_input_take_title);
}

namespace {

// The title look in place: its post look names the record's own text.
void reset_title_look(HostTitleLook &t)
{
    // Clearing first matters for ws_anchor_addr and ws_hud_sprt, which host_title_look_take does
    // not write. It also leaves the post shader pointer null until the next line sets it.
    t = {};
    host_title_look_take(t, host_video_defaults(), RuntimeConfig{});
}

} // namespace

// Objects in this source file are initialised from top to bottom, but no order is guaranteed
// against dynamic initialisers in other source files, so those should not read these records.
HostVideoSettings g_host_video = host_video_defaults();
HostPresentationSettings g_host_presentation = host_presentation_defaults();
HostAudioSettings g_host_audio = host_audio_defaults();
HostInputSettings g_host_input = host_input_defaults();
HostNetplayView g_host_netplay_view;
HostTitleLook g_host_title_look;
// The variable exists for its initialiser: the comma expression fills the title look during static
// initialisation and then yields true. It must stay below g_host_title_look, which has to be
// constructed before it is filled.
static const bool s_title_look_filled = (reset_title_look(g_host_title_look), true);

void host_settings_reset()
{
    g_host_video = host_video_defaults();
    g_host_presentation = host_presentation_defaults();
    g_host_audio = host_audio_defaults();
    g_host_input = host_input_defaults();
    g_host_netplay_view = {};
    // Rebuilt from fresh defaults rather than from g_host_video, so its result does not depend on
    // the order of the assignments above.
    reset_title_look(g_host_title_look);
    // This also clears the baseline, so captured becomes false and the noted player values are
    // gone.
    g_host_mod_owned = {};
    g_host_rewind = {};
    // The config and settings paths become empty too, so a caller that still needs them has to set
    // them again after a reset.
    g_host_run_files = {};
}

// From here on the names are references bound once to a member. Assigning a whole record, as the
// reset does, changes what they read without rebinding them, so the records must remain these same
// objects.
int &g_netplay_local_viewport = g_host_netplay_view.local_viewport;
int &g_netplay_local_viewport_aspect = g_host_netplay_view.local_viewport_aspect;
int &g_netplay_local_viewport_projection = g_host_netplay_view.local_viewport_projection;
bool &g_netplay_content_negotiation = g_host_netplay_view.content_negotiation;
std::string &g_lnch_lobby_url = g_host_netplay_view.lobby_url;

int &g_video_scale = g_host_video.scale;
int &g_video_depth24_trailing_margin = g_host_video.depth24_trailing_margin;
int &g_video_internal_res = g_host_video.internal_res;
int &g_video_ref_lines = g_host_video.ref_lines;
int &g_video_match_max_lines = g_host_video.match_max_lines;
int &g_video_ss_disable_at_lines = g_host_video.ss_disable_at_lines;
bool &g_video_dynres = g_host_video.dynres;
int &g_video_dynres_min = g_host_video.dynres_min;
int &g_video_win_w = g_host_video.win_w;
bool &g_video_aa = g_host_video.aa;
int &g_video_post_aa = g_host_video.post_aa;
float &g_video_bloom = g_host_video.bloom;
std::string &g_video_post_shader = g_host_video.post_shader;
int &g_video_ss_milli = g_host_video.ss_milli;
int &g_video_texfilter = g_host_video.texfilter;
int &g_video_fmv_filter = g_host_video.fmv_filter;
bool &g_video_geometry_correction = g_host_video.geometry_correction;
bool &g_video_perspective_texturing = g_host_video.perspective_texturing;
bool &g_video_pgxp_cpu_mode = g_host_video.pgxp_cpu_mode;
float &g_video_pgxp_tolerance = g_host_video.pgxp_tolerance;
bool &g_video_pgxp_tolerance_set = g_host_video.pgxp_tolerance_set;
bool &g_video_pgxp_position_fallback = g_host_video.pgxp_position_fallback;
bool &g_video_pgxp_position_fallback_set = g_host_video.pgxp_position_fallback_set;
bool &g_video_pgxp_preserve_projection = g_host_video.pgxp_preserve_projection;
bool &g_video_pgxp_mod_only = g_host_video.pgxp_mod_only;
bool &g_video_pgxp_depth_buffer = g_host_video.pgxp_depth_buffer;
bool &g_video_fmv_chroma = g_host_video.fmv_chroma;
int &g_video_texture_lod = g_host_video.texture_lod;
int &g_video_aniso = g_host_video.aniso;
bool &g_video_accurate_blending = g_host_video.accurate_blending;
int &g_video_dithering = g_host_video.dithering;
bool &g_video_pgxp_color_correction = g_host_video.pgxp_color_correction;
int &g_video_pgxp_seam = g_host_video.pgxp_seam;
float &g_video_pgxp_depth_threshold = g_host_video.pgxp_depth_threshold;
int &g_video_renderer = g_host_video.renderer;
int &g_video_screen = g_host_video.screen;
bool &g_video_scanlines = g_host_video.scanlines;
float &g_video_scanline_strength = g_host_video.scanline_strength;
int &g_video_aspect_num = g_host_video.aspect_num;
int &g_video_aspect_den = g_host_video.aspect_den;
int &g_video_vsync = g_host_video.vsync;
int &g_fullscreen = g_host_video.fullscreen;
bool &g_gl_fbo_present = g_host_video.gl_fbo_present;
double &g_fov_scale = g_host_video.fov_scale;
// These hold the environment's values apart from the merged settings. dithering_env_set and
// dithering_env have no global name in this list and are reached through g_host_video.
int &g_video_internal_res_env = g_host_video.internal_res_env;
int &g_video_dynres_env = g_host_video.dynres_env;
int &g_video_post_aa_env = g_host_video.post_aa_env;

int &g_title_scale = g_host_title_look.scale;
// A reference to an array keeps its length in the type, so sizeof and range loops see all four
// entries. A change of size has to be made in the record, here and in the extern declaration
// together.
int32_t (&g_title_resolution)[4] = g_host_title_look.resolution;
int32_t (&g_title_look)[8] = g_host_title_look.look;
// Writing through this name changes the string that g_title_post_look.post_shader points into, so
// the pointer has to be refreshed afterwards.
std::string &g_title_post_shader = g_host_title_look.post_shader;
TitlePostLook &g_title_post_look = g_host_title_look.post_look;
uint32_t &g_ws_anchor_addr = g_host_title_look.ws_anchor_addr;
int &g_ws_hud_sprt = g_host_title_look.ws_hud_sprt;

bool &g_low_latency_input = g_host_presentation.low_latency_input;
bool &g_render_thread = g_host_presentation.render_thread;
bool &g_offer_render_pipeline = g_host_presentation.offer_render_pipeline;
bool &g_launcher_quick_controls = g_host_presentation.launcher_quick_controls;
bool &g_frame_generation = g_host_presentation.frame_generation;
int &g_frame_generation_method = g_host_presentation.frame_generation_method;
bool &g_present_thread = g_host_presentation.present_thread;
bool &g_frame_interpolation = g_host_presentation.frame_interpolation;
int &g_frame_interpolation_fps = g_host_presentation.frame_interpolation_fps;
bool &g_smooth_60fps = g_host_presentation.smooth_60fps;
double &g_fast_forward_preference = g_host_presentation.fast_forward_preference;
bool &g_fast_forward_toggle_mode = g_host_presentation.fast_forward_toggle_mode;
int &g_turbo_loads_enabled = g_host_presentation.turbo_loads_enabled;
int &g_fmv_skip_total_table = g_host_presentation.fmv_skip_total_table;
int &g_fmv_skip_movie_id = g_host_presentation.fmv_skip_movie_id;
int &g_fmv_skip_end_total = g_host_presentation.fmv_skip_end_total;
bool &g_fmv_skip_no_xa = g_host_presentation.fmv_skip_no_xa;
int &g_fmv_skip_no_xa_hold = g_host_presentation.fmv_skip_no_xa_hold;
bool &g_auto_skip_fmv = g_host_presentation.auto_skip_fmv;

bool &g_audio_spu_hq = g_host_audio.spu_hq;
bool &g_turbo_audio_sink_config_enabled = g_host_audio.turbo_audio_sink_config_enabled;
int32_t &g_turbo_audio_sink_enabled = g_host_audio.turbo_audio_sink_enabled;

bool &g_jogcon_ffb = g_host_input.jogcon_ffb;
bool &g_jogcon_ffb_invert = g_host_input.jogcon_ffb_invert;
// Shares storage with g_host_input.anti_deadzone, although its name lacks the prefix used by its
// neighbours.
int &controller_anti_deadzone = g_host_input.anti_deadzone;
int &g_title_direct_shortcut = g_host_input.title_direct_shortcut;
int &g_title_direct_button = g_host_input.title_direct_button;
int &g_hotkey_pad_rewind = g_host_input.hotkey_pad_rewind;
int &g_hotkey_pad_save_state_menu = g_host_input.hotkey_pad_save_state_menu;
int &g_hotkey_pad_fast_forward = g_host_input.hotkey_pad_fast_forward;
int &g_hotkey_pad_fast_forward_toggle = g_host_input.hotkey_pad_fast_forward_toggle;
int &g_offline_pad_count = g_host_input.offline_pad_count;

// These three records take nothing from a RuntimeConfig, so their defaults are the member
// initialisers alone. host_settings_reset can name them earlier in the file because the header
// declares them.
HostModOwned g_host_mod_owned;
HostRewindSettings g_host_rewind;
HostRunFiles g_host_run_files;

int &g_mod_load_wall_multiplier = g_host_mod_owned.load_wall_multiplier;
int &g_mod_load_release_frames = g_host_mod_owned.load_release_frames;
int &g_mod_disc_speed_divisor = g_host_mod_owned.disc_speed_divisor;
int &g_mod_disc_instant_rate = g_host_mod_owned.disc_instant_rate;
// Separate storage from the g_mod_load pair above: after a reset the mod pair reads -1 and -1,
// while this pair reads 0 and 6.
int &g_turbo_load_wall_multiplier = g_host_mod_owned.turbo_load_wall_multiplier;
int &g_turbo_load_release_frames = g_host_mod_owned.turbo_load_release_frames;
// Kept apart from g_video_texfilter, so a mod's forced filter does not overwrite the player's
// choice, and -1 means that none is forced.
int &g_mod_texfilter = g_host_mod_owned.texfilter;
bool &g_ws_adaptive_view = g_host_mod_owned.ws_adaptive_view;
int &g_ws_adaptive_max_num = g_host_mod_owned.ws_adaptive_max_num;
int &g_ws_adaptive_max_den = g_host_mod_owned.ws_adaptive_max_den;
bool &g_ws_auto_ui_proportional_cfg = g_host_mod_owned.ws_auto_ui_proportional_cfg;
std::string &g_bezel_path = g_host_mod_owned.bezel_path;
int &g_frame_interpolation_blend = g_host_mod_owned.frame_interpolation_blend;
int &g_frame_interpolation_source = g_host_mod_owned.frame_interpolation_source;
bool &g_ws_engaged = g_host_mod_owned.ws_engaged;
ModOwnedBaseline &g_mod_owned_baseline = g_host_mod_owned.baseline;

int &g_rewind_enabled = g_host_rewind.enabled;
int &g_rewind_depth = g_host_rewind.depth;
int &g_rewind_interval = g_host_rewind.interval;

std::string &g_active_config_path = g_host_run_files.active_config_path;
std::string &g_lnch_settings_path = g_host_run_files.lnch_settings_path;
std::string &g_overlay_settings_path = g_host_run_files.overlay_settings_path;
