// MDEC decoder through its two ports: hand-built macroblocks against the
// reference model at every output depth, the table commands, the status
// word, the control register, and the internal IDCT and colour forms
// against the reference.
#include "mdec_reference.h"

#include "core/time/cycles.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kData = 0x1F801820u;
constexpr uint32_t kCtrl = 0x1F801824u;

constexpr uint32_t kDecode = 1u << 29;
constexpr uint32_t kBit15 = 1u << 25;
constexpr uint32_t kSigned = 1u << 26;
constexpr uint32_t depth(uint32_t d)
{
    return d << 27;
}

constexpr uint32_t kStatusNoOutput = 1u << 31;
constexpr uint32_t kStatusInputFull = 1u << 30;
constexpr uint32_t kStatusBusy = 1u << 29;

class MdecDecode : public ::testing::Test {
protected:
    mdec_ref::Tables tables = mdec_ref::standard_tables();

    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        mdec_init();
        mdec_write(kCtrl, 0x80000000u);
        upload(tables);
    }

    void TearDown() override { psx_cycles_reset_for_boot(); }

    static void upload_quant(const uint8_t *qy, const uint8_t *qc)
    {
        mdec_write(kData, qc ? 0x40000001u : 0x40000000u);
        const int bytes = qc ? 128 : 64;
        for (int i = 0; i < bytes; i += 4) {
            auto at = [&](int n) -> uint32_t { return n < 64 ? qy[n] : qc[n - 64]; };
            mdec_write(kData, at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24);
        }
    }

    static void upload_scale(const std::array<int16_t, 64> &s)
    {
        mdec_write(kData, 0x60000000u);
        for (int i = 0; i < 64; i += 2)
            mdec_write(kData, static_cast<uint16_t>(s[i]) | static_cast<uint32_t>(static_cast<uint16_t>(s[i + 1])) << 16);
    }

    static void upload(const mdec_ref::Tables &t)
    {
        upload_quant(t.qy, t.qc);
        upload_scale(t.scale);
    }

    // A decode command over the halfwords (padded to whole words).
    static void decode(uint32_t flags, std::vector<uint16_t> in)
    {
        if (in.size() % 2)
            in.push_back(0xFE00);
        mdec_write(kData, kDecode | flags | static_cast<uint32_t>(in.size() / 2));
        for (size_t i = 0; i < in.size(); i += 2)
            mdec_write(kData, in[i] | static_cast<uint32_t>(in[i + 1]) << 16);
    }

    // The output as DMA reads it.
    static std::vector<uint8_t> read_output(size_t bytes) { return read_words(bytes, mdec_dma_read_word); }

    // The output as the CPU reads it from the data port.
    static std::vector<uint8_t> read_output_cpu(size_t bytes)
    {
        return read_words(bytes, [] { return mdec_read(kData); });
    }

    template <typename Read> static std::vector<uint8_t> read_words(size_t bytes, Read read)
    {
        std::vector<uint8_t> out;
        while (out.size() < bytes) {
            const uint32_t w = read();
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        out.resize(bytes);
        return out;
    }

    static uint32_t status() { return mdec_read(kCtrl); }

    static std::vector<uint16_t> random_macroblocks(uint32_t seed, int count, int density)
    {
        mdec_ref::Lcg rng{seed};
        std::vector<uint16_t> in;
        for (int m = 0; m < count * 6; ++m)
            mdec_ref::random_block(in, rng, rng.range(0, density));
        return in;
    }

    static MdecDebugState state()
    {
        MdecDebugState s;
        mdec_debug_get_state(&s);
        return s;
    }
};

// ---- Colour ----

TEST_F(MdecDecode, Colour15BitMatchesTheReference)
{
    const std::vector<uint16_t> in = random_macroblocks(7, 3, 20);
    decode(depth(3), in);
    const std::vector<uint8_t> expect = mdec_ref::decode_colour(in, tables, false, false, false);
    ASSERT_EQ(expect.size(), 3u * 512);
    EXPECT_EQ(read_output(expect.size()), expect);
    EXPECT_EQ(state().decode_macroblocks, 3u);
    EXPECT_EQ(state().decode_stop_reason, 1u);
}

TEST_F(MdecDecode, Colour24BitUnsignedAndSignedMatchTheReference)
{
    for (bool is_signed : {false, true}) {
        const std::vector<uint16_t> in = random_macroblocks(is_signed ? 11 : 12, 2, 30);
        decode(depth(2) | (is_signed ? kSigned : 0), in);
        const std::vector<uint8_t> expect = mdec_ref::decode_colour(in, tables, true, is_signed, false);
        ASSERT_EQ(expect.size(), 2u * 768);
        EXPECT_EQ(read_output(expect.size()), expect) << is_signed;
    }
}

