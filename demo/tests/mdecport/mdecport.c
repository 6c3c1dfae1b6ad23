/*
 * Drives the MDEC as the console's own test programs do, with no BIOS
 * calls:
 * - a 15-bit decode of two macroblocks written word by word through the
 *   data port, the status word logged after every word and the output read
 *   through the port whenever the status says the FIFO holds data;
 * - a 32 x 32 frame at 15 and at 24 bits the same way, then, after its last
 *   word, a wait for the FIFO to hold data and the read of what is left;
 * - the same frame at 15 bits, and monochrome blocks at 8 bits, through DMA
 *   channels 0 and 1.
 *
 * The result area (mdecport.h) receives the log, every output word read
 * and, last, the completion marker.
 */

#include <stdint.h>

#include "mdecport.h"

#define IO32(address) (*(volatile uint32_t *)(address))
#define MDEC_DATA IO32(0x1F801820u)
#define MDEC_CTRL IO32(0x1F801824u)
#define DMA_MADR(ch) IO32(0x1F801080u + 16u * (ch))
#define DMA_BCR(ch) IO32(0x1F801084u + 16u * (ch))
#define DMA_CHCR(ch) IO32(0x1F801088u + 16u * (ch))
#define DPCR IO32(0x1F8010F0u)

#define STATUS_OUT_EMPTY 0x80000000u
#define CHCR_BUSY 0x01000000u
#define DECODE 0x20000000u
#define DEPTH(d) ((uint32_t)(d) << 27)

/* Polls allowed before a wait counts as never ending. */
#define WAIT_LIMIT 1000000u

#define BARRIER() __asm__ volatile("" ::: "memory")

static uint16_t s_stream[MDECPORT_MAX_HALFWORDS] __attribute__((aligned(4)));

static uint32_t word_at(uint32_t i)
{
    return s_stream[2 * i] | (uint32_t)s_stream[2 * i + 1] << 16;
}

static void upload_tables(void)
{
    MDEC_DATA = 0x40000001u;
    for (uint32_t i = 0; i < 128; i += 4) {
        uint32_t w = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            const uint32_t n = i + b;
            w |= (uint32_t)(n < 64 ? mdecport_quant[n] : mdecport_quant[n - 64] + 3u) << (8 * b);
        }
        MDEC_DATA = w;
    }
    MDEC_DATA = 0x60000000u;
    for (uint32_t i = 0; i < 64; i += 2)
        MDEC_DATA = (uint16_t)mdecport_scale[i] | (uint32_t)(uint16_t)mdecport_scale[i + 1] << 16;
}

/* Reads through the data port while the status says the FIFO holds data,
   at most `room` words; returns how many. */
static uint32_t drain(volatile uint32_t *out, uint32_t room)
{
    uint32_t n = 0;
    while (n < room && !(MDEC_CTRL & STATUS_OUT_EMPTY))
        out[n++] = MDEC_DATA;
    return n;
}

/* 0 when the FIFO came to hold data, 1 on a timeout. */
static uint32_t __attribute__((noinline)) wait_output(void)
{
    for (uint32_t i = 0; i < WAIT_LIMIT; ++i)
        if (!(MDEC_CTRL & STATUS_OUT_EMPTY))
            return 0;
    return 1;
}

static void stepped_decode(volatile uint32_t *result)
{
    const uint32_t words = mdecport_stream(s_stream, MDECPORT_STEP_SEED, 6 * MDECPORT_STEP_MACROBLOCKS) / 2;
    volatile uint32_t *log = result + MDECPORT_R_STEP_LOG;
    volatile uint32_t *out = result + MDECPORT_R_STEP_OUT;
    uint32_t got = 0;
    MDEC_DATA = DECODE | DEPTH(3) | words;
    for (uint32_t i = 0; i < words; ++i) {
        MDEC_DATA = word_at(i);
        log[2 * i] = MDEC_CTRL;
        const uint32_t n = drain(out + got, MDECPORT_STEP_MACROBLOCKS * 128 - got);
        log[2 * i + 1] = n;
        got += n;
    }
}

