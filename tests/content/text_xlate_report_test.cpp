// Capture of the Japanese texts the game passes to functions, and the
// debug report's sub-commands, also into buffers too small for them.
#include "text_xlate_fixture.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace xlate_test;
using Json = nlohmann::json;

// Three hiragana: a 6-byte Japanese text.
const Bytes kKana = hex("82a0 82a2 82a4");

// The fixture for captured texts: every listing starts from the state that SetUp leaves, and
// listing() parses a report sub-command as a JSON array with one object per recorded text.
class TextXlateCapture : public TextXlateTest {
protected:
    // PSX_XLATE_CAPTURE exists only until this function returns. The switch is read inside
    // text_xlate_init, so capturing stays on for the test body without the variable.
    void SetUp() override
    {
        TextXlateTest::SetUp();
        test_support::ScopedEnv capture("PSX_XLATE_CAPTURE", "1");
        text_xlate_init(root().c_str(), "en");
    }

    static Json listing(const char *sub = "all") { return Json::parse(report(sub)); }
};

TEST_F(TextXlateCapture, JapaneseTextsThatStartAStringAreRecorded)
{
    // The bytes just before a text decide whether it starts a string: a NUL or a pair of 0xFF
    // does, the tail of another character or a single 0xFF does not. The text itself must also be
    // mostly Japanese: four kana bytes alone pass, the same four followed by five ASCII letters do
    // not.
    const struct {
        const char *name;
        Bytes before, text;
        bool recorded;
    } cases[] = {
        {"after a NUL", {0x00}, kKana, true},
        {"after a 0xFF 0xFF pair", {0xFF, 0xFF}, kKana, true},
        {"in the middle of a string", {0x82, 0xA6}, kKana, false},
        {"after a lone 0xFF", {0x41, 0xFF}, kKana, false},
        {"pure ASCII", {0x00}, {'H', 'e', 'l', 'l', 'o'}, false},
        {"two kana (4 bytes)", {0x00}, hex("82a0 82a2"), true},
        {"mostly ASCII", {0x00}, hex("82a0 82a2 41 42 43 44 45"), false},
    };
    // SetUp and TearDown run by hand around each case, inside the pair that the test framework
    // runs itself, so both must stand being called twice in a row.
    for (const auto &c : cases) {
        SetUp();
        // Placed so that its last byte lies at kText - 1, directly against the text.
        put(kText - static_cast<uint32_t>(c.before.size()), c.before);
        put_string(kText, c.text);
        call(kText);
        EXPECT_EQ(listing().size(), c.recorded ? 1u : 0u) << c.name;
        TearDown();
    }
}

TEST_F(TextXlateCapture, ARecordKeepsItsHashPlaceAndLatestCaller)
{
    // The same text from two callers makes one record with a count of 2. Its ra and pc are those
    // of the second call, passed here as the last two arguments.
    put_string(kText, kKana);
    call(kText, 0, 0, 0, kSp, 0x80010040u, 0x80012000u);
    call(kText, 0, 0, 0, kSp, 0x80010080u, 0x80013000u);
    const Json l = listing();
    ASSERT_EQ(l.size(), 1u);
    const Json &r = l[0];
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(text_xlate::text_hash(kKana.data(), kKana.size())));
    EXPECT_EQ(r["hash"], hash);
    EXPECT_EQ(r["addr"], "80100000");
    EXPECT_EQ(r["pc"], "80013000");
    EXPECT_EQ(r["ra"], "80010080");
    EXPECT_EQ(r["len"], 6);
    EXPECT_EQ(r["count"], 2);
    EXPECT_EQ(r["term"], "nul");
    EXPECT_EQ(r["xl"], false);
    EXPECT_EQ(r["hex"], "82a082a282a4");
}

TEST_F(TextXlateCapture, TheTextHashIsFnv1aFromItsOwnStart)
{
    // A null pointer is accepted with length 0 and gives the bare start value. That value is not
    // the usual 64-bit FNV offset basis, so a stock FNV-1a routine gives other hashes.
    EXPECT_EQ(text_xlate::text_hash(nullptr, 0), 0x14650FB0739D0383ull);
    const uint8_t a = 'a';
    EXPECT_EQ(text_xlate::text_hash(&a, 1), (0x14650FB0739D0383ull ^ 'a') * 0x100000001B3ull);
}

TEST_F(TextXlateCapture, TodoLeavesOutTextsTheTablesTranslate)
{
    put_string(kText, kKana);
    call(kText);
    EXPECT_EQ(listing("todo").size(), 1u);
    table("t.toml", "[[entry]]\nsrc_hex = \"82a082a282a4\"\nen = \"Yes\"\n");
    report("reload");
    EXPECT_EQ(listing("todo").size(), 0u);
    EXPECT_EQ(listing()[0]["xl"], true);
}

TEST_F(TextXlateCapture, CapturingGoesOnWhileTranslationIsOff)
{
    // The table has a jp text for exactly these bytes, yet gpr[4] must come back unchanged while
    // the record is still made.
    table("t.toml", "[[entry]]\nsrc_hex = \"82a082a282a4\"\njp = \"Yes\"\n");
    text_xlate_set_language("jp");
    put_string(kText, kKana);
    EXPECT_EQ(call(kText).gpr[4], kText);
    EXPECT_EQ(listing().size(), 1u);
}

