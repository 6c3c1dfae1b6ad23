// Presents from the GPU surfaces: the picture rectangle, the present quad,
// the present-dirty bitmap and the skip test, the VRAM and native-wide
// presents, the bezel, the local-pair layout and the present records.
#include "gl_present_internal.h"
#include "gl_render_pass.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_dynres.h"
#include "gl_hiw.h"
#include "gl_interp.h"
#include "gl_openxr.h"
#include "gl_pgxp_depth.h"
#include "gl_post_effects.h"
#include "gl_postfx.h"
#include "gl_present_thread.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_wide.h"
#include "core/base/hook_table.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <cstring>

// State carried from one present to the next: the path, source rectangle, picture rectangle and
// filter last shown, which decide whether an unchanged frame can be skipped and what
// gl_renderer_present_again repeats. It also owns the bezel, local copy and OSD textures and the
// ring of present records.
GlPresent g_glp;

namespace {

constexpr int kVramW = 1024, kVramH = 512;
// Source texels per window pixel above which a reduced picture gets the area filter in
// present_target_quad. A 320-wide source at scale 4 shown 960 wide gives 1280 / 960 = 1.33 and
// passes; shown 1280 wide it gives 1.0 and does not.
constexpr float kAreaRatio = 1.25f;

// ---- Hook defaults: no on-screen display, no shots, no pacer, no telemetry ----
int no_osd_needs_present() { return 0; }
int no_osd_image(int, GlOsdImage *, float *) { return 0; }
void no_osd_present_done() {}
void no_draw(int, int) {}
int no_vsync_owner() { return 0; }
int no_shot_take(char *, int) { return 0; }
void no_shot_done(int) {}
FILE *no_shot_create(const char *) { return nullptr; }
void no_compose(int, int, int, int, int, int, int, int) {}
void no_present_result(int) {}
void no_timeline(int, int, int) {}
int no_image_width(int, int) { return 0; }
void no_image_push(uint32_t, const uint8_t *, int, int, int) {}
int no_fmv_hd_lookup(const uint32_t *, int, int, int, const FmvHdTimeline *, FmvHdFrame *) { return 0; }
void no_fmv_hd(void) {}
void no_projection(int) {}
int no_projection_read(uint32_t *, int32_t *, int32_t *) { return 0; }
uint64_t no_ticks() { return 0; }
uint64_t no_wait(uint64_t, uint64_t, uint64_t) { return 0; }
void no_blend_reset() {}
// Without the host's tracker every vblank is a new frame covering all of it.
int every_vblank_new(int, int, int, int, int, int, int, double *lo, double *hi)
{
    *lo = 0.0;
    *hi = 1.0;
    return 1;
}
int one_vblank_per_flip() { return 1; }
int no_interval(uint64_t, uint64_t, double, double, double, double) { return 0; }
int no_slot(uint64_t, uint64_t *, float *) { return 0; }
void no_span(uint64_t *start, uint64_t *end)
{
    *start = *end = 0;
}
int no_xr() { return 0; }
void no_mark(int) {}
int no_dump(const char *, const char *, const void *, size_t) { return 0; }
int no_slot_due(uint64_t, double, uint64_t *) { return 0; }
void no_slot_consume() {}

// The entries are positional and must follow the member order of GlPresentHooks. Several stubs
// share a signature (one_vblank_per_flip and no_xr, for instance), so two swapped entries would
// still compile.
constexpr GlPresentHooks kNoPresentHooks = {
    no_osd_needs_present, no_osd_image, no_osd_present_done, no_draw,          no_draw,
    no_vsync_owner,       no_shot_take, no_shot_done,        no_shot_create,   no_compose,
    no_present_result,    no_timeline,  no_fmv_hd_lookup,  no_fmv_hd,        no_fmv_hd,
    no_projection,        no_projection_read,
    no_ticks,             no_ticks,     no_wait,             no_blend_reset,   every_vblank_new,
    one_vblank_per_flip,  no_interval,  no_slot,             no_span,          no_slot_due,
    no_slot_consume,      no_xr,
    no_mark,              no_dump,      no_image_width,      no_image_push,
};

// GPU timeline notes of presents.
constexpr int kTimelinePresent = 6, kTimelineSkip = 7;
constexpr int kSourceWide = 1, kSourceVram = 2;

bool ready()
{
    return g_glr.ctx && g_glr.raster_ok;
}

// Surfaces the VRAM programs draw hold channels in the k * 8 / 255 basis
// while accurate blending is on.
bool widened_source(GLuint tex)
{
    // The answer goes to u_widen and follows the texture, not the present path. Textures outside
    // these lists, such as the bezel and the local copy, are drawn as they are.
    if (!g_glr.settings.accurate_blend || !tex)
        return false;
    if (tex == g_glr.hr_tex || interp_texture_is_capture(tex))
        return true;
    for (int i = 0; i < g_glh.n; ++i)
        if (g_glh.t[i].tex == tex)
            return true;
    // A slot counts while it has a framebuffer; the texture name alone does not make it a match.
    return std::any_of(std::begin(g_wide_slots), std::end(g_wide_slots),
                       [tex](const GlWideSlot &s) { return s.fbo && s.tex == tex; });
}

uint64_t column_mask(int x0, int x1)
{
    const int first = x0 >> 4, last = x1 >> 4;
    // The full width needs 64 bits, and shifting a 64-bit value by 64 is undefined, so that case
    // takes the all-ones value directly.
    const uint64_t bits = last - first >= 63 ? ~uint64_t{0} : (uint64_t{1} << (last - first + 1)) - 1;
    return bits << first;
}

// The clipped rectangle of a present, inclusive; false when empty.
bool clip_to_vram(int x, int y, int w, int h, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = std::max(x, 0);
    *y0 = std::max(y, 0);
    *x1 = std::min(x + w, kVramW) - 1;
    *y1 = std::min(y + h, kVramH) - 1;
    // A rectangle past the edge is cut, not wrapped: x 1000 with w 320 gives columns 1000..1023.
    // The outputs are written even when the result is false, so callers must test it before using
    // them.
    return *x0 <= *x1 && *y0 <= *y1;
}

// The rows of whole bitmap words covering lines y0..y1.
bool rows_dirty(int y0, int y1)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, kVramH - 1);
    for (int r = y0 >> 4; r <= y1 >> 4 && y0 <= y1; ++r)
        if (g_glc.present_dirty[r])
            return true;
    return false;
}

