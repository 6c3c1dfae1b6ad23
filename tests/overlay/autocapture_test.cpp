// Autocapture: the gates of the per-frame tick, the activity thresholds,
// the writer with its retries, the provider request with its futility
// back-off, and shutdown.
#include "capture_fixture.h"

#include "core/bus/console_devices.h"
#include "core/bus/interp_cache.h"
#include "core/time/video_timing.h"
#include "overlay/dirty_ram.h"

using test_support::CaptureTest;

namespace {

// The state behind the fake clock, provider and disc. These are globals because the hooks are
// plain function pointers, whose lambdas cannot capture; SetUp puts each one back to its start
// value.
uint64_t s_now_ms = 0;
int s_requests = 0;
int s_accept = 1;
int s_busy = 0;
int s_loading = 0;

const PsxCodeProvider kFake = {"fake", [] { return 1; },
                               [] {
                                   // Counts the call before answering, so s_requests includes
                                   // refused requests as well as accepted ones.
                                   ++s_requests;
                                   return s_accept;
                               },
                               [] { return s_busy; }, [] {}};

class AutocaptureTest : public CaptureTest {
protected:
    // SetUp replaces a callback in the global device table, so the whole table is kept here and
    // put back in TearDown.
    PsxConsoleDevices saved_devices{};

    void SetUp() override
    {
        CaptureTest::SetUp();
        s_now_ms = 1000;
        s_requests = 0;
        s_accept = 1;
        s_busy = 0;
        s_loading = 0;
        saved_devices = g_psx_devices;
        g_psx_devices.cdrom_load_in_progress = [] { return s_loading; };
        // Time stands still unless a test moves s_now_ms. Tests that call overlay_capture_reset
        // install this hook and the provider again afterwards.
        g_capture.autocap.now_ms = [] { return s_now_ms; };
        g_capture.autocap.provider = [] { return &kFake; };
        s_frame_count = 1000;
        g_dirty_window_dispatches = 0;
        g_dirty_ram_insns_run = 0;
        activate();
        overlay_autocapture_set_enabled(1);
    }

    void TearDown() override
    {
        CaptureTest::TearDown();
        g_psx_devices = saved_devices;
        s_frame_count = 0;
    }

    // Gives the name of the gate that the tick stopped at. "none" means it passed them all, not
    // that a capture began: a tick with too little activity reports "none" as well.
    static std::string tick()
    {
        overlay_autocapture_tick();
        return overlay_autocapture_gate_name();
    }

    // Activity enough for a capture, then a tick that starts it.
    static void start_capture(uint64_t dispatches = 128)
    {
        // Added to the count and not assigned, so it keeps growing from one capture to the next.
        // The default of 128 is the smallest number of dispatches that starts a capture.
        g_dirty_window_dispatches += dispatches;
        tick();
    }

    // True for as long as a snapshot is held, which includes the wait between a failed write and
    // its retry, not just the time the writer runs.
    static bool writing() { return g_capture.autocap.job != nullptr; }

