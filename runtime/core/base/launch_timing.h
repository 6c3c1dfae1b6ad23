// Launch-stage timing: the steps between pressing Play and the first guest
// instruction are timed with scope objects whose records go into one
// process-wide ring of the 256 latest, which tools read as a snapshot.
// Scopes nest per thread: a record names the scope that was open on the same
// thread when it began.
#pragma once

#include <cstdint>
#include <mutex>

enum HostLaunchStage : uint32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT = 1,
    HOST_LAUNCH_COMMIT = 2,
    HOST_LAUNCH_DISC_HASH = 3,
    HOST_LAUNCH_PREPARE_RESOURCES = 4,
    HOST_LAUNCH_MEDIA_PROVIDER = 5,
    HOST_LAUNCH_RESOLVE = 6,
    HOST_LAUNCH_OVERLAY_VERIFY = 7,
    HOST_LAUNCH_DERIVED_DISC = 8,
    HOST_LAUNCH_SAVE_STATE = 9,
    HOST_LAUNCH_BUILD_DISC_INDEX = 10,
    HOST_LAUNCH_OVERLAY_WORKER = 11,
    HOST_LAUNCH_OVERLAY_JOIN = 12,
    HOST_LAUNCH_PLUGIN_ACTIVATION = 13,
    HOST_LAUNCH_PLUGIN_CALLBACK = 14,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT = 15,
};

constexpr uint32_t kHostLaunchLabelBytes = 64; // 63 characters and a NUL
constexpr uint32_t kHostLaunchRingSlots = 256;

struct HostLaunchTimingRecord {
    uint64_t scope_id;  // 1 for the process's first scope, then increasing
    uint64_t parent_id; // the scope open on the same thread for the same ring, else 0
    uint64_t start_us;  // monotonic clock at opening
    uint64_t duration_us;
    int32_t stage;      // a HostLaunchStage
    uint32_t ok;        // set to 1 by the timed code when its step succeeded
    uint32_t labels_truncated;
    char package[kHostLaunchLabelBytes];
    char feature[kHostLaunchLabelBytes];
};

// A ring slot, and a snapshot entry: the 1-based number of the record that
// filled it, then the record.
struct HostLaunchTimingEntry {
    uint64_t entry;
    HostLaunchTimingRecord record;
};

namespace VelmorantV4 {

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingEntry slots[kHostLaunchRingSlots] = {};
    uint64_t next_scope_id = 0; // scope ids are drawn from this counter
    uint64_t appended = 0;      // records appended since start
};

// The innermost open scope of a thread: its ring and scope id.
struct HostLaunchTimingCurrent {
    HostLaunchTimingRing *ring;
    uint64_t scope_id;
};

// The process's ring.
HostLaunchTimingRing &host_launch_timing_ring();
// The calling thread's innermost open scope (null and 0 when none).
HostLaunchTimingCurrent &host_launch_timing_parent();

// Times one step from construction to destruction. Labels longer than 63
// bytes are cut and flagged. A stack object, closed on the thread that
// opened it; opening and closing allocate nothing.
class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char *package, const char *feature,
                          HostLaunchTimingRing &ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
    HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;

    // The timed step succeeded.
    void set_ok() { record_.ok = 1; }
    uint64_t scope_id() const { return record_.scope_id; }

private:
    HostLaunchTimingRing &ring_;
    HostLaunchTimingRecord record_;
    HostLaunchTimingCurrent saved_;
};

// Snapshot of a ring: copies up to `capacity` of the most recent entries,
// oldest first, into `out` and returns how many (0 without `out`); reports
// the records appended in total and how many of them were overwritten.
uint32_t host_launch_timing_snapshot_of(HostLaunchTimingRing &ring, HostLaunchTimingEntry *out, uint32_t capacity,
                                        uint64_t *total, uint64_t *overwritten);

} // namespace VelmorantV4

// Snapshot of the process's ring.
uint32_t host_launch_timing_snapshot(HostLaunchTimingEntry *out, uint32_t capacity, uint64_t *total,
                                     uint64_t *overwritten);
// "provider_commit" ... "provider_netplay_commit"; "unknown" above 15.
const char *host_launch_timing_stage_name(uint32_t stage);
