/*
 * Guest programs whose code changes while they run, for the interpreter
 * tests: main(which) of selfmod_main.c runs one and leaves its words in the
 * result area of guest_test.h (count, completion marker, words).
 *
 * The instruction encoders below build MIPS I words at run time (the guest)
 * and the expected values (the host test).
 */
#ifndef VELMORANT_SELFMOD_H
#define VELMORANT_SELFMOD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Patches single instructions of two routines, flushing the
     * instruction cache after each patch, and calls them. */
    SELFMOD_PATCH = 1,
    /* Writes a whole routine (a polynomial in x with coefficients known only
     * at run time) into SELFMOD_CODE_BUFFER and calls it. */
    SELFMOD_GENERATE = 2,
    /* Calls replaceable(i) for i = 0..SELFMOD_REPLACED_CALLS-1: the host
     * overwrites that routine between two runs. */
    SELFMOD_REPLACED = 3,
    /* As SELFMOD_GENERATE, into a buffer of the program's own .bss, on a
     * page of its own below the overlay region. */
    SELFMOD_GENERATE_BSS = 4,
    /* Writes into SELFMOD_CODE_BUFFER a routine that calls a routine of the
     * program's text through a register (JALR) and adds 1 to its result,
     * and calls it for x = 0..SELFMOD_CALL_OUT_CALLS-1: each word is
     * selfmod_call_out(x). */
    SELFMOD_CALL_OUT = 5,
};

/* Generated code lives here: above the region a game's text occupies. */
#define SELFMOD_CODE_BUFFER 0x80180000u
#define SELFMOD_REPLACED_CALLS 6u
/* Words the host may write over replaceable(). */
#define SELFMOD_REPLACEABLE_WORDS 8u
#define SELFMOD_CALL_OUT_CALLS 3u
/* Where in the written routine its call instruction lies. */
#define SELFMOD_CALL_OUT_SITE (SELFMOD_CODE_BUFFER + 8u)
/* The coefficients of SELFMOD_GENERATE's polynomials and the points where
 * they are evaluated. */
#define SELFMOD_POLY_COUNT 3u
#define SELFMOD_POLY_POINTS 4u

/* Register numbers. */
#define MIPS_ZERO 0u
#define MIPS_V0 2u
#define MIPS_A0 4u
#define MIPS_A1 5u
#define MIPS_T0 8u
#define MIPS_SP 29u
#define MIPS_RA 31u

#define MIPS_I(op, rs, rt, imm) \
    ((uint32_t)(op) << 26 | (uint32_t)(rs) << 21 | (uint32_t)(rt) << 16 | ((uint32_t)(imm) & 0xFFFFu))
#define MIPS_R(rs, rt, rd, sa, funct) \
    ((uint32_t)(rs) << 21 | (uint32_t)(rt) << 16 | (uint32_t)(rd) << 11 | (uint32_t)(sa) << 6 | (uint32_t)(funct))

#define MIPS_NOP 0u
#define MIPS_ADDIU(rt, rs, imm) MIPS_I(9u, rs, rt, imm)
#define MIPS_ORI(rt, rs, imm) MIPS_I(13u, rs, rt, imm)
#define MIPS_LUI(rt, imm) MIPS_I(15u, 0u, rt, imm)
#define MIPS_SLL(rd, rt, sa) MIPS_R(0u, rt, rd, sa, 0u)
#define MIPS_LW(rt, offset, base) MIPS_I(35u, base, rt, offset)
#define MIPS_SW(rt, offset, base) MIPS_I(43u, base, rt, offset)
#define MIPS_JR(rs) MIPS_R(rs, 0u, 0u, 0u, 8u)
#define MIPS_JALR(rd, rs) MIPS_R(rs, 0u, rd, 0u, 9u)
#define MIPS_MFLO(rd) MIPS_R(0u, 0u, rd, 0u, 18u)
#define MIPS_MULT(rs, rt) MIPS_R(rs, rt, 0u, 0u, 24u)
#define MIPS_ADDU(rd, rs, rt) MIPS_R(rs, rt, rd, 0u, 33u)
#define MIPS_SUBU(rd, rs, rt) MIPS_R(rs, rt, rd, 0u, 35u)
#define MIPS_XOR(rd, rs, rt) MIPS_R(rs, rt, rd, 0u, 38u)

/* The coefficients (c0, c1, c2, c3) of polynomial p and evaluation point
 * k: the same numbers on both sides. */
static inline int32_t selfmod_coefficient(uint32_t p, uint32_t i)
{
    return (int32_t)(p * 7u + i * 13u + 1u) - (int32_t)(i * p * 5u);
}

static inline int32_t selfmod_point(uint32_t k)
{
    return (int32_t)(k * 3u) - 4;
}

/* The value a polynomial routine returns, computed as it does: Horner's rule
 * in 32-bit wrap-around arithmetic. */
static inline uint32_t selfmod_polynomial(uint32_t p, int32_t x)
{
    uint32_t acc = (uint32_t)selfmod_coefficient(p, 3);
    for (int i = 2; i >= 0; --i)
        acc = acc * (uint32_t)x + (uint32_t)selfmod_coefficient(p, (uint32_t)i);
    return acc;
}

/* What SELFMOD_CALL_OUT's callee returns for x, and the words the program
 * leaves (the callee's result plus 1). */
static inline uint32_t selfmod_callee_value(uint32_t x)
{
    return x * 3u + 1u;
}

static inline uint32_t selfmod_call_out(uint32_t x)
{
    return selfmod_callee_value(x) + 1u;
}

#ifdef __cplusplus
}
#endif

#endif /* VELMORANT_SELFMOD_H */
