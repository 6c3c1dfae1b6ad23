// The ring of presented images (see present_image_ring.h).
#include "present_image_ring.h"

#include "core/base/psx_env.h"
#include "platform/zeroed_pages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

// Keeps thumbnails of presented frames in a fixed block of 5:6:5 pixels and hands them back as
// RGB. A push asks present_image_ring_accepting, reserves a slot with take_slot, writes the pixels
// and publishes them with finish_slot. Readers scan the slot array through view, which skips slots
// whose stamp or width is 0, and copy_rgb looks at the stamp again after copying. The stamp is
// therefore the only handshake between a push and a read, so it has to be cleared before the
// pixels change and set after them.
constexpr size_t kSlotPixels = size_t{kPresentImageMaxWidth} * kPresentImageRows;
constexpr size_t kBlockBytes = kSlotPixels * kPresentImageSlots * sizeof(uint16_t);

// A slot's stamp is its sequence once the image is in, 0 while it is being
// written or was never written: readers copy a slot and check the stamp is
// unchanged, since the render thread may push while a tool reads.
struct Slot {
    std::atomic<uint32_t> stamp;
    std::atomic<uint32_t> frame;
    std::atomic<uint16_t> width;
};

struct PresentImageRing {
    Slot slots[kPresentImageSlots];
    // Null until the first accepted push; slot i begins at pixel i * kSlotPixels whatever its
    // image's width.
    uint16_t *pixels = nullptr;
    std::atomic<uint32_t> sequence{0}; // images ever pushed; image n goes to slot (n - 1) % 600
    bool disabled = false;             // switched off, or its block could not be had
};

PresentImageRing s_ring;
std::atomic<int> s_frozen{0};
PsxEnvSwitch s_enabled = PSX_ENV_SWITCH("PSX_PRESENT_IMAGE_RING", PSX_ENV_UNLESS_ZERO);

// Drops the low bits of each channel: (255, 128, 8) becomes 31, 32 and 1, packed as 0xFC01, which
// copy_rgb later expands to (248, 128, 8).
uint16_t pack565(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// The next slot, reserved and marked as being written; null when nothing
// is kept. finish_slot stamps it once its pixels are in.
Slot *take_slot(uint32_t frame, uint32_t width, uint16_t **pixels, uint32_t *sequence)
{
    // Asked before the counter moves, so a refused push uses up no sequence number and leaves the
    // oldest image in place.
    if (!present_image_ring_accepting())
        return nullptr;
    *sequence = s_ring.sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    // Sequence 1 goes to slot 0, 600 to slot 599, and 601 replaces the image in slot 0.
    const uint32_t index = (*sequence - 1) % kPresentImageSlots;
    Slot &slot = s_ring.slots[index];
    slot.stamp.store(0, std::memory_order_relaxed);
    // Keeps the cleared stamp ahead of the writes that follow. It pairs with the acquire fence in
    // copy_rgb: a reader that picked up new contents then also finds the stamp changed.
    std::atomic_thread_fence(std::memory_order_release);
    slot.frame.store(frame, std::memory_order_relaxed);
    slot.width.store(static_cast<uint16_t>(width), std::memory_order_relaxed);
    *pixels = s_ring.pixels + index * kSlotPixels;
    return &slot;
}

void finish_slot(Slot *slot, uint32_t sequence)
{
    // The release store makes the pixels, frame and width visible to a reader that loads this
    // sequence with acquire in view.
    slot->stamp.store(sequence, std::memory_order_release);
}

// A slot's facts as read under its stamp; false when it holds no image.
struct SlotView {
    uint32_t sequence, frame, width;
};

bool view(const Slot &slot, SlotView *out)
{
    out->sequence = slot.stamp.load(std::memory_order_acquire);
    out->frame = slot.frame.load(std::memory_order_relaxed);
    out->width = slot.width.load(std::memory_order_relaxed);
    return out->sequence != 0 && out->width != 0;
}

// The box of source pixels [lo, hi) that thumbnail cell i of n covers.
void box(int source, uint32_t i, uint32_t n, int *lo, int *hi)
{
    *lo = static_cast<int>(int64_t{source} * i / n);
    *hi = std::min(source, std::max(*lo + 1, static_cast<int>(int64_t{source} * (i + 1) / n)));
}

// Averages the source box [x0, x1) by [y0, y1) per channel and packs the means to 5:6:5; the sums
// are 64-bit so that large boxes cannot overflow them.
uint16_t average(const uint32_t *argb, int stride, int x0, int x1, int y0, int y1)
{
    uint64_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const uint32_t p = argb[static_cast<size_t>(y) * stride + x];
            r += p >> 16 & 0xFF;
            g += p >> 8 & 0xFF;
            b += p & 0xFF;
        }
    // An empty box would divide by zero; with n raised to 1 it gives black.
    n = std::max<uint64_t>(n, 1);
    return static_cast<uint16_t>((r / n << 8 & 0xF800) | (g / n << 3 & 0x07E0) | b / n >> 3);
}

