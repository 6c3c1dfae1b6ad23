// Render-pass transactions: the backup taken at the begin, the journal of
// VRAM writes outside the pass rectangle, the restore at the end and its
// verification (see gl_render_pass.h).
#include "gl_render_pass_internal.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_interp.h"
#include "gl_internal.h"
#include "gl_present_internal.h"
#include "gl_rth.h"
#include "gl_wide.h"
#include "gpu/gpu_screen.h"
#include "mods/pass/render_pass_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// Lets a render pass draw into the live surfaces and then puts them back. transaction_begin
// checks, flushes, opens the generation and backs up the rectangle; while g_gpass is active
// pass_refuse_write judges writes outside it, journalling or refusing them; transaction_restore_ex
// undoes the journal, copies the backup back and clears the active state. Three pictures of VRAM
// have to stay in step: the scaled colour surface, the raw 16-bit surface and the CPU array, plus
// a wide surface where one exists. The backup outlives the pass, so a following pass on the same
// rectangle can reuse it.
GlPass g_gpass;

namespace {

// VRAM size in 16-bit pixels; kW is also the row stride of the CPU array.
constexpr int kW = 1024, kH = 512;
constexpr uint64_t kFnvStart = 0x14650FB0739D0383ull, kFnvPrime = 0x100000001B3ull;
// Refused writes reported on stderr before the messages stop; the leak counter goes on.
constexpr uint64_t kLeakPrints = 8;
// A surface's whole depth-stencil goes with its colour: the packed
// depth-stencil copies as it is, where stencil alone is merged pixel by
// pixel into the depth beside it, several times slower. Depth is the
// renderer's own (precise-geometry depth), so a pass leaves none behind.
constexpr GLbitfield kAllBuffers = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

// An unset variable is off, and so is a value that starts with 0, such as 0 or 01.
bool env_on(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] != '0';
}

// The environment is read on the first call, while verify is still negative.
bool verify_on()
{
    if (g_gpass.verify < 0)
        g_gpass.verify = env_on("PSX_RENDER_PASS_VERIFY") ? 1 : 0;
    return g_gpass.verify == 1;
}

// Records the reason for the diagnostics and returns the 0 that transaction_begin hands on.
int refuse(const char *reason)
{
    g_gpass.begin_diag.reason = reason;
    return 0;
}

// Grows a malloc buffer to at least bytes; a failed allocation leaves it
// null with capacity 0.
template <typename T> bool grow(T **buf, size_t *cap, size_t count)
{
    // Capacity counts elements, not bytes. The old contents are not carried over, which suits
    // callers that overwrite the buffer.
    if (*buf && *cap >= count)
        return true;
    std::free(*buf);
    *buf = static_cast<T *>(std::malloc(count * sizeof(T)));
    *cap = *buf ? count : 0;
    return *buf != nullptr;
}

// Stereo and local passes have their own conditions; other kinds use those of the plain render
// pass. 0 means available.
int kind_availability(int kind)
{
    switch (kind) {
    case GL_PASS_STEREO:
        return gl_renderer_stereo_unavailable();
    case GL_PASS_LOCAL_VIEW:
        return gl_renderer_local_view_unavailable();
    case GL_PASS_LOCAL_PAIR:
        return gl_renderer_local_pair_unavailable();
    default:
        return gl_renderer_pass_unavailable();
    }
}

// A rectangle may touch the edges but not wrap: x 704 with width 320 ends at 1024 and passes, x
// 705 does not.
bool rect_in_vram(int x, int y, int w, int h)
{
    return w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= kW && y + h <= kH;
}

