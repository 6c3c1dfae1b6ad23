// The VRAM side of a render pass: which VRAM writes a pass may make, and the
// journal that backs up the pixels of the ones outside the pass rectangle so
// that the renderer can undo them when the pass ends. Plain computation over
// the caller's journal; the OpenGL renderer owns the one journal and calls
// these on the main thread.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
enum { RENDER_PASS_JOURNAL_ENTRIES = 64 };
// The rows of the emulated VRAM; its row stride (1024 pixels) is the width.
enum { RENDER_PASS_VRAM_ROWS = 512 };

// Backed-up rectangles of 16-bit VRAM pixels, oldest first. Zero-filled is
// empty. The buffers are kept between passes and only grown.
typedef struct RenderPassJournal {
    int32_t count; // 0..64
    int32_t x[RENDER_PASS_JOURNAL_ENTRIES], y[RENDER_PASS_JOURNAL_ENTRIES];
    int32_t w[RENDER_PASS_JOURNAL_ENTRIES], h[RENDER_PASS_JOURNAL_ENTRIES];
    uint16_t *pixels[RENDER_PASS_JOURNAL_ENTRIES];
    uint64_t capacity[RENDER_PASS_JOURNAL_ENTRIES]; // in pixels
} RenderPassJournal;

// What a pass may do with a VRAM write rectangle.
enum {
    RENDER_PASS_VRAM_ALLOW = 0,   // nothing to back up
    RENDER_PASS_VRAM_JOURNAL = 1, // journal the rectangle, then allow
    RENDER_PASS_VRAM_REFUSE = 2,  // drop the write (a leak)
};

// Decides for the write rectangle (x, y, w, h), which it clips to the VRAM
// in place (an empty result gets no negative size): allowed when empty, inside the pass rectangle or inside a
// journaled rectangle; else journaled while journaling is allowed and the
// journal has room, the 64th entry widened to the whole VRAM; else refused.
int render_pass_vram_policy(const RenderPassJournal *journal, int32_t pass_x, int32_t pass_y, int32_t pass_w,
                            int32_t pass_h, int32_t vram_w, int32_t vram_h, int journal_allowed, int32_t *x,
                            int32_t *y, int32_t *w, int32_t *h);
// Saves the pixels of the rectangle (clipped to stride x 512) before they
// are overwritten; the entry's index, or -1 (an empty rectangle, a full
// journal, a failed allocation: nothing recorded).
int render_pass_journal_add(RenderPassJournal *journal, const uint16_t *vram, int32_t stride, int32_t x, int32_t y,
                            int32_t w, int32_t h);
// Puts every entry's pixels back, newest first, so that overlapping entries
// end with the oldest pixels; empties the journal, keeping its buffers.
void render_pass_journal_rollback(RenderPassJournal *journal, uint16_t *vram, int32_t stride);
// Frees every buffer and empties the journal.
void render_pass_journal_free(RenderPassJournal *journal);

// Replaces the journal's buffer allocator (tests of allocation failure);
// null restores malloc. Buffers are released with free.
void render_pass_journal_test_set_alloc(void *(*alloc)(size_t bytes));
}
