// Host audio output: the SDL audio device, the pump from the SPU's output
// ring, the device callback and the audio sync settings.
#include "audio_output.h"

#include "core/base/psx_env.h"
#include "core/time/interrupts.h"
#include "devices/spu/spu.h"
#include "host/netplay/netplay.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

// Moves sound from the SPU to one SDL device, with state split between the main thread, which
// pumps, and SDL's audio thread, which runs the callback. A pump first decides whether output can
// take frames, brings the SPU up to date, then pops, scales and delivers them or drops them. By
// default they go through the shared ring s_drc, which the callback drains; in legacy mode they go
// straight to SDL's queue. Start-up builds the ring before the device is resumed, and shutdown
// closes the device before the ring is freed, so the callback does not meet a half-built or
// released ring.
uint32_t sdl_audio_device = 0;
rab_ring s_drc;
bool s_drc_ready = false;
int16_t sdl_audio_buf[SDL_AUDIO_BUF_FRAMES * 2];
int32_t sdl_audio_fadein_left = 0;
int32_t s_audio_gate = 0;
uint64_t g_legacy_underruns = 0;
uint64_t g_turbo_audio_sink_frames = 0;
int32_t g_audio_unmute_resync = 0;
int32_t g_audio_cycle_resync = 0;
// Counts only the clears made while serving a resynchronisation; the clear in psx_audio_stop is
// not included.
uint64_t audio_stream_clears = 0;
int32_t g_audio_host_rate = 0;
uint64_t audio_bridge_inits = 0;

