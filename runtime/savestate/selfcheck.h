// The rollback determinism self-check (PSX_RB_SELFCHECK): every few hundred
// frames it takes an in-memory snapshot at a safe guest point, records the
// next frames' pads with a full set of device digests, then loads the
// snapshot again, replays the recorded pads and compares the digests frame
// by frame: one or more warm-up replays, then three counted ones. Each
// window ends with one PASS or FAIL line on standard error; detailed lines
// name the first diverging frame, its parts and the differing registers.
// Every failure aborts the window with its reason and the game runs on; a
// player's save or load always wins. Needs the HLE scheduler (a load leaves
// the guest's call stack through its resume escape); off under netplay.
// Main thread only.
#pragma once
#include "safe_point.h"

#include <stdint.h>

extern "C" {
// Start-up, once the CPU context is set up: reads the settings and, when
// the switch is on, enables the harness.
void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
// Off again with the snapshot released (tests and a new session).
void psx_selfcheck_reset(void);

// ---- Queries by phase ----
int psx_selfcheck_defer_present(void); // armed, recording, loading or replaying
int psx_selfcheck_resim_active(void);  // recording, loading or replaying
int psx_selfcheck_input_locked(void);  // the same
int psx_selfcheck_replay_input(void);  // loading or replaying: no live input

// ---- The pad sampler ----
// A pad frame applied to the port, kept while armed or recording.
void psx_selfcheck_note_pad(int player, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2, uint8_t axis3,
                            int type);
// 1 with this frame's generated button word while mashing outside replays.
int psx_selfcheck_mash_override(int *word);

// ---- The presenter ----
// Once per frame after input; while hold is non-zero no window opens.
void psx_selfcheck_finish_frame(int hold);
// After the vblank body: the load the frame step asked for.
void psx_selfcheck_flush_load(void);
}
