/*
 * Threads (B0:0E-10).
 *
 * Thread control blocks are found through the kernel words at 0x110
 * (address) and 0x114 (size in bytes); the process block at 0x108 names the
 * current one. A handle is 0xFF000000 | index.
 */
#include "kernel.h"

/* A new thread starts with interrupts enabled once its first RFE pops this
   value, and may use the geometry coprocessor. */
#define NEW_THREAD_SR (SR_CU2 | SR_IM2 | SR_IEP)

static struct tcb *thread_table(uint32_t *count)
{
    *count = KWORD(KW_THREADS_SIZE) / sizeof(struct tcb);
    return (struct tcb *)KWORD(KW_THREADS);
}

static struct tcb *thread_of(uint32_t handle)
{
    uint32_t count;
    struct tcb *table = thread_table(&count);
    uint32_t index = handle & 0xFFFF;
    return index < count ? &table[index] : 0;
}

/* Makes `target` the current thread when it is one of the table's threads
   and in use; returns 1 then, 0 otherwise. */
int kernel_switch_thread(struct tcb *target)
{
    uint32_t count;
    struct tcb *table = thread_table(&count);
    uint32_t offset = (uint32_t)target - (uint32_t)table;
    if (offset >= count * sizeof(struct tcb) || offset % sizeof(struct tcb))
        return 0;
    if (target->status != TCB_IN_USE)
        return 0;
    *(struct tcb **)KWORD(KW_PROCESS) = target;
    return 1;
}

/* B0:0E: prepares a free thread to start at pc with the given stack and
   global pointers. Returns its handle, or -1 when none is free. */
uint32_t OpenThread(uint32_t pc, uint32_t sp, uint32_t gp)
{
    uint32_t count;
    struct tcb *table = thread_table(&count);
    for (uint32_t i = 0; i < count; i++) {
        struct tcb *t = &table[i];
        if (t->status == TCB_IN_USE)
            continue;
        for (int r = 0; r < 32; r++)
            t->reg[r] = 0;
        t->reg[28] = gp;
        t->reg[29] = sp;
        t->reg[30] = sp;
        t->epc = pc;
        t->hi = 0;
        t->lo = 0;
        t->sr = NEW_THREAD_SR;
        t->cause = 0;
        t->status = TCB_IN_USE;
        return THREAD_HANDLE | i;
    }
    return 0xFFFFFFFFu;
}

/* B0:0F */
int CloseThread(uint32_t handle)
{
    struct tcb *t = thread_of(handle);
    if (!t)
        return 0;
    t->status = TCB_FREE;
    return 1;
}

/* B0:10: runs another thread; returns 1 when this thread is resumed, 0 at
   once when the handle names no thread in use. The switch itself is the
   SYSCALL 3 (a1 = the control block), which saves this thread with its
   resume address after the SYSCALL. */
int ChangeThread(uint32_t handle)
{
    struct tcb *t = thread_of(handle);
    if (!t || t->status != TCB_IN_USE)
        return 0;
    kernel_syscall(3, (uint32_t)t);
    return 1;
}
