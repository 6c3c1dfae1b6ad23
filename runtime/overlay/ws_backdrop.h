// Backdrop sites of interpreted code: the game's background layers place
// their columns with a fixed idiom (the camera X halfword multiplied by the
// reciprocal constant 0x66666667, its high word shifted right by 5, then two
// additions of different offsets to the result: the range's two bounds).
// The scan finds the two additions around a pc and says which bound each
// is (kind 1 the lower, 2 the upper) and how far apart their offsets lie.
#pragma once
#include <stdint.h>

extern "C" {

// The kind of the ADDI, ADDIU, ADDU or OR at pc (0: no backdrop site) and
// its delta. Cached per pc while the code generation and the word at pc
// stay the same.
int ws_backdrop_site_kind(uint32_t pc, int16_t *delta);

// The tracers over the scan's current window (word indices): the constant
// that reg holds before the word at index (1 with *value), and whether
// reg's value there derives from the camera halfword at 0x1F800176. The
// walk looks no lower than lowest; each step to a source costs one of depth.
int psx_ws_bd_constant(int32_t index, int32_t lowest, uint32_t reg, int32_t depth, int32_t *value);
int psx_ws_bd_camera(int32_t index, int32_t lowest, uint32_t reg, int32_t depth);

// Windows scanned for the idiom (for tests and diagnostics).
extern uint64_t g_ws_backdrop_scans;
}
