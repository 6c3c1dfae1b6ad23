// The capture routing: Escape and Backspace, hotkeys, camera keys, key and
// mouse captures, and gamepad captures whose events come from SDL2 virtual
// gamepads attached in the test: the PS1's d-pad and stick rules, the hat
// poll, the wait for release of map-all, assist chords, another player's
// gamepad and an unplugged one. Each capture ends in the file the game
// reads (keybinds.ini, input.ini's "[mapping.<guid>]") or the settings
// record.
#include "binds_fixture.h"
#include "virtual_gamepad.h"

#include "host/bindings/keybinds.h"
#include "launcher_gamepads.h"
#include "pad_binds.h"
#include "psx_pad_profiles.h"
#include "snes_gamepad.h"

#include <SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;
using input_test::Dpad;
using input_test::VirtualGamepad;

// Button rows as the launcher numbers them, used both as capture targets and as indexes into the
// row labels.
constexpr int kUp = 0, kDown = 1, kLeft = 2, kCross = 6, kLsUp = 16;
// The launcher has cross at 6 and the game's reader has it at 4, so the two constants must not be
// swapped.
constexpr int kGameCrossRow = 4; // cross in the game's row order

// Builds the event by hand and leaves the rest zero; tests pass it straight to the routing,
// without SDL's queue. `repeat` marks the events SDL sends while a key is held down.
SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE, bool repeat = false)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

SDL_Event mouse(Uint8 button, bool down = true)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    return e;
}

const SDL_Event kEscape = key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
const SDL_Event kBackspace = key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
const SDL_Event kKeyK = key(SDL_SCANCODE_K, SDLK_k);

// Stands in for the launcher's loop: tests change a virtual gamepad or hand over an event, run
// frames, and then look at the capture's state and at the files.
class Routing : public BindsTest {
protected:
    void SetUp() override
    {
        // Set before the subsystem starts, since SDL reads it when it sets up its joystick
        // drivers. It turns off the HIDAPI drivers.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }

    void TearDown() override
    {
        // The order matters: the launcher lets go of its gamepads first, then the virtual ones are
        // destroyed, and the subsystem they belong to ends last.
        launcher_input_shutdown();
        pads_.clear();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_JOYSTICK_HIDAPI);
    }

    // A PS1 game whose player 1 plays on a gamepad (the first connected
    // one, as the loop pairs them) or the keyboard.
    void ps1(bool gamepad_player)
    {
        open(kPlayStation);
        // No GUID is given, so the row stays unpaired until a frame finds a connected gamepad. In
        // launcher_model_set_source, source 2 is a gamepad and source 1 the keyboard.
        if (gamepad_player)
            gamepad_row(0, nullptr);
        else
            launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    }

    // A gamepad at rest (its triggers released), seen by the next frame.
    VirtualGamepad &attach(const char *name, Uint16 vendor, Dpad dpad = Dpad::kButtons)
    {
        // Held by pointer so that the returned reference stays valid when the vector grows or
        // another entry is erased; tests keep one gamepad while they attach or remove a second.
        pads_.push_back(std::make_unique<VirtualGamepad>(name, vendor, 0x0100, dpad));
        VirtualGamepad &pad = *pads_.back();
        // SDL maps a trigger's full axis, -32768 to 32767, to 0 to 32767. An axis left at 0 would
        // therefore read as a trigger pulled halfway and could disturb a capture.
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        // Drains the event of the new device and pairs a waiting row before the test presses
        // anything.
        frame();
        return pad;
    }

    // One frame of the launcher's loop: the events drained into the
    // routing, then the gamepad poll, the pairing of rows and the capture's
    // poll.
    void frame(bool deliver_events = true)
    {
        // Turns the changes made to the virtual gamepads into SDL state and events; without it the
        // loop below would not see them.
        VirtualGamepad::update();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (deliver_events)
                launcher_capture_route_event(&m(), e);
        list_count_ = launcher_input_poll(list_, LAUNCHER_GAMEPAD_SLOTS, 0);
        // Pairing comes before the capture's poll, so the poll works with the rows as they stand
        // in this frame.
        launcher_binds_sync_psx_pad_sources(&m(), list_, list_count_);
        launcher_binds_hydrate_snes_pad_names(&m(), list_, list_count_);
        launcher_capture_poll(&m(), list_, list_count_);
    }

