// The per-vblank audio hand-off with SDL's dummy audio driver: the turbo
// sink's choices, the mute road of a skipped movie (fade-out, hangover,
// fade-in), the end of a sink, the catch-up decision and the road without a
// device.
#include "audio_ring_probe.h"
#include "scoped_env.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu_internal.h"
#include "host/audio/audio_handoff.h"
#include "host/audio/audio_output.h"
#include "host/common/host_settings.h"
#include "present/vblank_presenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using audio_probe::pushed;
using audio_probe::ring_left;
using audio_probe::spu_constant;

using test_support::ScopedEnv;

class AudioHandoff : public ::testing::Test {
protected:
    // As a member it is set before SetUp runs, so SDL already sees the dummy driver when its audio
    // subsystem starts.
    ScopedEnv env_{"SDL_AUDIODRIVER", "dummy"};

    void SetUp() override
    {
        env_.set("VELMORANT_AUDIO_LEGACY", nullptr);
        present_configure(PresentSettings{}); // the default fast-forward speed
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
        spu_init();
        spu_catch_up();
        audio_trace_init();
        psx_audio_handoff_reset_state();
        // These globals outlive a test, so each is put back here; a leftover gate or fade-in would
        // change the next test's counts.
        sdl_audio_fadein_left = 0;
        s_audio_gate = 0;
        g_audio_unmute_resync = 0;
        psx_audio_sync_set_enabled(0);
    }

