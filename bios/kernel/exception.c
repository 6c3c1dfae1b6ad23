/*
 * Exception service: interrupts (the controller read at a vertical blank,
 * the hook chains and the kernel's own root-counter and vertical-blank
 * events), the ChangeThread system call and the exits from an exception.
 */
#include "kernel.h"

#define EXC_INTERRUPT   0
#define EXC_SYSCALL     8

/* Interrupt lines the kernel turns into events when nothing else has
   acknowledged them: vertical blank (line 0) and root counters 0-2
   (lines 4-6). */
#define LINE_VBLANK     0x01
#define LINES_RCNT      0x70

/* Root counters 0-3 (3: the vertical blank) whose interrupt the kernel
   acknowledges after delivering its event, one bit each (C0:0A). A program
   that serves the lines itself clears them. */
static uint32_t rcnt_clear = 0xF;

/* Where an interrupt leaves once served: 0 means ReturnFromException,
   otherwise longjmp to this buffer (B0:19 SetCustomExitFromException). */
static struct jmpbuf *custom_exit;

void SetDefaultExitFromException(void)
{
    custom_exit = 0;
}

void SetCustomExitFromException(struct jmpbuf *exit)
{
    custom_exit = exit;
}

static struct intr_chain *chains(void)
{
    return (struct intr_chain *)KWORD(KW_INTR_CHAINS);
}

/* C0:02: adds a hook at the head of the chain of the given priority
   (0 runs first, 3 last). */
int SysEnqIntRP(uint32_t priority, struct intr_hook *hook)
{
    if (priority >= INTR_PRIORITIES || !hook)
        return 0;
    struct intr_chain *chain = &chains()[priority];
    hook->next = chain->head;
    chain->head = hook;
    return 1;
}

/* C0:03: removes a hook from the chain of the given priority. */
int SysDeqIntRP(uint32_t priority, struct intr_hook *hook)
{
    if (priority >= INTR_PRIORITIES)
        return 0;
    struct intr_hook **link = &chains()[priority].head;
    while (*link) {
        if (*link == hook) {
            *link = hook->next;
            return 1;
        }
        link = &(*link)->next;
    }
    return 0;
}

static void run_interrupt_hooks(void)
{
    for (int priority = 0; priority < INTR_PRIORITIES; priority++) {
        struct intr_hook *hook = chains()[priority].head;
        while (hook) {
            /* A hook may remove itself, so take the next one first. */
            struct intr_hook *next = hook->next;
            if (hook->first) {
                uint32_t result = hook->first();
                if (result && hook->second)
                    hook->second(result);
            }
            hook = next;
        }
    }
}

/* C0:0A ChangeClearRCnt(counter, clear): whether the kernel acknowledges
   the interrupt of root counter 0-3 (3: the vertical blank) after its
   event. Returns the previous setting; another counter changes nothing. */
uint32_t ChangeClearRCnt(uint32_t counter, uint32_t clear)
{
    if (counter > 3)
        return 0;
    const uint32_t bit = 1u << counter;
    const uint32_t old = (rcnt_clear & bit) != 0;
    rcnt_clear = clear ? rcnt_clear | bit : rcnt_clear & ~bit;
    return old;
}

/* The interrupt line of root counter 0-3. */
static uint32_t counter_line(uint32_t counter)
{
    return counter == 3 ? LINE_VBLANK : 0x10u << counter;
}

/* Lines still pending after the hooks ran: vertical blank delivers the
   event of root counter 3, the root counters those of 0-2; each is then
   acknowledged, unless ChangeClearRCnt left that to the program, so that it
   does not interrupt again at once. */
static void serve_counter_lines(void)
{
    uint32_t pending = IO32(I_STAT) & IO32(I_MASK) & (LINE_VBLANK | LINES_RCNT);
    if (!pending)
        return;
    uint32_t acknowledge = 0;
    for (uint32_t i = 0; i < 4; i++) {
        const uint32_t n = (i + 3) & 3;     /* the vertical blank first */
        const uint32_t line = counter_line(n);
        if (!(pending & line))
            continue;
        DeliverEvent(EV_CLASS_RCNT0 + n, EV_DESC_INT);
        if (rcnt_clear & (1u << n))
            acknowledge |= line;
    }
    if (acknowledge)
        IO32(I_STAT) = ~acknowledge;
}

/* A0:72 CdRemove: removes the kernel's CD-ROM interrupt handlers. This
   kernel installs none (the boot polls the drive), so nothing stays behind
   that could acknowledge the drive's interrupts before the program does. */
void CdRemove(void)
{
}

/* SYSCALL 3, ChangeThread(tcb) in a1: the running thread's registers are
   already in its control block; making the new one current is enough for
   ReturnFromException to resume it. */
static void syscall_change_thread(struct tcb *caller, struct tcb *target)
{
    caller->reg[2] = kernel_switch_thread(target);
}

static void __attribute__((noreturn)) halt(void)
{
    for (;;)
        ;
}

/* A0:40, the default for an exception nobody serves: report it and stop. */
void SystemErrorUnresolvedException(void)
{
    const struct tcb *tcb = (const struct tcb *)KWORD(KWORD(KW_PROCESS));
    printf("kernel: unresolved exception %u at %08x (cause %08x)\n",
           (tcb->cause >> 2) & 0x1F, tcb->epc, tcb->cause);
    halt();
}

/* An exception the kernel does not serve goes to A0:40 through the A0 table,
   where programs hook it to report and recover. A hook that returns resumes
   the thread from its control block, so it may set the resume address
   there first. */
static void unresolved_exception(void)
{
    void (*const call)(void) = (void (*)(void))KWORD(A0_TABLE + 4 * 0x40);
    call();
}

/*
 * Called by the exception handler with the interrupted thread's registers
 * saved in its control block. Returning resumes the current thread through
 * ReturnFromException.
 */
void kernel_exception(struct tcb *tcb)
{
    uint32_t code = (tcb->cause >> 2) & 0x1F;

    if (code == EXC_INTERRUPT) {
        pad_vblank();
        run_interrupt_hooks();
        serve_counter_lines();
        if (custom_exit)
            longjmp(custom_exit, 1);
        return;
    }

    if (code == EXC_SYSCALL) {
        /* Resume after the SYSCALL. Numbers 0-2 never get here (the
           handler serves them first); unknown numbers do nothing. */
        tcb->epc += 4;
        if (tcb->reg[4] == 3)
            syscall_change_thread(tcb, (struct tcb *)tcb->reg[5]);
        return;
    }

    unresolved_exception();
}

/* Reached through an empty or out-of-range entry of a call table. */
int kernel_unknown_call(uint32_t table, uint32_t function)
{
    printf("kernel: %02X:%02X is not provided\n", table, function);
    return 0;
}
