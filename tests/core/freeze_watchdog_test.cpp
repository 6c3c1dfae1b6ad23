// The freeze watchdog: the wedge classifier and the dump policy as pure
// functions over synthetic windows, the diversity count, and the heartbeat
// driven sample by sample: the heartbeat file, pauses, the first dump of a
// wedge and the policy that allows no second one.
#include "bus_fixture.h"
#include "report_files.h"

#include "core/exec/crash_report.h"
#include "core/exec/dispatch.h"
#include "core/exec/freeze_internal.h"
#include "core/exec/report_hooks.h"
#include "core/bus/mmio.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using report_files::files_named;
using report_files::Json;
using report_files::read_json;
using report_files::WorkingFolder;

// ---- The classifier ----

// A window of n samples: frame i * frame_step, exc_re i * exc_step, the
// same function, store pc, interpreter count and interrupts answered
// throughout.
std::vector<PsxWedgeSample> window(uint64_t frame_step, uint64_t exc_step = 0, int n = 20)
{
    std::vector<PsxWedgeSample> w;
    for (int i = 0; i < n; ++i)
        w.push_back(PsxWedgeSample{100 + i * frame_step, 5 + i * exc_step, 77, 0x80010000, 0x80020000, 9});
    return w;
}

uint32_t s_busy_frames = 0;
int busy(uint32_t frames)
{
    s_busy_frames = frames;
    return 1;
}
int idle(uint32_t)
{
    return 0;
}

