// The console rows and the rule that picks one from the host's platform
// name.
#include "system_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A known name decides first, then a PlayStation feature, and the SNES row is the fallback. "Super
// Nintendo" with a feature therefore stays SNES, while "DREAMCAST" with one becomes PlayStation.
// The whole name must match: "PLAYSTATION " with a trailing blank falls through to SNES.
TEST(SystemProfile, ThePlatformNameChoosesTheRowIgnoringCase)
{
    struct Case {
        const char *platform;
        bool playstation_feature;
        const SystemProfile *row;
    };
    const Case cases[] = {
        {"PLAYSTATION", false, &kSystemProfilePsx},
        {"playStation", false, &kSystemProfilePsx},
        {"Super Nintendo", true, &kSystemProfileSnes},
        {"NINTENDO 64", false, &kSystemProfileN64},
        {"Genesis", false, &kSystemProfileGenesis},
        {"SEGA GENESIS", false, &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", false, &kSystemProfileGba},
        {"FAMICOM", false, &kSystemProfileNes},
        {"famicom disk system", false, &kSystemProfileNes},
        {"Nintendo", false, &kSystemProfileNes},
        {"GAME BOY COLOR", false, &kSystemProfileGbc},
        {"game boy", false, &kSystemProfileGb},
        {"NINTENDO DS", false, &kSystemProfileNds},
        {"MASTER SYSTEM", false, &kSystemProfile_smsgg},
        {"VIRTUAL BOY", false, &kSystemProfile_vb},
        {"PLAYSTATION ", false, &kSystemProfileSnes},
        {"DREAMCAST", false, &kSystemProfileSnes},
        {"DREAMCAST", true, &kSystemProfilePsx},
        {"", true, &kSystemProfilePsx},
        {nullptr, false, &kSystemProfileSnes},
    };
    for (const Case &c : cases) {
        // A fresh zeroed record for each case, so no feature flag carries over from the case
        // before.
        KestalLauncherCGameInfo info{};
        info.platform_name = c.platform;
        // One flag is enough to represent a PlayStation feature here; the next test tries each of
        // them alone.
        info.offers_window_sizes = c.playstation_feature ? 1 : 0;
        // The rows are compared by address: the function hands back the shared row itself, not a
        // copy.
        EXPECT_EQ(system_profile_choose(&info), c.row) << (c.platform ? c.platform : "null");
    }
    EXPECT_EQ(system_profile_choose(nullptr), &kSystemProfileSnes);
}

TEST(SystemProfile, EachPlayStationFeatureChoosesThePlayStationRow)
{
    // Pointers to members let one loop set a different flag each time, with the others left at 0.
    int32_t KestalLauncherCGameInfo::*const features[] = {
        &KestalLauncherCGameInfo::offers_pad_types, &KestalLauncherCGameInfo::offers_window_sizes,
        &KestalLauncherCGameInfo::offers_renderer_choice, &KestalLauncherCGameInfo::offers_internal_resolution,
        &KestalLauncherCGameInfo::bios_choice_applies};
    for (auto feature : features) {
        KestalLauncherCGameInfo info{};
        // The name matches no row, so without the flag the choice would be SNES and the flag alone
        // must turn it to PlayStation.
        info.platform_name = "UNKNOWN";
        info.*feature = 1;
        EXPECT_EQ(system_profile_choose(&info), &kSystemProfilePsx);
    }
}

TEST(SystemProfile, ThePlayStationRow)
{
    const SystemProfile &p = kSystemProfilePsx;
    // Listed in id order, because each button's id must equal its index in the row.
    const std::vector<std::string> names = {
        "Up",         "Down",         "Left",          "Right",         "Triangle",     "Circle",
        "Cross",      "Square",       "L1",            "L2",            "R1",           "R2",
        "L3",         "R3",           "Start",         "Select",        "L-Stick Up",   "L-Stick Down",
        "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};
    // This must stop the test on a mismatch: the loop runs to button_count and would read past the
    // 24 names if the row had more.
    ASSERT_EQ(p.button_count, 24);
    for (int i = 0; i < p.button_count; ++i) {
        EXPECT_EQ(p.buttons[i].name, names[i]);
        EXPECT_EQ(p.buttons[i].id, i);
    }
    EXPECT_STREQ(p.id, "psx");
    EXPECT_STREQ(p.media_noun, "Disc");
    EXPECT_EQ(p.max_players, 8);
    EXPECT_EQ(p.player_attributes[1], 2);
    EXPECT_EQ(p.pad_types, nullptr);
    EXPECT_EQ(p.save_kind, SYSTEM_SAVE_CARDS);
    EXPECT_EQ(p.card_slots, 2);
    EXPECT_EQ(p.disc_based, 1);
    EXPECT_EQ(p.hide_sample_rate, 1);
    // Fullscreen, fast-forward, volume up and down, the FPS readout,
    // rewind, the save-state menu, the fast-forward toggle, quick save and
    // quick load.
    uint32_t mask = 0;
    // Hotkey n is bit n of the mask, so 0, 4, 7, 8 and 9 give 0x391, and the whole list gives
    // 0xEC391.
    for (int hotkey : {0, 4, 7, 8, 9, 14, 15, 17, 18, 19})
        mask |= 1u << hotkey;
    EXPECT_EQ(p.hotkey_mask, mask);
    // The panel list ends with a null pointer, so these two checks together say that "hotkeys" is
    // the fifth and last panel.
    EXPECT_STREQ(p.settings_panels[4], "hotkeys");
    EXPECT_EQ(p.settings_panels[5], nullptr);
    EXPECT_STREQ(p.dashboard_panels[2], "save");
    // Every image kind --disc takes.
    const std::vector<std::string> patterns(p.file_patterns, p.file_patterns + p.file_pattern_count);
    // The order of the patterns is compared as well as their contents.
    EXPECT_EQ(patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.iso", "*.img", "*.car", "*.chd"}));
    EXPECT_STREQ(p.brand_image, "brand_psx.tga");
    EXPECT_EQ(system_profile_key_slots(&p), 2) << "a second key per button";
}

TEST(SystemProfile, TheOtherRows)
{
    // One line per cartridge console. A null picker_label means that the row must have no file
    // patterns, and key_slots is given only for the two Game Boy rows, which allow a second key.
    struct Case {
        const SystemProfile *row;
        const char *id;
        int buttons;
        int players;
        int save_kind;
        uint32_t hotkeys;
        int settings_panels;
        const char *picker_label;
        int key_slots = 1;
    };
    // The hotkey masks use one bit per hotkey: 0x7FF is hotkeys 0 to 10, 0xC7FF adds 14 and 15,
    // and 0x3F5 is 0, 2 and 4 to 9.
    const Case cases[] = {
        {&kSystemProfileSnes, "snes", 12, 2, SYSTEM_SAVE_BATTERY, 0xC7FF, 3, "SNES ROM (.sfc .smc .fig .swc)"},
        {&kSystemProfileN64, "n64", 18, 4, SYSTEM_SAVE_BATTERY, 0, 2, "N64 ROM (.z64 .n64 .v64)"},
        {&kSystemProfileGenesis, "genesis", 12, 4, SYSTEM_SAVE_BATTERY, 0, 2, "Sega Genesis ROM (.bin/.md/.gen/.smd)"},
        {&kSystemProfileGba, "gba", 10, 1, SYSTEM_SAVE_BATTERY, 0x3F5, 5, "Game Boy Advance ROM (.gba)"},
        {&kSystemProfileNes, "nes", 8, 4, SYSTEM_SAVE_BATTERY, 0, 3, "NES ROM (.nes)"},
        {&kSystemProfileGbc, "gbc", 8, 1, SYSTEM_SAVE_BATTERY, 0, 3, "Game Boy Color ROM (.gbc/.gb)", 2},
        {&kSystemProfileGb, "gb", 8, 1, SYSTEM_SAVE_BATTERY, 0, 3, "Game Boy ROM (.gb/.gbc)", 2},
        {&kSystemProfileNds, "nds", 12, 1, SYSTEM_SAVE_NONE, 0, 3, "Nintendo DS ROM (.nds .srl)"},
        {&kSystemProfile_smsgg, "smsgg", 12, 2, SYSTEM_SAVE_NONE, 0x7FF, 3, nullptr},
        {&kSystemProfile_vb, "vb", 14, 4, SYSTEM_SAVE_BATTERY, 0x7FF, 3, "Virtual Boy ROM (.vb .vboy .bin)"},
    };
    for (const Case &c : cases) {
        const SystemProfile &p = *c.row;
        EXPECT_STREQ(p.id, c.id);
        EXPECT_EQ(p.button_count, c.buttons) << c.id;
        EXPECT_EQ(p.max_players, c.players) << c.id;
        EXPECT_EQ(p.save_kind, c.save_kind) << c.id;
        EXPECT_EQ(p.hotkey_mask, c.hotkeys) << c.id;
        EXPECT_EQ(system_profile_key_slots(&p), c.key_slots) << c.id;
        EXPECT_EQ(p.disc_based, 0) << c.id;
        EXPECT_STREQ(p.media_noun, "ROM") << c.id;
        // Counts up to the null pointer that ends the list; a row without that end would send the
        // loop past its array.
        int panels = 0;
        while (p.settings_panels[panels])
            ++panels;
        EXPECT_EQ(panels, c.settings_panels) << c.id;
        EXPECT_STREQ(p.controller_panels[0], "controller_config") << c.id;
        // The label is compared only where the case names one; otherwise the empty pattern list is
        // checked in its place.
        if (c.picker_label) {
            EXPECT_STREQ(p.picker_label, c.picker_label) << c.id;
        } else {
            EXPECT_EQ(p.file_pattern_count, 0) << c.id;
        }
        EXPECT_FALSE(system_profile_is_psx(&p)) << c.id;
    }
    EXPECT_EQ(kSystemProfileN64.pak_ports_follow_players, 1);
    EXPECT_STREQ(kSystemProfileN64.dashboard_panels[2], "tpak");
    EXPECT_STREQ(kSystemProfileNds.dashboard_panels[2], "identity");
    // Stops the test before pad_types[1] is read if there are fewer than two types. The first type
    // has 8 buttons although the row itself has 12, so the count depends on the pad chosen.
    ASSERT_EQ(kSystemProfileGenesis.pad_type_count, 2);
    EXPECT_STREQ(kSystemProfileGenesis.pad_types[1].label, "6-Button");
    EXPECT_EQ(kSystemProfileGenesis.pad_types[0].button_count, 8);
    EXPECT_EQ(kSystemProfileGenesis.widescreen_cells, 1);
    EXPECT_EQ(kSystemProfileGba.screen_model_count, 5);
    EXPECT_EQ(kSystemProfileGb.screen_model_count, 7);
    EXPECT_STREQ(kSystemProfileNes.renderer_labels[0], "Accelerated");
    EXPECT_EQ(kSystemProfileSnes.second_id, nullptr);
    // Without a row the answers are 12 buttons and one key, the same numbers as the SNES row,
    // which is also what a null record chooses.
    EXPECT_EQ(system_profile_button_limit(nullptr), 12);
    EXPECT_EQ(system_profile_key_slots(nullptr), 1);
    // With a row given, the limit is that row's own count, 18 here, and not the fallback of 12.
    EXPECT_EQ(system_profile_button_limit(&kSystemProfileN64), 18);
}

} // namespace
