// Native-wide geometry: the reveal on each side of the display, the netplay
// local viewport (one half of a vertical split widened to a full picture),
// the renderer's wide target and the view anchor that keeps the revealed
// columns inside the level. All values are display pixels.
#include "widescreen.h"
#include "ws_internal.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

#include <algorithm>

namespace {

// Computes how many extra columns each side of the picture shows and passes the result to the
// renderer. Aspect and display width give an equal reveal on both sides, unless the split-screen
// viewport applies and its half replaces the full display in the size queries. ws_nw_sync_target
// hands this geometry over and picks the frame buffer to widen. The view kept in g_ws, set by hand
// or sampled from guest memory, divides the same total reveal unevenly between the sides; readers
// fall back to an equal split once it is stale.
constexpr int kViewMaxDisplayWidth = 384;
constexpr int64_t kViewFreshFrames = 2;

struct Layout {
    int base_x, half_w, present_w, reveal;
};

uint32_t now()
{
    return static_cast<uint32_t>(s_frame_count);
}

GpuDisplayInfo display()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d;
}

int width_or_320(const GpuDisplayInfo &d)
{
    return d.width == 0 ? 320 : d.width;
}

bool native_wide_aspect()
{
    return g_ws.mode == 2 && ws_aspect_wider();
}

// Fills out only on success. Beyond the setting itself it needs a wider aspect, recently seen
// split halves, the state gate, and an enabled display of even width that is not 24-bit, so the
// answer can change from one frame to the next.
bool local_viewport(Layout *out)
{
    if (!g_ws.local_viewport_cfg || !native_wide_aspect() || !ws_split_halves_recent() ||
        !ws_local_viewport_gate_holds())
        return false;
    const GpuDisplayInfo d = display();
    if ((d.width & 1) || d.width < 2 || d.height == 0 || d.depth24 || d.disabled)
        return false;
    const int64_t w = d.width, num = g_ws.cfg_num, den = g_ws.cfg_den;
    const int64_t h = w / 2;
    // Full display width scaled from 4:3 to the configured aspect, rounded to nearest. At 320 and
    // 16:9 this is 427; the half is 160, so e is 267, the reveal 133 per side and the presented
    // width 426. The odd pixel is dropped to keep both sides equal.
    const int64_t wide = (w * num * 3 + 2 * den) / (4 * den);
    const int64_t e = std::max(wide, h) - h;
    if (e <= 1)
        return false;
    out->base_x = d.x + static_cast<int>(g_ws.local_viewport_slot == 1 ? h : 0);
    out->half_w = static_cast<int>(h);
    out->present_w = static_cast<int>(h + (e / 2) * 2);
    out->reveal = static_cast<int>(e / 2);
    return true;
}

// The draw area overlaps [x0, x1) horizontally and is not empty vertically.
bool draw_area_overlaps(int x0, int x1)
{
    int32_t a[6] = {};
    gpu_get_draw_area(a);
    // The area's right and bottom edges are inclusive while x1 is exclusive, hence the mix of >=
    // and <.
    return a[2] >= x0 && a[0] < x1 && a[3] >= a[1];
}

bool draw_area_overlaps_display(const GpuDisplayInfo &d)
{
    int32_t a[6] = {};
    gpu_get_draw_area(a);
    return a[2] >= d.x && a[0] < d.x + d.width && a[3] >= d.y && a[1] < d.y + d.height;
}

// The wide target: the local viewport's half, the displayed frame buffer,
// or another known frame buffer the game draws into. -1 when none.
int wide_target()
{
    Layout l{};
    if (local_viewport(&l)) {
        const GpuDisplayInfo d = display();
        return l.half_w > 0 && d.height > 0 && draw_area_overlaps(l.base_x, l.base_x + l.half_w) ? l.base_x : -1;
    }
    // A configured viewport that does not apply right now yields no target, rather than widening
    // the whole display.
    if (g_ws.local_viewport_cfg)
        return -1;
    const GpuDisplayInfo d = display();
    if (!d.depth24 && !d.disabled && d.width > 0 && d.height > 0 && draw_area_overlaps_display(d))
        return d.x;
    int32_t a[6] = {};
    gpu_get_draw_area(a);
    return gpu_is_frame_buffer_base(a[0]) ? a[0] : -1;
}

