/* Drives the hand-written routines of contract.S. The host build has C
 * routines of the same meaning in their place. */
#include "guest_test.h"

/* Runs each routine on fixed arguments and stores its results in `out` in a set order, since the
   two builds are compared word by word. Targets other than MIPS take the C bodies below, so a
   routine's meaning has to change in both places at once. */
uint32_t alias_routine(uint32_t a);
uint32_t alias_second(uint32_t a);
uint32_t ft_first(uint32_t a);
uint32_t ft_second(uint32_t a);
uint32_t r0_probe(uint32_t *buf);
uint32_t unaligned_load(const uint8_t *p);
void unaligned_store(uint8_t *p, uint32_t v);
void cost_probe(uint32_t *words);
uint32_t tail_triple(uint32_t a, uint32_t b);
uint32_t tail_plus_triple(uint32_t a, uint32_t b);
uint32_t tail_j(uint32_t a, uint32_t dropped);
uint32_t tail_b(uint32_t a, uint32_t dropped);
uint32_t tail_j_inner(uint32_t a, uint32_t dropped);
uint32_t tail_jr(uint32_t a, uint32_t dropped, uint32_t (*to)(uint32_t, uint32_t));
uint32_t tail_jalr(uint32_t a, uint32_t dropped, uint32_t (*to)(uint32_t, uint32_t));
uint32_t tail_lui(uint32_t a, uint32_t dropped);

#if !defined(__mips__)
/* The same as alias_second(a + 100): 5 gives 210. ft_first(a) is likewise ft_second(a + 1), so 3
   gives 16. */
uint32_t alias_routine(uint32_t a) { return (a + 100u) * 2u; }
uint32_t alias_second(uint32_t a) { return a * 2u; }
uint32_t ft_first(uint32_t a) { return (a + 1u) * 4u; }
uint32_t ft_second(uint32_t a) { return a * 4u; }

uint32_t r0_probe(uint32_t *buf)
{
    buf[0] = 0;
    return 0;
}

uint32_t unaligned_load(const uint8_t *p)
{
    /* Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would
       overflow at << 24. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void unaligned_store(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

void cost_probe(uint32_t *words)
{
    const uint8_t *bytes = (const uint8_t *)words;
    const uint32_t t1 = words[0] + 1u;
    words[2] = t1;
    /* Taken only when the sum wraps to 0, for example words[0] = 0xFFFFFFFF with a zero byte;
       words[4] then keeps its old value. */
    if (t1 + bytes[4] == 0)
        return;
    words[4] = (uint32_t)(int32_t)(int16_t)(bytes[12] | bytes[13] << 8);
}

uint32_t tail_triple(uint32_t a, uint32_t b)
{
    (void)a;
    return b * 3u;
}
uint32_t tail_plus_triple(uint32_t a, uint32_t b)
{
    (void)a;
    return (b + 1u) * 3u;
}
uint32_t tail_j(uint32_t a, uint32_t dropped) { (void)dropped; return a * 3u; }
uint32_t tail_b(uint32_t a, uint32_t dropped) { (void)dropped; return a * 3u; }
uint32_t tail_j_inner(uint32_t a, uint32_t dropped) { (void)dropped; return a * 3u; }
uint32_t tail_jr(uint32_t a, uint32_t dropped, uint32_t (*to)(uint32_t, uint32_t))
{
    (void)dropped;
    /* Passes `a` twice because the targets used here read only their second argument, where
       `dropped` arrived. */
    return to(a, a);
}
uint32_t tail_jalr(uint32_t a, uint32_t dropped, uint32_t (*to)(uint32_t, uint32_t))
{
    (void)dropped;
    return to(a, a);
}
uint32_t tail_lui(uint32_t a, uint32_t dropped) { (void)dropped; return a * 3u; }
#endif

uint32_t prog_contract(uint32_t *out)
{
    uint32_t n = 0;
    out[n++] = alias_routine(opaque_u32(5));
    out[n++] = alias_second(opaque_u32(7));
    out[n++] = ft_first(opaque_u32(3));
    out[n++] = ft_second(opaque_u32(3));

    uint32_t buf[4] = {0x11111111u, 0x22222222u, 0, 0};
    out[n++] = r0_probe(buf);
    out[n++] = buf[0];

    uint8_t bytes[16];
    for (uint32_t i = 0; i < 16; ++i)
        bytes[i] = (uint8_t)(0x10 + i * 9u);
    for (uint32_t k = 0; k < 4; ++k)
        out[n++] = unaligned_load(bytes + opaque_u32(k));
    /* Offset 3 still fits the 8 bytes. For k = 1 the halves load as 0xFEF00C00 and 0xCA, giving
       0xFEF00E5E; the zeroed rest exposes stray writes. */
    for (uint32_t k = 0; k < 4; ++k) {
        uint8_t target[8] = {0};
        unaligned_store(target + opaque_u32(k), 0xCAFEF00Du ^ k);
        out[n++] = unaligned_load(target) ^ unaligned_load(target + 4) * 3u;
    }

    uint32_t words[5] = {5, 9, 0, 0xFFFF8001u, 0};
    /* Here t1 is 6 and the byte 9, so no early return: words[2] becomes 6 and words[4] the
       sign-extended 0xFFFF8001. */
    cost_probe(words);
    out[n++] = words[2];
    out[n++] = words[4];

    /* Each tail transfer twice, with other arguments and another dropped a1. */
    for (uint32_t k = 1; k <= 2; ++k) {
        const uint32_t a = opaque_u32(k * 7u), dropped = opaque_u32(0x1F800000u + k);
        out[n++] = tail_j(a, dropped);
        out[n++] = tail_b(a, dropped);
        out[n++] = tail_j_inner(a, dropped);
        /* The odd one out: with a = 7 it yields (7 + 1) * 3 = 24, the other five 21, so a jump to
           the wrong target shows. */
        out[n++] = tail_jr(a, dropped, tail_plus_triple);
        out[n++] = tail_jalr(a, dropped, tail_triple);
        out[n++] = tail_lui(a, dropped);
    }
    return n;
}
