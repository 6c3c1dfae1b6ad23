// The emoji scanner, the country-flag sheet and the colour-font renderer.
#include "emoji_sprites.h"
#include "emoji_fixture.h"

#include "core/base/image_reader.h"
#include "platform/color_emoji.h"
#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>

namespace {

using emoji_test::u8;
using test_files::ScratchDir;

// Checks emoji drawing from the bytes upwards: finding a sequence in UTF-8 text, turning an
// indicator pair into two letters, cutting that flag from a sheet, and drawing other emoji with a
// font. The flag tests write PNG sheets to a scratch directory and load them through the real
// loader. The loaded sheet is state shared by the whole process, so a test that depends on it
// loads its own first. Tests that need the installed font skip or stop early when it is absent,
// while the scanner and flag tests run on any machine.
struct ScanCase {
    const char *name;
    std::string text;
    int found, start, length;
};

TEST(EmojiScan, FindsEachKindOfSequence)
{
    // Each of these emoji takes four UTF-8 bytes and the joiner three, so the family row expects 4
    // x 3 + 3 x 2 = 18 bytes.
    const std::string man = u8({0x1F468}), woman = u8({0x1F469}), girl = u8({0x1F467}), zwj = u8({0x200D});
    const std::string black_flag = u8({0x1F3F4});
    const std::string tags = u8({0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067});
    // Start and length count bytes, not characters: '#' is one byte, the selector and the keycap
    // mark three each, which makes 7 with the selector and 4 without. A sequence left unfinished
    // falls back to its valid beginning, so a trailing joiner or a tag run without its cancel tag
    // gives just the first four bytes.
    const ScanCase cases[] = {
        {"keycap with selector", u8({'#', 0xFE0F, 0x20E3}), 1, 0, 7},
        {"keycap without selector", u8({'#', 0x20E3}), 1, 0, 4},
        {"keycap base alone", "#", 0, 0, 0},
        {"indicator pair", u8({0x1F1EB, 0x1F1F7}), 1, 0, 8},
        {"single indicator", u8({0x1F1EB}), 1, 0, 4},
        {"three indicators: a pair first", u8({0x1F1EB, 0x1F1F7, 0x1F1E9}), 1, 0, 8},
        {"heart alone", u8({0x2764}), 0, 0, 0},
        {"heart with selector", u8({0x2764, 0xFE0F}), 1, 0, 6},
        {"after text", "hi " + u8({0x1F600}) + " there", 1, 3, 4},
        {"skin tone", u8({0x1F44D, 0x1F3FD}), 1, 0, 8},
        {"family", man + zwj + woman + zwj + girl, 1, 0, 4 * 3 + 3 * 2},
        {"trailing joiner", man + zwj + "x", 1, 0, 4},
        {"tag flag", black_flag + tags + u8({0xE007F}), 1, 0, 4 + 5 * 4 + 4},
        {"tag run without cancel", black_flag + tags + "!", 1, 0, 4},
        {"plain text", "no emoji here", 0, 0, 0},
        {"empty", "", 0, 0, 0},
    };
    for (const ScanCase &c : cases) {
        int start = -1, length = -1;
        EXPECT_EQ(kestal_emoji_scan(c.text.data(), int(c.text.size()), 0, &start, &length), c.found) << c.name;
        // Rows that expect nothing leave start and length unchecked; their zeros are only
        // placeholders.
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(length, c.length) << c.name;
        }
    }
}

TEST(EmojiScan, StartsAtTheOffsetAndReadsOnlyItsLength)
{
    // Bytes 0 to 3 are the first emoji, 4 and 5 are "ab", 6 to 9 the second. Offset 1 lands inside
    // the first emoji, so the scan has to pass over its remaining bytes and report 6.
    const std::string two = u8({0x1F600}) + "ab" + u8({0x1F601});
    int start = 0, length = 0;
    ASSERT_EQ(kestal_emoji_scan(two.data(), int(two.size()), 1, &start, &length), 1);
    EXPECT_EQ(start, 6);
    EXPECT_EQ(length, 4);
    // The second emoji cut short by the length is only bytes, not an emoji.
    EXPECT_EQ(kestal_emoji_scan(two.data(), int(two.size()) - 1, 4, &start, &length), 0);
    // A null text or a null output pointer gives 0 even when the other arguments are valid.
    EXPECT_EQ(kestal_emoji_scan(nullptr, 4, 0, &start, &length), 0);
    EXPECT_EQ(kestal_emoji_scan(two.data(), int(two.size()), 0, nullptr, &length), 0);
}