// Clears all 64 column bits of the words touched, matching what rows_dirty tests. The wide
// presents use this pair, while the VRAM presents test and clear just the columns they show.
void clear_rows(int y0, int y1)
{
    y0 = std::max(y0, 0);
    y1 = std::min(y1, kVramH - 1);
    for (int r = y0 >> 4; r <= y1 >> 4 && y0 <= y1; ++r)
        g_glc.present_dirty[r] = 0;
}

// Whether anything but the present-dirty bits asks for this present.
bool present_wanted()
{
    return g_glp.force_present_remaining > 0 || g_glp.last_had_osd || gl_rth_osd_needs_present() ||
           g_gl_present_hooks.vsync_owns_cadence();
}

void note_timeline(int kind, int source, int value)
{
    g_gl_present_hooks.timeline_note(kind, source, value);
}

bool same_picture(const GlRect &pic, int smooth)
{
    // A last_smooth of -1 means nothing has been shown in this context, so no picture matches it.
    // The filter flags are compared as booleans, since remember_picture stores 0 or 1 whatever
    // nonzero value was passed.
    const GlRect &l = g_glp.last_pic;
    return pic.x == l.x && pic.y == l.y && pic.w == l.w && pic.h == l.h && (smooth != 0) == (g_glp.last_smooth != 0) &&
           g_glp.last_smooth >= 0;
}

void remember_picture(const GlRect &pic, int smooth)
{
    g_glp.last_pic = pic;
    g_glp.last_smooth = smooth != 0;
}

void remember_present(int path, int x, int y, int w, int h)
{
    // Each completed present uses up one forced present. A skipped one does not come through here,
    // and present_wanted refuses skips while the count is above zero.
    if (g_glp.force_present_remaining > 0)
        --g_glp.force_present_remaining;
    g_glp.last_present_path = path;
    g_glp.last_dx = x;
    g_glp.last_dy = y;
    g_glp.last_dw = w;
    g_glp.last_dh = h;
}

// Binds the window's framebuffer, full viewport, no scissor; clears to
// black unless the picture covers the window.
void begin_window_draw(int win_w, int win_h, const GlRect &pic)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    // The picture will overwrite every pixel, so the clear can be left out.
    if (pic.x == 0 && pic.y == 0 && pic.w == win_w && pic.h == win_h)
        return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The 1x size of the internal-resolution surface.
float hr_extent(int base)
{
    const GlRenderer &r = g_glr;
    // Callers divide source coordinates by this, so a surface allocated larger than the scale in
    // use must report a larger size. With hr_alloc 8 and hr_scale 4, base 1024 becomes 2048, and
    // source column 1024 lands at u = 0.5, where the drawn part ends.
    if (r.hr_scale > 0 && r.hr_alloc > r.hr_scale)
        return static_cast<float>(base) * static_cast<float>(r.hr_alloc) / static_cast<float>(r.hr_scale);
    return static_cast<float>(base);
}

void set_present_uniforms(GLuint tex, int apply_gamma)
{
    const GlPresentUniforms &u = g_glu.present;
    // The present program stays bound on return, so callers can go on to set their own uniforms;
    // draw_fullscreen_triangle unbinds it.
    g_glep.p_glUseProgram(g_glr.present_prog);
    g_glep.p_glUniform1i(u.u_tex, 0);
    g_glep.p_glUniform1f(u.u_gamma, apply_gamma ? g_gl_present_settings.present_gamma : 1.0f);
    g_glep.p_glUniform1i(u.u_chroma, 0);
    g_glep.p_glUniform1i(g_glp.u_widen, widened_source(tex) ? 1 : 0);
}

// Post effects read the centre of a fast-path wide frame from the
// internal-resolution surface it is copied from.
void note_wide_center(int base, int y, int h)
{
    // The centre is what remains between two equal margins: a width of 426 with an offset of 53
    // leaves 320 columns.
    const int c = g_wide_w - 2 * g_wide_off;
    if (g_glr.hiw || c <= 0 || !wide_fast_path())
        return;
    postfx_note_center(g_glr.hr_fbo, g_glr.hr_tex, static_cast<int>(hr_extent(kVramW)),
                       static_cast<int>(hr_extent(kVramH)), base, y, c, h, g_wide_off, g_wide_w);
}

