// VRAM write policy of render passes and the journal of backed-up VRAM
// rectangles (see render_pass_journal.h).
#include "render_pass_journal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

void *(*s_alloc)(size_t) = std::malloc;

// A rectangle with 64-bit edges, so that no sum of 32-bit fields overflows.
struct Rect {
    int64_t x0, y0, x1, y1; // x1 and y1 exclusive

    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool inside(const Rect &outer) const
    {
        return x0 >= outer.x0 && y0 >= outer.y0 && x1 <= outer.x1 && y1 <= outer.y1;
    }
};

Rect make_rect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return Rect{x, y, int64_t{x} + w, int64_t{y} + h};
}

// The rectangle cut to 0..w x 0..h (empty when nothing is left).
Rect clip(Rect r, int64_t w, int64_t h)
{
    r.x0 = std::max<int64_t>(r.x0, 0);
    r.y0 = std::max<int64_t>(r.y0, 0);
    r.x1 = std::min(r.x1, w);
    r.y1 = std::min(r.y1, h);
    return r;
}

int32_t entries(const RenderPassJournal *journal)
{
    return std::clamp<int32_t>(journal->count, 0, RENDER_PASS_JOURNAL_ENTRIES);
}

Rect entry_rect(const RenderPassJournal *journal, int32_t i)
{
    return make_rect(journal->x[i], journal->y[i], journal->w[i], journal->h[i]);
}

// Whether the span [v, v + len) lies in [start, start + size), for
// 0 <= v and 1 <= len below 2^31 and any start and size, without overflow:
// v - start wraps to 2^31 or more exactly when v is left of start.
uint32_t span_inside(int32_t start, int32_t size, uint32_t v, uint32_t len)
{
    return static_cast<uint32_t>(size >= static_cast<int32_t>(len)) &
           static_cast<uint32_t>(v - static_cast<uint32_t>(start) <= static_cast<uint32_t>(size) - len);
}

// Entries tested together, without branching, so that the test runs as
// vector code over the journal's columns; the journal's 64 entries are
// whole blocks.
constexpr int32_t kScanBlock = 16;
static_assert(RENDER_PASS_JOURNAL_ENTRIES % kScanBlock == 0, "whole blocks");

// Whether an entry holds r, a non-empty rectangle inside the VRAM. A block
// also reads the columns of the unused entries after the last one (a
// journal starts zero-filled), and ignores them.
bool journaled(const RenderPassJournal *journal, const Rect &r)
{
    const uint32_t x = static_cast<uint32_t>(r.x0), y = static_cast<uint32_t>(r.y0);
    const uint32_t w = static_cast<uint32_t>(r.x1 - r.x0), h = static_cast<uint32_t>(r.y1 - r.y0);
    const int32_t n = entries(journal);
    for (int32_t base = 0; base < n; base += kScanBlock) {
        uint32_t hit = 0;
        for (int32_t k = 0; k < kScanBlock; ++k) {
            const int32_t i = base + k;
            hit |= static_cast<uint32_t>(i < n) & span_inside(journal->x[i], journal->w[i], x, w) &
                   span_inside(journal->y[i], journal->h[i], y, h);
        }
        if (hit)
            return true;
    }
    return false;
}

// Stores the rectangle, an empty one with no negative size.
void store_rect(const Rect &r, int32_t *x, int32_t *y, int32_t *w, int32_t *h)
{
    *x = static_cast<int32_t>(r.x0);
    *y = static_cast<int32_t>(r.y0);
    *w = static_cast<int32_t>(std::max<int64_t>(r.x1 - r.x0, 0));
    *h = static_cast<int32_t>(std::max<int64_t>(r.y1 - r.y0, 0));
}

// The entry's buffer holding at least pixels, grown when smaller; false
// when the allocation fails (the old buffer then stays).
bool reserve(RenderPassJournal *journal, int32_t i, uint64_t pixels)
{
    if (journal->pixels[i] && journal->capacity[i] >= pixels)
        return true;
    auto *grown = static_cast<uint16_t *>(s_alloc(pixels * sizeof(uint16_t)));
    if (!grown)
        return false;
    std::free(journal->pixels[i]);
    journal->pixels[i] = grown;
    journal->capacity[i] = pixels;
    return true;
}

