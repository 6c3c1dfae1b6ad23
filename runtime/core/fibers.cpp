// Guest threads on host fibers. No guest thread runs on a fiber yet: every
// guest thread runs on the main thread's own context.
#include "core/fibers.h"

extern "C" {
void *psx_fiber_current(void)
{
    return nullptr;
}

void psx_fiber_switch(void *) {}
}
