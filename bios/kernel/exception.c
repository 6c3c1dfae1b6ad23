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

/* Lines still pending after the hooks ran: vertical blank delivers the
   event of root counter 3, the root counters those of 0-2; each is then
   acknowledged so that it does not interrupt again at once. */
static void serve_counter_lines(void)
{
    uint32_t pending = IO32(I_STAT) & IO32(I_MASK) & (LINE_VBLANK | LINES_RCNT);
    if (!pending)
        return;
    if (pending & LINE_VBLANK)
        DeliverEvent(EV_CLASS_RCNT0 + 3, EV_DESC_INT);
    for (uint32_t n = 0; n < 3; n++) {
        if (pending & (0x10u << n))
            DeliverEvent(EV_CLASS_RCNT0 + n, EV_DESC_INT);
    }
    IO32(I_STAT) = ~pending;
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

    printf("kernel: unexpected exception %u at %08x (cause %08x)\n",
           code, tcb->epc, tcb->cause);
    halt();
}

/* Reached through an empty or out-of-range entry of a call table. */
int kernel_unknown_call(uint32_t table, uint32_t function)
{
    printf("kernel: %02X:%02X is not provided\n", table, function);
    return 0;
}
