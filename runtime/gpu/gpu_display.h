// The GPU's display side: the picture the display registers describe, the
// once-per-frame vblank tick and the handshake that runs the host presenter.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct GpuDisplayInfo {
    int32_t x, y;            // display origin in VRAM
    int32_t width;           // visible pixels, at most 640
    int32_t height;          // visible lines
    int32_t frame_height;    // lines a presenter allocates
    int32_t top;             // 24-bit: first frame row of the visible band
    int32_t top_clip;        // 24-bit: VRAM lines skipped above the standard first line
    int32_t screen_offset_y; // vertical centring against the standard range
    int32_t depth24;
    int32_t disabled;
} GpuDisplayInfo;

// Which halves of the display the drawing areas of this frame covered.
typedef struct GpuSplitTrace {
    uint8_t left_seen, right_seen;
    uint16_t display_w, display_h;
} GpuSplitTrace;

// Draw-offset Y statistics of the last frame that set any; the debug server
// reads them by name.
extern int32_t g_doff_min_last, g_doff_max_last;
extern uint32_t g_doff_cnt_last;

void gpu_get_display_info(GpuDisplayInfo *out);
// Frames since the left and the right half of a vertical split were last
// drawn (255: never, or not since the display size changed); either may be
// null.
void gpu_split_recent_ages(uint8_t *left, uint8_t *right);
// Every pointer may be null.
void gpu_get_crtc_debug(int32_t *h_x1, int32_t *h_x2, int32_t *v_y1, int32_t *v_y2, int32_t *hres1_out,
                        uint32_t *hres2_out);

// Once per vblank event, after the interrupt module raised line 0.
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(void (*fn)(void));

// ---- Deferred present ----
// Runs a due present at a safe point of the guest.
void gpu_vblank_flush_present(void);
void gpu_vblank_arm_deferred_present(void);
bool gpu_vblank_present_pending(void);
// Drops a present the GPU had deferred (pause, menus, state restores).
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);

// Non-zero on a vblank on which the presenter keeps showing the previous
// picture (a 24-bit display being set up).
int gpu_depth24_present_hold_tick(void);

// Clears the split-screen trace and ages (GPU reset).
void gpu_display_reset_split_trace(void);
}
