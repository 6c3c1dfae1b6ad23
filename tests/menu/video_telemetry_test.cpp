// Present cadence telemetry: intervals between presents, their summary over
// a window, the JSON fragment, the composition snapshot, and a reader on
// another thread than the presents.
#include "menu_fixture.h"

#include "menu/video_telemetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using menu_test::MenuTest;

// Feeds the present recorder made-up microsecond timestamps and checks what it reports through its
// summary, JSON and snapshot calls. A test sends one present to set the time base, then advances
// the running clock by chosen intervals, so the expected figures can be worked out by hand. The
// recorder is reached through free functions and holds its state between calls, so the order of
// presents, reads and resets within a test matters. The last test moves the presents to a second
// thread while the first keeps reading.
class VideoTelemetry : public MenuTest {
protected:
    uint64_t now_us = 1'000'000;

    // One present after each interval.
    void presents(const std::vector<uint32_t> &intervals)
    {
        for (uint32_t v : intervals) {
            now_us += v;
            psx_video_telemetry_present_at(1, now_us);
        }
    }

    static PsxVideoCadence cadence(int window_ms, int reset = 0)
    {
        PsxVideoCadence c;
        // The non-zero fill makes a field the call leaves unwritten show up as garbage instead of
        // passing for a zero.
        std::memset(&c, 0xA5, sizeof c);
        psx_video_telemetry_cadence(window_ms, reset, &c);
        return c;
    }
};

TEST_F(VideoTelemetry, TheFirstPresentOnlySetsTheTimeBase)
{
    psx_video_telemetry_present_at(1, now_us);
    PsxVideoCadence c = cadence(0);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 0u);
    EXPECT_EQ(c.fps, 0.0);
    presents({16000});
    c = cadence(0);
    EXPECT_EQ(c.swaps, 1u);
    EXPECT_EQ(c.max_us, 16000u);
}

TEST_F(VideoTelemetry, ASecondOfSteadySixtyHertzIsFiftyNineIntervals)
{
    psx_video_telemetry_present_at(1, now_us);
    presents(std::vector<uint32_t>(100, 16667));
    PsxVideoCadence c = cadence(1000);
    EXPECT_EQ(c.valid, 1);
    EXPECT_EQ(c.swaps, 59u) << "60 would make 1,000,020 us";
    EXPECT_EQ(c.mean_us, 16667u);
    EXPECT_EQ(c.p50_us, 16667u);
    EXPECT_EQ(c.max_us, 16667u);
    EXPECT_EQ(c.hitches, 0u);
    EXPECT_DOUBLE_EQ(c.span_ms, 59 * 16.667);
    // The text is cut, not rounded: 1,000,000 / 16667 is 59.9988, so it starts with 59.99, while
    // the JSON below rounds the same rate to 60.00.
    EXPECT_EQ(std::string(std::to_string(c.fps)).substr(0, 5), "59.99");
    char json[512];
    psx_video_telemetry_cadence_json(1000, 0, json, sizeof json);
    EXPECT_STREQ(json, "\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":59,\"span_ms\":983.4,"
                       "\"fps\":60.00,\"mean_us\":16667,\"p50_us\":16667,\"p95_us\":16667,\"p99_us\":16667,"
                       "\"max_us\":16667,\"hitches\":0");
    // The limit is 1.5 times the median, about 25,000 us here. One long interval leaves the median
    // at 16667, so 50000 counts as a hitch.
    presents({50000});
    c = cadence(1000);
    EXPECT_EQ(c.hitches, 1u);
    EXPECT_EQ(c.max_us, 50000u);
}

TEST_F(VideoTelemetry, AWindowOfZeroTakesEveryRetainedInterval)
{
    psx_video_telemetry_present_at(1, now_us);
    presents(std::vector<uint32_t>(5000, 20000));
    EXPECT_EQ(cadence(0).swaps, 4096u) << "the ring keeps the last 4096";
    EXPECT_EQ(cadence(-1).swaps, 4096u);
    // 50 x 20,000 us is exactly the window, so an interval that just fills it is still included.
    EXPECT_EQ(cadence(1000).swaps, 50u);
}

TEST_F(VideoTelemetry, PercentilesOfTenIntervals)
{
    psx_video_telemetry_present_at(1, now_us);
    presents({10, 90, 20, 80, 30, 70, 40, 60, 50, 100}); // sorted: 10, 20 ... 100
    const PsxVideoCadence c = cadence(0);
    EXPECT_EQ(c.swaps, 10u);
    EXPECT_EQ(c.p50_us, 60u);
    EXPECT_EQ(c.p95_us, 90u) << "v[8]";
    EXPECT_EQ(c.p99_us, 90u) << "v[8]";
    EXPECT_EQ(c.max_us, 100u);
    EXPECT_EQ(c.mean_us, 55u);
    // The comparison is strict: the interval of 90 equals the limit and is not counted.
    EXPECT_EQ(c.hitches, 1u) << "100 > 1.5 x 60";
}