TEST(EmojiScan, DecodesOneCodePoint)
{
    // Starting at 1 shows that decoding an empty range writes 0 and does not merely leave the
    // variable alone.
    uint32_t cp = 1;
    EXPECT_EQ(utf8_decode("", 0, &cp), 0);
    EXPECT_EQ(cp, 0u);
    EXPECT_EQ(utf8_decode("A", 1, &cp), 1);
    EXPECT_EQ(cp, 'A');
    EXPECT_EQ(utf8_decode("\xC3\xA9", 2, &cp), 2);
    EXPECT_EQ(cp, 0xE9u);
    // A malformed or truncated character consumes one byte and yields U+FFFD, so a loop over the
    // text still moves forward.
    EXPECT_EQ(utf8_decode("\xF0\x9F\x98\x80", 3, &cp), 1) << "truncated";
    EXPECT_EQ(cp, 0xFFFDu);
    EXPECT_EQ(utf8_decode("\xFF", 1, &cp), 1);
    EXPECT_EQ(cp, 0xFFFDu);
    // True means the character shows as text unless a selector follows, which is why the scan
    // table finds the heart only with 0xFE0F after it.
    EXPECT_TRUE(is_emoji_text_default(0x2764));
    EXPECT_FALSE(is_emoji_text_default(0x1F600));
}

TEST(EmojiFlags, CodeIsExactlyOnePairOfIndicators)
{
    // Letters are offsets from 0x1F1E6: 0x1F1EB is 5 above it, giving 'F', and 0x1F1F7 is 17 above
    // it, giving 'R'.
    const std::string fr = u8({0x1F1EB, 0x1F1F7});
    char a = 0, b = 0;
    ASSERT_EQ(kestal_emoji_flags_code(fr.data(), 8, &a, &b), 1);
    EXPECT_EQ(a, 'F');
    EXPECT_EQ(b, 'R');
    EXPECT_EQ(kestal_emoji_flags_code(fr.data(), 8, nullptr, nullptr), 1);
    // The length must be exactly eight bytes of two indicators: an extra character or a lone
    // indicator is refused. The line before shows that the letter outputs are optional.
    EXPECT_EQ(kestal_emoji_flags_code((fr + "x").data(), 9, &a, &b), 0);
    EXPECT_EQ(kestal_emoji_flags_code(fr.data(), 4, &a, &b), 0);
}

// A sheet of 26 x 26 cells of cw x ch pixels: the cells given are filled by
// fill(x, y) (cell-relative), all others transparent.
template <typename Fill>
std::string write_sheet(const ScratchDir &dir, const char *name, int width, int height,
                        std::initializer_list<std::pair<char, char>> cells, Fill fill)
{
    // Zero bytes make every cell transparent, and a transparent cell counts as having no flag.
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    // The division rounds down, so a width that is no multiple of 26 still produces a picture: 500
    // / 26 = 19 leaves 6 columns unused at the right.
    const int cw = width / 26, ch = height / 26;
    for (const auto &[first, second] : cells)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const std::array<uint8_t, 4> p = fill(x, y);
                // The first letter picks the row and the second the column. In a 520 x 390 sheet,
                // FR starts at row 5 x 15 = 75 and column 17 x 20 = 340. Letters must be capitals
                // from A to Z, or the index leaves the buffer.
                const size_t at = ((size_t(first - 'A') * ch + y) * width + size_t(second - 'A') * cw + x) * 4;
                std::copy(p.begin(), p.end(), rgba.begin() + at);
            }
    const std::string path = (dir / name).string();
    // EXPECT is needed here because the ASSERT macros return without a value and so cannot be used
    // in a function that returns a string.
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4), 0);
    return path;
}

std::array<uint8_t, 4> opaque_red(int, int)
{
    return {255, 0, 0, 255};
}