// The display rectangle of a kind-0 pass; false when the present crop does
// not lie inside the pass rectangle.
bool display_rect(int kind, bool wide, int x, int y, int w, int h, int out[4])
{
    // The crop is relative to the pass rectangle. A pass at 0,0 of 320 x 240 with a crop offset of
    // 0,8 and size 320 x 224 displays 0,8 320 x 224. Wide passes, other kinds and an empty crop
    // use the pass rectangle as it is.
    out[0] = x, out[1] = y, out[2] = w, out[3] = h;
    const GlPresent &p = g_glp;
    if (kind != GL_PASS_RENDER || wide || p.present_crop_w <= 0 || p.present_crop_h <= 0)
        return true;
    if (p.present_crop_dx < 0 || p.present_crop_dy < 0 || p.present_crop_dx + p.present_crop_w > w ||
        p.present_crop_dy + p.present_crop_h > h)
        return false;
    out[0] = x + p.present_crop_dx, out[1] = y + p.present_crop_dy;
    out[2] = p.present_crop_w, out[3] = p.present_crop_h;
    return true;
}

// Saves the dirty and stale marks and the last-present state, which drawing in the pass would
// change. They describe the surfaces, so they must be taken after the flush and put back together
// with the pixels. A field added here needs its counterpart in restore_bookkeeping.
void save_bookkeeping(GlPass &t)
{
    const GlCoherence &c = g_glc;
    t.pb_cpu_dirty = c.cpu_dirty;
    t.pb_pack_dirty = c.pack_dirty;
    t.pb_stencil_stale = c.stencil_stale;
    std::copy(std::begin(c.up_rects), std::end(c.up_rects), t.pb_up_rects);
    t.pb_up_n = c.up_nrects;
    t.pb_gpu_dirty = c.gpu_dirty;
    std::copy(std::begin(c.present_dirty), std::end(c.present_dirty), t.pb_present_dirty);
    const GlPresent &p = g_glp;
    t.pb_force_present = p.force_present_remaining;
    t.pb_last_path = p.last_present_path;
    t.pb_last_dx = p.last_dx, t.pb_last_dy = p.last_dy, t.pb_last_dw = p.last_dw, t.pb_last_dh = p.last_dh;
}

void restore_bookkeeping(const GlPass &t)
{
    GlCoherence &c = g_glc;
    c.cpu_dirty = t.pb_cpu_dirty;
    c.pack_dirty = t.pb_pack_dirty;
    c.stencil_stale = t.pb_stencil_stale;
    std::copy(std::begin(t.pb_up_rects), std::end(t.pb_up_rects), c.up_rects);
    c.up_nrects = t.pb_up_n;
    c.gpu_dirty = t.pb_gpu_dirty;
    std::copy(std::begin(t.pb_present_dirty), std::end(t.pb_present_dirty), c.present_dirty);
    GlPresent &p = g_glp;
    p.force_present_remaining = t.pb_force_present;
    p.last_present_path = t.pb_last_path;
    p.last_dx = t.pb_last_dx, p.last_dy = t.pb_last_dy, p.last_dw = t.pb_last_dw, p.last_dh = t.pb_last_dh;
}

// Strides are in pixels and may differ: the backup is packed at width w while VRAM rows are 1024
// apart.
void copy_cpu_rect(uint16_t *dst, int dst_stride, const uint16_t *src, int src_stride, int w, int h)
{
    for (int row = 0; row < h; ++row)
        std::memcpy(dst + static_cast<size_t>(row) * dst_stride, src + static_cast<size_t>(row) * src_stride,
                    static_cast<size_t>(w) * 2);
}

