// The software presenter on an SDL software renderer: a 24-bit movie frame
// uploaded the way the movie decoder's output is (packed RGB rows through
// GP0 0xA0) and a 15-bit frame through the screen colour model, read back
// from the rendered surface.
#include "gpu_test_support.h"
#include "scoped_env.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "gpu/gpu_screen.h"
#include "present/host_timing.h"
#include "present/present_cadence.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/present_shot.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kSurfaceW = 640, kSurfaceH = 480; // the presenter's logical 4:3 area
constexpr int kFrameW = 320, kFrameH = 240;

uint32_t image_rgb(int x, int y)
{
    return static_cast<uint32_t>(x & 0xFF) << 16 | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>((x * 3 + y) & 0xFF);
}

class SwPresenterTest : public gpu_test::GpuTest {
protected:
    void SetUp() override
    {
        GpuTest::SetUp();
        present_cadence_reset();
        g_present_slow_count = 0;
        surface_ = SDL_CreateRGBSurfaceWithFormat(0, kSurfaceW, kSurfaceH, 32, SDL_PIXELFORMAT_RGB888);
        ASSERT_NE(surface_, nullptr) << SDL_GetError();
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        ASSERT_NE(renderer_, nullptr) << SDL_GetError();
        ASSERT_TRUE(sw_presenter_init(renderer_, 4, 3));
    }
    void TearDown() override
    {
        sw_presenter_shutdown();
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (surface_)
            SDL_FreeSurface(surface_);
        present_configure(PresentSettings{});
        present_cadence_reset();
        g_present_slow_count = 0;
        GpuTest::TearDown();
    }

    // The frame pixel (x, y) as presented: the frame fills the logical area
    // at twice its size.
    uint32_t shown(int x, int y) const
    {
        const auto *row = static_cast<const uint8_t *>(surface_->pixels) + (2 * y) * surface_->pitch;
        return reinterpret_cast<const uint32_t *>(row)[2 * x] & 0xFFFFFFu;
    }

    // A 320 x 240 display at the VRAM origin, on.
    static void show_display(uint32_t depth_bit)
    {
        gp1(0x08000001u | depth_bit); // 320 pixels
        gp1(0x05000000u);
        gp1(0x03000000u);
    }

    SDL_Surface *surface_ = nullptr;
    SDL_Renderer *renderer_ = nullptr;
};

TEST_F(SwPresenterTest, A24BitMovieFrameShowsItsRgb)
{
    show_display(0x10);
    // 960 bytes a row: 480 halfwords, uploaded as 240 words per row.
    std::vector<uint8_t> bytes(kFrameW * 3 * kFrameH);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x) {
            const uint32_t rgb = image_rgb(x, y);
            uint8_t *p = &bytes[(y * kFrameW + x) * 3];
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
        }
    gp0({0xA0000000u, 0x00000000u, static_cast<uint32_t>(kFrameH) << 16 | kFrameW * 3 / 2});
    for (size_t i = 0; i < bytes.size(); i += 4)
        gpu_write_gp0(static_cast<uint32_t>(bytes[i]) | bytes[i + 1] << 8 | bytes[i + 2] << 16 |
                      static_cast<uint32_t>(bytes[i + 3]) << 24);
    ASSERT_EQ(g_gpu.d24_upload_x1, 480u);

    sw_presenter_frame();
    const int margin = present_settings().depth24_trailing_margin;
    ASSERT_EQ(margin, 8);
    for (int y = 0; y < kFrameH; y += 7)
        for (int x = 0; x < kFrameW; ++x)
            ASSERT_EQ(shown(x, y), x < kFrameW - margin ? image_rgb(x, y) : 0u) << x << "," << y;
    EXPECT_EQ(sw_presenter_frames(), 1u);
}

TEST_F(SwPresenterTest, FifteenBitFrameGoesThroughTheScreenModel)
{
    show_display(0);
    for (int x = 0; x < kFrameW; ++x)
        set_px(x, 100, 0x7FFF);
    sw_presenter_frame();
    EXPECT_EQ(shown(5, 100), 0xFFFFFFu);
    gpu_set_screen_kind(SCREEN_CRT);
    sw_presenter_frame();
    EXPECT_EQ(shown(5, 100), 0xF6F6F6u) << "the crt model's white";
    gpu_set_screen_kind(SCREEN_RAW);
}

