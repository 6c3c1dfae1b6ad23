// Host audio output with SDL's dummy audio driver: the device opened and
// closed, the pump between the SPU's output ring and the device (its cap
// and drops, sink mode, fade-in, volume, resynchronisation, the legacy
// backlog), the device callback, the gate and the audio sync settings.
#include "audio_ring_probe.h"
#include "scoped_env.h"
#include "core/time/cycles.h"
#include "devices/spu/spu_internal.h"
#include "host/audio/audio_output.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using audio_probe::pushed;
using audio_probe::ring_left;
using audio_probe::spu_constant;

using test_support::ScopedEnv;

// The output is 44,100 stereo frames a second of 4 bytes each, so 176,400 bytes a second; 200 ms
// of that is 35,280 bytes, or 8,820 frames.
constexpr uint32_t kLegacyBacklog = 35280;

// The audio state under test is global to the process, so SetUp puts back what the tests read and
// TearDown stops the device. A test that touches another global has to reset it here as well, or
// its result will depend on the order of the tests.
class AudioOutput : public ::testing::Test {
protected:
    // A member, so that the variable is set before SetUp runs: SDL reads it when the audio
    // subsystem starts.
    ScopedEnv env_{"SDL_AUDIODRIVER", "dummy"};

    void SetUp() override
    {
        // Cleared before any start-up, since a value inherited from the shell would switch each
        // test to the legacy path. LegacyAudio sets it again after this.
        env_.set("VELMORANT_AUDIO_LEGACY", nullptr);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        spu_init();
        spu_catch_up(); // the mixer's clock starts here: no guest time passes
        audio_trace_init();
        sdl_audio_fadein_left = 0;
        s_audio_gate = 0;
        g_audio_cycle_resync = g_audio_unmute_resync = 0;
        // Several tests compare these counters with absolute numbers, such as 5,000 sunk frames,
        // so they have to start from 0.
        g_turbo_audio_sink_frames = g_legacy_underruns = audio_stream_clears = 0;
    }

