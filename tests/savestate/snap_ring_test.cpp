// The snapshot ring: depth limits, tick replacement and eviction of the
// smallest tick, dropping, and the spare-buffer swap that lets a full ring
// capture without allocating.
#include "savestate/snap_ring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

// Exercises a ring of heap blobs, each filed under an unsigned tick, mostly by capturing runs of
// ticks and comparing which ones survive. Ring owns the structure and destroys it when a test
// ends, even after a failed assertion. A Capturer is passed as the user pointer of the capture
// callback, so a test can alter the blob size or force a failure between two calls. The tests also
// read slots, spare and cursor directly, because buffer reuse does not show in the return values.
struct RingDeleter {
    void operator()(rbe_snap_ring *r) const { rbe_snap_ring_destroy(r); }
};
using Ring = std::unique_ptr<rbe_snap_ring, RingDeleter>;

// A capture that writes `size` bytes holding the tick, growing the buffer
// with realloc when it is too small, and counts the growths.
struct Capturer {
    // Must be at least 4, because capture copies the tick into the start of the buffer.
    uint64_t size = 64;
    // Makes capture return before it touches the buffer or its outputs.
    bool fail = false;
    int grows = 0;
};

// The buffer and its capacity go in and come out: the callback may replace both, and reports the
// bytes it used in length. It returns 1 on success and 0 on failure. user must point to a
// Capturer.
int capture(void *user, uint32_t tick, uint8_t **blob, uint64_t *capacity, uint64_t *length)
{
    auto *c = static_cast<Capturer *>(user);
    if (c->fail)
        return 0;
    // Buffers only grow. One of 80 bytes serves a later 64-byte capture without another realloc,
    // which is what keeps the growth count steady.
    if (*capacity < c->size) {
        // The result is held apart until it is known to be valid. When realloc fails, the old
        // block still exists, so *blob and *capacity must go on describing it.
        auto *grown = static_cast<uint8_t *>(std::realloc(*blob, c->size));
        if (!grown)
            return 0;
        *blob = grown;
        *capacity = c->size;
        ++c->grows;
    }
    // Fills the buffer with the tick's low byte, then overwrites the first four bytes with the
    // whole tick. Tick 300 gives a fill of 0x2C.
    std::memset(*blob, static_cast<int>(tick & 0xFF), c->size);
    std::memcpy(*blob, &tick, sizeof tick);
    *length = c->size;
    return 1;
}

std::vector<uint32_t> ticks_of(const rbe_snap_ring *ring)
{
    std::vector<uint32_t> ticks;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used)
            ticks.push_back(ring->slots[i].tick);
    // Slot order stops following tick order once a slot has been reused, so the list is sorted
    // before it is compared.
    std::sort(ticks.begin(), ticks.end());
    return ticks;
}

// Both ends are included, and first above last gives an empty list. last must stay below
// 0xFFFFFFFF, or t would wrap to 0 and never pass it.
std::vector<uint32_t> range(uint32_t first, uint32_t last)
{
    std::vector<uint32_t> v;
    for (uint32_t t = first; t <= last; ++t)
        v.push_back(t);
    return v;
}

// The memory comes from malloc because a stored blob passes to the ring, while a refused one is
// released here with std::free.
uint8_t *heap_blob(uint64_t n, uint8_t fill)
{
    auto *p = static_cast<uint8_t *>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

TEST(SnapRing, DepthIsDefaultedAndCapped)
{
    // A depth of 0 asks for the default of 40, and anything above 512 is cut to 512.
    const struct {
        uint32_t asked, depth;
    } cases[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto &c : cases) {
        Ring ring(rbe_snap_ring_create(c.asked));
        ASSERT_TRUE(ring);
        EXPECT_EQ(rbe_snap_ring_depth(ring.get()), c.depth) << c.asked;
        EXPECT_EQ(rbe_snap_ring_count(ring.get()), 0u);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_count(nullptr), 0u);
}

TEST(SnapRing, AFullRingEvictsTheSmallestTickAndReplacesAnEqualOne)
{
    Ring ring(rbe_snap_ring_create(40));
    Capturer cap;
    // The 41st capture finds all 40 slots taken, so tick 1 makes room for tick 41.
    for (uint32_t t = 1; t <= 41; ++t)
        ASSERT_EQ(rbe_snap_ring_capture(ring.get(), t, capture, &cap), 1);
    EXPECT_EQ(ticks_of(ring.get()), range(2, 41));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring.get()), 2u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring.get()), 41u);

    // A new size lets the peek below tell the replacement (80 bytes) from the first capture of
    // tick 41 (64 bytes).
    cap.size = 80;
    ASSERT_EQ(rbe_snap_ring_capture(ring.get(), 41, capture, &cap), 1);
    EXPECT_EQ(ticks_of(ring.get()), range(2, 41)) << "replacing evicts nothing";
    uint64_t length = 0;
    const uint8_t *blob = rbe_snap_ring_peek(ring.get(), 41, &length);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(length, 80u);
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 40u);
}

