// Guest threads. The kernel keeps its threads in control blocks in guest
// RAM and switches them with ChangeThread; translated code cannot switch
// the way the console does because a running thread's compiled functions
// are nested on the host stack. Two ways out:
//
// - Escape (the default): save the old thread into its block, make the new
//   one current and jump back to the scheduler loop, which resumes it from
//   its block at the top level.
// - Fibers: every guest thread runs on a host fiber of its own, so its
//   nested frames survive while other threads run; a switch saves the old
//   thread, loads the new one and switches fibers.
//
// A refusal that comes before the leaving thread was saved in this call
// lets the caller go on after its SYSCALL with its registers untouched: its
// block holds an older state that must not be resumed.
#include "fibers.h"

#include "crash_report.h"
#include "dispatch.h"
#include "exception.h"
#include "exec_internal.h"
#include "host_hooks.h"
#include "overlay_hooks.h"
#include "psx_bios.h"
#include "scheduler.h"
#include "traps.h"
#include "core/base/psx_env.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kA1 = 5, kSp = 29, kRa = 31;
constexpr uint32_t kPcbPointer = 0x108;
constexpr uint32_t kTcbRegs = 0x08, kTcbPc = 0x88, kTcbHi = 0x8C, kTcbLo = 0x90, kTcbSr = 0x94;
constexpr int64_t kDefaultStackKb = 1024, kMinStackKb = 256;

// Thread events reported to the debug server.
enum ThreadEvent : uint32_t {
    kEvExamined = 3,
    kEvInvalid = 4,
    kEvSame = 5,
    kEvLeavingUnused = 6,
    kEvTargetUnused = 7,
    kEvSwitched = 8,
    kEvResumed = 9,
    kEvFiberStarted = 10,
    kEvFiberEnded = 11,
    kEvFiberHandsBack = 12,
    kEvFiberReturned = 13,
    kEvEntered = 20,
    kEvEnteredInHandler = 24,
    kEvFiberReturnedInHandler = 26,
};

void event(CPUState *cpu, uint32_t kind, uint32_t a, uint32_t b, uint32_t c = 0)
{
    g_psx_host.debug_log_thread_event(kind, cpu, a, b, c);
}

bool valid(CPUState *cpu, uint32_t tcb)
{
    return psx_sched_tcb_valid(cpu, tcb) != 0;
}

// ---- Resuming the caller ----

// The caller goes on after its SYSCALL as it is.
int continue_after_syscall(CPUState *cpu)
{
    cpu->pc = 0;
    return 0;
}

