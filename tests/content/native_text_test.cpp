// The native text catalog (its size limit, header and entry rules, the first
// failure leaving it empty), the strict UTF-8 decoder and the message
// encoder's layout of glyphs, breaks and limits.
#include "content/native_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VelmorantV4::NativeGlyphMap;
using VelmorantV4::NativeTextCatalog;
using VelmorantV4::NativeTextEntry;
using VelmorantV4::NativeTextLayout;

namespace {

// Sixty-four lowercase hex digits, the form the digest rule accepts. The entry cases break it one
// character at a time: cut to 63, stretched to 65, an uppercase letter, a leading "g".
const std::string kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string entry_json(const std::string &id, const std::string &original = "\\u3042",
                       const std::string &translation = "\"a\"", const std::string &digest = kDigest)
{
    return "{\"id\":\"" + id + "\",\"original\":\"" + original + "\",\"translation\":" + translation +
           ",\"source_sha256\":\"" + digest + "\"}";
}

// The header is a run of raw members without braces, and entries are joined as they stand, so a
// case can put a bare 5 or an array where an object belongs. An empty list gives "entries":[].
std::string catalog_json(const std::vector<std::string> &entries, const std::string &header = "\"schema\":1,"
                                                                                               "\"language\":\"fr\"")
{
    std::string text = "{" + header + ",\"entries\":[";
    for (size_t i = 0; i < entries.size(); ++i)
        text += (i ? "," : "") + entries[i];
    return text + "]}";
}

// What one load leaves behind: its result, its message and the catalog's size afterwards.
struct Loaded {
    bool ok;
    std::string error;
    size_t size;
};

Loaded load(NativeTextCatalog &catalog, const std::string &json, const std::string &language = "")
{
    // The message starts as "stale" so that a successful load has to clear it; the cases that
    // succeed compare it with an empty string.
    std::string error = "stale";
    const bool ok = catalog.load(json, language, &error);
    // The size is read after the load, so a refused text shows whether anything stayed in the
    // catalog.
    return {ok, error, catalog.size()};
}

TEST(NativeTextCatalog, TextsUpTo8MiBAreParsedAndLongerOnesRefusedFirst)
{
    const std::string body = catalog_json({entry_json("a")});
    // 8 * 1024 * 1024 bytes; a text of exactly this size is still accepted.
    const size_t limit = 8388608;
    struct Case {
        size_t size;
        bool valid_json, ok;
        std::string error_start;
    } cases[] = {
        {limit, true, true, ""},
        {limit + 1, true, false, "Translation catalog exceeds 8 MiB"},
        {limit, false, false, "[json.exception.parse_error"},
        {limit + 1, false, false, "Translation catalog exceeds 8 MiB"},
    };
    // Trailing spaces are legal JSON whitespace, so padding changes the size and nothing else.
    // Turning the last one into a second closing brace makes the text invalid at the same size.
    // With both faults at limit + 1 the size message must win, which shows that the size is
    // checked before the text is parsed.
    for (const Case &c : cases) {
        std::string text = body + std::string(c.size - body.size(), ' ');
        if (!c.valid_json)
            text.back() = '}';
        NativeTextCatalog catalog;
        const Loaded got = load(catalog, text);
        EXPECT_EQ(got.ok, c.ok) << c.size << " " << c.valid_json;
        // Only the start is compared, because the JSON library's message goes on with the position
        // and details of the fault.
        EXPECT_EQ(got.error.substr(0, c.error_start.size()), c.error_start) << got.error;
        // The body holds a single entry, hence a size of 1 after a good load.
        EXPECT_EQ(got.size, c.ok ? 1u : 0u);
    }
}

TEST(NativeTextCatalog, TheHeaderNeedsSchemaOneTheLanguageAndAnEntriesArray)
{
    const std::string refused = "Expected native-text schema 1 and the selected language";
    const std::string entries = ",\"entries\":[]";
    // An empty language argument accepts whatever non-empty string the header names, while "de"
    // against a header of "fr" is refused. The schema is compared as a number, so 1.0 and 1e0
    // pass, but the string "1" and true do not. 18446744073709551615 is the largest unsigned
    // 64-bit value, which a careless conversion to a signed type would turn into -1. The last two
    // texts are valid JSON whose root is no object.
    struct Case {
        std::string json, language;
        bool ok;
    } cases[] = {
        {catalog_json({}), "fr", true},
        {catalog_json({}), "", true},
        {catalog_json({}), "de", false},
        {"{\"schema\":1.0,\"language\":\"fr\"" + entries + "}", "", true},
        {"{\"schema\":1e0,\"language\":\"fr\"" + entries + "}", "", true},
        {"{\"schema\":2,\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":0.5,\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":-1,\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":18446744073709551615,\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":\"1\",\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":true,\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"language\":\"fr\"" + entries + "}", "", false},
        {"{\"schema\":1,\"language\":\"\"" + entries + "}", "", false},
        {"{\"schema\":1,\"language\":7" + entries + "}", "", false},
        {"{\"schema\":1" + entries + "}", "", false},
        {"{\"schema\":1,\"language\":\"fr\",\"entries\":{}}", "", false},
        {"{\"schema\":1,\"language\":\"fr\"}", "", false},
        {"[1]", "", false},
        {"\"fr\"", "", false},
    };
    for (const Case &c : cases) {
        NativeTextCatalog catalog;
        const Loaded got = load(catalog, c.json, c.language);
        EXPECT_EQ(got.ok, c.ok) << c.json << " for '" << c.language << "'";
        // The header faults share one message, whichever member is at fault.
        EXPECT_EQ(got.error, c.ok ? "" : refused) << c.json;
    }
}

TEST(NativeTextCatalog, EachEntryBreakingARuleFailsWithItsMessage)
{
    const std::string invalid = "Invalid or duplicate translation ID: ";
    // An ID may be 160 bytes long; one more is refused, and the message still quotes it in full.
    const std::string id160(160, 'i'), id161(161, 'i');
    // The ID and text rules share one message, which ends in the ID when a string could be read; a
    // missing or numeric ID, or an entry that is no object, leaves the prefix alone. An empty
    // original is refused but an empty translation loads. An escaped U+0000 is valid JSON, yet the
    // text check turns it down and puts the ID in front of its message. Unknown members such as
    // "note" are ignored.
    struct Case {
        std::vector<std::string> entries;
        std::string error; // empty: loads
    } cases[] = {
        {{entry_json("a"), entry_json("b")}, ""},
        {{entry_json(id160)}, ""},
        {{entry_json(id161)}, invalid + id161},
        {{entry_json("a"), entry_json("b"), entry_json("a")}, invalid + "a"},
        {{entry_json("")}, invalid},
        {{"{\"original\":\"x\",\"translation\":\"y\",\"source_sha256\":\"" + kDigest + "\"}"}, invalid},
        {{"{\"id\":5,\"original\":\"x\",\"translation\":\"y\",\"source_sha256\":\"" + kDigest + "\"}"}, invalid},
        {{entry_json("a"), "5"}, invalid},
        {{"[\"a\"]"}, invalid},
        {{entry_json("a", "")}, invalid + "a"},
        {{"{\"id\":\"a\",\"original\":3,\"translation\":\"y\",\"source_sha256\":\"" + kDigest + "\"}"}, invalid + "a"},
        {{entry_json("a", "x", "\"\"")}, ""},
        {{entry_json("a", "x", "7")}, invalid + "a"},
        {{entry_json("a", "x", "null")}, invalid + "a"},
        {{"{\"id\":\"a\",\"original\":\"x\",\"source_sha256\":\"" + kDigest + "\"}"}, invalid + "a"},
        {{entry_json("a", "x", "\"y\"", "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef")},
         "Missing source SHA-256: a"},
        {{entry_json("a", "x", "\"y\"", kDigest.substr(1))}, "Missing source SHA-256: a"},
        {{entry_json("a", "x", "\"y\"", kDigest + "0")}, "Missing source SHA-256: a"},
        {{entry_json("a", "x", "\"y\"", "g" + kDigest.substr(1))}, "Missing source SHA-256: a"},
        {{"{\"id\":\"a\",\"original\":\"x\",\"translation\":\"y\"}"}, "Missing source SHA-256: a"},
        // The duplicate rule comes before the digest's.
        {{entry_json("a"), entry_json("a", "x", "\"y\"", "")}, invalid + "a"},
        {{entry_json("a", "caf\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"")}, ""},
        {{entry_json("a", "x\\u0000")}, "a: Invalid UTF-8 text"},
        {{entry_json("a", "x", "\"y\\u0000\"")}, "a: Invalid UTF-8 text"},
        {{"{\"id\":\"a\",\"original\":\"x\",\"translation\":\"y\",\"note\":[1,{}],\"source_sha256\":\"" + kDigest +
          "\"}"},
         ""},
    };
    for (const Case &c : cases) {
        NativeTextCatalog catalog;
        const Loaded got = load(catalog, catalog_json(c.entries));
        EXPECT_EQ(got.ok, c.error.empty()) << c.entries.back();
        EXPECT_EQ(got.error, c.error) << c.entries.back();
        // One bad entry brings the size to 0, even when good ones came before it, as in the case
        // of a, b and a again.
        EXPECT_EQ(got.size, c.error.empty() ? c.entries.size() : 0u) << c.entries.back();
    }
}

TEST(NativeTextCatalog, AParseErrorIsTheJsonLibrarysOwnMessage)
{
    NativeTextCatalog catalog;
    // In order: an object cut short, no text at all, a trailing comma, and a string holding the
    // overlong bytes C0 80, which the parser itself refuses as UTF-8.
    for (const std::string text : {"{", "", "{\"schema\":1,}", "[\"\xC0\x80\"]"}) {
        const Loaded got = load(catalog, text);
        EXPECT_FALSE(got.ok) << text;
        // A match searched for at position 0 only, which makes rfind a test of the prefix.
        EXPECT_EQ(got.error.rfind("[json.exception.parse_error.", 0), 0u) << got.error;
    }
}

TEST(NativeTextCatalog, FindReturnsTheEntryOrNullAndAFailedLoadEmptiesTheCatalog)
{
    NativeTextCatalog catalog;
    // The language is given here and equals the header's default "fr", so this load also passes
    // the language comparison.
    ASSERT_TRUE(load(catalog, catalog_json({entry_json("menu.start", "\\u3059", "\"D\\u00e9marrer\""),
                                            entry_json("menu.quit")}),
                     "fr")
                    .ok);
    EXPECT_EQ(catalog.find("menu.unknown"), nullptr);
    EXPECT_EQ(catalog.find(""), nullptr);
    const NativeTextEntry *start = catalog.find("menu.start");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->id, "menu.start");
    // The JSON escapes come out as UTF-8: U+3059 is stored as E3 81 99, and the accented letter of
    // the translation as C3 A9.
    EXPECT_EQ(start->original, "\xE3\x81\x99");
    EXPECT_EQ(start->translation, "D\xC3\xA9marrer");
    EXPECT_EQ(start->source_sha256, kDigest);

    // A later entry's fault drops the good ones before it and the earlier load's.
    const Loaded got = load(catalog, catalog_json({entry_json("menu.new"), entry_json("menu.new")}));
    // The second "menu.new" is a duplicate, so the load fails after its first entry was already
    // acceptable. Neither that entry nor "menu.start" of the earlier load may still be found. The
    // pointer in start is not used past this load.
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.size, 0u);
    EXPECT_EQ(catalog.find("menu.start"), nullptr);
    EXPECT_EQ(catalog.find("menu.new"), nullptr);
}

TEST(NativeTextUtf8, DecodesStrictlyAndKeepsWhatCameBeforeAFault)
{
    // Lead bytes that can never begin a character (80, C0, C1, F5, FF) and a NUL give "Invalid
    // UTF-8 text". Well-formed sequences with a forbidden value give "Invalid Unicode scalar": E0
    // 9F BF is an overlong 0x7FF, ED A0 80 is the surrogate 0xD800, F4 90 80 80 is 0x110000. A
    // sequence that runs out of bytes is truncated, and one whose next byte is no continuation has
    // a message of its own. The NUL case needs the explicit length, or the literal would end at
    // the NUL.
    struct Case {
        std::string bytes;
        std::vector<uint32_t> code_points;
        std::string error; // empty: decodes
    } cases[] = {
        {"", {}, ""},
        {"Az~", {0x41, 0x7A, 0x7E}, ""},
        {"\xC3\xA9", {0xE9}, ""},
        {"\xC2\x80\xDF\xBF", {0x80, 0x7FF}, ""},
        {"\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF", {0x800, 0x20AC, 0xFFFF}, ""},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}, ""},
        {"\xC0\x80", {}, "Invalid UTF-8 text"},
        {"a\xC1\xBF", {0x61}, "Invalid UTF-8 text"},
        {std::string("a\0b", 3), {0x61}, "Invalid UTF-8 text"},
        {"\x80", {}, "Invalid UTF-8 text"},
        {"\xF5\x80\x80\x80", {}, "Invalid UTF-8 text"},
        {"\xFF", {}, "Invalid UTF-8 text"},
        {"\xE0\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xE0\x9F\xBF", {}, "Invalid Unicode scalar"},
        {"\xF0\x8F\xBF\xBF", {}, "Invalid Unicode scalar"},
        {"\xF4\x90\x80\x80", {}, "Invalid Unicode scalar"},
        {"\xED\x9F\xBF\xED\xA0\x80", {0xD7FF}, "Invalid Unicode scalar"},
        {"\xED\xBF\xBF", {}, "Invalid Unicode scalar"},
        {"ab\xE3", {0x61, 0x62}, "Truncated UTF-8 text"},
        {"\xE3\x81", {}, "Truncated UTF-8 text"},
        {"\xF0\x90\x80", {}, "Truncated UTF-8 text"},
        {"\xC3(", {}, "Invalid UTF-8 continuation"},
        {"\xC3\xA9\xE3\x81\xC3", {0xE9}, "Invalid UTF-8 continuation"},
    };
    for (const Case &c : cases) {
        // The output starts with three values that no case expects, so the decoder must clear it
        // even when the first byte is at fault.
        std::vector<uint32_t> got = {1, 2, 3};
        std::string error = "stale";
        EXPECT_EQ(VelmorantV4::native_text_utf8(c.bytes, got, &error), c.error.empty()) << c.error;
        // On failure the code points decoded before the fault stay in the output; the encoder
        // differs here and returns no glyphs at all.
        EXPECT_EQ(got, c.code_points) << c.error;
        EXPECT_EQ(error, c.error);
    }
}

