// The frame blend (see frame_blend.h).
#include "frame_blend.h"

#include "postfilter_buffer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every byte of the result is the floor of the mean of the two bytes: the
// common bits plus half the differing ones, with no carry between bytes.
inline uint32_t byte_average(uint32_t a, uint32_t b)
{
    // For bytes FF and 02 this gives 02 + 7E = 80, the floor of 128.5. The mask drops the bit that
    // the shift brings in from the next higher byte.
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// A null buffer never matches, which sends the first frame of a zeroed state through fit_size.
bool same_size(const FrameBlendState *s, int width, int height)
{
    return s->previous && s->width == static_cast<uint32_t>(width) && s->height == static_cast<uint32_t>(height);
}

// Makes room for a frame of a new size and forgets the stored one.
bool fit_size(FrameBlendState *s, int width, int height)
{
    if (!postfilter_buffer_fit(&s->previous, &s->capacity, width, height))
        return false;
    s->width = static_cast<uint32_t>(width);
    s->height = static_cast<uint32_t>(height);
    // The buffer may be reused without reallocation, but its pixels belong to the old size and
    // must not be blended.
    s->have_previous = 0;
    return true;
}

// With store set, the stored frame becomes the input as it came, not the blend, so older frames do
// not build up: inputs A, B, C give A, avg(A, B), avg(B, C).
void blend_rows(FrameBlendState *s, uint32_t *pixels, int width, int height, int pitch, bool store)
{
    for (int y = 0; y < height; ++y) {
        uint32_t *row = postfilter_row(pixels, pitch, y);
        uint32_t *prev = s->previous + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            // Read before the row is overwritten, since the unblended value is what gets stored.
            const uint32_t cur = row[x];
            row[x] = byte_average(cur, prev[x]);
            if (store)
                prev[x] = cur;
        }
    }
}

void store_rows(FrameBlendState *s, const uint32_t *pixels, int width, int height, int pitch)
{
    for (int y = 0; y < height; ++y)
        std::memcpy(s->previous + static_cast<size_t>(y) * width,
                    postfilter_row(const_cast<uint32_t *>(pixels), pitch, y), size_t(width) * 4);
}

} // namespace

extern "C" {

FrameBlendState *kestal_frame_blend_create(void)
{
    return static_cast<FrameBlendState *>(std::calloc(1, sizeof(FrameBlendState)));
}

void kestal_frame_blend_destroy(FrameBlendState *state)
{
    if (!state)
        return;
    std::free(state->previous);
    std::free(state);
}

// Keeps the buffer and its size, so the next frame of that size needs no allocation.
void kestal_frame_blend_reset(FrameBlendState *state)
{
    if (state)
        state->have_previous = 0;
}

int blend_frame(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch, int hold)
{
    if (!state || !postfilter_frame_ok(pixels, width, height, pitch))
        return 0;
    // This also applies when holding: a frame of a new size drops the stored one, and the call
    // then returns 0.
    if (!same_size(state, width, height) && !fit_size(state, width, height))
        return 0;
    const int had = state->have_previous;
    // Holding never sets have_previous, so only a plain apply can supply the frame to blend with.
    if (hold) {
        if (had)
            blend_rows(state, pixels, width, height, pitch, false);
        return had;
    }
    if (had)
        blend_rows(state, pixels, width, height, pitch, true);
    else
        store_rows(state, pixels, width, height, pitch);
    state->have_previous = 1;
    return had;
}

int kestal_frame_blend_apply(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch)
{
    return blend_frame(state, pixels, width, height, pitch, 0);
}

int kestal_frame_blend_apply_holding(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch)
{
    return blend_frame(state, pixels, width, height, pitch, 1);
}
}
