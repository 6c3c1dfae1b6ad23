// Render-pass transactions: readiness, argument checks, the console
// checkpoint and its exact rollback, the abort of a guest call through the
// core's escape path (refused device read, guest-cycle watchdog), optional
// verification of the rollback, fault accounting with the per-session kill
// switch, and the statistics tools read.
#include "render_pass_internal.h"

#include "plugin_activation.h"
#include "psx_cpu.h"
#include "core/bus/dma_access.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/time/cycle_freeze.h"
#include "core/time/cycles.h"
#include "core/time/icache.h"
#include "core/time/interrupts.h"
#include "core/time/timers.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp.h"
#include "overlay/precise_slice.h"
#include "pass/render_pass_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Both the default and the exclusive upper bound of the environment setting, so
// PSX_RENDER_PASS_WATCHDOG can shorten a pass's cycle allowance but not lengthen it.
constexpr uint64_t kWatchdogCycles = 8000000;
constexpr uint64_t kSpanCycles = 1000000;
// Compared in note_fault with the sum of leaked VRAM writes, watchdog hits and refused device
// reads, not with a number of passes: one pass that leaks eight writes reaches it at once.
constexpr uint32_t kFaultLimit = 8;
constexpr uint64_t kPrintLimit = 4;
constexpr uint64_t kMismatchPrintLimit = 8;
constexpr uint32_t kTraceFlagBaseline = 256;

// Laid out as the arrays that timers_get_snapshot fills. state_hash folds the struct as raw bytes,
// so a field added here enters the verification hash as well.
struct TimerSnapshot {
    uint16_t count[3];
    uint32_t mode[3];
    uint16_t target[3];
    uint32_t toggle[3], frac[3];
};

// The saved console, fields in the order they are saved.
struct RenderPassCheckpoint {
    CPUState cpu;
    uint8_t scratchpad[1024];
    uint32_t icache[PSX_ICACHE_WORDS];
    uint32_t i_stat, i_mask, cycles_since_vblank;
    TimerSnapshot timers;
    uint64_t store_count, mmio_count;
    uint32_t last_store_pc, current_function;
    int32_t dispatch_depth, call_bail;
    // Both sizes double as the key of a full save: the short form is taken when the current RAM
    // and DMA sizes equal them. ram_length is also the byte count copied back on restore.
    uint32_t dma_size, ram_length;
    int32_t call_unit_depth, dma_depth;
    uint32_t dma_channel;
    int32_t host_store_depth;
    uint32_t dma_address, dma_block_control, dma_initiator_pc;
    uint32_t interp_active;
    int32_t exec_phase, precise;
    uint32_t safe_resume_pc;
    DirtyRamLdDelay load_delay;
    int32_t native_depth;
    uint32_t native_in_progress;
    void (*flush_hook)(void);
    // Kept as opaque bytes for an exact restore; context_of decodes a copy when single fields have
    // to be compared.
    PsxModFunctionEntryContext context;
    uint32_t host_call_depth;
    PSXModRenderPose pose;
    uint32_t span_start, span_end;
};

// Heap copies kept from one transaction to the next. The RAM copy can grow; the DMA buffer is
// allocated once, and a section that later outgrows it makes the checkpoint fail.
struct CheckpointBuffers {
    uint8_t *ram = nullptr;
    uint32_t ram_capacity = 0;
    uint8_t *dma = nullptr;
    uint32_t dma_allocated = 0;
    // Set by the first full save and not cleared afterwards. It tells the short form that s_ckpt
    // and the buffers hold a complete console to fall back on.
    bool full_saved = false;
};

// Gives the fields whose zero already has a meaning another start value: eye 0 is the left eye, so
// -1 means none, and 0 in verify or baseline_reuse means switched off, so -1 means the environment
// has not been read.
RenderPassSession power_on_session()
{
    RenderPassSession s{};
    s.stereo.current_eye = -1;
    s.trace.eye = -1;
    s.plan_period = 2;
    s.verify = -1;
    s.baseline_reuse = -1;
    return s;
}

RenderPassSession s_session = power_on_session();
PsxRenderPassHost s_host{};
// There is one checkpoint slot, so transactions cannot nest: a second save would overwrite the
// state the first must return to. render_transaction_status answers 6 while one is running.
RenderPassCheckpoint s_ckpt{};
CheckpointBuffers s_buf;
const char *s_ckpt_failure = nullptr;
// The cycle deferral recorded when the freeze began. nesting_describe subtracts it from the live
// value to report what an aborted call left behind.
uint32_t s_freeze_defer = 0;
bool s_watchdog_read = false;
// Not cleared by the session reset, so the four watchdog reports are a limit for the whole
// process, unlike the counters in stats.
uint64_t s_watchdog_prints = 0;

RenderPassSession &S()
{
    return s_session;
}

// Modes 0 and 1 are the stereo eyes, 2 and 3 the local-pair eyes. In both pairs mode & 1 gives the
// side, so mode 3 is the right eye, index 1.
bool eye_mode(int mode)
{
    return mode >= 0 && mode <= 3;
}

int ready_type(int mode)
{
    if (mode == kTxnRenderPass)
        return kReadyPass;
    if (mode == kTxnLocalView)
        return kReadyLocalView;
    return mode >= 2 ? kReadyLocalPair : kReadyStereo;
}

// The fallback decides what a missing host entry means: 1 keeps a renderer check at "not ready", 0
// reads a session flag as inactive, and 1 for a checkpoint save counts as success.
int call_or(int (*fn)(void), int fallback)
{
    return fn ? fn() : fallback;
}

// Copies the bytes out rather than casting the pointer, which avoids alignment and aliasing
// trouble. The byte array must be at least as large as ModHookContext.
VelmorantV4::ModHookContext context_of(const PsxModFunctionEntryContext &c)
{
    VelmorantV4::ModHookContext m{};
    std::memcpy(&m, c.bytes, sizeof(m));
    return m;
}

// ---- Checkpoint ----
void native_nesting(int *depth, uint32_t *in_progress)
{
    *depth = 0;
    *in_progress = 0;
    if (s_host.native_nesting_get)
        s_host.native_nesting_get(depth, in_progress);
}

// restore_nesting_words is the mirror of this list. A word added to one must be added to the
// other, or a rollback leaves it as the pass left it.
void save_nesting_words(RenderPassCheckpoint &c)
{
    c.call_unit_depth = g_call_unit_depth;
    c.dma_depth = g_dma_exec_depth;
    c.dma_channel = g_dma_cur_ch;
    c.host_store_depth = g_host_store_depth;
    c.dma_address = g_dma_cur_madr;
    c.dma_block_control = g_dma_cur_bcr;
    c.dma_initiator_pc = g_dma_initiator_pc;
    c.interp_active = static_cast<uint32_t>(g_dirty_interp_active);
    c.exec_phase = g_exec_phase;
    c.precise = g_precise_mode;
    c.safe_resume_pc = g_dirty_safe_resume_pc;
}

