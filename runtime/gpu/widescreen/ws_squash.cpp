// Squash-mode transforms of HUD and UI elements (see ws_transforms.h): a
// distance d from an anchor becomes d * xnum / xden rounded half away from
// zero, so an element keeps its width and its distance to the anchor
// shrinks with the world it is drawn over.
#include "ws_internal.h"
#include "ws_tags.h"
#include "ws_transforms.h"
#include "ws_ui_groups.h"

#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gp0_prepare.h"
#include "gpu/gpu_display.h"

#include <algorithm>
#include <cmath>

namespace {

// source() starts from this value, so a command without a known source compares equal to it and is
// refused by the lookups below.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

// With equal terms ws_squash returns d itself, since adding half of the divisor cannot carry a
// whole multiple to the next one.
bool ratio_one()
{
    return g_ws.xnum == g_ws.xden;
}

// The tag is looked up only when native wide is active, so otherwise this test leaves the tag
// statistics and the command memo alone.
bool native_wide_hud_tag()
{
    return ws_native_wide_active() && ws_explicit_hud_anchor_ex(nullptr, nullptr);
}

// The current command: its source and word count.
uint32_t source(int *words = nullptr)
{
    uint32_t s = kUnknownSource;
    gp0_current_command(words, &s);
    return s;
}

// Edges are inclusive, and only the horizontal test is offset by vx; the vertical one starts at 0.
// With vx 0, w 320 and h 240, a box from 0,0 to 320,240 covers the screen.
bool covers_screen(int x0, int y0, int x1, int y1, const WsScreenBox &b)
{
    return x0 <= b.vx && x1 >= b.vx + b.w && y0 <= 0 && y1 >= b.h;
}

// Both limits must be exceeded. On a 320 by 240 box that means wider than 160 and higher than 60,
// so a bar of 320 by 16 is not large.
bool large(int w, int h, const WsScreenBox &b)
{
    return w > b.w / 2 && h > b.h / 4;
}

int scale_about(int x, int anchor)
{
    return anchor + ws_squash(x - anchor);
}

// One vertex of an auto-UI element mapped about its group's anchor and pivot.
void map_item_vertex(const WsUiItem &item, double f, int *x, int *y)
{
    // Below size 1 the ratio and the size are multiplied before the single rounding, so errors do
    // not add up. The shared-copy delta is added after scaling and is not itself squashed.
    const int d = *x - item.anchor;
    const int dx = f >= 1.0 ? ws_squash(d)
                            : static_cast<int>(std::lround(double(g_ws.xnum) * d / g_ws.xden * f));
    *x = item.anchor + dx + ws_shared_ui_delta();
    // y moves only when the element is also reduced in size; at size 1 the squash is purely
    // horizontal.
    if (f < 1.0)
        *y = item.pivot + static_cast<int>(std::lround((*y - item.pivot) * f));
}

void map_item(const WsUiItem &item, int *xs, int *ys, int n)
{
    const double f = ws_auto_ui_size();
    for (int i = 0; i < n; ++i)
        map_item_vertex(item, f, &xs[i], &ys[i]);
    ++g_ws.auto_ui_transforms;
}

// Step 1 of the polygon and quad transforms: a projected HUD anchor.
bool projection_anchor_transform(int *xs, int n)
{
    int anchor = 0, flag = 0;
    if (!ws_projection_hud_anchor_ex(&anchor, &flag))
        return false;
    // A set flag moves all vertices by one shift and so keeps the element's width; a clear flag
    // squashes each vertex about the anchor.
    const int shift = flag ? ws_projected_hud_shift(anchor) : 0;
    for (int i = 0; i < n; ++i)
        xs[i] = flag ? xs[i] + shift : scale_about(xs[i], anchor);
    return true;
}

// Rounds half away from zero for a positive den, which the caller's span is. For 7 / 2 it gives (7
// + 1) / 2 = 4, and for -7 / 2 it gives (-7 - 1) / 2 = -4.
int round_div(int64_t num, int64_t den)
{
    const int64_t half = den / 2;
    return static_cast<int>((num + (num < 0 ? -half : half)) / den);
}

// The fresh HUD anchor tag of the current command, counted in the HUD
// tag statistics: 1 with its side and projection flag.
int hud_anchor_lookup(int *side, int *flag)
{
    return ws_anchor_lookup_counted(WS_ANCHOR_HUD, &g_ws.tags[0], side, flag);
}

// Writes the outputs only for a found tag, so on a miss the caller's variables keep their values.
int put_anchor(const WsCommandMemo &m, int *side, int *flag)
{
    if (m.hud > 0 && side)
        *side = m.side;
    if (m.hud > 0 && flag)
        *flag = m.flag;
    return m.hud > 0;
}

} // namespace