    // One frame for each change, so a press and its release are seen in separate frames, as they
    // would be with a person's hand on the button.
    void press(VirtualGamepad &pad, int button, bool down = true)
    {
        pad.button(button, down);
        frame();
    }

    void move(VirtualGamepad &pad, int axis, int value)
    {
        pad.axis(axis, static_cast<Sint16>(value));
        frame();
    }

    void route(const SDL_Event &e) { launcher_capture_route_event(&m(), e); }
    // Three flags, because a button, a hotkey and a camera key are captured separately and just
    // one of them is set by its begin function.
    bool running() const
    {
        const LauncherCapture &c = model_->capture;
        return c.active || c.hotkey_active || c.camera_active;
    }

    // The lines of a gamepad's own mapping in input.ini.
    std::string mapping_of(const VirtualGamepad &pad) const
    {
        const std::string text = input_text();
        const size_t start = text.find("[mapping." + pad.guid() + "]\n");
        // An empty result means that the gamepad has no section of its own; tests use this to show
        // that a refused input stored nothing.
        if (start == std::string::npos)
            return "";
        return text.substr(start, text.find("\n\n", start) - start + 1);
    }

    std::vector<std::unique_ptr<VirtualGamepad>> pads_;
    LauncherGamepadInfo list_[LAUNCHER_GAMEPAD_SLOTS] = {};
    int list_count_ = 0;
};

// ---- Escape, Backspace, hotkeys and camera keys ----

TEST_F(Routing, EscapeCancelsEveryCaptureAndStoresNothing)
{
    ps1(false);
    const std::string keys = keybinds_text();
    // The camera case sends Escape as a key repeat, so a held Escape has to cancel as well as a
    // fresh one.
    const struct {
        const char *what;
        void (*start)(LauncherModel *);
        bool repeat;
    } cases[] = {
        {"a key", [](LauncherModel *m) { launcher_model_begin_capture(m, kCross); }, false},
        {"a gamepad input", [](LauncherModel *m) { launcher_model_begin_pad_capture(m, kCross); }, false},
        {"map-all", [](LauncherModel *m) { launcher_model_begin_map_all(m); }, false},
        {"a hotkey", [](LauncherModel *m) { launcher_model_begin_hk_capture(m, 4); }, false},
        {"a camera key", [](LauncherModel *m) { launcher_model_begin_camera_capture(m, 2); }, true},
    };
    for (const auto &c : cases) {
        c.start(&m());
        ASSERT_TRUE(running()) << c.what;
        route(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, c.repeat));
        EXPECT_FALSE(running()) << c.what;
        // The map-all flag must fall too, or the next capture would go on to further buttons.
        EXPECT_EQ(m().capture.map_all, 0) << c.what;
    }
    EXPECT_EQ(keybinds_text(), keys);
    // Hotkeys are written to config.ini, so its absence shows that the cancelled hotkey capture
    // stored nothing.
    EXPECT_FALSE(fs::exists(config_));
}

TEST_F(Routing, AHeldBackspaceClearsOnce)
{
    ps1(false);
    launcher_model_begin_map_all(&m());
    route(kBackspace);
    EXPECT_STREQ(m().row_labels[0].key[kUp], "(unbound)");
    EXPECT_EQ(m().capture.target, kDown) << "map-all goes on";
    // Map-all has already moved on to down. If repeats counted, holding Backspace would clear one
    // button after another.
    route(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, true));
    EXPECT_STREQ(m().row_labels[0].key[kDown], "Down") << "the repeat clears nothing";
    EXPECT_EQ(m().capture.target, kDown);
    route(kKeyK);
    EXPECT_STREQ(m().row_labels[0].key[kDown], "K");
    // One piece of text covers both results: the cleared up and, right below it, the K given to
    // down.
    EXPECT_NE(keybinds_text().find("[player1]\nup        = None\ndown      = K\n"), std::string::npos);

    launcher_model_cancel_capture(&m());
    // Gives cross a second key, so that clearing slot 1 can be told apart from clearing the whole
    // button.
    launcher_binds_set_button_slot(&m(), 1, kCross, 1, SDL_SCANCODE_J);
    launcher_model_begin_capture_slot(&m(), kCross, 1);
    route(kBackspace);
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().row_labels[0].key[kCross], "X") << "Backspace clears the captured slot only";
    EXPECT_STREQ(m().row_labels[0].second[kCross], "(unbound)");
    launcher_model_begin_capture(&m(), kCross);
    // The repeat rule belongs to map-all. Here the same event neither clears nor is dropped: it
    // binds Backspace itself.
    route(key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, true));
    EXPECT_STREQ(m().row_labels[0].key[kCross], "Backspace") << "outside map-all a repeat is a key like any";
}

