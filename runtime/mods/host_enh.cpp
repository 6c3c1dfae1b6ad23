// The host enhancement request record, its parsers and live hooks.
#include "host_enh.h"

#include "config/runtime_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

// Only req is cleared by psx_host_enh_reset; the two appliers and internal_resolution sit beside
// it and survive, the latter having its own reset.
struct HostEnh {
    PsxHostEnhRequests req;
    void (*live_applier)(void);
    int (*resolution_applier)(void);
    uint32_t internal_resolution;
};

HostEnh s_enh;

// The answer for null or unknown preset text. It is nonzero, so it stays distinct from the 0 that
// "default" gives.
constexpr int32_t kFourX = -104;
constexpr long kMaxMinimumLines = 8640;

using Words = std::initializer_list<std::pair<const char *, int32_t>>;

// Matches the whole word with its exact case, so "CRT" is not "crt" and falls through to
// otherwise.
int32_t word_value(const char *text, Words words, int32_t otherwise)
{
    if (!text)
        return otherwise;
    for (const auto &[word, value] : words)
        if (std::strcmp(text, word) == 0)
            return value;
    return otherwise;
}

// The comparison is numeric, so "050" matches 50. The fallback need not be among the allowed
// values.
int32_t one_of(const char *text, std::initializer_list<long> allowed, int32_t otherwise)
{
    long v = 0;
    if (!host_enh_whole_decimal(text, v))
        return otherwise;
    for (long a : allowed)
        if (v == a)
            return static_cast<int32_t>(v);
    return otherwise;
}

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is folded, so lower_key must already be lower case or an upper-case letter in it can
// never match.
bool equal_folded(const char *text, const char *lower_key)
{
    for (; *text && *lower_key; ++text, ++lower_key)
        if (fold(*text) != *lower_key)
            return false;
    // Both strings must end together; without this test the prefix "aut" would pass for "auto".
    return *text == 0 && *lower_key == 0;
}

// Digits only, 2..8640; refused as soon as the running value passes 8640.
int32_t minimum_lines(const char *text)
{
    long v = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        v = v * 10 + (*p - '0');
        // Checking after each digit bounds v at 8640 * 10 + 9 = 86409, so a digit string of any
        // length cannot overflow it.
        if (v > kMaxMinimumLines)
            return 0;
    }
    return v >= 2 ? static_cast<int32_t>(v) : 0;
}

} // namespace

// strtol skips leading white space and takes a sign, so "-5" parses; range checks belong to the
// callers. On failure value is left untouched.
bool host_enh_whole_decimal(const char *text, long &value)
{
    if (!text || !*text)
        return false;
    // strtol sets errno on overflow but never clears it, so a stale error would otherwise reject a
    // good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0)
        return false;
    value = v;
    return true;
}

