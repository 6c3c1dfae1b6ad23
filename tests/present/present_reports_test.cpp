// The presenter's reports: the performance diagnostics' interval and bench
// window, the frame report, the post-load probe's lines and the readiness
// receipt.
#include "present/frame_reports.h"
#include "present/post_load_probe.h"
#include "present/readiness_receipt.h"
#include "present/report_sources.h"
#include "present/runtime_perf.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_ports.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <SDL_timer.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

// Accepted numbers are held to the range 250 to 600000, so "100" is taken but comes out as 250.
// Refused text, such as "12x", "-5" or an empty string, returns false and still writes the default
// of 5000, which is why ms is compared in both cases.
TEST(RuntimePerf, IntervalFromTheEnvironment)
{
    const struct {
        const char *text;
        bool taken;
        uint32_t ms;
    } cases[] = {{"100", true, 250},     {"10000000", true, 600000}, {"12x", false, 5000},
                 {"", false, 5000},      {"1000", true, 1000},       {"-5", false, 5000}};
    for (const auto &c : cases) {
        // Starts at 0, a value no case expects, so a parser that left ms unwritten would fail the
        // comparison.
        uint32_t ms = 0;
        EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.taken) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
    }
}

// A window needs two whole numbers, a start of at least 1 and an end above the start. "10:10"
// fails on the end, "0:5" on the start and "5:9x" on the trailing text, while "1:2" is the
// smallest window taken.
TEST(RuntimePerf, BenchWindowFromTheEnvironment)
{
    const struct {
        const char *text;
        bool taken;
    } cases[] = {{"10:10", false}, {"0:5", false}, {"100:200", true}, {"", false},
                 {"5:", false},    {"5:9x", false}, {"1:2", true},     {":5", false}};
    for (const auto &c : cases) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_window(c.text, &a, &b), c.taken) << c.text;
    }
}

// The reports keep their state in process-wide globals, so the fixture clears it both before and
// after each test. A test sets its environment after the reset, because the first vblank that
// follows is the one that reads it; a test that changes the environment half way calls reset()
// again.
class Reports : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        runtime_perf_reset();
        frame_reports_reset();
        readiness_receipt_reset();
        // Takes out the callbacks a test installed, which read that test's static variables, so
        // they cannot feed the next test's reports.
        present_report_sources_install(nullptr);
        post_load_probe_armed(0);
        // Numbering restarts here, so a window such as 100:200 falls on known vblanks in each
        // test.
        s_frame_count = 0;
    }
    // n vblanks of reports, numbered from 1.
    static void vblanks(int n)
    {
        // The count is raised before the reports run, so the first vblank is number 1. A second
        // call carries on from the first: 199 and then 300 vblanks cover 1 to 199 and 200 to 499.
        for (int i = 0; i < n; ++i) {
            ++s_frame_count;
            present_frame_reports();
            runtime_perf_vblank_end();
        }
    }
};

TEST_F(Reports, ABenchWindowPrintsOneLineAtItsEnd)
{
    test_support::ScopedEnv env("PSX_RUNTIME_PERF_DIAG", "1");
    // The interval is bad on purpose: it is reported and replaced by 5000 ms, and the valid window
    // beside it still takes effect.
    env.set("PSX_BENCH_WINDOW", "100:200").set("PSX_RUNTIME_PERF_DIAG_MS", "12x");
    CaptureStdout();
    CaptureStderr();
    // Stops one vblank short of the window's end at 200, so no bench line may have been printed
    // yet.
    vblanks(199);
    const std::string before = GetCapturedStdout();
    EXPECT_NE(GetCapturedStderr().find("velmorant: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='12x'\n"),
              std::string::npos);
    EXPECT_NE(before.find("velmorant: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n"),
              std::string::npos);
    EXPECT_EQ(before.find("[BENCH]"), std::string::npos);
    // A new capture starts just before vblank 200, which makes the bench line the first output in
    // it.
    CaptureStdout();
    vblanks(300);
    const std::string after = GetCapturedStdout();
    // Searching backwards from position 0 can match only at the very start of the text. The frame
    // count is end minus start: 200 - 100 = 100.
    ASSERT_EQ(after.rfind("[BENCH] window=100:200 frames=100 ", 0), 0u) << after;
    // Starting at 1 skips the line matched above, so a second one printed anywhere up to vblank
    // 499 would be found.
    EXPECT_EQ(after.find("[BENCH]", 1), std::string::npos);
    EXPECT_GT(g_runtime_perf.guest_ticks, 0u);
}

