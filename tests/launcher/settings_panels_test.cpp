// The input, system, solar, hotkeys and identity panels drawn in an ImGui
// context of the test's own (settings_fixture.h), with the built-in browser
// standing in for the desktop's dialog: which hotkeys a profile shows, two
// on one key warning and naming each other, unbound ones never conflicting,
// the table's columns by width, a click starting the capture; the BIOS
// forms, "Use OpenBIOS" disabled while OpenBIOS is in use, the FMV
// optimisation only with its hook, a file that is no BIOS refused with the
// error prompt; the multitap options; the solar sensor's edits; the online
// player name.
#include "panel_registry.h"
#include "settings_fixture.h"
#include "settings_panels.h"

#include <bit>
#include <cstring>

namespace {

using namespace launcher_test;

// Draws one settings panel at a time and checks it from both sides: the text and coloured vertices
// of the last frame, and the model fields that a press or typed text changed. The callbacks at the
// top stand in for the host's BIOS check and FMV job. A test prepares the profile and model, draws
// the panel through one of the fixture's helpers, then acts on items by their ImGui IDs. A change
// made directly to the model shows only after another frame().
int refuse_bios(const char *path, KestalLauncherCBiosVerify *out)
{
    // Zeroing leaves ok at 0, so a path is refused by filling in the message alone. An empty path,
    // which stands for OpenBIOS, passes.
    std::memset(out, 0, sizeof *out);
    if (path && *path)
        std::strcpy(out->message, "That file is no PlayStation BIOS.");
    else
        out->ok = 1;
    // 1 for a refusal too: the verdict is in out->ok, not in the return value.
    return 1;
}

// Accepts whatever path it gets, so a test can use a file with any content as its BIOS.
int accept_bios(const char *, KestalLauncherCBiosVerify *out)
{
    std::memset(out, 0, sizeof *out);
    out->ok = 1;
    return 1;
}

// Does no work: the panel test needs only a hook that is not null.
int pgo_job(const char *, char *, size_t, char *, size_t, KestalProgressFn, void *)
{
    return 1;
}

class SettingsPanels : public SettingsTest {
protected:
    void hotkeys(float content_width = 600)
    {
        // The window is made wider by its padding on both sides, so that the panel gets exactly
        // content_width; the column test depends on this at 559 and 560.
        const float pad = ImGui::GetStyle().WindowPadding.x;
        // The panel is drawn again by later frame() calls, which is how the tests see a changed
        // model.
        panel_frames(content_width + 2 * pad, [this] { panel_hotkeys_draw(&m(), shell_); });
    }
    void system()
    {
        panel_frames(520, [this] { panel_system_draw(&m(), shell_); });
    }
    void solar()
    {
        panel_frames(520, [this] { panel_solar_draw(&m(), shell_); });
    }
    ImGuiTable *hotkey_table()
    {
        ImGuiWindow *w = window("hotkeys");
        // A table's ID is its name hashed with the window's ID. The result is null until the table
        // has been drawn.
        return w ? ImGui::TableFindByID(ImHashStr("hk", 0, w->ID)) : nullptr;
    }
    // Presses hotkey i's button in the table.
    void press_hotkey(int i)
    {
        ImGuiTable *t = hotkey_table();
        ASSERT_NE(t, nullptr);
        // Rebuilds the button's ID: the table's ID, then the pushed index, then the label. ImGui
        // starts the hash afresh at "###", so the ID holds while the visible text changes from a
        // key's name to "[ press... ]".
        activate(ImHashStr("###hk", 0, ImHashData(&i, sizeof i, t->ID)));
    }
    static ImRect rect(ImGuiWindow *w) { return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)); }
    // Types the text into the active text field.
    void type(const char *text)
    {
        // The characters wait in ImGui's input queue until the next frame, where the active field
        // takes them; a test has to click into the field first.
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
};

