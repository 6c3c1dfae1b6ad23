// BIOS high-level emulation: kernel calls served on the host, boot skip.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Installed while call emulation or boot skip is on; non-zero when it
// handled the call at the given physical address.
extern int (*g_psx_bios_hle_hook)(CPUState *cpu, uint32_t phys);

void psx_bios_hle_configure(int call_hle, int boot_skip);
}
