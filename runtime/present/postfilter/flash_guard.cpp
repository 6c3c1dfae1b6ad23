// The flash guard (see flash_guard.h).
#include "flash_guard.h"

#include "postfilter_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultLimit = 12;
constexpr int kEpisodeFrames = 45; // frames without a reversal that end a flashing episode
// A lone scene cut is damped for this many frames, then shown in full. With limit 12 and a grey
// jump from 50 to 150, the output goes 61, 72, then 150.
constexpr int kFramesBeforeAccept = 2;

struct Means {
    int32_t c[3];
};

// Means of bytes 0, 1 and 2 over every second row and every fourth pixel.
Means channel_means(const uint32_t *pixels, int width, int height, int pitch)
{
    uint64_t sum[3] = {0, 0, 0};
    int64_t rows = 0;
    for (int y = 0; y < height; y += 2, ++rows) {
        const uint32_t *row = postfilter_row(const_cast<uint32_t *>(pixels), pitch, y);
        for (int x = 0; x < width; x += 4)
            for (int c = 0; c < 3; ++c)
                sum[c] += row[x] >> (8 * c) & 0xFF;
    }
    // Counts the columns the inner loop visits: width 10 samples x = 0, 4 and 8, and (10 - 1) / 4
    // + 1 is 3.
    const int64_t samples = std::max<int64_t>(1, rows * ((width - 1) / 4 + 1));
    Means m{};
    for (int c = 0; c < 3; ++c)
        m.c[c] = static_cast<int32_t>(static_cast<int64_t>(sum[c]) / samples);
    return m;
}

// Takes the worst channel rather than an average, so a flash in one colour counts even while the
// other two stay still.
int32_t largest_gap(const Means &m, const int32_t ref[3])
{
    int32_t e = 0;
    for (int c = 0; c < 3; ++c)
        e = std::max(e, std::abs(m.c[c] - ref[c]));
    return e;
}

// Leaves previous_mean alone: it is not read again until a new reference exists, and apply
// rewrites it before that.
void forget_episode(FlashGuardState *s)
{
    s->have_reference = 0;
    s->damped_run = 0;
    s->last_direction = 0;
    s->cooldown = 0;
}

bool fit_size(FlashGuardState *s, int width, int height)
{
    if (s->reference && s->width == static_cast<uint32_t>(width) && s->height == static_cast<uint32_t>(height))
        return true;
    // On failure the recorded size stays as it was, so it still describes the buffer that was
    // kept.
    if (!postfilter_buffer_fit(&s->reference, &s->capacity, width, height))
        return false;
    s->width = static_cast<uint32_t>(width);
    s->height = static_cast<uint32_t>(height);
    // The old contents are packed for another row width and cannot be compared with the new frame.
    forget_episode(s);
    return true;
}

// A large change from the previous input starts or re-arms an episode when
// it reverses the direction of the last one.
void detect_flash(FlashGuardState *s, const Means &m)
{
    const int32_t change = largest_gap(m, s->previous_mean);
    int32_t signed_sum = 0;
    for (int c = 0; c < 3; ++c)
        signed_sum += m.c[c] - s->previous_mean[c];
    s->max_change = std::max(s->max_change, change);
    // Opposite channel moves that cancel, such as +30 and -30, have no direction and cannot count
    // as a reversal.
    if (change < s->limit || signed_sum == 0)
        return;
    const int32_t d = signed_sum > 0 ? 1 : -1;
    if (s->last_direction != 0 && s->last_direction != d) {
        // Counted once per episode; further reversals while the cooldown runs only refill it.
        if (s->cooldown == 0)
            ++s->reversals;
        s->cooldown = kEpisodeFrames;
    }
    s->last_direction = d;
}

void store_reference(FlashGuardState *s, const uint32_t *pixels, int width, int height, int pitch, const Means &m)
{
    // Copies row by row because the source rows may carry padding that the packed reference leaves
    // out.
    for (int y = 0; y < height; ++y)
        std::memcpy(s->reference + static_cast<size_t>(y) * width,
                    postfilter_row(const_cast<uint32_t *>(pixels), pitch, y), size_t(width) * 4);
    std::memcpy(s->reference_mean, m.c, sizeof m.c);
}