// The backup of steps "backup_hr" to "backup_cpu"; false with the stage
// text as the refusal.
bool take_backup(GlPass &t, int x, int y, int w, int h)
{
    const int s = g_glr.hr_scale;
    PassBeginDiag &d = t.begin_diag;
    // The old backup is void from here on, since a failure further down would leave it half
    // replaced. It becomes valid again at a full restore, when the surfaces equal it once more.
    t.pb_valid = 0;
    d.stage = "backup_hr";
    if (!pass_make_color_fbo(&t.pb_hr_tex, &t.pb_hr_rb, &t.pb_hr_fbo, &t.pb_hr_w, &t.pb_hr_h, w * s, h * s, GL_RGBA8,
                             GL_RGBA, GL_UNSIGNED_BYTE))
        return false;
    // The scaled surface is addressed in scaled pixels: at scale 4 a rectangle of 320 x 240 needs
    // a copy of 1280 x 960, while the raw copy below stays 320 x 240.
    pass_blit(g_glr.hr_fbo, t.pb_hr_fbo, x * s, y * s, 0, 0, w * s, h * s, kAllBuffers);
    d.stage = "backup_raw";
    if (!pass_make_color_fbo(&t.pb_raw_tex, nullptr, &t.pb_raw_fbo, &t.pb_raw_w, &t.pb_raw_h, w, h, GL_R16UI,
                             GL_RED_INTEGER, GL_UNSIGNED_SHORT))
        return false;
    pass_blit(g_glr.raw_fbo, t.pb_raw_fbo, x, y, 0, 0, w, h, GL_COLOR_BUFFER_BIT);
    // The wide surface is found by the rectangle's left edge, and its rows are saved over their
    // full width because a pass may draw in the margins as well.
    const GLuint wide = g_wide_w >= 1 ? pass_wide_fbo_for(x) : 0;
    t.pb_wide_src = wide;
    if (wide) {
        d.stage = "backup_wide";
        if (!pass_make_color_fbo(&t.pb_wide_tex, &t.pb_wide_rb, &t.pb_wide_fbo, &t.pb_wide_w, &t.pb_wide_h,
                                 s * g_wide_w, h * s, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE)) {
            // Cleared so that a later restore does not copy from a surface that was not built.
            t.pb_wide_src = 0;
            return false;
        }
        pass_blit(wide, t.pb_wide_fbo, 0, y * s, 0, 0, s * g_wide_w, h * s, kAllBuffers);
    }
    d.stage = "backup_cpu";
    if (!grow(&t.pb_cpu, &t.pb_cpu_cap, static_cast<size_t>(w) * h))
        return false;
    if (g_glb.vram)
        copy_cpu_rect(t.pb_cpu, w, g_glb.vram + static_cast<size_t>(y) * kW + x, kW, w, h);
    save_bookkeeping(t);
    t.pb_x = x, t.pb_y = y, t.pb_w = w, t.pb_h = h, t.pb_scale = s;
    return true;
}

// Besides the rectangle, the scale and the wide surface must be those of the backup; a changed
// scale would make its pixel sizes wrong.
bool backup_reusable(const GlPass &t, int x, int y, int w, int h)
{
    return t.pb_valid && t.pb_x == x && t.pb_y == y && t.pb_w == w && t.pb_h == h &&
           t.pb_scale == g_glr.hr_scale && (g_wide_w >= 1 ? pass_wide_fbo_for(x) : 0) == t.pb_wide_src;
}

void undo_journal(GlPass &t)
{
    const int s = g_glr.hr_scale;
    RenderPassJournal &j = t.pj_cpu;
    // Newest first: where two entries overlap, the older one holds the content from before both
    // writes and has to land last. Entry i of pj keeps the GL copies for rectangle i of pj_cpu, so
    // the two must stay in step.
    for (int i = j.count - 1; i >= 0; --i) {
        const GlPassJournalEntry &e = t.pj[i];
        pass_blit(e.hr_fbo, g_glr.hr_fbo, 0, 0, j.x[i] * s, j.y[i] * s, j.w[i] * s, j.h[i] * s, kAllBuffers);
        pass_blit(e.raw_fbo, g_glr.raw_fbo, 0, 0, j.x[i], j.y[i], j.w[i], j.h[i], GL_COLOR_BUFFER_BIT);
    }
    // The CPU words are rolled back from the same journal after the loop, which still needs its
    // count and rectangles.
    if (g_glb.vram)
        render_pass_journal_rollback(&j, g_glb.vram, kW);
    else
        j.count = 0;
}

