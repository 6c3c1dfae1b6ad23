// The players' input sources and pad types, binding capture with the PS1
// map-all sequence, the assist actions' bindings, and the name tables.
#include "model_fixture.h"

#include <cmath>
#include <vector>

namespace {

using namespace launcher_test;

class ModelInput : public ModelTest {
protected:
    // Prepares the records but does not call start(), so a test can still change what the host
    // offers. Each test starts the model itself before it reads or writes its settings.
    void SetUp() override
    {
        psx_game();
        info_.offers_pad_types = info_.offers_player_pad_types = 1;
    }
    // A reference into the live model, not a copy. Writing through it skips the model's own
    // checks, which is how the tests plant values such as a source of 7.
    KestalLauncherCSettings &s() { return m().settings; }
};

// The order is none, keyboard, gamepad and back to none, and a source outside it restarts at none.
// The pad type follows the new source, 2 for a keyboard and 1 for a gamepad, and is kept when the
// source becomes none. The call returns the player it acted on.
TEST_F(ModelInput, SourcesCycleAndSetThePadTypeOfTheirKind)
{
    struct Case {
        const char *what;
        int from, to;
        int pad_type_before, pad_type_after;
    };
    const Case cases[] = {
        {"none to keyboard", 0, 1, 1, 2},
        {"keyboard to gamepad", 1, 2, 2, 1},
        {"gamepad to none keeps the type", 2, 0, 1, 1},
        {"out of range", 7, 0, 2, 2},
    };
    for (const Case &c : cases) {
        start();
        s().input_source[3] = c.from;
        s().pad_type[3] = c.pad_type_before;
        EXPECT_EQ(launcher_model_cycle_player_src(&m(), 3), 3);
        EXPECT_EQ(s().input_source[3], c.to) << c.what;
        EXPECT_EQ(s().pad_type[3], c.pad_type_after) << c.what;
    }
    EXPECT_EQ(launcher_model_cycle_player_src(&m(), 42), 7) << "the player is clamped";
}

// The device number is held twice: as given in gamepad_index, and one higher in gamepad_device, so
// that 0 there can mean no gamepad. That is why 3 is stored as 4. A missing name becomes a stock
// one, which the label passes over in favour of the GUID.
TEST_F(ModelInput, AGamepadSourceCarriesItsDeviceAndOthersForgetIt)
{
    start();
    launcher_model_set_source(&m(), 1, 2, 3, nullptr, "0300abcd");
    EXPECT_EQ(s().input_source[1], 2);
    EXPECT_EQ(m().gamepad_index[1], 3);
    EXPECT_EQ(s().gamepad_device[1], 4);
    EXPECT_STREQ(m().gamepad_name[1], "Gamepad");
    EXPECT_STREQ(s().gamepad_guid[1], "0300abcd");
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 1), "0300abcd") << "the GUID names a plain gamepad";
    // Both texts are longer than their fields and are cut to 63 and 39 characters. With a real
    // name present, the label shows the name and no longer the GUID.
    launcher_model_set_source(&m(), 1, 2, 0, std::string(80, 'p').c_str(), std::string(80, 'g').c_str());
    EXPECT_EQ(std::string(m().gamepad_name[1]), std::string(63, 'p'));
    EXPECT_EQ(std::string(s().gamepad_guid[1]), std::string(39, 'g'));
    EXPECT_EQ(std::string(launcher_model_player_src_label(&m(), 1)), std::string(63, 'p'));
    launcher_model_set_source(&m(), 1, 5, 3, "Pad", "guid");
    EXPECT_EQ(s().input_source[1], 2) << "the source clamped";
    // A name, a GUID and a device are passed along with the keyboard source. They must be dropped,
    // or the settings would keep pointing at a gamepad the player no longer uses.
    launcher_model_set_source(&m(), 1, 1, 3, "Pad", "guid");
    EXPECT_EQ(s().gamepad_device[1], 0);
    EXPECT_STREQ(m().gamepad_name[1], "");
    EXPECT_STREQ(s().gamepad_guid[1], "");
    EXPECT_EQ(s().pad_type[1], 2);
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 1), "Keyboard");
    launcher_model_set_source(&m(), 1, 0, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 1), "None");
}