// Expects s_buf.ram to hold ram_length bytes and s_buf.dma to hold dma_size bytes;
// checkpoint_save_impl arranges both before calling. It overwrites the previous checkpoint in
// place.
void save_full(CPUState *cpu, uint32_t ram_length, uint32_t dma_size)
{
    RenderPassCheckpoint &c = s_ckpt;
    c.cpu = *cpu;
    c.ram_length = ram_length;
    std::memcpy(s_buf.ram, memory_get_ram_ptr(), ram_length);
    std::memcpy(c.scratchpad, memory_get_scratchpad_ptr(), sizeof(c.scratchpad));
    std::memcpy(c.icache, g_psx_icache_tv, sizeof(c.icache));
    c.i_stat = i_stat;
    c.i_mask = i_mask;
    c.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    TimerSnapshot &t = c.timers;
    timers_get_snapshot(t.count, t.mode, t.target, t.toggle, t.frac);
    c.dma_size = dma_size;
    if (dma_size && s_host.dma_section_save)
        s_host.dma_section_save(s_buf.dma);
    c.store_count = g_guest_store_count;
    c.mmio_count = g_mmio_access_count;
    c.last_store_pc = g_debug_last_store_pc;
    c.current_function = g_debug_current_func_addr;
    c.dispatch_depth = g_psx_dispatch_depth;
    c.call_bail = g_psx_call_bail;
    save_nesting_words(c);
    dirty_ram_ld_delay_save(&c.load_delay);
    native_nesting(&c.native_depth, &c.native_in_progress);
    c.flush_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&c.context);
    c.host_call_depth = static_cast<uint32_t>(psx_snapshot_host_call_depth());
    // Cleared first, so that without a pose_get entry the slot does not keep the pose of an
    // earlier save.
    c.pose = PSXModRenderPose{};
    if (s_host.pose_get)
        s_host.pose_get(&c.pose);
    dirty_ram_span_get(&c.span_start, &c.span_end);
}

// Only ever enlarges the copy. The realloc result goes through a temporary, so on failure the old
// buffer and its contents stay valid and owned by s_buf.
bool grow_ram_copy(uint32_t length)
{
    if (length <= s_buf.ram_capacity)
        return true;
    void *grown = std::realloc(s_buf.ram, length);
    if (!grown)
        return false;
    s_buf.ram = static_cast<uint8_t *>(grown);
    s_buf.ram_capacity = length;
    return true;
}

int gte_begin()
{
    return call_or(s_host.gte_checkpoint_begin, 1);
}

// The full path allocates what it needs, saves the GPU, then copies the console. The short path
// keeps the copies of the last full save, so the caller must know that the console still equals
// them: this function compares sizes, not contents. On failure s_ckpt_failure names the step for
// the attempt record.
bool checkpoint_save_impl(CPUState *cpu, bool short_form)
{
    s_ckpt_failure = nullptr;
    const uint32_t ram_length = memory_get_ram_bytes();
    const uint32_t dma_size = s_host.dma_section_size ? s_host.dma_section_size() : 0;
    // When a condition fails, a short request turns into a full save instead of an error, for
    // example when RAM was 2 MB at the last full save and is 8 MB now.
    if (short_form && s_buf.full_saved && s_buf.ram && (s_buf.dma || !dma_size) && ram_length == s_ckpt.ram_length &&
        dma_size == s_ckpt.dma_size) {
        // Even the short form takes fresh GPU and GTE checkpoints, because every restore rolls
        // both back.
        if (!call_or(s_host.gpu_checkpoint_save, 1)) {
            s_ckpt_failure = "checkpoint_gpu";
            return false;
        }
        gte_begin();
        return true;
    }
    if (!grow_ram_copy(ram_length)) {
        s_ckpt_failure = "checkpoint_ram";
        return false;
    }
    if (dma_size && !s_buf.dma) {
        s_buf.dma = static_cast<uint8_t *>(std::malloc(dma_size));
        if (!s_buf.dma) {
            s_ckpt_failure = "checkpoint_dma";
            return false;
        }
        s_buf.dma_allocated = dma_size;
    }
    // Refuses a section larger than the buffer allocated for an earlier one; without this test
    // dma_section_save would write past its end.
    if (dma_size > s_buf.dma_allocated) {
        s_ckpt_failure = "checkpoint_dma";
        return false;
    }
    // Done before save_full, so a GPU failure leaves the previous console copy in s_ckpt whole.
    if (!call_or(s_host.gpu_checkpoint_save, 1)) {
        s_ckpt_failure = "checkpoint_gpu";
        return false;
    }
    save_full(cpu, ram_length, dma_size);
    s_buf.full_saved = true;
    gte_begin();
    return true;
}

// Matters most after an abort, when the escape jumps over the code that would have brought these
// depths and flags back to their values at entry.
void restore_nesting_words(const RenderPassCheckpoint &c)
{
    g_call_unit_depth = c.call_unit_depth;
    g_dma_exec_depth = c.dma_depth;
    g_host_store_depth = c.host_store_depth;
    g_dma_cur_ch = c.dma_channel;
    g_dma_cur_madr = c.dma_address;
    g_dma_cur_bcr = c.dma_block_control;
    g_dma_initiator_pc = c.dma_initiator_pc;
    g_dirty_interp_active = static_cast<int32_t>(c.interp_active);
    g_exec_phase = c.exec_phase;
    g_precise_mode = c.precise;
    g_dirty_safe_resume_pc = c.safe_resume_pc;
}

