/*
 * Test programs built twice: for the guest (translated and run on the
 * emulated console) and for the host (a native object in the test). Each
 * program writes its result words to `out` and returns how many it wrote; the
 * two builds must agree word for word.
 *
 * Only fixed-width types cross the boundary, so that the 32-bit guest and the
 * 64-bit host compute the same values.
 */
#ifndef VELMORANT_GUEST_TEST_H
#define VELMORANT_GUEST_TEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result area of the guest driver: word 0 the count, word 1 the completion
 * marker, the program's words from word 2 on. */
#define GUEST_RESULT_ADDRESS 0x801F0000u
#define GUEST_RESULT_DONE 0x600DC0DEu
#define GUEST_RESULT_MAX 256u

/* Program numbers the driver's main(which) takes. */
enum {
    GUEST_PROG_LOOPS = 1,
    GUEST_PROG_RECURSION = 2,
    GUEST_PROG_FNPTR = 3,
    GUEST_PROG_SWITCH = 4,
    GUEST_PROG_UNALIGNED = 5,
    GUEST_PROG_INT64 = 6,
    GUEST_PROG_MULDIV = 7,
    GUEST_PROG_COP0 = 8,
    GUEST_PROG_CONTRACT = 9,
    GUEST_PROG_COP2 = 10,
    GUEST_PROG_COPROCESSORS = 11,
    GUEST_PROG_IOCODE = 12,
};

uint32_t prog_loops(uint32_t *out);
uint32_t prog_recursion(uint32_t *out);
uint32_t prog_fnptr(uint32_t *out);
uint32_t prog_switch(uint32_t *out);
uint32_t prog_unaligned(uint32_t *out);
uint32_t prog_int64(uint32_t *out);
uint32_t prog_muldiv(uint32_t *out);
uint32_t prog_cop0(uint32_t *out);
uint32_t prog_contract(uint32_t *out);
uint32_t prog_cop2(uint32_t *out);
uint32_t prog_coprocessors(uint32_t *out);
uint32_t prog_iocode(uint32_t *out);

/* A value the compiler cannot see through, so that the computation it
 * feeds happens at run time rather than at compile time. */
static inline uint32_t opaque_u32(uint32_t x)
{
    __asm__ volatile("" : "+r"(x));
    return x;
}

static inline int32_t opaque_s32(int32_t x)
{
    __asm__ volatile("" : "+r"(x));
    return x;
}

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_GUEST_TEST_H */
