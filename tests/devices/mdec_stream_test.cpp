// MDEC output while a decode command's parameters arrive: readable block by
// block (colour as each Y block completes, monochrome as each block does),
// the status word's FIFO, current-block and request bits along the way, a
// frame read through the data port that is whole once its last word is
// written, and a save state taken inside a macroblock.
#include "mdec_reference.h"

#include "core/time/cycles.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

constexpr uint32_t kData = 0x1F801820u;
constexpr uint32_t kCtrl = 0x1F801824u;
constexpr uint32_t kDecode = 1u << 29;
constexpr uint32_t kOutEmpty = 1u << 31;
constexpr uint32_t kInFull = 1u << 30;
constexpr uint32_t kInRequest = 1u << 28;
constexpr uint32_t kOutRequest = 1u << 27;

constexpr uint32_t depth_bits(uint32_t d)
{
    return d << 27;
}

uint32_t status()
{
    return mdec_read(kCtrl);
}

uint32_t current_block()
{
    return (status() >> 16) & 7u;
}

std::vector<uint32_t> words_of(const std::vector<uint16_t> &h)
{
    std::vector<uint32_t> w;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        w.push_back(h[i] | static_cast<uint32_t>(h[i + 1]) << 16);
    return w;
}

// The block the decoder waits for after each block of a macroblock: Cr
// (4), Cb (5), then Y1..Y4 (0..3), then the next Cr.
constexpr uint32_t kNextBlock[6] = {5, 0, 1, 2, 3, 4};

class MdecStream : public ::testing::Test {
protected:
    mdec_ref::Tables tables = mdec_ref::standard_tables();

    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        mdec_init();
        upload(tables);
        mdec_write(kCtrl, 0x60000000u); // both DMA requests on
    }

    void TearDown() override
    {
        psx_cycles_reset_for_boot();
        mdec_init();
    }

    void upload(const mdec_ref::Tables &t)
    {
        tables = t;
        for (uint32_t w : mdec_ref::table_commands(t))
            mdec_write(kData, w);
    }

    // `count` blocks with up to `density` AC terms each, one entry a block.
    // A block that reaches coefficient 63 is complete there, so its end
    // code is left out: each block's data ends with its last halfword.
    static std::vector<std::vector<uint16_t>> blocks(uint32_t seed, int count, int density)
    {
        mdec_ref::Lcg rng{seed};
        std::vector<std::vector<uint16_t>> out(static_cast<size_t>(count));
        for (std::vector<uint16_t> &b : out) {
            mdec_ref::random_block(b, rng, rng.range(0, density));
            uint32_t k = 0;
            for (size_t i = 1; i + 1 < b.size(); ++i)
                k += (b[i] >> 10) + 1u;
            if (k == 63)
                b.pop_back();
        }
        return out;
    }

    // Reads what the reader may read now: the CPU while status bit 31 says
    // the FIFO holds data, DMA while its request is up. Returns the words.
    static uint32_t drain(bool cpu, std::vector<uint8_t> &out)
    {
        uint32_t n = 0;
        while (cpu ? !(status() & kOutEmpty) : mdec_dma_read_ready() != 0) {
            const uint32_t w = cpu ? mdec_read(kData) : mdec_dma_read_word();
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(w >> (8 * i)));
            if (++n > 100000)
                break;
        }
        return n;
    }
};

// ---- Colour: each Y block readable once it is decoded ----

struct ColourCase {
    const char *name;
    uint32_t depth;
    bool cpu;
    // Words that become readable with each of Y1..Y4: at the CPU port a
    // 15-bit block at once; in rows, the upper half needs Y1 and Y2.
    uint32_t words[4];
};

void PrintTo(const ColourCase &c, std::ostream *os)
{
    *os << c.name;
}

