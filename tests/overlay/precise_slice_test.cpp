// The precise-slice switch start-up reads from the environment.
#include "overlay/precise_slice.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>

using test_support::ScopedEnv;

namespace {

TEST(PreciseSlice, OnlyALeadingOneSwitchesSlicingOn)
{
    struct Case {
        const char *value;
        int32_t on;
    } cases[] = {{"1", 1}, {"1x", 1}, {"true", 0}, {"0", 0}, {"", 0}, {" 1", 0}, {nullptr, 0}};
    for (const Case &c : cases) {
        ScopedEnv env("PSX_PRECISE_SLICE", c.value);
        g_psx_precise_slice = 7;
        const char *text = psx_precise_slice_init_from_env();
        EXPECT_EQ(g_psx_precise_slice, c.on) << (c.value ? c.value : "(unset)");
        if (c.value) {
            EXPECT_EQ(std::string(text ? text : "(null)"), c.value);
        } else {
            EXPECT_EQ(text, nullptr);
        }
    }
    g_psx_precise_slice = 0;
}

} // namespace
