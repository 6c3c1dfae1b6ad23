// Dynamic resolution as the rest of the program asks for it: the controller
// that steps the internal scale with the frame load is not built, so
// dynamic resolution is never on: nothing can be forced, and the status
// reports the renderer's scale with every controller figure at 0.
#pragma once

extern "C" {
// Pins the level (0 releases it); the level applied, or -1 while dynamic
// resolution is off.
int psx_dynres_force(int level);
// Whether it is on, the renderer's level, the lowest level (0 while off)
// and the ceiling; null pointers are skipped.
void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling);
// The status as JSON members without braces; snprintf's result.
int psx_dynres_status_json(char *buf, int cap);
}