// The wide rows back, and the rows' stencil marked stale.
void restore_wide(const GlPass &t, GLbitfield mask)
{
    // Nothing is copied when the backup had no wide surface or when another one now serves this x.
    if (!t.pb_wide_src || pass_wide_fbo_for(t.x) != t.pb_wide_src)
        return;
    const int s = t.pb_scale;
    pass_blit(t.pb_wide_fbo, t.pb_wide_src, 0, 0, 0, t.y * s, t.pb_wide_w, t.pb_wide_h, mask);
    const int slot = wide_slot_of(t.pb_wide_src);
    if (slot < 0)
        return;
    GlWideSlot &w = g_wide_slots[slot];
    const int y0 = std::max(t.y, 0), y1 = std::min(t.y + t.h, kH);
    // An empty stale area is replaced by these rows. Otherwise the area grows to cover both: rows
    // 0 to 100 joined with 200 to 240 become 0 to 240, since one rectangle is kept per slot.
    if (w.wst_x0 >= w.wst_x1 || w.wst_y0 >= w.wst_y1) {
        w.wst_x0 = 0, w.wst_y0 = y0, w.wst_x1 = g_wide_w, w.wst_y1 = y1;
        return;
    }
    w.wst_x0 = 0, w.wst_x1 = std::max(w.wst_x1, g_wide_w);
    w.wst_y0 = std::min(w.wst_y0, y0), w.wst_y1 = std::max(w.wst_y1, y1);
}

void verify_restore(GlPass &t)
{
    uint8_t *hr = nullptr;
    uint16_t *raw = nullptr;
    size_t hr_cap = 0, raw_cap = 0;
    pass_verify_read(&hr, &hr_cap, &raw, &raw_cap);
    const size_t s = static_cast<size_t>(g_glr.hr_scale);
    const size_t hr_bytes = s * s * t.w * t.h * 4, raw_bytes = static_cast<size_t>(t.w) * t.h * 2;
    // Colour and raw words are compared within the pass rectangle, the CPU array by a hash over
    // its whole extent, so a stray CPU write elsewhere shows up too. Depth and stencil are not
    // compared. A failed allocation leaves a null buffer and counts as a failed check.
    t.pv_ok = hr && raw && t.pv_hr && t.pv_raw && std::memcmp(hr, t.pv_hr, hr_bytes) == 0 &&
              std::memcmp(raw, t.pv_raw, raw_bytes) == 0 && pass_vram_hash(g_glb.vram) == t.pv_cpu_hash;
    std::free(hr);
    std::free(raw);
}

} // namespace

