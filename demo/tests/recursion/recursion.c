/* Recursion: every call goes out through the dispatcher and every return
 * comes back through a resume point. */
#include "guest_test.h"

static uint32_t __attribute__((noinline)) fib(uint32_t n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

static uint32_t __attribute__((noinline)) ackermann(uint32_t m, uint32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t is_odd(uint32_t n);

static uint32_t __attribute__((noinline)) is_even(uint32_t n)
{
    return n == 0 ? 1 : is_odd(n - 1);
}

static uint32_t __attribute__((noinline)) is_odd(uint32_t n)
{
    return n == 0 ? 0 : is_even(n - 1);
}

/* Towers of Hanoi: the moves, folded into a checksum. */
static void __attribute__((noinline)) hanoi(uint32_t n, uint32_t from, uint32_t to, uint32_t via, uint32_t *state)
{
    if (n == 0)
        return;
    hanoi(n - 1, from, via, to, state);
    state[0] += 1;
    state[1] = state[1] * 7u + from * 3u + to;
    hanoi(n - 1, via, to, from, state);
}

/* Depth-first sum over an implicit binary tree, with a local array kept
 * across the recursive calls. */
static uint32_t __attribute__((noinline)) tree_sum(uint32_t node, uint32_t depth)
{
    uint32_t local[4];
    for (uint32_t i = 0; i < 4; ++i)
        local[i] = node * (i + 1);
    if (depth == 0)
        return local[0] + local[3];
    return local[1] + tree_sum(node * 2, depth - 1) + tree_sum(node * 2 + 1, depth - 1) - local[2];
}

uint32_t prog_recursion(uint32_t *out)
{
    uint32_t n = 0;
    out[n++] = fib(opaque_u32(18));
    out[n++] = ackermann(2, opaque_u32(3));
    out[n++] = is_even(opaque_u32(37));
    out[n++] = is_odd(opaque_u32(37));
    uint32_t state[2] = {0, 0};
    hanoi(opaque_u32(7), 1, 3, 2, state);
    out[n++] = state[0];
    out[n++] = state[1];
    out[n++] = tree_sum(1, opaque_u32(6));
    return n;
}
