// What the emulated GPU asks of the subsystems above it: the presentation
// diagnostics' GPU timeline, the text translation layer (patches re-applied
// after uploads) and the texture-replacement session (told of every VRAM
// change and, while dumping, of drawn textures). Start-up fills the table
// (psx_console_wire); until then nothing is noted and no session exists.
#pragma once
#include "gr_backend.h"

#include <stdint.h>

extern "C" {
// Kinds of GPU timeline notes, with what a and b carry.
enum GpuTimelineKind {
    GPU_TIMELINE_VBLANK = 1,       // a = field
    GPU_TIMELINE_DISPLAY_AREA = 2, // a = X, b = Y
    GPU_TIMELINE_DRAW_AREA = 3,    // a = left, b = top
    GPU_TIMELINE_WALK_START = 4,   // a = head of the linked list
    GPU_TIMELINE_WALK_END = 5,     // a = nodes visited, b = steps
    GPU_TIMELINE_FILL = 9,         // a = x | y << 16, b = w | h << 16
};

// A replacement image for one textured draw, as the session hands it to the
// OpenGL renderer (all zero on a miss). A draw texel (U, V) lies at the
// image position ((U - u) / texel_width, (V - v) / texel_height).
typedef struct GpuHdTextureLease GpuHdTextureLease;
typedef struct GpuHdTextureImage {
    const uint8_t *pixels; // RGBA8 rows; null when the renderer holds the texture already
    uint32_t width, height, stride;
    uint64_t key;        // the image's identity
    uint64_t generation; // the session's at acquisition
    int32_t u, v;
    uint32_t texel_width, texel_height;
    uint32_t kind; // 1 and 5 numeric-PNG, 2 and 3 one part, 4 composed
    GpuHdTextureLease *lease;
} GpuHdTextureImage;

typedef struct GpuHostHooks {
    void (*timeline_note)(int kind, int a, int b); // a GpuTimelineKind
    // A CPU-to-VRAM upload of the rectangle landed.
    void (*text_upload)(int x, int y, int w, int h);

    // ---- Texture-replacement session ----
    int (*hd_active)(void);       // a session with replacements or dumping exists
    int (*hd_dump_enabled)(void); // a session exists and dumps textures
    void (*hd_set_vram)(const uint16_t *vram);
    // Re-points the VRAM the session reads, nothing else: the OpenGL
    // renderer hands VRAM between the emulation and render threads.
    void (*hd_bind_vram)(const uint16_t *vram);
    void (*hd_invalidate)(int x, int y, int w, int h);
    void (*hd_begin_upload)(int x, int y, int w, int h);
    void (*hd_track_upload)(int x, int y, int w, int h);
    void (*hd_begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
    void (*hd_end_copy)(void);
    void (*hd_observe_draw)(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                            uint32_t texture_window, int semi);
    // The OpenGL renderer's textured draw: a replacement image (1) or a
    // miss (0, image zero); every image is released after the draw.
    int (*hd_acquire_gl_draw)(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                              uint32_t texture_window, int semi, GpuHdTextureImage *image);
    void (*hd_release_image)(GpuHdTextureImage *image);
    void (*hd_note_applied)(void);
    void (*hd_note_gl_cache)(int evicted); // 0 a texture made, 1 one deleted
    // VRAM came back from a save state: tracking rebuilt from it.
    void (*hd_restage)(void);
    // While 1, draws of generated frames dump no textures.
    void (*hd_suppress_dumps)(int flag);
} GpuHostHooks;

extern GpuHostHooks g_gpu_host;

// Puts every non-null entry of hooks into the table; null restores the
// answers of absent subsystems.
void gpu_host_hooks_install(const GpuHostHooks *hooks);
}
