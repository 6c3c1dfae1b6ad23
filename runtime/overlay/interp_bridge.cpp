// The interpreter's call bridge. A call from interpreted code tries, in
// order, a function override, compiled game code and a native overlay
// shard; a callee that ran must come back with the caller's sp and with ra
// at the return address, or a bail starts. Calls into other dirty RAM or
// into refused game text are interpreted in place; anything else runs
// through a nested dispatch.
#include "interp_bridge.h"
#include "boundary_probe.h"
#include "lockstep.h"

#include "dirty_ram.h"
#include "interp.h"
#include "overlay_internal.h"
#include "overlay_loader.h"
#include "psx_bios.h"
#include "psx_game.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/fibers.h"
#include "core/exec/host_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "platform/fiber.h"

#include <pthread.h>

extern "C" {
uint32_t g_callret_lo = 0, g_callret_hi = 0;
uint64_t g_callret_seq = 0;
PsxCallRetRecord g_callret_ring[PSX_CALLRET_RING];
}

namespace {

constexpr uint32_t kV0 = 2, kS0 = 16, kS3 = 19, kSp = 29, kRa = 31;
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

enum Callee { kNone = 0, kOverride, kCompiled, kNative };

// Outcome codes of the watch ring: the first of each callee kind's four
// (bailed, left a continuation, contract broken, returned).
constexpr uint32_t kOutcomePlain = 1, kOutcomeCompiled = 2, kOutcomeOverride = 6, kOutcomeNative = 7;
constexpr uint32_t kOutcomeLocal = 14;

PsxEnvSwitch s_mixed_owner = PSX_ENV_SWITCH("PSX_MIXED_OWNER", PSX_ENV_UNLESS_ZERO);
PsxEnvNumber s_mixed_stack_kb = PSX_ENV_NUMBER("PSX_MIXED_STACK_KB", 700);

bool same29(uint32_t a, uint32_t b)
{
    return ((a ^ b) & kPhysMask) == 0;
}

// ---- Host stack in use ----
// On the thread's own stack its base is known; on a fiber stack the
// shallowest position seen on that fiber stands for the base.
struct FiberTop {
    void *fiber;
    uintptr_t top;
};
FiberTop s_fiber_tops[64];

bool thread_stack(uintptr_t *lo, uintptr_t *hi)
{
    static thread_local uintptr_t s_lo = 0, s_hi = 0;
    if (!s_hi) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return false;
        void *addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        pthread_attr_destroy(&attr);
        s_lo = reinterpret_cast<uintptr_t>(addr);
        s_hi = s_lo + size;
    }
    *lo = s_lo;
    *hi = s_hi;
    return true;
}

uintptr_t fiber_top(uintptr_t sp)
{
    void *fiber = psx_fiber_current();
    for (FiberTop &t : s_fiber_tops) {
        if (t.fiber == fiber || !t.fiber) {
            // A position above the top, or farther below it than a fiber
            // stack reaches, belongs to another stack behind a reused handle.
            if (t.fiber != fiber || sp > t.top || t.top - sp > psx_host_thread_stack_bytes())
                t.top = sp;
            t.fiber = fiber;
            return t.top;
        }
    }
    return sp;
}

size_t host_stack_in_use()
{
    const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t lo = 0, hi = 0;
    const bool known = thread_stack(&lo, &hi);
    const uintptr_t base = known && sp >= lo && sp < hi ? hi : fiber_top(sp);
    return base > sp ? base - sp : 0;
}

// ---- Calling the callee ----
Callee run_callee(CPUState *cpu, uint32_t target)
{
    if (g_psx_func_override_hook) {
        interp_ld_commit(cpu);
        cpu->pc = 0;
        if (g_psx_func_override_hook(cpu, target & 0x1FFFFFFCu))
            return kOverride;
    }
    cpu->pc = 0;
    if (interp_enter_compiled(cpu, target))
        return kCompiled;
    interp_ld_commit(cpu);
    cpu->pc = 0;
    if (overlay_loader_call_native(cpu, target))
        return kNative;
    return kNone;
}

uint32_t outcome_base(Callee callee)
{
    return callee == kOverride ? kOutcomeOverride : callee == kNative ? kOutcomeNative : kOutcomeCompiled;
}

// A callee ran: check how it came back, then resume after the call.
int after_callee(CPUState *cpu, Callee callee, uint32_t ret, uint32_t sp, uint32_t *next, uint32_t *outcome)
{
    const uint32_t base = outcome_base(callee);
    const bool plain = callee == kOverride;
    if (g_psx_call_bail) {
        if (psx_call_contract(cpu, ret, sp)) {
            *outcome = base;
            return 1;
        }
    } else if (cpu->pc) {
        *outcome = plain ? base : base + 1;
        return 1;
    } else if (psx_call_contract(cpu, ret, sp)) {
        *outcome = plain ? base : base + 2;
        return 1;
    }
    const int r = dirty_ram_finish_call_return(cpu, ret, next);
    *outcome = (plain ? base : base + 3) + 256u * static_cast<uint32_t>(r);
    return r;
}