bool camera_anchor_set()
{
    return g_ws.view_camera_addr && g_ws.view_min_addr && g_ws.view_max_addr && g_ws.view_active_addr;
}

int32_t guest_s16(uint32_t addr)
{
    // Address bit 1 selects the upper or lower half of the RAM word, and the cast extends the
    // sign.
    return static_cast<int16_t>(ws_ram_word(addr) >> ((addr & 2u) * 8));
}

uint8_t guest_u8(uint32_t addr)
{
    return static_cast<uint8_t>(ws_ram_word(addr) >> ((addr & 3u) * 8));
}

WsView centred(int32_t a)
{
    return WsView{a, a, 0, 0, 0};
}

// The revealed columns for a camera dl pixels from the left level bound and
// dr from the right one: the columns past a bound become padding, and the
// picture shifts so that the level fills the rest.
WsView bounded_view(int32_t a, int32_t dl, int32_t dr)
{
    // The right side takes what the left cannot show, up to its own bound, then the left takes the
    // rest; left, right and both pads always add up to 2 * a. With a 53, dl 10 and dr 200: right
    // 96, left 10, no padding, shift -43. With dl 20 and dr 30 the level is too narrow, so 28
    // columns pad each side and the shift is -5.
    const int32_t right = std::min(dr, 2 * a - std::min(dl, a));
    const int32_t t = 2 * a - right;
    const int32_t left = std::min(dl, t);
    const int32_t pad_left = (t - left) / 2;
    const int32_t pad_right = t - left - pad_left;
    return WsView{left, right, left + pad_left - a, pad_left, pad_right};
}

} // namespace

