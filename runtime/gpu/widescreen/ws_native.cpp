// Native-wide transforms (see ws_transforms.h): HUD elements pushed out by
// the margin M to the wide edges, full-screen backdrops, rectangles and
// masks stretched or filled over the margins, and the view record of the
// packet being drawn.
#include "ws_internal.h"
#include "ws_predicates.h"
#include "ws_tags.h"
#include "ws_transforms.h"

#include "core/bus/psx_memory.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_display.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
constexpr uint32_t kHostMarkerShortX = 0x51394248u;
constexpr int kBackdropSlack = 24;
constexpr int kBackdropMinHeight = 64;

uint32_t source()
{
    // The sentinel survives when the decoder has no source address to report.
    uint32_t s = kUnknownSource;
    gp0_current_command(nullptr, &s);
    return s;
}

int margin()
{
    return ws_native_wide_active() ? ws_nw_configured_offset() : 0;
}

int sign(int v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool in_left_hud_range(uint32_t s)
{
    // The configured guest packet range whose elements are HUD.
    const uint32_t phys = s & kWsPhysicalMask;
    // Half-open range on physical addresses, so segment mirrors of a packet match alike. Equal
    // bounds, such as both 0, switch the range off.
    return s != kUnknownSource && g_ws.nw_left_hud_packet_lo < g_ws.nw_left_hud_packet_hi &&
           phys >= g_ws.nw_left_hud_packet_lo && phys < g_ws.nw_left_hud_packet_hi;
}

// An element centred in the left third goes to the left wide edge, one in
// the right third to the right edge.
int thirds_shift(int x, int w, int m)
{
    const uint32_t s = source();
    if (!g_ws.nw_hud_corners && !in_left_hud_range(s))
        return 0;
    if (g_ws.anchor_addr != 0 && !g_ws.nw_hud_tag_rects && psx_ws_prim_is_tagged())
        return 0;
    // Six times the distance of the element's centre from the left edge, which keeps the thirds
    // test in integers. On a 320 screen starting at 0, x 20 and w 40 give 240 < 640, so -m; x 260
    // gives 1680 > 1280, so +m.
    const int64_t t = 6 * (int64_t{x} - ws_disp_x()) + 3 * int64_t{w};
    const int64_t screen = ws_disp_w();
    return t < 2 * screen ? -m : t > 4 * screen ? m : 0;
}

uint32_t peek(uint32_t address)
{
    uint32_t w = 0;
    return psx_peek_word(address, &w) ? w : 0;
}

bool within(int v, int edge)
{
    return std::abs(v - edge) <= kBackdropSlack;
}

} // namespace

extern "C" {

int ws_nw_left_hud_packet(void)
{
    return in_left_hud_range(source());
}

// Three sources in falling priority: the side given by the HUD role, the explicit anchor tag, then
// the position by thirds. The first that answers decides.
int ws_nw_hud_shift(int x, int w)
{
    const int m = margin();
    if (!ws_native_wide_active() || m <= 0 || (gp0_host_arena_active() && ws_tagged_world_primitive()))
        return 0;
    const int role = ws_role_hud_side();
    if (role != 0) {
        const int view_shift = ws_view_enabled() && ws_view_fresh() ? g_ws.view.shift : 0;
        // The fresh view's shift is taken back out of a role-anchored element: m 53, role 1 and
        // shift 10 give 43.
        return m * role - view_shift;
    }
    int side = 0;
    // An explicit side of 0 yields no shift and still ends the search, so a centred element is not
    // moved by thirds.
    if (ws_explicit_hud_anchor_ex(&side, nullptr))
        return m * sign(side);
    return thirds_shift(x, w, m);
}

// Moves all vertices by one shift, so the shape keeps its size. The thirds rule runs on the
// bounding span, and just when no anchor address is configured; with one, an untagged shape stays
// put. n must be at least 1 where that span is taken.
void ws_nw_hud_shift_vertices(int *xs, int n)
{
    int shift = 0, side = 0;
    if (ws_native_wide_active() && ws_explicit_hud_anchor_ex(&side, nullptr)) {
        shift = margin() * sign(side);
    } else if (g_ws.anchor_addr == 0) {
        const int lo = *std::min_element(xs, xs + n), hi = *std::max_element(xs, xs + n);
        shift = ws_nw_hud_shift(lo, hi - lo);
    }
    if (shift > 0 || shift < 0)
        for (int i = 0; i < n; ++i)
            xs[i] += shift;
}

// Returns 1 once the packet is known as a radial mask, even if the scale is unusable and the
// vertices stay as they were; 0 means it is no such mask or widening is off.
int ws_nw_radial_mask_transform(int *xs, int *ys)
{
    float s = 0.0f;
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || source() == kUnknownSource || !ws_radial_mask_lookup(&s))
        return 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const WsScreenBox b = ws_screen_box();
    if (b.w <= 0 || d.height < 0 || !std::isfinite(s) || s < 1.0f || s > 64.0f)
        return 1;
    const double cx = b.w / 2.0, cy = b.h / 2.0;
    for (int i = 0; i < 4; ++i) {
        // Scaling about the screen centre: at width 320 and scale 1.5, x 0 becomes -80 and x 320
        // becomes 400.
        xs[i] = static_cast<int>(std::llround((xs[i] - cx) * s + cx));
        ys[i] = static_cast<int>(std::llround((ys[i] - cy) * s + cy));
    }
    return 1;
}