TEST_F(ModelInput, TheMouseMakesPlayerOneAKeyboardPlayer)
{
    info_.offers_mouse = 1;
    // A stored sensitivity keeps the start from applying the mouse defaults, which would already
    // make player 1 a keyboard player and leave the test nothing to show.
    settings_.mouse_sensitivity = 0.1f;
    start();
    launcher_model_set_source(&m(), 0, 2, 1, "Stick", "guid");
    launcher_model_set_mouse_source(&m(), 1);
    EXPECT_EQ(s().input_source[0], 1);
    EXPECT_EQ(s().gamepad_device[0], 0);
    EXPECT_STREQ(s().gamepad_guid[0], "");
    EXPECT_EQ(s().pad_type[0], 2);
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 0), "Keyboard + Mouse");
    launcher_model_set_mouse_sensitivity(&m(), 3.0f);
    EXPECT_FLOAT_EQ(s().mouse_sensitivity, 0.5f);
    // Comparisons with a NaN are false, so a clamp built on them could let it through. It is
    // refused as a whole and the earlier 0.5 stays.
    launcher_model_set_mouse_sensitivity(&m(), std::nanf(""));
    EXPECT_FLOAT_EQ(s().mouse_sensitivity, 0.5f) << "not a number is ignored";
    launcher_model_set_mouse_bind(&m(), 2, -7);
    EXPECT_EQ(s().mouse_buttons[2], -1);
    launcher_model_set_mouse_bind(&m(), 3, 1);
    // Turning the mouse off does not bring the gamepad back: player 1 stays on the keyboard.
    launcher_model_set_mouse_source(&m(), 0);
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 0), "Keyboard");

    info_.offers_mouse = 0;
    start();
    launcher_model_set_source(&m(), 0, 2, 1, "Stick", "guid");
    launcher_model_set_mouse_source(&m(), 1);
    EXPECT_EQ(s().input_source[0], 2) << "no mouse offered";
    EXPECT_STREQ(launcher_model_player_src_label(&m(), 0), "Stick");
}

// Without a table a gamepad player's mode is held between 1 and 2, so 0 gives 1 and 3 gives 2. A
// keyboard player can take the digital mode but not the analog one. Players past the first share
// the second entry, so player 5 writes to index 1.
TEST_F(ModelInput, PadModesWithoutAPadTypeTable)
{
    struct Case {
        const char *what;
        bool per_player;
        int player, source, mode;
        int stored_in; // the pad type entry that changes, -1 none
        int value;
    };
    const Case cases[] = {
        {"keyboard player asks analog", true, 0, 1, 1, -1, 0},
        {"keyboard player asks digital", true, 0, 1, 2, 0, 2},
        {"gamepad player asks 0", true, 0, 2, 0, 0, 1},
        {"gamepad player asks 3", true, 0, 2, 3, 0, 2},
        {"player 5 stores player 2's", true, 5, 2, 2, 1, 2},
        {"no per-player types", false, 0, 2, 2, -1, 0},
    };
    for (const Case &c : cases) {
        info_.offers_player_pad_types = c.per_player ? 1 : 0;
        start();
        s().input_source[c.player] = c.source;
        // 7 is not a result any case expects, so a write to the wrong entry shows up in the loop
        // below. It is planted after start(), which would otherwise set the types anew.
        for (int32_t &type : s().pad_type)
            type = 7;
        launcher_model_set_pad_mode(&m(), c.player, c.mode);
        for (int p = 0; p < LM_PLAYERS; ++p)
            EXPECT_EQ(s().pad_type[p], p == c.stored_in ? c.value : 7) << c.what << " player " << p;
    }
}

