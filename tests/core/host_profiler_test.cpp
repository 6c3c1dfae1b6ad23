// The host profiler's rings: which spans are kept, how long a record stays
// readable, a writer or reader finding a slot busy, records written by two
// threads at once, and frame stamps.
#include "core/base/host_profiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

class HostProfiler : public ::testing::Test {
protected:
    void SetUp() override { host_profiler_reset(); }
    void TearDown() override { host_profiler_reset(); }
};

TEST_F(HostProfiler, SpansOfFiftyMicrosecondsOrMoreAreKept)
{
    struct Case {
        uint64_t duration;
        bool kept;
    } cases[] = {{49, false}, {50, true}, {0, false}, {0x1FFFFFFFFull, true}};
    for (const Case &c : cases) {
        host_profiler_reset();
        host_span_record(HOST_SPAN_DISC_READ, 1000, c.duration, 7);
        EXPECT_EQ(host_span_total(), c.kept ? 1u : 0u) << c.duration;
        HostSpan s{};
        EXPECT_EQ(host_span_get(0, &s), c.kept ? 1 : 0) << c.duration;
        if (c.kept) {
            EXPECT_EQ(s.start_us, 1000u);
            EXPECT_EQ(s.duration_us, c.duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : c.duration);
            EXPECT_EQ(s.detail, 7u);
            EXPECT_STREQ(host_span_kind_name(s.kind), "disc_read");
        }
    }
}

TEST_F(HostProfiler, AnEndedSpanIsTimedByTheClock)
{
    uint64_t start = host_span_begin();
    host_span_end(HOST_SPAN_FRAME_PRESENT, start, 3); // far shorter than 50 us
    EXPECT_EQ(host_span_total(), 0u);
    start = host_span_begin();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    host_span_end(HOST_SPAN_FRAME_PRESENT, start, 3);
    HostSpan s{};
    ASSERT_EQ(host_span_get(0, &s), 1);
    EXPECT_GE(s.duration_us, 50u);
    EXPECT_STREQ(host_span_kind_name(s.kind), "frame_present");
}

TEST_F(HostProfiler, KindNames)
{
    EXPECT_STREQ(host_span_kind_name(0), "none");
    EXPECT_STREQ(host_span_kind_name(8), "capture_before_dma");
    EXPECT_STREQ(host_span_kind_name(14), "mod_work");
    EXPECT_STREQ(host_span_kind_name(17), "?");
}

TEST_F(HostProfiler, TheOldestSpanIsOverwrittenAfterTheRingIsFull)
{
    for (uint32_t i = 0; i <= kHostSpanSlots; ++i)
        host_span_record(HOST_SPAN_LAZY_LOAD, i, 60, i);
    EXPECT_EQ(host_span_total(), kHostSpanSlots + 1u);
    HostSpan s{};
    EXPECT_EQ(host_span_get(0, &s), 0);
    ASSERT_EQ(host_span_get(1, &s), 1);
    EXPECT_EQ(s.detail, 1u);
    ASSERT_EQ(host_span_get(kHostSpanSlots, &s), 1);
    EXPECT_EQ(s.detail, kHostSpanSlots);
    EXPECT_EQ(host_span_get(kHostSpanSlots + 1, &s), 0);
}

// A writer whose slot another writer still holds drops its record rather
// than wait: the total counts it, no reader ever sees it, and the next
// record goes on as usual. A reader finding a slot held reports its record
// unavailable until the slot is free again.
TEST_F(HostProfiler, AWriterFindingItsSlotBusyDropsItsRecord)
{
    host_span_record(HOST_SPAN_DISC_READ, 100, 60, 1);
    host_profiler_hold_span_slot(1, 1);
    host_span_record(HOST_SPAN_DISC_READ, 200, 60, 2);
    host_profiler_hold_span_slot(1, 0);
    host_span_record(HOST_SPAN_DISC_READ, 300, 60, 3);
    EXPECT_EQ(host_span_total(), 3u) << "the dropped record is counted";
    HostSpan s{};
    EXPECT_EQ(host_span_get(1, &s), 0) << "dropped, never published";
    ASSERT_EQ(host_span_get(2, &s), 1);
    EXPECT_EQ(s.detail, 3u);

    host_profiler_hold_span_slot(0, 1);
    EXPECT_EQ(host_span_get(0, &s), 0) << "being written";
    host_profiler_hold_span_slot(0, 0);
    ASSERT_EQ(host_span_get(0, &s), 1);
    EXPECT_EQ(s.detail, 1u);
}

