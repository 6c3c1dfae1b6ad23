// Cycle charging of interpreted code. Translated code charges a whole block
// at its start; the interpreter charges each instruction as it runs it, on
// the same clock and the same load-delay scoreboard (CPUState.load_delay),
// so both paths cost the same guest time. Loads are charged by the load
// routines of core/time/load_timing.h; every other instruction takes the issue
// step below.
#pragma once
#include "psx_cpu.h"

#include "core/bus/psx_memory.h"
#include "core/time/cycles.h"

extern "C" {
// Register roles per primary opcode and per SPECIAL function code: bit 0 rs,
// bit 1 rt, bit 2 rd, bit 3 ra.
extern const uint8_t psx_interp_op_roles[64];
extern const uint8_t psx_interp_special_roles[64];

// Registers an instruction involves, as a mask with bit 0 clear.
uint32_t psx_cyc_dep_res_mask(uint32_t word);
// The issue step of a non-load instruction (the out-of-line form).
void psx_interp_issue(CPUState *cpu, uint32_t word);
}

// One cycle at the head of an instruction. At 1:1 with a fast limit set the
// clock simply moves; otherwise a pending batch is folded in and the devices
// are serviced when their deadline is reached.
PSX_INLINE void psx_interp_charge_one(void)
{
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        psx_cpu_charge(1);
        return;
    }
    if (!g_event_step_conservative && g_psx_cycle_fast_limit && psx_cycle_count < g_psx_cycle_fast_limit) {
        ++psx_cycle_count;
        return;
    }
    psx_add_cycles_inline(psx_merge_batch_inline(1));
}

PSX_INLINE uint32_t psx_interp_roles(uint32_t word)
{
    const uint32_t op = word >> 26;
    const uint32_t roles = op ? psx_interp_op_roles[op] : psx_interp_special_roles[word & 63];
    // BLTZAL and BGEZAL link through ra.
    return op == 1 && (word & 0x001E0000u) == 0x00100000u ? roles | 8u : roles;
}

// The scoreboard entry a role clears: the register, or the dummy entry when
// the role is absent or names register 0 (which never counts).
PSX_INLINE uint32_t psx_interp_role_entry(uint32_t on, uint32_t reg)
{
    return on && reg ? reg : PSX_LD_DUMMY_REG;
}

static inline uint32_t psx_interp_role_mask(uint32_t word)
{
    const uint32_t roles = psx_interp_roles(word);
    uint32_t mask = 0;
    if (roles & 1)
        mask |= 1u << ((word >> 21) & 31);
    if (roles & 2)
        mask |= 1u << ((word >> 16) & 31);
    if (roles & 4)
        mask |= 1u << ((word >> 11) & 31);
    if (roles & 8)
        mask |= 1u << 31;
    return mask & ~1u;
}

