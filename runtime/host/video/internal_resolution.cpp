// Internal resolution, supersampling and the host look.
#include "internal_resolution.h"

#include "live_video.h"
#include "video_hooks.h"
#include "config/ascii_text.h"
#include "host/common/host_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

// Turns resolution requests into the integer scale the renderer draws at, and merges the look of
// the title, the enhancement requests and the environment. The session functions write the merged
// wishes into shared globals, the start-up functions compute a scale from those globals and pass
// it to the renderer, and the live functions do both while a game runs. The scale arithmetic meets
// in psx_host_enh_render_scale, which works from its arguments alone. The session values must be
// set before the start-up functions read them, and the window step comes last because it measures
// the window's own display.
bool g_video_mod_supersample_chosen = false;

namespace {

// A fixed scale is stored as -100 - n, so 2x is -102 and 32x is -132. That keeps it apart from
// line counts (2 and up) and from the small negative values -1 and -2.
constexpr PsxIrPreset preset_scale(const char *name, int n)
{
    return {name, name, -100 - n};
}

} // namespace

// The number of entries must stay equal to kPsxIrPresetCount: a shorter list would leave entries
// with a null name, which psx_ir_parse compares with a std::string. Names must be lower case,
// because the parser folds its input before comparing.
const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101},
    preset_scale("2x", 2), preset_scale("3x", 3), preset_scale("4x", 4), preset_scale("5x", 5),
    preset_scale("6x", 6), preset_scale("7x", 7), preset_scale("8x", 8), preset_scale("9x", 9),
    preset_scale("10x", 10), preset_scale("11x", 11), preset_scale("12x", 12), preset_scale("13x", 13),
    preset_scale("14x", 14), preset_scale("15x", 15), preset_scale("16x", 16), preset_scale("17x", 17),
    preset_scale("18x", 18), preset_scale("19x", 19), preset_scale("20x", 20), preset_scale("21x", 21),
    preset_scale("22x", 22), preset_scale("23x", 23), preset_scale("24x", 24), preset_scale("25x", 25),
    preset_scale("26x", 26), preset_scale("27x", 27), preset_scale("28x", 28), preset_scale("29x", 29),
    preset_scale("30x", 30), preset_scale("31x", 31), preset_scale("32x", 32),
    {"native", "Native", 1},
    {"720p", "720p", 720},
    {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},
    {"5k", "5K", 2880},
    {"8k", "8K", 4320},
    {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace {

constexpr int kMaxLines = 8640;
constexpr int kSsMin = 1000;
constexpr int kSsMax = 4000;

bool is_fixed_scale(int value)
{
    return value <= -101 && value >= -132;
}

// Division rounded up, for a not negative and b positive: 1080 lines over 240 give 1319 / 240 = 5,
// not 4. The sum is made in 64 bits so that lines times thousandths cannot overflow.
int ceil_div(int64_t a, int64_t b)
{
    return static_cast<int>((a + b - 1) / b);
}


// The scale of a request whose supersampling comes from a mod: the base
// scale times the factor.
int mod_supersample_scale(int request, int s, int max_scale, int title_scale)
{
    // Request 1 counts as 1x, and request 0 falls back on the title's scale, at least 1. With 2x
    // (-102) and a factor of 1500 the result is 3000 / 1000 = 3.
    const int base = is_fixed_scale(request) ? -100 - request : request == 1 ? 1 : std::max(1, title_scale);
    return std::min(ceil_div(static_cast<int64_t>(base) * s, 1000), max_scale);
}

// A line target enlarged by the supersampling factor, capped at 34560.
int supersampled_lines(int lines, int s)
{
    const int64_t product = static_cast<int64_t>(lines) * s;
    // The limit is tested on the product, before the result is narrowed to int. 8640 lines at 4000
    // thousandths land exactly on 34560.
    return product > 34560000 ? 34560 : ceil_div(product, 1000);
}

int lines_scale(int lines, int reference)
{
    // Rounds up so that the picture has at least the wanted lines: 720 over 240 is 3, 1080 over
    // 240 is 5. A height of 0 or less, as for an unknown display, gives 1.
    return lines > reference ? ceil_div(lines, reference) : 1;
}

bool ss_in_range(int ss)
{
    return ss >= kSsMin && ss <= kSsMax;
}

} // namespace

extern "C" {

// Tries the preset names first, in any letter case, then a plain line count. "1080p" and "1080"
// both give 1080, while "900p" is refused because it is no preset and has a letter after its
// digits.
int psx_ir_parse(const char *text, int *out)
{
    if (!text || !*text || !out)
        return 0;
    const std::string folded = VelmorantV4::lower_ascii(text);
    for (const PsxIrPreset &p : k_psx_ir_presets) {
        if (folded == p.name) {
            *out = p.value;
            return 1;
        }
    }
    int value = 0;
    const char *at = text;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + (*at - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow.
        if (value > kMaxLines)
            return 0;
    }
    // 0 and 1 are refused as numbers because they mean "no request" and "native"; native is
    // reached through its name.
    if (at == text || *at != '\0' || value < 2)
        return 0;
    *out = value;
    return 1;
}

// A custom line count such as 900 has no label, so callers must handle null before printing.
const char *psx_ir_label_for(int value)
{
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (p.value == value)
            return p.label;
    return nullptr;
}

// Works in integers: "1.5x" gives whole 1 and fraction 500, so 1500. A digit before the point is
// required, and a result outside the range, such as 500 from "0.5", is 0 like a syntax error.
int psx_ss_parse_milli(const char *text)
{
    if (!text || *text < '0' || *text > '9')
        return 0;
    int whole = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        whole = whole * 10 + (*text - '0');
        // Stops long digit runs before they overflow; values from 5 to 100 are refused later by
        // the range test.
        if (whole > 100)
            return 0;
    }
    int fraction = 0;
    if (*text == '.') {
        int digits = 0;
        // Digits after the third are read but dropped, so "1.2345" becomes 1234.
        for (++text; *text >= '0' && *text <= '9'; ++text, ++digits)
            if (digits < 3)
                fraction = fraction * 10 + (*text - '0');
        // Pads to thousandths: the 5 of "1.5" becomes 500.
        for (; digits < 3; ++digits)
            fraction *= 10;
    }
    if (*text == 'x' || *text == 'X')
        ++text;
    if (*text != '\0')
        return 0;
    const int milli = whole * 1000 + fraction;
    return ss_in_range(milli) ? milli : 0;
}

// Runs in a fixed order: a mod's factor on a fixed, native or absent request, then supersampling
// of a line target, then the division by the reference lines, then the limits. For 1080 lines, 240
// reference lines and 1500 thousandths the target is 1620 lines, and 1620 / 240 rounds up to 7.
int psx_host_enh_render_scale(int request, int reference_lines, int display_px_h, int max_scale, int ss_milli,
                              int match_max_lines, int title_scale, int mod_ss_chosen)
{
    const int s = std::clamp(ss_milli, kSsMin, kSsMax);
    const int R = reference_lines > 0 ? reference_lines : 240;
    max_scale = std::max(1, max_scale);
    // Without a mod's factor, fixed scales and native ignore supersampling; with one, the factor
    // multiplies them and the function ends here. Line targets and display matching take the
    // ordinary path either way.
    if (mod_ss_chosen && (is_fixed_scale(request) || request == 0 || request == 1))
        return mod_supersample_scale(request, s, max_scale, title_scale);
    // Automatic and match-display ask for the same scale; dynamic resolution is handled elsewhere.
    if (request == -2)
        request = -1;
    int H = display_px_h;
    if (ss_milli > kSsMin) {
        if (request >= 2)
            request = supersampled_lines(request, s);
        else if (request == -1 && H > 0)
            H = ceil_div(static_cast<int64_t>(H) * s, 1000);
    }
    // Requests 0 and 1 match none of the branches below and stay at 1.
    int scale = 1;
    if (is_fixed_scale(request))
        scale = -100 - request;
    else if (request == -1)
        scale = lines_scale(H, R);
    else if (request >= 2)
        scale = lines_scale(request, R);
    scale = std::clamp(scale, 1, max_scale);
    // The cap on matching applies after supersampling. With a cap of 1080, 240 reference lines and
    // a supersampled height of 2160, the scale of 9 comes down to 5. A positive cap not above the
    // reference lines forces 1x.
    if (request == -1 && match_max_lines > 0) {
        if (match_max_lines >= 2 && match_max_lines > R)
            scale = std::min(scale, std::clamp(ceil_div(match_max_lines, R), 1, max_scale));
        else
            scale = 1;
    }
    return scale;
}

} // extern "C"

