/* The benchmark's CRC-32 kernel as a title the BIOS boots from its disc
 * (crc_title.h): its runs follow each other without end, each answer
 * printed on the TTY port. */
#include "crc_title.h"

#define TTY_PORT (*(volatile uint8_t *)0xBF802023u)

static void tty_text(const char *text)
{
    while (*text)
        TTY_PORT = (uint8_t)*text++;
}

static void tty_answer(uint32_t answer)
{
    tty_text("crc ");
    for (int shift = 28; shift >= 0; shift -= 4)
        TTY_PORT = (uint8_t)"0123456789ABCDEF"[(answer >> shift) & 0xFu];
    TTY_PORT = '\n';
}

int main(void)
{
    uint8_t *buf = (uint8_t *)BENCH_BUFFER_ADDRESS;
    bench_fill(buf, BENCH_BUFFER_BYTES, CRC_TITLE_SEED);
    for (;;) {
        uint32_t acc = 0;
        for (uint32_t pass = 0; pass < CRC_TITLE_PASSES; ++pass)
            acc = crc_title_fold(acc, bench_crc32(buf, BENCH_BUFFER_BYTES));
        tty_answer(acc);
    }
}
