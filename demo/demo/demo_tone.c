/*
 * The demo's tone: a sine of 28 samples per period in two ADPCM blocks,
 * uploaded into sound RAM by DMA channel 4 and played on voice 0 as a loop.
 * The envelope attacks at once and then decays exponentially, so the tone
 * fades out by itself within about a second while the voice stays on.
 */
#include <stdint.h>

#include "demo.h"

#define IO16(address) (*(volatile uint16_t *)(address))
#define IO32(address) (*(volatile uint32_t *)(address))
#define VOICE_REG(v, offset) IO16(0x1F801C00u + 16u * (v) + (offset))
#define MAIN_VOL_L IO16(0x1F801D80u)
#define MAIN_VOL_R IO16(0x1F801D82u)
#define KEY_ON_LO IO16(0x1F801D88u)
#define TRANSFER_ADDR IO16(0x1F801DA6u)
#define SPUCNT IO16(0x1F801DAAu)
#define DMA4_MADR IO32(0x1F8010C0u)
#define DMA4_BCR IO32(0x1F8010C4u)
#define DMA4_CHCR IO32(0x1F8010C8u)
#define DPCR IO32(0x1F8010F0u)

#define CHCR_BUSY 0x01000000u
#define CHCR_TO_DEVICE_BLOCKS 0x01000201u /* start, block mode, from RAM */
#define DPCR_CH4_ENABLE 0x00080000u
#define SPUCNT_ENABLE 0x8000u
#define SPUCNT_DMA_WRITE 0x0020u
#define DMA_WAIT_LIMIT 1000000u

#define BARRIER() __asm__ volatile("" ::: "memory")

/* Header: filter 0, shift 2; flags: the first block starts the loop, the
   second ends it and repeats. Each block is one period, the nibbles
   round(7 sin(2 pi k / 28)). */
#define SINE_PERIOD 0x20, 0x43, 0x65, 0x77, 0x67, 0x45, 0x23, 0xE0, 0xCD, 0xAB, 0x99, 0xA9, 0xCB, 0xED
static const uint8_t tone[32] __attribute__((aligned(4))) = {
    0x02, 0x04, SINE_PERIOD,
    0x02, 0x03, SINE_PERIOD,
};

static volatile uint32_t *const result = (volatile uint32_t *)DEMO_RESULT_ADDRESS;

/* 1 when channel 4 finished within the limit. */
static uint32_t __attribute__((noinline)) upload_tone(void)
{
    TRANSFER_ADDR = (uint16_t)(DEMO_TONE_ADDRESS / 8);
    BARRIER();
    DMA4_MADR = (uint32_t)tone & 0x00FFFFFFu;
    DMA4_BCR = 1u << 16 | (sizeof tone / 4);
    DMA4_CHCR = CHCR_TO_DEVICE_BLOCKS;
    for (uint32_t i = 0; i < DMA_WAIT_LIMIT; i++)
        if (!(DMA4_CHCR & CHCR_BUSY))
            return 1;
    return 0;
}

void demo_play_tone(void)
{
    result[DEMO_R_TONE] = 0;
    DPCR |= DPCR_CH4_ENABLE;
    SPUCNT = 0;
    MAIN_VOL_L = DEMO_TONE_VOLUME;
    MAIN_VOL_R = DEMO_TONE_VOLUME;
    SPUCNT = SPUCNT_ENABLE | SPUCNT_DMA_WRITE;
    if (!upload_tone())
        return;
    BARRIER();
    VOICE_REG(DEMO_TONE_VOICE, 0x0) = DEMO_TONE_VOLUME;
    VOICE_REG(DEMO_TONE_VOICE, 0x2) = DEMO_TONE_VOLUME;
    VOICE_REG(DEMO_TONE_VOICE, 0x4) = DEMO_TONE_PITCH;
    VOICE_REG(DEMO_TONE_VOICE, 0x6) = DEMO_TONE_ADDRESS / 8;
    VOICE_REG(DEMO_TONE_VOICE, 0x8) = DEMO_TONE_ADSR_LO;
    VOICE_REG(DEMO_TONE_VOICE, 0xA) = DEMO_TONE_ADSR_HI;
    KEY_ON_LO = 1u << DEMO_TONE_VOICE;
    result[DEMO_R_TONE] = 1;
}
