// The rate-adaptive audio ring: filter table, push with overflow and
// cross-fade, pull with the fill-level controller and the resampler, resume
// after a device stall, statistics.
#include "audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<double>::is_always_lock_free,
              "the audio thread must not take a lock to publish its statistics");

namespace {

constexpr double kPi = 3.14159265358979323846;
// Fades (underrun, start of playback) and the post-stall cross-fade last 3 ms.
constexpr double kFadeSeconds = 0.003;
// Beyond this many frames the ring's size is not worth asking the allocator
// for (and its byte count could overflow).
constexpr double kMaxCapacityFrames = 1099511627776.0; // 2^40

double rab_clamp(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool rab_rate_ok(double rate)
{
    return rate > 0.0 && std::isfinite(rate);
}

double rab_blackman(double x, int half_taps)
{
    const double t = x / half_taps;
    if (std::fabs(t) >= 1.0)
        return 0.0;
    const double a = kPi * (t + 1.0);
    return 0.42 - 0.5 * std::cos(a) + 0.08 * std::cos(2.0 * a);
}

double rab_sinc(double x)
{
    return std::fabs(x) < 1e-9 ? 1.0 : std::sin(kPi * x) / (kPi * x);
}

// Row p filters fractional position p / phases: tap j weighs the input frame
// at offset j - half_taps + 1 from the frame below the read position. The
// cut-off sits below the lower of the two Nyquist frequencies; each row is
// normalised to unit gain at DC.
void rab_build_table(float *table, const rab_config &c, int half_taps)
{
    const double fc = c.out_rate < c.in_rate ? 0.92 * c.out_rate / c.in_rate : 0.92;
    for (int64_t p = 0; p < c.phases; ++p) {
        float *row = table + p * c.taps;
        double sum = 0.0;
        for (int j = 0; j < c.taps; ++j) {
            const double x = j - half_taps + 1 - static_cast<double>(p) / c.phases;
            row[j] = static_cast<float>(rab_blackman(x, half_taps) * rab_sinc(x * fc) * fc);
            sum += row[j];
        }
        if (sum > 1e-12) {
            const float scale = static_cast<float>(1.0 / sum);
            for (int j = 0; j < c.taps; ++j)
                row[j] *= scale;
        }
    }
}

// Frames the ring holds: the larger of the bound and the target plus 40 ms,
// plus room for the filter's span; -1 when no such ring can be held.
int64_t rab_capacity_for(const rab_config &c)
{
    const double frames = std::floor(std::max(c.target_ms + 40.0, c.max_ms) * c.in_rate / 1000.0);
    if (!(frames < kMaxCapacityFrames))
        return -1;
    return static_cast<int64_t>(std::max(0.0, frames)) + c.taps + 2;
}

void rab_reset(rab_ring *r, const rab_config &c)
{
    r->config = c;
    r->half_taps = c.taps / 2;
    r->table = nullptr;
    r->ring = nullptr;
    r->capacity = 0;
    r->write_pos = 0;
    r->read_pos = r->half_taps - 1;
    r->step = c.in_rate / c.out_rate;
    r->filtered_error = r->adjust = r->integral = 0.0;
    r->gain = 0.0;
    r->playing = 0;
    r->last_frame[0] = r->last_frame[1] = 0.0f;
    r->held_frame[0] = r->held_frame[1] = 0.0f;
    r->crossfade_left = r->crossfade_len = 0;
    r->stats.pushed.store(0, std::memory_order_relaxed);
    r->stats.pulled.store(0, std::memory_order_relaxed);
    r->stats.underruns.store(0, std::memory_order_relaxed);
    r->stats.overflow_drops.store(0, std::memory_order_relaxed);
    r->stats.fill_ms.store(0.0, std::memory_order_relaxed);
    r->stats.adjust.store(0.0, std::memory_order_relaxed);
}

bool rab_ready(const rab_ring *r)
{
    return r && r->ring && r->table;
}

// Makes room for one more frame. The slot the next frame goes to still holds
// frame write_pos - capacity; while the filter of the next output frame
// reaches back to that frame, the oldest frame is dropped by advancing the
// read position, so a full ring never overwrites a frame the filter reads.
uint64_t rab_make_room(rab_ring *r)
{
    uint64_t dropped = 0;
    const int64_t written = static_cast<int64_t>(r->write_pos);
    while (written - static_cast<int64_t>(std::floor(r->read_pos)) >= r->capacity - r->half_taps + 1) {
        r->read_pos += 1.0;
        ++dropped;
    }
    return dropped;
}

// The fill-level controller, once per pull: a low-passed relative error with
// a deadband, proportional plus integral with anti-windup, the correction
// bounded in size and in rate of change.
void rab_steer(rab_ring *r, int count)
{
    const rab_config &c = r->config;
    const double fill = rab_fill_ms(r);
    r->stats.fill_ms.store(fill, std::memory_order_relaxed);
    if (!r->playing && fill >= c.target_ms)
        r->playing = 1;

    const double dt = rab_clamp(count * 1000.0 / c.out_rate, 0.1, 100.0);
    const bool in_band = fill > c.target_ms - c.deadband_ms && fill < c.target_ms + c.deadband_ms;
    // A target of 0 has no relative error; steering on it would divide by 0.
    const double error = in_band || !(c.target_ms > 0.0) ? 0.0 : (fill - c.target_ms) / c.target_ms;
    r->filtered_error += (error - r->filtered_error) * dt / (c.filter_ms + dt);

    const double u = c.kp * r->filtered_error + r->integral;
    const bool wound_up = (u > c.max_adjust && r->filtered_error >= 0.0) ||
                          (u < -c.max_adjust && r->filtered_error <= 0.0);
    if (!wound_up)
        r->integral = rab_clamp(r->integral + r->filtered_error * c.ki * dt / 1000.0, -c.max_adjust, c.max_adjust);

    const double target = rab_clamp(u, -c.max_adjust, c.max_adjust);
    const double max_move = c.slew_pct_per_s / 100.0 * dt / 1000.0;
    r->adjust += rab_clamp(target - r->adjust, -max_move, max_move);
    r->step = (1.0 + r->adjust) * c.in_rate / c.out_rate;
    r->stats.adjust.store(r->adjust, std::memory_order_relaxed);
}

// One resampled frame: the filter row applied to the `taps` frames from
// `first` on, taken in at most two runs around the end of the ring.
void rab_filter_frame(const rab_ring *r, const float *row, int64_t first, float *out)
{
    const int channels = r->config.channels;
    const int taps = r->config.taps;
    int64_t slot = first % r->capacity;
    float left = 0.0f, right = 0.0f;
    for (int k = 0; k < taps; slot = 0) {
        const int run = static_cast<int>(std::min<int64_t>(taps - k, r->capacity - slot));
        const float *s = r->ring + slot * channels;
        const float *w = row + k;
        if (channels == 2) {
            for (int i = 0; i < run; ++i) {
                left += w[i] * s[2 * i];
                right += w[i] * s[2 * i + 1];
            }
        } else {
            for (int i = 0; i < run; ++i)
                left += w[i] * s[i];
        }
        k += run;
    }
    out[0] = left;
    out[1] = right;
}

int16_t rab_output_sample(float sample, double gain)
{
    return static_cast<int16_t>(std::lrint(rab_clamp(sample * gain * 32768.0, -32768.0, 32767.0)));
}

} // namespace

void rab_config_defaults(rab_config *config)
{
    if (!config)
        return;
    *config = rab_config{};
    config->channels = 2;
    config->in_rate = 48000.0;
    config->out_rate = 48000.0;
    config->taps = 32;
    config->phases = 512;
    config->target_ms = 180.0;
    config->max_ms = 280.0;
    config->kp = 0.02;
    config->ki = 0.0;
    config->max_adjust = 0.005;
    config->filter_ms = 75.0;
    config->slew_pct_per_s = 0.75;
    config->deadband_ms = 1.0;
}

int rab_init(rab_ring *ring, const rab_config *config)
{
    if (!ring || !config)
        return RAB_NULL_ARGUMENT;
    if (config->channels != 1 && config->channels != 2)
        return RAB_BAD_CHANNELS;
    if (config->taps < 4 || config->taps % 2 != 0)
        return RAB_BAD_TAPS;
    if (config->phases < 16)
        return RAB_BAD_PHASES;
    if (!rab_rate_ok(config->in_rate) || !rab_rate_ok(config->out_rate))
        return RAB_BAD_RATE;

    const rab_config c = *config; // the caller may pass the ring's own copy
    rab_free(ring);
    rab_reset(ring, c);
    const size_t coefficients = static_cast<size_t>(c.phases) * static_cast<size_t>(c.taps);
    ring->table = static_cast<float *>(std::calloc(coefficients, sizeof(float)));
    if (!ring->table)
        return RAB_NO_TABLE;
    const int64_t capacity = rab_capacity_for(c);
    if (capacity > 0)
        ring->ring = static_cast<float *>(std::calloc(static_cast<size_t>(capacity) * c.channels, sizeof(float)));
    if (!ring->ring) {
        rab_free(ring);
        return RAB_NO_RING;
    }
    ring->capacity = capacity;
    rab_build_table(ring->table, c, ring->half_taps);
    return RAB_OK;
}

void rab_free(rab_ring *ring)
{
    if (!ring)
        return;
    std::free(ring->table);
    std::free(ring->ring);
    ring->table = nullptr;
    ring->ring = nullptr;
}

double rab_fill_ms(const rab_ring *ring)
{
    if (!rab_ready(ring))
        return 0.0;
    const double queued = static_cast<double>(ring->write_pos) - ring->read_pos;
    return std::max(0.0, queued) * 1000.0 / ring->config.in_rate;
}

void rab_push(rab_ring *ring, const int16_t *frames, int count)
{
    if (!rab_ready(ring) || !frames || count <= 0)
        return;
    const int channels = ring->config.channels;
    uint64_t dropped = 0;
    for (int n = 0; n < count; ++n) {
        dropped += rab_make_room(ring);
        float *slot = ring->ring + static_cast<int64_t>(ring->write_pos % ring->capacity) * channels;
        const int16_t *in = frames + static_cast<int64_t>(n) * channels;
        const double h = ring->crossfade_left > 0
                             ? 1.0 - static_cast<double>(ring->crossfade_left) / ring->crossfade_len
                             : 1.0;
        for (int ch = 0; ch < channels; ++ch) {
            const float sample = in[ch] * (1.0f / 32768.0f);
            const float held = ring->held_frame[ch];
            slot[ch] = ring->crossfade_left > 0 ? static_cast<float>(held + (sample - held) * h) : sample;
        }
        if (ring->crossfade_left > 0)
            --ring->crossfade_left;
        ++ring->write_pos;
    }
    if (dropped)
        ring->stats.overflow_drops.fetch_add(dropped, std::memory_order_relaxed);
    ring->stats.pushed.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
}

int rab_pull(rab_ring *ring, int16_t *out, int count)
{
    if (!rab_ready(ring) || !out || count <= 0)
        return 0;
    rab_steer(ring, count);

    const rab_config &c = ring->config;
    const int channels = c.channels;
    const int half = ring->half_taps;
    const double fade_step = 1.0 / (c.out_rate * kFadeSeconds);
    const int64_t written = static_cast<int64_t>(ring->write_pos);
    for (int n = 0; n < count; ++n) {
        const double floor_pos = std::floor(ring->read_pos);
        const int64_t base = static_cast<int64_t>(floor_pos);
        if (ring->playing && base + half < written && base - half >= -1) {
            const int phase = std::min(static_cast<int>(c.phases * (ring->read_pos - floor_pos)), c.phases - 1);
            rab_filter_frame(ring, ring->table + static_cast<int64_t>(phase) * c.taps, base - half + 1,
                             ring->last_frame);
            ring->read_pos += ring->step;
            ring->gain = std::min(1.0, ring->gain + fade_step);
        } else {
            // Dry: repeat the last frame while fading out; playback waits
            // for the target fill again.
            if (ring->playing && base + half >= written) {
                ring->stats.underruns.fetch_add(1, std::memory_order_relaxed);
                ring->playing = 0;
            }
            if (ring->gain > 0.0)
                ring->gain = std::max(0.0, ring->gain - fade_step);
        }
        for (int ch = 0; ch < channels; ++ch)
            out[static_cast<int64_t>(n) * channels + ch] = rab_output_sample(ring->last_frame[ch], ring->gain);
    }
    ring->stats.pulled.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
    return count;
}

double rab_resume_after_sink(rab_ring *ring)
{
    if (!rab_ready(ring))
        return 0.0;
    const rab_config &c = ring->config;
    ring->crossfade_left = ring->crossfade_len = 0;
    ring->held_frame[0] = ring->held_frame[1] = 0.0f;
    const int64_t written = static_cast<int64_t>(ring->write_pos);
    if (ring->playing && static_cast<int64_t>(std::floor(ring->read_pos)) + ring->half_taps < written) {
        // Input remains: new pushes fade in from the newest stored frame.
        if (ring->write_pos > 0) {
            const float *newest = ring->ring + static_cast<int64_t>((ring->write_pos - 1) % ring->capacity) * c.channels;
            for (int ch = 0; ch < c.channels; ++ch)
                ring->held_frame[ch] = newest[ch];
        }
        ring->crossfade_len = static_cast<int32_t>(rab_clamp(c.in_rate * kFadeSeconds, 1.0, INT32_MAX));
        ring->crossfade_left = ring->crossfade_len;
    } else {
        ring->playing = 0;
    }
    ring->filtered_error = ring->adjust = ring->integral = 0.0;
    ring->step = c.in_rate / c.out_rate;
    return ring->step;
}

void rab_get_stats(const rab_ring *ring, rab_stats *out)
{
    if (!out)
        return;
    if (!ring) {
        *out = rab_stats{};
        return;
    }
    out->pushed = ring->stats.pushed.load(std::memory_order_relaxed);
    out->pulled = ring->stats.pulled.load(std::memory_order_relaxed);
    out->underruns = ring->stats.underruns.load(std::memory_order_relaxed);
    out->overflow_drops = ring->stats.overflow_drops.load(std::memory_order_relaxed);
    out->fill_ms = ring->stats.fill_ms.load(std::memory_order_relaxed);
    out->adjust = ring->stats.adjust.load(std::memory_order_relaxed);
}
