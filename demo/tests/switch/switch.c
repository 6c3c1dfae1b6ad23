/* Switch statements dense enough that gcc dispatches through jump tables. */
#include "guest_test.h"

/* Exercises three switch shapes: a dense one from zero, one with gaps that starts at 100, and one
   in a loop whose state picks the next case. prog_switch runs them in that order. It fills 32
   words of out, which must have room for them, and returns that count. */
static uint32_t __attribute__((noinline)) classify(uint32_t op, uint32_t a, uint32_t b)
{
    switch (op) {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return a & b;
    case 4: return a | b;
    case 5: return a ^ b;
    /* The mask keeps the count in 0 to 31; shifting by 32 or more is undefined in C. */
    case 6: return a << (b & 31u);
    case 7: return a >> (b & 31u);
    case 8: return a == b;
    case 9: return a < b;
    case 10: return ~a;
    case 11: return a * 3u + b * 5u;
    case 12: return (a + b) >> 1;
    default: return 0xDEADu;
    }
}

/* Cases that start far from zero: the index is rebased before the table. */
static int32_t __attribute__((noinline)) rebased(int32_t code)
{
    switch (code) {
    case 100: return -1;
    case 101: return 17;
    case 102: return 29;
    case 104: return 31;
    case 105: return 37;
    case 106: return -41;
    case 107: return 43;
    case 109: return 47;
    case 110: return 53;
    /* The gaps 103 and 108 land here too, so 103 gives 206. */
    default: return code * 2;
    }
}

/* A state machine: the switch sits in a loop and falls through cases. */
static uint32_t __attribute__((noinline)) machine(const uint8_t *input, uint32_t length)
{
    uint32_t state = 0, acc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        switch (state) {
        case 0:
            acc += input[i];
            state = input[i] & 3u;
            break;
        case 1:
            acc ^= (uint32_t)input[i] << 4;
            /* fall through */
        case 2:
            acc = acc * 5u + 1u;
            /* State is still 1 after the fall-through, so byte 114 gives 115 % 6 = 1. The modulo
               keeps state within the six cases. */
            state = (state + input[i]) % 6u;
            break;
        case 3:
            acc -= input[i];
            state = 5;
            break;
        case 4:
            acc = (acc >> 1) | (acc << 31);
            state = 0;
            break;
        case 5:
            acc += i;
            state = 4;
            break;
        }
    }
    return acc + state;
}

uint32_t prog_switch(uint32_t *out)
{
    uint32_t n = 0;
    uint32_t sum = 0;
    /* Ops 13 and 14 have no case and reach the default. */
    for (uint32_t op = 0; op < 15; ++op) {
        const uint32_t r = classify(opaque_u32(op), 0x1234u + op, 7u + op);
        out[n++] = r;
        sum += r;
    }
    out[n++] = sum;
    for (int32_t code = 98; code < 113; ++code)
        out[n++] = (uint32_t)rebased(opaque_s32(code));
    static const uint8_t input[] = "translated code runs the same state machine";
    /* The length leaves out the string's terminating zero. */
    out[n++] = machine(input, opaque_u32(sizeof input - 1));
    return n;
}
