// Emoji sequences and country flags for launcher text (see the header).
#include "emoji_sprites.h"

#include "core/base/image_reader.h"
#include "platform/color_emoji.h"
#include "shell_assets.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One row per first letter and one column per second letter of a country code.
constexpr int kFlagGrid = 26;
// Code points that shape a sequence without being a picture themselves: emoji presentation, the
// enclosing keycap, the zero-width joiner and the end of a tag run.
constexpr uint32_t kVariation16 = 0xFE0F, kKeycap = 0x20E3, kJoiner = 0x200D, kCancelTag = 0xE007F;

// A decoded sheet of equal cells, four bytes per pixel. An empty rgba means no sheet is loaded;
// present records which cells hold a visible pixel, so lookups need not scan them.
struct FlagSheet {
    std::vector<uint8_t> rgba;
    int sheet_w = 0, cell_w = 0, cell_h = 0;
    uint8_t present[kFlagGrid * kFlagGrid] = {};
};
FlagSheet g_flags;
// Whether the test render has been tried, and its result. Both are set by probe_backend and then
// kept.
bool g_probed = false;
bool g_backend = false;

// Both ends are inclusive.
struct Range {
    uint32_t lo, hi;
};

// Code points that form an element without a variation selector. Keep the ranges ascending and
// disjoint: in_ranges searches them by halves.
constexpr Range kEmojiDefault[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Code points that count as emoji only when variation selector 16 follows. The same ordering rule
// holds here.
constexpr Range kTextDefault[] = {
    {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x203C, 0x203C},   {0x2049, 0x2049},   {0x2122, 0x2122},
    {0x2139, 0x2139},   {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x2328, 0x2328},   {0x23CF, 0x23CF},
    {0x23ED, 0x23EF},   {0x23F1, 0x23F2},   {0x23F8, 0x23FA},   {0x24C2, 0x24C2},   {0x25AA, 0x25AB},
    {0x25B6, 0x25B6},   {0x25C0, 0x25C0},   {0x25FB, 0x25FC},   {0x2600, 0x2604},   {0x260E, 0x260E},
    {0x2611, 0x2611},   {0x2618, 0x2618},   {0x261D, 0x261D},   {0x2620, 0x2620},   {0x2622, 0x2623},
    {0x2626, 0x2626},   {0x262A, 0x262A},   {0x262E, 0x262F},   {0x2638, 0x263A},   {0x2640, 0x2640},
    {0x2642, 0x2642},   {0x265F, 0x2660},   {0x2663, 0x2663},   {0x2665, 0x2666},   {0x2668, 0x2668},
    {0x267B, 0x267B},   {0x267E, 0x267E},   {0x2692, 0x2692},   {0x2694, 0x2697},   {0x2699, 0x2699},
    {0x269B, 0x269C},   {0x26A0, 0x26A0},   {0x26A2, 0x26A7},   {0x26B0, 0x26B1},   {0x26C8, 0x26CD},
    {0x26CF, 0x26CF},   {0x26D1, 0x26D1},   {0x26D3, 0x26D3},   {0x26E9, 0x26E9},   {0x26EB, 0x26F1},
    {0x26F4, 0x26F4},   {0x26F7, 0x26F9},   {0x2702, 0x2704},   {0x2708, 0x2709},   {0x270C, 0x270D},
    {0x270F, 0x270F},   {0x2712, 0x2712},   {0x2714, 0x2714},   {0x2716, 0x2716},   {0x271D, 0x271D},
    {0x2721, 0x2721},   {0x2733, 0x2734},   {0x2744, 0x2744},   {0x2747, 0x2747},   {0x2763, 0x2764},
    {0x27A1, 0x27A1},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x3030, 0x3030},   {0x303D, 0x303D},
    {0x3297, 0x3297},   {0x3299, 0x3299},   {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

// Finds the first range starting after cp; the one before it is the sole candidate. In
// kEmojiDefault, 0x23EA and 0x23ED both land on 0x23E9 to 0x23EC: the first is inside, the second
// is past its end.
template <size_t N>
bool in_ranges(const Range (&table)[N], uint32_t cp)
{
    const Range *r = std::upper_bound(std::begin(table), std::end(table), cp,
                                      [](uint32_t c, const Range &x) { return c < x.lo; });
    return r != std::begin(table) && cp <= (r - 1)->hi;
}

// These are ordinary ASCII characters, so one becomes an element only with a keycap mark after it
// (see keycap_element).
bool is_keycap_base(uint32_t cp)
{
    return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9');
}

bool is_regional_indicator(uint32_t cp)
{
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

bool is_skin_tone(uint32_t cp)
{
    return cp >= 0x1F3FB && cp <= 0x1F3FF;
}

// The cancel tag 0xE007F lies just outside, which lets tag_run stop on it and check for it.
bool is_tag(uint32_t cp)
{
    return cp >= 0xE0020 && cp <= 0xE007E;
}

bool is_emoji_default(uint32_t cp)
{
    return in_ranges(kEmojiDefault, cp);
}

// The code point at text + at (and its byte count through *n); 0 past the end.
uint32_t peek(const char *text, int length, int at, int *n)
{
    // At the end of the text this yields 0 with a count of 0. Zero matches none of the special
    // code points, so callers can look ahead without a bounds check of their own.
    uint32_t cp = 0;
    *n = utf8_decode(text + at, length - at, &cp);
    return cp;
}

// The length of a tag run and its cancel tag at text + at, or 0 when the run
// does not end with the cancel tag.
int tag_run(const char *text, int length, int at)
{
    int n = 0, i = at;
    while (is_tag(peek(text, length, i, &n)))
        i += n;
    // At least one tag is required as well as the cancel tag. A run of five tags and its cancel
    // tag, each four bytes long, returns 24.
    if (i == at || peek(text, length, i, &n) != kCancelTag)
        return 0;
    return i + n - at;
}

// Takes the offset just after the base and returns the offset after the keycap mark, or 0 without
// one. For "1" with the selector it goes 1, 4, 7; without the selector, 1, 4. A plain "1" gives 0
// and stays text.
int keycap_element(const char *text, int length, int at)
{
    int n = 0;
    uint32_t cp = peek(text, length, at, &n);
    if (cp == kVariation16) {
        at += n;
        cp = peek(text, length, at, &n);
    }
    return cp == kKeycap ? at + n : 0;
}

// Accepts an optional selector, skin tone and tag run, in that order. The result is at least the
// base's own length, so this kind of element never fails.
int emoji_default_element(const char *text, int length, uint32_t base, int at)
{
    int n = 0;
    if (peek(text, length, at, &n) == kVariation16)
        at += n;
    // A skin tone standing alone is itself an element and does not absorb a second one. Any other
    // base takes one: four bytes plus four gives 8.
    if (!is_skin_tone(base) && is_skin_tone(peek(text, length, at, &n)))
        at += n;
    return at + tag_run(text, length, at);
}

// Without the selector the character stays text and the result is 0. U+2764 with the selector
// gives 3 + 3 = 6.
int text_default_element(const char *text, int length, int at)
{
    int n = 0;
    if (peek(text, length, at, &n) != kVariation16)
        return 0;
    at += n;
    if (is_skin_tone(peek(text, length, at, &n)))
        at += n;
    return at;
}

void zero(KestalEmojiImage *image)
{
    if (image)
        *image = {};
}

// Moves pixels into a record the caller frees with kestal_emoji_free.
int hand_over(const std::vector<uint8_t> &rgba, int width, int height, KestalEmojiImage *image)
{
    // Allocated with malloc because kestal_emoji_free releases it with free. If memory is short
    // the record keeps the zeros its callers wrote first.
    auto *pixels = static_cast<uint8_t *>(std::malloc(rgba.size()));
    if (!pixels)
        return 0;
    std::memcpy(pixels, rgba.data(), rgba.size());
    *image = {width, height, pixels};
    return 1;
}

// Accepts either case and gives 0 to 25, or -1 for anything that is not a letter.
int letter_index(char c)
{
    const int u = std::toupper(static_cast<unsigned char>(c));
    return u >= 'A' && u <= 'Z' ? u - 'A' : -1;
}

bool cell_has_alpha(const FlagSheet &s, int row, int col)
{
    for (int y = 0; y < s.cell_h; ++y) {
        // Skips whole sheet rows down to the cell, then whole cells across, then scales to bytes.
        // The size_t casts keep the product out of int range limits.
        const uint8_t *p = s.rgba.data() + ((size_t(row) * s.cell_h + y) * s.sheet_w + size_t(col) * s.cell_w) * 4;
        for (int x = 0; x < s.cell_w; ++x)
            if (p[x * 4 + 3])
                return true;
    }
    return false;
}

// The box of source pixels [*lo, *hi) that output pixel i covers at ratio r,
// clipped to the cell's extent.
void source_span(int i, float r, int extent, int *lo, int *hi)
{
    *lo = static_cast<int>(static_cast<float>(i) * r);
    *hi = std::min(extent, std::max(*lo + 1, static_cast<int>(static_cast<float>(i + 1) * r)));
}

// Adding 0.5 before truncation rounds to nearest, so 127.5 becomes 128.
uint8_t rounded_byte(double v)
{
    return static_cast<uint8_t>(std::clamp(static_cast<int>(v + 0.5), 0, 255));
}

// One output pixel: the alpha-weighted mean colour of its box and the box's
// mean alpha.
void box_pixel(const FlagSheet &s, const uint8_t *cell, int x0, int x1, int y0, int y1, uint8_t *out)
{
    // Weighting by alpha keeps the hidden colour of transparent pixels out of the edges. One
    // opaque red and one transparent pixel give red 255 / 1 = 255 and alpha 255 * 1 / 2, stored as
    // 128.
    double sum[3] = {}, sum_a = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t *p = cell + (size_t(y) * s.sheet_w + x) * 4;
            const double a = p[3] / 255.0;
            for (int c = 0; c < 3; ++c)
                sum[c] += p[c] * a;
            sum_a += a;
        }
    const int count = (x1 - x0) * (y1 - y0);
    // An empty or fully transparent box leaves the output as the caller zeroed it, and the
    // divisions below never see a zero.
    if (count <= 0 || sum_a == 0)
        return;
    for (int c = 0; c < 3; ++c)
        out[c] = rounded_byte(sum[c] / sum_a);
    out[3] = rounded_byte(255.0 * sum_a / count);
}

// Tries one small render the first time it is asked and keeps the answer, so a font that cannot be
// drawn is not tried again by each later call.
void probe_backend()
{
    if (g_probed)
        return;
    g_probed = true;
    KestalEmojiImage image{};
    g_backend = kestal_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &image) == 1;
    // Also right after a failed render: the record then holds a null pointer, which free ignores.
    kestal_emoji_free(&image);
}

// The colour font beside the program.
const std::string &font_path()
{
    static const std::string path = asset("assets/fonts/NotoColorEmoji.ttf");
    return path;
}

} // namespace

