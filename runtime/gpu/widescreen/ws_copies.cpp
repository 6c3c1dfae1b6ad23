// Sprites the layer draws more than once: squash-mode tiled strips (each
// tile squashed about the strip's anchor), native-wide repeat and feedback
// copies of a tagged sprite into the wide margins, and the two copies of a
// UI element both halves of a split screen share.
#include "ws_internal.h"
#include "ws_tags.h"
#include "ws_transforms.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gp0_prepare.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

#include <algorithm>

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
// Upper bounds on the work for one sprite. A strip over the tile limit is handed back to the
// caller, and a repeat over the copy limit draws no copies.
constexpr int64_t kMaxTiles = 128, kMaxCopies = 128;

// The textured rectangle being drawn: its texels, palette and page.
struct Sprite {
    int u, v;
    uint16_t clut_x, clut_y, tpage;
};

Sprite current_sprite()
{
    // The third command word holds u in bits 0 to 7, v in bits 8 to 15 and the palette above them.
    // Palette x is stored in steps of 16, so a shift of 12 instead of 16 already multiplies it:
    // 0x78010000 gives x = 16 and y = 480.
    const uint32_t uv = gp0_current_command(nullptr, nullptr)[2];
    return Sprite{static_cast<int>(uv & 0xFFu), static_cast<int>((uv >> 8) & 0xFFu),
                  static_cast<uint16_t>((uv >> 12) & 0x3F0u), static_cast<uint16_t>((uv >> 22) & 0x1FFu),
                  gp0_draw_mode_tpage()};
}

void draw_offset(int *dx, int *dy)
{
    int32_t a[6];
    gpu_get_draw_area(a);
    *dx = a[4];
    *dy = a[5];
}

int64_t floor_div(int64_t a, int64_t b)
{
    // C++ division rounds towards zero, so one is taken off when there is a remainder and the
    // signs differ: -7 / 4 gives -2, not -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int squashed_about(int64_t x, int anchor)
{
    // Rounds to the nearest pixel, the same way on both sides of the anchor. At 3/4 about 160, x =
    // 170 gives (30 + 2) / 4 = 8, so 168, and x = 150 gives 152.
    const int64_t d = (x - anchor) * g_ws.xnum, den = g_ws.xden;
    return anchor + static_cast<int>((d + (d < 0 ? -den / 2 : den / 2)) / den);
}

// A source in guest RAM, word-aligned: the margins may be filled from it.
bool copy_source(uint32_t *s, int *words)
{
    gp0_current_command(words, s);
    // Adding 4 makes sure the whole word lies inside RAM, not just its first byte.
    return *s != kUnknownSource && (*s & 3u) == 0 && (*s & kWsPhysicalMask) + 4 <= memory_get_ram_bytes();
}

struct Margins {
    int m, left, w, top, bottom;
};

// The draw area exactly one screen wide with a native-wide margin.
bool margins(Margins *out)
{
    int32_t a[6];
    gpu_get_draw_area(a);
    *out = Margins{draw_area_wide_x_margin(), a[0], gp0_screen_width(), a[1], a[3]};
    // a[2] is the last column inside the area, so 0 to 319 counts as 320. A narrower area, such as
    // half a split screen, gets no margin copies.
    return out->m > 0 && a[2] - a[0] + 1 == out->w;
}

void draw_piece(int x, int y, int w, int h, int u, const Sprite &s)
{
    if (w > 0 && h > 0 && !gp0_rect_out_of_span(x, y, w, h))
        gr_draw_textured_rect(x, y, w, h, u, s.v, s.clut_x, s.clut_y, s.tpage);
}

// Copies of a sprite every `period` pixels, cut to the two margins.
void repeat_copies(int x, int y, int w, int h, int period, const Margins &g)
{
    const Sprite s = current_sprite();
    // The period must be at least 1 before floor_div uses it, and u + w may not pass the 256
    // texels that a page coordinate can address.
    if (w < 1 || w > 256 || x < -8192 || x > 8192 || g.left > 1023 || g.w - 1 > 1023 || s.u + w > 256 ||
        g.m > 2048 || period > 4096 || period < 1)
        return;
    const int64_t lo = g.left - g.m, hi = g.left + g.w + g.m;
    // k0 is the first copy reaching past the left margin's outer edge, k1 the last one starting
    // before the right one's. With a 320 screen, margin 53, x = 0 and both width and period 64, lo
    // is -53 and hi is 373, giving k = -1 to 5.
    const int64_t k0 = floor_div(lo - x - w, period) + 1, k1 = floor_div(hi - 1 - x, period);
    if (k1 - k0 + 1 > kMaxCopies)
        return;
    struct Piece {
        int x, w, u;
    };
    // Pieces are gathered before anything is drawn, so running out of room leaves the margins
    // untouched instead of half filled.
    Piece pieces[kMaxCopies];
    int n = 0;
    const int64_t spans[2][2] = {{lo, g.left}, {g.left + g.w, hi}};
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t cx = x + k * period;
        for (const auto &span : spans) {
            // Cuts the copy to one margin and moves u by the same amount: a copy at -64 cut at -53
            // starts 11 texels further in.
            const int64_t a = std::max(cx, span[0]), b = std::min(cx + w, span[1]);
            if (b <= a)
                continue;
            if (n == kMaxCopies)
                return;
            pieces[n++] = Piece{static_cast<int>(a), static_cast<int>(b - a), s.u + static_cast<int>(a - cx)};
        }
    }
    for (int i = 0; i < n; ++i)
        draw_piece(pieces[i].x, y, pieces[i].w, h, pieces[i].u, s);
}