TEST(SnapRing, TicksCompareUnsignedAndTheCursorFollowsTheSlotTaken)
{
    // Ticks compare unsigned: 0xFFFFFFFF is the newest.
    Ring ring(rbe_snap_ring_create(3));
    Capturer cap;
    // The first three ticks fill slots 0, 1 and 2, and tick 9 then evicts 5, the smallest, not the
    // one captured first. A signed comparison would take 0xFFFFFFFF for -1 and evict that instead.
    for (uint32_t t : {0xFFFFFFFFu, 5u, 7u, 9u})
        ASSERT_EQ(rbe_snap_ring_capture(ring.get(), t, capture, &cap), 1);
    EXPECT_EQ(ticks_of(ring.get()), (std::vector<uint32_t>{7, 9, 0xFFFFFFFFu}));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring.get()), 7u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring.get()), 0xFFFFFFFFu);
    EXPECT_EQ(ring->cursor, 2u) << "after the slot of tick 5 (index 1) was reused";
}

TEST(SnapRing, DropAfterKeepsOnlyTicksNotNewer)
{
    Ring ring(rbe_snap_ring_create(40));
    Capturer cap;
    for (uint32_t t = 1; t <= 20; ++t)
        rbe_snap_ring_capture(ring.get(), t, capture, &cap);
    // The limit itself is kept: ticks 11 to 20 go, and the return value counts those ten.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring.get(), 10), 10u);
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 10u);
    EXPECT_EQ(ticks_of(ring.get()), range(1, 10));
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring.get(), 4), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring.get(), 4), 0);
    EXPECT_FALSE(rbe_snap_ring_has(ring.get(), 4));
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 9u);
    // The freed slots are taken again before anything is evicted.
    for (uint32_t t = 30; t < 61; ++t)
        rbe_snap_ring_capture(ring.get(), t, capture, &cap);
    // Nine ticks were left and 31 more arrive, 30 to 60, which makes exactly 40. Tick 1 would be
    // the first to go if any eviction had happened.
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 40u);
    EXPECT_TRUE(rbe_snap_ring_has(ring.get(), 1));
}

TEST(SnapRing, AFailedCaptureChangesNothing)
{
    Ring ring(rbe_snap_ring_create(4));
    Capturer cap;
    for (uint32_t t = 1; t <= 4; ++t)
        rbe_snap_ring_capture(ring.get(), t, capture, &cap);
    const std::vector<uint32_t> before = ticks_of(ring.get());
    cap.fail = true;
    // The ring is full, so a successful capture of tick 9 would evict tick 1. Finding the ticks
    // unchanged shows that nothing is given up before the callback succeeds.
    EXPECT_EQ(rbe_snap_ring_capture(ring.get(), 9, capture, &cap), 0);
    EXPECT_EQ(rbe_snap_ring_capture(ring.get(), 9, nullptr, &cap), 0);
    EXPECT_EQ(rbe_snap_ring_capture(nullptr, 9, capture, &cap), 0);
    EXPECT_EQ(ticks_of(ring.get()), before);
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 4u);
    EXPECT_EQ(ring->spare.length, 0u);
}

TEST(SnapRing, ACaptureClaimingMoreThanItsBufferIsRefused)
{
    Ring ring(rbe_snap_ring_create(4));
    // Reports success with 17 bytes in a 16-byte buffer. Accepting that length would let a reader
    // of the snapshot run one byte past the end.
    const auto liar = [](void *, uint32_t, uint8_t **blob, uint64_t *capacity, uint64_t *length) {
        *blob = static_cast<uint8_t *>(std::realloc(*blob, 16));
        *capacity = 16;
        *length = 17;
        return 1;
    };
    EXPECT_EQ(rbe_snap_ring_capture(ring.get(), 1, liar, nullptr), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring.get()), 0u);
}

