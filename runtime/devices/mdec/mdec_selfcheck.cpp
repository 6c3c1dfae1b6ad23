// MDEC start-up self-check: the vector IDCT and the vector colour rows must
// give exactly what the plain rules give, or the process stops.
#include "mdec_internal.h"
#include "core/base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kDcBlocks = 8;
constexpr uint32_t kIdctBlocks = 512;
constexpr uint32_t kUnsignedRows = 256;
constexpr uint32_t kSignedRows = 64;

// The state steps modulo 2^32, and the output comes from its high half because the low bits of
// such a generator repeat quickly. Seed 1 first gives 0xBC88.
struct Lcg {
    uint32_t x;
    uint16_t next()
    {
        x = x * 1664525u + 1013904223u;
        return static_cast<uint16_t>((x >> 16) ^ 0x8000u);
    }
};

[[noreturn]] void fail(const char *what, uint32_t index)
{
    psx_fatal_exit("velmorant: MDEC self-check failed: %s %u", what, index);
}

// Entries are multiples of 256 in -1024..1024, constant along diagonals. Adding 9 before the
// second remainder keeps negative c - r in range: r = 1, c = 0 gives 8, hence 1024.
void check_scale_table(int16_t scale[64])
{
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            scale[r * 8 + c] = static_cast<int16_t>(256 * ((((c - r) % 9) + 9) % 9 - 4));
}

// Coefficients over the decoder's whole signed 11-bit range: the top 11
// bits of each random halfword.
void fill_block(uint32_t index, Lcg &rng, int16_t block[64])
{
    std::memset(block, 0, 64 * sizeof(int16_t));
    // These blocks draw nothing from the generator, so its sequence starts at block kDcBlocks.
    if (index < kDcBlocks) {
        block[0] = static_cast<int16_t>(100 * index);
        return;
    }
    for (uint32_t i = 0; i < 64; ++i)
        block[i] = static_cast<int16_t>(static_cast<int16_t>(rng.next()) >> 5);
}

bool ac_zero(const int16_t block[64])
{
    for (uint32_t i = 1; i < 64; ++i)
        if (block[i])
            return false;
    return true;
}

void check_idct(void)
{
    alignas(16) int16_t scale[64];
    check_scale_table(scale);
    // The fast forms read the matrix loaded here, while the reference takes the table as an
    // argument.
    mdec_idct_prepare(scale);
    Lcg rng{1};
    for (uint32_t n = 0; n < kIdctBlocks; ++n) {
        alignas(16) int16_t expect[64], got[64];
        fill_block(n, rng, expect);
        std::memcpy(got, expect, sizeof got);
        mdec_idct_reference(scale, expect);
        // Tested on the untouched copy, since the reference has overwritten its block with pixels.
        // The DC-only form reads just block[0], so every other coefficient must be zero.
        if (ac_zero(got))
            mdec_idct_block_dc_only(got);
        else
            mdec_idct_block_sse2(got);
        if (std::memcmp(expect, got, sizeof got) != 0)
            fail("IDCT block", n);
    }
}

// Sign-extends the low byte, giving the -128..127 that the colour conversion takes: 0xFF becomes
// -1.
int16_t sample(Lcg &rng)
{
    return static_cast<int16_t>(static_cast<int8_t>(rng.next() & 0xFFu));
}

void check_row(Lcg &rng, bool is_signed, uint32_t index)
{
    int16_t luma[8], cb[4], cr[4];
    for (int16_t &v : luma)
        v = sample(rng);
    for (uint32_t i = 0; i < 4; ++i) {
        cb[i] = sample(rng);
        cr[i] = sample(rng);
    }
    uint8_t got[24], expect[24];
    const uint8_t xor_mask = is_signed ? 0x80 : 0x00;
    mdec_encode_row24_sse2(luma, cb, cr, xor_mask, got);
    for (uint32_t i = 0; i < 8; ++i) {
        // Each chroma pair serves two neighbouring pixels: pixels 4 and 5 both use cb[2] and
        // cr[2].
        mdec_ycbcr_to_rgb(luma[i], cb[i / 2], cr[i / 2], expect + 3 * i);
        for (uint32_t c = 0; c < 3; ++c)
            expect[3 * i + c] ^= xor_mask;
    }
    if (std::memcmp(expect, got, sizeof got) != 0)
        fail("colour row", index);
}

void check_colour(void)
{
    const int16_t zero[64] = {};
    // Replaces the check table in the shared IDCT matrix with zeros, so a real table must be
    // prepared again after this.
    mdec_idct_prepare(zero);
    Lcg rng{0x5EED};
    for (uint32_t n = 0; n < kUnsignedRows; ++n)
        check_row(rng, false, n);
    // Signed rows are reported from 256 up, which tells them from unsigned ones.
    for (uint32_t n = 0; n < kSignedRows; ++n)
        check_row(rng, true, kUnsignedRows + n);
}

} // namespace

void mdec_self_check(void)
{
    check_idct();
    check_colour();
}
