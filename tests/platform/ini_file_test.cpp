// The shared INI reader and writer: how a line is read under a file's
// rules, which section a line belongs to for each rule on a header
// without its "]", and where an edit lands, in whole lines or in the
// pieces a bounded line reader takes.
#include "platform/ini_file.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(IniFile, ALineIsReadUnderTheFilesRules)
{
    // With only '#' as comment sign, "; x = 1" is an ordinary entry whose key is "; x".
    const IniSyntax hash_only{"#"};
    const IniSyntax trimmed{"#;", IniOpenHeader::kSkipped, true};
    // Under these rules a line in brackets opens no section, so "[a]=1" is an entry with the key
    // "[a]".
    const IniSyntax flat{"#;", IniOpenHeader::kNames, false, true, true, false};
    // An entry is split at its first '=' and both sides lose their outer blanks and line end:
    // "\tKey \t=  a = b \r\n" gives "Key" and "a = b". The name in a closed header keeps its inner
    // blanks unless the rules trim it, and text after the ']' is ignored.
    const struct Case {
        const char *line;
        const IniSyntax &syntax;
        IniLineKind kind;
        const char *name, *key, *value;
    } cases[] = {
        {" \t\r", kIniConfigSyntax, IniLineKind::kBlank, "", "", ""},
        {"  ; x = 1", kIniConfigSyntax, IniLineKind::kComment, "", "", ""},
        {"  ; x = 1", hash_only, IniLineKind::kEntry, "", "; x", "1"},
        {"[ Key Map ] tail", kIniConfigSyntax, IniLineKind::kHeader, " Key Map ", "", ""},
        {"[ Key Map ] tail", trimmed, IniLineKind::kHeader, "Key Map", "", ""},
        {"  [KeyMap  \r", kIniConfigSyntax, IniLineKind::kHeader, "KeyMap", "", ""},
        {"[KeyMap", trimmed, IniLineKind::kBadHeader, "KeyMap", "", ""},
        {"[a]=1", flat, IniLineKind::kEntry, "", "[a]", "1"},
        {"\tKey \t=  a = b \r\n", kIniConfigSyntax, IniLineKind::kEntry, "", "Key", "a = b"},
        {"Key =", kIniConfigSyntax, IniLineKind::kEntry, "", "Key", ""},
        {"no equals", kIniConfigSyntax, IniLineKind::kOther, "", "", ""},
    };
    for (const Case &c : cases) {
        const IniLine line = ini_parse_line(c.line, c.syntax);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.key, c.key) << c.line;
        EXPECT_EQ(line.value, c.value) << c.line;
    }
}

// Which lines belong to section "a" (its copies' lines, headers aside).
std::vector<size_t> lines_of_a(const std::vector<std::string> &lines, IniOpenHeader open)
{
    std::vector<size_t> in;
    // There is one range for each copy of the section, and r.end is one past its last line.
    for (const IniRange &r : ini_section_ranges(lines, "a", IniSyntax{"#", open}))
        for (size_t i = r.begin; i < r.end; ++i)
            in.push_back(i);
    return in;
}

TEST(IniFile, AHeaderWithoutItsBracketDoesWhatTheRulesSay)
{
    // By index: "[a]" is 1, the unclosed "[b" is 3 and "[A]" is 6 - 1 = 5. Names match without
    // regard to case here, so "[A]" is a second copy of "a".
    const std::vector<std::string> lines = {"x=0", "[a]", "k=1", "[b", "k=2", "[A]", "k=3", "[c]", "k=4"};
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kNames), (std::vector<size_t>{2, 6}));
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kSkipped), (std::vector<size_t>{2, 3, 4, 6}));
    // The lines of "a" are the same as under kNames, since "[b" ends the section in both. The
    // difference is that "k=2" now belongs to no section, as the search in "b" below shows.
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kCloses), (std::vector<size_t>{2, 6}));
    const IniSyntax closes{"#", IniOpenHeader::kCloses};
    EXPECT_EQ(ini_find_entry(lines, "a", "K", closes), 6u) << "the last copy's line";
    EXPECT_EQ(ini_find_entry(lines, "", "x", closes), 0u) << "before any header";
    // The number of lines, one past the last index, stands for "not found".
    EXPECT_EQ(ini_find_entry(lines, "b", "k", closes), lines.size()) << "an unclosed header names nothing";
    const IniSyntax exact{"#", IniOpenHeader::kSkipped, false, false, false};
    // With case counting, only the first "[a]" is searched. It runs to "[A]" and holds "k=1" at 2
    // and "k=2" at 4, and the later one wins.
    EXPECT_EQ(ini_find_entry(lines, "a", "k", exact), 4u) << "[A] is another section; [b is skipped";
}

