// The presentation diagnostics the debug server reads: the guest cycle
// profile (a ring of guest-execution samples taken every N guest cycles),
// the frame latency ring (per-frame stamps from input sampling to the end
// of the buffer swap) and the host stack profile (one sample of the main
// thread's stack depth every 128 vblanks). Fixed capacity, in memory only;
// every ring is addressed by the running total of records ever written.
#pragma once

#include <stdint.h>
#include <stdio.h>

constexpr uint32_t kGuestCycleProfileCapacity = 524288;
constexpr uint32_t kLatencyRingCapacity = 4096;
constexpr uint32_t kStackProfileCapacity = 512;
constexpr uint32_t kStackProfileStride = 128;

// One guest cycle profile sample.
struct GuestCycleSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t phase, flags;
};

// ---- Guest cycle profile ----
// Written on the thread that runs the guest, read by the debug server and
// the freeze watchdog's heartbeat; a read gets a sample whole or not at all.

// Reads PSX_GCP_PERIOD (any base; 4,096 when unset or empty), installs
// gcp_record as the execution core's sampling hook and the value as its
// period; returns the period (0: hooked, but no sample is ever taken).
int guest_cycle_profile_install(void);
// The sampling hook: one sample at cycle, standing for weight periods.
void gcp_record(uint64_t cycle, uint32_t weight);
// Where a sample's native overlay function comes from (the overlay loader's
// function in progress; null: 0). Set by whoever installs the profile.
void guest_cycle_profile_set_native_source(uint32_t (*native_in_progress)(void));
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
// The oldest sample held: total - capacity, or 0 while fewer were taken.
uint64_t guest_cycle_profile_oldest(void);
// Copies sample seq: 1 while it is held, else 0 with out untouched.
int guest_cycle_profile_get(uint64_t seq, GuestCycleSample *out);
// Writes the samples of frames frame_lo..frame_hi as CSV (a header line,
// then one line per sample, samples taken meanwhile included) to file; the
// rows and their summed weight go through the non-null pointers. 0 when any
// write fell short.
int guest_cycle_profile_write_csv(FILE *file, uint32_t frame_lo, uint32_t frame_hi, uint64_t *rows,
                                  uint64_t *weight);
// Not sampling (the hook removed when it is this profile's) and no samples
// (tests).
void guest_cycle_profile_reset(void);

// ---- Latency ring ----
// Frames begin on the main thread; marks come from the main thread and,
// while it presents, the render thread.

// Starts frame F (the running count): clears its slot, stamps its input
// and advances the count; returns the counter value stamped.
uint64_t latency_ring_frame_begin(void);
// Stamps mark k of the newest frame: 1 paced, 2 swap begin, 3 swap end.
// Ignored (returning the frame count) for another k or before a frame.
uint64_t latency_ring_mark(int k);
// The newest frame's input stamp again (pads were sampled late).
void latency_ring_restamp_input(void);
// The backend's name (15 characters at most) and the present mode number.
void latency_ring_set_backend(const char *name);
void latency_ring_set_present_mode(int mode);
// The summary of the last window frames (240 when not positive) as one JSON
// object, and the last count frames' records (120 when not positive) as one
// JSON array cut at a record so that it stays whole; the length written.
// The buffer must hold the fixed header.
int latency_ring_summary_json(char *buf, int size, int window);
int latency_ring_dump_json(char *buf, int size, int count);
// Ordering of two doubles for sorting: 1, -1 or 0.
int dcmp(const void *a, const void *b);
// Empty, backend "?" and present mode 1 (tests).
void latency_ring_reset(void);

// ---- Stack profile ----
extern int32_t g_stack_frame_now, g_stack_used_now_kb, g_stack_used_max_kb;
struct StackSample {
    uint32_t frame, kb;
};
extern StackSample g_stack_prof[kStackProfileCapacity];
extern uint32_t g_stack_prof_seq;

// The presenter's per-vblank sample: the depth of the main thread's stack
// at stack_position (bytes below its base, as KiB); every 128th vblank is
// kept in the ring.
void stack_profile_sample(uint32_t vblank, uintptr_t stack_position);
// The host stack-depth profile as one JSON object; its length.
int stack_profile_json(char *buf, int size);
// No samples (tests).
void stack_profile_reset(void);
