// System calls and traps: the services translated code calls for the
// instructions it cannot run as host code (psx_syscall, psx_break,
// psx_arith_overflow, psx_unaligned_access and psx_unknown_dispatch are
// declared with the translated-code contract in psx_cpu.h).
#pragma once
#include "psx_cpu.h"

extern "C" {
// The pc a pending asynchronous return from exception resumes at, 0 when
// none is set.
extern uint32_t g_async_rfe_resume_pc;

// 1 when an instruction fetch at address ends in a bus error: no memory
// answers there, or it is the scratchpad or an I/O register row
// (0x1F800000-0x1F801FFF) that the CPU reaches on its data side only (all
// but those of mmio_answers_fetch).
int psx_fetch_is_bus_error(uint32_t address);

// Reads a guest word through the context's bus slot (the parity trace's
// memory reader).
uint32_t traps_parity_rw(CPUState *cpu, uint32_t address);
}
