// The controller configuration view, its binding tables, the shortcut
// section and the Assist Tools and Credits pages, drawn in an ImGui context
// of the test's own (pages_fixture.h). Each frame does what the launcher's
// loop does around the view: SDL2 virtual gamepads are polled into the
// gamepad list, their events go through the real capture routing while a
// capture runs, and the mouse and keys reach ImGui as the window's events
// would. Items are found by their ImGui ids and their places by giving them
// the navigation focus.
#include "bind_tables.h"
#include "binds_fixture.h"
#include "controller_view.h"
#include "pages_fixture.h"
#include "panel_draw.h"
#include "psx_pad_profiles.h"
#include "shortcut_table.h"
#include "virtual_gamepad.h"

#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;

// Button indices shared by the tables' pushed ids, the row labels and the binding slots.
constexpr int kCircle = 5, kCross = 6, kStart = 14;
constexpr const char *kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
// The four entries left out are zero, which is SDL_SCANCODE_UNKNOWN.
constexpr int32_t kShortcutKeys[8] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4};
// A small code is an SDL button plus one, so 5 is button 4, Back. From 1000 on the rest is a mask
// of buttons held together: 3 has bits 0 and 1, A with B.
constexpr int32_t kShortcutPads[8] = {5, 6, 1000 + 3, 0};
// Indices of ImGui's key map the test presses.
enum { kKeyBackspace = 1, kKeyEnter = 2, kKeyEnd = 3 };

class ControllerView : public PagesTestOf<BindsTest> {
protected:
    void SetUp() override
    {
        PagesTestOf<BindsTest>::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        ImGuiIO &io = ImGui::GetIO();
        // Larger than the 1300 the view is drawn at, so that the mouse can reach its items.
        io.DisplaySize = ImVec2(1400, 1400);
        // ImGui looks its editing keys up in KeysDown through this map. The indices are the test's
        // own and must agree with those key() is given.
        io.KeyMap[ImGuiKey_Backspace] = kKeyBackspace;
        io.KeyMap[ImGuiKey_Enter] = kKeyEnter;
        io.KeyMap[ImGuiKey_End] = kKeyEnd;
    }
    void TearDown() override
    {
        pads_.clear();
        launcher_input_shutdown();
        PagesTestOf<BindsTest>::TearDown();
        // Hints last for the whole process, so this one is taken back before another test runs.
        SDL_ResetHint(SDL_HINT_JOYSTICK_HIDAPI);
    }

    // A PlayStation game as the PS1 host describes it (its shortcuts, its
    // fast-forward range, the settings' bindings its own), its players on
    // the keyboard.
    LauncherModel &ps1(int players = 1)
    {
        // Everything in info_ and settings_ is set before open(), and the sources after it,
        // because they belong to the model it makes.
        info_.player_count = players;
        info_.offers_player_binding_reset = 1;
        info_.assist_labels = kShortcuts;
        info_.assist_label_count = 4;
        info_.assist_key_defaults = kShortcutKeys;
        info_.assist_pad_defaults = kShortcutPads;
        // Speeds are stored in tenths here: 10 is 1x and the maximum of 50 is 5x.
        info_.fast_forward_scale = 10;
        info_.fast_forward_min = 10;
        info_.fast_forward_max = 50;
        settings_.multitap = players > 2 ? 1 : 0;
        open(kPlayStation);
        for (int row = 0; row < players; ++row)
            launcher_model_set_source(&m(), row, 1, 0, nullptr, nullptr);
        launcher_model_set_view(&m(), LM_VIEW_CONTROLLER);
        return m();
    }
    // A gamepad at rest, listed by the next frame.
    VirtualGamepad &plug(const char *name)
    {
        pads_.push_back(std::make_unique<VirtualGamepad>(name, 0x2000 + pads_.size(), 0x0100));
        VirtualGamepad &pad = *pads_.back();
        // A trigger's raw axis rests at its minimum. Left at 0 it would read as half pulled, which
        // a capture could take for a press.
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        VirtualGamepad::update();
        return pad;
    }
    // Player 1 on the gamepad, as choosing it in the source list does.
    void play_on(VirtualGamepad &pad, const char *name = "Pad A")
    {
        // The frames drawn here list the pad, so that pads[0] exists when its id is read. The pad
        // has to be plugged in before this call.
        view();
        ASSERT_GT(shell_.pad_count, 0);
        launcher_model_set_source(&m(), 0, 2, static_cast<int>(shell_.pads[0].id), name, pad.guid().c_str());
    }
    // Frames of the view, each after the loop's work on the gamepads.
    void view(int frames = 3)
    {
        panel_frames(1300, [this] {
            loop_work();
            draw_controller_config_view(&m(), shell_);
        }, frames);
    }
    // Runs inside the frame, before the view is drawn. The order matters: the pads' state is
    // brought up to date, their events are routed, and only then is the list rebuilt that the
    // source sync and the capture poll read.
    void loop_work()
    {
        VirtualGamepad::update();
        SDL_Event e;
        // The queue is emptied even when no capture runs, so that an old button press cannot reach
        // a capture started later.
        while (SDL_PollEvent(&e))
            if (launcher_capture_active(&m()))
                launcher_capture_route_event(&m(), e);
        shell_.pad_count = launcher_input_poll(shell_.pads, LAUNCHER_GAMEPAD_SLOTS, 0);
        launcher_binds_sync_psx_pad_sources(&m(), shell_.pads, shell_.pad_count);
        launcher_capture_poll(&m(), shell_.pads, shell_.pad_count);
        // A focus asked for by rect_of is given within a frame and only once; clearing it keeps
        // later frames from taking the focus back.
        if (focus_) {
            ImGui::SetFocusID(focus_, focus_window_);
            focus_ = 0;
        }
    }

