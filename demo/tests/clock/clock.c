/* Guest time on both execution paths. Booted from its disc, the program
 * marks its start, runs work that mixes loads, stores, calls, branches with
 * work in their delay slots, multiply/divide and geometry-coprocessor
 * transfers, and marks its end; its test reads the guest cycle count at
 * each mark with the program translated and with it interpreted. */
#include "clock.h"

#include <stdint.h>

#define BUFFER_BYTES 0x4000u
#define WORDS 1024u
/* Rounds of the work: several frames of guest time. */
#define CLOCK_ROUNDS 8u

static uint8_t buffer[BUFFER_BYTES];
static uint32_t table[256];
static uint32_t words[WORDS];

static void mark(uint32_t what)
{
    *(volatile uint8_t *)CLOCK_MARK_PORT = (uint8_t)what;
}

static uint32_t opaque(uint32_t x)
{
    __asm__ volatile("" : "+r"(x));
    return x;
}

static void __attribute__((noinline)) fill(uint32_t seed)
{
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i) {
        seed = seed * 1664525u + 1013904223u;
        buffer[i] = (uint8_t)(seed >> 24);
    }
}

/* Table-driven CRC-32: loads feeding the next load. */
static uint32_t __attribute__((noinline)) crc32_bytewise(void)
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < BUFFER_BYTES; ++i)
        crc = table[(crc ^ buffer[i]) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

/* A word fill and a changed copy: stores. */
static uint32_t __attribute__((noinline)) stores(uint32_t passes)
{
    const uint32_t half = WORDS / 2;
    for (uint32_t p = 0; p < passes; ++p) {
        for (uint32_t i = 0; i < half; ++i)
            words[i] = p + i;
        for (uint32_t i = 0; i < half; ++i)
            words[half + i] = words[i] ^ 0x5A5A5A5Au;
    }
    return words[0] ^ words[half - 1] ^ words[WORDS - 1];
}

/* Calls and returns. */
static uint32_t __attribute__((noipa)) fib(uint32_t n)
{
    if (n < 2)
        return n;
    uint32_t sum = fib(n - 1) + fib(n - 2);
    __asm__ volatile("" : "+r"(sum));
    return sum;
}

/* Products and quotients read back at once and a few words later. */
static uint32_t __attribute__((noinline)) muldiv(uint32_t rounds)
{
    uint32_t acc = 1;
    int32_t s = -12345;
    for (uint32_t i = 1; i <= rounds; ++i) {
        const uint32_t product = acc * (i + 0x10001u);
        const int32_t quotient = s / (int32_t)(i | 1u);
        const uint32_t remainder = acc % (i + 3u);
        acc = product + (uint32_t)quotient + remainder;
        s = (int32_t)(((int64_t)s * (int32_t)i) >> 3) - (int32_t)acc;
    }
    return acc ^ (uint32_t)s;
}

/* Geometry-coprocessor transfers and commands: registers in, a
 * perspective transform, registers and a stored word out. */
static uint32_t __attribute__((noinline)) gte(uint32_t rounds)
{
    static uint32_t vertex[2];
    uint32_t acc = 0, stored = 0;
    __asm__ volatile("ctc2 %0, $0\n\tctc2 %1, $2\n\tctc2 %2, $4\n\tctc2 %3, $7\n\tctc2 %4, $26"
                     :
                     : "r"(opaque(0x1000u)), "r"(opaque(0x1000u)), "r"(opaque(0x1000u)),
                       "r"(opaque(0x400u)), "r"(opaque(0x140u)));
    for (uint32_t i = 0; i < rounds; ++i) {
        vertex[0] = ((i & 0xFFu) << 16) | (i * 3u & 0xFFu);
        vertex[1] = 0x100u + i;
        uint32_t sxy, sz, flag;
        __asm__ volatile("lwc2 $0, 0(%3)\n\t"
                         "lwc2 $1, 4(%3)\n\t"
                         "nop\n\t"
                         "cop2 0x0180001\n\t"
                         "mfc2 %0, $14\n\t"
                         "mfc2 %1, $19\n\t"
                         "cfc2 %2, $31\n\t"
                         "swc2 $14, 0(%4)\n\t"
                         "nop"
                         : "=&r"(sxy), "=&r"(sz), "=&r"(flag)
                         : "r"(vertex), "r"(&stored)
                         : "memory");
        acc = (acc << 1 | acc >> 31) ^ sxy ^ sz ^ flag ^ stored;
    }
    return acc;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)CLOCK_RESULT_ADDRESS;
    uint32_t answers[CLOCK_RESULT_WORDS] = {0};
    mark(CLOCK_MARK_START);
    for (uint32_t round = 0; round < CLOCK_ROUNDS; ++round) {
        fill(0x1234567u + round);
        answers[0] ^= crc32_bytewise();
        answers[1] ^= stores(4 + round);
        answers[2] += fib(opaque(14));
        answers[3] ^= muldiv(opaque(300 + round));
        answers[4] ^= gte(opaque(200 + round));
    }
    for (uint32_t i = 0; i < CLOCK_RESULT_WORDS; ++i)
        result[i] = answers[i];
    result[CLOCK_RESULT_WORDS] = CLOCK_DONE;
    mark(CLOCK_MARK_DONE);
    return 0;
}