// Encoder cases: letters a to z are glyphs 1 to 26, U+3042 is glyph 0x200
// and the space glyph is 0x5F; glyph_bits and glyph_bits_extra mark every
// glyph written, the break bits are the top three.
constexpr uint16_t kLineBreak = 0x8000, kPageBreak = 0x4000, kEnd = 0x2000, kGlyphBits = 0x1000, kExtraBits = 0x0800;

// The space is not in the map, as its glyph comes from the layout. Capitals and accented letters
// are left out too, which the unsupported-glyph cases rely on.
NativeGlyphMap latin_map()
{
    NativeGlyphMap map;
    for (uint32_t c = 'a'; c <= 'z'; ++c)
        map[c] = static_cast<uint16_t>(c - 'a' + 1);
    map[0x3042] = 0x200;
    return map;
}

// The values are given by position, so their order has to follow the members of NativeTextLayout:
// width, lines, space glyph, then the three break bits and the two glyph bits.
NativeTextLayout layout(uint32_t width = 10, uint32_t lines = 3)
{
    return NativeTextLayout{width, lines, 0x5F, kLineBreak, kPageBreak, kEnd, kGlyphBits, kExtraBits};
}

// The glyphs a picture of the output stands for: letters and '_' (the space
// glyph) are glyphs, and the marks after a glyph are the bits on it: '|' a
// line break, '#' a page break, '$' the message's end (page break and end).
std::vector<uint16_t> laid_out(const std::string &picture)
{
    std::vector<uint16_t> glyphs;
    // A mark adds no element but sets bits on the glyph before it, so a picture must begin with a
    // letter or '_'. For example "ab|" gives 0x1801 and 0x9802: glyphs 1 and 2 with 0x1800 on
    // both, and 0x8000 on the second.
    for (const char c : picture) {
        if (c == '|')
            glyphs.back() |= kLineBreak;
        else if (c == '#')
            glyphs.back() |= kPageBreak;
        else if (c == '$')
            glyphs.back() |= kPageBreak | kEnd;
        else
            glyphs.push_back(static_cast<uint16_t>((c == '_' ? 0x5F : c - 'a' + 1) | kGlyphBits | kExtraBits));
    }
    return glyphs;
}

