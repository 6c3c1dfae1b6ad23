// The guest scheduler loop and guest thread contexts. The loop is entered
// once by start-up; every escape long-jumps back to it, and it decides where
// the guest continues: a requested pc, the current kernel thread's saved
// context, or the context's own pc.
#include "scheduler.h"

#include "crash_report.h"
#include "dispatch.h"
#include "exception.h"
#include "exec_internal.h"
#include "exec_state.h"
#include "host_hooks.h"
#include "overlay_hooks.h"
#include "psx_bios.h"
#include "core/base/psx_env.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
// Runs guest code by repeatedly choosing a pc and passing it to psx_dispatch, above a setjmp point
// where escapes land. Code that wants to redirect the guest fills g_exec.scheduler.escape and then
// long-jumps; the loop reads that request before each dispatch. Thread changes go through guest
// memory: the current TCB is named there, and the next choice of pc loads its registers. The rest
// keeps diagnostic records of context moves, thread switches, bails and a suspicious return
// address.
PsxThreadCtxRecord g_thread_ctx_ring[PSX_SCHED_RING_SIZE];
uint64_t g_thread_ctx_ring_seq = 0;
}

namespace {

constexpr uint32_t kSp = 29, kRa = 31, kK0 = 26;
constexpr uint32_t kPcbPointer = 0x108, kTcbTable = 0x110, kTcbTableSize = 0x114;
// Register i lies at 0x08 + 4 * i, so sp (29) is at 0x7C and ra (31) at 0x84, just below the pc
// word.
constexpr uint32_t kTcbRegs = 0x08, kTcbPc = 0x88, kTcbHi = 0x8C, kTcbLo = 0x90, kTcbSr = 0x94, kTcbCause = 0x98;

uint32_t frame_now()
{
    return static_cast<uint32_t>(s_frame_count);
}

// All callers share one argument list. A format without %s ignores the surplus argument, but one
// with %s must be given a non-null where.
[[noreturn]] void fatal_resume_pc(const char *format, uint32_t a, uint32_t b, const char *where = nullptr)
{
    char message[256];
    std::snprintf(message, sizeof message, format, a, b, where);
    trap_crash(message);
}

// Undoes what the frames abandoned by an escape left behind.
void escape_cleanup()
{
    static const PsxModFunctionEntryContext kNoEntry = {};
    psx_snapshot_host_call_reset();
    g_psx_host.mod_entry_context_restore(&kNoEntry);
    g_psx_overlay.loader_scheduler_escape_fixup();
    // longjmp runs none of the abandoned frames' remaining code, so depths and flags they would
    // have put back on return are reset by hand.
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0; // dropped: the escaping side charged what it meant to
}

// A resume request wins over the kernel's current thread and keeps the CPU registers as they
// stand. Otherwise the current TCB's context is loaded, or, with no valid TCB, cpu->pc is taken as
// it is. The request is cleared either way, so it steers one dispatch only.
uint32_t choose_resume_pc(CPUState *cpu)
{
    if (g_exec.scheduler.escape.kind == PSX_SCHED_RESUME_AT && g_exec.scheduler.escape.resume_pc) {
        const uint32_t pc = g_exec.scheduler.escape.resume_pc;
        cpu->pc = pc;
        g_exec.scheduler.escape.kind = PSX_SCHED_NONE;
        psx_irq_arm_compiled_resume_pc(pc);
        if (g_exec.scheduler.restore_edge_check) {
            // Cleared before the call, so the check is not repeated if it leaves through an
            // escape.
            g_exec.scheduler.restore_edge_check = 0;
            psx_check_interrupts_dispatch_entry(cpu, pc);
        }
        return pc;
    }
    const uint32_t tcb = psx_sched_current_tcb(cpu);
    uint32_t pc = cpu->pc;
    if (psx_sched_tcb_valid(cpu, tcb)) {
        pc = psx_restore_context_from_tcb(cpu, tcb);
        // Only 0 can still fail here, because the restore has already stopped on the exception
        // sentinel.
        if (!psx_is_dispatchable(pc))
            fatal_resume_pc("scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
    }
    cpu->pc = pc;
    g_exec.scheduler.escape.kind = PSX_SCHED_NONE;
    return pc;
}

// When the running thread's code ended while another thread is waiting to
// be returned to, make that thread current and go on with it.
bool switch_to_return_tcb(CPUState *cpu)
{
    const uint32_t r = g_exec.scheduler.return_tcb;
    const uint32_t q = psx_sched_current_tcb(cpu);
    if (!psx_sched_tcb_valid(cpu, r) || r == q)
        return false;
    // Used up by the switch, so one request returns to the thread once. Nothing is saved for the
    // outgoing thread, whose code has ended.
    g_exec.scheduler.return_tcb = 0;
    psx_sched_set_current_tcb(cpu, r);
    g_exec.scheduler.escape.kind = PSX_SCHED_THREAD_SWITCH;
    g_exec.scheduler.escape.tcb = r;
    // The registers of r are loaded only by the next choose_resume_pc, so the pc, ra and sp
    // recorded here are still the outgoing thread's.
    exec_note_thread_switch(cpu, q, r);
    return true;
}

// Takes sp, ra, SR and EPC from the live CPU, so a restore must call it after loading the
// registers. EPC is not part of the saved context and is whatever the CPU holds at that moment.
void note_context(CPUState *cpu, uint8_t kind, uint32_t tcb, uint32_t resume_pc)
{
    const uint64_t seq = g_thread_ctx_ring_seq++;
    g_thread_ctx_ring[seq % PSX_SCHED_RING_SIZE] =
        PsxThreadCtxRecord{static_cast<uint32_t>(seq), frame_now(), kind, tcb, resume_pc, cpu->gpr[kSp],
                           cpu->gpr[kRa], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_EPC]};
}

} // namespace

