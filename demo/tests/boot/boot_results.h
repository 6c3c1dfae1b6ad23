/*
 * Result words of the boot test program (boot.c), which the built-in BIOS
 * boots and hands over to: shared by the program and the host test that
 * reads them back from RAM.
 *
 * Word 0 holds the number of words written, word 1 the completion marker
 * (written last); the named words follow.
 */
#ifndef VELMORANT_BOOT_RESULTS_H
#define VELMORANT_BOOT_RESULTS_H

#define BOOT_RESULT_ADDRESS 0x801F0000u
#define BOOT_RESULT_DONE 0x600DC0DEu

enum {
    BOOT_R_COUNT = 0,
    BOOT_R_DONE,
    /* Kernel calls of the A0 table. */
    BOOT_R_PRINTF,          /* printf's result: characters written */
    BOOT_R_STRLEN,          /* strlen("velmorant") */
    BOOT_R_MEMCMP,          /* memcmp of a memcpy'd copy: 0 */
    BOOT_R_MEMCPY_RET,      /* memcpy returned its destination: 1 */
    BOOT_R_STRCMP,          /* strcmp("abc", "abd") < 0: 1 */
    BOOT_R_TOUPPER,         /* toupper('q') */
    BOOT_R_MEMSET,          /* a word after memset(0x5A) */
    BOOT_R_STRCHR,          /* offset of 'm' in "velmorant" */
    BOOT_R_SETJMP_FIRST,    /* setjmp's direct returns: 1 */
    BOOT_R_LONGJMP_VALUE,   /* setjmp's value after longjmp(buf, 7) */
    /* Events delivered by the program itself. */
    BOOT_R_EVENT_OPEN_OK,   /* both OpenEvent handles well-formed: 1 */
    BOOT_R_TEST_BEFORE,     /* TestEvent before delivery: 0 */
    BOOT_R_TEST_AFTER,      /* after DeliverEvent: 1 */
    BOOT_R_TEST_AGAIN,      /* once more: 0 */
    BOOT_R_CALLBACKS,       /* handler calls of the call-mode event: 1 */
    BOOT_R_UNDELIVERED,     /* TestEvent after UnDeliverEvent: 0 */
    BOOT_R_DISABLED,        /* TestEvent of a disabled event after delivery: 0 */
    BOOT_R_CLOSED,          /* CloseEvent results: 2 */
    /* Interrupts through the kernel's handler. */
    BOOT_R_ENQ,             /* SysEnqIntRP: 1 */
    BOOT_R_VBLANK_WAITS,    /* successful WaitEvent of the vblank event: 3 */
    BOOT_R_HOOK_CALLS,      /* calls of the interrupt hook */
    BOOT_R_TIMER_CALLBACKS, /* root counter 2 event handler calls */
    BOOT_R_VBLANK_LEFT,     /* TestEvent of the vblank event after masking: 0 or 1 */
    BOOT_R_DEQ,             /* SysDeqIntRP: 1 */
    BOOT_R_CRITICAL,        /* EnterCriticalSection after the run: 1 (were enabled) */
    /* Threads. */
    BOOT_R_THREAD_HANDLE,   /* OpenThread: 0xFF000001 */
    BOOT_R_CHANGES,         /* sum of ChangeThread results in main: 3 */
    BOOT_R_LOG_COUNT,       /* entries in the log: 6 */
    BOOT_R_LOG,             /* 0xA0, 0xB0, 0xA1, 0xB1, 0xA2, 0xB2 */
    BOOT_R_LOG_END = BOOT_R_LOG + 8,
    BOOT_R_THREAD_SP_OK,    /* the thread ran on its own stack: 1 */
    BOOT_R_CLOSE_THREAD,    /* CloseThread: 1 */
    /* Kernel code in RAM changed: the changed bytes run, not the translation. */
    BOOT_R_B0_TABLE,        /* GetB0Table() */
    BOOT_R_B0_PATCHED,      /* GetB0Table() with its last instruction adding 4 more */
    BOOT_R_B0_RESTORED,     /* GetB0Table() after the word is put back */
    BOOT_R_WORDS
};

#endif