// Returns the bytes consumed, 0 only for null or empty input. A malformed or cut-off sequence
// gives U+FFFD and consumes one byte, so a caller still moves forward and can pick up at the next
// valid lead byte.
int utf8_decode(const char *text, int length, uint32_t *cp)
{
    *cp = 0;
    if (!text || length <= 0)
        return 0;
    const auto *s = reinterpret_cast<const uint8_t *>(text);
    int extra = 0;
    uint32_t value = s[0];
    if (s[0] < 0x80) {
        *cp = s[0];
        return 1;
    }
    // The lead byte sets the number of continuation bytes and supplies the top bits. For E2 9D A4:
    // 0x02, then 0x9D, then 0x2764.
    if (s[0] >= 0xC0 && s[0] <= 0xDF) {
        extra = 1;
        value = s[0] & 0x1F;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        extra = 2;
        value = s[0] & 0x0F;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF7) {
        extra = 3;
        value = s[0] & 0x07;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    // The sequence needs extra + 1 bytes; this check must come before the loop reads them.
    if (length <= extra) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (s[i] & 0x3F);
    }
    *cp = value;
    return extra + 1;
}

bool is_emoji_text_default(uint32_t cp)
{
    return in_ranges(kTextDefault, cp);
}

// Measures the one element that starts the text, in bytes, or returns 0 when none does. Joiners
// are left to kestal_emoji_scan, which chains elements.
int scan_element(const char *text, int length)
{
    int n = 0;
    const uint32_t base = peek(text, length, 0, &n);
    if (n == 0)
        return 0;
    if (is_keycap_base(base))
        return keycap_element(text, length, n);
    // Two indicators make one flag of 8 bytes. A lone one is still an element, of 4, so a run of
    // three splits into a pair and a single.
    if (is_regional_indicator(base)) {
        int m = 0;
        return is_regional_indicator(peek(text, length, n, &m)) ? n + m : n;
    }
    if (is_emoji_default(base))
        return emoji_default_element(text, length, base, n);
    if (is_emoji_text_default(base))
        return text_default_element(text, length, n);
    return 0;
}

