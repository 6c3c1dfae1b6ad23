// Dynamic resolution and live internal-scale changes: the switch, the
// requests, the step that reallocates the surfaces and carries their
// content over, and the statistics.
#include "gl_dynres.h"
#include "gl_interp.h"
#include "gl_render_pass.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_present.h"
#include "gl_scale.h"
#include "gl_shaders.h"
#include "gl_wide.h"
#include "core/base/psx_env.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Changes the scale of the internal VRAM surface while its content survives. A request is recorded
// for the render thread, applied at once, or left in pending until dyn_after_present picks it up.
// dyn_apply does the step: it drains queued work, saves a 1x copy of VRAM plus up to two
// rectangles at the old scale, replaces the surface, reseeds it and puts the rectangles back, then
// commits the new scale. alloc_scale is the ceiling that levels are clamped to, and hr_scale is
// the scale drawn now. Statistics sit behind a small spin lock because they may be read while a
// step runs.
GlDynres g_gld;

namespace {

constexpr int kW = 1024, kH = 512;
// Bound on what shrink_scratch leaves allocated after a step; it does not limit growth during one.
constexpr int kScratchCap = 2048;
constexpr int kWideBand = 64;

// Not recursive: taking it again on the same thread would spin forever, so count_refused must not
// be called with the lock held. Acquire and release order make the plain counters visible to the
// next holder.
struct StatsLock {
    StatsLock()
    {
        while (g_gld.stats_lock.exchange(1, std::memory_order_acquire)) {
        }
    }
    ~StatsLock() { g_gld.stats_lock.store(0, std::memory_order_release); }
};

bool timing()
{
    // A negative value means the environment has not been read yet. Unset, empty or starting with
    // 0 all give off, and the answer is then cached.
    if (g_gld.timing < 0) {
        const char *v = psx_env_text("PSX_DYNRES_TIMING");
        g_gld.timing = v && v[0] && v[0] != '0' ? 1 : 0;
    }
    return g_gld.timing == 1;
}

void phase_end()
{
    // GL calls return before the GPU has run them, so without this wait the phase times cover
    // little more than the cost of issuing commands. The stall is paid only when timing is on.
    if (timing())
        glFinish();
}

void count_refused()
{
    const StatsLock lock;
    ++g_gld.stats.refused;
}

GLuint step_program(const char *fragment)
{
    return build_program_ex(kGlFullscreenVs, fragment, 0);
}

GLint loc(GLuint prog, const char *name)
{
    return g_glep.p_glGetUniformLocation(prog, name);
}

// A full-screen pass of prog into fbo over a w x h viewport, with its
// source on unit 0.
void fullscreen_pass(GLuint prog, GLuint fbo, int w, int h, GLuint src_tex)
{
    // Leaves the target framebuffer and program bound and blending, scissor and stencil off, so
    // dyn_apply calls gl_draw_state_reset afterwards. Uniforms must be set before the call, with
    // the program already in use.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    g_glep.p_glUseProgram(prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A VRAM rectangle carried at full detail.
struct KeptRect {
    int x, y, w, h;
};

bool clip_rect(KeptRect *r)
{
    if (r->x < 0) {
        // The width shrinks by the part cut off: x = -8, w = 320 becomes x = 0, w = 312. A
        // rectangle wholly outside ends with a width or height of 0 or less and is rejected below.
        r->w += r->x;
        r->x = 0;
    }
    if (r->y < 0) {
        r->h += r->y;
        r->y = 0;
    }
    r->w = std::min(r->w, kW - r->x);
    r->h = std::min(r->h, kH - r->y);
    return r->w > 0 && r->h > 0;
}

// The display rectangle, then the drawing area unless it lies inside it;
// clipped, and dropped beyond the GPU limit at the old scale o.
int kept_rects(int o, KeptRect out[2])
{
    GpuDisplayInfo info{};
    // The live display state is read only off the render thread. On it, the copy that travelled
    // with the recorded step is used, and without a valid copy the display counts as disabled, so
    // only the drawing area can be kept.
    if (!rt_on_render_thread())
        gpu_get_display_info(&info);
    else if (!g_gld.rth_disp_valid)
        info.disabled = 1;
    else {
        const int32_t *d = g_gld.rth_disp;
        info.disabled = d[0], info.x = d[1], info.y = d[2], info.width = d[3], info.height = d[4];
    }
    const GlBackendState &b = g_glb;
    KeptRect d{info.x, info.y, info.width, info.height};
    const bool has_d = !info.disabled && info.width > 0 && info.height > 0 && clip_rect(&d);
    // The drawing area's corners are inclusive, hence the + 1.
    KeptRect a{b.area_x1, b.area_y1, b.area_x2 - b.area_x1 + 1, b.area_y2 - b.area_y1 + 1};
    const bool inside = has_d && a.x >= d.x && a.y >= d.y && a.x + a.w <= d.x + d.w && a.y + a.h <= d.y + d.h;
    const bool has_a = b.area_x1 <= b.area_x2 && b.area_y1 <= b.area_y2 && !inside && clip_rect(&a);
    const int limit = g_glr.gl_max_dim;
    int n = 0;
    if (has_d && (limit <= 0 || (d.w * o <= limit && d.h * o <= limit)))
        out[n++] = d;
    if (has_a) {
        // The rectangles lie side by side in one texture, so the widths add up while the height is
        // the larger one. With a limit of 16384 at scale 16, a 640 wide display fits (10240), but
        // adding a 1024 wide area needs 26624, so the area is dropped.
        const int sum_w = (n ? out[0].w : 0) + a.w, max_h = std::max(n ? out[0].h : 0, a.h);
        if (limit <= 0 || (sum_w * o <= limit && max_h * o <= limit))
            out[n++] = a;
    }
    return n;
}

// The kept rectangles at the old scale, side by side in the scratch; the
// number carried (0 when the scratch cannot hold them).
int save_rects(int o, KeptRect rects[2])
{
    GlRenderer &r = g_glr;
    const int n = kept_rects(o, rects);
    if (n == 0)
        return 0;
    int sum_w = 0, max_h = 0;
    for (int i = 0; i < n; ++i) {
        sum_w += rects[i].w;
        max_h = std::max(max_h, rects[i].h);
    }
    // At scale 4, a 320x240 display and a 256x256 area need 2304x1024 texels, the second starting
    // at column 1280. Returning 0 here does not stop the step; those areas then come back from the
    // 1x copy alone.
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, sum_w * o, max_h * o, "copy/stencil scratch",
                        &g_glb.scratch_logged))
        return 0;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, r.hr_fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
    // The scissor test also clips blits, so it has to be off here.
    glDisable(GL_SCISSOR_TEST);
    int at = 0;
    for (int i = 0; i < n; ++i) {
        const KeptRect &k = rects[i];
        g_glep.p_glBlitFramebuffer(k.x * o, k.y * o, (k.x + k.w) * o, (k.y + k.h) * o, at, 0, at + k.w * o, k.h * o,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
        at += k.w * o;
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return n;
}

void restore_rects(const KeptRect *rects, int n, int o, int s)
{
    // Walks the rectangles in the order save_rects packed them and advances by the old scale,
    // which is how they lie in the scratch.
    int at = 0;
    for (int i = 0; i < n; ++i) {
        const KeptRect &k = rects[i];
        dyn_rescale_rect(g_glr.scratch_tex, at, 0, o, g_glr.hr_fbo, k.x, k.y, k.w, k.h, s);
        at += k.w * o;
    }
}

// A new internal-resolution surface at n, or the larger one kept; false
// when it must grow and cannot.
bool realloc_hr(int o, int n)
{
    GlRenderer &r = g_glr;
    GLuint tex = 0, rb = 0, fbo = 0;
    // The old surface is deleted only once the new one exists, so a failed allocation leaves it
    // usable. Its pixels are lost on success, which is why both copies must be taken before this
    // call.
    if (hr_alloc_surface(n, &tex, &rb, &fbo)) {
        gl_delete_surface(&r.hr_tex, &r.hr_rb, &r.hr_fbo);
        r.hr_tex = tex, r.hr_rb = rb, r.hr_fbo = fbo;
        r.hr_alloc = n;
        const StatsLock lock;
        ++g_gld.stats.hr_reallocs;
        return true;
    }
    // Reached when allocation failed. A surface at least as large as level n can still serve,
    // using only its lower part; hr_alloc stays at the real size so later steps can judge it
    // again.
    if (r.hr_alloc < n) {
        count_refused();
        std::printf("velmorant: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", o, n);
        return false;
    }
    return true; // the larger surface is drawn at the new size
}

// The column bands of a wide surface that carry content over.
int wide_bands(int bands[2][2])
{
    const int W = g_wide_w, m = g_wide_off;
    // Bands are half-open column ranges. On the fast path only the margins are carried: W = 426
    // and m = 53 give 0..53 and 373..426, leaving out the middle 320. Margins that would meet or
    // overlap fall back to the full width.
    if (wide_fast_path() && W - 2 * m > 0) {
        bands[0][0] = 0, bands[0][1] = m;
        bands[1][0] = W - m, bands[1][1] = W;
        return 2;
    }
    bands[0][0] = 0, bands[0][1] = W;
    return 1;
}

// A wide surface whose allocation is large enough rescaled where it is,
// through the scratch in bands of 64 rows, ordered so that no band is
// overwritten before it is read; unchanged when the scratch cannot hold a
// band.
void rescale_wide_in_place(GlWideSlot &s, int y0, int y1, int o, int n, const int bands[2][2], int nb)
{
    GlRenderer &r = g_glr;
    const int W = g_wide_w;
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, W * o, kWideBand * o, "copy/stencil scratch",
                        &g_glb.scratch_logged))
        return;
    const int count = (y1 - y0 + kWideBand - 1) / kWideBand;
    for (int k = 0; k < count; ++k) {
        // Shrinking goes from the first band up and growing from the last band down. Growing rows
        // 0..239 from 2x to 4x starts with band 3, which reads texel rows 384..479 and writes
        // 768..959, leaving the sources of bands 0 to 2 untouched.
        const int band = n < o ? k : count - 1 - k;
        const int by = y0 + band * kWideBand, bh = std::min(kWideBand, y1 - by);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
        glDisable(GL_SCISSOR_TEST);
        // The full width is copied before anything is written, since a band can overlap its own
        // destination and a texture must not be sampled while it is being drawn to.
        g_glep.p_glBlitFramebuffer(0, by * o, W * o, (by + bh) * o, 0, 0, W * o, bh * o, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
        for (int b = 0; b < nb; ++b)
            dyn_rescale_rect(r.scratch_tex, bands[b][0] * o, 0, o, s.fbo, bands[b][0], by, bands[b][1] - bands[b][0],
                             bh, n);
    }
}

// Every wide surface at the new scale, its presented rows carried over: in
// a new surface, in place when the old allocation is large enough, else
// given up (the game draws its margins again on the next frame).
void rescale_wide(int o, int n)
{
    if (g_wide_w <= 0)
        return;
    int bands[2][2];
    const int nb = wide_bands(bands);
    for (int i = 0; i < kGlWideSlots; ++i) {
        GlWideSlot &s = g_wide_slots[i];
        if (!s.fbo)
            continue;
        // An empty row range means no rows were singled out, so all 512 are carried.
        const int y0 = s.dyn_y0 < s.dyn_y1 ? s.dyn_y0 : 0, y1 = s.dyn_y0 < s.dyn_y1 ? s.dyn_y1 : kH;
        GLuint tex = 0, rb = 0, fbo = 0;
        // Noted before the slot's framebuffer is replaced or deleted; otherwise cur would go on
        // naming the old one.
        const bool was_cur = g_glw.cur == s.fbo;
        if (wide_alloc_surface(n, &tex, &rb, &fbo)) {
            for (int b = 0; b < nb; ++b)
                dyn_rescale_rect(s.tex, bands[b][0] * o, y0 * o, o, fbo, bands[b][0], y0, bands[b][1] - bands[b][0],
                                 y1 - y0, n);
            gl_delete_surface(&s.tex, &s.rb, &s.fbo);
            s.tex = tex, s.rb = rb, s.fbo = fbo;
            s.alloc_scale = n;
            const StatsLock lock;
            ++g_gld.stats.wide_reallocs;
        } else if (s.alloc_scale >= n) {
            // alloc_scale is left alone here, because the allocation itself has not changed.
            dyn_rescale_wide_in_place(s, y0, y1, o, n);
        } else {
            gl_delete_surface(&s.tex, &s.rb, &s.fbo);
            s.base = -1;
            s.alloc_scale = 0;
        }
        if (was_cur)
            g_glw.cur = s.fbo;
        wst_add(i, 0, 0, g_wide_w, kH);
    }
}

void shrink_scratch(int n)
{
    GlRenderer &r = g_glr;
    // The target is 1024x512 at level 1, 2048x1024 at 2 and 2048x2048 at 4 and above. Respecifying
    // the texture discards its content, so this must follow restore_rects and rescale_wide, which
    // still read the scratch.
    const int P = std::min(kW * n, kScratchCap), Q = std::min(kH * n, kScratchCap);
    if (r.scratch_w <= P && r.scratch_h <= Q)
        return;
    glBindTexture(GL_TEXTURE_2D, r.scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, P, Q, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    r.scratch_w = P, r.scratch_h = Q;
}

void commit_scale(int n)
{
    GlRenderer &r = g_glr;
    // Runs after the content is in place. Both scales change before the uniforms are set from
    // them.
    r.out_scale = r.hr_scale = n;
    gl_set_scale_uniforms();
    g_glbt.stencil_stale = 1;
    // Stencil content from the old scale does not fit the new one, so all of VRAM is marked stale.
    // The rebuild happens right away only while the mask check is on; otherwise the mark stays for
    // later.
    rect_grow(&g_glc.stencil_stale, 0, 0, kW - 1, kH - 1);
    if (g_glb.mask_check)
        rebuild_mask_stencils();
    present_dirty_mark(0, 0, kW - 1, kH - 1);
    gl_renderer_invalidate_present();
}

void record_step(int o, int n, int rects, const double t[6])
{
    const StatsLock lock;
    GlDynresStats &s = g_gld.stats;
    ++s.steps;
    s.last_from = o, s.last_to = n;
    // The total is taken after commit_scale, so it can exceed the sum of the phases. The seed
    // figure spans t[1] to t[3]: the 1x copy, saving the rectangles, the new surface and the
    // reseed.
    s.last_ms = gl_now_ms() - t[0];
    s.last_prep_ms = t[1] - t[0];
    s.last_seed_ms = t[3] - t[1];
    s.last_rects_ms = t[4] - t[3];
    s.last_wide_ms = t[5] - t[4];
    s.last_rects = rects;
    if (timing())
        std::printf("velmorant: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, "
                    "rects back %.2f, wide %.2f)\n",
                    o, n, s.last_ms, t[1] - t[0], t[2] - t[1], t[3] - t[2], t[4] - t[3], t[5] - t[4]);
}

bool usable()
{
    return g_glr.ctx && gl_raster_usable();
}

} // namespace

void dyn_rescale_wide_in_place(GlWideSlot &slot, int y0, int y1, int old_scale, int new_scale)
{
    int bands[2][2];
    const int nb = wide_bands(bands);
    rescale_wide_in_place(slot, y0, y1, old_scale, new_scale, bands, nb);
}

void dyn_reset_for_context(void)
{
    const int on = g_gld.on, timing_read = g_gld.timing;
    const GlHostLedger ledger = g_gld.ledger;
    g_gld.pending = 0;
    g_gld.rth_disp_valid = 0;
    // The names are forgotten, not deleted, as they belong to the previous context. Zeroes make
    // dyn_resources build everything again, while the on switch, the timing choice and the ledger
    // carry over.
    g_gld.tl_tex = g_gld.tl_fbo = g_gld.tl_prog = g_gld.seed_prog = g_gld.rs_prog = 0;
    {
        const StatsLock lock;
        g_gld.stats = GlDynresStats{};
    }
    g_gld.on = on;
    g_gld.timing = timing_read;
    g_gld.ledger = ledger;
}

int dyn_resources(void)
{
    GlDynres &d = g_gld;
    // Each piece is built only if it is absent, so a repeated call is cheap and a call after a
    // partial failure retries just what is lacking.
    if (!d.tl_prog) {
        d.tl_prog = step_program(kGlDynTopLeftFs);
        d.tl_uHr = loc(d.tl_prog, "u_hr");
        d.tl_uS = loc(d.tl_prog, "u_s");
    }
    if (!d.seed_prog) {
        d.seed_prog = step_program(kGlDynSeedFs);
        d.seed_uSrc = loc(d.seed_prog, "u_src");
        d.seed_uS = loc(d.seed_prog, "u_s");
    }
    if (!d.rs_prog) {
        d.rs_prog = step_program(kGlDynRescaleFs);
        d.rs_uSrc = loc(d.rs_prog, "u_src");
        d.rs_uOld = loc(d.rs_prog, "u_old");
        d.rs_uNew = loc(d.rs_prog, "u_new");
        d.rs_uOff = loc(d.rs_prog, "u_off");
        d.rs_uSrcOff = loc(d.rs_prog, "u_src_off");
    }
    if (!d.tl_prog || !d.seed_prog || !d.rs_prog)
        return 0;
    if (d.tl_tex && d.tl_fbo)
        return 1;
    d.tl_tex = make_tex(GL_RGBA8, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!make_fbo(&d.tl_fbo, d.tl_tex, 0)) {
        GLuint rb = 0;
        gl_delete_surface(&d.tl_tex, &rb, &d.tl_fbo);
        return 0;
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, d.tl_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

int dyn_record_step(int level)
{
    // Returns 1 when the step is recorded or the level is already the recorded one. 0 tells the
    // caller to handle the level itself, either because no acquire was needed or because one has
    // just been requested here.
    if (!gl_rth_must_acquire())
        return 0;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24"); // no steps are recorded while a 24-bit frame shows
        return 0;
    }
    if (level == g_rth.m_scale)
        return 1;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The display rectangle travels with the level because the render thread must not read the
    // emulated display state. dyn_run_recorded_step relies on this word order.
    const int32_t words[6] = {level, info.disabled ? 1 : 0, info.x, info.y, info.width, info.height};
    void *p = rt_cmd_begin(RTH_DYNRES_STEP, 0, sizeof words);
    if (!p) {
        gl_rth_acquire("dyn_step");
        return 0;
    }
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
    // Later requests compare against the level at the end of the recorded commands, since hr_scale
    // changes only once the render thread gets there.
    g_rth.m_scale = level;
    return 1;
}

void dyn_run_recorded_step(const int32_t *words)
{
    std::memcpy(g_gld.rth_disp, words + 1, sizeof g_gld.rth_disp);
    // The display copy is valid for this one step only, so a later step on the render thread
    // cannot pick up an outdated rectangle.
    g_gld.rth_disp_valid = 1;
    dyn_apply(words[0]);
    g_gld.rth_disp_valid = 0;
}

void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w, int h,
                      int new_scale)
{
    const GlDynres &d = g_gld;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, dst_fbo);
    // The viewport alone confines the pass to the rectangle. x, y, w and h are VRAM units, while
    // src_x and src_y are texels of the source: x = 320, w = 64 at new scale 4 covers columns 1280
    // to 1535.
    glViewport(x * new_scale, y * new_scale, w * new_scale, h * new_scale);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    g_glep.p_glUseProgram(d.rs_prog);
    g_glep.p_glUniform1i(d.rs_uSrc, 0);
    g_glep.p_glUniform1i(d.rs_uOld, old_scale);
    g_glep.p_glUniform1i(d.rs_uNew, new_scale);
    // Fragment coordinates count from the surface's origin and not from the viewport's, so the
    // shader is given the destination offset.
    g_glep.p_glUniform2i(d.rs_uOff, x * new_scale, y * new_scale);
    g_glep.p_glUniform2i(d.rs_uSrcOff, src_x, src_y);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_state_reset();
}