TEST_F(Reports, ARefusedBenchWindowIsNamed)
{
    for (const char *window : {"10:10", "0:5"}) {
        // Needed in each round, or the second window would meet the settings already read for the
        // first.
        reset();
        test_support::ScopedEnv env("PSX_RUNTIME_PERF_DIAG", "1");
        env.set("PSX_BENCH_WINDOW", window);
        CaptureStdout();
        CaptureStderr();
        vblanks(20);
        // The text is dropped, but the capture has to be ended: GoogleTest allows one stdout
        // capture at a time and the next round starts another.
        GetCapturedStdout();
        // Comparing the whole of stderr also proves that the message comes once and not on each of
        // the 20 vblanks.
        EXPECT_EQ(GetCapturedStderr(), std::string("velmorant: ignoring invalid PSX_BENCH_WINDOW='") + window +
                                           "' (expected start:end, start >= 1, end > start)\n");
        EXPECT_FALSE(g_runtime_perf.bench_configured);
    }
}

TEST_F(Reports, ThePeriodicReportFollowsItsInterval)
{
    test_support::ScopedEnv env("PSX_RUNTIME_PERF_DIAG", "1");
    // Raised to the minimum of 250 ms, which the sleep of 300 ms below outlasts.
    env.set("PSX_RUNTIME_PERF_DIAG_MS", "100");
    CaptureStdout();
    // This vblank starts the interval; the one after the sleep finds it over and prints the
    // cadence line.
    vblanks(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    vblanks(1);
    const std::string out = GetCapturedStdout();
    EXPECT_NE(out.find("interval=250 ms\n"), std::string::npos);
    EXPECT_NE(out.find("velmorant: runtime cadence: guest="), std::string::npos) << out;
}

TEST_F(Reports, TheFrameReportIsOffAtZeroAndPrintsAtItsInterval)
{
    {
        // Zero switches the report off entirely, including the line that announces its interval.
        test_support::ScopedEnv env("PSX_FRAME_REPORT_MS", "0");
        CaptureStdout();
        vblanks(5);
        EXPECT_EQ(GetCapturedStdout(), "");
    }
    reset();
    test_support::ScopedEnv env("PSX_FRAME_REPORT_MS", "20");
    CaptureStdout();
    const uint64_t start = SDL_GetTicks64();
    // About 110 ms at 20 ms a report gives some five lines. The bounds of 3 and 6 below leave room
    // for sleeps that run long and for timer rounding.
    while (SDL_GetTicks64() - start < 110) {
        vblanks(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind("velmorant: frame report every 20 ms\n", 0), 0u) << out;
    // No report sources are installed here, so the render, dynres, load and generated frame
    // figures are expected as fixed zeros, while the measured ones may vary.
    const std::regex line("velmorant: frames=[0-9]+ elapsed_ms=[0-9]+ fps=[0-9.]+ avg_fps=[0-9.]+ "
                          "emu_busy=-?[0-9.]+% render_busy=0.0% dynres=0 load=0.00 gen_fps=0.0 real_fps=0.0\n");
    const auto n = std::distance(std::sregex_iterator(out.begin(), out.end(), line), std::sregex_iterator());
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 6);
}

TEST_F(Reports, ThePostLoadProbePrintsItsLinesAndTheDone)
{
    gpu_init();
    post_load_probe_armed(300);
    CaptureStderr();
    for (int left = 300; left > 0; --left) {
        // Turns the countdown into a number from 1: left = 300 gives 1 and left = 251 gives 50.
        const int index = 301 - left;
        if (index != 50 && index != 51) // two vblanks without a GPU command: a stall
            gpu_write_gp0(0x00000000);
        post_load_probe_vblank(0, 1, left);
    }
    const std::string err = GetCapturedStderr();
    std::vector<int> printed;
    // The colon after the number keeps the STALL_END and DONE lines out of the list.
    const std::regex line("post_load_probe #([0-9]+): ");
    for (auto it = std::sregex_iterator(err.begin(), err.end(), line); it != std::sregex_iterator(); ++it)
        printed.push_back(std::stoi((*it)[1]));
    // The probe prints the first 32 vblanks, then each multiple of 15 (45, 60 and so on up to
    // 300), and also the two stalled ones, 50 and 51.
    std::vector<int> expected;
    for (int i = 1; i <= 300; ++i)
        if (i <= 32 || i % 15 == 0 || i == 50 || i == 51)
            expected.push_back(i);
    EXPECT_EQ(printed, expected);
    EXPECT_NE(err.find("post_load_probe STALL_END at #52 after 2 vblanks"), std::string::npos) << err;
    // One GP0 word was written on each vblank but the two stalled ones: 300 - 2 = 298.
    EXPECT_NE(err.find("post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=298\n"),
              std::string::npos);
}

TEST_F(Reports, TheAudioBufferLineComesOnceASecondWhileTheDiagnosticsAreOn)
{
    // Static because the lambdas capture nothing; the test flips it while the sources stay
    // installed.
    static int s_on = 0;
    PresentReportSources sources{};
    sources.audio_diagnostics = [] { return s_on; };
    sources.audio = [](PresentAudioFacts *out) {
        *out = PresentAudioFacts{};
        out->ready = 1;
        out->configured_target_ms = 60;
        out->target_ms = 60.0;
        out->fill_ms = 42.5;
        out->underruns = 3;
    };
    present_report_sources_install(&sources);
    s_on = 0;
    CaptureStderr();
    vblanks(3);
    EXPECT_EQ(GetCapturedStderr(), "");
    s_on = 1;
    CaptureStderr();
    // The line comes at once when the diagnostics go on, and the next two vblanks fall within the
    // same second. The regex must match all of stderr, so a second line would fail.
    vblanks(3);
    const std::string err = GetCapturedStderr();
    const std::regex line("audio-buffer time_ms=[0-9.]+ configured_target_ms=60 active_target_ms=60.0 fill_ms=42.50 "
                          "underruns=3 overflow_frames=0 device_closes=0 stream_clears=0 bridge_initializations=0\n");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
}

// Gives each test its own scratch folder, so the receipt's path is free at the start. That matters
// because a receipt is refused where a file already exists.
class Receipt : public Reports {
protected:
    std::string path() const { return (dir_ / "ready.json").string(); }
    test_files::ScratchDir dir_;
};

TEST_F(Receipt, AnInvalidStartupSlotPublishesReadyZero)
{
    test_support::ScopedEnv env("PSX_OPENXR_READY_FILE", path().c_str());
    // Slot 12 is refused, so there is no load to wait for and a single tick publishes the error.
    env.set("PSX_LOAD_SLOT", "12");
    ++g_openxr_ready_execution_generation;
    readiness_receipt_tick();
    std::ifstream in(path());
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str());
    EXPECT_EQ(j["schema"], 2);
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_request_invalid");
    EXPECT_TRUE(j["openxr"].is_object());
    EXPECT_TRUE(j["savestate"].is_object());
    // Published once per session.
    std::filesystem::remove(path());
    readiness_receipt_tick();
    EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(Receipt, AnExistingPathIsRefusedAndKept)
{
    { std::ofstream(path()) << "keep"; }
    test_support::ScopedEnv env("PSX_OPENXR_READY_FILE", path().c_str());
    env.set("PSX_LOAD_SLOT", "12");
    CaptureStderr();
    readiness_receipt_tick();
    // The exact comparison below shows that the refusal is printed once, not on each tick.
    readiness_receipt_tick();
    EXPECT_EQ(GetCapturedStderr(), "velmorant: refusing existing OpenXR readiness path '" + path() + "'\n");
    std::ifstream in(path());
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

TEST_F(Receipt, AFailedWriteIsTriedAgainAfterASecond)
{
    // The folder "no" does not exist yet, which makes the write fail until it is created below.
    const std::string missing = (dir_ / "no" / "ready.json").string();
    test_support::ScopedEnv env("PSX_OPENXR_READY_FILE", missing.c_str());
    env.set("PSX_LOAD_SLOT", "x");
    CaptureStderr();
    readiness_receipt_tick();
    readiness_receipt_tick(); // within the second: not tried
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.rfind("velmorant: cannot publish OpenXR startup receipt '" + missing + "': ", 0), 0u) << err;
    // The first message has "cannot publish" at position 11, so a search from 20 finds only a
    // second one.
    EXPECT_EQ(err.find("cannot publish", 20), std::string::npos);
    std::filesystem::create_directories(dir_ / "no");
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    readiness_receipt_tick();
    EXPECT_TRUE(std::filesystem::exists(missing));
}

TEST_F(Receipt, AWantedLoadThatFailsPublishesReadyZeroWithItsSlot)
{
    static PresentSavestateFacts s_status{};
    // While this state is reported the load counts as running and nothing is published. The failed
    // state set later differs from the finished one in the next test only in its third value, 0
    // instead of 1.
    s_status = PresentSavestateFacts{3, 0, 1, 0, 0};
    PresentReportSources sources{};
    sources.savestate = [](PresentSavestateFacts *out) { *out = s_status; };
    present_report_sources_install(&sources);
    test_support::ScopedEnv env("PSX_OPENXR_READY_FILE", path().c_str());
    env.set("PSX_LOAD_SLOT", "4");
    ++g_openxr_ready_execution_generation;
    EXPECT_EQ(openxr_ready_record_load_request(4, nullptr), 3);
    readiness_receipt_tick();
    EXPECT_FALSE(std::filesystem::exists(path())); // still loading
    s_status = PresentSavestateFacts{4, 0, 0, 1, 4};    // the load of slot 4 failed
    readiness_receipt_tick();
    std::ifstream in(path());
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str());
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_failed");
}

