// Native font glyph composition: the glyph is composed in a working cell,
// checked whole, and only then written into the atlas.
#include "native_font.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <utility>

namespace VelmorantV4 {
namespace {

// Copies a glyph out of the packed atlas into a one-byte-per-pixel work cell, adds a mark there
// and packs the result into another, empty cell. native_font_compose runs the steps in a fixed
// order: validate the atlas, copy and count colours, clear rows, find the glyph's rows, draw the
// mark, write back. The marks are placed from the rows that find_rows measured, so clearing has to
// come before it and drawing after. Each refusal returns before the write loop, which leaves the
// atlas as it was.
constexpr uint32_t kCellLimit = 64;
// Marks above and the cedilla are drawn for cells of at least this size.
constexpr uint32_t kMarkCellWidth = 8;
constexpr uint32_t kMarkCellHeight = 12;
// An accent takes two rows and keeps one empty row above the glyph.
constexpr uint32_t kAccentRows = 3;

bool fail(std::string *error, const char *message)
{
    if (error)
        *error = message;
    return false;
}

bool atlas_valid(const NativeFontAtlas &a)
{
    if (a.width == 0 || a.height == 0 || a.cell_width == 0 || a.cell_height == 0)
        return false;
    if (a.width % 2 || a.width % a.cell_width || a.height % a.cell_height)
        return false;
    if (a.cell_width > kCellLimit || a.cell_height > kCellLimit)
        return false;
    // Two pixels share a byte, so a 256 x 128 atlas needs exactly 16384 bytes. The product is
    // taken in 64 bits so that large sizes cannot wrap into a false match.
    return uint64_t{a.width} * a.height == 2 * uint64_t{a.pixels.size()};
}

uint64_t glyph_count(const NativeFontAtlas &a)
{
    return uint64_t{a.width / a.cell_width} * (a.height / a.cell_height);
}

// Where a glyph's cell starts in the atlas, in pixels.
struct CellOrigin {
    uint32_t x, y;
};

CellOrigin cell_origin(const NativeFontAtlas &a, uint16_t glyph)
{
    const uint32_t columns = a.width / a.cell_width;
    // With 16 columns of 8 x 16 cells, glyph 35 is at column 3, row 2, so its origin is (24, 32).
    return {glyph % columns * a.cell_width, glyph / columns * a.cell_height};
}

uint8_t atlas_pixel(const NativeFontAtlas &a, uint32_t x, uint32_t y)
{
    const size_t n = size_t{y} * a.width + x;
    // In a 128-wide atlas pixel (5, 1) has n = 133, which is odd: the high half of byte 66.
    return n % 2 ? a.pixels[n / 2] >> 4 : a.pixels[n / 2] & 0x0F;
}

void set_atlas_pixel(NativeFontAtlas &a, uint32_t x, uint32_t y, uint8_t value)
{
    const size_t n = size_t{y} * a.width + x;
    uint8_t &byte = a.pixels[n / 2];
    // The other pixel in the byte is kept. value must be at most 15, as a larger one at an even n
    // would spill into its neighbour.
    byte = n % 2 ? static_cast<uint8_t>((byte & 0x0F) | value << 4) : static_cast<uint8_t>((byte & 0xF0) | value);
}

// The glyph being composed, one value a pixel, with the rows its colour
// spans (top is height when it has none).
struct WorkCell {
    uint32_t width, height;
    std::vector<uint8_t> px;
    uint32_t top, bottom;

    uint8_t &at(uint32_t x, uint32_t y) { return px[size_t{y} * width + x]; }

    void find_rows()
    {
        // These start values survive only in a blank cell, so top == height is the test for blank.
        top = height;
        bottom = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (at(x, y)) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
    }

    void clear_rows(uint32_t rows) { std::fill(px.begin(), px.begin() + size_t{rows} * width, uint8_t{0}); }

    void move_down(uint32_t rows)
    {
        // The ranges overlap with the destination later, so the copy runs from the end. The last
        // rows are lost, and the caller must have checked that they are empty.
        std::copy_backward(px.begin(), px.end() - size_t{rows} * width, px.end());
        clear_rows(rows);
        top += rows;
        bottom += rows;
    }