namespace {

using AudioCallback = void (*)(void *, uint8_t *, int);

// One left and one right 16-bit sample.
constexpr uint32_t kFrameBytes = 4;
// A multiple of the frame size (4,096 frames), so splitting a large request does not cut a frame
// in two.
constexpr uint32_t kFeedChunkBytes = 16384;
constexpr uint32_t kLegacyBacklogBytes = 35280; // 200 ms at 44,100 Hz
// 44,100 frames of 4 bytes; turns a queued byte count into time, so 35,280 bytes read as 200 ms.
constexpr double kLegacyBytesPerSecond = 176400.0;

// The one device. The callback and its user data are published before the
// device opens and read by SDL's audio thread.
struct AudioStream {
    SDL_AudioDeviceID device;
    std::atomic<AudioCallback> callback{nullptr};
    std::atomic<void *> userdata{nullptr};
};

// The pump's own state.
struct AudioPump {
    bool had_audio;          // legacy mode queued something once
    uint64_t prev_underruns; // the ring's underruns last reported
    int (*volume)(void);     // the host volume, 0..100
};

// Settings kept here for the accessors further down; the pump and the callback do not read them.
struct AudioSync {
    int enabled = 0;
    int target = 70;
    int diagnostics = 0;
};

AudioStream s_stream;
AudioPump s_pump;
AudioSync s_sync;
PsxEnvSwitch s_legacy = PSX_ENV_SWITCH("VELMORANT_AUDIO_LEGACY", PSX_ENV_SET_NOT_ZERO);

// SDL's device callback: the stored callback fills SDL's buffer in chunks;
// whatever it does not reach (it was cleared on close) stays silent.
void SDLCALL feed(void *, Uint8 *stream, int length)
{
    for (int done = 0; done < length;) {
        // Loaded again for each chunk, so a callback cleared midway silences the rest of the
        // buffer.
        const AudioCallback callback = s_stream.callback.load(std::memory_order_acquire);
        if (!callback) {
            std::memset(stream + done, 0, size_t(length - done));
            return;
        }
        const int chunk = std::min<int>(length - done, kFeedChunkBytes);
        callback(s_stream.userdata.load(std::memory_order_acquire), stream + done, chunk);
        done += chunk;
    }
}

void forget_callback()
{
    s_stream.callback.store(nullptr, std::memory_order_release);
    s_stream.userdata.store(nullptr, std::memory_order_release);
}

int host_volume()
{
    return s_pump.volume ? std::clamp(s_pump.volume(), 0, 100) : 100;
}

// Truncates toward zero and does not clamp; callers must keep the gain within 0 to 1 or the cast
// can overflow.
int16_t scaled(int16_t sample, float gain)
{
    return static_cast<int16_t>(static_cast<float>(sample) * gain);
}

// The fade-in: frame k of the first min(L, n) frames is scaled by
// 1 - L/1764 + k/1764, so the gain reaches 1 after L frames.
void apply_fade_in(int16_t *frames, uint32_t n)
{
    const int32_t left = sdl_audio_fadein_left;
    if (left <= 0)
        return;
    const uint32_t m = std::min<uint32_t>(static_cast<uint32_t>(left), n);
    // The base restarts from the frames left, so the ramp continues across pumps. With 1,764 left
    // and n = 735 the gain runs from 0 to 734/1764 and 1,029 remain; the next call starts at 1 -
    // 1029/1764 = 735/1764.
    const float base = 1.0f - static_cast<float>(left) / SDL_AUDIO_FADE_FRAMES;
    for (uint32_t k = 0; k < m; ++k) {
        const float gain = base + static_cast<float>(k) / SDL_AUDIO_FADE_FRAMES;
        frames[2 * k] = scaled(frames[2 * k], gain);
        frames[2 * k + 1] = scaled(frames[2 * k + 1], gain);
    }
    sdl_audio_fadein_left = left - static_cast<int32_t>(m);
}

// Scales every sample of both channels in place; at 100 the samples pass through untouched.
void apply_volume(int16_t *frames, uint32_t n)
{
    const int volume = host_volume();
    if (volume >= 100)
        return;
    const float gain = static_cast<float>(volume) / 100.0f;
    for (uint32_t i = 0; i < 2 * n; ++i)
        frames[i] = scaled(frames[i], gain);
}

// Whether this pump may deliver, and the level it reports (queued bytes in
// legacy mode, the ring's fill in milliseconds otherwise).
bool may_deliver(bool legacy, uint32_t &level)
{
    level = 0;
    if (legacy && sdl_audio_device) {
        level = psx_sdl_audio_queued_size(sdl_audio_device);
        // An empty queue is an underrun only after something was queued; before the first delivery
        // it is the normal state and falls through to a plain delivery.
        if (level == 0 && s_pump.had_audio) {
            ++g_legacy_underruns;
            audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
            return true;
        }
        // The backlog is checked before queuing, so one pump can still pass the bound: at 35,280
        // bytes a full 2,048-frame pump adds 8,192 and the queue reaches 43,472, about 246 ms. The
        // next pump then drops its frames until the device has drained enough.
        if (level > kLegacyBacklogBytes) {
            audio_trace_event(AUDIO_EV_SKIP, level, 0);
            return false;
        }
        return true;
    }
    if (!legacy && sdl_audio_device && s_drc_ready) {
        rab_stats stats;
        rab_get_stats(&s_drc, &stats);
        // Underruns gathered during a mute or flush are expected, so the count is adopted without
        // an event. With 3 last reported and 8 in the ring, this stores 8; the other branch would
        // trace 5.
        if (g_audio_unmute_resync) {
            s_pump.prev_underruns = stats.underruns;
            g_audio_unmute_resync = 0;
        } else if (stats.underruns > s_pump.prev_underruns) {
            audio_trace_event(AUDIO_EV_UNDERRUN, static_cast<uint32_t>(stats.underruns - s_pump.prev_underruns), 1);
            s_pump.prev_underruns = stats.underruns;
        }
        level = static_cast<uint32_t>(rab_fill_ms(&s_drc));
        return true;
    }
    // Without a device, or without a ready ring in the default mode, nothing can take frames and
    // the pump drops them.
    return false;
}

// A resynchronisation request drops the stale SPU output; true when one was
// served.
bool serve_resync(bool legacy)
{
    if (!g_audio_cycle_resync)
        return false;
    spu_output_flush();
    g_audio_cycle_resync = 0;
    // Legacy mode also empties SDL's queue. In the default mode the ring keeps its contents, and
    // only the underrun count is re-based, by the next pump that is not sinking.
    if (legacy && sdl_audio_device) {
        psx_sdl_audio_clear(sdl_audio_device);
        ++audio_stream_clears;
    } else {
        g_audio_unmute_resync = 1;
    }
    return true;
}

void deliver(bool legacy, uint32_t n)
{
    if (legacy) {
        audio_trace_pcm(AUDIO_TAP_HOST, sdl_audio_buf, static_cast<int32_t>(n));
        // SDL copies the bytes into its own queue, so the next pump may reuse sdl_audio_buf.
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * kFrameBytes);
        s_pump.had_audio = true;
        return;
    }
    // SDL holds this lock while the callback runs. A push advances the write position and, when
    // the ring is full, the read position too, so it must not overlap a pull.
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, sdl_audio_buf, static_cast<int>(n));
    psx_sdl_audio_unlock(sdl_audio_device);
}