TEST(FreezeClassifierTest, KindsOfSyntheticWindows)
{
    // Frames over the window: step * 19.
    std::vector<PsxWedgeSample> moving = window(1);
    moving[7].store_pc = 0x80030000;
    std::vector<PsxWedgeSample> backwards = window(1);
    backwards[19].frame = 50;
    std::vector<PsxWedgeSample> interpreting = window(1);
    interpreting[12].dirty_insns = 78;
    std::vector<PsxWedgeSample> calling = window(1);
    calling[3].cur_fn = 0x80011000;
    std::vector<PsxWedgeSample> answering = window(1);
    answering[19].irq_acks = 1;
    std::vector<PsxWedgeSample> answering_without_frames = window(0);
    answering_without_frames[19].irq_acks = 1;
    const std::vector<PsxWedgeSample> nine_frames = [] {
        std::vector<PsxWedgeSample> w = window(0);
        w[19].frame += 9;
        return w;
    }();
    const std::vector<PsxWedgeSample> ten_frames = [] {
        std::vector<PsxWedgeSample> w = window(0);
        w[19].frame += 10;
        return w;
    }();
    struct Case {
        const char *name;
        std::vector<PsxWedgeSample> w;
        int diversity;
        PsxBusyProbe busy;
        uint32_t kind;
    } cases[] = {
        {"no frame completed", window(0), -1, nullptr, PSX_WEDGE_HARD_FREEZE},
        {"the frame counter went back", backwards, -1, nullptr, PSX_WEDGE_HARD_FREEZE},
        {"re-entries over 20000 a frame", window(1, 20001), -1, nullptr, PSX_WEDGE_REENTRY_STORM},
        {"exactly 20000 a frame is no storm", window(1, 20000), -1, nullptr, PSX_WEDGE_SPIN_FREEZE},
        {"nine frames", nine_frames, -1, nullptr, PSX_WEDGE_SLOW_FRAMES},
        {"ten frames in one place", ten_frames, -1, nullptr, PSX_WEDGE_SPIN_FREEZE},
        {"eight distinct functions", ten_frames, 8, nullptr, PSX_WEDGE_SPIN_FREEZE},
        {"nine distinct functions", ten_frames, 9, nullptr, PSX_WEDGE_NONE},
        {"the movie decoder is busy", ten_frames, -1, busy, PSX_WEDGE_NONE},
        {"the movie decoder is idle", ten_frames, -1, idle, PSX_WEDGE_SPIN_FREEZE},
        {"the store pc moved", moving, -1, nullptr, PSX_WEDGE_NONE},
        {"the interpreter ran", interpreting, -1, nullptr, PSX_WEDGE_NONE},
        {"another function", calling, -1, nullptr, PSX_WEDGE_NONE},
        {"an interrupt answered in one place", answering, -1, nullptr, PSX_WEDGE_NONE},
        {"interrupts answered but no frame", answering_without_frames, -1, nullptr, PSX_WEDGE_HARD_FREEZE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(freeze_wedge_classify(c.w.data(), static_cast<int>(c.w.size()), c.diversity, c.busy), c.kind)
            << c.name;
    EXPECT_EQ(freeze_wedge_classify(nullptr, 20, -1, nullptr), 0u);
    EXPECT_EQ(freeze_wedge_classify(window(0).data(), 1, -1, nullptr), 0u);
}

TEST(FreezeClassifierTest, TheBusyProbeIsAskedForTheWindowsFramesPlusOne)
{
    std::vector<PsxWedgeSample> w = window(0);
    w[19].frame += 12;
    freeze_wedge_classify(w.data(), 20, -1, busy);
    EXPECT_EQ(s_busy_frames, 13u);
    w[19].frame = ~0ull; // more frames than 32 bits hold
    freeze_wedge_classify(w.data(), 20, -1, busy);
    EXPECT_EQ(s_busy_frames, 0xFFFFFFFFu);
}

TEST(FreezeClassifierTest, KindNames)
{
    const char *names[] = {"unknown", "hard_freeze", "reentry_storm", "slow_frames", "fatal", "spin_freeze", "unknown"};
    for (uint32_t kind = 0; kind < 7; ++kind)
        EXPECT_STREQ(freeze_wedge_kind_name(kind), names[kind]);
}

// ---- Function diversity ----

struct ProfileSample {
    uint32_t fn;
    int in_exc;
};
std::map<uint64_t, ProfileSample> s_profile;

int profile_sample(uint64_t seq, uint32_t *fn, int *in_exc)
{
    const auto it = s_profile.find(seq);
    if (it == s_profile.end())
        return 0;
    *fn = it->second.fn;
    *in_exc = it->second.in_exc;
    return 1;
}

TEST(FreezeDiversityTest, CountsDistinctFunctionsOutsideHandlers)
{
    s_profile.clear();
    for (uint64_t i = 0; i < 30; ++i)
        s_profile[i] = ProfileSample{0x80010000u + static_cast<uint32_t>(i % 3) * 0x100, 0};
    s_profile[5] = ProfileSample{0x80099999, 1}; // inside a handler: not counted
    s_profile.erase(6);                          // no longer held: skipped
    struct Case {
        const char *name;
        uint64_t from, to, oldest;
        int expected;
    } cases[] = {
        {"three functions", 0, 30, 0, 3},
        {"an empty range", 10, 10, 0, -1},
        {"only samples in handlers or gone", 5, 7, 0, -1},
        {"one function", 9, 10, 0, 1},
        {"the oldest held sample first", 0, 11, 9, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(freeze_window_fn_diversity(c.from, c.to, c.oldest, profile_sample), c.expected) << c.name;
    EXPECT_EQ(freeze_window_fn_diversity(0, 30, 0, nullptr), -1);
}

TEST(FreezeDiversityTest, StopsAtNineFunctions)
{
    s_profile.clear();
    for (uint64_t i = 0; i < 50; ++i)
        s_profile[i] = ProfileSample{static_cast<uint32_t>(i), 0};
    EXPECT_EQ(freeze_window_fn_diversity(0, 50, 0, profile_sample), 9);
}

TEST(FreezeDiversityTest, TheDistinctSetHoldsNineValues)
{
    PsxDistinctSet set{};
    for (uint32_t v = 0; v < 8; ++v)
        EXPECT_EQ(freeze_distinct_add(&set, v), 0);
    EXPECT_EQ(freeze_distinct_add(&set, 3), 0) << "a value already held";
    EXPECT_EQ(set.count, 8u);
    EXPECT_EQ(freeze_distinct_add(&set, 100), 1) << "the ninth value";
    EXPECT_EQ(freeze_distinct_add(&set, 200), 1) << "full";
    EXPECT_EQ(set.count, 9u);
}

// ---- The dump policy ----

// Feeds kinds to a policy, reporting each asked-for dump as written or not;
// the dumps it asked for.
int feed(PsxFreezeDumpPolicy &p, std::initializer_list<uint32_t> kinds, bool written = true, int quiet = 0)
{
    int asked = 0;
    for (uint32_t kind : kinds)
        if (freeze_dump_policy_observe(&p, kind, 0)) {
            ++asked;
            freeze_dump_policy_record_result(&p, written);
        }
    for (int i = 0; i < quiet; ++i)
        EXPECT_EQ(freeze_dump_policy_observe(&p, PSX_WEDGE_NONE, 0), 0);
    return asked;
}

TEST(FreezeDumpPolicyTest, OneDumpPerClassAndRun)
{
    PsxFreezeDumpPolicy p{};
    EXPECT_EQ(feed(p, {1, 1, 1}, true, 20), 1) << "one dump per episode";
    EXPECT_EQ(p.episode_active, 0u) << "20 quiet samples end the episode";
    EXPECT_EQ(feed(p, {1}, true, 20), 0) << "the class had its dump";
    EXPECT_EQ(p.events_suppressed, 1u);
    EXPECT_EQ(feed(p, {3, 5, 2}, true, 20), 1) << "the other class still has one";
    EXPECT_EQ(feed(p, {5}), 0);
    EXPECT_EQ(p.dumps_written, 2u);
    EXPECT_EQ(p.events_suppressed, 2u);
}

TEST(FreezeDumpPolicyTest, AnEpisodeThatTurnsIntoAHardFreezeGetsASecondDump)
{
    PsxFreezeDumpPolicy p{};
    EXPECT_EQ(feed(p, {3, 3, 1, 1, 3, 1}), 2);
    EXPECT_EQ(p.episode_kind, 1u);
    EXPECT_EQ(p.dumps_written, 2u);
}

TEST(FreezeDumpPolicyTest, QuietSamplesCountOnlyInAnEpisode)
{
    PsxFreezeDumpPolicy p{};
    feed(p, {}, true, 5);
    EXPECT_EQ(p.quiet_samples, 0u);
    feed(p, {5}, true, 19);
    EXPECT_EQ(p.episode_active, 1u) << "19 quiet samples are not enough";
    EXPECT_EQ(feed(p, {5}), 0) << "a wedge sample restarts the quiet count";
    EXPECT_EQ(p.quiet_samples, 0u);
}

TEST(FreezeDumpPolicyTest, ThreeFailuresDisableAClass)
{
    PsxFreezeDumpPolicy p{};
    EXPECT_EQ(feed(p, {5, 5, 5}, false), 3) << "a failed dump is tried again at the next wedge sample";
    EXPECT_EQ(p.dumps_failed, 3u);
    EXPECT_EQ(p.failures_other, 3u);
    EXPECT_EQ(p.disabled_other, 1u);
    EXPECT_EQ(feed(p, {5}), 0);
    EXPECT_EQ(p.events_suppressed, 1u);
    EXPECT_EQ(feed(p, {1}, false), 1) << "the hard class is tried on its own";
    EXPECT_EQ(p.failures_hard, 1u);
    EXPECT_EQ(p.disabled_hard, 0u);
}

TEST(FreezeDumpPolicyTest, FatalStopsAndOtherKindsNeverDump)
{
    PsxFreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, PSX_WEDGE_HARD_FREEZE, 1), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, PSX_WEDGE_FATAL, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 9, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, PSX_WEDGE_HARD_FREEZE, 0), 0);
    EXPECT_EQ(p.episode_active, 0u);
    freeze_dump_policy_record_result(&p, 1); // nothing pending: nothing changes
    EXPECT_EQ(p.dumps_written, 0u);
}

// ---- The heartbeat, sample by sample ----

class HeartbeatTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        psx_cycles_reset_for_boot(); // the samples read the guest clock
        freeze_watchdog_reset();
        s_frame_count = 1000;
        g_debug_last_store_pc = 0x80010000;
    }
    void TearDown() override
    {
        freeze_watchdog_reset();
        g_psx_fatal_reason = nullptr;
        s_frame_count = 0;
        BusTest::TearDown();
    }

    // One sample with the frame counter and the store pc moved on by the
    // given steps.
    static void tick(uint64_t frames = 0, uint32_t stores = 0)
    {
        s_frame_count += frames;
        g_debug_last_store_pc += 4 * stores;
        freeze_heartbeat_tick();
    }

    static Json heartbeat(const WorkingFolder &folder) { return read_json(folder / "psx_freeze_heartbeat.json"); }
    static std::vector<std::string> dumps(const WorkingFolder &folder)
    {
        return files_named(folder.path(), "psx_freeze_dump_psx-runtime_");
    }
};

