// System calls and traps. Translated code calls these services for the
// MIPS instructions it cannot run as host code: SYSCALL, BREAK, the
// trapping arithmetic, misaligned accesses, coprocessor instructions SR
// does not allow and jumps to addresses without translated code. The two
// critical-section calls and decodable jump stubs (whose delay slot is a
// NOP, or sets a register in the ADDIU form's way) are finished here,
// ChangeThread goes to the guest thread service, other system calls enter
// the guest's exception vector nested. BREAK and a jump to a misaligned
// address raise the console's Breakpoint and address-error exceptions, a
// jump to where no memory answers (or to the scratchpad or the I/O
// registers that serve data only) its bus error, and so do overflow,
// misaligned data accesses and unusable coprocessors: the guest continues
// at its exception vector, as the console does. Targets that hold memory but no
// code anything runs (a gap in the translation) are recorded and run by the
// interpreter; a developer hunting such gaps can have them stop the
// emulation with a report instead.
//
// Guest memory is read and written through the context's bus slots only.
#include "traps.h"

#include "crash_report.h"
#include "exception.h"
#include "exec_internal.h"
#include "exec_state.h"
#include "fibers.h"
#include "host_hooks.h"
#include "overlay_hooks.h"
#include "psx_bios.h"
#include "scheduler.h"
#include "core/base/psx_env.h"
#include "core/bus/mmio.h"
#include "core/bus/psx_memory.h"

#include <cstdio>

extern "C" {
uint32_t g_async_rfe_resume_pc = 0;
}

namespace {

constexpr uint32_t kV0 = 2, kA0 = 4, kA1 = 5, kRa = 31;
constexpr uint32_t kIEc = 0x1, kIM2 = 0x400, kExcCodeMask = 0x7C, kExcSyscall = 8 << 2;
constexpr uint32_t kExcAdEL = 4, kExcAdES = 5, kExcIBE = 6, kExcBreak = 9, kExcCpU = 11, kExcOv = 12;
constexpr uint32_t kBranchDelay = 0x80000000u, kCoprocessorError = 0x30000000u;
constexpr uint32_t kRamVector = 0x80000080, kRomVector = 0xBFC00180;
constexpr uint32_t kIdleKey = 0xE10; // the kernel's idle loop: ends the run quietly
constexpr uint32_t kDataSideLo = 0x1F800000u, kDataSideHi = 0x1F801FFFu; // scratchpad and I/O registers

// ---- System calls ----

int enter_critical_section(CPUState *cpu)
{
    uint32_t &sr = cpu->cop0[PSX_COP0_SR];
    cpu->gpr[kV0] = sr & kIEc;
    sr &= ~kIEc;
    g_exec_stats.pc0_reason = 3;
    cpu->pc = 0;
    return 0;
}

int exit_critical_section(CPUState *cpu)
{
    cpu->cop0[PSX_COP0_SR] |= kIEc | kIM2;
    psx_attention_now(); // the interrupt enables changed
    g_exec_stats.pc0_reason = 3;
    cpu->pc = 0;
    return 0;
}

// Takes the Syscall exception and runs the guest's vector nested. The
// console enters the vector whatever it holds, so the vector runs even
// while its word is 0.
int raise_syscall(CPUState *cpu)
{
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const uint32_t epc = cpu->pc;
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~kExcCodeMask) | kExcSyscall;
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
    // The handler returns past the SYSCALL; the nested run ends there, so the
    // caller's code after the SYSCALL runs once, in the caller's own run.
    psx_dispatch_call(cpu, (sr & PSX_SR_BEV) ? kRomVector : kRamVector, epc + 4);
    cpu->pc = epc + 4;
    return 1;
}

// Takes a synchronous exception as the R3000 does: ExcCode into CAUSE (the
// branch-delay bit cleared), EPC, the mode/interrupt stack pushed. Returns
// the vector the guest continues at.
uint32_t enter_exception(CPUState *cpu, uint32_t code, uint32_t epc)
{
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & ~(kExcCodeMask | kBranchDelay)) | code << 2;
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0x0Fu) << 2);
    return (sr & PSX_SR_BEV) ? kRomVector : kRamVector;
}

// ---- Jump stubs ----