// 0 means "nothing asked" at the first two levels, so neither the environment nor a mod can use it
// to cancel a session value.
int effective_internal_resolution()
{
    if (g_video_internal_res_env != 0)
        return g_video_internal_res_env;
    if (const int mod = g_video_host.mod_internal_resolution_request(); mod != 0)
        return mod;
    return g_video_internal_res;
}

int match_display_px_h(SDL_Window *window)
{
    const int h = g_video_host.display_px_height(window);
    return g_video_match_max_lines > 0 ? std::min(h, g_video_match_max_lines) : h;
}

int display_supersample(SDL_Window *window)
{
    // Compares the display's full height, not the height capped for matching. With a threshold of
    // 2160, a 2160-line display gets 1000, which is no supersampling; a threshold of 0 turns the
    // test off.
    if (g_video_ss_disable_at_lines > 0 && g_video_host.display_px_height(window) >= g_video_ss_disable_at_lines)
        return kSsMin;
    return g_video_ss_milli;
}

int internal_resolution_max_scale()
{
    return g_video_renderer == 1 ? 32 : 4;
}

void apply_internal_resolution(int display_px_h)
{
    const int request = effective_internal_resolution();
    // Leaves g_video_scale as it was, normally the title's scale; the computation below would turn
    // request 0 into 1x.
    if (request == 0 && !g_video_mod_supersample_chosen)
        return;
    g_video_scale = psx_host_enh_render_scale(request, g_video_ref_lines, display_px_h,
                                              internal_resolution_max_scale(), display_supersample(nullptr),
                                              g_video_match_max_lines, g_title_scale,
                                              g_video_mod_supersample_chosen ? 1 : 0);
}