TEST_F(Routing, AGameBoyClearsThroughItsSlots)
{
    open("GAME BOY");
    launcher_model_begin_capture(&m(), kLeft);
    route(kBackspace);
    EXPECT_FALSE(running());
    EXPECT_NE(keybinds_text().find("keyboard.left.0=none\n"), std::string::npos) << "the slot store";
    // A relative path, so this looks in the working directory and not at the scratch folder's
    // keybinds_.
    EXPECT_FALSE(fs::exists("keybinds.ini")) << "not the generic one";
    launcher_model_begin_capture_slot(&m(), kLeft, 1);
    route(kKeyK);
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().row_labels[0].second[kLeft], "K");
    // 14 is SDL's scancode for K; the slot store writes the number and the label shows the name.
    EXPECT_NE(keybinds_text().find("keyboard.left.1=key:14\n"), std::string::npos);
    // K was the second key of b. Binding it to left takes it away there, so that one key does not
    // press two buttons.
    EXPECT_NE(keybinds_text().find("keyboard.b.1=none\n"), std::string::npos) << "K left b";
}

TEST_F(Routing, AHotkeyTakesAKeyWithItsModifiers)
{
    ps1(false);
    launcher_model_begin_hk_capture(&m(), 4);
    route(key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT));
    // Shift is still held while Ctrl goes down; even two modifiers together do not make a hotkey.
    route(key(SDL_SCANCODE_RCTRL, SDLK_RCTRL, KMOD_RCTRL | KMOD_LSHIFT));
    route(mouse(1));
    EXPECT_TRUE(m().capture.hotkey_active) << "modifiers alone wait for their key";
    EXPECT_FALSE(fs::exists(config_));
    // The modifier is read from the event's own state, and the left Shift is stored as plain
    // Shift.
    route(key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LSHIFT));
    EXPECT_FALSE(running());
    // The whole file is compared, so the capture may write nothing besides this one hotkey; index
    // 4 is Turbo.
    EXPECT_EQ(read_text(config_), "[KeyMap]\nTurbo = Shift+F5\n");
    EXPECT_STREQ(m().hotkey_labels[4], "Shift+F5");

    launcher_model_begin_hk_capture(&m(), 4);
    route(kBackspace);
    // Clearing keeps the line and writes None, and the earlier Shift+F5 is replaced instead of
    // joined by a second entry.
    EXPECT_EQ(read_text(config_), "[KeyMap]\nTurbo = None\n");
    EXPECT_STREQ(m().hotkey_labels[4], "(unbound)");
    EXPECT_FALSE(running());
}

TEST_F(Routing, ACameraCaptureEndsOnAKey)
{
    open("NINTENDO ENTERTAINMENT SYSTEM");
    launcher_model_begin_camera_capture(&m(), 3);
    route(mouse(1));
    EXPECT_TRUE(m().capture.camera_active) << "only a key";
    route(kKeyK);
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().camera_labels[3], "K");
    // The leading newline ties the match to the start of a line. Camera index 3 is stored as
    // look_right.
    EXPECT_NE(keybinds_text().find("\nlook_right = K\n"), std::string::npos);
    launcher_model_begin_camera_capture(&m(), 3);
    route(kBackspace);
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().camera_labels[3], "(unbound)");
    EXPECT_NE(keybinds_text().find("\nlook_right = None\n"), std::string::npos);
}

TEST_F(Routing, NoCaptureNoChange)
{
    ps1(false);
    const std::string keys = keybinds_text();
    route(kKeyK);
    route(kBackspace);
    // Button 4 is one that a PS1 capture would accept, so it is the missing capture that keeps it
    // out.
    route(mouse(4));
    EXPECT_EQ(keybinds_text(), keys);
}

// ---- Keys and mouse buttons ----

