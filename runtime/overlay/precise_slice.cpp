// Precise slices. Translated code charges a block at its start and checks
// interrupts at block ends; with slicing on, each block first asks the gate
// whether an event or a deliverable interrupt falls inside it, and such a
// block is run here instruction by instruction in the interpreter, taking
// the interrupt at the exact instruction where it becomes deliverable, until
// control reaches a pc the dispatcher can resume compiled code at.
#include "precise_slice.h"

#include "dirty_ram.h"
#include "interp.h"
#include "overlay_internal.h"
#include "psx_game.h"
#include "ws_rewrite.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"

extern "C" {
int32_t g_precise_mode = 0;
uint64_t g_slice_fired = 0, g_slice_irq_taken = 0;
uint32_t g_slice_entry_deliverable = 0, g_slice_last_block = 0, g_slice_last_first_pc = 0, g_slice_last_first_insn = 0;
uint32_t g_slice_last_committed = 0, g_slice_last_istat = 0, g_slice_last_imask = 0, g_slice_last_sr = 0;
uint32_t g_slice_exit_pc = 0, g_slice_exit_reason = 0, g_slice_exit_iter = 0, g_slice_exit_dispatchable = 0,
         g_slice_exit_dirty = 0, g_slice_exit_in_text = 0, g_slice_exit_want = 0;
}

namespace {

constexpr uint32_t kStepLimit = 200000;

PsxEnvSwitch s_always = PSX_ENV_SWITCH("PSX_PRECISE_ALWAYS", PSX_ENV_BEGINS_WITH_1);
PsxEnvNumber s_margin = PSX_ENV_NUMBER("PSX_PRECISE_MARGIN", 0);

uint32_t margin()
{
    const int64_t m = psx_env_number(&s_margin);
    return m <= 0 ? 0u : m >= 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(m);
}

// Cycles from now to the next event whose interrupt is enabled. The
// devices count their events from where they were last brought up to date,
// and blocks charged since (on the clock, in the batch or in a local
// accumulator) have already used up part of that distance.
uint32_t cycles_to_event_from_now()
{
    const uint32_t e = cycles_to_next_event();
    const uint64_t synced = psx_devices_synced_cycle(), now = psx_get_cycle_count();
    const uint64_t passed = now > synced ? now - synced : 0;
    return passed >= e ? 0u : e - static_cast<uint32_t>(passed);
}

bool in_text(uint32_t pc)
{
    return psx_game_address_in_text(pc) != 0;
}

// Where the dispatcher can take over: outside the game text, changed code,
// or the entry of a compiled function.
bool dispatchable(uint32_t pc)
{
    return !in_text(pc) || dirty_ram_is_dirty(pc) || psx_game_is_function_entry(pc);
}

// What a slice saves and puts back.
struct SliceFlags {
    int32_t precise_mode, interp_active, exec_phase;
    InterpBlock block;
};

// The slice under way: where it is and how it ends.
struct Slice {
    CPUState *cpu;
    uint32_t pc;
    uint32_t steps;
    uint32_t reason;
    bool irq_taken;
};

uint64_t interrupts_delivered()
{
    uint64_t delivered = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, nullptr, nullptr, nullptr, &delivered);
    return delivered;
}

// Takes the deliverable interrupt before the instruction at s.pc; true when
// the slice ends there (the handler's continuation is dispatchable). The
// check may hold the interrupt back (a cool-down after a handler that
// acknowledged nothing): the slice then goes on stepping, so that guest time
// passes, and asks again at the next instruction.
bool take_interrupt(Slice &s)
{
    CPUState *cpu = s.cpu;
    g_slice_last_committed = s.pc;
    g_slice_last_istat = i_stat;
    g_slice_last_imask = i_mask;
    g_slice_last_sr = cpu->cop0[PSX_COP0_SR];
    const uint64_t delivered = interrupts_delivered();
    dirty_ram_irq_check(cpu, s.pc, DIRTY_PUMP_SLICE);
    if (interrupts_delivered() == delivered) {
        cpu->pc = s.pc;
        return false;
    }
    if (cpu->pc == 0)
        ++g_async_rfe_fire_count;
    ++g_slice_irq_taken;
    if (cpu->pc)
        s.pc = cpu->pc;
    s.irq_taken = true;
    if (dispatchable(s.pc)) {
        s.reason = 1;
        return true;
    }
    return false;
}