    // The id of an item of a table's cell that pushed push_id.
    static ImGuiID cell_item(const char *in, const char *table, int push_id, const char *label)
    {
        const ImGuiWindow *w = window(in);
        if (!w)
            return 0;
        // Follows ImGui's nesting of ids: window, table, pushed number, label. ImGui restarts the
        // hash at ###, so "K###key0" and "###key0" name the same item and the text in front only
        // helps the reader.
        const ImGuiID t = ImHashStr(table, 0, w->ID);
        return ImHashStr(label, 0, ImHashData(&push_id, sizeof push_id, t));
    }
    // Presses the item as keyboard navigation does, then draws the frame
    // that shows the press's outcome.
    void activate(ImGuiID id)
    {
        // Catches a cell_item whose window was not found; an id of 0 would press nothing.
        ASSERT_NE(id, 0u);
        activate_ = id;
        frame();
        frame();
        frame();
    }
    // The mouse moved to the point (from just beside it, so that ImGui
    // sees it move and lets it hover again).
    void mouse_to(ImVec2 at)
    {
        ImGuiIO &io = ImGui::GetIO();
        // One pixel to the left first, then the point itself, each in a frame of its own.
        io.MousePos = ImVec2(at.x - 1, at.y);
        frame();
        io.MousePos = at;
        frame();
    }
    // The screen rectangle of an item of the named window.
    ImRect rect_of(const char *in, ImGuiID id)
    {
        // Giving an item the focus makes ImGui record its rectangle, relative to the window, when
        // it is next drawn. That takes a frame, and the result is then turned into screen
        // coordinates. An item that cannot be looked up gives an empty rectangle, which is why
        // callers check the width. The focus stays on the item.
        focus_window_ = window(in);
        if (!focus_window_ || !id)
            return ImRect();
        focus_ = id;
        frame();
        frame();
        return ImGui::WindowRectRelToAbs(focus_window_, focus_window_->NavRectRel[0]);
    }
    // The mouse over the point, then a click of the button there.
    void click_at(ImVec2 at, int button)
    {
        ImGuiIO &io = ImGui::GetIO();
        mouse_to(at);
        // Press and release need a frame each: ImGui finds a click by comparing the button with
        // the frame before.
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frame();
    }
    void key(int index)
    {
        ImGuiIO &io = ImGui::GetIO();
        // Held for one frame, since ImGui acts on the key going down.
        io.KeysDown[index] = true;
        frame();
        io.KeysDown[index] = false;
        frame();
    }
    // Whether the last frame drew something of the colour inside the area
    // of the named window.
    static bool drawn_in(const char *in, const ImRect &area, ImU32 colour)
    {
        const ImGuiWindow *w = window(in);
        if (!w)
            return false;
        // Looks for a vertex of exactly this colour, alpha included, within the area. Child
        // windows have draw lists of their own and are not searched.
        for (const ImDrawVert &v : w->DrawList->VtxBuffer)
            if (area.Contains(v.pos) && v.col == colour)
                return true;
        return false;
    }
    // Packs the theme's colour as the vertices store it, so that drawn_in can compare the two
    // directly.
    ImU32 slot_colour(int slot) const { return ImGui::ColorConvertFloat4ToU32(theme_slot(theme_, slot)); }