// The outcome of one encoding; the glyphs are kept on failure too, so that a test can see they
// were cleared.
struct Encoded {
    bool ok;
    std::vector<uint16_t> glyphs;
    std::string error;
};

Encoded encode(const std::string &text, const NativeTextLayout &l = layout())
{
    // Glyphs and message start with leftovers, so success has to replace both and failure has to
    // empty the glyphs.
    Encoded e{false, {7, 7}, "stale"};
    e.ok = VelmorantV4::native_text_encode(text, latin_map(), l, e.glyphs, &e.error);
    return e;
}

TEST(NativeTextEncode, LaysWordsOutIntoLinesAndPages)
{
    // At width 10, "abcd efghi" fills the line exactly (4 + 1 + 5), while "abcd efghij" needs 11
    // and wraps: the space disappears and the break goes on the "d". A break after a page's last
    // line becomes a page break, and a form feed starts a page early and restarts the line count.
    // Spaces at the start of a line are dropped, which lets the ten letters after "\n " fit;
    // double spaces inside a line and a space at its end are kept.
    struct Case {
        std::string text;
        NativeTextLayout layout;
        std::string picture;
    } cases[] = {
        {"abcd efghi", layout(10), "abcd_efghi$"},
        {"abcd efghij", layout(10), "abcd|efghij$"},
        {"ab\ncd\nef", layout(10, 2), "ab|cd#ef$"},
        {"ab\ncd\nef", layout(10, 3), "ab|cd|ef$"},
        {"abcd efghij klmnopq", layout(10, 2), "abcd|efghij#klmnopq$"},
        {"ab\fcd\nef", layout(10, 3), "ab#cd|ef$"},
        {" ab", layout(10), "ab$"},
        {"ab  cd", layout(10), "ab__cd$"},
        {"ab ", layout(10), "ab_$"},
        {"abc\n defghijklm", layout(10), "abc|defghijklm$"},
        {"a", layout(1, 1), "a$"},
        {"a b", layout(1, 1), "a#b$"},
    };
    for (const Case &c : cases) {
        const Encoded got = encode(c.text, c.layout);
        EXPECT_TRUE(got.ok) << c.text << ": " << got.error;
        EXPECT_EQ(got.glyphs, laid_out(c.picture)) << c.text;
        EXPECT_EQ(got.error, "") << c.text;
        ASSERT_FALSE(got.glyphs.empty());
        // Checks the end bits without the help of laid_out, so a mistake in the picture reader
        // could not hide a missing end mark.
        EXPECT_EQ(got.glyphs.back() & (kPageBreak | kEnd), kPageBreak | kEnd) << c.text;
    }
}

