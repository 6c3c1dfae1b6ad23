// The present roads over the software GPU: exactly one road per vblank, one
// blank present per display-off period, the ring entries, the adaptive
// display aspect, the 24-bit cutover, the composition buffer and the
// placement of composed frames in the software presenter.
#include "gpu_test_support.h"

#include "core/exec/report_hooks.h"
#include "gpu/gpu_screen.h"
#include "host/startup/console_wiring.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> s_calls;
int s_window_w = 0, s_window_h = 0;
bool s_gl_vram_ok = true;
uint32_t s_mdec_last_active = 1000; // vblanks since the decoder last ran

void note(const std::string &call)
{
    s_calls.push_back(call);
}

PresentHostHooks road_hooks()
{
    PresentHostHooks h = {};
    h.gl_present_blank = [] { note("gl_blank"); };
    h.vk_present_blank = [] { note("vk_blank"); };
    h.gl_present_vram = [](int, int, int w, int ht, int, int box) {
        note("gl_vram " + std::to_string(w) + "x" + std::to_string(ht) + " box" + std::to_string(box));
        return s_gl_vram_ok ? 1 : 0;
    };
    h.gl_present = [](const PresentGlFrame *f) {
        note("gl_present " + std::to_string(f->width) + "x" + std::to_string(f->height));
    };
    h.vk_present_vram = [](int, int, int w, int ht, int, int) {
        note("vk_vram " + std::to_string(w) + "x" + std::to_string(ht));
    };
    h.gl_set_interpolation_suspended = [](int) {};
    h.gl_present_wide_fbo = [](int, int, int, int) {
        note("gl_wide");
        return 0;
    };
    h.gl_sync_cpu = [] { note("gl_sync_cpu"); };
    h.window_exists = [] { return 1; };
    h.window_size = [](int *w, int *ht) {
        *w = s_window_w;
        *ht = s_window_h;
    };
    h.gl_set_display_aspect = [](int num, int den) {
        note("gl_aspect " + std::to_string(num) + ":" + std::to_string(den));
    };
    h.widescreen_projection = [] { note("ws_refresh"); };
    return h;
}

int mdec_recent(uint32_t frames)
{
    return s_mdec_last_active < frames ? 1 : 0;
}

class PresentRoadsTest : public gpu_test::GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        s_calls.clear();
        s_gl_vram_ok = true;
        s_mdec_last_active = 1000;
        const PresentHostHooks hooks = road_hooks();
        present_host_hooks_install(&hooks);
        PsxReportHooks report = {};
        report.mdec_recently_active = mdec_recent;
        psx_report_hooks_install(&report);
        configure([](PresentSettings &) {});
    }
    void TearDown() override
    {
        present_host_hooks_install(nullptr);
        psx_console_wire(); // the hooks start-up installs
        present_configure(PresentSettings{});
        present_session_reset();
        GpuTest::TearDown();
    }

    template <class Edit> static void configure(Edit edit)
    {
        PresentSettings s;
        s.gl_active = true; // the roads are observed through the renderer hooks
        edit(s);
        present_configure(s);
        present_session_reset();
    }

    // A 320-wide display at the VRAM origin, on.
    static void display_on(uint32_t depth_bit = 0)
    {
        gp1(0x08000001u | depth_bit);
        gp1(0x05000000u);
        gp1(0x03000000u);
    }
    static void display_off() { gp1(0x03000001u); }

    static int count(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &c : s_calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }

    static PresentRingEntry newest()
    {
        PresentRingEntry e{};
        EXPECT_EQ(present_ring_get(present_ring_total() - 1, &e), 1);
        return e;
    }
};

TEST_F(PresentRoadsTest, ADisplayThatStaysOffIsPresentedBlankOnce)
{
    display_off();
    const uint64_t before = present_ring_total();
    for (int i = 0; i < 60; ++i)
        present_display_frame();
    EXPECT_EQ(count("gl_blank"), 1);
    EXPECT_EQ(present_ring_total() - before, 60u) << "every vblank is in the ring";
    EXPECT_EQ(newest().kind, 0);

    s_force_present_after_load = true; // a state load
    present_display_frame();
    present_display_frame();
    EXPECT_EQ(count("gl_blank"), 2);

    display_on();
    present_display_frame();
    display_off();
    present_display_frame();
    EXPECT_EQ(count("gl_blank"), 3) << "a new display-off period";
}