    SdlGamepads sdl_;
    std::vector<std::unique_ptr<VirtualGamepad>> pads_;
    // 0 means that no focus is waiting to be given.
    ImGuiID focus_ = 0;
    ImGuiWindow *focus_window_ = nullptr;
};

// A mod provider of one enabled feature that adds 3D camera input.
int one_feature(void *)
{
    return 1;
}
int camera_feature(void *, int, KestalLauncherCModFeature *f)
{
    f->enabled = 1;
    f->camera_input = 1;
    return 1;
}

TEST_F(ControllerView, TheSectionsFollowTheGameAndThePlayer)
{
    KestalLauncherCModProvider camera{};
    // Value-initialised, so the provider's other members are zero. It stands outside the loop
    // because the model keeps a pointer to it.
    camera.feature_count = one_feature;
    camera.feature_get = camera_feature;
    // The names found are collected in this order, so the expected lists must follow it as well,
    // wherever the sections stand on the screen.
    const char *const kSections[] = {"cfg_src",    "cfg_pak",  "cfg_mouse",  "cfg_motion",
                                     "cfg_camera", "cfg_binds", "cfg_zapper", "cfg_assist_binds"};
    struct Case {
        int row;
        bool offers, hides;
        std::vector<std::string> shown;
    };
    // The rows differ in one respect at a time. With everything offered, the second player, row 1,
    // lacks the motion and camera sections. Hidden bindings take the light gun and shortcut
    // sections away along with the binding table.
    const Case kCases[] = {
        {0, false, false, {"cfg_src", "cfg_binds", "cfg_assist_binds"}},
        {0, true, false, {"cfg_src", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper",
                          "cfg_assist_binds"}},
        {1, true, false, {"cfg_src", "cfg_mouse", "cfg_binds", "cfg_zapper", "cfg_assist_binds"}},
        {0, true, true, {"cfg_src", "cfg_mouse", "cfg_motion", "cfg_camera"}},
    };
    for (const Case &c : kCases) {
        // A fresh model for each row, so that no offer is carried over from the row before.
        ps1(2);
        m().config_player = c.row;
        m().offers.mouse = m().offers.motion_sensor = m().offers.light_gun = c.offers;
        m().offers.hides_bindings = c.hides;
        m().mod_provider = c.offers ? &camera : nullptr;
        view();
        std::vector<std::string> shown;
        // A section drawn for an earlier row must not count, so this relies on window() giving
        // null for one that is no longer drawn.
        for (const char *s : kSections)
            if (window(s))
                shown.push_back(s);
        EXPECT_EQ(shown, c.shown) << "row " << c.row << (c.offers ? ", everything offered" : "")
                                  << (c.hides ? ", bindings hidden" : "");
    }
    // The last row's state still holds, so the pak section must show even while the bindings are
    // hidden.
    m().pak_ports = 1; // a console with controller paks
    view();
    EXPECT_NE(window("cfg_pak"), nullptr);
}

TEST_F(ControllerView, TheProfileButtonsActOnlyForAGamepadRow)
{
    ps1();
    VirtualGamepad &pad = plug("Pad A");
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    view();
    // The button is pressed while a pad is connected but the row is on the keyboard, so the row's
    // source decides and not the list of pads.
    activate(ImHashStr("Delete Gamepad", 0, window("cfg_src")->ID));
    EXPECT_EQ(s().input_source[0], 1) << "a keyboard row keeps its source";
    // The same press is now made with the row on the gamepad, and this time it must act.
    play_on(pad);
    view();
    activate(ImHashStr("Delete Gamepad", 0, window("cfg_src")->ID));
    EXPECT_EQ(s().input_source[0], 1) << "deleting the gamepad's profile moves the row to the keyboard";
    EXPECT_STREQ(s().gamepad_guid[0], "");
}

