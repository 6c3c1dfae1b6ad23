// The software road: the display area of VRAM converted to 32-bit pixels in
// a streaming texture and drawn into the window's logical 4:3 (or display
// aspect) area.
#include "sw_presenter.h"

#include "gpu/gpu_ports.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kTextureWidth = 640;
constexpr int kTextureHeight = 576;
constexpr int kVramWidth = 1024;
constexpr int kVramHeight = 512;

struct SwPresenter {
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    std::vector<uint32_t> pixels;
    unsigned long long frames = 0;
};

SwPresenter s_presenter;

uint32_t rgb555_to_xrgb(uint16_t p)
{
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return (r << 19 | (r >> 2) << 16) | (g << 11 | (g >> 2) << 8) | (b << 3 | b >> 2);
}

// One display row of 15-bit pixels, or of 24-bit pixels packed into the
// 16-bit VRAM words, into out.
void convert_row(const uint16_t *vram, const GpuDisplayInfo &d, int row, uint32_t *out)
{
    const int y = (d.y + row) & (kVramHeight - 1);
    const uint16_t *line = vram + y * kVramWidth;
    if (!d.depth24) {
        for (int x = 0; x < d.width; ++x)
            out[x] = rgb555_to_xrgb(line[(d.x + x) & (kVramWidth - 1)]);
        return;
    }
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(line);
    for (int x = 0; x < d.width; ++x) {
        const int at = (d.x * 2 + x * 3) % (kVramWidth * 2);
        const uint32_t r = bytes[at], g = bytes[(at + 1) % (kVramWidth * 2)], b = bytes[(at + 2) % (kVramWidth * 2)];
        out[x] = r << 16 | g << 8 | b;
    }
}

void draw_frame()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    SDL_SetRenderDrawColor(s_presenter.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_presenter.renderer);
    const int width = std::clamp(d.width, 0, kTextureWidth);
    const int height = std::clamp(d.height, 0, kTextureHeight);
    if (!d.disabled && width > 0 && height > 0) {
        const uint16_t *vram = gpu_get_vram_ptr();
        for (int row = 0; row < height; ++row)
            convert_row(vram, d, row, &s_presenter.pixels[static_cast<size_t>(row) * kTextureWidth]);
        const SDL_Rect area = {0, 0, width, height};
        SDL_UpdateTexture(s_presenter.texture, &area, s_presenter.pixels.data(), kTextureWidth * 4);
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
