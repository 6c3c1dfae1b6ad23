// The R3000A interpreter core. One step decodes one word with a switch on
// the primary opcode and runs it on the shared CPUState: registers in the
// context, stores through its write slots, loads through the load-timing
// routines, coprocessor 2 through the GTE entry points. A branch or jump
// runs its delay slot inside its own step, then sets cpu->pc.
//
// Guest time: each block's cost is charged when the block is entered, as
// translated code charges it (interp_cycles.h).
//
// Delayed loads: in the kernel area and the BIOS ROM, where guest code
// relies on it, a load's result lands one instruction late. The step keeps
// the old register value visible through the delay slot and lets the new
// value land at the start of the step after (or at once for an LWL/LWR of
// the same register, which merges with the loaded value). Every exit of an
// interpretation lets the pending load land.
#include "interp.h"

#include "dirty_ram.h"
#include "interp_bridge.h"
#include "interp_cycles.h"
#include "overlay_internal.h"
#include "patch_sites.h"
#include "psx_game.h"
#include "ws_rewrite.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/traps.h"
#include "gte/pgxp.h"
#include "gte/pgxp_inline.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

extern "C" {
uint64_t g_dirty_ram_aborts = 0;
}

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamWindowEnd = 0x800000u;
constexpr uint32_t kRa = 31;
constexpr uint32_t kSr = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEpc = PSX_COP0_EPC;
constexpr uint32_t kExcAdEL = 4, kExcAdES = 5, kExcIBE = 6, kExcRI = 10, kExcCpU = 11;
constexpr uint32_t kSoftwareIrq = 0x300u;

const uint8_t *s_ram = nullptr;

// Instructions run per entry of fetched code before the dispatcher gets
// control back.
constexpr uint32_t kBusCodeSteps = 4096;

// The branch whose delay slot is running: its pc and where it goes next.
struct DelaySlot {
    uint32_t branch_pc;
    uint32_t target;
};

// ---- Fields ----
inline uint32_t f_rs(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t f_rt(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t f_rd(uint32_t w) { return (w >> 11) & 31; }
inline uint32_t f_sa(uint32_t w) { return (w >> 6) & 31; }
inline uint32_t f_imm(uint32_t w) { return w & 0xFFFF; }
inline uint32_t f_simm(uint32_t w) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF))); }
inline uint32_t f_code(uint32_t w) { return (w >> 6) & 0xFFFFF; }

inline uint32_t &R(CPUState *cpu, uint32_t n) { return cpu->gpr[n]; }

// The address the load or store w at pc uses: the mods' memory-address
// hooks may move it while any instruction hook is active.
inline uint32_t mem_address(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t address = cpu->gpr[f_rs(w)] + f_simm(w);
    if (__builtin_expect(g_psx_mod_instruction_hooks != 0, 0))
        return g_psx_host.mod_memory_address(cpu, pc, w, address);
    return address;
}

const uint8_t *ram()
{
    if (!s_ram)
        s_ram = memory_get_ram_ptr();
    return s_ram;
}

// ---- Reports and exceptions ----
int unsupported(uint32_t pc, uint32_t w, const char *why)
{
    ++g_dirty_ram_aborts;
    g_overlay.unsupported = OverlayUnsupported{1, pc, w, why};
    return 1;
}

// A synchronous exception, taken inline: the exception entry on the
// context and pc at the vector. In a delay slot EPC names the branch and
// CAUSE.BD is set.
int take_exception(CPUState *cpu, uint32_t pc, uint32_t code, const DelaySlot *ds)
{
    uint32_t cause = (cpu->cop0[kCause] & 0x7FFFFF83u) | (code << 2);
    uint32_t epc = pc;
    if (ds) {
        cause |= 0x80000000u;
        epc = ds->branch_pc;
    }
    const uint32_t sr = cpu->cop0[kSr];
    cpu->cop0[kCause] = cause;
    cpu->cop0[kSr] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    cpu->cop0[kEpc] = epc;
    cpu->pc = (sr & PSX_SR_BEV) ? 0xBFC00180u : 0x80000080u;
    return 1;
}

int address_error(CPUState *cpu, uint32_t pc, uint32_t address, uint32_t code, const DelaySlot *ds)
{
    cpu->cop0[PSX_COP0_BADVADDR] = address;
    return take_exception(cpu, pc, code, ds);
}

// An instruction of a coprocessor SR does not let take it: the
// coprocessor-unusable exception with the unit's number in CAUSE.CE.
int coprocessor_unusable(CPUState *cpu, uint32_t pc, uint32_t unit, const DelaySlot *ds)
{
    cpu->cop0[kCause] = (cpu->cop0[kCause] & ~0x30000000u) | unit << 28;
    return take_exception(cpu, pc, kExcCpU, ds);
}

// ---- Bookkeeping of every step ----
// The first run of the word at pc since its page was last written: the
// page's stores must now drop decoded code.
void mark_first_execution(uint32_t phys, uint8_t &byte, uint8_t bit)
{
    byte |= bit;
    const uint32_t page = phys >> 12;
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    memory_store_page_watch(page);
}

PSX_INLINE void mark_executed(uint32_t pc)
{
    const uint32_t phys = pc & kPhysMask;
    if ((pc & 3) || phys >= g_psx_ram_size)
        return;
    const uint32_t word = phys >> 2;
    uint8_t &byte = g_dirty_ram_exec_pc_bitmap[word >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (word & 7));
    if (__builtin_expect(!(byte & bit), 0))
        mark_first_execution(phys, byte, bit);
}

// Entering the word at pc: the cost of the block it begins, when it begins
// one (defined with the decoded-word cache).
void block_begin(uint32_t pc);

PSX_INLINE void block_head(uint32_t pc)
{
    if (!psx_interp_block_continues(g_overlay.block, pc))
        block_begin(pc);
}

inline bool is_delayed_load_region(uint32_t pc)
{
    return (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u;
}

bool is_control_transfer(uint32_t w)
{
    const uint32_t op = w >> 26;
    if (op >= 1 && op <= 7)
        return true;
    return op == 0 && ((w & 63) == 8 || (w & 63) == 9);
}

// ---- Delayed loads ----
void ld_age(CPUState *cpu, uint32_t raw)
{
    OverlayLoadDelay &ld = g_overlay.load_delay;
    if (!ld.armed)
        return;
    if (ld.age || ((raw & 0xEC000000u) == 0x88000000u && f_rt(raw) == ld.rt))
        interp_ld_commit(cpu);
    else
        ld.age = 1;
}

// A delayed load just wrote rt: the old value stays visible through the
// delay slot and the new one becomes the pending load.
void ld_defer(CPUState *cpu, uint32_t rt, uint32_t old)
{
    OverlayLoadDelay &ld = g_overlay.load_delay;
    const uint32_t value = cpu->gpr[rt];
    if (ld.armed && ld.rt == rt)
        ld.armed = 0; // the newer load of the same register wins
    if (value == old)
        return;
    if (ld.armed)
        interp_ld_commit(cpu);
    cpu->gpr[rt] = old;
    ld.rt = rt;
    ld.val = value;
    ld.age = 0;
    ld.armed = 1;
    cpu->gpr[0] = 0;
}

void apply_clamp(CPUState *cpu, uint32_t pc, uint32_t w)
{
    if (!psx_game_address_in_text(pc))
        return;
    const PSXDrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, w);
    if (site && static_cast<int32_t>(cpu->gpr[site->reg]) > site->max)
        cpu->gpr[site->reg] = static_cast<uint32_t>(site->max);
    cpu->gpr[0] = 0;
}

int exec_step(CPUState *cpu, uint32_t pc, uint32_t raw, uint32_t *next, const DelaySlot *ds);

// ---- Control transfers ----

// Fetches the word of code on the bus at pc as a data read reads it; false
// when the fetch is a bus error instead.
bool fetch_from_bus(CPUState *cpu, uint32_t pc, uint32_t *w)
{
    if (psx_fetch_is_bus_error(pc))
        return false;
    *w = cpu->read32(pc & ~3u);
    return true;
}

// Runs the delay slot of the branch at pc that goes on at target; true when
// the slot itself moved control (an exception, a system call that leaves,
// a redirecting interrupt check), which then takes precedence. A slot on the
// bus is fetched through it.
bool run_delay_slot(CPUState *cpu, uint32_t pc, uint32_t target)
{
    const uint32_t ds_pc = pc + 4;
    const DelaySlot ds{pc, target};
    uint32_t w = 0;
    if (!interp_is_bus_code(ds_pc))
        w = psx_interp_fetch(ds_pc);
    else if (!fetch_from_bus(cpu, ds_pc, &w))
        return take_exception(cpu, ds_pc, kExcIBE, &ds) != 0;
    if (is_control_transfer(w)) {
        unsupported(ds_pc, w, "control-transfer in delay slot");
        return false;
    }
    uint32_t next;
    const int r = exec_step(cpu, ds_pc, w, &next, &ds);
    ++g_dirty_ram_insns_run;
    return r && !g_overlay.unsupported.seen;
}

int branch(CPUState *cpu, uint32_t pc, uint32_t w, bool taken)
{
    const uint32_t target = taken ? pc + 4 + (f_simm(w) << 2) : pc + 8;
    if (!run_delay_slot(cpu, pc, target))
        cpu->pc = target;
    return 1;
}

// The CPU decodes every rt of REGIMM: bit 0 chooses BGEZ over BLTZ, and
// rt 0x10-0x11 link (the other values branch without linking).
int op_regimm(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t rt = f_rt(w);
    const bool negative = static_cast<int32_t>(cpu->gpr[f_rs(w)]) < 0;
    if ((rt & 0x1E) == 0x10)
        R(cpu, kRa) = pc + 8;
    return branch(cpu, pc, w, (rt & 1) ? !negative : negative);
}

int op_j(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
    if (!run_delay_slot(cpu, pc, target))
        cpu->pc = target;
    return 1;
}

int op_jal(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next)
{
    const uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
    R(cpu, kRa) = pc + 8;
    if (run_delay_slot(cpu, pc, target))
        return 1;
    if (g_overlay.unsupported.seen) {
        cpu->pc = target;
        return 1;
    }
    return interp_call_jal(cpu, pc, target, next);
}

// A jump to a misaligned address completes with its delay slot; the fetch
// at the target then raises the address error, with EPC and BadVaddr the
// target (as the dispatcher does for translated code).
int misaligned_target(CPUState *cpu, uint32_t pc, uint32_t target)
{
    if (run_delay_slot(cpu, pc, target))
        return 1;
    if (g_overlay.unsupported.seen)
        cpu->pc = target;
    else
        address_error(cpu, target, target, kExcAdEL, nullptr);
    return 1;
}

int op_jr(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t target = cpu->gpr[f_rs(w)];
    if (target & 3)
        return misaligned_target(cpu, pc, target);
    if (!run_delay_slot(cpu, pc, target))
        cpu->pc = target;
    return 1;
}

int op_jalr(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next)
{
    const uint32_t target = cpu->gpr[f_rs(w)];
    const uint32_t rd = f_rd(w);
    if (rd)
        R(cpu, rd) = pc + 8;
    if (target & 3)
        return misaligned_target(cpu, pc, target);
    if (run_delay_slot(cpu, pc, target))
        return 1;
    if (g_overlay.unsupported.seen) {
        cpu->pc = target;
        return 1;
    }
    return interp_call_jalr(cpu, pc, target, rd, next);
}

// ---- SPECIAL ----
int op_syscall(CPUState *cpu, uint32_t pc, uint32_t w)
{
    interp_ld_commit(cpu);
    cpu->pc = pc;
    psx_syscall(cpu, f_code(w));
    return cpu->pc != 0;
}

void op_mult(CPUState *cpu, uint32_t w, bool is_signed)
{
    const uint32_t a = cpu->gpr[f_rs(w)], b = cpu->gpr[f_rt(w)];
    const uint64_t p = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)) *
                                                         static_cast<int64_t>(static_cast<int32_t>(b)))
                                 : static_cast<uint64_t>(a) * b;
    cpu->hi = static_cast<uint32_t>(p >> 32);
    cpu->lo = static_cast<uint32_t>(p);
    psx_muldiv_set(cpu, is_signed ? psx_mult_latency_s(static_cast<int32_t>(a)) : psx_mult_latency_u(a));
}

void op_div(CPUState *cpu, uint32_t w)
{
    const int32_t n = static_cast<int32_t>(cpu->gpr[f_rs(w)]);
    const int32_t d = static_cast<int32_t>(cpu->gpr[f_rt(w)]);
    if (d == 0) {
        cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        cpu->hi = static_cast<uint32_t>(n);
    } else if (n == INT32_MIN && d == -1) {
        cpu->lo = 0x80000000u;
        cpu->hi = 0;
    } else {
        cpu->lo = static_cast<uint32_t>(n / d);
        cpu->hi = static_cast<uint32_t>(n % d);
    }
    psx_muldiv_set(cpu, 37);
}

void op_divu(CPUState *cpu, uint32_t w)
{
    const uint32_t n = cpu->gpr[f_rs(w)], d = cpu->gpr[f_rt(w)];
    cpu->lo = d ? n / d : 0xFFFFFFFFu;
    cpu->hi = d ? n % d : n;
    psx_muldiv_set(cpu, 37);
}

uint32_t alu(uint32_t f, uint32_t a, uint32_t b)
{
    switch (f) {
    case 32: case 33: return a + b;  // ADD, ADDU: no overflow trap
    case 34: case 35: return a - b;  // SUB, SUBU
    case 36: return a & b;
    case 37: return a | b;
    case 38: return a ^ b;
    case 39: return ~(a | b);
    case 42: return static_cast<int32_t>(a) < static_cast<int32_t>(b);
    default: return a < b;           // SLTU
    }
}

int op_special(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next)
{
    const uint32_t f = w & 63;
    const uint32_t s = cpu->gpr[f_rs(w)], t = cpu->gpr[f_rt(w)];
    uint32_t &d = R(cpu, f_rd(w));
    switch (f) {
    case 0: d = t << f_sa(w); return 0;
    case 2: d = t >> f_sa(w); return 0;
    case 3: d = static_cast<uint32_t>(static_cast<int32_t>(t) >> f_sa(w)); return 0;
    case 4: d = t << (s & 31); return 0;
    case 6: d = t >> (s & 31); return 0;
    case 7: d = static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31)); return 0;
    case 8: return op_jr(cpu, pc, w);
    case 9: return op_jalr(cpu, pc, w, next);
    case 12: return op_syscall(cpu, pc, w);
    case 13: psx_break(cpu, f_code(w), pc); return 1; // continues at the exception vector
    case 16: psx_muldiv_stall(cpu); d = cpu->hi; return 0;
    case 17: cpu->hi = s; return 0;
    case 18: psx_muldiv_stall(cpu); d = cpu->lo; return 0;
    case 19: cpu->lo = s; return 0;
    case 24: op_mult(cpu, w, true); return 0;
    case 25: op_mult(cpu, w, false); return 0;
    case 26: op_div(cpu, w); return 0;
    case 27: op_divu(cpu, w); return 0;
    case 32: case 33: case 34: case 35: case 36: case 37: case 38: case 39: case 42: case 43:
        d = alu(f, s, t);
        return 0;
    default: return 0; // no effect
    }
}

// ---- Immediate ALU ----
void op_imm(CPUState *cpu, uint32_t op, uint32_t w)
{
    const uint32_t s = cpu->gpr[f_rs(w)];
    uint32_t &t = R(cpu, f_rt(w));
    switch (op) {
    case 8: case 9: t = s + f_simm(w); break; // ADDI, ADDIU: no overflow trap
    case 10: t = static_cast<int32_t>(s) < static_cast<int32_t>(f_simm(w)); break;
    case 11: t = s < f_simm(w); break;
    case 12: t = s & f_imm(w); break;
    case 13: t = s | f_imm(w); break;
    case 14: t = s ^ f_imm(w); break;
    default: t = f_imm(w) << 16; break;       // LUI
    }
}

// ---- Coprocessor 0 ----

// After a write to SR or CAUSE a pending software interrupt is checked at
// once, resuming after this instruction (or at the branch target when it
// sits in a delay slot); non-zero when the check moved control elsewhere.
int sw_irq_check(CPUState *cpu, uint32_t pc, const DelaySlot *ds)
{
    const uint32_t sr = cpu->cop0[kSr];
    if (!(sr & cpu->cop0[kCause] & kSoftwareIrq) || !(sr & 1))
        return 0;
    const uint32_t resume = ds ? ds->target : pc + 4;
    const uint32_t saved = g_dirty_safe_resume_pc;
    interp_ld_commit(cpu);
    g_dirty_safe_resume_pc = resume;
    cpu->pc = resume;
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    return cpu->pc != resume;
}

int op_cop0(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t src, const DelaySlot *ds)
{
    const uint32_t rs = f_rs(w), rd = f_rd(w);
    switch (rs) {
    case 0: case 2: // MFC0, CFC0: a load of latency 0 for the scoreboard
        R(cpu, f_rt(w)) = src;
        cpu->load_latency = 0;
        cpu->load_delay[PSX_LD_PENDING] = static_cast<uint8_t>(f_rt(w));
        return 0;
    case 4: case 6: // MTC0, CTC0
        if (rd == kCause)
            cpu->cop0[kCause] = (cpu->cop0[kCause] & ~kSoftwareIrq) | (cpu->gpr[f_rt(w)] & kSoftwareIrq);
        else
            cpu->cop0[rd] = cpu->gpr[f_rt(w)];
        if (rd == kSr || rd == kCause)
            psx_attention_now(); // the software interrupt enables may have changed
        return (rd == kSr || rd == kCause) ? sw_irq_check(cpu, pc, ds) : 0;
    case 8: // BC0F, BC0T
        return unsupported(pc, w, "COP0 op");
    default:
        break;
    }
    if ((rs & 16) && (w & 63) == 16) { // RFE
        const uint32_t sr = cpu->cop0[kSr];
        cpu->cop0[kSr] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
        psx_rfe_mark_escape();
        return 0;
    }
    // The other coprocessor 0 functions (the TLB operations among them: this
    // CPU has no TLB) and the undefined formats do nothing on the console.
    return 0;
}