TEST_F(ControllerView, RenameKeepsOkDisabledWhileEmptyAndEnterRenames)
{
    ps1();
    VirtualGamepad &pad = plug("Pad A");
    play_on(pad);
    view();
    activate(ImHashStr("Rename Gamepad", 0, window("cfg_src")->ID));
    ImGuiWindow *dialog = window("Rename Gamepad");
    ASSERT_NE(dialog, nullptr);
    const ImGuiID field = ImHashStr("##rename_pad", 0, dialog->ID), ok = ImHashStr("OK", 0, dialog->ID);
    // Measured once and used for both clicks, since the dialog stays open in between.
    const ImRect field_rect = rect_of("Rename Gamepad", field);
    click_at(field_rect.GetCenter(), ImGuiMouseButton_Left); // the field takes the keys
    // Without the field active, the keys below would go nowhere and the name would stay as it was.
    ASSERT_EQ(GImGui->ActiveId, field);
    // Backspace deletes to the left, so the cursor has to be behind the last letter for five
    // presses to empty the field.
    key(kKeyEnd);
    for (int i = 0; i < 5; ++i) // "Pad A"
        key(kKeyBackspace);
    activate(ok);

    ASSERT_NE(window("Rename Gamepad"), nullptr) << "OK does nothing with an empty name";
    EXPECT_STREQ(m().gamepad_name[0], "Pad A");
    // Pressing OK took the keys away from the field, so it is clicked again before typing.
    click_at(field_rect.GetCenter(), ImGuiMouseButton_Left);
    // The characters are queued and reach the field in the next frame, before Enter is pressed.
    ImGui::GetIO().AddInputCharactersUTF8("Living Room");
    frame();
    key(kKeyEnter);
    EXPECT_EQ(window("Rename Gamepad"), nullptr) << "Enter closes the dialog";
    EXPECT_STREQ(m().gamepad_name[0], "Living Room");
    // The new name has to reach the bindings file as well as the model.
    EXPECT_NE(input_text().find("Living Room"), std::string::npos) << input_text();
}

TEST_F(ControllerView, TheDeadzoneSliderGoesTo100OnlyAbove50)
{
    ps1();
    view();
    // Measured once for both clicks: only the slider's range changes with the value, not its
    // place.
    const ImRect slider = rect_of("cfg_src", ImHashStr("##dz", 0, window("cfg_src")->ID));
    ASSERT_GT(slider.GetWidth(), 100.0f);
    // A click at the slider's right end sets its top.
    const auto click_end = [&] { click_at(ImVec2(slider.Max.x - 2, slider.GetCenter().y), ImGuiMouseButton_Left); };
    // The range is chosen from the stored value when the slider is drawn, so a frame has to pass
    // before the click.
    s().deadzone_pct[0] = 75;
    frame();
    click_end();
    EXPECT_EQ(s().deadzone_pct[0], 100) << "a deadzone of 75 shows 0 to 100";
    // The same click at the same point now gives 50, because a value of 40 selects the shorter
    // range.
    s().deadzone_pct[0] = 40;
    frame();
    click_end();
    EXPECT_EQ(s().deadzone_pct[0], 50) << "a deadzone of 40 shows 0 to 50";
}

TEST_F(ControllerView, TheGyroMeterReadsTheGamepadList)
{
    ps1();
    m().offers.motion_sensor = 1;
    s().motion_sensitivity = 1.0f;
    VirtualGamepad &pad = plug("Pad A");
    play_on(pad);
    view();
    EXPECT_TRUE(drew("Selected controller has no gyro sensor")) << text();
    // SDL2's virtual gamepads have no sensors: the gyro reaches the view
    // through the list the loop hands it.
    panel_frames(1300, [this] {
        // This draws the view without loop_work, since another poll would fill the list again and
        // lose the gyro values written here.
        shell_.pads[0].gyro_valid = 1;
        shell_.pads[0].gyro_z = 20.0f;
        draw_controller_config_view(&m(), shell_);
    });
    EXPECT_TRUE(drew("Output -1536 / 1536   Sensor +20.00 rad/s")) << text();
    // One rad/s at a sensitivity of 1 gives -128, so 20 gives -2560, which is held at -1536.
    EXPECT_EQ(controller_view_gyro_output(20.0f, 1.0f), -1536.0f) << "clamped from -2560";
    // -2 times 2 times -128 is 512, within the limits.
    EXPECT_EQ(controller_view_gyro_output(-2.0f, 2.0f), 512.0f);
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    // These frames poll again, and with the row on the keyboard the message differs from the one
    // for a gamepad without a gyro.
    view();
    EXPECT_TRUE(drew("No gyro controller detected")) << text();
}

