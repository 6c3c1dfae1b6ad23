// The binding layer: the files it opens, the labels it writes into the
// player rows, each console's keys, gamepad inputs and resets (the PS1, the
// N64, the NES with its camera keys and Zapper, the Genesis, the Game Boy
// and the generic store), the ranges it keeps to, and the label helpers.
#include "binds_fixture.h"
#include "pad_front_ends.h"

#include <SDL.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using namespace launcher_test;

// Tests call the launcher_binds functions on a started model, then check two results of each
// change: the label in m().row_labels and the text of the file it lands in. Button numbers such as
// these index the page's rows, not a store's own order. The setters count players from 1 while
// row_labels counts from 0, so a change for player 3 shows in row_labels[2].
constexpr int kUp = 0, kCross = 6, kSquare = 7, kLsUp = 16;
// The GUID names a gamepad's own section, [mapping.GUID], in the input file. Its last eight
// characters, 10010000, are what a gamepad without a name is labelled with.
constexpr const char *kGuid = "030000005e0400008e02000010010000";

class Binds : public BindsTest {};

TEST_F(Binds, EmptyPathsOpenTheFilesOfTheWorkingFolder)
{
    // start() only prepares the model here, so that the test can pass its own paths to
    // launcher_binds_load; the tests that use open() find the labels already loaded.
    info_.platform_name = kPlayStation;
    start();
    launcher_binds_load(&m(), "", "");
    EXPECT_TRUE(fs::is_regular_file("keybinds.ini"));
    EXPECT_NE(read_text("input.ini").find("[mapping]"), std::string::npos) << "the PS1's gamepads beside it";
    EXPECT_STREQ(m().row_labels[0].key[kCross], "X");
    EXPECT_STREQ(m().row_labels[0].pad[kCross], "a");
    EXPECT_FALSE(fs::exists(keybinds_));

    // What the stores hold from the PS1 pass is dropped along with its file, so the next load has
    // to make keybinds.ini anew for the other console.
    forget_stores();
    fs::remove("keybinds.ini");
    info_.platform_name = kSuperNintendo;
    start();
    launcher_binds_load(&m(), nullptr, nullptr);
    // rfind with position 0 can match only at the start of the text, so a result of 0 means the
    // file begins with this line.
    EXPECT_EQ(read_text("keybinds.ini").rfind("# Controller Keybinds\n", 0), 0u) << "the generic store's file";
    EXPECT_FALSE(fs::exists(keybinds_));
}

TEST_F(Binds, LoadingFillsEveryRowAndTheHotkeys)
{
    write_text(config_, "[KeyMap]\nFullscreen = Alt+Return\n");
    // A line's first key fills the button's main slot and the one after the comma its second slot,
    // so K shows in key and J in second.
    write_text(keybinds_, "[player2]\ncross = K, J\n");
    info_.player_count = 4;
    info_.platform_name = kPlayStation;
    start();
    // Row 2 is player 3. It gets a GUID but no name, which is what the label built from the GUID
    // below depends on.
    gamepad_row(2, kGuid);
    launcher_binds_load(&m(), config_.c_str(), keybinds_.c_str());
    EXPECT_STREQ(m().row_labels[0].key[kCross], "X");
    EXPECT_STREQ(m().row_labels[1].key[kCross], "K");
    EXPECT_STREQ(m().row_labels[1].second[kCross], "J");
    EXPECT_STREQ(m().row_labels[1].second[kSquare], "(unbound)");
    EXPECT_STREQ(m().row_labels[2].pad[kLsUp], "lefty-");
    // Row 7 lies past the player_count of 4, yet it is labelled too: the load does not stop at the
    // players the game has.
    EXPECT_STREQ(m().row_labels[7].pad[kCross], "a") << "every row";
    EXPECT_STREQ(m().hotkey_labels[0], "Alt+Return");
    EXPECT_NE(input_text().find("[mapping]"), std::string::npos) << "input.ini beside keybinds.ini";
    EXPECT_STREQ(m().gamepad_name[2], "Controller \u202610010000") << "a gamepad row without a name";
}

