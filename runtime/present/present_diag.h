// The presentation diagnostics the debug server reads: the guest cycle
// profile, the frame latency ring and the host stack profile. None of them
// is sampled in this build yet, so each reads as empty: no profile samples,
// no frames, no stack samples.
#pragma once

#include <stdint.h>
#include <stdio.h>

constexpr uint32_t kGuestCycleProfileCapacity = 524288;

// One guest cycle profile sample.
struct GuestCycleSample {
    uint64_t cycle;
    uint32_t frame, block, fn, ra, native, disp, weight;
    uint8_t phase, flags;
};

// ---- Guest cycle profile ----
uint32_t guest_cycle_profile_period(void); // 0: not sampling
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
// Copies sample seq: 1 while it is held, else 0.
int guest_cycle_profile_get(uint64_t seq, GuestCycleSample *out);
// Writes the samples of frames frame_lo..frame_hi as CSV (a header line,
// then one line per sample) to file; the rows and their summed weight go
// through the pointers given. 0 when the file could not be written.
int guest_cycle_profile_write_csv(FILE *file, uint32_t frame_lo, uint32_t frame_hi, uint64_t *rows,
                                  uint64_t *weight);

// ---- Latency ring ----
// The summary of the last window frames (240 when not positive) as one JSON
// object, and the last count frames' records (120 when not positive) as one
// JSON array; the length written, cut to size - 1.
int latency_ring_summary_json(char *buf, int size, int window);
int latency_ring_dump_json(char *buf, int size, int count);

// ---- Stack profile ----
// The host stack-depth profile as one JSON object; its length.
int stack_profile_json(char *buf, int size);