// The parts of the frame buffer beyond the old edges, copied from the
// frame the sprite shows into the margins beside it.
void feedback_copies(int x, int y, int w, int h, const Margins &g)
{
    const Sprite s = current_sprite();
    // Only in 15-bit direct colour is one texel one frame buffer pixel, which the source column
    // below relies on.
    if (((s.tpage >> 7) & 3u) != 2)
        return;
    // A page's x base counts in steps of 64 pixels: base 5 with u = 16 is column 336.
    const int src = (s.tpage & 0xF) * 64 + s.u;
    const int base = gpu_frame_buffer_base_containing(src, g.w);
    if (base < 0)
        return;
    WsFeedbackSpan spans[2];
    const int n = ws_feedback_rect_spans(x, w, src, g.left, g.w, g.m, spans);
    const uint32_t w0 = gp0_current_command(nullptr, nullptr)[0];
    // Bit 25 of the command turns on semi-transparency, and the page then supplies the blend mode;
    // -1 stands for opaque.
    const int blend = (w0 >> 25) & 1u ? (s.tpage >> 5) & 3 : -1;
    for (int i = 0; i < n; ++i)
        gr_wide_feedback_rect(base, spans[i].src_x, s.v + 256 * ((s.tpage >> 4) & 1), spans[i].dst_x, y,
                              spans[i].width, h, static_cast<int>(w0 & 0xFFu), static_cast<int>((w0 >> 8) & 0xFFu),
                              static_cast<int>((w0 >> 16) & 0xFFu), static_cast<int>((w0 >> 24) & 1u), blend);
}

} // namespace

extern "C" {

int ws_tiled_strip(int x, int y, int w, int h)
{
    // A return of 0 means nothing was drawn and the caller still has the sprite to handle.
    WsScreenTagInfo t{};
    if (!ws_screen_tag(&t) || t.step <= 0 || h == 0 || w == 0)
        return 0;
    Sprite s = current_sprite();
    int tile = w;
    if (t.tile >= 1) {
        tile = t.tile;
        // The sprite may start partway into a tile. Moving x back by u lines the tiles up with
        // texel column 0.
        x -= s.u;
        s.u = 0;
    }
    const WsScreenBox b = ws_screen_box();
    const int64_t a = t.anchor;
    // Undoes the squash to find which unsquashed positions end up visible. At 3/4 with anchor 160
    // and a box from 0 to 320, the range is -53 to 373.
    const int64_t left = a + (b.vx - a) * g_ws.xden / g_ws.xnum;
    const int64_t right = a + (int64_t{b.vx} + b.w - a) * g_ws.xden / g_ws.xnum;
    // These divisions round towards zero, so one spare step is added at each end; the loop skips
    // tiles that fall outside.
    const int64_t k0 = (left - x) / t.step - 1, k1 = (right - x) / t.step;
    if ((k1 + 1) - k0 > kMaxTiles)
        return 0;
    int dx = 0, dy = 0;
    draw_offset(&dx, &dy);
    gp0_set_command_blending(1);
    for (int64_t k = k0; k <= k1 + 1; ++k) {
        const int64_t tx = x + k * t.step;
        if (tx >= right || tx + tile <= left)
            continue;
        // Both edges are squashed from their unsquashed positions, rather than scaling the width.
        // Tiles that touch before the squash then round to the same shared edge and leave no gap.
        const int l = squashed_about(tx, t.anchor), r = squashed_about(tx + tile, t.anchor);
        if (r - l < 1 || gp0_rect_out_of_span(l + dx, y + dy, r - l, h))
            continue;
        gr_draw_textured_rect_scaled(l + dx, y + dy, r - l, h, s.u, s.v, s.u + tile, s.v + h, s.clut_x, s.clut_y,
                                     s.tpage);
    }
    return 1;
}

void ws_margin_copies(int x, int y, int w, int h)
{
    uint32_t s = 0;
    int words = 0;
    Margins g{};
    if (!copy_source(&s, &words) || !margins(&g))
        return;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    // Tags are looked up by the address one word before the command's data. Both lookups use the
    // same key, so a sprite can get both kinds of copy.
    const int period = ws_repeat_rect_tag_lookup(WS_RECT_REPEAT, s - 4, words, frame);
    if (period)
        repeat_copies(x, y, w, h, period, g);
    if (ws_repeat_rect_tag_lookup(WS_RECT_FEEDBACK, s - 4, words, frame))
        feedback_copies(x, y, w, h, g);
}

int ws_shared_ui_copies(uint32_t opcode)
{
    const bool rect = opcode >= 0x60, quad = opcode >= 0x28 && opcode <= 0x3F && (opcode & 0x08u);
    // Bit 3 separates quads from triangles: 0x28 to 0x2F and 0x38 to 0x3F pass, 0x30 to 0x37 do
    // not.
    if ((!rect && !quad) || !g_ws.local_viewport_cfg || g_ws.mode == 2)
        return 0;
    uint8_t left = 0, right = 0;
    gpu_split_recent_ages(&left, &right);
    if (left > 8 || right > 8 || !ws_local_viewport_gate_holds() || psx_ws_prim_is_tagged())
        return 0;
    const int item = ws_auto_ui_item();
    if (item < 0 || !g_ws.ui_items[item].shared)
        return 0;
    for (int copy = 0; copy < 2; ++copy) {
        g_ws.shared_ui_copy = copy;
        gp0_dispatch_command(opcode);
    }
    // Has to return to -1 after the loop, or later primitives would be taken for the second copy.
    g_ws.shared_ui_copy = -1;
    return 1;
}
}