TEST_F(ControllerView, CrossTakesTheSouthButtonIntoInputIniAndAHeldPadWaits)
{
    ps1();
    VirtualGamepad &pad = plug("Pad A");
    play_on(pad);
    view();
    EXPECT_TRUE(drew("GAMEPAD BINDINGS - PLAYER 1")) << text();
    const ImGuiID cross = cell_item("cfg_binds", "psx_pad_binds", kCross, "###pad");
    // Without the wait for release, the capture would take B at once, before the user could press
    // the button meant for Cross.
    pad.button(SDL_CONTROLLER_BUTTON_B, true); // held when the capture starts
    frame();
    activate(cross);
    EXPECT_TRUE(drew("[ release button... ]")) << text();
    EXPECT_TRUE(drew("Release Button (Esc cancels, Backspace unbinds)")) << text();
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    // The first frame sees the release and the second shows the new prompt.
    frame();
    frame();
    EXPECT_TRUE(drew("[ press a button... ]")) << text();
    EXPECT_TRUE(drew("Map an input to Cross (Esc cancels, Backspace unbinds)")) << text();
    // SDL names buttons by position: its A is the lower button, where a PlayStation pad has Cross.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    frame();
    EXPECT_FALSE(launcher_capture_active(&m()));
    const std::string ini = input_text();
    // Bindings are stored in a section per pad GUID. The search for "cross" starts there, so that
    // an entry in an earlier section cannot satisfy it.
    const size_t mapping = ini.find("[mapping." + pad.guid() + "]");
    ASSERT_NE(mapping, std::string::npos) << ini;
    EXPECT_NE(ini.find("cross", mapping), std::string::npos) << ini;
    // The label is SDL's name for the button, not the PlayStation one.
    EXPECT_STREQ(m().row_labels[0].pad[kCross], "a");
    frame();
    EXPECT_TRUE(drew("Cross [ a ]")) << text();

    activate(ImHashStr("Save Profile", 0, window("cfg_binds")->ID));
    EXPECT_TRUE(drew("Input Profile Saved!")) << text();
}

