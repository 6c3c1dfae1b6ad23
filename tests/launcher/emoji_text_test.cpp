// Display text and back: emoji sequences become sprite characters only
// with a sprite size and only when they draw, full buffers cut at
// character boundaries and drop a sprite character whole, a sequence that
// failed to draw is not drawn again, the cache's count and byte bounds
// hold, and restoring a display text gives the plain text back.
#include "emoji_text.h"

#include "emoji_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace emoji_test;

// Runs text through emoji_display and emoji_restore and inspects the global sprite cache between
// calls. Displaying fills the cache and restoring reads it, so a test must display a flag before
// it can restore its sprite character. Sprite numbers follow the order of first registration,
// which makes the order of display calls part of the expected results. Resetting sets g_emoji_px
// to 0, so a test that wants sprites sets it after the fixture's setup.
std::string display(const std::string &text, size_t size = 1024)
{
    // The '#' filling means that a terminator has to come from emoji_display itself, not from a
    // zeroed buffer.
    std::vector<char> out(size, '#');
    emoji_display(text.c_str(), out.data(), size);
    return out.data();
}

std::string restore(const std::string &text)
{
    char out[kEmojiRestoreSize];
    emoji_restore(text.c_str(), out);
    return out;
}

// Clears the cache before and after each test because it is global. The flag sheet is not part of
// that reset; setup loads it anew, without DE, which serves as the flag the sheet cannot draw.
class EmojiText : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset_sprites();
        load_flag_sheet(dir_, {"FR", "US", "JP"});
    }
    void TearDown() override { reset_sprites(); }
    test_files::ScratchDir dir_;
};

TEST_F(EmojiText, WithoutASpriteSizeTheTextStaysAsItIs)
{
    const std::string text = "hi " + flag("FR") + " caf\xC3\xA9";
    EXPECT_EQ(display(text), text);
    EXPECT_TRUE(g_emoji_sprites.empty());
    // Four bytes hold three characters and the terminator. In the next check, "caf" and the
    // two-byte last character would need six, so that character is left out whole.
    EXPECT_EQ(display(text, 4), "hi ") << "cut to the buffer";
    EXPECT_EQ(display("caf\xC3\xA9", 5), "caf") << "never inside a character";
    EXPECT_EQ(display(""), "");
    char out[4] = "xyz";
    emoji_display(nullptr, out, sizeof out);
    EXPECT_STREQ(out, "");
}

TEST_F(EmojiText, AFlagBecomesOneSpriteCharacterDrawnOnce)
{
    g_emoji_px = 16;
    const std::string text = "gg " + flag("FR") + "!";
    EXPECT_EQ(display(text), "gg " + sprite(0) + "!");
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    const EmojiSprite &s = g_emoji_sprites[0];
    EXPECT_TRUE(s.ready);
    EXPECT_EQ(s.key, flag("FR"));
    EXPECT_EQ(s.code_point, kEmojiCodePointBase);
    EXPECT_EQ(s.glyph, -1);
    // Only pixel bytes count, four to a pixel: a 21 x 16 sprite adds 1,344.
    EXPECT_EQ(g_emoji_sprite_bytes, size_t(s.width) * s.height * 4);
    EXPECT_GT(g_emoji_sprite_bytes, 0u);
    EXPECT_TRUE(g_emoji_atlas_dirty);
    g_emoji_atlas_dirty = false;
    // US is new and takes number 1, while FR reuses number 0, so the numbers come out in reverse
    // of text order.
    EXPECT_EQ(display(flag("US") + flag("FR")), sprite(1) + sprite(0));
    EXPECT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(g_emoji_lookup.at(flag("US")), 1);
}

TEST_F(EmojiText, ASequenceThatDidNotDrawKeepsItsBytesAndIsNotDrawnAgain)
{
    if (kestal_emoji_backend_available())
        GTEST_SKIP() << "the colour font draws every sequence here (backend " << kestal_emoji_backend_name() << ")";
    g_emoji_px = 16;
    const std::string de = flag("DE");
    EXPECT_EQ(display("a" + de), "a" + de);
    // The failed sequence still takes entry 0 with ready false. That entry is what prevents
    // another attempt, and it is why FR gets number 1 below.
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_FALSE(g_emoji_sprites[0].ready);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    EXPECT_EQ(display(de + flag("FR")), de + sprite(1));
    EXPECT_EQ(g_emoji_sprites.size(), 2u) << "the failed one stays registered, not drawn again";
    EXPECT_FALSE(g_emoji_sprites[0].ready);
}