    void TearDown() override
    {
        // The device is closed while SDL's audio subsystem is still up; the quit comes last.
        psx_audio_stop();
        psx_audio_set_volume_source(nullptr);
        s_audio_gate = 0;
        spu_init();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // The device opened as start-up opens it, then paused, so that nothing
    // drains it while a test looks.
    static void open_paused()
    {
        // The second argument is the ring's target fill in milliseconds. A failed assertion below
        // returns from this helper only, and the calling test carries on.
        psx_audio_start(true, 180);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }

    // n frames in the SPU's output ring: left counts up from `first`, right
    // is its negation.
    static void spu_frames(uint32_t n, int32_t first = 1)
    {
        // Left and right alternate, which is the layout the cast to pairs relies on. With `first`
        // at 1 a left sample is also its frame's ordinal, so a test can tell which frames
        // survived; first + n - 1 must stay within 32,767 for that.
        std::vector<int16_t> f(2 * size_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            f[2 * i] = static_cast<int16_t>(first + int32_t(i));
            f[2 * i + 1] = static_cast<int16_t>(-(first + int32_t(i)));
        }
        spu_output_push(reinterpret_cast<const int16_t(*)[2]>(f.data()), n);
    }

    // Counts the recorded events of one kind. `last_a` receives the `a` of the last match and is
    // left alone when there is none, so callers set it to 0 first.
    static uint64_t trace_events(int kind, uint32_t *last_a = nullptr)
    {
        std::vector<AudioTraceEvent> e(static_cast<size_t>(audio_trace_events_total()));
        // Trimmed to the number of events actually copied, so that no blank entries are counted.
        e.resize(audio_trace_events_get(e.data(), uint32_t(e.size())));
        uint64_t n = 0;
        for (const AudioTraceEvent &x : e)
            if (x.kind == kind) {
                ++n;
                if (last_a)
                    *last_a = x.a;
            }
        return n;
    }
};

// ---- The device ----
TEST_F(AudioOutput, OpenGrantsTheRequestAndRefusesASecondDevice)
{
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    PsxSdlAudioSpec request{44100, 0x8010, 2, 1024, sdl_drc_callback, &request};
    PsxSdlAudioSpec granted;
    // Filled with a nonzero pattern so that the null callback and userdata below prove the open
    // wrote those fields, rather than finding them zero already.
    std::memset(&granted, 0xEE, sizeof granted);
    const uint32_t device = psx_sdl_audio_open(&request, &granted);
    ASSERT_NE(device, 0u) << SDL_GetError();
    EXPECT_EQ(granted.freq, 44100);
    EXPECT_EQ(granted.format, 0x8010u);
    EXPECT_EQ(granted.channels, 2u);
    EXPECT_EQ(granted.samples, 1024u);
    EXPECT_EQ(granted.callback, nullptr);
    EXPECT_EQ(granted.userdata, nullptr);

    EXPECT_EQ(psx_sdl_audio_open(&request, nullptr), 0u) << "one device at a time";
    EXPECT_EQ(psx_sdl_audio_resume(device), 0) << "the first one is still open";
    // After the close the old id is refused: resume and queue return -1, and the queued size reads
    // 0.
    psx_sdl_audio_close();
    EXPECT_EQ(psx_sdl_audio_resume(device), -1);
    EXPECT_EQ(psx_sdl_audio_queue(device, &request, 4), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(device), 0u);
}

TEST_F(AudioOutput, StartUpBuildsTheRingForTheDevicesRate)
{
    // 120 rather than the 180 used elsewhere, so that the checks show the argument reaching the
    // ring's configuration.
    psx_audio_start(true, 120);
    ASSERT_NE(sdl_audio_device, 0u);
    ASSERT_TRUE(s_drc_ready);
    EXPECT_EQ(g_audio_host_rate, 44100);
    EXPECT_EQ(s_drc.config.target_ms, 120.0);
    EXPECT_EQ(s_drc.config.out_rate, 44100.0);
    EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 44100u);
    double fill, target, correction;
    uint64_t underruns, drops;
    int legacy, rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &drops, &correction, &legacy, &rate), 1);
    EXPECT_EQ(target, 120.0);
    EXPECT_EQ(legacy, 0);
    EXPECT_EQ(rate, 44100);
    psx_audio_stop();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_FALSE(s_drc_ready);
    EXPECT_EQ(psx_audio_out_stats(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(AudioOutput, LegacySwitch)
{
    struct Case {
        const char *value;
        bool legacy;
    };
    // Neither mere presence nor a numeric parse would pass: "00" is off like "0", while "yes" is
    // on.
    for (const Case &c : {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"00", false},
                          Case{"1", true}, Case{"yes", true}}) {
        ScopedEnv env("VELMORANT_AUDIO_LEGACY", c.value);
        EXPECT_EQ(audio_legacy_mode(), c.legacy) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(AudioOutput, CallbackIsSilentWithoutARing)
{
    uint8_t buffer[64];
    // Nonzero beforehand, so a callback that returned without writing would fail. No device was
    // started, so there is no ring to pull from.
    std::memset(buffer, 0xAA, sizeof buffer);
    sdl_drc_callback(nullptr, buffer, sizeof buffer);
    EXPECT_EQ(std::count(buffer, buffer + sizeof buffer, 0), 64);
}

// ---- The pump ----
TEST_F(AudioOutput, PumpDeliversTheNewest2048AndDropsTheRest)
{
    open_paused();
    spu_frames(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(pushed(), 2048u);
    EXPECT_EQ(spu_output_available(), 0u);
    // The newest frame has the value 5,000, so the one `back` frames earlier has 5,000 - back; the
    // oldest kept is 5,000 - 2,047 = 2,953.
    EXPECT_EQ(ring_left(0), 5000);
    EXPECT_EQ(ring_left(2047), 2953) << "the 2,952 oldest were dropped";
    EXPECT_EQ(g_turbo_audio_sink_frames, 0u) << "not sinking: the surplus is no sink count";
    uint32_t frames = 0;
    EXPECT_EQ(trace_events(AUDIO_EV_RENDER, &frames), 1u);
    EXPECT_EQ(frames, 2048u);
}

TEST_F(AudioOutput, SinkModeTakesEverythingAndDeliversNothing)
{
    open_paused();
    spu_frames(5000);
    sdl_audio_pump(true);
    EXPECT_EQ(pushed(), 0u);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_turbo_audio_sink_frames, 5000u);
    uint32_t frames = 0;
    // The event carries the capped block of 2,048 frames, while the counter above takes in all
    // 5,000.
    EXPECT_EQ(trace_events(AUDIO_EV_SINK_DROP, &frames), 1u);
    EXPECT_EQ(frames, 2048u);
}

TEST_F(AudioOutput, FadeInClimbsOver1764Frames)
{
    open_paused();
    // A frame's gain is (1,764 - frames left) / 1,764 and the product is truncated: 10,000 x 999 /
    // 1,764 = 5,663.3 gives 5,663. The count carries over from one pump to the next, so the second
    // block resumes at 1,000 / 1,764.
    sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
    spu_constant(1000, 10000);
    sdl_audio_pump(false);
    EXPECT_EQ(ring_left(999), 0) << "the gain starts at 0";
    EXPECT_EQ(ring_left(0), 5663) << "999 / 1764";
    EXPECT_EQ(sdl_audio_fadein_left, 764);
    spu_constant(1000, 10000);
    sdl_audio_pump(false);
    EXPECT_EQ(ring_left(999), 5668) << "1000 / 1764";
    // The second block has 764 fading frames; the last of them is frame 763 of 1,000, which lies
    // 999 - 763 = 236 back from the newest.
    EXPECT_EQ(ring_left(1000 - 764), 9994) << "1763 / 1764";
    for (uint64_t back = 0; back < 236; ++back)
        ASSERT_EQ(ring_left(back), 10000) << "the last 236 frames are untouched";
    EXPECT_EQ(sdl_audio_fadein_left, 0);
}

int half_volume()
{
    return 50;
}

TEST_F(AudioOutput, HostVolumeScalesTowardZero)
{
    open_paused();
    psx_audio_set_volume_source(half_volume);
    // Negative samples tell truncation from rounding down: at 50 percent -3 becomes -1.5 and then
    // -1, and -1 becomes 0, where an arithmetic shift would give -2 and -1.
    spu_frames(3, -3); // -3, -2, -1
    sdl_audio_pump(false);
    EXPECT_EQ(ring_left(2), -1);
    EXPECT_EQ(ring_left(1), -1);
    EXPECT_EQ(ring_left(0), 0);
}

TEST_F(AudioOutput, ResyncFlushesStaleOutput)
{
    open_paused();
    spu_frames(500);
    // The request is served once: this pump discards the 500 waiting frames, clears the flag and
    // raises the unmute flag, which the following pump clears while delivering normally.
    g_audio_cycle_resync = 1;
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(pushed(), 0u);
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1) << "the next pump re-bases its underrun count";
    spu_frames(10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_audio_unmute_resync, 0);
    EXPECT_EQ(pushed(), 10u);
}

TEST_F(AudioOutput, WithoutADeviceThePumpStillDrains)
{
    psx_audio_start(false, 180);
    EXPECT_EQ(sdl_audio_device, 0u);
    spu_frames(5000);
    sdl_audio_pump(false);
    EXPECT_EQ(spu_output_available(), 0u);
    spu_frames(10);
    s_audio_gate = 1;
    EXPECT_TRUE(spu_output_suppressed());
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 10u) << "gate 1: no pump";
    s_audio_gate = 2;
    EXPECT_FALSE(spu_output_suppressed());
    // The total of 10 below also shows that the 5,000 frames drained earlier without a device were
    // not counted as sunk.
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_turbo_audio_sink_frames, 10u) << "gate 2: the sink";
}

