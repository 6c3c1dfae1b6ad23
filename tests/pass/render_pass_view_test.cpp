// The netplay permission of extra views and the freshness of a stereo pair
// by its guest cycle stamp.
#include "mods/pass/render_pass_view.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(RenderPassViewTest, APairIsFreshFromItsStampForTwentyFourVblanks)
{
    constexpr unsigned kFrame = 564480;
    constexpr uint64_t kStamp = 1000000;
    struct Case {
        uint64_t now;
        int fresh;
    };
    // The span is 24 * 564480 = 13547520 cycles, so 14547520 is still fresh and 14547521 is not. A
    // time before the stamp is stale; a bare unsigned difference would wrap there.
    for (const Case &c : {Case{kStamp, 1}, Case{kStamp + 24 * uint64_t{kFrame}, 1},
                          Case{kStamp + 24 * uint64_t{kFrame} + 1, 0}, Case{kStamp - 1, 0}, Case{0, 0}})
        EXPECT_EQ(render_pass_stereo_pair_fresh(kStamp, c.now, kFrame), c.fresh) << c.now;
    EXPECT_EQ(render_pass_stereo_pair_fresh(0, 0, 0), 1) << "stamped now";
    // Stamp plus span would wrap past 64 bits, while the age is just 5.
    EXPECT_EQ(render_pass_stereo_pair_fresh(~uint64_t{0} - 5, ~uint64_t{0}, 0xFFFFFFFFu), 1) << "no overflow";
}

TEST(RenderPassViewTest, NetplayPassesAreForbiddenUntilAPluginAllowsThem)
{
    // The permission is process-wide, so the test sets its start value and ends with it off.
    psx_mod_set_render_pass_netplay(0);
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
    EXPECT_EQ(psx_mod_set_render_pass_netplay(7), 1);
    EXPECT_EQ(render_pass_netplay_enabled(), 1);
    EXPECT_EQ(psx_mod_set_render_pass_netplay(0), 1);
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
}

} // namespace