// Finds the first emoji sequence at or after start and reports its byte offset and length. The
// outputs are written only on success; to continue, a caller passes the offset plus the length as
// the next start.
int kestal_emoji_scan(const char *text, int length, int start, int *out_start, int *out_length)
{
    if (!text || !out_start || !out_length || start < 0)
        return 0;
    for (int pos = start; pos < length;) {
        // Plain ASCII other than a keycap base starts no element.
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80 && !is_keycap_base(byte)) {
            ++pos;
            continue;
        }
        int len = scan_element(text + pos, length - pos);
        if (len == 0) {
            uint32_t cp = 0;
            // Steps over the whole character so its continuation bytes are not examined
            // separately; the minimum of 1 guarantees that the loop ends.
            pos += std::max(1, utf8_decode(text + pos, length - pos, &cp));
            continue;
        }
        // Extends the sequence while a joiner is followed by another element. Two 4-byte emoji
        // around the 3-byte joiner give 11. A joiner with no element after it stays outside the
        // sequence.
        for (;;) {
            int n = 0;
            if (peek(text, length, pos + len, &n) != kJoiner)
                break;
            const int next = scan_element(text + pos + len + n, length - pos - len - n);
            if (next == 0)
                break;
            len += n + next;
        }
        *out_start = pos;
        *out_length = len;
        return 1;
    }
    return 0;
}

