// System calls and traps: the services translated code calls for the
// instructions it cannot run as host code (psx_syscall, psx_break,
// psx_arith_overflow, psx_unaligned_access and psx_unknown_dispatch are
// declared with the translated-code contract in psx_cpu.h).
#pragma once
#include "psx_cpu.h"

extern "C" {
// Why a service left pc at 0: 0 a thread fiber started dispatching, 1 a
// ChangeThread to the running thread on fibers, 2 a switched-away fiber
// resumed, 3 after a critical-section call, 4 an unknown or zero target
// was dropped. Reported with the thread events only.
extern uint32_t g_pc0_reason;

// The pc a pending asynchronous return from exception resumes at, 0 when
// none is set.
extern uint32_t g_async_rfe_resume_pc;

// Reads a guest word through the context's bus slot (the parity trace's
// memory reader).
uint32_t traps_parity_rw(CPUState *cpu, uint32_t address);
}
