// The present thread's slot queue: a producer draws frames into 2 to 4
// slots and queues each finished one; a thread of the queue's own presents
// the queued slots in order through a present callback, which returns a
// completion handle the producer takes with the slot when it draws into
// it again. Knows nothing of OpenGL: the thread's context, the present and
// the release of unclaimed handles are callbacks. There is at most one
// queue in the process.
#pragma once
#include <stdint.h>

extern "C" {

enum { PT_MAX_SLOTS = 4 };

// Slot states.
enum { PT_FREE = 0, PT_CURRENT = 1, PT_QUEUED = 2, PT_PRESENTING = 3 };

// acquire 1 on the thread when it starts (nonzero: it may present), 0 when
// it ends.
typedef int (*pt_ctx_fn)(void *ctx, int acquire);
// Presents one slot; the completion handle, 0 for none.
typedef uint64_t (*pt_present_fn)(void *ctx, int slot, uint64_t payload);
// Releases a completion handle that nobody took.
typedef void (*pt_dispose_fn)(void *ctx, uint64_t handle);

typedef struct pt_config {
    int32_t slots;         // 2..4
    pt_ctx_fn ctx_cb;      // required
    pt_present_fn present; // required
    pt_dispose_fn dispose; // may be null
    void *ctx;             // handed to every callback
} pt_config;

typedef struct pt_stats {
    uint64_t submits, presents;
    uint64_t waits; // submits that waited for a free slot
    uint64_t wait_ns, present_ns_total, present_ns_max;
    int32_t slots, queued_high;
} pt_stats;

// 1 when the thread runs and its start callback succeeded; 0 for a null or
// bad configuration, a queue already running, a thread that cannot be made
// or a start callback that failed.
int pt_start(const pt_config *cfg);
// Presents every queued slot, ends the thread and waits for it; nothing
// when not running.
void pt_stop(void);
int pt_running(void);
// The producer's slot; -1 when not running.
int pt_current(void);
// Queues the current slot with payload and returns the next current slot
// (waiting while none is free), -1 when not running. out_handle receives
// the new slot's completion handle (else the dispose callback does) and
// out_wait_ns the time waited; both are 0 first and either may be null.
int pt_submit(uint64_t payload, uint64_t *out_handle, uint64_t *out_wait_ns);
// Waits until nothing is queued or being presented; nothing when not
// running.
void pt_drain(void);
// The statistics; all zero before the first start; nothing for null.
void pt_get_stats(pt_stats *out);
// A slot's state (PT_*), PT_FREE outside the configured slots (tests).
int pt_slot_state(int slot);
}
