// HD movie packs as tools see them: whether a pack is open, its movies, and
// what the last match of a decoded movie frame against the pack found. No
// HD movie pack is read in this build: nothing is open and nothing is
// matched.
#pragma once
#include <stddef.h>

extern "C" {
// The HD movie state as JSON members without braces; snprintf's result.
int gpu_fmv_hd_debug_json(char *buf, size_t size);
}