// With a table the mode is the id of one of its rows, and an id without a row changes nothing. The
// stored type then decides how many buttons can be bound, 8 or 12 here.
TEST_F(ModelInput, PadModesAndBindableButtonsWithAPadTypeTable)
{
    info_.platform_name = "SEGA GENESIS"; // 3-button (id 0, 8 buttons) and 6-button (id 1, 12 buttons)
    start();
    launcher_model_set_pad_mode(&m(), 0, 1);
    EXPECT_EQ(s().pad_type[0], 1);
    EXPECT_EQ(launcher_model_active_button_count(&m(), 0), 12);
    launcher_model_set_pad_mode(&m(), 0, 2);
    EXPECT_EQ(s().pad_type[0], 1) << "not a row of the table";
    launcher_model_set_pad_mode(&m(), 3, 0);
    EXPECT_EQ(s().pad_type[1], 0);
    EXPECT_EQ(launcher_model_active_button_count(&m(), 6), 8) << "players past the first share player 2's type";
    s().pad_type[1] = 9;
    EXPECT_EQ(launcher_model_active_button_count(&m(), 1), 12) << "no row: the profile's pad";

    info_.platform_name = "PLAYSTATION";
    start();
    EXPECT_EQ(launcher_model_active_button_count(&m(), 0), 24);
    launcher_model_init(model_.get(), nullptr, nullptr, (dir_ / "start.bin").c_str());
    // Cleared by hand, because a start without a game record still picks a profile.
    m().profile = nullptr;
    EXPECT_EQ(launcher_model_active_button_count(&m(), 0), 12) << "no profile";
}

// The delta call adds to the stored value, holds the result between 0 and 100 and returns it.
// Skipping the launcher is confirmed just when it is being switched on; until then the setting
// itself does not change.
TEST_F(ModelInput, DeadzonesAndTheSkipLauncherConfirmation)
{
    start();
    EXPECT_EQ(launcher_model_deadzone_delta(&m(), 4, 130), 100);
    EXPECT_EQ(launcher_model_deadzone_delta(&m(), 4, -250), 0);
    launcher_model_set_deadzone(&m(), 9, 35);
    EXPECT_EQ(s().deadzone_pct[7], 35);

    launcher_model_request_skip_toggle(&m());
    EXPECT_EQ(m().confirm_skip_launcher, 1);
    EXPECT_EQ(s().skip_launcher, 0) << "asked first";
    launcher_model_skip_cancel(&m());
    EXPECT_EQ(m().confirm_skip_launcher, 0);
    launcher_model_request_skip_toggle(&m());
    launcher_model_skip_confirm(&m());
    EXPECT_EQ(s().skip_launcher, 1);
    EXPECT_EQ(m().confirm_skip_launcher, 0);
    launcher_model_request_skip_toggle(&m());
    EXPECT_EQ(s().skip_launcher, 0) << "turning it off needs no confirmation";
    EXPECT_EQ(m().confirm_skip_launcher, 0);
}

// ---- Capture ----

TEST_F(ModelInput, ACapturedKeyOrPadInputIsStoredForTheOpenPlayer)
{
    // A capture holds a target button and the kind of input awaited, and the result goes to the
    // player whose configuration is open, index 2 here. Input of the other kind is dropped, so
    // callers may forward both.
    start();
    launcher_model_open_config(&m(), 2);
    s().pad_type[1] = 2; // d-pad: the PS1 row still counts 24 buttons
    EXPECT_EQ(launcher_model_begin_capture(&m(), 20), 24);
    launcher_model_set_captured_pad(&m(), 77);
    EXPECT_EQ(s().pad_binds[2][20], 0) << "a key capture takes no pad input";
    launcher_model_set_captured_key(&m(), 44);
    EXPECT_EQ(s().key_binds[2][20], 44);
    EXPECT_EQ(m().capture.active, 1) << "storing does not end the capture";

    launcher_model_begin_capture_slot(&m(), 5, 1);
    EXPECT_EQ(m().capture.slot, 1);
    EXPECT_EQ(m().capture.mouse_buttons_allowed, 1);
    // 24 is one past the last button. The call still has an effect while a capture runs: it keeps
    // target 5 and changes the kind of input, which is why the key 45 is dropped and the pad input
    // 12 is stored.
    launcher_model_begin_pad_capture(&m(), 24);
    EXPECT_EQ(m().capture.gamepad, 1) << "out of range: the running capture turns to the gamepad";
    EXPECT_EQ(m().capture.target, 5);
    launcher_model_set_captured_key(&m(), 45);
    EXPECT_EQ(s().key_binds[2][5], 0);
    launcher_model_set_captured_pad(&m(), 12);
    EXPECT_EQ(s().pad_binds[2][5], 12);

    launcher_model_begin_capture(&m(), 24);
    EXPECT_EQ(m().capture.target, 5) << "a button past the pad starts nothing";
    launcher_model_cancel_capture(&m());
    // Out of range like the 24 above, but with no capture running, so nothing starts and no flag
    // changes.
    launcher_model_begin_pad_capture(&m(), 30);
    EXPECT_EQ(m().capture.active, 0);
    EXPECT_EQ(m().capture.gamepad, 0) << "nothing running to switch";
    launcher_model_set_captured_key(&m(), 46);
    EXPECT_EQ(s().key_binds[2][5], 0);
}