extern "C" {

int ws_nw_configured_offset(void)
{
    if (!native_wide_aspect())
        return 0;
    Layout l{};
    if (local_viewport(&l))
        return l.reveal;
    const int64_t w = width_or_320(display()), num = g_ws.cfg_num, den = g_ws.cfg_den;
    // Half of the added width, rounded to nearest: 320 at 16:9 gives 3876 / 72 = 53 per side.
    return static_cast<int>(((3 * num - 4 * den) * w + 4 * den) / (8 * den));
}

int gpu_ws_configured_x_reveal(void)
{
    return ws_nw_configured_offset();
}

int ws_nw_extra(void)
{
    return g_ws.mode == 2 && !gpu_ws_present_native_43() ? 2 * ws_nw_configured_offset() : 0;
}

int ws_nw_present_width(void)
{
    Layout l{};
    if (local_viewport(&l))
        return l.present_w;
    return width_or_320(display()) + ws_nw_extra();
}

int ws_disp_w(void)
{
    Layout l{};
    return local_viewport(&l) ? l.half_w : width_or_320(display());
}

int gpu_ws_display_width(void)
{
    return ws_disp_w();
}

int ws_disp_x(void)
{
    Layout l{};
    return local_viewport(&l) ? l.base_x : 0;
}

// Each output pointer may be null; on a 0 return nothing is written.
int ws_local_viewport_layout(int *base_x, int *half_w, int *present_w, int *reveal)
{
    Layout l{};
    if (!local_viewport(&l))
        return 0;
    if (base_x)
        *base_x = l.base_x;
    if (half_w)
        *half_w = l.half_w;
    if (present_w)
        *present_w = l.present_w;
    if (reveal)
        *reveal = l.reveal;
    return 1;
}

int gpu_ws_netplay_local_viewport_base_x(void)
{
    Layout l{};
    return local_viewport(&l) ? l.base_x : 0;
}

int gpu_ws_netplay_local_viewport_width(void)
{
    Layout l{};
    return local_viewport(&l) ? l.present_w : 0;
}

void gpu_ws_set_netplay_local_viewport(int on, int slot)
{
    g_ws.local_viewport_cfg = on != 0;
    g_ws.local_viewport_slot = slot == 1;
    ws_nw_sync_target();
}

// A 4:3 aspect reveals nothing, so it keeps the target off like a 4:3 frame.
void ws_nw_sync_target(void)
{
    const int reveal = ws_nw_configured_offset();
    if (g_ws.mode != 2 || reveal <= 0 || gpu_ws_present_native_43()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    gr_wide_configure(ws_nw_present_width(), reveal);
    // Chosen from the draw area and display as they are at this call, so later changes need
    // another call to take effect.
    const int target = wide_target();
    if (target >= 0)
        gr_wide_set_target(target);
    else
        gr_wide_disable_target();
}

// ---- View anchor ----
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr)
{
    g_ws.view_camera_addr = camera_addr;
    g_ws.view_min_addr = min_addr;
    g_ws.view_max_addr = max_addr;
    g_ws.view_active_addr = active_addr;
    // A new anchor also cancels the manual view and the bounds override, so an override has to be
    // set after the anchor.
    g_ws.view_manual = 0;
    g_ws.view_bounds_override = 0;
    g_ws.view = WsView{};
    g_ws.view_frame = -1;
    gr_wide_set_view(0, 0, 0, 0);
}

int gpu_ws_set_view_bounds_override(int on, int min, int max)
{
    // Reversed bounds leave the override off, and the return value tells whether it was accepted.
    g_ws.view_bounds_override = on != 0 && max >= min;
    g_ws.view_bounds_min = min;
    g_ws.view_bounds_max = max;
    return g_ws.view_bounds_override;
}

int gpu_ws_set_manual_view_anchor(int on, int anchor)
{
    const int previous = g_ws.view_manual;
    if (on) {
        const int32_t r = ws_nw_configured_offset();
        // Clamping keeps both sides at zero or more: with r 53, an anchor of 60 becomes 53 and the
        // sides are 106 and 0.
        const int32_t a = std::clamp(anchor, -r, r);
        g_ws.view_manual = 1;
        g_ws.view = WsView{r + a, r - a, a, 0, 0};
        g_ws.view_frame = now();
        gr_wide_set_view(ws_view_enabled(), a, 0, 0);
        return previous;
    }
    // With camera addresses set, the last manual view stays until the next sample replaces it or
    // it goes stale.
    if (previous && !camera_anchor_set()) {
        g_ws.view_frame = -1;
        gr_wide_set_view(0, 0, 0, 0);
    }
    g_ws.view_manual = 0;
    return previous;
}

int ws_view_enabled(void)
{
    if (!g_ws.view_manual && !camera_anchor_set())
        return 0;
    return g_ws.mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= kViewMaxDisplayWidth;
}

void ws_view_sample(void)
{
    if (g_ws.view_manual || !ws_view_enabled())
        return;
    const int32_t a = ws_nw_configured_offset();
    const int32_t cam = guest_s16(g_ws.view_camera_addr);
    const bool over = g_ws.view_bounds_override;
    const int32_t min = over ? g_ws.view_bounds_min : guest_s16(g_ws.view_min_addr);
    const int32_t max = over ? g_ws.view_bounds_max : guest_s16(g_ws.view_max_addr);
    // A camera outside its bounds, or bounds in the wrong order, gives no usable distances, so the
    // view stays centred.
    if (max < cam || cam < min || a <= 0 || max < min)
        g_ws.view = centred(a);
    else
        g_ws.view = bounded_view(a, cam - min, max - cam);
    // A zero active byte overrides whatever the bounds gave.
    if (guest_u8(g_ws.view_active_addr) == 0)
        g_ws.view = centred(a);
    g_ws.view_frame = now();
}

int ws_view_fresh(void)
{
    // Fresh in the frame it was stored and the next one. A stored frame ahead of the counter wraps
    // to a large unsigned difference and counts as stale; -1 marks no view.
    return g_ws.view_frame >= 0 && now() - static_cast<uint32_t>(g_ws.view_frame) < kViewFreshFrames;
}

void ws_view_current(WsView *out)
{
    if (out)
        *out = ws_view_fresh() ? g_ws.view : centred(ws_nw_configured_offset());
}
}