// The player's post effects over the picture just drawn.
void post_effects(const GlRect &pic)
{
    // One active stage is enough, and the single postfx_present call covers the frame, hence the
    // return. The callers note the source surface first and run this before the record and the
    // swap.
    for (int stage = 0; stage < 4; ++stage)
        if (pfx_stage_active(stage, 1)) {
            postfx_present(1, 1, pic.x, pic.y, pic.w, pic.h);
            return;
        }
}

void draw_fullscreen_triangle()
{
    // Uniforms have to be set before this call, because it leaves neither a program nor a vertex
    // array bound.
    g_glep.p_glBindVertexArray(g_glr.present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glUseProgram(0);
}

GlRect fit_window(int force_4_3, int *win_w, int *win_h)
{
    gl_window_pixels(win_w, win_h);
    return gl_display_fit(force_4_3, *win_w, *win_h);
}

// ---- Present records ----
bool probe_cached()
{
    const char *v = std::getenv("PSX_GL_PRESENT_PROBE");
    return v && v[0] == '1';
}

int16_t i16(int v)
{
    // Out-of-range values saturate instead of wrapping, so an oversized coordinate keeps its sign
    // in the record.
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

void read_rgb(int x, int y, uint8_t out[3])
{
    // Starts at zero, so a read that fails reports black rather than stray bytes.
    uint8_t px[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // 4 is the GL default, restored for other readbacks that rely on it.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::memcpy(out, px, 3);
}

// Samples the centre of the presented picture in the window and, for VRAM presents, the matching
// point of the internal-resolution surface, so the two colours can be compared. It must run before
// the swap. Reading pixels back to memory waits for the GPU, which is why it runs only when the
// probe is switched on.
void probe_record(GlPresRecord &rec, int path)
{
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(gl_pt_window_read_buffer());
    read_rgb(rec.vx + rec.vw / 2, rec.vy + rec.vh / 2, rec.probe_rgb);
    if (path == GL_PATH_VRAM && g_glr.hr_fbo) {
        const int s = g_glr.hr_scale;
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
        // Source coordinates are in 1x pixels and the surface is scaled: x 0 and width 320 at
        // scale 4 read column 640.
        read_rgb((rec.src_w / 2 + rec.src_x) * s, (rec.src_h / 2 + rec.src_y) * s, rec.internal_rgb);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        rec.internal_probed = 1;
    }
    // This takes one pending GL error, which may have been raised by any earlier call, not
    // necessarily by this present.
    rec.gl_error = static_cast<uint16_t>(glGetError());
}

// Copies a rectangle of the window's framebuffer into a texture that is reallocated only when the
// size changes. No filter is set here: present_target_quad sets both filters before sampling,
// which the texture needs because it has no mipmaps.
void ensure_local_copy(const GlRect &r)
{
    GlPresent &p = g_glp;
    if (!p.local_shared_tex) {
        glGenTextures(1, &p.local_shared_tex);
        p.local_shared_w = p.local_shared_h = 0;
    }
    glBindTexture(GL_TEXTURE_2D, p.local_shared_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (p.local_shared_w != r.w || p.local_shared_h != r.h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, r.w, r.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p.local_shared_w = r.w;
        p.local_shared_h = r.h;
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The copy keeps the window's bottom-up row order, so it has to be drawn with top_down 0.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.x, r.y, r.w, r.h);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Where a VRAM present reads columns [x, x + w): the internal-resolution
// surface, or in the high-resolution window the tile covering them (the 1x
// surface when none can be had).
struct PresentSource {
    GLuint tex, fbo;
    float tex_w;
    int x, scale;
};

// Gives x relative to the returned texture and tex_w as that texture's width in 1x pixels, so the
// two must be used together. With a tile starting at column 256, a present at 320 reads from
// column 64.
PresentSource present_source(int x, int w)
{
    const GlRenderer &r = g_glr;
    if (r.hiw) {
        g_glh.last_x0 = x;
        g_glh.last_x1 = x + w;
        // When no tile is available, the fallback pairs the 1x surface with hr_scale rather than
        // out_scale, so the reduction test in present_target_quad uses the scale of the surface it
        // really reads.
        if (const hiw_tile *t = hiw_ensure(x, x + w))
            return {t->tex, t->fbo, static_cast<float>(t->x1 - t->x0), x - t->x0, r.out_scale};
        return {r.hr_tex, r.hr_fbo, hr_extent(kVramW), x, r.hr_scale};
    }
    return {r.hr_tex, r.hr_fbo, hr_extent(kVramW), x, r.out_scale};
}

// After a blended interval: the rectangle counts as presented (a paused
// session can show it again), and the next plain present draws whatever it
// shows, the window holding a blend.
void blended(int path, int x, int y, int w, int h, int smooth)
{
    remember_present(path, x, y, w, h);
    // No fitted picture has this rectangle, so same_picture fails and the next plain present
    // cannot be skipped, even with the same path and source.
    g_glp.last_pic = GlRect{-1, -1, 0, 0};
    // Storing 0 or 1 here also lifts the value above -1, which lets gl_renderer_present_again
    // repeat this rectangle.
    g_glp.last_smooth = smooth != 0;
    gl_perf_present_enter();
    dyn_after_present();
}

// Temporal blending of a VRAM present: true when it took the frame.
bool blend_vram(int x, int y, int w, int h, int smooth, int force_4_3)
{
    if (!interp_wants_frames())
        return false;
    const PresentSource src = present_source(x, w);
    // The dirty state is passed in before the bits are cleared below; clearing first would report
    // each frame as unchanged. A zero result leaves the bits alone and sends the caller on to the
    // plain present.
    const int r = interp_capture(src.fbo, src.x, y, w, h, smooth, force_4_3, GL_PATH_VRAM, x, y,
                                 present_tiles_dirty(x, y, w, h) ? 1 : 0);
    if (!r)
        return false;
    hold_publish_interpolated(r, src.fbo, src.x, y, w, h, force_4_3, smooth);
    interp_present_source_interval();
    int x0, y0, x1, y1;
    if (clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1))
        present_dirty_rect(x0, y0, x1, y1, 0);
    blended(GL_PATH_VRAM, x, y, w, h, smooth);
    g_glp.last_force_4_3 = force_4_3;
    return true;
}

// The presented VRAM rectangle against the display origin, for render
// passes.
void note_present_crop(int x, int y, int w, int h)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    g_glp.present_crop_dx = x - static_cast<int>(info.x);
    g_glp.present_crop_dy = y - static_cast<int>(info.y);
    g_glp.present_crop_w = w;
    g_glp.present_crop_h = h;
}

bool blend_wide(const GlWideSlot &slot, int bx, int y, int h, int y0, int y1, int smooth)
{
    if (!interp_wants_frames())
        return false;
    // Reads from column 0, because the slot holds just its own picture, while bx and y identify
    // the frame. Dirtiness is judged by whole rows, as in the plain wide present.
    const int r =
        interp_capture(slot.fbo, 0, y, g_wide_w, h, smooth, 0, GL_PATH_WIDE, bx, y, rows_dirty(y0, y1) ? 1 : 0);
    if (!r)
        return false;
    hold_publish_interpolated(r, slot.fbo, 0, y, g_wide_w, h, 0, smooth);
    interp_present_source_interval();
    clear_rows(y0, y1);
    blended(GL_PATH_WIDE, bx, y, g_wide_w, h, smooth);
    return true;
}

} // namespace

GlPresentHooks g_gl_present_hooks = kNoPresentHooks;

void gl_present_hooks_install(const GlPresentHooks *hooks)
{
    psx_hook_table_add(g_gl_present_hooks, kNoPresentHooks, hooks);
}

bool gl_present_probe_on(void)
{
    // The environment is read on the first call; later changes to the variable have no effect.
    static const bool on = probe_cached();
    return on;
}

void gl_window_pixels(int *w, int *h)
{
    *w = *h = 0;
    // The size is in pixels, which can exceed the window's logical size on high-density displays.
    // Without a window both stay 0.
    if (g_glr.win)
        SDL_GetWindowSizeInPixels(g_glr.win, w, h);
}

// Finds the largest centred rectangle of aspect num:den, trying full width first and falling back
// to full height. For 4:3 in 1920x1080, full width would need 1440 lines, so the height becomes
// 1080, the width 1440 and x 240. A zero or negative aspect term is treated as 4:3.
GlRect gl_picture_rect(int win_w, int win_h, int num, int den)
{
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    // The products are taken in 64 bits so that large aspect terms cannot overflow int.
    GlRect r{0, 0, win_w, static_cast<int>(int64_t{win_w} * den / num)};
    if (r.h > win_h) {
        r.h = win_h;
        r.w = static_cast<int>(int64_t{win_h} * num / den);
    }
    r.x = (win_w - r.w) / 2;
    r.y = (win_h - r.h) / 2;
    return r;
}

GlRect gl_display_fit(int force_4_3, int win_w, int win_h)
{
    const GlPresentSettings &s = g_gl_present_settings;
    return force_4_3 ? gl_picture_rect(win_w, win_h, 4, 3) : gl_picture_rect(win_w, win_h, s.aspect_num, s.aspect_den);
}

void gl_clear_window(void)
{
    int w = 0, h = 0;
    gl_window_pixels(&w, &h);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, w, h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Draws one source rectangle into one viewport of the window. Source coordinates and tex_w, tex_h
// are in 1x pixels, and scale is how many texels each of them spans. The filters and the uniforms
// that select a mode are set on every call, because textures and programs keep them between draws.
void present_target_quad(GLuint tex, float tex_w, float tex_h, int src_x, int src_y, int src_w, int src_h, int smooth,
                         int vx, int vy, int vw, int vh, int top_down, int apply_gamma, int scale)
{
    const float fs = static_cast<float>(scale);
    // Either axis is enough to ask for the area filter, and the size tests also keep the divisions
    // away from zero. Surfaces at scale 1 never qualify.
    const bool area = scale >= 2 && vw > 0 && vh > 0 && src_w > 0 && src_h > 0 &&
                      (fs * static_cast<float>(src_w) / static_cast<float>(vw) > kAreaRatio ||
                       fs * static_cast<float>(src_h) / static_cast<float>(vh) > kAreaRatio);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(vx, vy, vw, vh);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The area filter needs linear sampling even when the caller asked for a nearest picture.
    const GLint filter = smooth || area ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    set_present_uniforms(tex, apply_gamma);

    const GlPresentUniforms &u = g_glu.present;
    const GlPresentSettings &s = g_gl_present_settings;
    // Written in both cases, as a value left by an earlier reduced picture would otherwise still
    // apply.
    g_glep.p_glUniform1i(u.u_sharp, area ? 3 : 0);
    if (area) {
        // These are real texels: a 1024-wide surface at scale 4 is 4096 wide. For 320x240 drawn at
        // 960x800 the ratios are 0.75 and 0.83, so 0.75 is used below.
        g_glep.p_glUniform2f(u.u_tex_size, tex_w * fs, tex_h * fs);
        // One ratio for both axes: the more reduced one sets the footprint.
        g_glep.p_glUniform1f(u.u_sharp_scale, std::min(static_cast<float>(vw) / (fs * static_cast<float>(src_w)),
                                                       static_cast<float>(vh) / (fs * static_cast<float>(src_h))));
    }
    // Scanlines are limited to top-down sources. The local pair draws a copy of the finished
    // window with top_down 0, so it does not get them a second time.
    const float lines = top_down ? tex_h : 0.0f;
    const bool scan = s.scanline_on && lines > 0.0f && vh > 0 && (top_down ? src_h : 0) > 0;
    g_glep.p_glUniform1i(u.u_scanline, scan ? 1 : 0);
    if (scan) {
        g_glep.p_glUniform1f(u.u_scanline_strength, s.scanline_strength);
        g_glep.p_glUniform1f(u.u_scanline_lines, lines);
        // Window rows per source line: 240 lines shown 960 high give 4.
        g_glep.p_glUniform1f(u.u_scanline_scale, static_cast<float>(vh) / static_cast<float>(src_h));
    }
    // The rectangle's outer edges meet the viewport's edges, so every source
    // pixel covers the same share of the picture (an exact upscale when
    // nearest); the program interpolates them across the viewport.
    const float u0 = static_cast<float>(src_x) / tex_w;
    const float u1 = static_cast<float>(src_x + src_w) / tex_w;
    const float vt = static_cast<float>(src_y) / tex_h;
    const float vb = static_cast<float>(src_y + src_h) / tex_h;
    // The first corner given is the top left of the picture. A top-down surface has its first line
    // at the smaller v; a copy of the window has it at the larger one, so the v ends swap.
    if (top_down)
        g_glep.p_glUniform4f(u.u_uv_rect, u0, vt, u1, vb);
    else
        g_glep.p_glUniform4f(u.u_uv_rect, u0, vb, u1, vt);
    draw_fullscreen_triangle();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// ---- Present-dirty bitmap ----
void present_dirty_rect(int x0, int y0, int x1, int y1, int set)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0)
        return;
    const uint64_t mask = column_mask(x0, x1);
    for (int r = y0 >> 4; r <= y1 >> 4; ++r)
        g_glc.present_dirty[r] = set ? g_glc.present_dirty[r] | mask : g_glc.present_dirty[r] & ~mask;
    if (set)
        ++g_glc.probe_dirty_marks;
}

// Takes a width and height, unlike present_dirty_rect with its inclusive corners, and looks at the
// same cells that a clear of this rectangle would touch. An empty rectangle counts as unchanged.
bool present_tiles_dirty(int x, int y, int w, int h)
{
    int x0, y0, x1, y1;
    if (w <= 0 || h <= 0 || !clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1))
        return false;
    const uint64_t mask = column_mask(x0, x1);
    for (int r = y0 >> 4; r <= y1 >> 4; ++r)
        if (g_glc.present_dirty[r] & mask)
            return true;
    return false;
}

// ---- Shared steps ----
void present_bezel(int win_w, int win_h, int vx, int vy, int vw, int vh)
{
    if (win_w <= 0 || win_h <= 0 || !g_glp.bezel_tex)
        return;
    if (vx <= 0 && vy <= 0 && vw >= win_w && vh >= win_h)
        return;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, win_w, win_h);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_glp.bezel_tex);
    set_present_uniforms(g_glp.bezel_tex, 0);
    const GlPresentUniforms &u = g_glu.present;
    // The previous picture may have left the area filter or scanlines switched on in the shared
    // program.
    g_glep.p_glUniform1i(u.u_sharp, 0);
    g_glep.p_glUniform1i(u.u_scanline, 0);
    g_glep.p_glUniform4f(u.u_uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_fullscreen_triangle();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Turns the finished picture in the window into two copies side by side and returns the pair's
// rectangle through the same pointers. In a 1920x1080 window the 8:3 pair is 1920x720 at y 180,
// each half 960x720. When a condition fails, the window and the rectangle stay as they were.
void local_pair_present_shared(int *vx, int *vy, int *vw, int *vh)
{
    if (!g_glr.win || !g_glr.ctx || g_gl_present_settings.stereo_present_mode != 2 || g_glc.pass_active)
        return;
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    const GlRect r{*vx, *vy, *vw, *vh};
    // Pixels copied from outside the framebuffer are undefined, so a rectangle that leaves the
    // window is refused.
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < 0 || r.x + r.w > win_w || r.y + r.h > win_h)
        return;
    // The copy must be taken before the clear below wipes the picture it reads.
    ensure_local_copy(r);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glViewport(0, 0, win_w, win_h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const GlRect pair = gl_picture_rect(win_w, win_h, 8, 3);
    const float tw = static_cast<float>(r.w), th = static_cast<float>(r.h);
    const int left = pair.w / 2;
    // Gamma is off for both halves because the copied picture already went through the present
    // program.
    present_target_quad(g_glp.local_shared_tex, tw, th, 0, 0, r.w, r.h, 0, pair.x, pair.y, left, pair.h, 0, 0, 1);
    // The right half takes the remainder, so an odd pair width leaves no uncovered column.
    present_target_quad(g_glp.local_shared_tex, tw, th, 0, 0, r.w, r.h, 0, pair.x + left, pair.y, pair.w - left,
                        pair.h, 0, 0, 1);
    *vx = pair.x;
    *vy = pair.y;
    *vw = pair.w;
    *vh = pair.h;
}

// Logs a present, and in local pair mode also rewrites the window, so it belongs after all drawing
// and before gl_present_finish. The recorded viewport is the one after that rewrite.
void pres_record(int path, int src_x, int src_y, int src_w, int src_h, int vx, int vy, int vw, int vh)
{
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    g_gl_present_hooks.telemetry_compose(2, g_glr.out_scale, src_w, src_h, win_w, win_h, vw, vh);
    // A pair present already shows two pictures and must not be doubled again.
    if (path != GL_PATH_PAIR)
        local_pair_present_shared(&vx, &vy, &vw, &vh);
    GlPresRecord &rec = g_glp.pres_ring[g_glp.pres_seq % kGlPresRingSize];
    rec = GlPresRecord{};
    rec.frame = static_cast<uint32_t>(s_frame_count);
    rec.ticks = SDL_GetTicks();
    rec.path = static_cast<uint8_t>(path);
    rec.src_x = i16(src_x);
    rec.src_y = i16(src_y);
    rec.src_w = i16(src_w);
    rec.src_h = i16(src_h);
    rec.vx = i16(vx);
    rec.vy = i16(vy);
    rec.vw = i16(vw);
    rec.vh = i16(vh);
    if (gl_present_probe_on())
        probe_record(rec, path);
    // Counted once the record is complete, since gl_renderer_pres_get accepts any index below this
    // number that is still in the ring.
    ++g_glp.pres_seq;
}

void gl_perf_present_enter(void)
{
    // A new frame: depth-tested triangles start from a cleared depth buffer.
    pgxp_request_clear(PGXP_CLEAR_PRESENT);
}

void gl_present_finish(void)
{
    // This comes before the swap because the contents of the back buffer are undefined after it.
    hold_capture_drawable();
    gl_swap_with_osd();
    ++g_glp.probe_swap;
}

// Zeroes the texture names without deleting them, so a caller whose context is still alive must
// delete them first, as gl_present_release does. The present program has to exist by now for its
// u_widen location to be found.
void gl_present_reset_for_context(void)
{
    GlPresent &p = g_glp;
    p.last_present_path = GL_PATH_NONE;
    p.force_present_remaining = 0;
    p.last_had_osd = 0;
    p.last_pic = GlRect{0, 0, 0, 0};
    // Marks that nothing has been shown yet: same_picture cannot match, and
    // gl_renderer_present_again returns 0.
    p.last_smooth = -1;
    p.bezel_tex = p.local_shared_tex = p.osd_tex = 0;
    p.local_shared_w = p.local_shared_h = p.osd_tw = p.osd_th = 0;
    // With every cell dirty, no VRAM area counts as already shown in the new context.
    std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), ~uint64_t{0});
    // Without a program the location is -1, which GL ignores when the uniform is set.
    g_glp.u_widen = g_glr.present_prog ? g_glep.p_glGetUniformLocation(g_glr.present_prog, "u_widen") : -1;
    gl_interp_reset_for_context();
}

