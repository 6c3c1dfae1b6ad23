// The software road: the displayed picture, as the GPU converts it (24-bit
// frames staged, 15-bit pixels through the screen colour model), in a
// streaming texture drawn into the window's logical 4:3 (or display aspect)
// area.
#include "sw_presenter.h"

#include "vblank_presenter.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_screen.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kTextureWidth = 640;
constexpr int kTextureHeight = 576;
constexpr int kMaxTrailingMargin = 64;

struct SwPresenter {
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::vector<uint32_t> pixels;
    unsigned long long frames = 0;
};

SwPresenter s_presenter;

// The display's rows into the pixel buffer, `width` pixels a row: a 24-bit
// frame staged whole (its band placed in the frame, the trailing columns
// blanked), a 15-bit one pixel by pixel through the screen colour model.
// The rows of the picture, or 0 when they do not fit the buffer.
int compose_rows(const GpuDisplayInfo &d, int width)
{
    uint32_t *out = s_presenter.pixels.data();
    if (d.depth24) {
        if (d.frame_height <= 0 || d.frame_height > kTextureHeight)
            return 0;
        const int margin = std::clamp(present_settings().depth24_trailing_margin, 0, kMaxTrailingMargin);
        gpu_depth24_stage_scanout(&d, out, static_cast<uint32_t>(width), static_cast<uint32_t>(margin));
        return d.frame_height;
    }
    const int rows = std::clamp(d.height, 0, kTextureHeight);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            *out++ = gpu_display_pixel_argb(&d, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return rows;
}

void draw_frame()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    SDL_SetRenderDrawColor(s_presenter.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_presenter.renderer);
    const int width = std::clamp(d.width, 0, kTextureWidth);
    const int height = !d.disabled && width > 0 && d.height > 0 ? compose_rows(d, width) : 0;
    if (height > 0) {
        const SDL_Rect area = {0, 0, width, height};
        SDL_UpdateTexture(s_presenter.texture, &area, s_presenter.pixels.data(), width * 4);
        int logical_w = 0, logical_h = 0;
        SDL_RenderGetLogicalSize(s_presenter.renderer, &logical_w, &logical_h);
        const SDL_Rect dest = {0, 0, logical_w, logical_h};
        SDL_RenderCopy(s_presenter.renderer, s_presenter.texture, &area, &dest);
    }
    SDL_RenderPresent(s_presenter.renderer);
    ++s_presenter.frames;
}

} // namespace

bool sw_presenter_init(SDL_Renderer *renderer, int num, int den)
{
    s_presenter.renderer = renderer;
    s_presenter.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                            kTextureWidth, kTextureHeight);
    if (!s_presenter.texture)
        return false;
    s_presenter.pixels.assign(static_cast<size_t>(kTextureWidth) * kTextureHeight, 0);
    const int height = 480;
    SDL_RenderSetLogicalSize(renderer, std::max(1, num) * height / std::max(1, den), height);
    return true;
}

void sw_presenter_shutdown()
{
    if (s_presenter.texture)
        SDL_DestroyTexture(s_presenter.texture);
    s_presenter = SwPresenter{};
}

unsigned long long sw_presenter_frames()
{
    return s_presenter.frames;
}

void sw_presenter_frame()
{
    if (s_presenter.renderer && s_presenter.texture)
        draw_frame();
}
