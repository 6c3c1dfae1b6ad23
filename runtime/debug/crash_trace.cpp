// The crash trace's rings. Dispatches are not recorded in this build: that
// ring stays empty and every entry reads 0. The unknown-dispatch ring is the
// debug server's.
#include "crash_trace.h"
#include "debug_rings.h"

#include <cstdio>

extern "C" {
uint64_t crash_trace_dispatch_seq_get(void)
{
    return 0;
}

uint32_t crash_trace_dispatch_ring_get(uint16_t)
{
    return 0;
}

uint64_t crash_trace_unknown_seq_get(void)
{
    return debug_unknown_dispatch_total();
}

PsxUnknownDispatchDiag crash_trace_unknown_get(PsxUnknownDispatchDiag *out, uint32_t index)
{
    const PsxUnknownDispatchDiag record = debug_unknown_dispatch_slot(index % kUnknownRing);
    if (out)
        *out = record;
    return record;
}

int ce_profile_json(char *buf, size_t size)
{
    if (!buf || size == 0)
        return 0;
    const int n = std::snprintf(buf, size,
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n < 0 ? 0 : static_cast<size_t>(n) < size ? n : static_cast<int>(size - 1);
}
}
