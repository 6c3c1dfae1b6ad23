/* Coprocessor 0 moves: values written with MTC0 to registers that change
 * nothing else (EPC and BadVaddr) read back unchanged with MFC0. */
#include "guest_test.h"

#if defined(__mips__)
static uint32_t __attribute__((noinline)) roundtrip_epc(uint32_t v)
{
    uint32_t r;
    /* In noreorder mode the assembler fills no delay slots, so the nops are written out: one lets
       the write settle, the other covers the delay of MFC0. */
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "mtc0 %1, $14\n\tnop\n\tmfc0 %0, $14\n\tnop\n\t"
                     ".set pop"
                     : "=r"(r) : "r"(v));
    return r;
}

static uint32_t __attribute__((noinline)) roundtrip_badvaddr(uint32_t v)
{
    uint32_t r;
    __asm__ volatile(".set push\n\t.set noreorder\n\t"
                     "mtc0 %1, $8\n\tnop\n\tmfc0 %0, $8\n\tnop\n\t"
                     ".set pop"
                     : "=r"(r) : "r"(v));
    return r;
}
#else
static uint32_t roundtrip_epc(uint32_t v) { return v; }
static uint32_t roundtrip_badvaddr(uint32_t v) { return v; }
#endif

uint32_t prog_cop0(uint32_t *out)
{
    uint32_t n = 0;
    out[n++] = roundtrip_epc(opaque_u32(0x80012345u));
    out[n++] = roundtrip_badvaddr(opaque_u32(0x1F801070u));
    uint32_t acc = 0;
    /* The XOR clears the low digit of each pattern, leaving i * 0x11111110; the sum wraps modulo
       2^32 to 0xDDDDDDC0. One word thus covers eight round trips. */
    for (uint32_t i = 0; i < 8; ++i)
        acc += roundtrip_epc(opaque_u32(i * 0x11111111u)) ^ i;
    out[n++] = acc;
    return n;
}