class MdecColourStream : public MdecStream, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(MdecColourStream, EachYBlockIsReadableOnceItsDataIsIn)
{
    const ColourCase &c = GetParam();
    const std::vector<std::vector<uint16_t>> bs = blocks(17, 12, 20); // two macroblocks
    const std::vector<uint16_t> in = mdec_ref::word_aligned(bs);
    const std::vector<uint32_t> words = words_of(in);
    mdec_write(kData, kDecode | depth_bits(c.depth) | static_cast<uint32_t>(words.size()));
    EXPECT_EQ(current_block(), 4u) << "Cr first";
    EXPECT_TRUE(status() & kOutEmpty);
    std::vector<uint8_t> got;
    size_t next = 0;
    for (size_t b = 0; b < bs.size(); ++b) {
        const size_t block_words = (bs[b].size() + 1) / 2;
        for (size_t i = 0; i < block_words; ++i) {
            ASSERT_EQ(drain(c.cpu, got), 0u) << "block " << b << " before its last word";
            mdec_write(kData, words[next++]);
        }
        const bool last = next == words.size();
        const uint32_t y = b % 6 >= 2 ? static_cast<uint32_t>(b % 6 - 2) : 4u;
        const uint32_t expect = y < 4 ? c.words[y] : 0u;
        EXPECT_EQ(current_block(), kNextBlock[b % 6]) << "after block " << b;
        EXPECT_EQ((status() & kOutRequest) != 0, expect > 0) << "data-out request after block " << b;
        if (c.cpu) {
            EXPECT_EQ((status() & kOutEmpty) != 0, expect == 0) << "FIFO empty after block " << b;
        }
        if (!last) {
            EXPECT_TRUE(status() & kInRequest) << "the decoder still wants data after block " << b;
            EXPECT_FALSE(status() & kInFull) << "after block " << b;
        }
        EXPECT_EQ(drain(c.cpu, got), expect) << "words readable after block " << b;
        EXPECT_FALSE(status() & kOutRequest);
    }
    const std::vector<uint8_t> rows = mdec_ref::decode_colour(in, tables, c.depth == 2, false, false);
    ASSERT_EQ(rows.size(), 2u * 256 * (c.depth == 2 ? 3 : 2));
    EXPECT_EQ(got, c.cpu && c.depth == 3 ? mdec_ref::in_block_order(rows) : rows);
    MdecDebugState s;
    mdec_debug_get_state(&s);
    EXPECT_EQ(s.decode_macroblocks, 2u);
    EXPECT_EQ(s.decode_stop_reason, 1u);
    EXPECT_EQ(s.busy, 0u);
    EXPECT_EQ(status() & (kOutEmpty | kInFull | kInRequest), kOutEmpty | kInRequest) << "idle again";
}

INSTANTIATE_TEST_SUITE_P(Readers, MdecColourStream,
                         ::testing::Values(ColourCase{"FifteenBitCpuPort", 3, true, {32, 32, 32, 32}},
                                           ColourCase{"FifteenBitDma", 3, false, {4, 60, 4, 60}},
                                           ColourCase{"TwentyFourBitCpuPort", 2, true, {6, 90, 6, 90}},
                                           ColourCase{"TwentyFourBitDma", 2, false, {6, 90, 6, 90}}),
                         [](const ::testing::TestParamInfo<ColourCase> &info) { return std::string(info.param.name); });

// ---- Monochrome: each block readable as it is decoded ----

TEST_F(MdecStream, MonochromeBlocksAreReadableOneByOne)
{
    for (const uint32_t depth : {1u, 0u}) {
        const std::vector<std::vector<uint16_t>> bs = blocks(23 + depth, 3, 25);
        const std::vector<uint16_t> in = mdec_ref::word_aligned(bs);
        const std::vector<uint32_t> words = words_of(in);
        mdec_write(kData, kDecode | depth_bits(depth) | static_cast<uint32_t>(words.size()));
        std::vector<uint8_t> got;
        size_t next = 0;
        for (const std::vector<uint16_t> &b : bs) {
            for (size_t i = 0; i < (b.size() + 1) / 2; ++i) {
                ASSERT_EQ(drain(true, got), 0u);
                mdec_write(kData, words[next++]);
            }
            EXPECT_EQ(current_block(), 4u) << "monochrome always reports 4";
            EXPECT_EQ(drain(true, got), depth == 1 ? 16u : 8u) << "depth " << depth;
        }
        EXPECT_EQ(got, mdec_ref::decode_mono(in, tables, depth == 0, false)) << "depth " << depth;
    }
}

// ---- A frame read through the data port ----

// How the data ends after the frame's last macroblock.
enum class Tail { EndCode, NoEndCode, PaddingWords };

struct FrameCase {
    const char *name;
    uint32_t depth;
    Tail tail;
};

void PrintTo(const FrameCase &c, std::ostream *os)
{
    *os << c.name;
}

class MdecFrameThroughPort : public MdecStream, public ::testing::WithParamInterface<FrameCase> {};

// A program writes a frame's words one by one and takes the output as it
// comes; after the last word it waits for the FIFO to hold data and reads
// the last macroblock (the frame's last 16-pixel column).
TEST_P(MdecFrameThroughPort, TheLastMacroblockIsReadableOnceItsLastWordIsWritten)
{
    const FrameCase &c = GetParam();
    std::vector<std::vector<uint16_t>> bs = blocks(31, 6 * 6, 12);
    if (c.tail == Tail::NoEndCode) {
        // The data ends the last block: no end code, and a zero AC term to
        // fill its last word.
        ASSERT_EQ(bs.back().back(), 0xFE00u);
        bs.back().pop_back();
        if (bs.back().size() % 2)
            bs.back().push_back(0x0000);
    }
    std::vector<uint16_t> in = mdec_ref::word_aligned(bs);
    if (c.tail == Tail::PaddingWords)
        in.insert(in.end(), 8, 0xFE00);
    const std::vector<uint32_t> words = words_of(in);
    mdec_write(kData, kDecode | depth_bits(c.depth) | static_cast<uint32_t>(words.size()));
    std::vector<uint8_t> got;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        mdec_write(kData, words[i]);
        drain(true, got);
    }
    mdec_write(kData, words.back());
    if (c.tail != Tail::PaddingWords) { // else it came with its end code, before the padding
        ASSERT_FALSE(status() & kOutEmpty) << "the last macroblock waits to be read";
    }
    drain(true, got);
    const std::vector<uint8_t> rows = mdec_ref::decode_colour(in, tables, c.depth == 2, false, false);
    ASSERT_EQ(rows.size(), 6u * 256 * (c.depth == 2 ? 3 : 2));
    EXPECT_EQ(got, c.depth == 3 ? mdec_ref::in_block_order(rows) : rows);
    EXPECT_TRUE(status() & kOutEmpty);
}

