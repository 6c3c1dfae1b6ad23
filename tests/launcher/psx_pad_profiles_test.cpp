// Gamepad rows and remembered gamepads: which connected or remembered
// gamepad a row gets, the names it shows, Save Profile, Rename and Delete,
// and the profiles completed when the game starts.
#include "binds_fixture.h"
#include "pad_front_ends.h"
#include "psx_pad_profiles.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace {

using namespace launcher_test;

// The two GUIDs differ in their last eight characters, the part a fallback name shows, so a row
// named after A ends in 00000001 and one named after B in 00000002.
constexpr const char *kGuidA = "03000000aaaaaaaa0000000000000001";
constexpr const char *kGuidB = "03000000bbbbbbbb0000000000000002";
constexpr int kCross = 6;

// Builds a connected gamepad as the launcher would report it. The struct starts zeroed and
// snprintf cuts and terminates, so an overlong name or GUID is shortened and cannot run past its
// field.
LauncherGamepadInfo pad(uint32_t id, const char *name, const char *guid)
{
    LauncherGamepadInfo info{};
    info.id = id;
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::snprintf(info.guid, sizeof info.guid, "%s", guid);
    return info;
}

class PadProfiles : public BindsTest {
protected:
    // Player count and multitap are written before open() is called. More than two players turn
    // multitap on: open_ps1(4) gives 1, the default of two gives 0.
    LauncherModel &open_ps1(int players = 2)
    {
        info_.player_count = players;
        settings_.multitap = players > 2 ? 1 : 0;
        return open(kPlayStation);
    }

    std::string input() const { return input_.string(); }
    // Asks the file and not the model, so a test can tell what was stored from what a row shows.
    // The buffer starts empty, so a lookup that writes nothing comes back as "".
    std::string remembered_name(const char *guid) const
    {
        char name[64] = {};
        kui_psx_pad_binds_name(input().c_str(), guid, name, sizeof name);
        return name;
    }
    int remembered_deadzone(const char *guid) const { return kui_psx_pad_binds_deadzone(input().c_str(), guid); }
    // Writes to the file directly, past the model, as if the gamepad were known from before.
    void remember(const char *guid, const char *name) { kui_psx_pad_binds_remember(input().c_str(), guid, name, 40); }
    void sync(const LauncherGamepadInfo *pads, int count) { launcher_binds_sync_psx_pad_sources(&m(), pads, count); }
    const char *guid(int row) const { return model_->settings.gamepad_guid[row]; }
    const char *name(int row) const { return model_->gamepad_name[row]; }
    // The tests read 0 as "not connected", which is why the pads they build have ids other than 0.
    int instance(int row) const { return model_->gamepad_index[row]; }
};

TEST_F(PadProfiles, FallbackNames)
{
    // Up to seven characters of a GUID are shown whole. From eight on, an ellipsis stands before
    // the last eight, even for "abcdefgh", where nothing is left out.
    const struct {
        const char *guid;
        const char *name;
    } cases[] = {
        {"", "Controller"},
        {nullptr, "Controller"},
        {"abcdefg", "Controller abcdefg"},
        {"abcdefgh", "Controller \u2026abcdefgh"},
        {"030000005e0400008e02000010010000", "Controller \u202610010000"},
    };
    for (const auto &c : cases) {
        // The buffer holds junk beforehand, so a call that wrote nothing for a null or empty GUID
        // would show up.
        char name[64] = "junk";
        launcher_binds_pad_fallback_name(c.guid, name, sizeof name);
        EXPECT_STREQ(name, c.name) << (c.guid ? c.guid : "null");
    }
    // Eight bytes hold seven characters and the terminator, so "Controller abc" is cut to
    // "Control".
    char small[8];
    launcher_binds_pad_fallback_name("abc", small, sizeof small);
    EXPECT_STREQ(small, "Control");
}

TEST_F(PadProfiles, TwoGamepadRowsShareTheOnlyGamepad)
{
    open_ps1();
    gamepad_row(0, nullptr);
    gamepad_row(1, nullptr);
    const LauncherGamepadInfo pads[] = {pad(7, "Pad A", kGuidA)};
    sync(pads, 1);
    EXPECT_STREQ(guid(0), kGuidA);
    EXPECT_STREQ(guid(1), kGuidA) << "every gamepad is held: the first";
    EXPECT_EQ(instance(0), 7);
    EXPECT_EQ(instance(1), 7);
    EXPECT_STREQ(name(1), "Pad A");
    // Row 0 asks about the other rows: row 1 holds A, no row holds B, and an empty GUID counts as
    // held by none.
    EXPECT_EQ(launcher_binds_psx_guid_claimed_by_other(&m(), 0, kGuidA), 1);
    EXPECT_EQ(launcher_binds_psx_guid_claimed_by_other(&m(), 0, kGuidB), 0);
    EXPECT_EQ(launcher_binds_psx_guid_claimed_by_other(&m(), 0, ""), 0);
}

