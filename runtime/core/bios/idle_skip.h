// Idle skip: recognising polling loops that wait for the next event.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Clears the detector's observation after a snapshot load; `now` is the
// restored clock.
void psx_idle_skip_resync_after_restore(uint64_t now);
// The idle-skip switch (read on first use): -1 until read, then 0 or 1.
extern int32_t g_psx_idle_skip_enabled;
int psx_idle_skip_is_enabled(void);
// Offers an interrupt check with nothing pending to the idle detector.
void psx_idle_note_check(CPUState *cpu, uint32_t pc);
}
