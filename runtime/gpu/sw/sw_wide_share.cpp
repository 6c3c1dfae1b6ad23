// The shared middle of the native-wide surfaces. A primitive whose wide
// pass is its VRAM-side pass shifted draws the same pixels in the wide
// surface's 4:3 columns as in the mirror (VRAM at scale 1, the
// internal-resolution surface above), from the same pixels beneath, so
// while a surface's middle starts equal to the mirror and only such
// primitives are drawn into it, the middle stays a copy of the mirror's
// 4:3 columns, and the wide pass need only draw the margins. A share
// starts where a wide clear leaves both the same (a frame-buffer fill and
// its wide clear) and ends, settled by one copy from the mirror, at the
// first thing that would make them differ (another primitive, a change of
// the mirror other than by a twin draw, a write of the surface) or that
// reads the surface.
#include "sw_internal.h"
#include "sw_raster.h"

#include <algorithm>
#include <cstring>

namespace {

int scale()
{
    return g_sw.hr.scale;
}

const uint16_t *mirror()
{
    return g_sw.hr.pixels ? g_sw.hr.pixels : g_sw.vram;
}

int64_t mirror_width()
{
    return g_sw.hr.pixels ? g_sw.hr.width : GPU_VRAM_WIDTH;
}

int slot_of(const uint16_t *surf)
{
    for (int i = 0; i < kSwWideSurfaces; ++i)
        if (surf && g_sw.wide.surf[i] == surf)
            return i;
    return -1;
}

// Copies the share's rows inside [y0, y1) from the mirror.
void copy_rows(int slot, int64_t y0, int64_t y1)
{
    const SwWideShare &sh = g_sw.wide.share[slot];
    const int64_t cols = sw_wide_columns(), mw = mirror_width();
    const size_t bytes = sizeof(uint16_t) * static_cast<size_t>(sh.x1 - sh.x0);
    for (int64_t y = std::max<int64_t>(y0, sh.y0); y < std::min<int64_t>(y1, sh.y1); ++y)
        std::memcpy(g_sw.wide.surf[slot] + y * cols + sh.x0, mirror() + y * mw + (sh.x0 - sh.shift), bytes);
}

void settle_slot(int slot)
{
    SwWideShare &sh = g_sw.wide.share[slot];
    if (!sh.on)
        return;
    copy_rows(slot, sh.y0, sh.y1);
    sh.on = 0;
}

// Whether half-open ranges meet.
bool meet(int64_t a0, int64_t a1, int64_t b0, int64_t b1)
{
    return a0 < b1 && b0 < a1;
}

// Whether the share's mirror pixels meet VRAM pixels [x0, x1) x [y0, y1):
// at scale s each VRAM pixel is an s x s block of the mirror.
bool above_vram(const SwWideShare &sh, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    const int64_t s = scale();
    return meet(sh.x0 - sh.shift, sh.x1 - sh.shift, x0 * s, x1 * s) && meet(sh.y0, sh.y1, y0 * s, y1 * s);
}

// Shift of the current primitives into the current target, in its pixels.
int64_t current_shift()
{
    const SwWide &w = g_sw.wide;
    return int64_t(scale()) * (int64_t(w.view_shift) + w.offset - w.cur_base);
}

// Whether a primitive drawn now writes the share's columns in the wide
// pass exactly where its VRAM-side pass writes their mirror columns: the
// same shift, and both clips holding all of them (the rows of both follow
// the drawing area's).
bool share_in_force(const SwWideShare &sh)
{
    const SwWide &w = g_sw.wide;
    const int64_t s = scale();
    const int64_t wide_x1 = s * w.pad_left, wide_x2 = s * (int64_t(w.width) - w.pad_right);
    const int64_t mirror_x1 = s * g_sw.draw.clip_x1, mirror_x2 = s * (int64_t(g_sw.draw.clip_x2) + 1);
    return sh.shift == current_shift() && sh.x0 >= wide_x1 && sh.x1 <= wide_x2 && sh.x0 - sh.shift >= mirror_x1 &&
           sh.x1 - sh.shift <= mirror_x2;
}

// The dither matrix repeats every 4 VRAM pixels: a shift by a multiple of
// that keeps each pixel's offset.
bool keeps_dither(const SwWideShare &sh)
{
    return sh.shift % (4 * scale()) == 0;
}

// The 4:3 columns of the surface of `base` at the current view, clipped to
// the surface and the mirror, and their shift.
SwWideShare middle_of(int base)
{
    const SwWide &w = g_sw.wide;
    const int64_t s = scale(), inner = int64_t(w.width) - 2 * w.offset;
    SwWideShare sh{};
    sh.shift = static_cast<int32_t>(s * (int64_t(w.view_shift) + w.offset - base));
    const int64_t x0 = std::max<int64_t>({s * (int64_t(w.offset) + w.view_shift), 0, sh.shift});
    const int64_t x1 = std::min<int64_t>({s * (int64_t(w.offset) + w.view_shift + inner), sw_wide_columns(),
                                          sh.shift + mirror_width()});
    sh.x0 = static_cast<int32_t>(x0);
    sh.x1 = static_cast<int32_t>(std::max(x0, x1));
    return sh;
}

// Whether the mirror holds `colour` in the share's columns of rows [y0, y1).
bool mirror_uniform(const SwWideShare &sh, int64_t y0, int64_t y1, uint16_t colour)
{
    const int64_t mw = mirror_width(), n = sh.x1 - sh.x0;
    for (int64_t y = y0; y < y1; ++y) {
        const uint16_t *row = mirror() + y * mw + (sh.x0 - sh.shift);
        uint16_t diff = 0;
        for (int64_t j = 0; j < n; ++j)
            diff |= static_cast<uint16_t>(row[j] ^ colour);
        if (diff)
            return false;
    }
    return true;
}

} // namespace

