// The flash guard: a filter that watches the mean colour of successive
// frames of 32-bit pixels and, when it jumps by more than a limit, pulls
// the new frame part of the way back toward the last one shown, for as
// long as the jumps keep changing direction (flashing). Bytes 0, 1 and 2
// of a pixel are its colour channels, byte 3 alpha, whatever their order.
// Depends on nothing else; one thread uses a state at a time.
#pragma once
#include <stdint.h>

extern "C" {

typedef struct FlashGuardState {
    uint32_t *reference; // the last frame shown (after damping), rows packed
    uint64_t capacity;   // pixels the buffer holds
    uint32_t width, height;
    int32_t have_reference;
    int32_t limit;             // largest accepted change of a channel mean, 0..255; 0 is off
    int32_t reference_mean[3]; // channel means of the reference
    int32_t previous_mean[3];  // channel means of the previous input, before damping
    int32_t damped_run;        // frames damped in a row
    int32_t last_direction;    // -1, 0 or +1: direction of the last large change
    int32_t cooldown;          // frames left of the current flashing episode
    uint64_t frames, damped, reversals;
    int32_t max_change; // largest frame-to-frame change of a channel mean
} FlashGuardState;

typedef struct FlashGuardStats {
    uint64_t frames, damped, reversals;
    int32_t max_change;
    int32_t active; // a flashing episode is running
} FlashGuardStats;

// A zeroed state with limit 12, null when memory is short; destroy frees it
// (null is ignored by every operation; getters return 0).
FlashGuardState *kestal_flash_guard_create(void);
void kestal_flash_guard_destroy(FlashGuardState *state);
// The limit, clamped to 0..255.
void kestal_flash_guard_set_limit(FlashGuardState *state, int limit);
int kestal_flash_guard_get_limit(const FlashGuardState *state);
// Forgets the reference and the running episode; counters, means and the
// limit stay.
void kestal_flash_guard_reset(FlashGuardState *state);
// Watches (and may damp, in place) one frame of height rows of width
// pixels, rows pitch bytes apart: 1 when it was damped, else 0.
int kestal_flash_guard_apply(FlashGuardState *state, uint32_t *pixels, int width, int height, int pitch);
// Zeroes *out (when given) and fills it from a non-null state.
void kestal_flash_guard_get_stats(const FlashGuardState *state, FlashGuardStats *out);
}