// Tunes the ring to correct small drift between guest and device. With kp 0.02 and max_adjust
// 0.005 the correction saturates at a 25 % fill error, for example 87.5 ms against a 70 ms target,
// and speed changes by at most 0.5 %. The slew limit spreads that change over about two thirds of
// a second; ki of 0 leaves the integral term at zero.
rab_config ring_config(double device_rate, int buffer_ms)
{
    rab_config c;
    rab_config_defaults(&c);
    c.channels = 2;
    c.in_rate = 44100.0;
    c.out_rate = device_rate;
    c.taps = 32;
    c.phases = 512;
    c.target_ms = buffer_ms;
    c.max_ms = 280.0;
    c.kp = 0.02;
    c.ki = 0.0;
    c.max_adjust = 0.005;
    c.filter_ms = 75.0;
    c.slew_pct_per_s = 0.75;
    c.deadband_ms = 1.0;
    return c;
}

// Each failure returns with sdl_audio_device at 0, and the pump then discards what the SPU makes.
void open_device(int buffer_ms)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "velmorant: audio unavailable: %s\n", SDL_GetError());
        return;
    }
    const bool legacy = audio_legacy_mode();
    PsxSdlAudioSpec request{44100, AUDIO_S16LSB, 2, 1024, legacy ? nullptr : sdl_drc_callback, nullptr};
    PsxSdlAudioSpec granted{};
    sdl_audio_device = psx_sdl_audio_open(&request, &granted);
    if (!sdl_audio_device) {
        std::fprintf(stderr, "velmorant: audio device failed to open: %s\n", SDL_GetError());
        return;
    }
    // The device is still paused here, so the ring can be built without the lock. If rab_init
    // fails, the device still runs and its callback writes silence.
    if (!legacy) {
        const rab_config config = ring_config(granted.freq, buffer_ms);
        s_drc_ready = rab_init(&s_drc, &config) == RAB_OK;
        audio_bridge_inits += s_drc_ready;
    }
    g_audio_host_rate = granted.freq;
    audio_trace_set_tap_rate(AUDIO_TAP_HOST, static_cast<uint32_t>(granted.freq));
    psx_sdl_audio_resume(sdl_audio_device);
}

} // namespace

extern "C" {

// ---- The device ----
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *request, PsxSdlAudioSpec *granted)
{
    if (!request || s_stream.device)
        return 0;
    s_stream.callback.store(request->callback, std::memory_order_release);
    s_stream.userdata.store(request->userdata, std::memory_order_release);
    SDL_AudioSpec want{};
    want.freq = request->freq;
    want.format = static_cast<SDL_AudioFormat>(request->format);
    want.channels = request->channels;
    want.samples = request->samples;
    // SDL accepts queued audio only on a device opened without a callback, so a null request
    // callback must reach SDL as null, not as feed.
    want.callback = request->callback ? feed : nullptr;
    SDL_AudioSpec have{};
    // Allowing no changes makes SDL convert to the hardware's format itself, which is why the
    // wanted values can be reported as granted below.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        forget_callback();
        return 0;
    }
    s_stream.device = device;
    if (granted) {
        granted->freq = want.freq;
        granted->format = want.format;
        granted->channels = want.channels;
        granted->samples = request->samples;
        granted->callback = nullptr;
        granted->userdata = nullptr;
    }
    return device;
}

