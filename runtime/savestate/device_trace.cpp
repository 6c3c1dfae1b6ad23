// Device trace ring of interrupt raises.
#include "event_ring.h"
#include "core/base/diag_ring.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

namespace {

// The ring's storage is made on the first record, so a run that never arms
// the trace keeps none.
struct DeviceTrace {
    LazyDiagRing<DeviceTraceRecord, DEVICE_TRACE_CAPACITY> ring;
    int armed = 0;
};

DeviceTrace s;

} // namespace

extern "C" {

void device_trace_note(int line, int source)
{
    if (!s.armed)
        return;
    const uint64_t seq = s.ring.total;
    if (DeviceTraceRecord *r = s.ring.append())
        *r = {seq, psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(line),
              static_cast<uint32_t>(source)};
}

void device_trace_arm(int flag)
{
    s.armed = flag != 0;
}

int device_trace_is_armed(void)
{
    return s.armed;
}

uint64_t device_trace_total(void)
{
    return s.ring.total;
}

void device_trace_reset(void)
{
    s.ring.clear();
}

uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t n)
{
    return s.ring.copy_newest(out, n);
}

const char *device_source_str(uint32_t source)
{
    static const char *const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}
}
