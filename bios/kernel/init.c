/*
 * Kernel start-up and the three call tables.
 *
 * Called once by the boot code right after it has copied the kernel window
 * into RAM: the window's data and zero-filled variables are therefore fresh
 * and only the words outside the window need setting here.
 */
#include "kernel.h"

#define FN(f) ((void *)(f))

/* A0 calls: the C library. Copied to 0x200 by kernel_init, where programs
   expect the table (there is no call that returns its address). */
static void *const a0_table_image[A0_TABLE_ENTRIES] = {
    [0x13] = FN(setjmp),
    [0x14] = FN(longjmp),
    [0x15] = FN(strcat),
    [0x16] = FN(strncat),
    [0x17] = FN(strcmp),
    [0x18] = FN(strncmp),
    [0x19] = FN(strcpy),
    [0x1A] = FN(strncpy),
    [0x1B] = FN(strlen),
    [0x1C] = FN(strchr),        /* index */
    [0x1D] = FN(strrchr),       /* rindex */
    [0x1E] = FN(strchr),
    [0x1F] = FN(strrchr),
    [0x25] = FN(toupper),
    [0x26] = FN(tolower),
    [0x27] = FN(bcopy),
    [0x28] = FN(bzero),
    [0x29] = FN(bcmp),
    [0x2A] = FN(memcpy),
    [0x2B] = FN(memset),
    [0x2C] = FN(memmove),
    [0x2D] = FN(memcmp),
    [0x2E] = FN(memchr),
    [0x3C] = FN(putchar),
    [0x3E] = FN(puts),
    [0x3F] = FN(printf),
    [0x40] = FN(SystemErrorUnresolvedException),
    [0x44] = FN(FlushCache),
    [0x72] = FN(CdRemove),
    [0xAB] = FN(card_info),
    [0xAC] = FN(card_load),
};

/* B0 calls: events, threads, controllers, exception exits, memory cards and
   console output. */
void *b0_table[B0_TABLE_ENTRIES] = {
    [0x07] = FN(DeliverEvent),
    [0x08] = FN(OpenEvent),
    [0x09] = FN(CloseEvent),
    [0x0A] = FN(WaitEvent),
    [0x0B] = FN(TestEvent),
    [0x0C] = FN(EnableEvent),
    [0x0D] = FN(DisableEvent),
    [0x0E] = FN(OpenThread),
    [0x0F] = FN(CloseThread),
    [0x10] = FN(ChangeThread),
    [0x12] = FN(InitPad),
    [0x13] = FN(StartPad),
    [0x14] = FN(StopPad),
    [0x15] = FN(OutdatedPadInitAndStart),
    [0x16] = FN(OutdatedPadGetButtons),
    [0x17] = FN(ReturnFromException),
    [0x18] = FN(SetDefaultExitFromException),
    [0x19] = FN(SetCustomExitFromException),
    [0x20] = FN(UnDeliverEvent),
    [0x3D] = FN(putchar),
    [0x3F] = FN(puts),
    [0x4A] = FN(InitCard),
    [0x4B] = FN(StartCard),
    [0x4C] = FN(StopCard),
    [0x4D] = FN(card_info_subfunc),
    [0x4E] = FN(card_write),
    [0x4F] = FN(card_read),
    [0x50] = FN(card_allow_new),
    [0x56] = FN(GetC0Table),
    [0x57] = FN(GetB0Table),
    [0x5B] = FN(ChangeClearPad),
    [0x5C] = FN(card_status),
    [0x5D] = FN(card_status),   /* _card_wait */
};

/* C0 calls: the interrupt hook chains and the root counters' acknowledge. */
void *c0_table[C0_TABLE_ENTRIES] = {
    [0x02] = FN(SysEnqIntRP),
    [0x03] = FN(SysDeqIntRP),
    [0x0A] = FN(ChangeClearRCnt),
};

/* The kernel's tables, reached by programs through the kernel words. */
static struct intr_chain intr_chains[INTR_PRIORITIES];
static struct tcb *process_block[1];    /* first word: the current TCB */
static struct tcb threads[KERNEL_THREADS];
static struct evcb events[KERNEL_EVENTS];

void *GetB0Table(void)
{
    return b0_table;
}

void *GetC0Table(void)
{
    return c0_table;
}

static void install_vector(uint32_t address, const uint32_t *template)
{
    volatile uint32_t *dst = (volatile uint32_t *)(0x80000000u | address);
    for (int i = 0; i < 4; i++)
        dst[i] = template[i];
}

void kernel_init(void)
{
    volatile uint32_t *a0_table = (volatile uint32_t *)(0x80000000u | A0_TABLE);
    for (int i = 0; i < A0_TABLE_ENTRIES; i++)
        a0_table[i] = (uint32_t)a0_table_image[i];

    KWORD(KW_INTR_CHAINS) = (uint32_t)intr_chains;
    KWORD(KW_INTR_CHAINS_SIZE) = sizeof intr_chains;
    KWORD(KW_PROCESS) = (uint32_t)process_block;
    KWORD(KW_PROCESS_SIZE) = sizeof process_block;
    KWORD(KW_THREADS) = (uint32_t)threads;
    KWORD(KW_THREADS_SIZE) = sizeof threads;
    KWORD(KW_EVENTS) = (uint32_t)events;
    KWORD(KW_EVENTS_SIZE) = sizeof events;

    /* The code that booted becomes thread 0, the only one running. */
    for (int i = 0; i < KERNEL_THREADS; i++)
        threads[i].status = i == 0 ? TCB_IN_USE : TCB_FREE;
    process_block[0] = &threads[0];

    /* No interrupt source enabled, nothing pending. */
    IO32(I_MASK) = 0;
    IO32(I_STAT) = 0;

    install_vector(0x80, vector_template_exception);
    install_vector(0xA0, vector_template_a0);
    install_vector(0xB0, vector_template_b0);
    install_vector(0xC0, vector_template_c0);
}
