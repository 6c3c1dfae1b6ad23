// The frame blend: a filter that averages each finished frame of 32-bit
// pixels with the one before it, in place, for a host or plug-in that
// post-processes frames. It keeps a packed copy of the previous frame; the
// four bytes of a pixel are averaged alike, whatever their order.
// Depends on nothing else; one thread uses a state at a time.
#pragma once
#include <stdint.h>

extern "C" {

typedef struct FrameBlendState {
    uint32_t *previous;  // the previous frame, rows packed
    uint64_t capacity;   // pixels the buffer holds
    uint32_t width;      // frame size the buffer holds
    uint32_t height;
    int32_t have_previous;
} FrameBlendState;

// A zeroed state, null when memory is short; destroy frees it (null is
// ignored by every operation; getters return 0).
FrameBlendState *kestal_frame_blend_create(void);
void kestal_frame_blend_destroy(FrameBlendState *state);
// Forgets the stored frame.
void kestal_frame_blend_reset(FrameBlendState *state);
// Averages the frame (height rows of width pixels, rows pitch bytes apart)
// with the stored one and stores the frame as it came: 1 when it was
// blended, 0 for the first frame of a size, on bad arguments or when the
// buffer cannot grow (the frame is then untouched).
int kestal_frame_blend_apply(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch);
// Averages the frame with the stored one but keeps the stored frame, so a
// held frame repeats the blend until the next apply; 0 (storing nothing)
// when no frame of this size is stored.
int kestal_frame_blend_apply_holding(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch);
// The shared body of both (hold 0: apply, 1: the holding form of step 5).
int blend_frame(FrameBlendState *state, uint32_t *pixels, int width, int height, int pitch, int hold);
}
