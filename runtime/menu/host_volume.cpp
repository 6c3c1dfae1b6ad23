// The host output volume.
#include "host_volume.h"

#include "host_osd.h"

#include <algorithm>
#include <atomic>

namespace {
// Read by the audio thread.
std::atomic<int> s_host_volume{100};
} // namespace

extern "C" {

int host_volume_get(void)
{
    return s_host_volume.load(std::memory_order_relaxed);
}

void host_volume_set(int volume)
{
    s_host_volume.store(std::clamp(volume, 0, 100), std::memory_order_relaxed);
}

int host_volume_adjust(int delta)
{
    // Clamped here as well as in the setter, so the bar and the returned value match what is
    // stored: 95 plus 10 gives 100 in all three.
    const int volume = std::clamp(host_volume_get() + delta, 0, 100);
    host_volume_set(volume);
    host_osd_show_volume(volume, HOST_OSD_DEFAULT_MS);
    return volume;
}
}
