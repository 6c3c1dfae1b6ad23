// Interrupt and exception delivery. Translated code cannot be interrupted
// inside a block, so interrupts are taken at the block-end checks: a check
// decides whether a pending interrupt is taken, performs the exception entry
// on the context, and runs the guest's handler nested under a jump buffer.
// The handler leaves by a long jump (RFE, a restored context, an abandoned
// run); the check then restores the interrupted context when it is the same
// one and returns to the block, or lets the scheduler switch guest threads.
#include "exception.h"

#include "dispatch.h"
#include "exec_internal.h"
#include "exec_state.h"
#include "fibers.h"
#include "host_hooks.h"
#include "overlay_hooks.h"
#include "psx_bios.h"
#include "scheduler.h"
#include "core/base/event_kinds.h"
#include "core/base/psx_env.h"
#include "core/bios/idle_skip.h"
#include "core/bus/console_devices.h"
#include "core/bus/psx_memory.h"
#include "core/time/cycle_freeze.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"

#include <algorithm>
#include <cstring>

extern "C" {
PsxIrqCtxRecord g_irqctx_ring[PSX_IRQCTX_RING_SIZE];
uint64_t g_irqctx_seq = 0;
uint32_t g_exc_escape_reason = 0;
uint32_t g_rfe_escape_pending = 0;
uint64_t g_exc_setjmp_epoch = 0;
uint64_t g_vblank_deliver_count = 0, g_cdrom_deliver_count = 0;
uint64_t g_psx_bail_anomaly = 0;
uint64_t g_exc_cycles_total = 0, g_exc_exits_total = 0;
uint64_t g_exc_src_deliveries[12] = {}, g_exc_src_cycles[12] = {};
uint64_t g_nestgate_depth = 0, g_nestgate_rfepend = 0, g_nestgate_escreason = 0, g_nestgate_iec = 0;
}

