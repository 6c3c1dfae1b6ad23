// Frame generation inside the renderer: the frame records the render
// thread fills from the commands it executes, the raw per-draw records of
// triangle draws, the known display buffers, and the generation surfaces.
// Render thread only. Nothing outside the render unit includes this except
// its tests.
#pragma once
#include "gl_api.h"
#include "present/fg/fg_plan.h"

#include <cstdint>

constexpr int kFgRecords = 4;
constexpr int kFgStateWords = 27;

// One recorded frame. Commands lie back to back: u16 kind, u16 ring flags,
// u32 argument bytes, the arguments padded to 4 bytes.
struct GlFgRecord {
    uint8_t *bytes = nullptr;
    uint64_t used = 0, cap = 0;
    uint32_t *offsets = nullptr;
    uint32_t count = 0, off_cap = 0;
    fg_prims prims{};
    int32_t *cmd_prim = nullptr;
    uint32_t cmd_prim_cap = 0;
    int32_t start[kFgStateWords] = {};
    int32_t valid = 0, wide = 0;
    int32_t x = 0, y = 0, w = 0, h = 0; // display rectangle, native VRAM units
    int32_t wide_w = 0, wide_off = 0, scale = 0, linear = 0, force_4_3 = 0;
};

// A triangle draw as recorded for the camera fit (120 bytes).
struct GlFgRaw {
    int32_t draw;  // command index in the record
    uint32_t hash; // identity: the draw's kind and non-position words
    uint32_t src[3];
    int32_t sx[3], sy[3];
    int32_t pos[9];
    int32_t h[3];
    float depth[3];
    int32_t area[4];
};
static_assert(sizeof(GlFgRaw) == 120);

struct GlFgRecords {
    GlFgRecord l[kFgRecords];
    int cur = 0, newer = -1, older = -1, pa = -1, pb = -1;
    int pending = 0; // generated frames are planned on pa and pb
    int partial = 0; // the current frame lost a command
    int flipped = 0; // a present was seen since the records restarted
    int32_t buf[4][4] = {};
    int nbuf = 0, cur_buf = -1;
    GlFgRaw *raw = nullptr;
    uint32_t nraw = 0, rawcap = 0;
    // The one-shot extras of the next triangle as the executor saw them.
    int precise_valid = 0;
    int32_t precise[6] = {};
    int depth_valid = 0;
    float depth[3] = {};
    // Generation surfaces and the held real frame.
    GLuint hr_fbo = 0, hr_tex = 0, hr_rb = 0;
    int hr_S = 0;
    GLuint w_fbo = 0, w_tex = 0, w_rb = 0;
    int w_S = 0, w_w = 0;
    GLuint real_fbo = 0, real_tex = 0;
    int real_w = 0, real_h = 0, real_kept = 0;
    uint64_t flushed = 0, dropped = 0;
};

extern GlFgRecords g_fgr;

// A geometry-source record as the ring carries it (command 38).
struct GlFgSource {
    uint32_t ids[3];
    int32_t xy[6]; // x0, y0, x1, y1, x2, y2
    int32_t pos[9];
    int32_t h[3];
};
static_assert(sizeof(GlFgSource) == 84);

extern "C" {
fg_planner *gl_fg_planner(void);
// One real frame presented by frame generation.
void gl_fg_count_real_present(void);
// Records one executed command while generation is on; src is the pending
// geometry-source record, or null.
void fg_record_command(uint16_t kind, uint16_t flags, uint32_t bytes, const void *payload, const GlFgSource *src);
// All records lose their frames; the current one starts over from the
// current draw state.
void fg_records_restart(void);
// Frees the records' memory, the surfaces and the held real frame.
void fg_records_free(void);
void fg_rotate(void);
void fg_present_real(void);
void fg_trip(const char *reason);
int fg_surfaces_ensure(int wide);
void fg_surface_warm(GLuint fbo);
void fg_blit2(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h);
void fg_surfaces_free(void);
// The renderer's draw state in the records' 27-word order.
void fg_state_capture(int32_t out[kFgStateWords]);
// Puts a captured draw state back, with wide_target (a framebuffer, 0 none)
// as the widescreen target, and clears the next triangle's precision
// extras. The caller flushes pending batches first.
void fg_state_apply(const int32_t state[kFgStateWords], GLuint wide_target);
}
