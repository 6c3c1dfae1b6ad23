/* 64-bit arithmetic: on the guest, multiplies become MULTU sequences and
 * divisions calls into the libgcc helpers. */
#include "guest_test.h"

static uint64_t opaque_u64(uint64_t x)
{
    uint32_t lo = opaque_u32((uint32_t)x), hi = opaque_u32((uint32_t)(x >> 32));
    return ((uint64_t)hi << 32) | lo;
}

static void put64(uint32_t *out, uint32_t *n, uint64_t v)
{
    out[(*n)++] = (uint32_t)v;
    out[(*n)++] = (uint32_t)(v >> 32);
}

uint32_t prog_int64(uint32_t *out)
{
    uint32_t n = 0;
    const uint64_t a = opaque_u64(0x123456789ABCDEF1ull);
    const uint64_t b = opaque_u64(0x0000000FEDCBA987ull);
    const int64_t sa = (int64_t)opaque_u64((uint64_t)-987654321012345ll);
    const int64_t sb = (int64_t)opaque_u64(12345678ull);

    put64(out, &n, a * b);
    put64(out, &n, a / b);
    put64(out, &n, a % b);
    /* The product overflows 64 bits: multiplied as unsigned, which wraps
       and gives the same bits, so that the host build is well defined. */
    put64(out, &n, (uint64_t)sa * (uint64_t)sb);
    put64(out, &n, (uint64_t)(sa / sb));
    put64(out, &n, (uint64_t)(sa % sb));
    put64(out, &n, (uint64_t)(sa / -sb));
    put64(out, &n, a + b);
    put64(out, &n, a - (b << 20));
    put64(out, &n, a >> opaque_u32(13));
    put64(out, &n, (uint64_t)(sa >> opaque_u32(7)));
    put64(out, &n, a << opaque_u32(33));
    out[n++] = a > b;
    out[n++] = sa < sb;
    out[n++] = (uint64_t)sa > b;

    /* A 64-bit accumulation loop: a sum of products. */
    uint64_t acc = 0;
    for (uint32_t i = 1; i <= opaque_u32(20); ++i)
        acc += (uint64_t)i * 0x9E3779B97F4A7C15ull;
    put64(out, &n, acc);
    put64(out, &n, acc / opaque_u64(1000000007ull));
    return n;
}