TEST_F(MdecDecode, Depth24SignedBytesAreTheUnsignedOnesOffset)
{
    const std::vector<uint16_t> in = random_macroblocks(5, 1, 10);
    decode(depth(2), in);
    const std::vector<uint8_t> plain = read_output(768);
    decode(depth(2) | kSigned, in);
    const std::vector<uint8_t> with_sign = read_output(768);
    for (size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(with_sign[i], plain[i] ^ 0x80) << i;
}

TEST_F(MdecDecode, Depth15Bit15AndSignedFlags)
{
    const std::vector<uint16_t> in = random_macroblocks(9, 1, 12);
    decode(depth(3) | kBit15 | kSigned, in);
    const std::vector<uint8_t> out = read_output(512);
    EXPECT_EQ(out, mdec_ref::decode_colour(in, tables, false, true, true));
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_TRUE(out[i + 1] & 0x80) << "pixel " << i / 2;
}

TEST_F(MdecDecode, SumsSaturateInsteadOfWrapping)
{
    // Y 127 with Cr 127: R = 127 + 178 stays at the top; a dark pixel with
    // a strong negative Cb (Y -60, Cb -127: B = -60 - 225) stays at blue 0.
    uint8_t c[3];
    mdec_ycbcr_to_rgb(127, 0, 127, c);
    EXPECT_EQ(c[0], 255u);
    mdec_ycbcr_to_rgb(-60, -127, 100, c);
    EXPECT_EQ((std::array<int, 3>{c[0], c[1], c[2]}), (std::array<int, 3>{208, 40, 0}));
    mdec_ycbcr_to_rgb(100, 0, 20, c);
    EXPECT_EQ(c[0], 255u);
}

// Hand-computed macroblocks: each quadrant of the output is one colour,
// which places the blocks (Cr, Cb, then Y1-Y4) and the chroma samples.
class MdecColourFixture : public MdecDecode {
protected:
    void SetUp() override
    {
        MdecDecode::SetUp();
        upload(mdec_ref::halving_tables());
    }
};

TEST_F(MdecColourFixture, QuadrantMacroblockAt24Bits)
{
    for (const bool is_signed : {false, true}) {
        decode(depth(2) | (is_signed ? kSigned : 0u), mdec_ref::quadrant_macroblock());
        const std::vector<uint8_t> out = read_output(16 * 16 * 3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(out[(y * 16 + x) * 3 + k],
                              mdec_ref::kQuadrantRgb[mdec_ref::quadrant(x, y)][k] ^ (is_signed ? 0x80 : 0))
                        << "pixel " << x << "," << y << " component " << k << " signed " << is_signed;
    }
}

TEST_F(MdecColourFixture, QuadrantMacroblockAt15Bits)
{
    decode(depth(3) | kBit15, mdec_ref::quadrant_macroblock());
    const std::vector<uint8_t> out = read_output(16 * 16 * 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int i = (y * 16 + x) * 2;
            ASSERT_EQ(out[i] | out[i + 1] << 8, mdec_ref::kQuadrant15[mdec_ref::quadrant(x, y)] | 0x8000)
                << "pixel " << x << "," << y;
        }
}

// The CPU port delivers a 15-bit macroblock as its four 8x8 blocks in
// order, each row by row; DMA and 24-bit output keep the rows of the whole
// macroblock.
TEST_F(MdecColourFixture, CpuPortDeliversFifteenBitOutputBlockByBlock)
{
    decode(depth(3), mdec_ref::quadrant_macroblock());
    const std::vector<uint8_t> out = read_output_cpu(16 * 16 * 2);
    for (int b = 0; b < 4; ++b)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(out[(b * 64 + i) * 2] | out[(b * 64 + i) * 2 + 1] << 8, mdec_ref::kQuadrant15[b])
                << "block " << b << " pixel " << i;

    const std::vector<uint16_t> in = random_macroblocks(8, 2, 20);
    decode(depth(3), in);
    const std::vector<uint8_t> rows = read_output(2 * 512);
    decode(depth(3), in);
    const std::vector<uint8_t> blocks = read_output_cpu(2 * 512);
    for (int m = 0; m < 2; ++m)
        for (int b = 0; b < 4; ++b)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 16; ++x) // bytes of a block row
                    ASSERT_EQ(blocks[m * 512 + b * 128 + y * 16 + x],
                              rows[m * 512 + ((b >> 1) * 8 + y) * 32 + (b & 1) * 16 + x])
                        << "macroblock " << m << " block " << b << " row " << y << " byte " << x;
    decode(depth(2), in);
    const std::vector<uint8_t> rows24 = read_output(2 * 768);
    decode(depth(2), in);
    EXPECT_EQ(read_output_cpu(2 * 768), rows24);
}

TEST_F(MdecColourFixture, DarkOrangeKeepsItsBlueAtZero)
{
    // Cr 100, Cb -127, every Y -60: (208, 40, 0), never a purple with blue 255.
    auto dc = [](int d) { return static_cast<uint16_t>(0x0400 | (d & 0x3FF)); };
    std::vector<uint16_t> in = {dc(200), 0xFE00, dc(-254), 0xFE00};
    for (int b = 0; b < 4; ++b)
        in.insert(in.end(), {dc(-120), 0xFE00});
    decode(depth(2), in);
    const std::vector<uint8_t> out = read_output(16 * 16 * 3);
    for (size_t i = 0; i < out.size(); i += 3)
        ASSERT_EQ((std::array<int, 3>{out[i], out[i + 1], out[i + 2]}), (std::array<int, 3>{208, 40, 0})) << i / 3;
}

TEST_F(MdecDecode, PartialMacroblockProducesNothing)
{
    std::vector<uint16_t> in = random_macroblocks(3, 1, 5);
    mdec_ref::Lcg rng{99};
    for (int b = 0; b < 4; ++b) // Cr, Cb, Y1, Y2 of a second macroblock
        mdec_ref::random_block(in, rng, 3);
    decode(depth(3), in);
    EXPECT_EQ(state().decode_macroblocks, 1u);
    EXPECT_EQ(state().decode_stop_reason, 6u) << "ran out in Y3";
    EXPECT_EQ(state().decode_blocks, 10u) << "blocks that found data";
    EXPECT_EQ(state().decode_input_pos, state().decode_input_end);
    EXPECT_EQ(read_output(512), mdec_ref::decode_colour(in, tables, false, false, false));
    EXPECT_TRUE(status() & kStatusNoOutput);
}

// ---- Monochrome ----

TEST_F(MdecDecode, Monochrome8BitMatchesTheReference)
{
    for (bool is_signed : {false, true}) {
        mdec_ref::Lcg rng{21};
        std::vector<uint16_t> in;
        for (int b = 0; b < 5; ++b)
            mdec_ref::random_block(in, rng, 15);
        decode(depth(1) | (is_signed ? kSigned : 0), in);
        const std::vector<uint8_t> expect = mdec_ref::decode_mono(in, tables, false, is_signed);
        ASSERT_EQ(expect.size(), 5u * 64);
        EXPECT_EQ(read_output(expect.size()), expect);
        EXPECT_EQ(state().decode_macroblocks, 5u) << "counts blocks";
        EXPECT_EQ(state().decode_stop_reason, 1u);
    }
}

TEST_F(MdecDecode, Monochrome4BitPacksTwoPixelsPerByte)
{
    mdec_ref::Lcg rng{22};
    std::vector<uint16_t> in;
    for (int b = 0; b < 3; ++b)
        mdec_ref::random_block(in, rng, 15);
    decode(depth(0), in);
    const std::vector<uint8_t> expect = mdec_ref::decode_mono(in, tables, true, false);
    ASSERT_EQ(expect.size(), 3u * 32);
    EXPECT_EQ(read_output(expect.size()), expect);
    EXPECT_TRUE(status() & kStatusNoOutput);
}

// Four monochrome blocks computed by hand. Tables: q[0] = 2, every other
// entry 16; scale table: basis 0 = 0x4000 (2^14) everywhere and basis 1 =
// +0x4000 left of the middle, -0x4000 right of it, the other bases 0. So a
// pixel is (sum of c x 2^14 x 2^14 + 2^31) >> 32, the coefficients' sum
// divided by 16 with halves rounded up.
//   A  DC 100: c = 100 x 2 = 200, p = 200 / 16 = 12.5 -> 13.
//   B  DC 100, zigzag 1 (horizontal) 100: c = (1600 + 4) / 8 = 200; columns
//      0-3 p = 400 / 16 = 25, columns 4-7 p = 0.
//   C  DC 100, zigzag 2 (vertical) 8: c = (128 + 4) / 8 = 16; rows 0-3 p =
//      216 / 16 = 13.5 -> 14, rows 4-7 p = 184 / 16 = 11.5 -> 12; then
//      coefficient 63 (basis 7, no effect), which completes the block
//      without an end code.
//   D  quantiser scale 0 (raw): DC 50 -> 100, raster 8 (row 1, column 0)
//      4 -> 8; rows 0-3 p = 108 / 16 -> 7, rows 4-7 92 / 16 -> 6. It ends
//      the data without an end code and is still put out.
class MdecMonoFixture : public MdecDecode {
protected:
    void SetUp() override
    {
        MdecDecode::SetUp();
        mdec_ref::Tables t{};
        std::memset(t.qy, 16, sizeof t.qy);
        t.qy[0] = 2;
        std::memcpy(t.qc, t.qy, sizeof t.qc);
        for (int x = 0; x < 8; ++x) {
            t.scale[x] = 0x4000;
            t.scale[8 + x] = x < 4 ? 0x4000 : -0x4000;
        }
        upload(t);
    }

    static std::vector<uint16_t> stream()
    {
        return {0x0464, 0xFE00,                 // A
                0x0464, 0x0064, 0xFE00,         // B
                0x0464, 0x0408, 0xF001,         // C
                0x0032, 0x1C04};                // D
    }

    // The unsigned pixels of the four blocks, row by row.
    static std::vector<uint8_t> expected_pixels()
    {
        std::vector<uint8_t> px;
        auto block = [&px](auto value) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    px.push_back(static_cast<uint8_t>(128 + value(x, y)));
        };
        block([](int, int) { return 13; });
        block([](int x, int) { return x < 4 ? 25 : 0; });
        block([](int, int y) { return y < 4 ? 14 : 12; });
        block([](int, int y) { return y < 4 ? 7 : 6; });
        return px;
    }
};

