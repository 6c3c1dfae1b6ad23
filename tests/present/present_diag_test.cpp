// The presentation diagnostics rings: the guest cycle profile, the latency
// ring, the stack profile, the stereo shed policy and the GPU timeline
// written from two threads.
#include "present/gpu_timeline.h"
#include "present/present_diag.h"
#include "present/stereo_shed.h"

#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "scoped_env.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the diagnostic recorders by filling them past their capacity and reading them back
// through their getters and their JSON or CSV writers. The recorders are process-wide, so the
// fixture resets them before and after each test. Records carry running numbers that go on
// counting when old slots are reused, and most checks work out which number is the oldest still
// held. The stereo shed tests stand apart: each owns its policy and passes the time in, so they
// need no reset.
class PresentDiag : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        guest_cycle_profile_reset();
        // Installing the profile sets this hook and the period, and the hook would go on adding
        // samples in later tests if only the ring were emptied.
        psx_cycle_sample_hook = nullptr;
        psx_cycle_sample_period = 0;
        latency_ring_reset();
        stack_profile_reset();
        gpu_timeline_reset();
        s_frame_count = 0;
    }
};

TEST_F(PresentDiag, GcpPeriodFromTheEnvironment)
{
    const struct {
        const char *value;
        // Hexadecimal and decimal are both read, and 4096 stands in when the variable is unset. A
        // period of 0 is kept as it is, and the hook is installed even then.
        int period;
    } cases[] = {{"0x100", 256}, {"", 4096}, {nullptr, 4096}, {"300", 300}, {"0", 0}};
    for (const auto &c : cases) {
        test_support::ScopedEnv env("PSX_GCP_PERIOD", c.value);
        EXPECT_EQ(guest_cycle_profile_install(), c.period) << (c.value ? c.value : "unset");
        EXPECT_EQ(psx_cycle_sample_hook, gcp_record);
        EXPECT_EQ(guest_cycle_profile_period(), static_cast<uint32_t>(c.period));
    }
}

TEST_F(PresentDiag, GcpRingKeepsTheNewestSamples)
{
    EXPECT_EQ(guest_cycle_profile_capacity(), kGuestCycleProfileCapacity);
    GuestCycleSample s{};
    EXPECT_EQ(guest_cycle_profile_get(0, &s), 0);
    s_frame_count = 7;
    // A weight of 0 is stored as 1, so a sample always counts for something in the sums.
    gcp_record(1000, 0);
    ASSERT_EQ(guest_cycle_profile_get(0, &s), 1);
    EXPECT_EQ(s.cycle, 1000u);
    EXPECT_EQ(s.frame, 7u);
    EXPECT_EQ(s.weight, 1u);
    const uint64_t n = kGuestCycleProfileCapacity + 10;
    // Starts at 1 because one sample is already in the ring, so from here on sample i holds cycle
    // i. With ten more samples than slots, numbers 0 to 9 are overwritten and 10 is the oldest.
    for (uint64_t i = 1; i < n; ++i)
        gcp_record(i, 2);
    EXPECT_EQ(guest_cycle_profile_total(), n);
    EXPECT_EQ(guest_cycle_profile_oldest(), 10u);
    // A recognisable value is put in first, to show that a failed read leaves the caller's sample
    // alone.
    s = GuestCycleSample{};
    s.cycle = 12345;
    EXPECT_EQ(guest_cycle_profile_get(9, &s), 0);
    EXPECT_EQ(s.cycle, 12345u); // untouched
    ASSERT_EQ(guest_cycle_profile_get(10, &s), 1);
    EXPECT_EQ(s.cycle, 10u);
    EXPECT_EQ(guest_cycle_profile_get(n, &s), 0);
}

TEST_F(PresentDiag, GcpCsvHoldsTheFramesAsked)
{
    for (uint32_t f = 0; f < 4; ++f) {
        s_frame_count = f;
        gcp_record(100 + f, f + 1);
    }
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    uint64_t rows = 0, weight = 0;
    // Both frame limits are inclusive: frames 1 and 2 have weights 2 and 3, which gives two rows
    // and a sum of 5. The rows keep their ring numbers and are not renumbered from 0.
    ASSERT_EQ(guest_cycle_profile_write_csv(file, 1, 2, &rows, &weight), 1);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(weight, 5u);
    std::rewind(file);
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const std::string csv(text, got);
    EXPECT_EQ(csv.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u);
    EXPECT_NE(csv.find("\n1,101,1,2,"), std::string::npos);
    EXPECT_NE(csv.find("\n2,102,2,3,"), std::string::npos);
    EXPECT_EQ(csv.find("\n3,"), std::string::npos);
}

