// Files written at a tool's request: only bare names, in a folder of their
// own beside the program, replaced whole.
#include "platform/output_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::ProgramFolder;
using test_files::read_text;

TEST(OutputFile, OnlyBareNamesAreTaken)
{
    // Among names made of dots only "." and ".." are refused, as they mean folders; "..." is a
    // plain name. Any slash makes a name unfit, even at its end.
    struct NameCase {
        const char *name;
        bool bare;
    } const cases[] = {
        {"shot.png", true}, {".hidden", true}, {"...", true},   {"a b", true},        {nullptr, false}, {"", false},
        {".", false},       {"..", false},     {"a/b", false},  {"/etc/passwd", false}, {"../up", false}, {"dir/", false},
    };
    const ProgramFolder program;
    for (const NameCase &c : cases) {
        EXPECT_EQ(psx::output_name_is_bare(c.name), c.bare) << (c.name ? c.name : "(null)");
        std::string error;
        // The writer must agree with the check above for every name, so the accepted ones are
        // really written.
        EXPECT_EQ(psx::output_file_write("out", c.name, "x", 1, nullptr, &error), c.bare)
            << (c.name ? c.name : "(null)");
        if (!c.bare) {
            EXPECT_EQ(error, "not a bare file name");
        }
    }
    EXPECT_FALSE(fs::exists(program.path() / "etc")) << "nothing outside the folder";
}

TEST(OutputFile, TheFileGoesIntoItsFolderBesideTheProgramAndIsReplacedWhole)
{
    const ProgramFolder program;
    EXPECT_EQ(psx::output_folder("dumps"), (program.path() / "dumps").string());
    std::string path;
    ASSERT_TRUE(psx::output_file_write("dumps", "ring.json", "first", 5, &path));
    EXPECT_EQ(path, (program.path() / "dumps" / "ring.json").string());
    EXPECT_EQ(read_text(path), "first");
    // The second text differs in length and the file must hold it alone: appending would give
    // "firstsecond!". The path is optional and left out here.
    ASSERT_TRUE(psx::output_file_write("dumps", "ring.json", "second!", 7));
    EXPECT_EQ(read_text(path), "second!");
    size_t entries = 0;
    // Any other name adds 100, so the sum is 1 only if ring.json is the single entry. One leftover
    // file would make it 101.
    for (const fs::directory_entry &e : fs::directory_iterator(program.path() / "dumps"))
        entries += e.path().filename() == "ring.json" ? 1 : 100;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST(OutputFile, AFolderThatIsALinkOrAFileIsRefused)
{
    const ProgramFolder program;
    const test_files::ScratchDir elsewhere;
    // The link leads to a real, empty folder, so a writer that followed it would succeed.
    fs::create_directory_symlink(elsewhere.path(), program.path() / "linked");
    test_files::write_text(program.path() / "plain", "a file");
    for (const char *folder : {"linked", "plain"}) {
        std::string error;
        EXPECT_FALSE(psx::output_file_write(folder, "x.bin", "x", 1, nullptr, &error)) << folder;
        EXPECT_EQ(error, "output folder unavailable");
    }
    // The refusal must come before anything is written: the link's target stays empty and the
    // plain file keeps its text.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    EXPECT_EQ(read_text(program.path() / "plain"), "a file");
}

} // namespace
