// The GPU's register and port state, shared by the files of the GPU module
// (ports, GP1, command decode, display side) and by the renderers and the
// snapshot. Single-bit fields hold 0 or 1; everything runs on the emulation
// thread.
#pragma once
#include <stdint.h>

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_VRAM_PIXELS (GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT)
#define GPU_VRAM_BYTES (GPU_VRAM_PIXELS * 2)

// GP0 port modes.
enum {
    GP0_IDLE = 0,
    GP0_COLLECTING = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_FLAT_POLYLINE = 3,
    GP0_SHADED_POLYLINE = 4,
};

extern "C" {
// 1024 x 512 pixels, pixel (x, y) at y * 1024 + x: red bits 0-4, green 5-9,
// blue 10-14, bit 15 the mask bit. Lent to the active backend at every reset.
extern uint16_t vram[GPU_VRAM_PIXELS];

// ---- Draw mode (GP0 E1, textured primitives, E6) ----
extern int32_t texpage_x;         // page X in 64-pixel units, 0-15
extern int32_t texpage_y;         // page Y in 256-line units, 0-1
extern int32_t semi_transparency; // blend mode 0-3
extern int32_t texpage_colors;    // 0 4-bit, 1 8-bit, 2 15-bit
extern int32_t dither_enabled;
extern int32_t draw_to_display;
extern int32_t texture_disable;
extern int32_t set_mask_bit;   // force bit 15 on written pixels
extern int32_t check_mask_bit; // keep pixels whose bit 15 is set
extern uint32_t texture_window_value; // raw 20-bit GP0 E2 word
extern int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom; // inclusive
extern int32_t draw_offset_x, draw_offset_y;

// ---- Display (GP1) ----
extern int32_t interlace_field;
extern int32_t reverse_flag; // GP1 0x08 bit 7, GPUSTAT bit 14
extern int32_t hres2;        // 368-pixel mode, GPUSTAT bit 16
extern int32_t hres1;        // horizontal resolution code 0-3
extern int32_t vres;         // 480-line mode
extern int32_t video_mode;   // 0 NTSC, 1 PAL
extern int32_t display_depth; // 0 15-bit, 1 24-bit
extern int32_t vertical_interlace;
extern int32_t display_disabled;
extern int32_t irq1_flag;     // GPU interrupt request, GPUSTAT bit 24
extern int32_t dma_direction; // 0-3
extern int32_t lcf;           // toggled once per vblank
extern int32_t display_area_x, display_area_y;   // display origin in VRAM
extern int32_t h_display_x1, h_display_x2;       // video clocks, 12 bits each
extern int32_t v_display_y1, v_display_y2;       // scanlines, 10 bits each
extern uint32_t gpuread_latch;

// ---- GP0 port ----
extern int32_t gp0_state;
extern uint32_t gp0_cmd_buf[16];
extern int32_t gp0_words_collected, gp0_words_needed;
extern uint32_t gp0_next_source_addr; // guest address of the next GP0 word
extern uint32_t gp0_cmd_source_addr;  // guest address of the current command's word 0

// ---- Polylines ----
extern uint16_t polyline_color;  // RGB555 of the current colour
extern uint16_t polyline_prev_c; // colour of the previous vertex
extern int32_t polyline_prev_x, polyline_prev_y; // previous vertex, offset added
extern int32_t polyline_semi_trans;
extern int32_t polyline_has_prev; // position in the polyline, 0-3

// ---- VRAM transfers (0 sizes already widened to 1024 / 512) ----
extern uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
extern int32_t vram_write_remaining; // words still expected
extern int32_t vram_read_active;
extern uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

// ---- Counters (never reset) ----
extern uint64_t gp0_write_count;
extern uint32_t gp0_opcode_count[256];
extern uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
extern int32_t gpustat_poll_count; // GPUSTAT reads since the last vblank
extern uint64_t g_pollhack_vblank_count;
// Words of GP0 0x1F and 0xF0-0xFE, and undefined GP1 commands: carried out
// as no-operations (0x1F only sets the interrupt flag).
extern uint64_t gp0_ignored_count, gp1_ignored_count;

// ---- Display X origins most recently programmed, oldest first ----
extern uint32_t ws_fb_base[4];
extern int32_t ws_fb_n;

// ---- 24-bit display path ----
extern uint32_t s_d24_upload_x1;    // right edge of wide 24-bit uploads
extern int32_t s_d24_present_hold;  // vblanks to hold the 24-bit present
extern int32_t s_d24_present_skip;
extern uint32_t s_d24_prev_disp_h;  // last non-empty vertical range height
}
