// The ZIP reader: entries read back whole, extraction and what it refuses.
#include "archive/zip_reader.h"

#include "scratch_files.h"
#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;

// Builds small archives in scratch folders and checks reading, extraction and refusal through the
// ZIP reader's public functions. Reading is tested for stored and deflated entries, each with and
// without ZIP64. Extraction is tested for contents and permission bits, and then for names and
// file types that have to stop the whole archive. The long text is 20,000 short lines, 157,930
// bytes in all, repeating every 97 lines, so it compresses well and yet exceeds both 64 KiB and
// the DEFLATE window.
std::string long_text()
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i % 97) + "\n";
    return text;
}

// The what field becomes the end of the test's name, so it may hold letters, digits and
// underscores but no spaces or hyphens.
struct Form {
    const char *what;
    bool deflate;
    bool zip64;
};

class ZipForms : public ::testing::TestWithParam<Form> {};

TEST_P(ZipForms, EntriesReadBackAsWritten)
{
    ScratchDir dir;
    const Form form = GetParam();
    const std::string big = long_text();
    // The order matters, as the checks below address the entries by index. The modes are Unix ones
    // in octal: 040755 is a folder, 0100644 a regular file, and 0 carries no Unix mode.
    test_zip::write(dir / "a.zip",
                    {{"empty.txt", "", 0, form.deflate},
                     {"folder/", "", 040755, false},
                     {"folder/big.txt", big, 0100644, form.deflate}},
                    form.zip64);
    psx::ZipArchive archive;
    std::string error;
    ASSERT_TRUE(psx::zip_open(dir / "a.zip", archive, &error)) << error;
    ASSERT_EQ(archive.entries.size(), 3u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(psx::zip_read_entry(archive, archive.entries[2], bytes, &error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
    // Reuses the vector that still holds the big text, so an empty entry has to clear it and not
    // just add nothing.
    ASSERT_TRUE(psx::zip_read_entry(archive, archive.entries[0], bytes, &error)) << error;
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(psx::zip_entry_is_folder(archive.entries[1]));
    EXPECT_FALSE(psx::zip_entry_is_folder(archive.entries[2]));
}

INSTANTIATE_TEST_SUITE_P(Zip, ZipForms,
                         ::testing::Values(Form{"stored", false, false}, Form{"deflated", true, false},
                                           Form{"stored_zip64", false, true}, Form{"deflated_zip64", true, true}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(ZipReader, DamagedDataIsRefused)
{
    ScratchDir dir;
    std::vector<uint8_t> zip = test_zip::build({{"a.txt", long_text(), 0, true}});
    // The local header takes 30 bytes and the name 5, so the data starts at offset 35.
    zip[100] ^= 0x55; // inside the deflated data
    test_files::write_bytes(dir / "bad.zip", zip);
    psx::ZipArchive archive;
    // Opening still succeeds because the directory at the end is intact. The damage has to be
    // found when the entry is read.
    ASSERT_TRUE(psx::zip_open(dir / "bad.zip", archive));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(psx::zip_read_entry(archive, archive.entries[0], bytes, &error));
    EXPECT_FALSE(error.empty());
}

TEST(ZipReader, FilesThatAreNoArchiveDoNotOpen)
{
    ScratchDir dir;
    test_files::write_text(dir / "text.zip", "just some text, no archive at all");
    // Two bytes that begin like a ZIP signature but are far shorter than the 22-byte end record.
    // The third name, missing.zip, is not created at all.
    test_files::write_text(dir / "short.zip", "PK");
    for (const char *name : {"text.zip", "short.zip", "missing.zip"}) {
        psx::ZipArchive archive;
        std::string error;
        EXPECT_FALSE(psx::zip_open(dir / name, archive, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(ZipReader, ExtractionKeepsFoldersAndExecutableBits)
{
    ScratchDir dir;
    // There is no entry for top/bin, so extraction has to create that folder for the tool by
    // itself. The entry with mode 0 stands for an archive made without Unix permissions.
    test_zip::write(dir / "a.zip", {{"top/", "", 040755, false},
                                    {"top/bin/tool", "#!/bin/sh\n", 0100755, true},
                                    {"top/readme", "hello", 0100600, false},
                                    {"dos.txt", "made elsewhere", 0, false}});
    fs::create_directory(dir / "out");
    std::string error;
    ASSERT_TRUE(psx::zip_extract_all(dir / "a.zip", dir / "out", &error)) << error;
    EXPECT_EQ(read_text(dir / "out/top/bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(read_text(dir / "out/top/readme"), "hello");
    EXPECT_EQ(read_text(dir / "out/dos.txt"), "made elsewhere");
    struct stat st;
    ASSERT_EQ(::stat((dir / "out/top/bin/tool").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((dir / "out/top/readme").c_str(), &st), 0);
    // Checks the executable bits alone, so the test does not fix the other permissions of a plain
    // file.
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

struct Unsafe {
    const char *what;
    test_zip::Entry entry;
};

class ZipUnsafeEntries : public ::testing::TestWithParam<Unsafe> {};

// Every entry is checked before anything is written: an archive with one
// bad entry writes nothing at all, inside the folder or outside it.
TEST_P(ZipUnsafeEntries, RefuseTheWholeArchive)
{
    ScratchDir dir;
    // The target lies two levels down, so a name that climbs out of it still lands in the scratch
    // folder, where the checks below can find it.
    fs::create_directories(dir / "deep/out");
    // The good entry comes first on purpose: a reader that checked each entry just before writing
    // it would already have left first.txt behind.
    test_zip::write(dir / "a.zip", {{"first.txt", "first", 0100644, false}, GetParam().entry});
    std::string error;
    EXPECT_FALSE(psx::zip_extract_all(dir / "a.zip", dir / "deep/out", &error));
    // The word "refused" tells a rejected entry from an archive that failed to open for another
    // reason.
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(dir / "deep/out"));
    // From deep/out both ../evil and a/../../evil lead to deep/evil. The absolute and drive names
    // lead elsewhere and are covered by the refusal and the empty folder.
    EXPECT_FALSE(fs::exists(dir / "deep/evil"));
    EXPECT_FALSE(fs::exists(dir / "evil"));
}

// Backslash rows have to be treated like slashes, even where the system takes a backslash as an
// ordinary character. In the link row the content is the link's target, so the name is harmless
// and the type bits 0120000 decide; in the device row 0020000 does. The last row has a name that
// leaves nothing once its dot is dropped.
INSTANTIATE_TEST_SUITE_P(Zip, ZipUnsafeEntries,
                         ::testing::Values(Unsafe{"parent", {"../evil", "x", 0100644, false}},
                                           Unsafe{"parent_inside", {"a/../../evil", "x", 0100644, false}},
                                           Unsafe{"parent_backslash", {"a\\..\\..\\evil", "x", 0, false}},
                                           Unsafe{"absolute", {"/tmp/evil", "x", 0100644, false}},
                                           Unsafe{"absolute_backslash", {"\\evil", "x", 0, false}},
                                           Unsafe{"drive", {"C:evil", "x", 0, false}},
                                           Unsafe{"link", {"link", "../evil", 0120777, false}},
                                           Unsafe{"device", {"dev", "", 0020644, false}},
                                           Unsafe{"only_dots", {"./", "", 040755, false}}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(ZipReader, NameRule)
{
    struct Case {
        const char *name;
        bool safe;
    } cases[] = {{"a", true},     {"a/b/c.txt", true}, {"a/./b", true}, {"..a/b", true},
                 {"a/..b", true}, {"..", false},       {"a/..", false}, {"", false},
                 {"/a", false},   {"\\a", false},      {"c:/a", false}, {"a/../b", false}};
    for (const Case &c : cases)
        EXPECT_EQ(psx::zip_entry_name_is_safe(c.name), c.safe) << c.name;
    // The explicit length keeps the zero byte in the string. Built from the literal alone it would
    // end there and test "a", which is accepted.
    EXPECT_FALSE(psx::zip_entry_name_is_safe(std::string("a\0b", 3)));
}

} // namespace
