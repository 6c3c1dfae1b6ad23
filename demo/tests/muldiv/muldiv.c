/* Multiply and divide, including the cases C leaves undefined: division by
 * zero and INT_MIN / -1. The guest runs the CPU's own DIV and DIVU on them;
 * the host build states what the CPU gives (quotient all ones for a
 * non-negative or unsigned dividend, 1 for a negative one, the dividend as
 * remainder; INT_MIN / -1 gives INT_MIN remainder 0). */
#include "guest_test.h"

#if defined(__mips__)
static void hw_div(int32_t n, int32_t d, uint32_t *lo, uint32_t *hi)
{
    uint32_t l, h;
    __asm__ volatile("div $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(l), "=r"(h) : "r"(n), "r"(d) : "hi", "lo");
    *lo = l;
    *hi = h;
}

static void hw_divu(uint32_t n, uint32_t d, uint32_t *lo, uint32_t *hi)
{
    uint32_t l, h;
    __asm__ volatile("divu $0, %2, %3\n\tmflo %0\n\tmfhi %1" : "=r"(l), "=r"(h) : "r"(n), "r"(d) : "hi", "lo");
    *lo = l;
    *hi = h;
}
#else
static void hw_div(int32_t n, int32_t d, uint32_t *lo, uint32_t *hi)
{
    if (d == 0) {
        *lo = n >= 0 ? 0xFFFFFFFFu : 1u;
        *hi = (uint32_t)n;
    } else if (n == INT32_MIN && d == -1) {
        *lo = 0x80000000u;
        *hi = 0;
    } else {
        *lo = (uint32_t)(n / d);
        *hi = (uint32_t)(n % d);
    }
}

static void hw_divu(uint32_t n, uint32_t d, uint32_t *lo, uint32_t *hi)
{
    *lo = d ? n / d : 0xFFFFFFFFu;
    *hi = d ? n % d : n;
}
#endif

uint32_t prog_muldiv(uint32_t *out)
{
    uint32_t n = 0;
    static const int32_t sn[] = {0, 1, -1, 7, -7, 1000000007, -2147483647 - 1, 2147483647, 12345, -99};
    static const int32_t sd[] = {0, 1, -1, 3, -3, 65536, 2147483647, -2147483647 - 1};

    /* Products: low and high words, signed and unsigned. */
    for (uint32_t i = 0; i < 10; i += 3) {
        const int32_t x = opaque_s32(sn[i]), y = opaque_s32(sn[9 - i]);
        const int64_t p = (int64_t)x * y;
        const uint64_t q = (uint64_t)(uint32_t)x * (uint32_t)y;
        out[n++] = (uint32_t)p;
        out[n++] = (uint32_t)((uint64_t)p >> 32);
        out[n++] = (uint32_t)q;
        out[n++] = (uint32_t)(q >> 32);
    }
    out[n++] = opaque_u32(0xFFFFFFFFu) * opaque_u32(0xFFFFFFFFu);

    /* Every dividend against every divisor, zero and -1 included. */
    uint32_t fold_s = 0, fold_u = 0;
    for (uint32_t i = 0; i < 10; ++i) {
        for (uint32_t j = 0; j < 8; ++j) {
            uint32_t lo, hi;
            hw_div(opaque_s32(sn[i]), opaque_s32(sd[j]), &lo, &hi);
            fold_s = fold_s * 33u + lo * 7u + hi;
            hw_divu((uint32_t)opaque_s32(sn[i]), (uint32_t)opaque_s32(sd[j]), &lo, &hi);
            fold_u = fold_u * 33u + lo * 7u + hi;
        }
    }
    out[n++] = fold_s;
    out[n++] = fold_u;

    /* The edge cases one by one. */
    uint32_t lo, hi;
    hw_div(opaque_s32(-2147483647 - 1), opaque_s32(-1), &lo, &hi);
    out[n++] = lo;
    out[n++] = hi;
    hw_div(opaque_s32(42), opaque_s32(0), &lo, &hi);
    out[n++] = lo;
    out[n++] = hi;
    hw_div(opaque_s32(-42), opaque_s32(0), &lo, &hi);
    out[n++] = lo;
    out[n++] = hi;
    hw_divu(opaque_u32(0x80000000u), opaque_u32(0), &lo, &hi);
    out[n++] = lo;
    out[n++] = hi;

    /* Plain C division and remainder of non-edge values. */
    out[n++] = (uint32_t)(opaque_s32(-1000) / opaque_s32(7));
    out[n++] = (uint32_t)(opaque_s32(-1000) % opaque_s32(7));
    out[n++] = opaque_u32(4000000000u) / opaque_u32(7);
    out[n++] = opaque_u32(4000000000u) % opaque_u32(7);
    return n;
}