TEST_F(PadProfiles, ARowTakesTheFirstGamepadNoOtherRowHolds)
{
    open_ps1();
    gamepad_row(0, kGuidA);
    gamepad_row(1, nullptr);
    // The two gamepads to pass over come first. Row 1 reaches id 5 only by skipping id 3, which
    // row 0 holds, and id 4, which has no GUID to store.
    const LauncherGamepadInfo pads[] = {pad(3, "Pad A", kGuidA), pad(4, "Nameless", ""), pad(5, "Pad B", kGuidB)};
    sync(pads, 3);
    EXPECT_STREQ(guid(1), kGuidB) << "held and GUID-less gamepads are passed over";
    EXPECT_EQ(instance(1), 5);
    EXPECT_EQ(instance(0), 3);
    EXPECT_STREQ(name(0), "Pad A") << "the device's name";
    EXPECT_EQ(remembered_name(kGuidA), "Pad A") << "and remembered";

    // The game was opened for two players, so row 2 is not visible. Otherwise it would share the
    // first gamepad, as rows do when all are held.
    gamepad_row(2, nullptr);
    sync(pads, 3);
    EXPECT_STREQ(guid(2), "") << "rows beyond the visible players are left alone";
}

TEST_F(PadProfiles, ADeviceNameIsRememberedOnce)
{
    open_ps1();
    gamepad_row(0, kGuidA);
    const LauncherGamepadInfo pads[] = {pad(3, "Pad \xC3", kGuidA)}; // cut inside a character
    sync(pads, 1);
    // The lone lead byte is dropped but the blank before it stays, so the row shows "Pad " while
    // the file holds "Pad".
    EXPECT_STREQ(name(0), "Pad ");
    EXPECT_EQ(remembered_name(kGuidA), "Pad") << "remembered as the file holds it, without the blank at its end";
    // With the file gone, a write would create it again, so its absence after two more syncs shows
    // that nothing was written.
    fs::remove(input_);
    sync(pads, 1);
    sync(pads, 1);
    EXPECT_FALSE(fs::exists(input_)) << "an unchanged name is not written again";
}

TEST_F(PadProfiles, WithNoGamepadConnectedARememberedOneIsOffered)
{
    open_ps1();
    remember(kGuidA, "Old Pad");
    // "Gamepad" counts as no real name, so a row given B shows the fallback built from its GUID.
    remember(kGuidB, "Gamepad");
    gamepad_row(0, kGuidA);
    gamepad_row(1, nullptr);
    sync(nullptr, 0);
    EXPECT_STREQ(guid(1), kGuidB) << "the first remembered one no other row holds";
    EXPECT_EQ(instance(1), 0);
    EXPECT_STREQ(name(1), "Controller \u202600000002") << "no meaningful name: the fallback";
    EXPECT_STREQ(name(0), "Old Pad");
    EXPECT_EQ(instance(0), 0);

    const LauncherGamepadInfo pads[] = {pad(9, "Pad A", kGuidA)};
    sync(pads, 1);
    EXPECT_EQ(instance(0), 9) << "plugged in again";
    // The array still contains A, but the count of 0 decides: nothing is connected.
    sync(pads, 0);
    EXPECT_EQ(instance(0), 0) << "unplugged: the GUID and name stay";
    EXPECT_STREQ(guid(0), kGuidA);
    EXPECT_STREQ(name(0), "Pad A");
}

