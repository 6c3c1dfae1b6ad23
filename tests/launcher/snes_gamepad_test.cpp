// The SNES gamepad layout in config.ini: the layout in use and its labels,
// the tokens a gamepad input writes, the saved controllers (apply, save,
// rename, delete, their deadzones), the pairing of gamepad rows each
// frame, config.ini's other lines, and what only a SNES player 1 or 2 may
// change.
#include "binds_fixture.h"
#include "snes_gamepad.h"

#include <SDL.h>

#include <string>
#include <vector>

namespace {

using namespace launcher_test;

// These are page rows, the order in which the labels are shown, not the slots of a Controls line.
// Row 4 is slot 6 of that line, row 5 is slot 7, row 8 is slot 10, and rows 10 and 11 are slots 5
// and 4; kSnesUiToGamepadConfig holds the mapping.
constexpr int kRowA = 4, kRowB = 5, kRowL = 8, kRowStart = 10, kRowSelect = 11;
constexpr const char *kGuid = "03000000c82d00000090000011010000";
constexpr const char *kOtherGuid = "050000005e040000e002000030110000";
// Twelve tokens in slot order, joined by a comma and a blank just as the writer joins them, so the
// tests can compare this with the file's text.
constexpr const char *kDefaultOrder =
    "DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb";

// The launcher_binds calls count players from 1, while order, gamepad_row, row_labels and the
// settings arrays count rows from 0, so player 2 is row 1.
class SnesGamepad : public BindsTest {
protected:
    // The file is written before the game opens, so the first labels already come from it. Empty
    // text makes no file, which the tests that expect no config.ini rely on.
    LauncherModel &snes(const std::string &config = "")
    {
        if (!config.empty())
            write_text(config_, config);
        return open(kSuperNintendo);
    }

    std::vector<std::string> order(int row) const
    {
        SnesGamepadOrder tokens;
        snes_gamepad_read_config_order(row, tokens);
        return {std::begin(tokens), std::end(tokens)};
    }

    std::string config() const { return read_text(config_); }
    std::string profile(const char *key, const char *guid = kGuid) const
    {
        // The buffer starts as junk, so a lookup that left it alone would show. The return value
        // is dropped: a missing key and an empty value both read as an empty string here.
        char value[256] = "junk";
        snes_profile_get(guid, key, value, sizeof value);
        return value;
    }

    static LauncherGamepadInfo pad(uint32_t id, const char *name, const char *guid)
    {
        LauncherGamepadInfo info{};
        info.id = id;
        std::snprintf(info.name, sizeof info.name, "%s", name);
        std::snprintf(info.guid, sizeof info.guid, "%s", guid);
        return info;
    }
};

TEST_F(SnesGamepad, WithoutALayoutTheDefaultsShow)
{
    snes();
    // Page order: index 4 is "B" because page row 4 shows slot 6 of the default layout. The tokens
    // Lb and Rb show as L1 and R1.
    const char *const labels[] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                                  "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    for (int row = 0; row < 12; ++row) {
        EXPECT_STREQ(m().row_labels[0].pad[row], labels[row]) << row;
        EXPECT_STREQ(m().row_labels[1].pad[row], labels[row]) << row;
    }
    EXPECT_FALSE(fs::exists(config_)) << "reading writes nothing";
}

