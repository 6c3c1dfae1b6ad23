// The renderer's VRAM coherence: records of what differs between the CPU
// copy and the GPU surfaces, the merging upload queue and its flush, packing
// of drawn areas into raw words, primitive accounting and the journal.
#include "gl_coherence.h"
#include "gl_batch.h"

#include "gl_backend_state.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_vram_draw.h"
#include "rt_ring.h"
#include "core/base/psx_env.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <cstring>

// Keeps the CPU's VRAM words, the 1x textures and the scaled internal surface in agreement by
// recording rectangles of difference and settling them on demand. Rectangles given to up_add wait
// in a small queue until flush_cpu_upload converts them, uploads them and draws them over the
// internal surface. Drawing goes the other way: it grows pack_dirty, and pack_flush turns that
// area back into raw words before a texture page or palette is read from it. Both directions share
// g_glc and flush the primitive batches first where order matters. Rectangle corners are inclusive
// and in 1x VRAM units.
GlCoherence g_glc;
gl_coh_event g_gl_coh_ring[kGlCohRingSize];

namespace {

constexpr int kW = 1024, kH = 512;

PsxEnvSwitch s_perf_diag = PSX_ENV_SWITCH("PSX_RUNTIME_PERF_DIAG", PSX_ENV_SET_NOT_ZERO);
PsxEnvSwitch s_pbo_upload = PSX_ENV_SWITCH("PSX_GL_PBO_UPLOAD", PSX_ENV_SET_NOT_ZERO);

bool diag_on()
{
    return psx_env_switch(&s_perf_diag) != 0;
}

uint64_t diag_ticks()
{
    return diag_on() ? SDL_GetPerformanceCounter() : 0;
}

void diag_add(int field, uint64_t since)
{
    if (diag_on())
        g_glc.rt_up_diag[field] += SDL_GetPerformanceCounter() - since;
}

bool contains(const vram_dirty_rect &outer, const vram_dirty_rect &inner)
{
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

// The merge rules of the upload queue: containment either way, or a shared
// row span (column span) with touching or overlapping columns (rows).
bool merge_into(vram_dirty_rect *e, const vram_dirty_rect &n)
{
    if (contains(*e, n))
        return true;
    if (contains(n, *e)) {
        *e = n;
        return true;
    }
    const bool same_rows = n.y0 == e->y0 && n.y1 == e->y1;
    const bool same_cols = n.x0 == e->x0 && n.x1 == e->x1;
    // The +1 and -1 let rectangles that only touch join: columns 0-15 and 16-31 over the same rows
    // become 0-31, while 0-15 and 17-31 stay apart. With one span shared, the union covers no
    // pixel outside the two.
    if ((same_rows && n.x1 + 1 >= e->x0 && e->x1 >= n.x0 - 1) ||
        (same_cols && n.y1 + 1 >= e->y0 && e->y1 >= n.y0 - 1)) {
        rect_grow(e, n.x0, n.y0, n.x1, n.y1);
        return true;
    }
    return false;
}

// ---- Upload flush ----
// The byte of each 5-bit channel value k in the colour basis the VRAM
// programs draw in: k * 8 / 255 with accurate blending, else k / 31 (the
// nearest byte, which packs back to k).
void channel_bytes(uint8_t out[32])
{
    const bool accurate = g_glr.settings.accurate_blend != 0;
    // Adding 15 before the division rounds to nearest: k = 3 gives 780 / 31 = 25, where plain
    // truncation of 765 / 31 would give 24. The accurate basis gives 24 for the same k and tops
    // out at 248.
    for (int k = 0; k < 32; ++k)
        out[k] = static_cast<uint8_t>(accurate ? k << 3 : (k * 255 + 15) / 31);
}

// Writes the rectangle to g_glr.conv as tightly packed RGBA rows, which is why upload_textures can
// send it without a row length. Bit 15 of a word, the mask bit, becomes alpha 255 or 0.
void convert_rect(const vram_dirty_rect &r)
{
    uint8_t byte[32];
    channel_bytes(byte);
    const uint16_t *vram = g_glb.vram;
    uint8_t *out = g_glr.conv;
    for (int y = r.y0; y <= r.y1; ++y) {
        const uint16_t *row = vram + y * kW;
        for (int x = r.x0; x <= r.x1; ++x, out += 4) {
            const uint16_t w = row[x];
            out[0] = byte[w & 0x1F];
            out[1] = byte[(w >> 5) & 0x1F];
            out[2] = byte[(w >> 10) & 0x1F];
            out[3] = (w & 0x8000) ? 255 : 0;
        }
    }
}

// pixels points at the rectangle's first word in client memory, or is null to read from offset 0
// of the bound unpack buffer.
void upload_raw_words(const vram_dirty_rect &r, const void *pixels)
{
    glBindTexture(GL_TEXTURE_2D, g_glr.raw_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // Source rows are a full VRAM line apart, however narrow the rectangle is.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kW);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER,
                    GL_UNSIGNED_SHORT, pixels);
    // Unpack state is global to the context; a row length left at 1024 would skew the packed
    // colour upload in upload_textures.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The rectangle into both 1x textures: converted colour into the upload
// texture, raw words into the raw texture.
void upload_textures(const vram_dirty_rect &r)
{
    const uint64_t t0 = diag_ticks();
    convert_rect(r);
    diag_add(GL_UPDIAG_CONVERT_TICKS, t0);
    const uint64_t t1 = diag_ticks();
    glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    g_glr.conv);
    upload_raw_words(r, g_glb.vram + r.y0 * kW + r.x0);
    diag_add(GL_UPDIAG_TEXTURE_TICKS, t1);
}

// The upload texture drawn over the rectangles of the internal surface:
// colour, mask alpha and mask stencil then equal the CPU copy.
void draw_uploads(const vram_dirty_rect *rects, int n)
{
    const int s = g_glr.hr_scale;
    gl_blit_begin(g_glr.hr_fbo, kW * s, kH * s, g_glr.up_tex, s, 0, 0, 0);
    // GL_ALWAYS with GL_REPLACE writes the reference value, 0 or 1, whatever the stencil held
    // before.
    static const GlStencilPass kPasses[2] = {{GL_ALWAYS, 0, GL_REPLACE}, {GL_ALWAYS, 1, GL_REPLACE}};
    for (int i = 0; i < n; ++i) {
        const vram_dirty_rect &r = rects[i];
        // Inclusive corners need the +1 before scaling: columns 10-19 at scale 4 give x 40 and
        // width 40.
        glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        gl_blit_mask_passes(r.x0, r.y0, r.x1 + 1, r.y1 + 1, kPasses);
    }
    gl_blit_end();
    hiw_draw_uploads(rects, n);
}

// The raw words of the rectangle straight from the CPU copy (HD-native
// authority), through the pixel unpack buffer when it is switched on.
void pack_by_upload(const vram_dirty_rect &r)
{
    // The buffer is created on first use; if no name comes back, the direct upload below takes
    // over.
    if (psx_env_switch(&s_pbo_upload) && !g_glc.raw_pbo)
        g_glep.p_glGenBuffers(1, &g_glc.raw_pbo);
    if (!psx_env_switch(&s_pbo_upload) || !g_glc.raw_pbo) {
        upload_raw_words(r, g_glb.vram + r.y0 * kW + r.x0);
        return;
    }
    const uint16_t *first = g_glb.vram + r.y0 * kW + r.x0;
    // The last row counts only its own width, so the copy never reads past the end of VRAM.
    // Columns 1000-1023 of rows 510-511 take 2048 + 48 = 2096 bytes, ending exactly at the last
    // word.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(r.y1 - r.y0) * kW * 2 + (r.x1 - r.x0 + 1) * 2;
    g_glep.p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, g_glc.raw_pbo);
    g_glep.p_glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, first, GL_STREAM_DRAW);
    upload_raw_words(r, nullptr);
    // While an unpack buffer stays bound, GL takes pixel pointers as offsets into it, so later
    // uploads from client memory would break.
    g_glep.p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void pack_by_program(const vram_dirty_rect &r)
{
    const GlRenderer &gr = g_glr;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, gr.raw_fbo);
    glViewport(0, 0, kW, kH);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    // The scissor confines the draw to the rectangle, so raw words outside it keep their values.
    glScissor(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
    g_glep.p_glUseProgram(gr.pack_prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gr.hr_tex);
    g_glep.p_glUniform1i(g_glu.pack.u_hr, 0);
    g_glep.p_glUniform1i(g_glu.pack.u_scale, gr.hr_scale);
    g_glep.p_glBindVertexArray(gr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool overlaps(const vram_dirty_rect &r, int x0, int y0, int x1, int y1)
{
    return x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0;
}

// Whether a w x h area at (x, y) overlaps r once wrapped at the VRAM edges,
// as the texture programs wrap texel addresses.
bool overlaps_wrapped(const vram_dirty_rect &r, int x, int y, int w, int h)
{
    GlVramSegment seg[4];
    const int n = gl_vram_segments(x, y, w, h, seg);
    for (int i = 0; i < n; ++i)
        if (overlaps(r, seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1))
            return true;
    return false;
}

} // namespace

bool gl_raster_usable(void)
{
    return g_glr.raster_ok && g_glr.ctx;
}

// While any of these flags is set, drawing is not recorded as missing from the CPU copy, so
// cpu_dirty and gpu_dirty are left alone.
bool gl_cpu_copy_authoritative(void)
{
    return g_glc.cpu_auth_dual || g_glc.hd_native_authority || g_glc.depth24_skip_up;
}

void gl_coherence_reset_for_context(void)
{
    GlCoherence &c = g_glc;
    c.pack_dirty = c.cpu_dirty = c.stencil_stale = vram_dirty_rect{};
    c.gpu_dirty = 0;
    c.d24_skip_fb = GlDepth24Band{};
    // Every cell starts dirty, since nothing presented earlier can be assumed to match the new
    // context.
    std::fill_n(c.present_dirty, kGlPresentDirtyWords, ~uint64_t{0});
    // The name belonged to the previous context, so it is forgotten rather than deleted;
    // pack_by_upload makes a new one when needed.
    c.raw_pbo = 0;
    c.up_nrects = 0;
    // Queues all of VRAM, so the first flush refills the new textures and surface from the CPU
    // copy. The queue must be emptied first, or old entries would remain in it.
    up_add(0, 0, kW - 1, kH - 1);
}

// ---- Records ----
void rect_grow(vram_dirty_rect *r, int x0, int y0, int x1, int y1)
{
    // The corners of an invalid rectangle mean nothing and are replaced; taking minima with zeroed
    // ones would stretch the result to the origin. No clipping happens here, unlike in rect_add.
    if (!r->valid) {
        *r = {x0, y0, x1, y1, 1};
        return;
    }
    r->x0 = std::min(r->x0, x0);
    r->y0 = std::min(r->y0, y0);
    r->x1 = std::max(r->x1, x1);
    r->y1 = std::max(r->y1, y1);
}

void rect_add(vram_dirty_rect *r, int x0, int y0, int x1, int y1)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kW - 1);
    y1 = std::min(y1, kH - 1);
    if (x1 >= x0 && y1 >= y0)
        rect_grow(r, x0, y0, x1, y1);
}

