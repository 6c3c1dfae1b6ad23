// UTF-8 to UTF-16 for Windows calls: well-formed text of every length,
// each ill-formed part replaced, and the double-NUL-terminated lists of the
// file dialog's filter.
#include "platform/win_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using psx_win_utf8::from_utf8;
using psx_win_utf8::multi_sz_from_utf8;

// U+FFFD, the replacement character.
constexpr char16_t R = 0xFFFD;

TEST(WinUtf8, WellFormedText)
{
    // Code points above U+FFFF become surrogate pairs. F0 9F 98 80 is U+1F600; less 0x10000 that
    // is 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
    const struct {
        const char *utf8;
        std::u16string utf16;
    } cases[] = {
        {"abc", u"abc"},
        {"caf\xC3\xA9", u"caf\u00E9"},
        {"\xE2\x82\xAC 5", u"\u20AC 5"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}}, // U+10FFFF, the largest
        {"\xEF\xBB\xBFx", u"\uFEFFx"},                        // a byte order mark is kept
        {"C:\\Spiele\\\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.cue", u"C:\\Spiele\\\u30C7\u30A3\u30B9\u30AF.cue"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(from_utf8(c.utf8), c.utf16) << c.utf8;
}

TEST(WinUtf8, EachIllFormedPartBecomesOneReplacement)
{
    // A part is the longest run that could still begin a valid sequence. E2 82 lacks just its last
    // byte and gives one replacement, while 80 can never follow E0, so E0 80 80 gives three. One
    // literal is split before its A, which the hex escape would otherwise take in as a digit.
    const struct {
        const char *label;
        const char *utf8;
        std::u16string utf16;
    } cases[] = {
        {"lone continuation", "a\x80z", {u'a', R, u'z'}},
        {"overlong two-byte NUL", "\xC0\x80", {R, R}},
        {"overlong three-byte", "\xE0\x80\x80", {R, R, R}},
        {"surrogate", "\xED\xA0\x80", {R, R, R}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}},
        {"never a lead byte", "\xF5\xFF", {R, R}},
        {"cut at the end", "ok\xE2\x82", {u'o', u'k', R}},
        {"cut before an ASCII byte", "\xE2\x82" "A", {R, u'A'}},
        {"cut before a new lead byte", "\xF0\x9F\xC3\xA9", {R, 0x00E9}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(from_utf8(c.utf8), c.utf16) << c.label;
}

TEST(WinUtf8, NullAndEmptyGiveEmpty)
{
    EXPECT_EQ(from_utf8(nullptr), u"");
    EXPECT_EQ(from_utf8(""), u"");
}

TEST(WinUtf8, FilterListsEndInTwoNuls)
{
    using namespace std::string_literals;
    // An empty entry ends a list, so the NUL that closes each literal serves as the second
    // terminator. The expected texts need the s suffix, which keeps the NULs inside them; built
    // from a plain pointer they would stop at the first. A null list still gives both NULs.
    const struct {
        const char *label;
        const char *list;
        std::u16string expected;
    } cases[] = {
        {"null", nullptr, u"\0\0"s},
        {"no entries", "\0", u"\0\0"s},
        {"one entry", "a\0", u"a\0\0"s},
        {"description and pattern", "PlayStation BIOS (*.bin)\0*.bin\0",
         u"PlayStation BIOS (*.bin)\0*.bin\0\0"s},
        {"text beyond UTF-8's ASCII", "Disques (\xC3\xA9t\xC3\xA9)\0*.cue;*.chd\0", u"Disques (\u00E9t\u00E9)\0*.cue;*.chd\0\0"s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(multi_sz_from_utf8(c.list), c.expected) << c.label;
}

} // namespace