TEST_F(HeartbeatTest, TheHeartbeatFileShowsTheCountedSamples)
{
    WorkingFolder folder;
    for (int i = 0; i < 3; ++i)
        tick(2, 1);
    const Json hb = heartbeat(folder);
    EXPECT_EQ(hb["backend"], "psx-runtime");
    EXPECT_EQ(hb["frame_count"], 1006);
    EXPECT_EQ(hb["last_store_pc"], "0x8001000C");
    EXPECT_EQ(hb["automatic_freeze_dump_limit"], 2);
    EXPECT_TRUE(hb["fatal"].is_null());
    ASSERT_EQ(hb["ring"].size(), 3u);
    EXPECT_EQ(hb["ring"][0]["frame"], 1002) << "oldest first";
    EXPECT_EQ(hb["ring"][2]["store_pc"], "0x8001000C");
    EXPECT_EQ(hb["scratchpad"].get<std::string>().size(), 2048u);
    const std::vector<std::string> keys = report_files::keys_of(hb);
    EXPECT_EQ(keys.front(), "backend");
    EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
              (std::vector<std::string>{"fatal", "ring", "cpu", "scratchpad", "ram_peeks"}));
}

TEST_F(HeartbeatTest, NoFrameForTwoSecondsIsAHardFreezeDumpedOnce)
{
    WorkingFolder folder;
    for (int i = 0; i < 19; ++i)
        tick();
    EXPECT_TRUE(dumps(folder).empty()) << "19 samples are not a window";
    tick();
    ASSERT_EQ(dumps(folder).size(), 1u) << "the 20th sample classifies";
    const Json dump = read_json(folder / dumps(folder)[0]);
    EXPECT_EQ(dump["wedge_kind"], 1);
    EXPECT_EQ(dump["wedge_kind_name"], "hard_freeze");
    EXPECT_EQ(dump["heartbeat_ring"].size(), 20u);
    EXPECT_EQ(heartbeat(folder)["automatic_freeze_dumps"], 1);

    for (int i = 0; i < 40; ++i) // recovery: frames and stores go on; the episode ends
        tick(1, 1);
    for (int i = 0; i < 20; ++i) // stuck again: slow frames first, then no frame at all
        tick();
    const auto written = dumps(folder);
    ASSERT_EQ(written.size(), 2u) << "the slow frames get the other class's dump";
    EXPECT_EQ(read_json(folder / written[1])["wedge_kind_name"], "slow_frames");
    EXPECT_EQ(heartbeat(folder)["suppressed_freeze_events"], 1) << "the next hard freeze is not dumped again";
}

