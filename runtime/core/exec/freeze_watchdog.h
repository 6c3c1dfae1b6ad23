// Freeze watchdog: a host thread that samples the emulator's progress
// counters ten times a second, keeps the last 64 samples, classifies the
// last two seconds into a wedge kind, writes one freeze dump per kind class
// under a strict policy, and rewrites "psx_freeze_heartbeat.json" with every
// sample. It only reads: it never stops or changes the emulation, and it
// reads the other modules' counters without locks, accepting torn values.
#pragma once

#include <stdint.h>

extern "C" {

// One sample of the progress counters.
typedef struct PsxHeartbeatSample {
    uint64_t frame;       // frame counter
    uint64_t cyc;         // guest clock
    uint64_t exc_re;      // exception re-entry blocks
    uint64_t dirty_insns; // instructions the RAM-code interpreter ran
    uint32_t cur_fn;      // g_debug_current_func_addr
    uint32_t store_pc;    // g_debug_last_store_pc
    uint32_t i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc; // inside a guest exception handler
    uint8_t mc_max; // highest memory-card protocol state
    int64_t wall;   // seconds since 1970
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    uint64_t gcp_total; // guest-cycle-profile samples taken so far
    uint64_t irq_acks;  // interrupt lines the guest acknowledged so far
} PsxHeartbeatSample;

// What the classifier looks at in one sample.
typedef struct PsxWedgeSample {
    uint64_t frame, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc;
    uint64_t irq_acks;
} PsxWedgeSample;

enum {
    PSX_WEDGE_NONE = 0,
    PSX_WEDGE_HARD_FREEZE = 1,   // no frame completed for two seconds
    PSX_WEDGE_REENTRY_STORM = 2, // nested interrupt deliveries refused en masse
    PSX_WEDGE_SLOW_FRAMES = 3,   // fewer than 10 frames in two seconds
    PSX_WEDGE_FATAL = 4,         // the dump of a fatal stop
    PSX_WEDGE_SPIN_FREEZE = 5,   // frames go on, the guest stays in one place answering no interrupt
};

// The automatic dump policy: at most one dump per class ("hard" is kind 1,
// "other" kinds 2, 3 and 5) and per episode.
typedef struct PsxFreezeDumpPolicy {
    uint32_t dumps_written, dumps_failed, events_suppressed, quiet_samples;
    uint32_t episode_kind, pending_kind;
    uint32_t failures_other, failures_hard;
    uint32_t disabled_other, disabled_hard;
    uint32_t episode_active;
} PsxFreezeDumpPolicy;

// Up to nine distinct values.
typedef struct PsxDistinctSet {
    uint32_t values[9];
    uint32_t count;
} PsxDistinctSet;

// Whether the movie decoder worked within the last frames frame-times.
typedef int (*PsxBusyProbe)(uint32_t frames);
// A guest-cycle-profile sample's function and in-exception flag; 0 when
// the sample is no longer held.
typedef int (*PsxProfileSample)(uint64_t seq, uint32_t *fn, int *in_exc);

// Starts the heartbeat thread once; the calling thread is the main thread
// it samples. A non-empty label (its first 31 characters) names the
// process in the files ("psx-runtime" by default).
void freeze_heartbeat_start(const char *label);
// Pauses classification while a blocking loop holds the emulation.
void freeze_heartbeat_set_paused(int paused);
// The guest stands still on purpose (the built-in BIOS gave up booting the
// disc and idles for good): the samples are still taken and written, but
// none is classified as a freeze, whatever pauses come and go meanwhile.
void freeze_heartbeat_set_guest_idle(int idle);

// The wedge kind of a window of n samples, oldest first.
uint32_t freeze_wedge_classify(const PsxWedgeSample *window, int n, int diversity, PsxBusyProbe busy);
// Distinct guest functions among the profile samples from..to-1 that were
// not taken inside an exception handler, capped at 9; -1 when no usable
// sample was seen.
int freeze_window_fn_diversity(uint64_t from, uint64_t to, uint64_t oldest, PsxProfileSample sample);
// The guest-cycle profile's sample seq, through the presenter.
int gcp_sample_fn(uint64_t seq, uint32_t *fn, int *in_exc);
// Adds value to the set; 1 once the set holds nine values.
int freeze_distinct_add(PsxDistinctSet *set, uint32_t value);

// 1 when a dump is to be written now for this sample's kind.
int freeze_dump_policy_observe(PsxFreezeDumpPolicy *policy, uint32_t kind, int fatal);
// The outcome of the dump observe asked for.
void freeze_dump_policy_record_result(PsxFreezeDumpPolicy *policy, int written);

// "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze"
// for kinds 1-5, "unknown" otherwise.
const char *freeze_wedge_kind_name(uint32_t kind);
}
