// The frame post-filters: the frame blend's byte average and holding form,
// and the flash guard's limit, damping strength and flashing episodes.
#include "present/postfilter/flash_guard.h"
#include "present/postfilter/frame_blend.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kW = 8, kH = 4;

std::vector<uint32_t> frame_of(uint32_t pixel)
{
    return std::vector<uint32_t>(kW * kH, pixel);
}

struct Blend {
    FrameBlendState *s = kestal_frame_blend_create();
    ~Blend() { kestal_frame_blend_destroy(s); }
    int apply(std::vector<uint32_t> &f) { return kestal_frame_blend_apply(s, f.data(), kW, kH, kW * 4); }
    int hold(std::vector<uint32_t> &f) { return kestal_frame_blend_apply_holding(s, f.data(), kW, kH, kW * 4); }
};

TEST(KestalFrameBlend, FirstFrameIsStoredAndTheSecondBlended)
{
    Blend b;
    auto first = frame_of(0x10FF10FFu);
    EXPECT_EQ(b.apply(first), 0);
    EXPECT_EQ(first[0], 0x10FF10FFu);
    auto second = frame_of(0x13001300u);
    EXPECT_EQ(b.apply(second), 1);
    EXPECT_EQ(second[5], 0x117F117Fu); // 0x10/0x13 -> 0x11, 0xFF/0x00 -> 0x7F
    auto third = frame_of(0x13001300u);
    EXPECT_EQ(b.apply(third), 1); // against the second frame as it came
    EXPECT_EQ(third[0], 0x13001300u);
}

TEST(KestalFrameBlend, HoldingRepeatsTheBlendAgainstTheSameFrame)
{
    Blend b;
    auto stored = frame_of(0x00000000u);
    b.apply(stored);
    for (int i = 0; i < 2; ++i) {
        auto held = frame_of(0x20202020u);
        EXPECT_EQ(b.hold(held), 1);
        EXPECT_EQ(held[0], 0x10101010u);
    }
    kestal_frame_blend_reset(b.s);
    auto after_reset = frame_of(0x20202020u);
    EXPECT_EQ(b.hold(after_reset), 0);
    EXPECT_EQ(after_reset[0], 0x20202020u);
    EXPECT_EQ(b.s->have_previous, 0);
}

TEST(KestalFrameBlend, BadArgumentsAndANewSizeAreRefused)
{
    Blend b;
    auto f = frame_of(1);
    EXPECT_EQ(kestal_frame_blend_apply(nullptr, f.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(kestal_frame_blend_apply(b.s, nullptr, kW, kH, kW * 4), 0);
    EXPECT_EQ(kestal_frame_blend_apply(b.s, f.data(), 0, kH, kW * 4), 0);
    EXPECT_EQ(kestal_frame_blend_apply(b.s, f.data(), kW, kH, kW * 4 - 1), 0);
    EXPECT_EQ(b.apply(f), 0);
    EXPECT_EQ(kestal_frame_blend_apply(b.s, f.data(), kW / 2, kH, kW * 4), 0); // new size: stored afresh
    EXPECT_EQ(kestal_frame_blend_apply(b.s, f.data(), kW / 2, kH, kW * 4), 1);
}

struct Guard {
    FlashGuardState *s = kestal_flash_guard_create();
    ~Guard() { kestal_flash_guard_destroy(s); }
    int apply(std::vector<uint32_t> &f) { return kestal_flash_guard_apply(s, f.data(), kW, kH, kW * 4); }
};

TEST(FlashGuard, LimitIsClampedAndZeroSwitchesItOff)
{
    Guard g;
    EXPECT_EQ(kestal_flash_guard_get_limit(g.s), 12);
    kestal_flash_guard_set_limit(g.s, 300);
    EXPECT_EQ(kestal_flash_guard_get_limit(g.s), 255);
    kestal_flash_guard_set_limit(g.s, -5);
    EXPECT_EQ(kestal_flash_guard_get_limit(g.s), 0);
    auto f = frame_of(0);
    EXPECT_EQ(g.apply(f), 0);
    EXPECT_EQ(g.s->frames, 0u);
    FlashGuardStats stats;
    stats.frames = 99;
    kestal_flash_guard_get_stats(nullptr, &stats);
    EXPECT_EQ(stats.frames, 0u);
    EXPECT_EQ(kestal_flash_guard_get_limit(nullptr), 0);
}

TEST(FlashGuard, AJumpOfFourTimesTheLimitMovesAQuarterOfTheWay)
{
    Guard g;
    auto dark = frame_of(0xFF000010u);
    EXPECT_EQ(g.apply(dark), 0);
    auto bright = frame_of(0x80000040u); // channel 0 jumps by 48: alpha 64
    EXPECT_EQ(g.apply(bright), 1);
    EXPECT_EQ(bright[0], 0x8000001Cu); // 0x10 + 48 / 4, alpha from the new frame
    FlashGuardStats stats{};
    kestal_flash_guard_get_stats(g.s, &stats);
    EXPECT_EQ(stats.frames, 2u);
    EXPECT_EQ(stats.damped, 1u);
    EXPECT_EQ(stats.max_change, 48);
}

TEST(FlashGuard, AHugeJumpStillMovesAtLeastOne256th)
{
    Guard g;
    kestal_flash_guard_set_limit(g.s, 1);
    auto black = frame_of(0x00000000u);
    g.apply(black);
    auto white = frame_of(0x00FFFFFFu); // 255 * 256 / 255 is 1 => raised... alpha = 1
    EXPECT_EQ(g.apply(white), 1);
    EXPECT_EQ(white[0], 0x00000000u); // 255 * 1 / 256 floors to 0
    auto darker = frame_of(0x00000000u);
    g.apply(darker);
    EXPECT_GE(g.s->max_change, 255);
}

TEST(FlashGuard, ALastingJumpIsShownFromTheThirdFrame)
{
    Guard g;
    auto dark = frame_of(0x00101010u);
    g.apply(dark);
    int damped = 0;
    for (int i = 0; i < 3; ++i) {
        auto bright = frame_of(0x00909090u);
        damped += g.apply(bright);
        if (i == 2) {
            EXPECT_EQ(bright[0], 0x00909090u);
        }
    }
    EXPECT_EQ(damped, 2);
}

TEST(FlashGuard, AlternatingFlashesStayDampedUntilAnEpisodeEnds)
{
    Guard g;
    auto start = frame_of(0x00101010u);
    g.apply(start);
    int damped = 0;
    for (int i = 0; i < 20; ++i) { // flashing: every frame reverses the last change
        auto f = frame_of(i % 2 == 0 ? 0x00F0F0F0u : 0x00101010u);
        damped += g.apply(f);
    }
    FlashGuardStats stats{};
    kestal_flash_guard_get_stats(g.s, &stats);
    EXPECT_EQ(stats.reversals, 1u); // one episode, re-armed by each reversal
    EXPECT_EQ(damped, 10); // every bright frame; the dark ones stay within the limit of the shown one
    // The episode runs 45 frames from the last reversal, that one included.
    int active_frames = 0;
    for (int i = 0; i < 60; ++i) {
        auto f = frame_of(0x00101010u);
        g.apply(f);
        kestal_flash_guard_get_stats(g.s, &stats);
        active_frames += stats.active;
    }
    EXPECT_EQ(active_frames, 43); // 45 set at the last reversal, one taken off by that frame and each after
}

} // namespace
