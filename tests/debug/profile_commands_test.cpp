// The profiling commands: the phase sampler's two replies, the profiling
// data collected elsewhere, the host profiler's rings and the launch-stage
// timings.
#include "debug_command_runner.h"
#include "debug_server_fixture.h"
#include "scratch_files.h"

#include "core/base/host_profiler.h"
#include "core/base/launch_timing.h"
#include "debug/phase_sampler.h"
#include "present/present_diag.h"
#include "psx_cpu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace {

using Json = nlohmann::json;
using test_debug::run_command;

std::string phase_profile(const PhaseSampler &s, uint64_t last, int32_t window)
{
    char buf[4096];
    phase_profile_json(s, 1, last, window, buf, sizeof buf);
    return buf;
}

std::string phase_hot(const PhaseSampler &s, int32_t top, const char *set)
{
    char buf[4096];
    phase_hot_json(s, 1, top, set, buf, sizeof buf);
    return buf;
}

TEST(PhaseSampler, TheWindowIsClampedToOneToSixtyTwoSeconds)
{
    auto s = std::make_unique<PhaseSampler>();
    constexpr uint64_t kLast = 1000;
    for (uint64_t second = kLast - 63; second <= kLast; ++second)
        phase_sampler_count(*s, second, kPhaseInterp, 0, 0, false);
    struct Case {
        int32_t window;
        unsigned samples;
    } cases[] = {{100, 62}, {0, 1}, {-5, 1}, {10, 10}, {62, 62}};
    for (const Case &c : cases) {
        const Json j = Json::parse(phase_profile(*s, kLast, c.window));
        EXPECT_EQ(j["samples"], c.samples) << c.window;
        EXPECT_EQ(j["interp_samples"], c.samples) << c.window;
        EXPECT_EQ(j["samples_total"], 64) << c.window;
    }
}

TEST(PhaseSampler, SharesAreZeroBeforeAnySampleAndSumToOneAfter)
{
    auto s = std::make_unique<PhaseSampler>();
    const std::string empty = phase_profile(*s, 50, 10);
    for (const char *key : {"interp", "native", "static", "gpu", "other", "exc"})
        EXPECT_NE(empty.find(std::string("\"") + key + "_share\":0.0000"), std::string::npos) << key;
    const int phases[] = {kPhaseInterp, kPhaseNative, kPhaseStatic, kPhaseStatic, kPhaseGpu, 0, 9};
    for (int phase : phases)
        phase_sampler_count(*s, 50, phase, 0x80010000, 0x80020000, phase == kPhaseGpu);
    const Json j = Json::parse(phase_profile(*s, 50, 1));
    EXPECT_EQ(j["samples"], 7);
    EXPECT_EQ(j["static_samples"], 2);
    EXPECT_EQ(j["other_samples"], 2);
    EXPECT_EQ(j["exc_samples"], 1);
    const double sum = j["interp_share"].get<double>() + j["native_share"].get<double>() +
                       j["static_share"].get<double>() + j["gpu_share"].get<double>() +
                       j["other_share"].get<double>();
    EXPECT_NEAR(sum, 1.0, 1e-3);
    // A bucket reused for a later second starts again.
    phase_sampler_count(*s, 50 + kPhaseBuckets, kPhaseGpu, 0, 0, false);
    EXPECT_EQ(Json::parse(phase_profile(*s, 50, 1))["samples"], 0);
}

TEST(PhaseSampler, HotTablesBySet)
{
    auto s = std::make_unique<PhaseSampler>();
    phase_sampler_count(*s, 1, kPhaseStatic, 0, 0x80030000, false);
    phase_sampler_count(*s, 1, kPhaseStatic, 0, 0x80030000, false);
    phase_sampler_count(*s, 1, kPhaseStatic, 0, 0x80031000, false);
    phase_sampler_count(*s, 1, kPhaseNative, 0x80040000, 0, false);
    struct Case {
        const char *set;
        const char *name;
        uint32_t first;
    } cases[] = {{"static", "static", 0x80030000}, {"s", "static", 0x80030000}, {"xyz", "native", 0x80040000}};
    for (const Case &c : cases) {
        const Json j = Json::parse(phase_hot(*s, 20, c.set));
        EXPECT_EQ(j["set"], c.name) << c.set;
        char addr[16];
        std::snprintf(addr, sizeof addr, "0x%08X", c.first);
        EXPECT_EQ(j["top"][0]["addr"], addr) << c.set;
    }
    const Json stat = Json::parse(phase_hot(*s, 0, "static"));
    ASSERT_EQ(stat["top"].size(), 1u);
    EXPECT_EQ(stat["top"][0]["samples"], 2);
    EXPECT_EQ(stat["phase_samples_total"], 3);
}