TEST_F(SettingsPanels, WithoutAProfileElevenHotkeysShowFourteenWithTheSolarSensor)
{
    psx();
    m().profile = nullptr;
    // The mask has one bit per visible hotkey, so counting the bits counts the hotkeys: 11, then
    // 14 with the three solar ones, then 15 with "Open launcher".
    EXPECT_EQ(std::popcount(hotkeys_visible_mask(&m())), 11);
    hotkeys();
    EXPECT_TRUE(drew("Toggle renderer")) << text();
    EXPECT_FALSE(drew("Solar level up"));
    EXPECT_FALSE(drew("Rewind"));
    m().offers.solar_sensor = 1;
    EXPECT_EQ(std::popcount(hotkeys_visible_mask(&m())), 14);
    frame();
    EXPECT_TRUE(in_order({"Toggle renderer", "Solar level up", "Solar level down", "Resume live solar"})) << text();
    EXPECT_FALSE(drew("Open launcher"));
    m().offers.reopen_hotkey = 1;
    EXPECT_EQ(std::popcount(hotkeys_visible_mask(&m())), 15);
    frame();
    EXPECT_TRUE(drew("Open launcher"));
}

// The conflicting button's text is drawn in the warning colour, and its
// hover names the other hotkey.
TEST_F(SettingsPanels, TwoHotkeysOnOneKeyBothWarnAndNameEachOther)
{
    psx();
    m().profile = nullptr;
    // Gives each hotkey a label of its own, so that the conflicts below come only from the three
    // set to F2.
    for (int i = 0; i < LM_HOTKEYS; ++i)
        std::snprintf(m().hotkey_labels[i], LM_LABEL, "K%d", i);
    std::strcpy(m().hotkey_labels[0], "F2");
    std::strcpy(m().hotkey_labels[4], "F2");
    std::strcpy(m().hotkey_labels[12], "F2"); // hidden: no solar sensor
    const uint32_t visible = hotkeys_visible_mask(&m());
    // Returns the index of the other hotkey on the same key, or -1. Hotkey 12 has F2 as well, but
    // its bit is not in the mask, so it neither warns nor is named.
    EXPECT_EQ(hotkey_conflict(&m(), visible, 0), 4);
    EXPECT_EQ(hotkey_conflict(&m(), visible, 4), 0);
    EXPECT_EQ(hotkey_conflict(&m(), visible, 1), -1);
    hotkeys();
    EXPECT_FALSE(vertices_in(window("hotkeys"), theme_u32(theme_, LT_WARNING)).empty());
    const ImRect area = rect(window("hotkeys"));
    EXPECT_TRUE(hover_shows(area, "Also assigned to Fast-forward"));
    EXPECT_TRUE(hover_shows(area, "Also assigned to Fullscreen"));
    // A text that never shows makes the scan cover the whole area; twice the step in both
    // directions needs about a quarter of the points.
    EXPECT_FALSE(hover_shows(area, "Also assigned to Solar", 12.0f));
}

TEST_F(SettingsPanels, UnboundHotkeysNeverConflict)
{
    psx();
    m().profile = nullptr;
    // Two equal labels that must not count as one shared key: "(unbound)" is compared as no key at
    // all.
    std::strcpy(m().hotkey_labels[2], "(unbound)");
    std::strcpy(m().hotkey_labels[3], "(unbound)");
    const uint32_t visible = hotkeys_visible_mask(&m());
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(hotkey_conflict(&m(), visible, i), -1) << i;
    hotkeys();
    EXPECT_TRUE(drew("(unbound)")) << text();
    EXPECT_TRUE(vertices_in(window("hotkeys"), theme_u32(theme_, LT_WARNING)).empty());
}

TEST_F(SettingsPanels, TheHotkeyTableHasOneColumnPer280Pixels)
{
    struct Case {
        float width;
        int columns;
    };
    // The width divided by 280 and rounded down, kept between 1 and 3: 10 gives 0 and is raised to
    // 1, 559 gives 1, 560 gives 2, and 2000 gives 7 and is cut to 3.
    for (const Case c : {Case{10, 1}, Case{559, 1}, Case{560, 2}, Case{600, 2}, Case{840, 3}, Case{2000, 3}})
        EXPECT_EQ(hotkey_columns(c.width), c.columns) << c.width;
    psx();
    for (const Case c : {Case{600, 2}, Case{559, 1}}) {
        hotkeys(c.width);
        ASSERT_NE(hotkey_table(), nullptr);
        EXPECT_EQ(hotkey_table()->ColumnsCount, c.columns) << c.width;
    }
}

