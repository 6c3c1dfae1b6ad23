// The rate-adaptive audio ring: sizing and argument checks, the filter table,
// start of playback and its fade-in, overflow, underrun, the controller
// under clock drift, resume after a device stall, and the resampler's
// fidelity. Time is synthetic throughout: the ring's only clock is the
// cadence of the pushes and pulls a test makes.
#include "host/audio/audio_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

rab_config defaults_with(const std::function<void(rab_config &)> &edit = {})
{
    rab_config c;
    rab_config_defaults(&c);
    if (edit)
        edit(c);
    return c;
}

// The ring start-up creates: SPU rate in, the device's 48 kHz out.
rab_config startup_config(const std::function<void(rab_config &)> &edit = {})
{
    return defaults_with([&](rab_config &c) {
        c.in_rate = 44100.0;
        if (edit)
            edit(c);
    });
}

std::vector<int16_t> constant_frames(int count, int channels, int16_t value)
{
    return std::vector<int16_t>(static_cast<size_t>(count) * channels, value);
}

// Frames to push into a fresh ring so that its fill reaches the target: the
// read position starts half the filter's length back.
int frames_to_start(const rab_config &c)
{
    return static_cast<int>(std::ceil(c.target_ms * c.in_rate / 1000.0)) + c.taps / 2 - 1;
}

rab_stats stats_of(const rab_ring &r)
{
    rab_stats s;
    rab_get_stats(&r, &s);
    return s;
}

class AudioRingTest : public ::testing::Test {
protected:
    void TearDown() override { rab_free(&ring_); }

    void init(const rab_config &c) { ASSERT_EQ(rab_init(&ring_, &c), RAB_OK); }

    void push(const std::vector<int16_t> &frames)
    {
        rab_push(&ring_, frames.data(), static_cast<int>(frames.size() / ring_.config.channels));
    }
    void push_constant(int count, int16_t value) { push(constant_frames(count, ring_.config.channels, value)); }

    std::vector<int16_t> pull(int count)
    {
        std::vector<int16_t> out(static_cast<size_t>(count) * ring_.config.channels, 0x5A5A);
        EXPECT_EQ(rab_pull(&ring_, out.data(), count), count);
        return out;
    }

    // Stored sample `ch` of input frame `frame`.
    float stored(uint64_t frame, int ch) const
    {
        return ring_.ring[(frame % ring_.capacity) * ring_.config.channels + ch];
    }

    rab_ring ring_;
};

// ---- Initialisation ----

TEST_F(AudioRingTest, CapacityAndStartingState)
{
    struct Case {
        rab_config config;
        int64_t capacity;
    } cases[] = {
        {defaults_with(), 13474},  // 280 ms at 48 kHz + 32 + 2
        {startup_config(), 12382}, // 280 ms at 44.1 kHz + 32 + 2
        {startup_config([](rab_config &c) { c.target_ms = 500.0; }), 23848}, // 540 ms: target + 40 wins
        {startup_config([](rab_config &c) { c.target_ms = 30.0; }), 12382},
        {defaults_with([](rab_config &c) { c.taps = 64; }), 13506},
        {defaults_with([](rab_config &c) { c.max_ms = -5.0; c.target_ms = -100.0; }), 34}, // never below the filter's span
    };
    for (const Case &k : cases) {
        init(k.config);
        EXPECT_EQ(ring_.capacity, k.capacity) << k.config.in_rate << " " << k.config.target_ms;
        EXPECT_EQ(ring_.half_taps, k.config.taps / 2);
        EXPECT_EQ(ring_.read_pos, k.config.taps / 2 - 1);
        EXPECT_EQ(ring_.step, k.config.in_rate / k.config.out_rate);
        EXPECT_EQ(ring_.write_pos, 0u);
        EXPECT_EQ(ring_.playing, 0);
        EXPECT_EQ(ring_.gain, 0.0);
        EXPECT_EQ(rab_fill_ms(&ring_), 0.0);
    }
}

