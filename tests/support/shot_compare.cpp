#include "shot_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace test_png {

void expect_like_reference(const Image &shot, const std::filesystem::path &png, const std::string &name,
                           Rect skipped)
{
    namespace fs = std::filesystem;
    if (const char *out = std::getenv("VELMORANT_GOLDEN_OUT"); out && skipped.x1 == 0)
        fs::copy_file(png, fs::path(out) / (name + ".png"), fs::copy_options::overwrite_existing);
    Image ref;
    const fs::path path = fs::path(VELMORANT_TEST_DATA_DIR) / "launcher" / (name + ".png");
    ASSERT_TRUE(decode(path.string(), ref)) << path;
    ASSERT_EQ(ref.width, shot.width) << name;
    ASSERT_EQ(ref.height, shot.height) << name;
    size_t differing = 0, far = 0;
    for (size_t i = 0; i < ref.rgb.size(); i += 3) {
        const int pixel = static_cast<int>(i / 3);
        if (skipped.holds(pixel % ref.width, pixel / ref.width))
            continue;
        int worst = 0;
        for (size_t k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(int{ref.rgb[i + k]} - int{shot.rgb[i + k]}));
        differing += worst > 0;
        far += worst > 24;
    }
    EXPECT_EQ(far, 0u) << name;
    EXPECT_LE(differing, ref.rgb.size() / 3 / 500) << name;
}

} // namespace test_png