void exec_note_thread_switch(CPUState *cpu, uint32_t from, uint32_t to)
{
    auto &ring = g_exec_stats.scheduler.escapes;
    const uint32_t seq = static_cast<uint32_t>(ring.total);
    ring.append(PsxSchedEscapeRecord{seq, frame_now(), 1, from, to, 0, cpu->pc, cpu->gpr[kRa], cpu->gpr[kSp]});
}

extern "C" {

void psx_scheduler_run(CPUState *cpu)
{
    g_exec.scheduler.in_run = 1;
    // Drops any request left from before entry, so the first pass starts from the current TCB or
    // cpu->pc.
    g_exec.scheduler.escape = PsxSchedEscape{};
    for (;;) {
        // setjmp gives 0 when called directly and 1 after an escape, so the clean-up runs only
        // when frames were really abandoned.
        if (setjmp(g_exec.scheduler.jmpbuf) != 0)
            escape_cleanup();
        for (;;) {
            const uint32_t kind = g_exec.scheduler.escape.kind;
            if (kind == PSX_SCHED_RUN_OVER || kind == PSX_SCHED_RETURN_TO_LOBBY) {
                g_exec.scheduler.in_run = 0;
                return;
            }
            // Only an ordinary return goes on to the lines below; an escape lands at the setjmp
            // instead.
            psx_dispatch(cpu, choose_resume_pc(cpu));
            if (switch_to_return_tcb(cpu))
                break; // set the escape point again, without the clean-up
            uint32_t recovered = 0;
            if (g_psx_host.netplay_recover_null_pc(cpu, &recovered) && recovered) {
                // Sent as a resume request so that the recovered pc takes precedence over the
                // current TCB's saved context.
                g_exec.scheduler.escape = PsxSchedEscape{PSX_SCHED_RESUME_AT, 0, recovered};
                break;
            }
            // Nothing is left to continue with; the next pass sees this kind and returns.
            g_exec.scheduler.escape.kind = PSX_SCHED_RUN_OVER;
        }
    }
}

void psx_scheduler_escape(void)
{
    // The buffer is valid only while psx_scheduler_run is active, and the request must be filled
    // in beforehand. Destructors of the skipped frames do not run.
    longjmp(g_exec.scheduler.jmpbuf, 1);
}

void psx_scheduler_resume_at(uint32_t pc)
{
    // A pc of 0 has to stop here, since choose_resume_pc would take it for no request and load the
    // current TCB.
    if (!psx_is_dispatchable(pc))
        fatal_resume_pc("savestate restore: non-dispatchable resume PC 0x%08X", pc, 0);
    g_exec.scheduler.escape = PsxSchedEscape{PSX_SCHED_RESUME_AT, 0, pc};
    g_exec.scheduler.top_level_resume = 1;
    g_exec.scheduler.restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    psx_scheduler_escape();
}

int psx_scheduler_top_level_resume_active(void)
{
    return g_exec.scheduler.top_level_resume;
}

void psx_scheduler_top_level_resume_clear(void)
{
    g_exec.scheduler.top_level_resume = 0;
}

void psx_request_return_to_lobby(void)
{
    g_exec.scheduler.return_to_lobby = 1;
    // Outside a run there is no live jump buffer, so only the flag is set. Inside one, this
    // function does not return.
    if (!g_exec.scheduler.in_run)
        return;
    g_exec.scheduler.escape = PsxSchedEscape{PSX_SCHED_RETURN_TO_LOBBY, 0, 0};
    psx_scheduler_escape();
}

int psx_return_to_lobby_requested(void)
{
    return g_exec.scheduler.return_to_lobby;
}

void psx_clear_return_to_lobby(void)
{
    g_exec.scheduler.return_to_lobby = 0;
}

int psx_is_dispatchable(uint32_t pc)
{
    return pc != 0 && pc != PSX_EXCEPTION_SENTINEL;
}

void psx_hle_scheduler_set_default(int flag)
{
    g_exec.scheduler.hle_default = flag != 0;
}

int psx_hle_scheduler_enabled(void)
{
    static int s_enabled = -1;
    // The answer is fixed at the first call, so a later psx_hle_scheduler_set_default has no
    // effect. Only the first character counts: "0" and "01" disable, "1" and "no" enable, and an
    // unset or empty variable takes the default.
    if (s_enabled < 0) {
        const char *value = psx_env_text("PSX_HLE_SCHEDULER");
        s_enabled = value && value[0] ? value[0] != '0' : g_exec.scheduler.hle_default;
    }
    return s_enabled;
}

uint32_t psx_sched_current_tcb(CPUState *cpu)
{
    // Two steps: the word at 0x108 points to a block whose first word is the current TCB. The
    // result is 0 while that pointer is 0.
    const uint32_t pcb = cpu->read32(kPcbPointer);
    return pcb ? cpu->read32(pcb) : 0;
}

void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb)
{
    if (const uint32_t pcb = cpu->read32(kPcbPointer))
        cpu->write32(pcb, tcb);
}