int psx_sdl_audio_resume(uint32_t)
{
    if (!s_stream.device)
        return -1;
    SDL_PauseAudioDevice(s_stream.device, 0);
    return SDL_GetAudioDeviceStatus(s_stream.device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int paused)
{
    if (s_stream.device)
        SDL_PauseAudioDevice(s_stream.device, paused ? 1 : 0);
}

void psx_sdl_audio_close(void)
{
    // Closing ends SDL's callbacks for the device, so the callback pointers are cleared only
    // afterwards.
    if (s_stream.device)
        SDL_CloseAudioDevice(s_stream.device);
    s_stream.device = 0;
    forget_callback();
}

void psx_sdl_audio_clear(uint32_t)
{
    if (s_stream.device)
        SDL_ClearQueuedAudio(s_stream.device);
}

uint32_t psx_sdl_audio_queued_size(uint32_t)
{
    return s_stream.device ? SDL_GetQueuedAudioSize(s_stream.device) : 0;
}

int psx_sdl_audio_queue(uint32_t, const void *bytes, uint32_t length)
{
    if (!s_stream.device)
        return -1;
    return SDL_QueueAudio(s_stream.device, bytes, length) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t)
{
    if (s_stream.device)
        SDL_LockAudioDevice(s_stream.device);
}

void psx_sdl_audio_unlock(uint32_t)
{
    if (s_stream.device)
        SDL_UnlockAudioDevice(s_stream.device);
}

// ---- Pump and callback ----
void sdl_drc_callback(void *, uint8_t *buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    // Only whole frames are pulled; a length of 4,098 gives 1,024 frames, and the last 2 bytes are
    // zeroed at the end.
    const int frames = length / static_cast<int>(kFrameBytes);
    if (!s_drc_ready || frames == 0) {
        std::memset(buffer, 0, size_t(length));
        return;
    }
    int16_t *out = reinterpret_cast<int16_t *>(buffer);
    rab_pull(&s_drc, out, frames);
    audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
    std::memset(buffer + size_t(frames) * kFrameBytes, 0, size_t(length) % kFrameBytes);
}

void sdl_audio_pump(bool sink)
{
    const bool legacy = audio_legacy_mode();
    uint32_t level = 0;
    // Sinking skips may_deliver altogether, so underruns that happen meanwhile stay unreported
    // until a normal pump compares the counts again.
    const bool delivering = !sink && may_deliver(legacy, level);
    spu_catch_up();
    // Everything the SPU had ready was just flushed, so this pump has nothing to move.
    if (serve_resync(legacy))
        return;
    uint32_t n = spu_output_available();
    if (n == 0)
        return;
    // With 3,000 frames waiting, the oldest 952 are dropped and 2,048 kept. A sinking pump counts
    // both parts, so its total still rises by 3,000.
    if (n > SDL_AUDIO_BUF_FRAMES) { // keep the newest
        spu_output_drop(n - SDL_AUDIO_BUF_FRAMES);
        if (sink)
            g_turbo_audio_sink_frames += n - SDL_AUDIO_BUF_FRAMES;
        n = SDL_AUDIO_BUF_FRAMES;
    }
    audio_trace_event(AUDIO_EV_RENDER, n, level);
    if (sink || !delivering || !sdl_audio_device) { // nothing takes the frames: dropped, not copied out
        spu_output_drop(n);
        if (sink) {
            g_turbo_audio_sink_frames += n;
            audio_trace_event(AUDIO_EV_SINK_DROP, n, 0);
        }
        return;
    }
    // The count returned by the pop, not the one asked for, governs scaling and delivery.
    n = spu_output_pop(sdl_audio_buf, n);
    apply_fade_in(sdl_audio_buf, n);
    apply_volume(sdl_audio_buf, n);
    deliver(legacy, n);
}

void sdl_audio_pump_midframe(void)
{
    if (s_audio_gate != 1)
        sdl_audio_pump(s_audio_gate == 2);
}

bool spu_output_suppressed(void)
{
    return psx_netplay_is_resimulating() || s_audio_gate == 1;
}

bool audio_legacy_mode(void)
{
    return psx_env_switch(&s_legacy) != 0;
}

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                        double *correction, int *legacy, int *host_rate)
{
    const bool is_legacy = audio_legacy_mode();
    double fill = 0, target = 0, adjust = 0;
    uint64_t under = 0, drops = 0;
    int result;
    if (!is_legacy && s_drc_ready) {
        rab_stats stats;
        rab_get_stats(&s_drc, &stats);
        fill = stats.fill_ms;
        target = s_drc.config.target_ms;
        under = stats.underruns;
        drops = stats.overflow_drops;
        adjust = stats.adjust;
        result = 1;
    } else {
        // Also reached in the default mode while no ring is ready. Target, overflow drops and
        // correction then stay 0.
        fill = sdl_audio_device ? psx_sdl_audio_queued_size(sdl_audio_device) / kLegacyBytesPerSecond * 1000.0 : 0.0;
        under = g_legacy_underruns;
        result = sdl_audio_device ? 1 : 0;
    }
    // Each output pointer may be null, so a caller can ask for only some of the values.
    if (fill_ms)
        *fill_ms = fill;
    if (target_ms)
        *target_ms = target;
    if (underruns)
        *underruns = under;
    if (overflow_drops)
        *overflow_drops = drops;
    if (correction)
        *correction = adjust;
    if (legacy)
        *legacy = is_legacy ? 1 : 0;
    if (host_rate)
        *host_rate = g_audio_host_rate;
    return result;
}