// The button, hotkey and camera captures have flags of their own, and starting one lowers the flag
// of the one before, so a single key press cannot land in two places. A refused number leaves the
// running capture as it was.
TEST_F(ModelInput, CapturesOfOneKindEndTheOthers)
{
    start();
    launcher_model_begin_hk_capture(&m(), 19);
    EXPECT_EQ(m().capture.hotkey_active, 1);
    EXPECT_EQ(m().capture.hotkey, 19);
    launcher_model_begin_capture(&m(), 0);
    EXPECT_EQ(m().capture.hotkey_active, 0);
    launcher_model_begin_camera_capture(&m(), 11);
    EXPECT_EQ(m().capture.camera_active, 1);
    EXPECT_EQ(m().capture.active, 0);
    launcher_model_begin_hk_capture(&m(), 3);
    EXPECT_EQ(m().capture.camera_active, 0);
    launcher_model_begin_camera_capture(&m(), 12);
    EXPECT_EQ(m().capture.camera_active, 0) << "only 12 camera keys";
    launcher_model_begin_hk_capture(&m(), 20);
    EXPECT_EQ(m().capture.hotkey, 3) << "only 20 hotkeys";
    launcher_model_cancel_hk_capture(&m());
    EXPECT_EQ(m().capture.hotkey_active, 0);
    launcher_model_begin_camera_capture(&m(), 2);
    launcher_model_cancel_camera_capture(&m());
    EXPECT_EQ(m().capture.camera_active, 0);
}

// Runs the whole sequence without giving any input, since advancing does not depend on a stored
// binding. The loop ends when the model itself drops map_all; a sequence without an end would hang
// the test.
std::vector<std::string> map_all_walk(LauncherModel &m)
{
    std::vector<std::string> names;
    launcher_model_begin_map_all(&m);
    while (m.capture.map_all) {
        // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that
        // returns void.
        EXPECT_EQ(m.capture.active, 1);
        names.emplace_back(m.profile->buttons[m.capture.target].name);
        launcher_model_map_all_advance(&m);
    }
    return names;
}

TEST_F(ModelInput, MapAllVisitsThePs1ButtonsInItsOrder)
{
    start();
    const std::vector<std::string> walk = map_all_walk(m());
    // Fatal, since the ranges below step 8 entries into the list and would run past the end of a
    // shorter one.
    ASSERT_EQ(walk.size(), 24u) << "the 24th advance ends it";
    EXPECT_EQ(std::vector<std::string>(walk.begin(), walk.begin() + 8),
              (std::vector<std::string>{"Up", "Down", "Left", "Right", "L-Stick Up", "L-Stick Down", "L-Stick Left",
                                        "L-Stick Right"}));
    EXPECT_EQ(std::vector<std::string>(walk.begin() + 8, walk.end()),
              (std::vector<std::string>{"Cross", "Circle", "Square", "Triangle", "R-Stick Up", "R-Stick Down",
                                        "R-Stick Left", "R-Stick Right", "L1", "L2", "R1", "R2", "Start", "Select",
                                        "L3", "R3"}));
    EXPECT_EQ(m().capture.active, 0);
    EXPECT_EQ(m().capture.gamepad, 0);
    EXPECT_EQ(m().capture.map_all_step, 0);
    launcher_model_map_all_advance(&m());
    EXPECT_EQ(m().capture.active, 0) << "advancing after the end does nothing";
}