TEST_F(PresentDiag, GcpCsvReportsAShortWrite)
{
    gcp_record(1, 1);
    FILE *full = std::fopen("/dev/full", "w");
    if (!full)
        GTEST_SKIP() << "no /dev/full";
    // Every write to this device fails for lack of space. With buffering the short text would wait
    // in memory and the failure would appear only at fclose, after the writer had reported
    // success.
    std::setvbuf(full, nullptr, _IONBF, 0);
    EXPECT_EQ(guest_cycle_profile_write_csv(full, 0, 0xFFFFFFFFu, nullptr, nullptr), 0);
    std::fclose(full);
}

nlohmann::json summary(int window = 0)
{
    char buf[2048];
    const int n = latency_ring_summary_json(buf, sizeof buf, window);
    // The return value is the length of the text without its terminator, which later tests use to
    // cut the string.
    EXPECT_EQ(static_cast<size_t>(n), std::string(buf).size());
    return nlohmann::json::parse(buf);
}

TEST_F(PresentDiag, LatencyMarkBeforeAFrameChangesNothing)
{
    // No frame has begun, so there is no record to stamp and the frame count returned is 0.
    EXPECT_EQ(latency_ring_mark(1), 0u);
    latency_ring_restamp_input();
    const nlohmann::json j = summary();
    EXPECT_EQ(j["frames"], 0);
    EXPECT_EQ(j["backend"], "?");
    EXPECT_EQ(j["present_mode"], 1);
    EXPECT_EQ(j["input_to_swap"]["n"], 0);
}

TEST_F(PresentDiag, LatencySummaryStaysInsideItsBuffer)
{
    latency_ring_frame_begin();
    char whole[2048];
    const int n = latency_ring_summary_json(whole, sizeof whole, 0);
    EXPECT_TRUE(nlohmann::json::accept(std::string(whole, static_cast<size_t>(n))));
    // The last size equals the text length and leaves no room for the terminator, so even that one
    // has to be cut. The bytes past the given size hold '#' to show an overrun.
    for (int size : {1, 10, 100, n}) {
        std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
        const int m = latency_ring_summary_json(buf.data(), size, 0);
        EXPECT_LT(m, size);
        EXPECT_EQ(buf[static_cast<size_t>(size)], '#');
        // A cut summary is only a prefix of the whole and need not parse, unlike the dump, which
        // leaves out whole entries.
        EXPECT_EQ(std::string(buf.data()), std::string(whole, static_cast<size_t>(m)));
    }
}

TEST_F(PresentDiag, LatencySummaryOfOneFrame)
{
    latency_ring_set_backend("a-very-long-backend-name");
    latency_ring_set_present_mode(3);
    latency_ring_frame_begin();
    EXPECT_EQ(latency_ring_mark(4), 1u); // ignored: the frame count
    latency_ring_mark(1);
    latency_ring_mark(2);
    latency_ring_mark(3);
    const nlohmann::json j = summary();
    // The name is cut to 15 characters.
    EXPECT_EQ(j["backend"], "a-very-long-bac");
    EXPECT_EQ(j["present_mode"], 3);
    EXPECT_EQ(j["frames"], 1);
    // A period needs two frames, while the three spans within a frame already have one sample
    // each. With a single sample every percentile equals the minimum and the maximum.
    EXPECT_EQ(j["frame_period"]["n"], 0);
    for (const char *name : {"input_to_swap", "swap_block", "input_to_paced"}) {
        EXPECT_EQ(j[name]["n"], 1) << name;
        EXPECT_EQ(j[name]["p50_us"], j[name]["p95_us"]) << name;
        EXPECT_EQ(j[name]["min_us"], j[name]["max_us"]) << name;
    }
}

