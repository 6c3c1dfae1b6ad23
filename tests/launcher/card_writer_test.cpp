// The card manager's blank card writer: the console's blank card, created
// only where no file is.
#include "card_writer.h"

#include "devices/sio/memcard.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

using test_files::read_bytes;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

TEST(CardWriter, WritesTheConsolesBlankCard)
{
    ScratchDir dir;
    ASSERT_EQ(kestalui_memcard_format_file((dir / "new.mcd").c_str()), 0);
    const test_files::Bytes card = read_bytes(dir / "new.mcd");
    std::vector<uint8_t> blank(MEMCARD_IMAGE_BYTES);
    memcard_format(blank.data());
    EXPECT_EQ(card, blank);
    memcard_summary summary;
    ASSERT_EQ(memcard_summary_path((dir / "new.mcd").c_str(), &summary), 0);
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.used_blocks, 0u);
}

TEST(CardWriter, NeverOverwritesAndRefusesWhatItCannotWrite)
{
    ScratchDir dir;
    write_text(dir / "mine.mcd", "the player's card");
    EXPECT_EQ(kestalui_memcard_format_file((dir / "mine.mcd").c_str()), -1);
    EXPECT_EQ(read_text(dir / "mine.mcd"), "the player's card");
    EXPECT_EQ(kestalui_memcard_format_file((dir / "missing" / "new.mcd").c_str()), -1);
    EXPECT_EQ(kestalui_memcard_format_file(""), -1);
    EXPECT_EQ(kestalui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1)
        << "nothing else is left in the folder";
}

} // namespace
