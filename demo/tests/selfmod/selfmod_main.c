/* Driver of the selfmod programs: main(which) runs one and leaves its words
 * in the result area (count, completion marker, words). */
#include "guest_test.h"
#include "selfmod.h"

uint32_t smc_add(uint32_t a);
uint32_t smc_scale(uint32_t a);
uint32_t replaceable(uint32_t a);
uint32_t selfmod_callee(uint32_t x);
void icache_flush(void);
extern uint32_t smc_add_op[];
extern uint32_t smc_scale_op[];

typedef uint32_t (*Routine)(uint32_t);

/* A routine of the program's own, on a 4 KiB page that holds nothing else. */
static uint32_t s_bss_code[1024] __attribute__((aligned(4096)));

/* Rewrites one instruction and makes the change visible to instruction
 * fetch, as a program must on the console. */
static void patch(uint32_t *at, uint32_t word)
{
    *(volatile uint32_t *)at = word;
    icache_flush();
}

static uint32_t prog_patch(uint32_t *out)
{
    uint32_t n = 0;
    out[n++] = smc_add(opaque_u32(10));                     /* 11 */
    patch(smc_add_op, MIPS_ADDIU(MIPS_V0, MIPS_A0, 0x100));
    out[n++] = smc_add(opaque_u32(10));                     /* 0x10A */
    patch(smc_add_op, MIPS_SLL(MIPS_V0, MIPS_A0, 3));
    out[n++] = smc_add(opaque_u32(10));                     /* 80 */
    patch(smc_add_op, MIPS_SUBU(MIPS_V0, MIPS_ZERO, MIPS_A0));
    out[n++] = smc_add(opaque_u32(10));                     /* -10 */

    /* The same instruction rewritten on every pass of a loop. */
    uint32_t acc = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        patch(smc_add_op, MIPS_ADDIU(MIPS_V0, MIPS_A0, i * 7u));
        acc = acc * 31u + smc_add(opaque_u32(i));
    }
    out[n++] = acc;
    patch(smc_add_op, MIPS_ADDIU(MIPS_V0, MIPS_A0, 1));
    out[n++] = smc_add(opaque_u32(41));                     /* 42 */

    /* A routine's first instruction. */
    out[n++] = smc_scale(opaque_u32(20));                   /* 43 */
    patch(smc_scale_op, MIPS_SLL(MIPS_V0, MIPS_A0, 4));
    out[n++] = smc_scale(opaque_u32(20));                   /* 323 */
    patch(smc_scale_op, MIPS_XOR(MIPS_V0, MIPS_A0, MIPS_A0));
    out[n++] = smc_scale(opaque_u32(20));                   /* 3 */
    patch(smc_scale_op, MIPS_SLL(MIPS_V0, MIPS_A0, 1));
    out[n++] = smc_scale(opaque_u32(20));                   /* 43 again */
    return n;
}

/* Emits li rt, value. */
static uint32_t *emit_li(uint32_t *p, uint32_t rt, int32_t value)
{
    if (value >= -32768 && value < 32768) {
        *p++ = MIPS_ADDIU(rt, MIPS_ZERO, value);
    } else {
        *p++ = MIPS_LUI(rt, (uint32_t)value >> 16);
        *p++ = MIPS_ORI(rt, rt, (uint32_t)value & 0xFFFFu);
    }
    return p;
}

/* Writes v0 = ((c3 * x + c2) * x + c1) * x + c0 with x in a0, returning
 * through ra; the routine's end. */
static uint32_t *emit_polynomial(uint32_t *p, uint32_t poly)
{
    p = emit_li(p, MIPS_V0, selfmod_coefficient(poly, 3));
    for (int i = 2; i >= 0; --i) {
        *p++ = MIPS_MULT(MIPS_V0, MIPS_A0);
        *p++ = MIPS_MFLO(MIPS_V0);
        p = emit_li(p, MIPS_T0, selfmod_coefficient(poly, (uint32_t)i));
        *p++ = MIPS_ADDU(MIPS_V0, MIPS_V0, MIPS_T0);
    }
    *p++ = MIPS_JR(MIPS_RA);
    *p++ = MIPS_NOP;
    return p;
}

/* Each polynomial in turn written over the same buffer and evaluated at
 * every point. */
static uint32_t prog_generate(uint32_t *out, uint32_t *buffer)
{
    uint32_t n = 0;
    for (uint32_t poly = 0; poly < SELFMOD_POLY_COUNT; ++poly) {
        emit_polynomial(buffer, poly);
        icache_flush();
        const Routine routine = (Routine)(uintptr_t)buffer;
        for (uint32_t k = 0; k < SELFMOD_POLY_POINTS; ++k)
            out[n++] = routine((uint32_t)selfmod_point(opaque_u32(k)));
    }
    return n;
}

/* The routine of the program's text that the written code calls. */
__attribute__((noinline)) uint32_t selfmod_callee(uint32_t x)
{
    return selfmod_callee_value(x);
}

typedef uint32_t (*CallOut)(uint32_t x, Routine callee);

/* v0 = callee(a0) + 1, the callee in a1, reached by JALR at
 * SELFMOD_CALL_OUT_SITE with the return address kept on the stack. */
static void emit_call_out(uint32_t *p)
{
    *p++ = MIPS_ADDIU(MIPS_SP, MIPS_SP, -8);
    *p++ = MIPS_SW(MIPS_RA, 4, MIPS_SP);
    *p++ = MIPS_JALR(MIPS_RA, MIPS_A1);
    *p++ = MIPS_NOP;
    *p++ = MIPS_LW(MIPS_RA, 4, MIPS_SP);
    *p++ = MIPS_ADDIU(MIPS_SP, MIPS_SP, 8);
    *p++ = MIPS_JR(MIPS_RA);
    *p++ = MIPS_ADDIU(MIPS_V0, MIPS_V0, 1);
}

static uint32_t prog_call_out(uint32_t *out, uint32_t *buffer)
{
    emit_call_out(buffer);
    icache_flush();
    const CallOut routine = (CallOut)(uintptr_t)buffer;
    for (uint32_t x = 0; x < SELFMOD_CALL_OUT_CALLS; ++x)
        out[x] = routine(opaque_u32(x), selfmod_callee);
    return SELFMOD_CALL_OUT_CALLS;
}

static uint32_t prog_replaced(uint32_t *out)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < SELFMOD_REPLACED_CALLS; ++i)
        out[n++] = replaceable(opaque_u32(i));
    return n;
}

int main(int which, char **unused)
{
    volatile uint32_t *result = (volatile uint32_t *)GUEST_RESULT_ADDRESS;
    uint32_t *out = (uint32_t *)GUEST_RESULT_ADDRESS + 2;
    uint32_t n;

    (void)unused;
    result[1] = 0;
    switch (which) {
    case SELFMOD_PATCH: n = prog_patch(out); break;
    case SELFMOD_GENERATE: n = prog_generate(out, (uint32_t *)SELFMOD_CODE_BUFFER); break;
    case SELFMOD_REPLACED: n = prog_replaced(out); break;
    case SELFMOD_GENERATE_BSS: n = prog_generate(out, s_bss_code); break;
    case SELFMOD_CALL_OUT: n = prog_call_out(out, (uint32_t *)SELFMOD_CODE_BUFFER); break;
    default: n = 0xFFFFFFFFu; break;
    }
    result[0] = n;
    result[1] = GUEST_RESULT_DONE;
    return (int)n;
}
