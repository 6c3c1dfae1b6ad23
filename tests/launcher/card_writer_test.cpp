// The card manager's blank card writer: the console's blank card, created
// only where no file is, whole or not at all.
#include "card_writer.h"

#include "devices/sio/memcard.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using test_files::read_bytes;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

constexpr size_t kFrame = 128;

size_t entries_in(const std::filesystem::path &dir)
{
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()));
}

// The blank card written out byte by byte from the card layout: header,
// fifteen free directory entries, twenty empty broken-sector entries,
// zeroed frames, the header's copy and erased blocks.
test_files::Bytes blank_card_by_table()
{
    test_files::Bytes card(131072, 0xFF);
    std::fill(card.begin(), card.begin() + 8192, 0x00);
    auto frame = [&](size_t n) { return card.data() + n * kFrame; };
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    frame(0)[127] = 0x0E;
    for (size_t f = 1; f <= 15; ++f) {
        frame(f)[0] = 0xA0;
        frame(f)[8] = frame(f)[9] = 0xFF;
        frame(f)[127] = 0xA0;
    }
    for (size_t f = 16; f <= 35; ++f) {
        std::fill(frame(f), frame(f) + 4, 0xFF);
        frame(f)[8] = frame(f)[9] = 0xFF;
        frame(f)[127] = 0x00;
    }
    std::copy(frame(0), frame(1), frame(63));
    return card;
}

TEST(CardWriter, WritesTheBlankCardOfTheCardLayout)
{
    ScratchDir dir;
    ASSERT_EQ(kestalui_memcard_format_file((dir / "new.mcd").c_str()), 0);
    const test_files::Bytes card = read_bytes(dir / "new.mcd");
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_EQ(card, blank_card_by_table());
    EXPECT_EQ(card[127], 0x0E);
    for (size_t f = 1; f <= 15; ++f)
        EXPECT_EQ(card[f * kFrame + 127], 0xA0) << "frame " << f;
    for (size_t f = 16; f <= 35; ++f)
        EXPECT_EQ(card[f * kFrame + 127], 0x00) << "frame " << f;
    EXPECT_TRUE(std::equal(card.begin(), card.begin() + 128, card.begin() + 8064));
    EXPECT_TRUE(std::all_of(card.begin() + 8192, card.end(), [](uint8_t b) { return b == 0xFF; }));
    memcard_summary summary;
    ASSERT_EQ(memcard_summary_path((dir / "new.mcd").c_str(), &summary), 0);
    EXPECT_TRUE(summary.valid);
    EXPECT_EQ(summary.used_blocks, 0u);
}

TEST(CardWriter, NeverOverwritesAndRefusesWhatItCannotWrite)
{
    ScratchDir dir;
    ASSERT_EQ(kestalui_memcard_format_file((dir / "first.mcd").c_str()), 0);
    EXPECT_EQ(kestalui_memcard_format_file((dir / "first.mcd").c_str()), -1);
    EXPECT_EQ(read_bytes(dir / "first.mcd"), blank_card_by_table()) << "the second call keeps the first card";
    write_text(dir / "mine.mcd", "the player's card");
    EXPECT_EQ(kestalui_memcard_format_file((dir / "mine.mcd").c_str()), -1);
    EXPECT_EQ(read_text(dir / "mine.mcd"), "the player's card");
    EXPECT_EQ(kestalui_memcard_format_file((dir / "missing" / "new.mcd").c_str()), -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_EQ(kestalui_memcard_format_file(""), -1);
    EXPECT_EQ(kestalui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(entries_in(dir.path()), 2u) << "nothing else is left in the folder";
}

// A child process whose files may not grow past 4 KiB fails the write; the
// card is published whole or not at all, so no file, short or temporary, is
// left behind.
TEST(CardWriter, AFailedWriteLeavesNoFile)
{
    ScratchDir dir;
    const std::string path = (dir / "short.mcd").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(kestalui_memcard_format_file(path.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer reports the failed write";
    EXPECT_EQ(entries_in(dir.path()), 0u);
}

} // namespace
