// Launch-stage timing: the ring of the 256 latest scope records, its
// snapshot, the labels, nesting per thread and the stage names.
#include "core/base/launch_timing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using VelmorantV4::HostLaunchTimingRing;
using VelmorantV4::HostLaunchTimingScope;
using VelmorantV4::host_launch_timing_snapshot_of;

// A ring of its own gives a test entry numbers and scope ids that start at 1, untouched by records
// in the process ring. It lives on the heap because 256 records with two 64-byte labels each take
// at least 32 KiB.
std::unique_ptr<HostLaunchTimingRing> fresh_ring()
{
    return std::make_unique<HostLaunchTimingRing>();
}

// A scope writes its record when it is destroyed, so each pass of the loop adds exactly one. The
// scopes follow one another and do not nest.
void close_scopes(HostLaunchTimingRing &ring, int count)
{
    for (int i = 0; i < count; ++i)
        HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT, "pkg", "feature", ring);
}

// The vector is sized for the capacity first and then cut to the number of entries copied. Null is
// accepted for both counters.
std::vector<HostLaunchTimingEntry> snapshot(HostLaunchTimingRing &ring, uint32_t capacity = kHostLaunchRingSlots)
{
    std::vector<HostLaunchTimingEntry> out(capacity);
    out.resize(host_launch_timing_snapshot_of(ring, out.data(), capacity, nullptr, nullptr));
    return out;
}

TEST(LaunchTiming, The257thRecordOverwritesTheFirst)
{
    auto ring = fresh_ring();
    close_scopes(*ring, 257);
    std::vector<HostLaunchTimingEntry> out(300);
    uint64_t total = 0, overwritten = 0;
    ASSERT_EQ(host_launch_timing_snapshot_of(*ring, out.data(), 300, &total, &overwritten), 256u);
    EXPECT_EQ(total, 257u);
    EXPECT_EQ(overwritten, 1u);
    // Entries are numbered from 1 and keep their number when the ring wraps. Record 257 took the
    // place of entry 1, so the oldest one left is 2.
    EXPECT_EQ(out[0].entry, 2u);
    EXPECT_EQ(out[255].entry, 257u);
    for (uint32_t i = 0; i < 256; ++i) {
        EXPECT_EQ(out[i].entry, i + 2u);
        EXPECT_EQ(out[i].record.scope_id, i + 2u) << "one scope per record, ids from 1";
    }
}

TEST(LaunchTiming, SnapshotSizes)
{
    // A snapshot takes the newest entries that fit. After 300 records, 44 are overwritten and 45
    // to 300 remain; a capacity of 10 gets 291 to 300. `overwritten` counts what the ring lost,
    // not what the caller had no room for: 5 records read with capacity 3 give 0.
    const struct {
        int records;
        uint32_t capacity;
        uint32_t copied;
        uint64_t first_entry, overwritten;
    } cases[] = {
        {0, 10, 0, 0, 0},     {5, 0, 0, 0, 0},     {5, 3, 3, 3, 0},
        {5, 10, 5, 1, 0},     {300, 10, 10, 291, 44}, {300, 1000, 256, 45, 44},
        {256, 256, 256, 1, 0}, {512, 256, 256, 257, 256},
    };
    for (const auto &c : cases) {
        auto ring = fresh_ring();
        close_scopes(*ring, c.records);
        // The extra element keeps `data()` usable at capacity 0, as an empty vector may return
        // null there. Null is a case of its own, checked below.
        std::vector<HostLaunchTimingEntry> out(c.capacity + 1);
        // The 99s show that both counters are written even when no entry is copied.
        uint64_t total = 99, overwritten = 99;
        const uint32_t copied = host_launch_timing_snapshot_of(*ring, out.data(), c.capacity, &total, &overwritten);
        EXPECT_EQ(copied, c.copied) << c.records << "/" << c.capacity;
        EXPECT_EQ(total, uint64_t(c.records));
        EXPECT_EQ(overwritten, c.overwritten);
        for (uint32_t i = 0; i < copied; ++i)
            EXPECT_EQ(out[i].entry, c.first_entry + i) << "oldest first";
        EXPECT_EQ(host_launch_timing_snapshot_of(*ring, nullptr, 10, &total, &overwritten), 0u) << "no output array";
        EXPECT_EQ(total, uint64_t(c.records));
    }
}