TEST_F(PresentRoadsTest, ExactlyOneRoadPerVblank)
{
    display_on();
    present_display_frame();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"gl_vram 320x240 box0"}));
    EXPECT_EQ(newest().kind, 3);
    EXPECT_EQ(newest().width, 320);
    EXPECT_EQ(newest().rows, 240);

    s_calls.clear();
    s_gl_vram_ok = false; // the direct road fails: the frame is composed on the CPU
    present_display_frame();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"gl_vram 320x240 box0", "gl_present 320x240"}));

    s_calls.clear();
    configure([](PresentSettings &s) {
        s.gl_active = false;
        s.vk_active = true;
    });
    present_display_frame();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"vk_vram 320x240"}));

    s_calls.clear();
    configure([](PresentSettings &s) { s.gl_active = false; });
    present_display_frame(); // the software road, with no renderer: nothing reaches a renderer hook
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(PresentRoadsTest, AFailedWideRenderFallsBackToTheCanonicalImage)
{
    PresentHostHooks wide = road_hooks();
    wide.ws_native_wide_active = [] { return 1; };
    wide.ws_native_wide_extra = [] { return 64; };
    present_host_hooks_install(&wide);
    display_on();
    present_display_frame();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"gl_wide", "gl_sync_cpu", "gl_present 320x240"}));
    PresentRingEntry e = newest();
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.fallback, 1);
    EXPECT_EQ(e.present_width, 320);

    configure([](PresentSettings &s) { s.gl_active = false; });
    present_display_frame(); // the software backend has no wide picture to give
    e = newest();
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.fallback, 1);
}

// The renderer's VRAM surface holds 15-bit pixels: a 24-bit frame is
// composed on the CPU and handed over as an image, boxed at 4:3.
TEST_F(PresentRoadsTest, A24BitFrameIsPresentedNative43)
{
    display_on(0x10);
    present_display_frame();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"gl_present 320x240"}));
    EXPECT_EQ(newest().kind, 1);
}

TEST_F(PresentRoadsTest, TheAdaptiveAspectFollowsTheWindowShape)
{
    struct Case {
        int w, h, num, den;
    };
    const Case cases[] = {
        {1920, 1080, 16, 9}, {2560, 1080, 16, 9}, {1000, 760, 4, 3}, {1280, 800, 8, 5}, {1280, 960, 4, 3},
    };
    configure([](PresentSettings &s) { s.ws_adaptive_view = true; });
    for (const Case &c : cases) {
        s_window_w = c.w;
        s_window_h = c.h;
        present_display_aspect_vblank();
        EXPECT_EQ(present_aspect_num(), c.num) << c.w << "x" << c.h;
        EXPECT_EQ(present_aspect_den(), c.den) << c.w << "x" << c.h;
        EXPECT_EQ(present_logical_width(), c.num * 480 / c.den);
    }
    s_calls.clear();
    present_display_aspect_vblank();
    EXPECT_TRUE(s_calls.empty()) << "an unchanged aspect is not set again";
    s_window_w = 1920;
    s_window_h = 1080;
    present_display_aspect_vblank();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"gl_aspect 16:9", "ws_refresh"}));
}

TEST_F(PresentRoadsTest, TheAspectStaysWhenTheAdaptiveViewIsOff)
{
    s_window_w = 1920;
    s_window_h = 1080;
    present_display_aspect_vblank();
    EXPECT_EQ(present_aspect_num(), 4);
    EXPECT_EQ(present_aspect_den(), 3);
}

// A 24-bit display whose band starts with white rows, staged a vblank at a
// time.
struct Depth24Staging {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(320 * 240);
    GpuDisplayInfo info{};

