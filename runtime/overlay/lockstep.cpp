// Lockstep verifier. No recording or replay is implemented yet: the mode
// stays off, reads pass their value through and replays read nothing.
#include "lockstep.h"
#include "psx_cpu.h"

extern "C" {
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value)
{
    return g_ls_mode == 2 ? 0 : value;
}

void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
void ls_note_exception_entry(void) {}
}
