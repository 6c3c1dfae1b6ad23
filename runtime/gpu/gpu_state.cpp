// The GPU's register state and VRAM, its power-on and reset, and the views
// of both that host code and diagnostics read.
#include "gpu_state.h"

#include "gpu_ports.h"
#include "gpu_vram_dirty.h"
#include "gr_dispatch.h"
#include "core/time/video_timing.h"

#include <cstring>

extern "C" {
alignas(64) uint16_t vram[GPU_VRAM_PIXELS];

int32_t texpage_x = 0, texpage_y = 0, semi_transparency = 0, texpage_colors = 0;
int32_t dither_enabled = 0, draw_to_display = 0, texture_disable = 0;
int32_t set_mask_bit = 0, check_mask_bit = 0;
uint32_t texture_window_value = 0;
int32_t draw_area_left = 0, draw_area_top = 0, draw_area_right = 0, draw_area_bottom = 0;
int32_t draw_offset_x = 0, draw_offset_y = 0;

int32_t interlace_field = 0, reverse_flag = 0, hres2 = 0, hres1 = 0, vres = 0, video_mode = 0;
int32_t display_depth = 0, vertical_interlace = 0, display_disabled = 1;
int32_t irq1_flag = 0, dma_direction = 0, lcf = 0;
int32_t display_area_x = 0, display_area_y = 0;
int32_t h_display_x1 = 512, h_display_x2 = 3072;
int32_t v_display_y1 = 16, v_display_y2 = 256;
uint32_t gpuread_latch = 0;

int32_t gp0_state = GP0_IDLE;
uint32_t gp0_cmd_buf[16] = {};
int32_t gp0_words_collected = 0, gp0_words_needed = 0;
uint32_t gp0_next_source_addr = 0xFFFFFFFFu;
uint32_t gp0_cmd_source_addr = 0xFFFFFFFFu;

uint16_t polyline_color = 0, polyline_prev_c = 0;
int32_t polyline_prev_x = 0, polyline_prev_y = 0, polyline_semi_trans = 0, polyline_has_prev = 0;

uint16_t vram_write_x = 0, vram_write_y = 0, vram_write_w = 0, vram_write_h = 0, vram_write_col = 0,
         vram_write_row = 0;
int32_t vram_write_remaining = 0;
int32_t vram_read_active = 0;
uint16_t vram_read_x = 0, vram_read_y = 0, vram_read_w = 0, vram_read_h = 0, vram_read_col = 0, vram_read_row = 0;

uint64_t gp0_write_count = 0;
uint32_t gp0_opcode_count[256] = {};
uint64_t gp0_nop_count = 0, gp0_fill_count = 0, gp0_draw_count = 0, gp0_env_count = 0, gp0_copy_count = 0;
int32_t gpustat_poll_count = 0;
uint64_t g_pollhack_vblank_count = 0;
uint64_t gp0_ignored_count = 0, gp1_ignored_count = 0;

uint32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;

uint32_t s_d24_upload_x1 = 0;
int32_t s_d24_present_hold = 0;
int32_t s_d24_present_skip = 0;
uint32_t s_d24_prev_disp_h = 0;
}

namespace {

int32_t s_power_on_video_mode = 0; // 1 PAL; a reset leaves it alone

void select_video_mode(int pal)
{
    video_mode = pal ? 1 : 0;
    psx_video_timing_set_pal(video_mode);
}

// An upload cut short by the reset is closed in the backend before the
// backend is re-initialised and the port forgets it.
void close_open_upload()
{
    if (gp0_state == GP0_CPU_TO_VRAM)
        gr_vram_upload_set_open(0);
}

void reset_port()
{
    gp0_state = GP0_IDLE;
    gp0_words_collected = 0;
    gp0_words_needed = 0;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
    gp0_next_source_addr = 0xFFFFFFFFu;
    gp0_cmd_source_addr = 0xFFFFFFFFu;
}

void reset_transfers()
{
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = polyline_semi_trans = polyline_has_prev = 0;
    vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
    vram_read_active = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
}

void reset_draw_mode()
{
    texpage_x = texpage_y = semi_transparency = texpage_colors = 0;
    dither_enabled = 0;
    gr_set_dither(0);
    draw_to_display = set_mask_bit = check_mask_bit = 0;
    interlace_field = reverse_flag = texture_disable = 0;
    draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
    gpu_display_reset_split_trace();
    draw_offset_x = draw_offset_y = 0;
    texture_window_value = 0;
}

void reset_display()
{
    hres2 = hres1 = vres = 0;
    select_video_mode(0);
    display_depth = vertical_interlace = 0;
    display_disabled = 1;
    irq1_flag = dma_direction = lcf = 0;
    display_area_x = display_area_y = 0;
    h_display_x1 = 512;
    h_display_x2 = 3072;
    v_display_y1 = 16;
    v_display_y2 = 256;
    gpuread_latch = 0;
    gpustat_poll_count = 0;
}

void reset_24bit_path()
{
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 0;
    s_d24_present_skip = 0;
    s_d24_prev_disp_h = 0;
}

} // namespace

extern "C" {

void gpu_init(void)
{
    gpu_reset_state(1);
    select_video_mode(s_power_on_video_mode);
}

// Counters, the frame-buffer list and the power-on standard survive.
void gpu_reset_state(int clear_vram)
{
    close_open_upload();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    reset_port();
    reset_transfers();
    reset_draw_mode();
    reset_display();
    reset_24bit_path();
}

void gpu_set_power_on_video_mode(int pal)
{
    s_power_on_video_mode = pal != 0;
    select_video_mode(s_power_on_video_mode);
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
    out[0] = draw_area_left;
    out[1] = draw_area_top;
    out[2] = draw_area_right;
    out[3] = draw_area_bottom;
    out[4] = draw_offset_x;
    out[5] = draw_offset_y;
}

uint32_t gpu_get_opcode_count(uint32_t opcode)
{
    return gp0_opcode_count[opcode & 0xFF];
}

uint64_t gpu_get_gp0_count(void)
{
    return gp0_write_count;
}

void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy)
{
    if (nop)
        *nop = gp0_nop_count;
    if (fill)
        *fill = gp0_fill_count;
    if (draw)
        *draw = gp0_draw_count;
    if (env)
        *env = gp0_env_count;
    if (copy)
        *copy = gp0_copy_count;
}
}
