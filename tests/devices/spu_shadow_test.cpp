// The float shadow: the switch, the verifier driven by scripted windows
// (judgement after a full window, proof, strikes, reverts, the doubling
// requirement, calibration, flat and quiet windows), and the shadow in the
// mixer: proven after its first window and bypassed for CD audio.
#include "spu_test_support.h"

#include "scoped_env.h"
#include "devices/spu/spu_shadow.h"

#include <cmath>
#include <string>

namespace {

using namespace spu_test;
using test_support::ScopedEnv;

constexpr uint32_t kWindowFrames = 65536;

// ---- The switch ----
TEST(SpuShadowSwitch, EnvironmentOverridesTheSetting)
{
    struct Case {
        const char *env; // null: unset
        int setting, expected;
    };
    for (const Case &c : {Case{"no", 1, 0}, Case{"0", 1, 0}, Case{"", 1, 0}, Case{"yes", 0, 1}, Case{"True", 0, 1},
                          Case{"on", 0, 1}, Case{"1", 0, 1}, Case{nullptr, 1, 1}, Case{nullptr, 0, 0}}) {
        ScopedEnv env("PSX_AUDIO_SHADOW", c.env);
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.expected) << (c.env ? c.env : "(unset)") << " " << c.setting;
    }
    spu_shadow_set_enabled(0);
}

// ---- The verifier ----
// A window's signals: the canonical level follows a slow swell around
// `level`; the shadow follows the same swell times `gain`, or the inverted
// swell.
struct Script {
    float level = 0.3f;
    float swell = 0.15f;
    float gain = 1.0f;
    bool inverted = false;
};

class ShadowVerifierTest : public ::testing::Test {
protected:
    ShadowVerifier v{};
    uint64_t t_ = 0;

    void SetUp() override { shadow_verifier_init(&v); }

    // One whole window; every result before its last frame must be "no
    // judgement". Returns the last frame's result.
    int window(const Script &s)
    {
        int last = SHADOW_NO_JUDGEMENT;
        for (uint32_t i = 0; i < kWindowFrames; ++i, ++t_) {
            const float wave = s.swell * std::sin(float(t_) * 6.2831853f / 20000.0f);
            const float canon = s.level + wave;
            const float shadow = (s.inverted ? s.level - wave : canon) * s.gain;
            last = shadow_verifier_judge(&v, canon, -canon, shadow, -shadow);
            if (i + 1 < kWindowFrames && last != SHADOW_NO_JUDGEMENT) {
                ADD_FAILURE() << "judged after " << i + 1 << " frames";
                return last;
            }
        }
        return last;
    }

    int pass() { return window(Script{}); }
    int fail() { return window(Script{0.3f, 0.15f, 1.0f, true}); }
};

TEST_F(ShadowVerifierTest, FirstPassingWindowProves)
{
    EXPECT_EQ(v.required_passes, 1u);
    EXPECT_EQ(pass(), SHADOW_PASS);
    EXPECT_EQ(v.proven, 1u);
    EXPECT_NEAR(v.last_correlation, 1.0f, 1e-3f);
    EXPECT_NEAR(v.last_level_ratio, 1.0f, 1e-3f);
}

TEST_F(ShadowVerifierTest, ThirdStrikeRevokesTheProofAndDoublesTheRequirement)
{
    ASSERT_EQ(pass(), SHADOW_PASS);
    EXPECT_EQ(fail(), SHADOW_FAIL);
    EXPECT_LT(v.last_correlation, 0.5f);
    EXPECT_EQ(v.low_correlation, 1u);
    EXPECT_EQ(fail(), SHADOW_FAIL);
    EXPECT_EQ(pass(), SHADOW_PASS); // takes one strike back
    EXPECT_EQ(fail(), SHADOW_FAIL);
    EXPECT_EQ(v.proven, 1u) << "two strikes stand";
    EXPECT_EQ(fail(), SHADOW_FAIL);
    EXPECT_EQ(v.proven, 0u);
    EXPECT_EQ(v.reverts, 1u);
    EXPECT_EQ(v.required_passes, 2u);
    EXPECT_EQ(v.strikes, 0u);
    EXPECT_NE(std::string(v.reason).find("driver variant or unsupported feature"), std::string::npos) << v.reason;
    EXPECT_EQ(std::string(v.reason).rfind("shadow/canon correlation -0.", 0), 0u) << v.reason;
    EXPECT_NE(std::string(v.reason).find("level ratio 1.0"), std::string::npos) << v.reason;
}