TEST_F(SettingsPanels, AClickOnAHotkeyStartsItsCapture)
{
    psx();
    hotkeys();
    EXPECT_TRUE(drew("Quick save")) << text();
    press_hotkey(18);
    // Draws the button once more with the capture already active, so its prompt is in the text.
    frame();
    EXPECT_TRUE(m().capture.hotkey_active);
    EXPECT_EQ(m().capture.hotkey, 18);
    EXPECT_TRUE(drew("[ press... ]")) << text();
}

TEST_F(SettingsPanels, OpenBiosInUseLeavesUseOpenBiosDisabled)
{
    psx();
    // Set before start(), so that the model is started with this check in place.
    info_.bios_verify = accept_bios;
    start();
    ASSERT_STREQ(m().settings.bios_path, "");
    // Paints buttons in a colour that nothing else uses, so that their vertices can be told from
    // the rest of the panel.
    mark(ImGuiCol_Button);
    // ImGui draws a disabled item with its alpha multiplied by DisabledAlpha; the 0.5 rounds as
    // ImGui's own conversion does. At 0.6 the alpha becomes 153.
    const ImU32 disabled = IM_COL32(1, 254, 3, static_cast<int>(255 * ImGui::GetStyle().DisabledAlpha + 0.5f));
    system();
    EXPECT_TRUE(in_order({"BIOS", "OpenBIOS", "Browse", "Use OpenBIOS"})) << text();
    EXPECT_FALSE(vertices_in(window("system"), disabled).empty()) << "a disabled button";
    EXPECT_TRUE(hover_shows(rect(window("system")), "OpenBIOS is already selected."));
    const fs::path bios = dir_ / "retail.bin";
    write_text(bios, "bios");
    launcher_model_request_bios_path(&m(), bios.c_str());
    ASSERT_EQ(std::string(m().settings.bios_path), bios.string());
    frame();
    // With a BIOS file chosen, no button is drawn faded any more, and pressing "Use OpenBIOS"
    // empties the path again.
    EXPECT_TRUE(vertices_in(window("system"), disabled).empty());
    press_in("system", {"Use OpenBIOS"});
    EXPECT_STREQ(m().settings.bios_path, "");
}

TEST_F(SettingsPanels, TheFmvOptimisationOnlyWithItsHook)
{
    psx();
    system();
    EXPECT_FALSE(drew("Optimize FMV Playback")) << text();
    // The panel looks at the hook on every draw, so setting it is enough for the next frame to
    // show the option.
    m().setup.pgo = pgo_job;
    frame();
    EXPECT_TRUE(drew("Optimize FMV Playback")) << text();
    EXPECT_TRUE(drew("Train this PC on the intro FMV")) << text();
}

TEST_F(SettingsPanels, AFileThatIsNoBiosLeavesItUnchangedAndRaisesTheErrorPrompt)
{
    psx();
    info_.bios_verify = refuse_bios;
    start();
    system();
    press_in("system", {"Browse"});
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select BIOS file");
    const fs::path junk = dir_ / "notes.bin";
    write_text(junk, "not a bios");
    // Calls the picker's callback directly, as if the file had been chosen, without walking
    // through its folders.
    g_picker.on_pick(junk.c_str());
    EXPECT_STREQ(m().settings.bios_path, "");
    EXPECT_EQ(m().wizard.bios_error_prompt, 1);
    // The text comes from the check's own message, so the player reads the reason that the host
    // gave.
    EXPECT_STREQ(m().bios_message, "That file is no PlayStation BIOS.");
}