TEST_F(SnesGamepad, TheLayoutInUse)
{
    // Each case lists all twelve slots, so a change that spills into another slot fails too. Slots
    // past the end of a line keep their defaults: "A, B" sets slots 0 and 1 and leaves DpadLeft in
    // slot 2. An earlier Controls line has no effect at all: after "A,Y" and then "B", slot 1 is
    // DpadDown, not Y.
    const struct {
        const char *what;
        const char *config;
        int row;
        std::vector<std::string> tokens;
    } cases[] = {
        {"two tokens change two slots", "[GamepadMap]\nControls = A, B\n", 0,
         {"A", "B", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
        {"ControlsP2 in other letter case", "[gamepadmap]\n  controlsP2\t= X,Y # mine\nControls = A\n", 1,
         {"X", "Y", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
        {"empty pieces unbind", "[GamepadMap]\r\nControls = ,R2,\r\n", 0,
         {"", "R2", "", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
        {"twelve pieces at most", "[GamepadMap]\nControls = a,b,c,d,e,f,g,h,i,j,k,l,m\n", 0,
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}},
        {"the last line counts, as the writer edits it", "[GamepadMap]\nControls = A,Y\nControls = B\n", 0,
         {"B", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
        {"another section's line", "[GamepadMap2]\nControls = A\n[GamepadMap]\n# Controls = B\nControlsX = C\n", 0,
         {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"}},
        {"a token is cut to 47 characters",
         "[GamepadMap]\nControls = abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz\n", 0,
         {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstu", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
          "B", "A", "Y", "X", "Lb", "Rb"}},
    };
    for (const auto &c : cases) {
        forget_stores();
        snes(c.config);
        EXPECT_EQ(order(c.row), c.tokens) << c.what;
    }
    // Only player 2 has a line here, so player 1 must still show the default label.
    snes("[GamepadMap]\nControlsP2 = Lb, Rb\n");
    EXPECT_STREQ(m().row_labels[1].pad[0], "L1") << "the labels follow the layout";
    EXPECT_STREQ(m().row_labels[1].pad[1], "R1");
    EXPECT_STREQ(m().row_labels[0].pad[0], "D-Pad Up");
}

TEST_F(SnesGamepad, AGamepadInputWritesItsToken)
{
    snes();
    // Slot 6 is B by default, so only the detour through A proves that the second call writes.
    // SDL_CONTROLLER_BUTTON_A is 0: index 0 with type 1 is a real button and must not be taken for
    // an empty binding.
    launcher_binds_set_pad_button(&m(), 1, kRowA, 1, SDL_CONTROLLER_BUTTON_A, 0);
    EXPECT_EQ(order(0)[6], "A");
    launcher_binds_set_pad_button(&m(), 1, kRowA, 1, SDL_CONTROLLER_BUTTON_B, 0);
    // One edit writes all twelve slots and creates the section, but adds no line for the player
    // who was not edited.
    EXPECT_EQ(config(), std::string("[GamepadMap]\nControls = ") + kDefaultOrder + "\n")
        << "page row 4 and SDL button 1 put B into slot 6";
    EXPECT_STREQ(m().row_labels[0].pad[kRowA], "B");

    // Type 1 is a button, type 2 an axis, and type 0 clears the row. For a trigger, directions 1
    // and 0 both count as a pull.
    const struct {
        int row, type, index, direction;
        const char *token, *label;
    } cases[] = {
        {kRowB, 1, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0, "Rb", "R1"},
        {kRowL, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, "L2", "L2"},
        {kRowL, 2, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0, "R2", "R2"},
        {kRowStart, 1, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0, "DpadRight", "D-Pad Right"},
        {kRowSelect, 0, 0, 0, "", "(unbound)"},
    };
    // Both kRowL cases write slot 10, so the R2 of the second replaces the L2 of the first in the
    // line checked below.
    for (const auto &c : cases) {
        launcher_binds_set_pad_button(&m(), 2, c.row, c.type, c.index, c.direction);
        EXPECT_EQ(order(1)[kSnesUiToGamepadConfig[c.row]], c.token) << c.token;
        EXPECT_STREQ(m().row_labels[1].pad[c.row], c.label) << c.token;
    }
    // The cleared row leaves slot 4 as nothing between two commas, which keeps the later slots in
    // their places. The newline in front makes the match begin at the start of a line.
    EXPECT_NE(config().find("\nControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, , DpadRight, B, Rb, Y, X, R2, Rb\n"),
              std::string::npos)
        << config();

    const std::string before = config();
    // Inputs that must be refused whole, with the file unchanged to the byte. Button 15 is one
    // past SDL_CONTROLLER_BUTTON_DPAD_RIGHT, which is 14, and row 12 is one past the last row, 11.
    const struct {
        const char *what;
        int player, row, type, index, direction;
    } nothing[] = {
        {"a negative trigger", 1, kRowL, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1},
        {"a stick", 1, kRowL, 2, SDL_CONTROLLER_AXIS_LEFTX, 1},
        {"a button above 14", 1, kRowL, 1, 15, 0},
        {"a negative button", 1, kRowL, 1, -1, 0},
        {"another type", 1, kRowL, 3, 0, 0},
        {"a 13th row", 1, 12, 1, 0, 0},
        {"player 3", 3, kRowL, 1, 0, 0},
    };
    for (const auto &n : nothing) {
        launcher_binds_set_pad_button(&m(), n.player, n.row, n.type, n.index, n.direction);
        EXPECT_EQ(config(), before) << n.what;
    }
    EXPECT_STREQ(m().row_labels[0].pad[kRowL], "L1");
}

TEST_F(SnesGamepad, ConfigIniKeepsItsOtherLines)
{
    // The input ends its lines with CR LF and the expected text with LF alone: the writer converts
    // the whole file, not just the line it edits. The Controls line is replaced where it stood,
    // and the blank line before the next section stays.
    const std::string foreign = "; the host's settings\r\n[Video]\r\nScale = 3\r\n\r\n[GamepadMap]\r\n"
                                "EnableGamepad1 = true\r\nControls = A\r\n\r\n[Controller.x]\r\nName = Pad\r\n";
    snes(foreign);
    launcher_binds_set_pad_button(&m(), 1, 0, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    EXPECT_EQ(config(), "; the host's settings\n[Video]\nScale = 3\n\n[GamepadMap]\nEnableGamepad1 = true\n"
                        "Controls = Y, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n\n"
                        "[Controller.x]\nName = Pad\n");
    launcher_binds_reset_player(&m(), 1);
    EXPECT_NE(config().find(std::string("\nControls = ") + kDefaultOrder + "\n\n[Controller.x]"), std::string::npos)
        << "a reset writes the default layout";
    EXPECT_STREQ(m().row_labels[0].pad[0], "D-Pad Up");
    EXPECT_NE(read_text("keybinds.ini").find("[player1]"), std::string::npos) << "after the keyboard's reset";
}

// The steps build on each other: what is applied, saved or renamed is the starting point of the
// next check, so their order matters.
TEST_F(SnesGamepad, SavedControllers)
{
    snes("[Controller." + std::string(kGuid) + "]\nControls = A, B\nDeadzone = 30\nName = My Pad\n"
         "[controller." + std::string(kOtherGuid) + "]\n; Name = Commented\nNAME = First\n  name =  Spaced Pad  \n");
    gamepad_row(0, kGuid);
    gamepad_row(1, kOtherGuid);
    EXPECT_EQ(profile("Controls"), "A, B");
    EXPECT_EQ(profile("Name", kOtherGuid), "Spaced Pad") << "letter case, comments, blanks; the last line counts";
    EXPECT_EQ(profile("Deadzone", kOtherGuid), "");
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 2), 1);
    // Room for three characters and the terminator, so "My Pad" is cut to "My " and the call still
    // reports success. An empty GUID returns 0 and must also clear the buffer.
    char small[4] = "x";
    EXPECT_EQ(snes_profile_get(kGuid, "Name", small, sizeof small), 1);
    EXPECT_STREQ(small, "My ");
    EXPECT_EQ(snes_profile_get("", "Name", small, sizeof small), 0);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(snes_profile_get(kGuid, nullptr, small, sizeof small), 0);

    // Applying copies the saved values to the layout in config.ini, the row's deadzone and name,
    // and its labels; each is checked.
    launcher_binds_apply_snes_pad_profile(&m(), 1);
    EXPECT_EQ(order(0)[1], "B") << "the saved layout is in use";
    EXPECT_EQ(s().deadzone_pct[0], 30);
    EXPECT_STREQ(m().gamepad_name[0], "My Pad");
    EXPECT_STREQ(m().row_labels[0].pad[0], "A");

    // 140 is out of range and must be saved as 100. Player 2's profile was never applied, so the
    // layout saved is the default one, and the row's own name replaces the saved "Spaced Pad".
    s().deadzone_pct[1] = 140;
    launcher_binds_save_snes_gamepad(&m(), 2);
    EXPECT_EQ(profile("Controls", kOtherGuid), kDefaultOrder);
    EXPECT_EQ(profile("Deadzone", kOtherGuid), "100");
    EXPECT_EQ(profile("Name", kOtherGuid), "Gamepad") << "the row's name, as it is";
    EXPECT_EQ(profile("NameCustom", kOtherGuid), "") << "not touched";

    launcher_binds_rename_snes_gamepad(&m(), 2, "Couch Pad");
    EXPECT_STREQ(m().gamepad_name[1], "Couch Pad");
    EXPECT_EQ(profile("Name", kOtherGuid), "Couch Pad");
    EXPECT_EQ(profile("NameCustom", kOtherGuid), "1");
    launcher_binds_rename_snes_gamepad(&m(), 2, "");
    EXPECT_STREQ(m().gamepad_name[1], "Couch Pad") << "an empty name changes nothing";

    launcher_binds_delete_snes_gamepad(&m(), 1);
    // A delete keeps the section and empties its values, so a profile's existence must follow from
    // the values and not from the header.
    const std::string text = config();
    EXPECT_NE(text.find(std::string("[Controller.") + kGuid + "]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 0);
    EXPECT_STREQ(m().gamepad_name[0], "My Pad") << "the rows stay";
    // 55 is neither the old saved value nor the default, so a 10 can only come from the apply. The
    // emptied Controls value must not be read as a layout, or it would unbind slot 0 and change
    // the file.
    s().deadzone_pct[0] = 55;
    launcher_binds_apply_snes_pad_profile(&m(), 1);
    EXPECT_EQ(s().deadzone_pct[0], 10) << "applied after a delete: the deadzone is 10";
    EXPECT_EQ(config(), text) << "and nothing else changes";
}

TEST_F(SnesGamepad, SavedDeadzones)
{
    // The leading number is used and limited to 0 through 100: "7 steps" gives 7 and "-5" gives 0.
    // Text with no number gives 10, and a number too large for 32 bits must end at 100 instead of
    // wrapping.
    const struct {
        const char *saved;
        int deadzone;
    } cases[] = {{"150", 100}, {"-5", 0}, {"42", 42}, {"7 steps", 7}, {"none", 10}, {"", 10}, {"99999999999999", 100}};
    for (const auto &c : cases) {
        forget_stores();
        snes(std::string("[Controller.") + kGuid + "]\nDeadzone = " + c.saved + "\n");
        gamepad_row(0, kGuid);
        launcher_binds_apply_snes_pad_profile(&m(), 1);
        EXPECT_EQ(s().deadzone_pct[0], c.deadzone) << c.saved;
    }
}

TEST_F(SnesGamepad, GamepadRowsArePairedEachFrame)
{
    snes(std::string("[Controller.") + kOtherGuid + "]\nControls = X\nName = Saved Name\nDeadzone = 25\n");
    gamepad_row(0, nullptr);
    gamepad_row(1, nullptr);
    // The pad without a GUID comes first and must be passed over, since rows hold a gamepad by
    // GUID. Player 1 then gets id 8 and player 2 id 9.
    const LauncherGamepadInfo pads[] = {pad(7, "No GUID", ""), pad(8, "Left Pad", kGuid),
                                        pad(9, "Right Pad", kOtherGuid)};
    launcher_binds_hydrate_snes_pad_names(&m(), pads, 3);
    EXPECT_STREQ(s().gamepad_guid[0], kGuid);
    EXPECT_STREQ(m().gamepad_name[0], "Left Pad");
    EXPECT_EQ(m().gamepad_index[0], 8);
    EXPECT_STREQ(s().gamepad_guid[1], kOtherGuid) << "player 2 takes one player 1 does not hold";
    EXPECT_STREQ(m().gamepad_name[1], "Saved Name");
    EXPECT_EQ(s().deadzone_pct[1], 25) << "and its saved profile";
    EXPECT_EQ(order(1)[0], "X");
    EXPECT_EQ(m().gamepad_index[1], 9);

    // A count of 1 offers only the pad without a GUID, so both held gamepads are missing from this
    // frame.
    launcher_binds_hydrate_snes_pad_names(&m(), pads, 1);
    EXPECT_EQ(m().gamepad_index[0], 8) << "a gamepad not connected keeps its row";
    // With the instance cleared, the row must find its gamepad again by GUID, under the new id 12.
    // It has no saved name, so the connected name is taken.
    launcher_model_set_gamepad_instance(&m(), 0, 0);
    const LauncherGamepadInfo moved[] = {pad(12, "Renamed Pad", kGuid)};
    launcher_binds_hydrate_snes_pad_names(&m(), moved, 1);
    EXPECT_EQ(m().gamepad_index[0], 12);
    EXPECT_STREQ(m().gamepad_name[0], "Renamed Pad");
    // Spoiling the name first shows that the call with no list really writes the saved one back.
    lm_copy(m().gamepad_name[1], "Changed");
    launcher_binds_hydrate_snes_pad_names(&m(), nullptr, 0);
    EXPECT_STREQ(m().gamepad_name[1], "Saved Name") << "without a list only the saved names";
    EXPECT_STREQ(m().gamepad_name[0], "Renamed Pad");

    forget_stores();
    snes();
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    gamepad_row(1, nullptr);
    // Only the Left Pad is offered; the keyboard row must leave it for player 2.
    launcher_binds_hydrate_snes_pad_names(&m(), pads + 1, 1);
    EXPECT_STREQ(s().gamepad_guid[0], "") << "a keyboard row takes none";
    EXPECT_STREQ(s().gamepad_guid[1], kGuid);
}

TEST_F(SnesGamepad, TokensAndLabels)
{
    // Letter case is ignored, but the whole token must match: "Lbx" and "Start " with its blank
    // are shown as they are. The last token has 36 characters and is cut to 31, which leaves room
    // for the terminator in LM_LABEL.
    const struct {
        const char *token, *label;
    } cases[] = {
        {"", "(unbound)"},        {"DpadUp", "D-Pad Up"},  {"dpaddown", "D-Pad Down"}, {"DPADLEFT", "D-Pad Left"},
        {"DpadRight", "D-Pad Right"}, {"back", "Back"},   {"Guide", "Guide"},         {"START", "Start"},
        {"L1", "L1"},             {"lb", "L1"},            {"R1", "R1"},               {"RB", "R1"},
        {"l2", "L2"},             {"R2", "R2"},            {"L3", "L3"},               {"r3", "R3"},
        {"A", "A"},               {"Lbx", "Lbx"},          {"Start ", "Start "},
        {"abcdefghijklmnopqrstuvwxyzabcdefghij", "abcdefghijklmnopqrstuvwxyzabcde"},
    };
    for (const auto &c : cases) {
        char label[LM_LABEL] = "junk";
        snes_gamepad_label(c.token, label);
        EXPECT_STREQ(label, c.label) << c.token;
    }
    char label[LM_LABEL];
    snes_gamepad_label(nullptr, label);
    EXPECT_STREQ(label, "(unbound)");
}

TEST_F(SnesGamepad, OnlyASnesGameAndItsTwoPlayers)
{
    open(kPlayStation);
    // The row has a GUID, so the calls below can only be refused because of the console.
    gamepad_row(0, kGuid);
    launcher_binds_save_snes_gamepad(&m(), 1);
    launcher_binds_rename_snes_gamepad(&m(), 1, "Name");
    launcher_binds_delete_snes_gamepad(&m(), 1);
    launcher_binds_apply_snes_pad_profile(&m(), 1);
    const LauncherGamepadInfo pads[] = {pad(3, "Pad", kGuid)};
    launcher_binds_hydrate_snes_pad_names(&m(), pads, 1);
    EXPECT_FALSE(fs::exists(config_)) << "the PS1";
    EXPECT_EQ(launcher_binds_snes_profile_exists(&m(), 1), 0);

    forget_stores();
    snes();
    // Row 2 gets a GUID too, so player 3 is refused for the number alone. Player 0 tests the other
    // end of the range.
    gamepad_row(2, kGuid);
    launcher_binds_save_snes_gamepad(&m(), 3);
    launcher_binds_rename_snes_gamepad(&m(), 3, "Name");
    launcher_binds_delete_snes_gamepad(&m(), 0);
    launcher_binds_save_snes_gamepad(&m(), 1) /* a keyboard row, no GUID */;
    launcher_binds_reset_player(&m(), 3);
    launcher_binds_hydrate_snes_pad_names(nullptr, pads, 1);
    EXPECT_FALSE(fs::exists(config_));
    EXPECT_EQ(launcher_binds_snes_profile_exists(nullptr, 1), 0);
}

} // namespace
