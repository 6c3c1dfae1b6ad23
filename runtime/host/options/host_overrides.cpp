// The override functions of the host settings records: settings.toml, the
// environment, the launcher's answer and the command line, step by step.
#include "host_overrides.h"

#include "config/ascii_text.h"
#include "core/base/psx_env.h"
#include "host/input/input_config.h"
#include "host/video/internal_resolution.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using VelmorantV4::UserSettings;

namespace {

// An integer environment variable as atoi reads it; false when unset.
bool integer_environment(const char *name, int &out)
{
    // Text that is no number still counts as set and yields 0, so PSX_RENDER_THREAD=abc switches
    // the render thread off. When the variable is unset, out is left alone.
    const char *text = std::getenv(name);
    if (text)
        out = std::atoi(text);
    return text != nullptr;
}

// A switch of the environment, when set, replaces value.
void env_switch(const char *name, bool &value)
{
    if (psx_env_text(name))
        value = psx_env_flag(name, PSX_ENV_SET_NOT_ZERO) != 0;
}

// PSX_FRAME_GEN_METHOD names the method; other non-empty text is reported
// and ignored.
void frame_generation_method_environment(HostPresentationSettings &p)
{
    // Unset and empty are treated alike and pass without a message. The comparison is exact, so
    // "Redraw" is reported and ignored.
    const char *text = std::getenv("PSX_FRAME_GEN_METHOD");
    if (!text || !*text)
        return;
    if (std::strcmp(text, "reprojection") == 0)
        p.frame_generation_method = 1;
    else if (std::strcmp(text, "redraw") == 0)
        p.frame_generation_method = 0;
    else
        std::fprintf(stderr, "velmorant: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", text);
}

// A number of the environment, when set and readable, replaces value.
void env_int(const char *name, int &value)
{
    // Unlike integer_environment, unreadable text here leaves the old value in place instead of
    // turning it into 0.
    int64_t n = 0;
    if (const char *text = psx_env_text(name); text && psx_env_parse_int(text, &n))
        value = static_cast<int>(n);
}

// ---- Video ----

bool fov_scale_valid(double x)
{
    // Shared by the settings.toml value and the environment, so both obey the same range: 8.0
    // passes, while 0, negative numbers, NaN and infinity do not.
    return std::isfinite(x) && x > 0.0 && x <= 8.0;
}

// PSX_GTE_FOV_SCALE: a decimal number and nothing after it but blanks.
void fov_scale_from_environment(HostVideoSettings &v)
{
    const char *text = std::getenv("PSX_GTE_FOV_SCALE");
    if (!text)
        return;
    // strtod sets errno on a range error but does not clear it on success, so a leftover ERANGE
    // would make a good number look bad.
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // end still equals text when strtod found no number at all.
    const bool consumed = end != text && errno != ERANGE;
    // Lets "1.5 " through; "1.5x" stops at the x and is reported below.
    while (consumed && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\v' || *end == '\f'))
        ++end;
    if (consumed && *end == '\0' && fov_scale_valid(value))
        v.fov_scale = value;
    else
        std::fprintf(stderr, "velmorant: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", text);
}

void video_from_settings(HostVideoSettings &v, const UserSettings &u)
{
    if (u.has_renderer) {
        v.renderer = u.renderer;
        // Only this step turns 2 into 1; the launcher and the command line store the renderer as
        // they get it.
        if (u.renderer == 2) {
            std::printf("velmorant: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
            v.renderer = 1;
        }
    }
    if (u.has_window_width)
        v.win_w = u.window_width;
    if (u.has_fov_scale) {
        if (fov_scale_valid(u.fov_scale))
            v.fov_scale = u.fov_scale;
        else
            std::fprintf(stderr, "velmorant: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                         u.fov_scale);
    }
    // Runs after the file's value so that the environment wins, and also when the file has no
    // fov_scale.
    fov_scale_from_environment(v);
    if (u.has_fullscreen)
        v.fullscreen = u.fullscreen;
    if (u.has_aspect_ratio) {
        v.aspect_num = u.aspect_num;
        v.aspect_den = u.aspect_den;
    }
    if (u.has_vsync)
        v.vsync = u.vsync;
    // Widescreen belongs to mods.
    if (v.aspect_num != 4 || v.aspect_den != 3) {
        // The test covers whatever ratio the record holds by now, including one that was there
        // before the settings were read. It compares the pair, not the quotient, so 8:6 is reset
        // too.
        std::printf("velmorant: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    v.aspect_num, v.aspect_den);
        v.aspect_num = 4;
        v.aspect_den = 3;
    }
    // Comes after the file's vsync and replaces it. A launcher step applied later overwrites this
    // value again.
    integer_environment("PSX_VSYNC", v.vsync);
}

void video_from_launcher(HostVideoSettings &v, const UserSettings &u)
{
    // Copies without looking at the has_ flags, so u must carry a value for each of these fields.
    // The field-of-view scale is not among them and keeps what the earlier step gave it.
    v.renderer = u.renderer;
    v.vsync = u.vsync;
    v.fullscreen = u.fullscreen;
    v.aspect_num = u.aspect_num;
    v.aspect_den = u.aspect_den;
    v.win_w = u.window_width;
}

// The internal resolution, supersampling, dynamic resolution, post
// antialiasing and dithering the environment asks for; the session's
// resolution from the title and the mods is in place.
void video_resolution_from_environment(HostVideoSettings &v)
{
    int value = 0;
    // Set but empty counts as unset here, so no message is printed for it.
    if (const char *t = psx_env_text("PSX_INTERNAL_RESOLUTION"); t && *t) {
        if (psx_ir_parse(t, &value))
            v.internal_res_env = value;
        else
            std::printf("velmorant: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
                        "8k, display, or lines)\n",
                        t);
    }
    if (const char *t = psx_env_text("PSX_SUPERSAMPLE"); t && *t) {
        // A result of 0 means the text was not understood, and ss_milli keeps its value.
        if (const int milli = psx_ss_parse_milli(t))
            v.ss_milli = milli;
        else
            std::printf("velmorant: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", t);
    }
    // Only the first character counts: empty or a leading "0" gives 0, anything else gives 1. When
    // the variable is unset, dynres_env is not touched.
    if (const char *t = psx_env_text("PSX_DYNRES"))
        v.dynres_env = *t == '\0' || *t == '0' ? 0 : 1;
    if (const char *t = psx_env_text("PSX_DYNRES_MIN"); t && *t) {
        if (psx_ir_parse(t, &value))
            v.dynres_min = value;
        else
            std::printf("velmorant: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                        "display, or lines)\n",
                        t);
    }
    if (const char *t = psx_env_text("PSX_AA_MODE")) {
        // Lower-casing makes "FXAA" and "fxaa" equal. An unknown name keeps the present value
        // without a message.
        const std::string mode = VelmorantV4::lower_ascii(t);
        v.post_aa_env = mode == "off" ? 0 : mode == "fxaa" ? 1 : mode == "fxaa_hq" ? 2 : v.post_aa_env;
    }
    int64_t dithering = 0;
    if (const char *t = psx_env_text("PSX_DITHERING"); t && psx_env_parse_int(t, &dithering)) {
        // Recorded apart from the value, so that a dithering value of 0 can be told from no
        // request at all.
        v.dithering_env_set = true;
        v.dithering_env = static_cast<int>(dithering);
    }
}

// The texture filter and the OpenGL renderer's look the environment asks
// for; the session's look is in place.
void video_look_from_environment(HostVideoSettings &v)
{
    // atoi turns text that is no number into 0, whereas the texture LOD and anisotropy below
    // ignore such text.
    if (const char *filter = std::getenv("PSX_TEXTURE_FILTER"))
        v.texfilter = std::atoi(filter);
    env_switch("PSX_FMV_CHROMA", v.fmv_chroma);
    env_int("PSX_TEXTURE_LOD", v.texture_lod);
    env_int("PSX_ANISO", v.aniso);
    env_switch("PSX_ACCURATE_BLENDING", v.accurate_blending);
}

// ---- Presentation ----

void presentation_from_settings(HostPresentationSettings &p, const UserSettings &u)
{
    if (u.has_auto_skip_fmv)
        p.auto_skip_fmv = u.auto_skip_fmv;
    // The value is only reported; nothing is copied into the record.
    if (u.has_turbo_loads && u.turbo_loads)
        std::printf("velmorant: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                    "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings "
                    "save.\n");
    // Rounded and limited before it is stored, just as in the launcher step, so both sources give
    // values on the same scale.
    if (u.has_fast_forward_speed)
        p.fast_forward_preference = settings_fast_forward_speed(u.fast_forward_speed);
    if (u.has_fast_forward_mode)
        p.fast_forward_toggle_mode = u.fast_forward_toggle;
    if (u.has_low_latency_input)
        p.low_latency_input = u.low_latency_input;
    if (u.has_render_thread)
        p.render_thread = u.render_thread;
    if (u.has_present_thread)
        p.present_thread = u.present_thread;
    if (u.has_frame_generation)
        p.frame_generation = u.frame_generation;
    if (u.has_frame_interpolation)
        p.frame_interpolation = u.frame_interpolation;
    if (u.has_frame_interpolation_fps)
        p.frame_interpolation_fps = u.frame_interpolation_fps;
    // Movie skipping, fast loading and interpolation belong to mods.
    if (p.auto_skip_fmv) {
        // Clears the field whether it came from settings.toml or was already set in the record.
        p.auto_skip_fmv = false;
        std::printf("velmorant: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
    }
    if (p.turbo_loads_enabled) {
        p.turbo_loads_enabled = 0;
        std::printf("velmorant: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
    }
    // Either field alone triggers the reset of both, so no frame rate is left behind without its
    // switch.
    if (p.frame_interpolation || p.frame_interpolation_fps) {
        p.frame_interpolation = false;
        p.frame_interpolation_fps = 0;
        std::printf("velmorant: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
    }
    // The environment comes after the clamp, so it can switch interpolation on.
    int v = 0;
    // v is shared by the reads below. It holds the current variable's value only when the call
    // returns true, so it must not be used outside these conditions.
    if (integer_environment("PSX_RENDER_THREAD", v))
        p.render_thread = v != 0;
    if (integer_environment("PSX_PRESENT_THREAD", v))
        p.present_thread = v != 0;
    // Anything below 1 falls back to 3, which includes text that atoi reads as 0.
    // PSX_RENDER_THREAD_FRAMES works the same way with 2.
    if (integer_environment("PSX_PRESENT_THREAD_SLOTS", v))
        p.present_thread_slots = v < 1 ? 3 : v;
    env_switch("PSX_FRAME_GEN", p.frame_generation);
    frame_generation_method_environment(p);
    if (integer_environment("PSX_RENDER_THREAD_FRAMES", v))
        p.render_thread_frames = v < 1 ? 2 : v;
    if (integer_environment("PSX_LOW_LATENCY_INPUT", v))
        p.low_latency_input = v != 0;
    if (integer_environment("PSX_SMOOTH_60FPS", v))
        p.smooth_60fps = v != 0;
    if (integer_environment("PSX_FRAME_INTERPOLATION", v))
        p.frame_interpolation = v != 0;
    // Values from 1 to 89 and negative ones are ignored without a message: 60 leaves the rate as
    // it was, 120 replaces it.
    if (integer_environment("PSX_FRAME_INTERPOLATION_FPS", v) && (v == 0 || v >= 90))
        p.frame_interpolation_fps = v;
}

void presentation_from_launcher(HostPresentationSettings &p, const UserSettings &u)
{
    // Low-latency input, 60 fps smoothing, the frame generation method and the slot and frame
    // counts are not part of the launcher's answer and keep their earlier values.
    p.render_thread = u.render_thread;
    p.present_thread = u.present_thread;
    p.frame_generation = u.frame_generation;
    // Mods own these; the launcher's values are only written back.
    p.auto_skip_fmv = false;
    p.turbo_loads_enabled = 0;
    p.frame_interpolation = u.frame_interpolation;
    p.frame_interpolation_fps = u.frame_interpolation_fps;
    p.fast_forward_preference = settings_fast_forward_speed(u.fast_forward_speed);
    p.fast_forward_toggle_mode = u.fast_forward_toggle;
}

// ---- Input ----

void input_from_settings(HostInputSettings &i, const UserSettings &u)
{
    // Codes from settings.toml pass through settings_hotkey_code, so an invalid one becomes that
    // hotkey's default. A missing key leaves the record's present code instead.
    if (u.has_rewind_pad)
        i.hotkey_pad_rewind = settings_hotkey_code(u.rewind_pad, kHotkeyPadRewindDefault);
    if (u.has_save_state_menu_pad)
        i.hotkey_pad_save_state_menu = settings_hotkey_code(u.save_state_menu_pad, kHotkeyPadSaveStateMenuDefault);
    if (u.has_fast_forward_pad)
        i.hotkey_pad_fast_forward = settings_hotkey_code(u.fast_forward_pad, kHotkeyPadFastForwardDefault);
    if (u.has_fast_forward_toggle_pad)
        i.hotkey_pad_fast_forward_toggle =
            settings_hotkey_code(u.fast_forward_toggle_pad, kHotkeyPadFastForwardToggleDefault);
    // The player's force feedback choice stops a running effect it turns off.
    if (u.has_jogcon_force_feedback)
        psx_jogcon_ffb_set_player_enabled(u.jogcon_force_feedback ? 1 : 0);
    i.offline_pad_count = 1;
}

void input_from_launcher(HostInputSettings &i, const UserSettings &u)
{
    // The launcher's codes are stored as they are, without the check that the settings.toml step
    // makes.
    i.hotkey_pad_rewind = u.rewind_pad;
    i.hotkey_pad_save_state_menu = u.save_state_menu_pad;
    i.hotkey_pad_fast_forward = u.fast_forward_pad;
    i.hotkey_pad_fast_forward_toggle = u.fast_forward_toggle_pad;
    i.offline_pad_count = 1;
}

} // namespace

// Accepts 0, 1 to 26, 100 to 111 and everything above 1000. So 27, 99, 112 and 1000 give the
// fallback, while 26 and 1001 are kept. 0 is a valid code and does not select the fallback.
int settings_hotkey_code(int code, int fallback)
{
    const bool valid = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code > 1000;
    return valid ? code : fallback;
}

double settings_fast_forward_speed(double x)
{
    // Must precede the clamp, which would hand a NaN straight through.
    if (!std::isfinite(x))
        return 4.0;
    // Limits to 1.0 to 5.0, then rounds to one decimal: 2.37 becomes 23.7, plus 0.5 is 24.2,
    // floored to 24, giving 2.4. Inputs of 0.2 and 9 end as 1.0 and 5.0.
    return std::floor(std::clamp(x, 1.0, 5.0) * 10.0 + 0.5) / 10.0;
}

// o.settings must be set for the player_settings and launcher steps, and o.options for
// command_line, as they are read without a null check. The other steps use neither.
void host_video_override(HostVideoSettings &v, const HostOverride &o)
{
    switch (o.step) {
    case HostOverrideStep::player_settings:
        video_from_settings(v, *o.settings);
        break;
    case HostOverrideStep::game_mode:
        v.fullscreen = 1;
        break;
    case HostOverrideStep::launcher:
        video_from_launcher(v, *o.settings);
        break;
    case HostOverrideStep::command_line:
        // A negative renderer means that the command line chose none, so the earlier choice stays.
        if (o.options->renderer >= 0)
            v.renderer = o.options->renderer;
        break;
    case HostOverrideStep::video_resolution:
        video_resolution_from_environment(v);
        break;
    case HostOverrideStep::video_look:
        video_look_from_environment(v);
        break;
    }
}

void host_presentation_override(HostPresentationSettings &p, const HostOverride &o)
{
    // Every other step leaves the presentation record unchanged. The PSX_ variables for it are
    // read within the player_settings step, so a later launcher step can replace what they set.
    if (o.step == HostOverrideStep::player_settings)
        presentation_from_settings(p, *o.settings);
    else if (o.step == HostOverrideStep::launcher)
        presentation_from_launcher(p, *o.settings);
}

// No settings.toml key, environment variable or option sets the audio
// record (the sound processor reads its own PSX_AUDIO_SHADOW): the title's
// values stand.
void host_audio_override(HostAudioSettings &, const HostOverride &) {}

void host_input_override(HostInputSettings &i, const HostOverride &o)
{
    if (o.step == HostOverrideStep::player_settings)
        input_from_settings(i, *o.settings);
    else if (o.step == HostOverrideStep::launcher)
        input_from_launcher(i, *o.settings);
}

// settings.toml's lobby address, when it names one.
void host_netplay_override(HostNetplayView &n, const HostOverride &o)
{
    if (o.step != HostOverrideStep::player_settings)
        return;
    const UserSettings &u = *o.settings;
    // An empty address in the file counts as none, so it cannot erase the lobby address already in
    // the record.
    if (u.has_lobby_url && !u.lobby_url.empty())
        n.lobby_url = u.lobby_url;
}

// The title's look is what the title asked for, whatever the player set:
// the session's look is merged over it, and the player's and the
// environment's choices go to the video record.
void host_title_look_override(HostTitleLook &, const HostOverride &) {}

// Sends one step to all the global records. Each function ignores the steps it has no use for, so
// a caller can pass any step without knowing which records it concerns. The calls work on separate
// records, so none depends on the result of another.
void host_settings_override(const HostOverride &o)
{
    host_video_override(g_host_video, o);
    host_presentation_override(g_host_presentation, o);
    host_input_override(g_host_input, o);
    host_audio_override(g_host_audio, o);
    host_netplay_override(g_host_netplay_view, o);
    host_title_look_override(g_host_title_look, o);
}
