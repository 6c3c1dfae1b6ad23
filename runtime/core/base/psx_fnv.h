/*
 * The 64-bit FNV-1a fold used by the GPU state hash, packet guards and the
 * mod arena hash: h = (h ^ byte) * 0x100000001B3 from a fixed start value.
 */
#ifndef PSX_FNV_H
#define PSX_FNV_H

#include <stddef.h>
#include <stdint.h>

#define PSX_FNV64_START 0x14650FB0739D0383ull
#define PSX_FNV64_PRIME 0x100000001B3ull

static inline uint64_t psx_fnv1a64(uint64_t h, const void *data, size_t length)
{
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < length; ++i)
        h = (h ^ p[i]) * PSX_FNV64_PRIME;
    return h;
}

#endif /* PSX_FNV_H */