TEST_F(ControllerView, KeysBoundTwiceAreMarkedAndARightClickClearsASecondSlot)
{
    ps1();
    // Players count from 1 in this call, while row_labels and psx_key_slot_tooltip count rows from
    // 0, so player 1 is row 0. K goes to the first slot of both Cross and Start, which makes the
    // conflict; J stands alone in Cross's second slot.
    launcher_binds_set_button_slot(&m(), 1, kCross, 0, SDL_SCANCODE_K);
    launcher_binds_set_button_slot(&m(), 1, kStart, 0, SDL_SCANCODE_K);
    launcher_binds_set_button_slot(&m(), 1, kCross, 1, SDL_SCANCODE_J);
    view();
    EXPECT_TRUE(drew("KEYBOARD BINDINGS - PLAYER 1")) << text();
    const ImRect cross = rect_of("cfg_binds", cell_item("cfg_binds", "psx_key_binds", kCross, "K###key0"));
    const ImRect start = rect_of("cfg_binds", cell_item("cfg_binds", "psx_key_binds", kStart, "K###key0"));
    const ImRect circle = rect_of("cfg_binds", cell_item("cfg_binds", "psx_key_binds", kCircle, "S###key0"));
    ASSERT_GT(cross.GetWidth(), 0.0f);
    // The rectangles are measured before the mouse leaves the view. Away from the items it cannot
    // add a hover colour to what drawn_in looks at.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    frame();
    const ImU32 warning = slot_colour(LT_WARNING);
    EXPECT_TRUE(drawn_in("cfg_binds", cross, warning));
    EXPECT_TRUE(drawn_in("cfg_binds", start, warning));
    EXPECT_FALSE(drawn_in("cfg_binds", circle, warning)) << "Circle's S is bound once";
    // The tooltip of each of the two buttons has to name the other.
    EXPECT_NE(psx_key_slot_tooltip(&m(), 0, kCross, 0).find("Also bound to: Start\n"), std::string::npos)
        << psx_key_slot_tooltip(&m(), 0, kCross, 0);
    EXPECT_NE(psx_key_slot_tooltip(&m(), 0, kStart, 0).find("Also bound to: Cross\n"), std::string::npos);
    // J is bound once, so the whole text is compared to show that there is no "Also bound to"
    // line.
    EXPECT_EQ(psx_key_slot_tooltip(&m(), 0, kCross, 1),
              "Alternate bind: J\nClick to rebind (key or mouse button), right-click to clear");

    const ImRect second = rect_of("cfg_binds", cell_item("cfg_binds", "psx_key_binds", kCross, "J###key1"));
    ASSERT_GT(second.GetWidth(), 0.0f);
    click_at(second.GetCenter(), ImGuiMouseButton_Right);
    EXPECT_STREQ(m().row_labels[0].second[kCross], "(unbound)") << "the second slot is cleared";
    EXPECT_TRUE(drew("[ K ] [ - ]")) << text();
    // Only the second slot is cleared: the file still has K for Cross.
    EXPECT_NE(keybinds_text().find("cross     = K\n"), std::string::npos) << keybinds_text();
    // A left click on the first slot starts a capture for that button instead of clearing it.
    click_at(cross.GetCenter(), ImGuiMouseButton_Left);
    EXPECT_TRUE(launcher_capture_active(&m()));
    EXPECT_EQ(m().capture.target, kCross);
    EXPECT_TRUE(drew("Map a key to Cross (Esc cancels, Backspace unbinds)")) << text();
}

TEST_F(ControllerView, MapAllTakesTheKeysInTheTablesOrder)
{
    ps1();
    view();
    activate(ImHashStr("Map All Bindings", 0, window("cfg_binds")->ID));
    ASSERT_TRUE(m().capture.active && m().capture.map_all);
    EXPECT_TRUE(drew("Map a key to Up (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All")) << text();
    // The letters A, B, C, ... one per step, as the window's key events.
    for (int step = 0; step < LM_BUTTONS; ++step) {
        // SDL's scancodes for letters follow one another, so A plus the step gives A to X over the
        // 24 steps.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + step);
        // Handed straight to the router instead of through SDL's queue; the frame after it lets
        // the capture move on to the next button.
        launcher_capture_route_event(&m(), e);
        frame();
        // After step 7 eight keys are taken, which fills the first column, so the ninth prompt is
        // for the top of the second.
        if (step == 7)
            EXPECT_TRUE(drew("Map a key to Cross")) << "the second column follows the first";
    }
    EXPECT_FALSE(m().capture.active) << "the 24th key ends it";
    for (int step = 0; step < LM_BUTTONS; ++step) {
        const char letter[2] = {static_cast<char>('A' + step), '\0'};
        // The letter follows the order of the table, not the button index, so the order array
        // turns the step into the row to read.
        EXPECT_STREQ(m().row_labels[0].key[kPsxGamepadBindOrder[step]], letter) << step;
    }
    // E is the fifth letter, so ls_up is fifth in the order.
    EXPECT_NE(keybinds_text().find("ls_up     = E\n"), std::string::npos) << keybinds_text();
}

