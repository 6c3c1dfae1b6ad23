/*
 * Smallest useful guest program: leaves a recognisable pattern in the result
 * area at 0x801F0000 so that a host-side check can tell it ran to the end,
 * and prints the five words on the TTY port as one line, for a check from
 * outside the process ("hello: 56454C4D 00000037 12345678 00000001
 * 600DC0DE").
 *
 *   word 0  magic 0x56454C4D ("VELM" read as a big-endian number)
 *   word 1  sum of 1..10 computed by a loop (55)
 *   word 2  a value read back from initialised data
 *   word 3  a .bss word after startup cleared it, plus one (1)
 *   word 4  completion marker 0x600DC0DE, written last
 */

#include <stdint.h>

#define RESULT_AREA ((volatile uint32_t *)0x801F0000u)
/* The expansion region's TTY port: each byte written is one character. */
#define TTY_PORT ((volatile uint8_t *)0x1F802023u)

static volatile uint32_t initialised = 0x12345678u;
static volatile uint32_t cleared;

/* noinline keeps a real call and loop in the output rather than a folded
   constant, so the program exercises more than stores. */
static uint32_t __attribute__((noinline)) sum_to(uint32_t n)
{
    uint32_t total = 0;
    for (volatile uint32_t i = 1; i <= n; ++i)
        total += i;
    return total;
}

static void __attribute__((noinline)) put_text(const char *text)
{
    while (*text)
        *TTY_PORT = (uint8_t)*text++;
}

static void __attribute__((noinline)) put_hex(uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4)
        *TTY_PORT = (uint8_t)digits[(value >> shift) & 15u];
}

int main(void)
{
    volatile uint32_t *result = RESULT_AREA;

    result[0] = 0x56454C4Du;
    result[1] = sum_to(10);
    result[2] = initialised;
    result[3] = cleared + 1u;
    result[4] = 0x600DC0DEu;
    put_text("hello:");
    for (int i = 0; i < 5; ++i) {
        put_text(" ");
        put_hex(result[i]);
    }
    put_text("\n");
    return 0;
}