TEST_F(VideoTelemetry, FailuresAndBackwardStepsRecordNoInterval)
{
    psx_video_telemetry_present_at(1, 1000);
    psx_video_telemetry_present_at(0, 5000); // failed: the time base stays at 1000
    // The interval is 3000 - 1000 = 2000. Had the failed present moved the base to 5000, this one
    // would look like a backward step and record nothing.
    psx_video_telemetry_present_at(1, 3000);
    EXPECT_EQ(cadence(0).max_us, 2000u);
    psx_video_telemetry_present_at(-1, 2500); // the clock stepped back
    EXPECT_EQ(cadence(0).swaps, 1u);
    psx_video_telemetry_present_at(-1, 2600);
    EXPECT_EQ(cadence(0).swaps, 2u) << "the step back moved the time base";
    PsxVideoTelemetrySnapshot s{};
    psx_video_telemetry_snapshot(&s);
    // The presents at 1000, 3000, 2500 and 2600 count, including the two without a status; the
    // failed one counts as an error only.
    EXPECT_EQ(s.presents, 4u);
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.status_available, 0) << "the last present had no status";
}

TEST_F(VideoTelemetry, AResetTakesEffectAtTheNextPresent)
{
    psx_video_telemetry_present_at(1, now_us);
    presents({1000, 2000, 3000});
    EXPECT_EQ(cadence(0, 1).swaps, 3u) << "the summary that asks still sees the old data";
    const PsxVideoCadence pending = cadence(0);
    EXPECT_EQ(pending.valid, 1);
    EXPECT_EQ(pending.swaps, 0u);
    presents({4000});
    EXPECT_EQ(cadence(0).swaps, 0u) << "the next present starts a new time base";
    presents({5000});
    EXPECT_EQ(cadence(0).max_us, 5000u);
}

TEST_F(VideoTelemetry, TheSnapshotHoldsTheLastComposition)
{
    PsxVideoTelemetrySnapshot s{};
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.composition_valid, 0);
    psx_video_telemetry_compose(2, 3, 320, 240, 1280, 960, 1280, 960);
    psx_video_telemetry_present(1);
    psx_video_telemetry_snapshot(&s);
    EXPECT_EQ(s.composition_valid, 1);
    EXPECT_EQ(s.path, 2);
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.src_w, 320);
    EXPECT_EQ(s.src_h, 240);
    EXPECT_EQ(s.out_w, 1280);
    EXPECT_EQ(s.view_h, 960);
    EXPECT_EQ(s.status_available, 1);
    // Null outputs must be accepted by both calls; returning at all is the check.
    psx_video_telemetry_snapshot(nullptr);
    psx_video_telemetry_cadence(0, 0, nullptr);
}

// Interval n is 1000 + n microseconds, so that a summary read whole says
// which presents it covers: the newest is its maximum, and it holds every
// interval from there back. One read that mixed two moments would break
// these relations.
TEST_F(VideoTelemetry, AReaderOnAnotherThreadNeverSeesATornSummary)
{
    constexpr uint64_t kPresents = 2'000'000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        uint64_t t = 1;
        psx_video_telemetry_present_at(1, t);
        for (uint64_t n = 0; n < kPresents; ++n) {
            t += 1000 + n;
            psx_video_telemetry_present_at(1, t);
        }
        done = true;
    });
    int checked = 0;
    const auto check = [&] {
        PsxVideoCadence c;
        psx_video_telemetry_cadence(0, 0, &c);
        // Without an interval the arithmetic below would wrap, as swaps - 1 is unsigned.
        if (!c.valid || c.swaps == 0)
            return;
        // With 5000 intervals the maximum is 5999, so count is 5000 and oldest 904. The median is
        // then 1000 + 904 + 2048 = 3952 and the mean, rounded down, 3951.
        const uint64_t count = c.max_us - 999; // intervals recorded
        const uint64_t oldest = count - c.swaps;
        ASSERT_EQ(c.swaps, std::min<uint64_t>(count, 4096));
        ASSERT_EQ(c.p50_us, 1000 + oldest + c.swaps / 2);
        ASSERT_EQ(c.mean_us, 1000 + oldest + (c.swaps - 1) / 2);
        ++checked;
    };
    while (!done)
        check();
    writer.join();
    const int while_writing = checked;
    check();
    // A failed ASSERT leaves only the lambda, before the increment, so this shows that the check
    // after the join ran to its end.
    EXPECT_EQ(checked, while_writing + 1);
    PsxVideoCadence last;
    psx_video_telemetry_cadence(0, 0, &last);
    EXPECT_EQ(last.max_us, 1000 + kPresents - 1);
}

} // namespace
