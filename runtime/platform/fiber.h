// Host fibers: cooperative user-mode contexts of one host thread, each with
// its own stack. A handle is opaque; null is never a valid fiber.
//
// A thread becomes a fiber with psx_fiber_convert_thread before it switches
// anywhere (psx_fiber_switch converts it on first use). Fibers belong to the
// thread that made them and must never be switched to from another thread.
// A long jump may only target a buffer armed on the fiber that performs it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxFiberStart)(void *param);

// The fiber the calling thread now is (the current one when it already is a
// fiber); null on failure.
void *psx_fiber_convert_thread(void);
// The running fiber; null while the calling thread has not become a fiber.
void *psx_fiber_current(void);
// A new fiber that runs start(param) on a stack of at least stack_bytes
// bytes with an inaccessible guard page below it; null on failure. The
// start function must never return.
void *psx_fiber_create(size_t stack_bytes, PsxFiberStart start, void *param);
// Suspends the running fiber and resumes the given one; returns when some
// fiber switches back. Switching to the running fiber does nothing.
void psx_fiber_switch(void *fiber);
// Frees a fiber and its stack; null, and the running fiber, are ignored.
void psx_fiber_destroy(void *fiber);

#ifdef __cplusplus
}
#endif