TEST(PhaseSampler, ASeventeenthAddressOnFullProbesIsADrop)
{
    auto s = std::make_unique<PhaseSampler>();
    // Addresses 4 x 4,096 apart hash to the same start slot.
    for (uint32_t i = 0; i < kPhotProbes + 1; ++i)
        phot_add_to(s->static_hot, 0x80000000u + i * 4 * kPhotSlots);
    phot_add_to(s->static_hot, 0);
    const Json j = Json::parse(phase_hot(*s, 64, "static"));
    EXPECT_EQ(j["hash_drops"], 1);
    EXPECT_EQ(j["top"].size(), kPhotProbes);
    for (const Json &e : j["top"])
        EXPECT_NE(e["addr"], "0x80040000");
}

TEST(PhaseSampler, TheCommandsReplyWithTheirShape)
{
    const Json profile = Json::parse(run_command("{\"cmd\":\"phase_profile\",\"id\":4,\"window\":100}"));
    EXPECT_EQ(profile["window_s"], 62);
    const Json hot = Json::parse(run_command("{\"cmd\":\"phase_hot\",\"id\":4,\"set\":\"s\"}"));
    EXPECT_EQ(hot["set"], "static");
}

struct ReplyCase {
    const char *line;
    const char *reply;
};

TEST(ProfilingCommands, RepliesOfEmptyProfiles)
{
    test_debug::reset_debug_state();
    const ReplyCase cases[] = {
        {"{\"cmd\":\"starv_ring\",\"id\":3}", "{\"id\":3,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"starv_ring\",\"id\":3,\"count\":0,\"kind\":2}",
         "{\"id\":3,\"ok\":true,\"total\":0,\"returned\":0,\"entries\":[]}\n"},
        {"{\"cmd\":\"gcp_ring\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"period\":0,\"total\":0,\"capacity\":524288,\"oldest_frame\":0,\"newest_frame\":0,"
         "\"oldest_cycle\":0,\"newest_cycle\":0}\n"},
        {"{\"cmd\":\"vk_perf\",\"id\":3}", "{\"id\":3,\"ok\":true,\"vk_perf\":[]}\n"},
        {"{\"cmd\":\"stack_profile\",\"id\":3}",
         "{\"id\":3,\"ok\":true,\"sp\":{\"now\":{\"f\":0,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,"
         "\"samples\":[]}}\n"},
    };
    for (const ReplyCase &c : cases)
        EXPECT_EQ(run_command(c.line), c.reply) << c.line;
    const Json ce = Json::parse(run_command("{\"cmd\":\"ce_profile\",\"id\":3}"));
    EXPECT_EQ(ce["ce"]["cur_frame"], 4294967295u);
}

TEST(ProfilingCommands, GcpRingAggregatesWithTheTopClamped)
{
    struct Case {
        const char *line;
        const char *key;
    } cases[] = {{"{\"cmd\":\"gcp_ring\",\"key\":\"ra\",\"top\":0}", "ra"},
                 {"{\"cmd\":\"gcp_ring\",\"key\":\"zz\",\"top\":1000}", "zz"}};
    test_debug::reset_debug_state();
    for (const Case &c : cases) {
        const Json j = Json::parse(run_command(c.line));
        EXPECT_EQ(j["key"], c.key);
        EXPECT_EQ(j["rows"], 0);
        EXPECT_TRUE(j["top"].empty());
    }
    EXPECT_NE(run_command("{\"cmd\":\"gcp_ring\",\"path\":\"../x.csv\"}").find("cannot open path"), std::string::npos);
}

// The CSV's reply names the file written: a fresh name when a file of the
// name asked for is there already, which is kept.
TEST(ProfilingCommands, GcpRingCsvNamesTheFileItWrote)
{
    test_debug::reset_debug_state();
    const test_files::ProgramFolder program;
    const std::filesystem::path dumps = program.path() / "dumps";
    std::filesystem::create_directories(dumps);
    test_files::write_text(dumps / "gcp.csv", "mine");
    const Json j = Json::parse(run_command("{\"cmd\":\"gcp_ring\",\"path\":\"gcp.csv\"}"));
    EXPECT_EQ(j["rows"], 0) << j.dump();
    EXPECT_EQ(j.value("path", ""), (dumps / "gcp-1.csv").string());
    EXPECT_TRUE(std::filesystem::exists(dumps / "gcp-1.csv"));
    EXPECT_EQ(test_files::read_text(dumps / "gcp.csv"), "mine");
}

