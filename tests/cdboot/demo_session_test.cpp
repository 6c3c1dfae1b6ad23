// The bundled demo in a running session with a window (SDL's dummy video
// driver): start-up's phases run in a fresh process of the test, player 1
// on a virtual gamepad holding Cross while the keyboard holds Start
// (Return), and the presenter samples both into port 1 each vertical blank.
// The demo notes the pad the BIOS read; once it has run a while the child
// reports it.
#include "demo.h"
#include "demo_session.h"
#include "openbios_boot.h"
#include "input_fixture.h"
#include "scratch_files.h"
#include "virtual_gamepad.h"

#include "core/base/psx_env.h"
#include "host/bindings/input_hooks.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_support::demo_result;

constexpr uint32_t kFramesToWatch = 30;

// Asked at the start of every vblank's pad sampling: the keyboard holds
// Start (SDL2's dummy video driver delivers no key presses, so the key is
// set in SDL's own key state array), and once the demo has noted the pad
// for a while the child writes it out and ends.
int hold_start_and_watch()
{
    const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr))[SDL_SCANCODE_RETURN] = 1;
    if (demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= kFramesToWatch) {
        if (FILE *f = std::fopen("pad.txt", "w")) {
            std::fprintf(f, "%08x\n", demo_result(DEMO_R_PAD));
            std::fclose(f);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    return 0;
}

[[noreturn]] void run_session(const fs::path &dir)
{
    demo_session::enter_folder(dir);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("PSX_HEADLESS");
    unsetenv("PSX_DEV_INPUT");
    setenv("PSX_VERBOSE", "1", 1); // the start-up reports
    psx_env_forget_all();
    input_test::reset_input_state();
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    // Left to the end of the process: SDL goes down with the session.
    auto *pad = new input_test::VirtualGamepad("Velmorant Test Gamepad");
    pad->button(SDL_CONTROLLER_BUTTON_A, true);
    input_test::VirtualGamepad::update();
    PadInputHooks hooks{};
    // The self-check's mash is asked before every windowed vblank's pads.
    hooks.selfcheck_mash_override = [](int *) { return hold_start_and_watch(); };
    pad_input_hooks_install(&hooks);
    // SDL's dummy video driver makes no OpenGL window. Ending with 3 or 4:
    // the demo ended, or start-up failed, before the pad was seen.
    demo_session::run_startup({(dir / "velmorant").string(), "--game", (dir / "game.toml").string(), "--bios",
                               (dir / "bios" / "openbios.bin").string(), "--renderer", "software"});
}

TEST(DemoSession, TheDemoReadsTheKeyboardAndAGamepad)
{
    if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
        run_session(folder);
    test_files::ScratchDir dir;
    demo_session::prepare_folder(dir.path(), "[controller]\np1_device = \"gamepad\"\n");
    const int status = demo_session::run_test_in_fresh_process(dir.path(), 6000); // a minute: something hangs
    const std::string out = read_text(dir / "out.txt"), err = read_text(dir / "err.txt");
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out << err;
    EXPECT_NE(out.find("velmorant runtime: executing from PC="), std::string::npos) << out;
    EXPECT_EQ(out.find("headless frontend"), std::string::npos) << "a session with a window: " << out;
    const uint32_t word = std::stoul(read_text(dir / "pad.txt"), nullptr, 16);
    EXPECT_EQ(word & 0xFF, 0u) << "a pad answered: " << std::hex << word;
    EXPECT_EQ(word >> 16, 0xBFF7u) << "Cross from the gamepad, Start from the keyboard: " << std::hex << word;
}

} // namespace
