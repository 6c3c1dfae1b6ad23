// The post-load probe (PSX_POST_LOAD_PROBE): traces the vblanks after a
// save-state load, one line per vblank up to #32, then every 15th, every
// vblank on which the GPU received no command (a stall, with the PCs seen
// while stalled) and the last, then a DONE line with the totals. Printed to
// standard error; main thread.
#pragma once
#include <stdint.h>

// The probe was armed for vblanks (0: disarmed): a fresh index and totals.
void post_load_probe_armed(int vblanks);
// The final step of a vblank with the vblanks left to probe, this one
// included (nothing at 0).
void post_load_probe_vblank(int turbo, int reached, int left);
// The stall and live PC tables, when not empty, with their tag.
void post_load_probe_stall_pc_dump(const char *tag);
void post_load_probe_live_pc_dump(const char *tag);
