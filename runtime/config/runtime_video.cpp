// The runtime block's [video], [launcher], [audio] and [controller] tables,
// the internal-resolution presets, the aspect-ratio parser and the pad-mode
// words of game.toml.
#include "runtime_block.h"

#include "host_paths.h"
#include "toml_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace fs = std::filesystem;

namespace VelmorantV4 {

using namespace toml_reader;

// Turns the video, launcher, audio and controller tables into fields of a RuntimeConfig that
// arrives holding its defaults, so an absent key keeps the value already there. read_video takes a
// few keys itself, then hands the same table and record to five helpers by topic. Bad values throw
// as they are met, leaving the record partly filled; the exceptions are scanline_strength, which
// is clamped, and an unknown pad word, which falls back to analog. The preset table must fill all
// kPsxIrPresetCount rows, because a missing row would have a null name that resolution compares
// with a std::string.
const PsxIrPreset k_psx_ir_presets[kPsxIrPresetCount] = {
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720}, {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},          {"5k", "5K", 2880},   {"8k", "8K", 4320},   {"display", "Match display", -1},
    {"auto", "Auto", -2},
};

namespace {

// Bounds for a plain number of lines, in both its integer and its text form. Starting at 2 keeps a
// line count apart from 1, the value stored for "native", and from the negative preset values.
constexpr int64_t kMinLines = 2;
constexpr int64_t kMaxLines = 8640;

using Words = std::initializer_list<std::pair<const char *, int32_t>>;

// The value of an enumerated word (exact, case-sensitive); any other text
// fails with message, whose "{}" shows the text.
int32_t enumerated(const toml::value &t, const char *key, Words words, const char *message)
{
    const std::string given = text(t, key);
    // The first match wins, and several words may share one value, as "on" and "scaled" do for
    // dithering.
    for (const auto &[word, value] : words)
        if (given == word)
            return value;
    // The message arrives as a parameter, so fmt can't check it at compile time and needs
    // fmt::runtime. A message without "{}" still works, because fmt ignores the spare argument.
    throw std::runtime_error(fmt::format(fmt::runtime(message), given));
}

// Internal resolution or its dynamic minimum: a number of lines, or a
// preset name in any ASCII case ("auto" only where allowed); false for
// anything else, whatever its TOML type.
bool resolution(const toml::value &v, bool allow_auto, int32_t &out)
{
    // An unquoted number is a line count only: 1080 stores 1080, while -1 or -101 fails the
    // bounds, so the special values can be reached only through their names.
    if (v.is_integer()) {
        const int64_t n = v.as_integer();
        // Checked while still 64 bits wide, so a huge number can't wrap into the accepted range
        // when narrowed. On failure out keeps its old value.
        if (n < kMinLines || n > kMaxLines)
            return false;
        out = static_cast<int32_t>(n);
        return true;
    }
    if (!v.is_string())
        return false;
    const std::string s = lower_ascii(v.as_string());
    // Preset names must be lower case in the table, since the text has been lowered before the
    // comparison: "4K" becomes "4k" and stores 2160.
    for (const PsxIrPreset &p : k_psx_ir_presets)
        if (s == p.name) {
            // Only "auto" (-2) is refused here; "display" (-1) and the multiples stay valid for
            // the dynamic minimum.
            if (!allow_auto && p.value == -2)
                return false;
            out = p.value;
            return true;
        }
    // What is left must be digits alone, without sign, blank or suffix: "900" goes on, "900p"
    // fails because no preset has that name.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Leading zeros are skipped so that the length test below counts significant digits: "0001080"
    // has first = 3 and leaves "1080". Text made of zeros alone has no such digit and fails.
    const size_t first = s.find_first_not_of('0');
    // Four digits are enough for kMaxLines, and the cap keeps std::stoll from throwing
    // std::out_of_range on a very long number, which would escape in place of the caller's
    // message.
    if (first == std::string::npos || s.size() - first > 4)
        return false;
    const int64_t n = std::stoll(s.substr(first));
    if (n < kMinLines || n > kMaxLines)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

// The result is 32 bits wide, so hi must not exceed 0xFFFFFFFF.
uint32_t ranged(const toml::value &t, const char *key, uint64_t lo, uint64_t hi, const char *message)
{
    return integer_in(t, key, lo, hi, message);
}

// 0, or lo..hi.
uint32_t zero_or_ranged(const toml::value &t, const char *key, uint64_t lo, uint64_t hi, const char *message)
{
    // The first check covers 0..hi and the second closes the gap between 0 and lo, both with the
    // same message. With 240..8640, 0 and 240 pass, 100 passes the first check and fails the
    // second, and 9000 fails the first.
    const uint32_t v = integer_in(t, key, 0, hi, message);
    if (v != 0 && v < lo)
        throw std::runtime_error(fmt::format(fmt::runtime(message), v));
    return v;
}

// A float or integer in lo..hi (a NaN fails); the message shows the value.
double fraction(const toml::value &t, const char *key, double lo, double hi, const char *message)
{
    const double v = toml_number(t, key);
    // The test is negated because comparisons with NaN are false; written as v < lo || v > hi it
    // would let a NaN through.
    if (!(v >= lo && v <= hi))
        throw std::runtime_error(fmt::format(fmt::runtime(message), v));
    return v;
}

// The field is both the fallback and the destination, so the default is stated once, in
// RuntimeConfig. Presence is not recorded; a key with a has_ flag needs its own has test around
// the call.
void flag(const toml::value &t, const char *key, bool &field)
{
    field = flag_or(t, key, field);
}

// A whole decimal integer with optional leading blanks and sign.
bool whole_int(const std::string &s, long &out)
{
    // Leading blanks are left to strtol, which skips them; a trailing blank fails here.
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.back())))
        return false;
    // strtol sets errno on overflow but doesn't clear it on success, so an old ERANGE would make a
    // good number look out of range.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Refuses text without a number, text left over after the number ("16x") and overflow. The int
    // bounds matter where long is 64 bits and ERANGE comes much later.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    const size_t digit = s.find_first_of("0123456789");
    if (digit == std::string::npos)
        return false;
    out = v;
    return true;
}

