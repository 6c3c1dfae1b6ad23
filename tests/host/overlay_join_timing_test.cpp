// Start-up times its wait for the overlay bootstrap worker as the launch
// stage "overlay_join", whether or not the worker failed.
#include "core/base/launch_timing.h"
#include "host/startup/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A one-entry buffer receives the newest record, so it must be read before another stage is timed.
HostLaunchTimingEntry last_record()
{
    HostLaunchTimingEntry last{};
    EXPECT_EQ(host_launch_timing_snapshot(&last, 1, nullptr, nullptr), 1u);
    return last;
}

TEST(OverlayJoinTiming, TheJoinIsALaunchStage)
{
    for (const bool fails : {false, true}) {
        StartupRun run;
        // The worker stores its failure in run, which it captures by reference, so the join below
        // has to finish before run leaves scope.
        run.overlay_worker = std::thread([&run, fails] {
            if (fails)
                run.overlay_failure = std::make_exception_ptr(std::runtime_error("no shard cache"));
        });
        uint64_t before = 0;
        // With no buffer the call only reports the running entry number, which makes before + 1
        // the join's own record.
        host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(startup_join_overlay_worker(run), fails ? 1 : -1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, fails ? "velmorant: overlay cache init failed: no shard cache\n" : "");
        const HostLaunchTimingEntry join = last_record();
        EXPECT_EQ(join.entry, before + 1) << "one record for the join";
        EXPECT_STREQ(host_launch_timing_stage_name(uint32_t(join.record.stage)), "overlay_join");
        // This is 1 even when the worker failed: the stage times the wait, and the failure shows
        // only in the return value and on stderr.
        EXPECT_EQ(join.record.ok, 1u);
    }
}

TEST(OverlayJoinTiming, NoWorkerNoStage)
{
    StartupRun run;
    uint64_t before = 0, after = 0;
    host_launch_timing_snapshot(nullptr, 0, &before, nullptr);
    EXPECT_EQ(startup_join_overlay_worker(run), -1);
    host_launch_timing_snapshot(nullptr, 0, &after, nullptr);
    EXPECT_EQ(after, before);
}

} // namespace
