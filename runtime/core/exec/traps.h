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

// Reads a guest word through the context's bus slot (the parity trace's
// memory reader).
uint32_t traps_parity_rw(CPUState *cpu, uint32_t address);
}
