// The GPU device core's module state, shared by its files (reset, ports,
// GP1, display side, GP0 decode, gr_* layer): the register state, the
// settings chosen from outside, and the counters and diagnostics. Nothing
// outside the GPU includes this except its tests.
#pragma once
#include "gp0_decode.h"
#include "gpu_display.h"
#include "gpu_state.h"
#include "gr_dispatch.h"
#include "core/base/diag_ring.h"

#include <stdint.h>

#include <type_traits>

// The GPU's register state: the fields its save-state section holds, under
// the names of that section, and the rectangle flip bits of the draw mode.
// Single-bit fields hold 0 or 1; 16-bit fields are paired so that the struct
// has no padding.
struct GpuState {
    // ---- Draw mode (GP0 E1, textured primitives, E2-E6) ----
    int32_t texpage_x;         // page X in 64-pixel units, 0-15
    int32_t texpage_y;         // page Y in 256-line units, 0-1
    int32_t semi_transparency; // blend mode 0-3
    int32_t texpage_colors;    // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t dither_enabled;
    int32_t draw_to_display;
    int32_t texture_disable;
    // GP1 0x09 bit 0: only while it is set do GP0 E1 bit 11 and a textured
    // polygon's page attribute reach texture_disable (GPUSTAT bit 15).
    // Not part of the save-state section.
    int32_t texture_disable_allowed;
    // GP0 E1 bits 12-13: textured rectangles walk their texels backwards in
    // X or Y. Not shown in GPUSTAT, untouched by polygon page attributes.
    int32_t texrect_flip_x, texrect_flip_y;
    int32_t set_mask_bit;         // force bit 15 on written pixels
    int32_t check_mask_bit;       // keep pixels whose bit 15 is set
    uint32_t texture_window_value; // raw 20-bit GP0 E2 word
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom; // inclusive
    int32_t draw_offset_x, draw_offset_y;

    // ---- Display (GP1) ----
    int32_t interlace_field;
    int32_t reverse_flag;  // GP1 0x08 bit 7, GPUSTAT bit 14
    int32_t hres2;         // 368-pixel mode, GPUSTAT bit 16
    int32_t hres1;         // horizontal resolution code 0-3
    int32_t vres;          // 480-line mode
    int32_t video_mode;    // 0 NTSC, 1 PAL
    int32_t display_depth; // 0 15-bit, 1 24-bit
    int32_t vertical_interlace;
    int32_t display_disabled;
    int32_t irq1_flag;     // GPU interrupt request, GPUSTAT bit 24
    int32_t dma_direction; // 0-3
    int32_t lcf;           // toggled once per vblank
    int32_t display_area_x, display_area_y; // display origin in VRAM
    int32_t h_display_x1, h_display_x2;     // video clocks, 12 bits each
    int32_t v_display_y1, v_display_y2;     // scanlines, 10 bits each
    uint32_t gpuread_latch;

    // ---- GP0 port ----
    int32_t gp0_state; // a GP0_* port mode
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_collected, gp0_words_needed;
    uint32_t gp0_next_source_addr; // guest address of the next GP0 word
    uint32_t gp0_cmd_source_addr;  // guest address of the current command's word 0

    // ---- Polylines ----
    uint16_t polyline_color;  // RGB555 of the current colour
    uint16_t polyline_prev_c; // colour of the previous vertex
    int32_t polyline_prev_x, polyline_prev_y; // previous vertex, offset added
    int32_t polyline_semi_trans;
    int32_t polyline_has_prev; // position in the polyline, 0-3
    // The same two colours at 8 bits per channel (0x00BBGGRR), for the
    // rasterizer. Not part of the save-state section: after a restore in
    // the middle of a polyline its segments fall back to the 5-bit colours.
    uint32_t polyline_color24, polyline_prev_c24;

    // ---- VRAM transfers (0 sizes already widened to 1024 / 512) ----
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
    int32_t vram_write_remaining; // words still expected
    int32_t vram_read_active;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;

    // ---- 24-bit display path ----
    uint32_t d24_upload_x1;   // right edge of wide 24-bit uploads
    int32_t d24_present_hold; // vblanks to hold the 24-bit present
    int32_t d24_present_skip;
    uint32_t d24_prev_disp_h; // last non-empty vertical range height
};

static_assert(std::has_unique_object_representations_v<GpuState>, "the register state has no padding");

// Idle port, no transfer, default draw mode, display off over the
// standard NTSC ranges, NTSC.
constexpr GpuState gpu_power_on_state()
{
    GpuState s{};
    s.display_disabled = 1;
    s.h_display_x1 = 512;
    s.h_display_x2 = 3072;
    s.v_display_y1 = 16;
    s.v_display_y2 = 256;
    s.gp0_next_source_addr = 0xFFFFFFFFu;
    s.gp0_cmd_source_addr = 0xFFFFFFFFu;
    return s;
}

