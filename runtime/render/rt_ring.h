// The render-thread command ring: one producer (the emulation thread)
// records operations into a ring buffer, one consumer thread that the ring
// creates replays them through an exec callback while it owns a resource
// only one thread may use at a time (the GL context), handed over through a
// context callback. The producer can drain the ring, take the resource for
// itself (exclusive access) and give it back; frame markers keep it at most
// a configured number of frames ahead; an optional tick callback runs on
// the consumer at times it asks for. Knows nothing of OpenGL; there is at
// most one ring in the process.
#pragma once
#include <stdint.h>

extern "C" {

// A record in the ring; the payload follows the 16-byte header. Opcode 0
// marks padding (flags 0) or a frame marker (flags RT_FLAG_FRAME).
typedef struct rt_record_header {
    uint32_t size;          // 16 + payload, rounded up to a multiple of 16
    uint16_t opcode;        // 0 ring-internal, 1 and up the user's
    uint16_t flags;         // the user's on user records
    uint32_t payload_bytes; // the exact payload length asked for
    uint32_t seq;           // per start: 0 first, +1 per user record and frame marker
} rt_record_header;

enum { RT_FLAG_FRAME = 0x8000 };

typedef void (*rt_exec_fn)(void *ctx, const rt_record_header *header, const void *payload);
// acquire 1 makes the resource current on the calling thread, 0 releases it.
typedef int (*rt_context_fn)(void *ctx, int acquire);
// Runs on the consumer; the next due time in ns, 0 for none.
typedef uint64_t (*rt_tick_fn)(void *ctx, uint64_t now_ns);

typedef struct rt_config {
    uint64_t ring_bytes;   // a power of two, at least 1 MiB
    int32_t frames_ahead;  // below 2 means 1
    rt_exec_fn exec;       // required
    rt_context_fn context; // required
    void *ctx;             // handed to every callback
    rt_tick_fn tick;       // optional
} rt_config;

typedef struct rt_stats {
    uint64_t records, bytes, frames_produced, frames_consumed, acquires, releases, refused;
    uint64_t frames_ahead_waits, ring_space_waits;
    uint64_t frames_ahead_wait_ns, ring_space_wait_ns, acquire_wait_ns;
    uint64_t consumer_busy_ns, consumer_idle_ns, peak_queued_bytes;
    int32_t frames_ahead_limit, running, held;
} rt_stats;

typedef struct rt_acquire_event {
    uint64_t frame;     // frames produced when the acquire completed
    uint64_t wait_ns;   // from the call until the resource was current
    const char *reason; // never null
} rt_acquire_event;

enum { RT_ACQUIRE_EVENTS = 64 };

// ---- Producer side ----
// 1 when the consumer runs; 0 (nothing changed) for a bad configuration,
// a ring already running or no memory.
int rt_start(const rt_config *config);
// Drains (unless held), stops and joins the consumer; the resource ends on
// the caller; the buffer is freed.
void rt_stop(void);
// Reserves one record; its payload pointer, or null (ring off, opcode 0, a
// record already open, or a record above half the ring, which is counted).
void *rt_cmd_begin(uint16_t opcode, uint16_t flags, uint32_t payload_bytes);
// Publishes the open record; nothing when none is open.
void rt_cmd_commit(void);
// A frame marker, then at most the frames-ahead limit of frames queued.
void rt_frame_end(void);
// Waits until every published record has run.
void rt_drain(void);
// Exclusive access: the consumer parks and the resource becomes current on
// the caller. Nothing when off or already held.
void rt_acquire(const char *reason);
// Gives the resource back to the consumer; nothing when not held.
void rt_release(void);

// ---- Queries (any thread) ----
int rt_running(void);
int rt_on_render_thread(void);
int rt_held(void);
// Frames produced minus frames consumed minus 1, never below 0.
int64_t rt_frames_ahead(void);
uint64_t rt_render_idle_ns(void);
// Ring-space waits plus frames-ahead waits.
uint64_t rt_backpressure_events(void);
void rt_get_stats(rt_stats *out);
// The most recent acquires, newest first: at most max, at most 64 and at
// most the number ever recorded.
int rt_acquire_events(rt_acquire_event *out, int max);
// The ring's time base in ns.
uint64_t rt_now_ns(void);

// ---- Consumer side ----
// On the consumer, with t_ns not 0: the next tick is due at t_ns when none
// is due or t_ns is earlier. Nothing elsewhere.
void rt_tick_at(uint64_t t_ns);
}
