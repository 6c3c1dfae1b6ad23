// The host profiler: where host time goes while the game runs. Any thread
// may bracket a piece of host work (a disc read, a present, mod work) as a
// span; spans of 50 us or more are kept in a ring of the newest 65,536. Once
// per presented frame the presenter stamps the host time and the process's
// page-fault and read counters into a ring of the newest 131,072 stamps.
// Debug tools read both rings.
//
// Recording never blocks and never allocates: a record takes its slot with
// an atomic fetch-and-add on the ring's total and holds the slot with a busy
// flag; a writer that finds the flag taken drops its record, and a reader
// that finds it taken reports the record as unavailable.
//
// The host program-counter sampler is not available on this platform: its
// interface answers as an empty sampler.
#pragma once

#include <stdint.h>

enum HostSpanKind : uint16_t {
    HOST_SPAN_NONE = 0,
    HOST_SPAN_AUTOCAPTURE_TICK = 1,
    HOST_SPAN_PROVIDER_POLL = 2,
    HOST_SPAN_PUBLISH_COMMIT = 3,
    HOST_SPAN_LOADER_RESCAN = 4,
    HOST_SPAN_DLL_REGISTER = 5,
    HOST_SPAN_LAZY_LOAD = 6,
    HOST_SPAN_CAPTURE_ON_DMA = 7,
    HOST_SPAN_CAPTURE_BEFORE_DMA = 8,
    HOST_SPAN_AC_REQUEST = 9,
    HOST_SPAN_AC_DONE_JOIN = 10,
    HOST_SPAN_AC_PREPARE_IMAGE = 11,
    HOST_SPAN_AC_CHILD = 12,
    HOST_SPAN_OVERLAY_DISPATCH = 13,
    HOST_SPAN_MOD_WORK = 14,
    HOST_SPAN_FRAME_PRESENT = 15,
    HOST_SPAN_DISC_READ = 16,
};

constexpr uint32_t kHostSpanSlots = 65536;
constexpr uint32_t kHostSpanMinUs = 50;
constexpr uint32_t kHostFrameStampSlots = 131072;
constexpr uint32_t kHostSamplerSlots = 1u << 20;

// A published span.
struct HostSpan {
    uint64_t start_us;
    uint32_t duration_us; // saturated at 0xFFFFFFFF
    uint32_t frame;       // the frame of the latest frame stamp
    uint32_t detail;      // the caller's value
    uint16_t kind;        // a HostSpanKind
    uint16_t main_thread; // 1: ended on the thread that stamps the frames
};

// A published frame stamp.
struct HostFrameStamp {
    uint32_t frame;
    uint64_t time_us;
    uint32_t a, b;        // the caller's values
    uint32_t page_faults; // minor and major, 0 when unavailable
    uint32_t read_kib;    // bytes the process read from storage, in KiB
};

// A host program-counter sample.
struct HostPcSample {
    uint64_t offset; // from the sampled image's base; 0 outside it
    uint32_t frame;
    uint32_t pass;
};

// Microseconds since the process's first reading of the clock (monotonic).
uint64_t host_clock_us(void);

// ---- Spans ----

// The start stamp of a span: the clock.
uint64_t host_span_begin(void);
// Records the span that started at start if it lasted 50 us or more.
void host_span_end(uint16_t kind, uint64_t start, uint32_t detail);
// Records a span whose duration is already known (50 us or more).
void host_span_record(uint16_t kind, uint64_t start, uint64_t duration_us, uint32_t detail);
// Spans offered so far (dropped ones included).
uint64_t host_span_total(void);
// Copies span seq: 1, or 0 when it is not held (not yet offered, more than
// 65,536 behind the total, being written, or dropped).
int host_span_get(uint64_t seq, HostSpan *out);
// "none" ... "disc_read"; "?" for any other kind.
const char *host_span_kind_name(uint32_t kind);

// ---- Frame stamps ----

// Stamps a frame (the presenter's count) with two values of the caller's.
// The calling thread becomes the one spans call the main thread.
void host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b);
uint64_t host_frame_stamp_total(void);
// Copies stamp seq as host_span_get does (window 131,072).
int host_frame_stamp_get(uint64_t seq, HostFrameStamp *out);

// ---- The host program-counter sampler (not available) ----

void host_sampler_start(void);               // does nothing
int host_sampler_supported(void);            // 0
const void *host_sampler_image_base(void);   // null
uint64_t host_sampler_seq(void);             // samples taken: 0
// Copies sample seq when it lies within the newest 1,048,576: never.
int host_sampler_get(uint64_t seq, HostPcSample *out);

// Takes (held non-zero) or releases the busy flag of the slot span seq goes
// into, as a writer in the middle of its record holds it (tests).
void host_profiler_hold_span_slot(uint64_t seq, int held);
// Both rings empty again and no stamping thread known (tests).
void host_profiler_reset(void);
