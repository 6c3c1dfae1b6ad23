// RAM code tracking. For now only the boot reset and the store notes exist;
// nothing is tracked yet, so every note is accepted and ignored.
#include "core/code_tracking.h"

extern "C" {
uint32_t g_dirty_ram_code_gen = 0;

void dirty_ram_reset_for_boot(void)
{
    ++g_dirty_ram_code_gen;
}

void psx_kernel_bless_reset_for_boot(void) {}

void dirty_ram_mark_kernel_write(uint32_t) {}
void text_guard_note_write(uint32_t, uint32_t, uint32_t) {}
void overlay_watch_note_write(uint32_t, uint32_t) {}
}