// Scans the slots in index order, not by age, and returns the first match that survives the copy.
// The out parameters are written only on success, so a caller's values stay as they were when 0 is
// returned.
template <typename Match> int copy_rgb(Match match, uint8_t **out, uint32_t *width, uint32_t *height, uint32_t *frame)
{
    if (!out || !s_ring.pixels)
        return 0;
    for (uint32_t i = 0; i < kPresentImageSlots; ++i) {
        const Slot &slot = s_ring.slots[i];
        SlotView v{};
        if (!view(slot, &v) || !match(v))
            continue;
        // Rows are packed at the image's own width, without padding up to 720, so width * 120
        // consecutive pixels are the whole image.
        const size_t count = size_t{v.width} * kPresentImageRows;
        auto *rgb = static_cast<uint8_t *>(std::malloc(count * 3));
        if (!rgb)
            return 0;
        const uint16_t *src = s_ring.pixels + i * kSlotPixels;
        for (size_t k = 0; k < count; ++k) {
            rgb[k * 3] = static_cast<uint8_t>(src[k] >> 8 & 0xF8);
            rgb[k * 3 + 1] = static_cast<uint8_t>(src[k] >> 3 & 0xFC);
            rgb[k * 3 + 2] = static_cast<uint8_t>(src[k] << 3 & 0xFF);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        // A push took this slot during the copy, so the buffer may mix two images. It is dropped
        // and the scan goes on, since a later slot may show the same frame.
        if (slot.stamp.load(std::memory_order_relaxed) != v.sequence) { // reused while copied
            std::free(rgb);
            continue;
        }
        *out = rgb;
        if (width)
            *width = v.width;
        if (height)
            *height = kPresentImageRows;
        if (frame)
            *frame = v.frame;
        return 1;
    }
    return 0;
}

} // namespace