TEST(ProfilingCommands, LatencyWithAndWithoutRecords)
{
    test_debug::reset_debug_state();
    const Json summary = Json::parse(run_command("{\"cmd\":\"latency\",\"raw\":0}"));
    EXPECT_FALSE(summary.contains("frames"));
    EXPECT_EQ(summary["summary"]["backend"], "?");
    EXPECT_EQ(summary["summary"]["frame_period"]["n"], 0);
    const Json raw = Json::parse(run_command("{\"cmd\":\"latency\",\"raw\":1}"));
    EXPECT_TRUE(raw["frames"].is_array());
    for (int i = 0; i < 3; ++i) {
        latency_ring_frame_begin();
        latency_ring_mark(2);
        latency_ring_mark(3);
    }
    const Json recorded = Json::parse(run_command("{\"cmd\":\"latency\",\"raw\":1,\"count\":2}"));
    EXPECT_EQ(recorded["summary"]["frames"], 3);
    EXPECT_EQ(recorded["summary"]["swap_block"]["n"], 3);
    ASSERT_EQ(recorded["frames"].size(), 2u);
    EXPECT_EQ(recorded["frames"][0]["f"], 1);
    EXPECT_EQ(recorded["frames"][0]["paced"], -1.0);
    test_debug::reset_debug_state();
}

// Samples of two functions, ranked by their weight.
TEST(ProfilingCommands, GcpRingRanksRecordedSamples)
{
    test_debug::reset_debug_state();
    g_psx_last_fn_entry = 0x80010000u;
    gcp_record(100, 3);
    g_psx_last_fn_entry = 0x80020000u;
    gcp_record(200, 1);
    const Json j = Json::parse(run_command("{\"cmd\":\"gcp_ring\",\"key\":\"fn\",\"top\":2}"));
    EXPECT_EQ(j["total"], 2);
    EXPECT_EQ(j["rows"], 2);
    EXPECT_EQ(j["weight"], 4);
    ASSERT_EQ(j["top"].size(), 2u);
    EXPECT_EQ(j["top"][0]["addr"], "0x80010000");
    EXPECT_EQ(j["top"][0]["weight"], 3);
    g_psx_last_fn_entry = 0;
    test_debug::reset_debug_state();
}

class HostRings : public ::testing::Test {
protected:
    void SetUp() override { host_profiler_reset(); }
    void TearDown() override { host_profiler_reset(); }
};

TEST_F(HostRings, SpanRingWindow)
{
    for (uint32_t i = 0; i < kHostSpanSlots + 10; ++i)
        host_span_record(HOST_SPAN_DISC_READ, i, 50, i);
    struct Case {
        int64_t from;
        int32_t n;
        size_t events;
        uint64_t first;
    } cases[] = {{0, 2, 2, 10}, {-1, 1, 1, 10}, {kHostSpanSlots + 8, 100, 2, kHostSpanSlots + 8},
                 {kHostSpanSlots + 10, 5, 0, 0}, {kHostSpanSlots + 500, 5, 0, 0}};
    for (const Case &c : cases) {
        const std::string line = "{\"cmd\":\"host_span_ring\",\"from\":" + std::to_string(c.from) +
                                 ",\"n\":" + std::to_string(c.n) + "}";
        const Json j = Json::parse(run_command(line));
        EXPECT_EQ(j["total"], kHostSpanSlots + 10u) << line;
        EXPECT_EQ(j["oldest"], 10) << line;
        ASSERT_EQ(j["events"].size(), c.events) << line;
        if (c.events) {
            EXPECT_EQ(j["events"][0][0], c.first) << line;
            EXPECT_EQ(j["events"][0][1], "disc_read") << line;
        }
    }
}

TEST_F(HostRings, FrameWallRingListsSixNumbersPerStamp)
{
    for (uint32_t f = 0; f < 5; ++f)
        host_frame_stamp(f, f * 10, 0);
    const Json j = Json::parse(run_command("{\"cmd\":\"frame_wall_ring\",\"n\":3}"));
    EXPECT_EQ(j["stride"], 6);
    ASSERT_EQ(j["f"].size(), 18u);
    EXPECT_EQ(j["f"][6], 1);
    EXPECT_EQ(j["f"][8], 10);
}

TEST(ProfilingCommands, HostProfileWithoutASampler)
{
    const Json j = Json::parse(run_command("{\"cmd\":\"host_profile\",\"top\":0}"));
    EXPECT_EQ(j["supported"], 0);
    EXPECT_EQ(j["samples"], 0);
    EXPECT_TRUE(j["top"].empty());
    EXPECT_TRUE(j["modules"].empty());
}

TEST(ProfilingCommands, LaunchTimingsNewestFirstWithEscapedLabels)
{
    {
        VelmorantV4::HostLaunchTimingScope scope(HOST_LAUNCH_DISC_HASH, "pack\tage", "feat\"ure");
        scope.set_ok();
    }
    const Json j = Json::parse(run_command("{\"cmd\":\"host_launch_timings\",\"count\":1}"));
    ASSERT_EQ(j["entries"].size(), 1u);
    EXPECT_EQ(j["entries"][0]["stage"], "disc_hash");
    EXPECT_EQ(j["entries"][0]["package"], "pack\tage");
    EXPECT_EQ(j["entries"][0]["feature"], "feat\"ure");
    EXPECT_EQ(j["capacity"], 256);
    EXPECT_NE(run_command("{\"cmd\":\"host_launch_timings\",\"count\":1}").find("pack\\u0009age"),
              std::string::npos);
}

} // namespace