TEST_F(PresentDiag, LatencyDumpLeavesOutReusedSlotsAndStaysWhole)
{
    for (int i = 0; i < 5000; ++i) {
        latency_ring_frame_begin();
        latency_ring_mark(2);
    }
    std::vector<char> big(1 << 20);
    // 4,200 frames are asked for but only 4,096 slots exist, so the dump starts at frame 5000 -
    // 4096 = 904.
    const int len = latency_ring_dump_json(big.data(), static_cast<int>(big.size()), 4200);
    const nlohmann::json all = nlohmann::json::parse(std::string(big.data(), static_cast<size_t>(len)));
    ASSERT_EQ(all.size(), 4096u);
    EXPECT_EQ(all[0]["f"], 5000 - 4096);
    EXPECT_EQ(all[0]["input"], 0.0);
    // This point was not marked in the loop, and -1 tells that apart from a time of zero.
    EXPECT_EQ(all[0]["paced"], -1.0);
    // Three bytes are just enough for an empty array and its terminator, so the text can be valid
    // JSON even at this size.
    for (int size : {3, 100, 200, 1000, 16384}) {
        std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
        const int n = latency_ring_dump_json(buf.data(), size, 120);
        ASSERT_LT(n, size);
        EXPECT_EQ(buf[static_cast<size_t>(size)], '#');
        EXPECT_TRUE(nlohmann::json::accept(std::string(buf.data(), static_cast<size_t>(n)))) << size;
    }
    EXPECT_EQ(summary(10)["frame_period"]["n"], 10);
}

TEST_F(PresentDiag, StackProfileKeepsEvery128thVblank)
{
    const uintptr_t here = reinterpret_cast<uintptr_t>(&here);
    // Steps of 64 make every second call fall between the kept frames. Frames 0, 128 and so on up
    // to 76,800 give 601 samples, of which the ring holds the last 512; the oldest is number 89,
    // frame 11,392.
    for (uint32_t f = 0; f <= 600 * 128; f += 64)
        stack_profile_sample(f, here);
    EXPECT_GT(g_stack_used_now_kb, 0);
    EXPECT_EQ(g_stack_prof_seq, 601u);
    char buf[24576];
    const int n = stack_profile_json(buf, sizeof buf);
    const nlohmann::json j = nlohmann::json::parse(std::string(buf, static_cast<size_t>(n)));
    EXPECT_EQ(j["count"], 512);
    EXPECT_EQ(j["stride"], 128);
    ASSERT_EQ(j["samples"].size(), 512u);
    EXPECT_EQ(j["samples"][0]["f"], (601 - 512) * 128);
    for (int size : {120, 300, 1000}) {
        std::vector<char> small(static_cast<size_t>(size) + 8, '#');
        const int m = stack_profile_json(small.data(), size);
        ASSERT_LT(m, size);
        EXPECT_EQ(small[static_cast<size_t>(size)], '#');
        EXPECT_TRUE(nlohmann::json::accept(std::string(small.data(), static_cast<size_t>(m)))) << size;
    }
}

TEST(StereoShed, ShedsAtMostMaxStreakThenProbes)
{
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10.0);
    // 20 ms against a budget of 10 starts the shedding. The last two arguments are the time and
    // whether the pair was published.
    stereo_shed_policy_note_pair(&p, 20.0, 0, 1);
    int shed = 0;
    // The time stays below 100 ms, so the streak is ended here by its count of 8 and not by the
    // 250 ms limit.
    for (uint64_t t = 1; t < 100 && stereo_shed_policy_should_shed(&p, t); ++t)
        ++shed;
    EXPECT_EQ(shed, 8);
    EXPECT_EQ(p.resample, 1);
    stereo_shed_policy_note_pair(&p, 5.0, 100, 1); // the probe fits: shedding ends at once
    EXPECT_EQ(p.shedding, 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 101), 0);
    EXPECT_EQ(p.total_sheds, 8u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 130), 30u);
}

TEST(StereoShed, AStreakEndsAfterProbeMs)
{
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_set_budget(&p, 10.0);
    stereo_shed_policy_note_pair(&p, 20.0, 0, 0);
    // The streak begins with this first shed at 1000, not with the pair noted at 0, so the 250 ms
    // run out at 1250.
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1000), 1);
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 1100), 100u);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1249), 1);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1250), 0); // 250 ms: a probe pair
    stereo_shed_policy_note_pair(&p, 30.0, 1250, 0);         // too dear: shedding goes on
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 1251), 1);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 2000), 0u); // nothing published
}