TEST_F(HostProfiler, TwoThreadsRecordingAtOnceLeaveWholeRecords)
{
    constexpr uint32_t kEach = 100000; // more than the ring: slots are shared
    auto writer = [](uint16_t kind) {
        for (uint32_t i = 0; i < kEach; ++i)
            host_span_record(kind, uint64_t(kind) << 32 | i, 50 + kind, i ^ kind);
    };
    std::thread a(writer, uint16_t(HOST_SPAN_DISC_READ));
    std::thread b(writer, uint16_t(HOST_SPAN_MOD_WORK));
    uint64_t checked = 0;
    for (int pass = 0; pass < 50; ++pass) {
        const uint64_t total = host_span_total();
        for (uint64_t seq = total > kHostSpanSlots ? total - kHostSpanSlots : 0; seq < total; seq += 97) {
            HostSpan s{};
            if (!host_span_get(seq, &s))
                continue;
            ASSERT_TRUE(s.kind == HOST_SPAN_DISC_READ || s.kind == HOST_SPAN_MOD_WORK);
            ASSERT_EQ(s.start_us >> 32, s.kind);
            ASSERT_EQ(s.duration_us, 50u + s.kind);
            ASSERT_EQ(s.detail, uint32_t(s.start_us) ^ s.kind);
            ++checked;
        }
    }
    a.join();
    b.join();
    EXPECT_EQ(host_span_total(), 2u * kEach);
    for (uint64_t seq = 2u * kEach - kHostSpanSlots; seq < 2u * kEach; ++seq) {
        HostSpan s{};
        if (!host_span_get(seq, &s))
            continue;
        ASSERT_EQ(s.start_us >> 32, s.kind);
        ASSERT_EQ(s.detail, uint32_t(s.start_us) ^ s.kind);
        ++checked;
    }
    EXPECT_GT(checked, kHostSpanSlots / 2);
}

TEST_F(HostProfiler, FrameStampsCarryTheFrameAndTheCallersValues)
{
    host_frame_stamp(5, 100, 0);
    host_frame_stamp(6, 200, 0);
    HostFrameStamp first{}, second{};
    ASSERT_EQ(host_frame_stamp_get(0, &first), 1);
    ASSERT_EQ(host_frame_stamp_get(1, &second), 1);
    EXPECT_EQ(host_frame_stamp_get(2, &second), 0);
    EXPECT_EQ(first.frame, 5u);
    EXPECT_EQ(second.a, 200u);
    EXPECT_LE(first.time_us, second.time_us);
    EXPECT_GT(second.page_faults, 0u);
    // A span ended on the stamping thread names the frame and the main thread.
    host_span_record(HOST_SPAN_DISC_READ, 0, 80, 0);
    std::thread([] { host_span_record(HOST_SPAN_DISC_READ, 0, 80, 1); }).join();
    HostSpan main{}, other{};
    ASSERT_EQ(host_span_get(0, &main), 1);
    ASSERT_EQ(host_span_get(1, &other), 1);
    EXPECT_EQ(main.frame, 6u);
    EXPECT_EQ(main.main_thread, 1u);
    EXPECT_EQ(other.main_thread, 0u);
}

// The process's "read_bytes" in KiB, as the test reads it itself.
uint64_t own_read_kib()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "read_bytes:")
            return value >> 10;
    return 0;
}

size_t open_descriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator{}));
}

// Every stamp reads the counters as they are at that moment, and stamping
// keeps at most one descriptor open however many frames it stamps.
TEST_F(HostProfiler, FrameStampsReadTheIoCounterAfreshThroughOneDescriptor)
{
    const size_t fds = open_descriptors();
    for (uint32_t frame = 0; frame < 300; ++frame) {
        const uint64_t before = own_read_kib();
        host_frame_stamp(frame, 0, 0);
        const uint64_t after = own_read_kib();
        HostFrameStamp stamp{};
        ASSERT_EQ(host_frame_stamp_get(frame, &stamp), 1);
        ASSERT_GE(stamp.read_kib, before);
        ASSERT_LE(stamp.read_kib, after);
    }
    EXPECT_LE(open_descriptors(), fds + 1);
}

TEST_F(HostProfiler, TheHostPcSamplerIsUnavailable)
{
    host_sampler_start();
    EXPECT_EQ(host_sampler_supported(), 0);
    EXPECT_EQ(host_sampler_image_base(), nullptr);
    EXPECT_EQ(host_sampler_seq(), 0u);
    HostPcSample s{};
    EXPECT_EQ(host_sampler_get(0, &s), 0);
}

} // namespace
