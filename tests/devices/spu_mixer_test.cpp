// SPU mixer: the lazy time base, ADPCM decoding with its filters and flags,
// the interpolation, pitch, noise, capture buffers and the output stages.
#include "spu_test_support.h"
#include "devices/spu/pcm_levels.h"

#include <random>
#include <vector>

using namespace spu_test;

namespace {

constexpr uint32_t kSpuCnt = 0x1AA;
constexpr uint32_t kTone = 0x1000; // where the tests put their blocks

using SpuMixerTest = SpuTest;

// ---- Time base ----

struct TimingCase {
    uint64_t cycles;
    uint64_t frames;
    uint64_t owed; // cycles carried into the next catch-up
};

TEST_F(SpuMixerTest, CatchUpMixesWholeFramesAndCarriesTheRemainder)
{
    const TimingCase cases[] = {{767, 0, 767}, {768, 1, 0}, {2 * 768 + 5, 2, 5}, {5000 * 768 + 767, 5000, 767}};
    for (const TimingCase &c : cases) {
        spu_init();
        spu_catch_up();
        advance(c.cycles);
        spu_catch_up();
        EXPECT_EQ(g_spu_mixer.render_frames, c.frames) << c.cycles;
        EXPECT_EQ(psx_cycle_count - g_spu_mixer.s_clock, c.owed) << c.cycles;
    }
    advance(1); // 767 + 1 owed: one more frame
    spu_catch_up();
    EXPECT_EQ(g_spu_mixer.render_frames, 5001u);
}

TEST_F(SpuMixerTest, ManyFramesAreMixedInChunksOf2048)
{
    frames(5000);
    EXPECT_EQ(g_spu_mixer.render_frames, 5000u);
    EXPECT_EQ(g_spu_mixer.block_frames, 904u) << "2,048 + 2,048 + 904";
    frames(2048);
    EXPECT_EQ(g_spu_mixer.block_frames, 2048u);
}

TEST_F(SpuMixerTest, GuestTimeGoingBackResynchronisesWithoutOutput)
{
    frames(3);
    psx_cycle_count -= 10000;
    spu_catch_up();
    EXPECT_EQ(g_spu_mixer.render_frames, 3u);
    EXPECT_EQ(g_spu_mixer.s_clock, psx_cycle_count);
    frames(1);
    EXPECT_EQ(g_spu_mixer.render_frames, 4u);
}

TEST_F(SpuMixerTest, NestedCatchUpReturnsWithoutMixing)
{
    g_spu_mixer.s_catching_up = true; // as from a callback inside a catch-up
    const uint64_t clock = g_spu_mixer.s_clock;
    frames(5);
    EXPECT_EQ(g_spu_mixer.render_frames, 0u);
    EXPECT_EQ(g_spu_mixer.s_clock, clock);
    g_spu_mixer.s_catching_up = false;
    spu_catch_up();
    EXPECT_EQ(g_spu_mixer.render_frames, 5u) << "the frames stay owed";
}

TEST_F(SpuMixerTest, DisabledSpuIsSilentAndLeavesCdFramesBuffered)
{
    const std::vector<int16_t> cd(200, 1000);
    spu_cd_audio_push(cd.data(), 100);
    frames(10);
    EXPECT_EQ(spu_cd_audio_buffered_frames(), 100u);
    EXPECT_EQ(g_spu_mixer.last_peak, 0u);

    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(kSpuCnt, kEnable); // CD audio not enabled: frames are consumed, silently
    frames(10);
    EXPECT_EQ(spu_cd_audio_buffered_frames(), 90u);
    EXPECT_EQ(g_spu_mixer.last_peak, 0u);
    EXPECT_EQ(g_spu_mixer.nonzero_frames, 0u);
}

// ---- ADPCM blocks ----

struct DecodeCase {
    const char *what;
    uint8_t header;
    uint8_t first_data_byte; // the rest of the data bytes are 0
    int16_t hist1, hist2;
    int16_t s0, s1;
};

const DecodeCase kDecodeCases[] = {
    {"filter 0, shift 0", 0x00, 0x77, 0, 0, 28672, 28672},
    {"shift 4", 0x04, 0x77, 0, 0, 1792, 1792},
    {"shift 12, negative nibble", 0x0C, 0x88, 0, 0, -8, -8},
    {"0x5D: filter 0 and shift 12", 0x5D, 0x11, 1000, 500, 1, 1},
    {"shift 15 acts as 12", 0x0F, 0xFF, 0, 0, -1, -1},
    {"low nibble first", 0x0C, 0x21, 0, 0, 1, 2},
    {"filter 1", 0x1C, 0x00, 1000, 500, 938, 879},
    {"filter 2", 0x2C, 0x00, 1000, 500, 1391, 1687},
    {"filter 3", 0x3C, 0x00, 1000, 500, 1102, 828},
    {"filter 4", 0x4C, 0x00, 1000, 500, 1438, 1804},
    {"filter 1 rounds down below zero", 0x1C, 0x00, -1001, 0, -938, -879},
    {"filter 6 acts as 0", 0x6C, 0x00, 1000, 500, 0, 0},
    {"clamped", 0x40, 0x77, 30000, 0, 32767, 32767},
};

TEST_F(SpuMixerTest, BlockDecodeAppliesShiftAndFilter)
{
    for (const DecodeCase &c : kDecodeCases) {
        Block b = block_of(c.header, 0, 0);
        b.bytes[2] = c.first_data_byte;
        put_blocks(kTone, {b});
        SpuVoice v{};
        v.cur_addr = kTone;
        v.hist1 = c.hist1;
        v.hist2 = c.hist2;
        v.samples[25] = 7;
        v.samples[27] = 9;
        spu_voice_decode_block(0, v);
        EXPECT_EQ(v.samples[0], c.s0) << c.what;
        EXPECT_EQ(v.samples[1], c.s1) << c.what;
        EXPECT_EQ(v.hist1, v.samples[27]) << c.what;
        EXPECT_EQ(v.hist2, v.samples[26]) << c.what;
        EXPECT_EQ(v.prev_samples[0], 7) << c.what;
        EXPECT_EQ(v.prev_samples[2], 9) << c.what;
        EXPECT_EQ(v.sample_idx, 0u);
        EXPECT_EQ(v.cur_addr, kTone + 16);
    }
}

TEST_F(SpuMixerTest, BlockAddressPastTheLastBlockWrapsToZero)
{
    put_blocks(0, {block_of(0x0C, 0, 3)});
    SpuVoice v{};
    v.cur_addr = 0x7FFF8;
    spu_voice_decode_block(0, v);
    EXPECT_EQ(v.samples[0], 3);
    EXPECT_EQ(v.cur_addr, 0x10u);
}

struct FlagCase {
    uint8_t flags;            // of the second block
    bool endx_at_start;       // set when the block starts playing
    uint16_t repeat_register; // after it started
    bool active_after;        // after the next decode
    uint32_t cur_addr_after;
};

TEST_F(SpuMixerTest, LoopAndEndFlagsOfABlock)
{
    const FlagCase cases[] = {
        {0x00, false, kTone / 8, true, kTone + 0x30},
        {0x01, true, kTone / 8, false, kTone + 0x10},     // silenced, but walks on from the repeat address
        {0x03, true, kTone / 8, true, kTone + 0x10},      // continues at the repeat address
        {0x04, false, kTone / 8 + 2, true, kTone + 0x30}, // loop start: the repeat address is rewritten
        {0x07, true, kTone / 8 + 2, true, kTone + 0x20},  // loops back to itself
    };
    for (const FlagCase &c : cases) {
        spu_init();
        spu_catch_up();
        wr(kSpuCnt, kEnable);
        wr(0x180, 0x3FFF);
        put_blocks(kTone, {block_of(0x00, 0, 1), block_of(0x00, c.flags, 1), block_of(0x00, 0, 1)});
        setup_voice(0, kTone, 0x1000);
        wr(voice_reg(0, SPU_V_REPEAT), kTone / 8);
        key_on(1);
        frames(28);
        EXPECT_EQ(rd(0x19C) & 1u, 0u) << int(c.flags);
        frames(1); // the second block starts playing
        EXPECT_EQ((rd(0x19C) & 1u) != 0, c.endx_at_start) << int(c.flags);
        EXPECT_EQ(rd(voice_reg(0, SPU_V_REPEAT)), c.repeat_register) << int(c.flags);
        frames(27);
        EXPECT_NE(g_spu_mixer.block[0][0], 0) << int(c.flags);
        frames(1); // the next decode
        EXPECT_EQ(voice(0).active != 0, c.active_after) << int(c.flags);
        EXPECT_EQ(voice(0).cur_addr, c.cur_addr_after) << int(c.flags);
        EXPECT_EQ(g_spu_mixer.block[0][0] != 0, c.active_after) << int(c.flags);
    }
}

TEST_F(SpuMixerTest, UnregisteredBankPlaysTheSilentEndBlockAndStops)
{
    wr(kSpuCnt, kEnable);
    setup_voice(4, 0, 0x1000);
    voice(4).next_bank = 5;
    key_on(1u << 4);
    EXPECT_EQ(voice(4).bank, 5u);
    EXPECT_EQ(voice(4).next_bank, 0u) << "the binding is used up";
    frames(1);
    EXPECT_EQ(rd(0x19C), 1u << 4);
    frames(27);
    EXPECT_EQ(voice(4).active, 1u);
    frames(1);
    EXPECT_EQ(voice(4).active, 0u);
    EXPECT_EQ(g_spu_mixer.peak, 0u);
}

TEST_F(SpuMixerTest, KeyedOffVoiceWithAPitchKeepsWalkingSoundRam)
{
    wr(0x1A4, (kTone + 0x20) / 8); // the third block's unit
    wr(kSpuCnt, kEnable | 0x0040);
    put_blocks(kTone, {block_of(0x00, 0, 1), block_of(0x00, 0, 1), block_of(0x00, SPU_FLAG_END, 1)});
    setup_voice(2, kTone, 0x1000);
    wr(voice_reg(2, SPU_V_REPEAT), kTone / 8);
    key_on(1u << 2);
    frames(kAdsrFullAfter);
    key_off(1u << 2);
    frames(2);
    ASSERT_EQ(voice(2).active, 0u);
    frames(56 - kAdsrFullAfter - 2);
    EXPECT_EQ(rd(0x19C), 0u);
    EXPECT_FALSE(irq_raised());
    frames(1); // decodes the third block
    EXPECT_EQ(rd(0x19C), 1u << 2);
    EXPECT_TRUE(irq_raised());
    frames(28);
    EXPECT_EQ(voice(2).cur_addr, kTone + 0x10) << "back at the repeat address";
    EXPECT_EQ(voice(2).active, 0u);
    EXPECT_EQ(g_spu_mixer.last_peak, 0u);
}

// Voices 2 and 21 play one tone; voice 7 rests with its left volume
// sweeping, voice 9 walks its source silently. The voice sum is twice the
// tone's alone, the resting voice's sweep moves and the silent one walks.
TEST_F(SpuMixerTest, BusyVoicesAmongRestingOnesAreMixedAndRestingSweepsStep)
{
    const auto play = [](std::initializer_list<uint32_t> voices, bool others) {
        spu_init();
        spu_catch_up();
        wr(kSpuCnt, kEnable);
        put_blocks(kTone, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 1)});
        uint32_t mask = 0;
        for (uint32_t k : voices) {
            setup_voice(k, kTone, 0x1000);
            wr(voice_reg(k, SPU_V_REPEAT), kTone / 8);
            mask |= 1u << k;
        }
        if (others) {
            wr(voice_reg(7, SPU_V_VOL_L), 0x8000); // linear increase at the fastest rate
            setup_voice(9, kTone, 0x0800);
        }
        key_on(mask);
        frames(kAdsrFullAfter + 3);
        frames(1);
        return g_spu_mixer.voice_sum[0][0];
    };
    const int16_t alone = play({2}, false);
    ASSERT_GT(alone, 0);
    const int16_t two = play({2, 21}, true);
    EXPECT_EQ(two, 2 * alone);
    EXPECT_GT(g_spu.sweep_voice_env[7].side[0].level, 0) << "the resting voice's sweep stepped";
    EXPECT_EQ(voice(7).active, 0u);
    EXPECT_EQ(voice(9).active, 0u);
    EXPECT_NE(voice(9).cur_addr, kTone) << "the silent voice walked its source";
}

