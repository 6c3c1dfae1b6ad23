// The menu's software renderer: the engine's menu, status line and toast
// drawn over a 32-bit image with filled and outlined rectangles and the
// built-in font, all lengths multiples of one scale taken from the image
// height. Allocates nothing.
#include "runtime_ui.h"

#include "launcher_theme.h"
#include "runtime_ui_font.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// ORed into the pixels this renderer writes, so whatever alpha the image held before is replaced
// by 255.
constexpr uint32_t kOpaque = 0xFF000000u;
// The engine's initial backdrop_dim, at which the backdrop darkens by 130.
constexpr double kDefaultDim = 0.5882353;

// A view of the caller's buffer, which it does not own. A row may be longer than 4 * width bytes;
// the padding beyond width is left alone.
struct Image {
    uint32_t *pixels;
    int width, height;
    int64_t stride; // bytes

    // The step is taken in bytes, hence the detour through uint8_t, and in 64 bits because stride
    // is. The caller keeps y inside the image; rect does so through clip.
    uint32_t *row(int y) const
    {
        return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + y * stride);
    }
};

// The alpha of a panel at the given opacity, full at opacity 1.
uint32_t panel_alpha(float opacity, uint32_t full)
{
    // At opacity 0.5 a full alpha of 230 becomes 115. Zero, negative and NaN opacities fail both
    // comparisons and give 0.
    return opacity >= 1.0f ? full : opacity > 0.0f ? static_cast<uint32_t>(opacity * full) : 0;
}

// Packs a slot as 0xRRGGBB with the top byte clear, which is the form blend and rect expect.
// Fractions are cut off, so 0.5 becomes 127, and the mask keeps a channel from spilling into its
// neighbour.
uint32_t theme_colour(const LauncherTheme &t, int slot)
{
    const auto channel = [&](int c) { return static_cast<uint32_t>(t.colour[slot][c] * 255.0f) & 0xFFu; };
    return channel(0) << 16 | channel(1) << 8 | channel(2);
}

// [from, from + length) clipped to [0, limit); false when nothing is left.
bool clip(int64_t from, int64_t length, int limit, int &lo, int &hi)
{
    // The clamping is done in 64 bits before narrowing to int. With limit 320, from -3 and length
    // 10 give 0 to 7, and from 318 and length 5 give 318 to 320. A zero or negative length leaves
    // lo at or above hi and so reports nothing left.
    lo = static_cast<int>(std::max<int64_t>(from, 0));
    hi = static_cast<int>(std::min<int64_t>(from + length, limit));
    return lo < hi;
}

// Mixes each channel in integers, rounding down: at alpha 115, colour 200 over 100 gives (115 *
// 200 + 140 * 100) / 255 = 145. With alpha no higher than 255 a channel cannot exceed 255, so
// nothing carries into the next one when it is shifted into place.
uint32_t blend(uint32_t old, uint32_t colour, uint32_t alpha)
{
    uint32_t out = kOpaque;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = colour >> shift & 0xFFu, o = old >> shift & 0xFFu;
        out |= (alpha * c + (255 - alpha) * o) / 255 << shift;
    }
    return out;
}

// Fills the rectangle, clipped; below alpha 255 it is blended over the image.
void rect(const Image &img, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour, uint32_t alpha)
{
    int x0, x1, y0, y1;
    if (!clip(x, w, img.width, x0, x1) || !clip(y, h, img.height, y0, y1))
        return;
    for (int yy = y0; yy < y1; ++yy) {
        uint32_t *p = img.row(yy);
        // Blending at 255 would give the same colour, so the plain fill is a shortcut that spares
        // reading the old pixels.
        if (alpha >= 255)
            std::fill(p + x0, p + x1, kOpaque | colour);
        else
            for (int xx = x0; xx < x1; ++xx)
                p[xx] = blend(p[xx], colour, alpha);
    }
}

// Four opaque bands of thickness t inside the rectangle.
void outline(const Image &img, int64_t x, int64_t y, int64_t w, int64_t h, int64_t t, uint32_t colour)
{
    // The bands overlap at the corners. Writing those pixels twice does not show because the fill
    // is opaque.
    rect(img, x, y, w, t, colour, 255);
    rect(img, x, y + h - t, w, t, colour, 255);
    rect(img, x, y, t, h, colour, 255);
    rect(img, x + w - t, y, t, h, colour, 255);
}

