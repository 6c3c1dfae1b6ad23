// The shared text helpers: ASCII-only letter case, null C strings, GUIDs
// and trimming with the default and with given characters.
#include "core/base/text_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextCompare, LetterCaseIsAsciiOnly)
{
    // The last two pairs differ by 0x20, just as upper and lower case letters do: 0x5B and 0x7B,
    // 0x40 and 0x60. Folding by that bit without a letter check would make them equal. The C3 89
    // and C3 A9 pair is an accented letter in both cases, which must stay different.
    struct Case {
        const char *a, *b;
        bool same;
    } const kCases[] = {
        {".BIN", ".bin", true}, {".bin", ".bi", false}, {"", "", true},       {"Lb", "LB", true},
        {"Lb", "Lb ", false},   {"KeyMap", "keymap", true}, {"KeyMap", "KeyMaps", false},
        {"\xC3\x89", "\xC3\xA9", false}, {"[", "{", false}, {"@", "`", false},
    };
    for (const Case &c : kCases) {
        EXPECT_EQ(text_same_ci(c.a, c.b), c.same) << c.a << " / " << c.b;
        EXPECT_EQ(text_same_ci(std::string_view(c.a), std::string_view(c.b)), c.same) << c.a;
    }
    // A null string equals nothing, not even another null.
    EXPECT_FALSE(text_same_ci("x", nullptr));
    EXPECT_FALSE(text_same_ci(nullptr, "x"));
    EXPECT_FALSE(text_same_ci(static_cast<const char *>(nullptr), nullptr));
    EXPECT_EQ(text_lower("AbZ[\xC3\x89]"), "abz[\xC3\x89]");
}

TEST(TextCompare, AnEmptyGuidNamesNoDevice)
{
    EXPECT_TRUE(text_same_guid("030000005e040000", "030000005E040000"));
    // Two empty GUIDs are equal as text but must not match, and neither does a prefix.
    EXPECT_FALSE(text_same_guid("", ""));
    EXPECT_FALSE(text_same_guid("03000000", "030000"));
    EXPECT_FALSE(text_same_guid("03000000", ""));
}

TEST(TextCompare, TrimTakesOnlyTheGivenCharacters)
{
    EXPECT_EQ(text_trim(" \t\v\f a b \r\n"), "a b");
    EXPECT_EQ(text_trim(" \t\r\n"), "");
    // Given characters replace the default set: the carriage return stops trimming at the front,
    // and the newline at the end stays.
    EXPECT_EQ(text_trim(" \r key \n", " \t"), "\r key \n");
    EXPECT_EQ(text_trim_start("  a  ", " "), "a  ");
    EXPECT_EQ(text_trim_end("  a  ", " "), "  a");
    EXPECT_EQ(text_trim_end("", " "), "");
}

} // namespace
