// The rollback self-check on the running demo, booted from its disc by the
// open BIOS, with pads that change every frame: windows of four frames
// every 120, their warm-up and counted replays, an injected fault that
// replay 2 finds and replay 3 forgives, and a player's save that wins over
// a window being recorded.
#include "demo.h"

#include "demo_disc_boot.h"
#include "scoped_env.h"
#include "devices/cdrom/cdrom.h"
#include "devices/sio/sio_pad.h"
#include "gpu/gpu_display.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/selfcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

using namespace test_support;
namespace fs = std::filesystem;

struct SelfCheckRun {
    uint32_t frames = 0; // vblanks, replayed ones included
    uint32_t stop_at = 0;
    // When the player's save is asked for: 1 while recording, before the
    // frame step sees the frame; 2 while replaying, after the step, so the
    // save is made at the next frame's safe points before any step sees it
    // queued.
    int save_when = 0;
    bool save_requested = false;
    int save_result = -1;
    uint32_t load_at = 0; // the frame a load of the saved slot is asked for (0: none)
    int load_result = -1;
    uint64_t saved_screen = 0, loaded_screen = 0;
    std::string freezes; // the shard loader's freeze calls, "1" on, "0" off
};

SelfCheckRun s_run;

// The d-pad and Cross in a pattern that changes every frame (active low).
uint16_t pad_word(uint32_t frame)
{
    static const uint16_t kWords[] = {0xFFFF, 0xFFEF, 0xFFDF, 0xBFFF, 0xFF7F, 0xFFBF, 0xBFEF};
    return kWords[frame % 7];
}

void apply_pad(int player, uint16_t buttons, const uint8_t *, int)
{
    if (player == 0)
        sio_set_pad_state_slot(0, buttons);
}

// The presenter's part: live pads unless a replay feeds them, the frame
// step, then the load it asks for.
void vblank()
{
    ++s_run.frames;
    if (!psx_selfcheck_replay_input()) {
        const uint16_t word = pad_word(s_run.frames);
        sio_set_pad_state_slot(0, word);
        psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
    }
    const bool recording = psx_selfcheck_resim_active() && !psx_selfcheck_replay_input();
    if (s_run.save_when == 1 && !s_run.save_requested && recording)
        s_run.save_requested = savestate_request_save(2) == 1;
    psx_selfcheck_finish_frame(0);
    if (s_run.save_when == 2 && !s_run.save_requested && psx_selfcheck_replay_input())
        s_run.save_requested = savestate_request_save(2) == 1;
    if (s_run.load_at && s_run.frames == s_run.load_at)
        EXPECT_EQ(savestate_request_load(2), 1);
    psx_selfcheck_flush_load();
}