// ---- Coprocessor 2 ----
int op_cop2(CPUState *cpu, uint32_t pc, uint32_t w, const DelaySlot *ds)
{
    const uint32_t rs = f_rs(w), rt = f_rt(w), rd = f_rd(w);
    if (rs & 16) {
        gte_execute(cpu, w & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case 0: psx_gte_read(cpu, rt); R(cpu, rt) = gte_read_data(cpu, rd); return 0;
    case 2: psx_gte_read(cpu, rt); R(cpu, rt) = gte_read_ctrl(cpu, rd); return 0;
    case 4: psx_gte_stall(cpu); gte_write_data(cpu, rd, cpu->gpr[rt]); return 0;
    case 6: psx_gte_stall(cpu); gte_write_ctrl(cpu, rd, cpu->gpr[rt]); return 0;
    default: return take_exception(cpu, pc, kExcRI, ds); // no such move
    }
}

int op_lwc2(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t address = mem_address(cpu, pc, w);
    psx_gte_stall(cpu);
    const uint32_t value = psx_span_word_inline(cpu, address);
    gte_write_data(cpu, f_rt(w), value);
    psx_pgxp_cop2(cpu, w, value, address);
    return 0;
}

int op_swc2(CPUState *cpu, uint32_t pc, uint32_t w)
{
    const uint32_t address = mem_address(cpu, pc, w);
    psx_gte_stall(cpu);
    g_debug_last_store_pc = pc;
    const uint32_t value = gte_read_data(cpu, f_rt(w));
    cpu->write32(address, value);
    gte_precision_store_word(address, f_rt(w));
    psx_pgxp_cop2(cpu, w, value, address);
    return 0;
}

// ---- Every coprocessor ----
// An instruction of coprocessor op & 3 (COPz, LWCz or SWCz) raises the
// coprocessor-unusable exception unless SR lets the unit take it. The
// console has coprocessors 0 and 2 only: what goes to the others does
// nothing, and so do coprocessor 0's loads and stores.
int op_coprocessor(CPUState *cpu, uint32_t pc, uint32_t op, uint32_t w, uint32_t cop0_src, const DelaySlot *ds)
{
    const uint32_t unit = op & 3;
    if (!psx_cop_usable(cpu, unit))
        return coprocessor_unusable(cpu, pc, unit, ds);
    switch (op) {
    case 16: return op_cop0(cpu, pc, w, cop0_src, ds);
    case 18: return op_cop2(cpu, pc, w, ds);
    case 50: return op_lwc2(cpu, pc, w);
    case 58: return op_swc2(cpu, pc, w);
    default: return 0;
    }
}

// ---- Loads and stores ----
// Loads read as translated code reads: plain RAM inline, the rest through
// the memory slots; their cost is in the block's. LWL and LWR take the
// load-delay model as translated code's do.
int op_load(CPUState *cpu, uint32_t pc, uint32_t op, uint32_t w, const DelaySlot *ds)
{
    const uint32_t address = mem_address(cpu, pc, w);
    const uint32_t rt = f_rt(w), mask = 1u << f_rs(w);
    uint32_t &t = R(cpu, rt);
    switch (op) {
    case 32: t = static_cast<uint32_t>(static_cast<int8_t>(psx_span_byte_inline(cpu, address))); return 0;
    case 36: t = psx_span_byte_inline(cpu, address) & 0xFF; return 0;
    case 34: t = psx_lwl(cpu, address, t, rt, mask); return 0;
    case 38: t = psx_lwr(cpu, address, t, rt, mask); return 0;
    case 35:
        if (address & 3)
            return address_error(cpu, pc, address, kExcAdEL, ds);
        t = psx_span_word_inline(cpu, address);
        return 0;
    default: // LH, LHU
        if (address & 1)
            return address_error(cpu, pc, address, kExcAdEL, ds);
        const uint32_t h = psx_span_half_inline(cpu, address) & 0xFFFF;
        t = op == 33 ? static_cast<uint32_t>(static_cast<int16_t>(h)) : h;
        return 0;
    }
}

int op_store(CPUState *cpu, uint32_t pc, uint32_t op, uint32_t w, const DelaySlot *ds)
{
    const uint32_t address = mem_address(cpu, pc, w);
    const uint32_t v = cpu->gpr[f_rt(w)];
    if ((op == 41 && (address & 1)) || (op == 43 && (address & 3)))
        return address_error(cpu, pc, address, kExcAdES, ds);
    g_debug_last_store_pc = pc;
    // Plain RAM pages inline, as in translated code; a byte or halfword
    // store passes the whole register, as the CPU drives it on the bus.
    switch (op) {
    case 40: psx_store_byte_inline(cpu, address, v); break;
    case 41: psx_store_half_inline(cpu, address, g_psx_ws_interp_live ? ws_rewrite_store_half(pc, v) : v); break;
    case 42: psx_swl(cpu, address, v); break;
    case 43: psx_store_word_inline(cpu, address, v); break;
    default: psx_swr(cpu, address, v); break;
    }
    return 0;
}

// ---- The core ----
int exec_inner(CPUState *cpu, uint32_t pc, uint32_t w, uint32_t *next, const DelaySlot *ds)
{
    mark_executed(pc);
    *next = pc + 4;
    const bool rewritten = g_psx_ws_interp_live && ws_rewrite_before(cpu, pc, &w);
    const uint32_t op = w >> 26;
    // The block's charge first, as translated code makes it: it may bring
    // a device to an event that raises a line CAUSE shows.
    block_head(pc);
    const uint32_t cop0_src = op == 16 ? cpu->cop0[f_rd(w)] : 0;
    if (rewritten) {
        cpu->gpr[0] = 0;
        return 0;
    }
    int r;
    switch (op) {
    case 0: r = op_special(cpu, pc, w, next); break;
    case 1: r = op_regimm(cpu, pc, w); break;
    case 2: r = op_j(cpu, pc, w); break;
    case 3: r = op_jal(cpu, pc, w, next); break;
    case 4: r = branch(cpu, pc, w, cpu->gpr[f_rs(w)] == cpu->gpr[f_rt(w)]); break;
    case 5: r = branch(cpu, pc, w, cpu->gpr[f_rs(w)] != cpu->gpr[f_rt(w)]); break;
    case 6: r = branch(cpu, pc, w, static_cast<int32_t>(cpu->gpr[f_rs(w)]) <= 0); break;
    case 7: r = branch(cpu, pc, w, static_cast<int32_t>(cpu->gpr[f_rs(w)]) > 0); break;
    case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: op_imm(cpu, op, w); r = 0; break;
    case 32: case 33: case 34: case 35: case 36: case 37: case 38: r = op_load(cpu, pc, op, w, ds); break;
    case 40: case 41: case 42: case 43: case 46: r = op_store(cpu, pc, op, w, ds); break;
    case 16: case 17: case 18: case 19: case 48: case 49: case 50: case 51: case 56: case 57: case 58: case 59:
        r = op_coprocessor(cpu, pc, op, w, cop0_src, ds);
        break;
    default: r = take_exception(cpu, pc, kExcRI, ds); break; // an opcode the CPU does not define
    }
    if (g_psx_ws_interp_live && r == 0)
        ws_rewrite_after(cpu, pc, w);
    cpu->gpr[0] = 0;
    return r;
}

// ---- Precision geometry ----
// A step's source registers and the address it loads or stores at, as they
// were before it ran: what its tracking hook is handed.
struct TrackedOperands {
    uint32_t s, t, address;
};

TrackedOperands tracked_operands(const CPUState *cpu, uint32_t w)
{
    const uint32_t s = cpu->gpr[f_rs(w)];
    return TrackedOperands{s, cpu->gpr[f_rt(w)], s + f_simm(w)};
}

bool special_alu(uint32_t f)
{
    return f == 0 || f == 2 || f == 3 || f == 4 || f == 6 || f == 7 || (f >= 16 && f <= 19) ||
           (f >= 32 && f <= 39) || f == 42 || f == 43;
}

// After a completed step while tracking is active: its result goes to the
// hook of its kind (LWC2 and SWC2 call theirs, which need the word moved).
__attribute__((noinline)) void track_step(CPUState *cpu, uint32_t w, const TrackedOperands &o)
{
    const uint32_t op = w >> 26, f = w & 63, rs = f_rs(w);
    const uint32_t t_after = cpu->gpr[f_rt(w)];
    if (op == 0 && f >= 24 && f <= 27)
        psx_pgxp_muldiv(cpu, w, cpu->hi, cpu->lo, o.s, o.t);
    else if (op == 0 && (f == 17 || f == 19))
        psx_pgxp_alu(cpu, w, f == 17 ? cpu->hi : cpu->lo, o.s, o.t);
    else if (op == 0 && f <= 3 && special_alu(f))
        psx_pgxp_alu(cpu, w, cpu->gpr[f_rd(w)], o.t, f_sa(w));
    else if (op == 0 && special_alu(f))
        psx_pgxp_alu(cpu, w, cpu->gpr[f_rd(w)], o.s, o.t);
    else if (op >= 8 && op <= 15)
        psx_pgxp_alu(cpu, w, t_after, o.s, op >= 12 ? f_imm(w) : f_simm(w));
    else if (op == 18 && (rs == 0 || rs == 2))
        psx_pgxp_cop2(cpu, w, t_after, 0);
    else if (op == 18 && (rs == 4 || rs == 6))
        psx_pgxp_cop2(cpu, w, o.t, 0);
    else if (op >= 32 && op <= 38)
        psx_pgxp_load(cpu, w, o.address, t_after);
    else if ((op >= 40 && op <= 43) || op == 46)
        psx_pgxp_store(cpu, w, o.address, o.t);
}

int exec_step(CPUState *cpu, uint32_t pc, uint32_t raw, uint32_t *next, const DelaySlot *ds)
{
    // The mods' instruction hooks see the word before it runs (and may
    // change registers, not the pc).
    if (__builtin_expect(g_psx_mod_instruction_hooks != 0, 0))
        g_psx_host.mod_instruction(cpu, pc, raw);
    ld_age(cpu, raw);
    const uint32_t w = g_psx_mod_immediate_live ? psx_mod_immediate_patch(pc, raw) : raw;
    const uint32_t op = w >> 26, rt = f_rt(w);
    const bool delayed = op >= 32 && op <= 38 && rt && is_delayed_load_region(pc);
    const uint32_t old = cpu->gpr[rt];
    if (g_psx_draw_distance_clamp_live)
        apply_clamp(cpu, pc, w);
    const bool tracked = g_pgxp_active;
    const TrackedOperands operands = tracked ? tracked_operands(cpu, w) : TrackedOperands{};
    const int r = exec_inner(cpu, pc, w, next, ds);
    if (tracked && r == 0)
        track_step(cpu, w, operands);
    if (delayed)
        ld_defer(cpu, rt, old);
    return r;
}

// ---- The fast step ----
// The common instructions (register and immediate arithmetic, plain loads
// and stores, branches and jumps that link nothing, with a delay slot of the
// same kind) run here without the per-step policy of exec_step: no delayed
// load is in flight, no immediate patch or clamp is live and no replay runs,
// so those steps reduce to the bookkeeping, the issue step and the operation.
// Everything is decided before the first side effect, so an instruction the
// fast step declines runs through exec_step unchanged. While widescreen
// rewrites are live, the words a site may claim are declined too (decoded
// as exec_step's), and the rest run here as without them.
//
// A word is decoded once into its operation, fields, immediate, its cost in
// a block and whether it ends one. Plain runs keep the decoded
// words of the RAM pages they run in a small cache; an entry holds the word
// it was decoded from and counts only while RAM still holds that word, so
// code changed by any path (stores, DMA, a loaded state) is decoded anew.

enum FastOp : uint8_t {
    kOpNo, // exec_step runs it
    kOpSll, kOpSrl, kOpSra, kOpSllv, kOpSrlv, kOpSrav,
    kOpAdd, kOpSub, kOpAnd, kOpOr, kOpXor, kOpNor, kOpSlt, kOpSltu,
    kOpAddi, kOpSlti, kOpSltiu, kOpAndi, kOpOri, kOpXori, kOpLui,
    kOpNop, // arithmetic that writes r0
    kOpLb, kOpLh, kOpLw, kOpLbu, kOpLhu,
    kOpSb, kOpSh, kOpSw,
    kOpBltz, kOpBgez, kOpBeq, kOpBne, kOpBlez, kOpBgtz, kOpJ, kOpJr,
    kOpJal, // a call the bridge would interpret in place (interp_call_stays_interpreted)
};

// In a straight block (see run_segment), an ADDIU whose next word is the
// block's conditional branch runs both without a dispatch in between: the
// pair's handler, by the branch's operation in FAST_BRANCH_OPS order, the
// Into pairs where the branch tests the ADDIU's result (rs), which it takes
// as computed.
enum StraightPair : uint8_t {
    kPairAddiBltz = kOpJal + 1, kPairAddiBgez, kPairAddiBeq, kPairAddiBne, kPairAddiBlez, kPairAddiBgtz,
    kPairAddiIntoBltz, kPairAddiIntoBgez, kPairAddiIntoBeq, kPairAddiIntoBne, kPairAddiIntoBlez, kPairAddiIntoBgtz,
};

// A decoded word. imm is the operand as the operation takes it: extended
// immediate, LUI's shifted value, the shift amount, a branch's byte offset
// or a jump's low 28 target bits. In the cache, fill is the filling of its
// page the entry was decoded in (older entries are stale). straight is the
// handler a straight block runs the word with: op, the StraightPair it
// begins or the StraightForward variant of op that takes operands from the
// forwarded results, set for the block's words when it becomes straight (0
// until then; see straight_words).
struct Decoded {
    uint32_t word;
    uint32_t imm;
    uint8_t op;
    uint8_t rs, rt, rd;
    uint8_t cost; // guest cycles in its block
    uint8_t ends; // a branch or jump: its delay slot ends the block
    uint8_t straight;
    uint8_t fill;
};

PSX_INLINE bool op_is_load(uint32_t op) { return op >= kOpLb && op <= kOpLhu; }
PSX_INLINE bool op_is_store(uint32_t op) { return op >= kOpSb && op <= kOpSw; }
PSX_INLINE bool op_is_transfer(uint32_t op) { return op >= kOpBltz; }

FastOp special_op(uint32_t w, uint32_t *imm)
{
    static constexpr FastOp kAlu[12] = {kOpAdd, kOpAdd, kOpSub, kOpSub, kOpAnd, kOpOr,
                                        kOpXor, kOpNor, kOpNo,  kOpNo,  kOpSlt, kOpSltu};
    const uint32_t f = w & 63;
    *imm = f_sa(w);
    switch (f) {
    case 0: return kOpSll;
    case 2: return kOpSrl;
    case 3: return kOpSra;
    case 4: return kOpSllv;
    case 6: return kOpSrlv;
    case 7: return kOpSrav;
    case 8: return kOpJr;
    default: return f >= 32 && f <= 43 ? kAlu[f - 32] : kOpNo;
    }
}

// The operation of the word at pc, kOpNo for what exec_step must run (a load
// in the delayed-load region among them).
FastOp fast_op(uint32_t pc, uint32_t w, uint32_t *imm)
{
    static constexpr FastOp kImm[8] = {kOpAddi, kOpAddi, kOpSlti, kOpSltiu, kOpAndi, kOpOri, kOpXori, kOpLui};
    static constexpr FastOp kBranch[4] = {kOpBeq, kOpBne, kOpBlez, kOpBgtz};
    const uint32_t op = w >> 26;
    *imm = f_simm(w);
    switch (op) {
    case 0: return special_op(w, imm);
    case 1:
        *imm = f_simm(w) << 2;
        return f_rt(w) == 0 ? kOpBltz : f_rt(w) == 1 ? kOpBgez : kOpNo;
    case 2: *imm = (w & 0x03FFFFFFu) << 2; return kOpJ;
    case 3: *imm = (w & 0x03FFFFFFu) << 2; return kOpJal;
    case 4: case 5: case 6: case 7: *imm = f_simm(w) << 2; return kBranch[op - 4];
    case 12: case 13: case 14: *imm = f_imm(w); return kImm[op - 8];
    case 15: *imm = f_imm(w) << 16; return kOpLui;
    case 8: case 9: case 10: case 11: return kImm[op - 8];
    case 32: case 33: case 35: case 36: case 37: {
        if (f_rt(w) && is_delayed_load_region(pc))
            return kOpNo;
        static constexpr FastOp kLoad[6] = {kOpLb, kOpLh, kOpNo, kOpLw, kOpLbu, kOpLhu};
        return kLoad[op - 32];
    }
    case 40: return kOpSb;
    case 41: return kOpSh;
    case 43: return kOpSw;
    default: return kOpNo;
    }
}

const Decoded &decode(Decoded &d, uint32_t pc, uint32_t w)
{
    uint32_t imm = 0;
    FastOp op = fast_op(pc, w, &imm);
    // Nothing the fast steps run writes r0: arithmetic into it does
    // nothing, and a load into it takes exec_step.
    if ((op >= kOpSll && op <= kOpSltu && f_rd(w) == 0) || (op >= kOpAddi && op <= kOpLui && f_rt(w) == 0))
        op = kOpNop;
    else if (op >= kOpLb && op <= kOpLhu && f_rt(w) == 0)
        op = kOpNo;
    if (g_ws_decode_key.live && op != kOpNo && ws_rewrite_site_possible(pc, w))
        op = kOpNo;
    d = Decoded{w,
                imm,
                op,
                static_cast<uint8_t>(f_rs(w)),
                static_cast<uint8_t>(f_rt(w)),
                static_cast<uint8_t>(f_rd(w)),
                static_cast<uint8_t>(psx_interp_cost_inline(pc, w)),
                static_cast<uint8_t>(psx_interp_ends_block(w)),
                0,
                0};
    return d;
}

// ---- The decoded-word cache of plain runs ----
constexpr uint32_t kPageWords = 1024;
constexpr uint32_t kDecodedPages = 16; // direct-mapped by physical page
constexpr uint32_t kRamPages = kRamWindowEnd >> 12;

// A cached page of guest addresses (a segment's view of a RAM page).
// Taking a slot over for another page empties it by starting a new filling
// rather than clearing its words, which matters when a loop calls between
// two pages that share a slot. entry says per word whether compiled code
// has a function there (0: not asked yet, 1: no, 2: yes); refused, which
// words compiled code refused to run in the text verdict epoch
// refusal_epoch (0: none).
struct DecodedPage {
    uint32_t tag;  // guest page + 1; 0: empty
    uint32_t fill; // 1-255, the current filling
    Decoded words[kPageWords];
    uint8_t entry[kPageWords];
    uint32_t checked[kPageWords]; // the segment epoch that last checked the word (see Segment)
    uint64_t refusal_epoch;
    uint64_t refused[kPageWords / 64];
};

struct DecodeCache {
    DecodedPage pages[kDecodedPages];
};

DecodeCache s_decoded;

// Every cached word decoded anew when next asked for: a new filling of every
// page.
void decoded_forget()
{
    for (DecodedPage &p : s_decoded.pages) {
        if (++p.fill > 0xFFu) {
            std::memset(p.words, 0, sizeof p.words);
            p.fill = 1;
        }
    }
}

// The widescreen layer's sites as the decoded words know them, taken anew
// (with_preload: the backdrop preload asked too) and the words forgotten
// when they changed.
void decoded_sites_sync(bool with_preload)
{
    if (ws_rewrite_decode_sync(with_preload))
        decoded_forget();
}

// The cached page of pc, null outside the RAM window.
DecodedPage *decoded_page(uint32_t pc)
{
    if (((pc & kPhysMask) >> 12) >= kRamPages)
        return nullptr;
    const uint32_t page = pc >> 12;
    DecodedPage &p = s_decoded.pages[page % kDecodedPages];
    if (p.tag != page + 1) {
        p.tag = page + 1;
        std::memset(p.entry, 0, sizeof p.entry);
        p.refusal_epoch = 0;
        if (++p.fill > 0xFFu) { // the fillings wrap: no entry may look current
            std::memset(p.words, 0, sizeof p.words);
            p.fill = 1;
        }
    }
    return &p;
}

// Whether compiled code may have a function at pc (dp: pc's cached page, or
// null): where it has none, its checks answer no without doing anything.
PSX_INLINE bool may_enter_compiled(DecodedPage *dp, uint32_t pc)
{
    if (!dp)
        return true;
    uint8_t &known = dp->entry[(pc >> 2) & (kPageWords - 1)];
    if (__builtin_expect(!known, 0))
        known = psx_game_is_function_entry(pc) ? 2 : 1;
    return known == 2;
}

// compiled_takes's question, asked: a refusal is kept on dp (pc's cached
// page, or null) when the epoch stood while it was asked.
__attribute__((noinline)) bool compiled_asked(DecodedPage *dp, uint32_t pc)
{
    const uint64_t epoch = dirty_ram_text_verdict_epoch();
    if (psx_game_text_native_ok(pc))
        return true;
    if (!dp || dirty_ram_text_verdict_epoch() != epoch)
        return false;
    if (dp->refusal_epoch != epoch) {
        std::memset(dp->refused, 0, sizeof dp->refused);
        dp->refusal_epoch = epoch;
    }
    const uint32_t i = (pc >> 2) & (kPageWords - 1);
    dp->refused[i >> 6] |= uint64_t{1} << (i & 63);
    return false;
}

// Whether compiled code takes the word at pc now (psx_game_text_native_ok's
// answer; dp: pc's cached page, or null). A refusal holds for the rest of
// the text verdict epoch, in which the guard would answer the same: given
// again from the page, it is counted as the guard counts its own.
PSX_INLINE bool compiled_takes(DecodedPage *dp, uint32_t pc)
{
    const uint32_t i = (pc >> 2) & (kPageWords - 1);
    if (dp && dp->refusal_epoch == dirty_ram_text_verdict_epoch() && (dp->refused[i >> 6] >> (i & 63) & 1u)) {
        dirty_ram_text_refused_again();
        return false;
    }
    return compiled_asked(dp, pc);
}

// The decoded word w at pc, from the page's cache (dp, pc's page) when it
// holds w, else decoded now into the cache or, without one, into spare.
PSX_INLINE const Decoded &decoded(DecodedPage *dp, uint32_t pc, uint32_t w, Decoded &spare)
{
    if (!dp)
        return decode(spare, pc, w);
    Decoded &d = dp->words[(pc >> 2) & (kPageWords - 1)];
    if (__builtin_expect(d.word != w || d.fill != dp->fill, 0)) {
        decode(d, pc, w);
        d.fill = static_cast<uint8_t>(dp->fill);
    }
    return d;
}

// ---- Block charges ----
// Words a block may span at most (a run without any branch or jump is cut
// there).
constexpr uint32_t kMaxBlockWords = kPageWords;

// Whether compiled code's block structure starts a block at a (dp: a's
// cached page, or null): its dispatch table has a row there.
PSX_INLINE bool block_starts_at(DecodedPage *dp, uint32_t a)
{
    return dp ? may_enter_compiled(dp, a) : psx_game_is_function_entry(a) != 0;
}

// The block entered at pc: its cost, and its last word in *last.
uint32_t block_scan(uint32_t pc, uint32_t *last)
{
    DecodedPage *dp = decoded_page(pc);
    Decoded spare;
    uint32_t cost = 0, a = pc;
    for (uint32_t n = 0; n < kMaxBlockWords; ++n, a += 4) {
        if (a != pc) {
            if (!(a & 0xFFFu))
                dp = decoded_page(a);
            if (block_starts_at(dp, a))
                break;
        }
        const Decoded &d = decoded(dp, a, psx_interp_fetch(a), spare);
        cost += d.cost;
        if (d.ends) { // and its delay slot
            const uint32_t slot = a + 4;
            cost += psx_interp_cost_inline(slot, psx_interp_fetch(slot));
            *last = slot;
            return cost;
        }
    }
    *last = a - 4;
    return cost;
}

void block_begin(uint32_t pc)
{
    uint32_t last = pc;
    const uint32_t cost = block_scan(pc, &last);
    psx_interp_block_enter(g_overlay.block, pc, last);
    psx_block_charge_inline(cost);
}

// ---- Running decoded words ----

// Whether the decoded word can run as a fast step now: no address error
// from a load, store or register jump.
PSX_INLINE bool fast_ready(const CPUState *cpu, const Decoded &d)
{
    const uint32_t op = d.op;
    if (op == kOpNo)
        return false;
    if (op == kOpJr)
        return (cpu->gpr[d.rs] & 3) == 0;
    if (op < kOpLb || op > kOpSw)
        return true;
    const uint32_t address = cpu->gpr[d.rs] + d.imm;
    const uint32_t align = (op == kOpLw || op == kOpSw) ? 3u : (op == kOpLh || op == kOpLhu || op == kOpSh) ? 1u : 0u;
    return (address & align) == 0;
}

// A load as translated code makes it (op_load's, for a ready word).
PSX_INLINE void run_load(CPUState *cpu, const Decoded &d)
{
    const uint32_t address = cpu->gpr[d.rs] + d.imm;
    uint32_t &t = R(cpu, d.rt);
    switch (d.op) {
    case kOpLb: t = static_cast<uint32_t>(static_cast<int8_t>(psx_span_byte_inline(cpu, address))); break;
    case kOpLbu: t = psx_span_byte_inline(cpu, address) & 0xFF; break;
    case kOpLw: t = psx_span_word_inline(cpu, address); break;
    case kOpLh: t = static_cast<uint32_t>(static_cast<int16_t>(psx_span_half_inline(cpu, address))); break;
    default: t = psx_span_half_inline(cpu, address) & 0xFFFF; break;
    }
}

PSX_INLINE void run_store(CPUState *cpu, uint32_t pc, const Decoded &d)
{
    const uint32_t address = cpu->gpr[d.rs] + d.imm;
    const uint32_t v = cpu->gpr[d.rt];
    g_debug_last_store_pc = pc;
    switch (d.op) {
    case kOpSb: psx_store_byte_inline(cpu, address, v); break;
    case kOpSh: psx_store_half_inline(cpu, address, v); break;
    default: psx_store_word_inline(cpu, address, v); break;
    }
}

// The bookkeeping at the head of every step: the executed-code bit and the
// block's charge.
PSX_INLINE void fast_head(uint32_t pc)
{
    mark_executed(pc);
    block_head(pc);
}

PSX_INLINE bool op_is_alu(uint32_t op) { return op != kOpNo && op < kOpLb; }

// The operation of an arithmetic word.
PSX_INLINE void run_alu(uint32_t *r, const Decoded &d)
{
    const uint32_t s = r[d.rs], t = r[d.rt], imm = d.imm;
    switch (d.op) {
    case kOpSll: r[d.rd] = t << imm; break;
    case kOpSrl: r[d.rd] = t >> imm; break;
    case kOpSra: r[d.rd] = static_cast<uint32_t>(static_cast<int32_t>(t) >> imm); break;
    case kOpSllv: r[d.rd] = t << (s & 31); break;
    case kOpSrlv: r[d.rd] = t >> (s & 31); break;
    case kOpSrav: r[d.rd] = static_cast<uint32_t>(static_cast<int32_t>(t) >> (s & 31)); break;
    case kOpAdd: r[d.rd] = s + t; break; // ADD: no overflow trap
    case kOpSub: r[d.rd] = s - t; break;
    case kOpAnd: r[d.rd] = s & t; break;
    case kOpOr: r[d.rd] = s | t; break;
    case kOpXor: r[d.rd] = s ^ t; break;
    case kOpNor: r[d.rd] = ~(s | t); break;
    case kOpSlt: r[d.rd] = static_cast<int32_t>(s) < static_cast<int32_t>(t); break;
    case kOpSltu: r[d.rd] = s < t; break;
    case kOpAddi: r[d.rt] = s + imm; break; // ADDI: no overflow trap
    case kOpSlti: r[d.rt] = static_cast<int32_t>(s) < static_cast<int32_t>(imm); break;
    case kOpSltiu: r[d.rt] = s < imm; break;
    case kOpAndi: r[d.rt] = s & imm; break;
    case kOpOri: r[d.rt] = s | imm; break;
    case kOpXori: r[d.rt] = s ^ imm; break;
    case kOpNop: break;
    default: r[d.rt] = imm; break; // LUI
    }
    r[0] = 0;
}

// A ready word that moves no control: its whole step.
PSX_INLINE void fast_plain(CPUState *cpu, uint32_t pc, const Decoded &d)
{
    fast_head(pc);
    if (op_is_alu(d.op))
        run_alu(cpu->gpr, d);
    else if (op_is_store(d.op))
        run_store(cpu, pc, d);
    else
        run_load(cpu, d);
    cpu->gpr[0] = 0;
}

// After a fast step of d, an operation op, while tracking is active: its
// result goes to precision geometry's rule of its kind, as track_step would
// hand it. Inline where op is known, so that the rule is called directly.
PSX_INLINE void track_as(uint32_t op, CPUState *cpu, const Decoded &d, const TrackedOperands &o)
{
    const uint32_t *r = cpu->gpr;
    switch (op) {
    case kOpSll: psx_pgxp_alu_shift(d.rd, d.rt, o.t, d.imm, 0, r[d.rd]); break;
    case kOpSrl: psx_pgxp_alu_shift(d.rd, d.rt, o.t, d.imm, 2, r[d.rd]); break;
    case kOpSra: psx_pgxp_alu_shift(d.rd, d.rt, o.t, d.imm, 3, r[d.rd]); break;
    case kOpSllv: psx_pgxp_alu_shift(d.rd, d.rt, o.t, o.s & 31, 0, r[d.rd]); break;
    case kOpSrlv: psx_pgxp_alu_shift(d.rd, d.rt, o.t, o.s & 31, 2, r[d.rd]); break;
    case kOpSrav: psx_pgxp_alu_shift(d.rd, d.rt, o.t, o.s & 31, 3, r[d.rd]); break;
    case kOpAdd: psx_pgxp_alu_add(d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], 0); break;
    case kOpSub: psx_pgxp_alu_add(d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], 1); break;
    case kOpOr: psx_pgxp_alu_or(d.rd, d.rs, d.rt, o.s, o.t, r[d.rd]); break;
    case kOpAnd: case kOpXor: case kOpNor: psx_pgxp_alu_bitwise(d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], 0); break;
    case kOpSlt: case kOpSltu: psx_pgxp_alu_plain(d.rd, r[d.rd]); break;
    case kOpAddi: psx_pgxp_alu_addi(d.rt, d.rs, o.s, static_cast<int32_t>(d.imm), r[d.rt]); break;
    case kOpSlti: case kOpSltiu: psx_pgxp_alu_plain(d.rt, r[d.rt]); break;
    case kOpAndi: case kOpXori: psx_pgxp_alu_bitwise(d.rt, d.rs, 0, o.s, d.imm, r[d.rt], 0); break;
    case kOpOri: psx_pgxp_alu_bitwise(d.rt, d.rs, 0, o.s, d.imm, r[d.rt], 1); break;
    case kOpLui: psx_pgxp_alu_lui(d.rt, r[d.rt]); break;
    case kOpNop: break;
    default:
        if (op_is_load(op))
            psx_pgxp_load(cpu, d.word, o.address, r[d.rt]);
        else if (op_is_store(op))
            psx_pgxp_store(cpu, d.word, o.address, o.t);
        break;
    }
}