TEST_F(MdecMonoFixture, EightBitBlocksMatchTheHandComputedPixels)
{
    const std::vector<uint8_t> expect = expected_pixels();
    decode(depth(1), stream());
    EXPECT_EQ(read_output(expect.size()), expect);
    EXPECT_EQ(state().decode_macroblocks, 4u);
    EXPECT_EQ(state().decode_stop_reason, 1u);
    EXPECT_TRUE(status() & kStatusNoOutput) << "nothing more than the four blocks";
    decode(depth(1) | kSigned, stream());
    std::vector<uint8_t> signed_expect = expect;
    for (uint8_t &b : signed_expect)
        b ^= 0x80;
    EXPECT_EQ(read_output(expect.size()), signed_expect);
}

// At 4 bits each pixel rounds to the nearest sixteenth: 14, 13 and 12 give
// 9 (142, 141 and 140 of 255), 25 gives 10, 7 and 6 give 8 (the middle), 0
// gives 8.
TEST_F(MdecMonoFixture, FourBitBlocksPackTheRoundedPixelsLowNibbleFirst)
{
    std::vector<uint8_t> expect;
    auto block = [&expect](auto nibble) {
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; x += 2)
                expect.push_back(static_cast<uint8_t>(nibble(x, y) | nibble(x + 1, y) << 4));
    };
    block([](int, int) { return 9; });
    block([](int x, int) { return x < 4 ? 10 : 8; });
    block([](int, int) { return 9; });
    block([](int, int) { return 8; });
    decode(depth(0), stream());
    EXPECT_EQ(read_output(expect.size()), expect);
    EXPECT_TRUE(status() & kStatusNoOutput);
}

