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

// The 8-bit colours of the primitive the GPU is handing to the renderer.
// The backend slots of Gouraud triangles and of lines carry 5-bit colours;
// the software rasterizer interpolates and dithers in 8 bits, as the
// console does, and takes these instead wherever they reduce to the slot's
// colour. Per thread: draws replayed on a renderer's own thread find none
// and use the 5-bit colours.
struct GpuPrimColours {
    int32_t count;   // colours handed over, 0-3
    uint32_t c24[3]; // 0x00BBGGRR, in the order of the slot's vertices
};
// Local-exec, as the runtime is only ever linked into executables: the
// address is a fixed offset from the thread pointer. The default model for
// an extern thread_local lets the linker turn the add that computes the
// address into a lea, which leaves stale flags under the null check that
// the sanitizer build places on every use.
extern thread_local GpuPrimColours g_gpu_prim_colours [[gnu::tls_model("local-exec")]];

// Colour i of the primitive being drawn, 8 bits per channel: the one the
// GPU handed over when it reduces to c15, else c15 widened.
inline uint32_t gpu_prim_colour24(int i, uint16_t c15)
{
    const GpuPrimColours &p = g_gpu_prim_colours;
    if (i < p.count) {
        const uint32_t c = p.c24[i];
        const uint32_t reduced = ((c >> 3) & 0x1Fu) | ((c >> 6) & 0x3E0u) | ((c >> 9) & 0x7C00u);
        if (reduced == (c15 & 0x7FFFu))
            return c;
    }
    return ((c15 & 0x1Fu) << 3) | ((c15 & 0x3E0u) << 6) | ((c15 & 0x7C00u) << 9);
}

// Hands the colours of one primitive over for the span of a draw call.
class GpuPrimColourScope {
public:
    GpuPrimColourScope(int count, uint32_t c0, uint32_t c1 = 0, uint32_t c2 = 0)
    {
        g_gpu_prim_colours = GpuPrimColours{count, {c0 & 0xFFFFFFu, c1 & 0xFFFFFFu, c2 & 0xFFFFFFu}};
    }
    ~GpuPrimColourScope() { g_gpu_prim_colours.count = 0; }
    GpuPrimColourScope(const GpuPrimColourScope &) = delete;
    GpuPrimColourScope &operator=(const GpuPrimColourScope &) = delete;
};
