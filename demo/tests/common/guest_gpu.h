/*
 * The GPU and DMA ports of the test programs that draw without BIOS calls,
 * and their small helpers: a vertex word, a GP0 command word written once
 * the GPU takes commands, and a wait for a DMA channel.
 */
#ifndef VELMORANT_GUEST_GPU_H
#define VELMORANT_GUEST_GPU_H

#include <stdint.h>

#define IO(address) (*(volatile uint32_t *)(address))
#define GP0 IO(0x1F801810u)
#define GP1 IO(0x1F801814u)
#define GPUSTAT IO(0x1F801814u)
#define DMA_MADR(ch) IO(0x1F801080u + 0x10u * (ch))
#define DMA_BCR(ch) IO(0x1F801084u + 0x10u * (ch))
#define DMA_CHCR(ch) IO(0x1F801088u + 0x10u * (ch))
#define DPCR IO(0x1F8010F0u)

#define CHCR_BUSY 0x01000000u
#define STAT_READY_FOR_COMMAND (1u << 26)

/* Polls allowed before a wait counts as never ending. */
#define WAIT_LIMIT 100000u

/* Keeps the compiler from moving memory accesses across a DMA start or the
   end of its wait: the controller reads and writes this memory behind its
   back. */
#define BARRIER() __asm__ volatile("" ::: "memory")

/* A vertex (or size) word: y in the high half, x in the low. */
static inline uint32_t xy(int x, int y)
{
    return ((uint32_t)y & 0xFFFFu) << 16 | ((uint32_t)x & 0xFFFFu);
}

static inline void gp0_command(uint32_t word)
{
    uint32_t tries = 0;
    while (!(GPUSTAT & STAT_READY_FOR_COMMAND) && ++tries < WAIT_LIMIT)
        ;
    GP0 = word;
}

/* 0 when the channel finished, 1 when it was still busy after the limit. */
static uint32_t __attribute__((noinline, unused)) wait_channel(uint32_t ch)
{
    for (uint32_t i = 0; i < WAIT_LIMIT; ++i)
        if (!(DMA_CHCR(ch) & CHCR_BUSY))
            return 0;
    return 1;
}

#endif
