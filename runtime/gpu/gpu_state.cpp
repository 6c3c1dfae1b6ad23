// The GPU's register state and VRAM, its power-on and reset, and the views
// of both that host code and diagnostics read.
#include "gpu_state.h"

#include "gpu_internal.h"
#include "gpu_ports.h"
#include "gpu_vram_dirty.h"
#include "gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

extern "C" {
alignas(64) uint16_t vram[GPU_VRAM_PIXELS];
uint64_t g_pollhack_vblank_count = 0;
}

thread_local GpuPrimColours g_gpu_prim_colours;
GpuState g_gpu = gpu_power_on_state();
GpuConfig g_gpu_config;
constinit GpuStats g_gpu_stats = gpu_stats_power_on();

namespace {

void select_video_mode(int pal)
{
    g_gpu.video_mode = pal ? 1 : 0;
    psx_video_timing_set_pal(g_gpu.video_mode);
}

// An upload cut short by the reset is closed in the backend before the
// backend is re-initialised and the port forgets it.
void close_open_upload()
{
    if (g_gpu.gp0_state == GP0_CPU_TO_VRAM)
        gr_vram_upload_set_open(0);
}

// What the reset tells the backend, the display side and the video timing
// once the registers are back at their power-on values.
void apply_reset_registers()
{
    gr_set_dither(g_gpu.dither_enabled);
    gpu_display_reset_split_trace();
    psx_video_timing_set_pal(g_gpu.video_mode);
    g_gpu_stats.gpustat_poll_count = 0;
}

} // namespace

void gpu_stats_reset(void)
{
    static_assert(std::is_trivially_copyable_v<GpuStats>, "the statistics are cleared byte-wise");
    std::free(g_gpu_stats.census);
    std::memset(&g_gpu_stats, 0, sizeof g_gpu_stats);
    gpu_stats_mark_unseen(g_gpu_stats);
}

extern "C" {

void gpu_init(void)
{
    gpu_stats_reset();
    gpu_reset_state(1);
    select_video_mode(g_gpu_config.power_on_video_mode);
}

// The statistics (but for the poll count, the split-screen trace and the
// widescreen frame history) and the power-on standard survive; the
// widescreen layer also drops its tags, retained decision and movie test.
void gpu_reset_state(int clear_vram)
{
    ws_scene_reset_history();
    close_open_upload();
    if (clear_vram) {
        memory_zero_block(vram, sizeof vram); // what was never drawn stays untouched
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    g_gpu = gpu_power_on_state();
    apply_reset_registers();
    ws_scene_reset_memory();
}

void gpu_set_power_on_video_mode(int pal)
{
    g_gpu_config.power_on_video_mode = pal != 0;
    select_video_mode(g_gpu_config.power_on_video_mode);
}

// ---- VRAM for host code ----
const uint8_t *gpu_get_vram(void)
{
    return reinterpret_cast<const uint8_t *>(vram);
}

uint16_t *gpu_get_vram_ptr(void)
{
    return vram;
}

uint32_t gpu_get_vram_bytes(void)
{
    return GPU_VRAM_BYTES;
}

uint16_t gpu_vram_peek(uint32_t x, uint32_t y)
{
    if (x >= GPU_VRAM_WIDTH || y >= GPU_VRAM_HEIGHT)
        return 0;
    return gr_vram_read(static_cast<int>(x), static_cast<int>(y));
}

// ---- Status for diagnostics ----
void gpu_get_draw_area(int32_t out[6])
{
    out[0] = g_gpu.draw_area_left;
    out[1] = g_gpu.draw_area_top;
    out[2] = g_gpu.draw_area_right;
    out[3] = g_gpu.draw_area_bottom;
    out[4] = g_gpu.draw_offset_x;
    out[5] = g_gpu.draw_offset_y;
}

uint32_t gpu_get_opcode_count(uint32_t opcode)
{
    return g_gpu_stats.gp0_opcode_count[opcode & 0xFF];
}

uint64_t gpu_get_gp0_count(void)
{
    return g_gpu_stats.gp0_write_count;
}

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy)
{
    if (nop)
        *nop = g_gpu_stats.gp0_nop_count;
    if (fill)
        *fill = g_gpu_stats.gp0_fill_count;
    if (draw)
        *draw = g_gpu_stats.gp0_draw_count;
    if (env)
        *env = g_gpu_stats.gp0_env_count;
    if (copy)
        *copy = g_gpu_stats.gp0_copy_count;
}
}
