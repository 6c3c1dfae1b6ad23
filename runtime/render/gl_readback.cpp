// Pixels from the GPU surfaces to the CPU side: the displayed area at the
// internal scale as ARGB, the capture with its software fallback, the
// native-wide read-backs, and the scale report.
#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_vram.h"
#include "gl_wide.h"
#include "gpu/sw/sw_raster.h"

#include <SDL2/SDL_video.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kW = 1024, kH = 512;
constexpr uint64_t kMiB = 1024ull * 1024ull;
constexpr uint64_t kGiB = 1024ull * kMiB;
constexpr int kMaxScale = 32;

bool ready()
{
    return g_glr.raster_ok && g_glr.ctx;
}

void flush_pending()
{
    // A read-back must see both the primitives still waiting in the batches and the CPU writes not
    // yet uploaded, so each reader calls this first.
    gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
    flush_cpu_upload();
}

// Reads BGRA rows of fbo into dst (rows row_pixels apart), restoring the
// read binding, pack buffer and pack parameters it changes.
void read_bgra(GLuint fbo, int x, int y, int w, int h, uint32_t *dst, int row_pixels)
{
    GLint read_fb = 0, pack_buffer = 0, row_length = 0, alignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    // With a pack buffer bound, glReadPixels would take dst as an offset into that buffer instead
    // of a CPU address.
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // The row length is in pixels, not bytes; 0 means rows packed at the width read.
    glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes form 0xAARRGGBB in a little-endian 32-bit word, which is the ARGB order the
    // callers hand out.
    glReadPixels(x, y, w, h, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fb));
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_buffer));
}

// The largest internal scale the surface limit D and the budget B allow.
int largest_fitting_scale(int d, uint64_t b)
{
    // The cost grows with the square of the scale: 4 takes 64 MiB and 8 takes 256 MiB. A budget of
    // 0 means no limit.
    auto fits_budget = [b](int s) { return b == 0 || uint64_t(s) * s * 4 * kMiB <= b; };
    if (d <= 0) {
        // Without a known surface limit the budget alone decides. Scale 32 costs 32 * 32 * 4 MiB =
        // 4 GiB, so a smaller budget excludes it and the loop below can stop at 31.
        if (b == 0 || b >= 4 * kGiB)
            return kMaxScale;
        int best = 1;
        for (int s = 1; s < kMaxScale; ++s)
            if (fits_budget(s))
                best = s;
        return best;
    }
    int best = 1;
    for (int s = 1; s <= kMaxScale; ++s)
        if (1024 * s <= d && fits_budget(s))
            best = s;
    return d / 512 > best ? std::min(d / 512, kMaxScale) : best;
}

const GlWideSlot *wide_slot(int base)
{
    // Null when the renderer isn't ready, when no wide width is set, or when no slot with a
    // framebuffer has this base; the callers then report 0 pixels.
    if (!ready() || g_wide_w <= 0)
        return nullptr;
    for (const GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.base == base)
            return &s;
    return nullptr;
}

// Rows first_row.. of a wide surface into a temporary buffer; null when it
// cannot be allocated.
uint32_t *read_wide_rows(const GlWideSlot &slot, int first_row, int width, int rows)
{
    // The order matters: pending draws must land before the centre is blitted into the wide
    // surface, and the blit must precede the read. The caller owns the buffer and releases it with
    // std::free.
    flush_pending();
    wide_blit_center(slot.fbo, slot.base);
    glFinish();
    auto *buf = static_cast<uint32_t *>(std::malloc(size_t(width) * rows * 4));
    if (buf)
        read_bgra(slot.fbo, 0, first_row, width, rows, buf, 0);
    return buf;
}

