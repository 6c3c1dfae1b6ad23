// The R3000A interpreter core: executes one guest instruction at a time on
// the shared CPUState with the same memory slots, coprocessor routines and
// cycle accounting as translated code. Branches and jumps run their delay
// slot inside the same step. The architectural load delay is modelled where
// guest code relies on it: the kernel area (first 64 KiB) and the BIOS ROM.
#pragma once
#include "psx_cpu.h"

extern "C" {

// A delayed load still in flight, as saved and restored around render-pass
// checkpoints: target register, value, age (0 during its delay slot), armed.
typedef struct DirtyRamLdDelay {
    uint32_t rt;
    uint32_t val;
    uint32_t age;
    uint32_t armed;
} DirtyRamLdDelay;

// Encodings the core stopped on, since start-up.
extern uint64_t g_dirty_ram_aborts;

// One step. 0: sequential, go on at *next (pc + 4, or the return address
// after a bridged call came back); non-zero: control left the sequence, go
// on at cpu->pc.
int exec_one_fetched(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t *next);

// The guest word at an address: RAM through its mirror fold, other regions
// (BIOS ROM, scratchpad) through the side-effect-free peek.
uint32_t fetch_word(uint32_t address);
// The same, inline for the interpreter's own fetches.
static inline uint32_t psx_interp_fetch(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFCu;
    if (phys < 0x800000u && g_psx_ram)
        return psx_ram_le32(phys & g_psx_ram_mask);
    return fetch_word(address);
}
// 1 for an address whose code is fetched through the bus (expansion area,
// scratchpad, I/O ports) instead of from RAM or the BIOS ROM.
int interp_is_bus_code(uint32_t address);
// Runs code there as the console does: each word is read through the bus
// (with its side effects) and executed; a fetch from the scratchpad raises
// the bus error on fetch, a word that is no instruction the reserved
// instruction exception. Returns with cpu->pc where control goes on (an
// exception vector, a branch target, or the first address past the area).
int interp_run_bus_code(CPUState *cpu, uint32_t pc);
// 1 when the interpreter decodes the word (a cheap test before running a
// call target in place).
int dirty_ram_word_looks_decodable(uint32_t word);

// ---- The pending delayed load ----
int interp_ld_pending(void);
// Lets the pending load land now (the register takes its value).
void interp_ld_commit(CPUState *cpu);
void dirty_ram_ld_delay_flush(CPUState *cpu);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelay *out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay *in);
}