// The switch is read once, while force_refuse is negative, so the message appears at most once per
// reading.
int pass_refuse_switch(void)
{
    if (g_gpass.force_refuse < 0) {
        g_gpass.force_refuse = env_on("PSX_RENDER_PASS_REFUSE") ? 1 : 0;
        if (g_gpass.force_refuse)
            std::fprintf(stderr, "velmorant: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
    }
    return g_gpass.force_refuse;
}

// Takes four pixels at a time as one 64-bit word, 131072 words for the whole array. The result
// depends on the byte order, so it serves for comparison within a process. No VRAM hashes to 0.
uint64_t pass_vram_hash(const uint16_t *vram)
{
    if (!vram)
        return 0;
    uint64_t h = kFnvStart;
    for (size_t i = 0; i < static_cast<size_t>(kW) * kH / 4; ++i) {
        uint64_t word;
        std::memcpy(&word, vram + i * 4, sizeof word);
        h = (h ^ word) * kFnvPrime;
    }
    return h;
}

// Brings queued drawing and pending CPU uploads into the surfaces. Without it, work queued before
// a pass would run inside it and be undone by the restore, and work of the pass could land after
// the restore.
void pass_flush_all(void)
{
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    flush_cpu_upload();
}

bool pass_is_active(void)
{
    return g_gpass.active;
}

void pass_rect(int *x, int *y, int *w, int *h)
{
    *x = g_gpass.x, *y = g_gpass.y, *w = g_gpass.w, *h = g_gpass.h;
}

// Keeps an existing surface of the right size and otherwise builds a new one in its place. A null
// rb means no depth-stencil, as for the raw copies. The size is written at the very end, so a
// surface that came out incomplete is rebuilt by the next call instead of being taken for good.
int pass_make_color_fbo(GLuint *tex, GLuint *rb, GLuint *fbo, int *tw, int *th, int w, int h, GLenum internal,
                        GLenum format, GLenum type)
{
    if (*fbo && *tw == w && *th == h)
        return 1;
    PassBeginDiag &d = g_gpass.begin_diag;
    d.gl_error_before = gl_drain_errors();
    if (*fbo)
        g_glep.p_glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    if (rb && *rb)
        g_glep.p_glDeleteRenderbuffers(1, rb);
    *fbo = *tex = 0;
    if (rb)
        *rb = 0;
    *tw = *th = 0;
    // The cost estimator learns from this count that the pass paid for allocations.
    ++g_gpass.allocs;
    glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    // Integer textures such as the raw copies are incomplete with linear filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glGenFramebuffers(1, fbo);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    if (rb) {
        g_glep.p_glGenRenderbuffers(1, rb);
        g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
        g_glep.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
        g_glep.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, *rb);
    }
    const GLenum status = g_glep.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    d.fbo_status = status;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::printf("velmorant: GL FBO incomplete (0x%X)\n", status);
        d.gl_error_after = glGetError();
        return 0;
    }
    *tw = w, *th = h;
    return 1;
}

// Copies a rectangle of equal size between two framebuffers. Afterwards both bindings are 0 and
// the scissor test is off, so a caller that needs other state must set it again.
void pass_blit(GLuint read_fbo, GLuint draw_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask)
{
    hiw_flush_queue();
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw_fbo);
    // The scissor also clips blits and would leave part of the rectangle uncopied.
    glDisable(GL_SCISSOR_TEST);
    // GL demands nearest filtering once depth, stencil or integer colour is copied.
    g_glep.p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, mask, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// The base must equal x exactly; a surface that merely covers the column is not found. 0 stands
// for none.
GLuint pass_wide_fbo_for(int x)
{
    if (g_wide_w <= 0)
        return 0;
    for (const GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.base == x)
            return s.fbo;
    return 0;
}

