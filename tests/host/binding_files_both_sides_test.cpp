// keybinds.ini and input.ini from both sides: what the launcher's stores
// write, the game reads to the same bindings; the files the game writes
// when they are missing, the stores load without rewriting them; and where
// the two readers differ on purpose, each side is checked.
#include "input_fixture.h"

#include "pad_front_ends.h"
#include "psx_binds.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using input_test::InputTest;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// The store calls and the lookup in controller_maps_by_guid share this text, so a device section
// the launcher writes can be found again on the game's side.
constexpr const char *kGuid = "030000005e0400008e02000010010000";

// The launcher's index of a row of the game's records.
int button_of_row(int row)
{
    // The table maps a launcher index to a game row, so the way back is a search. The tests
    // address inputs by row or key name and translate here, because the two sides number them
    // differently.
    for (int i = 0; i < KUI_PSX_INPUTS; ++i)
        if (kPsxButtonRow[i] == row)
            return i;
    // A row missing from the table gives -1, which is not a valid launcher index.
    return -1;
}

// Runs the launcher's stores and the game's readers in one process over the same two files. Both
// sides hold state outside the fixture, so it is cleared before and after a test; otherwise
// bindings set by one test could show up in the next.
class BothSides : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        kui_psx_binds_forget();
        kui_pad_binds_forget_all();
    }
    void TearDown() override
    {
        // The stores are dropped before the base class tears down, the reverse of the order in
        // SetUp.
        kui_psx_binds_forget();
        kui_pad_binds_forget_all();
        InputTest::TearDown();
    }

    std::string store_label(const char *guid, int button)
    {
        // The label is written to a local buffer and returned as a string, so the caller holds its
        // own copy. An empty guid asks for the general mapping, a device's guid for its own.
        char out[KUI_PAD_SOURCE];
        kui_psx_pad_binds_label(input_.c_str(), guid, button, out, sizeof out);
        return out;
    }

    // The game's keybinds.ini and input.ini of the folder.
    void game_loads() { load_input_config_in(dir_.path()); }

    // Must stay declared before the two paths: members are initialised in declaration order, and
    // both paths are built from this folder.
    ScratchDir dir_;
    const fs::path keybinds_ = dir_ / "keybinds.ini";
    const fs::path input_ = dir_ / "input.ini";
};

TEST_F(BothSides, TheKeyboardStoresFileReadsBackInTheGame)
{
    const char *file = keybinds_.c_str();
    kui_psx_binds_init(file);
    const int cross = button_of_row(bindfile_pad_input("cross"));
    const int r2 = button_of_row(bindfile_pad_input("r2"));
    // Players count from 0 in the store and from 1 in the game, so index 0 here is [player1] in
    // the file and player 1 in the getters below.
    kui_psx_binds_set(file, 0, cross, SDL_SCANCODE_K);
    // Slot 1 is the second binding of an input. Code 513 is the left mouse button, written as
    // Mouse1, so this line covers a non-keyboard code as well.
    kui_psx_binds_set_slot(file, 0, cross, 1, 513);
    kui_psx_binds_set(file, 2, r2, SDL_SCANCODE_KP_PLUS);
    kui_psx_binds_set_slot(file, 4, button_of_row(bindfile_pad_input("rs_left")), 1, SDL_SCANCODE_F12);
    // Code 0 unbinds. The game must read it back as no key, not fall back to its default for
    // select.
    kui_psx_binds_set(file, 1, button_of_row(bindfile_pad_input("select")), 0);
    game_loads();
    // Compares the whole grid, so inputs left at their defaults have to agree too, as well as the
    // five changes made above.
    for (int player = 1; player <= PSX_KEYBIND_PLAYERS; ++player)
        for (int row = 0; row < PSX_KEYBIND_ROWS; ++row) {
            const int button = button_of_row(row);
            EXPECT_EQ(psx_keybinds_get_button(player, row), kui_psx_binds_get(file, player - 1, button))
                << player << " " << psx_keybinds_button_name(row);
            EXPECT_EQ(psx_keybinds_get_button_alt(player, row), kui_psx_binds_get_slot(file, player - 1, button, 1))
                << player << " " << psx_keybinds_button_name(row);
        }
    // Row 4 is cross. Fixed values are checked besides the comparison, which would also pass if
    // both sides agreed on a wrong code.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_K);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
}

TEST_F(BothSides, TheGamesDefaultKeybindsLoadInTheStoreUnchanged)
{
    // With no keybinds.ini in the folder, this call writes the default one. Its text is taken
    // before the store opens the file, so a rewrite by the store would show as a difference.
    ASSERT_NE(psx_keybinds_init(dir_.path().c_str()), 0);
    const std::string written = read_text(keybinds_);
    ASSERT_FALSE(written.empty());
    kui_psx_binds_init(keybinds_.c_str());
    EXPECT_EQ(read_text(keybinds_), written) << "not taken for another console's file";
    for (int player = 1; player <= PSX_KEYBIND_PLAYERS; ++player)
        for (int row = 0; row < PSX_KEYBIND_ROWS; ++row)
            EXPECT_EQ(kui_psx_binds_get(keybinds_.c_str(), player - 1, button_of_row(row)),
                      psx_keybinds_get_button(player, row))
                << psx_keybinds_button_name(row);
}