TEST_F(ControllerView, AutoMapOnASnesKeyboardRowFollowsTheLayout)
{
    open(kSuperNintendo);
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    view();
    EXPECT_TRUE(drew("INPUT BINDINGS - PLAYER 1")) << text();
    // -1 means that no auto map is running.
    EXPECT_EQ(launcher_automap_step(), -1);
    activate(ImHashStr("Auto Map All", 0, window("cfg_binds")->ID));
    frame();
    // Steps count from 1 while binding_order counts from 0: step 1 captures binding_order[0] and
    // step 2 binding_order[1].
    EXPECT_EQ(launcher_automap_step(), 1) << "the first step has begun";
    EXPECT_TRUE(drew("Auto Map 1/12 - press Up")) << text();
    EXPECT_TRUE(m().capture.active);
    EXPECT_EQ(m().capture.target, 0);
    // Cancelling a single capture does not end the auto map; it skips that button and goes on to
    // the next.
    launcher_model_cancel_capture(&m());
    frame();
    EXPECT_EQ(launcher_automap_step(), 2);
    EXPECT_EQ(m().capture.target, m().profile->binding_order[1]);
    activate(ImHashStr("Cancel Auto Map", 0, window("cfg_binds")->ID));
    // The button in the view ends the whole run, unlike the cancelled capture above.
    EXPECT_EQ(launcher_automap_step(), -1);
}

TEST_F(ControllerView, ShortcutsShowTheirCodesAndThePs1ControllerColumnNeedsAGamepad)
{
    ps1();
    ASSERT_TRUE(shortcuts_listed(&m()));
    // The code is the SDL button plus one: 7 is button 6, Start. It reads "select + start" because
    // a single button fires only with Select held.
    s().assist_pads[0] = kCross + 1;
    // 1000 + 1 + 16 is 1017: bit 0 is A and bit 4 is Back, which is shown as select.
    s().assist_pads[1] = 1000 + (1 << 0) + (1 << 4);
    EXPECT_EQ(shortcut_pad_text(&m(), s().assist_pads[0]), "select + start") << "SDL's button 6";
    EXPECT_EQ(shortcut_pad_text(&m(), s().assist_pads[1]), "a + select") << "a chord has no prefix";
    // 101 stands for an axis, the left stick's X in the positive direction, and gets the same
    // select prefix as a single button.
    EXPECT_EQ(shortcut_pad_text(&m(), 101), "select + leftx+");
    view();
    // Player 1 is on the keyboard, so the controller column gives way to a hint; the stored codes
    // stay.
    EXPECT_FALSE(shortcut_pad_column_shown(&m(), shell_));
    EXPECT_TRUE(drew("Controller shortcuts hidden: set Player 1's input source to a gamepad.")) << text();
    VirtualGamepad &pad = plug("Pad A");
    play_on(pad);
    view();
    EXPECT_TRUE(shortcut_pad_column_shown(&m(), shell_));
    EXPECT_TRUE(drew("Single-button shortcuts fire with Select held")) << text();
    EXPECT_TRUE(drew("[ a + select ]")) << text();

    // Select alone keeps listening; Select held with Cross's south button
    // stores the chord.
    activate(cell_item("cfg_assist_binds", "controller_assist_binds", 2, "###pad"));
    ASSERT_TRUE(m().capture.active && m().capture.assist);
    EXPECT_TRUE(drew("[ [ button... ] ]")) << text();
    EXPECT_TRUE(drew("Listening... (Esc cancels, Backspace unbinds)")) << text();
    // SDL's Back is Select here. It may be the first half of a chord, so the capture cannot end on
    // it.
    pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
    frame();
    EXPECT_TRUE(m().capture.active) << "Select alone stores nothing";
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    frame();
    EXPECT_FALSE(m().capture.active);
    // Both buttons are still held, and the stored value is again 1017, the same code as the chord
    // set by hand above.
    EXPECT_EQ(s().assist_pads[2], 1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_BACK));
}

