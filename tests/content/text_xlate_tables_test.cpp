// The translation table files: hex texts, the language rule, the checks of
// each table's records, the files that are skipped, and the type error that
// ends a load.
#include "text_xlate_fixture.h"

#include <nlohmann/json.hpp>
#include <toml.hpp>

#include <filesystem>
#include <string>

namespace {

using namespace xlate_test;
using Json = nlohmann::json;

class TextXlateTables : public TextXlateTest {
protected:
    static Json stats() { return Json::parse(report("stats")); }
};

// Digits are taken in pairs from the left. A single character left at the end is dropped, so
// "82608" gives 82 60, but one bad pair empties the whole result: "82 608" fails at the pair made
// of the space and the 6.
TEST(TextXlateHex, PairsOfDigitsOnly)
{
    using text_xlate::hex_to_bytes;
    using text_xlate::hex_to_halfwords;
    const struct {
        const char *text;
        Bytes bytes;
    } cases[] = {
        {"82608", {0x82, 0x60}}, {"8260", {0x82, 0x60}}, {"aBcD", {0xAB, 0xCD}}, {"82 608", {}},
        {"0x82", {}},            {"8", {}},              {"", {}},               {"8g", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hex_to_bytes(c.text), c.bytes) << c.text;
    // Halfwords are little-endian: the bytes 40 81 become 0x8140. The trailing space below is
    // harmless because it never forms a pair and is dropped before its value matters.
    EXPECT_EQ(hex_to_halfwords("40810080"), (std::vector<uint16_t>{0x8140, 0x8000}));
    EXPECT_EQ(hex_to_halfwords("408100"), std::vector<uint16_t>{}) << "an odd byte count";
    EXPECT_EQ(hex_to_halfwords("40 81"), std::vector<uint16_t>{}) << "a space inside a pair";
    EXPECT_EQ(hex_to_halfwords("4081 "), std::vector<uint16_t>{0x8140}) << "a trailing odd character";
}

TEST_F(TextXlateTables, EntriesTakeTheLanguageElseEnglish)
{
    // A key that is present wins even when its text is empty, and an entry with an empty text is
    // dropped. In fr the second entry falls back to en and the third has its own text, which makes
    // two. In en the first two load and the third has nothing to fall back on.
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"English\"\nfr = \"\"\n"
                    "[[entry]]\nsrc_hex = \"444546\"\nen = \"English\"\n"
                    "[[entry]]\nsrc_hex = \"474849\"\nfr = \"Francais\"\n");
    load("fr");
    EXPECT_EQ(stats()["table_entries"], 2) << "the empty fr text is not replaced by the en one";
    put_string(kText, {'D', 'E', 'F'});
    // A hit shows in gpr[4]: the argument now points to the scratch copy instead of the guest's
    // own string. 8264 is the full-width E of "English".
    ASSERT_EQ(call(kText).gpr[4], kScratch);
    EXPECT_EQ(get(kScratch, 2), hex("8264")) << "the en text";
    load("en");
    EXPECT_EQ(stats()["table_entries"], 2);
}

TEST_F(TextXlateTables, RecordsFailingTheirChecksAreSkipped)
{
    // Each record breaks one rule except three: the entry whose odd last digit is dropped, leaving
    // the key 82 60, the first label, whose width defaults to its two source bytes, and the
    // separator at 0x80100010. Width 3 fails because the four source bytes do not fit in it. A bad
    // record is skipped alone and the rest of the file still loads.
    table("a.toml",
          "[[entry]]\nen = \"no src\"\n"
          "[[entry]]\nsrc_hex = \"82 608\"\nen = \"spaced\"\n"
          "[[entry]]\nsrc_hex = 8260\nen = \"not a string\"\n"
          "[[entry]]\nsrc_hex = \"414243\"\nen = \"\"\n"
          "[[entry]]\nsrc_hex = \"82608\"\nen = \"odd\"\n"
          "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4081\"\nen = \"no width: 2\"\n"
          "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"40814081\"\nwidth = 3\nen = \"too narrow\"\n"
          "[[glyph_label]]\naddr = 0\nsrc_hex = \"4081\"\nen = \"address 0\"\n"
          "[[glyph_label]]\nsrc_hex = \"4081\"\nen = \"no address\"\n"
          "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4081\"\nwidth = 0\nen = \"width 0\"\n"
          "[[msg_sep]]\naddr = 0\n"
          "[[msg_sep]]\naddr = 0x80100010\n"
          "[[msg_sep]]\n");
    load();
    const Json s = stats();
    EXPECT_EQ(s["table_entries"], 1) << "only the odd-length one";
    EXPECT_EQ(s["glyph_labels"], 1);
    EXPECT_EQ(Json::parse(report("glyph"))[0]["width"], 2);
    // Begins with the loaded key 82 60 but goes on, so it must not match: a key stands for the
    // whole string, not for a prefix.
    put_string(kText, {0x82, 0x60, 0x82, 0x61});
    EXPECT_EQ(call(kText).gpr[4], kText) << "8260 8261 is no key";
}

TEST_F(TextXlateTables, VramPatchesMustFitVramAndTheirPixels)
{
    // VRAM is 1024 by 512 pixels and a patch may touch the edge but not cross it: 1000 + 24 is
    // 1024 and loads, 1000 + 25 does not. Both hex texts must hold exactly w times h pixels of
    // four digits each.
    const struct {
        const char *rect;
        const char *src, *data;
        bool loads;
    } cases[] = {
        {"x = 1000\ny = 0\nw = 24\nh = 1", nullptr, nullptr, true},
        {"x = 1000\ny = 0\nw = 25\nh = 1", nullptr, nullptr, false},
        {"x = 0\ny = 511\nw = 1\nh = 2", "00000000", "11111111", false},
        {"x = 0\ny = 511\nw = 2\nh = 1", "00000000", "11111111", true},
        {"x = -1\ny = 0\nw = 1\nh = 1", "0000", "1111", false},
        {"y = 0\nw = 1\nh = 1", "0000", "1111", false},
        {"x = 0\ny = 0\nw = 2\nh = 1", "0000", "11111111", false},
        {"x = 0\ny = 0\nw = 1\nh = 1", "0000", "111111", false},
        // Values whose 32-bit sum or product would wrap into range.
        {"x = 0x7FFFFFFF\ny = 0\nw = 0x40000001\nh = 4", "0000000000000000", "1111111111111111", false},
        {"x = 0\ny = 0\nw = 0x10000\nh = 0x10000", "0000", "1111", false},
    };
    for (const auto &c : cases) {
        SetUp();
        // Null stands for 24 pixels, the one row that the first case needs.
        std::string src = c.src ? c.src : std::string(24 * 4, '0');
        std::string data = c.data ? c.data : std::string(24 * 4, '1');
        table("p.toml", std::string("[[vram_patch]]\n") + c.rect + "\nsrc_hex = \"" + src + "\"\nen_hex = \"" + data +
                            "\"\n");
        load();
        EXPECT_EQ(stats()["vram_patches"], c.loads ? 1 : 0) << c.rect;
        TearDown();
    }
}

TEST_F(TextXlateTables, VramPatchesTakeTheLanguagesHexElseEnglish)
{
    // The fallback is the same as for entries, but on the keys named after the language with _hex.
    // Both patches cover the same pixel and still count separately, since patches are not merged
    // by place as entries are by source text.
    table("p.toml", "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n"
                    "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nde_hex = \"2222\"\n");
    load("de");
    EXPECT_EQ(stats()["vram_patches"], 2);
    load("fr");
    EXPECT_EQ(stats()["vram_patches"], 1) << "no en_hex in the second";
}

TEST_F(TextXlateTables, TheLaterFileWinsAndBothCount)
{
    // Both files hold the same source bytes, so the table ends with one entry while the log counts
    // the two that were read. Files must be taken in name order for b.toml to win: 8261 is its B.
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\n");
    table("b.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"B\"\n");
    // Capturing has to start before the load, which writes its summary line to stderr.
    testing::internal::CaptureStderr();
    load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[xlate] loaded 2 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s) in " +
                       root() + "/translations (lang=en apply=on)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(stats()["table_entries"], 1);
    put_string(kText, {'A', 'B', 'C'});
    ASSERT_EQ(call(kText).gpr[4], kScratch);
    EXPECT_EQ(get(kScratch, 2), hex("8261"));
}

