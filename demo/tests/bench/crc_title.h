/* The CRC-32 title: it fills the benchmark's buffer (bench.h) from
 * CRC_TITLE_SEED, then runs CRC_TITLE_PASSES CRC-32 passes over it again
 * and again, printing each run's answer on the guest's TTY as a line
 * "crc XXXXXXXX" (eight hex digits). */
#ifndef VELMORANT_CRC_TITLE_H
#define VELMORANT_CRC_TITLE_H

#include "bench.h"

#define CRC_TITLE_PASSES 32u
/* The seed of the fill: the benchmark harness's own. */
#define CRC_TITLE_SEED 0x1234567u

/* The answer of one run: each pass's CRC-32 folded into the answer so far,
 * so that no pass can be left out. */
static inline uint32_t crc_title_fold(uint32_t acc, uint32_t crc)
{
    return acc * 33u ^ crc;
}

#endif /* VELMORANT_CRC_TITLE_H */