// Loads the current thread from its block (k0 included) and continues at
// its resume address; inside a handler the handler is abandoned for it.
int resume_current_thread(CPUState *cpu)
{
    const uint32_t pcb = cpu->read32(kPcbPointer);
    const uint32_t t = pcb ? cpu->read32(pcb) : 0;
    uint32_t &sr = cpu->cop0[PSX_COP0_SR];
    if (!t) {
        sr = (sr & ~0x0Fu) | ((sr >> 2) & 0x0Fu);
        cpu->pc = cpu->cop0[PSX_COP0_EPC];
        return 1;
    }
    for (uint32_t i = 1; i < 32; ++i)
        cpu->gpr[i] = cpu->read32(t + kTcbRegs + 4 * i);
    cpu->hi = cpu->read32(t + kTcbHi);
    cpu->lo = cpu->read32(t + kTcbLo);
    const uint32_t saved_sr = cpu->read32(t + kTcbSr);
    sr = (saved_sr & ~0x3Fu) | ((saved_sr >> 2) & 0x0Fu);
    cpu->pc = cpu->read32(t + kTcbPc);
    if (psx_get_in_exception()) {
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    return 1;
}

// ---- Escape through the scheduler loop ----

int change_thread_escape(CPUState *cpu, uint32_t old, uint32_t target)
{
    const uint32_t ra = cpu->gpr[kRa];
    event(cpu, kEvExamined, old, target);
    if (!valid(cpu, old) || !valid(cpu, target)) {
        event(cpu, kEvInvalid, old, target);
        return continue_after_syscall(cpu);
    }
    if (target == old) {
        event(cpu, kEvSame, target, target, ra);
        cpu->pc = 0;
        return 0;
    }
    if (psx_tcb_state(cpu, target) != PSX_TCB_IN_USE) {
        event(cpu, kEvTargetUnused, old, target);
        return continue_after_syscall(cpu);
    }
    if (g_psx_overlay.loader_thread_switch_bail())
        return 1;
    const uint32_t status = psx_tcb_state(cpu, old);
    if (status == PSX_TCB_IN_USE || status == PSX_TCB_FREE)
        psx_save_context_to_tcb(cpu, old, ra);
    psx_sched_set_current_tcb(cpu, target);
    g_exec.scheduler.return_tcb = old;
    g_exec.scheduler.escape = PsxSchedEscape{PSX_SCHED_THREAD_SWITCH, target, 0};
    exec_note_thread_switch(cpu, old, target);
    event(cpu, kEvSwitched, old, target);
    if (g_psx_host.trace_parity_armed())
        g_psx_host.trace_parity_record(3, cpu->pc, ra, cpu->gpr[kSp], target, traps_parity_rw, cpu);
    psx_scheduler_escape();
}

// ---- Host fibers ----

PsxHostThread *record_leaving_thread(CPUState *cpu, uint32_t old)
{
    PsxHostThread *h = psx_find_host_thread(old);
    if (!h)
        h = psx_alloc_host_thread();
    h->tcb = old;
    h->fiber = psx_fiber_current();
    h->cpu = cpu;
    h->in_use = 1;
    h->owns_fiber = h->fiber != g_exec.threads.main_fiber;
    h->finished = 0;
    return h;
}

void psx_thread_fiber_entry(void *param);

PsxHostThread *get_or_create_host_thread(CPUState *cpu, PsxHostThread *n, uint32_t tcb)
{
    if (n && n->fiber && !n->finished)
        return n;
    if (!n)
        n = psx_alloc_host_thread();
    else if (n->fiber && n->owns_fiber && n->fiber != psx_fiber_current())
        psx_fiber_destroy(n->fiber);
    n->tcb = tcb;
    n->cpu = cpu;
    n->return_fiber = nullptr;
    n->return_tcb = 0;
    n->owns_fiber = 1;
    n->finished = 0;
    n->fiber = psx_fiber_create(psx_host_thread_stack_bytes(), psx_thread_fiber_entry, n);
    if (!n->fiber)
        trap_crash("psx_fiber_create failed for BIOS thread");
    return n;
}

void make_current(CPUState *cpu, uint32_t tcb)
{
    psx_sched_set_current_tcb(cpu, tcb);
    psx_restore_context_from_tcb(cpu, tcb);
}

// An escape from a nested handler raised on another fiber while this one,
// which armed the handler's jump buffer, was switched away.
void take_pending_exception_escape()
{
    if (!g_exec.delivery.pending_longjmp || psx_fiber_current() != g_exec.handler.owner_fiber)
        return;
    const int value = static_cast<int>(g_exec.delivery.pending_longjmp);
    g_exec.delivery.pending_longjmp = 0;
    g_psx_overlay.loader_escape_fixup(g_exc_setjmp_epoch);
    longjmp(g_exec.handler.jmpbuf, value);
}

// Saves the leaving thread when its block is in use or free; true when it
// was saved. alive: it may be resumed later.
bool save_leaving_thread(CPUState *cpu, PsxHostThread *h, uint32_t old, uint32_t target, bool *alive)
{
    const uint32_t status = psx_tcb_state(cpu, old);
    const bool saved = status == PSX_TCB_IN_USE || status == PSX_TCB_FREE;
    if (saved)
        psx_save_context_to_tcb(cpu, old, cpu->gpr[kRa]);
    *alive = status == PSX_TCB_IN_USE;
    if (!*alive) {
        if (status == PSX_TCB_FREE)
            h->finished = 1;
        event(cpu, kEvLeavingUnused, old, target);
    }
    return saved;
}

// Runs the target's fiber until some fiber switches back to this one. The
// dispatch depth and the direct-call count belong to each fiber's own stack.
void switch_to(CPUState *cpu, PsxHostThread *n, uint32_t old, uint32_t target)
{
    make_current(cpu, target);
    event(cpu, kEvSwitched, old, target);
    const int32_t depth = g_psx_dispatch_depth, direct_calls = psx_direct_call_depth();
    psx_fiber_switch(n->fiber);
    g_psx_dispatch_depth = depth;
    psx_set_direct_call_depth(direct_calls);
}

int change_thread_fibers(CPUState *cpu, uint32_t old, uint32_t target)
{
    g_psx_overlay.shard_thread_switch();
    event(cpu, kEvExamined, old, target);
    if (!valid(cpu, old) || !valid(cpu, target)) {
        event(cpu, kEvInvalid, old, target);
        return continue_after_syscall(cpu);
    }
    if (target == old) {
        event(cpu, kEvSame, target, target, cpu->gpr[kRa]);
        g_exec_stats.pc0_reason = 1;
        cpu->pc = 0;
        return 0;
    }
    if (g_psx_overlay.loader_thread_switch_bail())
        return 1;
    if (!g_exec.threads.main_fiber && !(g_exec.threads.main_fiber = psx_fiber_convert_thread()))
        trap_crash("psx_fiber_convert_thread failed");
    PsxHostThread *h = record_leaving_thread(cpu, old);
    bool alive = false;
    const bool saved = save_leaving_thread(cpu, h, old, target, &alive);
    PsxHostThread *n = psx_find_host_thread(target);
    if (psx_tcb_state(cpu, target) != PSX_TCB_IN_USE) {
        event(cpu, kEvTargetUnused, old, target);
        return saved ? resume_current_thread(cpu) : continue_after_syscall(cpu);
    }
    n = get_or_create_host_thread(cpu, n, target);
    n->return_fiber = h->fiber;
    n->return_tcb = old;
    switch_to(cpu, n, old, target);
    if (alive && valid(cpu, old))
        make_current(cpu, old);
    take_pending_exception_escape();
    event(cpu, kEvResumed, target, old);
    g_exec_stats.pc0_reason = 2;
    cpu->pc = 0;
    return 0;
}

// The start of a thread's fiber: run the thread from its block until its
// dispatch ends, then go back to the fiber that last switched into it.
void psx_thread_fiber_entry(void *param)
{
    PsxHostThread *n = static_cast<PsxHostThread *>(param);
    CPUState *cpu = n->cpu;
    event(cpu, kEvFiberStarted, psx_sched_current_tcb(cpu), n->tcb);
    psx_sched_set_current_tcb(cpu, n->tcb);
    const uint32_t resume = psx_restore_context_from_tcb(cpu, n->tcb);
    g_exec_stats.pc0_reason = 0;
    g_psx_dispatch_depth = 0;
    psx_set_direct_call_depth(0);
    if (resume)
        psx_dispatch(cpu, resume);
    const uint32_t current = psx_sched_current_tcb(cpu);
    event(cpu, psx_get_in_exception() ? kEvFiberReturnedInHandler : kEvFiberReturned, current, n->tcb,
          g_exec_stats.pc0_reason);
    event(cpu, kEvFiberEnded, current, n->tcb, resume);
    n->finished = 1;
    if (n->return_fiber) {
        if (valid(cpu, n->return_tcb))
            make_current(cpu, n->return_tcb);
        event(cpu, kEvFiberHandsBack, n->tcb, n->return_tcb);
        psx_fiber_switch(n->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

} // namespace

extern "C" {

int psx_change_thread(CPUState *cpu)
{
    const uint32_t old = psx_sched_current_tcb(cpu);
    const uint32_t target = cpu->gpr[kA1];
    const bool in_handler = psx_get_in_exception() != 0;
    event(cpu, in_handler ? kEvEnteredInHandler : kEvEntered, old, target, cpu->pc);
    if (in_handler)
        return resume_current_thread(cpu);
    if (psx_hle_scheduler_enabled())
        return change_thread_escape(cpu, old, target);
    return change_thread_fibers(cpu, old, target);
}

uint32_t psx_tcb_state(CPUState *cpu, uint32_t tcb)
{
    return valid(cpu, tcb) ? cpu->read32(tcb) : 0;
}

PsxHostThread *psx_find_host_thread(uint32_t tcb)
{
    for (PsxHostThread &h : g_exec.threads.host)
        if (h.in_use && h.tcb == tcb)
            return &h;
    return nullptr;
}

PsxHostThread *psx_alloc_host_thread(void)
{
    for (PsxHostThread &h : g_exec.threads.host)
        if (!h.in_use) {
            h = PsxHostThread{};
            h.in_use = 1;
            return &h;
        }
    trap_crash("BIOS thread fiber table full");
}

size_t psx_host_thread_stack_bytes(void)
{
    static PsxEnvNumber s_stack_kb = PSX_ENV_NUMBER("PSX_FIBER_STACK_KB", kDefaultStackKb);
    const int64_t kb = psx_env_number(&s_stack_kb);
    if (kb <= kMinStackKb)
        return static_cast<size_t>(kMinStackKb) * 1024;
    const uint64_t limit = SIZE_MAX / 1024;
    return static_cast<uint64_t>(kb) > limit ? SIZE_MAX : static_cast<size_t>(kb) * 1024;
}

void psx_host_threads_reset(void)
{
    for (PsxHostThread &h : g_exec.threads.host) {
        if (h.owns_fiber && h.fiber && h.fiber != psx_fiber_current())
            psx_fiber_destroy(h.fiber);
        h = PsxHostThread{};
    }
}
}