bool enough_frames()
{
    return s_run.frames >= s_run.stop_at;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class DemoSelfCheckTest : public DemoDiscBootTest {
protected:
    ScopedEnv env_;
    fs::path saves_;

    void SetUp() override
    {
        DemoDiscBootTest::SetUp();
        if (HasFatalFailure())
            return;
        env_.set("PSX_RB_SELFCHECK", "1").set("PSX_RB_SELFCHECK_SPAN", "4").set("PSX_RB_SELFCHECK_INTERVAL", "120");
        saves_ = fs::temp_directory_path() / ("velmorant_selfcheck_states_" + std::to_string(::getpid()));
        SavestateHostHooks hooks{};
        hooks.pad_apply = apply_pad;
        hooks.on_notify = [](int is_load, int, int ok) {
            (is_load ? s_run.load_result : s_run.save_result) = ok;
            (is_load ? s_run.loaded_screen : s_run.saved_screen) = demo_screen_hash();
        };
        hooks.shard_load_freeze = [](int frozen) { s_run.freezes += frozen ? "1" : "0"; };
        savestate_host_hooks_install(&hooks);
        savestate_configure(saves_.c_str(), memory_get_bios_checksum(), demo_.entry, "openbios", 0);
    }

    void TearDown() override
    {
        gpu_set_vblank_callback(nullptr);
        psx_selfcheck_reset();
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        DemoDiscBootTest::TearDown();
        fs::remove_all(saves_);
    }

    // Boots the demo with the harness on and runs it for that many frames;
    // the harness's standard error.
    std::string run_frames(uint32_t frames)
    {
        power_on();
        register_program_text(demo_.load, demo_.payload);
        psx_devices_install(boot_disc_devices());
        cdrom_init(VELMORANT_DEMO_CUE);
        fntrace_set_game_range(demo_.entry, 0);
        sio_connect_pad(0);
        s_run.frames = 0;
        s_run.stop_at = frames;
        testing::internal::CaptureStderr();
        psx_selfcheck_init(&cpu, memory_get_bios_checksum(), demo_.entry);
        gpu_set_vblank_callback(vblank);
        run_until(enough_frames);
        gpu_set_vblank_callback(nullptr);
        return testing::internal::GetCapturedStderr();
    }
};

// The first window opens at frame 900; its four frames are recorded, then
// one warm-up and three counted replays run from the snapshot, and the
// next window opens 120 frames after its report.
TEST_F(DemoSelfCheckTest, AWindowPassesAndTheNextOpensAnIntervalLater)
{
    s_run = {};
    const std::string err = run_frames(1045);
    EXPECT_NE(err.find("velmorant: selfcheck enabled interval=120 span=4 fault=0 prime=1"), std::string::npos);
    EXPECT_NE(err.find("velmorant: selfcheck win#1 snap boundary=900 "), std::string::npos) << err;
    EXPECT_EQ(count(err, "win#1 ambient-prime begin"), 1u);
    EXPECT_EQ(count(err, "win#1 ambient-prime done \u2014 starting counted resims"), 1u);
    EXPECT_NE(err.find("win#1 replay#2 begin"), std::string::npos);
    EXPECT_NE(err.find("win#1 replay#3 begin"), std::string::npos);
    EXPECT_EQ(count(err, "post_load MISMATCH"), 0u) << err;
    EXPECT_NE(err.find("velmorant: selfcheck win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=0/4; "
                       "restore-drift 0/4 (pass=1 fail=0)\n"),
              std::string::npos)
        << err;
    // Recorded 901..904, four replays of four frames: the report at 920.
    EXPECT_NE(err.find("velmorant: selfcheck win#2 snap boundary=1040 "), std::string::npos) << err;
    EXPECT_EQ(count(err, "DIVERGE"), 0u);
    EXPECT_EQ(count(err, "aborted"), 0u) << err;
    EXPECT_EQ(s_run.freezes, "101") << "shard loading frozen for each window, thawed at its report";
}

TEST_F(DemoSelfCheckTest, AnInjectedFaultIsOneColdDifferenceAndTheWindowStillPasses)
{
    env_.set("PSX_RB_SELFCHECK_FAULT", "1");
    s_run = {};
    const std::string err = run_frames(925);
    EXPECT_NE(err.find("velmorant: selfcheck win#1 fault injected idx=2\n"), std::string::npos) << err;
    EXPECT_EQ(count(err, " COLD "), 1u) << err;
    EXPECT_NE(err.find("velmorant: selfcheck win#1 COLD idx=2 parts=ram raw_pc="), std::string::npos) << err;
    EXPECT_NE(err.find("velmorant: selfcheck win#1 cold idx=2 gpr_diff n=0 (none)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("win#1 PASS warm-resim(#2vs#3) 4/4; cold(#1vs#2) mismatched=1/4;"), std::string::npos) << err;
}

TEST_F(DemoSelfCheckTest, PrimeCountsTheWarmUpReplays)
{
    struct Case {
        const char *prime;
        size_t begins, left_lines, done_lines;
        uint32_t frames; // through the report
    } cases[] = {{"0", 0, 0, 0, 920}, {"2", 2, 1, 1, 928}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prime);
        ScopedEnv prime("PSX_RB_SELFCHECK_PRIME", c.prime);
        s_run = {};
        const std::string err = run_frames(c.frames);
        EXPECT_EQ(count(err, "ambient-prime begin"), c.begins);
        EXPECT_EQ(count(err, "win#1 ambient-prime pass done (1 left)\n"), c.left_lines);
        EXPECT_EQ(count(err, "ambient-prime done \u2014"), c.done_lines);
        EXPECT_EQ(count(err, "ambient-prime"), c.begins + c.left_lines + c.done_lines);
        EXPECT_NE(err.find("win#1 load ambient pre pass=1 "), std::string::npos) << err;
        EXPECT_NE(err.find("win#1 PASS"), std::string::npos) << err;
        psx_selfcheck_reset();
    }
}

// A save the player asks for while a window records or replays: the
// window gives up, the save is made and loading it brings back its picture.
TEST_F(DemoSelfCheckTest, APlayersSaveDuringAWindowAbortsItAndIsMade)
{
    struct Case {
        int when;
        const char *reason;
    } cases[] = {{1, "user savestate during record"}, {2, "user savestate during replay"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        s_run = {};
        s_run.save_when = c.when;
        s_run.load_at = 930;
        const std::string err = run_frames(935);
        EXPECT_TRUE(s_run.save_requested);
        EXPECT_NE(err.find(std::string("velmorant: selfcheck win#1 aborted (") + c.reason + ")\n"), std::string::npos)
            << err;
        EXPECT_EQ(count(err, "load ambient"), c.when == 1 ? 0u : 1u) << "no load after the abort";
        EXPECT_EQ(count(err, "PASS"), 0u);
        EXPECT_EQ(s_run.save_result, 1);
        EXPECT_NE(err.find("savestate: SAVED "), std::string::npos) << err;
        EXPECT_EQ(s_run.load_result, 1);
        EXPECT_EQ(s_run.loaded_screen, s_run.saved_screen);
        EXPECT_EQ(s_run.freezes, "10") << "the abort thaws shard loading";
        psx_selfcheck_reset();
    }
}

} // namespace
