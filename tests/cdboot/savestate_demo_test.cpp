// Save states on the running demo, booted from its disc by the open BIOS:
// a save taken at a safe point some frames in and loaded later in another
// boot continues exactly as the uninterrupted run did, frame by frame.
#include "demo.h"

#include "demo_disc_boot.h"
#include "devices/cdrom/cdrom.h"
#include "overlay/dirty_ram.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr int kSlot = 3;
constexpr uint32_t kSaveFrame = 12; // the save is asked for here
constexpr uint32_t kLoadFrame = 4;  // the second boot loads it here
constexpr uint32_t kLastFrame = 30;

// What one frame of the demo left: its result words and the screen.
struct Frame {
    uint32_t frames = 0;
    std::vector<uint32_t> results;
    uint64_t screen = 0;
    bool operator==(const Frame &) const = default;
};

Frame frame_now()
{
    Frame f;
    f.frames = demo_result(DEMO_R_FRAMES);
    for (uint32_t i = 0; i <= DEMO_R_CURSOR; ++i)
        f.results.push_back(demo_result(i));
    f.screen = demo_screen_hash();
    return f;
}

// The run in progress: when to ask for the save or the load, and the frames
// seen since the machine became the saved one.
struct DemoRun {
    enum Ask { kNone, kSave, kLoad } ask = kNone;
    bool asked = false;
    bool following = false; // frames are recorded from here on
    uint32_t saved_at = 0;  // the frame count the save was taken at
    uint32_t last = 0;
    std::vector<Frame> frames;
};

DemoRun s_run;

bool demo_started()
{
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER;
}

// Checked as guest time passes: asks for the request at its frame, records
// each new frame after it, ends the run at the last one.
bool watch_demo()
{
    if (!demo_started())
        return false;
    const uint32_t frames = demo_result(DEMO_R_FRAMES);
    const uint32_t ask_at = s_run.ask == DemoRun::kSave ? kSaveFrame : kLoadFrame;
    if (s_run.ask != DemoRun::kNone && !s_run.asked && frames >= ask_at) {
        s_run.asked = true;
        if (s_run.ask == DemoRun::kSave)
            EXPECT_EQ(savestate_request_save(kSlot), 1);
        else
            EXPECT_EQ(savestate_request_load(kSlot), 1);
    }
    if (s_run.following && frames != s_run.last) {
        s_run.last = frames;
        s_run.frames.push_back(frame_now());
    }
    return frames >= kLastFrame;
}

void on_notify(int is_load, int, int ok)
{
    EXPECT_EQ(ok, 1) << (is_load ? "load" : "save");
    if (!ok)
        return;
    s_run.following = true;
    s_run.last = demo_result(DEMO_R_FRAMES);
    if (!is_load)
        s_run.saved_at = s_run.last;
}


class DemoSavestateTest : public DemoDiscBootTest {
protected:
    fs::path saves_;
    uint32_t game_entry_ = 0; // the entry game-start detection waits for (0: the demo's)

    void SetUp() override
    {
        DemoDiscBootTest::SetUp();
        if (HasFatalFailure())
            return;
        saves_ = fs::temp_directory_path() / ("velmorant_demo_states_" + std::to_string(::getpid()));
        SavestateHostHooks hooks{};
        hooks.on_notify = on_notify;
        savestate_host_hooks_install(&hooks);
        savestate_configure(saves_.c_str(), memory_get_bios_checksum(), demo_.entry, "openbios", 0);
    }

    void TearDown() override
    {
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        DemoDiscBootTest::TearDown();
        fs::remove_all(saves_);
    }

    // Boots the demo's disc from the reset vector with every device at
    // power-on and runs it to its last frame.
    void boot_demo(DemoRun::Ask ask, bool translated)
    {
        power_on();
        if (translated)
            register_program_text(demo_.load, demo_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_DEMO_CUE);
        fntrace_set_game_range(game_entry_ ? game_entry_ : demo_.entry, 0);
        s_run = DemoRun{};
        s_run.ask = ask;
        run_until(watch_demo);
    }

    void expect_load_continues_as_the_run_did(bool translated)
    {
        const uint64_t interpreted = g_dirty_ram_insns_run;
        boot_demo(DemoRun::kSave, translated);
        ASSERT_GT(s_run.saved_at, 0u) << "the save was taken";
        const uint32_t saved_at = s_run.saved_at;
        EXPECT_EQ(fntrace_is_game_started(), 1) << "the demo's entry ended the boot";
        const std::vector<Frame> reference = s_run.frames;
        ASSERT_GE(reference.size(), static_cast<size_t>(kLastFrame - saved_at));
        EXPECT_NE(reference.front().screen, reference.back().screen) << "the sun drifts from frame to frame";

        boot_demo(DemoRun::kLoad, translated);
        ASSERT_TRUE(s_run.following) << "the load was made";
        ASSERT_EQ(reference.size(), s_run.frames.size());
        for (size_t i = 0; i < reference.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(reference[i].frames));
            EXPECT_EQ(s_run.frames[i].frames, reference[i].frames);
            EXPECT_EQ(s_run.frames[i].results, reference[i].results);
            EXPECT_EQ(s_run.frames[i].screen, reference[i].screen);
        }
        if (translated)
            EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "the demo ran as translated code";
        else
            EXPECT_GT(g_dirty_ram_insns_run, interpreted) << "the demo ran in the interpreter";
    }
};

TEST_F(DemoSavestateTest, ALoadedSaveRunsOnLikeTheUninterruptedRunTranslated)
{
    expect_load_continues_as_the_run_did(true);
}

TEST_F(DemoSavestateTest, ALoadedSaveRunsOnLikeTheUninterruptedRunInterpreted)
{
    expect_load_continues_as_the_run_did(false);
}

// An entry the demo never dispatches: its compiled text still ends the boot,
// but only where a reference image of that text is registered.
TEST_F(DemoSavestateTest, CompiledUnchangedGameTextMarksTheStartToo)
{
    game_entry_ = 0x801F8000u;
    boot_demo(DemoRun::kNone, false);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    boot_demo(DemoRun::kNone, true);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

} // namespace
