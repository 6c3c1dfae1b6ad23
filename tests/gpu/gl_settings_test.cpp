// The OpenGL renderer's switches start-up sets before a context exists.
#include "render/gl_backend.h"

#include <gtest/gtest.h>

namespace {

TEST(GlSettings, SwitchesAreStoredAsZeroOrOne)
{
    // Has to come before the loop, which changes this process-wide setting.
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1) << "the fast path is on until configured";
    struct Case {
        int on, stored;
    } cases[] = {{0, 0}, {1, 1}, {5, 1}, {-1, 1}, {0, 0}};
    // Any non-zero value, even -1, is stored as 1; the closing 0 shows that a switch can be turned
    // off again.
    for (const Case &c : cases) {
        EXPECT_EQ(gl_renderer_set_texture_window_batching(c.on), c.stored) << c.on;
        EXPECT_EQ(gl_renderer_get_texture_window_batching(), c.stored) << c.on;
        EXPECT_EQ(gl_renderer_set_wide_fast(c.on), c.stored) << c.on;
        EXPECT_EQ(gl_renderer_get_wide_fast(), c.stored) << c.on;
    }
    // Restores the default, because the setting outlives this test.
    gl_renderer_set_wide_fast(1);
}

} // namespace