TEST_F(Binds, KeyLabels)
{
    // Codes below 512 are SDL scancodes and mouse buttons follow as 512 plus the button: 513 is
    // Mouse1 and 517 is Mouse5. The neighbours 512 and 518, a negative code and a scancode without
    // a name all come out as unbound.
    const struct {
        int code;
        const char *label;
    } cases[] = {
        {0, "(unbound)"},   {SDL_SCANCODE_A, "A"},     {SDL_SCANCODE_RSHIFT, "Right Shift"}, {513, "Mouse1"},
        {514, "Mouse2"},    {517, "Mouse5"},           {1, "(unbound)"} /* a scancode SDL has no name for */,
        {512, "(unbound)"}, {518, "(unbound)"},        {-4, "(unbound)"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(launcher_binds_scancode_label(c.code), c.label) << c.code;
}

TEST_F(Binds, GamepadLabels)
{
    // Type 1 is a button and type 2 an axis; other types are unbound. An axis takes "-" for a
    // negative direction and "+" otherwise, so direction 0 gives "leftx+". An unknown button is
    // unbound, while an unknown axis still gets the general name "axis" with its sign.
    const struct {
        int type, index, direction;
        const char *label;
    } cases[] = {
        {1, SDL_CONTROLLER_BUTTON_A, 0, "a"},
        {1, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0, "dpleft"},
        {1, 99, 0, "(unbound)"},
        {2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -1, "righttrigger-"},
        {2, SDL_CONTROLLER_AXIS_LEFTX, 0, "leftx+"},
        {2, 99, 1, "axis+"},
        {0, 0, 0, "(unbound)"},
        {3, 0, 0, "(unbound)"},
    };
    for (const auto &c : cases) {
        // The buffer starts with other text so that a case which wrote nothing, the unbound ones
        // included, would fail.
        char label[LM_LABEL] = "junk";
        launcher_binds_genesis_pad_label(c.type, c.index, c.direction, label);
        EXPECT_STREQ(label, c.label) << c.type << " " << c.index;
    }
    // The settings page has its own button names: SDL's back is "select" here and the left
    // shoulder is "l1". A number without a name, even a negative one, gives "button" rather than
    // "(unbound)".
    const struct {
        int button;
        const char *label;
    } buttons[] = {{SDL_CONTROLLER_BUTTON_BACK, "select"},         {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
                   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},       {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
                   {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},    {SDL_CONTROLLER_BUTTON_START, "start"},
                   {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},        {40, "button"},
                   {-1, "button"}};
    for (const auto &b : buttons)
        EXPECT_STREQ(settings_pad_button_label(b.button), b.label) << b.button;
}

TEST_F(Binds, PadCodeAndKeyCodeLabels)
{
    // One number holds the whole input. Buttons are the SDL button plus 1, so 7 is button 6,
    // start. Axes are 100 plus twice the axis, plus 1 for the positive side: 102 is axis 1
    // negative, "lefty-". From 1000 on the rest is a bit mask of buttons held together: 1017
    // leaves 17, bits 0 and 4, which is "a + select". A mask of 0, as in 1000, is unbound.
    const struct {
        int code;
        const char *label;
    } pads[] = {{101, "leftx+"},       {102, "lefty-"},     {1017, "a + select"}, {0, "(unbound)"},
                {-3, "(unbound)"},     {1000, "(unbound)"}, {7, "start"},         {1 + 40, "button"},
                {100 + 2 * 9, "axis-"}, {3 + 1000 + (1 << 9), "a + b + l1"}};
    for (const auto &p : pads) {
        char label[96] = "junk";
        const int written = settings_pad_label(p.code, label, sizeof label);
        EXPECT_STREQ(label, p.label) << p.code;
        // The return value is the label's length, without the closing null.
        EXPECT_EQ(written, static_cast<int>(std::strlen(p.label))) << p.code;
    }
    // Four bytes hold three characters and the null. The return value is still the 10 characters
    // of "a + select", so a caller can tell that the label was cut.
    char cut[4];
    EXPECT_EQ(settings_pad_label(1017, cut, sizeof cut), 10) << "written like snprintf";
    EXPECT_STREQ(cut, "a +");
    EXPECT_STREQ(settings_key_label(SDL_SCANCODE_K), "K");
    EXPECT_STREQ(settings_key_label(0), "(unbound)");
    // This is code 517, which launcher_binds_scancode_label calls Mouse5; settings_key_label knows
    // no mouse codes.
    EXPECT_STREQ(settings_key_label(SDL_NUM_SCANCODES + 5), "(unbound)");
}

TEST_F(Binds, Ps1KeysGoToKeybindsIni)
{
    open(kPlayStation);
    launcher_binds_set_button(&m(), 3, kCross, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[2].key[kCross], "K");
    launcher_binds_set_button_slot(&m(), 3, kCross, 1, 516);
    EXPECT_STREQ(m().row_labels[2].second[kCross], "Mouse4");
    // Only cross was changed, but the player's section is written with its other buttons as well,
    // here up with its default.
    EXPECT_NE(keybinds_text().find("[player3]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(keybinds_text().find("cross     = K, Mouse4\n"), std::string::npos);
    // Emptying the main slot does not move the second one up: Mouse4 stays where it was.
    launcher_binds_set_button_slot(&m(), 3, kCross, 0, 0);
    EXPECT_STREQ(m().row_labels[2].key[kCross], "(unbound)");
    EXPECT_STREQ(m().row_labels[2].second[kCross], "Mouse4");
    launcher_binds_reset_player(&m(), 3);
    EXPECT_STREQ(m().row_labels[2].key[kCross], "X") << "a row without a gamepad resets its keys";
    EXPECT_STREQ(m().row_labels[2].second[kCross], "(unbound)");
}

TEST_F(Binds, ResettingAGamepadRowLeavesItsKeys)
{
    // The key is set while row 2 has no gamepad, and the gamepad comes afterwards, so the row
    // holds both a changed key and changed gamepad inputs when it is reset.
    open(kPlayStation);
    launcher_binds_set_button(&m(), 3, kCross, SDL_SCANCODE_K);
    gamepad_row(2, kGuid);
    launcher_binds_set_pad_button(&m(), 3, kCross, 1, SDL_CONTROLLER_BUTTON_B, 0);
    launcher_binds_set_pad_button(&m(), 3, kLsUp, 2, SDL_CONTROLLER_AXIS_RIGHTY, 1);
    EXPECT_STREQ(m().row_labels[2].pad[kCross], "b");
    EXPECT_STREQ(m().row_labels[2].pad[kLsUp], "righty+");
    std::string text = input_text();
    // The searches below start at this gamepad's section, because the shared [mapping] section has
    // lines for the same buttons and could match first.
    const size_t section = text.find(std::string("[mapping.") + kGuid + "]\n");
    ASSERT_NE(section, std::string::npos) << text;
    EXPECT_NE(text.find("cross     = b\n", section), std::string::npos);
    EXPECT_NE(text.find("ls_up     = righty+\n", section), std::string::npos);
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos) << "\"Gamepad\" is the name of none";

    // The row now has a gamepad, so the reset restores the gamepad's inputs and not the keys.
    // Without a gamepad the same call resets the keys, as the test above shows.
    launcher_binds_reset_player(&m(), 3);
    EXPECT_STREQ(m().row_labels[2].pad[kCross], "a");
    EXPECT_STREQ(m().row_labels[2].key[kCross], "K") << "the keys stay";
    EXPECT_NE(keybinds_text().find("cross     = K\n"), std::string::npos);

    launcher_binds_set_pad_button(&m(), 3, kCross, 0, 0, 0);
    text = input_text();
    // Searching for "[mapping." with the dot skips the shared "[mapping]" section.
    EXPECT_NE(text.find("cross     = none\n", text.find("[mapping.")), std::string::npos) << "type 0 unbinds";
    gamepad_row(1, kGuid, "Named Pad");
    launcher_binds_set_pad_button(&m(), 2, kUp, 1, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
    EXPECT_NE(input_text().find(std::string("[gamepads]\n") + kGuid + " = Named Pad\n"), std::string::npos)
        << "the row's gamepad is remembered with its name";
}

TEST_F(Binds, RangesThePs1Keeps)
{
    open(kPlayStation);
    const std::string before = keybinds_text();
    // The model has more rows than the store has players. Rows 5 and up must read as unbound
    // rather than show a default or another player's key.
    for (int b = 0; b < LM_BUTTONS; ++b)
        for (int row = 5; row < LM_PLAYERS; ++row)
            EXPECT_STREQ(m().row_labels[row].key[b], "(unbound)") << "the store keeps five players";
    // Players 6 and 8 are rows of the model but not players of the store, so the change must reach
    // neither the labels nor the file.
    launcher_binds_set_button(&m(), 6, kCross, SDL_SCANCODE_K);
    launcher_binds_set_button_slot(&m(), 8, kCross, 1, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[5].key[kCross], "(unbound)");
    EXPECT_STREQ(m().row_labels[7].second[kCross], "(unbound)");
    // Players run from 1 and buttons from 0. Each entry has one value out of range: player 0 or 9,
    // button -1 or 24, slot 2 or -1.
    const struct {
        int player, button, slot;
    } outside[] = {{0, kCross, 0}, {9, kCross, 0}, {1, -1, 0}, {1, 24, 0}, {1, kCross, 2}, {1, kCross, -1}};
    // The gamepad setter and the reset take no slot, so for some entries their own arguments are
    // valid. They still change nothing: row 0 has no GUID, and player 1 already holds the defaults
    // the reset restores.
    for (const auto &o : outside) {
        launcher_binds_set_button_slot(&m(), o.player, o.button, o.slot, SDL_SCANCODE_K);
        launcher_binds_set_pad_button(&m(), o.player, o.button, 1, 0, 0);
        launcher_binds_reset_player(&m(), o.player);
    }
    EXPECT_EQ(keybinds_text(), before);
    EXPECT_STREQ(m().row_labels[0].key[kCross], "X");
    launcher_binds_set_pad_button(&m(), 1, kCross, 1, SDL_CONTROLLER_BUTTON_B, 0);
    EXPECT_EQ(input_text().find("[mapping.0"), std::string::npos) << "a row without a GUID binds no gamepad";
    launcher_binds_set_field(&m(), 1, kCross, 0, 1, SDL_SCANCODE_K);
    EXPECT_EQ(keybinds_text(), before) << "fields are the N64's";
}

TEST_F(Binds, TheGenericStoreServesTheOtherConsoles)
{
    // The page and the generic store number the buttons differently: page row 4 is a, which the
    // store keeps as button 0. A setter given a page row must translate it before it reaches the
    // store.
    open(kSuperNintendo);
    EXPECT_STREQ(m().row_labels[0].key[0], "Up") << "the page's rows start with the d-pad";
    EXPECT_STREQ(m().row_labels[0].key[4], "X") << "then a";
    EXPECT_STREQ(m().row_labels[1].key[11], "Right Shift") << "player 2's select, last";
    launcher_binds_set_button(&m(), 2, 4, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[1].key[4], "K");
    EXPECT_NE(read_text("keybinds.ini").find("[player2]\na       = K\n"), std::string::npos) << "written at once";
    const std::string before = read_text("keybinds.ini");
    // Each of these calls is refused for its own reason: player 3, row 12 after the last one (11),
    // a second slot, a gamepad input, and the reset of player 3. The file must stay the same
    // through all five.
    launcher_binds_set_button(&m(), 3, 4, SDL_SCANCODE_J);
    launcher_binds_set_button(&m(), 1, 12, SDL_SCANCODE_J);
    launcher_binds_set_button_slot(&m(), 1, 4, 1, SDL_SCANCODE_J);
    launcher_binds_set_pad_button(&m(), 1, 4, 1, 0, 0);
    launcher_binds_reset_player(&m(), 3);
    EXPECT_EQ(read_text("keybinds.ini"), before) << "a SNES player 3 and the 13th row do nothing";
    EXPECT_STREQ(m().row_labels[2].key[4], "(unbound)");
    launcher_binds_reset_player(&m(), 2);
    EXPECT_STREQ(m().row_labels[1].key[4], "X");
    EXPECT_NE(read_text("keybinds.ini").find("[player2]\na       = X\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(keybinds_)) << "the host's keybinds path is the PS1's";
}

TEST_F(Binds, GameBoyAdvanceRowsAreTenLong)
{
    open("GAME BOY ADVANCE");
    int count = 0;
    // The table maps a page row to the store's button, and count is its length. Row 6 leads to
    // store button 4 and row 9 to button 7.
    const int *index = launcher_binds_active_kb_index(&m(), &count);
    ASSERT_EQ(count, 10);
    EXPECT_EQ(index[6], 4) << "l";
    launcher_binds_set_button(&m(), 1, 9, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[0].key[9], "K");
    EXPECT_EQ(kestalui_keybinds_get_button(1, 7), SDL_SCANCODE_K) << "the tenth row is select";
    const std::string before = read_text("keybinds.ini");
    // Row 10 is the first past the table's ten entries. The file and store button 8, which holds
    // Up, show that it is not carried on into the store's next button.
    launcher_binds_set_button(&m(), 1, 10, SDL_SCANCODE_J);
    EXPECT_EQ(read_text("keybinds.ini"), before);
    EXPECT_EQ(kestalui_keybinds_get_button(1, 8), SDL_SCANCODE_UP);
}

TEST_F(Binds, N64KeysAndTheSharedGamepadSetGoToInputCfg)
{
    constexpr int kA = 0, kZ = 2, kCUp = 10;
    open("NINTENDO 64");
    EXPECT_FALSE(fs::exists(keybinds_)) << "loading creates no input.cfg";
    EXPECT_STREQ(m().row_labels[0].key[kA], "X");
    EXPECT_STREQ(m().row_labels[7].key[kZ], "Left Shift") << "the keyboard's labels are every row's";
    // The N64 has one keyboard set for all players, so a change made through player 3 shows in
    // each row.
    launcher_binds_set_button(&m(), 3, kA, SDL_SCANCODE_K);
    for (int row = 0; row < LM_PLAYERS; ++row)
        EXPECT_STREQ(m().row_labels[row].key[kA], "K") << row;
    // The file keeps SDL scancode numbers: K is 14, and B's unchanged default, Z, is 29.
    EXPECT_NE(keybinds_text().find("\nkb.A.0=key:14\nkb.B.0=key:29\n"), std::string::npos) << keybinds_text();
    launcher_binds_set_button(&m(), 1, kA, 0);
    EXPECT_NE(keybinds_text().find("\nkb.A.0=none\n"), std::string::npos) << "code 0 empties the slot";
    // An emptied N64 slot is labelled with a dash, not with "(unbound)" as on the other consoles.
    EXPECT_STREQ(m().row_labels[0].key[kA], "\xE2\x80\x94");

    gamepad_row(1, kGuid, "Pad");
    // The kind of input chooses the set: a button goes to a pad line and a key to a kb line, even
    // though player 2's row has a gamepad. The slot becomes the last part of the name, as in
    // pad.Z.1.
    launcher_binds_set_field(&m(), 2, kZ, 1, KUI_N64_BUTTON, 7);
    EXPECT_NE(keybinds_text().find("\npad.Z.1=button:7\n"), std::string::npos) << "a gamepad row's field";
    launcher_binds_set_field(&m(), 2, kZ, 1, KUI_N64_KEY, SDL_SCANCODE_J);
    EXPECT_NE(keybinds_text().find("\nkb.Z.1=key:13\n"), std::string::npos) << "a key is the keyboard's";
    // One change lands in two files: slot 0 of the shared gamepad set in input.cfg, where the
    // right stick's vertical axis is number 3, and the section for this GUID in the gamepad
    // mapping file read below.
    launcher_binds_set_pad_button(&m(), 2, kCUp, 2, SDL_CONTROLLER_AXIS_RIGHTY, 1);
    EXPECT_NE(keybinds_text().find("\npad.C_UP.0=axis+:3\n"), std::string::npos);
    char input[KUI_PAD_PATH];
    launcher_binds_n64_input_path(input, sizeof input);
    const std::string mapping = read_text(input);
    EXPECT_NE(mapping.find(std::string("[mapping.") + kGuid + "]"), std::string::npos) << mapping;
    EXPECT_NE(mapping.find("c_up"), std::string::npos);
    EXPECT_NE(mapping.find(std::string("[gamepads]\n") + kGuid + " = Pad\n"), std::string::npos);
    EXPECT_STREQ(m().row_labels[1].pad[kCUp], "righty+");

    // Player 2's row has a gamepad, so only the gamepad set goes back to its defaults, and the key
    // J set through the same row survives. Player 1's row has none, so its reset restores the
    // keyboard set, which then shows in every row.
    launcher_binds_reset_player(&m(), 2);
    EXPECT_NE(keybinds_text().find("\npad.C_UP.0=axis-:3\n"), std::string::npos) << "the gamepad set's defaults";
    EXPECT_NE(keybinds_text().find("\nkb.Z.1=key:13\n"), std::string::npos) << "the keys stay";
    EXPECT_STREQ(m().row_labels[1].pad[kCUp], "righty-");
    launcher_binds_reset_player(&m(), 1);
    EXPECT_NE(keybinds_text().find("\nkb.A.0=key:27\n"), std::string::npos) << "a keyboard row resets the keys";
    EXPECT_STREQ(m().row_labels[4].key[kA], "X");

    // Refused here are a player past the last, button 18 as a field and as a gamepad input, and a
    // gamepad input for a row without a GUID.
    const std::string before = keybinds_text();
    launcher_binds_set_field(&m(), 9, kA, 0, KUI_N64_KEY, SDL_SCANCODE_K);
    launcher_binds_set_field(&m(), 1, 18, 0, KUI_N64_KEY, SDL_SCANCODE_K);
    launcher_binds_set_pad_button(&m(), 1, kA, 1, 0, 0) /* a row without a GUID */;
    launcher_binds_set_pad_button(&m(), 2, 18, 1, 0, 0);
    EXPECT_EQ(keybinds_text(), before);
}

TEST_F(Binds, NesKeysCameraAndZapper)
{
    constexpr int kA = 4;
    open("NINTENDO ENTERTAINMENT SYSTEM");
    // Opening the NES creates the file at once, unlike the N64, and its whole text must match the
    // kept default.
    EXPECT_EQ(keybinds_text(), read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "launcher_nes_keybinds_default.ini"));
    EXPECT_STREQ(m().row_labels[1].key[kA], "K");
    EXPECT_STREQ(m().row_labels[2].key[kA], "(unbound)");
    EXPECT_STREQ(m().camera_labels[0], "Keypad 8");
    EXPECT_STREQ(m().camera_labels[11], "Keypad 0");
    EXPECT_EQ(m().zapper_mouse, 1);
    EXPECT_EQ(m().zapper_crosshair, 1);

    launcher_binds_set_button(&m(), 4, kA, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[3].key[kA], "K");
    EXPECT_NE(keybinds_text().find("\n[player4]\na = K\n"), std::string::npos);
    // Player 6 has a row in the model but no place in the store, so the label stays unbound.
    launcher_binds_set_button(&m(), 6, kA, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[5].key[kA], "(unbound)") << "the store holds four players";
    launcher_binds_reset_player(&m(), 4);
    EXPECT_STREQ(m().row_labels[3].key[kA], "(unbound)");
    EXPECT_NE(keybinds_text().find("\n[player4]\na = None\n"), std::string::npos);

    // Camera keys are numbered 0 to 11, and number 3 is look_right. The call with 12 below is one
    // past the end.
    launcher_binds_set_camera(&m(), 3, SDL_SCANCODE_H);
    EXPECT_STREQ(m().camera_labels[3], "H");
    EXPECT_NE(keybinds_text().find("\nlook_right = H\n"), std::string::npos);
    launcher_binds_set_camera(&m(), 12, SDL_SCANCODE_H);
    launcher_binds_reset_camera(&m());
    EXPECT_STREQ(m().camera_labels[3], "Keypad 6");
    EXPECT_NE(keybinds_text().find("\nlook_right = Keypad 6\n"), std::string::npos);

    // The switches are passed as mouse, then crosshair, and no model is involved. They go straight
    // to the file.
    launcher_binds_set_zapper(0, 1);
    EXPECT_NE(keybinds_text().find("\nmouse = false\n"), std::string::npos);
    // Forgetting the stores before opening again makes the values come from the file and not from
    // memory.
    forget_stores();
    open("NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_EQ(m().zapper_mouse, 0) << "the file's switches";
    EXPECT_EQ(m().zapper_crosshair, 1);
}

TEST_F(Binds, HostOwnedNesBindingsLeaveTheCameraAlone)
{
    // With this flag the host owns the NES bindings, so the launcher neither creates the file nor
    // fills the camera labels, and the Zapper's switches come from the host's settings.
    info_.offers_player_binding_reset = 1;
    // A value of -1 reads as off. The crosshair setting is left alone and reads as on.
    settings_.light_gun_mouse_aim = -1;
    open("NINTENDO ENTERTAINMENT SYSTEM");
    EXPECT_EQ(m().zapper_mouse, 0);
    EXPECT_EQ(m().zapper_crosshair, 1) << "a switch never set counts as on";
    EXPECT_FALSE(fs::exists(keybinds_)) << "the host keeps the bindings";
    // Setting, resetting and refreshing the camera must each do nothing here: the label stays
    // empty and no file appears.
    launcher_binds_set_camera(&m(), 0, SDL_SCANCODE_H);
    launcher_binds_reset_camera(&m());
    launcher_binds_refresh_camera(&m());
    EXPECT_STREQ(m().camera_labels[0], "");
    EXPECT_FALSE(fs::exists(keybinds_));
}

TEST_F(Binds, GenesisKeysAndGamepadInputsGoToSettingsIni)
{
    constexpr int kA = 4, kMode = 11;
    open("SEGA GENESIS");
    EXPECT_FALSE(fs::exists(keybinds_));
    EXPECT_STREQ(m().row_labels[0].key[kA], "Z");
    EXPECT_STREQ(m().row_labels[1].key[kMode], "/");
    EXPECT_STREQ(m().row_labels[0].pad[kA], "b");
    EXPECT_STREQ(m().row_labels[2].pad[kA], "b") << "every player's gamepad defaults";
    launcher_binds_set_button(&m(), 2, kA, SDL_SCANCODE_K);
    EXPECT_STREQ(m().row_labels[1].key[kA], "K");
    // The first change writes the player's section with its defaults too: Up is 12, the scancode
    // of I, though only A was changed.
    EXPECT_NE(keybinds_text().find("[input.p2]\nkey.Up = 12\n"), std::string::npos);
    EXPECT_NE(keybinds_text().find("\nkey.A = 14\n"), std::string::npos);
    launcher_binds_set_pad_button(&m(), 1, kMode, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    EXPECT_STREQ(m().row_labels[0].pad[kMode], "lefty-");
    // An axis is stored as its SDL number and its sign: the left stick's vertical axis is 1, and
    // direction -1 gives "-".
    EXPECT_NE(keybinds_text().find("\npad.Mode = axis:1:-\n"), std::string::npos);

    const std::string before = keybinds_text();
    launcher_binds_set_button(&m(), 3, kA, SDL_SCANCODE_J);
    launcher_binds_set_button(&m(), 1, 12, SDL_SCANCODE_J);
    launcher_binds_set_pad_button(&m(), 3, kA, 1, 0, 0);
    launcher_binds_reset_player(&m(), 3);
    EXPECT_EQ(keybinds_text(), before) << "players 1 and 2 only";
    launcher_binds_reset_player(&m(), 1);
    EXPECT_STREQ(m().row_labels[0].pad[kMode], "back");
}

TEST_F(Binds, GameBoyKeysGoToRuntimePrefs)
{
    constexpr int kA = 4, kStart = 6, kSelect = 7;
    for (const char *platform : {"GAME BOY", "GAME BOY COLOR"}) {
        // The second platform must start from defaults again, so both the stores and the file left
        // by the first are cleared.
        forget_stores();
        fs::remove(keybinds_);
        open(platform);
        EXPECT_FALSE(fs::exists(keybinds_)) << platform;
        EXPECT_STREQ(m().row_labels[0].key[kA], "Z") << platform;
        EXPECT_STREQ(m().row_labels[0].second[kA], "J") << platform;
        // Return is start's default key. Giving it to select's second slot takes it away from
        // start, whose slot is written as none, so the key does not serve two buttons.
        launcher_binds_set_button_slot(&m(), 1, kSelect, 1, SDL_SCANCODE_RETURN);
        EXPECT_STREQ(m().row_labels[0].second[kSelect], "Return") << platform;
        EXPECT_STREQ(m().row_labels[0].key[kStart], "(unbound)") << "Return left start";
        EXPECT_NE(keybinds_text().find("keyboard.start.0=none\n"), std::string::npos) << platform;
        launcher_binds_set_button(&m(), 1, kA, SDL_SCANCODE_Q);
        EXPECT_STREQ(m().row_labels[0].key[kA], "Q") << platform;

        const std::string before = keybinds_text();
        launcher_binds_set_button(&m(), 2, kA, SDL_SCANCODE_K);
        launcher_binds_set_button_slot(&m(), 1, 8, 0, SDL_SCANCODE_K);
        // Code 513 is Mouse1. The PS1 takes mouse buttons, but this store refuses them.
        launcher_binds_set_button_slot(&m(), 1, kA, 1, 513);
        launcher_binds_reset_player(&m(), 2);
        EXPECT_EQ(keybinds_text(), before) << platform << ": player 1, eight buttons, keys only";
        launcher_binds_reset_player(&m(), 1);
        EXPECT_STREQ(m().row_labels[0].key[kStart], "Return") << platform;
    }
}

TEST_F(Binds, EmptyKeybindsPathsMeanEachConsolesFile)
{
    // Loading alone creates the NES file, so its change is empty. The other consoles write their
    // file at the first change, and so each sets a key.
    const struct {
        const char *platform, *file;
        void (*change)(LauncherModel *);
    } cases[] = {
        {"NINTENDO 64", "input.cfg", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_K); }},
        {"NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", [](LauncherModel *) {}},
        {"SEGA GENESIS", "settings.ini", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_K); }},
        {"GAME BOY", "runtime_prefs.ini", [](LauncherModel *m) { launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_K); }},
    };
    for (const auto &c : cases) {
        forget_stores();
        info_.platform_name = c.platform;
        start();
        launcher_binds_load(&m(), "", "");
        c.change(&m());
        EXPECT_TRUE(fs::is_regular_file(c.file)) << c.platform;
        fs::remove(c.file);
    }
}

TEST_F(Binds, AModelWithoutAProfileUsesTheGenericStore)
{
    open(kPlayStation);
    // The PS1's stores are still loaded, but without a profile the model must not use them: the
    // load falls back to the generic store and keybinds.ini in the working folder.
    m().profile = nullptr;
    launcher_binds_load(&m(), nullptr, nullptr);
    EXPECT_TRUE(fs::exists("keybinds.ini"));
    launcher_binds_set_button(&m(), 1, 4, SDL_SCANCODE_K);
    // Page row 4 is store button 0 here too, so the fallback keeps the generic page order.
    EXPECT_EQ(kestalui_keybinds_get_button(1, 0), SDL_SCANCODE_K);
    EXPECT_EQ(launcher_binds_is_snes_profile(&m()), 0);
    EXPECT_EQ(launcher_binds_is_n64_profile(nullptr), 0);
    EXPECT_EQ(launcher_binds_is_gb_profile(nullptr), 0);
    // The calls accept a null model. The setter returns without reaching the store, so the button
    // keeps K and does not become J.
    launcher_binds_refresh(nullptr);
    launcher_binds_set_button(nullptr, 1, 4, SDL_SCANCODE_J);
    EXPECT_EQ(kestalui_keybinds_get_button(1, 0), SDL_SCANCODE_K) << "no model: nothing";
}

TEST_F(Binds, ProfileTests)
{
    // At most one of the three tests holds for a console. Both Game Boy platforms count as gb, and
    // the PS1 is none of the three.
    const struct {
        const char *platform;
        int snes, n64, gb;
    } cases[] = {{kSuperNintendo, 1, 0, 0}, {"NINTENDO 64", 0, 1, 0}, {"GAME BOY", 0, 0, 1},
                 {"GAME BOY COLOR", 0, 0, 1}, {kPlayStation, 0, 0, 0}};
    for (const auto &c : cases) {
        info_.platform_name = c.platform;
        start();
        EXPECT_EQ(launcher_binds_is_snes_profile(&m()), c.snes) << c.platform;
        EXPECT_EQ(launcher_binds_is_n64_profile(&m()), c.n64) << c.platform;
        EXPECT_EQ(launcher_binds_is_gb_profile(&m()), c.gb) << c.platform;
    }
}

} // namespace