TEST(LaunchTiming, LabelsAreCutAt63Bytes)
{
    const std::string b63(63, 'p'), b64(64, 'q'), b100(100, 'r');
    // A label field holds 64 bytes including the terminator, so 63 characters fit and the 64th is
    // cut. One flag covers both labels, and null is stored as an empty label without setting it.
    const struct {
        const char *package;
        const char *feature;
        std::string stored_package, stored_feature;
        uint32_t truncated;
    } cases[] = {
        {b63.c_str(), "f", b63, "f", 0},
        {b64.c_str(), "f", b64.substr(0, 63), "f", 1},
        {"p", b100.c_str(), "p", b100.substr(0, 63), 1},
        {nullptr, nullptr, "", "", 0},
        {"", b63.c_str(), "", b63, 0},
    };
    for (const auto &c : cases) {
        auto ring = fresh_ring();
        { HostLaunchTimingScope scope(HOST_LAUNCH_RESOLVE, c.package, c.feature, *ring); }
        const std::vector<HostLaunchTimingEntry> out = snapshot(*ring);
        ASSERT_EQ(out.size(), 1u);
        const HostLaunchTimingRecord &r = out[0].record;
        // The length is bounded by the field, so a missing terminator would fail the comparison
        // and not run on into the next field.
        EXPECT_EQ(std::string(r.package, strnlen(r.package, sizeof r.package)), c.stored_package);
        EXPECT_EQ(std::string(r.feature, strnlen(r.feature, sizeof r.feature)), c.stored_feature);
        EXPECT_EQ(r.package[63], '\0');
        EXPECT_EQ(r.feature[63], '\0');
        EXPECT_EQ(r.labels_truncated, c.truncated) << c.stored_package.size() << "/" << c.stored_feature.size();
    }
}

TEST(LaunchTiming, RecordFields)
{
    auto ring = fresh_ring();
    {
        // Closed without `set_ok`, so the record says 0. Success has to be reported, which means
        // that a step left early by a return or an exception counts as failed.
        HostLaunchTimingScope failed(HOST_LAUNCH_DISC_HASH, "pkg", "hash", *ring);
    }
    {
        HostLaunchTimingScope done(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT, "pkg", "net", *ring);
        done.set_ok();
    }
    const std::vector<HostLaunchTimingEntry> out = snapshot(*ring);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].record.stage, int32_t(HOST_LAUNCH_DISC_HASH));
    EXPECT_EQ(out[0].record.ok, 0u) << "a step that did not report success";
    EXPECT_EQ(out[1].record.stage, int32_t(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT));
    EXPECT_EQ(out[1].record.ok, 1u);
    EXPECT_GT(out[0].record.start_us, 0u);
    // The first scope closed before the second one opened, so their times can touch but not
    // overlap.
    EXPECT_GE(out[1].record.start_us, out[0].record.start_us + out[0].record.duration_us);
}

TEST(LaunchTiming, ScopesNestPerThreadAndPerRing)
{
    auto ring = fresh_ring();
    auto other = fresh_ring();
    uint64_t outer_id = 0, inner_id = 0, thread_id = 0;
    {
        HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, "pkg", "outer", *ring);
        outer_id = outer.scope_id();
        {
            HostLaunchTimingScope inner(HOST_LAUNCH_RESOLVE, "pkg", "inner", *ring);
            inner_id = inner.scope_id();
            // This scope opens while `inner` is current on the thread, but `inner` belongs to
            // another ring. An id means something only within its own ring, so the parent recorded
            // here has to be 0.
            HostLaunchTimingScope elsewhere(HOST_LAUNCH_RESOLVE, "pkg", "other ring", *other);
        }
        // The thread is joined before `sibling` opens, which fixes the order of the ids: outer 1,
        // inner 2, worker 3, sibling 4. The worker starts with no current scope of its own, so
        // `outer` does not become its parent.
        std::thread([&] {
            HostLaunchTimingScope worker(HOST_LAUNCH_OVERLAY_WORKER, nullptr, "worker", *ring);
            thread_id = worker.scope_id();
        }).join();
        HostLaunchTimingScope sibling(HOST_LAUNCH_SAVE_STATE, "pkg", "sibling", *ring);
    }
    // Still open when the snapshot is taken. It is the thread's current scope by then, but its
    // record is written only when it closes.
    HostLaunchTimingScope after(HOST_LAUNCH_PLUGIN_ACTIVATION, "pkg", "after", *ring);
    EXPECT_EQ(VelmorantV4::host_launch_timing_parent().ring, ring.get());
    EXPECT_EQ(VelmorantV4::host_launch_timing_parent().scope_id, after.scope_id());

    const std::vector<HostLaunchTimingEntry> out = snapshot(*ring);
    ASSERT_EQ(out.size(), 4u) << "the open scope is not in the ring yet";
    // Listed in the order of closing, which is the order of the ring. `outer` opened first and
    // comes last.
    const struct {
        const char *feature;
        uint64_t id, parent;
    } expected[] = {
        {"inner", inner_id, outer_id},   // nested scopes close first
        {"worker", thread_id, 0},        // the first scope of a new thread
        {"sibling", thread_id + 1, outer_id},
        {"outer", outer_id, 0},
    };
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_STREQ(out[i].record.feature, expected[i].feature);
        EXPECT_EQ(out[i].record.scope_id, expected[i].id) << expected[i].feature;
        EXPECT_EQ(out[i].record.parent_id, expected[i].parent) << expected[i].feature;
    }
    const std::vector<HostLaunchTimingEntry> others = snapshot(*other);
    ASSERT_EQ(others.size(), 1u);
    EXPECT_EQ(others[0].record.parent_id, 0u) << "a scope of another ring is no parent";
}