int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb)
{
    const uint32_t table = cpu->read32(kTcbTable);
    const uint32_t size = cpu->read32(kTcbTableSize);
    // The unsigned subtraction also rejects addresses below the table. With table 0x1000 and size
    // 0x300, 0x10C0 is valid, 0x1010 is not on a block boundary, and 0xFC0 wraps to 0xFFFFFFC0,
    // beyond the size.
    return table && size && tcb - table < size && (tcb - table) % PSX_TCB_SIZE == 0;
}

void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc)
{
    if (resume_pc == PSX_EXCEPTION_SENTINEL)
        fatal_resume_pc("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", resume_pc, tcb,
                        "save_context_to_tcb");
    // r0 is constant, and k0 is left out because the restore overwrites it with the resume pc.
    for (uint32_t i = 1; i < 32; ++i)
        if (i != kK0)
            cpu->write32(tcb + kTcbRegs + 4 * i, cpu->gpr[i]);
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->write32(tcb + kTcbPc, resume_pc);
    cpu->write32(tcb + kTcbHi, cpu->hi);
    cpu->write32(tcb + kTcbLo, cpu->lo);
    // Stores SR as if an exception had been taken, with the low four bits moved up by two: 0x01
    // becomes 0x04. The restore shifts them back.
    cpu->write32(tcb + kTcbSr, (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2));
    cpu->write32(tcb + kTcbCause, cpu->cop0[PSX_COP0_CAUSE]);
    note_context(cpu, 0, tcb, resume_pc);
    g_psx_host.debug_log_thread_event(1, cpu, tcb, resume_pc, 0);
}

void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc)
{
    psx_save_context_to_tcb(cpu, tcb, resume_pc);
}

