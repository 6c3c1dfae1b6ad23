// The mdecport program (demo/tests/mdecport) on the booted bus with the test
// BIOS, the DMA controller on the guest time line and the MDEC, translated
// and interpreted: the status it logged after every word of a decode fed
// through the data port (output readable as each Y block completes), the
// frames it read through the port (the last macroblock there once its last
// word is written) and by DMA, each pixel against the reference model.
#include "guest_program.h"
#include "mdec_reference.h"

#include "mdecport.h"
#include "core/bus/code_tracking.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "overlay/dirty_ram.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace {

enum class Mode { Translated, Interpreted };

void PrintTo(Mode mode, std::ostream *os)
{
    *os << (mode == Mode::Translated ? "Translated" : "Interpreted");
}

// What the program decodes, built by the generator it uses.
std::vector<uint16_t> stream(uint32_t seed, uint32_t blocks)
{
    std::vector<uint16_t> s(MDECPORT_MAX_HALFWORDS);
    s.resize(mdecport_stream(s.data(), seed, blocks));
    return s;
}

mdec_ref::Tables program_tables()
{
    mdec_ref::Tables t{};
    for (int i = 0; i < 64; ++i) {
        t.qy[i] = mdecport_quant[i];
        t.qc[i] = static_cast<uint8_t>(mdecport_quant[i] + 3);
        t.scale[static_cast<size_t>(i)] = mdecport_scale[i];
    }
    return t;
}

// The word index at which each block's data ends (its end code, padded to
// a whole word).
std::vector<size_t> block_last_words(const std::vector<uint16_t> &s)
{
    std::vector<size_t> last;
    size_t p = 0;
    while (p < s.size()) {
        ++p; // DC
        while (s[p] != 0xFE00)
            ++p;
        p += 1 + (p + 1) % 2; // the end code and the padding to a word
        last.push_back(p / 2 - 1);
    }
    return last;
}

class MdecPortTest : public test_support::GuestProgramTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        dma_install_device_ports(nullptr);
        dma_init();
        mdec_init();
        ASSERT_TRUE(load_program(VELMORANT_MDECPORT_EXE));
    }

    void TearDown() override
    {
        install_budget_device();
        dma_init();
        mdec_init();
        GuestProgramTest::TearDown();
    }

    // Runs the program to its end in the test's mode: translated with its
    // text registered, interpreted with the text marked as code loaded over
    // it.
    void run_program()
    {
        if (GetParam() == Mode::Translated)
            keep_translated_text();
        else
            dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
        install_dma_and_budget_devices();
        const uint64_t interpreted = g_dirty_ram_insns_run;
        ASSERT_TRUE(run(0)) << "the program did not finish within the cycle budget";
        const uint64_t ran = g_dirty_ram_insns_run - interpreted;
        ASSERT_EQ(result(MDECPORT_R_MAGIC), MDECPORT_MAGIC);
        ASSERT_EQ(result(MDECPORT_R_DONE), MDECPORT_DONE);
        EXPECT_EQ(result(MDECPORT_R_TIMEOUTS), 0u) << "a wait never ended";
        if (GetParam() == Mode::Translated)
            EXPECT_EQ(ran, 0u) << "every instruction ran in translated code";
        else
            EXPECT_GT(ran, 1000u) << "the program ran in the interpreter";
    }

    static uint32_t result(uint32_t index) { return guest_word(MDECPORT_RESULT_ADDRESS + 4 * index); }

    static std::vector<uint8_t> result_bytes(uint32_t index, size_t bytes)
    {
        std::vector<uint8_t> out;
        for (uint32_t w = 0; out.size() < bytes; ++w)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<uint8_t>(result(index + w) >> (8 * i)));
        return out;
    }
};

