// Coherence between the three forms of VRAM the OpenGL renderer holds: the
// CPU copy (the emulated GPU's words), the surfaces drawn at the internal
// scale, and the 1x textures (raw words sampled by textured primitives, and
// the RGBA8 staging of uploads). CPU writes are queued as rectangles and
// uploaded lazily; GPU-drawn areas are packed into raw words before they are
// sampled and read back into the CPU copy only when the CPU side needs them.
// Nothing outside the render unit includes this except its tests.
#pragma once
#include "gl_api.h"
#include "gl_vram.h"

#include <cstdint>

// An inclusive VRAM rectangle and whether it holds anything.
struct vram_dirty_rect {
    int32_t x0, y0, x1, y1;
    int32_t valid;
};

// The 24-bit scan-out band whose uploads were skipped.
struct GlDepth24Band {
    int32_t x0, y0, x1, y1;
    uint8_t valid;
};

constexpr int kGlUploadSlots = 16;
constexpr int kGlCohRingSize = 65536;
constexpr int kGlPresentDirtyWords = 32;

// Journal kinds.
enum GlCohKind {
    GL_COH_FLUSH = 1,
    GL_COH_FILL = 2,
    GL_COH_COPY_SRC = 3,
    GL_COH_COPY = 4,
    GL_COH_DRAW = 5,
    GL_COH_PACK = 6,
    GL_COH_ENSURE = 7,
    GL_COH_PRESENT = 8,
    GL_COH_UPLOAD = 9,
    GL_COH_PEEK = 10,
    GL_COH_DIFF = 11,
};

// Upload diagnostics, in order.
enum GlUploadDiag {
    GL_UPDIAG_FLUSHES,
    GL_UPDIAG_RECTS,
    GL_UPDIAG_PIXELS,
    GL_UPDIAG_CONVERT_TICKS,
    GL_UPDIAG_TEXTURE_TICKS,
    GL_UPDIAG_DRAW_TICKS,
    GL_UPDIAG_COUNT
};

struct GlCoherence {
    // ---- Authority: while any is set, GPU drawing leaves the CPU copy current ----
    int32_t cpu_auth_dual;        // every primitive is also drawn into the CPU copy
    int32_t hd_native_authority;  // the CPU copy is exact; packing uploads it
    int32_t depth24_skip_up;      // uploads of the 24-bit scan-out band are skipped

    // Drawing that bypasses CPU authority (render passes, frame-generation replays).
    int32_t pass_active;
    int32_t fg_drawing;

    // ---- Dirty records ----
    vram_dirty_rect pack_dirty;     // drawn on the GPU since the last pack
    vram_dirty_rect cpu_dirty;      // drawn on the GPU since the last readback
    int32_t gpu_dirty;              // the GPU holds pixels the CPU copy lacks
    vram_dirty_rect stencil_stale;  // drawn above 1x; the mask stencil may need a rebuild
    GlDepth24Band d24_skip_fb;

    // ---- Upload queue ----
    vram_dirty_rect up_rects[kGlUploadSlots];
    int32_t up_nrects;

    // ---- Present-dirty map: word n rows 16n.., bit k columns 16k.. ----
    uint64_t present_dirty[kGlPresentDirtyWords];
    uint64_t probe_dirty_marks;

    // ---- Journal ----
    uint64_t coh_seq;
    uint64_t rt_up_diag[GL_UPDIAG_COUNT];
    GLuint raw_pbo;
};

extern GlCoherence g_glc;
extern gl_coh_event g_gl_coh_ring[kGlCohRingSize];

// Batch-flush sites of the calls made by the coherence code.
enum GlFlushSite {
    GL_FLUSH_SITE_UPLOAD = 1,
    GL_FLUSH_SITE_PACK_SAMPLE = 2,
    GL_FLUSH_SITE_READBACK = 3,
    GL_FLUSH_SITE_FILL = 4,
    GL_FLUSH_SITE_COPY = 5,
    GL_FLUSH_SITE_STATE = 6,
    GL_FLUSH_SITE_DISPLAY = 7,
};

// Draws and empties the flat and the textured batch, noting the site.
void gl_flush_batches(int site);

// Whether the GL raster path is usable.
bool gl_raster_usable(void);
// Whether GPU drawing leaves the CPU copy current (an authority flag is set).
bool gl_cpu_copy_authoritative(void);

// Context creation: nothing dirty, the present map full, all of VRAM queued.
void gl_coherence_reset_for_context(void);

// ---- Records ----
void rect_grow(vram_dirty_rect *r, int x0, int y0, int x1, int y1);
// Clamps to VRAM and grows r when the rest is not empty.
void rect_add(vram_dirty_rect *r, int x0, int y0, int x1, int y1);
// Marks an inclusive rectangle in the present-dirty map (without counting).
void present_dirty_mark(int x0, int y0, int x1, int y1);
void coh_log(int kind, int x0, int y0, int x1, int y1);
// Grows the pack record by a GPU-drawn rectangle and, unless the CPU copy is
// authoritative, the readback record and the GPU-dirty flag.
void gl_note_gpu_drawn(int x0, int y0, int x1, int y1);

// ---- Upload, pack, readback ----
void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload(void);
void pack_flush(void);
void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y);
void mark_prim_dirty(const int xs[3], const int ys[3], int n);
void depth24_mark_scanout_band(void);
// The emulated display is in 24-bit colour, as the caller may see it: 0 on
// the render thread, which never reads the emulated GPU's display state
// (the emulation thread writes it meanwhile).
bool depth24_display_here(void);
void ensure_cpu(void);
void depth24_upload_policy(void);

// Grows the skipped 24-bit band by an inclusive rectangle.
void gl_depth24_band_grow(int x0, int y0, int x1, int y1);

// A VRAM rectangle that does not cross the VRAM edge.
struct GlVramSegment {
    int x, y, w, h;
};
// Splits a rectangle that wraps at column 1023 and row 511 (x, y taken
// modulo the VRAM size, w limited to 1024 and h to 512) into up to four
// segments: main, wrapped columns, wrapped rows, corner. The count.
int gl_vram_segments(int x, int y, int w, int h, GlVramSegment out[4]);