TEST_F(ControllerView, TheSpeedFieldStoresRoundedClampedFiniteValues)
{
    ps1();
    ASSERT_EQ(m().fast_forward_scale, 10);
    struct Case {
        double typed;
        int stored;
    };
    // At a scale of 10, 7.3 becomes 73 and is held at 50, 1.04 becomes 10.4 and rounds to 10, 2.25
    // becomes 22.5 and rounds up to 23, and 0.2 becomes 2 and is raised to 10. NaN and infinity
    // store nothing, so those two rows expect the 23 left by the row before them and must stay
    // behind it.
    const Case kCases[] = {{7.3, 50}, {1.04, 10}, {2.25, 23}, {NAN, 23}, {INFINITY, 23}, {0.2, 10}, {3.0, 30}};
    for (const Case &c : kCases) {
        launcher_model_set_fast_forward_speed(&m(), c.typed);
        EXPECT_EQ(s().fast_forward_speed, c.stored) << c.typed;
    }
    view();
    EXPECT_TRUE(drew("FAST FORWARD")) << text();
    activate(ImHashStr("4x", 0, window("cfg_assist_binds")->ID));
    // Four times the scale of 10.
    EXPECT_EQ(s().fast_forward_speed, 40);
    // A mode other than 0 is stored as 1, so 7 must not come through as 7.
    for (const int mode : {1, 7, 0}) {
        launcher_model_set_fast_forward_mode(&m(), mode);
        EXPECT_EQ(s().fast_forward_mode, mode ? 1 : 0) << mode;
    }
    launcher_model_set_fast_forward_mode(&m(), 1);
    frame();
    EXPECT_TRUE(drew("{ Toggle } Shortcut mode")) << text();
}

TEST_F(ControllerView, TheAssistToolsPage)
{
    ps1();
    // The page is drawn in place of the controller view, without loop_work, so no gamepad is
    // polled here.
    const auto page = [this] { panel_frames(1300, [this] { draw_assist_tools_page(&m(), shell_); }); };
    page();
    EXPECT_TRUE(drew("HOST SHORTCUTS")) << text();
    EXPECT_TRUE(drew("Reset Host Shortcuts")) << text();
    EXPECT_FALSE(drew("| Controller |")) << text();
    EXPECT_TRUE(drew("Controller shortcuts hidden: set Player 1's input source to a gamepad.")) << text();
    EXPECT_FALSE(drew("FAST-FORWARD SPEED")) << "no slider at a scale of 10";

    // Offering the assist tools changes the page's title and the reset button's text.
    m().assist_tools_offered = 1;
    // At a scale of 1 the stored speed is the multiplier itself, so a speed of 3 below shows as
    // 3x.
    m().fast_forward_scale = 1;
    // With the minimum equal to the maximum there is nothing to choose; raising the maximum to 4
    // below brings the slider in.
    m().fast_forward_min = m().fast_forward_max = 2;
    page();
    EXPECT_TRUE(drew("ASSIST CONTROLS")) << text();
    EXPECT_TRUE(drew("Reset Assist Controls")) << text();
    EXPECT_FALSE(drew("FAST-FORWARD SPEED")) << "no slider for a range of one speed";
    m().fast_forward_max = 4;
    s().fast_forward_speed = 3;
    page();
    EXPECT_TRUE(drew("FAST-FORWARD SPEED\nTarget emulation speed while Fast-forward is held or latched.\n{ 3x }"))
        << text();

    // Checked first, so that the 1 below must come from the press.
    EXPECT_EQ(s().assist_tools_enabled, 0);
    activate(ImHashStr("Enable Assist Tools / Cheats", 0, window("assist_tools_page")->ID));
    EXPECT_EQ(s().assist_tools_enabled, 1);
    // F9 differs from the default of the first shortcut, F1, so the reset has something to undo.
    s().assist_keys[0] = SDL_SCANCODE_F9;
    activate(ImHashStr("Reset Assist Controls", 0, window("assist_tools_page")->ID));
    EXPECT_EQ(s().assist_keys[0], m().assist_key_defaults[0]);
}

TEST_F(ControllerView, TheCreditsPageShowsTheHostsTextUnchanged)
{
    ps1();
    const auto page = [this] { panel_frames(1300, [this] { draw_credits_page(&m(), theme_); }); };
    // A null pointer and an empty text must both lead to the replacement line.
    for (const char *none : {static_cast<const char *>(nullptr), ""}) {
        m().credits = none;
        page();
        EXPECT_TRUE(drew("Credits have not been supplied for this title.")) << (none ? "empty" : "null");
    }
    m().credits = "Programming\n  A. Person\n\nMusic\n  B. Person";
    page();
    // Line breaks, the blank line and the indents have to come through as they are, so the text is
    // compared as one piece.
    EXPECT_TRUE(drew("Programming\n  A. Person\n\nMusic\n  B. Person")) << text();
    EXPECT_FALSE(drew("Credits have not been supplied")) << text();
}

} // namespace