// Marks 16x16 cells: one 64-bit word per band of 16 rows, one bit per 16 columns. Only the far
// corners are clipped, so x0 and y0 must not be negative.
void present_dirty_mark(int x0, int y0, int x1, int y1)
{
    x1 = std::min(x1, kW - 1);
    y1 = std::min(y1, kH - 1);
    if (x1 < x0 || y1 < y0)
        return;
    const int first = x0 / 16, last = x1 / 16;
    // Columns 100-200 give cells 6 to 12, so seven ones shifted left by 6. All 64 cells are a
    // separate case because shifting a 64-bit value by 64 is undefined.
    const uint64_t bits = (last - first == 63 ? ~uint64_t{0} : ((uint64_t{1} << (last - first + 1)) - 1)) << first;
    for (int band = y0 / 16; band <= y1 / 16; ++band)
        g_glc.present_dirty[band] |= bits;
}

void coh_log(int kind, int x0, int y0, int x1, int y1)
{
    gl_coh_event &e = g_gl_coh_ring[g_glc.coh_seq % kGlCohRingSize];
    e = gl_coh_event{};
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint8_t>(kind);
    e.x0 = static_cast<uint16_t>(x0);
    e.y0 = static_cast<uint16_t>(y0);
    e.x1 = static_cast<uint16_t>(x1);
    e.y1 = static_cast<uint16_t>(y1);
    ++g_glc.coh_seq;
}

