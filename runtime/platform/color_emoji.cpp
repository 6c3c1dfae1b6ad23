// Colour emoji through FreeType and HarfBuzz (see the header).
#include "color_emoji.h"

#include <algorithm>
#include <cmath>

#if VELMORANT_COLOR_EMOJI
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#endif

namespace psx {

#if VELMORANT_COLOR_EMOJI

namespace {

// The open font: one library and one face, kept for the next call.
struct ColorFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t *shaper = nullptr;
    std::string path;
};
ColorFont s_font;

void close_font()
{
    if (s_font.shaper)
        hb_font_destroy(s_font.shaper);
    if (s_font.face)
        FT_Done_Face(s_font.face);
    s_font.shaper = nullptr;
    s_font.face = nullptr;
    s_font.path.clear();
}

// Bitmap colour fonts come in fixed strikes: the largest is drawn and
// scaled down; outline fonts are set at 128 pixels per em.
bool select_size(FT_Face face)
{
    if (face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i)
            if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem)
                best = i;
        return FT_Select_Size(face, best) == 0;
    }
    return FT_Set_Pixel_Sizes(face, 0, 128) == 0;
}

bool open_font(const std::string &path)
{
    if (s_font.face && s_font.path == path)
        return true;
    close_font();
    if (!s_font.library && FT_Init_FreeType(&s_font.library) != 0)
        return false;
    if (FT_New_Face(s_font.library, path.c_str(), 0, &s_font.face) != 0) {
        s_font.face = nullptr;
        return false;
    }
    if (!select_size(s_font.face)) {
        close_font();
        return false;
    }
    s_font.shaper = hb_ft_font_create_referenced(s_font.face);
    s_font.path = path;
    return true;
}

// A premultiplied BGRA canvas at the font's own size.
struct Canvas {
    int width = 0, height = 0;
    std::vector<float> bgra;
};

// Lays a loaded glyph's bitmap over the canvas with its top-left corner at
// (left, top): colour bitmaps as they are, grey ones as white coverage.
void blend_glyph(const FT_Bitmap &bm, int left, int top, Canvas &c)
{
    for (unsigned y = 0; y < bm.rows; ++y) {
        const int cy = top + static_cast<int>(y);
        if (cy < 0 || cy >= c.height)
            continue;
        const uint8_t *row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (unsigned x = 0; x < bm.width; ++x) {
            const int cx = left + static_cast<int>(x);
            if (cx < 0 || cx >= c.width)
                continue;
            float src[4];
            if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                for (int k = 0; k < 4; ++k)
                    src[k] = row[x * 4 + k] / 255.0f;
            } else {
                const float a = row[x] / 255.0f;
                src[0] = src[1] = src[2] = src[3] = a;
            }
            float *dst = &c.bgra[(static_cast<size_t>(cy) * c.width + cx) * 4];
            for (int k = 0; k < 4; ++k)
                dst[k] = src[k] + dst[k] * (1.0f - src[3]);
        }
    }
}

// The size of the canvas once scaled; 0 x 0 when a side falls outside 1 to
// kColorEmojiMaxSide.
void scaled_size(const Canvas &c, double scale, int &width, int &height)
{
    const double w = std::ceil(c.width * scale), h = std::ceil(c.height * scale);
    const bool fits = w >= 1 && h >= 1 && w <= kColorEmojiMaxSide && h <= kColorEmojiMaxSide;
    width = fits ? static_cast<int>(w) : 0;
    height = fits ? static_cast<int>(h) : 0;
}

// Shapes the text and draws every glyph on a canvas one line high; the
// image it becomes at scale is width x height.
bool draw_line(std::string_view text, double scale, Canvas &c, int &width, int &height)
{
    hb_buffer_t *buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(s_font.shaper, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &count);
    const FT_Size_Metrics &m = s_font.face->size->metrics;
    long advance = 0;
    for (unsigned i = 0; i < count; ++i)
        advance += pos[i].x_advance;
    const int ascent = static_cast<int>(std::ceil(m.ascender / 64.0));
    c.width = static_cast<int>(std::ceil(advance / 64.0));
    c.height = ascent + static_cast<int>(std::ceil(-m.descender / 64.0));
    scaled_size(c, scale, width, height);
    bool ok = count > 0 && c.width > 0 && c.height > 0 && width > 0;
    if (ok)
        c.bgra.assign(static_cast<size_t>(c.width) * c.height * 4, 0.0f);
    long pen = 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        FT_Face face = s_font.face;
        if (FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_COLOR) != 0 ||
            (face->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0))
            ok = false;
        else
            blend_glyph(face->glyph->bitmap, static_cast<int>((pen + pos[i].x_offset) / 64) + face->glyph->bitmap_left,
                        ascent - static_cast<int>(pos[i].y_offset / 64) - face->glyph->bitmap_top, c);
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    return ok;
}

// The part of [lo, hi) that source pixel i covers.
float overlap(float lo, float hi, int i)
{
    return std::max(0.0f, std::min(hi, static_cast<float>(i + 1)) - std::max(lo, static_cast<float>(i)));
}

// Area-averages the canvas into width x height pixels and turns them into
// straight-alpha RGBA.
void resample(const Canvas &c, int width, int height, ColorEmojiImage &out)
{
    const float sx = static_cast<float>(c.width) / width, sy = static_cast<float>(c.height) / height;
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        const float y0 = y * sy, y1 = std::min(static_cast<float>(c.height), (y + 1) * sy);
        for (int x = 0; x < width; ++x) {
            const float x0 = x * sx, x1 = std::min(static_cast<float>(c.width), (x + 1) * sx);
            float sum[4] = {}, area = 0.0f;
            for (int j = static_cast<int>(y0); j < static_cast<int>(std::ceil(y1)); ++j)
                for (int i = static_cast<int>(x0); i < static_cast<int>(std::ceil(x1)); ++i) {
                    const float w = overlap(x0, x1, i) * overlap(y0, y1, j);
                    const float *p = &c.bgra[(static_cast<size_t>(j) * c.width + i) * 4];
                    for (int k = 0; k < 4; ++k)
                        sum[k] += p[k] * w;
                    area += w;
                }
            uint8_t *o = &out.rgba[(static_cast<size_t>(y) * width + x) * 4];
            const float a = area > 0.0f ? sum[3] / area : 0.0f;
            o[3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
            for (int k = 0; k < 3 && o[3]; ++k) {
                const float straight = sum[2 - k] / sum[3];
                o[k] = static_cast<uint8_t>(std::lround(std::clamp(straight, 0.0f, 1.0f) * 255.0f));
            }
        }
    }
}

} // namespace

const char *color_emoji_backend_name()
{
    return "freetype";
}

bool color_emoji_draw(const std::string &font_path, std::string_view text, int pixel_size, ColorEmojiImage &out)
{
    out = {};
    if (text.empty() || pixel_size <= 0 || !open_font(font_path))
        return false;
    // The line is set at pixel_size / 1.33 pixels per em, as a 96-DPI
    // layout sets a font of that many points.
    const FT_UShort ppem = s_font.face->size->metrics.y_ppem;
    const double scale = pixel_size / 1.33 / (ppem ? ppem : 1);
    Canvas canvas;
    int width = 0, height = 0;
    if (!draw_line(text, scale, canvas, width, height))
        return false;
    resample(canvas, width, height, out);
    return true;
}

#else

const char *color_emoji_backend_name()
{
    return "none";
}

bool color_emoji_draw(const std::string &, std::string_view, int, ColorEmojiImage &out)
{
    out = {};
    return false;
}

#endif

} // namespace psx