    void paint(std::initializer_list<std::pair<uint32_t, uint32_t>> points, uint8_t colour)
    {
        for (const auto &p : points)
            at(p.first, p.second) = colour;
    }
};

// The colour from 1 to 15 with the highest count, the lowest on ties.
uint8_t mark_colour(const std::array<uint32_t, 16> &histogram)
{
    // Count 0 is skipped because 0 means empty.
    uint8_t best = 1;
    for (uint8_t c = 2; c < 16; ++c)
        if (histogram[c] > histogram[best])
            best = c;
    return best;
}

void draw_accent(WorkCell &cell, NativeGlyphMark mark, uint8_t k)
{
    // top must be at least kAccentRows or r wraps around. The marks span columns x - 2 to x + 3,
    // which is 2 to 7 in a cell 8 wide, exactly up to its edge.
    const uint32_t x = cell.width / 2, r = cell.top - kAccentRows;
    switch (mark) {
    case NativeGlyphMark::Acute:
        cell.paint({{x, r}, {x + 1, r}, {x - 1, r + 1}, {x, r + 1}}, k);
        break;
    case NativeGlyphMark::Grave:
        cell.paint({{x - 2, r}, {x - 1, r}, {x - 1, r + 1}, {x, r + 1}}, k);
        break;
    case NativeGlyphMark::Circumflex:
        cell.paint({{x, r}, {x + 1, r}, {x - 1, r + 1}, {x + 2, r + 1}}, k);
        break;
    case NativeGlyphMark::Tilde:
        cell.paint({{x - 1, r}, {x, r}, {x + 3, r}, {x - 2, r + 1}, {x + 1, r + 1}, {x + 2, r + 1}}, k);
        break;
    default:
        cell.paint({{x - 2, r}, {x - 1, r}, {x + 2, r}, {x + 3, r}}, k);
        break;
    }
}

// Draws the mark into the cell; the failure message, or null.
const char *apply_mark(WorkCell &cell, NativeGlyphMark mark, uint8_t k)
{
    if (mark == NativeGlyphMark::Inverted) {
        // Reversing the whole buffer sends (x, y) to (width - 1 - x, height - 1 - y), so it needs
        // no room check. top and bottom go stale here, but nothing reads them afterwards.
        std::reverse(cell.px.begin(), cell.px.end());
        return nullptr;
    }
    const bool room = cell.width >= kMarkCellWidth && cell.height >= kMarkCellHeight;
    const uint32_t x = cell.width / 2, b = cell.bottom;
    if (mark == NativeGlyphMark::Cedilla) {
        // The cedilla fills the three rows below the glyph: in a cell 16 high, bottom may be 12 at
        // most.
        if (!room || b + 3 >= cell.height)
            return "No native-font room for cedilla";
        cell.paint({{x, b + 1}, {x + 1, b + 2}, {x, b + 3}, {x - 1, b + 3}}, k);
        return nullptr;
    }
    if (!room)
        return "Native cell too small for an accent";
    // A glyph starting at row 1 moves down 2, to row 3, and its accent then starts at row 0.
    const uint32_t shift = cell.top < kAccentRows ? kAccentRows - cell.top : 0;
    // Tested before the move, which would otherwise push coloured rows out of the cell.
    if (cell.bottom + shift >= cell.height)
        return "No native-font headroom for accent";
    if (shift)
        cell.move_down(shift);
    draw_accent(cell, mark, k);
    return nullptr;
}

} // namespace

bool native_font_compose(NativeFontAtlas &atlas, uint16_t source, uint16_t target, NativeGlyphMark mark,
                         std::string *error, uint32_t clear_rows)
{
    if (error)
        error->clear();
    // This comes first because glyph_count and cell_origin divide by the cell size.
    if (!atlas_valid(atlas))
        return fail(error, "Invalid native font atlas");
    if (source >= glyph_count(atlas) || target >= glyph_count(atlas) || source == target ||
        clear_rows >= atlas.cell_height)
        return fail(error, "Glyph cell outside native atlas");
    const CellOrigin from = cell_origin(atlas, source), to = cell_origin(atlas, target);
    WorkCell cell{atlas.cell_width, atlas.cell_height, std::vector<uint8_t>(size_t{atlas.cell_width} * atlas.cell_height),
                  0, 0};
    std::array<uint32_t, 16> histogram{};
    for (uint32_t y = 0; y < cell.height; ++y)
        for (uint32_t x = 0; x < cell.width; ++x) {
            if (atlas_pixel(atlas, to.x + x, to.y + y))
                return fail(error, "Destination glyph cell is occupied");
            const uint8_t value = atlas_pixel(atlas, from.x + x, from.y + y);
            cell.at(x, y) = value;
            ++histogram[value];
        }
    // The histogram keeps the counts of the cleared rows.
    cell.clear_rows(clear_rows);
    // Measured after clearing, so that an old mark in the cleared rows does not count as the
    // glyph's top and force a needless move.
    cell.find_rows();
    if (cell.top == cell.height)
        return fail(error, "Source font glyph is blank");
    if (const char *message = apply_mark(cell, mark, mark_colour(histogram)))
        return fail(error, message);
    for (uint32_t y = 0; y < cell.height; ++y)
        for (uint32_t x = 0; x < cell.width; ++x)
            set_atlas_pixel(atlas, to.x + x, to.y + y, cell.at(x, y));
    return true;
}

} // namespace VelmorantV4
