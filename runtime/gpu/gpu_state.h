// VRAM, its size and the GP0 port modes, shared by the GPU module, the
// software rasterizer and the renderers, and the one GPU counter the debug
// server reads by name. The register state itself is the GPU's own
// (gpu_internal.h). Everything runs on the emulation thread.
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

// Substitute vblanks raised by the GPUSTAT poll fallback (never reset).
extern uint64_t g_pollhack_vblank_count;
}
