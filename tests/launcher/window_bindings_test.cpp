// The binding captures through the launcher itself: the launcher runs in
// this process with a hidden window on an X server of the test's own, a
// script starts a capture, and the event the window's loop receives goes
// through the real capture routing into the console's file. An N64 game
// takes a key for A into input.cfg; a SNES game takes a press of an SDL2
// virtual gamepad into config.ini's gamepad layout. The Dashboard's
// controller panel goes through the same window: with two virtual gamepads
// plugged in, the second player's input sources show the first player's
// gamepad disabled.
#include "binds_fixture.h"
#include "launcher_debug.h"
#include "launcher_entry.h"
#include "png_decode.h"
#include "scoped_env.h"
#include "shot_compare.h"
#include "virtual_gamepad.h"
#include "x_server.h"

#include <SDL.h>

#include <string>

namespace {

using namespace launcher_test;
using input_test::VirtualGamepad;

// The marker key a script sends once its gamepad capture runs.
constexpr SDL_Keycode kPressMarker = SDLK_F12;

class WindowBindings : public BindsTest {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_ = xvfb_.start(1280, 800);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        launcher_debug_reset();
        kestal_launcher_set_preserve_sdl(1);
    }

    void TearDown() override
    {
        kestal_launcher_set_preserve_sdl(0);
        launcher_debug_reset();
        SDL_Quit(); // the launcher leaves SDL up for the test's own gamepad
    }

    // Runs the launcher on the game of the console with the script (and
    // the image, when given); the launcher's answer.
    int run(const char *platform, const std::string &binding_file, const std::string &script,
            const char *image = nullptr)
    {
        info_.title = "Test Game";
        info_.platform_name = platform;
        info_.config_ini_path = config_path_.c_str();
        binding_file_ = binding_file;
        info_.keybinds_path = binding_file_.c_str();
        test_support::ScopedEnv env("DISPLAY", display_.c_str());
        env.set("SDL_VIDEODRIVER", "x11").set("SDL_AUDIODRIVER", "dummy").set("LQX_TEST_HIDDEN", "1");
        env.set("LQX_SCRIPT", script.c_str()).set("KESTAL_NETPLAY_LAUNCH", nullptr);
        env.set("KESTAL_UI_PICKER_SELFTEST", nullptr);
        char out[512] = {};
        return kestal_launcher_run_window("bindings", &settings_, &info_, nullptr, image, out, sizeof out);
    }

    test_x::XvfbServer xvfb_;
    std::string display_;
    const std::string config_path_ = config_.string();
    std::string binding_file_;
};

// Presses the gamepad's button when the script's marker key is pushed, so
// that the press reaches the loop while the capture runs.
struct PressOnMarker {
    VirtualGamepad *pad;
    int button;
    bool pressed = false;

    static int SDLCALL watch(void *self, SDL_Event *e)
    {
        auto *p = static_cast<PressOnMarker *>(self);
        if (e->type == SDL_KEYDOWN && e->key.keysym.sym == kPressMarker && !p->pressed) {
            p->pad->button(p->button, true);
            p->pressed = true;
        }
        return 0;
    }
};

TEST_F(WindowBindings, AnN64KeyCaptureEndsInInputCfg)
{
    const fs::path input_cfg = dir_ / "input.cfg";
    const int code = run("NINTENDO 64", input_cfg.string(), "wait:2;view:controller;capbtn:0;key:k;wait:3;quit");
    if (code == KESTAL_LAUNCH_NO_WINDOW)
        GTEST_SKIP() << "no GL window on this X server";
    EXPECT_EQ(code, KESTAL_LAUNCH_CLOSED);
    const std::string text = read_text(input_cfg);
    EXPECT_EQ(text.rfind("# GlimmerfieldArenaKit input bindings", 0), 0u) << text;
    EXPECT_NE(text.find("\nkb.A.0=key:14\nkb.B.0=key:29\n"), std::string::npos) << text;
}

TEST_F(WindowBindings, ASnesGamepadPressEndsInConfigIni)
{
    // A hidden window never has the keyboard focus, without which SDL drops
    // gamepad events unless told otherwise.
    test_support::ScopedEnv background("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    write_text(config_, "[Controller]\nSourceP1 = 2\n");
    {
        VirtualGamepad pad("Pad A", 0x1111, 0x0100);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        VirtualGamepad::update();
        PressOnMarker press{&pad, SDL_CONTROLLER_BUTTON_X};
        SDL_AddEventWatch(PressOnMarker::watch, &press);
        const int code = run(kSuperNintendo, "", "wait:2;view:controller;cappad:4;key:F12;wait:3;quit");
        SDL_DelEventWatch(PressOnMarker::watch, &press);
        if (code == KESTAL_LAUNCH_NO_WINDOW)
            GTEST_SKIP() << "no GL window on this X server";
        EXPECT_EQ(code, KESTAL_LAUNCH_CLOSED);
        EXPECT_TRUE(press.pressed) << "the script ran to its marker";
    }
    const std::string text = read_text(config_);
    EXPECT_NE(text.find("\n[GamepadMap]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, Y, X, Lb, Rb\n"),
              std::string::npos)
        << "the press of X for page row 4 (A) is slot 6 of the layout\n"
        << text;
}

TEST_F(WindowBindings, TheSecondPlayerSeesTheFirstPlayersGamepadDisabled)
{
    test_support::ScopedEnv background("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    psx_game();
    info_.system_id = "psx";
    info_.player_count = 2;
    info_.offers_pad_types = info_.offers_player_pad_types = 1;
    info_.disc_verify = [](const char *, KestalLauncherCDiscVerify *v) {
        v->identified = v->verdict = v->content_ok = 1;
        return 1;
    };
    settings_.input_source[0] = settings_.input_source[1] = 2;
    const fs::path image = dir_ / "game.cue", shot = dir_ / "sources.png";
    write_text(image, "FILE");
    VirtualGamepad a("Pad A", 0x2001, 0x0100), b("Pad B", 0x2002, 0x0100);
    VirtualGamepad::update();
    // Player 2's tab, then its input-source combo.
    const int code = run(kPlayStation, (dir_ / "keybinds.ini").string(),
                         "wait:3;click:623,139;wait:2;click:660,348;wait:2;shot:" + shot.string() + ";quit",
                         image.c_str());
    if (code == KESTAL_LAUNCH_NO_WINDOW)
        GTEST_SKIP() << "no GL window on this X server";
    EXPECT_EQ(code, KESTAL_LAUNCH_CLOSED);
    test_png::Image picture;
    ASSERT_TRUE(test_png::decode(shot.string(), picture));
    test_png::expect_like_reference(picture, shot, "dashboard_sources_1100");
}

} // namespace