void gl_note_gpu_drawn(int x0, int y0, int x1, int y1)
{
    rect_grow(&g_glc.pack_dirty, x0, y0, x1, y1);
    if (gl_cpu_copy_authoritative())
        return;
    rect_grow(&g_glc.cpu_dirty, x0, y0, x1, y1);
    g_glc.gpu_dirty = 1;
}

// ---- Upload ----
void up_add(int x0, int y0, int x1, int y1)
{
    if (x1 < x0 || y1 < y0)
        return;
    GlCoherence &c = g_glc;
    const vram_dirty_rect n = {x0, y0, std::min(x1, kW - 1), std::min(y1, kH - 1), 1};
    // The first entry that accepts the rectangle ends the search, so entries may come to overlap.
    // They hold no pixels and the CPU copy is read at flush time, so overlap only repeats work.
    for (int i = 0; i < c.up_nrects; ++i)
        if (merge_into(&c.up_rects[i], n))
            return;
    if (c.up_nrects < kGlUploadSlots) {
        c.up_rects[c.up_nrects++] = n;
        return;
    }
    if (gl_raster_usable()) {
        flush_cpu_upload();
    } else {
        // Without a usable renderer a full queue collapses into one bounding box, which loses no
        // change but may upload untouched pixels later.
        for (int i = 1; i < c.up_nrects; ++i)
            rect_grow(&c.up_rects[0], c.up_rects[i].x0, c.up_rects[i].y0, c.up_rects[i].x1, c.up_rects[i].y1);
        rect_grow(&c.up_rects[0], n.x0, n.y0, n.x1, n.y1);
        c.up_nrects = 1;
        return;
    }
    c.up_rects[0] = n;
    c.up_nrects = 1;
}

