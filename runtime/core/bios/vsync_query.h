// VSync-query fast path: the game's vsync-query routine answered natively.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Non-zero when pc is a configured vsync-query site whose query was answered
// on the host instead of running the guest routine.
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);
}