TEST(NativeTextEncode, CodePointsOutsideLatin1GoThroughTheMap)
{
    // The three bytes are U+3042. The expected glyphs are written out because a picture has no
    // character for glyph 0x200: they come to 0x1801 and 0x7A00, the latter being 0x200 with
    // 0x1800 and the end bits 0x6000.
    const Encoded got = encode("a\xE3\x81\x82");
    ASSERT_TRUE(got.ok) << got.error;
    const uint16_t bits = kGlyphBits | kExtraBits;
    EXPECT_EQ(got.glyphs, (std::vector<uint16_t>{1 | bits, 0x200 | bits | kPageBreak | kEnd}));
}

TEST(NativeTextEncode, EachFaultFailsWithItsMessageAndNoGlyphs)
{
    const std::string too_wide = "A translated word exceeds the native line width";
    struct Case {
        std::string text;
        NativeTextLayout layout;
        std::string error;
    } cases[] = {
        {"ab", layout(0), "Invalid native text layout"},
        {"ab", layout(1025), "Invalid native text layout"},
        {"ab", layout(10, 0), "Invalid native text layout"},
        {"ab", layout(10, 129), "Invalid native text layout"},
        {"ab\xC0\x80", layout(), "Invalid UTF-8 text"},
        {"ab\xE3", layout(), "Truncated UTF-8 text"},
        {"", layout(), "Empty translated message"},
        {"ab\n", layout(), "Translation ends with an empty line/page"},
        {"ab\f", layout(), "Translation ends with an empty line/page"},
        {" ", layout(), "Translation ends with an empty line/page"},
        {"ab\n\ncd", layout(), "Empty translated line/page"},
        {"ab\n\fcd", layout(), "Empty translated line/page"},
        {"\nab", layout(), "Empty translated line/page"},
        {" \nab", layout(), "Empty translated line/page"},
        {"abcd efghijklmno", layout(10), too_wide},
        {"abcdefghijk", layout(10), too_wide},
        {"abcd\nefghijklmno", layout(10), too_wide},
        {"caf\xC3\xA9", layout(), "Unsupported native glyph U+00E9"},
        {"A", layout(), "Unsupported native glyph U+0041"},
        {"a\xF0\x9F\x98\x80", layout(), "Unsupported native glyph U+1F600"},
    };
    for (const Case &c : cases) {
        const Encoded got = encode(c.text, c.layout);
        EXPECT_FALSE(got.ok) << c.text;
        EXPECT_EQ(got.error, c.error) << c.text;
        EXPECT_TRUE(got.glyphs.empty()) << c.text;
    }
}