extern "C" {

// vx stays 0 when there is no local viewport layout, and the height falls back to 240 when the
// display reports none.
WsScreenBox ws_screen_box(void)
{
    WsScreenBox b{};
    int vx = 0, vw = 0;
    if (ws_local_viewport_layout(&vx, &vw, nullptr, nullptr))
        b.vx = vx;
    b.w = gp0_screen_width();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    b.h = d.height > 0 ? d.height : 240;
    return b;
}

// Integer division cuts toward zero, so half of the divisor is added with the sign of d to round
// both sides alike. At 3/4, d = 10 gives (30 + 2) / 4 = 8 and d = -10 gives -8. The product is
// 64-bit so that a large d cannot overflow it.
int ws_squash(int d)
{
    const int64_t half = g_ws.xden / 2;
    const int64_t v = int64_t{d} * g_ws.xnum + (d > 0 ? half : d < 0 ? -half : 0);
    return static_cast<int>(v / g_ws.xden);
}

// Never less than 1, so a thin element does not vanish and callers can use 0 for "not
// transformed".
int ws_squash_width(int w)
{
    return std::max<int>(1, static_cast<int>((g_ws.xden / 2 + int64_t{w} * g_ws.xnum) / g_ws.xden));
}

int ws_squash_active(void)
{
    return !ratio_one() && !gpu_ws_present_native_43();
}

// While the memo is active the tag table is searched once per command, which also counts the
// statistics once. A negative hud means not searched yet; a miss is remembered as 0. Without an
// active memo each call searches again and stores nothing.
int ws_explicit_hud_anchor_ex(int *side, int *flag)
{
    WsCommandMemo &m = g_ws.cmd;
    if (!m.active || m.hud < 0) {
        WsCommandMemo found{};
        found.hud = hud_anchor_lookup(&found.side, &found.flag);
        if (!m.active)
            return put_anchor(found, side, flag);
        m.hud = found.hud, m.side = found.side, m.flag = found.flag;
    }
    return put_anchor(m, side, flag);
}

// The side picks the left edge, centre or right edge of the screen box: 0, 160 or 320 for a box
// 320 wide at vx 0.
int ws_projection_hud_anchor_ex(int *anchor_x, int *flag)
{
    int side = 0;
    if (!ws_squash_active() || !ws_explicit_hud_anchor_ex(&side, flag))
        return 0;
    const WsScreenBox b = ws_screen_box();
    if (anchor_x)
        *anchor_x = b.vx + (side < 0 ? 0 : side == 0 ? b.w / 2 : b.w);
    return 1;
}

// The distance that point a needs to be moved outward from the centre e to make up for the squash.
// At 3/4 with vx 0 and w 320, a = 320 gives 80 - 40 = 40, a = 0 gives -40 and a = 160 gives 0.
int ws_projected_hud_shift(int a)
{
    const WsScreenBox b = ws_screen_box();
    const int e = b.vx + b.w / 2;
    return (a - ws_squash(a)) - (e - ws_squash(e));
}

// Returns the index in ui_items of the entry whose key and guard both fit the current command, or
// -1. The first entry with the key decides; a guard that differs discards the whole pre-pass.
int ws_auto_ui_item(void)
{
    const uint32_t s = source();
    if (!g_ws.auto_ui_squash || !ws_squash_active() || s == kUnknownSource)
        return -1;
    const uint32_t key = psx_gpu_packet_key(s);
    for (uint32_t i = 0; i < g_ws.ui_prepass_count && i < kWsUiItems; ++i) {
        const WsUiItem &item = g_ws.ui_items[i];
        if (item.key != key)
            continue;
        int n = 0;
        const uint32_t *words = gp0_current_command(&n, nullptr);
        const WsPacketGuard g = ws_packet_guard(words, n);
        if (g.count == item.guard.count && g.hash == item.guard.hash) {
            ++g_ws.auto_ui_candidates;
            return static_cast<int>(i);
        }
        // The packet changed since the pre-pass read it: nothing it found
        // can be trusted for the rest of the list.
        ++g_ws.ui_stale_why[1];
        g_ws.ui_stale_addr = key;
        ++g_ws.ui_reject_stale;
        ws_ui_prepass_invalidate();
        return -1;
    }
    return -1;
}

// The square root splits the reduction between the two axes' needs. A ratio of 3/4 gives r = 1 and
// no change of size; 9/16 gives r = 0.75 and a size of about 0.87.
double ws_auto_ui_size(void)
{
    if (g_ws.xden <= 0 || g_ws.mode == 2 || !g_ws.auto_ui_proportional)
        return 1.0;
    const double r = g_ws.xnum * 1.3333333333333333 / g_ws.xden;
    return r < 1.0 ? std::sqrt(r) : 1.0;
}

// The same horizontal mapping as map_item_vertex but without the shared-copy delta, which the
// caller adds.
int ws_ui_x(int x, int anchor, double f)
{
    const int d = x - anchor;
    if (f >= 1.0)
        return anchor + ws_squash(d);
    return anchor + static_cast<int>(std::lround(f * (double(g_ws.xnum) * d / g_ws.xden)));
}

// Moves the screen centre to the three-quarter point for copy 1 and to the quarter point for the
// other copies: with w 320, 240 - 160 = 80 or 80 - 160 = -80.
int ws_shared_ui_delta(void)
{
    if (g_ws.shared_ui_copy < 0)
        return 0;
    const int w = ws_screen_box().w;
    return (g_ws.shared_ui_copy == 1 ? 3 * w : w) / 4 - w / 2;
}

// An explicit projected anchor goes first, and a primitive that carries another tag is left to
// that tag; only then is the pre-pass asked. The vertices are changed only when 1 is returned.
int ws_auto_ui_transform_part(int *xs, int *ys, int n)
{
    if (projection_anchor_transform(xs, n))
        return 1;
    if (!g_ws.auto_ui_squash || native_wide_hud_tag() || psx_ws_prim_is_tagged())
        return 0;
    const int item = ws_auto_ui_item();
    if (item < 0)
        return 0;
    map_item(g_ws.ui_items[item], xs, ys, n);
    return 1;
}

void ws_auto_ui_transform_quad(int *xs, int *ys)
{
    if (projection_anchor_transform(xs, 4) || !g_ws.auto_ui_squash || native_wide_hud_tag() ||
        psx_ws_prim_is_tagged())
        return;
    // A quad that is not axis-aligned skips the size tests below, as its bounding box says little
    // about its shape.
    if (!ws_axis_aligned_quad(xs, ys)) {
        ws_auto_ui_transform_part(xs, ys, 4);
        return;
    }
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    const WsScreenBox b = ws_screen_box();
    // Quads that fill or dominate the screen keep their full width.
    if (covers_screen(x0, y0, x1, y1, b) || large(x1 - x0, y1 - y0, b))
        return;
    const int item = ws_auto_ui_item();
    if (item >= 0)
        map_item(g_ws.ui_items[item], xs, ys, 4);
}

// Returns 1 when the rectangle was changed in place. Empty widths are refused first, because
// ws_squash_width would turn them into 1.
int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h)
{
    if (*w <= 0)
        return 0;
    int anchor = 0, flag = 0;
    if (ws_projection_hud_anchor_ex(&anchor, &flag)) {
        if (flag) {
            *x += ws_projected_hud_shift(anchor);
        } else {
            *x = scale_about(*x, anchor);
            *w = ws_squash_width(*w);
        }
        return 1;
    }
    if (!g_ws.auto_ui_squash || native_wide_hud_tag() || psx_ws_prim_is_tagged())
        return 0;
    const WsScreenBox b = ws_screen_box();
    if (covers_screen(*x, *y, *x + *w, *y + *h, b) || large(*w, *h, b))
        return 0;
    const int i = ws_auto_ui_item();
    if (i < 0)
        return 0;
    const WsUiItem &item = g_ws.ui_items[i];
    const double f = ws_auto_ui_size();
    if (f >= 1.0) {
        *x = scale_about(*x, item.anchor) + ws_shared_ui_delta();
        *w = ws_squash_width(*w);
    } else {
        // Both edges are mapped and the size is their difference, so a neighbour of the same item
        // that starts where this one ends gets the same rounded edge and no gap opens.
        const int x0 = ws_ui_x(*x, item.anchor, f), x1 = ws_ui_x(*x + *w, item.anchor, f);
        const int y0 = item.pivot + static_cast<int>(std::lround((*y - item.pivot) * f));
        const int y1 = static_cast<int>(std::lround((*y + *h - item.pivot) * f)) + item.pivot;
        *x = x0 + ws_shared_ui_delta();
        *w = std::max(1, x1 - x0);
        *y = y0;
        *h = std::max(1, y1 - y0);
    }
    ++g_ws.auto_ui_transforms;
    return 1;
}

