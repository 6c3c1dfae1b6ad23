// Comparing a window shot with a reference image in tests/data/launcher.
#pragma once

#include "png_decode.h"

#include <filesystem>
#include <string>

namespace test_png {

// A rectangle of pixels, [x0, x1) x [y0, y1).
struct Rect {
    int x0, y0, x1, y1;
    bool holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The shot matches the reference "<name>.png" outside the skipped
// rectangle: every channel within 24, and at most 0.2% of the pixels
// different at all (glyph edges). With VELMORANT_GOLDEN_OUT naming a
// folder, a shot compared whole is also copied there under that name, to
// be looked at and, when right, kept.
void expect_like_reference(const Image &shot, const std::filesystem::path &png, const std::string &name,
                           Rect skipped = {0, 0, 0, 0});

// Whether the whole shot passes that comparison, for waiting on a window
// until it shows the picture.
bool looks_like_reference(const Image &shot, const std::string &name);

} // namespace test_png
