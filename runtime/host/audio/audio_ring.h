// The rate-adaptive audio ring between the SPU's mixed output and the host
// audio device. The main thread pushes 16-bit frames into a float ring; the
// device callback pulls them through a windowed-sinc polyphase resampler
// whose step a small controller nudges so that the fill level hovers around
// a target latency. An underrun fades to silence, a full ring drops its
// oldest frames, and pushes after a device stall cross-fade from the last
// stored frame.
//
// The ring has no lock of its own: the caller serialises push, pull and
// resume (the audio pump, the presenter and the device callback all hold the
// audio stream's lock). The statistics are atomics, so other threads may
// read them with rab_get_stats without that lock; a value may be one pull
// old. The pull never allocates and never blocks.
//
// The ring reads no clock: the controller's time step is the length of each
// pull at the output rate, so the caller's push and pull cadence is the only
// clock it knows.
#pragma once
#include <atomic>
#include <cstdint>

struct rab_config {
    int32_t channels;      // 1 or 2, interleaved
    double in_rate;        // frames per second pushed
    double out_rate;       // frames per second pulled
    int32_t taps;          // filter length, even, at least 4
    int32_t phases;        // fractional positions of the filter table, at least 16
    double target_ms;      // fill level aimed at, and the level that starts playback
    double max_ms;         // sizing bound of the ring
    double kp;             // proportional gain on the relative fill error
    double ki;             // integral gain per second
    double max_adjust;     // bound of the rate correction
    double filter_ms;      // time constant of the error low-pass
    double slew_pct_per_s; // bound of the correction's rate of change, percent per second
    double deadband_ms;    // half-width of the band around the target where the error is zero
};

// A copy of the ring's statistics.
struct rab_stats {
    uint64_t pushed;         // frames pushed
    uint64_t pulled;         // frames pulled
    uint64_t underruns;      // times the ring ran dry while playing
    uint64_t overflow_drops; // frames discarded from a full ring
    double fill_ms;          // fill level as last measured by a pull
    double adjust;           // rate correction last applied
};

// The statistics as the ring keeps them: written under the caller's lock,
// read by other threads without it.
struct rab_shared_stats {
    std::atomic<uint64_t> pushed{0};
    std::atomic<uint64_t> pulled{0};
    std::atomic<uint64_t> underruns{0};
    std::atomic<uint64_t> overflow_drops{0};
    std::atomic<double> fill_ms{0.0};
    std::atomic<double> adjust{0.0};
};

struct rab_ring {
    rab_config config{};
    int32_t half_taps = 0;
    float *table = nullptr; // phases x taps; row p filters fractional position p / phases
    float *ring = nullptr;  // capacity x channels samples, scaled to +-1.0
    int64_t capacity = 0;   // frames
    uint64_t write_pos = 0; // frames ever written; slot = write_pos mod capacity
    double read_pos = 0.0;  // fractional input frame of the next output frame
    double step = 0.0;      // input frames per output frame
    double filtered_error = 0.0;
    double adjust = 0.0;
    double integral = 0.0;
    double gain = 0.0;   // output fade, 0..1
    int32_t playing = 0; // 0 while filling, 1 while the resampler produces
    float last_frame[2] = {0.0f, 0.0f};
    float held_frame[2] = {0.0f, 0.0f}; // cross-fade origin after a stall
    int32_t crossfade_left = 0;
    int32_t crossfade_len = 0;
    rab_shared_stats stats;
};

// rab_init's results.
enum rab_init_result : int {
    RAB_OK = 0,
    RAB_NULL_ARGUMENT = 1,
    RAB_BAD_CHANNELS = 2,
    RAB_BAD_TAPS = 3,
    RAB_BAD_PHASES = 4,
    RAB_BAD_RATE = 5,
    RAB_NO_TABLE = 6,
    RAB_NO_RING = 7,
};

// Stereo, 48 kHz both ways, 32 taps, 512 phases, 180 ms target, 280 ms
// bound, kp 0.02, ki 0, correction within +-0.5 %, 75 ms low-pass, 0.75 %
// per second slew, 1 ms deadband. Null is ignored.
void rab_config_defaults(rab_config *config);
// Builds the filter table and the ring and resets all state; a ring that
// was initialised before has its storage released first. The argument
// checks (null, channels, taps, phases, rates) run in that order before
// anything is written. Returns a rab_init_result.
int rab_init(rab_ring *ring, const rab_config *config);
// Releases the table and the ring and clears both pointers. Null is ignored.
void rab_free(rab_ring *ring);
// Queued input in milliseconds: max(0, write_pos - read_pos) at the input
// rate; 0 for a null or uninitialised ring.
double rab_fill_ms(const rab_ring *ring);
// Appends `count` interleaved frames, dropping the oldest when full (never
// one the next output frame's filter still reads). After a resume the first
// 3 ms of input fade in from the newest frame stored before it.
void rab_push(rab_ring *ring, const int16_t *frames, int count);
// Produces exactly `count` interleaved frames at the output rate and
// returns `count`; 0 (nothing written) for a null or uninitialised ring, a
// null buffer or a count below 1.
int rab_pull(rab_ring *ring, int16_t *out, int count);
// Prepares for output after the device stalled: keeps playing with a short
// cross-fade when input remains, else waits for the target fill again; the
// controller restarts from rest. Returns the new step (0 for a null or
// uninitialised ring).
double rab_resume_after_sink(rab_ring *ring);
// Copies the six statistics; safe without the caller's lock. A null ring
// gives zeros; a null `out` is ignored.
void rab_get_stats(const rab_ring *ring, rab_stats *out);
