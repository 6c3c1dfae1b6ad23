// Composing accented glyphs in a 4-bit font atlas: which atlases and cells
// are taken, that a failure leaves the atlas as it was, and each mark as a
// picture of the target cell ('.' is an empty pixel, a hex digit a colour).
#include "content/native_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using VelmorantV4::NativeFontAtlas;
using VelmorantV4::NativeGlyphMark;

namespace {

using Picture = std::vector<std::string>;

// Two pixels share a byte: 16 x 24 pixels take 192 zero bytes. An odd product would round down, so
// callers pass even ones.
NativeFontAtlas blank_atlas(uint32_t width, uint32_t height, uint32_t cell_width, uint32_t cell_height)
{
    return NativeFontAtlas{width, height, cell_width, cell_height, std::vector<uint8_t>(width * height / 2)};
}

// Four glyphs of 8 x 12 pixels.
NativeFontAtlas atlas_16x24()
{
    return blank_atlas(16, 24, 8, 12);
}

// Glyphs are numbered row by row. With two 8 x 12 cells across, glyph 3 is at x = 3 % 2 * 8 = 8
// and y = 3 / 2 * 12 = 12.
uint32_t cell_x(const NativeFontAtlas &a, uint16_t glyph)
{
    return glyph % (a.width / a.cell_width) * a.cell_width;
}

uint32_t cell_y(const NativeFontAtlas &a, uint16_t glyph)
{
    return glyph / (a.width / a.cell_width) * a.cell_height;
}

// The even pixel of a pair is the low half of its byte, the odd one the high half: (1, 0) is the
// upper half of byte 0.
int pixel(const NativeFontAtlas &a, uint32_t x, uint32_t y)
{
    const size_t n = size_t{y} * a.width + x;
    return n % 2 ? a.pixels[n / 2] >> 4 : a.pixels[n / 2] & 0x0F;
}

// Draws the picture's rows into the glyph's cell from its top, leaving the
// rows below as they are.
void draw(NativeFontAtlas &a, uint16_t glyph, const Picture &rows)
{
    // An empty string skips its row and a short one leaves the rest of it, while '.' writes colour
    // 0. The picture has to fit the cell, or it runs into the neighbour.
    for (uint32_t y = 0; y < rows.size(); ++y)
        for (uint32_t x = 0; x < rows[y].size(); ++x) {
            const char c = rows[y][x];
            const int value = c == '.' ? 0 : std::stoi(std::string(1, c), nullptr, 16);
            const size_t n = size_t{cell_y(a, glyph) + y} * a.width + cell_x(a, glyph) + x;
            // The other half of the byte is kept, as it may belong to the neighbouring glyph.
            uint8_t &byte = a.pixels[n / 2];
            byte = n % 2 ? static_cast<uint8_t>((byte & 0x0F) | value << 4) : static_cast<uint8_t>((byte & 0xF0) | value);
        }
}

// Unlike the input of draw, the result covers the full cell, so expected pictures need each row at
// full width.
Picture picture(const NativeFontAtlas &a, uint16_t glyph)
{
    Picture rows;
    for (uint32_t y = 0; y < a.cell_height; ++y) {
        std::string row;
        for (uint32_t x = 0; x < a.cell_width; ++x) {
            const int v = pixel(a, cell_x(a, glyph) + x, cell_y(a, glyph) + y);
            row += v ? "0123456789abcdef"[v] : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

struct Composed {
    bool ok;
    std::string error;
};

// clear is the number of top rows of the source to leave out. The error starts as "stale" so that
// a success which does not empty it shows up.
Composed compose(NativeFontAtlas &a, uint16_t source, uint16_t target, NativeGlyphMark mark, uint32_t clear = 0)
{
    Composed c{false, "stale"};
    c.ok = VelmorantV4::native_font_compose(a, source, target, mark, &c.error, clear);
    return c;
}

// An 'I' of colour 1 whose top row is row 5.
const Picture kLowI = {"........", "........", "........", "........", "........", "...11...",
                       "...11...", "...11...", "...11..."};

TEST(NativeFontCompose, AnAtlasIsValidOnlyWithMatchingSizesAndBytes)
{
    // The byte count must be exactly width * height / 2, so 191 and 193 fail for 16 x 24. Width 15
    // has whole cells and its right 180 bytes, which leaves the odd width as the reason. Cells of
    // 6 or 10 do not divide the atlas, and 64 is the longest side taken in either direction.
    struct Case {
        uint32_t width, height, cell_width, cell_height;
        size_t bytes;
        bool valid;
    } cases[] = {
        {16, 24, 8, 12, 192, true},  {16, 24, 8, 12, 191, false}, {16, 24, 8, 12, 193, false},
        {16, 24, 8, 12, 0, false},   {15, 24, 5, 12, 180, false}, {16, 24, 6, 12, 192, false},
        {16, 24, 8, 10, 192, false}, {16, 24, 0, 12, 192, false}, {16, 24, 8, 0, 192, false},
        {0, 24, 8, 12, 0, false},    {128, 24, 64, 12, 1536, true}, {130, 24, 65, 12, 1560, false},
        {16, 128, 8, 64, 1024, true}, {16, 130, 8, 65, 1040, false}, {2, 1, 1, 1, 1, true},
    };
    for (const Case &c : cases) {
        NativeFontAtlas a{c.width, c.height, c.cell_width, c.cell_height, std::vector<uint8_t>(c.bytes)};
        // A lit pixel keeps glyph 0 from being refused as blank. Inverted is used because it works
        // in the one-pixel cells of the last case too.
        if (!a.pixels.empty())
            a.pixels[0] = 0x01;
        const std::vector<uint8_t> before = a.pixels;
        const Composed got = compose(a, 0, 1, NativeGlyphMark::Inverted);
        EXPECT_EQ(got.ok, c.valid) << c.width << "x" << c.height << " cells " << c.cell_width << "x" << c.cell_height
                                   << " bytes " << c.bytes << ": " << got.error;
        if (!c.valid) {
            EXPECT_EQ(got.error, "Invalid native font atlas");
            EXPECT_EQ(a.pixels, before);
        }
    }
}

TEST(NativeFontCompose, BothCellsMustBeInTheAtlasAndDifferAndTheClearedRowsInTheCell)
{
    // Glyphs 0..3 exist, so 4 is the first index outside. Clearing 11 of the 12 rows leaves one to
    // copy, and 12 leaves none.
    struct Case {
        uint16_t source, target;
        uint32_t clear;
        bool ok;
    } cases[] = {
        {0, 1, 0, true}, {0, 3, 0, true}, {3, 0, 0, true}, {0, 0, 0, false}, {2, 2, 0, false},
        {4, 1, 0, false}, {0, 4, 0, false}, {0, 65535, 0, false}, {0, 1, 11, true}, {0, 1, 12, false},
    };
    for (const Case &c : cases) {
        NativeFontAtlas a = atlas_16x24();
        Picture full(12, "11111111");
        // A source outside the atlas cannot be drawn into, so glyph 0 is filled instead. All rows
        // are lit so that clearing 11 still leaves colour.
        draw(a, c.source < 4 ? c.source : 0, full);
        const std::vector<uint8_t> before = a.pixels;
        const Composed got = compose(a, c.source, c.target, NativeGlyphMark::Inverted, c.clear);
        EXPECT_EQ(got.ok, c.ok) << c.source << " -> " << c.target << " clearing " << c.clear << ": " << got.error;
        if (!c.ok) {
            EXPECT_EQ(got.error, "Glyph cell outside native atlas");
            EXPECT_EQ(a.pixels, before);
        } else {
            EXPECT_EQ(got.error, "");
        }
    }
}

TEST(NativeFontCompose, AnOccupiedTargetOrABlankSourceLeavesTheAtlasAsItWas)
{
    // The two target cases light opposite corners, so the occupied check has to look at the whole
    // cell.
    struct Case {
        const char *what;
        Picture source, target;
        uint32_t clear;
        std::string error;
    } cases[] = {
        {"one pixel in the target's last row", kLowI, {"", "", "", "", "", "", "", "", "", "", "", ".......f"}, 0,
         "Destination glyph cell is occupied"},
        {"one pixel in the target's first row", kLowI, {"1......."}, 0, "Destination glyph cell is occupied"},
        {"an empty source", {}, {}, 0, "Source font glyph is blank"},
        {"colour only in the cleared rows", {"..22....", "..22....", "........"}, {}, 2,
         "Source font glyph is blank"},
    };
    for (const Case &c : cases) {
        NativeFontAtlas a = atlas_16x24();
        draw(a, 0, c.source);
        draw(a, 1, c.target);
        // A filled neighbour lets the byte comparison catch writes outside the target as well.
        draw(a, 2, Picture(12, "12345678"));
        const std::vector<uint8_t> before = a.pixels;
        const Composed got = compose(a, 0, 1, NativeGlyphMark::Acute, c.clear);
        EXPECT_FALSE(got.ok) << c.what;
        EXPECT_EQ(got.error, c.error) << c.what;
        EXPECT_EQ(a.pixels, before) << c.what;
    }
}

TEST(NativeFontCompose, EachMarkAboveIsDrawnTwoRowsHighOneRowAboveTheGlyph)
{
    // The last case is a value with no name in this table; it is drawn as the diaeresis.
    struct Case {
        NativeGlyphMark mark;
        Picture expected;
    } cases[] = {
        {NativeGlyphMark::Acute, {"....11..", "...11..."}},
        {NativeGlyphMark::Grave, {"..11....", "...11..."}},
        {NativeGlyphMark::Circumflex, {"....11..", "...1..1."}},
        {NativeGlyphMark::Tilde, {"...11..1", "..1..11."}},
        {NativeGlyphMark::Diaeresis, {"..11..11", "........"}},
        {static_cast<NativeGlyphMark>(9), {"..11..11", "........"}},
    };
    for (const Case &c : cases) {
        NativeFontAtlas a = atlas_16x24();
        draw(a, 0, kLowI);
        const Composed got = compose(a, 0, 3, c.mark);
        ASSERT_TRUE(got.ok) << static_cast<int>(c.mark) << ": " << got.error;
        // The glyph starts at row 5, so the mark takes rows 2 and 3 and row 4 stays free. Two
        // blank rows, two of the mark and five from kLowI make nine, and resize adds the three at
        // the bottom.
        Picture expected = {"........", "........"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.insert(expected.end(), kLowI.begin() + 4, kLowI.end());
        expected.resize(12, "........");
        EXPECT_EQ(picture(a, 3), expected) << static_cast<int>(c.mark);
        EXPECT_EQ(picture(a, 0)[5], "...11...") << "the source is kept";
    }
}

TEST(NativeFontCompose, AGlyphTooCloseToTheTopMovesDownForItsAccent)
{
    NativeFontAtlas a = atlas_16x24();
    // The accent needs rows 0 and 1 and a free row 2, so the glyph moves down by three and its
    // nine rows end at row 11, the cell's last.
    draw(a, 0, {"...11...", "...11...", "...11...", "...11...", "...11...", "...11...", "...11...", "...11...",
                "...11..."});
    ASSERT_TRUE(compose(a, 0, 1, NativeGlyphMark::Acute).ok);
    EXPECT_EQ(picture(a, 1), (Picture{"....11..", "...11...", "........", "...11...", "...11...", "...11...",
                                      "...11...", "...11...", "...11...", "...11...", "...11...", "...11..."}));

    // One row lower at the bottom and the shifted glyph no longer fits.
    NativeFontAtlas b = atlas_16x24();
    // Ten rows moved down by three would need 13, and the refusal must not leave a half-written
    // cell.
    draw(b, 0, Picture(10, "...11..."));
    const std::vector<uint8_t> before = b.pixels;
    const Composed got = compose(b, 0, 1, NativeGlyphMark::Grave);
    EXPECT_EQ(got.error, "No native-font headroom for accent");
    EXPECT_EQ(b.pixels, before);
}

TEST(NativeFontCompose, ClearedTopRowsMakeRoomForTheAccent)
{
    // An 'i' whose dot gives way to an acute.
    NativeFontAtlas a = atlas_16x24();
    // Without its first row the glyph starts at row 2, so it moves down by just one to clear the
    // accent: source rows 2..6 become 3..7.
    draw(a, 0, {"...11...", "........", "...11...", "...11...", "...11...", "...11...", "...11..."});
    ASSERT_TRUE(compose(a, 0, 2, NativeGlyphMark::Acute, 1).ok);
    EXPECT_EQ(picture(a, 2), (Picture{"....11..", "...11...", "........", "...11...", "...11...", "...11...",
                                      "...11...", "...11...", "........", "........", "........", "........"}));
}

TEST(NativeFontCompose, TheCedillaNeedsFourRowsBelowTheGlyph)
{
    // The glyph ends at row 8 and the mark takes the three rows 9..11 right below it; the glyph
    // keeps its place.
    const Picture c_shape = {"........", "........", "........", "..1111..", ".1......", ".1......",
                             ".1......", ".1......", "..1111.."};
    NativeFontAtlas a = atlas_16x24();
    draw(a, 0, c_shape);
    ASSERT_TRUE(compose(a, 0, 1, NativeGlyphMark::Cedilla).ok);
    Picture expected = c_shape;
    expected.insert(expected.end(), {"....1...", ".....1..", "...11..."});
    EXPECT_EQ(picture(a, 1), expected);

    NativeFontAtlas b = atlas_16x24();
    // Ending one row lower, the glyph would need rows 10..12 for the mark. It is not moved up,
    // although rows above it are free.
    Picture lower = {"........"};
    lower.insert(lower.end(), c_shape.begin(), c_shape.end());
    draw(b, 0, lower);
    const std::vector<uint8_t> before = b.pixels;
    EXPECT_EQ(compose(b, 0, 1, NativeGlyphMark::Cedilla).error, "No native-font room for cedilla");
    EXPECT_EQ(b.pixels, before);
}

TEST(NativeFontCompose, MarksNeedACellOfAtLeast8By12)
{
    struct Case {
        uint32_t cell_width, cell_height;
        NativeGlyphMark mark;
        std::string error;
    } cases[] = {
        {7, 12, NativeGlyphMark::Acute, "Native cell too small for an accent"},
        {8, 11, NativeGlyphMark::Tilde, "Native cell too small for an accent"},
        {7, 12, NativeGlyphMark::Cedilla, "No native-font room for cedilla"},
        {8, 11, NativeGlyphMark::Cedilla, "No native-font room for cedilla"},
        {8, 12, NativeGlyphMark::Acute, ""},
        {8, 12, NativeGlyphMark::Cedilla, ""},
    };
    for (const Case &c : cases) {
        // Two cells across keep the width even for 7-pixel cells, so the atlas itself is valid and
        // the mark's own limit decides.
        NativeFontAtlas a = blank_atlas(2 * c.cell_width, c.cell_height, c.cell_width, c.cell_height);
        // Rows 5 and 6 leave enough space above and below even in an 11-row cell, so a refusal
        // comes from the cell's size.
        draw(a, 0, {"", "", "", "", "", "...1", "...1"});
        const std::vector<uint8_t> before = a.pixels;
        const Composed got = compose(a, 0, 1, c.mark);
        EXPECT_EQ(got.error, c.error) << c.cell_width << "x" << c.cell_height;
        EXPECT_EQ(got.ok, c.error.empty());
        if (!got.ok) {
            EXPECT_EQ(a.pixels, before);
        }
    }
}

TEST(NativeFontCompose, InvertedTurnsAnyCellHalfRoundAndKeepsItsNeighbour)
{
    // 7-pixel cells share a byte at x = 6 / 7.
    NativeFontAtlas a = blank_atlas(14, 10, 7, 10);
    // A pixel goes from (x, y) to (6 - x, 9 - y): the 2 at (6, 0) arrives at (0, 9).
    const Picture v = {"1.....2", ".1...2.", "..1.2..", "...3..."};
    draw(a, 0, v);
    ASSERT_TRUE(compose(a, 0, 1, NativeGlyphMark::Inverted).ok);
    EXPECT_EQ(picture(a, 1), (Picture{".......", ".......", ".......", ".......", ".......", ".......", "...3...",
                                      "..2.1..", ".2...1.", "2.....1"}));
    EXPECT_EQ(pixel(a, 7 + 6, 9), 1) << "(0, 0) lands on (6, 9)";
    // The target's first column shares its bytes with the source's last one, so the whole source
    // cell is compared.
    Picture source = v;
    source.resize(10, ".......");
    EXPECT_EQ(picture(a, 0), source);
}

TEST(NativeFontCompose, TheMarkTakesTheMostCommonColourTheLowestOnTies)
{
    // Both ties start with the higher colour, so taking the first one met would fail. In the last
    // case the eight 5s of the cleared row outvote the four 2s, although that row is not copied.
    struct Case {
        Picture glyph;
        uint32_t clear;
        char colour;
    } cases[] = {
        {{"", "", "", "", "", "..2211.."}, 0, '1'},
        {{"", "", "", "", "", "..1333.."}, 0, '3'},
        {{"", "", "", "", "", "..ffee.."}, 0, 'e'},
        // The cleared rows still count.
        {{"55555555", "", "", "", "", "..2222.."}, 1, '5'},
    };
    for (const Case &c : cases) {
        NativeFontAtlas a = atlas_16x24();
        draw(a, 0, c.glyph);
        ASSERT_TRUE(compose(a, 0, 1, NativeGlyphMark::Diaeresis, c.clear).ok);
        // The glyph starts at row 5 in each case, so the dots sit in row 2 and the glyph does not
        // move. Colour e gives "..ee..ee".
        const std::string mark = std::string("..") + c.colour + c.colour + ".." + c.colour + c.colour;
        EXPECT_EQ(picture(a, 1)[2], mark) << c.glyph.back();
        EXPECT_EQ(picture(a, 1)[5], c.glyph[5]);
    }
}

} // namespace