    void TearDown() override
    {
        // The device is stopped before the SDL subsystem that owns it is shut down.
        psx_audio_stop();
        psx_audio_handoff_reset_state();
        s_audio_gate = 0;
        psx_audio_sync_set_enabled(0);
        spu_init();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Opens the device and pauses it at once, so that playback does not drain the ring while a
    // test counts pushed frames and reads samples back.
    static void open_paused()
    {
        psx_audio_start(true, 180);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        ASSERT_TRUE(s_drc_ready);
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }
};

TEST(AudioTurboSink, Choices)
{
    struct Case {
        bool sync, boot, ff;
        double speed;
        bool setting, turbo, sink;
    };
    // With sync on, fast-forward sinks unless its speed is exactly 1.0, and booting always sinks.
    // With sync off, only a turbo load together with the setting does, so the row with boot and
    // fast-forward at 1.1 gives false.
    const Case cases[] = {
        {true, false, true, 1.0, false, false, false},  {true, false, true, 1.1, false, false, true},
        {true, false, true, -1.0, false, false, true},  {true, true, false, 1.0, false, false, true},
        {true, false, false, 1.0, true, true, true},    {true, false, false, 1.0, false, true, false},
        {false, true, true, 1.1, false, false, false},  {false, false, false, 1.0, true, true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(audio_turbo_sink(c.sync, c.boot, c.ff, c.speed, c.setting, c.turbo), c.sink)
            << c.sync << c.boot << c.ff << " " << c.speed << " " << c.setting << c.turbo;
}

TEST(AudioFade, GainsFallLinearlyToSilence)
{
    EXPECT_FLOAT_EQ(audio_fade_out_gain(1.0f, 0, 4), 1.0f);
    EXPECT_FLOAT_EQ(audio_fade_out_gain(1.0f, 1, 4), 0.75f);
    // The gain is start * (1 - i / n): 0.5 * (1 - 3/4) = 0.125.
    EXPECT_FLOAT_EQ(audio_fade_out_gain(0.5f, 3, 4), 0.125f);
}

TEST(AudioCatchUpDecision, ArmsOnANewUnderrunWhileAPeriodLate)
{
    const uint64_t period = 16;
    struct Step {
        uint64_t now, deadline, underruns;
        bool allowed, reset, armed;
    };
    // The rows run in order on one state, each building on the previous underrun count. Row three
    // is 20 late against a period of 16 and the count rises from 1 to 2, so it arms; row two is
    // only 10 late.
    const Step steps[] = {
        {100, 100, 0, true, false, false}, // on time
        {110, 100, 1, true, false, false}, // an underrun, but less than a period late
        {120, 100, 2, true, false, true},  // an underrun a period late: armed
        {140, 100, 2, true, false, true},  // no new underrun: stays armed
        {90, 100, 2, true, false, false},  // ahead of the pacer: disarmed
        {130, 100, 3, true, true, false},  // a reset reason
        {130, 100, 4, false, false, false}, // not allowed
        {130, 100, 5, true, false, true},
        {130, 100, 1, true, false, false}, // the count went down
        {130, 0, 9, true, false, false},   // no deadline
    };
    AudioCatchUp state;
    for (const Step &s : steps) {
        const AudioCatchUpInput in{s.allowed, s.reset, s.now, s.deadline, period, s.underruns};
        EXPECT_EQ(audio_catch_up_update(state, in), s.armed) << s.now << " " << s.underruns;
        // The count is recorded even when catch-up is refused, so an underrun seen during that
        // time is not mistaken for a new one later.
        EXPECT_EQ(state.prev_underruns, s.underruns);
    }
}

TEST_F(AudioHandoff, AMovieSkipFadesOutThenStaysQuietForEightVblanksThenFadesIn)
{
    open_paused();
    spu_constant(100, 10000);
    const uint64_t before = pushed();
    psx_audio_vblank_handoff(0, 0, 1);
    EXPECT_EQ(pushed() - before, 100u) << "the frame's sound, faded out";
    // ring_left counts back from the newest frame, so index 99 is the first of the 100. Frame i
    // has gain 1 - i/100: frame 0 keeps 10000, frame 50 (index 49) has 5000 and frame 99 (index 0)
    // has 100.
    EXPECT_NEAR(ring_left(99), 10000, 2);
    EXPECT_NEAR(ring_left(49), 5000, 2);
    EXPECT_NEAR(ring_left(0), 100, 2);
    EXPECT_EQ(s_audio_gate, 1);

    spu_constant(50, 10000);
    psx_audio_vblank_handoff(0, 0, 1);
    EXPECT_EQ(pushed() - before, 100u) << "a second skipped vblank pops nothing";
    EXPECT_EQ(spu_output_available(), 50u);

    // The gate stays closed for eight normal vblanks after the skip, and the 50 waiting frames are
    // left untouched; the ninth call opens it.
    for (int i = 0; i < 8; ++i) {
        psx_audio_vblank_handoff(0, 0, 0);
        EXPECT_EQ(s_audio_gate, 1) << i;
        EXPECT_EQ(spu_output_available(), 50u) << "nothing is handled during the hangover";
    }
    psx_audio_vblank_handoff(0, 0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(g_audio_unmute_resync, 0) << "the pump served the resynchronisation";
    EXPECT_EQ(spu_output_available(), 0u) << "the pump ran";
    // The 50 frames that were waiting are the first to pass through the fade-in, leaving 1,714 of
    // it.
    EXPECT_EQ(sdl_audio_fadein_left, 1764 - 50) << "the fade-in runs over 1,764 frames";
}

TEST_F(AudioHandoff, TheFadeOutStartsFromAPendingFadeIn)
{
    open_paused();
    psx_audio_set_volume_source([] { return 50; });
    // 882 of 1,764 frames remaining means a gain of one half. With the volume at 50 percent the
    // first frame is 8000 * 0.5 * 0.5 = 2000, so the fade-out continues from the present level
    // without a jump.
    sdl_audio_fadein_left = 882; // half way into a fade-in
    spu_constant(10, 8000);
    psx_audio_vblank_handoff(0, 0, 1);
    EXPECT_NEAR(ring_left(9), 2000, 2) << "half the fade-in times half the volume";
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    // Removes the volume source so that it does not affect later tests.
    psx_audio_set_volume_source(nullptr);
}

TEST_F(AudioHandoff, ASinkThatEndsLetsTheRingResumeWithoutAFadeIn)
{
    open_paused();
    psx_audio_sync_set_enabled(1);
    spu_constant(40, 1000);
    const uint64_t before = pushed();
    psx_audio_vblank_handoff(1, 0, 0); // fast-forward at the default speed
    // Gate 2 marks a sink, as opposed to 1 for the muted movie skip.
    EXPECT_EQ(s_audio_gate, 2);
    EXPECT_EQ(g_turbo_audio_sink_active, 1);
    // The 40 frames were taken from the SPU but never reached the ring.
    EXPECT_EQ(pushed(), before) << "sunk";
    EXPECT_EQ(spu_output_available(), 0u);

    spu_constant(40, 1000);
    psx_audio_vblank_handoff(0, 0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    // Only the second batch of 40 is pushed; the sunk one is not made up for.
    EXPECT_EQ(pushed() - before, 40u);
}

TEST_F(AudioHandoff, WithoutAudioSyncASinkEndsWithAFadeIn)
{
    open_paused();
    g_turbo_audio_sink_enabled = 1;
    psx_audio_vblank_handoff(0, 1, 0); // a turbo load with the sink setting
    EXPECT_EQ(s_audio_gate, 2);
    // Clearing the setting restores the global for other tests before the normal vblank ends the
    // sink.
    g_turbo_audio_sink_enabled = 0;
    psx_audio_vblank_handoff(0, 0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    // No sound was queued in this test, so none of the fade-in has been used up yet.
    EXPECT_EQ(sdl_audio_fadein_left, 1764);
}

TEST_F(AudioHandoff, WithoutADeviceThePumpStillRuns)
{
    // open_paused() is not called here, so no device exists; the 30 frames must still be drained
    // from the SPU, or they would pile up.
    spu_constant(30, 500);
    psx_audio_vblank_handoff(0, 0, 0);
    EXPECT_EQ(s_audio_gate, 0);
    EXPECT_EQ(spu_output_available(), 0u);
}

} // namespace