TEST_F(AudioRingTest, InitRejectsBadArgumentsInOrder)
{
    struct Case {
        std::function<void(rab_config &)> edit;
        int result;
    } cases[] = {
        {[](rab_config &c) { c.channels = 0; }, RAB_BAD_CHANNELS},
        {[](rab_config &c) { c.channels = 3; }, RAB_BAD_CHANNELS},
        {[](rab_config &c) { c.channels = 3, c.taps = 3, c.phases = 1, c.in_rate = 0; }, RAB_BAD_CHANNELS},
        {[](rab_config &c) { c.taps = 2; }, RAB_BAD_TAPS},
        {[](rab_config &c) { c.taps = 33; }, RAB_BAD_TAPS},
        {[](rab_config &c) { c.taps = 31, c.phases = 1; }, RAB_BAD_TAPS},
        {[](rab_config &c) { c.phases = 15; }, RAB_BAD_PHASES},
        {[](rab_config &c) { c.phases = 15, c.out_rate = 0; }, RAB_BAD_PHASES},
        {[](rab_config &c) { c.in_rate = 0.0; }, RAB_BAD_RATE},
        {[](rab_config &c) { c.out_rate = -48000.0; }, RAB_BAD_RATE},
        {[](rab_config &c) { c.in_rate = std::nan(""); }, RAB_BAD_RATE},
        {[](rab_config &c) { c.out_rate = INFINITY; }, RAB_BAD_RATE},
    };
    init(startup_config());
    push_constant(500, 1000);
    const float *table = ring_.table;
    const float *samples = ring_.ring;
    for (const Case &k : cases) {
        const rab_config c = defaults_with(k.edit);
        EXPECT_EQ(rab_init(&ring_, &c), k.result);
        // The ring in use is left as it was.
        EXPECT_EQ(ring_.table, table);
        EXPECT_EQ(ring_.ring, samples);
        EXPECT_EQ(ring_.capacity, 12382);
        EXPECT_EQ(ring_.config.in_rate, 44100.0);
        EXPECT_EQ(ring_.write_pos, 500u);
        EXPECT_EQ(stats_of(ring_).pushed, 500u);
    }
    const rab_config c = defaults_with();
    EXPECT_EQ(rab_init(nullptr, &c), RAB_NULL_ARGUMENT);
    EXPECT_EQ(rab_init(&ring_, nullptr), RAB_NULL_ARGUMENT);
    EXPECT_EQ(ring_.write_pos, 500u);
}

TEST_F(AudioRingTest, InitReportsStorageItCannotHave)
{
    init(defaults_with());
    // A table of 2^31 x 2^30 coefficients.
    rab_config huge_table = defaults_with([](rab_config &c) { c.phases = INT32_MAX, c.taps = 1 << 30; });
    EXPECT_EQ(rab_init(&ring_, &huge_table), RAB_NO_TABLE);
    EXPECT_EQ(ring_.table, nullptr);
    EXPECT_EQ(ring_.ring, nullptr);
    for (double max_ms : {1e18, double(INFINITY)}) {
        rab_config huge_ring = defaults_with([&](rab_config &c) { c.max_ms = max_ms; });
        EXPECT_EQ(rab_init(&ring_, &huge_ring), RAB_NO_RING) << max_ms;
        EXPECT_EQ(ring_.table, nullptr) << "the table is released with the failed ring";
        EXPECT_EQ(ring_.ring, nullptr);
    }
    // A ring that failed to initialise produces nothing and reports nothing.
    int16_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(rab_pull(&ring_, out, 2), 0);
    EXPECT_EQ(out[0], 7);
    rab_push(&ring_, out, 2);
    EXPECT_EQ(stats_of(ring_).pushed, 0u);
    EXPECT_EQ(rab_fill_ms(&ring_), 0.0);
    EXPECT_EQ(rab_resume_after_sink(&ring_), 0.0);
    rab_free(&ring_);
    rab_free(nullptr);
}