// Puts back everything the checkpoint holds, whichever form of save came last; after a short save
// the RAM, CPU and device data come from the earlier full one. The cycle counter is not part of
// the checkpoint, although state_hash folds it, so it has to be back in place by other means:
// run_frozen ends the cycle freeze after this call.
void checkpoint_restore_impl(CPUState *cpu)
{
    const RenderPassCheckpoint &c = s_ckpt;
    if (s_host.gpu_checkpoint_restore)
        s_host.gpu_checkpoint_restore();
    if (c.dma_size && s_buf.dma && s_host.dma_section_restore)
        s_host.dma_section_restore(s_buf.dma);
    const TimerSnapshot &t = c.timers;
    timers_set_snapshot(t.count, t.mode, t.target, t.toggle, t.frac);
    interrupts_set_cycles_since_vblank(c.cycles_since_vblank);
    i_stat = c.i_stat;
    i_mask = c.i_mask;
    std::memcpy(memory_get_ram_ptr(), s_buf.ram, c.ram_length);
    std::memcpy(memory_get_scratchpad_ptr(), c.scratchpad, sizeof(c.scratchpad));
    std::memcpy(g_psx_icache_tv, c.icache, sizeof(c.icache));
    *cpu = c.cpu;
    // Has to follow both the interrupt registers and the CPU copy: run earlier, its result would
    // be overwritten by the saved cop0 registers or be based on the pass's interrupt state.
    psx_irq_refresh_cause_ip2();
    // With the store count back at its saved value, same_base can recognise that no guest store
    // happened between two transactions.
    g_guest_store_count = c.store_count;
    g_mmio_access_count = c.mmio_count;
    g_debug_last_store_pc = c.last_store_pc;
    g_debug_current_func_addr = c.current_function;
    g_psx_dispatch_depth = c.dispatch_depth;
    g_psx_call_bail = c.call_bail;
    restore_nesting_words(c);
    dirty_ram_ld_delay_restore(&c.load_delay);
    if (s_host.native_nesting_set)
        s_host.native_nesting_set(c.native_depth, c.native_in_progress);
    g_overlay_flush_pending_cycles = c.flush_hook;
    mod_runtime_function_entry_context_restore(&c.context);
    psx_snapshot_host_call_restore(static_cast<int>(c.host_call_depth));
    if (s_host.pose_set)
        s_host.pose_set(&c.pose);
    dirty_ram_span_set(c.span_start, c.span_end);
    // The arenas have no field in RenderPassCheckpoint; they undo their own changes, and
    // state_hash checks them through their own hash.
    render_pass_mod_arenas_rollback();
    if (s_host.gte_checkpoint_rollback)
        s_host.gte_checkpoint_rollback();
}

// ---- Verification hash ----
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// An FNV-1a step over a 64-bit word instead of a byte, so results differ from a standard FNV-1a of
// the same data. The order of folds matters.
uint64_t fold_word(uint64_t h, uint64_t w)
{
    return (h ^ w) * kFnvPrime;
}

// Takes eight bytes at a time and folds the rest one by one: 20 bytes make two word folds and four
// byte folds. memcpy allows unaligned data.
uint64_t fold_bytes(uint64_t h, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = fold_word(h, w);
    }
    for (; i < n; ++i)
        h = fold_word(h, p[i]);
    return h;
}

// Called before the guest call and after the rollback; equal results mean that the folded state
// came back exactly. State that a pass can change but that is not folded here goes unnoticed, so
// extend this along with the checkpoint.
uint64_t state_hash(const CPUState *cpu)
{
    uint64_t h = 0xcbf29ce484222325ull;
    h = fold_bytes(h, cpu->gpr, sizeof(cpu->gpr));
    h = fold_word(h, cpu->hi);
    h = fold_word(h, cpu->lo);
    h = fold_bytes(h, cpu->cop0, sizeof(cpu->cop0));
    h = fold_bytes(h, cpu->gte_data, sizeof(cpu->gte_data));
    h = fold_bytes(h, cpu->gte_ctrl, sizeof(cpu->gte_ctrl));
    h = fold_bytes(h, memory_get_ram_ptr(), memory_get_ram_bytes());
    h = fold_bytes(h, memory_get_scratchpad_ptr(), 1024);
    h = fold_word(h, render_pass_mod_arenas_hash());
    h = fold_bytes(h, g_psx_icache_tv, sizeof(g_psx_icache_tv));
    h = fold_word(h, i_stat);
    h = fold_word(h, i_mask);
    h = fold_word(h, interrupts_get_cycles_since_vblank());
    h = fold_word(h, psx_cycle_count);
    h = fold_word(h, g_psx_gcs_recip_q16);
    TimerSnapshot t{};
    timers_get_snapshot(t.count, t.mode, t.target, t.toggle, t.frac);
    h = fold_bytes(h, &t, sizeof(t));
    if (s_buf.dma && s_host.dma_section_size && s_host.dma_section_save) {
        const uint32_t n = s_host.dma_section_size();
        if (n && n <= s_buf.dma_allocated) {
            // Uses a temporary buffer because s_buf.dma holds the section that the coming rollback
            // still needs; saving over it would replace the checkpoint with live state.
            uint8_t *fresh = static_cast<uint8_t *>(std::malloc(n));
            if (fresh) {
                s_host.dma_section_save(fresh);
                h = fold_bytes(h, fresh, n);
                std::free(fresh);
            }
        }
    }
    if (s_host.gpu_state_hash)
        h = fold_word(h, s_host.gpu_state_hash());
    // Unlike the GPU hash, which is folded as one word, this entry takes the running hash and
    // returns it extended.
    if (s_host.device_sections_hash)
        h = s_host.device_sections_hash(h);
    return h;
}

// ---- Nesting ----
struct LiveNesting {
    int32_t native_depth;
    uint32_t native_in_progress;
    VelmorantV4::ModHookContext context;
    uint32_t span_start, span_end;
};

// Reads the values that sit behind functions rather than plain globals, through the same calls
// save_full uses, so both comparisons below see like against like.
LiveNesting live_nesting()
{
    LiveNesting n{};
    native_nesting(&n.native_depth, &n.native_in_progress);
    PsxModFunctionEntryContext raw{};
    mod_runtime_function_entry_context_save(&raw);
    n.context = context_of(raw);
    dirty_ram_span_get(&n.span_start, &n.span_end);
    return n;
}

// Used under verification after a guest call that returned normally, before the rollback hides the
// evidence. A difference means that something entered during the call was not left again.
bool nesting_balanced()
{
    const RenderPassCheckpoint &c = s_ckpt;
    const LiveNesting n = live_nesting();
    const VelmorantV4::ModHookContext saved = context_of(c.context);
    return g_call_unit_depth == c.call_unit_depth && g_dma_exec_depth == c.dma_depth &&
           g_host_store_depth == c.host_store_depth &&
           static_cast<uint32_t>(g_dirty_interp_active) == c.interp_active &&
           g_exec_phase == c.exec_phase && g_precise_mode == c.precise && n.native_depth == c.native_depth &&
           g_overlay_flush_pending_cycles == c.flush_hook &&
           n.context.function_entry_depth == saved.function_entry_depth &&
           n.context.current_plugin == saved.current_plugin && n.context.current_cpu == saved.current_cpu &&
           n.context.finish == saved.finish &&
           static_cast<uint32_t>(psx_snapshot_host_call_depth()) == c.host_call_depth &&
           n.span_start == c.span_start && n.span_end == c.span_end;
}

// used excludes the terminator and stays at most 191 in the 192-byte buffer, so buf + used always
// points inside it.
struct DetailText {
    char *buf;
    size_t used;
    int items;
};