// Under the halving tables a DC-only block of d decodes to d / 2: 146 gives
// 73 (0xC9 unsigned), 4 bits 0xD, rounded (0xC9 / 16 = 12.6); -146 gives -73
// (0x37), 4 bits 3. Signed, the nibbles are 5 and 0xB.
TEST_F(MdecDecode, FourBitOutputRoundsEachPixel)
{
    upload(mdec_ref::halving_tables());
    auto dc = [](int d) { return static_cast<uint16_t>(0x0400 | (d & 0x3FF)); };
    const std::vector<uint16_t> in = {dc(146), 0xFE00, dc(-146), 0xFE00};
    decode(depth(1), in);
    const std::vector<uint8_t> bytes = read_output(128);
    EXPECT_EQ(bytes[0], 0xC9u);
    EXPECT_EQ(bytes[64], 0x37u);
    decode(depth(0), in);
    std::vector<uint8_t> expect(32, 0xDD);
    expect.resize(64, 0x33);
    EXPECT_EQ(read_output(64), expect);
    decode(depth(0) | kSigned, in);
    std::fill(expect.begin(), expect.begin() + 32, 0x55);
    std::fill(expect.begin() + 32, expect.end(), 0xBB);
    EXPECT_EQ(read_output(64), expect);
}

// The IDCT's result is a 9-bit value, clamped after: under the halving
// tables DC 511 and the horizontal step 511 give coefficients 1022 and
// (8176 + 4) / 8 = 1022, and the left half sums to 2044 x 32760^2 / 2^32 =
// 510.75, rounded 511, which as 9 bits is -1 (127 unsigned) rather than a
// saturated 255; the right half is 0 (128).
TEST_F(MdecDecode, IdctResultWrapsAtNineBitsBeforeTheClamp)
{
    upload(mdec_ref::halving_tables());
    decode(depth(1), {0x05FF, 0x01FF, 0xFE00});
    const std::vector<uint8_t> px = read_output(64);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(px[i], i % 8 < 4 ? 127 : 128) << i;
}

// A block worked through by hand under the IDCT matrix games upload (basis
// 0 = 0x5A82 = 23170, basis 1 = 0x7D8A 0x6A6E 0x471D 0x18F9 = 32138 27246
// 18205 6393 and their negatives, all 16 bits of each). Every quantiser
// entry 2, scale 1: one vertical term v = -60 at zigzag 2 gives c = (-120 +
// 4) / 8 = -14.5, truncated toward zero to -14, DC 0.
//   Pass 1 keeps its sums whole: T = -14 x M1[y] per row y.
//   Pass 2: p = (T x 23170 + 2^31) >> 32, of -2.43 -2.06 -1.37 -0.48 0.48
//   1.37 2.06 2.43: -2 -2 -1 0 0 1 2 2.
// Rounding each pass on its own (the intermediate cut to 16 bits with one
// fraction bit) would give -1 and 1 in rows 3 and 4.
TEST_F(MdecDecode, AHandComputedBlockUnderTheGamesMatrixRoundsOnceAtTheEnd)
{
    uint8_t q[64];
    std::memset(q, 2, sizeof q);
    upload_quant(q, q);
    decode(depth(1), {0x0400, 0x07C4, 0xFE00});
    const std::vector<uint8_t> px = read_output(64);
    const int rows[8] = {-2, -2, -1, 0, 0, 1, 2, 2};
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px[y * 8 + x], 128 + rows[y]) << "row " << y << " column " << x;
}

