/* CPU-bound work for the translated-code benchmark, built for the guest and
 * for the host alike: CRC-32 over a buffer (bitwise, so that loops and
 * branches dominate) and a recursive Fibonacci (calls and returns). */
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

uint32_t bench_fib(uint32_t n)
{
    return n < 2 ? n : bench_fib(n - 1) + bench_fib(n - 2);
}
