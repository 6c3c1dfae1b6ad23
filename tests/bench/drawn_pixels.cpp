/*
 * Draws are counted by their mask bit, bit 15 of each 16-bit pixel: it is cleared before the draws
 * and counted afterwards. The count and the hash walk the same area of a surface, enlarged by its
 * scale, so they work on 1x VRAM and on the internal-resolution surface alike. The software check
 * compares 1x VRAM first and goes on to the larger surface only if that count is right.
 */
#include "drawn_pixels.h"

#include "bench_runner.h"

#include "core/base/psx_fnv.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"

#include <string>

namespace {

constexpr int kMarkedWidth = 512, kMarkedHeight = 480;

} // namespace

void drawn_clear_marks(uint16_t *vram)
{
    for (int y = 0; y < kMarkedHeight; ++y)
        for (int x = 0; x < kMarkedWidth; ++x)
            vram[y * GPU_VRAM_WIDTH + x] &= 0x7FFF;
}

int64_t drawn_count_marks(const uint16_t *pixels, int width, int scale)
{
    int64_t n = 0;
    // The shift leaves 1 for a marked pixel and 0 otherwise, so the sum is the count.
    for (int y = 0; y < kMarkedHeight * scale; ++y)
        for (int x = 0; x < kMarkedWidth * scale; ++x)
            n += pixels[static_cast<int64_t>(y) * width + x] >> 15;
    return n;
}

uint64_t drawn_picture_hash(const uint16_t *pixels, int width, int scale, uint64_t h)
{
    // Rows are hashed one at a time because the surface may be wider than the area; at scale 1
    // each gives 512 * 2 = 1024 bytes.
    for (int y = 0; y < kMarkedHeight * scale; ++y)
        h = psx_fnv1a64(h, pixels + static_cast<int64_t>(y) * width, sizeof(uint16_t) * kMarkedWidth * scale);
    return h;
}

uint64_t drawn_software_picture(const uint16_t *vram)
{
    const uint64_t h = drawn_picture_hash(vram, GPU_VRAM_WIDTH, 1, PSX_FNV64_START);
    SwRasterTarget hr{};
    return sw_hr_target(&hr) ? drawn_picture_hash(hr.pixels, hr.width, hr.scale, h) : h;
}

bool drawn_expect(benchmark::State &state, const char *surface, int64_t marked, int64_t expected)
{
    expected = bench::expected(expected);
    if (marked == expected)
        return true;
    state.SkipWithError(
        (std::string(surface) + ": " + std::to_string(marked) + " pixels drawn, not " + std::to_string(expected))
            .c_str());
    return false;
}

bool drawn_check_software(benchmark::State &state, const uint16_t *vram, int64_t pixels)
{
    const int scale = SW_BACKEND.scale();
    if (!drawn_expect(state, "1x VRAM", drawn_count_marks(vram, GPU_VRAM_WIDTH, 1), pixels))
        return false;
    if (scale == 1)
        return true;
    SwRasterTarget hr{};
    if (!sw_hr_target(&hr)) {
        state.SkipWithError("no internal-resolution surface");
        return false;
    }
    // Each VRAM pixel covers scale * scale surface pixels: at scale 2, 100 drawn pixels must leave
    // 400 marks.
    return drawn_expect(state, "internal-resolution surface", drawn_count_marks(hr.pixels, hr.width, scale),
                        pixels * scale * scale);
}