// A monochrome block is the colour path's luma: the same IDCT, rounding and
// level shift, so four Y blocks decoded alone equal the grey pixels of a
// macroblock whose chroma is 0.
TEST_F(MdecDecode, MonochromeBlocksEqualTheLumaOfAColourMacroblock)
{
    for (uint32_t seed : {31u, 32u, 33u}) {
        mdec_ref::Lcg rng{seed};
        std::vector<uint16_t> luma;
        for (int b = 0; b < 4; ++b)
            mdec_ref::random_block(luma, rng, 1 + static_cast<int>(seed % 3) * 10);
        std::vector<uint16_t> colour;
        mdec_ref::encode_block(colour, 1, 0, {});
        mdec_ref::encode_block(colour, 1, 0, {});
        colour.insert(colour.end(), luma.begin(), luma.end());
        decode(depth(2), colour);
        const std::vector<uint8_t> rgb = read_output(16 * 16 * 3);
        decode(depth(1), luma);
        const std::vector<uint8_t> mono = read_output(4 * 64);
        for (int b = 0; b < 4; ++b)
            for (int i = 0; i < 64; ++i) {
                const int x = (b & 1) * 8 + i % 8, y = (b >> 1) * 8 + i / 8;
                const uint8_t *p = &rgb[(y * 16 + x) * 3];
                ASSERT_EQ(p[0], p[1]);
                ASSERT_EQ(p[1], p[2]);
                ASSERT_EQ(mono[b * 64 + i], p[0]) << "seed " << seed << " block " << b << " pixel " << i;
            }
    }
}