void detail_add(DetailText &t, const char *text)
{
    const size_t cap = kRenderPassAbortDetailBytes;
    const int n = std::snprintf(t.buf + t.used, cap - t.used, "%s%s", t.items ? ", " : "", text);
    ++t.items;
    // snprintf returns the length it wanted, not what it wrote. With 180 bytes used and 20 more
    // wanted the sum is 200, which is cut to 191; later items then add no text but are still
    // counted.
    if (n > 0)
        t.used = std::min(cap - 1, t.used + static_cast<size_t>(n));
}

// Adds nothing for a zero difference; otherwise the sign is printed, as in "DMA depth +1".
void detail_delta(DetailText &t, const char *what, int delta)
{
    if (!delta)
        return;
    char item[64];
    std::snprintf(item, sizeof(item), "%s %+d", what, delta);
    detail_add(t, item);
}

// Runs after an abort and before the rollback, while the live values still show which exits were
// skipped. The text goes into the session's abort_detail for note_fault, and the return value
// counts the differences, including those that no longer fit.
int nesting_describe(uint32_t saved_defer)
{
    const RenderPassCheckpoint &c = s_ckpt;
    const LiveNesting n = live_nesting();
    const VelmorantV4::ModHookContext saved = context_of(c.context);
    DirtyRamLdDelay load{};
    dirty_ram_ld_delay_save(&load);
    DetailText t{S().abort_detail, 0, 0};
    t.buf[0] = 0;
    char item[64];
    // Both sides are cast to int first, so a deferral that went down shows as a negative number
    // rather than a huge unsigned one.
    detail_delta(t, "cycle deferral", static_cast<int>(g_psx_cyc_bb_defer) - static_cast<int>(saved_defer));
    detail_delta(t, "call unit", g_call_unit_depth - c.call_unit_depth);
    detail_delta(t, "shard stack", n.native_depth - c.native_depth);
    if (g_overlay_flush_pending_cycles != c.flush_hook)
        detail_add(t, "shard cycle hook");
    detail_delta(t, "DMA depth", g_dma_exec_depth - c.dma_depth);
    detail_delta(t, "host store depth", g_host_store_depth - c.host_store_depth);
    if (static_cast<uint32_t>(g_dirty_interp_active) != c.interp_active)
        detail_add(t, "interpreter flag");
    if (g_precise_mode != c.precise)
        detail_add(t, "precise flag");
    if (g_exec_phase != c.exec_phase) {
        std::snprintf(item, sizeof(item), "exec phase %d->%d", c.exec_phase, g_exec_phase);
        detail_add(t, item);
    }
    if (load.rt != c.load_delay.rt)
        detail_add(t, "pending load");
    detail_delta(t, "mod entries", n.context.function_entry_depth - saved.function_entry_depth);
    if (n.context.current_plugin != saved.current_plugin)
        detail_add(t, "mod owner");
    if (n.context.current_cpu != saved.current_cpu || n.context.finish != saved.finish)
        detail_add(t, "mod completion context");
    const uint32_t depth = static_cast<uint32_t>(psx_snapshot_host_call_depth());
    if (depth != c.host_call_depth) {
        std::snprintf(item, sizeof(item), "host adapter depth %u->%u", c.host_call_depth, depth);
        detail_add(t, item);
    }
    if (n.span_end != c.span_end)
        detail_add(t, "guest span");
    return t.items;
}

// ---- Watchdog and faults ----
uint64_t watchdog_cycles()
{
    // The environment is read once per session; render_pass_reset_session clears the flag so that
    // the next call reads it again.
    if (s_watchdog_read)
        return S().watchdog_limit;
    s_watchdog_read = true;
    S().watchdog_limit = kWatchdogCycles;
    const char *env = std::getenv("PSX_RENDER_PASS_WATCHDOG");
    if (!env || !*env)
        return S().watchdog_limit;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(env, &end, 10);
    // Accepts 1000 to 7999999 with nothing after the digits. "5000x" stops short of the end and is
    // ignored, and a number too large for strtoull comes back as the maximum and fails the upper
    // bound; in both cases the default set above stays.
    if (end && *end == 0 && v >= 1000 && v < kWatchdogCycles) {
        S().watchdog_limit = v;
        std::printf("velmorant: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n", v);
    }
    return S().watchdog_limit;
}

// Leaves the running guest call by the core's escape path.
[[noreturn]] void abort_guest_call()
{
    // Disarmed before the jump, so nothing on the way out can start a second one. Control resumes
    // at the escape guard in run_guest_call, and the frames in between do not finish their own
    // cleanup.
    S().abort_armed = 0;
    psx_exception_longjmp();
}

