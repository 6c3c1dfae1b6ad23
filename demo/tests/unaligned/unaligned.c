/* Unaligned words: gcc reads and writes them with LWL/LWR and SWL/SWR. */
#include "guest_test.h"

struct __attribute__((packed)) record {
    uint8_t tag;
    uint32_t value;
    uint16_t half;
    uint32_t other;
    uint8_t tail;
};

static uint32_t __attribute__((noinline)) load_at(const uint8_t *p)
{
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return v;
}

static void __attribute__((noinline)) store_at(uint8_t *p, uint32_t v)
{
    __builtin_memcpy(p, &v, 4);
}

static void __attribute__((noinline)) fill_record(struct record *r, uint32_t seed)
{
    r->tag = (uint8_t)seed;
    r->value = seed * 0x01010101u + 0x00102030u;
    r->half = (uint16_t)(seed * 77u);
    r->other = ~seed ^ 0x5A5A0000u;
    r->tail = (uint8_t)(seed >> 3);
}

uint32_t prog_unaligned(uint32_t *out)
{
    uint32_t n = 0;
    uint8_t bytes[32];
    for (uint32_t i = 0; i < 32; ++i)
        bytes[i] = (uint8_t)(i * 37u + 11u);

    /* Loads at all four alignments. */
    for (uint32_t k = 0; k < 4; ++k)
        out[n++] = load_at(bytes + opaque_u32(k + 1));

    /* Stores at all four alignments, read back byte by byte. */
    for (uint32_t k = 0; k < 4; ++k) {
        uint8_t buf[12];
        for (uint32_t i = 0; i < 12; ++i)
            buf[i] = 0xEE;
        store_at(buf + opaque_u32(k + 2), 0xA1B2C3D4u + k);
        uint32_t folded = 0;
        for (uint32_t i = 0; i < 12; ++i)
            folded = folded * 131u + buf[i];
        out[n++] = folded;
    }

    /* Packed records in a byte array: fields at odd offsets. */
    uint8_t storage[3 * sizeof(struct record) + 1];
    struct record *records = (struct record *)(storage + opaque_u32(1));
    for (uint32_t i = 0; i < 3; ++i)
        fill_record(&records[i], opaque_u32(0x40 + i));
    for (uint32_t i = 0; i < 3; ++i) {
        out[n++] = records[i].value;
        out[n++] = records[i].other + records[i].half + records[i].tag + records[i].tail;
    }

    /* An unaligned block copy. */
    uint8_t dst[20];
    __builtin_memcpy(dst + opaque_u32(3), bytes + opaque_u32(5), 16);
    out[n++] = load_at(dst + 3) ^ load_at(dst + 7) ^ load_at(dst + 11) ^ load_at(dst + 15);
    return n;
}
