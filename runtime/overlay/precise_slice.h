// Precise slices: translated blocks that an interrupt or device event would
// fall inside are run instruction by instruction in the interpreter.
// Slicing is not built yet: the gate never fires.
#pragma once
#include "psx_cpu.h"

extern "C" {
// 1 while a slice runs; the call bridge then makes plain transfers.
extern int32_t g_precise_mode;
}