INSTANTIATE_TEST_SUITE_P(Frames, MdecFrameThroughPort,
                         ::testing::Values(FrameCase{"FifteenBit", 3, Tail::EndCode},
                                           FrameCase{"TwentyFourBit", 2, Tail::EndCode},
                                           FrameCase{"FifteenBitNoEndCode", 3, Tail::NoEndCode},
                                           FrameCase{"TwentyFourBitNoEndCode", 2, Tail::NoEndCode},
                                           FrameCase{"FifteenBitPadded", 3, Tail::PaddingWords},
                                           FrameCase{"TwentyFourBitPadded", 2, Tail::PaddingWords}),
                         [](const ::testing::TestParamInfo<FrameCase> &info) { return std::string(info.param.name); });

// ---- Save states inside a macroblock ----

// A state saved after Y1 of the second macroblock (its chroma decoded, its
// first block readable) and loaded into a reset decoder carries on: the
// rest of the data gives the same output as an uninterrupted decode.
TEST_F(MdecStream, AStateSavedInsideAMacroblockCarriesOn)
{
    const std::vector<std::vector<uint16_t>> bs = blocks(41, 12, 20);
    const std::vector<uint16_t> in = mdec_ref::word_aligned(bs);
    const std::vector<uint32_t> words = words_of(in);
    size_t upto = 0;
    for (size_t b = 0; b < 9; ++b)
        upto += (bs[b].size() + 1) / 2;
    mdec_write(kData, kDecode | depth_bits(3) | static_cast<uint32_t>(words.size()));
    for (size_t i = 0; i < upto; ++i)
        mdec_write(kData, words[i]);
    std::vector<uint8_t> got;
    ASSERT_EQ(drain(false, got), 128u + 4u) << "the first macroblock and the second's first row half";
    std::vector<uint8_t> saved(mdec_snapshot_bytes());
    mdec_snapshot_write(saved.data());
    mdec_write(kCtrl, 0x80000000u);
    mdec_write(kCtrl, 0x60000000u);
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    EXPECT_EQ(current_block(), 1u) << "Y2 next";
    for (size_t i = upto; i < words.size(); ++i)
        mdec_write(kData, words[i]);
    drain(false, got);
    EXPECT_EQ(got, mdec_ref::decode_colour(in, tables, false, false, false));
}

// A section written before decoding went block by block (revision 0: the
// scale entries kept shifted right by 3, the decode counters those of the
// last finished decode) is taken up: the decode in progress starts again
// from its first parameter, under the table shifted back.
TEST_F(MdecStream, ARevisionZeroSectionInsideADecodeIsTakenUp)
{
    upload(mdec_ref::halving_tables()); // entries that are multiples of 8
    const std::vector<std::vector<uint16_t>> bs = blocks(43, 6, 12);
    const std::vector<uint16_t> in = mdec_ref::word_aligned(bs);
    const std::vector<uint32_t> words = words_of(in);
    mdec_write(kData, kDecode | depth_bits(2) | static_cast<uint32_t>(words.size()));
    const size_t half = words.size() / 2;
    for (size_t i = 0; i < half; ++i)
        mdec_write(kData, words[i]);
    std::vector<uint8_t> old_section(mdec_snapshot_bytes());
    mdec_snapshot_write(old_section.data());
    // As the earlier decoder wrote it: nothing decoded yet, no output, the
    // counters of a finished decode of 40 halfwords, the table shifted.
    std::vector<uint8_t> section(old_section.begin(), old_section.begin() + MDEC_SNAPSHOT_HEADER_BYTES + 2 * 2 * half);
    section[52] = 0;
    for (uint32_t at : {16u, 20u, 28u})
        section[at] = 7;
    section[63] = 4;
    std::memset(section.data() + 328, 0, 4); // no output
    for (size_t i = 0; i < 64; ++i) {
        const int16_t v = static_cast<int16_t>(section[196 + 2 * i] | section[197 + 2 * i] << 8);
        const uint16_t shifted = static_cast<uint16_t>(v >> 3);
        section[196 + 2 * i] = static_cast<uint8_t>(shifted);
        section[197 + 2 * i] = static_cast<uint8_t>(shifted >> 8);
    }
    mdec_write(kCtrl, 0x80000000u);
    ASSERT_EQ(mdec_snapshot_read(section.data(), static_cast<uint32_t>(section.size())), 1);
    EXPECT_EQ(g_mdec.scale_table[0], 0x7FF8) << "the entry whole again";
    for (size_t i = half; i < words.size(); ++i)
        mdec_write(kData, words[i]);
    std::vector<uint8_t> got;
    drain(false, got);
    EXPECT_EQ(got, mdec_ref::decode_colour(in, tables, true, false, false));
}

} // namespace