void read_video_resolution(const toml::value &t, RuntimeConfig &r)
{
    // resolution reports only success or failure, so each caller supplies the message for its own
    // key. Here "2x" stores -102, "auto" stores -2 and 1440 stores itself.
    if (has(t, "internal_resolution") && !resolution(value(t, "internal_resolution"), true, r.internal_resolution))
        fail("[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, auto, or "
             "a number of lines");
    flag(t, "dynamic_resolution", r.dynamic_resolution);
    // "auto" is not allowed for the minimum, which is why this message leaves it out of the list.
    if (has(t, "dynamic_resolution_min") &&
        !resolution(value(t, "dynamic_resolution_min"), false, r.dynamic_resolution_min))
        fail("[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a "
             "number of lines");
    if (has(t, "resolution_reference_lines"))
        r.resolution_reference_lines = ranged(t, "resolution_reference_lines", 120, 1024,
                                              "[video] resolution_reference_lines out of range (120..1024): {}");
    // The default 0 can also be written out in the file, hence the range with a separate zero.
    if (has(t, "match_display_max_lines"))
        r.match_display_max_lines = zero_or_ranged(t, "match_display_max_lines", 240, 8640,
                                                   "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}");
    if (has(t, "supersample_disable_at_lines"))
        r.supersample_disable_at_lines = zero_or_ranged(t, "supersample_disable_at_lines", 240, 8640,
                                                        "[video] supersample_disable_at_lines must be 0 or 240..8640: {}");
    if (has(t, "window_width"))
        r.window_width = static_cast<int32_t>(
            ranged(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}"));
}

void read_video_image(const toml::value &t, const fs::path &project_root, RuntimeConfig &r)
{
    flag(t, "antialiasing", r.antialiasing);
    if (has(t, "antialiasing_mode"))
        r.antialiasing_mode = enumerated(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
                                         "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}");
    if (has(t, "bloom"))
        r.bloom = static_cast<float>(fraction(t, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}"));
    if (has(t, "post_shader")) {
        const std::string shader = text(t, "post_shader");
        // An empty text stays an empty path and is not resolved against project_root, so a title
        // can state that it has no shader.
        r.post_shader = shader.empty() ? fs::path() : host_resolve(project_root, shader);
    }
    if (has(t, "supersample")) {
        const double s = fraction(t, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}");
        // Stored in thousandths; adding 0.5 before the cast, which truncates, rounds to the
        // nearest: 1.5 gives 1500, and 1.2346 gives 1235. The range check above keeps the result
        // within 1000..4000.
        r.supersample = static_cast<uint32_t>(s * 1000.0 + 0.5);
    }
    // The values are not consecutive: no word here gives 2, so "xbr" must keep its 3.
    if (has(t, "texture_filtering"))
        r.texture_filtering = enumerated(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
                                         "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}");
    if (has(t, "fmv_filter"))
        r.fmv_filter = enumerated(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
                                  "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}");
    if (has(t, "renderer"))
        r.renderer = enumerated(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
                                "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}");
}

void read_video_geometry(const toml::value &t, RuntimeConfig &r)
{
    flag(t, "offer_vulkan", r.offer_vulkan);
    flag(t, "geometry_correction", r.geometry_correction);
    flag(t, "perspective_texturing", r.perspective_texturing);
    flag(t, "pgxp_cpu_mode", r.pgxp_cpu_mode);
    // The has_ flag is set beside the value so that a title writing the default 0.5 can be told
    // from one that leaves the key out.
    if (has(t, "pgxp_tolerance")) {
        r.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        r.has_pgxp_tolerance = true;
    }
    // flag alone would give the same field for an absent key and for an explicit true, so presence
    // is tested separately.
    if (has(t, "pgxp_position_fallback")) {
        flag(t, "pgxp_position_fallback", r.pgxp_position_fallback);
        r.has_pgxp_position_fallback = true;
    }
    flag(t, "pgxp_preserve_projection", r.pgxp_preserve_projection);
    flag(t, "fmv_chroma_smoothing", r.fmv_chroma_smoothing);
    if (has(t, "texture_lod"))
        r.texture_lod = enumerated(t, "texture_lod", {{"off", 0}, {"mipmap", 1}},
                                   "[video] texture_lod must be \"off\" or \"mipmap\": {}");
    if (has(t, "anisotropic_filtering"))
        r.anisotropic_filtering =
            ranged(t, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}");
    flag(t, "accurate_blending", r.accurate_blending);
    // "scaled" is accepted as a second word for 1, the value of "on".
    if (has(t, "dithering"))
        r.dithering = enumerated(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}},
                                 "[video] dithering must be \"on\", \"fine\" or \"off\": {}");
    flag(t, "pgxp_depth_buffer", r.pgxp_depth_buffer);
    flag(t, "pgxp_color_correction", r.pgxp_color_correction);
    if (has(t, "pgxp_depth_threshold"))
        r.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    if (has(t, "pgxp_seam")) // the only enumeration whose message shows no value
        r.pgxp_seam = enumerated(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
                                 "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"");
    flag(t, "pgxp_mod_only", r.pgxp_mod_only);
}

void read_video_presentation(const toml::value &t, RuntimeConfig &r)
{
    if (has(t, "crt_filter"))
        r.crt_filter = enumerated(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
                                  "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}");
    flag(t, "scanlines", r.scanlines);
    // Out-of-range numbers are pulled to the nearest end instead of failing: 1.7 becomes 1.0 and
    // -0.2 becomes 0.0. A value that is not a number is still a type error.
    if (has(t, "scanline_strength"))
        r.scanline_strength = std::clamp(toml_number(t, "scanline_strength"), 0.0, 1.0);
    flag(t, "auto_skip_fmv", r.auto_skip_fmv);
    flag(t, "offer_skip_fmv", r.offer_skip_fmv);
    // Two guest addresses and the 16-bit total written at the first.
    if (has(t, "fmv_skip_total_table"))
        r.fmv_skip_total_table = static_cast<int32_t>(
            ranged(t, "fmv_skip_total_table", 0, 0xFFFFFFFFu,
                   "[video] fmv_skip_total_table out of range (0..0xFFFFFFFF): {}"));
    // Like fmv_skip_total_table, this is read as an unsigned 32-bit address but kept in a signed
    // field with the same bits: 0x80010000 is stored as -2147418112. Code using it as an address
    // must convert it back to uint32_t first.
    if (has(t, "fmv_skip_movie_id"))
        r.fmv_skip_movie_id = static_cast<int32_t>(
            ranged(t, "fmv_skip_movie_id", 0, 0xFFFFFFFFu,
                   "[video] fmv_skip_movie_id out of range (0..0xFFFFFFFF): {}"));
    if (has(t, "fmv_skip_end_total"))
        r.fmv_skip_end_total = static_cast<int32_t>(
            ranged(t, "fmv_skip_end_total", 0, 0xFFFF, "[video] fmv_skip_end_total out of range (0..65535): {}"));
    flag(t, "fmv_skip_no_xa", r.fmv_skip_no_xa);
    if (has(t, "fmv_skip_no_xa_hold"))
        r.fmv_skip_no_xa_hold = static_cast<int32_t>(
            ranged(t, "fmv_skip_no_xa_hold", 4, 3600,
                   "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"));
    flag(t, "low_latency_input", r.low_latency_input);
    flag(t, "texture_window_batching", r.texture_window_batching);
    flag(t, "render_thread", r.render_thread);
    flag(t, "offer_render_pipeline", r.offer_render_pipeline);
    flag(t, "present_thread", r.present_thread);
}

void read_video_pacing(const toml::value &t, RuntimeConfig &r)
{
    flag(t, "frame_generation", r.frame_generation);
    if (has(t, "frame_generation_method"))
        r.frame_generation_method =
            enumerated(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
                       "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}");
    // The one enumeration with a negative value, which is why enumerated returns a signed number
    // and the field is int32_t. "vsync" means the same as "on", and "immediate" the same as "off".
    if (has(t, "vsync"))
        r.vsync = enumerated(t, "vsync",
                             {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
                             "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}");
    flag(t, "frame_interpolation", r.frame_interpolation);
    // The upper bound is INT32_MAX so that the cast can't turn negative. 0 and 90 pass, 60 fails.
    if (has(t, "frame_interpolation_fps"))
        r.frame_interpolation_fps = static_cast<int32_t>(zero_or_ranged(
            t, "frame_interpolation_fps", 90, INT32_MAX,
            "[video] frame_interpolation_fps must be 0 (display) or >= 90"));
    flag(t, "offer_frame_interpolation", r.offer_frame_interpolation);
    // Width and height are replaced together or not at all, since the parser writes them only
    // after every check has passed.
    if (has(t, "aspect_ratio")) {
        const std::string ratio = text(t, "aspect_ratio");
        if (!parse_aspect_ratio(ratio, r.aspect_ratio_w, r.aspect_ratio_h))
            fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                 "\"16:9\"): {}",
                 ratio);
    }
}

// Port modes: an analog flag gives 1 (analog) or 2 (digital); a mode word
// goes through pad_mode_from_string. Later keys override earlier ones.
void read_pad_modes(const toml::value &t, RuntimeConfig &r)
{
    // A null b means the key concerns one port; the default_ keys pass both.
    const auto analog = [&](const char *key, int32_t *a, int32_t *b) {
        if (!has(t, key))
            return;
        // The fallback true is never used, because an absent key has already returned.
        const int32_t mode = flag_or(t, key, true) ? 1 : 2;
        for (int32_t *m : {a, b})
            if (m)
                *m = mode;
        // Set even when the mode equals the default, so an explicit choice of analog still counts
        // as set.
        r.has_pad_modes = true;
    };
    const auto word = [&](const char *key, int32_t *a, int32_t *b) {
        if (!has(t, key))
            return;
        // An unknown word gives 1 (analog) without an error; "hybrid" throws.
        const int32_t mode = pad_mode_from_string(text(t, key), 1);
        for (int32_t *m : {a, b})
            if (m)
                *m = mode;
        r.has_pad_modes = true;
    };
    // The order of these six calls is the precedence. With default_analog = false and p2_mode =
    // "analog", both ports become 2 and then port 2 returns to 1. Word keys run last, so
    // default_mode overrides even p1_analog and p2_analog.
    analog("default_analog", &r.p1_mode, &r.p2_mode);
    analog("p1_analog", &r.p1_mode, nullptr);
    analog("p2_analog", &r.p2_mode, nullptr);
    word("default_mode", &r.p1_mode, &r.p2_mode);
    word("p1_mode", &r.p1_mode, nullptr);
    word("p2_mode", &r.p2_mode, nullptr);
}

// Call only when direct_shortcut is present; the caller tests for it.
void read_direct_shortcut(const toml::value &t, RuntimeConfig &r)
{
    r.direct_shortcut = text(t, "direct_shortcut");
    const std::string &s = r.direct_shortcut;
    // Compared exactly, so unlike the pad modes a different letter case is refused.
    if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
        fail("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, got "
             "'{}'",
             s);
    // A shortcut without its button is refused outright, so on return both fields have been read
    // from the table.
    if (!has(t, "direct_shortcut_button"))
        fail("[controller] direct_shortcut needs direct_shortcut_button");
    r.direct_shortcut_button = text(t, "direct_shortcut_button");
}

} // namespace