TEST_F(TextXlateCapture, TheInventoryStopsAt60000Texts)
{
    // Four kana of 83 each: more texts than the cap.
    auto text_number = [](uint32_t n) {
        // Writes n as four base-83 digits, lowest first, each as 0x82 and a byte from 0x9F to
        // 0xF1. So 84 gives 82A0 82A0 829F 829F. As 83 to the fourth power is over 47 million, no
        // two numbers below 60001 share a text.
        Bytes t;
        for (int k = 0; k < 4; ++k, n /= 83)
            t.insert(t.end(), {0x82, static_cast<uint8_t>(0x9F + n % 83)});
        return t;
    };
    // One text more than the cap: the last, number 60000, finds the inventory full and is not
    // added.
    for (uint32_t n = 0; n < 60001; ++n) {
        put_string(kText, text_number(n));
        call(kText);
    }
    const Json stats = Json::parse(report("stats"));
    EXPECT_EQ(stats["distinct_captured"], 60000);
    put_string(kText, text_number(0));
    call(kText);
    // 64 MiB leaves over 1,100 bytes for each of the 60000 records, so the listing is not cut and
    // still parses.
    std::vector<char> big(64 << 20);
    text_xlate_debug_json("all", big.data(), static_cast<int>(big.size()));
    const Json all = Json::parse(big.data());
    ASSERT_EQ(all.size(), 60000u);
    char first[17];
    const Bytes zero = text_number(0);
    std::snprintf(first, sizeof first, "%016llx",
                  static_cast<unsigned long long>(text_xlate::text_hash(zero.data(), zero.size())));
    for (const Json &r : all) {
        if (r["hash"] == first) {
            EXPECT_EQ(r["count"], 2) << "a known text still counts";
        }
    }
}

TEST_F(TextXlateCapture, EveryReportStaysInsideASmallBuffer)
{
    // Quotes, a backslash, a control character and 400 plain letters make the first label long and
    // full of escapes, so that the sizes below cut at awkward places.
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4081\"\nen = \"Say \\\"hi\\\" \\\\ \\u0001 " +
                        std::string(400, 'x') + "\"\n"
                        "[[glyph_label]]\naddr = 0x80100010\nsrc_hex = \"4081\"\nen = \"L2\"\n"
                        "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0000\"\nen_hex = \"1111\"\n");
    report("reload");
    put_string(kText, kKana);
    call(kText);
    for (const char *sub : {"stats", "glyph", "vpatch", "reload", "todo", "all"}) {
        for (int size : {1, 2, 16, 100, 200, 257, 300, 600, 1000, 4096}) {
            // The 64 extra '#' bytes are a guard zone: the report is told only of size, and a
            // changed guard byte shows an overrun.
            std::vector<char> buffer(static_cast<size_t>(size) + 64, '#');
            const int n = text_xlate_debug_json(sub, buffer.data(), size);
            ASSERT_GE(n, 0);
            // The length leaves out the final NUL, which must fit as well, so a buffer of 1 byte
            // can only give 0.
            ASSERT_LT(n, size) << sub << " " << size;
            EXPECT_EQ(buffer[static_cast<size_t>(n)], '\0') << sub << " " << size;
            EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(n));
            for (size_t i = static_cast<size_t>(size); i < buffer.size(); ++i)
                ASSERT_EQ(buffer[i], '#') << sub << " " << size << ": written past the buffer";
            const std::string text(buffer.data(), static_cast<size_t>(n));
            if (std::string(sub) == "glyph" && size >= 3) { // room for "[]"
                EXPECT_TRUE(Json::accept(text)) << size << ": " << text;
            }
        }
    }
    // A null buffer or a size of 0 returns 0, and in the second case not even a NUL may be
    // written.
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
    char one[1] = {'#'};
    EXPECT_EQ(text_xlate_debug_json("stats", one, 0), 0);
    EXPECT_EQ(one[0], '#');
}

TEST_F(TextXlateCapture, TheGlyphListingEscapesItsTexts)
{
    // The escapes are undone twice, by C++ and by TOML, so the label holds plain quotes and one
    // backslash. With no width given, the field is as wide as the two source bytes.
    table("t.toml", "[[glyph_label]]\naddr = 0x80100000\nsrc_hex = \"4081\"\nen = \"Say \\\"hi\\\" \\\\\"\n");
    report("reload");
    const Json g = Json::parse(report("glyph"));
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]["en"], "Say \"hi\" \\");
    EXPECT_EQ(g[0]["addr"], "80100000");
    EXPECT_EQ(g[0]["width"], 2);
    EXPECT_EQ(g[0]["patched"], false);
}

TEST_F(TextXlateCapture, StatsNameEveryCounter)
{
    // A null sub-command gives the stats. The equal size together with the lookups pins the exact
    // set of keys, so a new counter must be added to this list too.
    const Json s = Json::parse(report(nullptr));
    const char *keys[] = {"lang",         "apply",         "capture",       "table_entries", "distinct_captured",
                          "calls",        "hits",          "glyph_labels",  "glyph_patched", "glyph_pending",
                          "vram_patches", "vram_applied",  "msg_inplace",   "msg_inplace_patched",
                          "msg_inplace_pending"};
    EXPECT_EQ(s.size(), std::size(keys));
    for (const char *key : keys)
        EXPECT_TRUE(s.contains(key)) << key;
    EXPECT_EQ(s["capture"], true);
    EXPECT_EQ(s["lang"], "en");
}

} // namespace
