// The crash trace's dispatch ring, read by the fatal reports.
#pragma once
#include <stdint.h>

extern "C" {
// Addresses ever recorded in the dispatch ring.
uint64_t crash_trace_dispatch_seq_get(void);
// Ring entry index (the ring has 65,536 entries).
uint32_t crash_trace_dispatch_ring_get(uint16_t index);
}
