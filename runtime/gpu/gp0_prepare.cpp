// Size rejection with the native-wide rescue, the draw-area test against
// the wide clip span, and the draw-area trace of split screens.
#include "gp0_prepare.h"

#include "gp0_decode.h"
#include "gp0_hooks.h"
#include "gpu_display.h"
#include "gpu_internal.h"
#include "gpu_ports.h"
#include "gr_dispatch.h"
#include "ws_config.h"

#include <algorithm>

namespace {

// Both limits are inclusive and apply to the distance between the outermost vertices: a span of
// 1023 columns still draws, 1024 does not.
constexpr int kMaxWidth = 1023;
constexpr int kMaxHeight = 511;
constexpr int32_t kPreciseXLow = -0x10000000;
constexpr int32_t kPreciseXHigh = 0x0FFFFFFF;
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

bool native_wide_frame()
{
    return ws_mode() == 2 && !gpu_ws_present_native_43();
}

// Rescue of a too-large triangle: its saturated vertices are known
// precisely, in native-wide mode on the OpenGL renderer.
bool rescue_applies()
{
    return g_gpu_config.native_wide_projection_correction && native_wide_frame() && g_gp0_ws->configured_offset() > 0 &&
           gr_backend() == GR_OPENGL && g_gpu.gp0_cmd_source_addr != kUnknownSource;
}

// The shift by 16 rounds down, so -0.5 agrees with raw -1. The raw ends 1023 and -1024 stand for
// everything beyond them: 1280.0 agrees with 1023 but not with 1022.
bool raw_x_agrees(int raw_x, int32_t px)
{
    const int whole = px >> 16;
    if (raw_x == 1023)
        return whole >= 1023;
    if (raw_x == -1024)
        return whole <= -1024;
    return raw_x == whole;
}

bool vertex_precise(int vertex, int raw_x, int raw_y)
{
    // A vertex takes one word, plus one for texture (bit 26) and one for shading (bit 28). A
    // shaded textured triangle has three per vertex, so vertex 2 sits at word 7.
    const uint32_t w0 = g_gpu.gp0_cmd_buf[0];
    const int per_vertex = 1 + static_cast<int>((w0 >> 26) & 1u) + static_cast<int>((w0 >> 28) & 1u);
    const int k = vertex * per_vertex + 1;
    int32_t px = 0, record = 0;
    uint16_t valid = 0;
    if (!g_gp0_services->precision_load_word(g_gpu.gp0_cmd_source_addr + 4u * k, g_gpu.gp0_cmd_buf[k], &px, &record,
                                             &valid) ||
        !valid)
        return false;
    // Only X is rescued: the record's high half must equal the raw Y, and a Y at either end of its
    // range is refused because its true value may lie beyond.
    if (static_cast<int16_t>(record >> 16) != raw_y || raw_y == -1024 || raw_y == 1023)
        return false;
    return px > kPreciseXLow && px < kPreciseXHigh && raw_x_agrees(raw_x, px);
}

bool display_overlaps_draw_area()
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (d.depth24 || d.disabled || d.width <= 0 || d.height <= 0)
        return false;
    return g_gpu.draw_area_right >= d.x && g_gpu.draw_area_left < d.x + d.width && g_gpu.draw_area_bottom >= d.y &&
           g_gpu.draw_area_top < d.y + d.height;
}

// ---- Split-screen trace ----
bool trace_applies(const GpuDisplayInfo &d)
{
    if ((d.width & 1) || d.width < 256 || d.height < 128 || d.depth24 || d.disabled)
        return false;
    if (d.x + d.width > GPU_VRAM_WIDTH || d.y + d.height > GPU_VRAM_HEIGHT)
        return false;
    return g_gpu.draw_area_left < g_gpu.draw_area_right && g_gpu.draw_area_top < g_gpu.draw_area_bottom;
}

// A changed display size clears both flags, as halves seen at the former size say nothing about
// the new one. A remembered 0 x 0 means no size yet, so nothing is cleared.
void remember_display_size(const GpuDisplayInfo &d)
{
    GpuSplitTrace &t = g_gpu_stats.split_trace_this;
    const bool remembered = t.display_w || t.display_h;
    if (remembered && (t.display_w != d.width || t.display_h != d.height))
        t.left_seen = t.right_seen = 0;
    t.display_w = static_cast<uint16_t>(d.width);
    t.display_h = static_cast<uint16_t>(d.height);
}

} // namespace

