// The frame hold: the last shown picture kept for presenting it again (see
// gl_interp.h).
#include "gl_interp.h"

#include "gl_backend_state.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_present_internal.h"
#include "gl_present_thread.h"
#include "gl_rth.h"

#include <algorithm>

namespace {

// Keeps one picture and draws it into the window again on request. The picture is either a copy of
// the finished window or a game image, and s_hold records which kind it is and how to place it.
// hold_capture_drawable and hold_publish_interpolated fill the record, and
// gl_renderer_present_hold_last draws from it and swaps. Repeating a game image turns the hold
// into a window copy, so later repeats redraw exactly what was shown.
constexpr int kTimelinePresent = 6, kTimelineHold = 4;

// Fields carry the hold's names without "s_hold_".
struct GlHold {
    GLuint tex = 0, fbo = 0;
    int tw = 0, th = 0;
    int kind = 0; // 0 nothing, 1 a window copy, 2 a game image
    // May name the hold's own tex or a capture texture borrowed from the blending code, so release
    // deletes tex and never image.
    GLuint image = 0;
    int image_w = 0, image_h = 0;
    int force_4_3 = 0, linear = 0;
    uint64_t swaps = 0;
};

GlHold s_hold;

void hold_image(int kind, GLuint tex, int w, int h)
{
    s_hold.kind = kind;
    s_hold.image = tex;
    s_hold.image_w = w;
    s_hold.image_h = h;
}

// A scaled copy of the presenter's source rectangle for a frame blending
// did not capture; false when there is nothing to copy.
bool copy_source(GLuint src, int x, int y, int w, int h, int force_4_3, int linear)
{
    if (w <= 0 || h <= 0 || !src || !g_glr.ctx)
        return false;
    // The rectangle arrives in native pixels, while the source surface holds out_scale pixels for
    // each.
    const int scale = std::max(g_glr.out_scale, 1);
    const int sx0 = x * scale, sy0 = y * scale, sx1 = (x + w) * scale, sy1 = (y + h) * scale;
    int dw = 0, dh = 0;
    interp_window_size(sx1 - sx0, sy1 - sy0, force_4_3, &dw, &dh);
    hold_ensure_tex(dw, dh);
    // Linear filtering matters only when the size changes; an equal-sized copy stays exact with
    // nearest.
    const bool resized = dw != sx1 - sx0 || dh != sy1 - sy0;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hold.fbo);
    // A blit is clipped by the scissor of the draw framebuffer, so a leftover scissor would leave
    // part of the copy stale.
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBlitFramebuffer(sx0, sy0, sx1, sy1, 0, 0, s_hold.tw, s_hold.th, GL_COLOR_BUFFER_BIT,
                               linear && resized ? GL_LINEAR : GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    hold_image(2, s_hold.tex, s_hold.tw, s_hold.th);
    return true;
}

} // namespace

// Creates the names once and gives the texture new storage only when the size differs. New storage
// has undefined contents, so callers fill it before recording it with hold_image.
void hold_ensure_tex(int w, int h)
{
    w = std::max(w, 1);
    h = std::max(h, 1);
    GlHold &s = s_hold;
    if (!s.tex)
        glGenTextures(1, &s.tex);
    if (!s.fbo)
        g_glep.p_glGenFramebuffers(1, &s.fbo);
    if (w == s.tw && h == s.th)
        return;
    glBindTexture(GL_TEXTURE_2D, s.tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, s.fbo);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.tex, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    s.tw = w;
    s.th = h;
}

void hold_capture_drawable(void)
{
    if (!g_glr.ctx || !g_glr.win)
        return;
    int w = 0, h = 0;
    gl_window_pixels(&w, &h);
    if (w <= 0 || h <= 0)
        return;
    hold_ensure_tex(w, h);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); // the present thread's slot while it runs
    glReadBuffer(gl_pt_window_read_buffer());
    glBindTexture(GL_TEXTURE_2D, s_hold.tex);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    glBindTexture(GL_TEXTURE_2D, 0);
    hold_image(1, s_hold.tex, s_hold.tw, s_hold.th);
    // The copied window already contains the fit and the filtering, so neither is applied a second
    // time.
    s_hold.force_4_3 = s_hold.linear = 0;
}