namespace {

constexpr uint32_t kSr = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEpc = PSX_COP0_EPC;
constexpr uint32_t kIEc = 1u << 0, kIM2 = 1u << 10, kBev = PSX_SR_BEV;
constexpr uint32_t kSoftwareIrq = 0x300;
constexpr uint32_t kK0 = 26, kSp = 29, kRa = 31;
constexpr uint32_t kMaintenanceMask = 0x3FFF;
// Quiet checks poll the host at least this often in guest cycles, since
// block ends call them only at the attention deadline.
constexpr uint64_t kMaintenanceCycles = 0x20000;
constexpr uint32_t kThreadReady = 0x4000;

enum Outcome : uint32_t { kNothing = 0, kDelivered = 0x100, kRefusedNested = 1, kCooldown = 2, kIecClear = 3, kMasked = 4 };

// Snapshot-site table of the interpreter's pump points 1-6.
constexpr uint8_t kSnapshotSiteSafe[7] = {0, 1, 1, 1, 1, 0, 1};

// ---- Switches ----
bool clear_resume_latch()
{
    static int s_value = -1;
    if (s_value < 0) {
        const char *text = psx_env_text("PSX_EXC_CLEAR_RESUME_LATCH");
        int64_t v = 0;
        s_value = !text || !text[0] ? 1 : (psx_env_parse_int(text, &v) && v != 0);
    }
    return s_value;
}

int same_thread_mode_setting()
{
    static PsxEnvNumber s_mode = PSX_ENV_NUMBER("PSX_SAME_THREAD_RESTORE", -1);
    const int64_t v = psx_env_number(&s_mode);
    return v >= -1 && v <= 3 ? static_cast<int>(v) : -1;
}

int same_thread_mode()
{
    const int mode = same_thread_mode_setting();
    if (mode >= 0)
        return mode;
    return g_psx_host.selfcheck_enabled() || g_psx_host.netplay_active() ? 3 : 1;
}

// ---- Small helpers ----
uint64_t now()
{
    return psx_get_cycle_count();
}

uint32_t pending_lines()
{
    return i_stat & i_mask;
}

uint32_t resume_hint()
{
    return g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : g_exec.delivery.compiled_resume_pc;
}

bool same_phys(uint32_t a, uint32_t b)
{
    return ((a ^ b) & 0x1FFFFFFFu) == 0;
}

void lower_suppression()
{
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}

void set_outcome(uint32_t code)
{
    const uint32_t stored = code == kNothing || code == kDelivered ? code : 0x200 + code;
    if (stored != g_exec_stats.delivery.last_outcome && stored >= 0x200)
        g_psx_host.trace_event(PSX_EVENT_IRQ_GATE, static_cast<uint8_t>(code), 0);
    g_exec_stats.delivery.last_outcome = stored;
}

void maintenance_polls(CPUState *cpu, uint32_t pc)
{
    g_psx_host.savestate_poll(cpu, pc);
    g_psx_host.netplay_poll_snap(cpu, pc);
    g_psx_host.selfcheck_poll(cpu, pc);
    g_psx_host.rewind_poll(cpu, pc);
    g_psx_host.debug_poll();
}

bool maintenance_due()
{
    return now() >= g_exec.delivery.next_maintenance_cycle;
}

[[gnu::noinline]] void fast_path_polls(CPUState *cpu)
{
    g_exec.delivery.next_maintenance_cycle = now() + kMaintenanceCycles;
    // The resume hint, not the compiled resume pc alone: a check made from
    // the RAM interpreter leaves the latter at the last translated check,
    // and a snapshot taken there would resume the guest at a stale pc.
    maintenance_polls(cpu, resume_hint());
}

// Fast paths poll the host every 16,384th time, once the maintenance cycle
// has come, or for a save state; the test stays in line in its callers.
inline void fast_path_maintenance(CPUState *cpu)
{
    const bool counted = (++g_exec.delivery.fast_maintenance & kMaintenanceMask) == 0;
    if (counted || maintenance_due() || g_psx_savestate_pending)
        fast_path_polls(cpu);
}

void note_evaluation(uint32_t pc)
{
    g_exec.delivery.last_check_pc = pc;
    ++g_ls_suppress_record;
    g_exec.delivery.last_check_cycle = now();
}

// The kernel's current-thread record: the word at the address held at 0x108.
uint32_t current_thread_record()
{
    const uint32_t w = psx_read_word(0x80000108);
    return w ? psx_read_word(w & 0x1FFFFFFFu) : 0;
}

[[noreturn]] void escape_to_scheduler(uint32_t tcb)
{
    g_exec.delivery.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    g_exec.scheduler.escape = PsxSchedEscape{PSX_SCHED_THREAD_SWITCH, tcb, 0};
    psx_scheduler_escape();
}

// Longjmp into the handler's buffer, handed to the fiber that armed it when
// the escape is raised on another one.
[[noreturn]] void escape_nested_run(int value)
{
    g_psx_overlay.loader_escape_fixup(g_exc_setjmp_epoch);
    if (g_exec.handler.owner_fiber && psx_fiber_current() != g_exec.handler.owner_fiber) {
        g_exec.delivery.pending_longjmp = static_cast<uint32_t>(value);
        psx_fiber_switch(g_exec.handler.owner_fiber);
    }
    longjmp(g_exec.handler.jmpbuf, value);
}

// ---- Deferred thread switch ----
enum class DeferResult { Continue, ReturnFromCheck };

void clear_deferred_switch()
{
    g_exec.delivery.defer_pending = 0;
    g_exec.delivery.defer_from = 0;
    g_exec.delivery.defer_target = 0;
}

DeferResult complete_deferred_switch(CPUState *cpu)
{
    if (!psx_hle_scheduler_enabled())
        return DeferResult::Continue;
    const uint32_t from = g_exec.delivery.defer_from, target = g_exec.delivery.defer_target;
    const uint32_t pc = g_exec.delivery.last_check_pc;
    if (!from || !target || psx_sched_current_tcb(cpu) != from) {
        clear_deferred_switch();
        g_psx_host.debug_log_thread_event(0x21, cpu, from, target, pc);
        return DeferResult::Continue;
    }
    if (g_cosim_dirty_pump_site || !pc || (pc & 3) || !psx_is_dispatchable(pc))
        return DeferResult::Continue;
    if (g_psx_overlay.loader_thread_switch_bail())
        return DeferResult::ReturnFromCheck;
    clear_deferred_switch();
    psx_sched_save_context(cpu, from, pc);
    psx_sched_set_current_tcb(cpu, target);
    g_psx_host.debug_log_thread_event(0x20, cpu, from, target, pc);
    escape_to_scheduler(target);
}

// ---- Delivery ----
struct Snapshot {
    uint32_t gpr[32];
    uint32_t hi, lo;
};

struct Delivery {
    PsxIrqCtxRecord *record;
    uint64_t entry_cycle;
    uint32_t istat_at_entry;
    uint32_t sr_before;
    uint32_t epc;
    uint32_t thread_before;
    bool was_in_exception;
    Snapshot regs;
};

// EPC: the resume hint when it is a usable address, else the sentinel. The
// sentinel is never run as code: every dispatch path that reaches it inside
// a handler leaves the nested run, so guest memory is left untouched.
uint32_t choose_epc(CPUState *cpu, uint32_t *candidate_out)
{
    uint32_t candidate = resume_hint();
    if (!candidate && psx_scheduler_top_level_resume_active() && cpu->pc && !(cpu->pc & 3))
        candidate = cpu->pc;
    *candidate_out = candidate;
    const uint32_t phys = candidate & 0x1FFFFFFFu;
    const bool usable = candidate && !(candidate & 3) &&
                        (phys < g_psx_ram_size || ((phys & 0x1FF80000u) == 0x1FC00000u && psx_is_dispatchable(candidate)));
    if (usable) {
        g_exc_escape_reason = 0;
        return candidate;
    }
    g_exc_escape_reason = 3;
    return PSX_EXCEPTION_SENTINEL;
}

uint32_t handler_address(CPUState *cpu, uint32_t sr_before)
{
    if (sr_before & kBev)
        return 0xBFC00180u;
    // The kernel installs LUI/ADDIU rt into a register and a jump through
    // it; a program's own vector may build the address with ORI. Any other
    // code at the vector runs as it stands.
    const uint32_t w0 = cpu->read32(0x80000080), w1 = cpu->read32(0x80000084);
    const uint32_t reg = (w1 >> 16) & 31;
    const uint32_t w1_op = w1 >> 26;
    const bool pair = (w0 >> 26) == 0x0F && ((w0 >> 16) & 31) == reg && ((w1 >> 21) & 31) == reg &&
                      (w1_op == 0x09 || w1_op == 0x0D);
    if (!pair)
        return 0x80000080u;
    const uint32_t low = w1_op == 0x0D ? (w1 & 0xFFFF)
                                       : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w1 & 0xFFFF)));
    const uint32_t handler = ((w0 & 0xFFFF) << 16) + low;
    if (reg)
        cpu->gpr[reg] = handler;
    return handler;
}