// The issue step: the instruction overlaps an outstanding load while the
// consumed register still has credit, else it pays one cycle through
// charge_one (nothing during a lockstep replay, where the callers' charge
// does nothing). The scoreboard entries of the registers it names (the rs,
// rt and rd roles as given; its ra role, which no caller here has, is the
// dummy entry) lose their credit, and the load of the previous step retires
// into its target's credit.
template <class ChargeOne>
PSX_INLINE void psx_interp_issue_with(CPUState *cpu, uint32_t rs_entry, uint32_t rt_entry, uint32_t rd_entry,
                                      uint32_t ra_entry, ChargeOne &&charge_one)
{
    uint8_t *ld = cpu->load_delay;
    uint8_t *credit = &ld[ld[PSX_LD_CONSUME]];
    if (*credit)
        --*credit;
    else
        charge_one();
    const uint8_t p = ld[PSX_LD_PENDING];
    ld[rs_entry] = 0;
    ld[rt_entry] = 0;
    ld[rd_entry] = 0;
    ld[ra_entry] = 0;
    ld[p] = static_cast<uint8_t>(cpu->load_latency);
    ld[PSX_LD_PREV_TARGET] = p;
    if (p == PSX_LD_DUMMY_REG) // no load in flight: the rest stays as it is
        return;
    ld[PSX_LD_CONSUME] = static_cast<uint8_t>(ld[PSX_LD_CONSUME] | (p & 31u));
    ld[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
}

PSX_INLINE void psx_interp_issue_entries(CPUState *cpu, uint32_t rs_entry, uint32_t rt_entry, uint32_t rd_entry,
                                         uint32_t ra_entry = PSX_LD_DUMMY_REG)
{
    psx_interp_issue_with(cpu, rs_entry, rt_entry, rd_entry, ra_entry, [] {
        if (!g_ls_replay_active)
            psx_interp_charge_one();
    });
}

// The issue step of an instruction word.
PSX_INLINE void psx_interp_issue_inline(CPUState *cpu, uint32_t word)
{
    const uint32_t roles = psx_interp_roles(word);
    psx_interp_issue_entries(cpu, psx_interp_role_entry(roles & 1, (word >> 21) & 31),
                             psx_interp_role_entry(roles & 2, (word >> 16) & 31),
                             psx_interp_role_entry(roles & 4, (word >> 11) & 31),
                             psx_interp_role_entry(roles & 8, 31));
}

// ---- Main-RAM loads inline ----
// The load routines' RAM fast path (core/time/load_timing.cpp), inline for
// the interpreter's fast steps: the same scoreboard steps and the same
// charges, with the batched case of psx_cyc_charge inline. Anything else
// (another region, a recorder, the polling stretch, the wrap at the end of
// the backing store) calls the routines themselves.

// psx_cyc_charge(n) where it only adds to the batch: a pending batch that
// stays below its limit, or a new batch below the limit it sets (the
// cycles to the device deadline, at most 64).
PSX_INLINE void psx_interp_cyc_charge(uint32_t n)
{
    if (g_psx_gcs_recip_q16 != 0x10000u || g_ls_replay_active || g_event_step_conservative ||
        psx_in_device_service || g_psx_cyc_local_acc || !psx_cyc_batch_join(n))
        psx_cyc_charge(n); // a failed join changes nothing the second one decides on
}

// The RAM offset of a load of `size` bytes at address, or -1 when it lies
// outside what the fast path reads directly (the address alone decides).
PSX_INLINE int64_t psx_interp_ram_load_offset_at(uint32_t address, uint32_t size)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    if (address > 0xBFFFFFFFu || phys > 0x7FFFFFu)
        return -1;
    const uint32_t offset = phys & g_psx_ram_mask;
    return offset <= PSX_RAM_STORE_BYTES - size ? offset : -1;
}

// The RAM offset of a load of `size` bytes that the fast path reads
// directly, or -1 when the load must take the routine.
PSX_INLINE int64_t psx_interp_ram_load_offset(uint32_t address, uint32_t size)
{
    if (g_ls_mode || g_ds_recording || !g_psx_ram)
        return -1;
    return psx_interp_ram_load_offset_at(address, size);
}

// The timed main-RAM load of register `target` by an instruction reading
// register `base`: issue, retirement of the load in flight, the overlap
// ended, and the RAM cost charged (byte loads as a block charge). The
// charges go through cyc_charge(n) (the batched charge) and block_charge(n).
template <class CycCharge, class BlockCharge>
PSX_INLINE void psx_interp_ram_load_timing_with(CPUState *cpu, uint32_t target, uint32_t base, bool byte,
                                                CycCharge &&cyc_charge, BlockCharge &&block_charge)
{
    constexpr uint32_t kRamLoadCost = 5, kColdLoadPenalty = 2;
    uint8_t *ld = cpu->load_delay;
    uint8_t &credit = ld[ld[PSX_LD_CONSUME]];
    if (credit)
        --credit;
    else
        cyc_charge(1u);
    if (base)
        ld[base] = 0;
    const uint8_t t = ld[PSX_LD_PENDING];
    const uint8_t k = t == target ? 0 : t;
    ld[k] = static_cast<uint8_t>(cpu->load_latency);
    ld[PSX_LD_PREV_TARGET] = k;
    ld[PSX_LD_CONSUME] = static_cast<uint8_t>(ld[PSX_LD_CONSUME] | (k & 31u));
    ld[PSX_LD_PENDING] = PSX_LD_DUMMY_REG;
    ld[ld[PSX_LD_CONSUME]] = 0;
    ld[PSX_LD_CONSUME] = 0;
    cpu->load_latency = kRamLoadCost;
    const uint32_t cost = kRamLoadCost + ((ld[PSX_LD_PREV_TARGET] & 0x20u) ? kColdLoadPenalty : 0);
    if (byte)
        block_charge(cost);
    else
        cyc_charge(cost);
    ld[PSX_LD_PENDING] = static_cast<uint8_t>(target);
}

PSX_INLINE void psx_interp_ram_load_timing(CPUState *cpu, uint32_t target, uint32_t base, bool byte)
{
    psx_interp_ram_load_timing_with(
        cpu, target, base, byte, [](uint32_t n) { psx_interp_cyc_charge(n); },
        [](uint32_t n) { psx_block_charge_full_inline(n); });
}
