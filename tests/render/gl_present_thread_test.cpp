// The present thread on the hidden test context: the request and its slot
// count, starting with the render thread, frames presented through the
// slots, a resized window re-making the slot, the window's picture equal
// to the one drawn without the present thread, and the statistics.
#include "gl_vram_support.h"

#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_present_thread.h"
#include "render/gl_render_thread.h"
#include "render/gl_rth.h"
#include "render/pt_queue.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gl_test::GlBackendTest;

TEST(GlPresentThreadRequest, SlotsAreClampedAndOffRecordsNoRequest)
{
    const struct {
        int on, slots, want, stored;
    } cases[] = {{1, 7, 1, 4}, {1, 0, 1, 2}, {0, 3, 0, 3}, {1, 3, 1, 3}, {5, 2, 1, 2}};
    for (const auto &c : cases) {
        gl_renderer_set_present_thread(c.on, c.slots);
        EXPECT_EQ(g_glpt.want, c.want) << c.on << "," << c.slots;
        EXPECT_EQ(g_glpt.slots, c.stored) << c.on << "," << c.slots;
    }
    gl_renderer_set_present_thread(0, 3);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_target_fbo(), 0u) << "no slot without the queue";
}

class GlPresentThread : private test_support::SharedWindowDriver, public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        gr_install(&GL_BACKEND, GR_OPENGL);
    }
    void TearDown() override
    {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        gr_install(nullptr, GR_SOFTWARE);
        GlBackendTest::TearDown();
    }
    // Starts the render thread with the present thread asked for; what it
    // printed.
    std::string start(int slots)
    {
        gl_renderer_set_present_thread(1, slots);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
        return testing::internal::GetCapturedStdout();
    }
    // One frame: a fill of colour, the present and the frame's end.
    static void frame(uint16_t colour)
    {
        const GrBackend &b = *gl_backend_get();
        b.fill_rect(0, 0, 320, 240, colour);
        ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        gl_renderer_render_thread_frame_boundary();
    }
    static pt_stats stats()
    {
        pt_stats s{};
        pt_get_stats(&s);
        return s;
    }
    // The window's centre pixel, read after the queue has presented
    // everything (the present thread's context draws into the window).
    static std::vector<uint8_t> window_centre(bool present_thread)
    {
        int w = 0, h = 0;
        SDL_GetWindowSizeInPixels(g_glr.win, &w, &h);
        std::vector<uint8_t> px(4);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(present_thread ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(GlPresentThread, StartsWithTheRenderThreadAndPresentsEveryFrameThroughTheSlots)
{
    const std::string printed = start(3);
    if (!gl_renderer_present_thread_active())
        GTEST_SKIP() << "this context cannot share the window with a second thread: " << printed;
    EXPECT_NE(printed.find("velmorant: present thread on (3 slots)\n"), std::string::npos) << printed;
    for (int f = 0; f < 6; ++f)
        frame(static_cast<uint16_t>(0x001F << (f % 3 * 5)));
    gl_renderer_render_thread_sync("test");
    pt_drain();
    // The render thread leaves out a present that fell behind; every other
    // one reaches the window through a slot.
    const uint64_t shown = g_rth.presents - g_rth.presents_stale;
    const pt_stats s = stats();
    EXPECT_EQ(s.slots, 3);
    EXPECT_EQ(s.submits, shown);
    EXPECT_EQ(s.presents, shown);
    EXPECT_GE(shown, 3u);
    char json[4096];
    ASSERT_GT(gl_renderer_render_thread_json(json, sizeof json), 0);
    const std::string want = "\"present_thread\":{\"active\":1,\"slots\":3,\"submits\":" + std::to_string(shown) +
                             ",\"presents\":" + std::to_string(shown) + ",";
    EXPECT_NE(std::string(json).find(want), std::string::npos) << json;
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    GLint draw = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    EXPECT_EQ(draw, 0) << "framebuffer 0 is the window again";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_glpt.pts_fbo[i], 0u) << i;
}

// The slot's picture is the window's: a frame drawn with the present thread
// shows the same pixel as one swapped on the render thread itself.
TEST_F(GlPresentThread, TheSlotHoldsThePictureTheWindowWouldHave)
{
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    frame(0x7C00);
    gl_renderer_render_thread_sync("test");
    const std::vector<uint8_t> direct = window_centre(false);
    gl_renderer_render_thread_stop();
    start(2);
    if (!gl_renderer_present_thread_active())
        GTEST_SKIP() << "no present thread on this context";
    frame(0x7C00);
    gl_renderer_render_thread_sync("test");
    // Framebuffer 0 stands for the current slot: the last frame is in the
    // slot before it, so draw the frame again into the new one.
    frame(0x7C00);
    gl_renderer_render_thread_sync("test");
    pt_drain();
    const int slot = pt_current();
    ASSERT_GE(slot, 0);
    std::vector<uint8_t> px(4);
    g_glep.p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, g_glpt.pts_fbo[(slot + 1) % 2]);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(g_glpt.pts_w[0] / 2, g_glpt.pts_h[0] / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(px[0], direct[0]);
    EXPECT_EQ(px[1], direct[1]);
    EXPECT_EQ(px[2], direct[2]);
}

// The hold copies the window before each swap: with the present thread the
// window is the current slot, read through its colour attachment, so the
// copy leaves no GL error behind for later error checks to trip over.
TEST_F(GlPresentThread, TheHoldCopiesTheSlotWithoutAGlError)
{
    while (glGetError() != GL_NO_ERROR) {
    }
    start(2);
    if (!gl_renderer_present_thread_active())
        GTEST_SKIP() << "no present thread on this context";
    for (int f = 0; f < 3; ++f)
        frame(0x03E0);
    gl_renderer_render_thread_sync("test");
    pt_drain();
    gl_renderer_render_thread_stop();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    int w = 0, h = 0;
    EXPECT_EQ(hold_kind(&w, &h), 1) << "the hold kept a window copy";
}

TEST_F(GlPresentThread, AResizedWindowRemakesTheNextSlotAtTheNewSize)
{
    start(2);
    if (!gl_renderer_present_thread_active())
        GTEST_SKIP() << "no present thread on this context";
    frame(0x03E0);
    frame(0x03E0);
    gl_renderer_render_thread_sync("test");
    pt_drain();
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(g_glr.win, &w, &h);
    const int slot = pt_current();
    EXPECT_EQ(g_glpt.pts_w[slot], w);
    EXPECT_EQ(g_glpt.pts_h[slot], h);
    const uint32_t gen = g_glpt.pts_gen[slot];
    SDL_SetWindowSize(g_glr.win, w + 32, h + 16);
    int nw = 0, nh = 0;
    SDL_GetWindowSizeInPixels(g_glr.win, &nw, &nh);
    if (nw == w && nh == h)
        GTEST_SKIP() << "this video driver keeps the window's size";
    frame(0x03E0);
    gl_renderer_render_thread_sync("test");
    pt_drain();
    EXPECT_EQ(g_glpt.pts_gen[slot], gen + 1) << "re-made once";
    EXPECT_EQ(g_glpt.pts_w[slot], nw);
    EXPECT_EQ(g_glpt.pts_h[slot], nh);
    EXPECT_EQ(stats().presents, 3u) << "the present side copied the re-made slot too";
    SDL_SetWindowSize(g_glr.win, w, h);
}

// The window's buffers are re-made by the driver on a resize: only the
// present thread may have the window current, the render side draws on a
// hidden surface of its own, and sizes changing under running frames
// leave every slot whole.
TEST_F(GlPresentThread, TheRenderSideIsNeverCurrentOnTheWindowAndResizesUnderRunningFramesAreSafe)
{
    start(3);
    if (!gl_renderer_present_thread_active())
        GTEST_SKIP() << "no present thread on this context";
    ASSERT_NE(g_glpt.render_surface, nullptr);
    EXPECT_NE(g_glpt.render_surface, g_glr.win);
    EXPECT_EQ(gl_pt_render_window(), g_glpt.render_surface);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(g_glr.win, &w, &h);
    for (int f = 0; f < 24; ++f) {
        SDL_SetWindowSize(g_glr.win, w + f % 4 * 24, h + f % 3 * 16);
        frame(static_cast<uint16_t>(0x001F << (f % 3 * 5)));
    }
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), g_glpt.render_surface) << "exclusive access takes the hidden surface too";
    pt_drain();
    EXPECT_EQ(stats().presents, stats().submits);
    SDL_SetWindowSize(g_glr.win, w, h);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(g_glpt.render_surface, nullptr);
    EXPECT_EQ(gl_pt_render_window(), g_glr.win);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), g_glr.win);
}