PsxIrqCtxRecord *open_record(CPUState *cpu)
{
    PsxIrqCtxRecord &r = g_irqctx_ring[g_irqctx_seq % PSX_IRQCTX_RING_SIZE];
    r = PsxIrqCtxRecord{};
    r.seq = g_irqctx_seq++;
    r.cycle = now();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.istat = i_stat;
    r.imask = i_mask;
    r.sr = cpu->cop0[kSr];
    r.d44 = cpu->read32(0x80079D44);
    r.cdrom_active = static_cast<uint32_t>(g_psx_devices.dma_cdrom_transfer_active());
    r.vblank = i_stat & i_mask & 1;
    r.dma_depth = g_dma_exec_depth;
    return &r;
}

// What the nested run changes and the check puts back afterwards.
struct NestedRunSaved {
    void *owner_fiber;
    uint32_t pending_longjmp;
    int32_t interp_active;
    uint32_t safe_resume_pc;
    bool cleared_resume_pc;
    int32_t exec_phase;
    int32_t dispatch_depth;
    int32_t direct_calls;
    jmp_buf outer_jmpbuf;
    PsxModFunctionEntryContext mod_context;
    int32_t host_call_depth;
};

void prepare_nested_run(NestedRunSaved &saved)
{
    saved.owner_fiber = g_exec.handler.owner_fiber;
    saved.pending_longjmp = g_exec.delivery.pending_longjmp;
    g_exec.handler.owner_fiber = psx_fiber_current();
    g_exec.delivery.pending_longjmp = 0;
    if (g_psx_call_bail) {
        ++g_psx_bail_anomaly;
        g_psx_call_bail = 0;
    }
    saved.interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    saved.safe_resume_pc = g_dirty_safe_resume_pc;
    saved.cleared_resume_pc = clear_resume_latch();
    if (saved.cleared_resume_pc)
        g_dirty_safe_resume_pc = 0;
    saved.exec_phase = g_exec_phase;
    g_exec_phase = 3;
    saved.dispatch_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    saved.direct_calls = psx_direct_call_depth();
    std::memcpy(saved.outer_jmpbuf, g_exec.handler.jmpbuf, sizeof(jmp_buf));
    g_psx_host.mod_entry_context_save(&saved.mod_context);
    saved.host_call_depth = g_exec.host_call_depth;
}

void finish_nested_run(const NestedRunSaved &saved)
{
    g_exec.handler.owner_fiber = saved.owner_fiber;
    g_exec.delivery.pending_longjmp = saved.pending_longjmp;
    g_dirty_interp_active = saved.interp_active;
    std::memcpy(g_exec.handler.jmpbuf, saved.outer_jmpbuf, sizeof(jmp_buf));
    if (saved.cleared_resume_pc)
        g_dirty_safe_resume_pc = saved.safe_resume_pc;
    g_exec_phase = saved.exec_phase;
    g_psx_dispatch_depth = saved.dispatch_depth;
    psx_set_direct_call_depth(saved.direct_calls);
}

// Runs the handler under the handler's jump buffer until it leaves by a long
// jump (1: finished or abandoned; 2: continue at a restored context) or
// returns.
void run_handler(CPUState *cpu, uint32_t handler, const NestedRunSaved &saved, PsxIrqCtxRecord *record)
{
    ++g_exc_setjmp_epoch;
    int value = setjmp(g_exec.handler.jmpbuf);
    if (value == 0) {
        psx_dispatch(cpu, handler);
        return;
    }
    for (;;) {
        g_psx_host.mod_entry_context_restore(&saved.mod_context);
        g_exec.host_call_depth = saved.host_call_depth;
        if (value != 2) {
            if (value == 1) {
                g_psx_dispatch_depth = 0;
                g_psx_host.debug_log_restore_event(4, cpu->pc, 1);
            }
            return;
        }
        ++record->redirects;
        g_psx_dispatch_depth = 0;
        g_psx_host.debug_log_restore_event(3, cpu->pc, 2);
        value = setjmp(g_exec.handler.jmpbuf);
        if (value == 0) {
            psx_dispatch(cpu, cpu->pc);
            return;
        }
    }
}

bool same_context(const Delivery &d, uint32_t thread_after, int mode, CPUState *cpu)
{
    const bool thread_kept = d.thread_before && d.thread_before == thread_after;
    const bool returned_to_epc =
        g_exc_escape_reason != 3 && g_exec.delivery.real_epc && same_phys(cpu->pc, g_exec.delivery.real_epc);
    switch (mode) {
    case 1:
        return returned_to_epc;
    case 2:
        return returned_to_epc && thread_kept;
    case 3:
        return (g_exc_escape_reason == 1 || g_exc_escape_reason == 2) && thread_kept;
    default:
        return false;
    }
}

void complete_record(const Delivery &d, CPUState *cpu, bool same, bool restored)
{
    PsxIrqCtxRecord &r = *d.record;
    r.exit_pc = cpu->pc;
    r.exit_reason = g_exc_escape_reason;
    r.same_thread = same;
    r.restored = restored;
    r.v0_exit = cpu->gpr[2];
    r.v0_saved = d.regs.gpr[2];
    r.v1_exit = cpu->gpr[3];
    r.v1_saved = d.regs.gpr[3];
    r.ra_exit = cpu->gpr[kRa];
    r.ra_saved = d.regs.gpr[kRa];
    r.exit_cycle = now();
    const uint64_t spent = r.exit_cycle - d.entry_cycle;
    g_exc_cycles_total += spent;
    ++g_exc_exits_total;
    const uint32_t lines = r.istat & r.imask & 0x7FF;
    for (uint32_t line = 0; line < 11; ++line)
        if (lines & (1u << line)) {
            ++g_exc_src_deliveries[line];
            g_exc_src_cycles[line] += spent;
        }
    if (!lines) {
        ++g_exc_src_deliveries[11];
        g_exc_src_cycles[11] += spent;
    }
}