bool parse_aspect_ratio(const std::string &text, int32_t &w, int32_t &h)
{
    const size_t colon = text.find(':');
    // Both sides of the colon need text, so ":9" and "16:" fail here.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    long a = 0, b = 0;
    // Only the first colon splits the text; a second one lands in the height part, where whole_int
    // refuses it, as in "16:9:1".
    if (!whole_int(text.substr(0, colon), a) || !whole_int(text.substr(colon + 1), b))
        return false;
    // Ratios are compared by cross-multiplying, which avoids rounding: 3a < 4b means narrower than
    // 4:3, and 9a > 32b wider than 32:9. 16:9 passes (48 against 36, 144 against 288), 5:4 fails
    // (15 against 16). The 1..99 limits come first and keep the products small.
    if (a < 1 || a > 99 || b < 1 || b > 99 || 3 * a < 4 * b || 9 * a > 32 * b)
        return false;
    w = static_cast<int32_t>(a);
    h = static_cast<int32_t>(b);
    return true;
}

// The numbers returned are those stored in p1_mode and p2_mode.
int pad_mode_from_string(const std::string &s, int fallback)
{
    const std::string mode = lower_ascii(s);
    if (mode == "digital")
        return 2;
    if (mode == "analog")
        return 1;
    // Handled before the fallback, which would otherwise silently turn "hybrid" into another mode.
    if (mode == "hybrid")
        fail("[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml "
             "value. Use \"analog\" or \"digital\" here.");
    return fallback;
}