// What a run of the mixer leaves behind, for comparing two runs.
struct MixResult {
    std::vector<int16_t> out, voice_sum; // every chunk's frames
    std::vector<uint8_t> ram;
    std::vector<SpuVoice> voices;
    std::vector<SpuSweep> sweeps;
    std::vector<int64_t> scalars; // noise, reverb, capture and envelope state
    std::vector<uint64_t> taps;   // the audio trace's counters of the mixer's taps
};

void append_chunk(MixResult &r)
{
    const uint32_t n = g_spu_mixer.block_frames;
    r.out.insert(r.out.end(), &g_spu_mixer.block[0][0], &g_spu_mixer.block[0][0] + 2 * n);
    r.voice_sum.insert(r.voice_sum.end(), &g_spu_mixer.voice_sum[0][0], &g_spu_mixer.voice_sum[0][0] + 2 * n);
}

void expect_same_mix(const MixResult &quiet, const MixResult &full)
{
    EXPECT_EQ(quiet.out, full.out);
    EXPECT_EQ(quiet.voice_sum, full.voice_sum);
    EXPECT_TRUE(quiet.ram == full.ram) << "sound RAM differs";
    EXPECT_EQ(quiet.scalars, full.scalars);
    EXPECT_EQ(quiet.taps, full.taps);
    ASSERT_EQ(quiet.voices.size(), full.voices.size());
    for (size_t k = 0; k < full.voices.size(); ++k) {
        SCOPED_TRACE(k);
        const SpuVoice &a = quiet.voices[k], &b = full.voices[k];
        EXPECT_EQ(a.active, b.active);
        EXPECT_EQ(a.cur_addr, b.cur_addr);
        EXPECT_EQ(a.repeat_addr, b.repeat_addr);
        EXPECT_EQ(std::vector<int16_t>(a.samples, a.samples + kSpuBlockSamples),
                  std::vector<int16_t>(b.samples, b.samples + kSpuBlockSamples));
        EXPECT_EQ(a.sample_idx, b.sample_idx);
        EXPECT_EQ(a.phase, b.phase);
        EXPECT_EQ(a.hist1, b.hist1);
        EXPECT_EQ(a.hist2, b.hist2);
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(a.env, b.env);
        EXPECT_EQ(a.env_counter, b.env_counter);
        EXPECT_EQ(a.env_phase, b.env_phase);
    }
    for (size_t i = 0; i < full.sweeps.size(); ++i)
        for (uint32_t s = 0; s < 2; ++s) {
            EXPECT_EQ(quiet.sweeps[i].side[s].level, full.sweeps[i].side[s].level) << i;
            EXPECT_EQ(quiet.sweeps[i].side[s].counter, full.sweeps[i].side[s].counter) << i;
        }
}