// Clears the record after freeing, so a second call on it frees a null pointer and does nothing.
void kestal_emoji_free(KestalEmojiImage *image)
{
    if (!image)
        return;
    std::free(image->pixels);
    *image = {};
}

int kestal_emoji_render_freetype(const char *text, int length, int pixel_size, KestalEmojiImage *image)
{
    // Cleared before the checks, so a failed call leaves a record that kestal_emoji_free accepts.
    zero(image);
    if (!text || !image || length <= 0 || pixel_size <= 0)
        return 0;
    psx::ColorEmojiImage drawn;
    if (!psx::color_emoji_draw(font_path(), std::string_view(text, size_t(length)), pixel_size, drawn))
        return 0;
    return hand_over(drawn.rgba, drawn.width, drawn.height, image);
}

const char *kestal_emoji_freetype_name(void)
{
    return psx::color_emoji_backend_name();
}

const char *kestal_emoji_backend_name(void)
{
    return kestal_emoji_backend_available() ? kestal_emoji_freetype_name() : "none";
}

int kestal_emoji_backend_available(void)
{
    probe_backend();
    return g_backend ? 1 : 0;
}

int kestal_emoji_render(const char *text, int length, int pixel_size, KestalEmojiImage *image)
{
    if (!text || !image || length <= 0 || pixel_size <= 0)
        return 0;
    zero(image);
    char a = 0, b = 0;
    // The flag sheet comes first. A flag missing from it goes on to the font, as does any text
    // that is not exactly one flag.
    if (kestal_emoji_flags_code(text, length, &a, &b) && kestal_emoji_flags_has(a, b))
        return kestal_emoji_flags_render(a, b, pixel_size, image);
    if (!kestal_emoji_backend_available())
        return 0;
    return kestal_emoji_render_freetype(text, length, pixel_size, image);
}

