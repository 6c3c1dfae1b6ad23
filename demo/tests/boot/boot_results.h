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
#define BOOT_TICK_PCS 8

/* A card event: class 1 HwCARD, 2 SwCARD; descriptor 1 EvSpIOE, 2 EvSpERROR,
   3 EvSpTIMOUT, 4 EvSpNEW. 0: none came; 0xFF: more than one. */
#define BOOT_CARD_EVENT(cls, desc) ((cls) << 4 | (desc))
#define BOOT_CARD_PATTERN(i) ((unsigned char)((i) * 3 + 1)) /* frame 63's bytes */

enum {
    BOOT_R_COUNT = 0,
    BOOT_R_DONE,
    /* Kernel calls of the A0 table. */
    BOOT_R_PRINTF,          /* printf's result: characters written */
    BOOT_R_PRINTF_FLAGS,    /* the same for the line of flags, widths and precisions */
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
    /* Interrupts served at the custom exit, as programs of a common SDK do. */
    BOOT_R_SDK_CLEAR_OLD,   /* ChangeClearRCnt(3, 0): 1, the kernel acknowledged */
    BOOT_R_SDK_CLEAR_AGAIN, /* ChangeClearRCnt(3, 0) once more: 0 */
    BOOT_R_SDK_CLEAR_BAD,   /* ChangeClearRCnt(4, 0): 0 */
    BOOT_R_SDK_VBLANKS,     /* vertical blanks the program's own handler saw: 3 */
    BOOT_R_SDK_TIMERS,      /* root counter 2 interrupts it saw: at least 1 */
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
    /* Controllers, read by the kernel at every vertical blank. */
    BOOT_R_OLD_PAD_START,   /* B0:15 with its type: 1 */
    BOOT_R_OLD_PAD_REFUSED, /* B0:15 with another type: 0 */
    BOOT_R_OLD_PAD_WORD,    /* B0:15's button word once no longer 0 (active low) */
    BOOT_R_OLD_PAD_GET,     /* ~B0:16 once no longer 0: the pressed buttons */
    BOOT_R_OLD_PAD_AGAIN,   /* ~word after the program cleared it and waited again */
    BOOT_R_PAD_BUF1,        /* first word of port 1's InitPad buffer */
    BOOT_R_PAD_BUF2,        /* first byte of port 2's: no pad */
    BOOT_R_PAD_FRAMES,      /* vertical blanks waited with the pads read: 2 */
    /* Memory cards: which event came, BOOT_CARD_EVENT(class, descriptor). */
    BOOT_R_CARD_INFO,       /* A0:AB of a card just inserted */
    BOOT_R_CARD_INFO_AGAIN, /* A0:AB after B0:50 */
    BOOT_R_CARD_READ,       /* B0:4F of directory frame 1 */
    BOOT_R_CARD_DIR,        /* its first word */
    BOOT_R_CARD_WRITE,      /* B0:4E of frame 63 */
    BOOT_R_CARD_BACK,       /* frame 63 read back as written: 1 */
    BOOT_R_CARD_EMPTY,      /* B0:4F from slot 2, which has no card */
    BOOT_R_CARD_REFUSED,    /* calls with a bad port or sector: 0 */
    BOOT_R_CARD_STATUS,     /* B0:5C: 1 */
    /* Exceptions the kernel does not serve, reported through a hook of
       A0:40 that resumes after each: an undefined COP0 operation, a fetch
       from an I/O register row, an undefined primary opcode, a jump to a
       misaligned address. */
    BOOT_R_UNRESOLVED_CALLS,  /* hook calls: 4 */
    BOOT_R_UNRESOLVED_CODES,  /* their ExcCodes, one per byte from the low one */
    BOOT_R_UNRESOLVED_EPCS,   /* bit i: exception i's EPC was the faulting address */
    BOOT_R_UNRESOLVED_RESUMED, /* bit i: the program went on after exception i */
    /* A root counter interrupting a computation of the program's own: the
       pcs it interrupted, as the interrupt hook finds them in EPC. */
    BOOT_R_TICK_WORK,       /* the computation's result */
    BOOT_R_TICK_COUNT,      /* interrupts during it: at least BOOT_TICK_PCS */
    BOOT_R_TICK_PCS,        /* the first BOOT_TICK_PCS interrupted pcs */
    BOOT_R_TICK_PCS_END = BOOT_R_TICK_PCS + 8,
    BOOT_R_WORDS
};

#endif