// Game text whose compiled body is refused runs in the interpreter like any
// other changed code; a nested dispatch per call would grow the host stack
// with every guest call level.
bool is_refused_text(uint32_t target)
{
    return psx_game_address_in_text(target) && !psx_game_text_native_ok(target);
}

int bridge_call(CPUState *cpu, uint32_t target, uint32_t ret, bool check_word, uint32_t *next, uint32_t *outcome)
{
    const uint32_t sp = cpu->gpr[kSp];
    const Callee callee = run_callee(cpu, target);
    if (callee != kNone)
        return after_callee(cpu, callee, ret, sp, next, outcome);
    if ((is_local_dirty_target(target) || is_refused_text(target)) &&
        (!check_word || dirty_ram_word_looks_decodable(fetch_word(target)))) {
        cpu->pc = target;
        *outcome = kOutcomeLocal;
        return 1;
    }
    const int r = dispatch_nonlocal_call(cpu, target, ret, next);
    *outcome = g_overlay_stats.nl_exit_code + (r && g_overlay_stats.nl_exit_code == 13 ? 256u : 0u);
    return r;
}

bool plain_transfer_only(uint32_t pc)
{
    return g_ls_replay_active || g_precise_mode || dirty_ram_span_contains(pc & kPhysMask);
}

// The interrupt check after a call came back to ret; true when control must
// go elsewhere (a bail, or an interrupt that moved the pc).
bool resume_check(CPUState *cpu, uint32_t ret)
{
    cpu->pc = ret;
    dirty_ram_note_pump();
    if (!psx_interrupts_checked_at_current_cycle(ret))
        dirty_ram_irq_check(cpu, ret, 5);
    if (g_psx_call_bail)
        return true;
    if (ret && cpu->pc == 0) {
        cpu->pc = ret;
        ++g_async_rfe_fire_count;
    }
    return cpu->pc && !same29(cpu->pc, ret);
}

uint32_t exception_entries()
{
    uint64_t entries = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &entries, nullptr);
    return static_cast<uint32_t>(entries);
}

} // namespace

extern "C" {

int psx_mixed_owner_enabled(void)
{
    return psx_env_switch(&s_mixed_owner);
}

uint32_t psx_mixed_stack_watermark(void)
{
    const int64_t kb = psx_env_number(&s_mixed_stack_kb);
    return kb < 65 ? 64u : kb > 0x3FFFFF ? 0x3FFFFFu : static_cast<uint32_t>(kb);
}

int is_local_dirty_target(uint32_t address)
{
    return dirty_ram_ram_index(address) > 0xFFFFu && dirty_ram_is_dirty(address);
}

size_t interp_host_stack_bytes(void)
{
    return host_stack_in_use();
}

int interp_enter_compiled(CPUState *cpu, uint32_t target)
{
    boundary_site_count(&g_site_interp, target);
    if (!psx_game_text_native_ok(target))
        return 0;
    if (psx_mixed_owner_enabled() && host_stack_in_use() > static_cast<size_t>(psx_mixed_stack_watermark()) * 1024u) {
        cpu->pc = target;
        g_psx_call_bail = 1;
        return 1;
    }
    return interp_run_compiled(cpu, target);
}

int interp_run_compiled(CPUState *cpu, uint32_t target)
{
    interp_ld_commit(cpu);
    const int32_t phase = g_exec_phase;
    ++g_overlay.mixed_depth;
    g_exec_phase = 3;
    // The compiled entry is its first block's leader: an armed function
    // lockstep records from here.
    const int checked = lsf_arm(cpu, target);
    if (checked)
        ls_at_leader(target, cpu);
    const int ran = psx_dispatch_game_compiled(cpu, target);
    if (checked)
        lsf_finish(cpu, target, ran);
    g_exec_phase = phase;
    --g_overlay.mixed_depth;
    return ran;
}

int psx_call_contract(CPUState *cpu, uint32_t ret, uint32_t sp)
{
    if (g_psx_call_bail) {
        if (cpu->pc != ret || cpu->gpr[kSp] != sp)
            return 1;
        ++g_psx_bail_resolved;
        g_psx_call_bail = 0;
        cpu->pc = 0;
        return 0;
    }
    if (cpu->gpr[kSp] == sp && cpu->gpr[kRa] == ret)
        return 0;
    g_psx_call_bail = 1;
    ++g_psx_bail_first;
    psx_bail_record(ret, sp, cpu->gpr[kRa], cpu->gpr[kSp]);
    cpu->pc = cpu->gpr[kRa];
    return 1;
}

int dirty_ram_finish_call_return(CPUState *cpu, uint32_t ret, uint32_t *next)
{
    const uint32_t remembered = cpu->pc;
    if (resume_check(cpu, ret))
        return 1;
    cpu->pc = remembered;
    *next = ret;
    return 0;
}

int dispatch_nonlocal_call(CPUState *cpu, uint32_t target, uint32_t ret, uint32_t *next)
{
    interp_ld_commit(cpu);
    cpu->pc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_overlay_stats.nl_exit_code = 11;
        return 1;
    }
    if (cpu->pc) {
        g_overlay_stats.nl_exit_code = 12;
        return 1;
    }
    g_overlay_stats.nl_exit_code = 13;
    if (resume_check(cpu, ret))
        return 1;
    cpu->pc = 0;
    *next = ret;
    return 0;
}