namespace {

struct SessionResolution {
    int value, dynres, floor, ss;
};

// The session's resolution from the requests over the title's values.
SessionResolution merge_resolution(const PsxHostEnhRequests &r)
{
    // With no resolution request the session is native, without dynamic resolution or
    // supersampling; of the title's values the dynamic floor alone is kept.
    if (!r.resolution_requested)
        return {1, 0, g_title_resolution[2], kSsMin};
    SessionResolution s{};
    s.value = r.resolution != 0 ? r.resolution : g_title_resolution[0];
    // A named resolution also decides dynamic resolution: -2 turns it on, and another value turns
    // it off even when the title has it on.
    s.dynres = r.resolution != 0 ? r.resolution == -2 : g_title_resolution[1] != 0;
    s.floor = r.resolution_minimum != 0 ? r.resolution_minimum : g_title_resolution[2];
    s.ss = r.supersample_milli > 0 ? r.supersample_milli : g_title_resolution[3];
    // An explicit dynamic-resolution request has the last word: 2 is on, another nonzero value is
    // off, and 0 leaves the choice above.
    if (r.dynamic_resolution != 0)
        s.dynres = r.dynamic_resolution == 2;
    return s;
}

PsxHostEnhRequests current_requests()
{
    PsxHostEnhRequests r{};
    g_video_host.enh_requests(&r);
    return r;
}

// The live-change step 5: dynamic resolution follows the wish.
void follow_dynres_wish(bool was_on)
{
    const VideoHostHooks &h = g_video_host;
    // A nonnegative environment value replaces the session's wish.
    const bool wish = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres;
    if (!wish) {
        h.dynres_set_active(0);
        return;
    }
    // Already running before and still active, so it is not set up again.
    if (was_on && h.dynres_active())
        return;
    h.dynres_setup();
    // If setup did not activate it, it is switched on here, provided the renderer's ceiling leaves
    // at least 2x to vary below.
    if (!h.dynres_active() && h.gl_dynamic_resolution_ceiling() >= 2)
        h.dynres_set_active(1);
}

// Asks the renderer for the scale of the current request; the granted
// scale, or 0.
int request_live_scale()
{
    // With no request at any level, apply_internal_resolution may return without writing, and the
    // scale of an earlier request would remain. The title's scale is put back first.
    if (g_video_internal_res_env == 0 && g_video_host.mod_internal_resolution_request() == 0 &&
        g_video_internal_res == 0)
        g_video_scale = g_title_scale;
    apply_internal_resolution(match_display_px_h(video_session_window()));
    return g_video_host.gl_set_internal_scale_live(g_video_scale);
}

} // namespace