TEST_F(ShadowVerifierTest, RequiredPassesDoubleUpToSixteen)
{
    const uint32_t expected[] = {2, 4, 8, 16, 16};
    for (uint32_t revert = 0; revert < 5; ++revert) {
        const uint32_t needed = v.required_passes;
        for (uint32_t p = 1; p < needed; ++p) {
            ASSERT_EQ(pass(), SHADOW_PASS);
            ASSERT_EQ(v.proven, 0u) << "after " << p << " of " << needed << " passes";
        }
        if (needed > 1) { // a failure on the way starts the count again
            ASSERT_EQ(fail(), SHADOW_FAIL);
            EXPECT_EQ(v.passes, 0u);
            for (uint32_t p = 1; p < needed; ++p)
                pass();
        }
        ASSERT_EQ(pass(), SHADOW_PASS);
        ASSERT_EQ(v.proven, 1u) << "proof " << revert;
        for (int strike = 0; strike < 3; ++strike)
            fail();
        EXPECT_EQ(v.reverts, revert + 1);
        EXPECT_EQ(v.required_passes, expected[revert]);
    }
}

TEST_F(ShadowVerifierTest, FlatCanonicalWindowCountsAsCorrelated)
{
    // The follower settles within the first window; the second is flat on
    // the canonical side, whatever the shadow's level does around the same
    // mean.
    window(Script{0.3f, 0.0f});
    Script s{0.3f, 0.0f};
    for (uint32_t i = 0; i < kWindowFrames; ++i, ++t_) {
        const float shadow = 0.3f + 0.1f * std::sin(float(t_) * 6.2831853f / 20000.0f);
        const int r = shadow_verifier_judge(&v, s.level, s.level, shadow, shadow);
        if (i + 1 == kWindowFrames) {
            EXPECT_EQ(r, SHADOW_PASS);
        }
    }
    EXPECT_FLOAT_EQ(v.last_correlation, 1.0f);
}

TEST_F(ShadowVerifierTest, QuietWindowsAreNotJudged)
{
    EXPECT_EQ(window(Script{0.001f, 0.0005f}), SHADOW_NO_JUDGEMENT);
    EXPECT_EQ(v.count, 0u) << "the window was emptied";
    EXPECT_EQ(v.proven, 0u);
}

TEST_F(ShadowVerifierTest, ConsistentLevelRatiosCalibrateTheGain)
{
    const Script doubled{0.3f, 0.15f, 2.0f};
    EXPECT_EQ(window(doubled), SHADOW_NO_JUDGEMENT);
    EXPECT_EQ(window(doubled), SHADOW_NO_JUDGEMENT);
    EXPECT_EQ(v.calibrated, 0u);
    EXPECT_EQ(window(doubled), SHADOW_NO_JUDGEMENT);
    EXPECT_EQ(v.calibrated, 1u);
    EXPECT_NEAR(v.gain, 0.5f, 1e-3f);
    EXPECT_EQ(window(doubled), SHADOW_FAIL) << "calibration is done once; the judge sees the ratio again";
}

TEST_F(ShadowVerifierTest, RatiosOutsideTheCalibrationRangeAreJudged)
{
    EXPECT_EQ(window(Script{0.3f, 0.15f, 6.0f}), SHADOW_FAIL);
    EXPECT_EQ(v.ratio_count, 0u);
    EXPECT_EQ(window(Script{0.3f, 0.15f, 1.5f}), SHADOW_NO_JUDGEMENT) << "1.5 is calibrated, not judged";
}

