// The xlatetext program (demo/tests/xlatetext) on the booted bus with the
// test BIOS and the software GPU, run translated and interpreted with the
// translation layer wired as start-up wires it and a translations folder of
// the test's own: the printing function receives the greeting's translation
// in full-width codes at the scratch address below the caller's stack, the
// farewell as it was; the label and the message buffers hold their
// rewritten codes, which the code tracking takes as the text's baseline
// rather than as changed code; the uploaded glyph's rectangle holds the
// patch's pixels. In Japanese nothing changes.
#include "guest_program.h"
#include "scoped_env.h"
#include "scratch_files.h"
#include "xlatetext_tables.h"

#include "content/text_xlate.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "gpu/gr_dispatch.h"
#include "overlay/dirty_ram.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using xlatetext::Bytes;

enum class Mode { Translated, Interpreted };

class XlateTextTest : public test_support::GuestProgramTest, public ::testing::WithParamInterface<Mode> {
protected:
    void SetUp() override
    {
        GuestProgramTest::SetUp();
        text_xlate_reset();
        start_gpu_and_dma();
        ASSERT_TRUE(load_program(VELMORANT_XLATETEXT_EXE));
        xlatetext::write_tables(root_.path(), VELMORANT_XLATETEXT_ELF);
    }

    void TearDown() override
    {
        text_xlate_reset();
        stop_gpu_and_dma();
        GuestProgramTest::TearDown();
    }

    // Loads the tables in the language, then runs the program to its end.
    void run_program(const char *lang)
    {
        text_xlate_init(root_.path().string().c_str(), lang);
        if (GetParam() == Mode::Translated)
            keep_translated_text();
        else
            dirty_ram_mark_executable_range(exe_.phys(), exe_.size());
        const uint64_t interpreted = g_dirty_ram_insns_run;
        ASSERT_TRUE(run(0)) << "the program did not finish within the cycle budget";
        interpreted_ = g_dirty_ram_insns_run - interpreted;
        ASSERT_EQ(result(XLATE_R_MAGIC), XLATE_MAGIC);
        ASSERT_EQ(result(XLATE_R_DONE), XLATE_DONE);
        EXPECT_EQ(result(XLATE_R_ROUNDS), static_cast<uint32_t>(XLATE_LOOP_CALLS));
        if (GetParam() == Mode::Translated)
            EXPECT_EQ(interpreted_, 0u) << "every instruction ran in translated code";
        else
            EXPECT_GT(interpreted_, 1000u) << "the program ran in the interpreter";
    }

    static uint32_t result(uint32_t index) { return guest_word(XLATE_RESULT_ADDRESS + 4 * index); }

    static Bytes ram(uint32_t addr, size_t n)
    {
        const uint8_t *at = memory_get_ram_ptr() + (addr & 0x1FFFFFu);
        return Bytes(at, at + n);
    }

    // The bytes print number slot received, up to its terminator.
    static Bytes printed(uint32_t slot, size_t n)
    {
        return ram(XLATE_RESULT_ADDRESS + 4 * (XLATE_R_TEXT + slot * XLATE_TEXT_WORDS), n);
    }

    static std::vector<uint16_t> glyph_rect()
    {
        std::vector<uint16_t> out;
        for (int y = 0; y < XLATE_GLYPH_H; ++y)
            for (int x = 0; x < XLATE_GLYPH_W; ++x)
                out.push_back(gr_vram_read(XLATE_GLYPH_X + x, XLATE_GLYPH_Y + y));
        return out;
    }

    // The image's bytes at a guest address of the program, as registered.
    Bytes image(uint32_t addr, size_t n) const
    {
        const uint8_t *at = exe_.payload.data() + ((addr & 0x1FFFFFFFu) - exe_.phys());
        return Bytes(at, at + n);
    }

    test_files::ScratchDir root_;
    uint64_t interpreted_ = 0;
};

TEST_P(XlateTextTest, TheGamesTextShowsTranslated)
{
    run_program("en");
    const uint32_t scratch = (result(XLATE_R_SP) & ~7u) - 0x900u;
    EXPECT_EQ(result(XLATE_R_PTR), scratch) << "the greeting's pointer swapped to the scratch area";
    EXPECT_EQ(printed(0, xlatetext::hello_bytes().size()), xlatetext::hello_bytes());
    const Bytes farewell(XLATE_FAREWELL, XLATE_FAREWELL + sizeof XLATE_FAREWELL);
    EXPECT_NE(result(XLATE_R_PTR + 1), scratch) << "no entry for the farewell";
    EXPECT_EQ(printed(1, farewell.size()), farewell);

    const uint32_t label = result(XLATE_R_LABEL), message = result(XLATE_R_MESSAGE);
    EXPECT_EQ(ram(label, XLATE_LABEL_BYTES), xlatetext::label_translated());
    EXPECT_EQ(ram(message, XLATE_MESSAGE_BYTES), xlatetext::message_translated());
    EXPECT_EQ(glyph_rect(), xlatetext::patch_pixels());

    if (GetParam() == Mode::Translated) {
        EXPECT_EQ(image(label, XLATE_LABEL_BYTES), xlatetext::label_translated()) << "the rewrite is the baseline";
        EXPECT_EQ(image(message, XLATE_MESSAGE_BYTES), xlatetext::message_translated());
        EXPECT_EQ(dirty_ram_text_native_ok(label & 0x1FFFFFFFu), 1) << "the label's page is not changed code";
        EXPECT_EQ(dirty_ram_text_native_ok(message & 0x1FFFFFFFu), 1);
    }
    char stats[1024];
    text_xlate_debug_json("stats", stats, sizeof stats);
    EXPECT_EQ(std::strstr(stats, "\"hits\":0,"), nullptr) << stats;
}

TEST_P(XlateTextTest, InJapaneseNothingChanges)
{
    run_program("jp");
    const Bytes greeting(XLATE_GREETING, XLATE_GREETING + sizeof XLATE_GREETING);
    EXPECT_EQ(printed(0, greeting.size()), greeting);
    EXPECT_NE(result(XLATE_R_PTR), (result(XLATE_R_SP) & ~7u) - 0x900u);
    EXPECT_EQ(ram(result(XLATE_R_LABEL), XLATE_LABEL_BYTES), xlatetext::label_bytes());
    EXPECT_EQ(ram(result(XLATE_R_MESSAGE), XLATE_MESSAGE_BYTES), xlatetext::message_bytes());
    EXPECT_EQ(glyph_rect(), xlatetext::glyph_pixels());
}

INSTANTIATE_TEST_SUITE_P(Modes, XlateTextTest, ::testing::Values(Mode::Translated, Mode::Interpreted),
                         [](const ::testing::TestParamInfo<Mode> &info) {
                             return info.param == Mode::Translated ? "Translated" : "Interpreted";
                         });

} // namespace