    // Waits for the writer and collects it.
    static std::string collect()
    {
        // The finished writer leaves its result waiting; the tick that follows takes it up, frees
        // or keeps the snapshot, and reports "write-join".
        EXPECT_TRUE(wait_written());
        return tick();
    }
};

TEST_F(AutocaptureTest, OffOrBeforeAnyCaptureActivityTheGateIsDisabled)
{
    overlay_autocapture_set_enabled(0);
    EXPECT_EQ(tick(), "disabled");
    overlay_autocapture_set_enabled(1);
    // Switched on again, the gate still stays shut, because the capture itself is inactive.
    g_capture.file.active = 0;
    EXPECT_EQ(tick(), "disabled");
}

TEST_F(AutocaptureTest, CodeRunFromRamAfterTheGameStartedOpensTheGate)
{
    // Undoes the activity that the fixture set up, so that the test starts before any code has run
    // from RAM. The path, the switches and the hooks then have to be set again.
    overlay_capture_reset();
    ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
    overlay_capture_set_enabled(1);
    overlay_autocapture_set_enabled(1);
    g_capture.autocap.now_ms = [] { return s_now_ms; };
    g_capture.autocap.provider = [] { return &kFake; };
    EXPECT_EQ(tick(), "disabled") << "no code has run from RAM";
    mark_executed(0x1E0000);
    s_started = false;
    EXPECT_EQ(tick(), "disabled") << "the game has not started";
    s_started = true;
    g_dirty_window_dispatches += 128;
    // Starting a capture is not a gate, so the name stays "none" and the held snapshot is what
    // shows the start.
    EXPECT_EQ(tick(), "none");
    EXPECT_TRUE(writing()) << "the capture started";
    EXPECT_EQ(collect(), "write-join");
}

struct IntervalCase {
    uint64_t frames, ms;
    const char *gate;
};

TEST_F(AutocaptureTest, TheIntervalGateHoldsFor119FramesUnless2000MsPassed)
{
    // The first tick has no earlier sample to wait for, so the interval does not hold it.
    tick(); // the first sample
    ASSERT_EQ(overlay_autocapture_gate_name(), std::string("none"));
    const uint64_t frame0 = s_frame_count, ms0 = s_now_ms;
    // Either limit opens the gate by itself: 2000 ms after just 119 frames, or 120 frames with no
    // time passed. 119 frames with 1999 ms is one short on both.
    const IntervalCase cases[] = {{1, 0, "interval"}, {119, 1999, "interval"}, {119, 2000, "none"},
                                  {120, 0, "none"}};
    for (const IntervalCase &c : cases) {
        // A tick that passes the gate takes a new sample, so the start point is put back for each
        // case.
        g_capture.autocap.last_check = frame0;
        g_capture.autocap.last_check_ms = ms0;
        s_frame_count = frame0 + c.frames;
        s_now_ms = ms0 + c.ms;
        EXPECT_EQ(tick(), c.gate) << c.frames << " frames, " << c.ms << " ms";
    }
}

struct ActivityCase {
    uint64_t dispatches, insns;
    bool captures;
};

TEST_F(AutocaptureTest, ACaptureNeeds128DispatchesOr100000Instructions)
{
    const ActivityCase cases[] = {{127, 99999, false}, {128, 0, true}, {0, 100000, true}, {0, 0, false}};
    for (const ActivityCase &c : cases) {
        // Each case starts from a fresh state, so the growth measured by the tick equals the
        // numbers in the table.
        overlay_capture_reset();
        ASSERT_EQ(overlay_capture_set_path(capture_path().c_str()), 1);
        overlay_capture_set_enabled(1);
        activate();
        overlay_autocapture_set_enabled(1);
        g_capture.autocap.now_ms = [] { return s_now_ms; };
        g_capture.autocap.provider = [] { return &kFake; };
        g_dirty_window_dispatches = c.dispatches;
        g_dirty_ram_insns_run = c.insns;
        EXPECT_EQ(tick(), "none");
        EXPECT_EQ(writing(), c.captures) << c.dispatches << " dispatches, " << c.insns << " instructions";
        uint64_t delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &delta);
        EXPECT_EQ(delta, c.dispatches);
        EXPECT_EQ(overlay_autocapture_last_insns_delta(), c.insns);
        // Ends the writer that a capturing case started, before the next round resets the state it
        // works with.
        overlay_autocapture_shutdown();
    }
}

TEST_F(AutocaptureTest, NoCaptureStartsDuringADiscLoadOrWhileTheProviderIsBusy)
{
    s_loading = 1;
    // Far more than the 128 dispatches needed, so what holds the capture back is the disc load
    // here and the busy provider below.
    start_capture(100000);
    EXPECT_FALSE(writing());
    s_loading = 0;
    s_busy = 1;
    // 200 frames clear the 120-frame interval; without them the tick would stop there and never
    // reach the check under test.
    s_frame_count += 200;
    start_capture(100000);
    EXPECT_FALSE(writing());
    s_busy = 0;
    s_frame_count += 200;
    start_capture(100000);
    EXPECT_TRUE(writing());
}

TEST_F(AutocaptureTest, ACaptureIsWrittenHandedToTheProviderAndClearsTheEvidence)
{
    mark_executed(0x100010);
    start_capture();
    EXPECT_TRUE(writing());
    // The next capture waits at least 300 frames and 5000 ms, counted from the start of this one
    // and not from the end of its write.
    EXPECT_EQ(g_capture.autocap.next_ok, s_frame_count + 300);
    EXPECT_EQ(g_capture.autocap.next_ok_ms, s_now_ms + 5000);
    // Address 0x100010 lies in page 0x100, whose bit is in word 0x100 >> 5 = 8. The bits are
    // cleared as soon as the snapshot is taken, while the writer may still be running.
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0x100 >> 5], 0u) << "the next capture sees only newer code";
    EXPECT_EQ(collect(), "write-join");
    EXPECT_FALSE(writing());
    EXPECT_EQ(s_requests, 1);
    uint32_t triggers = 0;
    overlay_autocapture_get_status(nullptr, &triggers, nullptr);
    EXPECT_EQ(triggers, 1u);
    const auto file = file_json();
    ASSERT_EQ(file.size(), 1u);
    // The file holds the address in the console's cached segment, so RAM offset 0x100010 appears
    // as 0x80100010.
    EXPECT_EQ(file[0]["executed_pcs"], nlohmann::json::array({"0x80100010"}));
}

