// Guest threads on host fibers: the fiber handles the core compares.
#pragma once

extern "C" {
// The host fiber running now (null: the main thread's own context, before
// any guest thread runs on a fiber).
void *psx_fiber_current(void);
// Switches to another fiber.
void psx_fiber_switch(void *fiber);
}