// ---- The shadow in the mixer ----
class SpuShadowMix : public SpuTest {
protected:
    ScopedEnv env_{"PSX_AUDIO_SHADOW", nullptr};

    void SetUp() override
    {
        spu_shadow_set_enabled(1);
        SpuTest::SetUp();
    }
    void TearDown() override
    {
        spu_shadow_set_enabled(0);
        SpuTest::TearDown();
    }

    // A square wave on voice 0 whose envelope sinks linearly to half over a
    // window, so that the two mixes share a clear level curve.
    static void play_fading_square()
    {
        put_blocks(0x1000, {block_of(0x00, 0x04, 3), block_of(0x00, 0x03, 0xD)});
        setup_voice(0, 0x1000, 0x1000);
        wr(voice_reg(0, SPU_V_ADSR_HI), 0x5000); // linear decreasing sustain, rate 64
        wr(0x180, 0x3FFF);
        wr(0x182, 0x3FFF);
        wr(0x1AA, kEnable);
        key_on(1);
    }

    static std::vector<int16_t> newest_output()
    {
        std::vector<int16_t> out(2 * size_t(spu_output_available()));
        spu_output_pop(out.data(), spu_output_available());
        return out;
    }
};

TEST_F(SpuShadowMix, FirstWindowProvesAndItsLastChunkIsTheShadowMix)
{
    // The canonical run first, with the shadow off.
    spu_shadow_set_enabled(0);
    spu_init();
    play_fading_square();
    frames(kWindowFrames);
    const std::vector<int16_t> canonical = newest_output();

    spu_shadow_set_enabled(1);
    spu_init();
    play_fading_square();
    frames(kWindowFrames - 1);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, 1u);
    EXPECT_EQ(info.proven, 0u);
    frames(1);
    spu_shadow_get_info(&info);
    ASSERT_EQ(info.proven, 1u) << "correlation " << info.correlation << ", level ratio " << info.level_ratio;
    EXPECT_NEAR(info.level_ratio, 1.0f, 0.05f);
    EXPECT_FLOAT_EQ(info.gain, 1.0f);

    spu_init();
    spu_shadow_set_enabled(1);
    play_fading_square();
    frames(kWindowFrames);
    const std::vector<int16_t> shadowed = newest_output();
    ASSERT_EQ(shadowed.size(), canonical.size());
    const size_t last_chunk = shadowed.size() - 2 * kSpuChunkFrames;
    EXPECT_TRUE(std::equal(canonical.begin(), canonical.begin() + last_chunk, shadowed.begin()))
        << "the chunks before the proof are canonical";
    size_t differing = 0, close = 0;
    for (size_t i = last_chunk; i < shadowed.size(); ++i) {
        differing += shadowed[i] != canonical[i];
        close += std::abs(shadowed[i] - canonical[i]) < 2000;
    }
    EXPECT_GT(differing, 0u) << "the completing chunk is the shadow mix";
    EXPECT_GT(close, (shadowed.size() - last_chunk) * 3 / 4) << "and it sounds like the canonical one";
}

TEST_F(SpuShadowMix, CdInputKeepsTheCanonicalMixOncePerStretch)
{
    play_fading_square();
    wr(0x1AA, kEnable | SPU_CNT_CD_ENABLE);
    const std::vector<int16_t> cd(2 * 3000, 100);
    testing::internal::CaptureStderr();
    spu_cd_audio_push(cd.data(), 3000);
    frames(3000); // two chunks of CD input
    frames(100);  // one without: the stretch ends
    spu_cd_audio_push(cd.data(), 10);
    frames(100);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string message = "[spu_shadow] CD/XA input: canonical mix immediately\n";
    EXPECT_EQ(err, message + message) << "two stretches of CD audio";
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.proven, 0u);
    EXPECT_STREQ(info.reason, "CD/XA input uses the complete canonical mix");
}

} // namespace