// The frame as a present shot: the renderer's whole output written to a
// PNG file, read back pixel for pixel.
TEST_F(SwPresenterTest, APresentShotHoldsThePresentedFrame)
{
    const test_files::ProgramFolder program; // holds the shots folder
    show_display(0);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            set_px(x, y, static_cast<uint16_t>((x * 31 / kFrameW) | (y * 31 / kFrameH) << 5 | ((x + y) & 31) << 10));
    const std::string name = "sw_shot_" + std::to_string(getpid()) + ".png";
    const std::string path = std::string(present_shot_folder()) + "/" + name;
    std::filesystem::remove(path);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    sw_presenter_frame();
    ASSERT_EQ(present_shot_seq(), seq + 1);
    ASSERT_EQ(present_shot_ok(), 1);

    test_png::Image shot;
    ASSERT_TRUE(test_png::decode(path, shot));
    std::filesystem::remove(path);
    ASSERT_EQ(shot.width, kSurfaceW);
    ASSERT_EQ(shot.height, kSurfaceH);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            ASSERT_EQ(shot.at(2 * x, 2 * y), gpu_display_pixel_argb(&info, x, y) & 0xFFFFFFu) << x << "," << y;
}

// On an output wider than the logical 4:3 area the shot holds the whole
// output: the letterbox bars and the frame between them.
TEST_F(SwPresenterTest, AShotHoldsTheWholeOutputWithItsBars)
{
    const test_files::ProgramFolder program; // holds the shots folder
    sw_presenter_shutdown();
    SDL_Surface *wide = SDL_CreateRGBSurfaceWithFormat(0, 800, 480, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(wide, nullptr);
    SDL_Renderer *r = SDL_CreateSoftwareRenderer(wide);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(sw_presenter_init(r, 4, 3));
    show_display(0);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            set_px(x, y, 0x7FFF);
    const std::string name = "sw_bars_" + std::to_string(getpid()) + ".png";
    const std::string path = std::string(present_shot_folder()) + "/" + name;
    std::filesystem::remove(path);
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    sw_presenter_frame();
    sw_presenter_shutdown();
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(wide);
    test_png::Image shot;
    ASSERT_TRUE(test_png::decode(path, shot));
    std::filesystem::remove(path);
    EXPECT_EQ(shot.width, 800);
    EXPECT_EQ(shot.height, 480);
    EXPECT_EQ(shot.at(40, 240), 0x000000u) << "the left bar";
    EXPECT_EQ(shot.at(400, 240), 0xFFFFFFu);
    EXPECT_EQ(shot.at(760, 240), 0x000000u) << "the right bar";
    ASSERT_TRUE(sw_presenter_init(renderer_, 4, 3)); // the fixture's presenter back
}

TEST_F(SwPresenterTest, AShotThatCannotBeWrittenIsReportedFailed)
{
    const test_files::ProgramFolder program; // holds the shots folder
    show_display(0);
    const std::string name = "sw_taken_" + std::to_string(getpid()) + ".png";
    const std::string path = std::string(present_shot_folder()) + "/" + name;
    FILE *existing = present_shot_create(path.c_str());
    ASSERT_NE(existing, nullptr);
    std::fclose(existing);
    const uint32_t seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    sw_presenter_frame();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u) << "the existing file is left alone";
    std::filesystem::remove(path);
}

// Smoothing on the software road: a new picture after a repeated one is
// shown as the average of the two; with the frame blend switch on as well,
// only smoothing acts.
TEST_F(SwPresenterTest, SmoothingBlendsANewPictureAfterARepeat)
{
    test_support::ScopedEnv blend("PSX_FRAME_BLEND", "1");
    PresentSettings s;
    s.smooth_60fps = true;
    present_configure(s);
    show_display(0);
    const auto frame = [&](uint16_t colour) {
        for (int x = 0; x < kFrameW; ++x)
            set_px(x, 100, colour);
        sw_presenter_frame();
        return shown(7, 100);
    };
    EXPECT_EQ(frame(0x0000), 0x000000u);
    EXPECT_EQ(frame(0x0000), 0x000000u) << "a repeat";
    EXPECT_EQ(frame(0x001F), 0x7F0000u) << "half way to red";
    EXPECT_EQ(frame(0x001F), 0xFF0000u);
    EXPECT_EQ(frame(0x03E0), 0x7F7F00u);
    EXPECT_EQ(frame(0x7C00), 0x0000FFu) << "a new picture right after a new one is not blended";
}

TEST_F(SwPresenterTest, TheFrameBlendAveragesConsecutiveFrames)
{
    test_support::ScopedEnv blend("PSX_FRAME_BLEND", "1");
    show_display(0);
    for (int x = 0; x < kFrameW; ++x)
        set_px(x, 100, 0x7FFF);
    sw_presenter_frame();
    for (int x = 0; x < kFrameW; ++x)
        set_px(x, 100, 0x0000);
    sw_presenter_frame();
    EXPECT_EQ(shown(7, 100), 0x7F7F7Fu);
    sw_presenter_frame();
    EXPECT_EQ(shown(7, 100), 0x000000u);
}