void copy_rows(uint16_t *dst, int64_t dst_stride, const uint16_t *src, int64_t src_stride, int64_t w, int64_t h)
{
    for (int64_t row = 0; row < h; ++row)
        std::memcpy(dst + row * dst_stride, src + row * src_stride, static_cast<size_t>(w) * sizeof(uint16_t));
}

} // namespace

extern "C" {

int render_pass_vram_policy(const RenderPassJournal *journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                            int32_t pass_h, int32_t vram_w, int32_t vram_h, int journal_allowed, int32_t *x,
                            int32_t *y, int32_t *w, int32_t *h)
{
    if (!x || !y || !w || !h)
        return RENDER_PASS_VRAM_REFUSE;
    if (*w <= 0 || *h <= 0)
        return RENDER_PASS_VRAM_ALLOW;
    const Rect r = clip(make_rect(*x, *y, *w, *h), vram_w, vram_h);
    store_rect(r, x, y, w, h);
    if (r.empty())
        return RENDER_PASS_VRAM_ALLOW;
    const Rect pass = make_rect(pass_x, pass_y, pass_w, pass_h);
    if (!pass.empty() && r.inside(pass))
        return RENDER_PASS_VRAM_ALLOW;
    if (!journal_allowed || !journal)
        return RENDER_PASS_VRAM_REFUSE;
    if (journaled(journal, r))
        return RENDER_PASS_VRAM_ALLOW;
    const int32_t used = entries(journal);
    if (used >= RENDER_PASS_JOURNAL_ENTRIES)
        return RENDER_PASS_VRAM_REFUSE;
    if (used == RENDER_PASS_JOURNAL_ENTRIES - 1)
        store_rect(Rect{0, 0, vram_w, vram_h}, x, y, w, h);
    return RENDER_PASS_VRAM_JOURNAL;
}

int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int32_t stride, int32_t x, int32_t y,
                            int32_t w, int32_t h)
{
    if (!journal || !vram || stride <= 0 || w <= 0 || h <= 0)
        return -1;
    const int32_t i = entries(journal);
    const Rect r = clip(make_rect(x, y, w, h), stride, RENDER_PASS_VRAM_ROWS);
    if (i >= RENDER_PASS_JOURNAL_ENTRIES || r.empty())
        return -1;
    const int64_t rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    if (!reserve(journal, i, static_cast<uint64_t>(rw * rh)))
        return -1;
    copy_rows(journal->pixels[i], rw, vram + r.y0 * stride + r.x0, stride, rw, rh);
    store_rect(r, &journal->x[i], &journal->y[i], &journal->w[i], &journal->h[i]);
    journal->count = i + 1;
    return i;
}

void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int32_t stride)
{
    if (!journal)
        return;
    for (int32_t i = entries(journal) - 1; vram && stride > 0 && i >= 0; --i) {
        const Rect r = entry_rect(journal, i);
        const int64_t w = r.x1 - r.x0, h = r.y1 - r.y0;
        // An entry is put back only where it was taken: inside the VRAM, whole.
        if (r.empty() || !r.inside(Rect{0, 0, stride, RENDER_PASS_VRAM_ROWS}) || !journal->pixels[i] ||
            journal->capacity[i] < static_cast<uint64_t>(w * h))
            continue;
        copy_rows(vram + r.y0 * stride + r.x0, stride, journal->pixels[i], w, w, h);
    }
    journal->count = 0;
}

void render_pass_journal_free(RenderPassJournal *journal)
{
    if (!journal)
        return;
    for (int32_t i = 0; i < RENDER_PASS_JOURNAL_ENTRIES; ++i) {
        std::free(journal->pixels[i]);
        journal->pixels[i] = nullptr;
        journal->capacity[i] = 0;
    }
    journal->count = 0;
}

void render_pass_journal_test_set_alloc(void *(*alloc)(size_t bytes))
{
    s_alloc = alloc ? alloc : std::malloc;
}
}