int dyn_apply(int level)
{
    GlRenderer &r = g_glr;
    GlDynres &d = g_gld;
    if (r.alloc_scale <= 0 || !usable() || r.hiw) {
        count_refused();
        return 0;
    }
    // The level is clamped, so asking for 8 under a ceiling of 4 steps to 4. A level equal to the
    // current scale counts as success without any work.
    const int n = std::clamp(level, 1, r.alloc_scale), o = r.hr_scale;
    if (n == o)
        return 1;
    // The surface cannot be swapped in the middle of a pass. The level is parked in pending, and
    // the return value of 0 means not applied yet.
    if (g_glc.pass_active) {
        d.pending = static_cast<uint32_t>(n);
        const StatsLock lock;
        ++d.stats.deferred;
        return 0;
    }
    pass_backup_stale();
    pass_gen_forget_all();
    double t[6] = {gl_now_ms()};
    // Queued drawing and uploads must reach the old surface before it is copied; anything still
    // waiting would be absent from both the 1x copy and the kept rectangles.
    batch_site_note(1, GL_SITE_DYN_FLAT);
    flush_flat_batch_impl();
    batch_site_note(0, GL_SITE_DYN_TEX);
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
    phase_end();
    t[1] = gl_now_ms();
    g_glep.p_glUseProgram(d.tl_prog);
    g_glep.p_glUniform1i(d.tl_uHr, 0);
    g_glep.p_glUniform1i(d.tl_uS, o);
    fullscreen_pass(d.tl_prog, d.tl_fbo, kW, kH, r.hr_tex);
    KeptRect rects[2];
    const int kept = save_rects(o, rects);
    phase_end();
    t[2] = gl_now_ms();
    // The old surface has only been read so far, so giving up here leaves scale and content as
    // they were; just the draw state needs resetting.
    if (!realloc_hr(o, n)) {
        gl_draw_state_reset();
        return 0;
    }
    g_glep.p_glUseProgram(d.seed_prog);
    g_glep.p_glUniform1i(d.seed_uSrc, 0);
    g_glep.p_glUniform1i(d.seed_uS, n);
    // The whole new surface is filled from the 1x copy, 4096x2048 at level 4. This has to come
    // before restore_rects, or it would overwrite the detailed rectangles with 1x content.
    fullscreen_pass(d.seed_prog, r.hr_fbo, kW * n, kH * n, d.tl_tex);
    gl_draw_state_reset();
    phase_end();
    t[3] = gl_now_ms();
    restore_rects(rects, kept, o, n);
    phase_end();
    t[4] = gl_now_ms();
    rescale_wide(o, n);
    shrink_scratch(n);
    phase_end();
    t[5] = gl_now_ms();
    commit_scale(n);
    record_step(o, n, kept, t);
    return 1;
}

