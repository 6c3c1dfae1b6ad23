// 60 FPS smoothing over picture sequences, the frame blend, the exact floor
// average both use, and the mod frame hooks.
#include "core/base/psx_env.h"
#include "scoped_env.h"
#include "present/frame_smoothing.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kW = 80, kH = 60;
using Picture = std::vector<uint32_t>;

Picture flat(uint32_t argb)
{
    return Picture(kW * kH, argb);
}

Picture average(const Picture &a, const Picture &b)
{
    Picture out(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        out[i] = floor_average(a[i], b[i]);
    return out;
}

class SmoothingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        psx_smooth_60fps_set(1);
        smooth_60_reset();
    }
    void TearDown() override
    {
        psx_smooth_60fps_set(0);
        smooth_60_reset();
    }

    // What each picture of the sequence presents.
    static std::vector<Picture> present(const std::vector<Picture> &sequence)
    {
        std::vector<Picture> shown;
        for (Picture p : sequence) {
            smooth_60_present(p.data(), kW, kH, true);
            shown.push_back(p);
        }
        return shown;
    }
};

const Picture P1 = flat(0xFF102030), P2 = flat(0xFF203040), P3 = flat(0xFF304050);

TEST_F(SmoothingTest, ANewPictureAfterARepeatIsBlended)
{
    const std::vector<Picture> want = {P1, P1, average(P1, P2), P2, average(P2, P3), P3};
    EXPECT_EQ(present({P1, P1, P2, P2, P3, P3}), want);
}

TEST_F(SmoothingTest, ANewPictureEveryVblankIsNotBlended)
{
    EXPECT_EQ(present({P1, P2, P3}), (std::vector<Picture>{P1, P2, P3}));
}

TEST_F(SmoothingTest, AHardCutIsPresentedUnchanged)
{
    const Picture black = flat(0xFF000000), white = flat(0xFFFFFFFF);
    EXPECT_EQ(present({black, black, white}), (std::vector<Picture>{black, black, white}));
}

TEST_F(SmoothingTest, AChangeBetweenTheSamplesIsStillANewPicture)
{
    Picture p2 = P1;
    p2[1] = 0xFF808080; // index 1 is not sampled: the hashes are equal
    const std::vector<Picture> shown = present({P1, P1, p2});
    EXPECT_EQ(shown[2], average(P1, p2));
}

TEST_F(SmoothingTest, AResolutionChangeRestartsWithoutBlending)
{
    Picture a = P1, b = P1, c(kW * kH / 2, 0xFF405060);
    smooth_60_present(a.data(), kW, kH, true);
    smooth_60_present(b.data(), kW, kH, true);
    const Picture before = c;
    smooth_60_present(c.data(), kW, kH / 2, true);
    EXPECT_EQ(c, before);
}

TEST_F(SmoothingTest, OffOrNotEnabledForgetsThePicture)
{
    Picture a = P1;
    smooth_60_present(a.data(), kW, kH, true);
    ASSERT_TRUE(smooth_60_valid());
    smooth_60_present(a.data(), kW, kH, false);
    EXPECT_FALSE(smooth_60_valid());
    psx_smooth_60fps_set(0);
    smooth_60_present(a.data(), kW, kH, true);
    EXPECT_FALSE(smooth_60_valid());
}

TEST(FloorAverage, IsExactPerChannel)
{
    struct Case {
        uint32_t a, b, want;
    };
    const Case cases[] = {
        {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0xFF000000, 0xFFFFFFFF, 0xFF7F7F7F}, {0x00010203, 0x00030201, 0xFF020202},
        {0xFF010101, 0xFF000000, 0xFF000000}, {0x12FE80FF, 0x340102FF, 0xFF7F41FF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(floor_average(c.a, c.b), c.want) << std::hex << c.a << " " << c.b;
}

TEST(FrameBlend, AveragesWithThePreviousFrameOfTheSameSize)
{
    frame_blend_reset();
    Picture first = flat(0xFF000000), second = flat(0xFFFFFFFF), third = flat(0xFFFFFFFF);
    frame_blend_apply(first.data(), first.size());
    EXPECT_EQ(first, flat(0xFF000000)) << "the first frame is kept, unchanged";
    frame_blend_apply(second.data(), second.size());
    EXPECT_EQ(second, flat(0xFF7F7F7F));
    frame_blend_apply(third.data(), third.size());
    EXPECT_EQ(third, flat(0xFFFFFFFF)) << "white after white stays white";
    Picture big(0x50001, 0xFF123456);
    frame_blend_apply(big.data(), big.size());
    EXPECT_EQ(big[0], 0xFF123456u) << "larger frames are left alone";
}

TEST(FrameBlend, TheSwitchIsReadFromTheEnvironment)
{
    {
        test_support::ScopedEnv on("PSX_FRAME_BLEND", "1");
        EXPECT_TRUE(frame_blend_enabled());
    }
    test_support::ScopedEnv off("PSX_FRAME_BLEND", "yes");
    EXPECT_FALSE(frame_blend_enabled());
}

std::vector<int> s_hook_calls;

TEST(ModFrameHooks, RunInRegistrationOrder)
{
    mod_frame_hooks_reset();
    s_hook_calls.clear();
    mod_register_frame_hook([] { s_hook_calls.push_back(1); });
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { s_hook_calls.push_back(2); });
    mod_frame_hooks_run();
    mod_frame_hooks_run();
    EXPECT_EQ(s_hook_calls, (std::vector<int>{1, 2, 1, 2}));
    mod_frame_hooks_reset();
}

} // namespace
