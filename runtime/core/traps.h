// System calls and traps: unknown dispatch targets and the like.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Why the last run ended at pc 0 (4: an unknown or zero target).
extern uint32_t g_pc0_reason;
}