TEST_F(GlPresentThread, WithoutTheRequestSwapsStayOnTheRenderThread)
{
    gl_renderer_set_present_thread(0, 3);
    testing::internal::CaptureStdout();
    const int started = gl_renderer_render_thread_start(2);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(printed.find("present thread"), std::string::npos) << printed;
    frame(0x1F);
    gl_renderer_render_thread_sync("test");
    char json[4096];
    gl_renderer_render_thread_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"present_thread\":{\"active\":0,"), std::string::npos) << json;
}

TEST_F(GlPresentThread, WithoutSyncObjectsTheSwapStaysAndTheReasonIsPrinted)
{
    const auto fence = g_glep.p_glFenceSync;
    g_glep.p_glFenceSync = nullptr;
    const std::string printed = start(3);
    g_glep.p_glFenceSync = fence;
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_NE(printed.find("velmorant: present thread: no sync objects; swaps stay on the render thread\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(gl_renderer_render_thread_active(), 1) << "the render thread runs regardless";
}

// Where the present thread's queue cannot start (here another queue runs
// already: there is one per process), the start says so, the renderer's
// context goes back onto the window and the swaps stay on the render
// thread.
class GlPresentThreadRefused : public GlBackendTest {
protected:
    void TearDown() override
    {
        gl_renderer_render_thread_stop();
        pt_stop(); // the other queue
        gl_renderer_set_present_thread(0, 3);
        gr_install(nullptr, GR_SOFTWARE);
        GlBackendTest::TearDown();
    }
    static int no_context(void *, int) { return 1; }
    static uint64_t no_present(void *, int, uint64_t) { return 0; }
};

TEST_F(GlPresentThreadRefused, AStartThatFailsLeavesTheSwapsOnTheRenderThread)
{
    pt_config other{};
    other.slots = 2;
    other.ctx_cb = no_context;
    other.present = no_present;
    ASSERT_EQ(pt_start(&other), 1);
    gr_install(&GL_BACKEND, GR_OPENGL);
    gl_renderer_set_present_thread(1, 3);
    testing::internal::CaptureStdout();
    const int started = gl_renderer_render_thread_start(2);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_EQ(started, 1);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_NE(printed.find("velmorant: present thread: start failed; swaps stay on the render thread\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(g_glpt.ctx, nullptr) << "the shared context is gone";
    EXPECT_EQ(g_glpt.render_surface, nullptr) << "so is the hidden surface";
    EXPECT_EQ(gl_pt_render_window(), g_glr.win) << "the render thread draws on the window";
    const GrBackend &b = *gl_backend_get();
    b.fill_rect(0, 0, 16, 16, 0x7FFF);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(b.vram_read(3, 3), 0x7FFF);
    EXPECT_EQ(SDL_GL_GetCurrentWindow(), g_glr.win) << "access came back on the window";
}

} // namespace
