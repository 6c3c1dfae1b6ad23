// Video timing of the selected video standard, in guest cycles, and the
// host frame counter.
#pragma once
#include <stdint.h>

extern "C" {
extern uint32_t g_psx_vblank_cycles;   // cycles per frame
extern uint32_t g_psx_hblank_cycles;   // cycles per scanline
#define PSX_HBLANK_CYCLES_MAX 2157u    // the longer scanline of the two standards (PAL's)
extern uint32_t g_psx_lines_per_frame; // scanlines per frame

// Host frame counter: advanced once per vblank by the presenter; the GPU,
// the devices and the diagnostics read it as the frame number.
extern uint64_t s_frame_count;

// Selects PAL (non-zero) or NTSC timing: 1 when the standard changed, 0 when
// it was already selected.
int psx_video_timing_set_pal(int pal);
// 1 while PAL timing is selected.
int psx_video_timing_is_pal(void);
// Counts the changes of standard; the presenter re-times its pacing when it
// moves.
uint32_t psx_video_timing_generation(void);
}