// Reads the pass rectangle from the scaled and the raw surface. The buffers stay with the caller,
// who passes them in again to reuse them or frees them. It relies on t.x to t.h, so the begin must
// have set the rectangle first.
void pass_verify_read(uint8_t **hr, size_t *hr_cap, uint16_t **raw, size_t *raw_cap)
{
    const GlPass &t = g_gpass;
    const int s = g_glr.hr_scale;
    const bool have_hr = grow(hr, hr_cap, static_cast<size_t>(t.w) * s * t.h * s * 4);
    const bool have_raw = grow(raw, raw_cap, static_cast<size_t>(t.w) * t.h);
    if (!have_hr || !have_raw)
        return;
    // Raw rows hold two bytes a pixel, so with an odd width the default alignment of 4 would pad
    // them. The default is put back at the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    glReadPixels(t.x * s, t.y * s, t.w * s, t.h * s, GL_RGBA, GL_UNSIGNED_BYTE, *hr);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.raw_fbo);
    glReadPixels(t.x, t.y, t.w, t.h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, *raw);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Returns 1 with the pass active, or 0 with the reason in begin_diag. The cheap checks run first
// and leave the surfaces alone. The active flags are set last, so a refusal on the way needs no
// restore.
int transaction_begin(int x, int y, int w, int h, int capture, int intervals, int reuse, int kind)
{
    GlPass &t = g_gpass;
    PassBeginDiag &d = t.begin_diag;
    d = PassBeginDiag{};
    d.availability = kind_availability(kind);
    d.active = t.active ? 1 : 0;
    d.capture = capture;
    d.generation = -1;
    d.hr_scale = g_glr.hr_scale;
    d.out_scale = g_glr.out_scale;
    int hold = 0;
    interp_capture_info(&d.source_path, &d.interp_w, &d.interp_h, &hold);
    if (d.availability != 0)
        return refuse("gl_status");
    if (t.active)
        return refuse("gl_active");
    if (!rect_in_vram(x, y, w, h))
        return refuse("rect_range");
    // Remembered so that gl_renderer_pass_note_cost can tell whether this pass allocated.
    t.allocs_begin = t.allocs;
    // Has to run before the base image and the backup are taken, so that both contain the drawing
    // queued so far.
    pass_flush_all();
    const bool wide = d.source_path == 1 && g_wide_w > 0 && pass_wide_fbo_for(x) != 0;
    d.wide = wide ? 1 : 0;
    if (!display_rect(kind, wide, x, y, w, h, d.display_rect))
        return refuse("present_crop");
    const int s = g_glr.hr_scale;
    // The capture covers the display rectangle in scaled pixels: 320 x 224 at scale 4 gives 1280 x
    // 896. A wide capture takes the full wide width instead.
    d.capture_w = s * (wide ? g_wide_w : d.display_rect[2]);
    d.capture_h = s * d.display_rect[3];
    if (kind == GL_PASS_STEREO || kind == GL_PASS_LOCAL_PAIR)
        stereo_stage_rect(x, y, w, h);
    if (kind == GL_PASS_RENDER) {
        const int pass[4] = {x, y, w, h};
        const char *why = pass_gen_open(capture, intervals, d.display_rect, pass, d.capture_w, d.capture_h, wide);
        d.generation = g_pgen.write;
        d.generation_flags[0] = static_cast<uint32_t>(g_pgen.slot[g_pgen.write].valid);
        d.generation_flags[1] = static_cast<uint32_t>(g_pgen.slot[g_pgen.write].active);
        if (why)
            return refuse(why);
    }
    // A reused backup also keeps its earlier bookkeeping; the saved marks are not refreshed here.
    if (reuse && backup_reusable(t, x, y, w, h))
        ++t.pb_reused;
    else if (!take_backup(t, x, y, w, h))
        return refuse(d.stage);
    t.x = x, t.y = y, t.w = w, t.h = h;
    // The reference is read before the pass draws and compared by verify_restore after the
    // restore.
    if (verify_on()) {
        pass_verify_read(&t.pv_hr, &t.pv_hr_cap, &t.pv_raw, &t.pv_raw_cap);
        t.pv_cpu_hash = pass_vram_hash(g_glb.vram);
    }
    t.pj_cpu.count = 0;
    t.active = true;
    g_glc.pass_active = 1;
    t.local = kind == GL_PASS_LOCAL_VIEW || (kind == GL_PASS_LOCAL_PAIR && g_glc.cpu_auth_dual) ? 1 : 0;
    return 1;
}

// Ends the transaction. With keep 0 everything returns to the state of the begin. With keep the
// scaled and wide colour stays, while the raw surface, the CPU array and the bookkeeping still go
// back. Without an active pass it does nothing.
void transaction_restore_ex(int keep)
{
    GlPass &t = g_gpass;
    if (!t.active)
        return;
    const int s = t.pb_scale;
    // The journal goes first, while the active state and the pass rectangle still stand.
    undo_journal(t);
    // Kept, the pass's picture (colour and its depth) stays and only the
    // mask stencil goes back.
    const GLbitfield mask = keep ? GL_STENCIL_BUFFER_BIT : kAllBuffers;
    pass_blit(t.pb_hr_fbo, g_glr.hr_fbo, 0, 0, t.x * s, t.y * s, t.w * s, t.h * s, mask);
    pass_blit(t.pb_raw_fbo, g_glr.raw_fbo, 0, 0, t.x, t.y, t.w, t.h, GL_COLOR_BUFFER_BIT);
    restore_wide(t, mask);
    if (g_glb.vram && t.pb_cpu)
        copy_cpu_rect(g_glb.vram + static_cast<size_t>(t.y) * kW + t.x, kW, t.pb_cpu, t.w, t.w, t.h);
    // Follows the copies so that the marks describe the restored pixels.
    restore_bookkeeping(t);
    t.active = false;
    g_glc.pass_active = 0;
    t.local = 0;
    // After a full restore the surfaces match the backup and the next pass may reuse it; a kept
    // picture differs from it.
    t.pb_valid = keep ? 0 : 1;
    if (keep) {
        // Must follow restore_bookkeeping, which would otherwise overwrite the mark. The corners
        // are inclusive: x 0 with width 320 marks up to 319.
        present_dirty_mark(t.x, t.y, t.x + t.w - 1, t.y + t.h - 1);
        ++t.present_marks;
        t.pv_ok = 1;
        return;
    }
    if (verify_on())
        verify_restore(t);
}

// Asked before a VRAM write; 1 means the caller must drop it. Outside a pass the answer is 0 at
// once. A write the policy wants journalled may go ahead only when its old content has been saved
// in GL and in the CPU journal; a full journal, a failed surface or a failed add turns it into a
// refusal.
int pass_refuse_write(const char *name, int x, int y, int w, int h)
{
    GlPass &t = g_gpass;
    if (!t.active)
        return 0;
    int32_t cx = x, cy = y, cw = w, ch = h;
    const int answer = render_pass_vram_policy(&t.pj_cpu, t.x, t.y, t.w, t.h, kW, kH, 1, &cx, &cy, &cw, &ch);
    if (answer == RENDER_PASS_VRAM_ALLOW)
        return 0;
    const int n = t.pj_cpu.count;
    if (answer == RENDER_PASS_VRAM_JOURNAL && n < RENDER_PASS_JOURNAL_ENTRIES) {
        const int s = g_glr.hr_scale;
        GlPassJournalEntry &e = t.pj[n];
        const bool made = pass_make_color_fbo(&e.hr_tex, &e.hr_rb, &e.hr_fbo, &e.hr_w, &e.hr_h, cw * s, ch * s,
                                              GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE) &&
                          pass_make_color_fbo(&e.raw_tex, nullptr, &e.raw_fbo, &e.raw_w, &e.raw_h, cw, ch,
                                              GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
        if (made && g_glb.vram) {
            // Earlier queued drawing has to be in the surfaces before their old content is copied.
            pass_flush_all();
            // The returned index must be n, because pj and pj_cpu are paired by index in
            // undo_journal.
            if (render_pass_journal_add(&t.pj_cpu, g_glb.vram, kW, cx, cy, cw, ch) == n) {
                pass_blit(g_glr.hr_fbo, e.hr_fbo, cx * s, cy * s, 0, 0, cw * s, ch * s, kAllBuffers);
                pass_blit(g_glr.raw_fbo, e.raw_fbo, cx, cy, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT);
                ++t.pj_total;
                return 0;
            }
        }
    }
    if (t.leaks < kLeakPrints)
        std::fprintf(stderr, "velmorant: render pass refused %s %d,%d %dx%d outside %d,%d %dx%d\n", name, cx, cy, cw,
                     ch, t.x, t.y, t.w, t.h);
    ++t.leaks;
    return 1;
}

// For changes to VRAM after a restore: the next pass then takes a new backup even when reuse is
// asked for.
void pass_backup_stale(void)
{
    g_gpass.pb_valid = 0;
}

// Forgets the GL names without deleting them, for a context in which they no longer mean anything.
// The CPU buffers stay allocated, and a pass that was active ends without a restore.
void gl_render_pass_reset_for_context(void)
{
    GlPass &t = g_gpass;
    t.pb_hr_tex = t.pb_hr_rb = t.pb_hr_fbo = t.pb_raw_tex = t.pb_raw_fbo = 0;
    t.pb_wide_tex = t.pb_wide_rb = t.pb_wide_fbo = t.pb_wide_src = 0;
    t.pb_hr_w = t.pb_hr_h = t.pb_raw_w = t.pb_raw_h = t.pb_wide_w = t.pb_wide_h = 0;
    t.pb_valid = 0;
    for (GlPassJournalEntry &e : t.pj)
        e = GlPassJournalEntry{};
    t.active = false;
    t.local = 0;
    g_glc.pass_active = 0;
}

namespace {

void delete_fbo(GLuint *tex, GLuint *rb, GLuint *fbo)
{
    if (*fbo)
        g_glep.p_glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    if (rb && *rb)
        g_glep.p_glDeleteRenderbuffers(1, rb);
}

} // namespace

// Deletes the surfaces while the context exists, then clears the names so that they cannot be
// deleted twice. Without a context the names are just dropped.
void gl_render_pass_release(void)
{
    GlPass &t = g_gpass;
    if (g_glr.ctx) {
        delete_fbo(&t.pb_hr_tex, &t.pb_hr_rb, &t.pb_hr_fbo);
        delete_fbo(&t.pb_raw_tex, nullptr, &t.pb_raw_fbo);
        delete_fbo(&t.pb_wide_tex, &t.pb_wide_rb, &t.pb_wide_fbo);
        for (GlPassJournalEntry &e : t.pj) {
            delete_fbo(&e.hr_tex, &e.hr_rb, &e.hr_fbo);
            delete_fbo(&e.raw_tex, nullptr, &e.raw_fbo);
        }
    }
    gl_render_pass_reset_for_context();
    render_pass_journal_free(&t.pj_cpu);
}

extern "C" {

// The answer is a code: 0 ready, 1 without a context, raster or present source, 2 when the mode or
// the switch forbids passes, 6 when the source is ready but not valid. The switch is asked first,
// so its message appears even without a context.
int gl_renderer_pass_unavailable(void)
{
    GL_RTH_SYNC("pass_unavailable");
    const int refuse_on = pass_refuse_switch();
    int valid = 0;
    if (!g_glr.ctx || !g_glr.raster_ok || !interp_pass_source_ready(&valid))
        return 1;
    // Dual rasterisation is the netplay mode: passes run there only when a
    // plugin allowed them.
    if ((g_glc.cpu_auth_dual && !render_pass_netplay_enabled()) || refuse_on || g_glr.hiw)
        return 2;
    return valid ? 0 : 6;
}

int gl_renderer_pass_ready(void)
{
    GL_RTH_SYNC("pass_ready");
    return gl_renderer_pass_unavailable() == 0 ? 1 : 0;
}

int gl_renderer_pass_begin(int x, int y, int w, int h, int capture, int intervals, int reuse)
{
    GL_RTH_SYNC("pass_begin");
    return transaction_begin(x, y, w, h, capture, intervals, reuse, GL_PASS_RENDER);
}

// The order matters: the flush brings the pass's last drawing into the surfaces, the capture
// copies the picture, and the restore then removes it.
void gl_renderer_pass_end(uint32_t phase, int capture)
{
    GL_RTH_SYNC("pass_end");
    if (!g_gpass.active)
        return;
    pass_flush_all();
    if (capture)
        pass_gen_add_phase(phase);
    transaction_restore_ex(0);
}

void gl_renderer_pass_begin_diag(PassBeginDiag *out)
{
    GL_RTH_SYNC("pass_begin_diag");
    if (out)
        *out = g_gpass.begin_diag;
}

uint64_t gl_renderer_pass_leaks(void)
{
    GL_RTH_SYNC("pass_leaks");
    return g_gpass.leaks;
}

// The result of the last check. It is computed only with verification on; a restore that kept the
// picture sets it to 1 without comparing.
int gl_renderer_pass_verify_vram(void)
{
    GL_RTH_SYNC("pass_verify_vram");
    return g_gpass.pv_ok;
}
}
