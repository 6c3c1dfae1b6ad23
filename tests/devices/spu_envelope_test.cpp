// SPU envelopes: the ADSR phases and the volume sweep on the console's rate
// rule, stepped frame by frame.
#include "spu_test_support.h"

using namespace spu_test;

namespace {

constexpr uint32_t kNever = 0xFFFFFFFFu;

// Steps the envelope until its level changes, at most `limit` frames;
// returns the frames taken, or kNever.
uint32_t adsr_frames_to_change(SpuVoice &v, const uint16_t regs[8], uint32_t limit)
{
    const uint16_t start = v.env;
    for (uint32_t n = 1; n <= limit; ++n) {
        spu_adsr_step(v, regs);
        if (v.env != start)
            return n;
    }
    return kNever;
}

uint32_t sweep_frames_to_change(uint16_t reg, SpuSweepSide &side, uint32_t limit)
{
    const int16_t start = side.level;
    for (uint32_t n = 1; n <= limit; ++n) {
        spu_sweep_side_step(reg, side);
        if (side.level != start)
            return n;
    }
    return kNever;
}

SpuVoice voice_in(uint8_t phase, uint16_t env)
{
    SpuVoice v{};
    v.env_phase = phase;
    v.env = env;
    return v;
}

struct AdsrCase {
    const char *what;
    uint8_t phase;
    uint16_t lo, hi;
    uint16_t env;     // level before
    uint32_t frames;  // frames until the level changes (kNever: it never does)
    uint16_t after;   // level after that change
    uint8_t phase_after;
};

const AdsrCase kAdsrCases[] = {
    // Attack: low bits 8-14 rate, bit 15 exponential.
    {"linear rate 0 steps 0x3800 per frame", 0, 0x0000, 0, 0x0000, 1, 0x3800, 0},
    {"a carry into bit 15 saturates", 0, 0x0000, 0, 0x7000, 1, 0x7FFF, 0},
    {"rate 40 below 0x6000: whole step", 0, 0xA800, 0, 0x5FFF, 1, 0x600D, 0},
    {"rate 40 exponential at 0x6000: half step, half increment", 0, 0xA800, 0, 0x6000, 2, 0x6007, 0},
    {"rate 41 exponential at 0x6000", 0, 0xA900, 0, 0x6000, 2, 0x6006, 0},
    {"rate 40 linear at 0x6000: no adjustment", 0, 0x2800, 0, 0x6000, 1, 0x600E, 0},
    {"rate 36 exponential at 0x6000: quarter step", 0, 0xA400, 0, 0x6000, 1, 0x6007, 0},
    {"rate 44 exponential at 0x6000: quarter increment", 0, 0xAC00, 0, 0x6000, 4, 0x6007, 0},
    {"rate 48 linear: increment 0x4000", 0, 0x3000, 0, 0x0000, 2, 0x0007, 0},
    {"rate 0x7F never moves", 0, 0x7F00, 0, 0x1000, kNever, 0x1000, 0},
    // Decay: low bits 4-7 shift, bits 0-3 sustain level; always exponential.
    {"shift 15 fires after 16 frames into sustain", 1, 0x00FF, 0, 0x7FFF, 16, 0x7FF7, 2},
    {"shift 0 halves a full level, stays above sustain 0", 1, 0x0000, 0, 0x7FFF, 1, 0x3FFF, 1},
    {"shift 0 below sustain level 7 moves to sustain", 1, 0x0007, 0, 0x7FFF, 1, 0x3FFF, 2},
    {"shift 11: base step only", 1, 0x00B0, 0, 0x4000, 1, 0x3FFC, 1},
    {"shift 12: increment 0x4000", 1, 0x00C0, 0, 0x4000, 2, 0x3FFC, 1},
    // Sustain: high bits 6-12 rate, bit 14 decreasing, bit 15 exponential.
    {"increasing linear saturates", 2, 0, 0x0000, 0x7000, 1, 0x7FFF, 2},
    {"decreasing linear stops at 0", 2, 0, 0x4000, 0x2000, 1, 0x0000, 2},
    {"decreasing exponential", 2, 0, 0xC000, 0x4000, 1, 0x2000, 2},
    {"rate 104: increment 1", 2, 0, 0x1A00, 0x1000, 32768, 0x1007, 2},
    {"rate 0x7F never moves", 2, 0, 0x1FC0, 0x1000, kNever, 0x1000, 2},
    // Release: high bits 0-4 shift, bit 5 exponential.
    {"linear shift 0 stops at 0", 3, 0, 0x0000, 0x3000, 1, 0x0000, 3},
    {"exponential shift 0", 3, 0, 0x0020, 0x4000, 1, 0x2000, 3},
    {"shift 11 linear: base step", 3, 0, 0x000B, 0x4000, 1, 0x3FF8, 3},
    {"shift 30: increment 1", 3, 0, 0x001E, 0x4000, 32768, 0x3FF8, 3},
    {"shift 31 never moves", 3, 0, 0x001F, 0x4000, kNever, 0x4000, 3},
    // Phases above release freeze the envelope.
    {"phase 4 is frozen", 4, 0, 0, 0x4000, kNever, 0x4000, 4},
};

TEST(SpuAdsr, PhasesFollowTheRateRule)
{
    for (const AdsrCase &c : kAdsrCases) {
        SpuVoice v = voice_in(c.phase, c.env);
        uint16_t regs[8] = {};
        regs[SPU_V_ADSR_LO] = c.lo;
        regs[SPU_V_ADSR_HI] = c.hi;
        const uint32_t limit = c.frames == kNever ? 70000 : c.frames;
        EXPECT_EQ(adsr_frames_to_change(v, regs, limit), c.frames) << c.what;
        EXPECT_EQ(v.env, c.after) << c.what;
        EXPECT_EQ(v.env_phase, c.phase_after) << c.what;
    }
}

TEST(SpuAdsr, LinearAttackRate0SaturatesOnTheThirdStepAndDecaysOnTheFourth)
{
    SpuVoice v = voice_in(SPU_ENV_ATTACK, 0);
    uint16_t regs[8] = {};
    regs[SPU_V_ADSR_LO] = 0x00FF; // decay shift 15, sustain level 15
    const uint16_t levels[] = {0x3800, 0x7000, 0x7FFF};
    for (uint16_t level : levels) {
        spu_adsr_step(v, regs);
        EXPECT_EQ(v.env, level);
        EXPECT_EQ(v.env_phase, SPU_ENV_ATTACK);
    }
    spu_adsr_step(v, regs);
    EXPECT_EQ(v.env_phase, SPU_ENV_DECAY) << "decay starts on the frame after the level reached 0x7FFF";
    EXPECT_EQ(v.env_counter, 0x800) << "and steps in that same frame";
}

TEST(SpuAdsr, DecayComparesWithTheSustainLevelOnlyWhenItsCounterFires)
{
    SpuVoice v = voice_in(SPU_ENV_DECAY, 0x0100); // already below any sustain level
    uint16_t regs[8] = {};
    regs[SPU_V_ADSR_LO] = 0x00F0; // shift 15: fires every 16 frames
    for (int i = 0; i < 15; ++i)
        spu_adsr_step(v, regs);
    EXPECT_EQ(v.env_phase, SPU_ENV_DECAY);
    spu_adsr_step(v, regs);
    EXPECT_EQ(v.env_phase, SPU_ENV_SUSTAIN);
}

struct SweepCase {
    const char *what;
    uint16_t reg;
    int16_t level;
    uint32_t frames;
    int16_t after;
};

const SweepCase kSweepCases[] = {
    {"increasing linear rate 0", 0x8000, 0, 1, 0x3800},
    {"negative phase keeps the level negative", 0x9000, 0, 1, -0x3800},
    {"negative phase saturates at -0x7FFF", 0x9000, -0x7000, 1, -0x7FFF},
    {"increasing saturates at 0x7FFF", 0x8000, 0x7000, 1, 0x7FFF},
    {"decreasing linear stops at 0", 0xA000, 0x2000, 1, 0},
    {"decreasing exponential", 0xE000, 0x4000, 1, 0x2000},
    {"exponential increase at 0x6000, rate 40", 0xC028, 0x6000, 2, 0x6007},
    {"a level of the wrong sign counts as 0", 0x8000, -0x1000, 1, 0x3800},
    {"rate 104: one step every 32,768 frames", 0x8068, 0x1000, 32768, 0x1007},
    {"rate 126: increment 1", 0x807E, 0x1000, 32768, 0x1005},
    {"rate 0x7F never changes", 0x807F, 0x1234, kNever, 0x1234},
};

TEST(SpuSweep, SideStepsFollowTheRateRule)
{
    for (const SweepCase &c : kSweepCases) {
        SpuSweepSide side{c.level, 0};
        const uint32_t limit = c.frames == kNever ? 70000 : c.frames;
        EXPECT_EQ(sweep_frames_to_change(c.reg, side, limit), c.frames) << c.what;
        EXPECT_EQ(side.level, c.after) << c.what;
    }
}

using SpuEnvelopes = SpuTest;

TEST_F(SpuEnvelopes, MainSweepStepsEveryEnabledFrameAndVoiceSweepsOnlyWhileAVoiceIsBusy)
{
    wr(0x1AA, kEnable);
    wr(0x180, 0x8000);                          // main left: sweep up
    wr(voice_reg(5, SPU_V_VOL_L), 0x8000);      // voice 5 left: sweep up
    frames(1);
    EXPECT_EQ(g_spu.sweep_main_env.side[0].level, 0x3800);
    EXPECT_EQ(g_spu.sweep_voice_env[5].side[0].level, 0) << "no voice is busy";

    wr(voice_reg(7, SPU_V_PITCH), 0x0100);      // an idle voice with a pitch is busy
    frames(1);
    EXPECT_EQ(g_spu.sweep_main_env.side[0].level, 0x7000);
    EXPECT_EQ(g_spu.sweep_voice_env[5].side[0].level, 0x3800);

    wr(0x1AA, 0);
    frames(3);
    EXPECT_EQ(g_spu.sweep_main_env.side[0].level, 0x7000) << "a disabled SPU advances nothing";
    EXPECT_EQ(g_spu.sweep_voice_env[5].side[0].level, 0x3800);
}

TEST_F(SpuEnvelopes, AttackAtTheFrozenRateKeepsTheVoiceSilentButActive)
{
    wr(0x1AA, kEnable);
    put_blocks(0x1000, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
    setup_voice(0, 0x1000, 0x1000);
    wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
    wr(voice_reg(0, SPU_V_ADSR_LO), 0x7F00);
    key_on(1);
    frames(200);
    EXPECT_EQ(voice(0).active, 1u);
    EXPECT_EQ(voice(0).env, 0u);
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(0, 0)));
}

