// Function-entry trace and game-start detection.
#pragma once
#include <stdint.h>

extern "C" {
#include "psx_cpu.h"

// Records every address the dispatcher runs.
void fntrace_record(CPUState *cpu, uint32_t pc);
int fntrace_is_game_started(void);
// Sets the game-started flag without side effects (save-state loads).
int fntrace_restore_game_started(int flag);

// One entry of the function-entry trace ring.
typedef struct PsxFntraceRecord {
    uint64_t seq;
    uint32_t frame;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
    uint32_t a0;
    uint32_t a1;
} PsxFntraceRecord;

// Function entries recorded so far (the ring keeps the last ones).
uint64_t fntrace_sequence(void);
// The record with sequence number seq when the ring still holds it.
int fntrace_record_at(uint64_t seq, PsxFntraceRecord *out);
}
