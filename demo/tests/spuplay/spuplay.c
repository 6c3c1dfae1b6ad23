/*
 * Plays a tone on the SPU the way a game does, with no BIOS calls: the tone
 * uploaded into sound RAM by DMA channel 4, one voice set up and keyed on,
 * its envelope polled until the tone has ended, then the SPU stopped and the
 * voice's capture buffer read back into RAM by DMA channel 4.
 *
 * The result area (spuplay.h) receives the capture buffer, the end flags,
 * the voice's repeat address and envelope, SPUSTAT and, last, the completion
 * marker.
 */

#include <stdint.h>

#include "spuplay.h"

#define IO16(address) (*(volatile uint16_t *)(address))
#define IO32(address) (*(volatile uint32_t *)(address))
#define VOICE_REG(v, offset) IO16(0x1F801C00u + 16u * (v) + (offset))
#define MAIN_VOL_L IO16(0x1F801D80u)
#define MAIN_VOL_R IO16(0x1F801D82u)
#define KEY_ON_LO IO16(0x1F801D88u)
#define ENDX_LO IO16(0x1F801D9Cu)
#define TRANSFER_ADDR IO16(0x1F801DA6u)
#define SPUCNT IO16(0x1F801DAAu)
#define SPUSTAT IO16(0x1F801DAEu)
#define DMA4_MADR IO32(0x1F8010C0u)
#define DMA4_BCR IO32(0x1F8010C4u)
#define DMA4_CHCR IO32(0x1F8010C8u)
#define DPCR IO32(0x1F8010F0u)

#define CHCR_BUSY 0x01000000u
#define SPUCNT_ENABLE 0x8000u
#define SPUCNT_DMA_WRITE 0x0020u
#define SPUCNT_DMA_READ 0x0030u

/* Polls allowed before a wait counts as never ending. */
#define WAIT_LIMIT 1000000u

/* Keeps the compiler from moving memory accesses across a DMA start or the
   end of its wait. */
#define BARRIER() __asm__ volatile("" ::: "memory")

/* 0 when channel 4 finished, 1 when it was still busy after the limit. */
static uint32_t __attribute__((noinline)) wait_dma(void)
{
    for (uint32_t i = 0; i < WAIT_LIMIT; ++i)
        if (!(DMA4_CHCR & CHCR_BUSY))
            return 0;
    return 1;
}

/* 0 when the voice's envelope became nonzero (`nonzero`) or zero, 1 on a
   timeout. */
static uint32_t __attribute__((noinline)) wait_envelope(uint32_t nonzero)
{
    for (uint32_t i = 0; i < WAIT_LIMIT; ++i)
        if ((VOICE_REG(SPUPLAY_VOICE, 0xC) != 0) == nonzero)
            return 0;
    return 1;
}

/* Sound RAM to or from RAM: `words` words (a multiple of 8) at the transfer
   address, in blocks of 8 words. */
static uint32_t transfer(uint32_t sound_address, volatile void *ram, uint32_t words, uint32_t to_sound)
{
    TRANSFER_ADDR = (uint16_t)(sound_address / 8);
    BARRIER();
    DMA4_MADR = (uint32_t)ram & 0x00FFFFFFu;
    DMA4_BCR = (words / 8) << 16 | 8u;
    DMA4_CHCR = 0x01000200u | to_sound;
    const uint32_t timeout = wait_dma();
    BARRIER();
    return timeout;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)SPUPLAY_RESULT_ADDRESS;
    uint32_t timeouts = 0;

    result[SPUPLAY_R_DONE] = 0;
    result[SPUPLAY_R_MAGIC] = SPUPLAY_MAGIC;

    DPCR |= 0x00080000u; /* enable channel 4 */
    SPUCNT = 0;
    MAIN_VOL_L = SPUPLAY_VOLUME;
    MAIN_VOL_R = SPUPLAY_VOLUME;
    SPUCNT = SPUCNT_ENABLE | SPUCNT_DMA_WRITE;
    timeouts |= transfer(SPUPLAY_TONE_ADDRESS, (volatile void *)spuplay_tone, sizeof spuplay_tone / 4, 1);

    VOICE_REG(SPUPLAY_VOICE, 0x0) = SPUPLAY_VOLUME;
    VOICE_REG(SPUPLAY_VOICE, 0x2) = SPUPLAY_VOLUME;
    VOICE_REG(SPUPLAY_VOICE, 0x4) = SPUPLAY_PITCH;
    VOICE_REG(SPUPLAY_VOICE, 0x6) = SPUPLAY_TONE_ADDRESS / 8;
    VOICE_REG(SPUPLAY_VOICE, 0x8) = SPUPLAY_ADSR_LO;
    VOICE_REG(SPUPLAY_VOICE, 0xA) = SPUPLAY_ADSR_HI;
    VOICE_REG(SPUPLAY_VOICE, 0xE) = (SPUPLAY_TONE_ADDRESS + 16 * SPUPLAY_REPEAT_BLOCK) / 8;
    KEY_ON_LO = 1u << SPUPLAY_VOICE;

    timeouts |= wait_envelope(1) << 1;
    timeouts |= wait_envelope(0) << 2;
    SPUCNT = SPUCNT_DMA_READ; /* the SPU stops: the capture buffers stay as they are */

    result[SPUPLAY_R_ENDX] = ENDX_LO;
    result[SPUPLAY_R_REPEAT] = VOICE_REG(SPUPLAY_VOICE, 0xE);
    result[SPUPLAY_R_ENVELOPE] = VOICE_REG(SPUPLAY_VOICE, 0xC);
    result[SPUPLAY_R_SPUSTAT] = SPUSTAT;
    timeouts |= transfer(SPUPLAY_CAPTURE_BUFFER, &result[SPUPLAY_R_CAPTURE], SPUPLAY_CAPTURE_WORDS, 0) << 3;
    result[SPUPLAY_R_TIMEOUTS] = timeouts;

    result[SPUPLAY_R_DONE] = SPUPLAY_DONE;
    return 0;
}
