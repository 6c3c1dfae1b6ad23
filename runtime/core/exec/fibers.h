// Guest threads: the ChangeThread service, which switches the kernel's
// current thread control block either by an escape to the scheduler loop
// or between host fibers, one per guest thread.
#pragma once

#include "psx_cpu.h"
#include "platform/fiber.h"

#include <stddef.h>

extern "C" {

#define PSX_HOST_THREAD_MAX 32u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u

// A guest thread that has run on a host fiber. Records are never shrunk.
typedef struct PsxHostThread {
    uint32_t tcb;       // guest thread control block
    void *fiber;        // null when none
    void *return_fiber; // where this thread's dispatch goes when it ends
    uint32_t return_tcb;
    CPUState *cpu;
    uint32_t in_use;
    uint32_t owns_fiber; // made here (may be deleted); 0 for the main fiber
    uint32_t finished;   // dispatch ended or thread freed: never resume the fiber
} PsxHostThread;

// ChangeThread (SYSCALL a0 = 3, a1 = the new block). 0: the caller goes on
// after its SYSCALL with pc 0; 1: the caller returns to its dispatcher,
// which continues at pc. A switch through the scheduler loop never returns.
int psx_change_thread(CPUState *cpu);

// The status word of a valid thread control block, 0 for any other address.
uint32_t psx_tcb_state(CPUState *cpu, uint32_t tcb);

// The first record in use for tcb, or null.
PsxHostThread *psx_find_host_thread(uint32_t tcb);
// The first free record, zeroed and taken; fatal when all are in use.
PsxHostThread *psx_alloc_host_thread(void);
// Stack size of a thread fiber (PSX_FIBER_STACK_KB, read once).
size_t psx_host_thread_stack_bytes(void);
// Forgets every record and deletes the fibers made here, except the
// running one (a new guest session, and tests). The thread stays a fiber.
void psx_host_threads_reset(void);
}
