// The state of the render-pass transaction shared by its units: the open
// transaction, the backup of the pass rectangle, the journal of writes
// outside it, the verification images and the refusal switch. Fields carry
// the renderer's state names without "s_". Nothing outside the render unit
// includes this except its tests.
#pragma once
#include "gl_coherence.h"
#include "gl_render_pass.h"
#include "mods/pass/render_pass_journal.h"

#include <cstddef>
#include <cstdint>

// One GPU journal entry: the internal-resolution and raw copies of a
// journaled rectangle.
struct GlPassJournalEntry {
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0, raw_tex = 0, raw_fbo = 0;
    int hr_w = 0, hr_h = 0, raw_w = 0, raw_h = 0;
};

struct GlPass {
    bool active = false;
    int local = 0;
    int x = 0, y = 0, w = 0, h = 0;

    // ---- Backup ----
    GLuint pb_hr_tex = 0, pb_hr_rb = 0, pb_hr_fbo = 0;
    int pb_hr_w = 0, pb_hr_h = 0;
    GLuint pb_raw_tex = 0, pb_raw_fbo = 0;
    int pb_raw_w = 0, pb_raw_h = 0;
    GLuint pb_wide_tex = 0, pb_wide_rb = 0, pb_wide_fbo = 0;
    int pb_wide_w = 0, pb_wide_h = 0;
    GLuint pb_wide_src = 0;
    uint16_t *pb_cpu = nullptr;
    size_t pb_cpu_cap = 0; // pixels
    vram_dirty_rect pb_cpu_dirty{}, pb_pack_dirty{}, pb_stencil_stale{};
    vram_dirty_rect pb_up_rects[kGlUploadSlots] = {};
    int pb_up_n = 0, pb_gpu_dirty = 0;
    uint64_t pb_present_dirty[kGlPresentDirtyWords] = {};
    int pb_force_present = 0, pb_last_path = 0;
    int pb_last_dx = 0, pb_last_dy = 0, pb_last_dw = 0, pb_last_dh = 0;
    int pb_x = 0, pb_y = 0, pb_w = 0, pb_h = 0, pb_scale = 0;
    int pb_valid = 0;
    uint64_t pb_reused = 0;

    // ---- Journal ----
    RenderPassJournal pj_cpu{};
    GlPassJournalEntry pj[RENDER_PASS_JOURNAL_ENTRIES];
    uint64_t pj_total = 0, leaks = 0;

    // ---- Verification ----
    int verify = -1;
    uint8_t *pv_hr = nullptr;
    size_t pv_hr_cap = 0;
    uint16_t *pv_raw = nullptr;
    size_t pv_raw_cap = 0;
    uint64_t pv_cpu_hash = 0;
    int pv_ok = 0;

    int force_refuse = -1;
    uint64_t allocs = 0, allocs_begin = 0;
    uint64_t present_marks = 0; // kept restores that marked their rectangle
    PassBeginDiag begin_diag{};
};

extern GlPass g_gpass;

// Reads PSX_RENDER_PASS_REFUSE on first use; the refusal switch.
int pass_refuse_switch(void);
// 64-bit FNV-1a over the VRAM's 64-bit words; 0 without VRAM.
uint64_t pass_vram_hash(const uint16_t *vram);
// Flushes both batches and the pending CPU uploads.
void pass_flush_all(void);