// A chunk in which no voice can be heard (one voice resting at level 0 in
// its sustain, two walking their sources keyed off, one of them through the
// CD capture buffer; all three, or one alone) with an unheard reverb, CD
// audio into the output and the reverb input and a sweeping main volume, or
// neither with the reverb's last output still to fade, mixes as the full
// frame rule mixes it. The rule's own run is forced by arming the interrupt at a unit
// nothing reads or writes (an armed interrupt makes every reverb step
// heard); the walk through the capture buffer shows whether the capture
// writes reach sound RAM before the decodes that read them.
TEST_F(SpuMixerTest, QuietChunksMixAsTheFullFrameRule)
{
    constexpr uint16_t kIrqEnable = 0x40;
    struct QuietCase {
        uint32_t voices;
        bool cd_and_sweep;
    };
    const auto play = [](bool armed, const QuietCase &q) {
        const uint32_t voices = q.voices;
        spu_init();
        spu_catch_up();
        audio_trace_init();
        std::vector<int16_t> cd(2 * 2600);
        for (size_t i = 0; i < cd.size(); ++i)
            cd[i] = static_cast<int16_t>(i * 977 + (i >> 3) * 31);
        spu_cd_audio_push(cd.data(), static_cast<int32_t>(cd.size() / 2));
        const uint16_t cnt = q.cd_and_sweep ? kEnable | SPU_CNT_CD_ENABLE | SPU_CNT_CD_REVERB : kEnable;
        wr(kSpuCnt, cnt);
        wr(0x1B0, 0x2000); // CD volumes
        wr(0x1B2, 0x6000);
        wr(0x180, q.cd_and_sweep ? 0x8010 : 0x2000); // main left: linear increase, or plain
        wr(0x182, 0x3000);
        wr(0x1A2, 0x7F000 / 8); // the reverb work area
        put_blocks(kTone, {block_of(0x12, SPU_FLAG_END | SPU_FLAG_REPEAT, 3)});
        if (voices & 1u) {
            setup_voice(0, kTone, 0x1000, 0x8000, 0x2000); // left volume sweeping
            wr(voice_reg(0, SPU_V_REPEAT), kTone / 8);
            wr(voice_reg(0, SPU_V_ADSR_HI), 0xC000 | 30 << 6);
            key_on(1);
        }
        frames(1);
        if (voices & 1u) {
            voice(0).env = 0;
            voice(0).env_phase = SPU_ENV_SUSTAIN;
        }
        if (voices & 2u)
            wr(voice_reg(1, SPU_V_PITCH), 0x1000); // keyed off, through the capture buffer
        if (voices & 0x20u)
            wr(voice_reg(5, SPU_V_PITCH), 0x0C00); // keyed off, through the tone
        voice(5).cur_addr = kTone;
        wr(0x1A4, 0x40000 / 8); // the interrupt's unit: nothing goes there
        wr(kSpuCnt, cnt | (armed ? kIrqEnable : 0));
        g_spu.rev_out_l = 1234; // a heard reverb's last output
        g_spu.rev_out_r = -777;
        MixResult r;
        for (const uint32_t n : {kSpuChunkFrames, 700u}) {
            frames(n);
            append_chunk(r);
        }
        EXPECT_FALSE(irq_raised());
        r.ram.assign(g_spu.spu_ram, g_spu.spu_ram + kSpuRamBytes);
        r.voices.assign(g_spu.voices, g_spu.voices + kSpuVoices);
        r.sweeps.assign(g_spu.sweep_voice_env, g_spu.sweep_voice_env + kSpuVoices);
        r.sweeps.push_back(g_spu.sweep_main_env);
        r.scalars = {g_spu.noise_lfsr, g_spu.noise_timer, g_spu.rev_cur,    g_spu.rev_phase,  g_spu.rev_in_hold_l,
                     g_spu.rev_in_hold_r, g_spu.rev_out_l, g_spu.rev_out_r, g_spu.capture_pos, g_spu.endx_latch};
        AudioTraceStats stats;
        audio_trace_get_stats(&stats);
        for (const int tap : {AUDIO_TAP_VOICE_SUM, AUDIO_TAP_SPU_OUT})
            r.taps.insert(r.taps.end(), {stats.frames[tap], stats.nonzero[tap], stats.audible[tap], stats.peak[tap]});
        audio_trace_init();
        return r;
    };
    const QuietCase cases[] = {{0x23, true}, {0x01, true}, {0x02, true}, {0x23, false}};
    for (const QuietCase &q : cases) {
        SCOPED_TRACE(q.voices + (q.cd_and_sweep ? 0 : 0x1000));
        const MixResult full = play(true, q), quiet = play(false, q);
        expect_same_mix(quiet, full);
        EXPECT_NE(full.out, std::vector<int16_t>(full.out.size(), 0)) << "the CD input or the reverb was heard";
        if (q.voices & 2u)
            EXPECT_NE(full.voices[1].cur_addr, 0u) << "the keyed-off voice walked the capture buffer";
    }
}