void read_video(const toml::value &t, const fs::path &project_root, RuntimeConfig &r)
{
    read_elsewhere(t, "fov_scale"); // the GTE's projection scale reads it
    if (has(t, "supersampling"))
        r.supersampling = ranged(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}");
    if (has(t, "depth24_trailing_margin"))
        r.depth24_trailing_margin =
            ranged(t, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}");
    // The helpers fill separate fields, so their order only decides which of several bad keys is
    // reported first.
    read_video_resolution(t, r);
    read_video_image(t, project_root, r);
    read_video_geometry(t, r);
    read_video_presentation(t, r);
    read_video_pacing(t, r);
}

void read_launcher(const toml::value &t, RuntimeConfig &r)
{
    flag(t, "quick_controls", r.quick_controls);
}

void read_audio(const toml::value &t, RuntimeConfig &r)
{
    if (has(t, "buffer_ms"))
        r.buffer_ms = ranged(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}");
    flag(t, "spu_hq", r.spu_hq);
}

void read_controller(const toml::value &t, RuntimeConfig &r)
{
    read_pad_modes(t, r);
    r.p1_device = text_or(t, "p1_device", r.p1_device);
    // Derived from the text, not from the key's presence: p1_device = "" counts as not set, unlike
    // the has_ flags further down.
    r.has_p1_device = !r.p1_device.empty();
    r.p2_device = text_or(t, "p2_device", r.p2_device);
    r.has_p2_device = !r.p2_device.empty();
    flag(t, "lock_mode", r.lock_mode);
    flag(t, "lock_device", r.lock_device);
    // The flag tells an explicit 0 from an absent key, which would leave the same number in the
    // field.
    if (has(t, "deadzone")) {
        r.deadzone = ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}");
        r.has_deadzone = true;
    }
    if (has(t, "multitap_port")) {
        r.multitap_port = ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}");
        r.has_multitap_port = true;
    }
    if (has(t, "multitap")) {
        flag(t, "multitap", r.multitap);
        r.has_multitap = true;
    }
    if (has(t, "multitap_analog")) {
        flag(t, "multitap_analog", r.multitap_analog);
        r.has_multitap_analog = true;
    }
    flag(t, "legacy_pad_config", r.legacy_pad_config);
    // A button given without a shortcut is neither stored nor an error; direct_shortcut_button
    // then stays empty.
    if (has(t, "direct_shortcut"))
        read_direct_shortcut(t, r);
    else
        read_elsewhere(t, "direct_shortcut_button"); // counts only with direct_shortcut
    flag(t, "experimental_jogcon_force_feedback", r.experimental_jogcon_force_feedback);
    flag(t, "experimental_jogcon_force_feedback_invert", r.experimental_jogcon_force_feedback_invert);
    // As with deadzone, an explicit 0 still raises the has_ flag.
    if (has(t, "anti_deadzone")) {
        r.anti_deadzone = ranged(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}");
        r.has_anti_deadzone = true;
    }
}

} // namespace VelmorantV4