void restore_registers(CPUState *cpu, const Snapshot &regs, bool keep_k0)
{
    const uint32_t k0 = cpu->gpr[kK0];
    std::memcpy(cpu->gpr, regs.gpr, sizeof regs.gpr);
    cpu->hi = regs.hi;
    cpu->lo = regs.lo;
    if (keep_k0)
        cpu->gpr[kK0] = k0;
}

void set_cooldown(uint32_t istat_at_entry)
{
    const uint32_t p = pending_lines();
    const uint32_t acked = istat_at_entry & ~i_stat;
    if (p && i_stat == istat_at_entry)
        g_exec.delivery.cooldown_until = now() + 0x2000; // nothing acknowledged
    else if ((p | acked) & 0x80)
        g_exec.delivery.cooldown_until = 0; // controller/card traffic goes on at once
    else
        g_exec.delivery.cooldown_until = now() + 0x80;
}

// The handler changed the current guest thread: switch now through the
// scheduler, or defer the switch and let the old thread continue.
void thread_changed(CPUState *cpu, const Delivery &d, uint32_t thread_after)
{
    if (!d.thread_before || !psx_hle_scheduler_enabled() || !thread_after ||
        psx_read_word(thread_after) != kThreadReady)
        return;
    if (g_psx_overlay.loader_thread_switch_bail())
        return;
    const uint32_t epc = g_exec.delivery.real_epc;
    if (defer_switch_enabled() && (epc & 0x1FFF0000u) && (g_call_unit_depth || g_psx_dispatch_depth) && epc &&
        epc != PSX_EXCEPTION_SENTINEL && !(epc & 3) && psx_is_dispatchable(epc)) {
        restore_registers(cpu, d.regs, false);
        cpu->cop0[kSr] = d.sr_before;
        cpu->pc = epc;
        psx_sched_set_current_tcb(cpu, d.thread_before);
        g_exec.delivery.defer_from = d.thread_before;
        g_exec.delivery.defer_target = thread_after;
        g_exec.delivery.defer_pending = 1;
        psx_attention_now();
        g_exec.delivery.compiled_resume_pc = 0;
        g_psx_host.debug_log_thread_event(0x1F, cpu, d.thread_before, thread_after, cpu->pc);
        return;
    }
    g_psx_host.debug_log_thread_event(0x1E, cpu, d.thread_before, thread_after, cpu->pc);
    escape_to_scheduler(thread_after);
}

void after_handler(CPUState *cpu, Delivery &d)
{
    const uint32_t thread_after = current_thread_record();
    const int mode = same_thread_mode();
    bool same = same_context(d, thread_after, mode, cpu);
    const bool thread_kept = d.thread_before && d.thread_before == thread_after;
    if (thread_kept && d.epc == PSX_EXCEPTION_SENTINEL && (g_exc_escape_reason == 1 || g_exc_escape_reason == 2)) {
        if (psx_scheduler_top_level_resume_active()) {
            const ExecDelivery &dl = g_exec.delivery;
            const uint32_t pc = dl.compiled_resume_pc ? dl.compiled_resume_pc : dl.last_check_pc;
            if (pc)
                cpu->pc = pc;
        } else {
            cpu->pc = 0;
        }
        same = true;
    }
    const bool restored = same || g_exc_escape_reason == 3;
    complete_record(d, cpu, same, restored);
    const bool keep_k0 = mode == 1 && same && g_exc_escape_reason == 1 && !d.was_in_exception && thread_kept &&
                         d.epc && d.epc != PSX_EXCEPTION_SENTINEL && same_phys(cpu->pc, d.epc) &&
                         same_phys(d.epc, g_exec.delivery.real_epc);
    if (restored)
        restore_registers(cpu, d.regs, keep_k0);
    g_rfe_escape_pending = 0;
    g_exc_escape_reason = 0;
    if (!(cpu->cop0[kSr] & kIEc))
        cpu->cop0[kSr] = (cpu->cop0[kSr] & ~0x3Fu) | ((cpu->cop0[kSr] >> 2) & 0x0Fu);
    g_exec.delivery.in_exception = d.was_in_exception;
    if (!g_exec.delivery.in_exception)
        interrupts_handler_returned();
    if (g_exec.delivery.nest_depth > 0)
        --g_exec.delivery.nest_depth;
    set_cooldown(d.istat_at_entry);
    lower_suppression();
    if (thread_after != d.thread_before)
        thread_changed(cpu, d, thread_after);
}