extern "C" {

// Adding h / 2 rounds to the nearest: 640 x 480 gives (76800 + 240) / 480 = 160. A 2000 x 100
// source would give 2400 and is cut to 720.
uint32_t present_image_ring_thumb_w(int w, int h)
{
    if (w <= 0 || h <= 0)
        return 0;
    const uint64_t width = (uint64_t{static_cast<uint32_t>(w)} * kPresentImageRows + static_cast<uint32_t>(h) / 2) /
                           static_cast<uint32_t>(h);
    return static_cast<uint32_t>(std::clamp<uint64_t>(width, 1, kPresentImageMaxWidth));
}

int present_image_ring_accepting(void)
{
    // Tested first, so a frozen ring neither reads the switch nor allocates the block.
    if (s_frozen.load() || s_ring.disabled)
        return 0;
    if (!psx_env_switch(&s_enabled)) {
        s_ring.disabled = true;
        return 0;
    }
    if (!s_ring.pixels)
        s_ring.pixels = static_cast<uint16_t *>(psx::zeroed_pages_alloc(kBlockBytes));
    s_ring.disabled = s_ring.pixels == nullptr;
    return s_ring.pixels ? 1 : 0;
}

void present_image_ring_push(uint32_t frame, const uint8_t *rgba, int width, int stride_bytes, int bottom_up)
{
    // The width limit keeps the last pixel written, 119 * 720 + 719, inside the slot's 86400
    // pixels.
    if (!rgba || width < 1 || width > static_cast<int>(kPresentImageMaxWidth))
        return;
    uint16_t *pixels = nullptr;
    uint32_t sequence = 0;
    Slot *slot = take_slot(frame, static_cast<uint32_t>(width), &pixels, &sequence);
    if (!slot)
        return;
    for (uint32_t r = 0; r < kPresentImageRows; ++r) {
        // With bottom_up, row 0 of the thumbnail comes from source row 119, so stored images are
        // top row first either way.
        const uint32_t source_row = bottom_up ? kPresentImageRows - 1 - r : r;
        const uint8_t *src = rgba + static_cast<ptrdiff_t>(source_row) * stride_bytes;
        for (int x = 0; x < width; ++x)
            pixels[r * width + x] = pack565(src[x * 4], src[x * 4 + 1], src[x * 4 + 2]);
    }
    finish_slot(slot, sequence);
}

void present_image_ring_push_argb(uint32_t frame, const uint32_t *argb, int src_w, int src_h, int stride_pixels)
{
    if (!argb || src_w <= 0 || src_h <= 0)
        return;
    // Both sides are positive here, so the result lies in 1..720 and fits a slot. When it was cut
    // to 720, the cells still cover the full source width, and the picture is squeezed rather than
    // cropped.
    const uint32_t width = present_image_ring_thumb_w(src_w, src_h);
    uint16_t *pixels = nullptr;
    uint32_t sequence = 0;
    Slot *slot = take_slot(frame, width, &pixels, &sequence);
    if (!slot)
        return;
    for (uint32_t i = 0; i < kPresentImageRows; ++i) {
        int y0 = 0, y1 = 0;
        // Row i covers source rows from src_h * i / 120: at 240 rows, cell 5 averages rows 10 and
        // 11. Sources under 120 rows repeat rows, because box makes each cell at least one pixel
        // high.
        box(src_h, i, kPresentImageRows, &y0, &y1);
        for (uint32_t j = 0; j < width; ++j) {
            int x0 = 0, x1 = 0;
            box(src_w, j, width, &x0, &x1);
            pixels[i * width + j] = average(argb, stride_pixels, x0, x1, y0, y1);
        }
    }
    finish_slot(slot, sequence);
}

void present_image_ring_set_frozen(int frozen)
{
    s_frozen.store(frozen ? 1 : 0);
}

int present_image_ring_frozen(void)
{
    return s_frozen.load();
}

uint32_t present_image_ring_span(uint32_t *min_frame, uint32_t *max_frame, uint32_t *count)
{
    uint32_t lo = 0, hi = 0, n = 0;
    for (const Slot &slot : s_ring.slots) {
        SlotView v{};
        if (!view(slot, &v))
            continue;
        // The count marks the first image here, because 0 is a valid frame number.
        lo = n == 0 ? v.frame : std::min(lo, v.frame);
        hi = n == 0 ? v.frame : std::max(hi, v.frame);
        ++n;
    }
    if (min_frame)
        *min_frame = lo;
    if (max_frame)
        *max_frame = hi;
    if (count)
        *count = n;
    return n;
}

uint32_t present_image_ring_sequence_span(uint32_t *min_seq, uint32_t *max_seq)
{
    uint32_t lo = 0, hi = 0;
    for (const Slot &slot : s_ring.slots) {
        SlotView v{};
        if (!view(slot, &v))
            continue;
        // Sequences start at 1, so 0 can stand for "nothing found yet".
        lo = lo == 0 ? v.sequence : std::min(lo, v.sequence);
        hi = std::max(hi, v.sequence);
    }
    if (min_seq)
        *min_seq = hi == 0 ? 0 : lo;
    if (max_seq)
        *max_seq = hi;
    return hi;
}

int present_image_ring_get_rgb(uint32_t frame, uint8_t **out, uint32_t *width, uint32_t *height)
{
    return copy_rgb([frame](const SlotView &v) { return v.frame == frame; }, out, width, height, nullptr);
}

int present_image_ring_get_sequence_rgb(uint32_t sequence, uint8_t **out, uint32_t *width, uint32_t *height,
                                        uint32_t *frame)
{
    return copy_rgb([sequence](const SlotView &v) { return v.sequence == sequence; }, out, width, height, frame);
}

// The block goes back with the size it was allocated with. Clearing the stamps makes view skip the
// slots, and the next accepted push allocates a new block and starts again at sequence 1.
void present_image_ring_reset(void)
{
    psx::zeroed_pages_free(s_ring.pixels, kBlockBytes);
    s_ring.pixels = nullptr;
    for (Slot &slot : s_ring.slots) {
        slot.stamp.store(0);
        slot.frame.store(0);
        slot.width.store(0);
    }
    s_ring.sequence.store(0);
    s_ring.disabled = false;
    s_frozen.store(0);
}
}
