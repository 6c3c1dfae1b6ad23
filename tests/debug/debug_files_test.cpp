// The files the debug server writes at a tool's request: a file already in
// the folder under the name asked for is never written over; the new one
// takes a fresh name beside it, which the caller is given.
#include "scratch_files.h"

#include "debug/debug_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::ProgramFolder;
using test_files::read_text;
using test_files::write_text;

// Writes text as name in the dumps folder; the path written, empty on failure.
std::string write_dump(const char *name, const std::string &text)
{
    std::string path;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, name, [&](FILE *f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); },
        &path);
    return written == DebugFileWrite::ok ? path : std::string();
}

TEST(DebugFiles, AnExistingFileIsNotReplacedTheNewOneTakesAFreshName)
{
    const ProgramFolder program;
    const fs::path dumps = program.path() / "dumps";
    fs::create_directories(dumps);
    write_text(dumps / "ring.json", "the user's own");
    write_text(dumps / "notes", "kept too");

    EXPECT_EQ(write_dump("ring.json", "first"), (dumps / "ring-1.json").string());
    EXPECT_EQ(write_dump("ring.json", "second"), (dumps / "ring-2.json").string());
    EXPECT_EQ(write_dump("notes", "third"), (dumps / "notes-1").string());
    EXPECT_EQ(read_text(dumps / "ring.json"), "the user's own");
    EXPECT_EQ(read_text(dumps / "notes"), "kept too");
    EXPECT_EQ(read_text(dumps / "ring-1.json"), "first");
    EXPECT_EQ(read_text(dumps / "ring-2.json"), "second");
    EXPECT_EQ(read_text(dumps / "notes-1"), "third");
    size_t entries = 0;
    for (const fs::directory_entry &e : fs::directory_iterator(dumps))
        entries += e.path().filename().string().find(".tmp") == std::string::npos ? 1 : 100;
    EXPECT_EQ(entries, 5u) << "no temporary file is left";
}

// A link planted under the name is not followed: the file it leads to is
// left as it was.
TEST(DebugFiles, ALinkUnderTheNameIsNotWrittenThrough)
{
    const ProgramFolder program;
    const test_files::ScratchDir elsewhere;
    const fs::path dumps = program.path() / "dumps";
    fs::create_directories(dumps);
    write_text(elsewhere / "target.bin", "outside");
    fs::create_symlink(elsewhere / "target.bin", dumps / "target.bin");

    EXPECT_EQ(write_dump("target.bin", "inside"), (dumps / "target-1.bin").string());
    EXPECT_EQ(read_text(elsewhere / "target.bin"), "outside");
    EXPECT_TRUE(fs::is_symlink(dumps / "target.bin"));
    EXPECT_EQ(read_text(dumps / "target-1.bin"), "inside");
}

// A file that already holds the very bytes asked for is that file: nothing
// is written and no copy made.
TEST(DebugFiles, AFileHoldingTheSameBytesIsKeptAndNamed)
{
    const ProgramFolder program;
    const fs::path dumps = program.path() / "dumps";
    EXPECT_EQ(write_dump("0000ABCD.bin", "same bytes"), (dumps / "0000ABCD.bin").string());
    EXPECT_EQ(write_dump("0000ABCD.bin", "same bytes"), (dumps / "0000ABCD.bin").string());
    EXPECT_EQ(write_dump("0000ABCD.bin", "other bytes"), (dumps / "0000ABCD-1.bin").string());
    EXPECT_EQ(std::distance(fs::directory_iterator(dumps), fs::directory_iterator()), 2);
}

} // namespace
