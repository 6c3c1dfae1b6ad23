// The OpenGL render thread inside the renderer: the state the recording
// backend, the executor and the lifecycle share, the opcodes of the ring's
// records and the steps every renderer entry point takes while the thread
// runs. Nothing outside the render unit includes this except its tests.
#pragma once
#include "gpu/gr_backend.h"
#include "rt_ring.h"

#include <cstdint>

// Record opcodes (payload words are 32 bits, little-endian).
enum GlRthOp : uint16_t {
    RTH_SEMI = 1,
    RTH_MASK = 2,
    RTH_TEXWIN = 3,
    RTH_MODULATION = 4,
    RTH_PRECISE = 5,
    RTH_PERSPECTIVE = 6,
    RTH_FILL = 7,
    RTH_COPY = 8,
    RTH_FLAT_TRI = 9,
    RTH_GOURAUD_TRI = 10,
    RTH_TEX_TRI = 11,
    RTH_SHADED_TEX_TRI = 12,
    RTH_FLAT_RECT = 13,
    RTH_TEX_RECT = 14,
    RTH_TEX_RECT_SCALED = 15,
    RTH_LINE = 16,
    RTH_SHADED_LINE = 17,
    RTH_VRAM_WRITE = 18,
    RTH_TRANSFER_IN = 19,
    RTH_DRAW_AREA = 20,
    RTH_DRAW_OFFSET = 21,
    RTH_WIDE_CONFIGURE = 22,
    RTH_WIDE_VIEW = 23,
    RTH_WIDE_TARGET = 24,
    RTH_WIDE_DISABLE = 25,
    RTH_WIDE_CLEAR = 26,
    RTH_WIDE_CLEAR_MARGINS = 27,
    RTH_PROJECTED_TRI = 28,
    RTH_WIDE_RECOVERY = 29,
    RTH_INTERP_SUSPEND = 30,
    RTH_PRESENT_VRAM = 31,
    RTH_PRESENT_WIDE = 32,
    RTH_WS_STATE = 33,
    RTH_PEEK_DEFERRED = 34,
    RTH_DYNRES_STEP = 36,
    RTH_FG_MARKER = 37,
    RTH_FG_SOURCE = 38,
    RTH_DEPTH_TRI = 39,
    RTH_HD_NOTE = 40,
    RTH_DITHER = 41,
    RTH_WIDE_FEEDBACK = 42,
    // The 8-bit colours the emulated GPU hands over for the next draw
    // (count, three 0x00BBGGRR words): they live in a thread-local record
    // of the emulation thread, which the render thread would not see.
    RTH_PRIM_COLOURS = 43,
    // The software rasterizer's upload-open note (0/1), which changes state
    // the render thread owns while it replays.
    RTH_UPLOAD_OPEN = 44,
};

constexpr int kRthPresentHead = 80;   // bytes of the present payload before the images
constexpr int kRthProjectedBytes = 216;

// The on-screen images of the present being replayed, filled from its
// record (OSD, volume, rewind, menu).
struct GlRthOverlay {
    int active = 0, osd_needs_present = 0;
    const uint32_t *pixels[4] = {};
    int w[4] = {}, h[4] = {};
    float slide = 0.0f;
};

struct GlRth {
    uint8_t on = 0;
    // A CPU-to-VRAM upload is open (the table's vram_upload_open): under
    // HD-native authority the renderer then stays off the render thread.
    uint8_t upload_open = 0;
    uint16_t *vram_pub = nullptr, *vram_priv = nullptr;
    int frames = 2; // frames-ahead limit given to the ring

    // Mirrors kept on the emulation thread so that recording never waits.
    int m_scale = 1, m_wide_w = 0, m_wide_off = 0, m_base[4] = {-1, -1, -1, -1}, m_cur = 0;
    int m_area[4] = {0, 0, 1023, 511};
    int e_flat_bd = -1, e_vp_w = -1, e_bg_full = -1; // compositing state last sent

    // Render-thread copies: compositing state and this record's flags.
    int s_flat_bd = 0, s_vp_w = 0, s_bg_full = 0;
    int x_prim = 0, x_tagged = 0, x_backdrop = 0;

    // Nanoseconds the render thread spent in swaps (or handing frames to
    // the present thread).
    uint64_t swap_ns = 0;
    // Presents recorded and skipped as stale; the previous present skipped.
    uint64_t presents = 0, presents_stale = 0;
    bool skipped_last = false;
    GlRthOverlay ov;

    // Real-frame cost measurement.
    int measure_want = 0;
    bool f_open = false, f_taint = false;
    uint64_t f_start = 0, f_idle = 0;
    uint64_t f_paused = 0; // when the real-frame timing was paused; 0 running
    uint64_t costs[6] = {}; // frames, cost, CPU, GPU, GPU frames, dropped
};

extern GlRth g_rth;

extern "C" {
extern const GrBackend GL_RT_BACKEND;

// 1 when the caller must record, 0 when it runs the direct operation.
int rth_record_mode(void);
// Exclusive access for a renderer entry point: while the render thread runs
// and the caller is not on it, drains it, parks it and makes the context
// current here, on the public VRAM copy; held until the next eligible
// frame boundary.
void gl_rth_acquire(const char *reason);
// Records a present (RTH_PRESENT_VRAM with 6 arguments or RTH_PRESENT_WIDE
// with 4) with the on-screen images; 0 when it cannot be reserved.
int rth_record_present(uint16_t opcode, int count, const int32_t *args);
// Records a deferred read-back of a VRAM rectangle into out, which the
// render thread fills when it gets there; 0 (nothing recorded) for a
// rectangle outside VRAM, no destination or no usable GL path.
int rth_record_peek(int x, int y, int w, int h, uint16_t *out);
// The render thread's side of a present record; the presenter's result.
int rth_present_payload(int opcode, const void *payload);
// The executor and the context callback handed to the ring.
void gl_rth_exec(void *ctx, const rt_record_header *header, const void *payload);
int gl_rth_ctx(void *ctx, int acquire);
// Points the renderer's CPU VRAM copy, the software rasterizer's and the
// texture-replacement session's at v.
void gl_rth_bind_vram(uint16_t *v);
// Takes the mirrors from the renderer's real state.
void gl_rth_take_mirrors(void);
// The on-screen image of a kind: from the replayed present's record on the
// render thread, else from the providers. 1 with an image.
int gl_rth_osd_image(int kind, const uint32_t **pixels, int *w, int *h, float *slide);
int gl_rth_osd_needs_present(void);
// Pauses (1) and resumes (0) the real frame's cost timing, so that work
// done meanwhile (a generated frame) is not charged to it. Pausing answers
// 1 while the real frame's GPU timer query runs (no other may begin).
int gl_rth_measure_pause(int pause);
// Runs one operation with a recorded payload as the executor does (the
// replay of recorded frames re-executes through it).
void gl_rth_run(uint16_t opcode, const void *payload, uint32_t bytes);
}

// True while the caller must take exclusive access before touching GL or
// the CPU VRAM copy: the render thread runs, the caller is not on it and
// access is not held.
inline bool gl_rth_must_acquire()
{
    return g_rth.on && !rt_on_render_thread() && !rt_held();
}

// The step at the top of every public renderer entry point.
#define GL_RTH_SYNC(reason)                                                                                            \
    do {                                                                                                               \
        if (gl_rth_must_acquire())                                                                                     \
            gl_rth_acquire(reason);                                                                                    \
    } while (0)