// Map-all binds gamepad inputs when the player's source is a gamepad with a GUID, and keys
// otherwise. This is decided again at each step: the first button takes pad input 11, then the
// GUID goes away and the second button takes key 22.
TEST_F(ModelInput, MapAllBindsGamepadInputsForAKnownGamepad)
{
    start();
    launcher_model_open_config(&m(), 1);
    launcher_model_set_source(&m(), 1, 2, 0, "Pad", "03000000");
    launcher_model_begin_map_all(&m());
    EXPECT_EQ(m().capture.map_all_gamepad, 1);
    EXPECT_EQ(m().capture.gamepad, 1);
    launcher_model_set_captured_pad(&m(), 11);
    EXPECT_EQ(s().pad_binds[1][0], 11);
    launcher_model_set_source(&m(), 1, 2, 0, "Pad", nullptr);
    launcher_model_map_all_advance(&m());
    EXPECT_EQ(m().capture.gamepad, 0) << "a gamepad without GUID binds keys";
    launcher_model_set_captured_key(&m(), 22);
    EXPECT_EQ(s().key_binds[1][1], 22);
    launcher_model_cancel_capture(&m());
    EXPECT_EQ(m().capture.map_all, 0);
    EXPECT_EQ(m().capture.map_all_step, 0);

    info_.platform_name = "SUPER NINTENDO";
    start();
    launcher_model_begin_map_all(&m());
    EXPECT_EQ(m().capture.map_all, 0) << "the PlayStation's only";
}

// Without the wait, a button still held from one step could be taken as the answer to the next.
// The flag is planted before the sequence begins to show that the beginning clears it.
TEST_F(ModelInput, MapAllWaitsForTheGamepadToBeLetGoBetweenButtons)
{
    start();
    launcher_model_open_config(&m(), 0);
    launcher_model_set_source(&m(), 0, 2, 0, "Pad", "03000000");
    m().capture.wait_release = 1;
    launcher_model_begin_map_all(&m());
    EXPECT_EQ(m().capture.wait_release, 0) << "the first button takes the pad as it is";
    launcher_model_map_all_advance(&m());
    EXPECT_EQ(m().capture.wait_release, 1) << "the next one waits";
    launcher_model_cancel_capture(&m());
    EXPECT_EQ(m().capture.wait_release, 0);

    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    launcher_model_begin_map_all(&m());
    launcher_model_map_all_advance(&m());
    EXPECT_EQ(m().capture.wait_release, 0) << "keys do not wait";
}

// ---- Assist actions ----

