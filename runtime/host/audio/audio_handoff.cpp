// The per-vblank audio hand-off: the turbo and catch-up sinks, the mute road
// of a skipped movie with its fade-out, hangover and fade-in, and the gate
// the mid-frame pump follows.
#include "audio_handoff.h"

#include "audio_output.h"
#include "core/bios/bios_hle.h"
#include "core/time/video_timing.h"
#include "devices/spu/audio_trace.h"
#include "devices/spu/spu.h"
#include "host/common/host_settings.h"
#include "host/netplay/netplay.h"
#include "present/host_timing.h"
#include "present/present_cadence.h"
#include "present/vblank_presenter.h"

#include <algorithm>

// Decides at each vblank whether sound passes, is muted or is sunk, and leaves the verdict in
// s_audio_gate. psx_audio_vblank_handoff first works out the turbo and catch-up sinks, then lets a
// skipped movie override both, then sits out the hangover, and only then pumps. The catch-up
// decision reads g_turbo_audio_sink_active as the previous vblank left it, so it has to come
// before begin_sink or end_sink. Access to the ring s_drc goes through the device lock.
int32_t g_turbo_audio_sink_active = 0;

namespace {

// Each skipped vblank refills the count, so a short gap between skipped movies stays silent. After
// the last one, eight calls return muted and the ninth unmutes.
constexpr int32_t kHangoverVblanks = 8;
constexpr uint32_t kFadeOutFrames = static_cast<uint32_t>(SDL_AUDIO_FADE_FRAMES);
constexpr uint32_t kSinkMark = 2; // trace events of the sink carry 2 in b

enum Gate { kGatePass = 0, kGateMuted = 1, kGateSunk = 2 };

struct AudioHandoff {
    AudioCatchUp catch_up;
    bool muted = false;
    int32_t hangover = 0;
    // Marks the edges of a sink, so that trace events and the resume fade come once per sink and
    // not at every vblank.
    bool sink_was_active = false;
};

AudioHandoff s_handoff;

bool ring_in_use()
{
    return sdl_audio_device != 0 && s_drc_ready;
}

// The catch-up sink of this vblank: armed, and the ring holds at least its
// target.
bool catch_up_sink(bool turbo_sink, bool movie_skip)
{
    if (!ring_in_use()) {
        s_handoff.catch_up = AudioCatchUp{};
        return false;
    }
    // Underruns, fill and target are read under one lock so that they describe the same moment.
    psx_sdl_audio_lock(sdl_audio_device);
    rab_stats stats;
    rab_get_stats(&s_drc, &stats);
    const double fill_ms = rab_fill_ms(&s_drc);
    const double target_ms = s_drc.config.target_ms;
    psx_sdl_audio_unlock(sdl_audio_device);

    const double period_ms = g_frame_period_ms;
    AudioCatchUpInput in{};
    in.allowed = psx_audio_sync_enabled() && !psx_netplay_active() && !present_interpolation_owns_cadence() &&
                 period_ms > 0.0;
    // A running sink that catch-up did not arm belongs to turbo and resets it; its own sink must
    // not, or it would cancel itself after one vblank.
    in.reset_reason = turbo_sink || movie_skip || (g_turbo_audio_sink_active && !s_handoff.catch_up.armed);
    in.now = host_perf_counter();
    in.deadline = present_pacer_deadline();
    // Milliseconds to counter ticks: at 10,000,000 ticks a second, 20 ms is 200,000.
    in.period = period_ms > 0.0 ? static_cast<uint64_t>(static_cast<double>(host_perf_frequency()) * period_ms / 1000.0)
                                : 0;
    in.underruns = stats.underruns;
    const bool armed = audio_catch_up_update(s_handoff.catch_up, in);
    // Below the target the ring is left to refill, while the state stays armed for the next
    // vblank.
    return armed && target_ms > 0.0 && fill_ms >= target_ms;
}

// The frames the SPU made so far, faded out to silence and handed to the
// output, so that muting does not click.
void fade_out_and_mute()
{
    const float volume = static_cast<float>(psx_audio_volume()) / 100.0f;
    // Saved before it is cleared, because the fade-out has to start at the level an unfinished
    // fade-in had reached.
    const int32_t fade_in = sdl_audio_fadein_left;
    sdl_audio_fadein_left = 0;
    spu_catch_up();
    const uint32_t n = spu_output_pop(sdl_audio_buf, kFadeOutFrames);
    if (n > 0) {
        // With half the fade-in left and volume 80, the start gain is (1 - 0.5) * 0.8 = 0.4;
        // starting at full volume would jump.
        const float g0 = (1.0f - static_cast<float>(fade_in) / SDL_AUDIO_FADE_FRAMES) * volume;
        for (uint32_t i = 0; i < n; ++i) {
            const float gain = audio_fade_out_gain(g0, i, n);
            sdl_audio_buf[2 * i] = static_cast<int16_t>(static_cast<float>(sdl_audio_buf[2 * i]) * gain);
            sdl_audio_buf[2 * i + 1] = static_cast<int16_t>(static_cast<float>(sdl_audio_buf[2 * i + 1]) * gain);
        }
        audio_trace_event(AUDIO_EV_MUTE, n, 0);
        if (audio_legacy_mode()) {
            audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, static_cast<int32_t>(n));
            // The queue counts bytes, two channels of two bytes per frame, while rab_push below
            // counts frames.
            psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4);
        } else if (s_drc_ready) {
            psx_sdl_audio_lock(sdl_audio_device);
            rab_push(&s_drc, sdl_audio_buf, static_cast<int>(n));
            psx_sdl_audio_unlock(sdl_audio_device);
        }
    }
    // Set even when no frames were waiting, so that the fade is not tried again on each skipped
    // vblank.
    s_handoff.muted = true;
}

