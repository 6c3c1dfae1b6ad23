/* CPU-bound work for the translated-code benchmark, built for the guest and
 * for the host alike: CRC-32 over a buffer (bitwise, so that loops and
 * branches dominate, and bytewise through a table, so that loads do), a
 * recursive Fibonacci (calls and returns) and a word fill and copy (stores). */
#include "bench.h"

void bench_fill(uint8_t *buf, uint32_t length, uint32_t seed)
{
    for (uint32_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        buf[i] = (uint8_t)(seed >> 24);
    }
}

uint32_t bench_crc32(const uint8_t *buf, uint32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= buf[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* Every call stays a call, in the guest's build and the host's alike: gcc
 * at -O2 otherwise inlines the recursion into itself and turns the second
 * call into a loop, leaving about one call in thirteen. noipa stops the
 * inlining, the empty asm on the sum stops the loop. Checked in the
 * disassembly of both builds (two calls, no loop) and by the guest
 * instruction counter, which sees fib(24) run 150,049 times. */
__attribute__((noipa)) uint32_t bench_fib(uint32_t n)
{
    if (n < 2)
        return n;
    uint32_t sum = bench_fib(n - 1) + bench_fib(n - 2);
    __asm__ volatile("" : "+r"(sum));
    return sum;
}

static void crc_table_build(uint32_t *table)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[n] = c;
    }
}

uint32_t bench_crc32_bytewise(const uint8_t *buf, uint32_t length, uint32_t passes, uint32_t *table)
{
    uint32_t crc = 0xFFFFFFFFu;
    crc_table_build(table);
    for (uint32_t p = 0; p < passes; ++p)
        for (uint32_t i = 0; i < length; ++i)
            crc = table[(crc ^ buf[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

uint32_t bench_stores(uint32_t *words, uint32_t count, uint32_t passes)
{
    const uint32_t half = count / 2;
    for (uint32_t p = 0; p < passes; ++p) {
        for (uint32_t i = 0; i < half; ++i)
            words[i] = p + i;
        for (uint32_t i = 0; i < half; ++i)
            words[half + i] = words[i] ^ 0x5A5A5A5Au;
    }
    return words[0] ^ words[half - 1] ^ words[count - 1];
}
