// The ring of presented images: small thumbnails of the newest presented
// frames, 120 rows of 16-bit 5:6:5 pixels each, with the frame they showed
// and a running sequence number, for tools to look at a frame after the
// game has moved on. Slots are reused in order and never cleared. The pixel
// block (600 slots of up to 720 x 120 pixels, about 99 MiB) is allocated on
// the first push. Both presenters push what they present (the OpenGL one
// from the render thread while that presents); the debug server reads it,
// and its capture mark freezes it. A push reserves its slot atomically and
// a reader gets an image whole or not at all.
#pragma once
#include <stdint.h>

constexpr uint32_t kPresentImageSlots = 600;
constexpr uint32_t kPresentImageRows = 120;
constexpr uint32_t kPresentImageMaxWidth = 720;

extern "C" {
// The width of a 120-row thumbnail with the aspect of a w x h source:
// (w * 120 + h / 2) / h, at least 1 and at most 720; 0 when either side is
// not positive.
uint32_t present_image_ring_thumb_w(int w, int h);
// 1 when a push would be kept now: not frozen, enabled (PSX_PRESENT_IMAGE_RING
// unless it begins with "0", read on first use), and the pixel block
// exists or could be allocated. A failed allocation disables the ring for
// the rest of the run.
int present_image_ring_accepting(void);
// A source of exactly width x 120 pixels of 4 bytes (red, green, blue,
// unused), rows stride_bytes apart, bottom row first when bottom_up.
// Ignored when rgba is null, width is outside 1..720 or the ring does not
// accept.
void present_image_ring_push(uint32_t frame, const uint8_t *rgba, int width, int stride_bytes, int bottom_up);
// A 32-bit source (bytes blue, green, red, alpha), rows stride_pixels
// apart, top row first, averaged down to a thumbnail of its aspect.
void present_image_ring_push_argb(uint32_t frame, const uint32_t *argb, int src_w, int src_h, int stride_pixels);

// Freezes (1) or thaws (0) the ring: nothing is kept while frozen.
void present_image_ring_set_frozen(int frozen);
int present_image_ring_frozen(void);

// The images held; the smallest and largest frame among them (0 when none)
// through the non-null pointers.
uint32_t present_image_ring_span(uint32_t *min_frame, uint32_t *max_frame, uint32_t *count);
// The highest sequence held (0 when none); the lowest through min_seq (0
// when the highest is 0).
uint32_t present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq);
// The first held slot (in slot order) showing frame, or holding sequence,
// as 24-bit RGB in a new buffer the caller frees with free(): width x 120
// pixels, the low bits of each channel zero. 1 with the size (and, by
// sequence, the image's frame); 0 when out is null, nothing matches or
// memory runs out.
int present_image_ring_get_rgb(uint32_t frame, uint8_t **out, uint32_t *width, uint32_t *height);
int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **out, uint32_t *width, uint32_t *height,
                                        uint32_t *frame);

// Empty, thawed and unread again, the pixel block freed (tests).
void present_image_ring_reset(void);
}