// The same where d's operation is known only as it runs.
__attribute__((noinline)) void track_decoded(CPUState *cpu, const Decoded &d, const TrackedOperands &o)
{
    track_as(d.op, cpu, d, o);
}

// track_as in a tracked segment, which keeps what it knows of the registers'
// shadows in t: the rules take the operands it knows inline.
template <typename State>
PSX_INLINE void track_in_segment(uint32_t op, CPUState *cpu, const Decoded &d, const TrackedOperands &o, State &t)
{
    using namespace Velmorant::PGXP;
    const uint32_t *r = cpu->gpr;
    switch (op) {
    case kOpSll: track_shift(t, d.rd, d.rt, o.t, d.imm, 0, r[d.rd]); break;
    case kOpSrl: track_shift(t, d.rd, d.rt, o.t, d.imm, 2, r[d.rd]); break;
    case kOpSra: track_shift(t, d.rd, d.rt, o.t, d.imm, 3, r[d.rd]); break;
    case kOpSllv: track_shift(t, d.rd, d.rt, o.t, o.s & 31, 0, r[d.rd]); break;
    case kOpSrlv: track_shift(t, d.rd, d.rt, o.t, o.s & 31, 2, r[d.rd]); break;
    case kOpSrav: track_shift(t, d.rd, d.rt, o.t, o.s & 31, 3, r[d.rd]); break;
    case kOpAdd: track_add(t, d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], false); break;
    case kOpSub: track_add(t, d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], true); break;
    case kOpOr: track_or(t, d.rd, d.rs, d.rt, o.s, o.t, r[d.rd]); break;
    case kOpAnd: case kOpXor: case kOpNor: track_bitwise(t, d.rd, d.rs, d.rt, o.s, o.t, r[d.rd], false); break;
    case kOpSlt: case kOpSltu: track_plain(t, d.rd); break;
    case kOpAddi: track_addi(t, d.rt, d.rs, o.s, static_cast<int32_t>(d.imm), r[d.rt]); break;
    case kOpSlti: case kOpSltiu: track_plain(t, d.rt); break;
    case kOpAndi: // its result fits in 16 bits (so said, its high half's rule folds away)
        track_bitwise_imm(t, d.rt, d.rs, o.s, d.imm, r[d.rt] & 0xFFFF, false);
        break;
    case kOpXori: track_bitwise_imm(t, d.rt, d.rs, o.s, d.imm, r[d.rt], false); break;
    case kOpOri: track_bitwise_imm(t, d.rt, d.rs, o.s, d.imm, r[d.rt], true); break;
    case kOpLui: track_lui(t, d.rt); break;
    case kOpLb: case kOpLbu: track_load_byte(t, d.word, d.rt, o.address, r[d.rt]); break;
    case kOpLw: track_load_word(t, d.word, d.rt, o.address, r[d.rt]); break;
    case kOpLh: case kOpLhu: track_full_load(t.full(), d.word, o.address, r[d.rt]); break;
    default: track_as(op, cpu, d, o); break; // no register written
    }
}

// After the store d in a tracked segment, its rule, as track_step hands it
// (the registers as the store left them, as before it). The rule reads the
// stored register's shadow alone, which is written first when pending (the
// others stay pending); it writes no register's shadow, so that what t
// knows stands.
template <typename State>
PSX_INLINE void track_store_in_segment(State &t, CPUState *cpu, const Decoded &d)
{
    if (t.get(d.rt) & Velmorant::PGXP::kTrackPending)
        Velmorant::PGXP::track_flush_register(t.full(), d.rt, cpu->gpr[d.rt]);
    psx_pgxp_store(cpu, d.word, cpu->gpr[d.rs] + d.imm, cpu->gpr[d.rt]);
}

// A ready word that moves no control, its result handed to precision
// geometry when the run tracks it.
PSX_INLINE void fast_plain_tracked(CPUState *cpu, uint32_t pc, const Decoded &d, bool tracked)
{
    if (__builtin_expect(!tracked, 1)) {
        fast_plain(cpu, pc, d);
        return;
    }
    const TrackedOperands operands = tracked_operands(cpu, d.word);
    fast_plain(cpu, pc, d);
    track_decoded(cpu, d, operands);
}

// The conditional branches (name, operation, whether the branch d is taken
// with the operands s_, rs's value, and t_, rt's), in FastOp order.
#define FAST_BRANCH_OPS(X)                                                                                            \
    X(bltz, kOpBltz, static_cast<int32_t>(s_) < 0)                                                                    \
    X(bgez, kOpBgez, static_cast<int32_t>(s_) >= 0)                                                                   \
    X(beq, kOpBeq, s_ == t_)                                                                                          \
    X(bne, kOpBne, s_ != t_)                                                                                          \
    X(blez, kOpBlez, static_cast<int32_t>(s_) <= 0)                                                                   \
    X(bgtz, kOpBgtz, static_cast<int32_t>(s_) > 0)
// The operands of the branch d's condition: rs's value s and rt's.
#define FAST_BRANCH_OPERANDS(s) [[maybe_unused]] const uint32_t s_ = (s), t_ = r[d->rt]

// Where the branch d at pc goes, taken or not.
PSX_INLINE uint32_t branch_target(uint32_t pc, const Decoded &d, bool taken)
{
    return taken ? pc + 4 + d.imm : pc + 8;
}

// Where the jump d at pc goes.
PSX_INLINE uint32_t jump_target(uint32_t pc, const Decoded &d)
{
    return ((pc + 4) & 0xF0000000u) | d.imm;
}

// Where the branch or jump d at pc goes.
PSX_INLINE uint32_t fast_target(const CPUState *cpu, uint32_t pc, const Decoded &decoded)
{
    const uint32_t *r = cpu->gpr;
    const Decoded *d = &decoded;
    switch (d->op) {
    case kOpJr: return r[d->rs];
    case kOpJ: case kOpJal: return jump_target(pc, *d);
#define FAST_BRANCH_CASE(name, op, taken)                                                                             \
    case op: {                                                                                                        \
        FAST_BRANCH_OPERANDS(r[d->rs]);                                                                               \
        return branch_target(pc, *d, taken);                                                                          \
    }
        FAST_BRANCH_OPS(FAST_BRANCH_CASE)
#undef FAST_BRANCH_CASE
    default: return pc + 8;
    }
}

// A live delayed load, immediate patch, clamp table, replay or mod
// instruction hook, or decoded words whose widescreen sites may be out of
// date: the steps need exec_step's policy.
inline bool step_policy_live()
{
    return g_overlay.load_delay.armed || g_psx_mod_immediate_live || g_psx_draw_distance_clamp_live ||
           g_ls_replay_active || g_psx_mod_instruction_hooks || ws_rewrite_decode_stale();
}

// A ready branch or jump d at pc with its delay slot, as exec_step runs
// them; false (nothing done) when the slot is no ready plain step. dp is
// pc's cached page (or null); tracked: the slot's result goes to precision
// geometry. cpu->pc holds the target after it.
PSX_INLINE bool fast_transfer(CPUState *cpu, uint32_t pc, const Decoded &d, DecodedPage *dp, bool tracked)
{
    const uint32_t slot_pc = pc + 4;
    Decoded spare;
    const Decoded &s =
        decoded((slot_pc & 0xFFFu) ? dp : nullptr, slot_pc, psx_interp_fetch(slot_pc), spare);
    if (op_is_transfer(s.op) || !fast_ready(cpu, s))
        return false;
    // A call links before its slot runs; one whose slot stores is left to the
    // bridge (the store could change what the bridge asks of the target).
    const bool links = d.op == kOpJal;
    if (links && (op_is_store(s.op) || !interp_call_stays_interpreted(pc, jump_target(pc, d))))
        return false;
    fast_head(pc);
    const uint32_t target = fast_target(cpu, pc, d);
    if (links)
        cpu->gpr[31] = pc + 8;
    fast_plain_tracked(cpu, slot_pc, s, tracked);
    cpu->pc = target;
    cpu->gpr[0] = 0;
    return true;
}

// What a plain run has done so far; from: where its last transfer left (a
// word on that transfer's page).
struct PlainRun {
    uint32_t steps, insns, next, last, from;

    void count(uint32_t pc, uint32_t n, uint32_t how)
    {
        ++steps;
        insns += n;
        next = pc;
        last = how;
    }
    void transferred(uint32_t source, uint32_t target)
    {
        count(target, 2, INTERP_PLAIN_TRANSFER);
        from = source;
    }
};

// Whether the game text window ends at pc: its 2 KiB pages hold pc - 4 but
// not pc.
inline bool text_ends_at(uint32_t pc)
{
    return (pc & 0x7FFu) == 0 && psx_game_address_in_text(pc - 4) && !psx_game_address_in_text(pc);
}

// After a sequential step to pc (dp: its cached page while it stays on the
// page): true when the caller's policy must decide, which it must where
// compiled code has a block (it may take over there, and once the attention
// deadline has come an interrupt check is due as at any block end).
inline bool sequential_stop(uint32_t pc, uint32_t page, const InterpPlainLimits *limits, DecodedPage *dp)
{
    return ((pc & kPhysMask) >> 12) != page || pc == limits->stop || dirty_ram_ram_index(pc) < 0x10000u ||
           (limits->check_text && ((may_enter_compiled(dp, pc) &&
                                    (psx_attention_due() || compiled_takes(dp, pc))) ||
                                   text_ends_at(pc)));
}

// The transfer policy's questions that do not depend on the target: no
// bail, interrupt check or guard turn is due after the run's steps.
inline bool transfer_time_allows(uint32_t steps, const InterpPlainLimits *limits)
{
    return !g_psx_call_bail && !g_rfe_escape_pending && !psx_attention_due() &&
           ((limits->steps_before + steps) & 0xFFFu) != 0;
}

// After a transfer to t (dp: t's cached page), the run's steps counted:
// true when the caller's transfer policy would go on at t without an
// interrupt check or anything else. Compiled code is asked last and once:
// the question may count what it refuses.
inline bool transfer_goes_on(uint32_t t, uint32_t steps, const InterpPlainLimits *limits, DecodedPage *dp)
{
    if (t == 0 || !transfer_time_allows(steps, limits))
        return false;
    if (t == limits->stop || dirty_ram_ram_index(t) < 0x10000u)
        return false;
    if (!limits->accept(limits->context, t))
        return false;
    return !limits->check_text || !may_enter_compiled(dp, t) || !compiled_takes(dp, t);
}


// ---- Segments ----
// A plain run's common words on one cached page (arithmetic, main-RAM loads,
// and branches and jumps with such a delay slot that stay on the page) run
// in a loop of their own, one computed jump per word over the decoded
// operation, made at the end of every handler so that the jumps are told
// apart, and the word's checks only the first time it runs in an epoch
// (below). What the plain run checks before each
// step and only a call out of the loop can change (the step policy, the
// charge and load modes, the device deadline, the page's limits) is decided
// when the segment begins, and the clock and the block being run are kept
// in locals. Every word is charged as fast_plain charges it; the first time
// a word runs in a segment's check epoch it is also checked against RAM and
// marked executed, and a word that passed without a call out skips those
// checks for the rest of the epoch: nothing they depend on can change in
// between, since segments store only into plain RAM pages (which hold no
// word that ran: see segment_store_plain), the transfer policy's questions
// only ask, and every call out ends the segment. After a call out (device
// service, a first execution) the segment ends after the word; after the
// transfer policy's questions the modes are read again. The sequential steps
// are counted from the pc when a transfer or the segment's end needs them,
// and the sequential policy's limits (page end, stop address, step limit)
// meet as one stop address.

// How a segment ended, for the plain run: after a sequential step (the
// sequential policy decides), after a transfer it accepted, after a transfer
// to another page (the transfer policy decides) or one the transfer policy
// refused. kSegNone: nothing ran.
enum SegmentEnd { kSegNone, kSegSequential, kSegAccepted, kSegTransfer, kSegRefused };

// A block the segment has entered: its first and last word and its cost.
// Segments store only into pages without code that ran and end at every
// call out, so the words of a block cannot change while one runs. A block is straight once the segment has run
// it whole from its first word without a call out: all its words passed the
// epoch's checks, and it runs on the page to a branch or jump and its delay
// slot, every word of a kind segments run (see the straight run below).
// A block whose first word is a target the transfer policy accepted in the
// segment says so, and whether the policy asked compiled code there (which
// it asks again each time).
struct SegmentBlock {
    uint32_t pc, last, cost;
    bool straight;
    bool loops;          // in a straight block: its branch or jump goes to its first word when taken
    bool falls;          // in a straight block: it has no branch or jump and goes on into the block after it
    uint16_t stores;     // in a straight block: the words that store
    uint16_t last_store; // ... and the last of them, by its place in the block
    bool accepted, asks; // its first word an accepted target, compiled code asked there
    uint32_t sequential; // in a straight block: the words before its branch or jump (or its last word)
    // In a straight block: its first word's handler after a turn, with the
    // results its last words forwarded (see straight_words).
    uint8_t wrap;
    // The accepted blocks of the segment its transfers last went on into
    // (segment_chain), the latest first; kNoSegmentBlock for none.
    mutable const SegmentBlock *chained[2];
};
// No block: its first word is no target a transfer may reach.
constexpr SegmentBlock kNoSegmentBlock{1, 0, 0, false, false, false, 0, 0, false, false, 0, 0, {}};
// A power of two, with room for the blocks of a small function that calls
// and returns (each return lands on a block of its own).
constexpr uint32_t kSegmentBlocks = 16;

// The slot of the word at pc in a segment's table of n (a power of two)
// slots: the word's bits mixed, so that words a few multiples of eight
// apart (a function's block starts, its return sites) keep slots of their own.
PSX_INLINE uint32_t segment_slot_of(uint32_t pc, uint32_t n)
{
    return ((pc >> 2) * 0x9E3779B1u) >> (32 - __builtin_ctz(n));
}

// Calls found to stay interpreted in the segment before any call out, by
// their JAL's word: the JAL's pc with interp_call_stay_kind's answer in its
// low bits (0: none).
constexpr uint32_t kSegmentCalls = 8; // a power of two