int ws_screen_transform_quad(int *xs)
{
    WsScreenTagInfo t{};
    if (!ws_screen_tag(&t))
        return 0;
    // Each end of the range is squashed about its own anchor and the vertices are spread linearly
    // between. At 3/4, a range 0 to 100 with anchors 0 and 200 becomes 0 to 125, and x = 50 lands
    // on 62.5, rounded to 63. An empty range means a plain squash, which also keeps span above 0.
    if (t.stretch_from < t.stretch_to) {
        const int left = scale_about(t.stretch_from, t.stretch_left);
        const int right = scale_about(t.stretch_to, t.stretch_right);
        const int64_t span = int64_t{t.stretch_to} - t.stretch_from, m = right - left;
        for (int i = 0; i < 4; ++i)
            xs[i] = left + round_div((xs[i] - int64_t{t.stretch_from}) * m, span);
        return 1;
    }
    for (int i = 0; i < 4; ++i)
        xs[i] = scale_about(xs[i], t.anchor);
    return 1;
}

// An explicit HUD tag takes precedence, so its presence makes this report no anchor.
int ws_tagged_anchor(int *anchor_x)
{
    if (!ws_squash_active() || source() == kUnknownSource || ws_explicit_hud_anchor_ex(nullptr, nullptr))
        return 0;
    return ws_tag_anchor_lookup(anchor_x);
}