void dyn_after_present(void)
{
    if (!g_gld.pending || gl_rth_must_acquire())
        return;
    const int level = static_cast<int>(g_gld.pending);
    // Cleared before the step, because dyn_apply sets pending again when a pass is active;
    // clearing afterwards would lose that request.
    g_gld.pending = 0;
    dyn_apply(level);
}

void dyn_context_ready(void)
{
    GlRenderer &r = g_glr;
    // A scale of 1 leaves no lower level to step to, so no ceiling is set. The scale the context
    // starts with becomes the ceiling.
    if (!g_gld.on || r.hiw || g_glc.cpu_auth_dual || r.hr_scale < 2)
        return;
    if (dyn_resources()) {
        r.alloc_scale = r.hr_scale;
        std::printf("velmorant: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
                    r.alloc_scale, r.alloc_scale);
    } else {
        std::printf("velmorant: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                    r.hr_scale);
    }
}

extern "C" {

int gl_renderer_set_dynamic_resolution(int on)
{
    GL_RTH_SYNC("set_dynamic_resolution");
    GlRenderer &r = g_glr;
    g_gld.on = on != 0;
    // Without a usable renderer only the switch is stored, and dyn_context_ready acts on it once a
    // context exists.
    if (!usable())
        return g_gld.on;
    if (!g_gld.on) {
        // Switching off asks for a return to the ceiling after a later present. alloc_scale stays
        // set, since dyn_apply refuses to step without it.
        if (r.alloc_scale > 0)
            g_gld.pending = static_cast<uint32_t>(r.alloc_scale);
        return r.alloc_scale;
    }
    if (r.alloc_scale > 0 || r.hiw || g_glc.cpu_auth_dual || r.hr_scale <= 1)
        return r.alloc_scale;
    if (!dyn_resources())
        return 0;
    r.alloc_scale = r.hr_scale;
    return r.alloc_scale;
}

int gl_renderer_dynamic_resolution_ceiling(void)
{
    return gl_raster_usable() && g_gld.on ? g_glr.alloc_scale : 0;
}

int gl_renderer_request_internal_scale(int level)
{
    const GlRenderer &r = g_glr;
    if (r.alloc_scale <= 0 || !gl_raster_usable())
        return 0;
    level = std::clamp(level, 1, r.alloc_scale);
    // A newer request replaces the waiting one, and asking for the current scale cancels it: at
    // 4x, a request for 2 and then 4 before a present leaves nothing to do. Returning 1 means
    // accepted, not yet applied.
    if (!dyn_record_step(level))
        g_gld.pending = level == r.hr_scale ? 0 : static_cast<uint32_t>(level);
    return 1;
}

int gl_renderer_step_internal_scale_now(int level)
{
    const GlRenderer &r = g_glr;
    if (r.alloc_scale <= 0 || !gl_raster_usable())
        return 0;
    level = std::clamp(level, 1, r.alloc_scale);
    if (dyn_record_step(level))
        return 1;
    // Drops an older request so that it cannot undo this step after the next present. This comes
    // first because dyn_apply may park the level again.
    g_gld.pending = 0;
    return dyn_apply(level) && g_glr.hr_scale == level ? 1 : 0;
}

int gl_renderer_internal_scale_live_capable(void)
{
    const GlRenderer &r = g_glr;
    return usable() && !r.hiw && !g_glc.cpu_auth_dual ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale)
{
    GL_RTH_SYNC("set_internal_scale_live");
    GlRenderer &r = g_glr;
    // An active pass is refused up front: dyn_apply would only defer the step, leaving a pending
    // level behind while the ceiling is rolled back.
    if (!gl_renderer_internal_scale_live_capable() || g_glc.pass_active)
        return 0;
    int n = std::clamp(scale, 1, kGlMaxScale);
    if (scale > 1)
        n = gl_live_scale_fit(n, r.gl_max_dim, r.vram_budget);
    int previous = r.alloc_scale;
    if (previous <= 0) {
        if (!dyn_resources())
            return 0;
        previous = r.hr_scale;
    }
    // The ceiling moves first because dyn_apply clamps to it: going from 2 to 4 with the old
    // ceiling would clamp to 2 and change nothing. On failure the earlier ceiling is put back.
    r.alloc_scale = n;
    if (!dyn_apply(n) || r.hr_scale != n) {
        r.alloc_scale = previous;
        return 0;
    }
    g_gld.pending = 0;
    // Keeps the recording side in step; with an outdated m_scale, dyn_record_step could take a
    // real change for one already made.
    g_rth.m_scale = n;
    r.settings.req_scale = n;
    // The result may be lower than the requested scale, as it is first fitted to the texture limit
    // and the memory budget.
    return n;
}

void gl_renderer_dynres_stats(GlDynresStats *out)
{
    if (!out)
        return;
    {
        const StatsLock lock;
        *out = g_gld.stats;
    }
    const bool ready = gl_raster_usable(), recorded = gl_rth_must_acquire();
    // While steps are recorded, the level is the last one recorded, which the render thread may
    // not have reached yet, and nothing is reported as pending. These fields are filled in after
    // the copy, which would otherwise overwrite them.
    out->level = recorded ? g_rth.m_scale : ready ? g_glr.hr_scale : 0;
    out->ceiling = ready && g_gld.on ? g_glr.alloc_scale : 0;
    out->pending = recorded ? 0 : static_cast<int32_t>(g_gld.pending);
}

void gl_renderer_host_ledger(GlHostLedger *out)
{
    if (out)
        *out = g_gld.ledger;
}
}
