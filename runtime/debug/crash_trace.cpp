// The crash trace's dispatch ring. Dispatches are not recorded in this
// build: the ring stays empty and every entry reads 0.
#include "crash_trace.h"

extern "C" {
uint64_t crash_trace_dispatch_seq_get(void)
{
    return 0;
}

uint32_t crash_trace_dispatch_ring_get(uint16_t)
{
    return 0;
}
}