// Called back by the cycle freeze when the allowance is used up. The fault is recorded before the
// jump because abort_guest_call does not return; when no guest call is armed it just records and
// returns.
void watchdog_overrun(uint64_t)
{
    RenderPassSession &s = S();
    ++s.stats.watchdog;
    s.watchdog_fired = 1;
    if (s_watchdog_prints++ < kPrintLimit) {
        const CPUState *cpu = s.running_cpu;
        std::fprintf(stderr, "velmorant: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     cpu ? cpu->pc : 0u, g_debug_current_func_addr, cpu ? cpu->gpr[31] : 0u, g_debug_last_store_pc);
    }
    if (s.abort_armed)
        abort_guest_call();
}

// Called once for a transaction that failed through a fault, after the rollback. The session's
// detail text is cleared after printing so that the next fault does not inherit it; the copy in
// stats stays for tools.
void note_fault(const char *text)
{
    RenderPassSession &s = S();
    ++s.stats.rollbacks;
    if (s.stats.rollbacks <= kPrintLimit)
        std::fprintf(stderr, "velmorant: render pass rolled back (%s%s%s)\n", text,
                     s.abort_detail[0] ? "; restored skipped exits: " : "", s.abort_detail);
    s.abort_detail[0] = 0;
    // For example five leaked writes, two watchdog hits and one device read make eight and disable
    // passes. The flag lives in stats, so the session reset lifts it.
    const uint64_t faults = s.stats.vram_leaks + s.stats.watchdog + s.stats.device_reads;
    if (faults >= kFaultLimit && !s.stats.disabled) {
        s.stats.disabled = 1;
        std::fprintf(stderr, "velmorant: render passes disabled for this session after %u faults\n", kFaultLimit);
    }
}

// The first sample is taken as it is; after that each new one weighs a tenth, so an average of 10
// and a sample of 20 give 11.
double smooth(double old, double sample)
{
    return old <= 0 ? sample : 0.1 * sample + 0.9 * old;
}

// ---- One transaction, in steps ----
struct Txn {
    CPUState *cpu;
    const PSXModRenderRect *rect;
    PSXModRenderCallback callback;
    void *user;
    int mode;
    bool eye, traced, same_base, reused, projective;
    // start to t1 is setup, t1 to t2 the guest call, t2 to t3 the renderer's end and t3 to the
    // caller's t4 the rollback.
    uint64_t start, t1, t2, t3, hash_before, cycles_at_call;
    uint32_t prims0, tex0;
    uint64_t runtime0[6];
    int called_ok, result;
    uint64_t leaks;
};

// Records why the attempt ended and returns 0, so a caller can return its result directly. The
// matching refusal counter is the caller's job.
int refuse(Txn &, const char *stage, int status)
{
    RenderPassSession &s = S();
    s.attempt.stage = stage;
    s.attempt.status = status;
    s.stats.last_attempt = s.attempt;
    return 0;
}

void take_begin_diag()
{
    RenderPassSession &s = S();
    // Cleared first, so a host without begin_diag leaves a null reason and render_transaction
    // falls back to "gl_begin".
    s.attempt.gl = RenderPassBeginDiag{};
    if (s_host.begin_diag)
        s_host.begin_diag(&s.attempt.gl);
}

bool arguments_valid(const Txn &t)
{
    const PSXModRenderRect *r = t.rect;
    if (!r || !t.callback || !t.cpu || r->struct_size < 16 || !r->w || !r->h)
        return false;
    // The phase range applies to a render pass alone: 1 and 65535 pass, 0 and 65536 are refused.
    // The other modes give param another meaning and leave it unchecked here.
    return t.mode != kTxnRenderPass || (r->param >= 1 && r->param <= 65535);
}

// Runs before the arguments are checked so that refused calls leave a record too; rect may
// therefore be null here.
void record_start(Txn &t)
{
    RenderPassSession &s = S();
    s.attempt = RenderPassAttempt{};
    ++s.stats.attempts;
    s.attempt.attempt = s.stats.attempts;
    s.attempt.plan_serial = s.plan_serial;
    s.attempt.guest_cycle = psx_cycle_count;
    s.trace.eye = -1;
    std::memset(s.trace.open, 0, sizeof(s.trace.open));
    if (!t.rect)
        return;
    s.attempt.struct_size = t.rect->struct_size;
    // The remaining fields are read only when the caller's record claims to be long enough to
    // contain them.
    if (t.rect->struct_size >= 16) {
        s.attempt.param = t.rect->param;
        s.attempt.x = t.rect->x;
        s.attempt.y = t.rect->y;
        s.attempt.w = t.rect->w;
        s.attempt.h = t.rect->h;
    }
}

// True when nothing has moved since the last rollback: same plan, same guest cycle, same store
// count. The second eye of a pair normally qualifies, since the first eye's rollback put these
// values back; one guest store in between is enough to make it false.
bool same_base(const Txn &t)
{
    const RenderPassSession &s = S();
    if (t.mode == kTxnLocalView || (t.mode == kTxnRenderPass && s.open_generation))
        return false;
    return s.restored.valid && s.restored.plan_serial == s.plan_serial && s.restored.guest_cycle == psx_cycle_count &&
           s.restored.store_count == g_guest_store_count;
}

// Picks the begin entry for the mode. A missing entry yields 0, which the caller treats as a
// refusal.
int renderer_begin(const Txn &t)
{
    const PSXModRenderRect &r = *t.rect;
    const int sb = t.same_base ? 1 : 0;
    if (t.mode == kTxnLocalView)
        return s_host.local_view_begin ? s_host.local_view_begin(r.x, r.y, r.w, r.h) : 0;
    if (t.mode == kTxnRenderPass)
        return s_host.pass_begin ? s_host.pass_begin(r.x, r.y, r.w, r.h, S().open_generation, S().plan_period, sb)
                                 : 0;
    if (t.mode >= 2)
        return s_host.local_pair_begin ? s_host.local_pair_begin(r.x, r.y, r.w, r.h, sb) : 0;
    return s_host.stereo_begin ? s_host.stereo_begin(r.x, r.y, r.w, r.h, sb) : 0;
}

// Ends the renderer's transaction; 1 when the end succeeded.
int renderer_end(const Txn &t, int commit)
{
    if (t.eye) {
        const int ok = s_host.stereo_end ? s_host.stereo_end(t.mode & 1, commit) : 0;
        // Keeps the first reason recorded for the pair, so a later failure does not hide the
        // original cause.
        if (!ok && !S().pair_reason)
            S().pair_reason = "eye_capture";
        return ok;
    }
    if (t.mode == kTxnLocalView)
        return s_host.local_view_end ? s_host.local_view_end(commit) : 0;
    // pass_end reports nothing, so this mode always counts as ended. The phase is passed on only
    // for a commit and is 0 for a rollback.
    if (s_host.pass_end)
        s_host.pass_end(commit ? t.rect->param : 0, commit);
    return 1;
}

bool baseline_reuse_enabled()
{
    RenderPassSession &s = S();
    if (s.baseline_reuse < 0) {
        const char *env = std::getenv("PSX_STEREO_BASELINE");
        // Only a value beginning with '0' turns reuse off; unset, empty or anything else leaves it
        // on. verify_rollback may later force the cached answer to 0.
        s.baseline_reuse = env && env[0] == '0' ? 0 : 1;
    }
    return s.baseline_reuse == 1;
}

// True for a capture that is not part of a pair. Such an eye neither uses the shared baseline nor
// marks one as ready.
bool capture_only_traced_out()
{
    return S().capture_only && !S().capture_pair;
}

void trace_prepare(Txn &t)
{
    RenderPassSession &s = S();
    // Decided once and kept in the Txn, so that the closing trace step runs exactly when the
    // starting counts below were taken.
    t.traced = t.eye && !s.capture_only && call_or(s_host.trace_enabled, 0);
    if (!t.traced)
        return;
    if (s_host.scene_prims)
        s_host.scene_prims(&t.prims0, &t.tex0);
    if (s_host.runtime_diag)
        s_host.runtime_diag(t.runtime0);
    s.trace.eye = t.mode & 1;
}

// Steps 9 to 13: the checkpoint, the projective scope and their counts.
bool checkpoint_open(Txn &t)
{
    RenderPassSession &s = S();
    // The first eye saves the console in full; once it has succeeded, baseline_ready lets later
    // eyes ask for the short form.
    t.reused = t.eye && s.baseline_ready && baseline_reuse_enabled() && !capture_only_traced_out();
    if (!checkpoint_save_impl(t.cpu, t.reused)) {
        // Taken before renderer_end, so that the record describes the renderer as it was at the
        // failure. The renderer's transaction is already open here, and each failure path must
        // close it without a commit.
        take_begin_diag();
        ++s.stats.checkpoint_refused;
        renderer_end(t, 0);
        refuse(t, s_ckpt_failure ? s_ckpt_failure : "checkpoint", 0);
        return false;
    }
    if (t.eye && !s.capture_only) {
        if (!call_or(s_host.projective_begin, 1)) {
            take_begin_diag();
            renderer_end(t, 0);
            // By now the checkpoint exists, so this path must roll it back as well as end the
            // renderer, in the same order as a normal run.
            checkpoint_restore_impl(t.cpu);
            refuse(t, "projective_pgxp", 0);
            return false;
        }
        t.projective = true;
    }
    if (t.reused) {
        ++s.stereo.baseline_reuses;
    } else {
        ++s.stereo.full_checkpoints;
        s.stereo.checkpoint_ram_bytes += s_ckpt.ram_length;
    }
    if (render_pass_verification_enabled())
        t.hash_before = state_hash(t.cpu);
    return true;
}

// Both local kinds always run in the local scope and the stereo eyes never do. A plain render pass
// does so only when passes are allowed in netplay and a netplay session is active.
bool local_scope_for(const Txn &t)
{
    if (t.mode == kTxnLocalView || t.mode >= 2)
        return true;
    return t.mode == kTxnRenderPass && render_pass_netplay_enabled() && call_or(s_host.netplay_active, 0);
}

void set_local_scope(int on)
{
    S().local_scope = on;
    if (s_host.ws_local_view_scope)
        s_host.ws_local_view_scope(on);
}

// Runs inside the escape guard. Aborts are armed just around the callback; if one happens, the
// last line is not reached and run_guest_call disarms instead.
void guest_call_body(void *arg)
{
    Txn &t = *static_cast<Txn *>(arg);
    RenderPassSession &s = S();
    s.running_cpu = t.cpu;
    s.abort_armed = 1;
    t.called_ok = t.callback(t.cpu, t.user, t.rect->param) != 0;
    s.abort_armed = 0;
}

// Step 17: the guest call, left by the escape path on an abort.
void run_guest_call(Txn &t)
{
    RenderPassSession &s = S();
    t.called_ok = 0;
    // Nonzero when the body ran to its end, zero when the guest call was left by a jump. called_ok
    // is set to 0 beforehand so that an abort cannot leave a stale success.
    const int returned = psx_exception_escape_guard(guest_call_body, &t);
    s.abort_armed = 0;
    if (returned) {
        if (!t.called_ok)
            ++s.stats.guest_false;
        if (render_pass_verification_enabled() && !nesting_balanced()) {
            ++s.stats.verify_mismatch;
            std::fprintf(stderr, "velmorant: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            // An unbalanced return fails an eye; for the other modes it is counted and printed but
            // does not block the commit.
            if (t.eye)
                t.called_ok = 0;
        }
        return;
    }
    // Runs the hook that the cut-off call left installed, before the rollback replaces the
    // pointer, and before the caller works out the cycles used.
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    if (nesting_describe(s_freeze_defer) > 0)
        ++s.stats.nesting_aborts;
    std::memcpy(s.stats.abort_detail, s.abort_detail, sizeof(s.abort_detail));
    t.called_ok = 0;
}

void trace_eye_done(Txn &t, uint64_t t4, uint32_t eye_cycles)
{
    // Microseconds per tick. With the nanosecond clock this is 0.001, so 2,000,000 ticks become
    // 2000.
    const double us = render_pass_ms_per_tick() * 1000.0;
    const int base = t.mode == 0 ? 2 : 6;
    const uint64_t spans[4] = {t.t1 - t.start, t.t2 - t.t1, t.t3 - t.t2, t4 - t.t3};
    if (s_host.trace_add)
        for (int i = 0; i < 4; ++i)
            s_host.trace_add(base + i, static_cast<uint32_t>(spans[i] * us));
    const int eye = t.mode & 1;
    if (s_host.scene_prims && s_host.trace_draw) {
        uint32_t prims = 0, tex = 0;
        s_host.scene_prims(&prims, &tex);
        // scene_prims gives running totals, so this eye's share is the difference from the counts
        // taken in trace_prepare.
        s_host.trace_draw(eye, prims - t.prims0, tex - t.tex0);
    }
    if (s_host.trace_eye_cycles)
        s_host.trace_eye_cycles(eye, eye_cycles);
    if (s_host.trace_gpu) {
        uint64_t now[6] = {};
        if (s_host.runtime_diag)
            s_host.runtime_diag(now);
        s_host.trace_gpu(2 * (now[2] - t.runtime0[2]), static_cast<uint32_t>(t.leaks));
    }
    S().trace.eye = -1;
    std::memset(S().trace.open, 0, sizeof(S().trace.open));
    if (t.reused && s_host.trace_flag)
        s_host.trace_flag(kTraceFlagBaseline);
}

void verify_rollback(Txn &t, int &success)
{
    RenderPassSession &s = S();
    const uint64_t after = state_hash(t.cpu);
    ++s.stats.verify_checks;
    // Evaluated before the test below, so the renderer's VRAM comparison runs even when the state
    // hash already differs.
    const bool vram_ok = call_or(s_host.pass_verify_vram, 1) != 0;
    if (after == t.hash_before && vram_ok) {
        // With verification on, an eye has to pass both checks before its checkpoint may serve as
        // the baseline for the next one.
        if (success && t.eye && !capture_only_traced_out())
            s.baseline_ready = 1;
        return;
    }
    ++s.stats.verify_mismatch;
    if (t.eye) {
        success = 0;
        if (!s.pair_reason)
            s.pair_reason = "restore_verify";
    }
    // After a mismatch in an eye that used the short form, later eyes go back to full checkpoints,
    // since the shared baseline can no longer be relied on.
    if (t.reused && baseline_reuse_enabled()) {
        s.baseline_reuse = 0;
        std::fprintf(stderr, "velmorant: pair baseline reuse disabled after a restore-verify mismatch\n");
    }
    if (s.stats.verify_mismatch <= kMismatchPrintLimit)
        std::fprintf(stderr, "velmorant: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                     static_cast<unsigned long long>(t.hash_before), static_cast<unsigned long long>(after));
}

// The host counter only accumulates, so the total taken just after the renderer's begin is
// subtracted to get this transaction's own leaks.
uint64_t leaks_since_begin()
{
    return s_host.pass_leaks ? s_host.pass_leaks() - S().leaks_at_begin : 0;
}

// Steps 14 to 22: frozen guest call, renderer end, rollback. Returns the
// success of commit and end.
int run_frozen(Txn &t)
{
    RenderPassSession &s = S();
    t.t1 = render_pass_ticks();
    // Set for the whole frozen stretch: it makes the readiness check answer 6 and allows
    // psx_mod_run_guest_span to run.
    s.nesting = 1;
    s.device_read_fault = 0;
    t.cycles_at_call = psx_cycle_count;
    if (t.eye) {
        s.stereo.eye_cycles[t.mode & 1] = t.cycles_at_call;
        s.stereo.eye_hashes[t.mode & 1] = t.hash_before;
    }
    PsxCycleFreezeState freeze{};
    psx_cycle_freeze_begin(&freeze, watchdog_cycles(), watchdog_overrun);
    s_freeze_defer = freeze.bb_defer;
    if (local_scope_for(t))
        set_local_scope(1);
    run_guest_call(t);
    // Taken before the freeze ends, while the counter still includes the cycles spent in the pass.
    const uint64_t used = psx_cycle_count - t.cycles_at_call;
    s.stats.guest_cycles_last = used;
    std::memset(s.trace.open, 0, sizeof(s.trace.open));
    // Read before the rollback below reinstalls the saved pose.
    if (t.eye && s_host.view_get)
        s_host.view_get(s.stereo.eye_view[t.mode & 1]);
    t.t2 = render_pass_ticks();
    s.running_cpu = nullptr;
    t.leaks = leaks_since_begin();
    int commit = 0;
    // A single write outside the rectangle blocks the commit, even when the callback reported
    // success.
    if (t.leaks)
        s.stats.vram_leaks += t.leaks;
    else
        commit = t.called_ok && !s.device_read_fault;
    // renderer_end stands on the left so that it runs for a rollback too; with the operands
    // swapped, a failed pass would leave the renderer's transaction open.
    const int success = renderer_end(t, commit) && commit;
    t.t3 = render_pass_ticks();
    if (s.local_scope)
        set_local_scope(0);
    if (t.projective && s_host.projective_end)
        s_host.projective_end();
    // The console is put back while guest time is still frozen; the freeze ends afterwards, and
    // only then is nesting cleared for a new transaction.
    checkpoint_restore_impl(t.cpu);
    psx_cycle_freeze_end(&freeze);
    s.nesting = 0;
    // A successful local view does not count as a base for the next transaction; any other outcome
    // does. The values below are read after the rollback, which is the state same_base will
    // compare with.
    s.restored.valid = !(t.mode == kTxnLocalView && success);
    s.restored.plan_serial = s.plan_serial;
    s.restored.guest_cycle = psx_cycle_count;
    s.restored.store_count = g_guest_store_count;
    t.result = commit;
    return success;
}

} // namespace

RenderPassSession &render_pass_session()
{
    return s_session;
}

const PsxRenderPassHost &render_pass_host()
{
    return s_host;
}

bool render_pass_checkpoint_save(CPUState *cpu, bool short_form)
{
    return checkpoint_save_impl(cpu, short_form);
}

void render_pass_checkpoint_restore(CPUState *cpu)
{
    checkpoint_restore_impl(cpu);
}

uint64_t render_pass_ticks()
{
    if (s_host.perf_counter)
        return s_host.perf_counter();
    // Nanoseconds, matching the default frequency of 1000000000 in render_pass_ms_per_tick. A host
    // that supplies its own counter has to supply its frequency as well.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

double render_pass_ms_per_tick()
{
    static double factor = 0;
    // Computed on first use and then kept, so the host table should be in place before that. A
    // frequency of 10,000,000 gives 0.0001 ms per tick; a frequency of zero falls back to 1.0
    // instead of dividing by it.
    if (factor <= 0) {
        const uint64_t f = s_host.perf_frequency ? s_host.perf_frequency() : 1000000000ull;
        factor = f ? 1000.0 / static_cast<double>(f) : 1.0;
    }
    return factor;
}

// The order of the tests decides which code is reported when several apply: a disabled session
// hides everything else, and "busy" shows only when the renderer itself is ready.
uint32_t render_transaction_status(int type)
{
    const RenderPassSession &s = s_session;
    if (s.stats.disabled)
        return 3;
    const int netplay = call_or(s_host.netplay_active, 0);
    // A local view needs a netplay session and gets 4 without one. A render pass or stereo pair
    // gets 4 inside a session unless passes are enabled for netplay. A local pair passes this test
    // either way.
    if (type == kReadyLocalView ? !netplay : (type != kReadyLocalPair && netplay && !render_pass_netplay_enabled()))
        return 4;
    if (call_or(s_host.netplay_resimulating, 0) || call_or(s_host.selfcheck_resim_active, 0) ||
        call_or(s_host.rewind_open, 0) || g_ls_mode == 1 || g_ls_mode == 2)
        return 4;
    if (call_or(s_host.fast_forward, 0))
        return 5;
    int (*check)(void) = type == kReadyLocalPair    ? s_host.local_pair_unavailable
                         : type == kReadyLocalView  ? s_host.local_view_unavailable
                         : type == kReadyStereo     ? s_host.stereo_unavailable
                                                    : s_host.pass_unavailable;
    const int renderer = call_or(check, 1);
    if (renderer)
        return static_cast<uint32_t>(renderer);
    if (s.nesting || g_psx_guest_time_frozen || psx_get_in_exception() || call_or(s_host.gpu_list_walk_active, 0))
        return 6;
    return 0;
}

// Runs one transaction from start to finish: record, argument and readiness checks, renderer
// begin, checkpoint, frozen guest call with rollback, then timing, verification and fault
// accounting. Once the checkpoint is open there is no early return before the rollback, so success
// and failure alike leave the guest as it was.
int render_transaction(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback, void *user,
                       int mode)
{
    RenderPassSession &s = s_session;
    Txn t{};
    t.cpu = cpu;
    t.rect = rect;
    t.callback = callback;
    t.user = user;
    t.mode = mode;
    t.eye = eye_mode(mode);
    record_start(t);
    if (!arguments_valid(t)) {
        ++s.stats.argument_refused;
        return refuse(t, "arguments", static_cast<int>(render_transaction_status(ready_type(mode))));
    }
    const uint32_t status = render_transaction_status(ready_type(mode));
    if (status) {
        ++s.stats.status_refused;
        return refuse(t, "status", static_cast<int>(status));
    }
    // Pending cycles are paid out before the counter is read, compared by same_base and frozen;
    // otherwise they would be charged in the middle of the transaction.
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    s.attempt.guest_cycle = psx_cycle_count;
    t.start = render_pass_ticks();
    trace_prepare(t);
    t.same_base = same_base(t);
    if (!renderer_begin(t)) {
        take_begin_diag();
        ++s.stats.begin_refused;
        return refuse(t, s.attempt.gl.reason ? s.attempt.gl.reason : "gl_begin", s.attempt.gl.availability);
    }
    // The request to open a generation is used up by the first begin the renderer accepts; a
    // refused begin leaves it set for the next try.
    s.open_generation = 0;
    s.leaks_at_begin = s_host.pass_leaks ? s_host.pass_leaks() : 0;
    // checkpoint_open has already ended the renderer and recorded the refusal, so nothing is left
    // to undo here.
    if (!checkpoint_open(t))
        return 0;
    const int success_end = run_frozen(t);
    int success = success_end;
    const uint64_t t4 = render_pass_ticks();
    const double mpt = render_pass_ms_per_tick();
    s.stats.avg_setup_ms = smooth(s.stats.avg_setup_ms, (t.t1 - t.start) * mpt);
    s.stats.avg_guest_ms = smooth(s.stats.avg_guest_ms, (t.t2 - t.t1) * mpt);
    s.stats.avg_end_ms = smooth(s.stats.avg_end_ms, (t.t3 - t.t2) * mpt);
    s.stats.avg_restore_ms = smooth(s.stats.avg_restore_ms, (t4 - t.t3) * mpt);
    if (t.traced)
        trace_eye_done(t, t4, static_cast<uint32_t>(s.stats.guest_cycles_last));
    if (render_pass_verification_enabled())
        verify_rollback(t, success);
    else if (success && t.eye && !capture_only_traced_out())
        s.baseline_ready = 1;
    s.stats.last_ms = (render_pass_ticks() - t.start) * mpt;
    s.stats.avg_ms = smooth(s.stats.avg_ms, s.stats.last_ms);
    if (mode == kTxnRenderPass && s_host.pass_note_cost)
        s_host.pass_note_cost(render_pass_ticks() - t.start);
    // A successful local view is counted separately and returns here, so it does not appear in
    // committed and skips the fault accounting below.
    if (mode == kTxnLocalView && success) {
        ++s.stats.local_views;
        if (s_host.netplay_local_view_clear)
            s_host.netplay_local_view_clear();
        s.watchdog_fired = 0;
        s.stats.last_attempt = s.attempt;
        return 1;
    }
    // A leak takes precedence over the other causes, and the watchdog over a device read. A
    // callback that merely returned 0 matches no branch, so it is not treated as a fault and does
    // not add to rollbacks.
    if (success)
        ++s.stats.committed;
    else if (!t.leaks && s.watchdog_fired)
        note_fault("guest-cycle watchdog");
    else if (!t.leaks && s.device_read_fault)
        note_fault("read from an uncheckpointed device");
    else if (t.leaks)
        note_fault("VRAM write outside the pass rect");
    s.stats.watchdog_fired = static_cast<uint32_t>(s.watchdog_fired);
    s.watchdog_fired = 0;
    if (!success && !s.attempt.stage)
        s.attempt.stage = s.device_read_fault ? "device_read" : nullptr;
    s.stats.last_attempt = s.attempt;
    if (mode == kTxnRenderPass && s_host.pass_service_presents)
        s_host.pass_service_presents();
    return success;
}

// Everything is recorded before the possible jump, which does not return. If no abort is armed,
// the fault flag alone still keeps run_frozen from committing.
void render_pass_device_read_refused(uint32_t phys, uint32_t size)
{
    RenderPassSession &s = s_session;
    ++s.stats.device_reads;
    s.stats.last_device_read = phys;
    s.stats.last_device_read_size = static_cast<int32_t>(size);
    s.device_read_fault = 1;
    if (s.abort_armed)
        abort_guest_call();
}

extern "C" {

void psx_render_pass_host_install(const PsxRenderPassHost *host)
{
    s_host = host ? *host : PsxRenderPassHost{};
}

int render_pass_verification_enabled(void)
{
    if (s_session.verify < 0) {
        const char *env = std::getenv("PSX_RENDER_PASS_VERIFY");
        // Unset, empty or starting with '0' means off. The answer is cached until the session
        // reset sets it back to -1.
        s_session.verify = env && *env && env[0] != '0' ? 1 : 0;
    }
    return s_session.verify;
}

int psx_mod_render_pass(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback, void *user)
{
    return render_transaction(cpu, rect, callback, user, kTxnRenderPass);
}

int psx_mod_render_local_view(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderCallback callback,
                              void *user)
{
    RenderPassSession &s = s_session;
    ++s.stats.local_requests;
    // The 16-bit fields are added as int, so the sums cannot wrap. x 1000 with w 24 ends exactly
    // at 1024 and is accepted; w 25 is refused.
    if (!rect || rect->struct_size < 16 || rect->x + rect->w > 1024 || rect->y + rect->h > 512) {
        ++s.stats.argument_refused;
        // This refusal never reaches render_transaction, so the record is built here; it does not
        // raise the attempts counter, and its attempt number stays 0.
        s.attempt = RenderPassAttempt{};
        s.attempt.stage = "arguments";
        s.attempt.status = static_cast<int32_t>(render_transaction_status(kReadyLocalView));
        s.stats.last_attempt = s.attempt;
        return 0;
    }
    // Works on a copy so that the callback receives param 0 while the caller's record stays
    // untouched.
    PSXModRenderRect copy = *rect;
    copy.param = 0;
    return render_transaction(cpu, &copy, callback, user, kTxnLocalView);
}

uint32_t psx_mod_render_pass_status(void)
{
    return render_transaction_status(kReadyPass);
}

uint32_t psx_mod_render_local_view_status(void)
{
    return render_transaction_status(kReadyLocalView);
}

int psx_mod_local_view_scope(void)
{
    return s_session.local_scope;
}

int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t end)
{
    // Guest code may be run this way only inside a transaction, where its effects are rolled back.
    if (!s_session.nesting || !cpu)
        return 0;
    const int ok = dirty_ram_run_span(cpu, start, end, kSpanCycles) ? 1 : 0;
    ++(ok ? s_session.stats.spans : s_session.stats.span_failures);
    return ok;
}

void render_pass_get_stats(RenderPassStats *out)
{
    if (!out)
        return;
    *out = s_session.stats;
    // The dropped-store counts are kept in a global outside the session, so the copy handed out
    // gets them filled in here.
    std::memcpy(out->dropped, g_render_pass_dropped_writes, sizeof(out->dropped));
}

void render_pass_reset_session(void)
{
    RenderPassSession &s = s_session;
    if (s_host.set_projective)
        s_host.set_projective(0);
    psx_mod_set_render_pass_netplay(0);
    s.stats = RenderPassStats{};
    // Cleared together with stats because these counters live outside it; otherwise the new
    // session would report the old one's refused stores.
    std::memset(g_render_pass_dropped_writes, 0, sizeof(g_render_pass_dropped_writes));
    s.open_generation = 0;
    s.device_read_fault = 0;
    // Forgets the last rollback, so the first transaction of the new session cannot be taken for
    // one on the same base.
    s.restored.valid = 0;
    s.attempt = RenderPassAttempt{};
    // The environment switches are read again for the new session.
    s.verify = -1;
    s_watchdog_read = false;
    render_pair_reset_session();
    if (s_host.trace_session_reset)
        s_host.trace_session_reset();
    if (s_host.stereo_reset)
        s_host.stereo_reset();
    if (s_host.pass_set_flip_shown)
        s_host.pass_set_flip_shown(0);
}
}