TEST_F(AudioOutput, StartUpRunsOnePumpUnlessTheGateIsShut)
{
    spu_frames(100);
    s_audio_gate = 1;
    psx_audio_start(false, 180);
    EXPECT_EQ(spu_output_available(), 100u);
    s_audio_gate = 0;
    psx_audio_start(false, 180);
    EXPECT_EQ(spu_output_available(), 0u);
}

// ---- Legacy mode ----
class LegacyAudio : public AudioOutput {
protected:
    void SetUp() override
    {
        AudioOutput::SetUp();
        // Must follow the base SetUp, which clears the variable, and precede the opening, where
        // the mode is chosen.
        env_.set("VELMORANT_AUDIO_LEGACY", "1");
        open_paused();
        ASSERT_FALSE(s_drc_ready) << "legacy mode builds no ring";
    }

    // Leaves exactly n bytes of silence in the device's queue, past the pump, so these bytes do
    // not show in the host tap's total. The count holds only while the device is paused.
    static void queue_bytes(uint32_t n)
    {
        psx_sdl_audio_clear(sdl_audio_device);
        const std::vector<uint8_t> bytes(n, 0);
        ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, bytes.data(), n), 0);
    }
};

TEST_F(LegacyAudio, BacklogLimitIs200Milliseconds)
{
    struct Case {
        uint32_t queued;
        bool delivered;
    };
    // The limit is inclusive: at 35,280 bytes the block is still queued, adding 100 x 4 = 400
    // bytes; one byte more and it is discarded with one skip event.
    for (const Case &c : {Case{kLegacyBacklog, true}, Case{kLegacyBacklog + 1, false}}) {
        queue_bytes(c.queued);
        const uint64_t skips = trace_events(AUDIO_EV_SKIP);
        spu_frames(100);
        sdl_audio_pump(false);
        EXPECT_EQ(spu_output_available(), 0u) << c.queued;
        EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), c.queued + (c.delivered ? 400u : 0u)) << c.queued;
        EXPECT_EQ(trace_events(AUDIO_EV_SKIP) - skips, c.delivered ? 0u : 1u) << c.queued;
    }
    // Only the first case's 100 frames reached the tap; the skipped block did not.
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 100u);
}