    explicit Depth24Staging(void (*display_on)(uint32_t))
    {
        display_on(0x10);
        gpu_get_display_info(&info);
        for (int i = 0; i < 320 * 16; ++i)
            vram[i] = 0x7FFF;
    }

    // The next vblank's staged frame is black.
    bool staged_black()
    {
        depth24_cutover_tick(true);
        pixels.assign(pixels.size(), 0x12345678u);
        depth24_stage_scanout(&info, pixels.data(), 320);
        return pixels[5] == 0xFF000000u && pixels[320 * 3 + 100] == 0xFF000000u;
    }
};

TEST_F(PresentRoadsTest, AMovieAfterAPauseInDecodingShowsTwoBlackFrames)
{
    Depth24Staging d(display_on);
    const auto staged_black = [&] { return d.staged_black(); };
    depth24_cutover_tick(true); // no decoding yet
    s_mdec_last_active = 0;     // a movie starts after a long pause
    EXPECT_TRUE(staged_black());
    EXPECT_TRUE(staged_black());
    EXPECT_FALSE(staged_black());

    // A movie that restarts within 30 vblanks, before a gap was seen.
    s_mdec_last_active = 10;
    depth24_cutover_tick(true);
    s_mdec_last_active = 0;
    EXPECT_FALSE(staged_black());
}

// A state loaded onto a 24-bit display is a movie already playing: neither
// the blanking of the picture before the load nor a new one follows.
TEST_F(PresentRoadsTest, AStateLoadEndsTheMovieCutover)
{
    Depth24Staging d(display_on);
    depth24_cutover_tick(true); // a pause in decoding
    s_mdec_last_active = 0;
    EXPECT_TRUE(d.staged_black());
    depth24_cutover_after_state_load(true);
    EXPECT_FALSE(d.staged_black());
    EXPECT_FALSE(d.staged_black());

    s_mdec_last_active = 1000;
    depth24_cutover_tick(true); // paused again, then loaded: decoding resumes
    depth24_cutover_after_state_load(true);
    s_mdec_last_active = 0;
    EXPECT_FALSE(d.staged_black());
}

TEST(PresentBuffer, GrowsToTheFrameAndReportsAFailedAllocation)
{
    EXPECT_TRUE(ensure_sdl_pixel_buf_capacity(640ull * 480 * 16));
    EXPECT_GE(sdl_pixel_buf_capacity(), 640ull * 480 * 16);
    const uint64_t kept = sdl_pixel_buf_capacity();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ensure_sdl_pixel_buf_capacity(1ull << 62));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: failed to allocate " + std::to_string(1ull << 62) + " present pixels\n");
    EXPECT_EQ(sdl_pixel_buf_capacity(), kept) << "the old buffer is kept";
}

TEST(SwPresentPlacement, DestinationRectangles)
{
    struct Case {
        int rows;
        bool box43;
        int scale, logical_w;
        SwRect want;
    };
    const Case cases[] = {
        {240, true, 1, 640, {0, 0, 640, 480}},
        {224, true, 1, 640, {0, 16, 640, 448}},
        {480, true, 1, 640, {0, 0, 640, 480}},
        {224, false, 1, 640, {0, 0, 640, 480}}, // no box: the whole logical area
        {240, true, 2, 1706, {213, 0, 1280, 960}},
        {240, false, 2, 1706, {0, 0, 1706, 960}},
        {1, true, 1, 640, {0, 239, 640, 2}},
    };
    for (const Case &c : cases) {
        const SwRect d = sw_present_destination(c.rows, c.box43, c.scale, c.logical_w);
        EXPECT_EQ(d.x, c.want.x) << c.rows << " " << c.box43 << " " << c.scale;
        EXPECT_EQ(d.y, c.want.y) << c.rows << " " << c.box43 << " " << c.scale;
        EXPECT_EQ(d.w, c.want.w) << c.rows << " " << c.box43 << " " << c.scale;
        EXPECT_EQ(d.h, c.want.h) << c.rows << " " << c.box43 << " " << c.scale;
    }
}

} // namespace
