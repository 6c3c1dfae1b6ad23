// The shared INI reader and writer: how a line is read under a file's
// rules, which section a line belongs to for each rule on a header
// without its "]", and where an edit lands.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(IniFile, ALineIsReadUnderTheFilesRules)
{
    const IniSyntax hash_only{"#"};
    const IniSyntax trimmed{"#;", IniOpenHeader::kSkipped, true};
    const IniSyntax flat{"#;", IniOpenHeader::kNames, false, true, true, false};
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
    for (const IniRange &r : ini_section_ranges(lines, "a", IniSyntax{"#", open}))
        for (size_t i = r.begin; i < r.end; ++i)
            in.push_back(i);
    return in;
}

TEST(IniFile, AHeaderWithoutItsBracketDoesWhatTheRulesSay)
{
    const std::vector<std::string> lines = {"x=0", "[a]", "k=1", "[b", "k=2", "[A]", "k=3", "[c]", "k=4"};
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kNames), (std::vector<size_t>{2, 6}));
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kSkipped), (std::vector<size_t>{2, 3, 4, 6}));
    EXPECT_EQ(lines_of_a(lines, IniOpenHeader::kCloses), (std::vector<size_t>{2, 6}));
    const IniSyntax closes{"#", IniOpenHeader::kCloses};
    EXPECT_EQ(ini_find_entry(lines, "a", "K", closes), 6u) << "the last copy's line";
    EXPECT_EQ(ini_find_entry(lines, "", "x", closes), 0u) << "before any header";
    EXPECT_EQ(ini_find_entry(lines, "b", "k", closes), lines.size()) << "an unclosed header names nothing";
    const IniSyntax exact{"#", IniOpenHeader::kSkipped, false, false, false};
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
        ini_put_entry(lines, "a", "k", "k = v", kIniConfigSyntax);
        EXPECT_EQ(lines, c.after) << c.what;
    }
}

} // namespace
