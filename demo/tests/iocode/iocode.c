/* Code run from I/O registers: the console fetches instructions from the
 * SPU's registers, DMA channel 0's and the DMA control registers as a data
 * read reads them. The program stores a few instruction words there, calls
 * them and puts the registers back; each call returns a1 + a2, the one in
 * the DMA control registers through the routine a0 names. The host build
 * adds the two itself. */
#include "guest_test.h"

#define ADDU_V0_A1_A2 0x00A61021u /* bits 24-31 clear, as a DMA address keeps them */
#define JR_RA 0x03E00008u
#define JR_A0 0x00800008u
#define NOP 0x00000000u

typedef uint32_t (*IoCode)(uint32_t (*land)(uint32_t, uint32_t, uint32_t), uint32_t a, uint32_t b);

static uint32_t __attribute__((noinline)) land(uint32_t unused, uint32_t a, uint32_t b)
{
    (void)unused;
    return a + b;
}

#if defined(__mips__)
#define IO32(a) (*(volatile uint32_t *)(a))

/* Voice 1's volumes, pitch with start address, and ADSR: six 16-bit
 * registers that keep what is written, as three words (uncached). */
static const uint32_t kSpuCode = 0xBF801C10u;
/* DMA channel 0's address, block and control words (through KUSEG). */
static const uint32_t kDmaChannel0 = 0x1F801080u;
/* DPCR and DICR (uncached). */
static const uint32_t kDmaControl = 0xBF8010F0u;

static uint32_t spu_code(uint32_t a, uint32_t b)
{
    volatile uint16_t *regs = (volatile uint16_t *)kSpuCode;
    uint16_t saved[6];
    static const uint32_t code[3] = {ADDU_V0_A1_A2, JR_RA, NOP};
    for (uint32_t i = 0; i < 6; ++i)
        saved[i] = regs[i];
    for (uint32_t i = 0; i < 3; ++i) {
        regs[2 * i] = (uint16_t)code[i];
        regs[2 * i + 1] = (uint16_t)(code[i] >> 16);
    }
    const uint32_t r = ((IoCode)kSpuCode)(land, a, b);
    for (uint32_t i = 0; i < 6; ++i)
        regs[i] = saved[i];
    return r;
}

static uint32_t dma_channel_code(uint32_t a, uint32_t b)
{
    const uint32_t madr = IO32(kDmaChannel0), bcr = IO32(kDmaChannel0 + 4);
    IO32(kDmaChannel0) = ADDU_V0_A1_A2;
    IO32(kDmaChannel0 + 4) = JR_RA;
    IO32(kDmaChannel0 + 8) = NOP;
    const uint32_t r = ((IoCode)kDmaChannel0)(land, a, b);
    IO32(kDmaChannel0) = madr;
    IO32(kDmaChannel0 + 4) = bcr;
    return r;
}

static uint32_t dma_control_code(uint32_t a, uint32_t b)
{
    const uint32_t dpcr = IO32(kDmaControl), dicr = IO32(kDmaControl + 4) & 0x00FFFFFFu;
    IO32(kDmaControl) = JR_A0;
    IO32(kDmaControl + 4) = NOP;
    const uint32_t r = ((IoCode)kDmaControl)(land, a, b);
    IO32(kDmaControl) = dpcr;
    IO32(kDmaControl + 4) = dicr;
    return r;
}
#else
static uint32_t spu_code(uint32_t a, uint32_t b) { return land(0, a, b); }
static uint32_t dma_channel_code(uint32_t a, uint32_t b) { return land(0, a, b); }
static uint32_t dma_control_code(uint32_t a, uint32_t b) { return land(0, a, b); }
#endif

uint32_t prog_iocode(uint32_t *out)
{
    uint32_t n = 0;
    for (uint32_t k = 1; k <= 3; ++k) {
        const uint32_t a = opaque_u32(k * 0x1111u), b = opaque_u32(k * 7u);
        out[n++] = spu_code(a, b);
        out[n++] = dma_channel_code(a, b);
        out[n++] = dma_control_code(a, b);
    }
    return n;
}
