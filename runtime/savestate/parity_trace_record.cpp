// Parity trace records. The trace cannot be armed yet, so nothing is kept.
#include "parity_trace_record.h"

extern "C" {
int parity_trace_is_armed(void)
{
    return 0;
}

void parity_trace_record(int, uint32_t, uint32_t, uint32_t, uint32_t, ParityTraceReader, CPUState *) {}
}