int ws_third_anchor(int x, int w)
{
    // t is six times the element centre's distance from vx.
    const WsScreenBox b = ws_screen_box();
    // The factor six keeps the thirds in whole numbers. With vx 0 and w 320, x = 90 and width 20
    // give t = 600, below 640, so the left edge; x = 100 gives 660 and the centre. A tie goes to
    // the centre.
    const int64_t t = 6 * int64_t{x} + 3 * int64_t{w} - 6 * int64_t{b.vx};
    return t < 2 * b.w ? b.vx : t > 4 * b.w ? b.vx + b.w : b.vx + b.w / 2;
}

// Returns the new width, or 0 when nothing was changed. A tagged anchor comes first, then the
// automatic UI item, and the guess by screen thirds last and only with hud_sprt set. y and h can
// change only on the automatic path.
int ws_sprt_fixed_transform(int *x, int *y, int size, int *h)
{
    if (!ws_squash_active())
        return 0;
    int anchor = 0;
    if (!ws_tagged_anchor(&anchor)) {
        int w = size;
        if (ws_auto_ui_transform_rect(x, y, &w, h))
            return w;
        if (!g_ws.hud_sprt)
            return 0;
        anchor = ws_third_anchor(*x, size);
    }
    *x = scale_about(*x, anchor);
    return ws_squash_width(size);
}
}
