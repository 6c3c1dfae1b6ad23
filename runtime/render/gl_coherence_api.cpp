// The coherence operations the rest of the program calls: readback into the
// CPU copy, the 24-bit upload policy, restaging after a state load, dual
// rasterisation, peeks and comparisons of the GPU surface, the journal.
#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_vram.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_screen.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kW = 1024, kH = 512;
constexpr int kDiffSampleEvery = 977;
constexpr int kDiffSamples = 8;

// Packed words of a rectangle of the raw framebuffer into dst, whose rows
// are row_length words apart (0: tight).
void read_raw_words(int x, int y, int w, int h, uint16_t *dst, int row_length)
{
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The GPU surface's words of a rectangle made current in the raw texture;
// false while packing is held back (a frame-generation replay draws).
bool pack_rect(int x0, int y0, int x1, int y1)
{
    gl_flush_batches(GL_FLUSH_SITE_READBACK);
    flush_cpu_upload();
    rect_grow(&g_glc.pack_dirty, x0, y0, x1, y1);
    pack_flush();
    return !g_glc.pack_dirty.valid;
}

// Leaving 24-bit mode: the band whose uploads were skipped is queued, so
// the GPU receives what the CPU copy holds there (the last movie frame and
// whatever the game wrote since), then everything queued is pushed.
void depth24_leave()
{
    GlCoherence &c = g_glc;
    c.depth24_skip_up = 0;
    if (c.d24_skip_fb.valid) {
        gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
        const GlDepth24Band &b = c.d24_skip_fb;
        up_add(std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, kW - 1), std::min(b.y1, kH - 1));
        c.d24_skip_fb.valid = 0;
    }
    flush_cpu_upload();
    gpu_depth24_upload_span_reset();
}

bool peek_args_ok(int x, int y, int w, int h)
{
    return gl_raster_usable() && w > 0 && h > 0 && x >= 0 && y >= 0 && w <= kW && h <= kH && x <= kW - w &&
           y <= kH - h;
}

} // namespace

