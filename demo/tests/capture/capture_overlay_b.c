/* Overlay B: linked to run from 0x80100000, where the capture program loads
 * it by CD-ROM DMA over overlay A. */
#include <stdint.h>

uint32_t overlay_b(uint32_t seed, uint32_t rounds)
{
    uint32_t acc = seed ^ 0x5A5A5A5Au;
    for (uint32_t n = 0; n < rounds; ++n)
        acc = (acc << 3 | acc >> 29) + n;
    return acc;
}
