// Lockstep verifier. No recording or replay is implemented yet: the mode
// stays off, reads pass their value through and replays read nothing.
#include "lockstep.h"
#include "psx_cpu.h"
#include "core/exec/exec_state.h"

extern "C" {
uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value)
{
    return g_ls_mode == 2 ? 0 : value;
}

void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
void ls_note_exception_entry(void) {}

void ls_suppress_begin(void)
{
    ++g_ls_suppress_record;
}

void ls_suppress_end(void)
{
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}
}
