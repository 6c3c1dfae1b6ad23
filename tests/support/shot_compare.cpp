/*
 * Compares decoded images pixel by pixel and judges the result by two counts: pixels that differ
 * at all and pixels that differ by a lot. Both public functions decode the reference found by name
 * and share compare(), which fills a Differences. One folds the result into a bool, so it can be
 * asked repeatedly without failing a test, while the other reports each count through gtest.
 */
#include "shot_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace test_png {

namespace {

struct Differences {
    size_t differing = 0, far = 0, limit = 0;
    bool small() const { return far == 0 && differing <= limit; }
};

// The shot's pixels against the reference's outside the skipped rectangle;
// false when the reference cannot be read or has another size.
bool compare(const Image &shot, const Image &ref, Rect skipped, Differences &d)
{
    // Equal sizes let one index serve both pixel arrays below.
    if (ref.width != shot.width || ref.height != shot.height)
        return false;
    for (size_t i = 0; i < ref.rgb.size(); i += 3) {
        // At width 640, i = 1923 is pixel 641, which is x 1, y 1.
        const int pixel = static_cast<int>(i / 3);
        if (skipped.holds(pixel % ref.width, pixel / ref.width))
            continue;
        // The largest channel difference decides for the pixel: 24 counts only as differing, 25
        // also as far.
        int worst = 0;
        for (size_t k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int{ref.rgb[i + k]} - int{shot.rgb[i + k]}));
        d.differing += worst > 0;
        d.far += worst > 24;
    }
    // One pixel in 500, rounded down and counted over the whole image, skipped part included: 640
    // x 480 allows 614, and under 500 pixels allows none.
    d.limit = ref.rgb.size() / 3 / 500;
    return true;
}

std::filesystem::path reference_path(const std::string &name)
{
    return std::filesystem::path(VELMORANT_TEST_DATA_DIR) / "launcher" / (name + ".png");
}

} // namespace

bool looks_like_reference(const Image &shot, const std::string &name)
{
    Image ref;
    Differences d;
    return decode(reference_path(name).string(), ref) && compare(shot, ref, {0, 0, 0, 0}, d) && d.small();
}

void expect_like_reference(const Image &shot, const std::filesystem::path &png, const std::string &name,
                           Rect skipped)
{
    namespace fs = std::filesystem;
    // Done before the assertions, so a shot is kept even when its reference is missing or does not
    // match.
    if (const char *out = std::getenv("VELMORANT_GOLDEN_OUT"); out && skipped.x1 == 0)
        fs::copy_file(png, fs::path(out) / (name + ".png"), fs::copy_options::overwrite_existing);
    Image ref;
    const fs::path path = reference_path(name);
    ASSERT_TRUE(decode(path.string(), ref)) << path;
    ASSERT_EQ(ref.width, shot.width) << name;
    ASSERT_EQ(ref.height, shot.height) << name;
    Differences d;
    // The result can be ignored, since the assertions above have already returned on unequal
    // sizes.
    compare(shot, ref, skipped, d);
    EXPECT_EQ(d.far, 0u) << name;
    EXPECT_LE(d.differing, d.limit) << name;
}

} // namespace test_png
