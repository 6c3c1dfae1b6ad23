// The render-pass state shared by the transaction engine, the pairs and the
// guest-access policy of the mod render-pass unit.
#pragma once
#include "render_pass.h"

// Transaction kinds: a render pass, a local view, stereo eyes 0 and 1 and
// local-pair eyes 2 and 3.
enum { kTxnRenderPass = -1, kTxnLocalView = -2 };
// Readiness types: render pass, stereo, local view, local pair.
enum { kReadyPass = 0, kReadyStereo = 1, kReadyLocalView = 2, kReadyLocalPair = 3 };
constexpr int kTraceSubStages = 29;

struct RenderPassSession {
    RenderPassStats stats;
    RenderPassAttempt attempt;
    RenderStereoStats stereo;
    char abort_detail[kRenderPassAbortDetailBytes];
    CPUState *running_cpu;
    int nesting, device_read_fault, watchdog_fired, local_scope, open_generation, abort_armed;
    uint32_t plan_period;
    uint64_t plan_serial;
    struct {
        int valid;
        uint64_t plan_serial, guest_cycle, store_count;
    } restored;
    struct {
        int eye;
        int open[kTraceSubStages];
        uint64_t start[kTraceSubStages];
    } trace;
    uint64_t leaks_at_begin;
    uint64_t watchdog_limit;
    int verify; // -1 until read
    // Pairs.
    int pair_busy, capture_only, capture_pair, baseline_ready, baseline_reuse; // reuse: -1 until read
    const char *pair_reason;
};

RenderPassSession &render_pass_session();
const PsxRenderPassHost &render_pass_host();
uint64_t render_pass_ticks();
double render_pass_ms_per_tick();
// One transaction of mode (see above); 1 when it committed.
int render_transaction(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback, void *user,
                       int mode);
uint32_t render_transaction_status(int type);
// The console checkpoint: the full form copies RAM, scratchpad and the
// cache table; the short form (after a full save with the same RAM and DMA
// sizes) saves only the GPU and GTE checkpoints. Save false on failure.
bool render_pass_checkpoint_save(CPUState *cpu, bool short_form);
void render_pass_checkpoint_restore(CPUState *cpu);
// A refused device read during a pass: noted, and the running guest call
// abandoned when the abort is armed.
void render_pass_device_read_refused(uint32_t phys, uint32_t size);
// The stereo part of the session reset.
void render_pair_reset_session();