uint32_t op(uint32_t w)
{
    return w >> 26;
}
uint32_t rs(uint32_t w)
{
    return (w >> 21) & 31;
}
uint32_t rt(uint32_t w)
{
    return (w >> 16) & 31;
}
uint32_t rd(uint32_t w)
{
    return (w >> 11) & 31;
}
uint32_t simm(uint32_t w)
{
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF)));
}
bool is_jr(uint32_t w, uint32_t r)
{
    return (w & 0xFC1FFFFFu) == 8 && rs(w) == r;
}

// A stub's jump is finished here only when its delay slot, which runs
// before the target, has no effect: any other slot leaves the stub to the
// interpreter, which runs the slot.
bool is_nop(uint32_t w)
{
    return w == 0;
}

// ADDIU r,zero,imm / JR r / NOP or ADDIU x,zero,imm in the delay slot
bool decode_addiu_stub(CPUState *cpu, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t *next)
{
    const bool slot_sets = (w2 & 0xFFE00000u) == 0x24000000u;
    if (rs(w0) != 0 || !is_jr(w1, rt(w0)) || (!slot_sets && !is_nop(w2)))
        return false;
    *next = simm(w0);
    if (slot_sets && rt(w2) != 0)
        cpu->gpr[rt(w2)] = simm(w2);
    return true;
}

// SLL d,x,2 / ADD(U) r,r,d / LW r,o(r) / [NOP] / JR r / NOP: a jump table at
// value.
bool decode_jump_table(CPUState *cpu, uint32_t target, uint32_t r, uint32_t value, uint32_t w2, uint32_t *next)
{
    const uint32_t w3 = cpu->read32(target + 12), w4 = cpu->read32(target + 16), w5 = cpu->read32(target + 20);
    const uint32_t jr_at = w5 ? target + 20 : target + 24;
    const uint32_t d = rd(w2), x = rt(w2);
    if ((w2 & 0xFC0007FFu) != 0x80)
        return false;
    if ((w3 & 0xFC0007FEu) != 0x20 || rs(w3) != r || rt(w3) != d || rd(w3) != r)
        return false;
    if ((w4 & 0xFFFF0000u) != (0x8C000000u | r << 21 | r << 16) || !is_jr(cpu->read32(jr_at), r) ||
        !is_nop(cpu->read32(jr_at + 4)))
        return false;
    *next = cpu->read32(value + cpu->gpr[x] * 4);
    return true;
}

// LUI r,hi / ORI or ADDIU r,r,lo / JR r / NOP, or the jump-table form.
bool decode_lui_stub(CPUState *cpu, uint32_t target, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t *next)
{
    const uint32_t r = rt(w0), hi = (w0 & 0xFFFF) << 16;
    if ((op(w1) != 13 && op(w1) != 9) || rs(w1) != r || rt(w1) != r)
        return false;
    const uint32_t value = op(w1) == 13 ? hi | (w1 & 0xFFFF) : hi + simm(w1);
    if (is_jr(w2, r)) {
        if (!is_nop(cpu->read32(target + 12)))
            return false;
        *next = value;
        return true;
    }
    return decode_jump_table(cpu, target, r, value, w2, next);
}

bool decode_stub(CPUState *cpu, uint32_t target, uint32_t *next)
{
    const uint32_t w0 = cpu->read32(target), w1 = cpu->read32(target + 4), w2 = cpu->read32(target + 8);
    switch (op(w0)) {
    case 0:
        if ((w0 & 0x3F) != 8 || !is_nop(w1))
            return false;
        *next = cpu->gpr[rs(w0)];
        return true;
    case 2:
        if (!is_nop(w1))
            return false;
        *next = (target & 0xF0000000u) | ((w0 & 0x03FFFFFFu) << 2);
        return true;
    case 9:
        return decode_addiu_stub(cpu, w0, w1, w2, next);
    case 15:
        return decode_lui_stub(cpu, target, w0, w1, w2, next);
    default:
        return false;
    }
}

// ---- Unknown targets ----

// Stopping at a gap in the translation is a developer's choice for hunting
// such gaps; by default the interpreter runs the code there.
bool fail_fast_unknown()
{
    static PsxEnvSwitch s_fail_fast = PSX_ENV_SWITCH("PSX_FAIL_FAST_UNKNOWN_DISPATCH", PSX_ENV_SET_NOT_ZERO);
    return psx_env_switch(&s_fail_fast) != 0;
}

[[noreturn]] void fail_fast(CPUState *cpu, uint32_t address, uint32_t key)
{
    char message[512];
    std::snprintf(message, sizeof message,
                  "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
                  " \xE2\x80\x94 see psx_last_run_report.json\n(vidazeiler discovery gap: if addr is BIOS ROM,"
                  " seed it \xE2\x80\x94 vidazeiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to"
                  " survive-and-log instead)\n",
                  address, key, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1]);
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    trap_crash(message);
}