TEST_F(AutocaptureTest, IdenticalCapturesWithNoNewShardDoubleTheWait)
{
    for (int round = 0; round < 2; ++round) {
        mark_executed(0x100010);
        // Jumps past even the longest wait, 64 * 300 = 19200 frames and 64 * 5000 = 320000 ms, so
        // the back-off cannot keep the second round from starting.
        s_frame_count += 20000;
        s_now_ms += 400000;
        start_capture();
        ASSERT_TRUE(writing()) << round;
        collect();
    }
    EXPECT_EQ(s_requests, 1) << "the second, identical capture is not compiled";
    uint32_t backoff = 0, futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, 2u);
    EXPECT_EQ(futile, 1u);
    // The factor of 2 applies to both waits: 2 * 300 frames and 2 * 5000 ms.
    EXPECT_EQ(g_capture.autocap.next_ok, s_frame_count + 600);
    EXPECT_EQ(g_capture.autocap.next_ok_ms, s_now_ms + 10000);
    int pending = 1;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
    // The identical capture is dropped, not kept for a later request.
    EXPECT_EQ(pending, 0);
}

TEST_F(AutocaptureTest, TheBackOffStopsAt64)
{
    // Starts one doubling below the limit: the first futile request goes from 32 to 64, the second
    // has to stay there.
    g_capture.autocap.backoff = 32;
    for (uint32_t expected : {64u, 64u}) {
        // The pending signature equals the one last requested and no shard has been registered
        // since, which makes the request futile. A futile request clears the pending signature, so
        // it is set again each round.
        g_capture.autocap.provider_sig_pending = 7;
        g_capture.autocap.sig_at_req = 7;
        g_capture.autocap.reg_at_req = 0;
        g_capture.autocap.provider_retry_frame = 0;
        // Called directly, without a tick, so no gate or writer comes into play.
        autocap_provider_request_try(&kFake, s_frame_count);
        EXPECT_EQ(g_capture.autocap.backoff, expected);
    }
    EXPECT_EQ(g_capture.autocap.next_ok, s_frame_count + 64 * 300);
}

TEST_F(AutocaptureTest, ARefusedRequestStaysPendingAndIsRetriedLater)
{
    s_accept = 0;
    mark_executed(0x100010);
    start_capture();
    collect();
    EXPECT_EQ(s_requests, 1);
    int pending = 0;
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, &attempts);
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(attempts, 1u);
    // The retry is due 6 frames after the refusal: at 5 the tick just reports the pending request,
    // and one frame later it asks again.
    s_frame_count += 5;
    EXPECT_EQ(tick(), "provider-pending");
    EXPECT_EQ(s_requests, 1) << "retried 6 frames later";
    s_frame_count += 1;
    tick();
    EXPECT_EQ(s_requests, 2);
}

TEST_F(AutocaptureTest, TheUnconfiguredProviderRefusesEveryRequest)
{
    // Without the hook the built-in provider is used, which is not configured in this test.
    g_capture.autocap.provider = nullptr;
    EXPECT_EQ(code_provider_active()->configured(), 0);
    EXPECT_STREQ(code_provider_active()->name, "gcc");
    start_capture();
    collect();
    // One attempt when the capture is collected and one in each round make the 4 counted below;
    // 100 frames are enough for each retry to be due.
    for (int i = 0; i < 3; ++i) {
        s_frame_count += 100;
        EXPECT_EQ(tick(), "provider-pending");
    }
    uint32_t attempts = 0;
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, nullptr, &attempts);
    EXPECT_EQ(attempts, 4u);
}

