// The overlay panels' drawing operations, the 8 x 8 font and the button
// icons.
#include "overlay_draw.h"

#include "savestate.h"

#include "core/base/font8x8.h"

namespace overlay_draw {
namespace {

constexpr int kLastGlyph = 95; // the panels draw capitals, digits and signs

constexpr uint32_t kCircle = 0xFFFF6B6Bu;
constexpr uint32_t kCross = 0xFF5FA8FFu;
constexpr uint32_t kSquare = 0xFFFF7EB6u;
constexpr uint32_t kDpad = 0xFFD7DCE6u;

void put(const Canvas &c, int x, int y, uint32_t colour)
{
    if (x >= 0 && y >= 0 && x < c.width && y < c.height)
        c.pixels[y * c.width + x] = colour;
}

const uint8_t *glyph(char ch)
{
    int code = static_cast<unsigned char>(ch);
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    return font8x8_glyph(code > kLastGlyph ? '?' : static_cast<uint32_t>(code));
}

void draw_char(const Canvas &c, int x, int y, int scale, uint32_t colour, char ch)
{
    const uint8_t *rows = glyph(ch);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col)
            if (rows[row] >> col & 1)
                fill_rect(c, x + col * scale, y + row * scale, scale, scale, colour);
}

// A ring of outer radius 8 centred at (cx, cy), two pixels thick.
void ring(const Canvas &c, int cx, int cy, uint32_t colour)
{
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const int d2 = dx * dx + dy * dy;
            if (d2 <= 64 && d2 >= 36)
                put(c, cx + dx, cy + dy, colour);
        }
}

// Two diagonal strokes two pixels wide across a 13 x 13 box at (x, y).
void cross(const Canvas &c, int x, int y, uint32_t colour)
{
    for (int i = 0; i < 13; ++i)
        for (int w = 0; w < 2; ++w) {
            put(c, x + i + w, y + i, colour);
            put(c, x + 12 - i - w, y + i, colour);
        }
}

// A plus shape of two bars 5 pixels wide across a 15 x 15 box at (x, y).
void plus(const Canvas &c, int x, int y, uint32_t colour)
{
    fill_rect(c, x + 5, y, 5, 15, colour);
    fill_rect(c, x, y + 5, 15, 5, colour);
}

} // namespace

void fill_rect(const Canvas &c, int x, int y, int w, int h, uint32_t colour)
{
    for (int py = y; py < y + h; ++py)
        for (int px = x; px < x + w; ++px)
            put(c, px, py, colour);
}

void stroke_rect(const Canvas &c, int x, int y, int w, int h, uint32_t colour)
{
    if (w <= 0 || h <= 0)
        return;
    fill_rect(c, x, y, w, 1, colour);
    fill_rect(c, x, y + h - 1, w, 1, colour);
    fill_rect(c, x, y, 1, h, colour);
    fill_rect(c, x + w - 1, y, 1, h, colour);
}

void draw_text(const Canvas &c, int x, int y, int scale, uint32_t colour, const char *text)
{
    if (!text)
        return;
    scale = scale >= 2 ? 2 : 1;
    for (; *text; ++text, x += 8 * scale)
        draw_char(c, x, y, scale, colour, *text);
}

// The icon's 17 x 17 box starts at x and is centred on the 8-pixel text row.
void draw_psx_button(const Canvas &c, int x, int y, char button)
{
    const int cx = x + 8, cy = y + 4;
    switch (button) {
    case 'o':
        ring(c, cx, cy, kCircle);
        break;
    case 'x':
        cross(c, cx - 6, cy - 6, kCross);
        break;
    case 's':
        stroke_rect(c, cx - 6, cy - 6, 13, 13, kSquare);
        stroke_rect(c, cx - 5, cy - 5, 11, 11, kSquare);
        break;
    case 'd':
        plus(c, cx - 7, cy - 7, kDpad);
        break;
    default:
        break;
    }
}

void blit_thumb(const Canvas &c, const uint32_t *thumb, int x, int y, int w, int h)
{
    if (!thumb || w <= 0 || h <= 0)
        return;
    for (int by = 0; by < h; ++by) {
        const uint32_t *src = thumb + (by * SAVESTATE_THUMB_H / h) * SAVESTATE_THUMB_W;
        for (int bx = 0; bx < w; ++bx)
            put(c, x + bx, y + by, src[bx * SAVESTATE_THUMB_W / w] | 0xFF000000u);
    }
}

} // namespace overlay_draw