TEST_F(MdecDecode, MonochromeDecodesNeverCountAsMovieActivity)
{
    psx_cycle_count = 5000000;
    std::vector<uint16_t> in;
    mdec_ref::encode_block(in, 1, 10, {});
    decode(depth(1), in);
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

// ---- Quantisation and scale tables ----

TEST_F(MdecDecode, QuantWithoutBitZeroCopiesLumaToChroma)
{
    uint8_t qy[64];
    for (int i = 0; i < 64; ++i)
        qy[i] = static_cast<uint8_t>(i + 1);
    upload_quant(qy, nullptr);
    EXPECT_EQ(std::memcmp(g_mdec.quant_y, qy, 64), 0);
    EXPECT_EQ(std::memcmp(g_mdec.quant_c, qy, 64), 0);
    uint8_t qc[64];
    for (int i = 0; i < 64; ++i)
        qc[i] = static_cast<uint8_t>(200 - i);
    upload_quant(qy, qc);
    EXPECT_EQ(std::memcmp(g_mdec.quant_c, qc, 64), 0);
}

TEST_F(MdecDecode, ScaleTableIsKeptWholeAndTransposed)
{
    std::array<int16_t, 64> s{};
    s[0] = -7;
    s[1] = 0x0101;
    s[9] = 0x7FFF;
    s[63] = -0x8000;
    upload_scale(s);
    EXPECT_EQ(g_mdec.scale_table[0], -7) << "every bit kept";
    EXPECT_EQ(g_mdec.scale_table[8], 0x0101) << "parameter 1 lands at index 8";
    EXPECT_EQ(g_mdec.scale_table[8 + 1], 0x7FFF) << "parameter 9 at (9 mod 8) * 8 + 9 / 8";
    EXPECT_EQ(g_mdec.scale_table[63], -0x8000);
    EXPECT_EQ(g_mdec.scale_table[1], 0);
}

// ---- Run-length decoding and dequantisation ----

class MdecRle : public MdecDecode {
protected:
    static int16_t dc_of(uint16_t h, uint8_t q0)
    {
        uint8_t table[64] = {};
        table[0] = q0;
        g_mdec_buffers.param_buf[0] = static_cast<int16_t>(h);
        uint32_t pos = 0;
        int ac = 0;
        alignas(16) int16_t block[64];
        EXPECT_EQ(mdec_rle_dequantize(block, table, &pos, 1, &ac), 1);
        return block[0];
    }

    static uint32_t run(const std::vector<uint16_t> &halfwords, int16_t block[64])
    {
        for (size_t i = 0; i < halfwords.size(); ++i)
            g_mdec_buffers.param_buf[i] = static_cast<int16_t>(halfwords[i]);
        uint8_t table[64];
        std::memset(table, 2, sizeof table);
        uint32_t pos = 0;
        int ac = 0;
        mdec_rle_dequantize(block, table, &pos, static_cast<uint32_t>(halfwords.size()), &ac);
        return pos;
    }
};

TEST_F(MdecRle, DcTermIsTheValueTimesTheFirstTableEntry)
{
    EXPECT_EQ(dc_of(0x0401, 2), 2) << "1 x 2, no rounding term";
    EXPECT_EQ(dc_of(0x07FF, 2), -2);
    EXPECT_EQ(dc_of(0x0400, 2), 0);
    EXPECT_EQ(dc_of(0xFC01, 2), 2) << "the quantiser scale does not apply to DC";
    EXPECT_EQ(dc_of(0x0405, 0), 0) << "a table entry of 0 gives 0";
    EXPECT_EQ(dc_of(0x0464, 9), 900);
    EXPECT_EQ(dc_of(0x05FF, 255), 0x3FF) << "clamped to signed 11 bits";
    EXPECT_EQ(dc_of(0x0600, 255), -0x400);
}

// Quantiser scale 0 is the raw mode: v x 2 without the table, no rounding
// term, coefficients in raster order.
TEST_F(MdecRle, ScaleZeroTakesRawValuesInRasterOrder)
{
    EXPECT_EQ(dc_of(0x0001, 2), 2);
    EXPECT_EQ(dc_of(0x03FF, 2), -2);
    EXPECT_EQ(dc_of(0x01FF, 255), 511 * 2);
    alignas(16) int16_t block[64];
    // raster 1 (row 0, column 1), then a run of 6 to raster 8 (row 1, column 0)
    run({0x0003, 0x0005, 0x1BFE, 0xFE00}, block);
    const uint8_t right = mdec_block_index(0, 1), below = mdec_block_index(1, 0);
    EXPECT_EQ(block[0], 6);
    EXPECT_EQ(block[right], 10) << "column 1 of row 0";
    EXPECT_EQ(block[below], -4) << "row 1 of column 0";
    for (int i = 1; i < 64; ++i) {
        if (i != right && i != below) {
            EXPECT_EQ(block[i], 0) << "nothing else, the zigzag positions neither: " << i;
        }
    }
}

TEST_F(MdecRle, AcTermsGoToTheirZigzagPositions)
{
    alignas(16) int16_t block[64];
    // q_scale 1; AC at zigzag 1 (v = 6), then a run of 1 to zigzag 3 (v = -7).
    const uint32_t pos = run({0x0400, 0x0006, 0x07F9, 0xFE00, 0x1234}, block);
    EXPECT_EQ(pos, 4u) << "the end code is consumed, nothing after it";
    EXPECT_EQ(block[mdec_block_index(0, 1)], (6 * 2 + 4) / 8) << "zigzag 1: row 0, column 1";
    EXPECT_EQ(block[mdec_block_index(2, 0)], -1) << "zigzag 3: row 2, column 0; (-14 + 4) / 8 toward zero";
}

// An AC term is v x q x scale, plus 4, divided by 8 with the fraction
// dropped toward zero (so -4 and -11 give 0 where a floor would give -1),
// then saturated to signed 11 bits.
TEST_F(MdecRle, AcTermsRoundByAddingFourThenTruncatingTowardZero)
{
    struct Case {
        int scale, value, q, expect;
    };
    const Case cases[] = {
        {1, 4, 1, 1},    {1, 3, 1, 0},     {1, 11, 1, 1},     {1, 12, 1, 2},      {1, -3, 1, 0},
        {1, -4, 1, 0},   {1, -11, 1, 0},   {1, -12, 1, -1},   {1, -19, 1, -1},    {1, -20, 1, -2},
        {3, -7, 5, -12}, {2, 100, 16, 400}, {63, 511, 255, 1023}, {63, -512, 255, -1024}, {5, 9, 0, 0},
    };
    for (const Case &c : cases) {
        g_mdec_buffers.param_buf[0] = static_cast<int16_t>(c.scale << 10);
        g_mdec_buffers.param_buf[1] = static_cast<int16_t>(c.value & 0x3FF);
        uint8_t table[64] = {};
        table[1] = static_cast<uint8_t>(c.q);
        uint32_t pos = 0;
        int ac = 0;
        alignas(16) int16_t block[64];
        ASSERT_EQ(mdec_rle_dequantize(block, table, &pos, 2, &ac), 1);
        EXPECT_EQ(block[mdec_block_index(0, 1)], c.expect) << "scale " << c.scale << " value " << c.value << " q " << c.q;
    }
}

TEST_F(MdecRle, RunPastCoefficient63EndsTheBlockAndConsumesIt)
{
    alignas(16) int16_t block[64];
    const uint32_t pos = run({0x0400, 0xFC01, 0x0001}, block); // run 63 -> k = 64
    EXPECT_EQ(pos, 2u);
    for (int i = 1; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
}

// Writing coefficient 63 completes the block: the next halfword is the next
// block's DC even without an end code between them.
TEST_F(MdecRle, CoefficientSixtyThreeCompletesTheBlock)
{
    alignas(16) int16_t block[64];
    EXPECT_EQ(run({0x0400, 0xF805, 0x0405, 0xFE00}, block), 2u) << "run 62 -> k = 63";
    EXPECT_EQ(block[mdec_block_index(7, 7)], (5 * 2 + 4) / 8);
    EXPECT_EQ(run({0x0400, 0x0001, 0xF401, 0x0405}, block), 3u) << "k = 1, then run 61 -> k = 63";
}

TEST_F(MdecRle, PaddingBeforeTheDcIsSkipped)
{
    alignas(16) int16_t block[64];
    EXPECT_EQ(run({0xFE00, 0xFE00, 0x0401}, block), 3u);
    EXPECT_EQ(block[0], 2);
}

// ---- Status and control ----

TEST_F(MdecDecode, DecodeOfZeroWordsLeavesTheDeviceIdle)
{
    mdec_write(kData, kDecode | depth(3));
    EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu);
    EXPECT_FALSE(status() & kStatusBusy);
    EXPECT_EQ(state().busy, 0u);
}

TEST_F(MdecDecode, StatusCountsTheMissingParameterWords)
{
    mdec_write(kCtrl, 0x60000000u); // both DMA requests enabled
    mdec_write(kData, 0x60000000u);
    EXPECT_EQ(status() & 0xFFFFu, 31u);
    EXPECT_TRUE(status() & kStatusBusy);
    EXPECT_TRUE(status() & (1u << 28)) << "input wanted";
    mdec_write(kData, 0);
    EXPECT_EQ(status() & 0xFFFFu, 30u);
    for (int i = 0; i < 31; ++i)
        mdec_write(kData, 0);
    EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu);
    EXPECT_FALSE(status() & kStatusBusy);
}