void sw_wide_settle_all(void)
{
    for (int i = 0; i < kSwWideSurfaces; ++i)
        settle_slot(i);
}

void sw_wide_settle(const uint16_t *surf)
{
    const int slot = slot_of(surf);
    if (slot >= 0)
        settle_slot(slot);
}

void sw_wide_touch(const uint16_t *surf, int64_t x0, int64_t x1, int64_t y0, int64_t y1)
{
    const int slot = slot_of(surf);
    if (slot < 0)
        return;
    const SwWideShare &sh = g_sw.wide.share[slot];
    if (sh.on && meet(sh.x0, sh.x1, x0, x1) && meet(sh.y0, sh.y1, y0, y1))
        settle_slot(slot);
}

void sw_wide_vram_changing(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    // A rectangle that wraps is taken as the whole width or height.
    int64_t x0 = x & (GPU_VRAM_WIDTH - 1), x1 = x0 + w, y0 = y & (GPU_VRAM_HEIGHT - 1), y1 = y0 + h;
    if (x1 > GPU_VRAM_WIDTH)
        x0 = 0, x1 = GPU_VRAM_WIDTH;
    if (y1 > GPU_VRAM_HEIGHT)
        y0 = 0, y1 = GPU_VRAM_HEIGHT;
    for (int i = 0; i < kSwWideSurfaces; ++i)
        if (g_sw.wide.share[i].on && above_vram(g_sw.wide.share[i], x0, x1, y0, y1))
            settle_slot(i);
}

SwPrimitiveWrites sw_primitive_writes(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
    const SwDrawState &d = g_sw.draw;
    SwPrimitiveWrites p{};
    p.x0 = static_cast<int>(std::max<int64_t>({x0, d.clip_x1, 0}));
    p.y0 = static_cast<int>(std::max<int64_t>({y0, d.clip_y1, 0}));
    p.x1 = static_cast<int>(std::min<int64_t>({x1, int64_t(d.clip_x2) + 1, GPU_VRAM_WIDTH}));
    p.y1 = static_cast<int>(std::min<int64_t>({y1, int64_t(d.clip_y2) + 1, GPU_VRAM_HEIGHT}));
    p.twin = true;
    return p;
}

SwWideCut sw_wide_begin_primitive(const SwPrimitiveWrites &p)
{
    SwWideCut cut{0, 0, 0, 0};
    const int cur = slot_of(g_sw.wide.cur);
    for (int i = 0; i < kSwWideSurfaces; ++i) {
        const SwWideShare &sh = g_sw.wide.share[i];
        if (!sh.on)
            continue;
        if (i == cur && p.twin && (!p.dithers || keeps_dither(sh)) && share_in_force(sh))
            cut = SwWideCut{sh.x0, sh.x1, sh.y0, sh.y1};
        else if (i == cur || above_vram(sh, p.x0, p.x1, p.y0, p.y1))
            settle_slot(i);
    }
    return cut;
}

int sw_wide_pieces(const SwRasterTarget &t, const SwWideCut &cut, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   SwRasterTarget out[4])
{
    if (cut.x0 >= cut.x1) {
        out[0] = t;
        return 1;
    }
    int n = 0;
    auto add = [&](int32_t cx1, int32_t cx2, int32_t cy1, int32_t cy2) {
        if (cx1 > cx2 || cy1 > cy2 || !meet(cx1, int64_t(cx2) + 1, x0, x1) || !meet(cy1, int64_t(cy2) + 1, y0, y1))
            return;
        out[n] = t;
        out[n].clip_x1 = cx1, out[n].clip_x2 = cx2, out[n].clip_y1 = cy1, out[n].clip_y2 = cy2;
        ++n;
    };
    const int32_t mid_x1 = std::max(t.clip_x1, cut.x0), mid_x2 = std::min(t.clip_x2, cut.x1 - 1);
    add(t.clip_x1, std::min(t.clip_x2, cut.x0 - 1), t.clip_y1, t.clip_y2);
    add(std::max(t.clip_x1, cut.x1), t.clip_x2, t.clip_y1, t.clip_y2);
    add(mid_x1, mid_x2, t.clip_y1, std::min(t.clip_y2, cut.y0 - 1));
    add(mid_x1, mid_x2, std::max(t.clip_y1, cut.y1), t.clip_y2);
    return n;
}

void sw_wide_share_cleared(const uint16_t *surf, int base, int64_t first, int64_t end, uint16_t colour)
{
    const int slot = slot_of(surf);
    if (slot < 0 || first >= end)
        return;
    SwWideShare &old = g_sw.wide.share[slot];
    SwWideShare sh = middle_of(base);
    sh.y0 = static_cast<int32_t>(first);
    sh.y1 = static_cast<int32_t>(end);
    sh.on = !g_sw.wide.unshared && mirror() && sh.x0 < sh.x1 && mirror_uniform(sh, first, end, colour);
    if (old.on && sh.on && old.shift == sh.shift && old.x0 == sh.x0 && old.x1 == sh.x1 && old.y0 <= end &&
        first <= old.y1) {
        old.y0 = std::min<int32_t>(old.y0, sh.y0);
        old.y1 = std::max<int32_t>(old.y1, sh.y1);
        return;
    }
    // The cleared rows are the surface's own now; the old share's others
    // are settled.
    if (old.on) {
        copy_rows(slot, old.y0, first);
        copy_rows(slot, end, old.y1);
        old.on = 0;
    }
    if (sh.on)
        old = sh;
}

extern "C" void sw_wide_set_sharing(int on)
{
    g_sw.wide.unshared = on == 0;
    if (!on)
        sw_wide_settle_all();
}
