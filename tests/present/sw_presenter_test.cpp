// The software presenter on an SDL software renderer: a 24-bit movie frame
// uploaded the way the movie decoder's output is (packed RGB rows through
// GP0 0xA0) and a 15-bit frame through the screen colour model, read back
// from the rendered surface.
#include "gpu_test_support.h"

#include "gpu/gpu_screen.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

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

} // namespace