TEST(SnapRing, EmptyRingsAnswerZero)
{
    Ring ring(rbe_snap_ring_create(8));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring.get()), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring.get()), 0u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(nullptr), 0u);
    // Starts at 7 so that the failed peek is seen to set the length to 0.
    uint64_t length = 7;
    EXPECT_EQ(rbe_snap_ring_peek(ring.get(), 3, &length), nullptr);
    EXPECT_EQ(length, 0u);
    rbe_snap_ring_destroy(nullptr);
    rbe_snap_ring_clear(nullptr);
}

// Once full, every capture reuses the evicted snapshot's buffer: no buffer
// grows and the set of buffers in use stays the same.
TEST(SnapRing, TheSteadyStateAllocatesNothing)
{
    Ring ring(rbe_snap_ring_create(8));
    Capturer cap;
    // Eight captures fill the slots. The ninth needs a buffer of its own before tick 1's is freed
    // for reuse, which gives nine growths.
    for (uint32_t t = 1; t <= 9; ++t)
        rbe_snap_ring_capture(ring.get(), t, capture, &cap);
    const int warm_grows = cap.grows;
    EXPECT_EQ(warm_grows, 9) << "eight slots and the spare";
    std::set<const uint8_t *> buffers;
    // Buffers move between slots and spare, so their addresses are compared as a set, without
    // regard to place.
    for (uint32_t i = 0; i < 8; ++i)
        buffers.insert(ring->slots[i].blob);
    buffers.insert(ring->spare.blob);
    for (uint32_t t = 10; t <= 200; ++t)
        ASSERT_EQ(rbe_snap_ring_capture(ring.get(), t, capture, &cap), 1);
    EXPECT_EQ(cap.grows, warm_grows);
    std::set<const uint8_t *> after;
    for (uint32_t i = 0; i < 8; ++i)
        after.insert(ring->slots[i].blob);
    after.insert(ring->spare.blob);
    EXPECT_EQ(after, buffers);
    EXPECT_EQ(ticks_of(ring.get()), range(193, 200));
}

TEST(SnapRing, StoreTakesOwnershipAndRefusesEmptyBlobs)
{
    Ring ring(rbe_snap_ring_create(2));
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 1, nullptr, 4), 0);
    uint8_t *kept = heap_blob(4, 1);
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 1, kept, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 1, kept, 4), 0);
    std::free(kept); // refused: still the caller's
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 1, heap_blob(4, 1), 4), 1);
    // Each blob has its own length and fill byte, so the final peek can tell which one the ring
    // holds.
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 2, heap_blob(5, 2), 5), 1);
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 3, heap_blob(6, 3), 6), 1);
    EXPECT_EQ(ticks_of(ring.get()), (std::vector<uint32_t>{2, 3}));
    // Storing an equal tick replaces the blob and evicts nothing; tick 2 is not the price.
    EXPECT_EQ(rbe_snap_ring_store(ring.get(), 3, heap_blob(7, 4), 7), 1);
    uint64_t length = 0;
    const uint8_t *blob = rbe_snap_ring_peek(ring.get(), 3, &length);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(blob[6], 4);
}

TEST(SnapRing, SaveAndLoadGoThroughTheirCallbacks)
{
    Ring ring(rbe_snap_ring_create(4));
    // The source allocates the blob and hands it over with its length; the test frees nothing
    // after a successful save.
    const rbe_snap_source source = {[](void *, uint32_t tick, uint8_t **blob, uint64_t *length) {
                                        *blob = heap_blob(3, static_cast<uint8_t>(tick));
                                        *length = 3;
                                        return 1;
                                    },
                                    nullptr};
    const rbe_snap_source refusing = {[](void *, uint32_t, uint8_t **, uint64_t *) { return 0; }, nullptr};
    EXPECT_EQ(rbe_snap_ring_save(ring.get(), 12, &source), 1);
    EXPECT_EQ(rbe_snap_ring_save(ring.get(), 13, &refusing), 0);
    uint32_t seen = 0;
    const rbe_snap_sink sink = {[](void *user, uint32_t tick, const uint8_t *blob, uint64_t length) {
                                    *static_cast<uint32_t *>(user) = tick + blob[0] + static_cast<uint32_t>(length);
                                    return 5;
                                },
                                &seen};
    // The sink's own return value, 5, is passed through, which tells it from the 0 for a tick that
    // is not held.
    EXPECT_EQ(rbe_snap_ring_load(ring.get(), 12, &sink), 5);
    // The tick 12, the fill byte 12 and the length 3 add up to 27, so all three arguments reached
    // the sink.
    EXPECT_EQ(seen, 12u + 12u + 3u);
    EXPECT_EQ(rbe_snap_ring_load(ring.get(), 13, &sink), 0);
}

} // namespace
