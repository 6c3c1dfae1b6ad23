/* Function pointers: tables in data, callbacks passed as arguments, and a
 * pointer chosen at run time. Every call is a JALR to a computed address. */
#include "guest_test.h"

typedef uint32_t (*unary_fn)(uint32_t);
typedef uint32_t (*binary_fn)(uint32_t, uint32_t);

static uint32_t __attribute__((noinline)) add3(uint32_t x) { return x + 3; }
static uint32_t __attribute__((noinline)) twice(uint32_t x) { return x * 2; }
static uint32_t __attribute__((noinline)) square(uint32_t x) { return x * x; }
static uint32_t __attribute__((noinline)) invert(uint32_t x) { return ~x; }

static uint32_t __attribute__((noinline)) op_add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t __attribute__((noinline)) op_xor(uint32_t a, uint32_t b) { return a ^ b; }
/* Unlike the sum and the XOR, this depends on the order of its operands, so a fold that took the
   values out of order would change its word. */
static uint32_t __attribute__((noinline)) op_mix(uint32_t a, uint32_t b) { return a * 33u + b; }

/* Order matters to apply_chain: starting from 7, the entries give 10, 20, 400 and then 0xFFFFFE6F. */
static const unary_fn k_unary[] = {add3, twice, square, invert};

/* A count of 0 makes no call and returns init. */
static uint32_t __attribute__((noinline)) fold(const uint32_t *values, uint32_t count, binary_fn op, uint32_t init)
{
    uint32_t acc = init;
    for (uint32_t i = 0; i < count; ++i)
        acc = op(acc, values[i]);
    return acc;
}

static uint32_t __attribute__((noinline)) apply_chain(uint32_t x, const unary_fn *chain, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        x = chain[i](x);
    return x;
}

/* Needs room for nine words in out: one from the chain, four single calls, three folds and the
   chosen call. */
uint32_t prog_fnptr(uint32_t *out)
{
    uint32_t n = 0;
    const uint32_t values[6] = {3, 1, 4, 1, 5, 9};

    out[n++] = apply_chain(opaque_u32(7), k_unary, 4);
    for (uint32_t i = 0; i < 4; ++i)
        out[n++] = k_unary[opaque_u32(i)](opaque_u32(100 + i));

    static binary_fn ops[3];
    ops[0] = op_add;
    ops[1] = op_xor;
    ops[2] = op_mix;
    /* Starting from 17, op_add folds the six values to 40 and op_xor to 26. */
    for (uint32_t i = 0; i < 3; ++i)
        out[n++] = fold(values, 6, ops[opaque_u32(i)], 17);

    /* The word tells the two apart: op_mix makes 5 * 33 + 6 = 171, op_add 11. */
    binary_fn chosen = opaque_u32(1) ? op_mix : op_add;
    out[n++] = chosen(opaque_u32(5), 6);
    return n;
}
