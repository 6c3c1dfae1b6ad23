// The presented image's thumbnail for tools: before a swap, while the
// present image ring would keep one, the window's picture is scaled down
// on the GPU into a 120-row target and read back (a few dozen KiB), then
// handed to the ring through the present hooks.
#include "gl_internal.h"
#include "gl_present_internal.h"
#include "core/time/video_timing.h"

#include <vector>

namespace {

constexpr int kThumbRows = 120;

struct ThumbTarget {
    GLuint fbo, tex;
    int width;
    std::vector<uint8_t> rgba;
};

ThumbTarget s_thumb = {};

bool ensure_target(int width)
{
    ThumbTarget &t = s_thumb;
    if (t.fbo && t.width == width)
        return true;
    if (!t.fbo) {
        g_glep.p_glGenFramebuffers(1, &t.fbo);
        glGenTextures(1, &t.tex);
    }
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, kThumbRows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    t.width = width;
    t.rgba.assign(static_cast<size_t>(width) * kThumbRows * 4, 0);
    return true;
}

} // namespace

void gl_present_image_capture(int win_w, int win_h)
{
    if (win_w <= 0 || win_h <= 0 || !g_glr.ctx)
        return;
    const int width = g_gl_present_hooks.present_image_width(win_w, win_h);
    if (width <= 0 || !ensure_target(width))
        return;
    ThumbTarget &t = s_thumb;
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    g_glep.p_glBlitFramebuffer(0, 0, win_w, win_h, 0, 0, width, kThumbRows, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, kThumbRows, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Rows come bottom first from GL.
    g_gl_present_hooks.present_image_push(static_cast<uint32_t>(s_frame_count), t.rgba.data(), width, width * 4, 1);
}

void gl_present_image_release(void)
{
    ThumbTarget &t = s_thumb;
    if (g_glr.ctx && t.fbo) {
        g_glep.p_glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.tex);
    }
    t = ThumbTarget{};
}