TEST_F(AudioRingTest, FilterRowsHaveUnitGainAndMirrorEachOther)
{
    for (const rab_config &c : {startup_config(), defaults_with([](rab_config &k) { k.in_rate = 96000.0; })}) {
        init(c);
        const int taps = c.taps, phases = c.phases;
        auto at = [&](int p, int k) { return ring_.table[p * taps + k]; };
        for (int p = 0; p < phases; ++p) {
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
                sum += at(p, k);
            ASSERT_NEAR(sum, 1.0, 1e-6) << "row " << p;
        }
        // Row 0 is centred on the frame at the read position; row p and row
        // phases - p are the same filter reversed.
        for (int d = 1; d < taps / 2; ++d)
            EXPECT_NEAR(at(0, taps / 2 - 1 + d), at(0, taps / 2 - 1 - d), 1e-7);
        EXPECT_EQ(at(0, taps - 1), 0.0f);
        for (int p = 1; p < phases; p += 37)
            for (int k = 0; k < taps; ++k)
                EXPECT_NEAR(at(p, k), at(phases - p, taps - 1 - k), 1e-6) << p << " " << k;
    }
}

// ---- Start, fade-in, overflow, underrun ----

TEST_F(AudioRingTest, FreshRingIsSilentUntilTheTargetThenFadesInOver3ms)
{
    for (int channels : {1, 2}) {
        const rab_config c = defaults_with([&](rab_config &k) { k.channels = channels; });
        init(c);
        const int start = frames_to_start(c);
        push_constant(start - 1, 16000);
        for (int16_t s : pull(512))
            ASSERT_EQ(s, 0);
        EXPECT_EQ(ring_.playing, 0);
        EXPECT_LT(stats_of(ring_).fill_ms, 180.0);

        push_constant(1, 16000);
        const std::vector<int16_t> out = pull(400);
        EXPECT_EQ(ring_.playing, 1);
        EXPECT_DOUBLE_EQ(stats_of(ring_).fill_ms, 180.0);
        // 3 ms at 48 kHz: the gain rises by 1/144 per frame, full from the
        // 144th frame on.
        EXPECT_EQ(out[0], 111); // 16000 / 144
        for (int n = 1; n < 144; ++n)
            ASSERT_GT(out[n * channels], out[(n - 1) * channels]) << n;
        EXPECT_LT(out[142 * channels], 16000);
        for (int n = 143; n < 400; ++n)
            for (int ch = 0; ch < channels; ++ch)
                ASSERT_EQ(out[n * channels + ch], 16000) << n;
        EXPECT_EQ(stats_of(ring_).pulled, 912u);
        EXPECT_EQ(stats_of(ring_).underruns, 0u);
    }
}

TEST_F(AudioRingTest, FullRingKeepsTheNewestFrames)
{
    const rab_config c = startup_config();
    init(c);
    const int capacity = static_cast<int>(ring_.capacity);
    // 3,000 frames that should be lost, then a full ring of newer ones.
    push_constant(3000, -20000);
    push_constant(capacity, 20000);
    const rab_stats s = stats_of(ring_);
    EXPECT_EQ(s.pushed, static_cast<uint64_t>(capacity + 3000));
    EXPECT_EQ(s.overflow_drops, 3000u);
    // Every slot holds a newer frame, and the filter's first tap is the oldest.
    EXPECT_EQ(ring_.write_pos - capacity, 3000u);
    EXPECT_EQ(ring_.read_pos - (ring_.half_taps - 1), 3000.0);
    // Every further frame pushed without a pull drops one more.
    push_constant(1000, 20000);
    EXPECT_EQ(stats_of(ring_).overflow_drops, 4000u);
    const std::vector<int16_t> out = pull(400);
    for (int16_t v : out)
        ASSERT_GE(v, 0) << "a dropped frame was heard";
    for (int n = 143; n < 400; ++n)
        ASSERT_EQ(out[2 * n], 20000) << n;
}

TEST_F(AudioRingTest, OverflowWhilePlayingNeverOverwritesTheFilterHistory)
{
    init(defaults_with([](rab_config &c) { c.kp = 0.0; })); // one input frame per output frame
    const int capacity = static_cast<int>(ring_.capacity);
    push_constant(capacity, 12000);
    pull(200);
    // Room for 200 frames; each of the other 1,800 drops the oldest frame.
    push_constant(2000, -12000);
    EXPECT_EQ(stats_of(ring_).overflow_drops, 1800u);
    // The next frames are read from, and filtered over, older frames only.
    for (int16_t v : pull(100))
        ASSERT_EQ(v, 12000);
}