// A guest that waits in one place for each vertical blank and answers it
// (taken by its handler or polled) samples alike every time yet is alive;
// once it answers none for two seconds it is a spin freeze.
TEST_F(HeartbeatTest, AWaitThatAnswersInterruptsIsNoSpinFreeze)
{
    WorkingFolder folder;
    const uint64_t acks = g_irq_ack_count;
    for (int i = 0; i < 60; ++i) {
        ++g_irq_ack_count;
        tick(6);
    }
    EXPECT_TRUE(dumps(folder).empty());
    EXPECT_EQ(heartbeat(folder)["ring"].back()["irq_acks"], g_irq_ack_count);
    for (int i = 0; i < 19; ++i)
        tick(6);
    ASSERT_EQ(dumps(folder).size(), 1u) << "twenty samples with no interrupt answered";
    EXPECT_EQ(read_json(folder / dumps(folder)[0])["wedge_kind_name"], "spin_freeze");
    g_irq_ack_count = acks;
}

TEST_F(HeartbeatTest, APauseRestartsTheCountAndWritesNoDump)
{
    WorkingFolder folder;
    for (int i = 0; i < 15; ++i)
        tick();
    freeze_heartbeat_set_paused(1);
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_EQ(heartbeat(folder)["ring"].size(), 0u) << "the heartbeat file keeps being written";
    freeze_heartbeat_set_paused(0);
    for (int i = 0; i < 19; ++i)
        tick();
    EXPECT_TRUE(dumps(folder).empty()) << "the first verdict comes on the 20th sample after the pause";
    EXPECT_EQ(heartbeat(folder)["ring"].size(), 19u);
    tick();
    EXPECT_EQ(dumps(folder).size(), 1u);
}

// Before the guest's first cycle the host is still starting (window, audio,
// GL context), which a busy machine can stretch past a window: nothing is
// judged until a window starts with the guest running.
TEST_F(HeartbeatTest, StartUpBeforeTheGuestRunsIsNoFreeze)
{
    WorkingFolder folder;
    s_frame_count = 0;
    for (int i = 0; i < 30; ++i)
        tick();
    EXPECT_TRUE(dumps(folder).empty());
    s_frame_count = 1;
    for (int i = 0; i < 19; ++i)
        tick();
    EXPECT_TRUE(dumps(folder).empty()) << "the window still reaches back before the guest";
    tick();
    ASSERT_EQ(dumps(folder).size(), 1u) << "a guest stuck after its start is judged";
    EXPECT_EQ(read_json(folder / dumps(folder)[0])["wedge_kind_name"], "hard_freeze");
}