extern "C" {

int gp0_screen_width(void)
{
    int vx = 0, vw = 0;
    if (g_gp0_ws->local_viewport(&vx, &vw) && vw > 0)
        return vw;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width > 0 ? info.width : 320;
}

int gp0_local_viewport_target(int *vx_out)
{
    int vx = 0, vw = 0;
    if (!g_gp0_ws->local_viewport(&vx, &vw) || vw <= 0)
        return 0;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (info.height <= 0)
        return 0;
    // Written before the overlap test, so the caller may receive the X even when the result is 0.
    if (vx_out)
        *vx_out = vx;
    return g_gpu.draw_area_right >= vx && g_gpu.draw_area_left < vx + vw &&
           g_gpu.draw_area_bottom >= g_gpu.draw_area_top;
}

// Both halves of a quad, (0, 1, 2) and (2, 1, 3), contain vertex 1, so a and b name either. X
// values -1024, 0 and 500 span 1524 and are rejected unless the rescue applies and all three
// vertices prove precise.
int gpu_triangle_rejected(const int *xs, const int *ys, int a, int b)
{
    const int v[3] = {a, 1, b};
    const int min_x = std::min({xs[a], xs[1], xs[b]}), max_x = std::max({xs[a], xs[1], xs[b]});
    const int min_y = std::min({ys[a], ys[1], ys[b]}), max_y = std::max({ys[a], ys[1], ys[b]});
    if (max_x - min_x <= kMaxWidth && max_y - min_y <= kMaxHeight)
        return 0;
    if (!rescue_applies())
        return 1;
    for (int i : v)
        if (!vertex_precise(i, xs[i], ys[i]))
            return 1;
    return 0;
}

int draw_area_wide_x_margin(void)
{
    if (!native_wide_frame())
        return 0;
    if (gp0_local_viewport_target(nullptr) || display_overlaps_draw_area() || gpu_is_frame_buffer_base(g_gpu.draw_area_left))
        return g_gp0_ws->configured_offset();
    return 0;
}

void gp0_wide_clip_span(int *left, int *right)
{
    *left = g_gpu.draw_area_left;
    *right = g_gpu.draw_area_right;
    const int margin = draw_area_wide_x_margin();
    if (margin <= 0)
        return;
    // The right edge is counted from the left edge plus the screen width. An area of 0 to 319 with
    // width 320, margin 53 and no shift gives -53 to 372; a shift of 10 moves only the left edge,
    // to -63, and -10 only the right, to 382.
    const int shift = g_gp0_ws->packet_shift();
    const int width = gp0_screen_width();
    *left = std::min(g_gpu.draw_area_left, g_gpu.draw_area_left - margin - std::max(shift, 0));
    *right = std::max(g_gpu.draw_area_right, g_gpu.draw_area_left + width + margin - 1 - std::min(shift, 0));
}

// n must be at least 1, since the first vertex seeds the box. Only the horizontal test is widened.
// A box that touches the area counts as inside, even if the shape itself misses it.
int draw_area_out_bbox(const int *xs, const int *ys, int n)
{
    int min_x = xs[0], max_x = xs[0], min_y = ys[0], max_y = ys[0];
    for (int i = 1; i < n; ++i) {
        min_x = std::min(min_x, xs[i]);
        max_x = std::max(max_x, xs[i]);
        min_y = std::min(min_y, ys[i]);
        max_y = std::max(max_y, ys[i]);
    }
    if (min_y > g_gpu.draw_area_bottom || max_y < g_gpu.draw_area_top)
        return 1;
    int left = 0, right = 0;
    gp0_wide_clip_span(&left, &right);
    return min_x > right || max_x < left;
}

int gp0_rect_out_of_span(int x, int y, int w, int h)
{
    const int xs[2] = {x, x + w - 1}, ys[2] = {y, y + h - 1};
    return draw_area_out_bbox(xs, ys, 2);
}

int gp0_point_out_of_span(int x, int y)
{
    return draw_area_out_bbox(&x, &y, 1);
}

void prim_sx_extent(uint32_t opcode, int *min_x, int *max_x)
{
    *min_x = 0x7FFF;
    *max_x = -0x8000;
    int x = 0, y = 0;
    if ((opcode & 0xE0u) != 0x20) {
        gp0_parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
        *min_x = *max_x = x;
        return;
    }
    const int n = (opcode & 0x08u) ? 4 : 3;
    // Opcode 0x2C: bit 3 gives four vertices and bit 2 a texture word, so the stride is 2 and the
    // vertices are words 1, 3, 5 and 7.
    const int stride = 1 + static_cast<int>((opcode >> 4) & 1u) + static_cast<int>((opcode >> 2) & 1u);
    const int x_bits = gp0_vertex_x_bits();
    for (int i = 0; i < n; ++i) {
        gp0_parse_vertex_bits(g_gpu.gp0_cmd_buf[1 + i * stride], x_bits, &x, &y);
        *min_x = std::min(*min_x, x);
        *max_x = std::max(*max_x, x);
    }
}

void split_trace_note_draw_area(void)
{
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    if (!trace_applies(d))
        return;
    const int t = d.width < 288 ? 8 : d.width / 32;
    // Has to precede the flags below, since it may clear them.
    remember_display_size(d);
    const int c = d.x + d.width / 2;
    // A 320-wide display at X 0 gives t = 10 and c = 160. The left half needs a left edge up to 10
    // and a right edge from 149 to 169; the right half needs a left edge from 150 to 170 and a
    // right edge of 309 or more.
    if (g_gpu.draw_area_left <= d.x + t && c - t - 1 <= g_gpu.draw_area_right && g_gpu.draw_area_right <= c + t - 1)
        g_gpu_stats.split_trace_this.left_seen = 1;
    if (c - t <= g_gpu.draw_area_left && g_gpu.draw_area_left <= c + t &&
        g_gpu.draw_area_right >= d.x + d.width - 1 - t)
        g_gpu_stats.split_trace_this.right_seen = 1;
}
}
