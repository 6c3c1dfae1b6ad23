// Launch-stage timing: scope records in a ring of the 256 latest.
#include "launch_timing.h"

#include <chrono>
#include <cstring>

namespace {

constexpr const char *kStageNames[] = {
    "provider_commit",  "runtime_commit", "commit",           "disc_hash",
    "prepare_resources", "media_provider", "resolve",          "overlay_verify",
    "derived_disc",     "save_state",     "build_disc_index", "overlay_worker",
    "overlay_join",     "plugin_activation", "plugin_callback", "provider_netplay_commit",
};
static_assert(sizeof(kStageNames) / sizeof(kStageNames[0]) == HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT + 1);

uint64_t monotonic_us()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1000u;
}

// Copies at most 63 bytes of a label (none for null); true when it was cut.
bool copy_label(char (&field)[kHostLaunchLabelBytes], const char *label)
{
    if (!label)
        return false;
    const size_t length = strnlen(label, kHostLaunchLabelBytes);
    const size_t kept = length < kHostLaunchLabelBytes ? length : kHostLaunchLabelBytes - 1;
    std::memcpy(field, label, kept);
    return length > kept;
}

} // namespace

namespace VelmorantV4 {

HostLaunchTimingRing &host_launch_timing_ring()
{
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingCurrent &host_launch_timing_parent()
{
    thread_local HostLaunchTimingCurrent parent{nullptr, 0};
    return parent;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char *package, const char *feature,
                                             HostLaunchTimingRing &ring)
    : ring_(ring), record_{}, saved_(host_launch_timing_parent())
{
    {
        std::lock_guard<std::mutex> lock(ring_.mutex);
        record_.scope_id = ++ring_.next_scope_id;
    }
    record_.parent_id = saved_.ring == &ring_ ? saved_.scope_id : 0;
    record_.stage = int32_t(stage);
    const bool package_cut = copy_label(record_.package, package);
    const bool feature_cut = copy_label(record_.feature, feature);
    record_.labels_truncated = package_cut || feature_cut ? 1 : 0;
    record_.start_us = monotonic_us();
    host_launch_timing_parent() = HostLaunchTimingCurrent{&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    record_.duration_us = monotonic_us() - record_.start_us;
    host_launch_timing_parent() = saved_;
    std::lock_guard<std::mutex> lock(ring_.mutex);
    const uint64_t n = ring_.appended++;
    ring_.slots[n % kHostLaunchRingSlots] = HostLaunchTimingEntry{n + 1, record_};
}

uint32_t host_launch_timing_snapshot_of(HostLaunchTimingRing &ring, HostLaunchTimingEntry *out, uint32_t capacity,
                                        uint64_t *total, uint64_t *overwritten)
{
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t count = ring.appended;
    if (total)
        *total = count;
    if (overwritten)
        *overwritten = count < kHostLaunchRingSlots ? 0 : count - kHostLaunchRingSlots;
    if (!out)
        return 0;
    uint64_t k = capacity < kHostLaunchRingSlots ? capacity : kHostLaunchRingSlots;
    if (count < k)
        k = count;
    for (uint64_t i = 0; i < k; ++i)
        out[i] = ring.slots[(count - k + i) % kHostLaunchRingSlots];
    return uint32_t(k);
}

} // namespace VelmorantV4

uint32_t host_launch_timing_snapshot(HostLaunchTimingEntry *out, uint32_t capacity, uint64_t *total,
                                     uint64_t *overwritten)
{
    return VelmorantV4::host_launch_timing_snapshot_of(VelmorantV4::host_launch_timing_ring(), out, capacity, total,
                                                       overwritten);
}

const char *host_launch_timing_stage_name(uint32_t stage)
{
    return stage <= HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT ? kStageNames[stage] : "unknown";
}