// Writes the session values without touching the renderer; the scale set here is the title's, a
// starting point for startup_internal_resolution.
void session_internal_resolution()
{
    const PsxHostEnhRequests r = current_requests();
    const SessionResolution s = merge_resolution(r);
    g_video_mod_supersample_chosen = r.resolution_requested && r.supersample_milli > 0;
    g_video_internal_res = s.value;
    g_video_dynres = s.dynres != 0;
    g_video_scale = g_title_scale;
    g_video_ss_milli = s.ss;
    g_video_dynres_min = s.floor;
    if (r.resolution_requested && r.resolution != 0) {
        const char *label = psx_ir_label_for(r.resolution);
        std::printf("velmorant: host enhancements: Internal Resolution %s\n", label ? label : "?");
    }
}

int video_resolution_apply_live(int value, int dynres, int ss_milli)
{
    // Read before the wish is overwritten, because follow_dynres_wish needs the earlier state.
    const bool was_dynres = g_video_dynres;
    g_video_internal_res = value;
    g_video_dynres = dynres != 0;
    if (ss_in_range(ss_milli))
        g_video_ss_milli = ss_milli;
    const int applied = dynres ? -2 : value;
    const int previous_scale = g_video_scale;
    // A renderer that cannot change live counts as a refusal, and no new scale is computed then.
    int granted = video_refresh_live_capable() ? request_live_scale() : 0;
    if (granted > 0) {
        std::printf("velmorant: internal scale %dx (live)\n", granted);
        // The granted scale is kept, not the requested one, and it must be stored before
        // video_presenter_sync copies it.
        g_video_scale = granted;
        video_record_applied_resolution(applied, g_video_ss_milli);
        video_set_live_failed(false);
        video_presenter_sync();
        g_video_host.dynres_setup();
    } else {
        // request_live_scale has already written the refused scale, so the previous one is put
        // back. The requested resolution itself stays in the session values.
        g_video_scale = previous_scale;
        video_set_live_failed(true);
        std::printf("velmorant: internal resolution change needs a relaunch (live change unavailable)\n");
    }
    follow_dynres_wish(was_dynres);
    return granted > 0 ? 1 : 0;
}

int host_resolution_apply_live()
{
    if (g_video_host.netplay_active())
        return 0;
    // Both refusals come before the session values are written, so a call that returns here leaves
    // them unchanged.
    if (!video_refresh_live_capable())
        return 0;
    const PsxHostEnhRequests r = current_requests();
    const SessionResolution s = merge_resolution(r);
    g_video_mod_supersample_chosen = r.resolution_requested && r.supersample_milli > 0;
    g_video_dynres_min = s.floor;
    return video_resolution_apply_live(s.value, s.dynres, s.ss);
}

// ---- The host look ----