void up_add_transfer(int x, int y, int w, int h)
{
    GlVramSegment seg[4];
    const int n = gl_vram_segments(x, y, w, h, seg);
    for (int i = 0; i < n; ++i)
        up_add(seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
}

void flush_cpu_upload(void)
{
    GlCoherence &c = g_glc;
    // Leaving here keeps the queue intact for a later flush.
    if (!c.up_nrects || !gl_raster_usable() || !g_glb.vram)
        return;
    if (diag_on())
        ++c.rt_up_diag[GL_UPDIAG_FLUSHES];
    // Batched primitives came before these CPU writes, so they must reach the surface first or
    // they would paint over the newer words.
    gl_flush_batches(GL_FLUSH_SITE_UPLOAD);
    vram_dirty_rect rects[kGlUploadSlots];
    const int n = c.up_nrects;
    std::copy_n(c.up_rects, n, rects);
    // The queue is copied and emptied before the GL work, so rectangles added meanwhile start a
    // fresh queue.
    c.up_nrects = 0;
    for (int i = 0; i < n; ++i) {
        const vram_dirty_rect &r = rects[i];
        coh_log(GL_COH_FLUSH, r.x0, r.y0, r.x1, r.y1);
        present_dirty_mark(r.x0, r.y0, r.x1, r.y1);
        ++c.probe_dirty_marks;
        upload_textures(r);
        if (diag_on()) {
            ++c.rt_up_diag[GL_UPDIAG_RECTS];
            c.rt_up_diag[GL_UPDIAG_PIXELS] += static_cast<uint64_t>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        }
    }
    const uint64_t t = diag_ticks();
    // Runs after the loop because it samples the upload texture, which must already hold all the
    // rectangles.
    draw_uploads(rects, n);
    diag_add(GL_UPDIAG_DRAW_TICKS, t);
}

// ---- Packing ----
void pack_flush(void)
{
    GlCoherence &c = g_glc;
    // While fg_drawing is set the pack is put off; pack_dirty stays valid and keeps growing.
    if (!gl_raster_usable() || !c.pack_dirty.valid || c.fg_drawing)
        return;
    hiw_flush_queue(); // queued entries sample the raw words as they were
    const vram_dirty_rect r = c.pack_dirty;
    coh_log(GL_COH_PACK, r.x0, r.y0, r.x1, r.y1);
    c.pack_dirty.valid = 0;
    if (c.hd_native_authority && g_glb.vram)
        pack_by_upload(r);
    else
        pack_by_program(r);
}

void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y)
{
    const vram_dirty_rect &r = g_glc.pack_dirty;
    if (!r.valid)
        return;
    // Page widths in 16-bit words: 256 texels at 4, 8 or 16 bits each. A page at x 960 with depth
    // 1 covers 960-1023 and, wrapped, 0-63.
    static const int kPageWidth[3] = {64, 128, 256};
    const int d = std::clamp(depth, 0, 2);
    const bool page = tpage_x >= 0 && overlaps_wrapped(r, tpage_x, tpage_y, kPageWidth[d], 256);
    // The palette is one row of 16 or 256 words; depth 2 holds direct colour and has none. A
    // negative tpage_x skips only the page test.
    const bool clut = d < 2 && overlaps_wrapped(r, clut_x, clut_y, d == 0 ? 16 : 256, 1);
    if (!page && !clut)
        return;
    // The pack reads the surface, so queued primitives must be drawn first; those that sample the
    // old raw words must also draw before the words change.
    gl_flush_batches(GL_FLUSH_SITE_PACK_SAMPLE);
    pack_flush();
}