TEST_F(AudioRingTest, UnderrunRepeatsTheLastFrameFadingToSilenceUntilTheTargetIsBack)
{
    const rab_config c = defaults_with([](rab_config &k) { k.kp = 0.0; });
    init(c);
    const int start = frames_to_start(c);
    push_constant(start, 16000);
    pull(200);
    // Output frames the queued input still yields before the filter's
    // look-ahead passes the newest frame.
    const int left = start - ring_.half_taps - (200 + ring_.half_taps - 1);
    const std::vector<int16_t> out = pull(left + 500);
    for (int n = 0; n < left; ++n)
        ASSERT_EQ(out[2 * n], 16000) << n;
    EXPECT_EQ(stats_of(ring_).underruns, 1u);
    EXPECT_EQ(ring_.playing, 0);
    // The last frame again, falling by 1/144 per frame, silent within 3 ms.
    EXPECT_EQ(out[2 * left], 15889);
    for (int n = left + 1; n < left + 500; ++n)
        ASSERT_LE(out[2 * n], out[2 * (n - 1)]) << n;
    EXPECT_EQ(out[2 * (left + 143)], 0);

    // Short of the target: still silent, no further underrun.
    push_constant(start - 100, 16000);
    for (int16_t v : pull(1024))
        ASSERT_EQ(v, 0);
    EXPECT_EQ(stats_of(ring_).underruns, 1u);
    // Back at the target: playback restarts with its fade-in.
    push_constant(100, 16000);
    const std::vector<int16_t> again = pull(300);
    EXPECT_EQ(again[0], 111);
    EXPECT_EQ(again[2 * 299], 16000);
    EXPECT_EQ(stats_of(ring_).underruns, 1u);
}

// ---- The controller ----

struct ClockTrace {
    std::vector<double> adjust, integral, fill_ms;
    double pull_ms = 0.0;
};

// Runs two synthetic clocks for `seconds`: the SPU delivers a 60 Hz video
// frame's worth of input, in_rate x (1 + drift) / 60 frames, every 1/60 s;
// the device pulls 1,024 frames every 1,024 / out_rate s. Events are taken
// in time order. Records the controller after each pull.
ClockTrace run_clocks(rab_ring &r, double drift, double seconds)
{
    constexpr int kPull = 1024;
    const rab_config &c = r.config;
    const double per_push = c.in_rate * (1.0 + drift) / 60.0;
    std::vector<int16_t> in, out(kPull * c.channels);
    ClockTrace trace;
    trace.pull_ms = kPull * 1000.0 / c.out_rate;
    uint64_t pushes = 0, pulls = 0, produced = 0;
    while (true) {
        const double push_at = pushes / 60.0;
        const double pull_at = pulls * kPull / c.out_rate;
        if (std::min(push_at, pull_at) >= seconds)
            break;
        if (push_at <= pull_at) {
            const uint64_t total = static_cast<uint64_t>((pushes + 1) * per_push);
            in.resize((total - produced) * c.channels);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = static_cast<int16_t>(8000.0 * std::sin(2 * kPi * 440.0 * (produced + i / c.channels) / c.in_rate));
            rab_push(&r, in.data(), static_cast<int>(total - produced));
            produced = total;
            ++pushes;
        } else {
            rab_pull(&r, out.data(), kPull);
            ++pulls;
            const rab_stats s = stats_of(r);
            trace.adjust.push_back(s.adjust);
            trace.integral.push_back(r.integral);
            trace.fill_ms.push_back(s.fill_ms);
        }
    }
    return trace;
}

double mean_of_last(const std::vector<double> &v, size_t n)
{
    n = std::min(n, v.size());
    double sum = 0.0;
    for (size_t i = v.size() - n; i < v.size(); ++i)
        sum += v[i];
    return sum / n;
}