// ref + floor((cur - ref) * alpha / 256) per colour byte; alpha from cur.
inline uint32_t damp_pixel(uint32_t cur, uint32_t ref, int32_t alpha)
{
    uint32_t out = cur & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const int32_t r = static_cast<int32_t>(ref >> (8 * c) & 0xFF);
        const int32_t v = static_cast<int32_t>(cur >> (8 * c) & 0xFF);
        // With alpha below 256 the result stays between r and v, so it fits its byte. For r 100, v
        // 148 and alpha 64 it is 100 + (48 * 64 >> 8) = 112.
        const int32_t moved = r + ((v - r) * alpha >> 8); // arithmetic shift floors toward minus infinity
        out |= static_cast<uint32_t>(moved) << (8 * c);
    }
    return out;
}

void damp(FlashGuardState *s, uint32_t *pixels, int width, int height, int pitch, int32_t gap)
{
    // Scales the step so that the worst channel mean moves by about the limit: limit 12 and gap 48
    // give alpha 64, a quarter of the way. The caller guarantees a gap above the limit, so there
    // is no division by zero.
    const int32_t alpha = std::clamp(s->limit * 256 / gap, 1, 255);
    for (int y = 0; y < height; ++y) {
        uint32_t *row = postfilter_row(pixels, pitch, y);
        uint32_t *ref = s->reference + static_cast<size_t>(y) * width;
        // The damped pixel also becomes the reference, so the next frame is compared with what was
        // shown and not with the raw input.
        for (int x = 0; x < width; ++x)
            row[x] = ref[x] = damp_pixel(row[x], ref[x], alpha);
    }
    const Means shown = channel_means(pixels, width, height, pitch);
    std::memcpy(s->reference_mean, shown.c, sizeof shown.c);
    ++s->damped_run;
    ++s->damped;
}

} // namespace

extern "C" {

FlashGuardState *kestal_flash_guard_create(void)
{
    // The zeroed state has no buffer and no reference, so the first apply allocates and passes its
    // frame through.
    auto *s = static_cast<FlashGuardState *>(std::calloc(1, sizeof(FlashGuardState)));
    if (s)
        s->limit = kDefaultLimit;
    return s;
}

void kestal_flash_guard_destroy(FlashGuardState *state)
{
    if (!state)
        return;
    std::free(state->reference);
    std::free(state);
}

void kestal_flash_guard_set_limit(FlashGuardState *state, int limit)
{
    if (state)
        state->limit = std::clamp(limit, 0, 255);
}

int kestal_flash_guard_get_limit(const FlashGuardState *state)
{
    return state ? state->limit : 0;
}

void kestal_flash_guard_reset(FlashGuardState *state)
{
    if (state)
        forget_episode(state);
}

int kestal_flash_guard_apply(FlashGuardState *state, uint32_t *pixels, int width, int height, int pitch)
{
    if (!state || !postfilter_frame_ok(pixels, width, height, pitch) || state->limit == 0)
        return 0;
    if (!fit_size(state, width, height))
        return 0;
    ++state->frames;
    const Means m = channel_means(pixels, width, height, pitch);
    // Without a reference, previous_mean may date from before a reset or a size change, so no
    // change is measured against it.
    if (state->have_reference)
        detect_flash(state, m);
    // Runs after detection, so a reversal on this frame leaves 44 of the 45 frames.
    if (state->cooldown > 0)
        --state->cooldown;
    // Holds the undamped input; measuring damped output instead would hide the very jumps that
    // detection looks for.
    std::memcpy(state->previous_mean, m.c, sizeof m.c);
    if (!state->have_reference) {
        store_reference(state, pixels, width, height, pitch, m);
        state->have_reference = 1;
        state->damped_run = 0;
        return 0;
    }
    const int32_t gap = largest_gap(m, state->reference_mean);
    // Small gaps pass at once. A large one passes after two damped frames, but only outside an
    // episode; while the cooldown runs, damping goes on however long the run is.
    if (gap <= state->limit || (state->damped_run >= kFramesBeforeAccept && state->cooldown == 0)) {
        state->damped_run = 0;
        store_reference(state, pixels, width, height, pitch, m);
        return 0;
    }
    damp(state, pixels, width, height, pitch, gap);
    return 1;
}

void kestal_flash_guard_get_stats(const FlashGuardState *state, FlashGuardStats *out)
{
    if (!out)
        return;
    *out = FlashGuardStats{};
    if (!state)
        return;
    out->frames = state->frames;
    out->damped = state->damped;
    out->reversals = state->reversals;
    out->max_change = state->max_change;
    out->active = state->cooldown > 0 ? 1 : 0;
}
}