TEST_F(EmojiText, AnEmojiThatDoesNotFitIsDroppedWhole)
{
    g_emoji_px = 16;
    const std::string two = flag("FR") + flag("US");
    // A sprite character takes three bytes where the flag took eight, so two of them and the
    // terminator fill seven exactly.
    EXPECT_EQ(display(two, 7), sprite(0) + sprite(1));
    EXPECT_EQ(display(two, 6), sprite(0)) << "the second needs the last three free bytes";
    EXPECT_EQ(display("ab" + flag("FR"), 5), "ab");
    // Of the four usable bytes the sprite takes three, leaving room for "x" alone.
    EXPECT_EQ(display(flag("FR") + "xyz", 5), sprite(0) + "x");
}

TEST_F(EmojiText, RestoreCopiesCharactersOfNoRegisteredSprite)
{
    g_emoji_px = 16;
    // The result is ignored; the call is there to register FR as sprite 0.
    display(flag("FR"));
    // An unregistered sprite character, code points outside the registered range and a cut-off
    // sequence must all come back byte for byte.
    const std::string text = "x" + sprite(0) + sprite(5) + u8({0xE3FF}) + u8({0xDFFF}) + "\xF0\x9F";
    EXPECT_EQ(restore(text), "x" + flag("FR") + sprite(5) + u8({0xE3FF}) + u8({0xDFFF}) + "\xF0\x9F");
    EXPECT_EQ(restore(""), "");
    char out[kEmojiRestoreSize] = "old";
    emoji_restore(nullptr, out);
    EXPECT_STREQ(out, "");
}

TEST_F(EmojiText, RestoreWritesAt1023BytesAndNeverCutsAnEmoji)
{
    g_emoji_px = 16;
    display(flag("JP"));
    EXPECT_EQ(restore(std::string(1100, 'a')), std::string(1023, 'a'));
    const std::string text = std::string(1018, 'b') + sprite(0);
    EXPECT_EQ(restore(text), std::string(1018, 'b')) << "eight bytes do not fit in five";
    // 1,015 + 8 = 1,023 is the exact fit. The next check shows that emoji_restore_text is not held
    // to that limit.
    EXPECT_EQ(restore(std::string(1015, 'b') + sprite(0)), std::string(1015, 'b') + flag("JP"));
    EXPECT_EQ(emoji_restore_text((std::string(2000, 'c') + sprite(0)).c_str()), std::string(2000, 'c') + flag("JP"));
}

TEST_F(EmojiText, RestoringTheDisplayOfAnyTextGivesItBack)
{
    g_emoji_px = 16;
    const std::vector<std::string> pieces = {"a", "Zz ", "\xC3\xA9", u8({0x65E5}), flag("FR"), flag("US"), flag("JP"),
                                             flag("DE"), u8({0x1F600}), u8({'#', 0xFE0F, 0x20E3}), " ", "\xE2\x9D\xA4"};
    // The fixed seed gives the same 300 texts on every run, so a reported round can be repeated.
    std::mt19937 rng(156);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // At most 1,023 bytes, so neither the display buffer nor the restore buffer cuts the text;
        // a cut would break the round trip.
        const size_t want = rng() % 1024;
        for (;;) {
            const std::string &p = pieces[rng() % pieces.size()];
            if (text.size() + p.size() > want)
                break;
            text += p;
        }
        ASSERT_LE(text.size(), 1023u);
        const std::string shown = display(text);
        ASSERT_EQ(restore(shown), text) << "round " << round;
    }
}

TEST_F(EmojiText, TheCacheTakesNoSpriteBeyondItsBounds)
{
    g_emoji_px = 16;
    // Made-up entries reach the count limit without drawing, and the byte total stays 0, so only
    // the count can refuse the flag.
    for (size_t i = 0; i < kEmojiSpriteMax; ++i) {
        EmojiSprite s;
        s.key = "k" + std::to_string(i);
        s.code_point = ImWchar(kEmojiCodePointBase + i);
        g_emoji_sprites.push_back(s);
        g_emoji_lookup.emplace(s.key, int(i));
    }
    EXPECT_EQ(display(flag("FR")), flag("FR")) << "1,024 sprites";
    EXPECT_EQ(g_emoji_sprites.size(), kEmojiSpriteMax);
    // A flag refused for lack of room is not registered, unlike one that failed to draw.
    EXPECT_EQ(g_emoji_lookup.count(flag("FR")), 0u);

    reset_sprites();
    g_emoji_px = 16;
    g_emoji_sprite_bytes = kEmojiSpriteBudget + 1;
    EXPECT_EQ(display(flag("FR")), flag("FR")) << "more than 8,388,607 pixel bytes";
    EXPECT_TRUE(g_emoji_sprites.empty());
    // The total is compared before the new sprite is added, so it may end above the budget by that
    // one sprite.
    g_emoji_sprite_bytes = kEmojiSpriteBudget;
    EXPECT_EQ(display(flag("FR")), sprite(0)) << "at the budget a new sprite still comes";
}

} // namespace
