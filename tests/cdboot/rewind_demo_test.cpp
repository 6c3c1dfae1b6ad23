// Rewind on the running demo, booted from its disc by the open BIOS: with a
// snapshot every frame, holding left in the opened browser steps back
// through the captured frames, and accepting one resumes the demo from it,
// replaying the very frames it had shown from there.
#include "demo.h"

#include "demo_disc_boot.h"
#include "scoped_env.h"
#include "devices/cdrom/cdrom.h"
#include "savestate/event_ring.h"
#include "savestate/fntrace.h"
#include "savestate/rewind.h"
#include "savestate/savestate_hooks.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kOpenFrame = 24; // the rewind hotkey is pressed here
constexpr uint32_t kLastFrame = 34;

// What one frame of the demo left: its result words and the screen.
struct Frame {
    std::vector<uint32_t> results;
    uint64_t screen = 0;
    bool operator==(const Frame &) const = default;
};

Frame frame_now()
{
    Frame f;
    for (uint32_t i = 0; i <= DEMO_R_CURSOR; ++i)
        f.results.push_back(demo_result(i));
    f.screen = demo_screen_hash();
    return f;
}

struct RewindRun {
    uint32_t last = 0;
    bool opened = false;
    int snaps_at_open = 0;
    int selected = -1;
    uint32_t resumed_at = 0; // the demo's frame count the load restored (0: none yet)
    std::map<uint32_t, Frame> before;             // frames shown before the rewind
    std::vector<std::pair<uint32_t, Frame>> after; // frames shown after it
};

RewindRun s_run;

// The rewind loop's work while the player lets go of the hotkey, holds left
// for 430 ms, lets go and presses accept: the browser opens on the newest
// snapshot and steps back one at once, one after 280 ms and one every 70 ms
// after that.
void hold_left_and_accept()
{
    ASSERT_EQ(psx_rewind_toggle(), 1);
    s_run.snaps_at_open = psx_rewind_snap_count();
    psx_rewind_nav_held(0, 0, 0, 0, 990);
    for (uint32_t ms = 1000; ms <= 1430; ms += 10)
        psx_rewind_nav_held(1, 0, 0, 0, ms);
    psx_rewind_nav_held(0, 0, 0, 0, 1440);
    psx_rewind_records(nullptr, 0, &s_run.selected);
    psx_rewind_nav_held(0, 0, 1, 0, 1450);
    EXPECT_EQ(psx_rewind_is_open(), 0) << "accepting closes the browser";
}

// Checked as guest time passes: each new frame is counted for rewind (the
// presenter's vblank) and recorded; the hotkey is pressed at its frame.
bool watch_demo()
{
    if (demo_result(DEMO_R_IO_MARKER) != DEMO_IO_MARKER)
        return false;
    const uint32_t frames = demo_result(DEMO_R_FRAMES);
    if (frames == s_run.last)
        return false;
    s_run.last = frames;
    psx_rewind_note_frame();
    if (s_run.resumed_at)
        s_run.after.emplace_back(frames, frame_now());
    else
        s_run.before[frames] = frame_now();
    if (!s_run.opened && frames >= kOpenFrame) {
        s_run.opened = true;
        hold_left_and_accept();
    }
    return frames >= kLastFrame;
}

class DemoRewindTest : public DemoDiscBootTest {
protected:
    ScopedEnv env_;

    void SetUp() override
    {
        DemoDiscBootTest::SetUp();
        if (HasFatalFailure())
            return;
        env_.set("PSX_REWIND", "1").set("PSX_REWIND_INTERVAL", "1").set("PSX_REWIND_DEPTH", "50");
        psx_rewind_forget_settings();
        SavestateHostHooks hooks{};
        hooks.on_loaded = [] { s_run.resumed_at = demo_result(DEMO_R_FRAMES); };
        savestate_host_hooks_install(&hooks);
    }

    void TearDown() override
    {
        psx_rewind_shutdown();
        psx_rewind_forget_settings();
        savestate_host_hooks_install(nullptr);
        DemoDiscBootTest::TearDown();
    }

    void boot_demo()
    {
        power_on();
        register_program_text(demo_.load, demo_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_DEMO_CUE);
        fntrace_set_game_range(demo_.entry, 0);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(memory_get_bios_checksum(), demo_.entry), 1);
        testing::internal::GetCapturedStderr();
        s_run = RewindRun{};
        run_until(watch_demo);
    }
};

TEST_F(DemoRewindTest, HoldingLeftStepsBackAndTheDemoResumesFromTheChosenFrame)
{
    boot_demo();
    ASSERT_TRUE(s_run.opened);
    EXPECT_GE(s_run.snaps_at_open, 20) << "a snapshot every frame";
    EXPECT_EQ(s_run.selected, s_run.snaps_at_open - 1 - 4) << "four steps back from the newest";
    ASSERT_GT(s_run.resumed_at, 0u) << "the chosen snapshot was loaded";
    EXPECT_LT(s_run.resumed_at, kOpenFrame);
    EXPECT_GE(s_run.resumed_at + 6, kOpenFrame) << "a few frames back, not the boot";
    // The newer snapshots were dropped and capturing went on: one more for
    // every frame shown since but the last, at which the run stopped.
    EXPECT_EQ(psx_rewind_snap_count(), s_run.selected + static_cast<int>(s_run.after.size()));
    ASSERT_FALSE(s_run.after.empty());
    EXPECT_EQ(s_run.after.front().first, s_run.resumed_at) << "the restored frame is the first seen";
    size_t replayed = 0;
    for (const auto &[frames, frame] : s_run.after) {
        const auto it = s_run.before.find(frames);
        if (it == s_run.before.end())
            continue;
        SCOPED_TRACE("frame " + std::to_string(frames));
        EXPECT_EQ(frame.results, it->second.results);
        EXPECT_EQ(frame.screen, it->second.screen);
        ++replayed;
    }
    EXPECT_GE(replayed, 4u) << "the frames between the snapshot and the rewind were shown again";
}

// The devices' interrupt and scheduling events of the booted demo land in
// the device event ring.
TEST_F(DemoRewindTest, TheBootedDemoFillsTheDeviceEventRing)
{
    event_ring_clear();
    boot_demo();
    EXPECT_GT(event_ring_total(), 100u);
    std::vector<char> buffer(4000 * 256 + 512);
    const std::string json(buffer.data(), static_cast<size_t>(event_ring_dump_json(buffer.data(), buffer.size(), 4000)));
    for (const char *kind : {"\"IRQ_DELIVER\"", "\"ISTAT_RAISE\"", "\"DMA_KICK\"", "\"ENQ\"", "\"DEQ\""})
        EXPECT_NE(json.find(kind), std::string::npos) << kind;
}

} // namespace