// Returns 1 when the sheet is taken. Each failure returns before g_flags is touched, so a sheet
// loaded earlier stays in use.
int kestal_emoji_flags_load(const char *path)
{
    if (!path || !*path)
        return 0;
    std::vector<uint8_t> bytes;
    DecodedImage image;
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!image_file_bytes(path, bytes) || bytes.size() < 8 || std::memcmp(bytes.data(), kPng, 8) != 0 ||
        !image_decode_rgba(bytes.data(), bytes.size(), image))
        return 0;
    // Cells must divide the image evenly. The lower bound is needed too: a size of 0 would pass
    // the remainder test and give empty cells.
    if (image.width < kFlagGrid || image.height < kFlagGrid || image.width % kFlagGrid || image.height % kFlagGrid)
        return 0;
    FlagSheet sheet;
    sheet.rgba = std::move(image.rgba);
    sheet.sheet_w = image.width;
    sheet.cell_w = image.width / kFlagGrid;
    sheet.cell_h = image.height / kFlagGrid;
    // cell_has_alpha reads the sizes and pixels from the sheet, so these must be filled in before
    // this loop.
    for (int r = 0; r < kFlagGrid; ++r)
        for (int c = 0; c < kFlagGrid; ++c)
            sheet.present[r * kFlagGrid + c] = cell_has_alpha(sheet, r, c) ? 1 : 0;
    g_flags = std::move(sheet);
    return 1;
}

int kestal_emoji_flags_available(void)
{
    return g_flags.rgba.empty() ? 0 : 1;
}

int kestal_emoji_flags_has(char first, char second)
{
    const int r = letter_index(first), c = letter_index(second);
    // The index checks come before the table read because letter_index may give -1. "DE" reads
    // entry 3 * 26 + 4 = 82.
    return kestal_emoji_flags_available() && r >= 0 && c >= 0 && g_flags.present[r * kFlagGrid + c] ? 1 : 0;
}

// Accepts exactly two regional indicators, four bytes each. Either output may be null.
int kestal_emoji_flags_code(const char *text, int length, char *first, char *second)
{
    const auto *s = reinterpret_cast<const uint8_t *>(text);
    if (!text || length != 8)
        return 0;
    for (int half = 0; half < 2; ++half) {
        const uint8_t *p = s + half * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF)
            return 0;
    }
    // The last byte runs from 0xA6 to 0xBF for A to Z: 0xA6 - 0x65 = 0x41, 'A', and 0xBF - 0x65 =
    // 0x5A, 'Z'.
    if (first)
        *first = static_cast<char>(s[3] - 0x65);
    if (second)
        *second = static_cast<char>(s[7] - 0x65);
    return 1;
}

int kestal_emoji_flags_render(char first, char second, int pixel_height, KestalEmojiImage *image)
{
    zero(image);
    if (!image || pixel_height <= 0 || !kestal_emoji_flags_has(first, second))
        return 0;
    const FlagSheet &s = g_flags;
    const int height = pixel_height;
    // The width follows the cell's proportions: a 60 by 40 cell at height 20 becomes 30 wide.
    const int width = static_cast<int>(double(height) * s.cell_w / s.cell_h + 0.5);
    // Rejects a width that rounds to 0 and caps both sides, which keeps the buffer below at no
    // more than 4096 * 4096 * 4 bytes, or 64 MiB.
    if (width <= 0 || width > 4096 || height > 4096)
        return 0;
    const uint8_t *cell =
        s.rgba.data() + (size_t(letter_index(first)) * s.cell_h * s.sheet_w + size_t(letter_index(second)) * s.cell_w) * 4;
    // Source pixels per output pixel. At ratio 2, output pixel 3 averages source pixels 6 and 7;
    // at 0.5, output pixels 2 and 3 both take source pixel 1, so enlarging repeats pixels.
    const float rx = float(s.cell_w) / float(width), ry = float(s.cell_h) / float(height);
    // Starts fully transparent, which is what box_pixel relies on when it skips a pixel.
    std::vector<uint8_t> out(size_t(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        int y0 = 0, y1 = 0;
        source_span(y, ry, s.cell_h, &y0, &y1);
        // Float rounding could put a row's start at the cell's end; such a row stays transparent
        // and does not read the next cell.
        if (y0 >= s.cell_h)
            continue;
        for (int x = 0; x < width; ++x) {
            int x0 = 0, x1 = 0;
            source_span(x, rx, s.cell_w, &x0, &x1);
            box_pixel(s, cell, x0, x1, y0, y1, out.data() + (size_t(y) * width + x) * 4);
        }
    }
    return hand_over(out, width, height, image);
}
