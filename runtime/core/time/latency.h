// Instruction latencies of the multiply/divide unit and the geometry
// coprocessor: issue records when the unit becomes ready, reads stall.
#pragma once
#include "psx_cpu.h"

extern "C" {
extern const uint8_t PSX_GTE_LAT_M1[64];

uint32_t psx_gte_cmd_latency(uint32_t command);
uint64_t psx_gte_set(CPUState *cpu, uint32_t latency);
}