namespace {

struct MergedLook {
    int screen;
    bool scanlines;
    int scanline_percent;
    bool aa;
    int texfilter, fmv_filter, dithering;
    int post_aa;
    float bloom;
    std::string shader;
};

void merge_crt_and_image(const PsxHostEnhRequests &r, MergedLook &m)
{
    // In the request fields -1 means "not named" and keeps the title's value. Scanlines set to 0
    // turn off but leave the strength alone.
    if (r.crt_requested) {
        if (r.screen_kind != -1)
            m.screen = r.screen_kind;
        if (r.scanlines == 0) {
            m.scanlines = false;
        } else if (r.scanlines != -1) {
            m.scanlines = true;
            m.scanline_percent = r.scanline_strength;
        }
    }
    if (!r.image_requested)
        return;
    if (r.smoothing != -1)
        m.aa = r.smoothing != 0;
    if (r.texture_filter != -1)
        m.texfilter = r.texture_filter;
    if (r.fmv_filter != -1)
        m.fmv_filter = r.fmv_filter;
    if (r.dithering != -1)
        m.dithering = r.dithering;
}

void merge_post(const PsxHostEnhRequests &r, MergedLook &m)
{
    m.post_aa = g_title_post_look.post_aa;
    m.bloom = g_title_post_look.bloom;
    // A null path becomes an empty string, because a std::string must not be built from null.
    m.shader = g_title_post_look.post_shader ? g_title_post_look.post_shader : "";
    if (r.post_requested) {
        if (r.antialiasing != -1)
            m.post_aa = r.antialiasing;
        if (r.bloom != -1)
            m.bloom = r.bloom == 0 ? 0.0f : static_cast<float>(r.bloom_strength) / 100.0f;
        if (r.shader != -1)
            m.shader = r.shader == 0 ? "" : r.shader_path;
    }
    if (g_video_post_aa_env >= 0)
        m.post_aa = g_video_post_aa_env;
}

// Steps 1, 3 and 5 of the session look: the title's look under the requests
// and PSX_DITHERING.
MergedLook merge_look(const PsxHostEnhRequests &r)
{
    // Later layers win: the title's values come first, then the requests, then the environment.
    // Entry 6 of the title's look concerns audio and is read by session_host_look.
    MergedLook m{};
    m.screen = g_title_look[0];
    m.scanlines = g_title_look[1] != 0;
    m.scanline_percent = g_title_look[2];
    m.aa = g_title_look[3] != 0;
    m.texfilter = g_title_look[4];
    m.fmv_filter = g_title_look[5];
    m.dithering = g_title_look[7];
    merge_crt_and_image(r, m);
    if (g_host_video.dithering_env_set)
        m.dithering = g_host_video.dithering_env;
    merge_post(r, m);
    return m;
}

void print_active_groups(const PsxHostEnhRequests &r)
{
    if (!r.crt_requested && !r.image_requested && !r.audio_requested && !r.rewind_requested)
        return;
    std::printf("velmorant: host enhancements:%s%s%s%s\n", r.crt_requested ? " CRT Filter" : "",
                r.image_requested ? " Image Filtering" : "", r.audio_requested ? " Enhanced Audio" : "",
                r.rewind_requested ? " Rewind" : "");
}

} // namespace

void session_host_look()
{
    const PsxHostEnhRequests r = current_requests();
    const MergedLook m = merge_look(r);
    g_video_scanlines = m.scanlines;
    g_video_scanline_strength = static_cast<float>(m.scanline_percent) / 100.0f;
    g_video_aa = m.aa;
    g_video_screen = m.screen;
    g_video_texfilter = m.texfilter;
    g_video_fmv_filter = m.fmv_filter;
    g_video_dithering = m.dithering;
    g_audio_spu_hq = r.audio_requested || g_title_look[6] != 0;
    g_video_post_aa = m.post_aa;
    g_video_bloom = m.bloom;
    g_video_post_shader = m.shader;
    g_rewind_enabled = r.rewind_requested != 0;
    // 50 and 15 stand in when rewind is off or the request leaves the value at -1.
    g_rewind_depth = r.rewind_requested && r.rewind_depth != -1 ? r.rewind_depth : 50;
    g_rewind_interval = r.rewind_requested && r.rewind_interval != -1 ? r.rewind_interval : 15;
    print_active_groups(r);
}