// The tile that covers the columns presentation asked for last (else the
// first tile), the growth count, the tile count and their memory.
void fill_window_info(GlRendererScaleInfo *out)
{
    const GlHiw &h = g_glh;
    const int s = std::max(g_glr.out_scale, 1);
    const hiw_tile *t = hiw_tile_containing(h.last_x0, h.last_x1);
    if (!t && h.n > 0)
        t = &h.t[0];
    // With no tile at all the window fields keep the zeros the caller put there.
    if (t) {
        out->hires_window_x = t->x0;
        out->hires_window_w = t->x1 - t->x0;
        out->hires_fbo_w = (t->x1 - t->x0) * s;
        out->hires_fbo_h = kH * s;
    }
    out->hires_window_grows = static_cast<int32_t>(h.grows);
    out->hires_window_tiles = h.n;
    uint64_t bytes = 0;
    for (int i = 0; i < h.n; ++i)
        bytes += hiw_tile_bytes(h.t[i].x1 - h.t[i].x0, s);
    // Rounded down once, after summing: two tiles of 1.5 MiB report 3, where rounding each would
    // give 2.
    out->hires_window_mib = static_cast<int32_t>(bytes >> 20);
}

} // namespace

extern "C" {

int gl_read_display_argb(int x, int y, int w, int h, uint32_t *dst, int pitch, int cap, int *out_w, int *out_h)
{
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || !dst || !ready() || x + w > kW || y + h > kH)
        return 0;
    const int s = g_glr.out_scale;
    const int big_w = w * s, big_h = h * s;
    // cap counts pixels while pitch counts bytes, and pitch must be a multiple of 4 because the
    // pack row length is given in pixels. A 320x240 area at scale 4 needs 1,228,800 pixels and a
    // pitch of at least 5120. The product is formed in 64 bits.
    if (int64_t{cap} < int64_t{big_w} * big_h || pitch % 4 != 0 || pitch < big_w * 4)
        return 0;
    flush_pending();
    GLuint fbo = g_glr.hr_fbo;
    int sx = x;
    if (g_glr.hiw) {
        // Only a tile holds the displayed area at the window scale.
        const hiw_tile *t = hiw_tile_containing(x, x + w);
        if (!t)
            return 0;
        fbo = t->fbo;
        // Columns are relative to the tile's left edge: x 320 in a tile starting at 256 becomes
        // 64, which at scale 4 is surface column 256.
        sx = x - t->x0;
    }
    if (!fbo)
        return 0;
    read_bgra(fbo, s * sx, s * y, big_w, big_h, dst, pitch / 4);
    for (int row = 0; row < big_h; ++row) {
        uint32_t *p = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(dst) + int64_t{row} * pitch);
        // The alpha stored in the surface isn't picture opacity, so it is overwritten with 255.
        for (int i = 0; i < big_w; ++i)
            p[i] |= 0xFF000000u;
    }
    if (out_w)
        *out_w = big_w;
    if (out_h)
        *out_h = big_h;
    return big_w * big_h;
}

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *dst, int cap, int *out_w, int *out_h)
{
    GL_RTH_SYNC("read_display_hires");
    // Rows are packed without gaps. Computing in 64 bits lets an oversized pitch be refused before
    // the narrowing to int, and a width of zero or less fails the same test.
    const int64_t pitch = int64_t{w} * g_glr.out_scale * 4;
    if (pitch <= 0 || pitch > INT_MAX)
        return 0;
    return gl_read_display_argb(x, y, w, h, dst, static_cast<int>(pitch), cap, out_w, out_h);
}

