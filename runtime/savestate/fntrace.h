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
}
