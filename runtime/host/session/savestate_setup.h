// Save states at start-up: the slot folder and identity words of the title,
// the save-state front end's callbacks handed to save states, and a load at
// start from PSX_LOAD_SLOT; the parity and device traces armed from the
// environment; the rollback self-check with the pads it records and replays.
#pragma once
#include "psx_cpu.h"
#include "host/common/startup_session.h"

// Configures save states for a title with an entry PC; false when the title
// has none (save states then stay off).
bool startup_configure_save_states(const StartupSession &session);
// Stages the load PSX_LOAD_SLOT asks for, once save states and rewind are
// configured.
void startup_stage_start_load();
// PSX_PARITY_TRACE arms the parity trace (its thread, trigger and watches
// from PSX_PARITY_TCB, PSX_PARITY_TRIGGER and PSX_PARITY_WATCH) and the
// device trace; PSX_DEVTRACE arms the device trace alone.
void startup_arm_traces();
// The rollback self-check (PSX_RB_SELFCHECK) on the CPU context start-up
// set up, with the title's entry PC.
void startup_configure_selfcheck(CPUState *cpu, uint32_t entry_pc);