// The segment's state that the words between two calls out keep.
struct Segment {
    CPUState *cpu;
    const uint8_t *ram_page; // the page's words in RAM
    uint32_t exec_base;      // executed-code bit of the page's first word
    uint64_t clock;
    uint64_t service;
    // The attention deadline and whether a bail or exception escape is
    // pending: read with the modes, they change only in calls out.
    uint64_t attention;
    bool refuse;
    // Whether compiled text may run at all (dirty_ram_text_native_possible),
    // read when first needed after the modes (-1: not yet): when not,
    // compiled code refuses every word.
    int8_t compiled;
    // The last word of the block being run, 0 once a transfer ended it. A
    // segment runs its words in sequence from a transfer's target to the
    // next transfer, so a word past it begins the next block.
    uint32_t block_last;
    uint32_t block_first; // the block's first word when the segment entered it there (0: not)
    bool marks; // the page lies in RAM, whose words are marked executed
    bool loads; // loads may read RAM directly
    bool stores; // stores may write RAM directly, where the store map allows (segment_stores_direct)
    bool called_out;
    bool chains; // no refusal pending, loads read RAM directly and nothing called out: straight blocks chain
    uint32_t epoch; // the check epoch: words whose DecodedPage::checked holds it passed the checks
    uint32_t text_end; // checking the text: where the text window ends inside the page (0: not inside)
    uint32_t calls[kSegmentCalls];       // calls that stay interpreted, by their word
    uint32_t calls_held, blocks_held;    // bit i: slot i holds an entry of this segment
    SegmentBlock blocks[kSegmentBlocks]; // blocks entered and targets accepted, by their first word

    void write_back() { psx_cycle_count = clock; }
    void reload()
    {
        clock = psx_cycle_count;
        called_out = true;
        chains = false;
    }
    // The entered block whose first word is pc, or null.
    const SegmentBlock *block_at(uint32_t pc) const
    {
        const uint32_t i = segment_slot_of(pc, kSegmentBlocks);
        return (blocks_held >> i & 1u) && blocks[i].pc == pc ? &blocks[i] : nullptr;
    }
    // The block beginning at pc, entered anew (its cost scanned) unless held.
    SegmentBlock &block_entered(uint32_t pc)
    {
        const uint32_t i = segment_slot_of(pc, kSegmentBlocks);
        SegmentBlock &b = blocks[i];
        if (__builtin_expect(!(blocks_held >> i & 1u) || b.pc != pc, 0)) {
            blocks_held |= 1u << i;
            b.pc = pc;
            b.cost = block_scan(pc, &b.last);
            b.straight = false;
            b.accepted = false;
            b.chained[0] = b.chained[1] = &kNoSegmentBlock;
        }
        return b;
    }
    // The block of the accepted target t, or null.
    const SegmentBlock *accepted_of(uint32_t t) const
    {
        const SegmentBlock *b = block_at(t);
        return b && b->accepted ? b : nullptr;
    }
    // The target t (a block's first word on the page) accepted; asks: compiled
    // code was asked there.
    void accept(uint32_t t, bool asks)
    {
        SegmentBlock &b = block_entered(t);
        b.accepted = true;
        b.asks = asks;
    }
    bool compiled_may_run()
    {
        if (compiled < 0)
            compiled = dirty_ram_text_native_possible() != 0;
        return compiled != 0;
    }
    // The block as the other steps see it, with the word at pc next.
    void block_out(uint32_t pc) const { g_overlay.block = InterpBlock{pc <= block_last ? pc : 0u, block_last}; }
    // The segment left before the first word at pc of a block, its clock
    // written back.
    void leave_before(uint32_t pc)
    {
        block_last = 0;
        block_first = 0;
        write_back();
        block_out(pc);
    }
};

// The charge modes in which a block's charge is the plain addition of 1:1
// time (with a pending batch folded in and the devices serviced when due).
inline bool segment_charges_plain()
{
    return g_psx_gcs_recip_q16 == 0x10000u && !g_event_step_conservative && !g_ls_replay_active &&
           !psx_in_device_service;
}

// Whether stores may take the plain-RAM path of run_store's, where the store
// map allows: every write slot the bus's own, no recorder or memory mode
// active and the cache not isolated (psx_store_fast_ok's rare conditions).
// Read with the modes: none of it changes but in a call out.
inline bool segment_stores_direct(const CPUState *cpu)
{
    return cpu->write32 == psx_write_word && cpu->write16 == psx_write_half && cpu->write8 == psx_write_byte &&
           (g_ls_mode | g_ds_recording | static_cast<int32_t>(cpu->cop0[PSX_COP0_SR] & PSX_SR_ISOLATE_CACHE)) == 0;
}

// A check epoch no cached word holds yet.
uint32_t s_segment_epoch;

uint32_t segment_new_epoch()
{
    if (__builtin_expect(++s_segment_epoch == 0, 0)) { // wrapped: forget every check
        for (DecodedPage &page : s_decoded.pages)
            std::memset(page.checked, 0, sizeof page.checked);
        s_segment_epoch = 1;
    }
    return s_segment_epoch;
}

// The modes a segment runs in, read when it begins and again after the
// transfer policy's questions; false when it cannot run in them.
bool segment_modes(Segment &s)
{
    if (!segment_charges_plain())
        return false;
    s.clock = psx_cycle_count;
    s.service = psx_next_service_cycle;
    s.attention = psx_attention_cycle;
    s.refuse = g_psx_call_bail || g_rfe_escape_pending;
    s.compiled = -1;
    if (!s.epoch)
        s.epoch = segment_new_epoch();
    s.loads = !g_ls_mode && !g_ls_replay_active && !g_ds_recording && !g_ram_read_watch_active && !g_dma_exec_depth;
    s.stores = segment_stores_direct(s.cpu);
    s.called_out = false;
    s.chains = !s.refuse && s.loads;
    return true;
}

// Checking the text, at a word pc (dp: its page) where compiled code has a
// function: whether the sequential policy goes on there as sequential_stop
// decides, on the segment's clock (no attention deadline reached, compiled
// code refuses the word). Words not asked about yet leave it to the policy.
PSX_INLINE bool segment_passes_compiled(Segment &s, DecodedPage *dp, uint32_t pc)
{
    return dp->entry[(pc >> 2) & (kPageWords - 1)] == 2 && s.clock < s.attention &&
           (!s.compiled_may_run() || !compiled_takes(dp, pc));
}

// Whether the JAL at pc (on the segment's page) to target stays interpreted
// (interp_call_stays_interpreted). Before any call out, an answer found for
// a target on the page is kept: what it depends on besides compiled code's
// answer (the bridge's modes and hooks, the target's word and whether its
// page changed) changes only in calls out, since segments store only into
// pages with no word that ran, and the segment's page has the JAL; compiled
// code is asked again each time (unless it may run nowhere), as the bridge
// asks it.
PSX_INLINE bool segment_call_stays(Segment &s, DecodedPage *dp, uint32_t pc, uint32_t target)
{
    const uint32_t i = segment_slot_of(pc, kSegmentCalls);
    uint32_t &kept = s.calls[i];
    if (!s.called_out && (s.calls_held >> i & 1u) && (kept & ~3u) == pc)
        return (kept & 3u) == 1 || !s.compiled_may_run() || !compiled_takes(dp, target);
    const int kind = interp_call_stay_kind(pc, target);
    if (kind && !s.called_out && !((pc ^ target) >> 12)) {
        kept = pc | static_cast<uint32_t>(kind);
        s.calls_held |= 1u << i;
    }
    return kind != 0;
}

// After the straight block b's transfer at pc to target, `steps` steps
// counted before the block: the target's block when the accepted path of
// run_segment's transferred would enter it straight without asking anything
// (an accepted straight block of the page where compiled code was not
// asked, no refusal, interrupt check, guard turn, step limit or device
// deadline due), else null. The blocks the transfer went on into before are
// found in b (SegmentBlock::chained) without a look-up: a block of the
// segment keeps its first word and, once accepted, stays so.
PSX_INLINE const SegmentBlock *segment_chain(const Segment &s, const SegmentBlock *b, uint32_t pc, uint32_t target,
                                             uint32_t steps, const InterpPlainLimits *limits)
{
    const SegmentBlock *a = b->chained[0];
    if (__builtin_expect(a->pc != target, 0)) {
        a = b->chained[1];
        if (a->pc != target) {
            a = !((pc ^ target) >> 12) ? s.accepted_of(target) : nullptr;
            if (!a)
                return nullptr;
        }
        b->chained[1] = b->chained[0];
        b->chained[0] = a;
    }
    if (a->asks || !a->straight || !s.chains || s.clock >= s.attention || s.clock + a->cost >= s.service ||
        g_psx_cyc_batch)
        return nullptr;
    steps += b->sequential + 1;
    return ((limits->steps_before + steps) & 0xFFFu) != 0 && steps + a->sequential < limits->max ? a : nullptr;
}

// Whether a segment may begin at pc (on the run's page `page`) and, if so,
// its state.
bool segment_begin(Segment &s, CPUState *cpu, uint32_t pc, uint32_t page, const InterpPlainLimits *limits)
{
    const uint32_t phys = pc & kPhysMask, first = phys & ~0xFFFu;
    const bool in_ram = (first | 0xFFFu) < g_psx_ram_size;
    if ((phys >> 12) != page || dirty_ram_ram_index(pc) < 0x10000u || !g_psx_ram ||
        (g_psx_ram_mask & 0xFFFu) != 0xFFFu || (!in_ram && first < g_psx_ram_size))
        return false;
    s.cpu = cpu;
    s.ram_page = g_psx_ram + ((phys & g_psx_ram_mask) & ~0xFFFu);
    s.exec_base = first >> 2;
    s.marks = in_ram;
    s.calls_held = 0;
    s.blocks_held = 0;
    s.epoch = 0;
    const InterpBlock &b = g_overlay.block;
    s.block_last = b.next == pc ? b.last : 0;
    s.block_first = 0;
    const uint32_t half = (pc & ~0xFFFu) + 0x800u;
    s.text_end = limits->check_text && text_ends_at(half) ? half : 0;
    return segment_modes(s);
}

// Whether the word at pc (dp: its cached page) can begin a segment: a
// current cached word of a kind segments run.
PSX_INLINE bool segment_candidate(const DecodedPage *dp, uint32_t pc)
{
    if (!dp)
        return false;
    const Decoded &d = dp->words[(pc >> 2) & (kPageWords - 1)];
    return d.op != kOpNo && !op_is_store(d.op) && d.fill == dp->fill && d.word == psx_interp_fetch(pc);
}

// The segment's calls out, kept out of its loop.
#define SEGMENT_COLD __attribute__((noinline, cold))

// The devices serviced at the clock the segment has reached.
SEGMENT_COLD void segment_service(Segment &s)
{
    s.write_back();
    psx_devices_service_to_now();
    s.reload();
    s.service = psx_next_service_cycle;
}

// What a segment does before the devices are serviced: nothing, or (a
// tracked segment) write the shadows it keeps.
struct NothingBeforeService {
    void operator()() const {}
};

// n cycles as psx_block_charge_full_inline charges them at 1:1: a pending
// batch merged in, the devices serviced at their deadline.
template <typename BeforeService = NothingBeforeService>
PSX_INLINE void segment_block_charge(Segment &s, uint32_t n, const BeforeService &before = {})
{
    if (const uint32_t batch = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (batch + n < batch) { // the batch goes to the clock on its own first
            s.clock += batch;
            if (s.clock >= s.service) {
                before();
                segment_service(s);
            }
        } else {
            n += batch;
        }
    }
    s.clock += n;
    if (__builtin_expect(s.clock >= s.service, 0)) {
        before();
        segment_service(s);
    }
}

// The word at pc enters the block being run, or begins a block whose cost
// is charged now.
template <typename BeforeService = NothingBeforeService>
PSX_INLINE void segment_block_begin(Segment &s, uint32_t pc, const BeforeService &before = {})
{
    const SegmentBlock &b = s.block_entered(pc);
    s.block_last = b.last;
    s.block_first = pc;
    segment_block_charge(s, b.cost, before);
}

template <typename BeforeService = NothingBeforeService>
PSX_INLINE void segment_block(Segment &s, uint32_t pc, const BeforeService &before = {})
{
    if (pc > s.block_last)
        segment_block_begin(s, pc, before);
}

SEGMENT_COLD void segment_mark_first(Segment &s, uint32_t pc, uint8_t &byte, uint8_t bit)
{
    mark_first_execution(pc & kPhysMask, byte, bit);
    s.called_out = true;
    s.chains = false;
}

PSX_INLINE void segment_mark(Segment &s, uint32_t pc)
{
    if (!s.marks)
        return;
    const uint32_t word = s.exec_base + ((pc & 0xFFFu) >> 2);
    uint8_t &byte = g_dirty_ram_exec_pc_bitmap[word >> 3];
    const uint8_t bit = static_cast<uint8_t>(1u << (word & 7));
    if (__builtin_expect(!(byte & bit), 0))
        segment_mark_first(s, pc, byte, bit);
}

// Whether the word at pc (dp: its page) was checked in the segment's epoch.
PSX_INLINE bool segment_checked(const Segment &s, const DecodedPage *dp, uint32_t pc)
{
    return dp->checked[(pc >> 2) & (kPageWords - 1)] == s.epoch;
}

// The executed mark of the current word at pc, unless checked in this epoch
// (the word counts as checked when no call out came).
PSX_INLINE void segment_head_mark(Segment &s, DecodedPage *dp, uint32_t pc)
{
    uint32_t &checked = dp->checked[(pc >> 2) & (kPageWords - 1)];
    if (__builtin_expect(checked != s.epoch, 0)) {
        segment_mark(s, pc);
        if (!s.called_out)
            checked = s.epoch;
    }
}

// The head of the current word at pc: its executed mark and its block's
// charge.
template <typename BeforeService = NothingBeforeService>
PSX_INLINE void segment_head(Segment &s, DecodedPage *dp, uint32_t pc, const BeforeService &before = {})
{
    segment_head_mark(s, dp, pc);
    segment_block(s, pc, before);
}

// The RAM offset an aligned load of size bytes at address reads, in a mode
// where loads may read RAM directly; -1 for an address error or another
// region. Segments run only where the RAM mask keeps a page's offsets
// (segment_begin), so an aligned load never runs past the mask's end.
PSX_INLINE int64_t ram_offset(uint32_t address, uint32_t size)
{
    constexpr uint32_t kPastRamWindow = kPhysMask & ~(kRamWindowEnd - 1); // physical bits above the RAM window
    if ((address & (kPastRamWindow | (size - 1))) || address > 0xBFFFFFFFu)
        return -1;
    return address & (kRamWindowEnd - 1) & g_psx_ram_mask;
}

// The RAM offset a load of size bytes at address reads directly, or -1 when
// the segment must leave it to the general step (ram_offset's, or a mode that
// needs the memory slots).
PSX_INLINE int64_t segment_ram_offset(const Segment &s, uint32_t address, uint32_t size)
{
    return s.loads ? ram_offset(address, size) : -1;
}

// The RAM offset the load d reads directly, or -1 (segment_ram_offset).
PSX_INLINE int64_t segment_load_offset(const Segment &s, const uint32_t *r, const Decoded &d)
{
    const uint32_t size = d.op == kOpLw ? 4u : (d.op == kOpLh || d.op == kOpLhu) ? 2u : 1u;
    return segment_ram_offset(s, r[d.rs] + d.imm, size);
}

// The load d from RAM at offset (from segment_load_offset).
PSX_INLINE void segment_load(Segment &s, const Decoded &d, uint32_t offset)
{
    uint32_t *r = s.cpu->gpr;
    switch (d.op) {
    case kOpLb: r[d.rt] = static_cast<uint32_t>(static_cast<int8_t>(g_psx_ram[offset])); break;
    case kOpLbu: r[d.rt] = g_psx_ram[offset]; break;
    case kOpLh: r[d.rt] = static_cast<uint32_t>(static_cast<int16_t>(psx_ram_le16_at(g_psx_ram, offset))); break;
    case kOpLhu: r[d.rt] = psx_ram_le16_at(g_psx_ram, offset); break;
    default: r[d.rt] = psx_ram_le32_at(g_psx_ram, offset); break;
    }
}

PSX_INLINE bool segment_store_plain_at(bool direct, uint32_t address, uint32_t size, uint32_t *offset);
PSX_INLINE bool segment_store_plain(bool direct, const CPUState *cpu, const Decoded &d, uint32_t size,
                                    uint32_t *offset);

// The delay slot at pc of a branch, when the segment runs it: a current
// cached word of the page that is arithmetic, a load it reads directly
// (*offset then set) or, with stores, a store into a plain RAM page; null
// otherwise.
PSX_INLINE const Decoded *segment_slot(const Segment &s, const DecodedPage *dp, uint32_t pc, int64_t *offset,
                                       bool stores)
{
    if (!(pc & 0xFFFu))
        return nullptr;
    const Decoded &d = dp->words[(pc >> 2) & (kPageWords - 1)];
    if (!segment_checked(s, dp, pc) && (d.word != psx_ram_le32_at(s.ram_page, pc & 0xFFFu) || d.fill != dp->fill))
        return nullptr;
    if (op_is_alu(d.op))
        return &d;
    uint32_t plain = 0;
    if (op_is_store(d.op))
        return stores && segment_store_plain(s.stores, s.cpu, d, d.op == kOpSw ? 4u : d.op == kOpSh ? 2u : 1u, &plain)
                   ? &d
                   : nullptr;
    if (!op_is_load(d.op))
        return nullptr;
    *offset = segment_load_offset(s, s.cpu->gpr, d);
    return *offset >= 0 ? &d : nullptr;
}

// Whether a store of size bytes at address takes the plain-RAM path now, as
// run_store would: aligned, in modes that let it (direct:
// segment_stores_direct) and the store map's page plain. Such a page holds
// no word a segment has checked (a page becomes watched when a word on it
// first runs), so the store changes no code it runs. *offset: the RAM
// offset the store writes. segment_store_plain: the same for the store d.
PSX_INLINE bool segment_store_plain_at(bool direct, uint32_t address, uint32_t size, uint32_t *offset)
{
    if (!direct || (address & (size - 1)) || !g_psx_store_map[address >> 12])
        return false;
    *offset = address & g_psx_ram_mask;
    return true;
}

PSX_INLINE bool segment_store_plain(bool direct, const CPUState *cpu, const Decoded &d, uint32_t size,
                                    uint32_t *offset)
{
    return segment_store_plain_at(direct, cpu->gpr[d.rs] + d.imm, size, offset);
}

// The value v stored as size bytes into RAM's bytes at host.
PSX_INLINE void ram_put_at(uint8_t *host, uint32_t size, uint32_t v)
{
    if (size == 4)
        psx_ram_put32_at(host, 0, v);
    else if (size == 2)
        psx_ram_put16_at(host, 0, v);
    else
        *host = static_cast<uint8_t>(v);
}

// The value v stored as size bytes into RAM at offset.
PSX_INLINE void segment_ram_put(uint32_t size, uint32_t offset, uint32_t v)
{
    ram_put_at(g_psx_ram + offset, size, v);
}

// The store at pc of the value v as size bytes into RAM at offset, found
// plain by segment_store_plain with nothing called since: what run_store
// then does.
PSX_INLINE void segment_store_at(uint32_t pc, uint32_t size, uint32_t offset, uint32_t v)
{
    g_debug_last_store_pc = pc;
    segment_ram_put(size, offset, v);
    ++g_guest_store_count;
}

// Where sequential steps from pc (after `steps` steps of the run) reach a
// point the sequential policy decides at: the page's end (or, checking the
// text, where the text window ends on it), the stop address
// or the step limit, whichever comes first.
PSX_INLINE uint32_t segment_sequential_stop(const Segment &s, uint32_t pc, uint32_t steps,
                                            const InterpPlainLimits *limits)
{
    uint32_t stop = (pc | 0xFFFu) + 1;
    if (s.text_end > pc)
        stop = s.text_end;
    if (limits->stop - pc - 1 < stop - pc - 1 && !((limits->stop ^ pc) & 3)) // ahead on the page
        stop = limits->stop;
    const uint32_t left = limits->max - steps; // 0 only where the caller returns before a step
    if (left < (stop - pc) >> 2)
        stop = pc + 4 * left;
    return stop;
}

