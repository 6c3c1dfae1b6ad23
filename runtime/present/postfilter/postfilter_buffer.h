// The frame copy both post-filters keep: a packed buffer of 32-bit pixels
// that grows to the frame it must hold, and the frame argument checks.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The frame's arguments are usable: pixels given, a positive size and rows
// at least width pixels apart.
bool postfilter_frame_ok(const uint32_t *pixels, int width, int height, int pitch);
// Grows *buffer to hold width x height pixels when *capacity is smaller;
// false (the buffer and capacity unchanged) when memory is short.
bool postfilter_buffer_fit(uint32_t **buffer, uint64_t *capacity, int width, int height);
// Row y of a frame whose rows lie pitch bytes apart.
inline uint32_t *postfilter_row(uint32_t *pixels, int pitch, int y)
{
    return reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(pixels) + static_cast<ptrdiff_t>(pitch) * y);
}
