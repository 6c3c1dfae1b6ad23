// GPU timeline (see gpu_timeline.h).
#include "gpu_timeline.h"

#include "core/base/shared_ring.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <atomic>

namespace {

// Stamps GPU events with the guest cycle and frame counters and appends them to a shared ring,
// from which they are fetched by number. The ring moves an event in and out field by field through
// the atomics declared here, so the noting threads and a reader share no plain memory. A separate
// freeze flag turns new events away and leaves the held ones in place.
struct EventFields {
    std::atomic<uint64_t> cycle;
    std::atomic<uint32_t> frame, a, b;
    std::atomic<uint8_t> kind;

    void store(const GpuTimelineEvent &e)
    {
        shared_ring_put(cycle, e.cycle);
        shared_ring_put(frame, e.frame);
        shared_ring_put(a, e.a);
        shared_ring_put(b, e.b);
        shared_ring_put(kind, e.kind);
    }
    void load(GpuTimelineEvent *e) const
    {
        *e = GpuTimelineEvent{shared_ring_take(cycle), shared_ring_take(frame), shared_ring_take(a),
                              shared_ring_take(b), shared_ring_take(kind)};
    }
};

// Large, but untouched pages cost nothing until events arrive. The main
// thread and the render thread (for its presents) both note events.
SharedRing<GpuTimelineEvent, EventFields, kGpuTimelineCapacity> s_ring;
std::atomic<int> s_frozen{0};

// Entry 0 names kind 1, so the order must follow the kind numbers listed in gpu_timeline.h.
constexpr const char *kKindNames[] = {"vblank",  "disp_start",   "draw_area",    "ll_start", "ll_end",
                                      "present", "present_skip", "disp_capture", "fill"};

} // namespace

extern "C" {
void gpu_timeline_note(int kind, int a, int b)
{
    if (s_frozen.load())
        return;
    // Negative arguments keep their bit pattern, so -1 is stored as 0xFFFFFFFF.
    s_ring.append(GpuTimelineEvent{psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count),
                                   static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint8_t>(kind)});
}

void gpu_timeline_set_frozen(int frozen)
{
    s_frozen.store(frozen ? 1 : 0);
}

int gpu_timeline_frozen(void)
{
    return s_frozen.load();
}

uint64_t gpu_timeline_total(void)
{
    return s_ring.count();
}

int gpu_timeline_get(uint64_t n, GpuTimelineEvent *out)
{
    return out ? s_ring.get(n, out) : 0;
}

const char *gpu_timeline_kind_name(uint32_t kind)
{
    // Kind 9 reads entry 8, "fill"; kinds 0 and 10 give "?". The lower bound keeps kind 0 from
    // wrapping to a huge index.
    return kind >= 1 && kind <= sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind - 1] : "?";
}

void gpu_timeline_reset(void)
{
    s_ring.clear();
    s_frozen.store(0);
}
}
