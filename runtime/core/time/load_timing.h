// Load timing: the load-delay model. Loads are charged by memory region, and
// a completed load's latency is kept as a credit of its target register that
// following instructions may use up until one of them names that register or
// another load begins.
#pragma once
#include "psx_cpu.h"
#include "core/base/psx_env.h"

#include <stdint.h>

extern "C" {
// The switches of the load routines, also read by the interpreter's inline
// loads: the load-delay model (PSX_LOAD_DELAY, on unless "0") and the extra
// cycles per main-RAM load that stretch tight polling loops (PSX_POLL_PROOF).
extern PsxEnvSwitch g_psx_load_delay_switch;
extern PsxEnvNumber g_psx_poll_proof;

// `target` is the loaded register (PSX_LD_DUMMY_REG for none); `reg_mask` has
// bit i set for every general register the instruction reads (bit 0 ignored).
int psx_load_delay_enabled(void);

// RAM fast paths: the model's charge and the RAM value without bus hooks;
// anything but plain main RAM takes the slow forms.
uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_cyc_load_half(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);
// LWC2's memory read: region timing without an instruction step.
uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address);
void psx_cyc_load_word_timing_only(CPUState *cpu, uint32_t address, uint32_t target, uint32_t reg_mask);

// The timed load of `size` bytes (no read).
void psx_cyc_load_timing(CPUState *cpu, uint32_t address, uint32_t size, uint32_t target, uint32_t reg_mask);
// Region timing of a read at physical address `phys` with `base` cycles of
// issue cost: sets the latency of the load in flight and charges it.
void psx_cyc_readmem(CPUState *cpu, uint32_t phys, uint32_t size, uint32_t base, uint32_t target);
// Wait cycles of a device register read (0 outside the register window or
// with PSX_MMIO_WAIT=0).
uint32_t psx_mmio_read_wait(uint32_t phys, uint32_t size);

// The per-instruction step of every non-load instruction.
void psx_cyc_step(CPUState *cpu, uint32_t reg_mask);
}
