// Dynamic resolution as the rest of the program asks for it: the set-up of
// both controllers for the current resolution settings, applying and
// forcing a level, the per-VBlank sample the presenter triggers, and the
// status the debug server reports. Main thread only.
#pragma once

#include <cstdint>

// (Re)initialises both controllers; at renderer start-up and after a live
// resolution change.
void dynres_setup(void);
int dynres_active(void);
void dynres_set_active(int on);
// Hands a level to the renderer, timing the change.
void dynres_apply_level(int level);
// The lowest level for a floor value (an internal-resolution value), the
// display's pixel height and the reference lines; within 1..ceiling.
int dynres_floor_level(int value, int display_h, int reference_lines, int ceiling);
// The presenter's hooks: whether sampling runs, the pacing wait, the sample.
int dynres_enabled(void);
void dynres_add_wait(uint64_t ticks);
void dynres_vblank_sample(void);

extern "C" {
// Pins the level (0 releases it); the level applied, or -1 while dynamic
// resolution is off.
int psx_dynres_force(int level);
// Whether it is on, the renderer's level, the lowest level (0 while off)
// and the ceiling; null pointers are skipped.
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling);
// The status as JSON members without braces; snprintf's result.
int psx_dynres_status_json(char *buf, int cap);
// This build has no debug toggle keys: 0, with the reason in buf.
int psx_debug_toggle_key(int key, char *buf, int size);
}