// A result of 2 means the frame was just captured, so that texture is borrowed without a copy.
// Otherwise the source is copied, and if that is impossible the previous hold stays as it was.
void hold_publish_interpolated(int capture_result, GLuint src, int x, int y, int w, int h, int force_4_3, int linear)
{
    GLuint tex = 0;
    int cw = 0, ch = 0;
    if (capture_result == 2 && interp_newest_capture(&tex, &cw, &ch))
        hold_image(2, tex, cw, ch);
    else if (!copy_source(src, x, y, w, h, force_4_3, linear))
        return;
    s_hold.force_4_3 = force_4_3 != 0;
    s_hold.linear = linear != 0;
}

void hold_forget(void)
{
    // Only the record is cleared; the texture and framebuffer remain for the next hold.
    hold_image(0, 0, 0, 0);
}

int hold_kind(int *w, int *h)
{
    if (w)
        *w = s_hold.image_w;
    if (h)
        *h = s_hold.image_h;
    return s_hold.kind;
}

GLuint hold_image(void)
{
    return s_hold.image;
}

void hold_fit_copy(int win_w, int win_h, int tw, int th, int *x, int *y, int *w, int *h)
{
    *x = *y = 0;
    *w = win_w;
    *h = win_h;
    // Cross products compare the aspect ratios without rounding, in 64 bits against overflow. For
    // a 640 x 480 picture in a 1920 x 1080 window, 691200 < 921600, so the width becomes 691200 /
    // 480 = 1440 and x is 240.
    const int64_t lhs = int64_t{win_h} * tw, rhs = int64_t{win_w} * th;
    if (tw <= 0 || th <= 0 || lhs == rhs)
        return;
    if (lhs < rhs) {
        *w = std::max(static_cast<int>(lhs / th), 1);
        *x = (win_w - *w) / 2;
    } else {
        *h = std::max(static_cast<int>(rhs / tw), 1);
        *y = (win_h - *h) / 2;
    }
}

void gl_interp_hold_reset_for_context(void)
{
    // The old names belong to the previous context, so they are dropped without a delete call.
    s_hold = GlHold{};
}

void gl_interp_hold_release(void)
{
    if (g_glr.ctx) {
        if (s_hold.fbo)
            g_glep.p_glDeleteFramebuffers(1, &s_hold.fbo);
        if (s_hold.tex)
            glDeleteTextures(1, &s_hold.tex);
    }
    s_hold = GlHold{};
}

extern "C" {

// Returns 1 after a swap, and 0 with the window untouched when there is no context, window, held
// picture or usable window size.
int gl_renderer_present_hold_last(void)
{
    GL_RTH_SYNC("present_hold_last");
    const GlHold &s = s_hold;
    if (!g_glr.ctx || !g_glr.win || s.kind == 0 || !s.image)
        return 0;
    int win_w = 0, win_h = 0;
    gl_window_pixels(&win_w, &win_h);
    if (win_w <= 0 || win_h <= 0)
        return 0;
    gl_clear_window();
    if (s.kind == 1) {
        int x, y, w, h;
        hold_fit_copy(win_w, win_h, s.image_w, s.image_h, &x, &y, &w, &h);
        present_target_quad(s.image, static_cast<float>(s.image_w), static_cast<float>(s.image_h), 0, 0, s.image_w,
                            s.image_h, 0, x, y, w, h, 0, 0, 1);
    } else {
        GlRect r = gl_display_fit(s.force_4_3, win_w, win_h);
        present_target_quad(s.image, static_cast<float>(s.image_w), static_cast<float>(s.image_h), 0, 0, s.image_w,
                            s.image_h, s.linear, r.x, r.y, r.w, r.h, 1, 1, 1);
        local_pair_present_shared(&r.x, &r.y, &r.w, &r.h);
        // Must come before the swap, after which the back buffer's contents are undefined.
        hold_capture_drawable();
    }
    g_gl_present_hooks.timeline_note(kTimelinePresent, 0, kTimelineHold);
    gl_swap_with_osd(); // which marks the latency ring around its swap
    ++s_hold.swaps;
    return 1;
}
}