void deliver(CPUState *cpu)
{
    set_outcome(kDelivered);
    g_psx_host.trace_event(PSX_EVENT_IRQ_DELIVER, 0, resume_hint());
    ++g_exec_stats.delivery.delivered;
    if (pending_lines() & 1)
        ++g_vblank_deliver_count;
    if (pending_lines() & 4)
        ++g_cdrom_deliver_count;

    Delivery d{};
    d.record = open_record(cpu);
    d.entry_cycle = d.record->cycle;
    d.istat_at_entry = i_stat;
    g_psx_overlay.lockstep_exception_entry();
    d.was_in_exception = g_exec.delivery.in_exception;
    ++g_exec.delivery.nest_depth;
    g_exec.delivery.in_exception = 1;
    psx_attention_now();
    ++g_exec_stats.delivery.entries;

    cpu->cop0[kCause] &= ~0x7Cu;
    psx_irq_refresh_cause_ip2();
    d.sr_before = cpu->cop0[kSr];
    cpu->cop0[kSr] = (d.sr_before & ~0x3Fu) | ((d.sr_before & 0x0Fu) << 2);
    g_rfe_escape_pending = 0;

    uint32_t candidate = 0;
    d.epc = choose_epc(cpu, &candidate);
    cpu->cop0[kEpc] = d.epc;
    g_exec.delivery.real_epc = d.epc;
    d.record->take_pc = candidate;
    d.record->real_epc = d.epc;
    d.record->entry_sp = cpu->gpr[kSp];
    d.record->pump_site = g_cosim_dirty_pump_site;

    std::memcpy(d.regs.gpr, cpu->gpr, sizeof d.regs.gpr);
    d.regs.hi = cpu->hi;
    d.regs.lo = cpu->lo;
    d.thread_before = current_thread_record();

    const uint32_t handler = handler_address(cpu, d.sr_before);
    NestedRunSaved saved;
    prepare_nested_run(saved);
    run_handler(cpu, handler, saved, d.record);
    finish_nested_run(saved);
    after_handler(cpu, d);
}

// The delivery decision once the check has evaluated; true when it
// delivered (the delivery then lowered the suppression count itself).
bool decide(CPUState *cpu)
{
    ++g_exec_stats.delivery.path_eval;
    const uint32_t sr = cpu->cop0[kSr];
    const uint32_t sw = cpu->cop0[kCause] & sr & kSoftwareIrq;
    const uint32_t pending = pending_lines();
    if (!(pending | sw)) {
        set_outcome(kNothing);
        return false;
    }
    if (g_exec.delivery.in_exception) {
        uint64_t *gate = g_exec.delivery.nest_depth >= 2 ? &g_nestgate_depth
                         : g_rfe_escape_pending            ? &g_nestgate_rfepend
                         : g_exc_escape_reason             ? &g_nestgate_escreason
                         : !(sr & kIEc)                    ? &g_nestgate_iec
                                                           : nullptr;
        if (gate) {
            ++*gate;
            ++g_exec_stats.delivery.reentry_blocks;
            set_outcome(kRefusedNested);
            return false;
        }
    }
    if (g_exec.delivery.cooldown_until) {
        if (now() < g_exec.delivery.cooldown_until) {
            set_outcome(kCooldown);
            return false;
        }
        g_exec.delivery.cooldown_until = 0;
    }
    if (!(sr & kIEc)) {
        set_outcome(kIecClear);
        return false;
    }
    if (!((pending && (sr & kIM2)) || sw)) {
        set_outcome(kMasked);
        return false;
    }
    deliver(cpu);
    return true;
}

// Full evaluation: inside handlers, with only a software interrupt pending,
// or with a deferred thread switch waiting. False: the check returns.
bool full_evaluation(CPUState *cpu)
{
    if (!(cpu->cop0[kSr] & kIEc))
        return false;
    note_evaluation(resume_hint());
    if ((++g_exec.delivery.total_checks & kMaintenanceMask) == 0)
        g_psx_host.debug_poll();
    interrupts_service_scheduled_events();
    if (!pending_lines())
        psx_idle_note_check(cpu, g_exec.delivery.last_check_pc);
    if (!g_exec.delivery.in_exception) {
        const uint32_t pc = g_exec.delivery.last_check_pc;
        g_psx_host.savestate_poll(cpu, pc);
        g_psx_host.netplay_poll_snap(cpu, pc);
        g_psx_host.selfcheck_poll(cpu, pc);
        g_psx_host.rewind_poll(cpu, pc);
        if (g_exec.delivery.defer_pending && complete_deferred_switch(cpu) == DeferResult::ReturnFromCheck)
            return false;
        ++dispatch_count;
    }
    if (i_stat != g_exec_stats.delivery.last_istat) {
        g_exec_stats.delivery.last_istat = i_stat;
        g_psx_host.trace_event(PSX_EVENT_ISTAT_CHANGE, 0, 0);
    }
    return true;
}

void lite_evaluation(CPUState *cpu)
{
    const uint32_t pc = resume_hint();
    note_evaluation(pc);
    if ((++g_exec.delivery.total_checks & kMaintenanceMask) == 0 || g_psx_savestate_pending)
        maintenance_polls(cpu, pc);
}

// The evaluation of a check outside a handler that found something to do:
// the lite one of pending lines, or the full one.
[[gnu::noinline]] bool evaluate_outside_handler(CPUState *cpu)
{
    if (!g_exec.delivery.defer_pending && pending_lines()) {
        lite_evaluation(cpu);
        return decide(cpu);
    }
    return full_evaluation(cpu) && decide(cpu);
}