// Audio and rewind are left as they are; the picture settings alone change live.
void host_look_apply_live()
{
    const VideoHostHooks &h = g_video_host;
    const MergedLook m = merge_look(current_requests());
    psx_video_set_scanlines(m.scanlines, static_cast<float>(m.scanline_percent) / 100.0f);
    g_video_screen = m.screen;
    h.gpu_set_screen_kind(static_cast<uint32_t>(m.screen));
    g_video_aa = m.aa;
    g_video_texfilter = m.texfilter;
    // While a mod sets its own texture filter, the new value is stored but not sent to the
    // renderer.
    if (g_mod_texfilter < 0)
        h.gr_set_texture_filter(m.texfilter);
    g_video_fmv_filter = m.fmv_filter;
    g_video_dithering = m.dithering;
    g_video_post_aa = m.post_aa;
    g_video_bloom = m.bloom;
    g_video_post_shader = m.shader;
    // The values are stored by now; without OpenGL presenting there is nothing to hand them to.
    if (!h.gl_presenting())
        return;
    h.gl_set_fmv_filter(static_cast<unsigned>(m.fmv_filter));
    h.gl_set_dithering(m.dithering);
    h.gl_set_post_aa(m.post_aa);
    h.gl_set_bloom(m.bloom);
    h.gl_set_post_shader(m.shader.c_str());
}

extern "C" {

void psx_video_set_scanlines(int on, float strength)
{
    g_video_scanlines = on != 0;
    // A strength outside 0..1, NaN included, keeps the old one, while the on/off switch still
    // takes effect.
    if (strength >= 0.0f && strength <= 1.0f)
        g_video_scanline_strength = strength;
    g_video_host.gl_set_scanlines(g_video_scanlines ? 1 : 0, g_video_scanline_strength);
}

int psx_video_get_scanlines(float *strength)
{
    if (strength)
        *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

} // extern "C"

// ---- Start-up ----

namespace {

// Matters mostly when no request was made and the title's scale came through unchanged: a title
// scale of 8 becomes 4 with the software renderer.
void clamp_to_renderer_maximum()
{
    const int max_scale = internal_resolution_max_scale();
    g_video_scale = std::max(g_video_scale, 1);
    if (g_video_scale <= max_scale)
        return;
    std::printf("velmorant: supersampling %dx clamped to %dx (%s maximum)\n", g_video_scale, max_scale,
                g_video_renderer == 1 ? "OpenGL" : "software");
    g_video_scale = max_scale;
}

} // namespace

void startup_internal_resolution()
{
    apply_internal_resolution(match_display_px_h(nullptr));
    clamp_to_renderer_maximum();
    // The software renderer takes its scale here (the OpenGL renderer takes
    // its own once its window is made); a netplay session's stays 1x.
    if (g_video_renderer == 0 && !g_video_host.netplay_active())
        g_video_host.gr_set_scale(g_video_scale);
    session_host_look();
}

void startup_window_resolution(SDL_Window *window)
{
    const int request = effective_internal_resolution();
    // The other requests do not depend on the display, so their start-up scale stands. A
    // supersampling threshold does depend on it, whatever the request.
    if (request == -1 || request == -2 || g_video_ss_disable_at_lines > 0) {
        const int px = match_display_px_h(window);
        const int ss = display_supersample(window);
        g_video_scale = psx_host_enh_render_scale(request, g_video_ref_lines, px, 32, ss, g_video_match_max_lines,
                                                  g_title_scale, g_video_mod_supersample_chosen ? 1 : 0);
        const char *label = psx_ir_label_for(request);
        std::printf("velmorant: internal resolution %s: %d px -> %dx requested (supersample %.3gx)\n",
                    label ? label : "custom", px, g_video_scale, ss / 1000.0);
    }
    g_video_host.gr_set_scale(g_video_scale);
}