int interp_call_stay_kind(uint32_t pc, uint32_t target)
{
    if (plain_transfer_only(pc))
        return 1;
    if (g_psx_func_override_hook || g_psx_entry_watch || psx_mod_calls_hooked() || overlay_loader_active() || target == g_site_interp.address ||
        psx_game_text_native_ok(target))
        return 0;
    return (is_local_dirty_target(target) || psx_game_address_in_text(target)) &&
                   dirty_ram_word_looks_decodable(fetch_word(target))
               ? 2
               : 0;
}

int interp_call_stays_interpreted(uint32_t pc, uint32_t target)
{
    return interp_call_stay_kind(pc, target) != 0;
}

int interp_call_jal(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t *next)
{
    if (plain_transfer_only(pc)) {
        cpu->pc = target;
        return 1;
    }
    uint32_t outcome = 0;
    return bridge_call(cpu, target, pc + 8, true, next, &outcome);
}

int interp_call_jalr(CPUState *cpu, uint32_t pc, uint32_t target, uint32_t rd, uint32_t *next)
{
    const uint32_t slot = callret_begin(cpu, pc, target);
    uint32_t outcome = kOutcomePlain;
    int r = 1;
    if (plain_transfer_only(pc) || rd != kRa) {
        outcome = plain_transfer_only(pc) ? kOutcomePlain : kOutcomeLocal;
        cpu->pc = target;
    } else {
        r = bridge_call(cpu, target, pc + 8, false, next, &outcome);
    }
    callret_end(slot, cpu, outcome);
    return r;
}

// ---- Call/return watch ----

int callret_armed(void)
{
    return g_callret_lo < g_callret_hi;
}

uint32_t callret_begin(CPUState *cpu, uint32_t pc, uint32_t target)
{
    if (!callret_armed() || pc < g_callret_lo || pc >= g_callret_hi)
        return PSX_CALLRET_NONE;
    const uint32_t slot = static_cast<uint32_t>(g_callret_seq++ & (PSX_CALLRET_RING - 1));
    PsxCallRetRecord &r = g_callret_ring[slot];
    r = PsxCallRetRecord{};
    r.cycle = psx_get_cycle_count();
    r.frame = static_cast<uint32_t>(s_frame_count);
    r.pc = pc;
    r.target = target;
    r.sp = cpu->gpr[kSp];
    r.ra = cpu->gpr[kRa];
    r.s0 = cpu->gpr[kS0];
    r.s3 = cpu->gpr[kS3];
    r.static_hits = static_cast<uint32_t>(g_dispatch_static_hits);
    r.blocks_run = static_cast<uint32_t>(g_dirty_ram_blocks_run);
    r.exception_entries = exception_entries();
    return slot;
}

void callret_end(uint32_t slot, CPUState *cpu, uint32_t outcome)
{
    if (slot >= PSX_CALLRET_RING)
        return;
    PsxCallRetRecord &r = g_callret_ring[slot];
    r.outcome = outcome;
    r.end_pc = cpu->pc;
    r.end_ra = cpu->gpr[kRa];
    r.end_sp = cpu->gpr[kSp];
    r.end_s0 = cpu->gpr[kS0];
    r.end_s3 = cpu->gpr[kS3];
    r.end_v0 = cpu->gpr[kV0];
    r.end_bail = static_cast<uint32_t>(g_psx_call_bail);
    r.end_rfe_pending = g_rfe_escape_pending;
    r.end_escape_reason = g_exc_escape_reason;
    r.end_in_exception = static_cast<uint32_t>(psx_get_in_exception());
    r.static_hits = static_cast<uint32_t>(g_dispatch_static_hits) - r.static_hits;
    r.blocks_run = static_cast<uint32_t>(g_dirty_ram_blocks_run) - r.blocks_run;
    r.exception_entries = exception_entries() - r.exception_entries;
    r.end_func_addr = g_debug_current_func_addr;
}

} // extern "C"