// Skips the same bytes as draw_text, so measured and drawn text agree. The last character counts
// with its full advance, not just its glyph width.
int64_t text_width(std::string_view text, int s)
{
    int64_t chars = 0;
    for (unsigned char c : text)
        chars += c < 128;
    return chars * RUI_GLYPH_ADVANCE * s;
}

// Draws text with its top-left corner at (x, y), stopping before the first
// character that would pass right; bytes of 128 and above are skipped.
void draw_text(const Image &img, int64_t x, int64_t y, int s, uint32_t colour, std::string_view text, int64_t right)
{
    for (unsigned char c : text) {
        if (c >= 128)
            continue;
        // Tests the glyph's width and not its advance, so a last character may end exactly at
        // right.
        if (x + RUI_GLYPH_WIDTH * s > right)
            return;
        // Each glyph row takes five bits, the top row lowest, with the leftmost column in the
        // highest bit of its five. Row 0, column 0 is bit 4; row 1, column 4 is bit 5.
        const uint64_t bits = rui_glyph(c);
        for (int r = 0; r < RUI_GLYPH_HEIGHT; ++r)
            for (int col = 0; col < RUI_GLYPH_WIDTH; ++col)
                if (bits >> (5 * r + 4 - col) & 1u)
                    rect(img, x + col * s, y + r * s, s, s, colour, 255);
        x += RUI_GLYPH_ADVANCE * s;
    }
}

// Text ending at right, but starting no further left than left.
void draw_text_right(const Image &img, int64_t left, int64_t right, int64_t y, int s, uint32_t colour,
                     std::string_view text)
{
    // Text wider than the space starts at left and loses its end, since draw_text stops at right.
    // With left 50, right 100 and a width of 80, it starts at 50, not at 20.
    draw_text(img, std::max(left, right - text_width(text, s)), y, s, colour, text, right);
}

// Scales each colour channel by keep / 255. The initial dim gives v = 130 and keep = 125, so a
// channel of 200 becomes 98; a dim of 1 gives keep = 35, dark but not black.
void darken(const Image &img, float dim)
{
    const double v = dim * 130.0 / kDefaultDim;
    // The value is bounded before the conversion, because converting a negative or too large
    // double to an unsigned integer is undefined.
    const uint32_t keep = 255 - static_cast<uint32_t>(v >= 255.0 ? 255.0 : v > 0.0 ? v : 0.0);
    for (int y = 0; y < img.height; ++y) {
        uint32_t *p = img.row(y);
        for (int x = 0; x < img.width; ++x) {
            const uint32_t c = p[x];
            p[x] = kOpaque | ((c >> 16 & 0xFFu) * keep / 255) << 16 | ((c >> 8 & 0xFFu) * keep / 255) << 8 |
                   (c & 0xFFu) * keep / 255;
        }
    }
}

// ---------------------------------------------------------------------------
// Toast

constexpr int kToastLines = 8;