TEST_F(AudioRingTest, CorrectionFollowsClockDriftWithinItsBounds)
{
    struct Case {
        double drift;
        bool overflows, underruns;
    } cases[] = {
        {+0.003, false, false},
        {-0.003, false, false},
        {0.0, false, false},
        // Beyond what the correction may make up: it reaches its bound and
        // the ring overflows or runs dry.
        {+0.01, true, false},
        {-0.01, false, true},
    };
    for (const Case &k : cases) {
        init(startup_config());
        const ClockTrace t = run_clocks(ring_, k.drift, 90.0);
        ASSERT_GT(t.adjust.size(), 4000u);
        const double max_move = 0.0075 * t.pull_ms / 1000.0;
        double previous = 0.0;
        for (size_t i = 0; i < t.adjust.size(); ++i) {
            ASSERT_LE(std::fabs(t.adjust[i]), 0.005) << k.drift << " at pull " << i;
            ASSERT_LE(std::fabs(t.adjust[i] - previous), max_move * (1 + 1e-9)) << k.drift << " at pull " << i;
            previous = t.adjust[i];
        }
        const rab_stats s = stats_of(ring_);
        EXPECT_EQ(s.overflow_drops > 0, k.overflows) << k.drift;
        EXPECT_EQ(s.underruns > 0, k.underruns) << k.drift;
        for (double i : t.integral)
            ASSERT_EQ(i, 0.0) << "ki 0: purely proportional";
        if (k.overflows || k.underruns) {
            const auto [low, high] = std::minmax_element(t.adjust.begin(), t.adjust.end());
            EXPECT_EQ(k.overflows ? *high : *low, std::copysign(0.005, k.drift));
        } else {
            // Settled over the last 20 s: the correction makes up the drift,
            // and, proportional only, the fill sits off the target by
            // drift / kp of it: 180 x (1 + drift / 0.02) ms.
            EXPECT_NEAR(mean_of_last(t.adjust, 900), k.drift, 0.0002) << k.drift;
            EXPECT_NEAR(mean_of_last(t.fill_ms, 900), 180.0 * (1.0 + k.drift / 0.02), 2.0) << k.drift;
        }
    }
}

TEST_F(AudioRingTest, IntegralTermBringsTheFillBackToTheTarget)
{
    for (double drift : {+0.003, -0.003}) {
        init(startup_config([](rab_config &c) { c.ki = 0.002; }));
        const ClockTrace t = run_clocks(ring_, drift, 300.0);
        for (double i : t.integral)
            ASSERT_LE(std::fabs(i), 0.005);
        EXPECT_NEAR(t.integral.back(), drift, 0.0003);
        EXPECT_NEAR(mean_of_last(t.fill_ms, 1400), 180.0, 2.0) << drift;
        EXPECT_EQ(stats_of(ring_).underruns, 0u);
        EXPECT_EQ(stats_of(ring_).overflow_drops, 0u);
    }
}

TEST_F(AudioRingTest, AntiWindupHoldsTheIntegralWhileTheCorrectionIsPinned)
{
    // A producer 2 % fast pins the correction at +0.005 and the fill near
    // the ring's bound; the integral stops short of its own bound and holds.
    init(startup_config([](rab_config &c) { c.ki = 0.5; }));
    const ClockTrace t = run_clocks(ring_, 0.02, 30.0);
    EXPECT_EQ(t.adjust.back(), 0.005);
    EXPECT_GT(stats_of(ring_).overflow_drops, 0u);
    const double held = t.integral.back();
    EXPECT_GT(held, 0.0);
    EXPECT_LT(held, 0.005);
    for (size_t i = t.integral.size() - 470; i < t.integral.size(); ++i)
        ASSERT_EQ(t.integral[i], held) << "the last 10 s";
}

// The controller only: a ring at 10 kHz in and out, so that a frame is
// 0.1 ms and a 10-frame pull is a 1 ms step; the target is 180 ms.
TEST_F(AudioRingTest, ErrorCountsOnlyOutsideTheDeadband)
{
    struct Case {
        int frames_off; // fill - target, in 0.1 ms frames
        double error;
    } cases[] = {
        {0, 0.0}, {9, 0.0}, {-9, 0.0}, {10, 1.0 / 180.0}, {-10, -1.0 / 180.0}, {300, 30.0 / 180.0},
    };
    for (const Case &k : cases) {
        init(defaults_with([](rab_config &c) { c.in_rate = c.out_rate = 10000.0; }));
        push_constant(1800 + ring_.half_taps - 1 + k.frames_off, 0);
        pull(10);
        EXPECT_DOUBLE_EQ(ring_.filtered_error, k.error * 1.0 / 76.0) << k.frames_off;
        EXPECT_DOUBLE_EQ(ring_.adjust, std::clamp(0.02 * ring_.filtered_error, -0.0000075, 0.0000075));
    }
}

