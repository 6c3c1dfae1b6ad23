// The dispatch hook's pointer swap: which strings qualify, the encoding of
// the translation, its terminator, the control-byte guard, the scratch
// ring, and the limits of what it writes.
#include "text_xlate_fixture.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

using namespace xlate_test;

// "ABC" as the game stores it.
const Bytes kAbc = {'A', 'B', 'C'};

// Adds a one-entry table and the hit counter to the fixture, as most hook tests need just one
// translation.
class TextXlateHook : public TextXlateTest {
protected:
    // A table with one entry: src (hex digits) translated as text.
    void entry(const std::string &src, const std::string &text, const std::string &extra = "")
    {
        // Each call writes the same t.toml, so a second call in a test replaces the entry. The
        // text lands in a quoted TOML string, which means "A\\nB" in a test reaches the table as
        // an escaped line feed. Extra lines follow the translation and so belong to the same
        // entry.
        table("t.toml", "[[entry]]\nsrc_hex = \"" + src + "\"\nen = \"" + text + "\"\n" + extra);
        load();
    }

    // Reads the counter from the debug report, the same JSON that report("stats") returns.
    static uint64_t hits() { return nlohmann::json::parse(report("stats"))["hits"].get<uint64_t>(); }
};

// The opposite of hex() without the spaces, high digit first, so a case can use the same bytes as
// table source and as RAM content.
std::string hex_of(const Bytes &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(TextXlateCodec, AsciiBecomesFullWidthShiftJis)
{
    // Digits and letters are continuous runs, so their ends are enough: 'A' is 0x8260 and 'Z' 25
    // later, 0x8279. Whatever has no counterpart becomes the full-width space 0x8140. 0x10041
    // guards against cutting the code point to 16 bits, which would turn it into 'A'.
    const struct {
        uint32_t in;
        uint16_t out;
    } cases[] = {{'0', 0x824F}, {'9', 0x8258}, {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281}, {'z', 0x829A},
                 {'!', 0x8149}, {'"', 0x8168}, {'$', 0x8190}, {'%', 0x8193}, {'&', 0x8195}, {'\'', 0x8166},
                 {'(', 0x8169}, {')', 0x816A}, {'*', 0x8196}, {'+', 0x817B}, {',', 0x8143}, {'-', 0x817C},
                 {'.', 0x8144}, {'/', 0x815E}, {':', 0x8146}, {';', 0x8147}, {'<', 0x8183}, {'=', 0x8181},
                 {'>', 0x8184}, {'?', 0x8148}, {'@', 0x8197}, {'[', 0x816D}, {']', 0x816E}, {'_', 0x8151},
                 {' ', 0x8140}, {'#', 0x8140}, {'\\', 0x8140}, {'^', 0x8140}, {'`', 0x8140}, {'{', 0x8140},
                 {'~', 0x8140}, {0x0A, 0x8140}, {0x7F, 0x8140}, {0xE9, 0x8140}, {0x10041, 0x8140}};
    for (const auto &c : cases)
        EXPECT_EQ(fw_sjis_for_ascii(c.in), c.out) << std::hex << c.in;
}

TEST(TextXlateCodec, TheSwapEncoderFoldsReadsLenientlyAndKeepsControls)
{
    test_support::ScopedEnv env("PSX_XLATE_LE", nullptr);
    // Line feed, carriage return and form feed stay single bytes. The last literal is split in two
    // because 'A' would otherwise be read as another hex digit of the escape; its value is (0x03
    // << 6) | (0x41 & 0x3F) = 0xC1, and the 'A' is used up by it.
    const struct {
        const char *utf8;
        const char *bytes;
    } cases[] = {
        {"\xC3\xA9", "8140"},                 // é folds to a space
        {"\xEF\xBC\xA1", "8260"},             // U+FF21 full-width A
        {"\xE3\x80\x80", "8140"},             // ideographic space
        {"A\nB\rC\x0c", "8260 0a 8261 0d 8262 0c"},
        {"\xF0\x9F\x98\x80", "8140 8140 8140 8140"}, // four-byte sequences are four spaces
        {"\xC3", "8140"},                     // a lead byte at the end
        {"\xC3" "A", "8140"},                 // continuation bytes taken as they are: U+00C1
    };
    for (const auto &c : cases) {
        Bytes out;
        sj_transcode(c.utf8, out);
        EXPECT_EQ(out, hex(c.bytes)) << c.utf8;
    }
    // The variable changes between two calls without a reset, so the encoder has to see the new
    // value. Only two-byte codes are swapped, 82 60 to 60 82; the line feed is still one byte.
    test_support::ScopedEnv le("PSX_XLATE_LE", "1");
    Bytes out;
    sj_transcode("A\n", out);
    EXPECT_EQ(out, hex("6082 0a"));
}

TEST_F(TextXlateHook, WhatQualifiesForASwap)
{
    // Byte length alone does not decide: 82A0 82A2 and 82A0 0A 41 are four bytes each, but only
    // the first is swapped. RAM was cleared, so a NUL does follow the 512 letters, at index 512;
    // the last case shows that it is too far away to count.
    const struct {
        const char *name;
        Bytes text;
        bool nul_at_end, swapped;
    } cases[] = {
        {"two ASCII characters", {'A', 'B'}, true, false},
        {"three ASCII characters", kAbc, true, true},
        {"two Shift-JIS characters", hex("82a0 82a2"), true, true},
        {"one Shift-JIS character and a line feed", hex("82a0 0a 41"), true, false},
        {"511 bytes and a NUL", Bytes(511, 'x'), true, true},
        {"512 bytes without a terminator", Bytes(512, 'x'), false, false},
    };
    for (const auto &c : cases) {
        // Runs the fixture's reset by hand, so each case starts with cleared RAM and no table or
        // scratch buffer from the case before.
        SetUp();
        entry(hex_of(c.text), "Yes");
        put(kText, c.text);
        if (c.nul_at_end)
            put(kText + static_cast<uint32_t>(c.text.size()), {0});
        const CPUState after = call(kText);
        EXPECT_EQ(after.gpr[4], c.swapped ? kScratch : kText) << c.name;
        TearDown();
    }
}

TEST_F(TextXlateHook, TheSwapWritesFullWidthTextWithItsTerminator)
{
    // The line feed in "A\nB" makes the two forms easy to tell apart: it is left out of NUL-ended
    // text and becomes FE FF in text ended by FF FF. An entry's term decides over the ending found
    // in RAM, and its case does not matter.
    const struct {
        const char *name;
        std::string term; // the entry's "term" line
        bool ffff_string;
        const char *written;
    } cases[] = {
        {"as found, a NUL string", "", false, "8260 8261 00"},
        {"as found, a 0xFF 0xFF string", "", true, "8260 feff 8261 ffff"},
        {"mode 2 on a NUL string", "term = \"ffff\"\n", false, "8260 feff 8261 ffff"},
        {"mode 1 from mixed case", "term = \"Ffff\"\n", true, "8260 feff 8261 ffff"},
        {"no terminator mode", "term = \"none\"\n", true, "8260 8261 00"},
    };
    for (const auto &c : cases) {
        SetUp();
        entry("414243", "A\\nB", c.term);
        put_string(kText, kAbc, c.ffff_string);
        // RAM is zero after SetUp, so stray zeros would go unnoticed. The 0xEE bytes on both sides
        // show that nothing is written below the scratch address or after the terminator.
        put(kScratch - 4, {0xEE, 0xEE, 0xEE, 0xEE});
        const Bytes written = hex(c.written);
        put(kScratch + static_cast<uint32_t>(written.size()), {0xEE});
        ASSERT_EQ(call(kText).gpr[4], kScratch) << c.name;
        EXPECT_EQ(get(kScratch, written.size()), written) << c.name;
        EXPECT_EQ(get(kScratch - 4, 4), Bytes(4, 0xEE)) << c.name << ": nothing below the scratch address";
        EXPECT_EQ(get(kScratch + static_cast<uint32_t>(written.size()), 1), Bytes{0xEE}) << c.name;
        EXPECT_EQ(get(kText, 3), kAbc) << c.name << ": the game's string stays";
        TearDown();
    }
}

TEST_F(TextXlateHook, CarriageReturnAndFormFeedBecomeTheGamesCodes)
{
    entry("414243", "A\\rB\\f");
    put_string(kText, kAbc);
    ASSERT_EQ(call(kText).gpr[4], kScratch);
    // Unlike the line feed, these two are written in a NUL-ended string as well: 2 + 2 + 2 + 2
    // bytes and the NUL make 9.
    EXPECT_EQ(get(kScratch, 9), hex("8260 10fc 8261 30fc 00"));
}

TEST_F(TextXlateHook, AControlByteBlocksTheSwapUnlessAllowedOrFfffEnded)
{
    // 0x05 is the byte that blocks the swap. Setting the variable to "0" works like leaving it
    // unset, and a string ended by FF FF needs no permission.
    const Bytes with_control = {'A', 'B', 0x05, 'C'};
    const struct {
        const char *allow;
        bool ffff, swapped;
    } cases[] = {{nullptr, false, false}, {"1", false, true}, {"0", false, false}, {nullptr, true, true}};
    for (const auto &c : cases) {
        SetUp();
        // Has to come after SetUp, which unsets this variable.
        test_support::ScopedEnv env("PSX_XLATE_ALLOW_NUL", c.allow);
        entry("41420543", "Yes");
        put_string(kText, with_control, c.ffff);
        EXPECT_EQ(call(kText).gpr[4], c.swapped ? kScratch : kText)
            << (c.allow ? c.allow : "(unset)") << (c.ffff ? " ffff" : " nul");
        TearDown();
    }
}

TEST_F(TextXlateHook, LineFeedsAndCode0x10AreNoControlBytes)
{
    entry("41420a1043", "Yes");
    // The string is NUL-ended and the permission variable is unset, so the swap goes through only
    // because neither byte counts as a control byte.
    put_string(kText, {'A', 'B', 0x0A, 0x10, 'C'});
    EXPECT_EQ(call(kText).gpr[4], kScratch);
}

TEST_F(TextXlateHook, EveryArgumentRegisterIsLookedAtAndSharesTheScratchAddress)
{
    entry("414243", "One");
    put_string(kText, kAbc);
    put_string(kText + 0x100, {'x', 'y', 'z'});
    // a0 is no address, a1 points to a string without an entry, and a2 and a3 hold the same
    // string. Both swapped registers get the one address derived from sp, (0x801FFF00 & ~7) -
    // 0x900 = 0x801FF600, and each counts as a hit.
    const CPUState after = call(5, kText + 0x100, kText, kText);
    EXPECT_EQ(after.gpr[4], 5u);
    EXPECT_EQ(after.gpr[5], kText + 0x100) << "no entry";
    EXPECT_EQ(after.gpr[6], kScratch);
    EXPECT_EQ(after.gpr[7], kScratch);
    EXPECT_EQ(hits(), 2u);
}

TEST_F(TextXlateHook, ARecentScratchBufferIsNeverSwappedAgain)
{
    entry("414243", "ABC"); // the translation's own bytes do not match, but its source might
    put_string(kText, kAbc);
    ASSERT_EQ(call(kText).gpr[4], kScratch);
    // The game's bytes copied into and just past the scratch buffer.
    for (uint32_t at : {kScratch, kScratch + 100, kScratch + 512}) {
        put_string(at, kAbc);
        // The higher sp moves the new scratch address by 0x1000. With the old sp a swap of
        // kScratch would return kScratch again and look like no swap at all.
        EXPECT_EQ(call(at, 0, 0, 0, kSp + 0x1000).gpr[4], at) << std::hex << at;
    }
    // The first address after the guarded 516 bytes, so the same string is swapped here.
    put_string(kScratch + 516, kAbc);
    EXPECT_EQ(call(kScratch + 516, 0, 0, 0, kSp + 0x1000).gpr[4], kScratch + 0x1000) << "past the 516 bytes";
}

TEST_F(TextXlateHook, TheSwapStaysInsideRamAndAboveTheKernelStack)
{
    entry("414243", "Yes");
    put_string(kText, kAbc);
    // The scratch address is sp - 0x900 here, as each sp is a multiple of 8. 0x80001900 gives
    // exactly 0x80001000, the lowest one allowed. 0x80800900 gives 0x80800000, the first byte
    // after 8 MiB, and 0x808008F8 gives 0x807FFFF8, where only the end of the area is out of
    // range.
    const struct {
        uint32_t sp;
        bool swapped;
    } cases[] = {
        {0x80000FF8u, false}, // below 0x80001000
        {0x80001900u, true},  // the scratch area starts at 0x80001000
        {0x9F801900u, false}, // the scratch area in the scratchpad, outside the RAM window
        {0x80800900u, false}, // beyond the first 8 MiB
        {0x808008F8u, false}, // starting below 8 MiB, its end beyond
    };
    for (const auto &c : cases)
        EXPECT_EQ(call(kText, 0, 0, 0, c.sp).gpr[4] != kText, c.swapped) << std::hex << c.sp;
}

TEST_F(TextXlateHook, ATranslationLongerThan512BytesIsNotWritten)
{
    // Each letter takes two bytes: 257 make 514 and are refused whole, with the marker byte
    // intact, while 256 make exactly 512 and are swapped.
    entry("414243", std::string(257, 'x'));
    put_string(kText, kAbc);
    put(kScratch, {0xEE});
    EXPECT_EQ(call(kText).gpr[4], kText);
    EXPECT_EQ(get(kScratch, 1), Bytes{0xEE});
    entry("414243", std::string(256, 'x'));
    EXPECT_EQ(call(kText).gpr[4], kScratch);
}

TEST_F(TextXlateHook, NothingHappensWhileIdleOrForStringsOutsideRam)
{
    put_string(kText, kAbc);
    EXPECT_EQ(call(kText).gpr[4], kText);
    // With no table loaded the hook returns before it counts the call.
    EXPECT_EQ(nlohmann::json::parse(report("stats"))["calls"], 0) << "the first gate";
    entry("414243", "Yes");
    // None of the three lies in the RAM window; 0x00800000 is the first address after 8 MiB.
    for (uint32_t a : {0x1F800000u, 0xBFC00000u, 0x00800000u})
        EXPECT_EQ(call(a).gpr[4], a);
}

TEST_F(TextXlateHook, ApplyingIsOffInTheLanguagesThatSwitchItOff)
{
    // The entry has a text for "jp" and "off" as well, so a missing translation cannot be why the
    // pointer stays.
    table("t.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"Yes\"\njp = \"Yes\"\noff = \"Yes\"\n");
    put_string(kText, kAbc);
    for (const char *lang : {"jp", "off", ""}) {
        load(lang);
        const nlohmann::json stats = nlohmann::json::parse(report("stats"));
        EXPECT_FALSE(stats["apply"].get<bool>()) << lang;
        // The count stays 1 over repeated loads, so a load replaces the entries instead of adding
        // to them.
        EXPECT_EQ(stats["table_entries"], 1) << lang << ": the entries are still read";
        EXPECT_EQ(call(kText).gpr[4], kText) << lang;
    }
    // Loading "en" turns applying on again, with the same table and the same string in RAM.
    load("en");
    EXPECT_EQ(call(kText).gpr[4], kScratch);
}

} // namespace