// Leaves cpu->pc alone; the caller must continue at the returned pc.
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb)
{
    for (uint32_t i = 1; i < 32; ++i)
        if (i != kK0)
            cpu->gpr[i] = cpu->read32(tcb + kTcbRegs + 4 * i);
    cpu->hi = cpu->read32(tcb + kTcbHi);
    cpu->lo = cpu->read32(tcb + kTcbLo);
    const uint32_t sr = cpu->read32(tcb + kTcbSr);
    // Undoes the shift made by the save: low bits 0x04 become 0x01 again, while bits 4 and 5 come
    // back as 0.
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    cpu->cop0[PSX_COP0_CAUSE] = cpu->read32(tcb + kTcbCause);
    // Must follow the CAUSE load, which would overwrite a bit refreshed earlier.
    psx_irq_refresh_cause_ip2();
    const uint32_t resume_pc = cpu->read32(tcb + kTcbPc);
    cpu->gpr[kK0] = resume_pc;
    if (resume_pc == PSX_EXCEPTION_SENTINEL)
        fatal_resume_pc("fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", resume_pc, tcb,
                        "restore_context_from_tcb");
    note_context(cpu, 1, tcb, resume_pc);
    g_psx_host.debug_log_thread_event(2, cpu, tcb, psx_sched_current_tcb(cpu), resume_pc);
    return resume_pc;
}

// Counts bails per pair of site and wild_pc in a hash table with linear probing. The stack
// pointers and frame kept in a slot are those of the pair's first bail.
void psx_bail_record(uint32_t site, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp)
{
    ExecFirstBail &first = g_exec_stats.scheduler.first_bail;
    if (!first.latched)
        first = ExecFirstBail{site, site_sp, wild_pc, guest_sp, frame_now(), psx_get_in_exception(), true};
    const uint32_t h = (site * 433u) ^ (wild_pc * 567u);
    for (uint32_t j = 0; j < kExecBailProbe; ++j) {
        ExecBailSlot &slot = g_exec_stats.scheduler.bail_ledger[(h + j) % kExecBailSlots];
        if (slot.used && slot.site == site && slot.wild_pc == wild_pc) {
            ++slot.count;
            return;
        }
        // Slots are not released here, so a free one proves that the pair is not stored further
        // along.
        if (!slot.used) {
            slot = ExecBailSlot{site, site_sp, wild_pc, guest_sp, 1, frame_now(), 1};
            ++g_exec_stats.scheduler.bail_unique;
            return;
        }
    }
    // Every probed slot belongs to another pair, so the hit is added to the home slot. The total
    // stays right, but that pair's count includes foreign hits and bail_unique does not grow.
    ++g_exec_stats.scheduler.bail_ledger[h % kExecBailSlots].count;
}

void psx_bail_ledger_top(uint32_t *site, uint32_t *site_sp, uint32_t *wild_pc, uint32_t *guest_sp, uint64_t *count,
                         uint32_t *unique)
{
    const ExecBailSlot *top = nullptr;
    // On equal counts the earlier slot wins. An empty ledger reports zeros, and each output
    // pointer may be null.
    for (const ExecBailSlot &slot : g_exec_stats.scheduler.bail_ledger)
        if (slot.used && (!top || slot.count > top->count))
            top = &slot;
    const ExecBailSlot none = {};
    const ExecBailSlot &t = top ? *top : none;
    if (site)
        *site = t.site;
    if (site_sp)
        *site_sp = t.site_sp;
    if (wild_pc)
        *wild_pc = t.wild_pc;
    if (guest_sp)
        *guest_sp = t.guest_sp;
    if (count)
        *count = t.count;
    if (unique)
        *unique = g_exec_stats.scheduler.bail_unique;
}

void psx_ra_tripwire(CPUState *cpu, uint32_t previous_ra, uint32_t pc, uint32_t site)
{
    ExecRaTripwire &tw = g_exec_stats.scheduler.ra_tripwire;
    // Latches only the first change of ra to 1: going from 0x80012340 to 1 is recorded, while an
    // ra that was already 1 is not.
    if (tw.latched || previous_ra == 1 || cpu->gpr[kRa] != 1)
        return;
    tw = ExecRaTripwire{site, pc, previous_ra, frame_now(), cpu->gpr[kSp], psx_get_in_exception(), 1};
}
}
