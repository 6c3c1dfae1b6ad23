// The presented image's thumbnail for tools: before a swap, while the
// present image ring would keep one, the window's picture is scaled down
// on the GPU into a 120-row target and read back into one of two pixel
// buffers without waiting; the other buffer, filled by the previous
// present and long finished, is handed to the ring through the present
// hooks. A thumbnail so reaches the ring one present late, and the present
// never waits for the GPU.
#include "gl_internal.h"
#include "gl_present_internal.h"
#include "core/time/video_timing.h"

namespace {

constexpr int kThumbRows = 120;

struct Readback {
    GLuint pbo;
    int width; // of the thumbnail in it; 0 while none is
    uint32_t frame;
};

struct ThumbTarget {
    GLuint fbo, tex;
    int width;
    Readback reads[2];
    int next; // the buffer the next capture reads into
};

ThumbTarget s_thumb = {};

void ensure_target(int width)
{
    ThumbTarget &t = s_thumb;
    if (t.fbo && t.width == width)
        return;
    if (!t.fbo) {
        g_glep.p_glGenFramebuffers(1, &t.fbo);
        glGenTextures(1, &t.tex);
        for (Readback &r : t.reads)
            g_glep.p_glGenBuffers(1, &r.pbo);
    }
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, kThumbRows, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (Readback &r : t.reads) {
        g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
        g_glep.p_glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(width) * kThumbRows * 4, nullptr,
                              GL_STREAM_READ);
        r.width = 0; // a thumbnail of the old width is dropped
    }
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    t.width = width;
}

// The window's picture scaled into the target and read into a buffer.
void start_readback(Readback &r, int win_w, int win_h)
{
    ThumbTarget &t = s_thumb;
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    g_glep.p_glBlitFramebuffer(0, 0, win_w, win_h, 0, 0, t.width, kThumbRows, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, t.width, kThumbRows, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    r.width = t.width;
    r.frame = static_cast<uint32_t>(s_frame_count);
}

// A finished buffer to the ring; rows come bottom first from GL.
void hand_over(Readback &r)
{
    if (!r.width)
        return;
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, r.pbo);
    if (const void *pixels = g_glep.p_glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
        g_gl_present_hooks.present_image_push(r.frame, static_cast<const uint8_t *>(pixels), r.width, r.width * 4,
                                              1);
        g_glep.p_glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    r.width = 0;
}

} // namespace

void gl_present_image_capture(int win_w, int win_h)
{
    if (win_w <= 0 || win_h <= 0 || !g_glr.ctx)
        return;
    const int width = g_gl_present_hooks.present_image_width(win_w, win_h);
    if (width <= 0)
        return;
    ensure_target(width);
    ThumbTarget &t = s_thumb;
    start_readback(t.reads[t.next], win_w, win_h);
    t.next ^= 1;
    hand_over(t.reads[t.next]);
}

void gl_present_image_release(void)
{
    ThumbTarget &t = s_thumb;
    if (g_glr.ctx && t.fbo) {
        g_glep.p_glDeleteFramebuffers(1, &t.fbo);
        glDeleteTextures(1, &t.tex);
        for (Readback &r : t.reads)
            g_glep.p_glDeleteBuffers(1, &r.pbo);
    }
    t = ThumbTarget{};
}
