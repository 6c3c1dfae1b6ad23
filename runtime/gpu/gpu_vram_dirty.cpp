// VRAM dirty rows. The bitmap is exact only after a clear; until then (and
// after any whole-VRAM event) everything is to be copied.
#include "gpu_vram_dirty.h"

#include "core/base/psx_env.h"

#include <bit>

extern "C" {
int32_t g_psx_vram_dirty_tracking = 0;
}

namespace {

constexpr uint32_t kRows = 512;
constexpr int kWords = 8;

// One bit per row, and whether the bitmap is exact.
struct VramDirtyRows {
    uint64_t mask[kWords];
    uint8_t exact;
};

VramDirtyRows s_dirty = {{}, 1};
PsxEnvSwitch s_verify = PSX_ENV_SWITCH("PSX_NET_VRAM_DIRTY_VERIFY", PSX_ENV_SET_NOT_ZERO);

void fill_mask(uint64_t value)
{
    for (uint64_t &word : s_dirty.mask)
        word = value;
}

bool tracking()
{
    return g_psx_vram_dirty_tracking != 0;
}

void mark_everything()
{
    fill_mask(~0ull);
    s_dirty.exact = 0;
}

void mark_run(uint32_t first, uint32_t count)
{
    if (count >= kRows) {
        mark_everything();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        gpu_vram_dirty_mark_row_impl(first + i);
}

} // namespace

extern "C" {

void gpu_vram_dirty_set_tracking(int on)
{
    fill_mask(on ? ~0ull : 0);
    g_psx_vram_dirty_tracking = on ? 1 : 0;
    s_dirty.exact = on ? 0 : 1;
}

int gpu_vram_dirty_tracking(void)
{
    return tracking() ? 1 : 0;
}

void gpu_vram_dirty_mark_row_impl(uint32_t row)
{
    row &= kRows - 1;
    s_dirty.mask[row >> 6] |= 1ull << (row & 63);
}

void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count)
{
    if (count == 0 || !tracking())
        return;
    mark_run(first, count);
}

// Only the rows matter; x is part of the rectangle callers hand over.
void gpu_vram_dirty_mark_rect(int /*x*/, int y, int w, int h)
{
    if (w <= 0 || h <= 0 || !tracking())
        return;
    mark_run(static_cast<uint32_t>(y), static_cast<uint32_t>(h));
}

void gpu_vram_dirty_mark_all(void)
{
    if (tracking())
        mark_everything();
}

void gpu_vram_dirty_clear(void)
{
    if (!tracking())
        return;
    fill_mask(0);
    s_dirty.exact = 1;
}

int gpu_vram_dirty_any(void)
{
    if (!tracking() || !s_dirty.exact)
        return 1;
    for (uint64_t word : s_dirty.mask)
        if (word)
            return 1;
    return 0;
}

uint32_t gpu_vram_dirty_row_count(void)
{
    if (!tracking() || !s_dirty.exact)
        return kRows;
    uint32_t n = 0;
    for (uint64_t word : s_dirty.mask)
        n += static_cast<uint32_t>(std::popcount(word));
    return n;
}

const uint64_t *gpu_vram_dirty_mask(void)
{
    return s_dirty.mask;
}

int gpu_vram_dirty_verify_enabled(void)
{
    return psx_env_switch(&s_verify);
}
}