void gl_present_release(void)
{
    GlPresent &p = g_glp;
    // The names are taken before the reset below zeroes them. Deleting a name of 0 is harmless, so
    // unused textures need no test.
    const GLuint tex[3] = {p.bezel_tex, p.local_shared_tex, p.osd_tex};
    if (g_glr.ctx)
        glDeleteTextures(3, tex);
    gl_interp_release();
    gl_present_image_release();
    gl_present_reset_for_context();
}

extern "C" {

uint64_t gl_renderer_pres_total(void)
{
    return g_glp.pres_seq;
}

int gl_renderer_pres_get(uint64_t n, GlPresRecord *out)
{
    // Only the newest kGlPresRingSize records still exist. With kGlPresRingSize + 5 presents made,
    // records 0..4 are overwritten and 5 is the oldest that can be read. On failure the output is
    // left untouched.
    if (!out || n >= g_glp.pres_seq || g_glp.pres_seq - n > kGlPresRingSize)
        return 0;
    *out = g_glp.pres_ring[n % kGlPresRingSize];
    return 1;
}

// The one eye a stereo pair shows on the desktop while a headset mirror
// asks for one (0 left, 1 right); -1 for both side by side.
static int mirrored_eye(bool local)
{
    if (local || !xr_mirror_active())
        return -1;
    const int mode = xr_mirror_mode();
    return mode == 1 ? 0 : mode == 3 ? 1 : -1;
}

// The published stereo or local pair of the presented area side by side:
// 8:3 for a local pair, else two pictures of the display aspect, or the one
// eye a headset mirror shows at its own aspect. False when none is due.
static bool present_pair(int x, int y, int w, int h)
{
    GLuint eyes[2] = {};
    int eye_w = 0, eye_h = 0;
    if (!stereo_pair_for_present(w, h, eyes, &eye_w, &eye_h))
        return false;
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    gl_perf_present_enter();
    const bool local = stereo_pair_is_local();
    const int one = mirrored_eye(local);
    const GlPresentSettings &ps = g_gl_present_settings;
    // An aspect of 16:9 makes a 32:9 pair, which is 1920x540 in a 1920x1080 window, or 960x540 for
    // each eye.
    const GlRect pic = local      ? gl_picture_rect(win_w, win_h, 8, 3)
                       : one >= 0 ? gl_picture_rect(win_w, win_h, eye_w, eye_h)
                                  : gl_picture_rect(win_w, win_h, 2 * ps.aspect_num, ps.aspect_den);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, win_w, win_h);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float tw = static_cast<float>(eye_w), th = static_cast<float>(eye_h);
    if (one >= 0) {
        present_target_quad(eyes[one], tw, th, 0, 0, eye_w, eye_h, 0, pic.x, pic.y, pic.w, pic.h, 1, 1, 1);
    } else {
        const int left = pic.w / 2;
        present_target_quad(eyes[0], tw, th, 0, 0, eye_w, eye_h, 0, pic.x, pic.y, left, pic.h, 1, 1, 1);
        present_target_quad(eyes[1], tw, th, 0, 0, eye_w, eye_h, 0, pic.x + left, pic.y, pic.w - left, pic.h, 1, 1,
                            1);
    }
    pres_record(GL_PATH_PAIR, x, y, w, h, pic.x, pic.y, pic.w, pic.h);
    gl_present_finish();
    stereo_count_present();
    int x0, y0, x1, y1;
    if (clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1))
        present_dirty_rect(x0, y0, x1, y1, 0);
    // The picture is not remembered, but the pair path alone makes the next plain present draw,
    // and gl_renderer_present_again has no case for it.
    remember_present(GL_PATH_PAIR, x, y, w, h);
    return true;
}