TEST_F(TextXlateTables, AnEntryWithARamAddressIsAlsoAnInPlaceMessage)
{
    // One record feeds two lists: the lookup by source text and the in-place messages, so it
    // appears in both counts of the log line.
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\nram_addr = 0x80100000\n");
    testing::internal::CaptureStderr();
    load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 1 msg-inplace from 1 file(s)"),
              std::string::npos)
        << log;
    EXPECT_EQ(stats()["msg_inplace"], 1);
}

TEST_F(TextXlateTables, JapaneseLoadsEntriesOnlyAndLogsApplyOff)
{
    // Every record here would load in en. In jp only the entry does, even though the label has a
    // jp text of its own.
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\njp = \"A\"\n"
                    "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4081\"\njp = \"L\"\nen = \"L\"\n"
                    "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n"
                    "[[msg_sep]]\naddr = 0x80100010\n");
    testing::internal::CaptureStderr();
    load("jp");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 1 file(s)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("(lang=jp apply=off)"), std::string::npos) << log;
    const Json s = stats();
    EXPECT_EQ(s["glyph_labels"], 0);
    EXPECT_EQ(s["vram_patches"], 0);
    EXPECT_FALSE(s["apply"].get<bool>());
}

TEST_F(TextXlateTables, BrokenAndForeignFilesAreSkipped)
{
    // The two files counted are good.toml and unknown.toml: the latter parses, and its values that
    // are not arrays are passed over. The others drop out for broken syntax, a byte that UTF-8
    // does not allow, an extension that is not exactly .toml, or being a folder.
    table("good.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\n");
    table("broken.toml", "[[entry]\nsrc_hex = \"444546\"\n");
    table("notes.txt", "[[entry]]\nsrc_hex = \"474849\"\nen = \"A\"\n");
    table("upper.TOML", "[[entry]]\nsrc_hex = \"4a4b4c\"\nen = \"A\"\n");
    table("bad_utf8.toml", "[[entry]]\nsrc_hex = \"4d4e4f\"\nen = \"\xff\"\n");
    table("unknown.toml", "entry = 5\nglyph_label = \"x\"\n");
    std::filesystem::create_directories(root_.path() / "translations" / "sub.toml");
    testing::internal::CaptureStderr();
    load();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("loaded 1 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s)"),
              std::string::npos)
        << log;
}