// A check outside a handler, after its entry: with nothing pending and no
// deferred switch, the idle detector's note (when it watches) and the fast
// path while still nothing is pending; else the evaluation. True when it
// delivered an interrupt. In line: a watched block end runs it every time.
inline bool check_outside_handler(CPUState *cpu, uint32_t sw, bool idle)
{
    if (!(pending_lines() | sw) && !g_exec.delivery.defer_pending) {
        if (idle) {
            g_exec.delivery.last_check_pc = resume_hint();
            g_exec.delivery.last_check_cycle = now();
            psx_idle_note_check(cpu, g_exec.delivery.last_check_pc);
        }
        if (!pending_lines()) {
            ++g_exec_stats.delivery.path_fast_none;
            fast_path_maintenance(cpu);
            return false;
        }
    }
    return evaluate_outside_handler(cpu);
}

// The check's evaluation; true when it delivered an interrupt.
bool check(CPUState *cpu)
{
    if (!g_exec.delivery.in_exception && g_psx_savestate_pending)
        g_psx_host.savestate_poll(cpu, resume_hint());
    ++g_exec_stats.delivery.path_entry;
    const uint32_t sr = cpu->cop0[kSr];
    if (!g_exec.delivery.in_exception && !g_exec.delivery.defer_pending && pending_lines() &&
        (!(sr & kIEc) || !(sr & kIM2))) {
        ++g_exec_stats.delivery.path_fast_sr;
        fast_path_maintenance(cpu);
        return false;
    }
    const bool idle = g_idle_skip_enabled < 0 ? psx_idle_skip_is_enabled() : g_idle_skip_enabled;
    const uint32_t sw = cpu->cop0[kCause] & sr & kSoftwareIrq;
    if (!g_exec.delivery.in_exception)
        return check_outside_handler(cpu, sw, idle);
    return full_evaluation(cpu) && decide(cpu);
}

// The check's exits: suppression lowered unless it delivered, a present
// the GPU deferred run (the check's resume pc still in force).
void finish_check(bool delivered)
{
    if (!delivered)
        lower_suppression();
    if (g_psx_present_deferred)
        g_psx_devices.gpu_vblank_flush_present();
}

} // namespace

extern "C" {

int psx_get_in_exception(void)
{
    return g_exec.delivery.in_exception;
}

static void schedule_attention(const CPUState *cpu);

// The check's exits are the guest's safe points: a present the GPU deferred
// runs there, while the check's resume pc is still in force.
void psx_check_interrupts(CPUState *cpu)
{
    if (g_psx_guest_time_frozen)
        return;
    psx_cyc_batch_flush();
    finish_check(check(cpu));
    schedule_attention(cpu);
}

// A handler running with interrupts disabled: a check there takes nothing,
// services nothing and polls nothing, whatever the lines, until the enables
// change, and every change of them (an SR or CAUSE write, RFE, the critical
// section's end, a context restore, the handler's return) asks for a check.
static inline bool handler_masked(const CPUState *cpu)
{
    return g_exec.delivery.in_exception && !(cpu->cop0[kSr] & kIEc);
}

// What a block end finds: something to do, nothing pending and nothing
// that needs a check at every block end (quiet), or that with the idle
// detector watching every check (watched; outside a handler only).
enum class BlockEnd { Busy, Quiet, Watched };

static inline BlockEnd block_end_state(const CPUState *cpu)
{
    if (g_psx_guest_time_frozen | g_psx_cyc_batch | g_psx_savestate_pending | g_exec.delivery.defer_pending |
        g_psx_present_deferred)
        return BlockEnd::Busy;
    if (g_psx_cyc_local_acc)
        return BlockEnd::Busy;
    if (g_exec.delivery.in_exception)
        return handler_masked(cpu) ? BlockEnd::Quiet : BlockEnd::Busy;
    if ((i_stat & i_mask) | (cpu->cop0[kCause] & cpu->cop0[kSr] & kSoftwareIrq))
        return BlockEnd::Busy;
    if (g_idle_skip_enabled == 0)
        return BlockEnd::Quiet;
    return g_idle_skip_enabled > 0 ? BlockEnd::Watched : BlockEnd::Busy;
}

// Block ends call out again at the next maintenance step when all is quiet
// (and no recording suppression is left to wind down), else at the very next
// block end. A masked handler, whose checks poll nothing, is looked at again
// a maintenance period on.
static void schedule_attention(const CPUState *cpu)
{
    uint64_t &next = g_exec.delivery.next_maintenance_cycle;
    const uint64_t t = now();
    if (next > t + kMaintenanceCycles) // the clock went back (a restore)
        next = t + kMaintenanceCycles;
    const BlockEnd state = block_end_state(cpu);
    g_psx_block_ends_watched = state == BlockEnd::Watched;
    if (state != BlockEnd::Quiet || g_ls_suppress_record > 0)
        psx_attention_cycle = 0;
    else
        psx_attention_cycle = g_exec.delivery.in_exception ? t + kMaintenanceCycles : next;
    psx_run_on_refresh();
    // A handler holds the vblank, and with it the window's events.
    if (g_exec.delivery.in_exception)
        g_psx_host.window_poll();
}

// The common case at a block end: nothing pending, nothing to poll. It does
// exactly what the idle fast path of the full check does, without its calls.
static inline bool quiet_check(BlockEnd state)
{
    if (state != BlockEnd::Quiet || ((g_exec.delivery.fast_maintenance + 1) & kMaintenanceMask) == 0 ||
        maintenance_due())
        return false;
    ++g_exec_stats.delivery.path_entry;
    ++g_exec_stats.delivery.path_fast_none;
    ++g_exec.delivery.fast_maintenance;
    lower_suppression();
    return true;
}

// The full check; a watched block end (no batch to flush, nothing pending,
// no save state, no deferred switch, outside a handler) goes straight to the
// part of it that applies: with no batch and no local accumulator the flush
// only refreshes the charging state.
static void full_check(CPUState *cpu, BlockEnd state)
{
    if (state != BlockEnd::Watched) {
        psx_check_interrupts(cpu);
        return;
    }
    psx_charge_refresh_inline();
    ++g_exec_stats.delivery.path_entry;
    finish_check(check_outside_handler(cpu, 0, true));
    schedule_attention(cpu);
}

// How many passes of `checks` watched block-end checks each may be made at
// once, every check below `*until` (lowered to the next maintenance cycle):
// each would refresh the charging state, note the loop to the idle detector,
// which then ends as the last note leaves it, and count itself, no
// maintenance step falling among them. 0 when a check could do more.
uint32_t psx_watched_checks_room(const CPUState *cpu, uint32_t checks, uint64_t *until)
{
    if (checks == 0 || block_end_state(cpu) != BlockEnd::Watched || g_ls_suppress_record > 0 ||
        !psx_idle_notes_restart())
        return 0;
    *until = std::min(*until, g_exec.delivery.next_maintenance_cycle);
    return (kMaintenanceMask - (g_exec.delivery.fast_maintenance & kMaintenanceMask)) / checks;
}

// The counts of `made` watched checks made at once.
void psx_watched_checks_made(uint32_t made)
{
    g_exec_stats.delivery.path_entry += made;
    g_exec_stats.delivery.path_fast_none += made;
    g_exec.delivery.fast_maintenance += made;
}

// The full check ends by scheduling the next attention itself, unless
// guest time is frozen, when it does nothing.
void psx_check_interrupts_at(CPUState *cpu, uint32_t resume_pc)
{
    const BlockEnd state = block_end_state(cpu);
    if (quiet_check(state) || g_psx_guest_time_frozen) {
        schedule_attention(cpu);
        return;
    }
    const uint32_t saved = g_exec.delivery.compiled_resume_pc;
    g_exec.delivery.compiled_resume_pc = resume_pc;
    full_check(cpu, state);
    g_exec.delivery.compiled_resume_pc = saved;
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc)
{
    return g_exec.delivery.last_check_cycle == now() && same_phys(pc, g_exec.delivery.last_check_pc);
}

void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc)
{
    if (psx_interrupts_checked_at_current_cycle(pc))
        return;
    psx_check_interrupts_at(cpu, pc);
}

