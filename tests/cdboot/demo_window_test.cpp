// The bundled demo in a running session with a window (SDL's dummy video
// driver), configured by the build's own game.toml: start-up's phases run
// in a fresh process of the test, which a per-vblank hook ends once it has
// seen what the test waits for. The presenter paces the frames to the wall clock,
// and the freeze watchdog runs beside it in real time.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "input_fixture.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "host/bindings/input_hooks.h"
#include "host/video/live_video.h"
#include "savestate/savestate.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_files::read_text;
using test_support::demo_result;

// The session's per-vblank question, set before the session runs.
int (*s_each_vblank)() = nullptr;

int each_vblank()
{
    return s_each_vblank ? s_each_vblank() : 0;
}

// Ends the child with 0, leaving note (when not empty) in "note.txt".
[[noreturn]] void end_child(const std::string &note = "")
{
    if (!note.empty())
        test_files::write_text(fs::current_path() / "note.txt", note);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

bool in_frame_loop(uint32_t frames)
{
    return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= frames;
}

[[noreturn]] void run_window_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    unsetenv("PSX_DEV_INPUT");
    psx_env_forget_all();
    input_test::reset_input_state();
    PadInputHooks hooks{};
    // The self-check's mash is asked before every windowed vblank's pads.
    hooks.selfcheck_mash_override = [](int *) { return each_vblank(); };
    pad_input_hooks_install(&hooks);
    // SDL's dummy video driver makes no OpenGL window.
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software", "--memcard-dir",
                               (dir / "cards").string()});
}

class DemoWindow : public ::testing::Test {
protected:
    std::optional<test_files::ScratchDir> dir_;
    std::string out_, err_;

    const fs::path &dir() const { return dir_->path(); }

    // Runs the demo's windowed session in a fresh process of this test in a
    // scratch folder, with the build's game.toml (its headless frame limit
    // set to headless_frames) and vblank as the per-vblank question; true
    // when the session's process ended with 0.
    bool run(int (*vblank)(), int headless_frames = 600)
    {
        if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty()) {
            s_each_vblank = vblank;
            run_window_session(folder);
        }
        dir_.emplace();
        fs::create_directories(dir() / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir() / "bios" / "openbios.bin");
        std::string toml = read_text(VELMORANT_DEMO_GAME_TOML);
        const std::string limit = "headless_frames = 600\n";
        const size_t at = toml.find(limit);
        EXPECT_NE(at, std::string::npos) << toml;
        if (at != std::string::npos)
            toml.replace(at, limit.size(), "headless_frames = " + std::to_string(headless_frames) + "\n");
        test_files::write_text(dir() / "game.toml", toml);
        const int status = demo_session::run_test_in_fresh_process(dir(), 6000); // a minute: something hangs
        out_ = read_text(dir() / "out.txt");
        err_ = read_text(dir() / "err.txt");
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::string note() const { return read_text(dir() / "note.txt"); }

    std::vector<std::string> files_starting(const std::string &prefix) const
    {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

// ---- What the window shows and how long it runs ----

int note_the_title()
{
    if (SDL_Window *window = video_session_window())
        end_child(SDL_GetWindowTitle(window));
    return 0;
}

TEST_F(DemoWindow, TheWindowIsTitledAfterTheDemo)
{
    ASSERT_TRUE(run(note_the_title)) << out_ << err_;
    EXPECT_EQ(note(), "Velmorant Demo");
}

// The frame limit ends headless runs only: in a window the demo goes on
// until the window is closed.
int note_frames_past_the_limit()
{
    if (in_frame_loop(60))
        end_child(std::to_string(demo_result(DEMO_R_FRAMES)));
    return 0;
}

TEST_F(DemoWindow, AWindowRunsPastTheHeadlessFrameLimit)
{
    ASSERT_TRUE(run(note_frames_past_the_limit, 30)) << out_ << err_;
    EXPECT_EQ(note(), "60") << out_;
    EXPECT_EQ(out_.find("headless run ended"), std::string::npos) << out_;
}

// ---- The freeze watchdog ----

// Ends the child once the demo's frame loop has run for over three seconds
// (the watchdog classifies two-second windows ten times a second).
int watch_the_frame_loop()
{
    if (in_frame_loop(200))
        end_child();
    return 0;
}

TEST_F(DemoWindow, TheFrameLoopsVblankWaitIsNoFreeze)
{
    ASSERT_TRUE(run(watch_the_frame_loop)) << out_ << err_;
    EXPECT_EQ(files_starting("psx_freeze_dump_"), std::vector<std::string>{});
    std::ifstream in(dir() / "psx_freeze_heartbeat.json");
    const Json hb = Json::parse(in);
    EXPECT_EQ(hb["automatic_freeze_dumps"], 0);
    EXPECT_EQ(hb["suppressed_freeze_events"], 0);
    const Json &ring = hb["ring"];
    EXPECT_GE(ring.back()["frame"].get<uint64_t>() - ring.front()["frame"].get<uint64_t>(), 100u)
        << "frames go on, paced to the wall clock";
}

// ---- The quick slot's keys ----

// F5 pressed, as SDL delivers it, with the modifier keys held.
void press_f5(Uint16 mod)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_F5;
    e.key.keysym.sym = SDLK_F5;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// Holding Select (Right Shift) the player presses F5, which saves the quick
// slot; then Left Shift and F5, which loads it. The child notes whether the
// slot was saved before the load was asked for.
int select_and_f5_then_shift_f5()
{
    static int step = 0, waited = 0;
    Uint8 *keys = const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr));
    if (step == 0 && in_frame_loop(20)) {
        keys[SDL_SCANCODE_RSHIFT] = 1;
        SDL_SetModState(KMOD_RSHIFT);
        press_f5(KMOD_RSHIFT);
        step = 1;
    } else if (step == 1 && !savestate_slot_exists(SAVESTATE_QUICK_SLOT)) {
        if (++waited == 300)
            end_child("F5 with Select held saved nothing");
    } else if (step == 1) {
        waited = 0;
        keys[SDL_SCANCODE_RSHIFT] = 0;
        SDL_SetModState(KMOD_LSHIFT);
        press_f5(KMOD_LSHIFT);
        step = 2;
    } else if (step == 2 && ++waited == 30) {
        end_child("saved, then asked to load");
    }
    return 0;
}

TEST_F(DemoWindow, SelectHeldWithF5SavesTheQuickSlotAndShiftF5LoadsIt)
{
    ASSERT_TRUE(run(select_and_f5_then_shift_f5)) << out_ << err_;
    EXPECT_EQ(note(), "saved, then asked to load") << err_;
    const size_t saved = err_.find("savestate: SAVED quick slot ");
    const size_t loaded = err_.find("savestate: LOADED quick slot ");
    ASSERT_NE(saved, std::string::npos) << err_;
    ASSERT_NE(loaded, std::string::npos) << err_;
    EXPECT_LT(saved, loaded);
}

} // namespace