TEST_F(Receipt, ReadyOneWaitsForTheLoadAndSubmittedFrames)
{
    // Static so the lambdas can read them without a capture; changing them between ticks plays the
    // progress of the load and the session.
    static PresentSavestateFacts s_status{};
    static PresentXrFacts s_xr{};
    s_status = PresentSavestateFacts{3, 0, 1, 0, 0};
    s_xr = PresentXrFacts{};
    s_xr.enabled = s_xr.running = 1;
    s_xr.session_generation = s_xr.submitted_session_generation = 1;
    s_xr.submitted = 10;
    PresentReportSources sources{};
    sources.savestate = [](PresentSavestateFacts *out) { *out = s_status; };
    sources.xr = [](PresentXrFacts *out) { *out = s_xr; };
    present_report_sources_install(&sources);
    test_support::ScopedEnv env("PSX_OPENXR_READY_FILE", path().c_str());
    env.set("PSX_LOAD_SLOT", "4");
    ++g_openxr_ready_execution_generation;
    openxr_ready_record_load_request(4, nullptr);
    readiness_receipt_tick(); // the floor: 10 frames submitted
    // Two frames above the floor, so the unfinished load is what still holds the receipt back.
    s_xr.submitted = 12;
    readiness_receipt_tick(); // the load is not done yet
    EXPECT_FALSE(std::filesystem::exists(path()));
    s_status = PresentSavestateFacts{4, 0, 1, 1, 4};
    readiness_receipt_tick();
    std::ifstream in(path());
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json j = nlohmann::json::parse(text.str());
    EXPECT_EQ(j["ready"], 1);
    EXPECT_EQ(j["error"], "");
    // The receipt carries the submitted count as it stands when it is published.
    EXPECT_EQ(j["openxr"]["submitted"], 12);
}

} // namespace