uint64_t s_slow_clock = 0;

// Presents that take more than 250 ms are counted; the third turns vsync
// off where the renderer allows it.
TEST_F(SwPresenterTest, SlowPresentsAreCounted)
{
    HostClockHooks clock{};
    clock.counter = [] { return s_slow_clock += 300000000ull; }; // each read 300 ms later
    clock.frequency = [] { return uint64_t{1000000000}; };
    host_clock_install(&clock);
    show_display(0);
    for (int i = 0; i < 2; ++i)
        sw_presenter_frame();
    EXPECT_EQ(g_present_slow_count, 2u);
    EXPECT_EQ(g_present_vsync_disabled, 0);
    sw_presenter_frame();
    EXPECT_EQ(g_present_slow_count, 3u);
    EXPECT_EQ(g_present_vsync_disabled, 1) << "the third slow present turns vsync off";
    sw_presenter_frame();
    EXPECT_EQ(g_present_slow_count, 3u) << "no longer counted once vsync is off";
    host_clock_install(nullptr);
}

TEST_F(SwPresenterTest, TheLastFrameIsHeldUntilANewSession)
{
    EXPECT_FALSE(sw_present_hold()) << "nothing presented yet";
    show_display(0);
    for (int x = 0; x < kFrameW; ++x)
        set_px(x, 100, 0x001F);
    sw_presenter_frame();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 255, 255);
    SDL_RenderClear(renderer_);
    const unsigned long long frames = sw_presenter_frames();
    EXPECT_TRUE(sw_present_hold());
    EXPECT_EQ(sw_presenter_frames(), frames + 1);
    EXPECT_EQ(shown(7, 100), 0xFF0000u) << "the held frame, not the blue";
    present_session_reset();
    EXPECT_FALSE(sw_present_hold());
}

// A video scale far above what the composition buffer is sized for: the
// frame is composed at the backend's own scale, within the buffer.
TEST_F(SwPresenterTest, AHighVideoScaleComposesWithinTheBuffer)
{
    PresentSettings s;
    s.video_scale = 32;
    present_configure(s);
    gr_set_scale(2);
    show_display(0);
    gp0({0x020000FFu, 0x00280000u, 0x00140140u}); // red rows 40..59, drawn at the backend's scale
    sw_presenter_frame();
    EXPECT_LE(sdl_pixel_buf_capacity(), 640ull * 576 * 16);
    EXPECT_EQ(shown(10, 50), 0xFF0000u);
    gr_set_scale(1);
}

// The save-state menu centred over the picture, the rewind strip slid in
// from the bottom edge by its slide fraction, translucent where its image is.
TEST_F(SwPresenterTest, OverlayPanelsAreDrawnOverThePicture)
{
    static std::vector<uint32_t> menu(640 * 480, 0xFF00FF00u), strip(640 * 176, 0xFF0000FFu);
    static bool menu_open;
    menu_open = false;
    strip[0] = 0x00000000u; // fully transparent: the picture shows through
    PresentHostHooks h{};
    h.rewind_image = [](const uint32_t **px, int *w, int *hh) {
        *px = strip.data();
        *w = 640;
        *hh = 176;
        return 1;
    };
    h.rewind_slide = [] { return 0.5f; };
    h.savestate_menu_image = [](const uint32_t **px, int *w, int *hh) {
        *px = menu_open ? menu.data() : nullptr;
        *w = menu_open ? 640 : 0;
        *hh = menu_open ? 480 : 0;
        return menu_open ? 1 : 0;
    };
    present_host_hooks_install(&h);
    show_display(0);
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            set_px(x, y, 0x001F);
    sw_presenter_frame();
    const auto at = [this](int x, int y) {
        const auto *row = static_cast<const uint8_t *>(surface_->pixels) + y * surface_->pitch;
        return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFFu;
    };
    EXPECT_EQ(at(20, 391), 0xFF0000u) << "the picture above the strip";
    EXPECT_EQ(at(20, 392), 0x0000FFu) << "half of the 176 rows shown";
    EXPECT_EQ(at(0, 392), 0xFF0000u) << "a transparent pixel";
    menu_open = true;
    sw_presenter_frame();
    EXPECT_EQ(at(20, 20), 0x00FF00u);
    EXPECT_EQ(at(600, 470), 0x00FF00u);
    present_host_hooks_install(nullptr);
}

} // namespace