TEST_F(SettingsPanels, TheNamedBiosForm)
{
    EXPECT_STREQ(named_bios_picker_title("SCPH-1001"), "Select SCPH-1001");
    psx();
    m().required_bios_name = "SCPH-1001";
    m().bios_ok = 0;
    m().bios_message[0] = '\0'; // no hint: the status is built from the name
    system();
    EXPECT_TRUE(in_order({"BIOS", "Not selected", "Select BIOS...", "SCPH-1001 required"})) << text();
    EXPECT_FALSE(drew("Clear"));
    press_in("system", {"Select BIOS..."});
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select SCPH-1001");
    // Sets the accepted state by hand instead of picking a file: this part is about what the panel
    // draws for it.
    m().bios_ok = 1;
    std::strcpy(m().settings.bios_path, "/bios/scph1001.bin");
    frame();
    EXPECT_TRUE(in_order({"/bios/scph1001.bin", "SCPH-1001 OK", "Clear"})) << text();
    EXPECT_FALSE(vertices_in(window("system"), theme_u32(theme_, LT_GOOD)).empty()) << "OK in the good colour";
}

TEST_F(SettingsPanels, TheMultitapOptionsWhereAvailable)
{
    psx(4);
    // Like the BIOS check, the offer is set in info_ before start() is called.
    info_.offers_player_pad_types = 1;
    start();
    panel_frames(520, [this] { panel_input_draw(&m(), shell_); });
    EXPECT_TRUE(in_order({"Multitap", "Multitap analog (hack)"})) << text();
    EXPECT_FALSE(drew("Virtual Stylus"));
    const int before = m().settings.multitap;
    press_in("input", {"Multitap"});
    EXPECT_NE(m().settings.multitap, before);
    press_in("input", {"Multitap analog (hack)"});
    // The first press flips multitap from whatever it was. If that turned it off, the analog
    // option is not required to be on.
    EXPECT_TRUE(launcher_model_multitap_analog_enabled(&m()) || !m().settings.multitap);
}

TEST_F(SettingsPanels, TheSolarSensorsSourceLevelAndPlace)
{
    psx();
    m().offers.solar_sensor = 1;
    m().settings.solar_source = 0;
    // A full sun of 0 is shown as 900 W/m², and an empty country as "us": the panel draws the
    // defaults while the settings stay empty.
    m().settings.solar_full_sun = 0;
    solar();
    EXPECT_TRUE(in_order({"Light source", "Live \u2713", "Fixed", "Postal code", "(not set \u2014 sensor stays dark)",
                          "Country", "us", "Full sun", "900 W/m\u00B2"}))
        << text();
    press_in("solar", {"Edit"});
    // Clicked with the mouse to make the field active, which type() relies on.
    click_in("solar", {"##solarzip"});
    type("80331");
    press_in("solar", {"Save"});
    EXPECT_STREQ(m().settings.solar_postal_code, "80331");
    EXPECT_TRUE(drew("80331")) << text();
    // Both buttons read "Edit"; ImGui hides what follows "##" but hashes it, so the suffix gives
    // the country's button an ID of its own.
    press_in("solar", {"Edit##cc"});
    click_in("solar", {"##solarcc"});
    type("de");
    press_in("solar", {"Cancel##cc"});
    EXPECT_STREQ(m().settings.solar_country, "") << "a cancelled edit stores nothing";
    // The check mark moves between the labels "Live" and "Fixed", so the button is found by its
    // "###" ID, which does not depend on the text.
    press_in("solar", {"###fixed"});
    EXPECT_EQ(m().settings.solar_source, 1);
    frame();
    EXPECT_TRUE(in_order({"Live", "Fixed \u2713", "Level"})) << text();
    EXPECT_FALSE(drew("Postal code"));
}

TEST_F(SettingsPanels, TheOnlinePlayerName)
{
    psx();
    m().identity_note = "Shown to players in your lobby.";
    panel_frames(520, [this] { panel_identity_draw(&m(), shell_); });
    EXPECT_TRUE(in_order({"Player name", "Shown to players in your lobby."})) << text();
    click_in("identity", {"##identity_name"});
    type("Ada");
    // The name is in the settings as soon as it is typed, with no Save press as for the postal
    // code.
    EXPECT_STREQ(m().settings.player_name, "Ada");
}

} // namespace
