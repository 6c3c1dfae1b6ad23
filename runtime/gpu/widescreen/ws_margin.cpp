// The X margin every widening follows and its 320-unit form.
#include "widescreen.h"
#include "ws_internal.h"
#include "ws_predicates.h"

#include "gpu/gpu_display.h"

namespace {

// The display width, at most 640; 0 when the display has none.
int display_width()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d.width;
}

// Extra pixels per side that the squash brings into view: half * (xden - xnum) / xnum rounded to
// nearest, plus the cull guard. For 3/4 on a 320 display: (1 + 160) / 3 = 53. xnum is the divisor,
// so the caller rules out xnum <= 0 first.
int32_t squash_margin()
{
    const int w = display_width();
    const int64_t half = w >= 64 ? w / 2 : 160;
    const int64_t xnum = g_ws.xnum, xden = g_ws.xden;
    return static_cast<int32_t>((xnum / 2 + (xden - xnum) * half) / xnum) + g_ws.cull_guard_pixels;
}

} // namespace

int32_t ws_margin_320_of(int32_t margin)
{
    const int w = display_width();
    if (w < 64 || w / 2 == 160)
        return margin;
    const int64_t half = w / 2;
    // Adding w / 4, half the divisor, rounds to nearest: margin 107 at width 640 gives (17120 +
    // 160) / 320 = 54.
    return static_cast<int32_t>((int64_t{margin} * 160 + w / 4) / half);
}

extern "C" {

int psx_ws_x_margin(void)
{
    if (g_ws.local_view_only && !g_ws.local_view_scope)
        return 0;
    // An override of 0 counts as set and wins over both modes.
    if (g_ws.margin_override >= 0)
        return g_ws.margin_override;
    if (g_ws.mode == 2 && ws_aspect_wider()) {
        const bool anchored = g_ws.view_manual || g_ws.view_camera_addr != 0;
        return ws_nw_configured_offset() * (anchored ? 2 : 1) + g_ws.cull_guard_pixels;
    }
    if (g_ws.xnum == g_ws.xden || g_ws.xnum <= 0)
        return 0;
    if (gpu_ws_present_native_43())
        return 0;
    return squash_margin();
}

int psx_ws_x_margin_320(void)
{
    return ws_margin_320_of(psx_ws_x_margin());
}

int psx_ws_activation_margin(void)
{
    const int m = psx_ws_x_margin();
    // A closed margin stays 0, so the guard alone cannot widen activation.
    return m <= 0 ? 0 : m + g_ws.activation_guard_pixels;
}

}