void psx_audio_set_volume_source(int (*volume)(void))
{
    s_pump.volume = volume;
}

int psx_audio_volume(void)
{
    return host_volume();
}

// ---- Audio sync settings ----
void psx_audio_sync_set_enabled(int enabled)
{
    s_sync.enabled = enabled != 0;
    // Switching off discards a chosen target; switching on keeps whatever was set beforehand.
    if (!enabled) {
        s_sync.target = 70;
        s_sync.diagnostics = 0;
    }
}

int psx_audio_sync_enabled(void)
{
    return s_sync.enabled;
}

int psx_audio_sync_set_target(unsigned ms)
{
    // 70 is accepted and 72 refused; a refusal leaves the old target. A target set while sync is
    // off is stored but not returned until it is enabled.
    if (ms < 20 || ms > 180 || ms % 5)
        return 0;
    s_sync.target = static_cast<int>(ms);
    return 1;
}

int psx_audio_sync_target(int fallback)
{
    return s_sync.enabled ? s_sync.target : fallback;
}

int psx_audio_sync_set_diagnostics(int on)
{
    // Stored even while sync is off, so the returned value can be 1 while
    // psx_audio_sync_diagnostics still answers 0.
    s_sync.diagnostics = on != 0;
    return s_sync.diagnostics;
}

int psx_audio_sync_diagnostics(void)
{
    return s_sync.diagnostics && s_sync.enabled ? 1 : 0;
}

// ---- Start-up and shutdown ----
void psx_audio_start(bool open_device_now, int buffer_ms)
{
    if (open_device_now)
        open_device(buffer_ms);
    // Installed even without a device, so the SPU's output keeps being drained.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    if (s_audio_gate != 1)
        sdl_audio_pump(s_audio_gate == 2);
}

void psx_audio_stop(void)
{
    // The hooks go first so that no mid-frame pump runs during the teardown.
    psx_set_midframe_audio_pump(nullptr);
    spu_set_output_gate(nullptr);
    psx_sdl_audio_clear(sdl_audio_device);
    psx_sdl_audio_close();
    sdl_audio_device = 0;
    s_drc_ready = false;
    // Must follow the close, because the callback reads the ring's memory until the device is
    // gone.
    rab_free(&s_drc);
}
}