// Tries the ways of showing a frame in a fixed order: a published pair, a blended interval, a skip
// when nothing changed, and last a full draw. It returns 1 when the frame was handled, skips
// included, and 0 when the renderer is not ready.
int gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3)
{
    if (rth_record_mode()) {
        const int32_t args[6] = {x, y, w, h, smooth, force_4_3};
        // In record mode the present is queued with its arguments in this order. If it cannot be
        // recorded, the context is acquired and the present runs here instead.
        if (rth_record_present(RTH_PRESENT_VRAM, 6, args))
            return 1;
        gl_rth_acquire("present_oversize");
    }
    GL_RTH_SYNC("present_vram");
    g_gl_present_hooks.fmv_hd_reset_tracking();
    if (!rt_on_render_thread()) // the emulation thread writes the display origin meanwhile
        note_present_crop(x, y, w, h);
    if (!ready())
        return 0;
    // Pending draws and uploads must reach the surface before any path below reads it.
    gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
    flush_cpu_upload();
    if (present_pair(x, y, w, h)) {
        dyn_after_present();
        return 1;
    }
    if (blend_vram(x, y, w, h, smooth, force_4_3))
        return 1;
    int win_w = 0, win_h = 0;
    const GlRect pic = fit_window(force_4_3, &win_w, &win_h);
    const GlPresent &p = g_glp;
    // A skip leaves the window untouched with no swap, so the source, picture, filter and dirty
    // cells must all agree with the last present and nothing else may ask for a frame. The
    // per-frame steps for depth and dynamic resolution still run.
    if (p.last_present_path == GL_PATH_VRAM && x == p.last_dx && y == p.last_dy && w == p.last_dw &&
        h == p.last_dh && same_picture(pic, smooth) && !present_tiles_dirty(x, y, w, h) && !present_wanted()) {
        ++g_glp.probe_skip;
        // Packs the origin into one value: x 320 and y 240 give 240 * 65536 + 320 = 15728960.
        note_timeline(kTimelineSkip, kSourceVram, x | y << 16);
        gl_perf_present_enter();
        dyn_after_present();
        return 1;
    }
    gl_perf_present_enter();
    const PresentSource src = present_source(x, w);
    begin_window_draw(win_w, win_h, pic);
    present_bezel(win_w, win_h, pic.x, pic.y, pic.w, pic.h);
    present_target_quad(src.tex, src.tex_w, hr_extent(kVramH), src.x, y, w, h, smooth, pic.x, pic.y, pic.w, pic.h, 1,
                        1, src.scale);
    // Noted before post_effects so that the effects have this frame's source surface and not an
    // earlier one.
    postfx_note_source(src.fbo, src.tex, static_cast<int>(src.tex_w), static_cast<int>(hr_extent(kVramH)), src.x, y,
                       w, h);
    post_effects(pic);
    pres_record(GL_PATH_VRAM, x, y, w, h, pic.x, pic.y, pic.w, pic.h);
    note_timeline(kTimelinePresent, kSourceVram, x | y << 16);
    gl_present_finish();
    int x0, y0, x1, y1;
    // The cells are cleared once the frame has been drawn and swapped, so the next identical
    // present can be skipped.
    if (clip_to_vram(x, y, w, h, &x0, &y0, &x1, &y1))
        present_dirty_rect(x0, y0, x1, y1, 0);
    remember_present(GL_PATH_VRAM, x, y, w, h);
    remember_picture(pic, smooth);
    g_glp.last_force_4_3 = force_4_3;
    coh_log(GL_COH_PRESENT, x, y, x + w - 1, y + h - 1);
    dyn_after_present();
    return 1;
}