TEST_F(AudioRingTest, FilteredErrorDecaysInsideTheDeadband)
{
    init(defaults_with([](rab_config &c) { c.in_rate = c.out_rate = 10000.0; }));
    push_constant(1800 + ring_.half_taps - 1, 0);
    ring_.filtered_error = 0.2;
    for (int i = 0; i < 2000; ++i) {
        // Keep the fill at the target: put back what the pull consumed.
        const double before_fe = ring_.filtered_error;
        const uint64_t before = static_cast<uint64_t>(ring_.read_pos);
        pull(10);
        ASSERT_NEAR(ring_.filtered_error, before_fe * 75.0 / 76.0, 1e-15) << i;
        ASSERT_LE(std::fabs(ring_.adjust), 0.005);
        push_constant(static_cast<int>(static_cast<uint64_t>(ring_.read_pos) - before), 0);
        ASSERT_NEAR(rab_fill_ms(&ring_), 180.0, 0.5);
    }
    EXPECT_LT(ring_.filtered_error, 1e-6);
}

// ---- Resume after a stalled device ----

TEST_F(AudioRingTest, ResumeCrossFadesFromTheNewestFrameWhileInputRemains)
{
    const rab_config c = startup_config([](rab_config &k) { k.kp = 0.0; k.ki = 0.01; });
    init(c);
    const int start = frames_to_start(c);
    push_constant(start - 1, 4000);
    push(std::vector<int16_t>{2000, -2000});
    pull(500);
    ring_.filtered_error = 0.3, ring_.integral = 0.002, ring_.adjust = 0.004;
    EXPECT_EQ(rab_resume_after_sink(&ring_), 44100.0 / 48000.0);
    EXPECT_EQ(ring_.step, 44100.0 / 48000.0);
    EXPECT_EQ(ring_.filtered_error, 0.0);
    EXPECT_EQ(ring_.integral, 0.0);
    EXPECT_EQ(ring_.adjust, 0.0);
    EXPECT_EQ(ring_.playing, 1);
    EXPECT_EQ(ring_.crossfade_len, 132); // 3 ms of 44.1 kHz input
    EXPECT_EQ(ring_.held_frame[0], 2000.0f / 32768.0f);
    EXPECT_EQ(ring_.held_frame[1], -2000.0f / 32768.0f);

    const uint64_t first = ring_.write_pos;
    push(std::vector<int16_t>(2 * 140, 10000));
    const float held = 2000.0f / 32768.0f, target = 10000.0f / 32768.0f;
    for (int n = 0; n < 132; ++n)
        ASSERT_NEAR(stored(first + n, 0), held + (target - held) * (n / 132.0), 1e-7) << n;
    EXPECT_EQ(stored(first, 0), held);
    EXPECT_EQ(stored(first, 1), -held);
    for (int n = 132; n < 140; ++n)
        ASSERT_EQ(stored(first + n, 0), target) << n;
    EXPECT_EQ(ring_.crossfade_left, 0);
}

TEST_F(AudioRingTest, ResumeWithoutInputWaitsForTheTarget)
{
    // Pulled up to, or one frame short of, the filter's look-ahead reaching
    // the newest frame; and a ring that never played.
    struct Case {
        int short_of_dry; // output frames left unpulled; -1: no pull at all
        bool keeps_playing;
    } cases[] = {{-1, false}, {0, false}, {1, true}};
    for (const Case &k : cases) {
        const rab_config c = defaults_with([](rab_config &x) { x.kp = 0.0; });
        init(c);
        const int start = frames_to_start(c);
        push_constant(start, 3000);
        if (k.short_of_dry >= 0)
            pull(start - 2 * ring_.half_taps + 1 - k.short_of_dry);
        EXPECT_EQ(ring_.playing, k.short_of_dry >= 0 ? 1 : 0);
        EXPECT_EQ(rab_resume_after_sink(&ring_), 1.0);
        EXPECT_EQ(ring_.playing, k.keeps_playing ? 1 : 0) << k.short_of_dry;
        EXPECT_EQ(ring_.crossfade_left, k.keeps_playing ? 144 : 0) << k.short_of_dry;
        EXPECT_EQ(stats_of(ring_).underruns, 0u);
    }
}