TEST_F(ModelInput, AssistBindingsAndTheDirectShortcutsChord)
{
    const char *const assists[] = {"Rewind", "Menu", "Fast", "Latch"};
    const int32_t keys[LM_ASSISTS] = {10, 11, 12, 13};
    const int32_t pads[LM_ASSISTS] = {1001, 1002, 1004, 1008};
    info_.assist_labels = assists;
    info_.assist_label_count = 4;
    info_.assist_key_defaults = keys;
    info_.assist_pad_defaults = pads;
    info_.direct_shortcut = 3; // the third action, 0-based 2
    start();
    // A plain action stores the button plus 1, so button 3 gives 4 and 0 stays free for no
    // binding. The direct shortcut stores 1000 plus a bit for the button: button 3 gives 1000 + 8
    // = 1008. Button 31 works for a plain action, giving 32, but is refused for the chord, whose
    // bit would not fit a signed 32-bit value.
    struct Case {
        int action, button, binding;
    };
    const Case cases[] = {{2, 3, 1008}, {0, 3, 4}, {2, 0, 1001}, {2, 30, 1000 + (1 << 30)},
                          {2, 31, 0},   {1, 31, 32}, {1, 32, 0},   {2, -1, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(&m(), c.action, c.button), c.binding)
            << c.action << " " << c.button;

    launcher_model_begin_assist_capture(&m(), 2, 1);
    // The caller turns the button into a binding first; the capture stores the number it is given,
    // here 1008.
    launcher_model_set_captured_pad(&m(), launcher_model_assist_pad_button_capture_binding(&m(), 2, 3));
    EXPECT_EQ(s().assist_pads[2], 1008);
    launcher_model_begin_assist_capture(&m(), 1, 0);
    launcher_model_set_captured_key(&m(), 99);
    EXPECT_EQ(s().assist_keys[1], 99);
    EXPECT_EQ(s().key_binds[0][1], 0) << "an assist capture binds no button";
    launcher_model_begin_assist_capture(&m(), 4, 0);
    EXPECT_EQ(m().capture.target, 1) << "only the host's four actions";
    launcher_model_reset_assist_bindings(&m());
    EXPECT_EQ(s().assist_keys[1], 11);
    EXPECT_EQ(s().assist_pads[2], 1004);
}

// The reset needs both the host's offer and a defaults record, and without either one the bindings
// stay as they are.
TEST_F(ModelInput, APlayersBindingsResetFromTheHostsDefaults)
{
    KestalLauncherCSettings defaults;
    fill_valid_settings(defaults);
    for (int b = 0; b < LM_BUTTONS; ++b) {
        // Keys and pad inputs get different numbers for each button, so a mixed-up table or index
        // would show: button 7 must give 107 and 207.
        defaults.key_binds[3][b] = 100 + b;
        defaults.pad_binds[3][b] = 200 + b;
    }
    info_.defaults = &defaults;
    for (const bool offered : {false, true}) {
        info_.offers_player_binding_reset = offered ? 1 : 0;
        start();
        s().key_binds[3][7] = s().pad_binds[3][7] = -5;
        launcher_model_reset_player_bindings(&m(), 3);
        EXPECT_EQ(s().key_binds[3][7], offered ? 107 : -5);
        EXPECT_EQ(s().pad_binds[3][7], offered ? 207 : -5);
    }
    // The offer is still on from the last pass of the loop, so the missing record alone explains
    // why -5 stays.
    info_.defaults = nullptr;
    start();
    s().key_binds[3][7] = -5;
    launcher_model_reset_player_bindings(&m(), 3);
    EXPECT_EQ(s().key_binds[3][7], -5) << "no defaults record";
}

// ---- Name tables ----

TEST(LauncherNames, ButtonsHotkeysAndRelayErrors)
{
    // The name tables answer an index outside them with empty text, which can be printed as it is.
    EXPECT_STREQ(launcher_button_name(0), "Up");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "");
    EXPECT_STREQ(launcher_button_name(-1), "");
    EXPECT_STREQ(launcher_hotkey_name(16), "Open launcher");
    EXPECT_STREQ(launcher_hotkey_name(19), "Quick load");
    EXPECT_STREQ(launcher_hotkey_name(20), "");
    // Unlike the names, an absent or unknown error code gives a null pointer, so a caller must
    // test the result before using it as text.
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, 0), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", 1), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("ICE_NOT_CONNECTED", 0), nullptr);
    EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", 0),
                 "A match carried by the host can't include spectators. Remove them and press Play again.");
    // The flag changes the advice for the same code, so both wordings are checked.
    const std::string with_flag = launcher_model_relay_error_text("relay_unavailable", 1);
    const std::string without = launcher_model_relay_error_text("relay_unavailable", 0);
    EXPECT_NE(with_flag.find("has no connection to you yet"), std::string::npos);
    EXPECT_NE(without.find("Check port forwarding/UPnP"), std::string::npos);
}

} // namespace
