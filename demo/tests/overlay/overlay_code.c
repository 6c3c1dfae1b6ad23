/* Overlay code: routines linked to run from 0x80100000, where a program
 * copies them into RAM at run time before calling them. overlay_mix is the
 * CPU-bound routine (shifts, multiplies, a table on the stack, a call to a
 * helper of the overlay); overlay_scale is a second entry. */
#include <stdint.h>

#define NOINLINE __attribute__((noinline))

NOINLINE uint32_t overlay_scale(uint32_t x, uint32_t k)
{
    uint32_t r = x * k + (x >> 3);
    if ((int32_t)r < 0)
        r = ~r;
    return r ^ (k << 7);
}

uint32_t overlay_mix(uint32_t seed, uint32_t rounds)
{
    uint32_t table[16];
    for (uint32_t i = 0; i < 16; ++i)
        table[i] = seed * (i + 1) + 0x9E3779B9u * i;
    uint32_t acc = seed;
    for (uint32_t n = 0; n < rounds; ++n) {
        uint32_t *slot = &table[acc & 15];
        acc = (acc << 5 | acc >> 27) ^ *slot;
        *slot += acc;
        if (acc & 1)
            acc = overlay_scale(acc, n | 1);
        else
            acc += (uint16_t)(acc >> 16) * (int16_t)n;
    }
    for (uint32_t i = 0; i < 16; ++i)
        acc ^= table[i] >> (i & 7);
    return acc;
}