int gl_renderer_present_again(void)
{
    GL_RTH_SYNC("present_again");
    const GlPresent &p = g_glp;
    if (!ready() || p.last_smooth < 0)
        return 0;
    // Repeating an unchanged frame would otherwise be skipped. Taking the larger value keeps any
    // longer run of forced presents already asked for.
    g_glp.force_present_remaining = std::max(g_glp.force_present_remaining, 1);
    if (p.last_present_path == GL_PATH_VRAM)
        return gl_renderer_present_vram(p.last_dx, p.last_dy, p.last_dw, p.last_dh, p.last_smooth, p.last_force_4_3);
    // For a wide present last_dx holds the slot's base. The width is not passed on, so the repeat
    // uses the current g_wide_w.
    if (p.last_present_path == GL_PATH_WIDE)
        return gl_renderer_present_wide_fbo(static_cast<unsigned>(p.last_dx), p.last_dy, p.last_dh, p.last_smooth);
    return 0;
}

// Shows the wide slot whose base equals base_x, with the same blend, skip and draw order as the
// VRAM present but without a pair or a bezel. It returns 0 when wide rendering is off or no such
// slot has a texture.
int gl_renderer_present_wide_fbo(unsigned base_x, int y, int h, int smooth)
{
    if (rth_record_mode()) {
        const int32_t args[4] = {static_cast<int32_t>(base_x), y, h, smooth};
        if (rth_record_present(RTH_PRESENT_WIDE, 4, args))
            return 1;
        gl_rth_acquire("present_oversize");
    }
    GL_RTH_SYNC("present_wide_fbo");
    g_gl_present_hooks.fmv_hd_reset_tracking();
    if (!ready() || g_wide_w <= 0)
        return 0;
    GlWideSlot *slot = nullptr;
    for (GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.base == static_cast<int>(base_x)) {
            slot = &s;
            break;
        }
    if (!slot || !slot->tex)
        return 0;
    const int bx = static_cast<int>(base_x);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, kVramH) - 1;
    gl_flush_batches(GL_FLUSH_SITE_DISPLAY);
    flush_cpu_upload();
    // Runs after the flushes, so the centre is copied from finished draws, and before the blend,
    // which captures the slot.
    wide_blit_center(slot->fbo, bx);
    if (g_glr.alloc_scale > 0) {
        // The stored range is half open while y1 is inclusive: y 0 with h 240 gives y1 239 and
        // stores 0 and 240.
        slot->dyn_y0 = y0;
        slot->dyn_y1 = y1 + 1;
    }
    if (blend_wide(*slot, bx, y, h, y0, y1, smooth))
        return 1;
    int win_w = 0, win_h = 0;
    const GlRect pic = fit_window(0, &win_w, &win_h);
    const GlPresent &p = g_glp;
    if (p.last_present_path == GL_PATH_WIDE && bx == p.last_dx && y == p.last_dy && g_wide_w == p.last_dw &&
        h == p.last_dh && same_picture(pic, smooth) && !rows_dirty(y0, y1) && !present_wanted()) {
        ++g_glp.probe_skip;
        note_timeline(kTimelineSkip, kSourceWide, bx | y << 16);
        gl_perf_present_enter();
        dyn_after_present();
        return 1;
    }
    gl_perf_present_enter();
    begin_window_draw(win_w, win_h, pic);
    const int out = g_glr.out_scale;
    // Plays the part of hr_extent for a slot allocated larger than the output scale: alloc_scale 8
    // with out_scale 4 gives 2, doubling the size that coordinates are divided by.
    const float f = out > 0 && slot->alloc_scale > out ? static_cast<float>(slot->alloc_scale) / out : 1.0f;
    present_target_quad(slot->tex, static_cast<float>(g_wide_w) * f, kVramH * f, 0, y, g_wide_w, h, smooth, pic.x,
                        pic.y, pic.w, pic.h, 1, 1, out);
    postfx_note_source(slot->fbo, slot->tex, static_cast<int>(static_cast<float>(g_wide_w) * f),
                       static_cast<int>(kVramH * f), 0, y, g_wide_w, h);
    note_wide_center(bx, y, h);
    post_effects(pic);
    pres_record(GL_PATH_WIDE, bx, y, g_wide_w, h, pic.x, pic.y, pic.w, pic.h);
    note_timeline(kTimelinePresent, kSourceWide, y << 16 | bx);
    gl_present_finish();
    clear_rows(y0, y1);
    remember_present(GL_PATH_WIDE, bx, y, g_wide_w, h);
    remember_picture(pic, smooth);
    coh_log(GL_COH_PRESENT, 0, y, g_wide_w - 1, y + h - 1);
    dyn_after_present();
    return 1;
}

// Replaces the bezel, or removes it when the image is null or empty, which counts as success. The
// old texture goes first, so a failure further down leaves no bezel. The first row of the image
// appears at the top of the window.
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height)
{
    GL_RTH_SYNC("set_bezel");
    g_glp.last_present_path = GL_PATH_NONE; // the bars change: the next present draws
    if (g_glp.bezel_tex && g_glr.ctx)
        glDeleteTextures(1, &g_glp.bezel_tex);
    g_glp.bezel_tex = 0;
    if (!rgba || width <= 0 || height <= 0)
        return 1;
    if (!ready())
        return 0;
    glGenTextures(1, &g_glp.bezel_tex);
    if (!g_glp.bezel_tex)
        return 0;
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_glp.bezel_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has a single level, and the default minifying filter needs mipmaps, so this
    // setting is what makes it complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return 1;
}

int gl_renderer_has_bezel(void)
{
    return g_glp.bezel_tex ? 1 : 0;
}
}