TEST(NativeTextEncode, TheLimitsOfTheLayoutAreAccepted)
{
    // Both maxima together, with a word as long as the line.
    EXPECT_TRUE(encode(std::string(1024, 'a'), layout(1024, 128)).ok);
    std::string pages;
    // One letter per line makes the glyph index equal the line index, since newlines write no
    // glyph. Of 129 lines, 0 to 127 fill the first page and the last one opens a second.
    for (int line = 0; line < 129; ++line)
        pages += line ? "\na" : "a";
    const Encoded got = encode(pages, layout(1, 128));
    ASSERT_TRUE(got.ok) << got.error;
    EXPECT_EQ(got.glyphs[126] & (kLineBreak | kPageBreak), kLineBreak) << "line 127 of the first page";
    EXPECT_EQ(got.glyphs[127] & (kLineBreak | kPageBreak), kPageBreak) << "its last line";
}

TEST(NativeTextEncode, MessagesUpToTheNativeBufferFitAndLongerOnesFail)
{
    std::string text;
    // 32 lines of 1024 letters are 32768 glyphs. The newlines only set bits on the last letter of
    // a line and take no room, so the message fills the limit exactly.
    for (int line = 0; line < 32; ++line)
        text += (line ? "\n" : "") + std::string(1024, 'a');
    const Encoded fits = encode(text, layout(1024, 128));
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.glyphs.size(), 32768u);

    // One more letter makes 32769 glyphs; the line count of 33 is still well within the page.
    const Encoded over = encode(text + "\na", layout(1024, 128));
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "Translated message exceeds native buffer limit");
    EXPECT_TRUE(over.glyphs.empty());

    // A space counts as a glyph: 32,000 letters on 32 lines, then a line
    // ending in a space.
    std::string lines;
    for (int line = 0; line < 32; ++line)
        lines += std::string(1000, 'a') + "\n";
    // 32000 + 767 letters + 1 space = 32768, which still fits. With 768 letters the space is glyph
    // 32769. Both last lines are shorter than the width of 1024, so only the total can cause the
    // failure.
    const Encoded last_space = encode(lines + std::string(767, 'a') + " ", layout(1024, 128));
    ASSERT_TRUE(last_space.ok) << last_space.error;
    EXPECT_EQ(last_space.glyphs.size(), 32768u);
    const Encoded one_more = encode(lines + std::string(768, 'a') + " ", layout(1024, 128));
    EXPECT_EQ(one_more.error, "Translated message exceeds native buffer limit");
    EXPECT_TRUE(one_more.glyphs.empty());
}

} // namespace