void mark_prim_dirty(const int xs[3], const int ys[3], int n)
{
    ++g_glbt.scene_prims;
    const int count = n == 2 ? 2 : 3;
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < count; ++i) {
        x0 = std::min(x0, xs[i]);
        x1 = std::max(x1, xs[i]);
        y0 = std::min(y0, ys[i]);
        y1 = std::max(y1, ys[i]);
    }
    if (g_glb.pc_valid) {
        ++x1;
        ++y1;
    }
    const GlBackendState &b = g_glb;
    // Clips the bounding box to the drawing area, then to VRAM. The journal gets the first result,
    // the dirty records the second.
    const int ax0 = std::max(x0, b.area_x1), ay0 = std::max(y0, b.area_y1);
    const int ax1 = std::min(x1, b.area_x2), ay1 = std::min(y1, b.area_y2);
    const int cx0 = std::max(ax0, 0), cy0 = std::max(ay0, 0);
    const int cx1 = std::min(ax1, kW - 1), cy1 = std::min(ay1, kH - 1);
    const bool drawn = cx1 >= cx0 && cy1 >= cy0;
    GlCoherence &c = g_glc;
    if (drawn) {
        rect_grow(&c.pack_dirty, cx0, cy0, cx1, cy1);
        if (g_glr.out_scale > 1)
            rect_grow(&c.stencil_stale, cx0, cy0, cx1, cy1);
    }
    if (!gl_cpu_copy_authoritative()) {
        if (drawn)
            rect_grow(&c.cpu_dirty, cx0, cy0, cx1, cy1);
        c.gpu_dirty = 1;
    }
    coh_log(GL_COH_DRAW, ax0, ay0, ax1, ay1);
    if (drawn) {
        present_dirty_mark(cx0, cy0, cx1, cy1);
        ++c.probe_dirty_marks;
    }
}

bool depth24_display_here(void)
{
    // The thread test comes first, so the render thread never queries the display state.
    return !rt_on_render_thread() && gpu_display_is_depth24();
}

void depth24_mark_scanout_band(void)
{
    if (!depth24_display_here())
        return;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    const int x0 = d.x & (kW - 1), y0 = d.y & (kH - 1);
    // A 24-bit pixel takes one and a half words, rounded up: 320 pixels need 480 words, 321 need
    // 482. The band is cut at the VRAM edges, not wrapped.
    const int width = std::max((d.width * 3 + 1) / 2, 8), height = std::max(d.height, 1);
    gl_depth24_band_grow(x0, y0, std::min(x0 + width - 1, kW - 1), std::min(y0 + height - 1, kH - 1));
}

void gl_depth24_band_grow(int x0, int y0, int x1, int y1)
{
    GlDepth24Band &b = g_glc.d24_skip_fb;
    if (!b.valid) {
        b = {x0, y0, x1, y1, 1};
        return;
    }
    b.x0 = std::min(b.x0, x0);
    b.y0 = std::min(b.y0, y0);
    b.x1 = std::max(b.x1, x1);
    b.y1 = std::max(b.y1, y1);
}

// Splits an area that wraps at the VRAM edges into one to four pieces, or none when it is empty.
// For x 1000 and w 40 the pieces are 24 columns at 1000 and 16 at 0.
int gl_vram_segments(int x, int y, int w, int h, GlVramSegment out[4])
{
    if (w <= 0 || h <= 0)
        return 0;
    x &= kW - 1;
    y &= kH - 1;
    // Capping the size at that of VRAM keeps the wrapped pieces from overlapping the main one.
    w = std::min(w, kW);
    h = std::min(h, kH);
    const int main_w = std::min(w, kW - x), main_h = std::min(h, kH - y);
    const int wrap_w = w - main_w, wrap_h = h - main_h;
    int n = 0;
    out[n++] = {x, y, main_w, main_h};
    if (wrap_w > 0)
        out[n++] = {0, y, wrap_w, main_h};
    if (wrap_h > 0)
        out[n++] = {x, 0, main_w, wrap_h};
    if (wrap_w > 0 && wrap_h > 0)
        out[n++] = {0, 0, wrap_w, wrap_h};
    return n;
}