TEST(EmojiFlags, LoadsOnlyWholeGridsAndKeepsTheOldSheet)
{
    ScratchDir dir;
    const std::string good = write_sheet(dir, "good.png", 520, 390, {{'F', 'R'}}, opaque_red);
    // The refused sheet does have DE filled, so finding no DE afterwards shows that none of it
    // replaced the loaded sheet.
    const std::string bad = write_sheet(dir, "bad.png", 500, 390, {{'D', 'E'}}, opaque_red);
    test_files::write_text(dir / "text.png", "not a picture");
    ASSERT_EQ(kestal_emoji_flags_load(good.c_str()), 1);
    EXPECT_EQ(kestal_emoji_flags_available(), 1);
    EXPECT_EQ(kestal_emoji_flags_has('F', 'R'), 1);
    // Lookup accepts small letters as well, and a character that is no letter gives 0 instead of
    // an index outside the grid.
    EXPECT_EQ(kestal_emoji_flags_has('f', 'r'), 1);
    EXPECT_EQ(kestal_emoji_flags_has('D', 'E'), 0);
    EXPECT_EQ(kestal_emoji_flags_has('1', 'R'), 0);
    for (const std::string &refused : {bad, (dir / "text.png").string(), (dir / "none.png").string(), std::string()})
        EXPECT_EQ(kestal_emoji_flags_load(refused.c_str()), 0) << refused;
    EXPECT_EQ(kestal_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(kestal_emoji_flags_has('F', 'R'), 1) << "the old sheet stays";
    EXPECT_EQ(kestal_emoji_flags_has('D', 'E'), 0);

    KestalEmojiImage image{};
    ASSERT_EQ(kestal_emoji_flags_render('f', 'r', 16, &image), 1);
    // The exact width is 21.33; adding 0.5 gives 21.83, which is cut to 21.
    EXPECT_EQ(image.width, 21) << "16 x 20 / 15 + 0.5";
    EXPECT_EQ(image.height, 16);
    kestal_emoji_free(&image);
    // An absent flag and a height of zero both fail, and the picture freed above still has a null
    // pixel pointer afterwards.
    EXPECT_EQ(kestal_emoji_flags_render('D', 'E', 16, &image), 0);
    EXPECT_EQ(kestal_emoji_flags_render('F', 'R', 0, &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    const std::string fr = u8({0x1F1EB, 0x1F1F7});
    ASSERT_EQ(kestal_emoji_render(fr.data(), 8, 16, &image), 1) << "a pair the sheet holds comes from it";
    EXPECT_EQ(image.width, 21);
    kestal_emoji_free(&image);
    kestal_emoji_free(nullptr);
}

// A cell of 4 x 2 pixels scaled to 2 x 1: each output pixel averages a 2 x 2
// box, colour weighted by alpha, alpha by the box's area.
TEST(EmojiFlags, BoxFiltersTheCell)
{
    ScratchDir dir;
    // 104 / 26 = 4 and 52 / 26 = 2 give the cell size that the expected averages rely on.
    const std::string path = write_sheet(dir, "crafted.png", 104, 52, {{'A', 'B'}}, [](int x, int y) {
        if (x < 2) // left box: red opaque and blue at alpha 51 above, clear below
            return y == 0 ? std::array<uint8_t, 4>{x == 0 ? uint8_t(255) : uint8_t(0), 0, x == 0 ? uint8_t(0) : uint8_t(255),
                                                   x == 0 ? uint8_t(255) : uint8_t(51)}
                          : std::array<uint8_t, 4>{0, 0, 0, 0};
        return std::array<uint8_t, 4>{10, 200, 30, 255}; // right box opaque
    });
    ASSERT_EQ(kestal_emoji_flags_load(path.c_str()), 1);
    KestalEmojiImage image{};
    // At height 1 the width is 4 / 2 + 0.5 = 2.5, cut to 2, so one output pixel covers each half
    // of the cell.
    ASSERT_EQ(kestal_emoji_flags_render('A', 'B', 1, &image), 1);
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    // Left: a = 1 + 0.2; red 255 / 1.2 = 212.5 -> 213, blue 51 / 1.2 = 42.5
    // -> 43, alpha 255 x 1.2 / 4 = 76.5 -> 77.
    const std::vector<uint8_t> got(image.pixels, image.pixels + 8);
    EXPECT_EQ(got, (std::vector<uint8_t>{213, 0, 43, 77, 10, 200, 30, 255}));
    kestal_emoji_free(&image);
    // A clear cell counts as no flag.
    EXPECT_EQ(kestal_emoji_flags_has('B', 'A'), 0);
}

const char *kSystemEmojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

bool font_installed()
{
    return std::filesystem::exists(kSystemEmojiFont);
}

// The pixels of a reference picture beside this test.
DecodedImage reference(const char *name)
{
    // A failed read records a test failure but does not stop the caller, which still gets the
    // picture object back.
    DecodedImage image;
    const std::string path = std::string(VELMORANT_EMOJI_REFERENCES) + "/" + name;
    EXPECT_TRUE(image_read_file_rgba(path, image)) << path;
    return image;
}

// The mean absolute difference of two same-sized pictures, per channel byte.
double mean_difference(const psx::ColorEmojiImage &a, const DecodedImage &b)
{
    // 255 is the largest difference a byte can have, so a size mismatch fails the comparison
    // limit. Returning here also keeps the loop from indexing pictures of different sizes
    // together.
    if (a.width != b.width || a.height != b.height)
        return 255.0;
    double sum = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        sum += std::abs(int(a.rgba[i]) - int(b.rgba[i]));
    return sum / double(a.rgba.size());
}

TEST(ColorEmoji, DrawsTheColourFontAgainstReferences)
{
    if (std::string(psx::color_emoji_backend_name()) == "none" || !font_installed())
        GTEST_SKIP() << "built without FreeType and HarfBuzz, or without the colour emoji font";
    struct Case {
        const char *ref;
        std::string text;
    } cases[] = {{"grinning_32.png", u8({0x1F600})},
                 {"family_32.png", u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467})}};
    for (const Case &c : cases) {
        psx::ColorEmojiImage drawn;
        ASSERT_TRUE(psx::color_emoji_draw(kSystemEmojiFont, c.text, 32, drawn)) << c.ref;
        // Writing comes before comparing, so with this variable set each drawing is compared with
        // the file just written from it. Only a run without it tests against stored references.
        if (std::getenv("VELMORANT_WRITE_EMOJI_REFERENCES"))
            stbi_write_png((std::string(VELMORANT_EMOJI_REFERENCES) + "/" + c.ref).c_str(), drawn.width,
                           drawn.height, 4, drawn.rgba.data(), drawn.width * 4);
        // The limit is an average: a 32 x 32 picture has 4,096 channel bytes, so its differences
        // must sum to less than 8,192.
        EXPECT_LT(mean_difference(drawn, reference(c.ref)), 2.0) << c.ref;
    }
}

TEST(ColorEmoji, RefusesWhatItCannotDraw)
{
    psx::ColorEmojiImage drawn;
    // This check stands before the early return because a missing font file must fail with any
    // backend, even "none".
    EXPECT_FALSE(psx::color_emoji_draw("/nonexistent/emoji.ttf", u8({0x1F600}), 32, drawn));
    EXPECT_TRUE(drawn.rgba.empty());
    if (std::string(psx::color_emoji_backend_name()) == "none" || !font_installed())
        return;
    // 48 emoji pass 1,024 pixels as soon as each advances more than 21.3 pixels.
    std::string wide;
    for (int i = 0; i < 48; ++i)
        wide += u8({0x1F600});
    EXPECT_FALSE(psx::color_emoji_draw(kSystemEmojiFont, wide, 32, drawn)) << "wider than 1,024 pixels";
    EXPECT_FALSE(psx::color_emoji_draw(kSystemEmojiFont, u8({0x1F600}), 0, drawn));
    EXPECT_FALSE(psx::color_emoji_draw(kSystemEmojiFont, "", 32, drawn));
    // The same object is used again after the refusals, so a failed draw must leave it fit for a
    // later one.
    ASSERT_TRUE(psx::color_emoji_draw(kSystemEmojiFont, u8({0x1F600}), 32, drawn));
    EXPECT_GT(drawn.width, 0);
    EXPECT_LE(drawn.width, 1024);
}

// The test program has no colour font beside it, so the backend probe finds
// none: the backend is "none" and emoji outside the flag sheet render
// nothing.
TEST(ColorEmoji, WithoutTheFontBesideTheProgramTheBackendIsNone)
{
    // SDL may return null here, and otherwise the string belongs to the caller, hence the fallback
    // to "" and the SDL_free. The path ends in a separator, so the relative part is appended
    // directly.
    char *base = SDL_GetBasePath();
    const bool beside = std::filesystem::exists(std::string(base ? base : "") + "assets/fonts/NotoColorEmoji.ttf");
    SDL_free(base);
    if (beside)
        GTEST_SKIP() << "a colour font lies beside the test program";
    EXPECT_STREQ(kestal_emoji_backend_name(), "none");
    EXPECT_EQ(kestal_emoji_backend_available(), 0);
    KestalEmojiImage image{};
    const std::string grin = u8({0x1F600});
    EXPECT_EQ(kestal_emoji_render(grin.data(), 4, 32, &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(image.width, 0);
}

} // namespace
