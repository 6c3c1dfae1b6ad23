// MDEC save-state section as derived from its visitor: the header's layout,
// every byte of the state visited, write -> read -> write unchanged with
// parameters and output buffered, and the digest as the section's CRC-32.
#include "core/base/state_visit.h"
#include "core/time/cycles.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint32_t kData = 0x1F801820u;
constexpr uint32_t kCtrl = 0x1F801824u;
constexpr uint32_t kDecode15 = 1u << 29 | 3u << 27;

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class MdecSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_cycles_reset_for_boot();
        mdec_init();
    }

    void TearDown() override
    {
        psx_cycles_reset_for_boot();
        mdec_init();
    }

    static std::vector<uint8_t> save()
    {
        std::vector<uint8_t> bytes(mdec_snapshot_bytes());
        mdec_snapshot_write(bytes.data());
        return bytes;
    }

    // A block of a DC term alone, in one parameter word.
    static uint32_t dc_block(uint32_t dc) { return 0xFE000000u | dc; }

    // One colour macroblock decoded 700 cycles ago, two of its words read,
    // and the next decode command half received (its Cr, Cb and Y1 decoded,
    // Y1's pixels output in place of the first macroblock's unread rest):
    // state, parameters and output all in the section.
    static void output_and_parameters_buffered()
    {
        psx_cycle_count = 3000000;
        mdec_write(kCtrl, 0x60000000u);
        mdec_write(kData, kDecode15 | 6u);
        for (uint32_t i = 0; i < 6; ++i)
            mdec_write(kData, dc_block(0x10 + i));
        psx_cycle_count += 700;
        mdec_read(kData);
        mdec_read(kData);
        mdec_write(kData, kDecode15 | 6u);
        for (uint32_t i = 0; i < 3; ++i)
            mdec_write(kData, dc_block(0x20 + i));
    }
};

TEST_F(MdecSnapshot, EveryByteOfTheStateTravelsInTheSection)
{
    MdecState state{};
    MdecSectionFrame frame{};
    StateCoverage<MdecState> coverage(state);
    mdec_state_visit(coverage, state, frame);
    EXPECT_EQ(coverage.missed(), 0u) << "a field of MdecState is missing from mdec_state_visit";
}

TEST_F(MdecSnapshot, HeaderLayout)
{
    output_and_parameters_buffered();
    g_mdec.last_status = 0x11223344u;
    g_mdec.scale_table[63] = -2;
    g_mdec.quant_c[0] = 0x5A;
    const std::vector<uint8_t> b = save();
    ASSERT_EQ(b.size(), MDEC_SNAPSHOT_HEADER_BYTES + 2 * 6u + 512u);
    EXPECT_EQ(le32(b, 0), 2u) << "version";
    EXPECT_EQ(le32(b, 4), kDecode15 | 6u) << "command";
    EXPECT_EQ(le32(b, 8), 12u) << "expected halfwords";
    EXPECT_EQ(le32(b, 12), 0x11223344u) << "last status";
    EXPECT_EQ(le32(b, 16), 0u) << "macroblocks of the decode in progress";
    EXPECT_EQ(le32(b, 20), 3u) << "its blocks decoded";
    EXPECT_EQ(le32(b, 24), 0u) << "no stop reason while it runs";
    EXPECT_EQ(le32(b, 28), 6u) << "the decoder's place in the parameters";
    EXPECT_EQ(le32(b, 40), 0u) << "data words read since it started";
    EXPECT_EQ(le32(b, 48), 0u) << "output position: the earlier output discarded";
    EXPECT_EQ(b[52], 1u) << "layout revision";
    for (size_t at = 53; at < 60; ++at)
        EXPECT_EQ(b[at], 0u) << "reserved byte " << at;
    EXPECT_EQ(b[62], MDEC_DEPTH_15) << "output depth";
    EXPECT_EQ(b[63], 1u) << "current block: Y2 next";
    EXPECT_EQ(b[64], 1u) << "busy";
    EXPECT_EQ(b[66], 1u) << "DMA in enabled";
    EXPECT_EQ(b[67], 1u) << "DMA out enabled";
    EXPECT_EQ(b[68], 1u) << "luma table";
    EXPECT_EQ(b[132], 0x5Au) << "chroma table";
    EXPECT_EQ(b[196 + 126], 0xFEu) << "scale entry 63, low byte";
    EXPECT_EQ(b[196 + 127], 0xFFu) << "scale entry 63, high byte";
    EXPECT_EQ(le32(b, 324), 6u) << "halfwords received";
    EXPECT_EQ(le32(b, 328), 512u) << "output length: the second macroblock's place";
    EXPECT_EQ(le32(b, 332), 700u) << "colour age, low word";
    EXPECT_EQ(le32(b, 336), 0u) << "colour age, high word";
    EXPECT_EQ(le32(b, 340), dc_block(0x20)) << "the first parameter word";
    EXPECT_EQ(le32(b, 348), dc_block(0x22)) << "the last parameter word";
    // Y1's pixels (the upper left 8 x 8, rows of 16 bytes in the 32-byte
    // rows of the macroblock) as a whole decode of the same blocks gives them.
    const std::vector<uint8_t> output(b.begin() + 352, b.end());
    mdec_write(kCtrl, 0x80000000u);
    mdec_write(kData, kDecode15 | 6u);
    for (uint32_t i = 0; i < 6; ++i)
        mdec_write(kData, dc_block(0x20 + i % 3));
    std::vector<uint8_t> whole(512);
    for (size_t at = 0; at < whole.size(); at += 4) {
        const uint32_t w = mdec_dma_read_word();
        for (size_t k = 0; k < 4; ++k)
            whole[at + k] = static_cast<uint8_t>(w >> (8 * k));
    }
    for (size_t row = 0; row < 8; ++row)
        for (size_t at = row * 32; at < row * 32 + 16; ++at)
            ASSERT_EQ(output[at], whole[at]) << "output byte " << at;
}