TEST_F(TextXlateTables, AMissingFolderLoadsNothingSilently)
{
    testing::internal::CaptureStderr();
    // Without a tables folder apply stays off and not even the summary line is logged.
    load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(stats()["apply"].get<bool>());
}

TEST_F(TextXlateTables, AnElementThatIsNoTableEndsTheLoadNamingTheFile)
{
    // An array with a wrong element is treated more strictly than a key that holds no array at
    // all: the error leaves load() instead of the file being skipped. All four record kinds must
    // behave alike.
    for (const char *array : {"entry", "glyph_label", "vram_patch", "msg_sep"}) {
        SetUp();
        table("bad.toml", std::string(array) + " = [\"text\"]\n");
        try {
            // Reaching the next line means that nothing was thrown. An exception of another type
            // is not caught here and fails the test as well.
            load();
            ADD_FAILURE() << array << ": no error";
        } catch (const toml::type_error &e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("toml::value::contains(key): "), std::string::npos) << what;
            EXPECT_NE(what.find("bad.toml"), std::string::npos) << what;
            // The message must stay on a single line while still naming the file.
            EXPECT_EQ(what.find('\n'), std::string::npos) << "one line: " << what;
        }
        TearDown();
    }
}

TEST_F(TextXlateTables, AReloadAfterAnEditTakesTheNewTables)
{
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\n");
    load();
    table("a.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"A\"\n[[entry]]\nsrc_hex = \"444546\"\nen = \"B\"\n");
    // The count is the size of the whole table after the reload, 2, and not the one entry that was
    // added.
    EXPECT_EQ(Json::parse(report("reload")), Json::parse("{\"reloaded\":true,\"entries\":2}"));
}

} // namespace