// What start-up, the widescreen configuration, the mod runtime and the
// debug server choose; no reset touches it.
struct GpuConfig {
    int32_t power_on_video_mode; // 1 PAL
    // The widescreen layer's host background arena.
    uint32_t bg2d_host_base;  // host background packet arena
    uint32_t bg2d_host_size;
    // Triangle preparation switches.
    int32_t texture_correction_enabled;
    int32_t native_wide_projection_correction;
    int32_t render_projective;
    int32_t render_scope; // bit 0: a projective scope of a mod render pass is open
    // Diagnostics the debug server switches on: the primitive census, and
    // the shaded-quad capture (bit 0 arms it).
    int32_t census_on;
    uint32_t sq_cap_armed;
};

using GpuCensusRing = DiagRing<WsCensusRecord, GP0_CENSUS_CAPACITY>;
using GpuDownloadRing = DiagRing<GpuDownloadRecord, 256>;

constexpr int32_t kGpuDrawOffsetMinNone = 0x7FFFFFFF;
constexpr int32_t kGpuDrawOffsetMaxNone = -2147483647;
constexpr uint8_t kGpuSplitAgeNever = 255;

// Counters, trackers and diagnostics, outside the saved state: a GPU reset
// leaves them (but for the poll count and the split-screen trace); power-on
// clears them.
struct GpuStats {
    // ---- Counters ----
    uint64_t gp0_write_count;        // every GP0 word
    uint32_t gp0_opcode_count[256];  // per command byte
    uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
    // Words of GP0 0x1F and 0xF0-0xFE, and undefined GP1 commands: carried
    // out as no-operations (0x1F only sets the interrupt flag); the first of
    // each is logged.
    uint64_t gp0_ignored_count, gp1_ignored_count;
    bool gp0_ignored_logged, gp1_ignored_logged;
    int32_t gpustat_poll_count; // GPUSTAT reads since the last vblank

    // ---- Display X origins most recently programmed, oldest first ----
    uint32_t ws_fb_base[4];
    int32_t ws_fb_n;

    // ---- Frame marks (read by the widescreen predicates) ----
    uint32_t bg_phase_frame;   // frame the phase belongs to
    uint32_t bg_phase_over;    // a Gouraud polygon was drawn this frame

    // ---- Split screen: which halves the drawing areas of a frame covered ----
    GpuSplitTrace split_trace_this;
    uint16_t split_recent_display_w, split_recent_display_h;
    // Frames since a half was last seen; 255 never, or not since the size changed.
    uint8_t split_recent_left_age, split_recent_right_age;

    // ---- Draw-offset Y of this frame (the last frame's are exported) ----
    int32_t doff_min_this, doff_max_this;
    uint32_t doff_cnt_this;

    // ---- Primitive census: its ring, allocated on first use ----
    GpuCensusRing *census;

    // ---- Shaded-quad capture (armed in GpuConfig) ----
    uint32_t sq_cap_count; // 0..32
    SqCapRecord sq_cap_buf[32];

    // ---- Transfer histories ----
    // The first 128 uploads since power-on, and the record being filled
    // (-1 none).
    GpuUploadRecord a0_history[128];
    int32_t a0_history_count;
    int32_t a0_capture_slot;
    // The newest 256 downloads, and the slot of the one being filled.
    GpuDownloadRing c0_history;
    int32_t c0_capture_slot;

    // ---- Triangle preparation ----
    // [0] calls, [1] weights applied, [2] switch off, [3] source unknown,
    // [4] a vertex without usable depth.
    uint64_t texcorr[5];
    uint64_t native_wide_projection_vertices;
};

// The values meaning "nothing seen yet".
constexpr void gpu_stats_mark_unseen(GpuStats &s)
{
    s.doff_min_this = kGpuDrawOffsetMinNone;
    s.doff_max_this = kGpuDrawOffsetMaxNone;
    s.split_recent_left_age = kGpuSplitAgeNever;
    s.split_recent_right_age = kGpuSplitAgeNever;
    s.a0_capture_slot = -1;
    s.c0_capture_slot = -1;
}

constexpr GpuStats gpu_stats_power_on()
{
    GpuStats s{};
    gpu_stats_mark_unseen(s);
    return s;
}

// The gr_* layer: the active table and what it remembers for the
// texture-replacement session.
struct GrDispatchState {
    const GrBackend *table;
    int32_t effective; // the GR_* number the table answers for
    // The renderers that offer tables for OpenGL and Vulkan; start-up
    // registers them. A provider answers null while it cannot draw.
    GrBackendProvider providers[GR_VULKAN + 1];
    uint32_t hd_texture_window; // the last texture window
    int32_t hd_semi;            // the last blend enable
    int32_t hd_perspective;     // the next triangle has valid weights
};

extern GpuState g_gpu;
extern GpuConfig g_gpu_config;
extern GpuStats g_gpu_stats;
extern GrDispatchState g_gr;

// Clears the statistics (power-on), releasing the census ring.
void gpu_stats_reset(void);