// The sentinel outside a handler: resume at a pending asynchronous return.
bool sentinel_outside_handler(CPUState *cpu)
{
    ++g_sentinel_reach_traps;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (!g_async_rfe_resume_pc)
        return false;
    ++g_async_rfe_fire_count;
    cpu->pc = g_async_rfe_resume_pc;
    return true;
}

void drop_target(CPUState *cpu)
{
    g_exec_stats.pc0_reason = 4;
    cpu->pc = 0;
}

} // namespace

extern "C" {

// No memory answers above the 8 MiB RAM window outside the expansion,
// scratchpad, I/O and BIOS rows, in KUSEG above its first 512 MiB, or in
// KSEG2; the scratchpad and most I/O registers answer data accesses only.
int psx_fetch_is_bus_error(uint32_t address)
{
    if (address >= 0xC0000000u || (address >= 0x20000000u && address < 0x80000000u))
        return 1;
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (phys >= kDataSideLo && phys <= kDataSideHi)
        return !mmio_answers_fetch(phys);
    return phys > 0x7FFFFFu && (phys < 0x1F000000u || phys > 0x1FC7FFFFu);
}

int psx_syscall(CPUState *cpu, uint32_t)
{
    switch (cpu->gpr[kA0]) {
    case 1:
        return enter_critical_section(cpu);
    case 2:
        return exit_critical_section(cpu);
    case 3:
        return psx_change_thread(cpu);
    default:
        return raise_syscall(cpu);
    }
}

// The Breakpoint exception: EPC names the BREAK; a handler that goes on
// returns past it. The code field is the handler's to read.
void psx_break(CPUState *cpu, uint32_t, uint32_t pc)
{
    cpu->pc = enter_exception(cpu, kExcBreak, pc);
}

// The Overflow exception of ADD, ADDI and SUB; cpu->pc names the
// instruction, and the guest continues at its exception vector.
void psx_arith_overflow(CPUState *cpu)
{
    cpu->pc = enter_exception(cpu, kExcOv, cpu->pc);
}

// A misaligned load or store in checked code: the address error of a load
// or of a store (told apart by the instruction's opcode), BadVaddr the
// address; the guest continues at its exception vector.
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc)
{
    ++g_exec_stats.unaligned_hits;
    const bool store = op(cpu->read32(pc)) >= 40;
    cpu->cop0[PSX_COP0_BADVADDR] = address;
    cpu->pc = enter_exception(cpu, store ? kExcAdES : kExcAdEL, pc);
}

void psx_cop_unusable(CPUState *cpu, uint32_t unit, uint32_t pc, uint32_t in_delay_slot)
{
    cpu->pc = enter_exception(cpu, kExcCpU, in_delay_slot ? pc - 4 : pc);
    uint32_t &cause = cpu->cop0[PSX_COP0_CAUSE];
    cause = (cause & ~kCoprocessorError) | (unit & 3u) << 28 | (in_delay_slot ? kBranchDelay : 0u);
}

void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t key)
{
    if (address == PSX_EXCEPTION_SENTINEL) {
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
        }
        if (sentinel_outside_handler(cpu))
            return;
    }
    if (address == 0)
        return drop_target(cpu);
    if (key == kIdleKey) {
        cpu->pc = 0;
        return;
    }
    if (address & 3) { // the fetch raises an address error at the target
        cpu->cop0[PSX_COP0_BADVADDR] = address;
        cpu->pc = enter_exception(cpu, kExcAdEL, address);
        return;
    }
    if (psx_fetch_is_bus_error(address)) { // the fetch ends in a bus error at the target
        cpu->pc = enter_exception(cpu, kExcIBE, address);
        return;
    }
    uint32_t next = 0;
    if (decode_stub(cpu, address, &next)) {
        cpu->pc = next;
        return;
    }
    g_psx_host.debug_record_unknown_dispatch(address, key, cpu->gpr[kRa], cpu->gpr[kA0], cpu->gpr[kA1]);
    if (fail_fast_unknown())
        fail_fast(cpu, address, key);
    if (!g_psx_overlay.run_untranslated(cpu, address))
        drop_target(cpu);
}

uint32_t traps_parity_rw(CPUState *cpu, uint32_t address)
{
    return cpu->read32(address);
}
}