extern "C" {

void psx_host_enh_reset(void)
{
    s_enh.req = PsxHostEnhRequests{};
}

void psx_host_enh_request_crt(int32_t screen_kind, int32_t scanlines, int32_t strength)
{
    PsxHostEnhRequests &r = s_enh.req;
    r.crt_requested = 1;
    r.screen_kind = screen_kind;
    r.scanlines = scanlines;
    r.scanline_strength = strength;
}

void psx_host_enh_request_image(int32_t smoothing, int32_t texture_filter, int32_t fmv_filter)
{
    PsxHostEnhRequests &r = s_enh.req;
    r.image_requested = 1;
    r.smoothing = smoothing;
    r.texture_filter = texture_filter;
    r.fmv_filter = fmv_filter;
    // Because of this reset, a dithering request has to follow the image request; made earlier, it
    // would be lost.
    r.dithering = -1;
}

int32_t psx_host_enh_request_image_dithering(int32_t value)
{
    // The unsigned cast lets one comparison cover both bounds: -1 becomes 4294967295 and fails
    // just as 3 does. image_requested is not touched here.
    s_enh.req.dithering = static_cast<uint32_t>(value) < 3 ? value : -1;
    return s_enh.req.dithering;
}

void psx_host_enh_request_audio(void)
{
    s_enh.req.audio_requested = 1;
}

void psx_host_enh_request_rewind(int32_t depth, int32_t interval)
{
    PsxHostEnhRequests &r = s_enh.req;
    r.rewind_requested = 1;
    r.rewind_depth = depth;
    r.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int32_t value)
{
    s_enh.req.resolution_requested = 1;
    s_enh.req.resolution = value;
}

// Leaves resolution_requested alone, so these options count only once
// psx_host_enh_request_resolution has set it. The two calls write different fields and may come in
// either order.
void psx_host_enh_request_resolution_options(int32_t minimum, int32_t supersample_milli, int32_t dynamic)
{
    PsxHostEnhRequests &r = s_enh.req;
    r.resolution_minimum = minimum;
    r.supersample_milli = supersample_milli;
    r.dynamic_resolution = dynamic;
}

void psx_host_enh_request_post(int32_t antialiasing, int32_t bloom, int32_t bloom_strength, int32_t shader,
                               const char *path)
{
    PsxHostEnhRequests &r = s_enh.req;
    r.post_requested = 1;
    r.antialiasing = antialiasing;
    r.bloom = bloom;
    r.bloom_strength = bloom_strength;
    r.shader = shader;
    // The clear leaves an empty path when path is null, and it supplies the terminator for a long
    // one: strncpy stops one byte short and adds no zero when it fills its limit.
    std::memset(r.shader_path, 0, sizeof r.shader_path);
    if (path)
        std::strncpy(r.shader_path, path, sizeof r.shader_path - 1);
}

void psx_host_enh_requests(PsxHostEnhRequests *out)
{
    if (out)
        std::memcpy(out, &s_enh.req, sizeof *out);
}

void psx_host_enh_set_live_applier(void (*apply)(void))
{
    s_enh.live_applier = apply;
}

void psx_host_enh_set_resolution_applier(int (*apply)(void))
{
    s_enh.resolution_applier = apply;
}

int psx_host_enh_apply_live(void)
{
    if (!s_enh.live_applier)
        return 0;
    s_enh.live_applier();
    return 1;
}

int psx_host_enh_apply_resolution_live(void)
{
    return s_enh.resolution_applier && s_enh.resolution_applier() ? 1 : 0;
}

int psx_mod_set_internal_resolution(uint32_t lines)
{
    // 0 is accepted as "no request". A refused value such as 100 leaves the earlier request
    // standing.
    if (lines != 0 && (lines < 120 || lines > 8192))
        return 0;
    s_enh.internal_resolution = lines;
    return 1;
}

uint32_t psx_mod_internal_resolution_request(void)
{
    return s_enh.internal_resolution;
}

void psx_mod_internal_resolution_reset(void)
{
    s_enh.internal_resolution = 0;
}

int32_t psx_host_enh_parse_screen_kind(const char *text)
{
    // The -1 for unknown or null text is the record's "keep the player's setting", so a misspelt
    // option changes nothing.
    return word_value(text, {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, -1);
}

int32_t psx_host_enh_parse_tristate(const char *text)
{
    return word_value(text, {{"on", 1}, {"off", 0}}, -1);
}

int32_t psx_host_enh_parse_strength(const char *text)
{
    long v = 0;
    // Out-of-range numbers are not clamped: "150" gives 50, the same as text that is no number.
    return host_enh_whole_decimal(text, v) && v >= 1 && v <= 100 ? static_cast<int32_t>(v) : 50;
}

int32_t psx_host_enh_parse_smoothing(const char *text)
{
    return word_value(text, {{"smooth", 1}, {"sharp", 0}}, -1);
}

int32_t psx_host_enh_parse_dithering(const char *text)
{
    return word_value(text, {{"off", 0}, {"native", 1}, {"fine", 2}}, -1);
}

int32_t psx_host_enh_parse_texture_filter(const char *text)
{
    // Value 2 is absent here but means sharp for the FMV filter, and 3 differs as well, so the two
    // filters' numbers are not interchangeable.
    return word_value(text, {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, -1);
}

int32_t psx_host_enh_parse_fmv_filter(const char *text)
{
    return word_value(text, {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, -1);
}

int32_t psx_host_enh_parse_rewind_depth(const char *text)
{
    return one_of(text, {50, 100, 150, 200}, 50);
}

int32_t psx_host_enh_parse_rewind_interval(const char *text)
{
    // 15 is reached only as the fallback, so "15" and an unlisted "7" both return it.
    return one_of(text, {1, 4, 8, 12}, 15);
}

int32_t psx_host_enh_parse_internal_resolution(const char *text)
{
    if (!text)
        return kFourX;
    // Tested ahead of the preset table, and with exact case, unlike the minimum parser below,
    // which folds case.
    if (std::strcmp(text, "default") == 0)
        return 0;
    for (const VelmorantV4::PsxIrPreset &p : VelmorantV4::k_psx_ir_presets)
        if (std::strcmp(text, p.name) == 0)
            return p.value;
    return kFourX;
}

int32_t psx_host_enh_parse_resolution_min(const char *text)
{
    if (!text || !*text)
        return 0;
    for (const VelmorantV4::PsxIrPreset &p : VelmorantV4::k_psx_ir_presets)
        if (equal_folded(text, p.name))
            return std::strcmp(p.name, "auto") == 0 ? 0 : p.value;
    // Text that names no preset is tried as a plain line count, so "720" gives 720 and "720p", if
    // not a preset name, gives 0.
    return minimum_lines(text);
}

int32_t psx_host_enh_parse_supersample(const char *text)
{
    // The character list keeps out forms strtod would accept, such as "inf", "nan", hexadecimal
    // "0x2" and leading spaces.
    if (!text || !*text || std::strspn(text, "0123456789.+-eE") != std::strlen(text))
        return 0;
    char *end = nullptr;
    const double x = std::strtod(text, &end);
    if (end == text || *end != 0 || !(x >= 1.0 && x <= 4.0))
        return 0;
    // Adding 0.5 rounds to the nearest thousandth where the cast alone would truncate: "1.9999"
    // becomes 2000.4 and then 2000, not 1999.
    return static_cast<int32_t>(x * 1000.0 + 0.5);
}

int32_t psx_host_enh_parse_post_aa(const char *text)
{
    return word_value(text, {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}}, -1);
}

} // extern "C"
