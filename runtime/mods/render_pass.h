// Mod render passes: guest render code re-run in a transaction whose stores
// go to a view of memory instead of the live machine.
#pragma once
#include "core/bus/psx_mod_memory.h"

#include <stdint.h>

extern "C" {
extern uint64_t g_render_pass_device_read_faults;

int psx_mod_host_output_scope(void);
// 1 when a register read may go ahead: always outside a render pass, and for
// registers other than the serial ports, the CD-ROM, the MDEC and the SPU.
// A refused read is counted as a device-read fault (the first four printed).
int render_pass_mmio_read_allowed(uint32_t phys, uint32_t size);
int render_pass_store_to(const RenderPassStoreView *view, uint32_t address, uint32_t value, uint32_t size);
}
