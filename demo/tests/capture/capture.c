/* Overlay capture on the console: booted from its disc, the program loads
 * overlay A from the disc by CD-ROM DMA into its region and runs it, loads
 * overlay B over it and runs that, then copies overlay C into RAM with the
 * CPU and calls it many times. Each overlay is called through a pointer, so
 * the program's translated code hands every call to the dispatcher. It
 * drives the drive by polling with the interrupt mask cleared, so the
 * kernel never takes the drive's flags. */
#include "capture.h"
#include "guest_cd.h"

#include <stdint.h>

#define REG8(a) (*(volatile uint8_t *)(a))
#define IO32(a) (*(volatile uint32_t *)(a))

#define I_MASK 0xBF801074u
#define DMA_DPCR 0xBF8010F0u
#define DMA3_MADR 0xBF8010B0u
#define DMA3_BCR 0xBF8010B4u
#define DMA3_CHCR 0xBF8010B8u
#define DPCR_CH3_ENABLE 0x00008000u
#define CHCR_TO_RAM_START 0x11000000u
#define CHCR_BUSY 0x01000000u
#define SECTOR 2048u

/* PS-X EXE header fields. */
#define EXE_PC 0x10u
#define EXE_SIZE 0x1Cu

typedef uint32_t (*OverlayFn)(uint32_t a, uint32_t b);

extern const uint32_t capture_c_start[], capture_c_end[];

/* The overlays' header sectors land in a page of their own: a DMA block
   into a page of the program would send its code there to the
   interpreter. */
#define header ((volatile uint32_t *)CAPTURE_HEADER_ADDRESS)

static void mark(uint32_t what)
{
    REG8(CAPTURE_MARK_PORT) = (uint8_t)what;
}

/* One sector from the drive's buffer to `to` by DMA channel 3. */
static int take_sector(void *to)
{
    cd_select_index(0);
    REG8(CD_PORT3) = CD_REQUEST_DATA;
    IO32(DMA3_MADR) = (uint32_t)to & 0x1FFFFFFFu;
    IO32(DMA3_BCR) = 0x00010000u | (SECTOR / 4);
    IO32(DMA3_CHCR) = CHCR_TO_RAM_START;
    for (uint32_t n = 0; n < CD_WAIT_LIMIT && (IO32(DMA3_CHCR) & CHCR_BUSY); n++)
        ;
    const int done = !(IO32(DMA3_CHCR) & CHCR_BUSY);
    cd_select_index(0);
    REG8(CD_PORT3) = 0;
    return done;
}

/* count sectors from lba, the first to `first`, the others from `rest` on;
   0 on success. */
static int read_sectors(uint32_t lba, uint32_t count, void *first, uint8_t *rest)
{
    if (cd_start_reading(lba))
        return 1;
    int failed = 0;
    for (uint32_t i = 0; i < count && !failed; i++) {
        if (cd_next_irq() != IRQ_DATA_READY) {
            failed = 1;
            break;
        }
        failed = !take_sector(i == 0 ? first : rest + (i - 1) * SECTOR);
        cd_acknowledge();
    }
    cd_stop_reading();
    return failed;
}

/* Loads the overlay EXE at lba to its address: its header sector to
   `header`, its code by DMA straight into place. Its entry, or 0; *next
   is the sector after it. */
static uint32_t load_overlay(uint32_t lba, uint32_t *next)
{
    /* The header first, to learn the size. */
    if (read_sectors(lba, 1, (void *)CAPTURE_HEADER_ADDRESS, 0))
        return 0;
    const uint32_t sectors = header[EXE_SIZE / 4] / SECTOR;
    if (read_sectors(lba + 1, sectors, (void *)CAPTURE_OVERLAY_ADDRESS, (uint8_t *)CAPTURE_OVERLAY_ADDRESS + SECTOR))
        return 0;
    *next = lba + 1 + sectors;
    return header[EXE_PC / 4];
}

int main(void)
{
    volatile uint32_t *results = (volatile uint32_t *)CAPTURE_RESULT_ADDRESS;
    IO32(I_MASK) = 0;
    IO32(DMA_DPCR) |= DPCR_CH3_ENABLE;

    uint32_t next = 0;
    const uint32_t a = load_overlay(CAPTURE_FIRST_LBA, &next);
    if (!a) {
        results[CAPTURE_RESULT_WORDS] = CAPTURE_FAILED;
        mark(CAPTURE_MARK_DONE);
        return 0;
    }
    results[0] = ((OverlayFn)a)(0x12345678u, 40u);

    const uint32_t b = load_overlay(next, &next);
    mark(CAPTURE_MARK_B_LOADED);
    if (!b) {
        results[CAPTURE_RESULT_WORDS] = CAPTURE_FAILED;
        mark(CAPTURE_MARK_DONE);
        return 0;
    }
    results[1] = ((OverlayFn)b)(7u, 30u);

    volatile uint32_t *c = (volatile uint32_t *)CAPTURE_C_ADDRESS;
    for (const uint32_t *w = capture_c_start; w < capture_c_end; ++w)
        *c++ = *w;
    uint32_t x = 0;
    for (uint32_t i = 0; i < CAPTURE_C_CALLS; i++)
        x = ((OverlayFn)CAPTURE_C_ADDRESS)(x, 0);
    results[2] = x;
    results[CAPTURE_RESULT_WORDS] = CAPTURE_DONE;
    mark(CAPTURE_MARK_DONE);
    return 0;
}