TEST_F(LegacyAudio, AnEmptyQueueAfterAudioIsAnUnderrun)
{
    spu_frames(10);
    sdl_audio_pump(false); // audio was queued once
    const uint64_t before = g_legacy_underruns;
    // Stands in for a device that has played everything. The earlier pump is needed first, because
    // an empty queue counts as an underrun only once audio has been queued.
    psx_sdl_audio_clear(sdl_audio_device);
    spu_frames(10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_legacy_underruns, before + 1);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 40u) << "and the block is delivered";
    spu_frames(10);
    sdl_audio_pump(false);
    EXPECT_EQ(g_legacy_underruns, before + 1) << "a queue that holds audio is no underrun";
    double fill;
    int legacy;
    uint64_t underruns;
    EXPECT_EQ(psx_audio_out_stats(&fill, nullptr, &underruns, nullptr, nullptr, &legacy, nullptr), 1);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(underruns, before + 1);
    // Two blocks of 10 frames are queued, 80 bytes, at 176.4 bytes per millisecond: about 0.45 ms.
    EXPECT_NEAR(fill, 80 / 176.4, 1e-9);
}

TEST_F(LegacyAudio, ResyncClearsTheQueue)
{
    queue_bytes(4000);
    spu_frames(10);
    g_audio_cycle_resync = 1;
    sdl_audio_pump(false);
    EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0u);
    // Only the pump's clear is counted; the direct one in queue_bytes leaves this counter alone.
    EXPECT_EQ(audio_stream_clears, 1u);
    EXPECT_EQ(spu_output_available(), 0u);
}

// ---- Audio sync settings ----
TEST(AudioSync, TargetsAreMultiplesOfFiveFrom20To180)
{
    psx_audio_sync_set_enabled(1);
    // The argument is a fallback for the disabled state, so the default of 70 wins over it here.
    EXPECT_EQ(psx_audio_sync_target(180), 70);
    EXPECT_EQ(psx_audio_sync_set_target(25), 1);
    // 22 is no multiple of five and the others lie outside the range. A refusal keeps the earlier
    // target, still 25 below.
    for (unsigned refused : {22u, 15u, 185u, 0u})
        EXPECT_EQ(psx_audio_sync_set_target(refused), 0) << refused;
    EXPECT_EQ(psx_audio_sync_target(180), 25);
    EXPECT_EQ(psx_audio_sync_set_target(180), 1);
    EXPECT_EQ(psx_audio_sync_set_target(20), 1);

    // A nonzero value is stored as a flag: 5 reads back as 1.
    EXPECT_EQ(psx_audio_sync_set_diagnostics(5), 1);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 1);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_enabled(), 0);
    EXPECT_EQ(psx_audio_sync_target(180), 180) << "the fallback while disabled";
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0);
    psx_audio_sync_set_enabled(1);
    EXPECT_EQ(psx_audio_sync_target(180), 70) << "disabling reset the target";
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0) << "and the diagnostics";

    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_set_diagnostics(1), 1);
    EXPECT_EQ(psx_audio_sync_diagnostics(), 0) << "0 while disabled";
    // These settings outlive the test; disabling puts the target and diagnostics back to their
    // defaults for whatever runs next.
    psx_audio_sync_set_enabled(0);
}

} // namespace
