// The per-vblank audio hand-off: what happens to the sound the SPU made
// during the frame. It passes to the host output, is sunk (taken and
// discarded) while the guest runs faster than real time or catches up after
// falling behind, or is faded out and muted while a movie is skipped, with
// a quiet hangover and a fade-in afterwards. Main thread only; the ring's
// statistics are read and its input pushed under the audio device lock.
#pragma once
#include <stdint.h>

extern "C" {
// This vblank's audio was sunk.
extern int32_t g_turbo_audio_sink_active;
}

// The catch-up sink's memory between vblanks.
struct AudioCatchUp {
    uint64_t prev_underruns = 0;
    bool armed = false;
};

// What the catch-up decision of one vblank looks at.
struct AudioCatchUpInput {
    bool allowed;      // audio sync on, no netplay, the pacer owns the cadence
    bool reset_reason; // turbo sink, a movie skip, or a sink that catch-up did not start
    uint64_t now;      // performance counter
    uint64_t deadline; // the pacer's next deadline (0: none)
    uint64_t period;   // one frame period in counter ticks
    uint64_t underruns;
};

// Arms when a new underrun coincides with running at least one period
// behind the pacer; disarms once the guest is ahead again, or on a reset.
// Returns the armed state.
bool audio_catch_up_update(AudioCatchUp &state, const AudioCatchUpInput &in);

// The turbo sink: boot acceleration, fast-forward at a speed other than 1x
// (both only with audio sync on), or turbo loads with the sink setting.
bool audio_turbo_sink(bool audio_sync, bool boot_turbo, bool fast_forward, double ff_multiplier, bool sink_setting,
                      bool turbo);

// The gain of frame i of n when the output fades out from g0 to silence.
float audio_fade_out_gain(float g0, uint32_t i, uint32_t n);

// The hand-off of one vblank (the presenter's audio step).
void psx_audio_vblank_handoff(int fast_forward, int turbo, int movie_skip);
// A new session: no fade-in pending.
void psx_audio_handoff_session_reset();
// Forgets the mute, hangover, sink and catch-up state (tests).
void psx_audio_handoff_reset_state();