// The toast's lines: the title when set, then the body's lines.
int toast_lines(const KestalRuntimeUi *ui, std::string_view (&lines)[kToastLines])
{
    // The lines are views into the engine's own texts, so they hold only while those stay
    // unchanged.
    int n = 0;
    if (ui->toast_title[0])
        lines[n++] = ui->toast_title;
    std::string_view rest = ui->toast_body;
    // Lines past the eighth are dropped; with a title, seven body lines fit. An empty line in the
    // middle is kept, while a newline at the very end adds none.
    while (!rest.empty() && n < kToastLines) {
        const size_t end = rest.find('\n');
        lines[n++] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return n;
}

// Sizes the box to its widest line plus 4 * s on either side, then centres it. Three lines at s =
// 2 make it 12 + 54 = 66 high.
void render_toast(const KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, int s)
{
    std::string_view lines[kToastLines];
    const int n = toast_lines(ui, lines);
    int64_t widest = 0;
    for (int i = 0; i < n; ++i)
        widest = std::max(widest, text_width(lines[i], s));
    // The cap leaves a margin of s at each side of a narrow image; lines that no longer fit are
    // then cut at right by draw_text.
    const int64_t w = std::min<int64_t>(widest + 8 * s, img.width - 2 * s);
    const int64_t h = 6 * s + 9 * s * n;
    const int64_t left = (img.width - w) / 2, top = 4 * s;
    rect(img, left, top, w, h, theme_colour(theme, LT_PANEL), panel_alpha(ui->menu_opacity, 230));
    outline(img, left, top, w, h, s < 3 ? 1 : s / 2, theme_colour(theme, LT_ACCENT));
    const int64_t right = left + w - 4 * s;
    for (int i = 0; i < n; ++i) {
        const bool title = i == 0 && ui->toast_title[0];
        draw_text(img, left + 4 * s, 8 * s + 9 * s * i, s, theme_colour(theme, title ? LT_ACCENT : LT_TEXT),
                  lines[i], right);
    }
}

// ---------------------------------------------------------------------------
// Menu

// The panel's geometry and the text edges inside it.
struct Layout {
    int s;
    int64_t px, pw;
    int64_t left, right; // text edges
    int64_t shift;       // rows lowered by a wrapped subtitle
};

// Must run before draw_rows, because it sets lay.shift, which lowers the rows. Inside a section
// the page's title takes the place of the configured subtitle.
void draw_header(const KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, Layout &lay)
{
    const int s = lay.s;
    const char *title = ui->config.title ? ui->config.title : "Settings";
    // Declared at function level because subtitle may point into it until the text is drawn.
    char path[256];
    const char *subtitle = ui->config.subtitle ? ui->config.subtitle : "";
    if (ui->in_section && ui->depth > 0) {
        kestal_runtime_ui_page_title(ui, path, sizeof path);
        subtitle = path;
    }
    draw_text(img, lay.left, 14 * s, s, theme_colour(theme, LT_ACCENT), title, lay.right);
    // Both texts and a gap of 4 * s must fit between the text edges, which are pw - 16 * s apart:
    // 228 when s is 1 and pw is 244. Otherwise the subtitle moves down 10 * s to a line of its
    // own, and the rule below moves with it.
    const bool wraps =
        *subtitle && text_width(title, s) + text_width(subtitle, s) + 4 * s > lay.pw - 16 * s;
    lay.shift = wraps ? 10 * s : 0;
    draw_text_right(img, lay.left, lay.right, wraps ? 24 * s : 14 * s, s, theme_colour(theme, LT_DIM_TEXT),
                    subtitle);
    rect(img, lay.left, 30 * s + lay.shift, lay.right - lay.left, s, theme_colour(theme, LT_BORDER), 255);
}

void draw_row(const KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, const Layout &lay,
              uint64_t index, bool selected, int64_t y)
{
    KestalRuntimeUiViewRow row;
    if (!kestal_runtime_ui_view_row(ui, index, &row))
        return;
    const int s = lay.s;
    // The bar runs from 3 * s above the text to 12 * s below its top. That is the row pitch of 15
    // * s, so bars of neighbouring rows would touch without overlapping.
    if (selected)
        rect(img, lay.px + 4 * s, y - 3 * s, lay.pw - 8 * s, 15 * s, theme_colour(theme, LT_SELECTED), 255);
    // A disabled row can be selected and then has the bar, but its text stays dim.
    const bool lit = selected && row.enabled;
    const uint32_t label_colour = theme_colour(theme, lit ? LT_TEXT : LT_DIM_TEXT);
    const uint32_t mark_colour = theme_colour(theme, lit ? LT_ACCENT : LT_DIM_TEXT);
    if (row.item) {
        // The value has first claim on the line: the label ends 8 * s before it, and a value that
        // fills the line leaves the label no room at all.
        const int64_t value_width = text_width(row.value, s);
        draw_text_right(img, lay.left, lay.right, y, s, mark_colour, row.value);
        draw_text(img, lay.left, y, s, label_colour, row.label, lay.right - value_width - 8 * s);
    } else {
        draw_text(img, lay.left, y, s, label_colour, row.label, lay.right - 12 * s);
        draw_text(img, lay.right - 5 * s, y, s, mark_colour, ">", lay.right);
    }
}

// The scroll position is not stored but worked out from the selection at each draw.
void draw_rows(const KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, const Layout &lay)
{
    const int s = lay.s;
    const int64_t y0 = 38 * s + lay.shift;
    // At height 240, s = 1 and no shift, y0 is 38 and (240 - 34 - 38) / 15 gives 11 rows, the last
    // bar ending at 200, above the footer rule at 202. The minimum of 1 also keeps a negative
    // result on a small image from becoming a huge unsigned count.
    const uint64_t visible = static_cast<uint64_t>(std::max<int64_t>((img.height - 34 * s - y0) / (15 * s), 1));
    const uint64_t count = kestal_runtime_ui_view_row_count(ui);
    const uint64_t selected = kestal_runtime_ui_view_selected_row(ui);
    // Once the selection passes the first screenful it sits on the bottom row: with 11 visible and
    // row 13 selected, rows 3 to 13 are drawn.
    const uint64_t first = selected < visible ? 0 : selected - visible + 1;
    for (uint64_t i = first; i < count && i - first < visible; ++i)
        draw_row(ui, theme, img, lay, i, i == selected, y0 + static_cast<int64_t>(i - first) * 15 * s);
}

// Returns a literal or the item's own help text, so nothing needs freeing. The one-byte buffer is
// there because the call wants one; the name is not used.
const char *footer_hint(const KestalRuntimeUi *ui)
{
    const char *general = "UP/DOWN SELECT  LEFT/RIGHT CHANGE  ENTER ACCEPT";
    char name[1];
    if (!ui->in_section || ui->row >= kestal_runtime_ui_page_entry_count(ui))
        return general;
    const KestalRuntimeUiItem *item = kestal_runtime_ui_page_entry(ui, ui->row, name, sizeof name);
    // An entry without an item opens a further page, so it has no help text to show.
    if (!item)
        return "ENTER OPEN  ESC BACK";
    return item->help && *item->help ? item->help : general;
}

// Takes the engine non-const because drawing the status uses up one of its frames. The time is
// thus counted in draws of the open menu: 60 frames last 60 draws.
void draw_footer(KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, const Layout &lay)
{
    const int s = lay.s;
    rect(img, lay.left, img.height - 38 * s, lay.right - lay.left, s, theme_colour(theme, LT_BORDER), 255);
    draw_text(img, lay.left, img.height - 31 * s, s, theme_colour(theme, LT_DIM_TEXT), footer_hint(ui), lay.right);
    if (ui->status_frames == 0)
        return;
    draw_text_right(img, lay.left, lay.right, img.height - 18 * s, s, theme_colour(theme, LT_ACCENT), ui->status);
    --ui->status_frames;
}

void render_menu(KestalRuntimeUi *ui, const LauncherTheme &theme, const Image &img, int s)
{
    // The game is darkened first, so that a translucent panel blends over the dimmed picture and
    // is not dimmed itself.
    darken(img, ui->backdrop_dim);
    Layout lay{};
    lay.s = s;
    // On an image 320 wide with s = 1 the panel is 244 wide from x = 38, and its text runs from 46
    // to 274. On one 200 wide it shrinks to 188.
    lay.pw = std::min<int64_t>(244 * s, img.width - 12 * s);
    lay.px = (img.width - lay.pw) / 2;
    const int64_t ph = img.height - 12 * s;
    rect(img, lay.px, 6 * s, lay.pw, ph, theme_colour(theme, LT_PANEL), panel_alpha(ui->menu_opacity, 238));
    outline(img, lay.px, 6 * s, lay.pw, ph, s, theme_colour(theme, LT_ACCENT));
    lay.left = lay.px + 8 * s;
    lay.right = lay.px + lay.pw - 8 * s;
    draw_header(ui, theme, img, lay);
    draw_rows(ui, theme, img, lay);
    draw_footer(ui, theme, img, lay);
}

} // namespace

extern "C" void kestal_runtime_ui_render_argb8888(KestalRuntimeUi *ui, uint32_t *pixels, int width, int height,
                                                  int stride)
{
    // The row size is compared in 64 bits, so a large width cannot overflow the test.
    if (!ui || !pixels || width <= 0 || height <= 0 || stride < 4 * static_cast<int64_t>(width))
        return;
    const bool toast = kestal_runtime_ui_toast_visible(ui);
    if (!ui->open && !toast)
        return;
    const Image img{pixels, width, height, stride};
    // Whole steps of 224 lines: 480 lines give 2, 1080 give 4, and anything lower than 224 still
    // gets 1, since a scale of 0 would draw nothing.
    const int s = height >= 224 ? height / 224 : 1;
    // Looked up at every draw, so a changed theme name shows at the next one.
    const LauncherTheme theme = launcher_theme_by_name(ui->config.theme);
    if (ui->open)
        render_menu(ui, theme, img, s);
    // Drawn last, so that it lies over an open menu and is not darkened with the game.
    if (toast)
        render_toast(ui, theme, img, s);
}
