// The snapshot ring: a fixed number of opaque snapshot blobs keyed by a
// 32-bit tick (for rewind, the frame number at capture). Storing under a
// tick already held replaces that snapshot; storing into a full ring evicts
// the smallest tick. Captures write into a reusable spare buffer that is
// swapped into the chosen slot, and the evicted slot's buffer becomes the
// next spare, so a full ring captures without allocating. Blobs are malloc'ed
// storage. Main thread only.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
#define RBE_SNAP_RING_DEFAULT_DEPTH 40u
#define RBE_SNAP_RING_MAX_DEPTH 512u

typedef struct rbe_snap_slot {
    uint32_t used;
    uint32_t tick;
    uint8_t *blob;
    uint64_t length;
    uint64_t capacity;
} rbe_snap_slot;

typedef struct rbe_snap_ring {
    rbe_snap_slot *slots;
    uint32_t depth;
    uint32_t count;
    uint32_t cursor; // where the search for a free slot starts
    rbe_snap_slot spare; // the next capture's buffer (used and tick always 0)
} rbe_snap_ring;

// Writes a snapshot of *length bytes into *blob, growing it (with realloc,
// updating *blob and *capacity) when needed; non-zero on success.
typedef int (*rbe_snap_capture_fn)(void *user, uint32_t tick, uint8_t **blob, uint64_t *capacity,
                                   uint64_t *length);

typedef struct rbe_snap_source {
    // A new malloc'ed blob for tick; non-zero on success.
    int (*callback)(void *user, uint32_t tick, uint8_t **blob, uint64_t *length);
    void *user;
} rbe_snap_source;

typedef struct rbe_snap_sink {
    int (*callback)(void *user, uint32_t tick, const uint8_t *blob, uint64_t length);
    void *user;
} rbe_snap_sink;

// Depth 0 means 40, above 512 means 512; null when memory runs out.
rbe_snap_ring *rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(rbe_snap_ring *ring);
// Frees every blob and the spare; the ring keeps its depth.
void rbe_snap_ring_clear(rbe_snap_ring *ring);
uint32_t rbe_snap_ring_depth(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_count(const rbe_snap_ring *ring);
int rbe_snap_ring_has(const rbe_snap_ring *ring, uint32_t tick);
// The blob held under tick (the ring keeps it), or null with length 0.
const uint8_t *rbe_snap_ring_peek(const rbe_snap_ring *ring, uint32_t tick, uint64_t *length);
// Captures into the spare buffer and swaps it into the chosen slot.
int rbe_snap_ring_capture(rbe_snap_ring *ring, uint32_t tick, rbe_snap_capture_fn capture, void *user);
// Takes ownership of a malloc'ed blob (also when no slot is found, which
// frees it); a null ring, blob or zero length is refused without taking it.
int rbe_snap_ring_store(rbe_snap_ring *ring, uint32_t tick, uint8_t *blob, uint64_t length);
int rbe_snap_ring_save(rbe_snap_ring *ring, uint32_t tick, const rbe_snap_source *source);
// The sink's result for the snapshot under tick, or 0 when there is none.
int rbe_snap_ring_load(const rbe_snap_ring *ring, uint32_t tick, const rbe_snap_sink *sink);
int rbe_snap_ring_drop_tick(rbe_snap_ring *ring, uint32_t tick);
// Drops every snapshot newer (greater) than tick; returns how many.
uint32_t rbe_snap_ring_drop_after(rbe_snap_ring *ring, uint32_t tick);
// Smallest and largest tick held; 0 for an empty or null ring.
uint32_t rbe_snap_ring_oldest_tick(const rbe_snap_ring *ring);
uint32_t rbe_snap_ring_newest_tick(const rbe_snap_ring *ring);

// A raw save state of the machine (the CPU context as given) captured into
// the ring under tick.
int psx_capture_ring_save(rbe_snap_ring *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry);
}