int psx_interrupt_delivery_needed(CPUState *cpu)
{
    if (g_psx_guest_time_frozen)
        return 0;
    if (g_exec.delivery.defer_pending) {
        ++g_exec_stats.delivery.need_defer;
        return 1;
    }
    if (!pending_lines()) {
        ++g_exec_stats.delivery.skip_none;
        return 0;
    }
    const uint32_t sr = cpu->cop0[kSr];
    if (!(sr & kIEc) || !(sr & kIM2)) {
        ++g_exec_stats.delivery.skip_sr;
        return 0;
    }
    if (g_exec.delivery.cooldown_until && now() < g_exec.delivery.cooldown_until) {
        ++g_exec_stats.delivery.skip_cooldown;
        return 0;
    }
    if (g_exec.delivery.in_exception &&
        (g_exec.delivery.nest_depth >= 2 || g_rfe_escape_pending || g_exc_escape_reason)) {
        ++g_exec_stats.delivery.skip_nested;
        return 0;
    }
    ++g_exec_stats.delivery.need_irq;
    return 1;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    if (pc && !(pc & 3)) {
        g_exec.delivery.compiled_resume_pc = pc;
        g_exec.delivery.last_check_pc = pc;
    }
}

void psx_irq_clear_resume_latches(void)
{
    g_exec.delivery.compiled_resume_pc = 0;
    g_exec.delivery.last_check_pc = 0;
    g_exec.delivery.last_check_cycle = kExecNoCycle;
}

uint32_t psx_last_irq_check_pc(void)
{
    return g_exec.delivery.last_check_pc;
}

uint32_t psx_compiled_irq_resume_pc(void)
{
    return g_exec.delivery.compiled_resume_pc;
}

uint64_t psx_last_irq_check_cycle(void)
{
    return g_exec.delivery.last_check_cycle;
}

uint64_t psx_interrupt_total_checks(void)
{
    return g_exec.delivery.total_checks;
}

uint32_t psx_interrupt_fast_maintenance(void)
{
    return g_exec.delivery.fast_maintenance;
}

uint64_t psx_exception_setjmp_epoch(void)
{
    return g_exc_setjmp_epoch;
}

uint32_t psx_irq_last_outcome(void)
{
    return g_exec_stats.delivery.last_outcome;
}

void psx_get_freeze_diag(uint64_t *checks, int32_t *dispatches, int32_t *in_exc, int32_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks)
{
    if (checks)
        *checks = g_exec.delivery.total_checks;
    if (dispatches)
        *dispatches = static_cast<int32_t>(dispatch_count);
    if (in_exc)
        *in_exc = g_exec.delivery.in_exception;
    if (cooldown_left) {
        const uint64_t t = now();
        const uint64_t until = g_exec.delivery.cooldown_until;
        *cooldown_left = until > t ? static_cast<int32_t>(until - t) : 0;
    }
    if (entries)
        *entries = g_exec_stats.delivery.entries;
    if (reentry_blocks)
        *reentry_blocks = g_exec_stats.delivery.reentry_blocks;
}