// ---- Interpolation and pitch ----

TEST(SpuGaussTable, HasTheConsoleValues)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(spu_gauss_table[i], -1) << i;
    EXPECT_EQ(spu_gauss_table[0x100], 4871);
    EXPECT_EQ(spu_gauss_table[0x1FF], 22963);
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[i] + spu_gauss_table[0x100 + i] + spu_gauss_table[0xFF - i] +
                        spu_gauss_table[0x1FF - i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

struct InterpolationCase {
    uint32_t phase;
    uint32_t n;
    int16_t s[4]; // s[n], s[n-1], s[n-2], s[n-3]
    int32_t out;
};

TEST(SpuInterpolation, SumsFourWeightedSamples)
{
    const InterpolationCase cases[] = {
        {0x000, 5, {10000, 0, 0, 0}, -1},  {0x000, 5, {0, 10000, 0, 0}, 1486},
        {0x000, 5, {0, 0, 10000, 0}, 7007}, {0x000, 5, {0, 0, 0, 10000}, 1466},
        {0x000, 5, {10000, 10000, 10000, 10000}, 9960},
        {0xFF0, 5, {10000, 0, 0, 0}, 1466}, {0xFF0, 5, {0, 0, 0, 10000}, -1},
        {0x1FF0, 27, {10000, 0, 0, 0}, 1466}, // bits above the fraction are not used
        {0x800, 9, {1000, 2000, 3000, 4000}, 2488},
        {0x800, 9, {-32768, -32768, -32768, -32768}, -32639},
        {0x400, 0, {100, -200, 300, -400}, 110}, // s[n-1..n-3] from the previous block
        {0x400, 2, {100, -200, 300, -400}, 110},
    };
    for (const InterpolationCase &c : cases) {
        SpuVoice v{};
        v.phase = c.phase;
        v.sample_idx = c.n;
        for (int j = 0; j < 4; ++j) {
            const int at = static_cast<int>(c.n) - j;
            if (at >= 0)
                v.samples[at] = c.s[j];
            else
                v.prev_samples[3 + at] = c.s[j];
        }
        EXPECT_EQ(spu_voice_interpolate(v), c.out) << std::hex << c.phase << " n " << std::dec << c.n;
    }
}

// The levels of a run against its frames one by one: runs of every length
// around the four-frame steps, of random samples with the edge values
// (-32,768, 0, the threshold and one above) mixed in, at several thresholds.
TEST(SpuPcmLevels, RunsOfAnyLengthMatchTheFrameRule)
{
    std::mt19937 rng(58);
    const int16_t edges[] = {-32768, -32767, -257, -256, -1, 0, 1, 256, 257, 32767};
    const uint32_t thresholds[] = {0, 256, 32767};
    for (uint32_t n = 0; n <= 41; ++n)
        for (const uint32_t above : thresholds)
            for (int round = 0; round < 20; ++round) {
                std::vector<int16_t> frames(2 * n);
                for (int16_t &s : frames)
                    s = rng() % 3 == 0 ? edges[rng() % std::size(edges)] : static_cast<int16_t>(rng());
                if (round == 0)
                    std::fill(frames.begin(), frames.end(), int16_t{0});
                PcmLevels expected{0, 0, 0};
                for (uint32_t i = 0; i < n; ++i)
                    pcm_levels_frame(&frames[2 * i], above, expected);
                const PcmLevels got = pcm_levels(frames.data(), n, above);
                EXPECT_EQ(got.nonzero, expected.nonzero) << n << " " << above << " " << round;
                EXPECT_EQ(got.audible, expected.audible) << n << " " << above << " " << round;
                EXPECT_EQ(got.peak, expected.peak) << n << " " << above << " " << round;
            }
    const int16_t loudest[] = {5, -32768, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(pcm_levels(loudest, 4, 256).peak, 32768u);
    EXPECT_EQ(pcm_levels(loudest, 4, 256).nonzero, 1u);
}

TEST_F(SpuMixerTest, PitchAdvancesWholeSamplesAndCarriesTheFraction)
{
    wr(kSpuCnt, kEnable);
    put_blocks(kTone, {block_of(0x00, 0, 1), block_of(0x00, 0, 1)});
    setup_voice(0, kTone, 0x3FFF);
    key_on(1);
    const uint32_t expected[] = {3, 7, 11, 15, 19, 23, 27, 28, 7, 11};
    for (uint32_t idx : expected) {
        frames(1);
        EXPECT_EQ(voice(0).sample_idx, idx);
    }
    EXPECT_EQ(voice(0).cur_addr, kTone + 0x20);

    setup_voice(1, kTone, 0x4000); // bits 0-13 only: a pitch of 0
    key_on(2);
    frames(3);
    EXPECT_EQ(voice(1).sample_idx, 0u);
    EXPECT_EQ(voice(1).phase, 0u);
}

// ---- Noise ----

TEST_F(SpuMixerTest, NoiseAtTheSlowestClockStepsFromZeroToOneOnTheFirstFrame)
{
    wr(kSpuCnt, kEnable);
    frames(1);
    EXPECT_EQ(g_spu.noise_lfsr, 0x0001u);
    EXPECT_EQ(g_spu.noise_timer, 0x20000 - 4);
    frames(0x7FFF);
    EXPECT_EQ(g_spu.noise_lfsr, 0x0001u);
    frames(1);
    EXPECT_EQ(g_spu.noise_lfsr, 0x0003u);
}

TEST_F(SpuMixerTest, NoiseVoiceHearsTheGeneratorOfThePreviousFrame)
{
    wr(kSpuCnt, kEnable | 0x3F00); // fastest noise clock: one step per frame
    wr(0x194, 1u << 1);            // voice 1 plays noise
    put_blocks(kTone, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 0)});
    setup_voice(1, kTone, 0x1000);
    wr(voice_reg(1, SPU_V_REPEAT), kTone / 8);
    key_on(2);
    frames(kAdsrFullAfter + 10);
    int distinct = 0;
    for (int i = 0; i < 40; ++i) {
        const int16_t before = static_cast<int16_t>(g_spu.noise_lfsr);
        frames(1);
        const int16_t captured = ram_half(0x800 + ((g_spu.capture_pos - 2) & 0x3FEu));
        EXPECT_EQ(captured, before * 0x7FFF >> 15);
        distinct += captured != 0;
    }
    EXPECT_GT(distinct, 30);
}