TEST_F(Routing, AKeyEndsInTheKeybindsIniTheGameReads)
{
    ps1(false);
    launcher_model_begin_capture(&m(), kCross);
    // The release of a mouse button, such as one that clicked the row, must not be taken as the
    // input.
    route(mouse(4, false));
    route(kKeyK);
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().row_labels[0].key[kCross], "K");
    // The file is read back through the game's own reader, which checks the saved text and not
    // just the launcher's labels.
    ASSERT_NE(psx_keybinds_init(keybinds_.c_str()), 0);
    EXPECT_EQ(psx_keybinds_get_button(1, kGameCrossRow), SDL_SCANCODE_K) << "the game reads it";
    // Player 2 keeps X for cross: the capture changed one player's section.
    EXPECT_EQ(psx_keybinds_get_button(2, kGameCrossRow), SDL_SCANCODE_X);

    // Even with the reset offered, a PS1 key goes to the keybinds file, and the settings record's
    // entry stays 0.
    m().offers.binding_reset = 1; // the PS1 host keeps no keys of its own
    launcher_model_begin_capture(&m(), kCross);
    route(key(SDL_SCANCODE_J, SDLK_j));
    EXPECT_STREQ(m().row_labels[0].key[kCross], "J");
    EXPECT_EQ(s().key_binds[0][kCross], 0);
}

TEST_F(Routing, KeysOfHostOwnedBindingsGoToTheSettings)
{
    // Set before open(), because the model is started from info_.
    info_.offers_player_binding_reset = 1;
    const char *const assists[] = {"Rewind", "Menu"};
    info_.assist_labels = assists;
    info_.assist_label_count = 2;
    open(kSuperNintendo);
    launcher_model_begin_capture(&m(), 4);
    route(kKeyK);
    EXPECT_EQ(s().key_binds[0][4], SDL_SCANCODE_K);
    // The generic file in the working directory may exist, but it must not hold the new key.
    EXPECT_FALSE(fs::exists("keybinds.ini") && read_text("keybinds.ini").find("= K") != std::string::npos);
    launcher_model_begin_capture(&m(), 4);
    route(kBackspace);
    // In the settings record 0 stands for no key; it is also SDL's unknown scancode, so it
    // collides with no real one.
    EXPECT_EQ(s().key_binds[0][4], 0);

    // A second console is opened within one test, so the stores must be emptied by hand; the
    // fixture does this just before and after a test.
    forget_stores();
    open(kPlayStation);
    // The last argument chooses the device: 0 listens for a key, 1 for a gamepad.
    launcher_model_begin_assist_capture(&m(), 1, 0);
    route(mouse(4));
    EXPECT_TRUE(running()) << "an assist action takes keys alone";
    route(kKeyK);
    EXPECT_EQ(s().assist_keys[1], SDL_SCANCODE_K);
    // Assist action 1 and the down button share the index 1, so a mix-up of the two would show in
    // this label.
    EXPECT_STREQ(m().row_labels[0].key[1], "Down") << "and no PS1 button";
}

TEST_F(Routing, MouseButtonsNeedTwoKeySlots)
{
    ps1(false);
    launcher_model_begin_capture(&m(), kCross);
    // The PS1 takes button 4 but not button 6, and the capture goes on waiting after the refused
    // one.
    route(mouse(6));
    route(mouse(4, false));
    EXPECT_TRUE(running());
    route(mouse(4));
    EXPECT_FALSE(running());
    EXPECT_STREQ(m().row_labels[0].key[kCross], "Mouse4");
    ASSERT_NE(psx_keybinds_init(keybinds_.c_str()), 0);
    // 516 is 512 + 4. SDL2 has 512 scancodes, 0 to 511, so a mouse button stored this way cannot
    // be mistaken for a key.
    EXPECT_EQ(psx_keybinds_get_button(1, kGameCrossRow), 516);

    forget_stores();
    open(kSuperNintendo);
    launcher_model_begin_capture(&m(), 4);
    route(mouse(4));
    EXPECT_TRUE(running()) << "one key slot: no mouse button";
    EXPECT_STREQ(m().row_labels[0].key[4], "X");
}

TEST_F(Routing, MapAllDropsKeyRepeats)
{
    ps1(false);
    launcher_model_begin_map_all(&m());
    route(kKeyK);
    // The repeat of the K that was just bound to up arrives while map-all waits for down. Taking
    // it would put K on both.
    route(key(SDL_SCANCODE_K, SDLK_k, KMOD_NONE, true));
    EXPECT_EQ(m().capture.target, kDown);
    EXPECT_STREQ(m().row_labels[0].key[kDown], "Down");
}

// ---- Gamepads ----

