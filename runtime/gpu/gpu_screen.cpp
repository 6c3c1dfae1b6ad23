// The displayed picture for host code. In 24-bit mode a VRAM row holds
// packed red, green, blue bytes: pixel i of a row shown from column x0 is
// at byte 2 * x0 + 3 * i of its 2,048-byte row, and a pixel whose bytes
// would run past the row is not shown. 15-bit pixels pass through the
// screen colour table, built lazily for the configured screen kind.
#include "gpu_screen.h"

#include "gpu_internal.h"
#include "core/base/psx_env.h"

#include <algorithm>

namespace {

constexpr uint32_t kRowBytes = GPU_VRAM_WIDTH * 2;
constexpr uint32_t kLastStart = kRowBytes - 2; // a start byte no pixel fits after
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kMinBlankWidth = 8;

// The colour model: the configured kind and its table (null: plain
// expansion), built on the first 15-bit pixel after a kind change.
struct ScreenColour {
    uint32_t kind_cfg;
    bool table_built;
    uint8_t *table;
};

ScreenColour s_screen = {SCREEN_RAW, false, nullptr};

const uint8_t *vram_row(const uint16_t *image, uint32_t row)
{
    return reinterpret_cast<const uint8_t *>(image + (row & (GPU_VRAM_HEIGHT - 1)) * GPU_VRAM_WIDTH);
}

uint32_t argb(uint32_t r, uint32_t g, uint32_t b)
{
    return kOpaqueBlack | r << 16 | g << 8 | b;
}

// count ARGB pixels of a 24-bit row shown from column x0; those that do not
// fit in the row are black.
void convert_row(const uint8_t *row, uint32_t x0, uint32_t *out, uint32_t count)
{
    const uint32_t start = (2 * x0) & (kRowBytes - 2);
    const uint32_t fit = start == kLastStart ? 0 : (kRowBytes - 3 - start) / 3 + 1;
    const uint32_t n = std::min(fit, count);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *p = row + start + 3 * i;
        out[i] = argb(p[0], p[1], p[2]);
    }
    std::fill(out + n, out + count, kOpaqueBlack);
}

// Blanks columns from the trailing margin (or from where the frame's
// uploads end, when that is sooner) to the end of the picture rows.
void blank_trailing_columns(const GpuDisplayInfo &info, uint32_t *out, uint32_t width, uint32_t margin, uint32_t rows)
{
    if (!margin || margin >= width || width < kMinBlankWidth || !rows)
        return;
    const uint32_t limit = gpu_depth24_rgb_limit(static_cast<uint32_t>(info.x), width);
    const uint32_t start = limit > 0 && limit < width ? std::min(limit, width - margin) : width - margin;
    for (uint32_t j = 0; j < rows; ++j) {
        uint32_t *line = out + static_cast<size_t>(info.top + static_cast<int32_t>(j)) * width;
        std::fill(line + start, line + width, kOpaqueBlack);
    }
}

void rebuild_screen_table()
{
    color_lut_destroy(s_screen.table);
    s_screen.table = nullptr;
    int32_t kind = static_cast<int32_t>(s_screen.kind_cfg);
    screen_kind_from_name(psx_env_text("PSX_SCREEN"), &kind);
    if (kind != SCREEN_RAW) {
        const ColorLutParams params = {kind, -1.0, 0};
        s_screen.table = color_lut_create(&params);
        if (color_lut_is_passthrough(s_screen.table)) {
            color_lut_destroy(s_screen.table);
            s_screen.table = nullptr;
        }
    }
    s_screen.table_built = true;
}

const uint8_t *screen_table()
{
    if (!s_screen.table_built)
        rebuild_screen_table();
    return s_screen.table;
}

} // namespace

extern "C" {

int gpu_display_is_depth24(void)
{
    return g_gpu.display_depth & 1;
}

void gpu_depth24_on_savestate_loaded(void)
{
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_present_skip = 0;
}

void gpu_depth24_upload_span_reset(void)
{
    g_gpu.d24_upload_x1 = 0;
}

uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t limit)
{
    if (!limit || !gpu_display_is_depth24())
        return limit;
    const int64_t d = static_cast<int64_t>(g_gpu.d24_upload_x1) - (x & (GPU_VRAM_WIDTH - 1));
    if (!g_gpu.d24_upload_x1 || d <= 0)
        return 0;
    return std::min(static_cast<uint32_t>(2 * d / 3), limit);
}

int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, uint32_t width, uint32_t trailing_margin)
{
    if (!info || !out || !width || info->frame_height <= 0)
        return 0;
    const uint32_t frame_rows = static_cast<uint32_t>(info->frame_height);
    std::fill(out, out + static_cast<size_t>(frame_rows) * width, kOpaqueBlack);
    if (info->top < 0 || info->top >= info->frame_height || info->height <= 0)
        return 0;
    const uint32_t rows = static_cast<uint32_t>(std::min(info->height, info->frame_height - info->top));
    for (uint32_t j = 0; j < rows; ++j) {
        const uint32_t vram_y = static_cast<uint32_t>(info->y + info->top_clip) + j;
        convert_row(vram_row(vram, vram_y), static_cast<uint32_t>(info->x),
                    out + static_cast<size_t>(static_cast<uint32_t>(info->top) + j) * width, width);
    }
    blank_trailing_columns(*info, out, width, trailing_margin, rows);
    return static_cast<int>(rows);
}

void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t row, uint32_t *out, uint32_t count)
{
    if (!info || !out)
        return;
    convert_row(vram_row(vram, static_cast<uint32_t>(info->y) + row), static_cast<uint32_t>(info->x), out, count);
}

void gpu_display_pixel_rgb_in(const uint16_t *vram_image, const GpuDisplayInfo *info, uint32_t x, uint32_t y,
                              uint8_t *r, uint8_t *g, uint8_t *b)
{
    if (!vram_image || !info || !r || !g || !b)
        return;
    const uint32_t vram_y = y + static_cast<uint32_t>(info->y);
    if (info->depth24) {
        const uint64_t at = 3ull * x + 2ull * (static_cast<uint32_t>(info->x) & (GPU_VRAM_WIDTH - 1));
        const uint8_t *row = vram_row(vram_image, vram_y);
        const bool shown = at <= kRowBytes - 3;
        *r = shown ? row[at] : 0;
        *g = shown ? row[at + 1] : 0;
        *b = shown ? row[at + 2] : 0;
        return;
    }
    const uint32_t column = (x + static_cast<uint32_t>(info->x)) & (GPU_VRAM_WIDTH - 1);
    const uint16_t pixel = vram_image[(vram_y & (GPU_VRAM_HEIGHT - 1)) * GPU_VRAM_WIDTH + column];
    color_lut_map555(screen_table(), pixel, r, g, b);
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b)
{
    gpu_display_pixel_rgb_in(vram, info, x, y, r, g, b);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y)
{
    uint8_t r = 0, g = 0, b = 0;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return argb(r, g, b);
}

void gpu_set_screen_kind(uint32_t kind)
{
    if (kind >= SCREEN_KIND_COUNT)
        kind = SCREEN_RAW;
    if (kind == s_screen.kind_cfg)
        return;
    s_screen.kind_cfg = kind;
    s_screen.table_built = false;
}
}