// ---- Capture and output ----

TEST_F(SpuMixerTest, CaptureBuffersHoldVoices1And3AndTheCdInput)
{
    wr(kSpuCnt, kEnable);
    put_blocks(kTone, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 1)});
    put_blocks(kTone + 0x100, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 2)});
    setup_voice(1, kTone, 0x1000);
    setup_voice(3, kTone + 0x100, 0x1000);
    wr(voice_reg(1, SPU_V_REPEAT), kTone / 8);
    wr(voice_reg(3, SPU_V_REPEAT), (kTone + 0x100) / 8);
    key_on(1u << 1 | 1u << 3);
    frames(10);
    EXPECT_EQ(g_spu.capture_pos, 20u);
    EXPECT_EQ(ram_half(0x800 + 18), 4079) << "4096 interpolated to 4080, at envelope 0x7FFF";
    EXPECT_EQ(ram_half(0xC00 + 18), 8159);
    EXPECT_EQ(ram_half(0x800), 0) << "the first frame plays at envelope 0";
    EXPECT_EQ(ram_half(0x000 + 18), 0);
    EXPECT_EQ(ram_half(0x400 + 18), 0);
    frames(246);
    EXPECT_EQ(rd(0x1AE) & 0x800u, 0x800u) << "writing the upper half";
    frames(256);
    EXPECT_EQ(g_spu.capture_pos, 0u);
    EXPECT_EQ(rd(0x1AE) & 0x800u, 0u);
}