// A guest the host knows to idle on purpose (the built-in BIOS that gave up
// booting) spins in one place for good: its samples are kept, none is
// judged, and a pause that comes and goes does not undo that.
TEST_F(HeartbeatTest, AGuestIdlingOnPurposeIsNeverJudged)
{
    WorkingFolder folder;
    freeze_heartbeat_set_guest_idle(1);
    for (int i = 0; i < 30; ++i)
        tick(6);
    freeze_heartbeat_set_paused(1);
    tick(6);
    freeze_heartbeat_set_paused(0);
    for (int i = 0; i < 30; ++i)
        tick(6);
    EXPECT_TRUE(dumps(folder).empty());
    EXPECT_EQ(heartbeat(folder)["ring"].size(), 30u) << "the samples are still taken";
    freeze_heartbeat_set_guest_idle(0);
    tick(6);
    ASSERT_EQ(dumps(folder).size(), 1u) << "once judged again, the spin is a freeze";
    EXPECT_EQ(read_json(folder / dumps(folder)[0])["wedge_kind_name"], "spin_freeze");
}

// At the process's exit the heartbeat stops: no sample is taken or written
// after it, so the exit cannot cut a heartbeat file half written.
TEST_F(HeartbeatTest, OnceStoppedAtExitNoSampleIsWritten)
{
    WorkingFolder folder;
    tick();
    ASSERT_TRUE(std::filesystem::exists(folder / "psx_freeze_heartbeat.json"));
    freeze_heartbeat_stop();
    std::filesystem::remove(folder / "psx_freeze_heartbeat.json");
    for (int i = 0; i < 25; ++i)
        tick();
    EXPECT_EQ(files_named(folder.path(), "psx_freeze_heartbeat"), std::vector<std::string>{});
    EXPECT_TRUE(dumps(folder).empty());
}

TEST_F(HeartbeatTest, AfterAFatalStopTheReasonShowsAndNoDumpIsWritten)
{
    WorkingFolder folder;
    g_psx_fatal_reason = "halt \"here\"\nnow";
    for (int i = 0; i < 25; ++i)
        tick();
    EXPECT_TRUE(dumps(folder).empty());
    EXPECT_EQ(heartbeat(folder)["fatal"], "halt \"here\" now");
}

TEST_F(HeartbeatTest, TheWholeRingOnceItHasWrapped)
{
    WorkingFolder folder;
    for (int i = 0; i < 70; ++i)
        tick(1, 1);
    const Json ring = heartbeat(folder)["ring"];
    ASSERT_EQ(ring.size(), 64u);
    EXPECT_EQ(ring[0]["frame"], 1007) << "the six oldest were overwritten";
    EXPECT_EQ(ring[63]["frame"], 1070);
}

using HeartbeatDeathTest = HeartbeatTest;

// The test's working folder, where the heartbeat writes (an exit handler
// takes no arguments).
std::filesystem::path s_exit_folder;

// An exit handler registered after the heartbeat started, standing for one
// that takes seconds (the GL driver joining its threads on a busy machine):
// the heartbeat's samples meanwhile, with no frame moving on, taken here one
// after another. Exits with 0 when none was taken or dumped.
void sample_through_a_slow_exit_handler()
{
    const std::filesystem::path heartbeat = s_exit_folder / "psx_freeze_heartbeat.json";
    std::filesystem::remove(heartbeat);
    for (int i = 0; i < 25; ++i)
        freeze_heartbeat_tick();
    const bool none = !std::filesystem::exists(heartbeat) && files_named(s_exit_folder, "psx_freeze_dump_").empty();
    _exit(none ? 0 : 1);
}

// The heartbeat stops as the main thread begins to exit, before the exit
// handlers registered after its start run: an exit that outlasts a window
// is not judged a freeze, and no dump reads what the exit releases.
TEST_F(HeartbeatDeathTest, AnExitStopsTheHeartbeatBeforeTheExitHandlersRegisteredAfterItsStart)
{
    WorkingFolder folder;
    s_exit_folder = folder.path();
    EXPECT_EXIT(
        {
            freeze_heartbeat_start(nullptr);
            std::atexit(sample_through_a_slow_exit_handler);
            std::exit(2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HeartbeatDeathTest, ALabelIsCutToItsFirst31Characters)
{
    WorkingFolder folder;
    EXPECT_EXIT(
        {
            freeze_heartbeat_start("a-label-of-forty-characters-0123456789ab");
            std::exit(std::string(freeze_backend_label()) == "a-label-of-forty-characters-012" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