TEST_F(Routing, Ps1CrossRefusesTheDpadAndTheLeftStick)
{
    ps1(true);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    // The row had no GUID; the frame run by attach() filled it in. Without the pairing the presses
    // below would prove nothing.
    ASSERT_EQ(std::string(s().gamepad_guid[0]), pad.guid()) << "the loop paired the row";
    launcher_model_begin_pad_capture(&m(), kCross);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    // Each refused input is let go again, so that nothing is still held when the trigger moves.
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, 30000);
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_TRUE(running());
    EXPECT_EQ(mapping_of(pad), "");
    move(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    EXPECT_FALSE(running());
    // An axis is stored with its direction, here the trigger's positive one.
    EXPECT_NE(mapping_of(pad).find("\ncross     = lefttrigger+\n"), std::string::npos) << input_text();
    EXPECT_STREQ(m().row_labels[0].pad[kCross], "lefttrigger+");
}

TEST_F(Routing, StickDirectionsTakeSticks)
{
    ps1(true);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    launcher_model_begin_pad_capture(&m(), kLsUp);
    // The threshold is 20000 and counts as reached at exactly that value. SDL's vertical axes are
    // negative upwards, which is why up ends as lefty-.
    move(pad, SDL_CONTROLLER_AXIS_LEFTY, -19999);
    EXPECT_TRUE(running()) << "short of 20000";
    move(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    EXPECT_FALSE(running());
    EXPECT_NE(mapping_of(pad).find("\nls_up     = lefty-\n"), std::string::npos);
}

TEST_F(Routing, Ps1UpTakesOnlyTheDpadUp)
{
    ps1(true);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    launcher_model_begin_pad_capture(&m(), kUp);
    // Neither a face button nor another direction of the d-pad will do for up; the capture just
    // keeps waiting.
    press(pad, SDL_CONTROLLER_BUTTON_A);
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    EXPECT_TRUE(running());
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_FALSE(running());
    EXPECT_NE(mapping_of(pad).find("\nup        = dpup\n"), std::string::npos);
}

TEST_F(Routing, AHatDpadIsFoundByThePoll)
{
    ps1(true);
    VirtualGamepad &pad = attach("Hat Pad", 0x2222, Dpad::kHat);
    launcher_model_begin_pad_capture(&m(), kLeft);
    pad.hat(SDL_HAT_UP);
    // No event is delivered, so it is the poll that must refuse the wrong direction here.
    frame(false);
    EXPECT_TRUE(running()) << "another direction";
    pad.hat(SDL_HAT_LEFT);
    frame(false); // no events reach the routing: the poll sees the d-pad
    EXPECT_FALSE(running());
    EXPECT_NE(mapping_of(pad).find("\nleft      = dpleft\n"), std::string::npos) << input_text();

    // The hat returns to its centre before the next capture begins, so the left direction is not
    // still held in it.
    pad.hat(SDL_HAT_CENTERED);
    frame();
    launcher_model_begin_pad_capture(&m(), kUp);
    pad.hat(SDL_HAT_UP);
    frame();
    EXPECT_FALSE(running()) << "the hat's events take it too";
    EXPECT_NE(mapping_of(pad).find("\nup        = dpup\n"), std::string::npos);
}

TEST_F(Routing, AnotherPlayersGamepadIsIgnored)
{
    ps1(true);
    VirtualGamepad &own = attach("Pad A", 0x1111);
    VirtualGamepad &other = attach("Pad B", 0x3333);
    ASSERT_NE(own.guid(), other.guid());
    // The row is paired with the first gamepad attached, and attaching a second does not change
    // that.
    ASSERT_EQ(std::string(s().gamepad_guid[0]), own.guid());
    launcher_model_begin_pad_capture(&m(), kCross);
    // Both a button and an axis of the other gamepad are tried, as they reach the routing as
    // different events.
    press(other, SDL_CONTROLLER_BUTTON_B);
    move(other, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    EXPECT_TRUE(running());
    press(own, SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(running());
    EXPECT_NE(mapping_of(own).find("\ncross     = b\n"), std::string::npos);
    EXPECT_EQ(mapping_of(other), "");

    // A row whose instance id is 0 finds its gamepad by GUID.
    press(own, SDL_CONTROLLER_BUTTON_B, false);
    // Takes away the instance id that pairing had set, which leaves the GUID as the one thing that
    // ties the row to its gamepad.
    m().gamepad_index[0] = 0;
    launcher_model_begin_pad_capture(&m(), kCross);
    // The other gamepad's button is pressed first, so a routing that took the first press it met
    // would store y.
    other.button(SDL_CONTROLLER_BUTTON_Y, true);
    own.button(SDL_CONTROLLER_BUTTON_X, true);
    VirtualGamepad::update();
    SDL_Event e;
    // Drained by hand and not through frame(), which would also pair the row and poll; here the
    // events alone must end the capture.
    while (SDL_PollEvent(&e))
        route(e);
    EXPECT_FALSE(running());
    EXPECT_NE(mapping_of(own).find("\ncross     = x\n"), std::string::npos);
}

TEST_F(Routing, AnUnpluggedGamepadLeavesTheCaptureWaiting)
{
    ps1(true);
    // The returned reference is not kept, since this gamepad is destroyed below.
    attach("Pad A", 0x1111);
    VirtualGamepad &other = attach("Pad B", 0x3333);
    launcher_model_begin_pad_capture(&m(), kCross);
    // Destroying the object unplugs the gamepad while the capture is running. `other` stays valid
    // because the vector holds pointers.
    pads_.erase(pads_.begin());
    frame();
    // The next frame drops the instance id of the lost gamepad, and the row is not handed to the
    // one still connected.
    EXPECT_EQ(m().gamepad_index[0], 0);
    press(other, SDL_CONTROLLER_BUTTON_B);
    EXPECT_TRUE(running()) << "the PS1 takes no other gamepad";
    route(kEscape);
    EXPECT_FALSE(running());
    EXPECT_EQ(mapping_of(other), "");
}

TEST_F(Routing, MapAllWaitsForTheGamepadToBeLetGo)
{
    ps1(true);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    launcher_model_begin_map_all(&m());
    // Map-all listens to the device the row plays on, so with a gamepad row it begins as a gamepad
    // capture.
    ASSERT_EQ(m().capture.gamepad, 1);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    EXPECT_EQ(m().capture.target, kDown);
    EXPECT_EQ(m().capture.wait_release, 1);
    // Up is still held from the press before. Without the wait, one press lasting several frames
    // or a rolling thumb would fill several rows.
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(m().capture.target, kDown) << "still held: nothing is taken";
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    // Up is released but down is still held: the wait lasts until no button is pressed, not until
    // the one that was bound comes up.
    frame();
    EXPECT_EQ(m().capture.wait_release, 1);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    EXPECT_EQ(m().capture.wait_release, 0) << "let go";
    // The press made during the wait is dropped, not kept for later; down has to be pressed again.
    EXPECT_EQ(m().capture.target, kDown);
    press(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(m().capture.target, kLeft);
    EXPECT_NE(mapping_of(pad).find("\nup        = dpup\ndown      = dpdown\n"), std::string::npos);

    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    // The release event is thrown away here, so a lost event cannot leave map-all waiting for
    // good.
    frame(false);
    EXPECT_EQ(m().capture.wait_release, 0) << "the poll sees it let go";
}

TEST_F(Routing, ASnesGamepadInputEndsInConfigIni)
{
    open(kSuperNintendo);
    gamepad_row(0, nullptr);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    EXPECT_EQ(s().gamepad_guid[0], pad.guid()) << "the frame pairs the row with the gamepad";
    launcher_model_begin_pad_capture(&m(), 4);
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, -30000);
    // Unlike on the PS1, the refused stick ends the capture; a new one has to be begun for the
    // button.
    EXPECT_FALSE(running());
    EXPECT_FALSE(fs::exists(config_)) << "a stick binds nothing on the SNES";
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    launcher_model_begin_pad_capture(&m(), 4);
    press(pad, SDL_CONTROLLER_BUTTON_X);
    EXPECT_FALSE(running());
    // The line holds all twelve buttons, so the untouched ones are written with their defaults.
    // Row 4 is the seventh entry, now X, and the X in the tenth place stays: a gamepad button may
    // serve twice.
    EXPECT_EQ(read_text(config_),
              "[GamepadMap]\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, X, A, Y, X, Lb, Rb\n");
    EXPECT_STREQ(m().row_labels[0].pad[4], "X");
}

TEST_F(Routing, AnN64GamepadInputEndsInItsProfileAndInputCfg)
{
    open("NINTENDO 64");
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    // The gamepad is attached first because the row is given its GUID outright and does not wait
    // to be paired.
    gamepad_row(0, pad.guid().c_str());
    frame();
    launcher_model_begin_pad_capture(&m(), 0);
    press(pad, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_FALSE(running());
    // 3 is SDL's number for Y. The same capture is also stored under the gamepad's GUID in the
    // input file checked below.
    EXPECT_NE(keybinds_text().find("\npad.A.0=button:3\n"), std::string::npos) << keybinds_text();
    char input[KUI_PAD_PATH];
    launcher_binds_n64_input_path(input, sizeof input);
    EXPECT_NE(read_text(input).find("[mapping." + pad.guid() + "]"), std::string::npos);
    EXPECT_STREQ(m().row_labels[0].pad[0], "y");
}

TEST_F(Routing, HostOwnedGamepadCodes)
{
    info_.offers_player_binding_reset = 1;
    open(kSuperNintendo);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    launcher_model_begin_pad_capture(&m(), 2);
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, 19999);
    EXPECT_TRUE(running());
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, -20000);
    EXPECT_FALSE(running());
    // An axis is coded as 100 + 2 * axis, plus 1 for the positive direction. Left X is axis 0, so
    // pushed left it gives 100.
    EXPECT_EQ(s().pad_binds[0][2], 100) << "axis 0, negative: an even code";
    move(pad, SDL_CONTROLLER_AXIS_LEFTX, 0);
    launcher_model_begin_pad_capture(&m(), 3);
    move(pad, SDL_CONTROLLER_AXIS_RIGHTY, 25000);
    // Right Y is axis 3, pushed in its positive direction: 100 + 2 * 3 + 1 = 107.
    EXPECT_EQ(s().pad_binds[0][3], 107);
    move(pad, SDL_CONTROLLER_AXIS_RIGHTY, 0);
    launcher_model_begin_pad_capture(&m(), 4);
    press(pad, SDL_CONTROLLER_BUTTON_X);
    // A button is stored as its SDL number plus 1, X being 2, which keeps 0 free for an empty
    // binding.
    EXPECT_EQ(s().pad_binds[0][4], 3);
    press(pad, SDL_CONTROLLER_BUTTON_X, false);
    launcher_model_begin_pad_capture(&m(), 4);
    route(kBackspace);
    EXPECT_EQ(s().pad_binds[0][4], 0);
    EXPECT_EQ(mapping_of(pad), "");
}

TEST_F(Routing, AssistChords)
{
    info_.offers_player_binding_reset = 1;
    const char *const assists[] = {"Rewind", "Menu", "Fast"};
    info_.assist_labels = assists;
    info_.assist_label_count = 3;
    // Counted from 1, so this names the third action, the one captured below with index 2.
    info_.direct_shortcut = 3;
    open(kPlayStation);
    VirtualGamepad &pad = attach("Pad A", 0x1111);
    launcher_model_begin_assist_capture(&m(), 0, 1);
    press(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_TRUE(running()) << "select alone keeps listening";
    press(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(running());
    // A chord is 1000 plus one bit for each button: A is button 0 and gives 1, Back is button 4
    // and gives 16, so 1017 in all.
    EXPECT_EQ(s().assist_pads[0], 1000 + 1 + 16);
    press(pad, SDL_CONTROLLER_BUTTON_A, false);
    press(pad, SDL_CONTROLLER_BUTTON_BACK, false);

    launcher_model_begin_assist_capture(&m(), 1, 1);
    press(pad, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_EQ(s().assist_pads[1], 4) << "one button: button + 1";
    press(pad, SDL_CONTROLLER_BUTTON_Y, false);
    launcher_model_begin_assist_capture(&m(), 2, 1);
    press(pad, SDL_CONTROLLER_BUTTON_Y);
    // For this action even a single button is stored as a bit mask: Y is button 3, so 1000 + (1 <<
    // 3) = 1008, where the action before it stored 4.
    EXPECT_EQ(s().assist_pads[2], 1000 + 8) << "the direct shortcut's own form";
    press(pad, SDL_CONTROLLER_BUTTON_Y, false);
    launcher_model_begin_assist_capture(&m(), 1, 1);
    move(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // The right trigger is axis 5, positive: 100 + 2 * 5 + 1 = 111, the same code a host-owned
    // button would get.
    EXPECT_EQ(s().assist_pads[1], 111);
    launcher_model_begin_assist_capture(&m(), 1, 1);
    route(kBackspace);
    EXPECT_EQ(s().assist_pads[1], 0);
    EXPECT_EQ(mapping_of(pad), "") << "no PS1 button was bound";
}

} // namespace