TEST_F(SpuMixerTest, CaptureWritesCheckTheIrqAddress)
{
    struct Case {
        uint16_t irq_unit;
        uint32_t frames;
    };
    for (const Case &c : {Case{0x100, 1}, Case{0x101, 5}, Case{0x180, 1}, Case{0x07F, 509}}) {
        spu_init();
        spu_catch_up();
        i_stat = 0;
        wr(0x1A6, 0x4000); // transfer address away from the buffers
        wr(0x1A4, c.irq_unit);
        wr(kSpuCnt, kEnable | 0x0040);
        frames(c.frames - 1);
        EXPECT_FALSE(irq_raised()) << std::hex << c.irq_unit;
        frames(1);
        EXPECT_TRUE(irq_raised()) << std::hex << c.irq_unit;
    }
}

TEST_F(SpuMixerTest, OutputIsTheVoiceThroughItsVolumesAndTheMainVolume)
{
    wr(kSpuCnt, kEnable);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    put_blocks(kTone, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 1)});
    setup_voice(0, kTone, 0x1000, 0x3FFF, 0x2000);
    wr(voice_reg(0, SPU_V_REPEAT), kTone / 8);
    key_on(1);
    frames(kAdsrFullAfter);
    // 4096 interpolates to 4080, the envelope makes 4079; x 0x7FFE >> 15 is
    // 4078 on the left and x 0x4000 >> 15 is 2039 on the right; the main
    // volume 0x7FFE gives 4077 and 2038.
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(4077, 2038)));
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(4077, 2038)));
    EXPECT_EQ(g_spu_mixer.last_peak, 4077u);

    wr(0x180, 0x8000 | 0x4000 | 0x2000 | 0x7F); // sweep mode: the level 0x7FFE stays
    EXPECT_EQ(frame().first, 4077);
    wr(0x182, 0x0000);
    EXPECT_EQ(frame().second, 0);
}