TEST_F(MdecSnapshot, ABlockOutsideAMacroblockIsRefusedInEveryRevision)
{
    // Between decodes, where a revision-0 section's place is not taken up,
    // the block still travels: the section written after such a load would
    // fail the check.
    std::vector<uint8_t> b = save();
    for (const uint8_t revision : {0, 1}) {
        b[52] = revision;
        b[63] = MDEC_BLOCK_CB + 1;
        EXPECT_EQ(mdec_snapshot_validate(b.data(), static_cast<uint32_t>(b.size())), 0) << int(revision);
        EXPECT_EQ(mdec_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 0) << int(revision);
        b[63] = MDEC_BLOCK_CB;
        ASSERT_EQ(mdec_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1) << int(revision);
        const std::vector<uint8_t> again = save();
        EXPECT_EQ(mdec_snapshot_validate(again.data(), static_cast<uint32_t>(again.size())), 1) << int(revision);
    }
}

TEST_F(MdecSnapshot, ADecodeWhoseMacroblockIsNotInTheOutputDropsItsPixels)
{
    // A decode at Y2 whose section holds no output: Y1's macroblock has no
    // place to take the other Y blocks, which are decoded and dropped.
    output_and_parameters_buffered();
    std::vector<uint8_t> b = save();
    ASSERT_EQ(b[63], 1u) << "Y2 next";
    for (size_t at = 328; at < 332; ++at)
        b[at] = 0; // output length
    b.resize(MDEC_SNAPSHOT_HEADER_BYTES + 2 * 6u);
    ASSERT_EQ(mdec_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
    for (uint32_t i = 0; i < 3; ++i)
        mdec_write(kData, dc_block(0x23 + i));
    EXPECT_EQ(g_mdec.output_size, 0u) << "the macroblock's pixels are dropped";
    EXPECT_FALSE(mdec_is_decoding(g_mdec)) << "the decode ran to its end";
}

TEST_F(MdecSnapshot, ALoadWalksNoFurtherThanTheParametersItHolds)
{
    // A decode claiming four billion blocks before its macroblock, with six
    // halfwords of parameters: the load's walk to the macroblock's chroma
    // ends with them instead of running for minutes.
    output_and_parameters_buffered();
    std::vector<uint8_t> b = save();
    for (size_t at = 20; at < 24; ++at)
        b[at] = 0xFF; // its blocks decoded
    EXPECT_EQ(mdec_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
}

TEST_F(MdecSnapshot, WriteReadWriteIsByteIdentical)
{
    const std::vector<uint8_t> idle = save();
    output_and_parameters_buffered();
    const std::vector<uint8_t> busy = save();
    mdec_write(kCtrl, 0x80000000u);
    ASSERT_NE(save(), busy);
    ASSERT_EQ(mdec_snapshot_read(busy.data(), static_cast<uint32_t>(busy.size())), 1);
    EXPECT_EQ(save(), busy);
    ASSERT_EQ(mdec_snapshot_read(idle.data(), static_cast<uint32_t>(idle.size())), 1);
    EXPECT_EQ(save(), idle);
}

TEST_F(MdecSnapshot, DigestIsTheCrcOfTheSection)
{
    output_and_parameters_buffered();
    const std::vector<uint8_t> section = save();
    EXPECT_EQ(mdec_state_digest(), crc32_compute(section.data(), section.size()));
    mdec_read(kData);
    EXPECT_NE(mdec_state_digest(), crc32_compute(section.data(), section.size()));
}

} // namespace