TEST(IniFile, AnEditLandsOnTheLineTheReaderKeeps)
{
    const struct Case {
        const char *what;
        std::vector<std::string> before, after;
    } cases[] = {
        {"the last line in any copy", {"[a]", "k=1", "[b]", "k=2", "[a]", "k=3", ""},
         {"[a]", "k=1", "[b]", "k=2", "[a]", "k = v", ""}},
        {"a commented-out line when none is active", {"[a]", "j=1", "  # k = 0", "[a]", "m=1"},
         {"[a]", "j=1", "k = v", "[a]", "m=1"}},
        {"after the last copy's last line", {"[a]", "j=1", "[a]", "m=1", "", "[b]"},
         {"[a]", "j=1", "[a]", "m=1", "k = v", "", "[b]"}},
        {"a new section", {"[b]", "k=1"}, {"[b]", "k=1", "", "[a]", "k = v"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = c.before;
        // The choice goes in this order: the last active line for the key, then a commented-out
        // one, then a new line after the last copy's last non-blank line, then a new section set
        // off by a blank line. Editing an earlier duplicate would change nothing for a reader that
        // keeps the last.
        ini_put_entry(lines, "a", "k", "k = v", kIniConfigSyntax);
        EXPECT_EQ(lines, c.after) << c.what;
    }
}

TEST(IniFile, ALineTheRulesSkipForItsLengthIsNothing)
{
    const IniSyntax skipping{.comments = "#;", .skipped_from = 16};
    // The limit itself is already skipped: "[b]" and 13 blanks are 16 characters. With 12 blanks
    // it is 15, and the header counts.
    EXPECT_EQ(ini_parse_line("[b]" + std::string(13, ' '), skipping).kind, IniLineKind::kOther);
    EXPECT_EQ(ini_parse_line("[b]" + std::string(12, ' '), skipping).kind, IniLineKind::kHeader);
    // A line of blanks stays blank at any length; only lines with content turn into kOther.
    EXPECT_EQ(ini_parse_line(std::string(20, ' '), skipping).kind, IniLineKind::kBlank);
    // A long header opens no section: its lines stay in the one before.
    std::vector<std::string> lines = {"[a]", "[b]" + std::string(20, ' '), "k=1"};
    // The writer must skip the same header as the reader. If it took "[b]" as a section, it would
    // miss "k=1" and add a second line instead.
    EXPECT_EQ(ini_find_entry(lines, "a", "k", skipping), 2u);
    ini_put_entry(lines, "a", "k", "k = v", skipping);
    EXPECT_EQ(lines[2], "k = v");
}

// The pieces a reader of at most max bytes at a time takes from the file.
std::vector<std::string> pieces_of(const test_files::fs::path &file, size_t max)
{
    std::vector<std::string> pieces;
    ini_read_pieces(file.c_str(), max, pieces);
    return pieces;
}

TEST(IniFile, AWriterOfAFileReadInPiecesEditsThePieceTheReaderKeeps)
{
    test_files::ScratchDir dir;
    const auto file = dir / "pieces.ini";
    const IniSyntax pieces{.comments = "#", .piece = 16};
    // The comment fills a piece of 16 exactly, so whatever follows on the same line is read as if
    // it began a new line.
    const std::string comment = "#" + std::string(15, 'x'); // a piece of its own
    const struct Case {
        const char *what;
        // In the first case "k=2" comes after the full piece, so it is the last entry for "k" and
        // is the one replaced, with a line feed put before it. In the third, the comment's own
        // line feed is a piece by itself; the entry goes in before it, which leaves an empty line
        // at the end.
        std::string before, after;
    } cases[] = {
        {"the key a long comment's second piece sets", "[a]\nk=1\n" + comment + "k=2\n",
         "[a]\nk=1\n" + comment + "\nk = v\n"},
        {"a section a long line's piece opens", "[b]\n" + comment + "[a]\nj=1\n",
         "[b]\n" + comment + "[a]\nj=1\nk = v\n"},
        {"an entry after a first piece, which ends its line", "[a]\n" + comment + "\n",
         "[a]\n" + comment + "\nk = v\n\n"},
        {"a line end split by a piece", "[a]\n#" + std::string(14, 'x') + "\r\nk=1\r\n",
         "[a]\n#" + std::string(14, 'x') + "\r\nk = v\n"},
        {"the line of a file without its last line feed", "[a]\nk=1", "[a]\nk = v\n"},
    };
    for (const Case &c : cases) {
        test_files::write_text(file, c.before);
        ASSERT_TRUE(ini_file_set(file.c_str(), "a", "k", "v", pieces)) << c.what;
        EXPECT_EQ(test_files::read_text(file), c.after) << c.what;
        std::vector<std::string> pieces_after = pieces_of(file, 16);
        // The cursor carries the current section from piece to piece, so each file needs a fresh
        // one and the pieces must go through it in order, headers included. ini_cursor_in is asked
        // only after the piece has been read.
        IniCursor cursor;
        // Each match overwrites the one before, so the last one is kept, which is the rule the
        // writer goes by.
        std::string kept;
        for (const std::string &piece : pieces_after)
            if (const IniLine l = ini_cursor_read(cursor, piece, pieces);
                l.kind == IniLineKind::kEntry && ini_cursor_in(cursor, "a", pieces) && l.key == "k")
                kept = std::string(l.value);
        EXPECT_EQ(kept, "v") << c.what << ": as the piece reader reads it";
    }
}

TEST(IniFile, AnEntryLongerThanAPieceIsCutToOne)
{
    test_files::ScratchDir dir;
    const auto file = dir / "pieces.ini";
    // "k = " takes 4 of the 16 characters, which leaves 12 of the 40 for the value. A longer line
    // would have its tail read as a piece of its own.
    ini_file_set(file.c_str(), "a", "k", std::string(40, 'v').c_str(), IniSyntax{.piece = 16});
    EXPECT_EQ(test_files::read_text(file), "[a]\nk = " + std::string(12, 'v') + "\n");
}

TEST(IniFile, AWholeFileWriterSaysWhyItWroteNothing)
{
    test_files::ScratchDir dir;
    // A folder under the file's name is there but cannot be read as a file, and the writer must
    // not replace it.
    fs::create_directories(dir / "folder.ini");
    const struct Case {
        std::string path;
        bool written;
        const char *error;
    } cases[] = {
        {"", false, "no file name"},
        {(dir / "folder.ini").string(), false, "the file is there but cannot be read"},
        {(dir / "new.ini").string(), true, "untouched"},
    };
    for (const Case &c : cases) {
        // The text is set beforehand to show that a successful write leaves it alone.
        std::string error = "untouched";
        EXPECT_EQ(ini_write_text(c.path.c_str(), "k = v\n", &error), c.written) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(test_files::read_text(dir / "new.ini"), "k = v\n");
    EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
    // A null path fails like an empty one, and the reason is optional.
    EXPECT_FALSE(ini_write_text(nullptr, "x", nullptr));
}

} // namespace