TEST_F(PadProfiles, AUserNameSurvivesTheDeviceName)
{
    open_ps1();
    gamepad_row(0, kGuidA);
    // The launcher's calls number players from 1 while the rows count from 0, so player 1 is row
    // 0.
    launcher_binds_rename_psx_gamepad(&m(), 1, "My Pad");
    EXPECT_STREQ(name(0), "My Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    // Sync and launch preparation both bring in device names, so both are tried against a name the
    // user chose.
    const LauncherGamepadInfo pads[] = {pad(2, "Device Name", kGuidA)};
    sync(pads, 1);
    EXPECT_STREQ(name(0), "My Pad");
    launcher_binds_prepare_psx_launch(&m(), pads, 1);
    EXPECT_STREQ(name(0), "My Pad");
    EXPECT_EQ(remembered_name(kGuidA), "My Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);

    launcher_binds_rename_psx_gamepad(&m(), 1, "");
    launcher_binds_rename_psx_gamepad(&m(), 1, nullptr);
    EXPECT_STREQ(name(0), "My Pad") << "an empty name changes nothing";
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(nullptr), 0);
}

TEST_F(PadProfiles, DeletingAProfileTurnsItsRowsToTheKeyboard)
{
    open_ps1(4);
    gamepad_row(0, kGuidA);
    gamepad_row(1, kGuidA);
    gamepad_row(2, kGuidB);
    gamepad_row(3, kGuidA);
    remember(kGuidA, "Pad A");
    // Player 2 is row 1, but deletion goes by GUID: rows 0 and 3 share A and are turned to the
    // keyboard (source 1) as well. Row 2 holds B and stays a gamepad row (source 2).
    launcher_binds_delete_psx_gamepad(&m(), 2);
    for (int row : {0, 1, 3}) {
        EXPECT_EQ(s().input_source[row], 1) << row;
        EXPECT_STREQ(guid(row), "") << row;
    }
    EXPECT_EQ(s().input_source[2], 2);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    EXPECT_EQ(input_text().find(kGuidA), std::string::npos);
}

TEST_F(PadProfiles, SaveProfileKeepsTheDeadzoneInRange)
{
    open_ps1();
    gamepad_row(1, kGuidA, "Pad A");
    // The model may hold a deadzone outside 0 to 100; the limit is applied on saving, so 130 is
    // stored as 100 and -5 as 0.
    s().deadzone_pct[1] = 130;
    launcher_binds_save_psx_gamepad(&m(), 2);
    EXPECT_EQ(remembered_deadzone(kGuidA), 100);
    EXPECT_EQ(remembered_name(kGuidA), "Pad A");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 0);
    s().deadzone_pct[1] = -5;
    // Setting the row again without a name makes the next save replace the stored "Pad A" with the
    // fallback.
    gamepad_row(1, kGuidA);
    launcher_binds_save_psx_gamepad(&m(), 2);
    EXPECT_EQ(remembered_deadzone(kGuidA), 0);
    EXPECT_STREQ(name(1), "Controller \u202600000001") << "no meaningful name: saved as the fallback";
    char known_guid[40] = {}, known_name[64] = {};
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    ASSERT_NE(launcher_binds_psx_known_at(0, known_guid, sizeof known_guid, known_name, sizeof known_name), 0);
    EXPECT_STREQ(known_guid, kGuidA);
    EXPECT_STREQ(known_name, "Controller \u202600000001");
    // Checks the raw text too: the deadzone stands directly under the header of the gamepad's own
    // mapping section.
    EXPECT_NE(input_text().find(std::string("[mapping.") + kGuidA + "]\ndeadzone  = 0\n"), std::string::npos);
}

TEST_F(PadProfiles, ApplyingARememberedProfile)
{
    open_ps1();
    kui_psx_pad_binds_save_profile(input().c_str(), kGuidA, "Saved Pad", 1, 35);
    kui_psx_pad_binds_set(input().c_str(), kGuidA, kCross, 1, SDL_CONTROLLER_BUTTON_Y, 0);
    gamepad_row(0, kGuidA);
    // An index of -3 still lands on row 0, which gets the name, the deadzone of 35 and the button
    // label from the file.
    launcher_binds_apply_psx_pad_profile(&m(), -3);
    EXPECT_STREQ(name(0), "Saved Pad");
    EXPECT_EQ(s().deadzone_pct[0], 35);
    EXPECT_STREQ(m().row_labels[0].pad[kCross], "y");
}

TEST_F(PadProfiles, NamesAtLoad)
{
    info_.platform_name = kPlayStation;
    start();
    gamepad_row(0, kGuidA);
    gamepad_row(1, kGuidB, "Kept Name");
    launcher_model_set_source(&m(), 2, 2, 0, "", kGuidA);
    std::string file = "[gamepads]\n";
    file.append(kGuidA).append(" = Pad From File\n");
    // The rows are set before the file exists, so the names can only come from the load that
    // follows. Names are found by GUID: rows 0 and 2 both hold A, while B has no entry and row 1
    // keeps its name.
    write_text(input_, file);
    launcher_binds_load(&m(), config_.c_str(), keybinds_.c_str());
    EXPECT_STREQ(name(0), "Pad From File");
    EXPECT_STREQ(name(1), "Kept Name");
    EXPECT_STREQ(name(2), "Pad From File");
}