TEST_F(SpuMixerTest, ReverbRunsAtHalfRateAndItsOutputIsAveraged)
{
    wr(kSpuCnt, kEnable);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    g_spu.rev_out_l = 1000;
    g_spu.rev_out_r = -1000;
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(999, -1000))) << "the held frame outputs the stored result";
    EXPECT_EQ(g_spu.rev_phase, 1u);
    EXPECT_EQ(g_spu.rev_cur, 0u);
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(499, -500))) << "the average of the old and the new result";
    EXPECT_EQ(g_spu.rev_phase, 0u);
    EXPECT_EQ(g_spu.rev_cur, 2u);
    EXPECT_EQ(frame(), (std::pair<int16_t, int16_t>(0, 0)));
}

TEST_F(SpuMixerTest, MainVolumeZeroSilencesTheOutputWhileTheReverbRuns)
{
    wr(kSpuCnt, kEnable | SPU_CNT_REVERB_WRITE);
    wr(0x1A2, 0xE000); // work area from 0x70000
    wr(0x198, 1);      // voice 0 feeds the reverb
    wr(0x1FC, 0x7FFF);
    wr(0x1FE, 0x7FFF);
    wr(0x1C4, 0x4000); // reflection volume
    wr(0x1C6, 0x4000); // comb 1 volume
    wr(0x1D4, 0x0010); // same-side left at 0x80 bytes
    wr(0x1D8, 0x0010); // comb 1 left reads it
    wr(0x184, 0x7FFF);
    put_blocks(kTone, {block_of(0x00, SPU_FLAG_END | SPU_FLAG_REPEAT, 4)});
    setup_voice(0, kTone, 0x1000, 0x3FFF, 0);
    wr(voice_reg(0, SPU_V_REPEAT), kTone / 8);
    key_on(1);
    frames(100);
    EXPECT_EQ(g_spu_mixer.peak, 0u);
    EXPECT_EQ(g_spu.rev_cur, 0x70000u + 100);
    int written = 0;
    for (uint32_t a = 0x70000; a < 0x70200; a += 2)
        written += ram_half(a) != 0;
    EXPECT_GT(written, 40);

    wr(0x180, 0x3FFF);
    frames(2);
    EXPECT_NE(g_spu_mixer.block[0][0], 0);
    EXPECT_EQ(g_spu_mixer.block[0][1], 0) << "no right voice volume, no right reverb";
}

} // namespace
