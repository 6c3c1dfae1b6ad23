// What plugins publish for tools, read through the debug server: named
// commands a plugin registers, named counters (the guest function override
// table is func_override.h) and the resident asset packs with their event
// history (resident_pack.h holds the packs themselves).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "func_override.h"

extern "C" {
constexpr int kModCommandSlots = 16;
constexpr size_t kModCommandNameBytes = 64;
constexpr int kModCounterSlots = 128;
constexpr uint32_t kResidentEventCapacity = 8192;

// A command's handler: fills reply (capacity bytes) for the argument text;
// its result is the command's.
typedef int (*PsxModCommand)(const char *argument, char *reply, unsigned capacity);

// ---- Commands ----
// Registers (or replaces) the handler of name (1 to 63 characters); 1 when
// stored, 0 for a bad name or handler, or when 16 other names are taken.
int psx_mod_register_command(const char *name, PsxModCommand handler);
// Runs the command of exactly that name with the argument (empty for null):
// its result, the reply ending within size. -1 with an empty reply when the
// reply buffer is unusable or no command has that name.
int psx_mod_run_command(const char *name, const char *argument, char *reply, int size);

// ---- Counters ----
// Adds delta to the named counter and stamps it with the mod runtime's
// vblank count; a new name takes a slot of the 128 while one is free, else
// delta goes to the overflow total. The name is kept, not copied: it must
// live for the whole run. Null or empty names are ignored.
void psx_mod_counter_add(const char *name, uint32_t delta);
// Copies the first min(count, max) counters in the order they were added
// (each array may be null); the overflow total through overflow when given.
// Returns how many counters exist.
int psx_mod_counters_snapshot(const char **names, uint64_t *counts, uint64_t *last_frames, int max,
                              uint64_t *overflow);

// ---- Resident asset packs ----
// One JSON array with an object per status record (title, format, state,
// error, path, files, modified, derived, blobs, bytes, ms): nonzero when it
// fit in size bytes, 0 (buffer unchanged) when not.
int psx_resident_status_json(char *buf, int size);
// The object {"total":..,"capacity":8192,"entries":[..]} of at most count
// events with a frame in [frame_lo, frame_hi] (frame_hi all ones: no upper
// bound), as psx_resident_status_json.
int psx_resident_events_json(char *buf, int size, uint64_t frame_lo, uint64_t frame_hi, uint32_t count);

// Forgets every command and counter (tests).
void psx_mod_commands_reset(void);
}