void unmute()
{
    s_handoff.muted = false;
    sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
    audio_trace_event(AUDIO_EV_UNMUTE, static_cast<uint32_t>(SDL_AUDIO_FADE_FRAMES), 0);
    g_audio_unmute_resync = 1;
}

void begin_sink()
{
    g_turbo_audio_sink_active = 1;
    if (!s_handoff.sink_was_active) {
        audio_trace_event(AUDIO_EV_MUTE, 0, kSinkMark);
        s_handoff.sink_was_active = true;
    }
    s_audio_gate = kGateSunk;
}

// Sound passes again. After a sink the ring resumes with a short
// cross-fade; the legacy queue fades in.
void end_sink()
{
    g_turbo_audio_sink_active = 0;
    if (s_handoff.sink_was_active) {
        s_handoff.sink_was_active = false;
        // The ring does its own cross-fade, so the fade-in counter is armed only on the other
        // road.
        if (psx_audio_sync_enabled() && ring_in_use() && !audio_legacy_mode()) {
            psx_sdl_audio_lock(sdl_audio_device);
            rab_resume_after_sink(&s_drc);
            psx_sdl_audio_unlock(sdl_audio_device);
        } else {
            sdl_audio_fadein_left = SDL_AUDIO_FADE_FRAMES;
        }
        audio_trace_event(AUDIO_EV_UNMUTE, static_cast<uint32_t>(sdl_audio_fadein_left), kSinkMark);
        g_audio_unmute_resync = 1;
    }
    s_audio_gate = kGatePass;
}

} // namespace

bool audio_catch_up_update(AudioCatchUp &state, const AudioCatchUpInput &in)
{
    const bool behind = in.deadline != 0 && in.now >= in.deadline;
    // A count lower than last time means the underrun counter was restarted, so the comparison is
    // void and catch-up disarms.
    if (!behind || in.period == 0 || !in.allowed || in.reset_reason || in.underruns < state.prev_underruns)
        state.armed = false;
    else if (in.underruns > state.prev_underruns && in.now - in.deadline >= in.period)
        state.armed = true;
    // Stored on every call, so underruns counted while catch-up was not allowed do not arm it
    // later.
    state.prev_underruns = in.underruns;
    return state.armed;
}

bool audio_turbo_sink(bool audio_sync, bool boot_turbo, bool fast_forward, double ff_multiplier, bool sink_setting,
                      bool turbo)
{
    const bool turbo_sink = sink_setting && turbo;
    if (!audio_sync)
        return turbo_sink;
    // Fast-forward at multiplier 1.0 runs at normal speed and keeps its sound.
    return boot_turbo || (fast_forward && ff_multiplier != 1.0) || turbo_sink;
}

float audio_fade_out_gain(float g0, uint32_t i, uint32_t n)
{
    // n must not be 0. With g0 = 0.8 and n = 4 the gains are 0.8, 0.6, 0.4 and 0.2: the last frame
    // is still one step above silence.
    return g0 + static_cast<float>(i) * (-g0 / static_cast<float>(n));
}

void psx_audio_vblank_handoff(int fast_forward, int turbo, int movie_skip)
{
    const bool turbo_sink =
        audio_turbo_sink(psx_audio_sync_enabled() != 0, psx_bios_hle_boot_turbo_active() != 0, fast_forward != 0,
                         manual_fast_forward_multiplier(), g_turbo_audio_sink_enabled != 0, turbo != 0);
    // Called ahead of the movie branch so that the underrun count is followed, and catch-up reset,
    // during a skip as well.
    const bool catch_up = catch_up_sink(turbo_sink, movie_skip != 0);
    audio_trace_note_frame(static_cast<uint32_t>(s_frame_count));
    if (movie_skip) {
        if (!s_handoff.muted)
            fade_out_and_mute();
        s_audio_gate = kGateMuted;
        s_handoff.hangover = kHangoverVblanks;
        return;
    }
    if (s_handoff.muted) {
        if (s_handoff.hangover > 0) {
            --s_handoff.hangover;
            // Returns without pumping; the gate still reads muted from the last skipped vblank.
            return;
        }
        // Falls through, so the fade-in begins with this same vblank's pump.
        unmute();
    }
    const bool sink = turbo_sink || catch_up;
    if (sink)
        begin_sink();
    else
        end_sink();
    sdl_audio_pump(sink);
}

void psx_audio_handoff_session_reset()
{
    // Only a pending fade-in is dropped; mute, hangover and catch-up state are left to
    // psx_audio_handoff_reset_state.
    sdl_audio_fadein_left = 0;
}

void psx_audio_handoff_reset_state()
{
    s_handoff = AudioHandoff{};
    g_turbo_audio_sink_active = 0;
}