TEST_F(PadProfiles, LaunchCompletesEveryGamepadRow)
{
    open_ps1(4);
    gamepad_row(0, nullptr);
    gamepad_row(1, nullptr);
    gamepad_row(3, kGuidB, "Row Name");
    s().deadzone_pct[3] = 25;
    const LauncherGamepadInfo pads[] = {pad(11, "Pad A", kGuidA), pad(12, "Gamepad", kGuidB)};
    launcher_binds_prepare_psx_launch(&m(), pads, 2);
    EXPECT_STREQ(guid(0), kGuidA);
    // At launch only earlier rows count as holders. Row 0 has just taken A, and B is free for row
    // 1 although row 3 holds it; a sync would have counted row 3 too.
    EXPECT_STREQ(guid(1), kGuidB) << "the first gamepad no earlier row holds";
    EXPECT_EQ(instance(1), 12);
    EXPECT_EQ(remembered_name(kGuidA), "Pad A");
    EXPECT_EQ(remembered_name(kGuidB), "Row Name") << "a device without a name does not rename a row";
    // Rows 1 and 3 now share B, and the name and deadzone that end up in the file are those of row
    // 3.
    EXPECT_EQ(remembered_deadzone(kGuidB), 25);
    EXPECT_STREQ(name(3), "Row Name");

    launcher_binds_prepare_psx_launch(&m(), nullptr, 0);
    EXPECT_STREQ(guid(2), "") << "a keyboard row stays";
}

TEST_F(PadProfiles, OnlyAPs1GameAndItsGamepadRows)
{
    open(kSuperNintendo);
    gamepad_row(0, nullptr);
    const LauncherGamepadInfo pads[] = {pad(7, "Pad A", kGuidA)};
    sync(pads, 1);
    launcher_binds_prepare_psx_launch(&m(), pads, 1);
    EXPECT_STREQ(guid(0), "");
    gamepad_row(0, kGuidA, "Pad A");
    launcher_binds_save_psx_gamepad(&m(), 1);
    launcher_binds_delete_psx_gamepad(&m(), 1);
    // Still a gamepad row: for a game of another platform the delete call did nothing, just as
    // sync and launch preparation left the GUID empty.
    EXPECT_EQ(s().input_source[0], 2);
    EXPECT_FALSE(fs::exists(input_));

    forget_stores();
    open_ps1();
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    launcher_binds_save_psx_gamepad(&m(), 1);
    // Players 0 and 9 name no row and must be ignored, not turned into an index outside the
    // arrays.
    launcher_binds_save_psx_gamepad(&m(), 0);
    launcher_binds_save_psx_gamepad(&m(), 9);
    launcher_binds_rename_psx_gamepad(&m(), 1, "Name");
    EXPECT_EQ(launcher_binds_psx_known_count(), 0) << "a keyboard row has no gamepad profile";
}

TEST_F(PadProfiles, N64Rows)
{
    open("NINTENDO 64");
    gamepad_row(0, kGuidA, "N64 Pad");
    s().deadzone_pct[0] = 20;
    launcher_binds_save_n64_gamepad(&m(), 1);
    // The N64 profiles are read back through their own path and functions, since the helpers of
    // this class look only at the PS1's file.
    char input[KUI_PAD_PATH];
    launcher_binds_n64_input_path(input, sizeof input);
    char name[64] = {};
    kui_n64_pad_binds_name(input, kGuidA, name, sizeof name);
    EXPECT_STREQ(name, "N64 Pad");
    EXPECT_EQ(kui_n64_pad_binds_deadzone(input, kGuidA), 20);
    launcher_binds_rename_n64_gamepad(&m(), 1, "Renamed");
    EXPECT_EQ(kui_n64_pad_binds_name_is_custom(input, kGuidA), 1);
    EXPECT_STREQ(m().gamepad_name[0], "Renamed");
    // A second row on the same GUID shows that N64 deletion also reaches the rows that share the
    // gamepad.
    gamepad_row(1, kGuidA);
    launcher_binds_delete_n64_gamepad(&m(), 1);
    EXPECT_EQ(s().input_source[0], 1);
    EXPECT_EQ(s().input_source[1], 1);
    EXPECT_EQ(kui_n64_pad_binds_known_count(input), 0);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0) << "the PS1's file is another";
}

TEST_F(PadProfiles, KeyboardSaveProfileRewritesKeybindsIni)
{
    open_ps1();
    write_text(keybinds_, "edited by hand\n");
    launcher_binds_save_psx_keyboard(&m(), 1);
    EXPECT_NE(keybinds_text().find("[player1]\nup        = Up\n"), std::string::npos);
}

} // namespace