TEST_F(MdecDecode, OneFifteenBitMacroblockLeaves512BytesPending)
{
    mdec_write(kCtrl, 0x60000000u);
    decode(depth(3) | kBit15, random_macroblocks(4, 1, 8));
    for (int word = 0; word < 128; ++word) {
        const uint32_t s = status();
        ASSERT_FALSE(s & kStatusNoOutput) << word;
        ASSERT_TRUE(s & (1u << 27)) << "output request";
        ASSERT_EQ(((s & kStatusBusy) != 0), 512 - 4 * word > 128) << word;
        ASSERT_TRUE(s & kStatusInputFull);
        mdec_read(kData);
    }
    EXPECT_TRUE(status() & kStatusNoOutput);
    EXPECT_FALSE(status() & kStatusInputFull);
    EXPECT_EQ((status() >> 23) & 0xF, 1u | 3u << 2) << "bit 15, unsigned, depth 3";
    EXPECT_EQ((status() >> 16) & 7u, 4u);
    EXPECT_EQ(state().dma_read_underflows, 0u);
    mdec_read(kData);
    EXPECT_EQ(state().dma_read_underflows, 1u);
}

TEST_F(MdecDecode, ParametersAreTakenWhileOutputIsUnreadButInputReportsFull)
{
    decode(depth(3), random_macroblocks(4, 1, 8));
    mdec_write(kData, 0x40000000u); // a quantisation command
    EXPECT_TRUE(status() & kStatusInputFull);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    for (int i = 0; i < 16; ++i)
        mdec_write(kData, 0x05050505u);
    EXPECT_EQ(g_mdec.quant_y[10], 5u) << "the port took the parameters";
    EXPECT_EQ(read_output(512).size(), 512u) << "the output is still there";
}

TEST_F(MdecDecode, ControlResetDropsOutputAndKeepsTables)
{
    mdec_write(kCtrl, 0x60000000u);
    decode(depth(2) | kSigned, random_macroblocks(4, 1, 8));
    mdec_write(kCtrl, 0x80000000u);
    const MdecDebugState s = state();
    EXPECT_EQ(s.output_size, 0u);
    EXPECT_EQ(s.output_depth, 0u);
    EXPECT_EQ(s.output_signed, 0u);
    EXPECT_EQ(s.enable_dma_in, 0u);
    EXPECT_EQ(s.enable_dma_out, 0u);
    EXPECT_EQ(s.decode_macroblocks, 0u);
    EXPECT_EQ(std::memcmp(g_mdec.quant_y, tables.qy, 64), 0);
    EXPECT_EQ(g_mdec.scale_table[0], tables.scale[0]);
    EXPECT_EQ(status(), 0x80040000u);
}

// The console's status after power-on and after a reset; a command without
// a function (0, 4-7) shows its own bits 0-15 and output fields, one that
// has its parameters 0xFFFF.
TEST_F(MdecDecode, StatusAfterResetAndAfterCommandsWithoutAFunction)
{
    mdec_init();
    EXPECT_EQ(status(), 0x80040000u) << "power-on";
    const struct {
        uint32_t command, status;
    } cases[] = {
        {0x00000000u, 0x80040000u},
        {0x00001234u, 0x80041234u},
        {0x9E00ABCDu, 0x8784ABCDu}, // command 4: bits 25-28 land on 23-26
        {0xE0000007u, 0x80040007u}, // command 7
        {0x40000000u, 0x80040000u | 15u | kStatusBusy}, // a quantisation table: 16 words to come
        {kDecode | depth(2), 0x80040000u | 2u << 25 | 0xFFFFu},              // decode of no words
    };
    for (const auto &c : cases) {
        mdec_write(kCtrl, 0x80000000u);
        EXPECT_EQ(status(), 0x80040000u) << "reset";
        mdec_write(kData, c.command);
        EXPECT_EQ(status(), c.status) << std::hex << c.command;
    }
}

// ---- Semantics against floating point ----

