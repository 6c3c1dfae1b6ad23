// RAM code tracking: which guest RAM holds code that compiled functions may
// still run, as stores, DMA and patches change it.
#pragma once
#include <stdint.h>

extern "C" {
extern uint32_t g_dirty_ram_code_gen; // raised whenever tracked code may have changed

void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);

// Store notes from the memory bus (physical RAM address).
void dirty_ram_mark_kernel_write(uint32_t phys);
void text_guard_note_write(uint32_t phys, uint32_t value, uint32_t size);
void overlay_watch_note_write(uint32_t phys, uint32_t size);
}