TEST(StereoShed, HysteresisKeepsAStreakGoing)
{
    const struct {
        double avg;
        int sheds;
    } cases[] = {{9.5, 1}, {8.9, 0}};
    for (const auto &c : cases) {
        StereoShedPolicy p;
        stereo_shed_policy_init(&p);
        stereo_shed_policy_set_budget(&p, 10.0);
        stereo_shed_policy_note_pair(&p, 20.0, 0, 0);
        ASSERT_EQ(stereo_shed_policy_should_shed(&p, 1), 1);
        // Written directly to test the threshold alone. Once a streak runs, the cost has to drop
        // clearly below the budget of 10 to end it: 9.5 still sheds, 8.9 does not. This keeps a
        // cost close to the budget from switching shedding on and off.
        p.avg_ms = c.avg;
        EXPECT_EQ(stereo_shed_policy_should_shed(&p, 2), c.sheds) << c.avg;
    }
}

TEST(StereoShed, EnvironmentAndNullPolicy)
{
    test_support::ScopedEnv env("PSX_STEREO_SHED", "0");
    env.set("PSX_STEREO_SHED_PROBE_MS", "3").set("PSX_STEREO_SHED_MAX_STREAK", "0x400");
    env.set("PSX_STEREO_SHED_HYSTERESIS", "x");
    StereoShedPolicy p;
    stereo_shed_policy_init(&p);
    stereo_shed_policy_configure_from_env(&p);
    EXPECT_EQ(p.enabled, 0);
    // Values outside the limits are pulled to the nearest one: 3 is raised to 10, and 0x400, which
    // is 1024, is lowered to 240.
    EXPECT_EQ(p.probe_ms, 10.0);
    EXPECT_EQ(p.max_streak, 240);
    EXPECT_EQ(p.hysteresis, 0.5);
    EXPECT_EQ(stereo_shed_policy_should_shed(&p, 5), 0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 5), 0);
    stereo_shed_policy_note_pair(nullptr, 1.0, 1, 1);
    EXPECT_EQ(stereo_shed_policy_avg_ms(nullptr), 0.0);
}

TEST_F(PresentDiag, TimelineKindNames)
{
    EXPECT_STREQ(gpu_timeline_kind_name(0), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
    EXPECT_STREQ(gpu_timeline_kind_name(6), "present");
}

// Two writers and a reader at once: every record read is whole, and none
// is lost (the ThreadSanitizer build runs this too).
TEST_F(PresentDiag, TwoWritersAndAReaderShareTheRings)
{
    constexpr int kNotes = 20000;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            const uint64_t total = gpu_timeline_total();
            GpuTimelineEvent e{};
            // Both writers store b as three times a, so any other pair would be a mix of two
            // records. The test for a non-zero total keeps total - 1 from wrapping round.
            if (total && gpu_timeline_get(total - 1, &e) && e.b != e.a * 3u)
                ++torn;
            char buf[4096];
            latency_ring_dump_json(buf, sizeof buf, 8);
            latency_ring_summary_json(buf, sizeof buf, 16);
        }
    });
    std::thread render([&] {
        for (int i = 0; i < kNotes; ++i) {
            gpu_timeline_note(6, i, i * 3);
            // These marks can arrive before the other thread has begun its first frame; they then
            // change nothing.
            latency_ring_mark(2);
            latency_ring_mark(3);
        }
    });
    for (int i = 0; i < kNotes; ++i) {
        latency_ring_frame_begin();
        gpu_timeline_note(1, i, i * 3);
        latency_ring_mark(1);
    }
    // The reader is told to stop only after both writers have finished, so it reads throughout
    // their run.
    render.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(gpu_timeline_total(), 2u * kNotes);
    uint64_t presents = 0;
    // The total counts notes already overwritten, so only the last ring's worth can be read back.
    // The start would wrap round if the capacity were larger than the 40,000 notes written.
    for (uint64_t n = gpu_timeline_total() - kGpuTimelineCapacity; n < gpu_timeline_total(); ++n) {
        GpuTimelineEvent e{};
        ASSERT_EQ(gpu_timeline_get(n, &e), 1);
        presents += e.kind == 6;
    }
    EXPECT_GT(presents, 0u);
}

} // namespace
