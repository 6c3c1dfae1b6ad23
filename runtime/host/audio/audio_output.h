// Host audio output: the SPU's mixed output carried to the host's sound
// device. One SDL audio device behind plain psx_sdl_audio_* functions; the
// pump that the main thread runs once per guest vblank and in the middle of
// long frames; and the device callback that SDL's audio thread runs.
//
// Two modes. Rate-adaptive (the default): the pump pushes SPU frames into
// the resampling ring s_drc under the device lock, and the device callback
// pulls resampled frames out of it. Legacy (VELMORANT_AUDIO_LEGACY): the
// device has no callback and the pump queues SPU frames on it with a bounded
// backlog.
#pragma once
#include "audio_ring.h"

#include <stdint.h>

extern "C" {

// What start-up asks of psx_sdl_audio_open and what it gets back.
typedef struct PsxSdlAudioSpec {
    int32_t freq;     // Hz
    uint32_t format;  // SDL format code; 0x8010 signed 16-bit little-endian
    uint8_t channels;
    uint16_t samples; // buffer size hint in frames
    // Fills exactly `length` bytes; null selects push-only (legacy) use.
    void (*callback)(void *userdata, uint8_t *buffer, int length);
    void *userdata;
} PsxSdlAudioSpec;

// ---- The device ----
// Opens the default playback device, paused. Refuses (0) a null request or
// a second device. Returns the device id (0 on failure) and, with a granted
// record, the rate, format and channels the device was opened with (SDL
// converts to the hardware behind it) and the request's samples.
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec *request, PsxSdlAudioSpec *granted);
// Functions taking a device id act on the one device; without one they do
// nothing (or answer 0 / -1).
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(void);
void psx_sdl_audio_clear(uint32_t device);
uint32_t psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void *bytes, uint32_t length);
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

// ---- Pump, callback and state (main thread unless said otherwise) ----
constexpr uint32_t SDL_AUDIO_BUF_FRAMES = 2048; // frames one pump moves at most
constexpr int32_t SDL_AUDIO_FADE_FRAMES = 1764; // a full fade-in, 40 ms

extern uint32_t sdl_audio_device; // 0: no audio
extern rab_ring s_drc;            // the resampling ring
extern bool s_drc_ready;          // rab_init succeeded
extern int16_t sdl_audio_buf[SDL_AUDIO_BUF_FRAMES * 2];
extern int32_t sdl_audio_fadein_left; // frames of fade-in still to apply
// 0 pump normally, 1 do not pump (output suppressed), 2 pump in sink mode.
extern int32_t s_audio_gate;
extern uint64_t g_legacy_underruns;
extern uint64_t g_turbo_audio_sink_frames; // frames discarded in sink mode
extern int32_t g_audio_unmute_resync; // the next pump re-bases the underrun count
extern int32_t g_audio_cycle_resync;  // the next pump flushes stale SPU output
extern uint64_t audio_stream_clears;  // legacy-mode queue clears
extern int32_t g_audio_host_rate;     // the device's rate
extern uint64_t audio_bridge_inits;   // rings initialised

// SDL's audio thread: pulls length / 4 resampled frames from the ring (zero
// bytes while the ring is not ready). Never blocks, never allocates.
void sdl_drc_callback(void *userdata, uint8_t *buffer, int length);
// Moves the SPU output produced so far to the host, at most 2,048 frames
// (older ones are dropped); with sink set, takes it and discards it.
void sdl_audio_pump(bool sink);
// The mid-frame pump: nothing while the gate is 1, else the pump in its
// normal mode (gate 0) or its sink mode (gate 2).
void sdl_audio_pump_midframe(void);
// The SPU's output gate: true while netplay re-simulates or the gate is 1.
bool spu_output_suppressed(void);
// VELMORANT_AUDIO_LEGACY, read once: on when set, not empty and not
// beginning with "0".
bool audio_legacy_mode(void);
// The output's state for the debug server; 1 while there is something to
// report (a ready ring, or a legacy-mode device).
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                        double *correction, int *legacy, int *host_rate);
// Where the pump reads the host volume (0..100); 100 while none is set.
void psx_audio_set_volume_source(int (*volume)(void));
// The host volume the pump applies, 0..100.
int psx_audio_volume(void);

// ---- Audio sync settings, read by the presenter ----
void psx_audio_sync_set_enabled(int enabled); // 0 also resets target and diagnostics
int psx_audio_sync_enabled(void);
int psx_audio_sync_set_target(unsigned ms); // 20..180 in steps of 5, else refused (0)
int psx_audio_sync_target(int fallback);    // the target while enabled, else the fallback
int psx_audio_sync_set_diagnostics(int on);
int psx_audio_sync_diagnostics(void); // 1 only while enabled too

// ---- Start-up ----
// The audio steps of start-up: for an interactive run the device is opened
// (SDL audio initialised, the request made, the ring built for the device's
// rate with the session's buffer target, the device resumed); in every run
// the mid-frame pump and the SPU's output gate are installed and, unless the
// gate is 1, one pump runs. A device that does not open is not fatal.
void psx_audio_start(bool open_device, int buffer_ms);
// Shutdown: the device's queue is cleared and the device closed; the ring is
// released.
void psx_audio_stop(void);
}
