/*
 * The 64-bit arithmetic helpers gcc calls on a 32-bit MIPS target. Guest
 * programs link without libgcc, so programs that divide or multiply 64-bit
 * integers add this file to their sources.
 *
 * Division is the plain shift-and-subtract long division: at most 64 steps,
 * small, and exact for every operand. Division by zero gives an all-ones
 * quotient and the dividend as remainder, as the CPU's 32-bit divider does.
 */

typedef unsigned long long u64;
typedef long long s64;

u64 __udivmoddi4(u64 n, u64 d, u64 *rem);
u64 __udivdi3(u64 n, u64 d);
u64 __umoddi3(u64 n, u64 d);
s64 __divdi3(s64 n, s64 d);
s64 __moddi3(s64 n, s64 d);
u64 __muldi3(u64 a, u64 b);

u64 __udivmoddi4(u64 n, u64 d, u64 *rem)
{
    u64 q = 0;
    u64 r = 0;
    int i;

    if (d == 0) {
        if (rem)
            *rem = n;
        return ~0ull;
    }
    for (i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1u);
        if (r >= d) {
            r -= d;
            q |= 1ull << i;
        }
    }
    if (rem)
        *rem = r;
    return q;
}

u64 __udivdi3(u64 n, u64 d)
{
    return __udivmoddi4(n, d, 0);
}

u64 __umoddi3(u64 n, u64 d)
{
    u64 r;
    __udivmoddi4(n, d, &r);
    return r;
}

/* Signed forms: divide the magnitudes; the quotient is negative when the
 * signs differ, the remainder takes the dividend's sign. */
s64 __divdi3(s64 n, s64 d)
{
    const int neg = (n < 0) != (d < 0);
    const u64 q = __udivmoddi4(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, 0);
    return (s64)(neg ? -q : q);
}

s64 __moddi3(s64 n, s64 d)
{
    u64 r;
    __udivmoddi4(n < 0 ? -(u64)n : (u64)n, d < 0 ? -(u64)d : (u64)d, &r);
    return (s64)(n < 0 ? -r : r);
}

u64 __muldi3(u64 a, u64 b)
{
    const unsigned al = (unsigned)a, ah = (unsigned)(a >> 32);
    const unsigned bl = (unsigned)b, bh = (unsigned)(b >> 32);
    return (u64)al * bl + ((u64)(al * bh + ah * bl) << 32);
}