// The operations segments run, each by name (SEGMENT_OP_name, which fused
// handlers pick by name) and listed in FastOp order: arithmetic (name,
// FastOp, the field naming the register written, the operands read: ST both,
// S rs, T rt, N none, and the result from the operands s_ and t_) and loads
// (name, FastOp, size, the value read from RAM at offset); the branches are
// FAST_BRANCH_OPS. SEGMENT_OP(X, name) is X of the operation's fields.
#define SEGMENT_OP(X, name) SEGMENT_OP_APPLY(X, SEGMENT_OP_##name)
#define SEGMENT_OP_APPLY(X, ...) X(__VA_ARGS__)
#define SEGMENT_OP_sll sll, kOpSll, rd, T, t_ << d->imm
#define SEGMENT_OP_srl srl, kOpSrl, rd, T, t_ >> d->imm
#define SEGMENT_OP_sra sra, kOpSra, rd, T, static_cast<uint32_t>(static_cast<int32_t>(t_) >> d->imm)
#define SEGMENT_OP_sllv sllv, kOpSllv, rd, ST, t_ << (s_ & 31)
#define SEGMENT_OP_srlv srlv, kOpSrlv, rd, ST, t_ >> (s_ & 31)
#define SEGMENT_OP_srav srav, kOpSrav, rd, ST, static_cast<uint32_t>(static_cast<int32_t>(t_) >> (s_ & 31))
#define SEGMENT_OP_add add, kOpAdd, rd, ST, s_ + t_ /* ADD: no overflow trap */
#define SEGMENT_OP_sub sub, kOpSub, rd, ST, s_ - t_
#define SEGMENT_OP_and_ and_, kOpAnd, rd, ST, s_ & t_
#define SEGMENT_OP_or_ or_, kOpOr, rd, ST, s_ | t_
#define SEGMENT_OP_xor_ xor_, kOpXor, rd, ST, s_ ^ t_
#define SEGMENT_OP_nor nor, kOpNor, rd, ST, ~(s_ | t_)
#define SEGMENT_OP_slt slt, kOpSlt, rd, ST, static_cast<int32_t>(s_) < static_cast<int32_t>(t_)
#define SEGMENT_OP_sltu sltu, kOpSltu, rd, ST, s_ < t_
#define SEGMENT_OP_addi addi, kOpAddi, rt, S, s_ + d->imm /* ADDI: no overflow trap */
#define SEGMENT_OP_slti slti, kOpSlti, rt, S, static_cast<int32_t>(s_) < static_cast<int32_t>(d->imm)
#define SEGMENT_OP_sltiu sltiu, kOpSltiu, rt, S, s_ < d->imm
#define SEGMENT_OP_andi andi, kOpAndi, rt, S, s_ & d->imm
#define SEGMENT_OP_ori ori, kOpOri, rt, S, s_ | d->imm
#define SEGMENT_OP_xori xori, kOpXori, rt, S, s_ ^ d->imm
#define SEGMENT_OP_lui lui, kOpLui, rt, N, d->imm
#define SEGMENT_OP_nop nop, kOpNop, rd, N, 0u
#define SEGMENT_ALU_OPS(X) SEGMENT_OP(X, sll) SEGMENT_OP(X, srl) SEGMENT_OP(X, sra) SEGMENT_OP(X, sllv)               \
    SEGMENT_OP(X, srlv) SEGMENT_OP(X, srav) SEGMENT_OP(X, add) SEGMENT_OP(X, sub) SEGMENT_OP(X, and_)                 \
    SEGMENT_OP(X, or_) SEGMENT_OP(X, xor_) SEGMENT_OP(X, nor) SEGMENT_OP(X, slt) SEGMENT_OP(X, sltu)                  \
    SEGMENT_OP(X, addi) SEGMENT_OP(X, slti) SEGMENT_OP(X, sltiu) SEGMENT_OP(X, andi) SEGMENT_OP(X, ori)               \
    SEGMENT_OP(X, xori) SEGMENT_OP(X, lui) SEGMENT_OP(X, nop)
// The arithmetic word d with the operands s and t: its result into the
// register its field names (kOpNop writes nothing).
#define SEGMENT_ALU_STEP(op, field, value, s, t)                                                                      \
    do {                                                                                                              \
        [[maybe_unused]] const uint32_t s_ = (s);                                                                     \
        [[maybe_unused]] const uint32_t t_ = (t);                                                                     \
        if constexpr (op != kOpNop)                                                                                   \
            r[d->field] = (value);                                                                                    \
    } while (0)
#define SEGMENT_OP_lb lb, kOpLb, 1, static_cast<uint32_t>(static_cast<int8_t>(g_psx_ram[offset]))
#define SEGMENT_OP_lh                                                                                                 \
    lh, kOpLh, 2, static_cast<uint32_t>(static_cast<int16_t>(psx_ram_le16_at(g_psx_ram, static_cast<uint32_t>(offset))))
#define SEGMENT_OP_lw lw, kOpLw, 4, psx_ram_le32_at(g_psx_ram, static_cast<uint32_t>(offset))
#define SEGMENT_OP_lbu lbu, kOpLbu, 1, g_psx_ram[offset]
#define SEGMENT_OP_lhu lhu, kOpLhu, 2, psx_ram_le16_at(g_psx_ram, static_cast<uint32_t>(offset))
#define SEGMENT_LOAD_OPS(X) SEGMENT_OP(X, lb) SEGMENT_OP(X, lh) SEGMENT_OP(X, lw) SEGMENT_OP(X, lbu) SEGMENT_OP(X, lhu)
// A handler table in FastOp order: `label` names the handlers of the
// operations above, `transfer` those of the branches and jumps, and `other`
// handles the rest; the label macros name a segment's handlers, a straight
// block's, a delay slot's, the segment's transfer and its leaving.
#define SEGMENT_STORE_OPS(X) X(sb, kOpSb, 1) X(sh, kOpSh, 2) X(sw, kOpSw, 4)
#define SEGMENT_HANDLERS(other, label, transfer, store, ...)                                                          \
    {                                                                                                                 \
        &&other, SEGMENT_ALU_OPS(label) SEGMENT_LOAD_OPS(label) SEGMENT_STORE_OPS(store) FAST_BRANCH_OPS(transfer)    \
            transfer(j) transfer(jr) transfer(jal) __VA_ARGS__                                                        \
    }
#define SEGMENT_LABEL(name, ...) &&name,
#define STRAIGHT_LABEL(name, ...) &&straight_##name,
#define SLOT_LABEL(name, ...) &&slot_##name,
#define PAIR_LABEL(name, ...) &&pair_addi_##name,
#define PAIR_INTO_LABEL(name, ...) &&pair_addi_into_##name,
#define FUSED_LABEL(...) &&FUSED_PASTE(pair_, FUSED_NAME(__VA_ARGS__)),
#define FUSED_PLAIN_LABEL(k1, n1, ...) &&straight_##n1, /* the first word's own handler; the second dispatched */
#define FUSED_LEAVE_LABEL(...) &&leave,
#define TRANSFER_LABEL(name, ...) &&transfer,
#define LEAVE_LABEL(name, ...) &&leave,

// Operand forwarding in straight blocks: two host locals, f1 and f2, hold
// the results of the last two words of the block that wrote a register (f2
// dropped when both wrote the same one), so that a word reading what those
// just wrote takes it from the local rather than from the registers in
// memory, where each result would wait for the store before it. Every word
// still writes its result to the registers, which stay complete wherever the
// block is left. A forwarding variant of an operation takes rs from the
// first source and rt from the second: m the register in memory, 1 f1, 2 f2,
// by operand kind (SEGMENT_ALU_OPS' reads; a load forwards its base as S).
// Only untracked blocks that turn (run_straight) forward, where a word's
// result is what the next words wait for; elsewhere (STRAIGHT_FORWARDS
// false) the handler tables hold each operation's own handler in its
// variants' places, and the locals stay unused.
#define FORWARD_VARIANTS_ST(V, ...)                                                                                   \
    V(1, m, __VA_ARGS__) V(2, m, __VA_ARGS__) V(m, 1, __VA_ARGS__) V(1, 1, __VA_ARGS__) V(2, 1, __VA_ARGS__)          \
        V(m, 2, __VA_ARGS__) V(1, 2, __VA_ARGS__) V(2, 2, __VA_ARGS__)
#define FORWARD_VARIANTS_S(V, ...) V(1, m, __VA_ARGS__) V(2, m, __VA_ARGS__)
#define FORWARD_VARIANTS_T(V, ...) V(m, 1, __VA_ARGS__) V(m, 2, __VA_ARGS__)
#define FORWARD_VARIANTS_N(V, ...)
#define FORWARD_SOURCE_m(field) r[d->field]
#define FORWARD_SOURCE_1(field) f1
#define FORWARD_SOURCE_2(field) f2
#define FORWARD_KEEP(v)                                                                                               \
    do {                                                                                                              \
        if constexpr (STRAIGHT_FORWARDS) {                                                                            \
            f2 = f1;                                                                                                  \
            f1 = (v);                                                                                                 \
        }                                                                                                             \
    } while (0)
// A forwarding variant in a function that does not forward (never run: its
// tables do not name it) goes to the operation's own handler.
#define FORWARD_OR(plain)                                                                                             \
    do {                                                                                                              \
        if constexpr (!STRAIGHT_FORWARDS)                                                                             \
            goto plain;                                                                                               \
    } while (0)
// After a call out, the forwarded results no longer held (and not kept live
// across the call): the words after forward nothing from before it.
#define FORWARD_DROP()                                                                                                \
    do {                                                                                                              \
        f1 = 0;                                                                                                       \
        f2 = 0;                                                                                                       \
    } while (0)
#define FORWARD_ENUM(a, b, name, ...) kForward_##name##a##b,
#define FORWARD_ENUM_ALU(name, op, field, reads, value) FORWARD_VARIANTS_##reads(FORWARD_ENUM, name)
#define FORWARD_ENUM_LOAD(name, ...) FORWARD_VARIANTS_S(FORWARD_ENUM, name)
#define FORWARD_ENUM_STORE(name, ...) FORWARD_VARIANTS_ST(FORWARD_ENUM, name)
#define FORWARD_LABEL(a, b, prefix, name, ...) &&prefix##_##name##a##b,
#define FORWARD_LABELS_ALU(prefix, name, op, field, reads, value) FORWARD_VARIANTS_##reads(FORWARD_LABEL, prefix, name)
#define FORWARD_LABELS_LOAD(prefix, name, ...) FORWARD_VARIANTS_S(FORWARD_LABEL, prefix, name)
#define FORWARD_LABELS_STORE(prefix, name, ...) FORWARD_VARIANTS_ST(FORWARD_LABEL, prefix, name)
#define STRAIGHT_FORWARD_LABELS_ALU(...) FORWARD_LABELS_ALU(straight, __VA_ARGS__)
#define STRAIGHT_FORWARD_LABELS_LOAD(...) FORWARD_LABELS_LOAD(straight, __VA_ARGS__)
#define STRAIGHT_FORWARD_LABELS_STORE(...) FORWARD_LABELS_STORE(straight, __VA_ARGS__)
#define SLOT_FORWARD_LABELS_ALU(...) FORWARD_LABELS_ALU(slot, __VA_ARGS__)
#define SLOT_FORWARD_LABELS_LOAD(...) FORWARD_LABELS_LOAD(slot, __VA_ARGS__)
#define SLOT_FORWARD_LABELS_STORE(...) FORWARD_LABELS_STORE(slot, __VA_ARGS__)
// The same places in a table of a function that does not forward: each
// variant's operation's own handler.
#define FORWARD_PLAIN_LABEL(a, b, prefix, name, ...) &&prefix##_##name,
#define FORWARD_PLAIN_LABELS_ALU(prefix, name, op, field, reads, value)                                               \
    FORWARD_VARIANTS_##reads(FORWARD_PLAIN_LABEL, prefix, name)
#define FORWARD_PLAIN_LABELS_LOAD(prefix, name, ...) FORWARD_VARIANTS_S(FORWARD_PLAIN_LABEL, prefix, name)
#define FORWARD_PLAIN_LABELS_STORE(prefix, name, ...) FORWARD_VARIANTS_ST(FORWARD_PLAIN_LABEL, prefix, name)
#define STRAIGHT_PLAIN_LABELS_ALU(...) FORWARD_PLAIN_LABELS_ALU(straight, __VA_ARGS__)
#define STRAIGHT_PLAIN_LABELS_LOAD(...) FORWARD_PLAIN_LABELS_LOAD(straight, __VA_ARGS__)
#define STRAIGHT_PLAIN_LABELS_STORE(...) FORWARD_PLAIN_LABELS_STORE(straight, __VA_ARGS__)
#define SLOT_PLAIN_LABELS_ALU(...) FORWARD_PLAIN_LABELS_ALU(slot, __VA_ARGS__)
#define SLOT_PLAIN_LABELS_LOAD(...) FORWARD_PLAIN_LABELS_LOAD(slot, __VA_ARGS__)
#define SLOT_PLAIN_LABELS_STORE(...) FORWARD_PLAIN_LABELS_STORE(slot, __VA_ARGS__)

// Fused pairs: two words of a straight block run by one handler, the second
// a word before the block's branch or jump, each taking its operands from
// the sources its own handler there would (m, 1 or 2 as in the forwarding
// variants: the second's 1 is the first's result) and writing and
// forwarding its result as that handler does. Each is (kind, name, rs's
// source, rt's source) of the first word and then of the second, kind ALU
// or LOAD; the shapes are those of common dependent sequences: a mask,
// shift or load whose result the next word combines.
#define STRAIGHT_FUSED_OPS(X)                                                                                         \
    X(ALU, andi, 1, m, ALU, sub, m, 1)                                                                                \
    X(ALU, srl, m, m, ALU, and_, 2, m)                                                                                \
    X(ALU, xor_, 2, m, ALU, andi, 1, m)                                                                               \
    X(ALU, sll, m, 1, ALU, add, m, 1)                                                                                 \
    X(ALU, add, m, m, LOAD, lw, 1, m)                                                                                 \
    X(LOAD, lbu, 2, m, ALU, srl, m, 2)                                                                                \
    X(LOAD, lw, 1, m, ALU, add, 2, m)
#define FUSED_NAME(k1, n1, a1, b1, k2, n2, a2, b2) n1##a1##b1##_##n2##a2##b2
#define FUSED_PASTE(prefix, name) FUSED_PASTE_(prefix, name)
#define FUSED_PASTE_(prefix, name) prefix##name
#define FUSED_ENUM(...) FUSED_PASTE(kFused_, FUSED_NAME(__VA_ARGS__)),

// The forwarding variants and the fused pairs, after the ADDIU pairs in a
// straight block's handlers.
enum StraightForward : uint32_t {
    kForwardBefore = kPairAddiIntoBgtz,
    SEGMENT_ALU_OPS(FORWARD_ENUM_ALU) SEGMENT_LOAD_OPS(FORWARD_ENUM_LOAD) SEGMENT_STORE_OPS(FORWARD_ENUM_STORE)
    kFusedBefore = kForward_sw22,
    STRAIGHT_FUSED_OPS(FUSED_ENUM)
    kStraightFall, // the last word of a block that falls into the next one (SegmentBlock::falls)
    kStraightOps   // the handlers of a straight block
};
static_assert(kStraightOps <= 256, "a straight handler fits Decoded::straight");

// By FastOp up to the stores: the operands an operation reads (bit 0 rs,
// bit 1 rt; a store's base and value) and its first forwarding variant.
#define FORWARD_READS_ST 3,
#define FORWARD_READS_S 1,
#define FORWARD_READS_T 2,
#define FORWARD_READS_N 0,
#define FORWARD_READS_ALU(name, op, field, reads, value) FORWARD_READS_##reads
#define FORWARD_READS_LOAD(...) 1,
#define FORWARD_READS_STORE(...) 3,
#define FORWARD_FIRST_ST(name) kForward_##name##1m,
#define FORWARD_FIRST_S(name) kForward_##name##1m,
#define FORWARD_FIRST_T(name) kForward_##name##m1,
#define FORWARD_FIRST_N(name) 0,
#define FORWARD_FIRST_ALU(name, op, field, reads, value) FORWARD_FIRST_##reads(name)
#define FORWARD_FIRST_LOAD(name, ...) FORWARD_FIRST_S(name)
#define FORWARD_FIRST_STORE(name, ...) FORWARD_FIRST_ST(name)
constexpr uint8_t kForwardReads[] = {0, SEGMENT_ALU_OPS(FORWARD_READS_ALU) SEGMENT_LOAD_OPS(FORWARD_READS_LOAD)
                                         SEGMENT_STORE_OPS(FORWARD_READS_STORE)};
constexpr uint8_t kForwardFirst[] = {0, SEGMENT_ALU_OPS(FORWARD_FIRST_ALU) SEGMENT_LOAD_OPS(FORWARD_FIRST_LOAD)
                                         SEGMENT_STORE_OPS(FORWARD_FIRST_STORE)};
static_assert(sizeof kForwardReads == kOpSw + 1 && sizeof kForwardFirst == kOpSw + 1);

// The operands the operation op reads, as kForwardReads has them (0 for an
// operation without forwarding variants).
constexpr uint32_t forward_reads(uint32_t op)
{
    return op <= kOpSw ? kForwardReads[op] : 0;
}

// The handler of an operation op taking rs from source a and rt from source
// b (0 the registers, 1 f1, 2 f2; 0 for an operand it does not read): its
// forwarding variant, or op itself for none.
constexpr uint8_t straight_variant_of(uint32_t op, uint32_t a, uint32_t b)
{
    const uint32_t reads = forward_reads(op);
    a = reads & 1 ? a : 0;
    b = reads & 2 ? b : 0;
    if (!a && !b)
        return static_cast<uint8_t>(op);
    const uint32_t variant = reads == 3 ? a + 3 * b - 1 : reads == 1 ? a - 1 : b - 1;
    return static_cast<uint8_t>(kForwardFirst[op] + variant);
}

// A fused pair (STRAIGHT_FUSED_OPS): the handlers its two words would have
// on their own, and its own.
struct StraightFused {
    uint8_t first, second, fused;
};
#define FUSED_SOURCE_m 0
#define FUSED_SOURCE_1 1
#define FUSED_SOURCE_2 2
#define FUSED_OP(name, op, ...) op
#define FUSED_HANDLER(name, a, b) straight_variant_of(SEGMENT_OP(FUSED_OP, name), FUSED_SOURCE_##a, FUSED_SOURCE_##b)
#define FUSED_ENTRY(k1, n1, a1, b1, k2, n2, a2, b2)                                                                   \
    StraightFused{FUSED_HANDLER(n1, a1, b1), FUSED_HANDLER(n2, a2, b2),                                               \
                  static_cast<uint8_t>(FUSED_PASTE(kFused_, FUSED_NAME(k1, n1, a1, b1, k2, n2, a2, b2)))},
constexpr StraightFused kStraightFused[] = {STRAIGHT_FUSED_OPS(FUSED_ENTRY)};

// What a tracked segment keeps of the registers' shadows (the caller's
// TrackState, begun here), its pending registers written when it ends;
// restart writes them and begins again (before a call out that may change
// shadows). (Kept by the caller: in the loop's own frame the state made the
// loop slower.)
struct SegmentTrack {
    Velmorant::PGXP::TrackState &state;
    const uint32_t *gpr;

    SegmentTrack(const uint32_t *registers, Velmorant::PGXP::TrackState &t) : state(t), gpr(registers)
    {
        Velmorant::PGXP::track_begin(state);
    }
    SegmentTrack(const SegmentTrack &) = delete;
    ~SegmentTrack() { Velmorant::PGXP::track_flush(state, gpr); }
    void restart()
    {
        Velmorant::PGXP::track_flush(state, gpr);
        Velmorant::PGXP::track_begin(state);
    }
};
struct NoSegmentTrack {
    explicit NoSegmentTrack(const uint32_t *) {}
    void restart() {}
};

// How a tracked straight block's run ended: at a word that must take the
// general step (its block left as run_segment's straight_leave leaves it),
// at the block's branch or jump, which must (its delay slot cannot run
// here, or a register jump's target is misaligned), after a transfer that
// does not turn again, at a turn compiled code takes over, or after its last
// word, going on into the block after it (SegmentBlock::falls).
enum StraightEnd { kStraightLeave, kStraightLeaveAtTransfer, kStraightTransferred, kStraightCompiled, kStraightFell };

// A straight block's run (see run_segment): what its turns are bounded by,
// the segment's clock and the run's counts going in and out, and where it
// ended.
struct StraightRun {
    const SegmentBlock *block;
    const Decoded *words; // the block's first word
    bool turns;           // it turns again when it branches to itself
    bool asks;            // ... asking compiled code each time
    uint64_t clock, clock_limit;
    uint32_t steps, insns, steps_limit, steps_before;
    const Decoded *d; // kStraightLeave: the word that must take the general step
    uint32_t target;  // kStraightTransferred, kStraightCompiled: where control goes
    bool stores;      // the segment's stores may write RAM directly (Segment::stores)
    Segment *segment; // the segment, which an untracked block's calls ask (segment_call_stays)
    DecodedPage *page; // the block's cached page
    // Compiled code refused the block at a turn: the later turns count that
    // refusal again without asking, since nothing the block runs can change
    // the answer (it makes no call out, and it stores only into plain RAM
    // pages). Kept here rather than in a local, which the turns' words would
    // have to keep a host register for.
    bool refused = false;
};

// The RAM page the straight run's last store found plain (its address, or
// PSX_FAST_NO_PAGE) and its bytes (see straight_store_host): forgotten when
// a run begins and after its calls out, which may change what the store map
// says. Kept apart from the run, whose fields the words' handlers would
// have to keep a host register for.
struct StraightStorePage {
    uint64_t page = PSX_FAST_NO_PAGE;
    uint8_t *host = nullptr;

    void forget() { page = PSX_FAST_NO_PAGE; }
};
StraightStorePage s_straight_store;

// The RAM bytes the store of size bytes at address in a straight run writes,
// or null where it must take the general step (segment_store_plain_at). The
// page a store found plain is kept, so that a further aligned store into it
// costs a subtraction and one test: the store map and the run's modes change
// only in calls out, after which the run forgets the page.
PSX_INLINE uint8_t *straight_store_host(const StraightRun &run, uint32_t address, uint32_t size)
{
    StraightStorePage &kept = s_straight_store;
    const uint64_t at = uint64_t{address} - kept.page;
    if (__builtin_expect(!(at & ~uint64_t{0x1000u - size}), 1)) { // on the page and aligned
        uint8_t *const host = kept.host + at;
        if (!host)
            __builtin_unreachable(); // a page's bytes: the caller's test for null falls away here
        return host;
    }
    uint32_t offset = 0;
    if (!segment_store_plain_at(run.stores, address, size, &offset))
        return nullptr;
    kept.page = address & ~0xFFFu;
    kept.host = g_psx_ram + (offset & ~0xFFFu);
    return g_psx_ram + offset;
}