// The launcher unbinds a name that names no key; the game reports it and
// keeps the default. A file with no PS1-only input is another console's to
// the launcher, which replaces it; the game reads what it holds.
TEST_F(BothSides, KeybindsDifferencesOnPurpose)
{
    // The cross entry marks the file as a PS1 one for the launcher, so the bad key name is handled
    // on its own and the file is not replaced.
    write_text(keybinds_, "[player1]\ncross = Blorp\nup = W\n");
    // The game reports the bad name on stderr while loading, so the capture has to start before
    // the load.
    testing::internal::CaptureStderr();
    game_loads();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cross = Blorp names no key"), std::string::npos);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), SDL_SCANCODE_X);
    EXPECT_EQ(psx_keybinds_get_button(1, 0), SDL_SCANCODE_W);
    kui_psx_binds_init(keybinds_.c_str());
    // The same line gives two results: the game kept X for cross, the launcher has 0, unbound.
    EXPECT_EQ(kui_psx_binds_get(keybinds_.c_str(), 0, button_of_row(4)), 0);

    // Neither up nor start is particular to the PS1, so the launcher takes this file for another
    // console's. The game runs first, while the file still says W.
    write_text(keybinds_, "[player1]\nup = W\nstart = Space\n");
    game_loads();
    EXPECT_EQ(psx_keybinds_get_button(1, 0), SDL_SCANCODE_W);
    kui_psx_binds_init(keybinds_.c_str());
    EXPECT_EQ(kui_psx_binds_get(keybinds_.c_str(), 0, 0), SDL_SCANCODE_UP);
    // Drops the W loaded above, so that the value checked next comes from a fresh load of the file
    // the launcher has just written.
    input_test::reset_input_state();
    game_loads();
    EXPECT_EQ(psx_keybinds_get_button(1, 0), SDL_SCANCODE_UP) << "the replaced file";
}

TEST_F(BothSides, TheGamepadStoresFileReadsBackInTheGame)
{
    write_text(input_, "[controller]\ndeadzone = 5000\n[mapping]\nls_up = lefty-\n");
    const char *file = input_.c_str();
    kui_psx_pad_binds_init(file);
    const int cross = button_of_row(bindfile_pad_input("cross"));
    // The last argument is the direction of an axis, unused for a button. Direction 1 on the left
    // trigger is expected back as kSourceAxisPositive.
    kui_psx_pad_binds_set(file, kGuid, cross, KUI_PAD_KIND_BUTTON, SDL_CONTROLLER_BUTTON_Y, 0);
    kui_psx_pad_binds_set(file, kGuid, button_of_row(bindfile_pad_input("l2")), KUI_PAD_KIND_AXIS,
                          SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1);
    kui_psx_pad_binds_set(file, kGuid, button_of_row(bindfile_pad_input("up")), 0, 0, 0);
    // The profile name contains ; and #, which begin a comment for the game's reader. The device's
    // mappings must still be read correctly with such a name in the file.
    kui_psx_pad_binds_save_profile(file, kGuid, "My Pad; #1", 1, 55);
    game_loads();
    EXPECT_EQ(controller_deadzone, 5000) << "the game's own section survives the store";
    // Has to be an ASSERT: at() below throws when the device has no entry.
    ASSERT_EQ(controller_maps_by_guid.count(kGuid), 1u);
    const ControllerMap &device = controller_maps_by_guid.at(kGuid);
    for (int row = 0; row < kPadInputCount; ++row) {
        const int button = button_of_row(row);
        const std::string general = store_label("", button);
        EXPECT_EQ(controller_map[row].sources, parse_source_list(general)) << controller_map[row].name;
        char profile[KUI_PAD_SOURCE] = "";
        kui_pad_binds_label(&kPsxPadSpec, file, kGuid, button, profile, sizeof profile);
        // Row 0 is up, unbound for this device above. The game must hold an empty source list
        // there, so comparing with the label would be wrong for this row.
        const bool unbound = row == 0; // the label of an unbound entry shows the general one
        EXPECT_EQ(device[row].sources, unbound ? std::vector<ControllerSource>{} : parse_source_list(profile))
            << device[row].name;
    }
    EXPECT_EQ(device[4].sources, (std::vector<ControllerSource>{{kSourceButton, SDL_CONTROLLER_BUTTON_Y}}));
    EXPECT_EQ(device[10].sources,
              (std::vector<ControllerSource>{{kSourceAxisPositive, SDL_CONTROLLER_AXIS_TRIGGERLEFT}}));
}

TEST_F(BothSides, TheGamesDefaultInputIniLoadsInTheStoreUnchanged)
{
    // The folder has no input.ini yet, so this load creates it with the default text.
    game_loads();
    const std::string written = read_text(input_);
    ASSERT_EQ(written, input_ini_default_text());
    kui_psx_pad_binds_init(input_.c_str());
    EXPECT_EQ(read_text(input_), written);
    for (int row = 0; row < kPadInputCount; ++row)
        EXPECT_EQ(parse_source_list(store_label("", button_of_row(row))), controller_map[row].sources)
            << controller_map[row].name;
}

// The game reads every source of a list; the store keeps the first and
// writes it back alone. Both cut a comment after a value.
TEST_F(BothSides, InputIniDifferencesOnPurpose)
{
    write_text(input_, "[mapping]\nls_up = lefty-\ncross = b, x ; was a\n");
    game_loads();
    // "b, x" gives the game two sources, buttons 1 and 2, and "; was a" is dropped.
    EXPECT_EQ(controller_map[4].sources,
              (std::vector<ControllerSource>{{kSourceButton, 1}, {kSourceButton, 2}}));
    EXPECT_EQ(store_label("", button_of_row(4)), "b");
    // Remembering a pad makes the store write the file, which is the moment the second source is
    // lost: the list "b, x" becomes "b".
    kui_psx_pad_binds_remember(input_.c_str(), kGuid, "Pad", -1);
    EXPECT_NE(read_text(input_).find("\ncross     = b\n"), std::string::npos) << read_text(input_);
    game_loads();
    EXPECT_EQ(controller_map[4].sources, (std::vector<ControllerSource>{{kSourceButton, 1}}));
}

} // namespace