int gl_renderer_capture_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h)
{
    GL_RTH_SYNC("capture_display_hires");
    if (h <= 0 || w <= 0 || !dst || int64_t{pitch} < int64_t{w} * g_glr.out_scale * 4)
        return 0;
    // Runs before depth24_skip_up is tested, so the choice between GPU and software rests on the
    // flag as it stands after the policy.
    depth24_upload_policy();
    if (pitch % 4 == 0 && ready() && !g_glc.depth24_skip_up) {
        // INT_MAX switches off the capacity check, as the buffer here is described by pitch and
        // height. A result of 0, for instance when no tile covers the area, falls through to the
        // software path.
        const int n = gl_read_display_argb(x, y, w, h, dst, pitch, INT_MAX, nullptr, nullptr);
        if (n > 0)
            return n;
    }
    // The software renderer works from the CPU copy, which must be brought up to date first.
    ensure_cpu();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

int gl_renderer_scale_info(GlRendererScaleInfo *out)
{
    GL_RTH_SYNC("scale_info");
    if (!out)
        return 0;
    const GlRenderer &r = g_glr;
    // Scales and surface sizes in use are reported as 0 until the renderer is ready, while the
    // limits, the clamp reason and the request are filled in regardless.
    const bool ok = ready();
    *out = GlRendererScaleInfo{};
    out->requested_scale = r.settings.req_scale;
    out->effective_scale = ok ? r.out_scale : 0;
    out->gl_max_scale = largest_fitting_scale(r.gl_max_dim, r.vram_budget);
    out->gl_max_dim = r.gl_max_dim;
    out->gl_clamp_reason = r.scale_clamp_reason;
    out->gl_alloc_retries = r.scale_alloc_retries;
    out->gl_budget_mib = static_cast<int32_t>(r.vram_budget >> 20);
    out->fbo_w = ok ? r.hr_alloc * kW : 0;
    out->fbo_h = ok ? r.hr_alloc * kH : 0;
    if (r.ctx && r.win)
        SDL_GL_GetDrawableSize(r.win, &out->drawable_w, &out->drawable_h);
    out->hr_scale = ok ? r.hr_scale : 0;
    out->windowed = r.hiw ? 1 : 0;
    fill_window_info(out);
    out->alloc_scale = ok ? r.alloc_scale : 0;
    return ok ? 1 : 0;
}

int glb_render_wide_display(uint32_t *out, int stride_bytes, int base, int y, int h)
{
    const GlWideSlot *slot = wide_slot(base);
    if (!slot || !out)
        return 0;
    const int s = g_glr.out_scale;
    const int first = std::max(y * s, 0);
    // Rows past the bottom of the surface are dropped: y 500 and h 240 at scale 2 start at row
    // 1000 and leave 24 of 480 rows.
    const int rows = std::min(h * s, kH * s - first), width = s * g_wide_w;
    if (rows <= 0 || width <= 0)
        return 0;
    uint32_t *buf = read_wide_rows(*slot, first, width, rows);
    if (!buf)
        return 0;
    auto *dst = reinterpret_cast<uint8_t *>(out);
    // The temporary buffer is packed at the surface width, while the destination advances by the
    // caller's stride, so the two row offsets are kept apart.
    for (int row = 0; row < rows; ++row, dst += stride_bytes) {
        const uint32_t *src = buf + int64_t{row} * width;
        auto *line = reinterpret_cast<uint32_t *>(dst);
        for (int i = 0; i < width; ++i)
            line[i] = src[i] | 0xFF000000u;
    }
    std::free(buf);
    return width * rows;
}

int glb_wide_dump_full(uint32_t *out, int max_pixels, int *out_w, int *out_h, int base)
{
    const GlWideSlot *slot = wide_slot(base);
    if (!slot || !out)
        return 0;
    const int s = g_glr.out_scale;
    const int width = g_wide_w * s;
    int height = kH * s;
    // A limit cuts whole rows from the bottom and never the width: 100,000 pixels at width 1704
    // keep 58 rows. Zero or a negative limit means the full height.
    if (max_pixels > 0 && int64_t{max_pixels} < int64_t{width} * height)
        height = max_pixels / width;
    if (height <= 0)
        return 0;
    uint32_t *buf = read_wide_rows(*slot, 0, width, height);
    if (!buf)
        return 0;
    // Copied as read, alpha included, unlike glb_render_wide_display, which forces it opaque.
    std::memcpy(out, buf, size_t(width) * height * 4);
    std::free(buf);
    if (out_w)
        *out_w = width;
    if (out_h)
        *out_h = height;
    return width * height;
}
}