TEST_F(SpuEnvelopes, ReleaseShift31KeepsTheVoiceActive)
{
    wr(0x1AA, kEnable);
    put_blocks(0x1000, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
    setup_voice(0, 0x1000, 0x1000);
    wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
    key_on(1);
    frames(kAdsrFullAfter);
    wr(voice_reg(0, SPU_V_ADSR_HI), 0x001F);
    key_off(1);
    frames(1000);
    EXPECT_EQ(voice(0).active, 1u);
    EXPECT_EQ(voice(0).env_phase, SPU_ENV_RELEASE);
    EXPECT_EQ(voice(0).env, 0x7FFFu);
}

TEST_F(SpuEnvelopes, ReleaseToZeroTurnsTheVoiceOff)
{
    wr(0x1AA, kEnable);
    put_blocks(0x1000, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
    setup_voice(0, 0x1000, 0x1000);
    wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
    key_on(1);
    frames(kAdsrFullAfter);
    key_off(1); // linear release shift 0: -0x4000 per frame
    frames(1);
    EXPECT_EQ(voice(0).env, 0x3FFFu);
    EXPECT_EQ(voice(0).active, 1u);
    frames(1);
    EXPECT_EQ(voice(0).env, 0u);
    EXPECT_EQ(voice(0).active, 0u);
}

// An active voice resting at level 0 in a decreasing sustain, mixed over
// more than a chunk in one catch-up while its looping source is decoded
// block after block: its counter moves as the rate rule's frame-by-frame
// step moves it, and the level, the phase and the voice stay as they were.
struct RestCase {
    const char *what;
    uint16_t hi;
    int32_t counter; // at the start of the rest
};

const RestCase kRestCases[] = {
    {"linear rate 0: fires every frame", 0x4000, 0},
    {"linear rate 47, about to fire", 0x4000 | 47 << 6, 0x7FFF},
    {"linear rate 48: every second frame", 0x4000 | 48 << 6, 0x1234},
    {"linear rate 100: once, 128 frames in", 0x4000 | 100 << 6, 0x7F00},
    {"linear rate 126: never", 0x4000 | 126 << 6, 0},
    {"frozen rate 127", 0x4000 | 127 << 6, 0x7000},
    {"exponential rate 20", 0xC000 | 20 << 6, 0},
    {"exponential rate 90", 0xC000 | 90 << 6, 0x4000},
};

TEST_F(SpuEnvelopes, ARestingSustainAtZeroStepsItsCounterByTheRateRule)
{
    constexpr uint32_t kFrames = kSpuChunkFrames + 452;
    for (const RestCase &c : kRestCases) {
        SCOPED_TRACE(c.what);
        spu_init();
        spu_catch_up();
        wr(0x1AA, kEnable);
        put_blocks(0x1000, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
        setup_voice(0, 0x1000, 0x1000);
        wr(voice_reg(0, SPU_V_REPEAT), 0x1000 / 8);
        wr(voice_reg(0, SPU_V_ADSR_HI), c.hi);
        key_on(1);
        frames(1);
        SpuVoice &v = voice(0);
        v.env = 0;
        v.env_phase = SPU_ENV_SUSTAIN;
        v.env_counter = c.counter;
        SpuVoice expected = v;
        for (uint32_t i = 0; i < kFrames; ++i)
            spu_adsr_step(expected, spu_voice_regs(0));
        frames(kFrames);
        EXPECT_EQ(v.env_counter, expected.env_counter);
        EXPECT_EQ(v.env, 0u);
        EXPECT_EQ(v.env_phase, SPU_ENV_SUSTAIN);
        EXPECT_EQ(v.active, 1u);
        EXPECT_EQ(v.cur_addr, 0x1010u) << "the source was walked";
        EXPECT_EQ(g_spu_mixer.last_peak, 0u);
    }
}

// A block that ends the note (no repeat) moves a resting voice to the
// release at its next decode, and the release at level 0 turns it off in
// that frame, after one release step of its counter.
TEST_F(SpuEnvelopes, ABlockEndingTheNoteReleasesARestingVoiceWhichTurnsOff)
{
    wr(0x1AA, kEnable);
    put_blocks(0x1000, {block_of(0x00, 0, 3), block_of(0x00, SPU_FLAG_END, 3)});
    setup_voice(0, 0x1000, 0x1000);
    const uint16_t hi = 0x4000 | 48 << 6 | 0x14; // decreasing sustain; linear release, rate 80
    wr(voice_reg(0, SPU_V_ADSR_HI), hi);
    key_on(1);
    frames(1);
    SpuVoice &v = voice(0);
    v.env = 0;
    v.env_phase = SPU_ENV_SUSTAIN;
    frames(100);
    EXPECT_EQ(v.active, 0u);
    EXPECT_EQ(v.env_phase, SPU_ENV_RELEASE);
    EXPECT_EQ(v.env_counter, static_cast<int32_t>(spu_rate_inc(0x14 * 4, true, false, 0, kSpuFrozenReleaseRate)));
    EXPECT_TRUE(g_spu.endx_latch & 1u);
}

} // namespace