void psx_interrupt_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested)
{
    const ExecDeliveryStats &s = g_exec_stats.delivery;
    const uint64_t values[] = {s.need_defer, s.need_irq, s.skip_none, s.skip_sr, s.skip_cooldown, s.skip_nested};
    uint64_t *outs[] = {need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested};
    for (int i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = values[i];
}

void psx_interrupt_check_path_diag(uint64_t *entry, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *checks,
                                   uint64_t *eval, uint64_t *delivered)
{
    const ExecDeliveryStats &s = g_exec_stats.delivery;
    const uint64_t values[] = {s.path_entry, s.path_fast_sr, s.path_fast_none,
                               g_exec.delivery.total_checks, s.path_eval, s.delivered};
    uint64_t *outs[] = {entry, fast_sr, fast_none, checks, eval, delivered};
    for (int i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = values[i];
}

// Transient delivery state, shared by both resets.
static void clear_transient_delivery_state()
{
    g_exec.delivery = exec_delivery_power_on_state();
    interrupts_handler_returned();
    g_exc_escape_reason = 0;
    g_rfe_escape_pending = 0;
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
}

void psx_irq_delivery_reset(void)
{
    clear_transient_delivery_state();
    g_psx_block_ends_watched = 0;
    g_psx_dispatch_depth = 0;
    g_exec_stats.delivery.entries = 0;
    g_exec_stats.delivery.reentry_blocks = 0;
}

void psx_irq_delivery_resync_after_restore(void)
{
    clear_transient_delivery_state();
    g_ls_suppress_record = 0;
}

// ---- Leaving a nested handler ----

void psx_rfe_mark_escape(void)
{
    psx_attention_now(); // the interrupt enables changed
    if (!g_exec.delivery.in_exception)
        return;
    g_rfe_escape_pending = 1;
    if (g_exc_escape_reason != 3)
        g_exc_escape_reason = 1;
}

void psx_rfe_escape_check(CPUState *cpu)
{
    if (!g_rfe_escape_pending || !g_exec.delivery.in_exception || cpu->pc == PSX_EXCEPTION_SENTINEL ||
        psx_fiber_current() != g_exec.handler.owner_fiber)
        return;
    g_rfe_escape_pending = 0;
    if (g_exc_escape_reason == 3)
        g_exc_escape_reason = 1;
    g_psx_overlay.loader_escape_fixup(g_exc_setjmp_epoch);
    longjmp(g_exec.handler.jmpbuf, 1);
}

void psx_exception_longjmp(void)
{
    g_psx_host.debug_log_restore_event(2, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 1);
    escape_nested_run(1);
}

int psx_exception_escape_guard(void (*fn)(void *), void *arg)
{
    void *const owner = g_exec.handler.owner_fiber;
    const uint32_t pending = g_exec.delivery.pending_longjmp;
    jmp_buf outer;
    std::memcpy(outer, g_exec.handler.jmpbuf, sizeof(jmp_buf));
    g_exec.handler.owner_fiber = psx_fiber_current();
    g_exec.delivery.pending_longjmp = 0;
    ++g_exc_setjmp_epoch;
    volatile int returned = 0;
    if (setjmp(g_exec.handler.jmpbuf) == 0) {
        fn(arg);
        returned = 1;
    }
    std::memcpy(g_exec.handler.jmpbuf, outer, sizeof(jmp_buf));
    g_exec.handler.owner_fiber = owner;
    g_exec.delivery.pending_longjmp = pending;
    return returned;
}

void psx_restore_state_escape(void)
{
    if (!g_exec.delivery.in_exception)
        return;
    g_psx_host.debug_log_restore_event(1, debug_cpu_ptr ? debug_cpu_ptr->pc : 0, 2);
    escape_nested_run(2);
}

void psx_snapshot_host_call_begin(void)
{
    ++g_exec.host_call_depth;
}

int psx_snapshot_host_call_end(void)
{
    if (g_exec.host_call_depth > 0)
        --g_exec.host_call_depth;
    return g_exec.host_call_depth;
}

void psx_snapshot_host_call_reset(void)
{
    g_exec.host_call_depth = 0;
}

int psx_snapshot_host_call_depth(void)
{
    return g_exec.host_call_depth;
}

void psx_snapshot_host_call_restore(int depth)
{
    g_exec.host_call_depth = depth;
}

uint32_t psx_irq_resume_context_snapshot_site(void)
{
    return g_cosim_dirty_pump_site;
}

uint32_t psx_irq_resume_context_snapshot_pc(void)
{
    return g_dirty_safe_resume_pc;
}

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc)
{
    if (g_psx_host.mod_function_entry_active() || g_exec.host_call_depth)
        return 0;
    const uint32_t site = g_cosim_dirty_pump_site;
    if (!site)
        return 1;
    if (g_exec.delivery.in_exception || g_call_unit_depth || g_psx_dispatch_depth > 1 || !pc || (pc & 3) ||
        !g_dirty_safe_resume_pc || !same_phys(g_dirty_safe_resume_pc, pc) || site >= 7)
        return 0;
    return kSnapshotSiteSafe[site];
}

int psx_irq_resume_context_snapshot_safe(void)
{
    return psx_irq_resume_context_snapshot_safe_at(g_dirty_safe_resume_pc);
}

int defer_switch_enabled(void)
{
    static PsxEnvSwitch s_defer = PSX_ENV_SWITCH("PSX_DEFER_SWITCH", PSX_ENV_UNLESS_ZERO);
    return psx_env_switch(&s_defer);
}
}