// ---- Fidelity ----

// Signal-to-noise ratio in dB of `y` against its best fit by a sine of
// angular frequency `w` per sample plus an offset; `y` spans whole periods,
// where the sine, the cosine and the offset are orthogonal.
double sine_snr_db(const std::vector<double> &y, double w)
{
    const size_t n = y.size();
    double s = 0.0, co = 0.0, dc = 0.0;
    for (size_t i = 0; i < n; ++i) {
        s += y[i] * std::sin(w * i);
        co += y[i] * std::cos(w * i);
        dc += y[i];
    }
    s *= 2.0 / n, co *= 2.0 / n, dc /= n;
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double fit = s * std::sin(w * i) + co * std::cos(w * i);
        signal += fit * fit;
        noise += (y[i] - fit - dc) * (y[i] - fit - dc);
    }
    return 10.0 * std::log10(signal / noise);
}

TEST_F(AudioRingTest, SineSurvivesResamplingFrom44100To48000)
{
    // The controller held still (kp 0), so that the step is exactly
    // 44,100 / 48,000 and the tones keep their frequencies: 1 kHz on the
    // left, 5 kHz on the right, at half of full scale.
    init(startup_config([](rab_config &c) { c.kp = 0.0; }));
    std::vector<int16_t> in(2 * 9000);
    for (int i = 0; i < 9000; ++i) {
        in[2 * i] = static_cast<int16_t>(std::lrint(16384.0 * std::sin(2 * kPi * 1000.0 * i / 44100.0)));
        in[2 * i + 1] = static_cast<int16_t>(std::lrint(16384.0 * std::sin(2 * kPi * 5000.0 * i / 44100.0 + 0.3)));
    }
    push(in);
    std::vector<int16_t> out;
    for (int i = 0; i < 6; ++i) {
        const std::vector<int16_t> chunk = pull(1024);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ(stats_of(ring_).underruns, 0u);
    // 4,800 frames after the fade-in: 100 periods of 1 kHz and 500 of 5 kHz.
    std::vector<double> left, right;
    for (int n = 500; n < 5300; ++n) {
        left.push_back(out[2 * n]);
        right.push_back(out[2 * n + 1]);
    }
    const double snr_1k = sine_snr_db(left, 2 * kPi * 1000.0 / 48000.0);
    const double snr_5k = sine_snr_db(right, 2 * kPi * 5000.0 / 48000.0);
    // Measured: 80.9 dB at 1 kHz, 67.6 dB at 5 kHz. The 512-phase table's
    // rounding of the read position dominates, so the noise grows with the
    // tone's frequency.
    EXPECT_GT(snr_1k, 80.0);
    EXPECT_GT(snr_5k, 67.0);
}

// ---- Statistics ----

TEST_F(AudioRingTest, StatisticsAreReadableWhileTheRingRuns)
{
    init(startup_config());
    std::mutex lock; // the audio stream's lock, which the reader does not take
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0};
    std::thread reader([&] {
        rab_stats last{};
        while (!done.load()) {
            rab_stats s;
            rab_get_stats(&ring_, &s);
            EXPECT_GE(s.pushed, last.pushed);
            EXPECT_GE(s.pulled, last.pulled);
            EXPECT_LE(std::fabs(s.adjust), 0.005);
            last = s;
            reads.fetch_add(1);
        }
    });
    std::vector<int16_t> frames = constant_frames(735, 2, 1000), out(2 * 1024);
    for (int i = 0; i < 600; ++i) {
        std::lock_guard<std::mutex> hold(lock);
        rab_push(&ring_, frames.data(), 735);
        if (i % 4 != 3)
            rab_pull(&ring_, out.data(), 1024);
    }
    while (reads.load() < 10)
        std::this_thread::yield();
    done = true;
    reader.join();
    const rab_stats s = stats_of(ring_);
    EXPECT_EQ(s.pushed, 600u * 735u);
    EXPECT_EQ(s.pulled, 450u * 1024u);
    EXPECT_DOUBLE_EQ(s.adjust, ring_.adjust);

    rab_stats zero;
    rab_get_stats(nullptr, &zero);
    EXPECT_EQ(zero.pushed, 0u);
    rab_get_stats(&ring_, nullptr);
}

} // namespace