TEST_F(MdecDecode, StandardTableGivesTheFloatingPointIdctWithinOne)
{
    mdec_ref::Lcg rng{31};
    for (int n = 0; n < 200; ++n) {
        std::vector<uint16_t> in;
        mdec_ref::random_block(in, rng, 12);
        size_t pos = 0;
        mdec_ref::Block c;
        ASSERT_TRUE(mdec_ref::dequantize(in, pos, tables.qy, c));
        const mdec_ref::Block got = mdec_ref::idct(c, tables.scale);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const double raw = mdec_ref::float_pixel(c, y, x);
                if (std::abs(raw) > 250) // past the 9-bit result: wraps
                    continue;
                const double f = std::clamp(raw, -128.0, 127.0);
                ASSERT_NEAR(got[y * 8 + x], f, 1.5) << n << " " << y << "," << x;
            }
    }
}

TEST_F(MdecDecode, HorizontalFrequencyVariesAlongRows)
{
    std::vector<uint16_t> in;
    mdec_ref::encode_block(in, 1, 0, {{1, 100}}); // zigzag 1: first horizontal frequency
    decode(depth(1), in);
    const std::vector<uint8_t> px = read_output(64);
    for (int y = 1; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(px[y * 8 + x], px[x]) << "constant down each column";
    EXPECT_GT(px[0], px[7]);
}

// ---- The vector forms against the reference ----

// Tables: every entry -32768 with blocks at the coefficients' ends (a
// first-pass sum of 2^28), the games' matrix, one whose position 0 has
// seven entries of -32768 (a sum just below 2^28), then random ones, every
// other one with the DCT's symmetry (the vector form's butterfly path).
TEST_F(MdecDecode, IdctFormsMatchTheReferenceOnRandomTablesAndBlocks)
{
    mdec_ref::Lcg rng{77};
    for (int t = 0; t < 24; ++t) {
        std::array<int16_t, 64> upload{};
        for (int16_t &v : upload)
            v = t == 0 ? int16_t{-0x8000} : static_cast<int16_t>(std::max<int>(-0x7FFF, static_cast<int16_t>(rng.next())));
        if (t == 1)
            upload = tables.scale;
        if (t == 2)
            for (int f = 0; f < 7; ++f)
                upload[f * 8] = -0x8000;
        if (t >= 2 && t % 2) // M[f][7 - x] = (-1)^f M[f][x]
            for (int f = 0; f < 8; ++f)
                for (int x = 4; x < 8; ++x)
                    upload[f * 8 + x] = static_cast<int16_t>(f % 2 ? -upload[f * 8 + 7 - x] : upload[f * 8 + 7 - x]);
        alignas(16) int16_t scale[64];
        for (int j = 0; j < 64; ++j)
            scale[(j % 8) * 8 + j / 8] = upload[j];
        mdec_idct_prepare(scale);
        for (int n = 0; n < 200; ++n) {
            mdec_ref::Block natural{};
            alignas(16) int16_t block[64] = {};
            const bool dc_only = n % 4 == 0;
            for (int i = 0; i < 64; ++i) {
                if (dc_only && i)
                    break;
                natural[i] = n < 8 ? (n % 2 ? 0x3FF : -0x400) : rng.range(-0x400, 0x3FF);
            }
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c)
                    block[mdec_block_index(r, c)] = static_cast<int16_t>(natural[r * 8 + c]);
            if (dc_only)
                mdec_idct_block_dc_only(block);
            else
                mdec_idct_block_sse2(block);
            const mdec_ref::Block expect = mdec_ref::idct(natural, upload);
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(block[i], expect[i]) << t << "/" << n << " at " << i;
        }
    }
    mdec_idct_prepare(g_mdec.scale_table);
}

TEST_F(MdecDecode, ColourRowsMatchThePerPixelRuleEverywhere)
{
    for (int cr = -128; cr < 128; cr += 3)
        for (int cb = -128; cb < 128; cb += 5) {
            int16_t luma[8], vcb[4], vcr[4];
            for (int i = 0; i < 8; ++i)
                luma[i] = static_cast<int16_t>(((cr * 7 + cb * 3 + i * 37) & 0xFF) - 128);
            for (int i = 0; i < 4; ++i) {
                vcb[i] = static_cast<int16_t>(i % 2 ? cb : -cb - 1);
                vcr[i] = static_cast<int16_t>(i < 2 ? cr : -cr - 1);
            }
            uint8_t row24[24];
            uint8_t row15[16];
            mdec_encode_row24_sse2(luma, vcb, vcr, 0x80, row24);
            mdec_encode_row15_sse2(luma, vcb, vcr, 0x4210, 0x8000, row15);
            for (int i = 0; i < 8; ++i) {
                const std::array<int, 3> c = mdec_ref::rgb(luma[i], vcb[i / 2], vcr[i / 2]);
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(row24[3 * i + k], c[k] ^ 0x80);
                const uint16_t p = mdec_ref::pixel15(c, true, true);
                ASSERT_EQ(row15[2 * i] | row15[2 * i + 1] << 8, p);
            }
        }
}

} // namespace
