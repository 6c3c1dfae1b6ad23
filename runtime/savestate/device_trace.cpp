// Device trace ring of interrupt raises.
#include "event_ring.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <cstring>

namespace {

constexpr uint32_t kSlotMask = DEVICE_TRACE_CAPACITY - 1;

struct DeviceTrace {
    DeviceTraceRecord ring[DEVICE_TRACE_CAPACITY];
    uint64_t seq = 0;
    int armed = 0;
};

DeviceTrace s;

} // namespace

extern "C" {

void device_trace_note(int line, int source)
{
    if (!s.armed)
        return;
    DeviceTraceRecord &r = s.ring[s.seq & kSlotMask];
    r = {s.seq, psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count), static_cast<uint32_t>(line),
         static_cast<uint32_t>(source)};
    s.seq++;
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
    return s.seq;
}

void device_trace_reset(void)
{
    s.seq = 0;
    std::memset(s.ring, 0, sizeof s.ring);
}

uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t n)
{
    if (!out || n == 0 || s.seq == 0)
        return 0;
    uint64_t k = n;
    if (k > s.seq)
        k = s.seq;
    if (k > DEVICE_TRACE_CAPACITY)
        k = DEVICE_TRACE_CAPACITY;
    for (uint64_t i = 0; i < k; i++)
        out[i] = s.ring[(s.seq - k + i) & kSlotMask];
    return static_cast<uint32_t>(k);
}

const char *device_source_str(uint32_t source)
{
    static const char *const kNames[] = {"vblank", "gpu",    "cdrom", "dma",  "timer0", "timer1",
                                         "timer2", "sio0",   "sio1",  "spu",  "pio"};
    return source < sizeof kNames / sizeof kNames[0] ? kNames[source] : "?";
}
}