// One step of the slice; true when the slice ends.
bool slice_step(Slice &s)
{
    CPUState *cpu = s.cpu;
    if (!s.irq_taken && psx_slice_interrupt_deliverable(cpu) && take_interrupt(s))
        return true;
    g_overlay.unsupported.seen = 0;
    uint32_t next = 0;
    const int moved = exec_one_fetched(cpu, s.pc, psx_interp_fetch(s.pc), &next);
    ++g_dirty_ram_insns_run;
    if (g_overlay.unsupported.seen) {
        s.pc = moved ? cpu->pc : next;
        s.reason = 2;
        return true;
    }
    s.pc = moved ? cpu->pc : next;
    bool transfer = moved != 0;
    if (s.irq_taken) {
        transfer = true;
    } else if (psx_slice_interrupt_deliverable(cpu)) {
        if (take_interrupt(s))
            return true;
        transfer = s.irq_taken || transfer;
    }
    cpu->pc = s.pc;
    if (g_psx_call_bail) {
        s.reason = 3;
        return true;
    }
    if (transfer && dispatchable(s.pc)) {
        s.reason = 1;
        g_slice_exit_want = 1;
        return true;
    }
    return false;
}

void record_exit(const Slice &s)
{
    g_slice_exit_pc = s.pc;
    g_slice_exit_reason = s.reason;
    g_slice_exit_iter = s.steps;
    g_slice_exit_dispatchable = dispatchable(s.pc);
    g_slice_exit_dirty = dirty_ram_is_dirty(s.pc) != 0;
    g_slice_exit_in_text = in_text(s.pc);
}

void run_slice(CPUState *cpu, uint32_t block_pc, uint32_t deliverable)
{
    g_slice_entry_deliverable = deliverable;
    ++g_slice_fired;
    cpu->pc = block_pc;
    const SliceFlags saved{g_precise_mode, g_dirty_interp_active, g_exec_phase, g_overlay.block};
    g_precise_mode = g_dirty_interp_active = g_exec_phase = 1;
    ws_rewrite_refresh();
    g_overlay.block = InterpBlock{};
    g_slice_last_block = block_pc;
    g_slice_last_first_pc = block_pc;
    g_slice_last_first_insn = psx_interp_fetch(block_pc);
    g_slice_exit_want = 0;
    Slice s{cpu, block_pc, 0, 0, false};
    record_exit(s);
    while (s.steps < kStepLimit) {
        ++s.steps;
        if (slice_step(s))
            break;
    }
    if (!s.reason)
        s.reason = 4;
    cpu->pc = s.pc;
    record_exit(s);
    g_precise_mode = saved.precise_mode;
    g_dirty_interp_active = saved.interp_active;
    g_exec_phase = saved.exec_phase;
    g_overlay.block = saved.block;
}

} // namespace

extern "C" {

const char *psx_precise_slice_init_from_env(void)
{
    const char *text = psx_env_text("PSX_PRECISE_SLICE");
    g_psx_precise_slice = text && text[0] == '1';
    return text;
}

int psx_slice_interrupt_deliverable(const CPUState *cpu)
{
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t sw = sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u;
    if (!((i_stat & i_mask) | sw) || psx_get_in_exception() || !(sr & 1u))
        return 0;
    return ((sr & 0x400u) | sw) != 0;
}

int psx_slice_gate_fires(const CPUState *cpu, uint32_t block_cycles, int force)
{
    if (!g_psx_precise_slice || g_precise_mode || psx_get_in_exception())
        return 0;
    if (psx_env_switch(&s_always) || force || psx_slice_interrupt_deliverable(cpu))
        return 1;
    const uint32_t m = margin();
    const uint32_t reach = block_cycles > 0xFFFFFFFFu - m ? 0xFFFFFFFFu : block_cycles + m;
    return cycles_to_event_from_now() <= reach;
}

int psx_slice_block_impl(CPUState *cpu, uint32_t block_pc, uint32_t block_cycles, int force)
{
    if (!psx_slice_gate_fires(cpu, block_cycles, force))
        return 0;
    run_slice(cpu, block_pc, static_cast<uint32_t>(psx_slice_interrupt_deliverable(cpu)));
    return 1;
}

void psx_precise_slice_report(void)
{
    psx_verbose_printf("velmorant runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                       "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                       static_cast<unsigned long long>(g_slice_fired),
                       static_cast<unsigned long long>(g_slice_irq_taken),
                       static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                       g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                       g_slice_exit_want);
}
}