// Readback is skipped only where the CPU copy is authoritative; elsewhere
// GPU drawing reaches the CPU copy whatever else runs. While packing is held
// back the raw words are stale: the readback waits, GPU-dirty kept.
void ensure_cpu(void)
{
    GlCoherence &c = g_glc;
    if (!gl_raster_usable() || !c.gpu_dirty || !g_glb.vram)
        return;
    if (gl_cpu_copy_authoritative()) {
        c.gpu_dirty = 0;
        c.cpu_dirty.valid = 0;
        return;
    }
    gl_flush_batches(GL_FLUSH_SITE_READBACK);
    flush_cpu_upload();
    pack_flush();
    if (c.pack_dirty.valid)
        return;
    const vram_dirty_rect r = c.cpu_dirty.valid ? c.cpu_dirty : vram_dirty_rect{0, 0, kW - 1, kH - 1, 1};
    read_raw_words(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, g_glb.vram + r.y0 * kW + r.x0, kW);
    c.gpu_dirty = 0;
    c.cpu_dirty.valid = 0;
    coh_log(GL_COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
}

// Entering 24-bit mode makes the CPU copy complete and pushes what is
// queued (queued CPU writes must not be lost), then skips band uploads.
void depth24_upload_policy(void)
{
    if (!gl_raster_usable())
        return;
    GlCoherence &c = g_glc;
    const int want = depth24_display_here() ? 1 : 0;
    if (want && !c.depth24_skip_up) {
        ensure_cpu();
        flush_cpu_upload();
        c.d24_skip_fb.valid = 0;
    } else if (!want && c.depth24_skip_up) {
        depth24_leave();
    }
    // The render thread runs this before its draws while the emulation
    // thread reads the flag at every frame boundary: it is stored only when
    // it changes, as an atomic.
    if (c.depth24_skip_up != want)
        __atomic_store_n(&c.depth24_skip_up, want, __ATOMIC_RELAXED);
}

extern "C" {

void gl_renderer_sync_cpu(void)
{
    GL_RTH_SYNC("sync_cpu");
    ensure_cpu();
}

void gl_renderer_flush_cpu_uploads(void)
{
    GL_RTH_SYNC("flush_cpu_uploads");
    if (!gl_raster_usable())
        return;
    gl_flush_batches(GL_FLUSH_SITE_UPLOAD);
    flush_cpu_upload();
}

int gl_renderer_restage_vram_after_savestate(void)
{
    GL_RTH_SYNC("restage_vram_after_savestate");
    // The replacement session follows what VRAM now holds.
    g_gpu_host.hd_restage();
    GlCoherence &c = g_glc;
    if (!gl_raster_usable() || !g_glb.vram)
        return 0;
    c.up_nrects = 0;
    c.d24_skip_fb.valid = 0;
    c.depth24_skip_up = 0;
    up_add(0, 0, kW - 1, kH - 1);
    flush_cpu_upload();
    if (depth24_display_here()) {
        c.depth24_skip_up = 1;
        depth24_mark_scanout_band();
    }
    if (!c.hd_native_authority && !c.cpu_auth_dual)
        return 0;
    c.gpu_dirty = 0;
    c.cpu_dirty.valid = 0;
    return 1;
}

// Switching on reads GPU drawing back first: from then on the CPU copy is
// authoritative, and it must not start out missing that drawing.
int gl_renderer_set_cpu_auth_dual(int on)
{
    GL_RTH_SYNC("set_cpu_auth_dual");
    GlCoherence &c = g_glc;
    const int value = on != 0;
    if (value && !c.cpu_auth_dual)
        ensure_cpu();
    c.cpu_auth_dual = value;
    if (value) {
        c.gpu_dirty = 0;
        c.cpu_dirty.valid = 0;
    }
    return value;
}

int gl_renderer_cpu_auth_dual(void)
{
    return g_glc.cpu_auth_dual;
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out)
{
    GL_RTH_SYNC("fbo_peek");
    if (!peek_args_ok(x, y, w, h) || !out || !pack_rect(x, y, x + w - 1, y + h - 1))
        return 0;
    coh_log(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
    read_raw_words(x, y, w, h, out, 0);
    return 1;
}

// While the render thread records, the peek is recorded and fills out
// when the render thread gets there; readers of out take exclusive access
// first, which drains it.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out)
{
    if (rth_record_mode())
        return rth_record_peek(x, y, w, h, out);
    GL_RTH_SYNC("fbo_peek_deferred");
    return gl_renderer_fbo_peek(x, y, w, h, out);
}

void gl_renderer_diag(int32_t *gpu_dirty, int32_t pending[5], int32_t pack[5])
{
    GL_RTH_SYNC("diag");
    const GlCoherence &c = g_glc;
    if (gpu_dirty)
        *gpu_dirty = c.gpu_dirty;
    if (pending) {
        vram_dirty_rect u{};
        for (int i = 0; i < c.up_nrects; ++i)
            rect_grow(&u, c.up_rects[i].x0, c.up_rects[i].y0, c.up_rects[i].x1, c.up_rects[i].y1);
        const int32_t box[5] = {c.up_nrects, u.x0, u.y0, u.x1, u.y1};
        std::copy(box, box + 5, pending);
    }
    if (pack) {
        const vram_dirty_rect &p = c.pack_dirty;
        const int32_t box[5] = {p.valid, p.valid ? p.x0 : 0, p.valid ? p.y0 : 0, p.valid ? p.x1 : 0,
                                p.valid ? p.y1 : 0};
        std::copy(box, box + 5, pack);
    }
}

int gl_renderer_vram_diff(uint32_t *count, int32_t bbox[4], int32_t samples_xy[16], uint16_t samples_words[16])
{
    GL_RTH_SYNC("vram_diff");
    if (!gl_raster_usable() || !g_glb.vram)
        return 0;
    if (!pack_rect(0, 0, kW - 1, kH - 1))
        return 0;
    auto *gpu = static_cast<uint16_t *>(std::malloc(kW * kH * sizeof(uint16_t)));
    if (!gpu)
        return 0;
    coh_log(GL_COH_DIFF, 0, 0, kW - 1, kH - 1);
    read_raw_words(0, 0, kW, kH, gpu, 0);
    uint32_t n = 0;
    int samples = 0;
    int32_t box[4] = {kW, kH, -1, -1};
    for (int i = 0; i < kW * kH; ++i) {
        const uint16_t cpu = g_glb.vram[i];
        if (gpu[i] == cpu)
            continue;
        const int x = i % kW, y = i / kW;
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
        if (++n % kDiffSampleEvery == 1 && samples < kDiffSamples) {
            if (samples_xy) {
                samples_xy[samples * 2] = x;
                samples_xy[samples * 2 + 1] = y;
            }
            if (samples_words) {
                samples_words[samples * 2] = gpu[i];
                samples_words[samples * 2 + 1] = cpu;
            }
            ++samples;
        }
    }
    std::free(gpu);
    if (count)
        *count = n;
    if (bbox)
        std::copy_n(box, 4, bbox);
    return samples + 1;
}

uint64_t gl_renderer_coh_total(void)
{
    GL_RTH_SYNC("coh_total");
    return g_glc.coh_seq;
}

int gl_renderer_coh_get(uint64_t index, gl_coh_event *out)
{
    GL_RTH_SYNC("coh_get");
    const uint64_t seq = g_glc.coh_seq;
    if (index >= seq || seq - index > kGlCohRingSize)
        return 0;
    if (out)
        *out = g_gl_coh_ring[index % kGlCohRingSize];
    return 1;
}
}
