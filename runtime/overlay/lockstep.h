// Lockstep verifier: records the loads and stores of compiled code and
// replays them through the interpreter.
#pragma once
#include <stdint.h>

extern "C" {

uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_shadow_record_unreplayable(void);
// An interrupt is being delivered into the run being recorded or replayed.
void ls_note_exception_entry(void);
// Raise and lower (never below 0) the suppression depth: nothing is recorded
// while it is above 0. The debug server brackets its commands with them.
void ls_suppress_begin(void);
void ls_suppress_end(void);
}