// After each word the status shows the block the decoder waits for, and
// the FIFO holds data exactly when the word completed a Y block, whose 32
// words the program then read; the requests stay up for input throughout.
TEST_P(MdecPortTest, TheStatusFollowsTheDecodeBlockByBlock)
{
    run_program();
    const std::vector<uint16_t> in = stream(MDECPORT_STEP_SEED, 6 * MDECPORT_STEP_MACROBLOCKS);
    const size_t words = in.size() / 2;
    ASSERT_LE(words, MDECPORT_STEP_MAX_WORDS);
    const std::vector<size_t> last = block_last_words(in);
    ASSERT_EQ(last.size(), 6u * MDECPORT_STEP_MACROBLOCKS);
    const uint32_t next_block[6] = {5, 0, 1, 2, 3, 4};
    uint32_t waiting = 4;
    size_t b = 0;
    for (size_t i = 0; i < words; ++i) {
        bool y_done = false;
        for (; b < last.size() && last[b] == i; ++b) {
            waiting = next_block[b % 6];
            y_done = b % 6 >= 2;
        }
        const bool final_word = i + 1 == words;
        uint32_t expect = 3u << 25 | waiting << 16;
        expect |= final_word ? 0xFFFFu : static_cast<uint32_t>(words - i - 2);
        if (!final_word)
            expect |= 1u << 29 | 1u << 28; // busy, data-in request
        else
            expect |= 1u << 30; // the last block's output waits to be read
        if (y_done)
            expect |= 1u << 27; // data-out request
        else
            expect |= 1u << 31; // FIFO empty
        EXPECT_EQ(result(MDECPORT_R_STEP_LOG + 2 * static_cast<uint32_t>(i)), expect) << "status after word " << i;
        EXPECT_EQ(result(MDECPORT_R_STEP_LOG + 2 * static_cast<uint32_t>(i) + 1), y_done ? 32u : 0u)
            << "words read after word " << i;
    }
    const std::vector<uint8_t> rows = mdec_ref::decode_colour(in, program_tables(), false, false, false);
    EXPECT_EQ(result_bytes(MDECPORT_R_STEP_OUT, rows.size()), mdec_ref::in_block_order(rows));
}

// The frames read through the data port are whole, the last macroblock
// (the last 16-pixel column) included; the DMA frame and the monochrome
// blocks equal the reference too.
TEST_P(MdecPortTest, FramesReadBackMatchTheReferencePixelByPixel)
{
    run_program();
    const mdec_ref::Tables t = program_tables();
    const std::vector<uint16_t> frame = stream(MDECPORT_FRAME_SEED, 6 * MDECPORT_FRAME_MACROBLOCKS);
    const std::vector<uint8_t> rows15 = mdec_ref::decode_colour(frame, t, false, false, false);
    const std::vector<uint8_t> rows24 = mdec_ref::decode_colour(frame, t, true, false, false);
    ASSERT_EQ(rows15.size(), MDECPORT_FRAME_MACROBLOCKS * 512u);
    ASSERT_EQ(rows24.size(), MDECPORT_FRAME_MACROBLOCKS * 768u);
    EXPECT_EQ(result_bytes(MDECPORT_R_FRAME15, rows15.size()), mdec_ref::in_block_order(rows15)) << "15-bit, data port";
    EXPECT_EQ(result_bytes(MDECPORT_R_FRAME24, rows24.size()), rows24) << "24-bit, data port";
    EXPECT_EQ(result_bytes(MDECPORT_R_DMA15, rows15.size()), rows15) << "15-bit, DMA";
    const std::vector<uint16_t> mono = stream(MDECPORT_MONO_SEED, MDECPORT_MONO_BLOCKS);
    const std::vector<uint8_t> grey = mdec_ref::decode_mono(mono, t, false, false);
    ASSERT_EQ(grey.size(), MDECPORT_MONO_BLOCKS * 64u);
    EXPECT_EQ(result_bytes(MDECPORT_R_MONO8, grey.size()), grey) << "8-bit, DMA";
}

INSTANTIATE_TEST_SUITE_P(Modes, MdecPortTest, ::testing::Values(Mode::Translated, Mode::Interpreted),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::Translated ? "Translated" : "Interpreted";
                         });

} // namespace
