/* Loops: counted, nested, data-dependent exits, do-while and sorting. */
#include "guest_test.h"

/* Runs loops of several shapes over inputs passed through the opaque helpers and appends their
   results to out, returning the word count. The generator fills an array that is sorted in place.
   The checksum, the end values and the later search all rely on that order. */
static uint32_t lcg(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    /* Drops the low eight bits, which repeat with short periods; the state keeps all 32. */
    return *state >> 8;
}

static uint32_t __attribute__((noinline)) collatz_steps(uint32_t n)
{
    uint32_t steps = 0;
    /* n must not be 0, which halves to itself and never reaches 1. */
    while (n != 1) {
        n = (n & 1u) ? 3u * n + 1u : n >> 1;
        ++steps;
    }
    return steps;
}

static uint32_t __attribute__((noinline)) popcount_loop(uint32_t v)
{
    uint32_t count = 0;
    do {
        count += v & 1u;
        v >>= 1;
    } while (v);
    return count;
}

uint32_t prog_loops(uint32_t *out)
{
    uint32_t n = 0;
    const uint32_t limit = opaque_u32(100);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < limit; ++i)
        sum += i * i ^ (i << 3);
    out[n++] = sum;

    /* Insertion sort of pseudo-random words, then a checksum of the order. */
    uint32_t values[24];
    uint32_t seed = opaque_u32(0xC0FFEEu);
    for (uint32_t i = 0; i < 24; ++i)
        values[i] = lcg(&seed) % 1000u;
    for (uint32_t i = 1; i < 24; ++i) {
        const uint32_t v = values[i];
        uint32_t j = i;
        /* Testing j first keeps values[-1] from being read. */
        while (j > 0 && values[j - 1] > v) {
            values[j] = values[j - 1];
            --j;
        }
        values[j] = v;
    }
    uint32_t check = 0;
    for (uint32_t i = 0; i < 24; ++i)
        check = check * 31u + values[i];
    out[n++] = check;
    out[n++] = values[0];
    out[n++] = values[23];

    out[n++] = collatz_steps(opaque_u32(27));
    out[n++] = collatz_steps(opaque_u32(97));
    /* Eight bits set in each half, so 16. */
    out[n++] = popcount_loop(opaque_u32(0xF0F0A5A5u));

    /* A search loop with an early exit. */
    uint32_t found = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 24; ++i) {
        if (values[i] > opaque_u32(500)) {
            found = i;
            break;
        }
    }
    out[n++] = found;

    /* A countdown with signed arithmetic below zero. */
    int32_t k = opaque_s32(5);
    int32_t acc = 0;
    /* k takes 5, 3, 1, -1, -3, -5, adding 20, 6, 0, 2, 12, 30: 70. */
    while (k > -7) {
        acc += k * k - k;
        k -= 2;
    }
    out[n++] = (uint32_t)acc;
    return n;
}