/* A frame through the data port: the output taken as it comes while the
   words go in; after the last word, a wait for the last macroblock.
   Returns 1 when that wait never ended. */
static uint32_t frame_through_port(volatile uint32_t *out, uint32_t depth, uint32_t frame_words)
{
    const uint32_t words = mdecport_stream(s_stream, MDECPORT_FRAME_SEED, 6 * MDECPORT_FRAME_MACROBLOCKS) / 2;
    uint32_t got = 0;
    MDEC_DATA = DECODE | DEPTH(depth) | words;
    for (uint32_t i = 0; i + 1 < words; ++i) {
        MDEC_DATA = word_at(i);
        got += drain(out + got, frame_words - got);
    }
    MDEC_DATA = word_at(words - 1);
    const uint32_t timeout = wait_output();
    got += drain(out + got, frame_words - got);
    return timeout || got != frame_words;
}

/* 0 when channel `ch` finished, 1 when it was still busy after the limit. */
static uint32_t __attribute__((noinline)) wait_dma(uint32_t ch)
{
    for (uint32_t i = 0; i < WAIT_LIMIT; ++i)
        if (!(DMA_CHCR(ch) & CHCR_BUSY))
            return 0;
    return 1;
}

/* `blocks` blocks decoded at `depth` through DMA channels 0 and 1, the
   parameters padded to whole 32-word blocks; `out_words` words back. */
static uint32_t decode_by_dma(volatile uint32_t *out, uint32_t depth, uint32_t seed, uint32_t blocks,
                              uint32_t out_words)
{
    uint32_t halfwords = mdecport_stream(s_stream, seed, blocks);
    while (halfwords % 64u)
        s_stream[halfwords++] = 0xFE00u;
    const uint32_t words = halfwords / 2;
    MDEC_DATA = DECODE | DEPTH(depth) | words;
    BARRIER();
    DMA_MADR(1) = (uint32_t)out & 0x00FFFFFFu;
    DMA_BCR(1) = (out_words / 32u) << 16 | 32u;
    DMA_CHCR(1) = 0x01000200u;
    DMA_MADR(0) = (uint32_t)s_stream & 0x00FFFFFFu;
    DMA_BCR(0) = (words / 32u) << 16 | 32u;
    DMA_CHCR(0) = 0x01000201u;
    const uint32_t timeout = wait_dma(0) | wait_dma(1);
    BARRIER();
    return timeout;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)MDECPORT_RESULT_ADDRESS;
    uint32_t timeouts = 0;

    result[MDECPORT_R_DONE] = 0;
    result[MDECPORT_R_MAGIC] = MDECPORT_MAGIC;
    for (uint32_t i = MDECPORT_R_TIMEOUTS; i < MDECPORT_R_END; ++i)
        result[i] = 0;

    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u; /* both DMA requests on */
    upload_tables();

    stepped_decode(result);
    timeouts |= frame_through_port(result + MDECPORT_R_FRAME15, 3, MDECPORT_FRAME_MACROBLOCKS * 128);
    timeouts |= frame_through_port(result + MDECPORT_R_FRAME24, 2, MDECPORT_FRAME_MACROBLOCKS * 192) << 1;

    DPCR |= 0x00000088u; /* enable channels 0 and 1 */
    timeouts |= decode_by_dma(result + MDECPORT_R_DMA15, 3, MDECPORT_FRAME_SEED, 6 * MDECPORT_FRAME_MACROBLOCKS,
                              MDECPORT_FRAME_MACROBLOCKS * 128) << 2;
    timeouts |= decode_by_dma(result + MDECPORT_R_MONO8, 1, MDECPORT_MONO_SEED, MDECPORT_MONO_BLOCKS,
                              MDECPORT_MONO_BLOCKS * 16) << 3;

    result[MDECPORT_R_TIMEOUTS] = timeouts;
    result[MDECPORT_R_DONE] = MDECPORT_DONE;
    return 0;
}
