// The snapshot ring: slot choice, the spare-buffer swap of captures, and the
// raw machine capture rewind fills it with.
#include "snap_ring.h"

#include "boot_state.h"

#include <cstdlib>
#include <utility>

namespace {

// Resetting the whole slot clears the pointer and capacity along with the used flag, so freeing an
// already empty slot again is harmless. Callers must correct the ring's count themselves.
void free_slot(rbe_snap_slot &slot)
{
    std::free(slot.blob);
    slot = rbe_snap_slot{};
}

rbe_snap_slot *find_tick(const rbe_snap_ring *ring, uint32_t tick)
{
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick == tick)
            return &ring->slots[i];
    return nullptr;
}

// The scan wraps round: with depth 4 and the cursor at 3 it tries slots 3, 0, 1, 2.
uint32_t first_free_from_cursor(const rbe_snap_ring *ring)
{
    for (uint32_t n = 0; n < ring->depth; ++n) {
        const uint32_t i = (ring->cursor + n) % ring->depth;
        if (!ring->slots[i].used)
            return i;
    }
    return 0; // not reached while count < depth
}

// The used slot with the smallest tick; the highest index among equals.
uint32_t oldest_index(const rbe_snap_ring *ring)
{
    uint32_t best = 0;
    bool found = false;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        const rbe_snap_slot &s = ring->slots[i];
        if (s.used && (!found || s.tick <= ring->slots[best].tick)) {
            best = i;
            found = true;
        }
    }
    return best;
}

// The slot a snapshot of tick goes to: the one already holding the tick,
// else a free one from the cursor, else the oldest. The cursor moves past a
// free or evicted slot.
rbe_snap_slot &choose_slot(rbe_snap_ring *ring, uint32_t tick)
{
    if (rbe_snap_slot *same = find_tick(ring, tick))
        return *same;
    // A full ring evicts by tick, not by cursor. With ticks 10 to 13 in slots 0 to 3, tick 14
    // takes slot 0 and the cursor becomes 1.
    const uint32_t i = ring->count < ring->depth ? first_free_from_cursor(ring) : oldest_index(ring);
    ring->cursor = (i + 1) % ring->depth;
    return ring->slots[i];
}

// A failed capture keeps its buffer for the next attempt. If the callback left a null pointer, the
// capacity must drop to zero too, or the next capture would be told of room that does not exist.
void spare_failed(rbe_snap_slot &spare)
{
    spare.length = 0;
    if (!spare.blob)
        spare.capacity = 0;
}

template <class Pred> uint32_t drop_where(rbe_snap_ring *ring, Pred drop)
{
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        rbe_snap_slot &s = ring->slots[i];
        if (s.used && drop(s.tick)) {
            free_slot(s);
            ++dropped;
        }
    }
    // The cursor stays where it is, since the free-slot scan finds the gaps from any position.
    ring->count -= dropped;
    return dropped;
}

struct RawCapture {
    CPUState *cpu;
    uint32_t bios, entry;
};

// Adapts the ring's callback signature to the raw capture, converting the 64-bit sizes to size_t
// and back. Capacity is written back even on failure, so the spare slot sees any change made to
// it.
int capture_raw(void *user, uint32_t, uint8_t **blob, uint64_t *capacity, uint64_t *length)
{
    const auto *c = static_cast<const RawCapture *>(user);
    size_t cap = static_cast<size_t>(*capacity), len = 0;
    const int ok = boot_state_capture_raw(c->cpu, c->bios, c->entry, blob, &cap, &len);
    *capacity = cap;
    *length = len;
    return ok;
}

} // namespace

extern "C" {

rbe_snap_ring *rbe_snap_ring_create(uint32_t depth)
{
    if (depth == 0)
        depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH)
        depth = RBE_SNAP_RING_MAX_DEPTH;
    auto *ring = static_cast<rbe_snap_ring *>(std::calloc(1, sizeof(rbe_snap_ring)));
    if (!ring)
        return nullptr;
    // Zeroed slots count as unused with null buffers, which clearing and storing rely on.
    ring->slots = static_cast<rbe_snap_slot *>(std::calloc(depth, sizeof(rbe_snap_slot)));
    if (!ring->slots) {
        std::free(ring);
        return nullptr;
    }
    ring->depth = depth;
    return ring;
}