TEST(LaunchTiming, ClosingRestoresTheThreadsCurrentScope)
{
    // The state before is compared and not assumed to be empty, so the test holds whatever scope
    // the thread may already be in.
    const VelmorantV4::HostLaunchTimingCurrent before = VelmorantV4::host_launch_timing_parent();
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT, "pkg", "f");
        EXPECT_EQ(VelmorantV4::host_launch_timing_parent().ring, &VelmorantV4::host_launch_timing_ring());
    }
    EXPECT_EQ(VelmorantV4::host_launch_timing_parent().ring, before.ring);
    EXPECT_EQ(VelmorantV4::host_launch_timing_parent().scope_id, before.scope_id);
}

TEST(LaunchTiming, ThreadsShareOneRingWithoutLosingRecords)
{
    auto ring = fresh_ring();
    // 8 threads * 16 rounds * 2 scopes make 256 records. One more would overwrite the oldest, and
    // a lost record could no longer be told from an overwritten one.
    constexpr int kThreads = 8, kEach = 16; // exactly fills the ring
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                HostLaunchTimingScope outer(HOST_LAUNCH_COMMIT, "pkg", "outer", *ring);
                HostLaunchTimingScope inner(HOST_LAUNCH_RESOLVE, "pkg", "inner", *ring);
                // The current scope is kept per thread, so the other threads opening scopes on the
                // same ring must not change what this one sees.
                EXPECT_EQ(VelmorantV4::host_launch_timing_parent().scope_id, inner.scope_id());
            }
        });
    for (std::thread &t : threads)
        t.join();
    const std::vector<HostLaunchTimingEntry> out = snapshot(*ring);
    ASSERT_EQ(out.size(), size_t(kThreads * kEach * 2));
    // The map is filled completely before parents are looked up, because an inner scope closes,
    // and so is recorded, before its outer one. A repeated id would also make the map smaller than
    // the snapshot.
    std::map<uint64_t, std::string> feature_of;
    for (const HostLaunchTimingEntry &e : out)
        feature_of[e.record.scope_id] = e.record.feature;
    EXPECT_EQ(feature_of.size(), out.size()) << "scope ids are unique";
    std::set<uint64_t> parents;
    for (const HostLaunchTimingEntry &e : out) {
        if (feature_of[e.record.scope_id] != "inner")
            continue;
        EXPECT_EQ(feature_of[e.record.parent_id], "outer");
        // `insert` reports false for a parent seen before, which would mean that two inner scopes
        // had been given the same outer one.
        EXPECT_TRUE(parents.insert(e.record.parent_id).second) << "each outer scope holds one inner scope";
    }
    EXPECT_EQ(parents.size(), size_t(kThreads * kEach));
}

TEST(LaunchTiming, TheProcessRing)
{
    uint64_t id = 0;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_OVERLAY_JOIN, nullptr, "process ring");
        id = scope.scope_id();
    }
    HostLaunchTimingEntry last{};
    uint64_t total = 0;
    // With room for one entry the snapshot returns the newest, whose number equals the total.
    // Other tests may have left records in this shared ring, so the total itself is not compared
    // with a fixed number.
    ASSERT_EQ(host_launch_timing_snapshot(&last, 1, &total, nullptr), 1u);
    EXPECT_EQ(last.record.scope_id, id);
    EXPECT_EQ(last.entry, total);
    EXPECT_STREQ(last.record.feature, "process ring");
}

TEST(LaunchTiming, StageNames)
{
    // The position in this table is the numeric value of the stage, so the names have to stay in
    // the order of the enumeration.
    const char *const names[] = {
        "provider_commit", "runtime_commit", "commit",           "disc_hash",      "prepare_resources",
        "media_provider",  "resolve",        "overlay_verify",   "derived_disc",   "save_state",
        "build_disc_index", "overlay_worker", "overlay_join",    "plugin_activation", "plugin_callback",
        "provider_netplay_commit",
    };
    for (uint32_t stage = 0; stage < 16; ++stage)
        EXPECT_STREQ(host_launch_timing_stage_name(stage), names[stage]) << stage;
    // 16 is the first value past the table. Numbers out of range get a fixed name, so the result
    // can be printed without a check for null.
    for (uint32_t stage : {16u, 17u, 0xFFFFFFFFu})
        EXPECT_STREQ(host_launch_timing_stage_name(stage), "unknown") << stage;
}

} // namespace
