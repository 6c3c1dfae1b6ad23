/*
 * A program that stops for good inside an interrupt handler: it puts a
 * handler of its own behind the kernel's exception vector (LUI/ORI into k0,
 * JR k0), enables the vertical blank's interrupt, and the handler never
 * returns. The vertical blank waits for the running handler, so only the
 * host's own care keeps the window answering: its close request must still
 * end the run.
 */

#include <stdint.h>

#define TTY_PORT ((volatile uint8_t *)0x1F802023u)
#define I_MASK (*(volatile uint32_t *)0x1F801074u)
#define VECTOR ((volatile uint32_t *)0x80000080u)

static void put_text(const char *text)
{
    while (*text)
        *TTY_PORT = (uint8_t)*text++;
}

static void __attribute__((noreturn, noinline)) handler(void)
{
    put_text("stuck: in the handler for good\n");
    for (;;)
        __asm__ volatile("");
}

int main(void)
{
    const uint32_t at = (uint32_t)(uintptr_t)handler;
    put_text("stuck: taking the exception vector\n");
    VECTOR[0] = 0x3C1A0000u | (at >> 16);     /* lui k0, hi */
    VECTOR[1] = 0x375A0000u | (at & 0xFFFFu); /* ori k0, k0, lo */
    VECTOR[2] = 0x03400008u;                  /* jr k0 */
    VECTOR[3] = 0;                            /* nop */
    I_MASK |= 1u;                             /* the vertical blank */
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    sr = (sr & ~0x00400000u) | 0x401u;        /* no boot vector; IEc, IM2 */
    __asm__ volatile("mtc0 %0, $12" ::"r"(sr));
    for (;;)
        __asm__ volatile("");
}