void rbe_snap_ring_destroy(rbe_snap_ring *ring)
{
    if (!ring)
        return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

// Frees the spare buffer as well but keeps the slot array and depth, so the ring can be filled
// again.
void rbe_snap_ring_clear(rbe_snap_ring *ring)
{
    if (!ring)
        return;
    for (uint32_t i = 0; i < ring->depth; ++i)
        free_slot(ring->slots[i]);
    free_slot(ring->spare);
    ring->count = 0;
    ring->cursor = 0;
}

uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring)
{
    return ring ? ring->depth : 0;
}

uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring)
{
    return ring ? ring->count : 0;
}

int rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick)
{
    return ring && find_tick(ring, tick) ? 1 : 0;
}

// The pointer still belongs to the ring. Replacing, dropping or clearing that tick ends its
// validity: a capture turns the old buffer into the spare, which the next capture may overwrite.
const uint8_t *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, uint64_t *length)
{
    const rbe_snap_slot *s = ring ? find_tick(ring, tick) : nullptr;
    if (length)
        *length = s ? s->length : 0;
    return s ? s->blob : nullptr;
}

int rbe_snap_ring_capture(rbe_snap_ring *ring, uint32_t tick, rbe_snap_capture_fn capture, void *user)
{
    if (!ring || !capture)
        return 0;
    rbe_snap_slot &spare = ring->spare;
    uint64_t length = 0;
    // Capturing into the spare first means a failure leaves every stored snapshot intact.
    const int ok = capture(user, tick, &spare.blob, &spare.capacity, &length);
    if (!ok || !spare.blob || length == 0 || length > spare.capacity) {
        spare_failed(spare);
        return 0;
    }
    rbe_snap_slot &slot = choose_slot(ring, tick);
    if (!slot.used)
        ++ring->count;
    // The slot's former buffer becomes the next spare, so a full ring keeps recycling its buffers.
    // Capacity has to travel with its pointer.
    std::swap(slot.blob, spare.blob);
    std::swap(slot.capacity, spare.capacity);
    slot.used = 1;
    slot.tick = tick;
    slot.length = length;
    spare.used = spare.tick = 0;
    spare.length = 0;
    return 1;
}

// On success the ring owns the blob and later releases it with free, so it must come from malloc
// or a relative. On a 0 return the caller still owns it.
int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, uint8_t *blob, uint64_t length)
{
    if (!ring || !blob || length == 0)
        return 0;
    rbe_snap_slot &slot = choose_slot(ring, tick);
    if (slot.used)
        std::free(slot.blob);
    else
        ++ring->count;
    slot = rbe_snap_slot{1, tick, blob, length, length};
    return 1;
}

int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_source *source)
{
    if (!ring || !source || !source->callback)
        return 0;
    uint8_t *blob = nullptr;
    uint64_t length = 0;
    if (!source->callback(source->user, tick, &blob, &length) || !blob || length == 0) {
        std::free(blob);
        return 0;
    }
    // The checks above already cover every reason for a refusal, so the blob cannot leak here.
    return rbe_snap_ring_store(ring, tick, blob, length);
}

int rbe_snap_ring_load(const rbe_snap_ring *ring, uint32_t tick, const rbe_snap_sink *sink)
{
    if (!ring || !sink || !sink->callback)
        return 0;
    const rbe_snap_slot *s = find_tick(ring, tick);
    if (!s || !s->blob || s->length == 0)
        return 0;
    return sink->callback(sink->user, tick, s->blob, s->length);
}

int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick)
{
    // A tick occupies at most one slot, because choosing a slot reuses the one already holding it.
    return ring && drop_where(ring, [tick](uint32_t t) { return t == tick; }) ? 1 : 0;
}

// The given tick itself survives: with 10 to 13 stored, passing 11 drops 12 and 13 and returns 2.
// The comparison is plain unsigned, with no allowance for wrap-around.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick)
{
    return ring ? drop_where(ring, [tick](uint32_t t) { return t > tick; }) : 0;
}

// An empty ring also gives 0, so check the count to tell that from a stored tick 0.
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring)
{
    if (!ring || ring->count == 0)
        return 0;
    return ring->slots[oldest_index(ring)].tick;
}

uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring)
{
    uint32_t newest = 0;
    for (uint32_t i = 0; ring && i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > newest)
            newest = ring->slots[i].tick;
    return newest;
}

int psx_capture_ring_save(rbe_snap_ring *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry)
{
    if (!cpu)
        return 0;
    // This can live on the stack because the capture callback runs before the call returns.
    RawCapture c{cpu, bios, entry};
    return rbe_snap_ring_capture(ring, tick, capture_raw, &c);
}
}