TEST_F(AutocaptureTest, AFailedWriteIsRetriedAfterABackOffAndQueuedAtShutdown)
{
    // The folder "gone" does not exist, so the writer cannot create the file.
    ASSERT_EQ(overlay_capture_set_path((dir / "gone" / "overlay_captures.json").c_str()), 1);
    mark_executed(0x100010);
    start_capture();
    EXPECT_EQ(collect(), "write-join");
    ASSERT_TRUE(writing()) << "the failed snapshot is kept";
    EXPECT_EQ(g_capture.autocap.job->attempts, 1u);
    // The wait doubles with each failure: 6 frames after the first, 12 after the second.
    EXPECT_EQ(g_capture.autocap.job->retry_frame, s_frame_count + 6);
    s_frame_count += 5;
    EXPECT_EQ(tick(), "write-retry");
    // The gate reads "write-retry" both while waiting and when the retry starts, so the writer's
    // state is what tells them apart. 0 means no writer is running or waiting to be collected.
    EXPECT_EQ(SDL_AtomicGet(&g_capture.autocap.write_state), 0);
    s_frame_count += 1;
    EXPECT_EQ(tick(), "write-retry");
    // The writer runs on its own thread and may have finished already, so no more than a non-zero
    // state can be expected.
    EXPECT_EQ(SDL_AtomicGet(&g_capture.autocap.write_state) != 0, true) << "the retry started";
    EXPECT_EQ(collect(), "write-join");
    EXPECT_EQ(g_capture.autocap.job->attempts, 2u);
    EXPECT_EQ(g_capture.autocap.job->retry_frame, s_frame_count + 12);

    // Shutdown: autocapture leaves the failed job; waiting hands it to the
    // preserve writer, which writes it once the folder exists.
    overlay_autocapture_shutdown();
    ASSERT_TRUE(writing());
    // Created after the shutdown, so the file found below must have been written by the wait and
    // not by an earlier attempt.
    std::filesystem::create_directories(dir / "gone");
    overlay_capture_wait_pending();
    EXPECT_FALSE(writing());
    EXPECT_TRUE(std::filesystem::exists(dir / "gone" / "overlay_captures.json"));
}

TEST_F(AutocaptureTest, AWriteThatFailedBeforeShutdownCollectedItIsRetriedByTheShutdownWait)
{
    ASSERT_EQ(overlay_capture_set_path((dir / "gone" / "overlay_captures.json").c_str()), 1);
    mark_executed(0x100010);
    start_capture();
    // Waits without a tick, so that the failure is first seen by the shutdown, which has to join
    // the thread itself.
    ASSERT_TRUE(wait_written()) << "the writer finished, its failure not yet collected";
    overlay_autocapture_shutdown();
    EXPECT_EQ(SDL_AtomicGet(&g_capture.autocap.write_state), 0);
    ASSERT_TRUE(writing()) << "the failed snapshot is kept";
    EXPECT_EQ(g_capture.autocap.thread, nullptr);

    std::filesystem::create_directories(dir / "gone");
    overlay_capture_wait_pending();
    EXPECT_FALSE(writing());
    const nlohmann::json file =
        nlohmann::json::parse(test_files::read_text(dir / "gone" / "overlay_captures.json"));
    ASSERT_EQ(file.size(), 1u);
    // The execution bits were cleared when the capture started, so the kept snapshot is the one
    // remaining record of this address.
    EXPECT_EQ(file[0]["executed_pcs"], nlohmann::json::array({"0x80100010"})) << "with its cleared evidence";
}

TEST_F(AutocaptureTest, AWrittenSnapshotIsFreedAtShutdown)
{
    mark_executed(0x100010);
    start_capture();
    ASSERT_TRUE(wait_written());
    // Here the write succeeded, so the shutdown that collects it also frees the snapshot; nothing
    // is left for a later wait.
    overlay_autocapture_shutdown();
    EXPECT_FALSE(writing());
    EXPECT_EQ(SDL_AtomicGet(&g_capture.autocap.write_state), 0);
    EXPECT_TRUE(std::filesystem::exists(capture_path()));
}

TEST_F(AutocaptureTest, StatusGettersAcceptNullAndReportTheSampleAge)
{
    // Each output pointer is optional, so callers can ask for a single value and pass null for the
    // rest.
    overlay_autocapture_get_status(nullptr, nullptr, nullptr);
    overlay_autocapture_get_futility(nullptr, nullptr);
    overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 0u) << "no sample yet";
    // Takes the first sample at the current fake time; the age is counted from there.
    tick();
    s_now_ms += 250;
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 250u);
    int enabled = 0, active = 0;
    overlay_autocapture_get_status(&enabled, nullptr, nullptr);
    overlay_autocapture_get_gates(&active, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(active, 1);
}

} // namespace