void ws_nw_backdrop_stretch_quad(int *xs, int *ys)
{
    const int m = margin();
    if (!g_ws.nw_backdrop || m <= 0 || ws_explicit_hud_anchor_ex(nullptr, nullptr))
        return;
    const WsScreenBox b = ws_screen_box();
    const int x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
    const int y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
    // A backdrop must reach both screen edges to within the slack and be tall enough, which leaves
    // out thin bars and partial pictures.
    if (x0 > b.vx + kBackdropSlack || x1 < b.vx + b.w - kBackdropSlack || y1 - y0 < kBackdropMinHeight || b.w <= 0)
        return;
    // Each corner must lie near a corner of the bounding box, so rotated or skewed quads are left
    // alone.
    for (int i = 0; i < 4; ++i)
        if (!(within(xs[i], x0) || within(xs[i], x1)) || !(within(ys[i], y0) || within(ys[i], y1)))
            return;
    const int c = b.vx + b.w / 2;
    for (int i = 0; i < 4; ++i) {
        const int64_t d = xs[i] - c;
        // Scales about the centre by (w + 2m) / w; the signed half divisor makes the truncating
        // division round to nearest. With w 320, m 53 and x 0: (-160 * 426 - 160) / 320 = -213, so
        // x becomes -53, and x 320 becomes 373.
        xs[i] = c + static_cast<int>((d * (b.w + 2 * m) + sign(static_cast<int>(d)) * (b.w / 2)) / b.w);
    }
}

int ws_expand_fullscreen_rect(int *x, int y, int *w, int h)
{
    if (!ws_native_wide_active())
        return 0;
    const WsScreenBox b = ws_screen_box();
    // A rectangle that leaves part of the screen uncovered is refused untouched. One from 0 with
    // width 320 and m 53 becomes -53 with width 426.
    if (*x > b.vx || y > 0 || *x + *w < b.vx + b.w || y + h < b.h)
        return 0;
    const int m = ws_nw_configured_offset();
    *x -= m;
    *w += 2 * m;
    return 1;
}

// Writes at most two margin rectangles as x, y, width, height and returns how many. The vertices
// come in the order top left, top right, bottom left, bottom right.
int ws_screen_mask_fill_rects(const int *xs, const int *ys, int m, int w, int h, int rects[2][4])
{
    if (m <= 0 || w <= 0 || h <= 0)
        return 0;
    int n = 0;
    auto add = [&](int x, int y, int rw, int rh) {
        rects[n][0] = x, rects[n][1] = y, rects[n][2] = rw, rects[n][3] = rh;
        ++n;
    };
    const bool bar = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && ys[2] > ys[0] &&
                     xs[0] <= 0 && xs[1] >= w;
    if (bar) {
        const bool top = ys[0] <= 0, bottom = ys[2] >= h;
        // A bar must touch exactly one of the top and bottom edges; a quad covering the full
        // height gets no fill here. A 320 by 32 bar at the top with m 53 adds x -53 and x 320,
        // each 53 wide and 32 high.
        if (top != bottom) {
            if (xs[0] > -m)
                add(-m, ys[0], xs[0] + m, ys[2] - ys[0]);
            if (xs[1] < w + m)
                add(xs[1], ys[0], w + m - xs[1], ys[2] - ys[0]);
        }
        return n;
    }
    if (ys[0] != 0 || ys[1] != 0 || ys[2] != h || ys[3] != h)
        return 0;
    // A full-height piece needs a vertical outer edge at or beyond the screen side, while its
    // inner edge may slant. The fill runs from that outer edge to the wide edge.
    if (xs[0] == xs[2] && xs[0] <= 0 && xs[1] > xs[0] && xs[3] > xs[0] && xs[0] > -m)
        add(-m, 0, xs[0] + m, h);
    else if (xs[1] > xs[0] && xs[2] < xs[1] && xs[1] >= w && xs[1] == xs[3] && xs[1] < w + m)
        add(xs[1], 0, w + m - xs[1], h);
    return n;
}

void ws_view_packet(WsView *view)
{
    const uint32_t s = source();
    const int m = margin();
    // A host background packet carries its own view in its words, and this takes precedence over
    // the shared view. Without either, the view is symmetric with m on both sides.
    if (s != kUnknownSource && gp0_host_background_packet(s)) {
        const uint32_t raw = peek(s + 12);
        const bool short_x = (peek(s + 24) & 0x7FFFFFFFu) == kHostMarkerShortX;
        // The marker says that X is a signed 16-bit value, so the upper half of the word must be
        // dropped. Bit 31 of the marker word is ignored in the test.
        const int32_t x = short_x ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw);
        const int32_t a = static_cast<int32_t>(peek(s + 16)), b = static_cast<int32_t>(peek(s + 20));
        const bool wide = ws_native_wide_active();
        *view = WsView{wide ? x + m - a : x - a, wide ? m - x - b : -(x + b), x, a, b};
        return;
    }
    if (ws_view_enabled() && ws_view_fresh()) {
        *view = g_ws.view;
        return;
    }
    *view = WsView{m, m, 0, 0, 0};
}

// Finds the strips of width m just outside each screen edge that the rectangle reaches. Source X
// keeps the same offset as the destination: x 0, w 320, src 0, left 0 and m 53 give -53 from -53
// and 320 from 320.
int ws_feedback_rect_spans(int x, int w, int src, int left, int screen_w, int m, WsFeedbackSpan spans[2])
{
    if (w <= 0 || screen_w <= 0)
        return 0;
    int n = 0;
    if (left >= x && left < x + w)
        spans[n++] = WsFeedbackSpan{left - m, src + (left - x) - m, m};
    const int right = left + screen_w;
    // The end is inclusive here, so a rectangle stopping exactly at the right screen edge still
    // gets its strip.
    if (x < right && right <= x + w)
        spans[n++] = WsFeedbackSpan{right, src + (right - x), m};
    return n;
}
}