// A straight block's handlers (see run_segment), for the functions that run
// straight blocks: each word does its operation and jumps on to the next
// (kStraight), the branch or jump sets pc to its own and target to where it
// goes and jumps to its delay slot's handler (kSlot), which does its
// operation and goes to straight_transferred; the last word of a block that
// falls into the next (kStraightFall, always arithmetic) does its operation
// and goes to straight_fell. A load reads RAM directly or
// goes to straight_leave (in the block) or leave (in the slot), as does a
// register jump to a misaligned target; so does a store unless it goes to a
// plain RAM page, and a call unless STRAIGHT_CALL_STAYS(pc, target).
// The function defines STRAIGHT_STEP(op, statement), which runs the word at
// d, an operation op, STRAIGHT_READ_STEP(op, read), which runs a load
// reading `read` from RAM at `offset`, STRAIGHT_STORE_STEP(size, address,
// value, fail), which runs the store d of value at address into a plain RAM
// page or goes to fail, STRAIGHT_CALL_STAYS(pc, target), whether the call
// at pc stays interpreted, and STRAIGHT_BRANCH_PC,
// the pc of the block's branch or jump; the block being run is `straight`.
// The straight handlers' tables, kStraight for the block's words and kSlot
// for its delay slot.
// A kind's pair of tables, kStraight##Kind and kSlot##Kind: the forwarding
// ones, or the plain ones (each word's own handler, a forwarding variant's
// place holding its operation's), which both sets have.
#define STRAIGHT_TABLE_PAIR(Kind, KIND, fused)                                                                         \
    static const void *const kStraight##Kind[] = SEGMENT_HANDLERS(                                                     \
        straight_leave, STRAIGHT_LABEL, STRAIGHT_LABEL, STRAIGHT_LABEL, FAST_BRANCH_OPS(PAIR_LABEL)                    \
            FAST_BRANCH_OPS(PAIR_INTO_LABEL)                                                                           \
            SEGMENT_ALU_OPS(STRAIGHT_##KIND##_LABELS_ALU) SEGMENT_LOAD_OPS(STRAIGHT_##KIND##_LABELS_LOAD)              \
                SEGMENT_STORE_OPS(STRAIGHT_##KIND##_LABELS_STORE) STRAIGHT_FUSED_OPS(fused) &&straight_fall);          \
    static const void *const kSlot##Kind[] =                                                                           \
        SEGMENT_HANDLERS(leave, SLOT_LABEL, LEAVE_LABEL, SLOT_LABEL, FAST_BRANCH_OPS(LEAVE_LABEL)                      \
                             FAST_BRANCH_OPS(LEAVE_LABEL)                                                              \
                             SEGMENT_ALU_OPS(SLOT_##KIND##_LABELS_ALU) SEGMENT_LOAD_OPS(SLOT_##KIND##_LABELS_LOAD)     \
                                 SEGMENT_STORE_OPS(SLOT_##KIND##_LABELS_STORE)                                         \
                                     STRAIGHT_FUSED_OPS(FUSED_LEAVE_LABEL) &&leave);                                   \
    static_assert(sizeof kStraight##Kind / sizeof kStraight##Kind[0] == kStraightOps);                                 \
    static_assert(sizeof kSlot##Kind / sizeof kSlot##Kind[0] == kStraightOps)
#define STRAIGHT_TABLES_ALL()                                                                                          \
    STRAIGHT_TABLE_PAIR(Forwarding, FORWARD, FUSED_LABEL);                                                             \
    STRAIGHT_TABLE_PAIR(Plain, PLAIN, FUSED_PLAIN_LABEL);                                                              \
    const void *const *const kStraight = STRAIGHT_FORWARDS ? kStraightForwarding : kStraightPlain;                     \
    const void *const *const kSlot = STRAIGHT_FORWARDS ? kSlotForwarding : kSlotPlain
#define STRAIGHT_TABLES_NONE()                                                                                         \
    STRAIGHT_TABLE_PAIR(Plain, PLAIN, FUSED_PLAIN_LABEL);                                                              \
    const void *const *const kStraight = kStraightPlain;                                                               \
    const void *const *const kSlot = kSlotPlain
// The tables of the function's STRAIGHT_VARIANT_SET: ALL where it may
// forward (run_straight), NONE where it does not (run_segment, whose
// variants' places hold their operations' handlers and which has no
// variant handlers).
#define STRAIGHT_TABLES() STRAIGHT_TABLES_IN(STRAIGHT_VARIANT_SET)
#define STRAIGHT_TABLES_IN(set) STRAIGHT_TABLES_IN_(set)
#define STRAIGHT_TABLES_IN_(set) STRAIGHT_TABLES_##set()
// The forwarding variants' handlers of an operand kind in the function's set.
#define FORWARD_HANDLERS(reads) FORWARD_HANDLERS_IN(STRAIGHT_VARIANT_SET, reads)
#define FORWARD_HANDLERS_IN(set, reads) FORWARD_HANDLERS_IN_(set, reads)
#define FORWARD_HANDLERS_IN_(set, reads) FORWARD_HANDLERS_##set##_##reads
#define FORWARD_HANDLERS_ALL_ST FORWARD_VARIANTS_ST
#define FORWARD_HANDLERS_ALL_S FORWARD_VARIANTS_S
#define FORWARD_HANDLERS_ALL_T FORWARD_VARIANTS_T
#define FORWARD_HANDLERS_ALL_N FORWARD_VARIANTS_N
#define FORWARD_HANDLERS_NONE_ST FORWARD_VARIANTS_N
#define FORWARD_HANDLERS_NONE_S FORWARD_VARIANTS_N
#define FORWARD_HANDLERS_NONE_T FORWARD_VARIANTS_N
#define FORWARD_HANDLERS_NONE_N FORWARD_VARIANTS_N
#define STRAIGHT_NEXT()                                                                                               \
    ++d;                                                                                                              \
    goto *kStraight[d->straight];
// An arithmetic word of a straight block with the operands s and t: its
// result into the registers and forwarded (f1, the older f2).
#define STRAIGHT_ALU_STEP(op, field, value, s, t)                                                                     \
    STRAIGHT_STEP(op, do {                                                                                            \
        [[maybe_unused]] const uint32_t s_ = (s);                                                                     \
        [[maybe_unused]] const uint32_t t_ = (t);                                                                     \
        if constexpr (op != kOpNop) {                                                                                 \
            const uint32_t v_ = (value);                                                                              \
            r[d->field] = v_;                                                                                         \
            FORWARD_KEEP(v_);                                                                                         \
        }                                                                                                             \
    } while (0))
#define STRAIGHT_ALU_FORWARD(a, b, name, op, field, value)                                                            \
    straight_##name##a##b:                                                                                            \
    FORWARD_OR(straight_##name);                                                                                      \
    STRAIGHT_ALU_STEP(op, field, value, FORWARD_SOURCE_##a(rs), FORWARD_SOURCE_##b(rt));                              \
    STRAIGHT_NEXT()
#define STRAIGHT_ALU(name, op, field, reads, value)                                                                   \
    straight_##name:                                                                                                  \
    STRAIGHT_ALU_STEP(op, field, value, r[d->rs], r[d->rt]);                                                          \
    STRAIGHT_NEXT()                                                                                                   \
    FORWARD_HANDLERS(reads)(STRAIGHT_ALU_FORWARD, name, op, field, value)
// A load from the base register's value `base`: its result into the
// registers and forwarded.
#define STRAIGHT_READ(op, size, read, fail, base)                                                                     \
    {                                                                                                                 \
        const int64_t offset = ram_offset((base) + d->imm, size);                                                     \
        if (offset < 0)                                                                                               \
            goto fail;                                                                                                \
        const uint32_t v_ = (read);                                                                                   \
        STRAIGHT_READ_STEP(op, v_);                                                                                   \
        FORWARD_KEEP(v_);                                                                                             \
    }
#define STRAIGHT_LOAD_FORWARD(a, b, name, op, size, read)                                                             \
    straight_##name##a##b : FORWARD_OR(straight_##name);                                                              \
    STRAIGHT_READ(op, size, read, straight_leave, FORWARD_SOURCE_##a(rs)) STRAIGHT_NEXT()
#define STRAIGHT_LOAD(name, op, size, read)                                                                           \
    straight_##name : STRAIGHT_READ(op, size, read, straight_leave, r[d->rs]) STRAIGHT_NEXT()                         \
    FORWARD_HANDLERS(S)(STRAIGHT_LOAD_FORWARD, name, op, size, read)
#define STRAIGHT_BRANCH(name, op, taken)                                                                              \
    straight_##name:                                                                                                  \
    pc = STRAIGHT_BRANCH_PC;                                                                                          \
    {                                                                                                                 \
        FAST_BRANCH_OPERANDS(r[d->rs]);                                                                               \
        target = branch_target(pc, *d, taken);                                                                        \
    }                                                                                                                 \
    goto straight_slot;
#define SLOT_ALU_FORWARD(a, b, name, op, field, value)                                                                \
    slot_##name##a##b:                                                                                                \
    FORWARD_OR(slot_##name);                                                                                          \
    STRAIGHT_ALU_STEP(op, field, value, FORWARD_SOURCE_##a(rs), FORWARD_SOURCE_##b(rt));                              \
    goto straight_transferred;
#define SLOT_ALU(name, op, field, reads, value)                                                                       \
    slot_##name:                                                                                                      \
    STRAIGHT_ALU_STEP(op, field, value, r[d->rs], r[d->rt]);                                                          \
    goto straight_transferred;                                                                                        \
    FORWARD_HANDLERS(reads)(SLOT_ALU_FORWARD, name, op, field, value)
#define SLOT_LOAD_FORWARD(a, b, name, op, size, read)                                                                 \
    slot_##name##a##b : FORWARD_OR(slot_##name);                                                                      \
    STRAIGHT_READ(op, size, read, leave, FORWARD_SOURCE_##a(rs)) goto straight_transferred;
#define SLOT_LOAD(name, op, size, read)                                                                               \
    slot_##name : STRAIGHT_READ(op, size, read, leave, r[d->rs]) goto straight_transferred;                           \
    FORWARD_HANDLERS(S)(SLOT_LOAD_FORWARD, name, op, size, read)
// A store of `value` at the base register's value `base` plus the offset
// (STRAIGHT_STORE_STEP), going to fail where it cannot write RAM directly.
#define STRAIGHT_WRITE(size, fail, base, value) STRAIGHT_STORE_STEP(size, (base) + d->imm, value, fail)
#define STRAIGHT_STORE_FORWARD(a, b, name, op, size)                                                                  \
    straight_##name##a##b : FORWARD_OR(straight_##name);                                                              \
    STRAIGHT_WRITE(size, straight_leave, FORWARD_SOURCE_##a(rs), FORWARD_SOURCE_##b(rt));                             \
    STRAIGHT_NEXT()
#define STRAIGHT_STORE(name, op, size)                                                                                \
    straight_##name : STRAIGHT_WRITE(size, straight_leave, r[d->rs], r[d->rt]);                                       \
    STRAIGHT_NEXT()                                                                                                   \
    FORWARD_HANDLERS(ST)(STRAIGHT_STORE_FORWARD, name, op, size)
#define SLOT_STORE_FORWARD(a, b, name, op, size)                                                                      \
    slot_##name##a##b : FORWARD_OR(slot_##name);                                                                      \
    STRAIGHT_WRITE(size, leave, FORWARD_SOURCE_##a(rs), FORWARD_SOURCE_##b(rt));                                      \
    goto straight_transferred;
#define SLOT_STORE(name, op, size)                                                                                    \
    slot_##name : STRAIGHT_WRITE(size, leave, r[d->rs], r[d->rt]);                                                    \
    goto straight_transferred;                                                                                        \
    FORWARD_HANDLERS(ST)(SLOT_STORE_FORWARD, name, op, size)
// An ADDIU and the branch after it (StraightPair): the ADDIU's step, then
// the branch's handler.
#define STRAIGHT_PAIR(name, op, taken)                                                                                \
    pair_addi_##name:                                                                                                 \
    STRAIGHT_ALU_STEP(kOpAddi, rt, s_ + d->imm, r[d->rs], 0u);                                                        \
    ++d;                                                                                                              \
    goto straight_##name;
#define STRAIGHT_PAIR_INTO(name, op, taken)                                                                           \
    pair_addi_into_##name : {                                                                                         \
        const uint32_t sum_ = r[d->rs] + d->imm;                                                                      \
        STRAIGHT_STEP(kOpAddi, r[d->rt] = sum_);                                                                      \
        FORWARD_KEEP(sum_);                                                                                           \
        ++d;                                                                                                          \
        pc = STRAIGHT_BRANCH_PC;                                                                                      \
        FAST_BRANCH_OPERANDS(sum_);                                                                                   \
        target = branch_target(pc, *d, taken);                                                                        \
    }                                                                                                                 \
    goto straight_slot;
// A fused pair (STRAIGHT_FUSED_OPS): the first word's step, then the
// second's, each as its own handler would run it; a load of either that
// cannot read RAM directly leaves at its own word, the first's result
// written. Only functions that forward run them (FUSED_HANDLERS); the others'
// tables hold the first word's own handler in their places.
#define FUSED_APPLY(M, ...) M(__VA_ARGS__)
#define FUSED_STEP_ALU(a, b, name, op, field, reads, value)                                                           \
    STRAIGHT_ALU_STEP(op, field, value, FORWARD_SOURCE_##a(rs), FORWARD_SOURCE_##b(rt));
#define FUSED_STEP_LOAD(a, b, name, op, size, read)                                                                   \
    STRAIGHT_READ(op, size, read, straight_leave, FORWARD_SOURCE_##a(rs))
#define STRAIGHT_FUSED(k1, n1, a1, b1, k2, n2, a2, b2)                                                                \
    FUSED_PASTE(pair_, FUSED_NAME(k1, n1, a1, b1, k2, n2, a2, b2)) :                                                  \
    FORWARD_OR(straight_##n1);                                                                                        \
    FUSED_APPLY(FUSED_STEP_##k1, a1, b1, SEGMENT_OP_##n1)                                                             \
    ++d;                                                                                                              \
    FUSED_APPLY(FUSED_STEP_##k2, a2, b2, SEGMENT_OP_##n2)                                                             \
    STRAIGHT_NEXT()
#define FUSED_HANDLERS() FUSED_HANDLERS_IN(STRAIGHT_VARIANT_SET)
#define FUSED_HANDLERS_IN(set) FUSED_HANDLERS_IN_(set)
#define FUSED_HANDLERS_IN_(set) FUSED_HANDLERS_##set
#define FUSED_HANDLERS_ALL STRAIGHT_FUSED_OPS(STRAIGHT_FUSED)
#define FUSED_HANDLERS_NONE
#define STRAIGHT_HANDLERS()                                                                                           \
    SEGMENT_ALU_OPS(STRAIGHT_ALU)                                                                                     \
    SEGMENT_LOAD_OPS(STRAIGHT_LOAD)                                                                                   \
    SEGMENT_STORE_OPS(STRAIGHT_STORE)                                                                                 \
    FAST_BRANCH_OPS(STRAIGHT_BRANCH)                                                                                  \
    FAST_BRANCH_OPS(STRAIGHT_PAIR)                                                                                    \
    FAST_BRANCH_OPS(STRAIGHT_PAIR_INTO)                                                                               \
    FUSED_HANDLERS()                                                                                                  \
    straight_j:                                                                                                       \
    pc = STRAIGHT_BRANCH_PC;                                                                                          \
    target = jump_target(pc, *d);                                                                                     \
    goto straight_slot;                                                                                               \
    straight_jal: /* links before its slot runs, which stores nothing (see run_segment's transfer) */                 \
    pc = STRAIGHT_BRANCH_PC;                                                                                          \
    target = jump_target(pc, *d);                                                                                     \
    if (!STRAIGHT_CALL_STAYS(pc, target))                                                                             \
        goto leave;                                                                                                   \
    r[31] = pc + 8;                                                                                                   \
    FORWARD_DROP(); /* the slot forwards nothing (see straight_words) */                                             \
    goto straight_slot;                                                                                               \
    straight_jr:                                                                                                      \
    pc = STRAIGHT_BRANCH_PC;                                                                                          \
    target = r[d->rs];                                                                                                \
    if (target & 3)                                                                                                   \
        goto leave;                                                                                                   \
    straight_slot:                                                                                                    \
    ++d;                                                                                                              \
    goto *kSlot[d->straight];                                                                                         \
    SEGMENT_ALU_OPS(SLOT_ALU)                                                                                         \
    SEGMENT_LOAD_OPS(SLOT_LOAD)                                                                                       \
    SEGMENT_STORE_OPS(SLOT_STORE)                                                                                     \
    straight_fall: /* the last word of a block falling into the next, whose first word forwards nothing */          \
    STRAIGHT_STEP(d->op, run_alu(r, *d));                                                                             \
    goto straight_fell;

// A straight block and its turns, kept apart from run_segment's loop so that
// the words' state (the word, the registers, the clock and, tracked, the
// TrackState) stays in host registers: each word does its operation and,
// Tracked, hands its result to the segment's rules. Tracked blocks run here
// always, untracked ones when they loop on themselves (SegmentBlock::loops),
// where their turns gain most.
// The first k from 0 for which a turn of n steps after k turns would reach
// a multiple of 4096 run steps, done steps made before: (done + (k + 1) * n)
// % 4096 == 0; UINT32_MAX for none.
uint32_t turns_before_guard(uint32_t done, uint32_t n)
{
    const uint32_t need = (0u - done) & 0xFFFu; // (k + 1) * n == need, modulo 4096
    const uint32_t t = static_cast<uint32_t>(__builtin_ctz(n));
    if (t >= 12)
        return need == 0 ? 0 : UINT32_MAX;
    if (need & ((1u << t) - 1))
        return UINT32_MAX;
    // u is odd: its inverse modulo mod (at most 4096) by Newton's steps,
    // each doubling the bits that hold from the 3 of u itself.
    const uint32_t mod = 0x1000u >> t, u = n >> t;
    uint32_t inverse = u * (2 - u * u);
    inverse *= 2 - u * inverse;
    const uint32_t m = ((need >> t) * inverse) & (mod - 1);
    return (m ? m : mod) - 1;
}

// Turns found at most at once when no guard turn bounds them.
constexpr uint32_t kStraightTurnsAtOnce = 0x1000u;

// The turns a straight block of n steps a pass may make (see run_straight's
// straight_transferred): the first k from 0 at which the clock after k
// turns (clock + k * cost) has reached clock_limit, or the steps after one
// more (steps + (k + 1) * n) reach steps_limit or, counted from
// steps_before, a multiple of 4096; at most kStraightTurnsAtOnce, and then
// the turns counted so far may be followed by more (bit 31 set). Divides
// only where a limit is near. Where no limit comes within the next
// kStraightFewTurns turns, those are found at once, with more to follow: a
// loop of a few turns a run needs no more.
constexpr uint32_t kStraightMoreTurns = 0x80000000u;
constexpr uint32_t kStraightFewTurns = 8;
uint32_t straight_turns(uint64_t clock, uint64_t clock_limit, uint32_t cost, uint32_t steps, uint32_t steps_limit,
                        uint32_t steps_before, uint32_t n)
{
    if (clock >= clock_limit || steps + n >= steps_limit)
        return 0;
    const uint32_t done = steps_before + steps, few = kStraightFewTurns * n; // the steps after the few turns
    if (clock + uint64_t{cost} * (kStraightFewTurns - 1) < clock_limit && steps_limit - steps > few &&
        (done + few) >> 12 == done >> 12) // no multiple of 4096 steps in (done, done + few]
        return kStraightFewTurns | kStraightMoreTurns;
    const uint32_t by_guard = turns_before_guard(steps_before + steps, n);
    uint32_t k = by_guard < kStraightTurnsAtOnce ? by_guard : kStraightTurnsAtOnce;
    if (uint64_t{cost} * k > clock_limit - clock)
        k = static_cast<uint32_t>(std::min<uint64_t>(k, (clock_limit - clock + cost - 1) / cost));
    if (uint64_t{k + 1} * n > steps_limit - steps)
        k = std::min(k, (steps_limit - steps + n - 1) / n - 1);
    return k == kStraightTurnsAtOnce && by_guard > k ? k | kStraightMoreTurns : k;
}

// After `done` turns of the straight block run (its pass of n steps
// charged cost cycles): the turns it may make in all, or past those with
// kStraightMoreTurns.
__attribute__((noinline)) uint32_t straight_turns_from(const StraightRun &run, uint32_t done, uint32_t cost,
                                                       uint32_t n)
{
    return done + straight_turns(run.clock + uint64_t{done} * cost, run.clock_limit, cost, run.steps + done * n,
                                 run.steps_limit, run.steps_before, n);
}

// The stores of a run of the straight block b (its words from `words`) that
// made `passes` whole passes and then ran its words up to `end` (not run) of
// one more: the store count and the last store's pc as the stores one by one
// would have left them. The block's words cannot change while it runs, so
// they say which words stored.
PSX_INLINE void straight_stores(const SegmentBlock &b, const Decoded *words, uint32_t passes, const Decoded *end)
{
    uint64_t count = uint64_t{b.stores} * passes;
    uint32_t last = b.last_store;
    for (const Decoded *w = words; w != end; ++w)
        if (op_is_store(w->op)) {
            ++count;
            last = static_cast<uint32_t>(w - words);
        }
    if (!count)
        return;
    g_guest_store_count += count;
    g_debug_last_store_pc = b.pc + 4u * last;
}

// How the straight run ended (how), after `turned` turns, at the word `at`
// (kStraightLeave) with control going to `to`: its counts and clock, the
// last turn's pass counted but not charged where uncharged. The stores the
// run made are counted when it ends, from the passes it finished and the
// words it ran of the last one (see straight_stores).
PSX_INLINE StraightEnd straight_out(StraightRun &run, StraightEnd how, uint32_t turned, const Decoded *at,
                                    uint32_t to, uint32_t uncharged)
{
    const SegmentBlock *const straight = run.block;
    const bool passed = how == kStraightTransferred || how == kStraightFell; // the last pass run whole
    const bool whole = passed || how == kStraightCompiled;
    if (straight->stores)
        straight_stores(*straight, run.words, turned + passed, whole ? run.words : at);
    run.clock += uint64_t{turned - uncharged} * straight->cost;
    run.steps += turned * (straight->sequential + 1);
    run.insns += turned * (straight->sequential + 2);
    run.d = at;
    run.target = to;
    return how;
}

#define STRAIGHT_FORWARDS (!Tracked)
#define STRAIGHT_VARIANT_SET ALL
template <bool Tracked, bool CpuMode>
__attribute__((noinline)) StraightEnd run_straight(CPUState *cpu, StraightRun &run,
                                                   Velmorant::PGXP::TrackState &state)
{
    STRAIGHT_TABLES();
    s_straight_store.forget();
    uint32_t *const r = cpu->gpr;
    const SegmentBlock *const straight = run.block;
    const Decoded *d = run.words;
    uint32_t pc = 0, target = 0;
    // The block and the bounds of its turns in locals, which the guest
    // register writes cannot change; untracked, all but the first two are
    // read from the block where needed (STRAIGHT_KEPT), leaving the host
    // registers to the words' state and the forwarded results.
    const Decoded *const words = run.words;
    const uint32_t first = straight->pc, branch_pc = straight->last - 4, sequential = straight->sequential;
    const uint32_t cost = straight->cost;
#define STRAIGHT_KEPT(local, read) (Tracked ? (local) : (read))
    // The forwarded results (see straight_words): none when the block is
    // entered, whose first word forwards nothing; a turn reaches the first
    // word with the block's last results, which it runs with
    // (SegmentBlock::wrap), except after the questions a turn may ask.
    uint32_t f1 = 0, f2 = 0;
    const uint32_t turn_handler = straight->wrap;
    const bool asks = run.asks;
    // The turns the block may make, found at once, and those it made: the
    // counts and the clock follow from them. Found when the block first
    // turns (budget, with kStraightMoreTurns while more may follow).
    uint32_t budget = run.turns ? kStraightMoreTurns : 0, turned = 0;
    // LW's records and whether tracking runs read once, CPU mode the
    // caller's choice of code: nothing a straight block calls (the full
    // rules, the transfer policy's questions) starts or stops tracking, a
    // checkpoint or the memory shadow, or switches CPU mode.
    [[maybe_unused]] PGXPValue *const ram_records = Tracked ? Velmorant::PGXP::track_ram_records() : nullptr;
    [[maybe_unused]] Velmorant::PGXP::TrackRun<CpuMode> t{state};
    // How the run ended (straight_out), by value: a closure taking the
    // words' state by reference would keep it in memory.
    const auto out = [&run](StraightEnd how, uint32_t turns, const Decoded *at, uint32_t to, uint32_t uncharged) {
        return straight_out(run, how, turns, at, to, uncharged);
    };
// Tracked, the word's fields are read from a copy, which the register writes
// cannot change, so that they are read once; LW's rule finds the word's
// shadow from the RAM offset read.
#define STRAIGHT_STEP(op, statement)                                                                                  \
    do {                                                                                                              \
        if constexpr (Tracked) {                                                                                      \
            const Decoded word_ = *d;                                                                                 \
            const Decoded *const d = &word_;                                                                          \
            const TrackedOperands operands_{r[d->rs], r[d->rt], r[d->rs] + d->imm};                                  \
            statement;                                                                                                \
            track_in_segment(op, cpu, *d, operands_, t);                                                              \
        } else {                                                                                                      \
            statement;                                                                                                \
        }                                                                                                             \
    } while (0)
#define STRAIGHT_READ_STEP(op, read)                                                                                  \
    do {                                                                                                              \
        if constexpr (Tracked && op == kOpLw) {                                                                       \
            const Decoded word_ = *d;                                                                                 \
            const uint32_t address_ = r[word_.rs] + word_.imm;                                                        \
            r[word_.rt] = (read);                                                                                     \
            Velmorant::PGXP::track_load_ram_record(t, word_.word, word_.rt, address_, ram_records,                   \
                                                   static_cast<uint32_t>(offset), r[word_.rt]);                       \
        } else {                                                                                                      \
            STRAIGHT_STEP(op, r[d->rt] = (read));                                                                     \
        }                                                                                                             \
    } while (0)

// A store, counted when the run ends; a call's block runs straight only in
// an untracked segment.
#define STRAIGHT_STORE_STEP(size, address, value, fail)                                                               \
    do {                                                                                                              \
        uint8_t *const host_ = straight_store_host(run, address, size);                                               \
        if (!host_)                                                                                                   \
            goto fail;                                                                                                \
        ram_put_at(host_, size, value);                                                                               \
        if constexpr (Tracked)                                                                                        \
            track_store_in_segment(t, cpu, *d);                                                                       \
    } while (0)
#define STRAIGHT_CALL_STAYS(pc, target)                                                                               \
    (!Tracked && (s_straight_store.forget(), segment_call_stays(*run.segment, run.page, pc, target)))
#define STRAIGHT_BRANCH_PC STRAIGHT_KEPT(branch_pc, straight->last - 4)
    goto *kStraight[d->straight];
    STRAIGHT_HANDLERS()
#undef STRAIGHT_STORE_STEP
#undef STRAIGHT_CALL_STAYS
#undef STRAIGHT_BRANCH_PC
straight_transferred: // as run_segment's straight_transferred, it turns the block
    if (target != first)
        return out(kStraightTransferred, turned, d, target, 0);
    if (turned == (budget & ~kStraightMoreTurns) || asks)
        goto straight_turn_asks;
    ++turned;
    d = words;
    goto *kStraight[turn_handler];
straight_turn_asks: // a turn that finds its bounds or asks compiled code; the forwarded results taken again after
    if (turned == (budget & ~kStraightMoreTurns) &&
        (!(budget & kStraightMoreTurns) || ((budget = straight_turns_from(run, turned, STRAIGHT_KEPT(cost, straight->cost),
                                                  STRAIGHT_KEPT(sequential, straight->sequential) + 1)) &
          ~kStraightMoreTurns) == turned))
        return out(kStraightTransferred, turned, d, target, 0);
    ++turned;
    s_straight_store.forget();
    if (run.refused)
        dirty_ram_text_refused_again();
    else if (asks && compiled_takes(run.page, target))
        return out(kStraightCompiled, turned, d, target, 1);
    else
        run.refused = asks;
    d = words;
    FORWARD_DROP();
    goto *kStraight[d->straight];
straight_fell: // a block that falls into the next one, which the segment enters (it does not turn)
    return out(kStraightFell, turned, d, straight->last + 4, 0);
straight_leave:
    return out(kStraightLeave, turned, d, target, 0);
leave:
    return out(kStraightLeaveAtTransfer, turned, d, target, 0);
#undef STRAIGHT_STEP
#undef STRAIGHT_KEPT
#undef STRAIGHT_READ_STEP
}
#undef STRAIGHT_FORWARDS
#undef STRAIGHT_VARIANT_SET

// The register the word d writes and forwards (0: none).
PSX_INLINE uint32_t straight_result_register(const Decoded &d)
{
    if (d.op >= kOpSll && d.op <= kOpSltu)
        return d.rd;
    return (d.op >= kOpAddi && d.op <= kOpLui) || op_is_load(d.op) ? d.rt : 0;
}

// The sources of the handler h of the word d (see straight_variant_of); false
// when h is neither its operation nor a forwarding variant of it.
bool straight_sources(const Decoded &d, uint32_t h, uint32_t *a, uint32_t *b)
{
    *a = *b = 0;
    if (h == d.op)
        return true;
    const uint32_t reads = forward_reads(d.op);
    const uint32_t count = reads == 3 ? 8 : reads ? 2 : 0;
    if (!count || h < kForwardFirst[d.op] || h >= kForwardFirst[d.op] + count)
        return false;
    const uint32_t v = h - kForwardFirst[d.op] + 1;
    *a = reads == 3 ? v % 3 : reads == 1 ? v : 0;
    *b = reads == 3 ? v / 3 : reads == 2 ? v : 0;
    return true;
}

// The handler of the word d in a straight block where the forwarded results
// hold the registers in1 (f1) and in2 (f2) (0: none).
PSX_INLINE uint8_t straight_forward_handler(const Decoded &d, uint32_t in1, uint32_t in2)
{
    const auto source = [&](uint32_t reg) { return reg == 0 ? 0u : reg == in1 ? 1u : reg == in2 ? 2u : 0u; };
    return straight_variant_of(d.op, source(d.rs), source(d.rt));
}

// The handler h a block marks the word d with, where d holds `marked` (0:
// none since it was decoded): what both forward (d's operation where they
// disagree on more than the sources).
PSX_INLINE uint8_t straight_meet(const Decoded &d, uint32_t marked, uint32_t h)
{
    if (__builtin_expect(!marked || marked == h, 1))
        return static_cast<uint8_t>(h);
    uint32_t a1, b1, a2, b2;
    if (!straight_sources(d, marked, &a1, &b1) || !straight_sources(d, h, &a2, &b2))
        return d.op;
    return straight_variant_of(d.op, a1 == a2 ? a1 : 0, b1 == b2 ? b1 : 0);
}

// The registers f1 and f2 hold (in1, in2) after the word d, which held in1
// and in2 before it.
PSX_INLINE void straight_forwards_after(const Decoded &d, uint32_t *in1, uint32_t *in2)
{
    if (const uint32_t result = straight_result_register(d)) {
        *in2 = *in1 == result ? 0 : *in1;
        *in1 = result;
    } else if (d.op == kOpJal) { // its question may call out: its slot forwards nothing
        *in1 = *in2 = 0;
    }
}

// The handler of the word d, whose own handler is h where f1 and f2 hold
// in1 and in2, and of the word `next` after it as one fused pair
// (StraightFused), or h where no pair fuses them.
uint8_t straight_fused(const Decoded &d, uint8_t h, const Decoded &next, uint32_t in1, uint32_t in2)
{
    straight_forwards_after(d, &in1, &in2);
    const uint8_t second = straight_forward_handler(next, in1, in2);
    for (const StraightFused &f : kStraightFused)
        if (f.first == h && f.second == second)
            return f.fused;
    return h;
}

// The StraightPair of the ADDIU d and the conditional branch after it.
PSX_INLINE uint8_t straight_pair(const Decoded &d, const Decoded &branch)
{
    const uint32_t first = branch.rs == d.rt ? kPairAddiIntoBltz : kPairAddiBltz;
    return static_cast<uint8_t>(first + (branch.op - kOpBltz));
}

// The words of the block b, from `first` to its branch or jump and the delay
// slot after, as it becomes straight: those that store, and each word's
// straight handler (its own, the pair an ADDIU begins with the block's
// conditional branch after it, a fused pair it begins with the word after
// it, or a forwarding variant). Set in each segment the block becomes
// straight in, since the words it spans decide them.
//
// Forwarding: which registers f1 and f2 hold before each word follows from
// the words that wrote before it in the block, none held at its first word.
// Blocks may share words (entered at different words, or one's delay slot
// another's first word), and a word is run with the same handler in each:
// it forwards only what every block that marked it since it was decoded
// would (straight_meet), so that no block's run, which holds at least what
// its own marks say, reads a local holding another register. A turn of a
// block that loops reaches its first word with the results of the block's
// last writing words, which b.wrap, the first word's handler after a turn,
// forwards.
void straight_words(SegmentBlock &b, Decoded *first, const Decoded *transfer, const Decoded *slot)
{
    b.stores = 0;
    b.last_store = 0;
    Decoded *const before = const_cast<Decoded *>(transfer) - 1;
    const bool pair = transfer != first && before->op == kOpAddi && transfer->op >= kOpBltz && transfer->op <= kOpBgtz;
    // Fused pairs: words before the branch or jump (and the ADDIU that pairs
    // with it), taken from the first word on, a word fused with the one
    // before it beginning no pair.
    const Decoded *const fuse_end = pair ? before : transfer;
    uint32_t in1 = 0, in2 = 0;
    bool fused = false; // the word before began a fused pair
    for (Decoded *w = first; w <= slot; ++w) {
        if (op_is_store(w->op)) {
            ++b.stores;
            b.last_store = static_cast<uint16_t>(w - first);
        }
        uint8_t handler =
            pair && w == before ? straight_pair(*before, *transfer) : straight_forward_handler(*w, in1, in2);
        if (!fused && w + 1 < fuse_end)
            handler = straight_fused(*w, handler, w[1], in1, in2);
        fused = handler > kFusedBefore;
        w->straight = straight_meet(*w, w->straight, handler);
        straight_forwards_after(*w, &in1, &in2);
    }
    b.wrap = straight_forward_handler(*first, in1, in2);
    if (pair && before == first)
        b.wrap = before->straight;
    else if (first + 1 < fuse_end)
        b.wrap = straight_fused(*first, b.wrap, first[1], in1, in2);
}

// The block b, run whole from its first word `first` to its last, `last`,
// which is arithmetic, and on into the block after it, becomes straight (see
// straight_words): a block of two words or more, so that its last word is
// no delay slot of another block's. Every block holding that word ends
// there (at the next word compiled code's block structure starts a block),
// so its handler kStraightFall is every such block's.
void straight_fall_words(SegmentBlock &b, Decoded *first, Decoded *last)
{
    b.straight = true;
    b.falls = true;
    b.loops = false;
    b.sequential = static_cast<uint32_t>(last - first);
    straight_words(b, first, last, last);
    last->straight = kStraightFall;
}

// After a sequential step to pc, where a block begins: the block before,
// entered at its first word, straight from now on when it ran whole into
// this one (see straight_fall_words) and is not straight yet.
SEGMENT_COLD void segment_falls_straight(Segment &s, DecodedPage *dp, uint32_t pc)
{
    Decoded *const last = &dp->words[((pc - 4) >> 2) & (kPageWords - 1)];
    SegmentBlock &b = s.blocks[segment_slot_of(s.block_first, kSegmentBlocks)];
    if (s.block_first == s.block_last || pc != s.block_last + 4 || !op_is_alu(last->op) ||
        !may_enter_compiled(dp, pc) || b.straight || b.pc != s.block_first || b.last != s.block_last)
        return;
    straight_fall_words(b, &dp->words[(s.block_first >> 2) & (kPageWords - 1)], last);
}

// Runs a segment from pc on dp's page (the run's page `page`), counting its
// steps into run; says how it ended (run.next: where to go on).
//
// A straight block (SegmentBlock) entered at its first word, by an accepted
// transfer or by a sequential step the sequential policy lets go on, runs
// without the per-word policy: its words passed the epoch's
// checks, none of them is a stop address, a page end or a step limit, the
// ones after the first are no block start compiled code knows, and its charge
// (made at once) reaches no device deadline, so none of them can call out.
// Each word does its operation and jumps on to the next, the branch or jump
// to its delay slot's; a load that cannot read RAM directly leaves there, as
// the word-by-word loop would.
//
// A Tracked segment hands each word's result to precision geometry, as the
// word-by-word loop does when tracking is active, keeping what it knows of
// the registers' shadows in `track` (a SegmentTrack over the one TrackState
// in `state`), whose pending ones it writes before the devices are serviced
// (and then knows them no more: the service may change them) and when it
// ends. Its straight blocks run in run_straight, as do an untracked
// segment's straight blocks that loop on themselves.
#define STRAIGHT_FORWARDS false
#define STRAIGHT_VARIANT_SET NONE
template <bool Tracked, typename... Track>
SegmentEnd run_segment(CPUState *cpu, DecodedPage *dp, uint32_t pc, uint32_t page, const InterpPlainLimits *limits,
                       PlainRun &out, Track &...state)
{
    static const void *const kHandlers[] = SEGMENT_HANDLERS(leave, SEGMENT_LABEL, TRANSFER_LABEL, SEGMENT_LABEL);
    STRAIGHT_TABLES();
    static_assert(sizeof kHandlers / sizeof kHandlers[0] == kOpJal + 1);
    Segment s;
    if (!segment_begin(s, cpu, pc, page, limits))
        return kSegNone;
    PlainRun run = out; // counted here, handed out when the segment ends
    const auto finish = [&](SegmentEnd how) {
        out = run;
        return how;
    };
    uint32_t *r = cpu->gpr;
    [[maybe_unused]] std::conditional_t<Tracked, SegmentTrack, NoSegmentTrack> track{r, state...};
    const auto before_service = [&track] { track.restart(); };
    const uint32_t fill = dp->fill;
    const bool check_text = limits->check_text;
    const Decoded *d = nullptr;
    const SegmentBlock *straight = nullptr; // the straight block being run
    [[maybe_unused]] uint32_t f1 = 0, f2 = 0; // not forwarded here (STRAIGHT_FORWARDS)
    uint32_t target = 0;
    int64_t offset = 0;
    SegmentEnd end = kSegNone; // how a segment that cannot run the word at pc ended
    // The sequential steps since seq_from are counted into run only when a
    // transfer or the end of the segment needs them; seq_stop is where the
    // sequential policy must decide (see segment_sequential_stop).
    uint32_t seq_from = pc;
    uint32_t seq_stop = segment_sequential_stop(s, pc, run.steps, limits);
    // Counts the sequential steps from seq_from to pc into run.
    const auto settle = [&] {
        if (pc == seq_from)
            return;
        const uint32_t n = (pc - seq_from) >> 2;
        run.steps += n;
        run.insns += n;
        run.next = pc;
        run.last = INTERP_PLAIN_SEQUENTIAL;
        end = kSegSequential;
        seq_from = pc;
    };
    // The pc of a cached word of the segment's page.
    const auto pc_of = [&](const Decoded *word) {
        return (pc & ~0xFFFu) | static_cast<uint32_t>((word - dp->words) << 2);
    };
    // Whether the block b, entered at its first word pc, can run straight:
    // loads read RAM directly, the step limit lies past its branch or jump
    // (its stop address and page end do, or it would not be straight), and
    // its charge at once reaches no device deadline.
    const auto straight_ready = [&](const SegmentBlock &b) {
        return b.straight && s.loads && run.steps + b.sequential < limits->max && !g_psx_cyc_batch &&
               s.clock + b.cost < s.service;
    };

// The statement that runs the word at d, an operation op, its result handed
// to precision geometry in a tracked segment (the operands read through the
// word's decoded fields, a load's imm being its offset).
#define SEGMENT_TRACKED(op, statement)                                                                                \
    do {                                                                                                              \
        if constexpr (Tracked) {                                                                                      \
            const TrackedOperands operands_{r[d->rs], r[d->rt], r[d->rs] + d->imm};                                  \
            statement;                                                                                                \
            track_in_segment(op, cpu, *d, operands_, track.state);                                                    \
        } else {                                                                                                      \
            statement;                                                                                                \
        }                                                                                                             \
    } while (0)
// After the store d in a tracked segment, its rule.
#define SEGMENT_STORE_TRACKED(word)                                                                                   \
    do {                                                                                                              \
        if constexpr (Tracked)                                                                                        \
            track_store_in_segment(track.state, cpu, word);                                                           \
    } while (0)
// The block of the word at pc (segment_block), a tracked segment writing
// its shadows before the devices are serviced.
#define SEGMENT_BLOCK(pc)                                                                                             \
    do {                                                                                                              \
        if constexpr (Tracked)                                                                                        \
            segment_block(s, pc, before_service);                                                                     \
        else                                                                                                          \
            segment_block(s, pc);                                                                                     \
    } while (0)
// After a sequential step: on to the next word while the sequential policy
// would simply go on; where a block begins, through `dispatch` (straight
// when it may run so), its steps counted.
// Whether a sequential step to pc ends the segment: a call out, the
// sequential policy's stop, or checked text that compiled code holds.
#define SEGMENT_SEQUENTIAL_LEAVES(pc)                                                                                 \
    (s.called_out || (pc) == seq_stop ||                                                                              \
     (check_text && dp->entry[((pc) >> 2) & (kPageWords - 1)] != 1 && !segment_passes_compiled(s, dp, pc)))
#define SEGMENT_NEXT()                                                                                                \
    do {                                                                                                              \
        pc += 4;                                                                                                      \
        if (SEGMENT_SEQUENTIAL_LEAVES(pc))                                                                            \
            goto leave;                                                                                               \
        if (__builtin_expect(pc > s.block_last, 0))                                                                   \
            goto block_begins;                                                                                        \
        SEGMENT_DISPATCH();                                                                                           \
    } while (0)
// The word at pc to its handler, from every handler (a dispatch site each:
// their jumps are told apart), through the check when the word has not
// passed it in this epoch.
#define SEGMENT_DISPATCH()                                                                                            \
    do {                                                                                                              \
        d = &dp->words[(pc >> 2) & (kPageWords - 1)];                                                                 \
        if (__builtin_expect(!segment_checked(s, dp, pc), 0))                                                         \
            goto check;                                                                                               \
        goto *kHandlers[d->op];                                                                                       \
    } while (0)
// An arithmetic word: its block, then its operation.
#define SEGMENT_ALU(name, op, field, reads, value)                                                                    \
    name:                                                                                                             \
    SEGMENT_BLOCK(pc);                                                                                                \
    SEGMENT_TRACKED(op, SEGMENT_ALU_STEP(op, field, value, r[d->rs], r[d->rt]));                                      \
    SEGMENT_NEXT();
// A load: the RAM offset (leaving when the word must take the general step),
// then the block and the read.
#define SEGMENT_LOAD(name, op, size, read)                                                                            \
    name : {                                                                                                          \
        const int64_t offset = segment_ram_offset(s, r[d->rs] + d->imm, size);                                        \
        if (offset < 0)                                                                                               \
            goto leave;                                                                                               \
        SEGMENT_BLOCK(pc);                                                                                            \
        SEGMENT_TRACKED(op, r[d->rt] = (read));                                                                       \
    }                                                                                                                 \
    SEGMENT_NEXT();
// A store into a plain RAM page: its block, then the store (its result
// handed to precision geometry in a tracked segment); any other store leaves
// for the general step.
#define SEGMENT_STORE(name, op, size)                                                                                 \
    name : {                                                                                                          \
        uint32_t plain_ = 0;                                                                                          \
        if (!segment_store_plain(s.stores, cpu, *d, size, &plain_))                                                   \
            goto leave;                                                                                               \
        SEGMENT_BLOCK(pc);                                                                                            \
        if (s.called_out) /* the devices' service may have changed what the store takes */                            \
            run_store(cpu, pc, *d);                                                                                   \
        else                                                                                                          \
            segment_store_at(pc, size, plain_, r[d->rt]);                                                             \
        SEGMENT_STORE_TRACKED(*d);                                                                                    \
    }                                                                                                                 \
    SEGMENT_NEXT();
// A straight block's words and delay slot (STRAIGHT_HANDLERS), their
// results handed to precision geometry in a tracked segment.
#define STRAIGHT_STEP(op, statement) SEGMENT_TRACKED(op, statement)
#define STRAIGHT_READ_STEP(op, read) SEGMENT_TRACKED(op, r[d->rt] = (read))
// A straight block's plain stores (a word's pc from its place in the page's
// cache) and calls.
#define STRAIGHT_STORE_STEP(size, address, value, fail)                                                               \
    do {                                                                                                              \
        uint32_t plain_ = 0;                                                                                          \
        if (!segment_store_plain_at(s.stores, address, size, &plain_))                                                \
            goto fail;                                                                                                \
        segment_store_at(pc_of(d), size, plain_, value);                                                              \
        SEGMENT_STORE_TRACKED(*d);                                                                                    \
    } while (0)
#define STRAIGHT_CALL_STAYS(pc, target) segment_call_stays(s, dp, pc, target)
#define STRAIGHT_BRANCH_PC (straight->last - 4)

block_begins: // after a sequential step, a block begins at pc
    if (!Tracked && s.block_first) // tracked, such a block's run in run_straight would cost more than it saves
        segment_falls_straight(s, dp, pc);
block_fallen: // a straight block fell into the block at pc
    settle();
dispatch: // after an accepted transfer or a sequential step, the steps counted
    if (pc > s.block_last) { // a block begins: straight when it may run so
        const SegmentBlock *b = s.block_at(pc);
        if (b && straight_ready(*b)) {
            straight = b;
            goto straight_enter;
        }
    }
    SEGMENT_DISPATCH();
check: // the word at pc, first run in this epoch: current in the cache, marked executed
    if (d->word != psx_ram_le32_at(s.ram_page, pc & 0xFFFu) || d->fill != fill)
        goto leave;
    segment_head_mark(s, dp, pc);
    goto *kHandlers[d->op];
    SEGMENT_ALU_OPS(SEGMENT_ALU)
    SEGMENT_LOAD_OPS(SEGMENT_LOAD)
    SEGMENT_STORE_OPS(SEGMENT_STORE)
straight_enter: // the straight block at pc: its charge, then its words
    s.clock += straight->cost;
    s.block_last = straight->last;
    s.block_first = pc;
    d = &dp->words[(pc >> 2) & (kPageWords - 1)];
    if (Tracked || straight->loops) { // in a function of its own
        // Its turns: whether it turns again when it branches to itself (its
        // first word is a target the segment accepted and no refusal is
        // pending), asking compiled code each time where that was asked; the
        // clock a turn must end before (an interrupt check comes due there,
        // or the next turn's charge would reach a device deadline) and the
        // run's steps after a turn that leave the next turn within the step
        // limit (straight_ready: the service lies past the cost, the step
        // limit past run.steps).
        const bool accepted = straight->accepted;
        const uint64_t clock_limit = std::min(s.attention, s.service - straight->cost);
        const uint32_t steps_limit = limits->max - straight->sequential;
        StraightRun turns{straight,    d,         accepted && !s.refuse, accepted && straight->asks, s.clock,
                          clock_limit, run.steps, run.insns,      steps_limit,  limits->steps_before,
                          nullptr,     0,         s.stores,       &s,           dp};
        StraightEnd how;
        if constexpr (Tracked) {
            how = Velmorant::PGXP::cpu_mode() ? run_straight<true, true>(cpu, turns, track.state)
                                              : run_straight<true, false>(cpu, turns, track.state);
        } else {
            Velmorant::PGXP::TrackState untracked; // not read
            how = run_straight<false, false>(cpu, turns, untracked);
        }
        s.clock = turns.clock;
        run.steps = turns.steps;
        run.insns = turns.insns;
        d = turns.d;
        target = turns.target;
        switch (how) {
        case kStraightLeave: goto straight_leave;
        case kStraightLeaveAtTransfer: pc = straight->last - 4; goto leave;
        case kStraightTransferred: pc = straight->last - 4; settle(); goto transferred;
        case kStraightFell: goto straight_fell;
        case kStraightCompiled:
            pc = target;
            run.last = INTERP_PLAIN_TRANSFER;
            run.from = pc; // the block's page
            s.leave_before(pc);
            return finish(kSegRefused);
        }
    }
    goto *kStraight[d->straight];
    STRAIGHT_HANDLERS()
straight_transferred: // a block that does not loop on itself (those turn in run_straight)
    // After its branch or jump, on into the target's straight block as the
    // accepted path below would go on, the counts and the state as it leaves
    // them.
    if (const SegmentBlock *a = segment_chain(s, straight, pc, target, run.steps, limits)) {
        run.steps += straight->sequential + 1;
        run.insns += straight->sequential + 2;
        run.next = target;
        run.last = INTERP_PLAIN_ACCEPTED;
        run.from = pc;
        end = kSegAccepted;
        cpu->pc = target;
        r[0] = 0;
        pc = target;
        seq_from = pc;
        straight = a;
        goto straight_enter;
    }
    settle();
    goto transferred;
straight_fell: // the block fell into the next: a sequential step from its last word, counted from its first
    // as SEGMENT_NEXT goes on
    seq_stop = segment_sequential_stop(s, seq_from, run.steps, limits);
    pc = straight->last + 4;
    if (SEGMENT_SEQUENTIAL_LEAVES(pc))
        goto leave;
    goto block_fallen;
straight_leave: // the word d must take the general step; at the block's first word, before its charge
    pc = pc_of(d);
    if (pc == straight->pc) {
        s.clock -= straight->cost;
        s.block_last = 0;
        s.block_first = 0;
    }
    goto leave;
transfer: {
    settle();
    const Decoded *const d_transfer = d; // the branch or jump
    if (!limits->transfers || (d->op == kOpJr && (r[d->rs] & 3)))
        goto leave;
    const uint32_t slot_pc = pc + 4;
    // A call (as fast_transfer runs it): the bridge would interpret it in
    // place, its slot stores nothing; it links before the slot.
    const bool links = d->op == kOpJal;
    const Decoded *slot = segment_slot(s, dp, slot_pc, &offset, !links);
    if (!slot || (links && !segment_call_stays(s, dp, pc, jump_target(pc, *d))))
        goto leave;
    SEGMENT_BLOCK(pc);
    target = fast_target(cpu, pc, *d);
    if (links)
        r[31] = pc + 8;
    if (s.called_out) { // the slot decides again
        s.write_back();
        s.block_out(slot_pc);
        if constexpr (Tracked) { // by the full rules, from the shadows written; known again from the start
            Velmorant::PGXP::track_flush(track.state, r);
            fast_plain_tracked(cpu, slot_pc, *slot, true);
            Velmorant::PGXP::track_begin(track.state);
        } else {
            fast_plain_tracked(cpu, slot_pc, *slot, false);
        }
        s.reload();
    } else {
        if constexpr (Tracked)
            segment_head(s, dp, slot_pc, before_service);
        else
            segment_head(s, dp, slot_pc);
        d = slot;
        if (op_is_store(slot->op)) {
            run_store(cpu, slot_pc, *slot);
            SEGMENT_STORE_TRACKED(*slot);
        } else {
            SEGMENT_TRACKED(slot->op, op_is_alu(slot->op) ? run_alu(r, *slot)
                                                          : segment_load(s, *slot, static_cast<uint32_t>(offset)));
        }
        // Run whole from its first word (a call's block, in a tracked
        // segment, stays word by word: the straight blocks there run no call).
        // Its words cannot change in the segment: a block once straight stays so.
        SegmentBlock &b = s.blocks[segment_slot_of(s.block_first, kSegmentBlocks)];
        if (s.block_first && !s.called_out && !(Tracked && links) && !b.straight) {
            b.straight = true;
            b.falls = false;
            b.sequential = (pc - s.block_first) >> 2;
            straight_words(b, &dp->words[(s.block_first >> 2) & (kPageWords - 1)], d_transfer, slot);
            b.loops = d_transfer->op != kOpJr && (d_transfer->op == kOpJ || d_transfer->op == kOpJal
                                                      ? jump_target(pc, *d_transfer)
                                                      : branch_target(pc, *d_transfer, true)) == s.block_first;
        }
    }
}
transferred: // the slot ended the block at pc; control goes on at target
    s.block_last = 0;
    s.block_first = 0;
    cpu->pc = target;
    r[0] = 0;
    run.transferred(pc, target);
    if (const SegmentBlock *a = !s.called_out && !((pc ^ target) >> 12) ? s.accepted_of(target) : nullptr) {
        // Accepted before in this segment: what the target alone decides
        // cannot have changed (nothing was called since: after a call out
        // the policy's questions end the segment, and compiled code's
        // answer only asks), so only the clock's and the step count's
        // questions (on the segment's clock) and, where it was asked,
        // compiled code's are asked again, and the modes stand.
        pc = target;
        seq_from = pc;
        if (s.refuse || s.clock >= s.attention || ((limits->steps_before + run.steps) & 0xFFFu) == 0 ||
            (a->asks && compiled_takes(dp, pc))) {
            s.write_back();
            s.block_out(pc);
            return finish(kSegRefused);
        }
        run.last = INTERP_PLAIN_ACCEPTED;
        end = kSegAccepted;
        if (run.steps == limits->max) {
            s.write_back();
            s.block_out(pc);
            return finish(kSegAccepted);
        }
        if (straight_ready(*a)) { // the target's block
            straight = a;
            goto straight_enter;
        }
        seq_stop = segment_sequential_stop(s, pc, run.steps, limits);
        SEGMENT_DISPATCH();
    }
    s.write_back(); // the transfer policy reads the clock
    s.block_out(target);
    if ((pc ^ target) >> 12)
        return finish(kSegTransfer);
    pc = target;
    seq_from = pc;
    seq_stop = segment_sequential_stop(s, pc, run.steps, limits);
    if (!transfer_goes_on(pc, run.steps, limits, dp))
        return finish(kSegRefused);
    run.last = INTERP_PLAIN_ACCEPTED;
    if (s.called_out || run.steps == limits->max || step_policy_live() || !segment_modes(s))
        return finish(kSegAccepted);
    s.accept(pc, limits->check_text && may_enter_compiled(dp, pc) && s.compiled_may_run());
    end = kSegAccepted;
    goto dispatch;
#undef SEGMENT_TRACKED
#undef SEGMENT_STORE_TRACKED
#undef SEGMENT_BLOCK
#undef SEGMENT_SEQUENTIAL_LEAVES
#undef SEGMENT_NEXT
#undef SEGMENT_DISPATCH
#undef SEGMENT_ALU
#undef SEGMENT_LOAD
#undef SEGMENT_STORE
#undef STRAIGHT_STEP
#undef STRAIGHT_READ_STEP
#undef STRAIGHT_STORE_STEP
#undef STRAIGHT_CALL_STAYS
#undef STRAIGHT_BRANCH_PC
leave:
    settle();
    s.write_back();
    s.block_out(pc);
    return finish(end);
}
#undef STRAIGHT_FORWARDS
#undef STRAIGHT_VARIANT_SET
#undef SEGMENT_ALU_OPS
#undef SEGMENT_LOAD_OPS
#undef FAST_BRANCH_OPS
#undef STRAIGHT_NEXT
#undef STRAIGHT_ALU
#undef STRAIGHT_READ
#undef STRAIGHT_LOAD
#undef STRAIGHT_BRANCH
#undef SLOT_ALU
#undef SLOT_LOAD
#undef STRAIGHT_STORE
#undef SLOT_STORE
#undef STRAIGHT_PAIR
#undef STRAIGHT_HANDLERS

// A tracked segment, with the bytes it keeps of the registers.
__attribute__((noinline)) SegmentEnd run_tracked_segment(CPUState *cpu, DecodedPage *dp, uint32_t pc, uint32_t page,
                                                         const InterpPlainLimits *limits, PlainRun &out)
{
    Velmorant::PGXP::TrackState state;
    return run_segment<true>(cpu, dp, pc, page, limits, out, state);
}
#undef SEGMENT_HANDLERS
#undef SEGMENT_STORE_OPS
#undef SEGMENT_LABEL
#undef STRAIGHT_LABEL
#undef SLOT_LABEL
#undef PAIR_LABEL
#undef TRANSFER_LABEL
#undef LEAVE_LABEL
#undef STRAIGHT_TABLES
#undef STRAIGHT_TABLE_PAIR

} // namespace

extern "C" {

void interp_decode_cache_reset(void)
{
    std::memset(&s_decoded, 0, sizeof s_decoded); // large: no temporary
}

int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next)
{
    return exec_step(cpu, pc, word, next, nullptr);
}

int interp_step_fast(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next)
{
    // Taken anew only when stale: the stale test covers every field the
    // sync compares but the automatic cull, whose setter raises the sites
    // generation too.
    if (ws_rewrite_decode_stale())
        decoded_sites_sync(false);
    if (step_policy_live())
        return -1;
    const bool tracked = g_pgxp_active;
    Decoded spare;
    const Decoded &d = decode(spare, pc, word);
    if (!fast_ready(cpu, d))
        return -1;
    *next = pc + 4;
    if (!op_is_transfer(d.op)) {
        fast_plain_tracked(cpu, pc, d, tracked);
        return 0;
    }
    if (!fast_transfer(cpu, pc, d, nullptr, tracked))
        return -1;
    ++g_dirty_ram_insns_run;
    return 1;
}

void interp_run_plain(CPUState *cpu, uint32_t pc, const InterpPlainLimits *limits, InterpPlainRun *out)
{
    PlainRun run{0, 0, pc, INTERP_PLAIN_SEQUENTIAL, pc};
    decoded_sites_sync(true);
    // Precision geometry's tracking, read once: a tracked run's segments
    // hand each result to it.
    const bool tracked = g_pgxp_active;
    uint32_t page = limits->page;
    DecodedPage *dp = decoded_page(pc);
    Decoded spare;
    // After a sequential step to pc: true when the run stops there.
    auto sequential_stops = [&] {
        if ((pc & 0xFFFu) == 0 && ((pc & kPhysMask) >> 12) == page) // a run that began off its page
            dp = decoded_page(pc);
        return sequential_stop(pc, page, limits, dp);
    };
    // After a transfer from `from` to pc: true when the run stops there.
    auto transfer_stops = [&](uint32_t from) {
        if ((from ^ pc) >> 12)
            dp = decoded_page(pc);
        if (!transfer_goes_on(pc, run.steps, limits, dp))
            return true;
        dirty_ram_note_image_exit(cpu, run.from, pc);
        run.last = INTERP_PLAIN_ACCEPTED;
        page = (pc & kPhysMask) >> 12;
        return false;
    };
    while (run.steps < limits->max && !step_policy_live()) {
        const SegmentEnd end = !segment_candidate(dp, pc) ? kSegNone
                               : tracked              ? run_tracked_segment(cpu, dp, pc, page, limits, run)
                                                      : run_segment<false>(cpu, dp, pc, page, limits, run);
        if (end != kSegNone) {
            const uint32_t from = pc;
            pc = run.next;
            if (end == kSegRefused || (end == kSegSequential && sequential_stops()) ||
                (end == kSegTransfer && transfer_stops(from)))
                break;
            continue;
        }
        const Decoded &d = decoded(dp, pc, psx_interp_fetch(pc), spare);
        if (!fast_ready(cpu, d))
            break;
        if (!op_is_transfer(d.op)) {
            fast_plain_tracked(cpu, pc, d, tracked);
            pc += 4;
            run.count(pc, 1, INTERP_PLAIN_SEQUENTIAL);
            if (sequential_stops())
                break;
            continue;
        }
        if (!limits->transfers || !fast_transfer(cpu, pc, d, dp, tracked))
            break;
        const uint32_t from = pc;
        pc = cpu->pc;
        run.transferred(from, pc);
        if (transfer_stops(from))
            break;
    }
    *out = InterpPlainRun{run.steps, run.insns, run.next, run.last, run.from};
}

uint32_t fetch_word(uint32_t address)
{
    const uint32_t phys = address & kPhysMask & ~3u;
    if (phys < kRamWindowEnd) {
        const uint8_t *b = ram() + (phys & g_psx_ram_mask);
        return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    uint32_t w = 0;
    psx_peek_word(address & ~3u, &w);
    return w;
}

int interp_run_fetched(CPUState *cpu, uint32_t pc)
{
    const int bus_code = interp_is_bus_code(pc);
    for (uint32_t n = 0; n < kBusCodeSteps; ++n) {
        uint32_t word = 0;
        if (!fetch_from_bus(cpu, pc, &word))
            return take_exception(cpu, pc, kExcIBE, nullptr);
        g_overlay.unsupported.seen = 0;
        uint32_t next = 0;
        const int moved = exec_step(cpu, pc, word, &next, nullptr);
        if (g_overlay.unsupported.seen) {
            g_overlay.unsupported.seen = 0;
            return take_exception(cpu, pc, kExcRI, nullptr);
        }
        if (moved)
            return 1;
        pc = next;
        if (interp_is_bus_code(pc) != bus_code)
            break;
    }
    interp_ld_commit(cpu);
    cpu->pc = pc;
    return 1;
}

int dirty_ram_word_looks_decodable(uint32_t w)
{
    const uint32_t op = w >> 26;
    switch (op) {
    case 0: {
        const uint32_t f = w & 63;
        return f == 0 || (f >= 2 && f <= 4) || (f >= 6 && f <= 9) || f == 12 || f == 13 || (f >= 16 && f <= 19) ||
               (f >= 24 && f <= 27) || (f >= 32 && f <= 39) || f == 42 || f == 43;
    }
    case 1: {
        const uint32_t rt = f_rt(w);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    default:
        // LWC0 and SWC0 (48, 56) look like instructions too: in kernel
        // mode they do nothing.
        return (op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 ||
               op == 48 || op == 50 || op == 56 || op == 58;
    }
}

int interp_ld_pending(void)
{
    return g_overlay.load_delay.armed;
}

void interp_ld_commit(CPUState *cpu)
{
    OverlayLoadDelay &ld = g_overlay.load_delay;
    if (ld.armed) {
        ld.armed = 0;
        ld.age = 0;
        if (ld.rt)
            cpu->gpr[ld.rt] = ld.val;
    }
    cpu->gpr[0] = 0;
}

void dirty_ram_ld_delay_flush(CPUState *cpu)
{
    interp_ld_commit(cpu);
}

void dirty_ram_ld_delay_discard(void)
{
    g_overlay.load_delay = OverlayLoadDelay{};
}

void dirty_ram_ld_delay_save(DirtyRamLdDelay *out)
{
    const OverlayLoadDelay &ld = g_overlay.load_delay;
    if (out)
        *out = DirtyRamLdDelay{ld.rt, ld.val, static_cast<uint32_t>(ld.age), static_cast<uint32_t>(ld.armed)};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay *in)
{
    if (!in)
        return;
    g_overlay.load_delay =
        OverlayLoadDelay{static_cast<int32_t>(in->armed), static_cast<int32_t>(in->age), in->rt & 31, in->val};
}

} // extern "C"
