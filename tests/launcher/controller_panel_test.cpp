// The controller panel and the transfer pak cards, drawn in an ImGui
// context of the test's own (pages_fixture.h) with SDL2 virtual gamepads
// listed by the launcher's own gamepad poll each frame, as the launcher's
// loop lists them: the player tabs, the input-source list with remembered
// and connected pads, the keyboard's inert Analog button and its picture,
// and where the pak card stands.
#include "binds_fixture.h"
#include "controller_panel.h"
#include "pad_front_ends.h"
#include "pages_fixture.h"
#include "panel_registry.h"
#include "tpak_cards.h"
#include "virtual_gamepad.h"

#include <SDL.h>

#include <memory>
#include <vector>

namespace {

using namespace launcher_test;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;

// The GUID of a pad that is remembered but never plugged in.
constexpr const char *kGone = "03000000dddddddd0000000000000009";

class ControllerPanel : public PagesTestOf<BindsTest> {
protected:
    void SetUp() override
    {
        PagesTestOf<BindsTest>::SetUp();
        // Turns off SDL's HIDAPI joystick driver, so that no pad of the machine comes in through
        // it.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
    }
    void TearDown() override
    {
        // The virtual pads go while the launcher's input and SDL are still up; sdl_ is a member
        // and outlives this function.
        pads_.clear();
        launcher_input_shutdown();
        PagesTestOf<BindsTest>::TearDown();
    }

    // A PlayStation game of the players given, its bindings loaded.
    LauncherModel &ps1(int players)
    {
        // The game's description and settings are filled in before open(), which makes the model
        // from them.
        info_.player_count = players;
        info_.offers_pad_types = info_.offers_player_pad_types = 1;
        // A third player needs the multitap: four players set it to 1, two leave it at 0.
        settings_.multitap = players > 2 ? 1 : 0;
        return open(kPlayStation);
    }
    // The pads are held by pointer, so a reference returned here stays good when the list grows,
    // until TearDown empties it.
    VirtualGamepad &plug(const char *name)
    {
        // The number is 0x2000 for the first pad and 0x2001 for the second, so that pads plugged
        // in together can be told apart.
        pads_.push_back(std::make_unique<VirtualGamepad>(name, 0x2000 + pads_.size(), 0x0100));
        VirtualGamepad::update();
        return *pads_.back();
    }
    // Frames of the panel width wide, the gamepads listed before each.
    void panel(float width = 600, int frames = 3)
    {
        // More than one frame is drawn because ImGui sizes some windows from what it measured the
        // frame before.
        panel_frames(width, [this] {
            shell_.pad_count = launcher_input_poll(shell_.pads, LAUNCHER_GAMEPAD_SLOTS, 0);
            panel_controller_draw(&m(), shell_);
        }, frames);
    }
    // Opens the input-source combo of the player shown.
    void open_sources()
    {
        press("player" + std::to_string(controller_panel_player()), "##src");
    }
    static ImGuiWindow *combo()
    {
        // ImGui names combo popups ##Combo_ and a number, and keeps closed ones in its list, so
        // only an active window counts.
        for (ImGuiWindow *w : GImGui->Windows)
            if (w->Active && std::string(w->Name).rfind("##Combo_", 0) == 0)
                return w;
        return nullptr;
    }
    // Presses item i of the open combo.
    void choose(int i, const char *label)
    {
        ImGuiWindow *w = combo();
        ASSERT_NE(w, nullptr);
        // Rebuilds the id ImGui gives an item inside PushID(i): the index is hashed with the
        // window's id as seed, then the label with that result. Both must match what the list
        // draws, down to a "(disconnected)" at the end.
        activate_ = ImHashStr(label, 0, ImHashData(&i, sizeof i, w->ID));
        frame();
        frame();
    }
    // The result points into the vector passed in, so that vector must outlive it; null means that
    // no entry has the GUID.
    const SourceEntry *entry(const std::vector<SourceEntry> &entries, const std::string &guid)
    {
        for (const SourceEntry &e : entries)
            if (e.guid == guid)
                return &e;
        return nullptr;
    }

    // Declared before pads_, so that it is destroyed after them.
    SdlGamepads sdl_;
    std::vector<std::unique_ptr<VirtualGamepad>> pads_;
};

TEST_F(ControllerPanel, OnePlayerShowsNoTabs)
{
    ps1(1);
    panel();
    EXPECT_FALSE(drew("PLAYER 1")) << text();
    // The player's card is still drawn when the tabs are not.
    EXPECT_NE(window("player0"), nullptr);
    ps1(2);
    panel();
    EXPECT_TRUE(drew("PLAYER 1")) << text();
    EXPECT_TRUE(drew("PLAYER 2")) << text();
}

TEST_F(ControllerPanel, FewerPlayersReturnThePanelToPlayerOne)
{
    ps1(4);
    panel();
    // ImGui hashes a label only from ### on, so the tab's visible text does not matter. Players
    // count from 0 here: ptab3 is PLAYER 4.
    press("panel", "###ptab3");
    EXPECT_EQ(controller_panel_player(), 3);
    frame();
    EXPECT_NE(window("player3"), nullptr);
    // Player 3 is now out of range, and the panel goes back to player 0 rather than to the last
    // one left, player 1.
    m().settings.multitap = 0; // two players shown
    frame();
    EXPECT_EQ(controller_panel_player(), 0);
    EXPECT_NE(window("player0"), nullptr);
}

TEST_F(ControllerPanel, ARememberedPadKeepsItsOwnNameAndAnAbsentOneIsMarked)
{
    VirtualGamepad &pad = plug("Device Name");
    // Both profiles are saved before the game is opened, so that its bindings load with them.
    kui_psx_pad_binds_save_profile(input_.c_str(), pad.guid().c_str(), "My Pad", 1, 10);
    kui_psx_pad_binds_save_profile(input_.c_str(), kGone, "Old Pad", 1, 10);
    ps1(1);
    panel();
    const std::vector<SourceEntry> entries = source_gamepad_entries(&m(), 0, shell_.pads, shell_.pad_count);
    ASSERT_EQ(entries.size(), 2u);
    const SourceEntry *mine = entry(entries, pad.guid()), *gone = entry(entries, kGone);
    ASSERT_TRUE(mine && gone);
    EXPECT_EQ(mine->label, "My Pad") << "a name of the user's beats the device's";
    EXPECT_TRUE(mine->connected);
    EXPECT_FALSE(gone->connected);
    // An absent pad has no SDL instance, so its id is -1.
    EXPECT_EQ(gone->id, -1);
    open_sources();
    EXPECT_TRUE(drew("Old Pad (disconnected)")) << text();
    EXPECT_TRUE(drew("My Pad")) << text();
    EXPECT_TRUE(drew("None")) << text();
    EXPECT_TRUE(drew("Keyboard")) << text();
    // Index 1, because the connected pad stands first and the absent one after it.
    choose(1, "Old Pad (disconnected)");
    EXPECT_EQ(s().input_source[0], 2) << "a remembered pad stays choosable";
    EXPECT_EQ(std::string(s().gamepad_guid[0]), kGone);
}

TEST_F(ControllerPanel, APadAnotherPlayerHoldsIsDisabled)
{
    VirtualGamepad &a = plug("Pad A");
    VirtualGamepad &b = plug("Pad B");
    ps1(2);
    panel();
    ASSERT_EQ(shell_.pad_count, 2);
    // Source 2 is a gamepad and 1 the keyboard. Player 0 takes pad A, which is the state both
    // lists below are built from.
    launcher_model_set_source(&m(), 0, 2, static_cast<int>(shell_.pads[0].id), shell_.pads[0].name, a.guid().c_str());
    const std::vector<SourceEntry> first = source_gamepad_entries(&m(), 0, shell_.pads, shell_.pad_count);
    const std::vector<SourceEntry> second = source_gamepad_entries(&m(), 1, shell_.pads, shell_.pad_count);
    ASSERT_TRUE(entry(first, a.guid()) && entry(second, a.guid()) && entry(second, b.guid()));
    EXPECT_TRUE(entry(first, a.guid())->selected);
    EXPECT_FALSE(entry(first, a.guid())->disabled);
    EXPECT_TRUE(entry(second, a.guid())->disabled);
    EXPECT_FALSE(entry(second, b.guid())->disabled);
    press("panel", "###ptab1");
    open_sources();
    // The positions come from the list itself, so the test does not depend on the order in which
    // SDL reports the pads.
    const int a_at = entry(second, a.guid()) - second.data(), b_at = entry(second, b.guid()) - second.data();
    choose(a_at, "Pad A");
    EXPECT_NE(s().input_source[1], 2) << "the disabled pad is not taken";
    open_sources();
    choose(b_at, "Pad B");
    EXPECT_EQ(s().input_source[1], 2);
    EXPECT_EQ(std::string(s().gamepad_guid[1]), b.guid());
}

TEST_F(ControllerPanel, AKeyboardPlayerHasTheDPadPictureAndAnInertAnalogButton)
{
    ps1(1);
    // Three different pictures, so that the wrong choice shows.
    shell_.images.pad = {1, 10, 10};
    shell_.images.pad_analog = {2, 10, 10};
    shell_.images.pad_digital = {3, 10, 10};
    launcher_model_set_source(&m(), 0, 1, 0, nullptr, nullptr);
    panel();
    // Compared by address: the function returns one of the members of images, not a copy.
    EXPECT_EQ(&controller_pad_picture(&m(), 0, shell_.images), &shell_.images.pad_digital);
    // Mode 2 is the digital pad; pressing D-Pad further down leads to the same value.
    EXPECT_EQ(launcher_model_pad_mode(&m(), 0), 2);
    ImGuiWindow *card = window("player0");
    ASSERT_NE(card, nullptr);
    // Each button's id is hashed from its index, 0 for Analog and 1 for D-Pad, before its label.
    const int analog = 0;
    activate_ = ImHashStr("Analog", 0, ImHashData(&analog, sizeof analog, card->ID));
    frame();
    frame();
    EXPECT_EQ(launcher_model_pad_mode(&m(), 0), 2) << "the Analog button does nothing for the keyboard";
    VirtualGamepad &pad = plug("Pad A");
    // This frame polls the new pad into the list, which has to happen before pads[0] is read.
    frame();
    launcher_model_set_source(&m(), 0, 2, static_cast<int>(shell_.pads[0].id), "Pad A", pad.guid().c_str());
    // Moving from the keyboard to a gamepad is enough to bring the analog picture back, with no
    // button pressed.
    EXPECT_EQ(&controller_pad_picture(&m(), 0, shell_.images), &shell_.images.pad_analog);
    const int dpad = 1;
    activate_ = ImHashStr("D-Pad", 0, ImHashData(&dpad, sizeof dpad, window("player0")->ID));
    frame();
    frame();
    EXPECT_EQ(launcher_model_pad_mode(&m(), 0), 2);
    EXPECT_EQ(&controller_pad_picture(&m(), 0, shell_.images), &shell_.images.pad_digital);
    EXPECT_TRUE(drew("connected")) << text();
}

TEST_F(ControllerPanel, ThePakCardStandsBesideThePlayerCardFrom616)
{
    // Two cards of 300 and a gap of 16 make 616. At 615 each card would get 299.5, so the pak card
    // drops below the player card.
    struct Case {
        float width;
        bool beside;
    };
    for (const Case c : {Case{616, true}, Case{615, false}, Case{900, true}}) {
        info_.player_count = 2;
        // Opened again for each width, so that no row inherits the model of the one before.
        open("NINTENDO 64");
        // 1 stands for a pak plugged into the port and -1 for none.
        s().transfer_pak_enabled[0] = 1;
        panel(c.width);
        ImGuiWindow *player = window("pc"), *pak = window("pk0");
        ASSERT_TRUE(player && pak) << c.width;
        if (c.beside) {
            EXPECT_FLOAT_EQ(pak->Pos.y, player->Pos.y) << c.width;
            EXPECT_FLOAT_EQ(player->Size.x, (c.width - 16) / 2);
        } else {
            EXPECT_GE(pak->Pos.y, player->Pos.y + player->Size.y + 16) << c.width;
            EXPECT_FLOAT_EQ(player->Size.x, c.width);
        }
    }
    s().transfer_pak_enabled[0] = -1;
    panel(900);
    EXPECT_EQ(window("pk0"), nullptr) << "no pak plugged in: no card";
    // The card keeps its half, 442 of 900, although nothing stands beside it, so it does not
    // change width when a pak is plugged in.
    EXPECT_FLOAT_EQ(window("pc")->Size.x, (900 - 16) / 2.0f) << "the player has a pak port";
}

TEST_F(ControllerPanel, WithThePakLayoutThePaksHaveTheirOwnPanel)
{
    info_.player_count = 4;
    info_.pak_ports = 4;
    open("NINTENDO 64");
    // Ports 0 and 2 have a pak, 1 and 3 do not, so a skipped port lies between two drawn ones.
    for (int port : {0, 2})
        s().transfer_pak_enabled[port] = 1;
    s().transfer_pak_enabled[1] = s().transfer_pak_enabled[3] = -1;
    const LauncherPanel *tpak = launcher_panel_find("tpak");
    ASSERT_NE(tpak, nullptr);
    EXPECT_TRUE(launcher_panel_available(tpak, &m()));
    panel();
    EXPECT_EQ(window("pc"), nullptr) << "the controller panel draws nothing";
    panel_frames(1300, [this] { panel_tpak_draw(&m(), shell_); });
    EXPECT_NE(window("pk0"), nullptr);
    EXPECT_EQ(window("pk1"), nullptr) << "a port without its pak is skipped";
    EXPECT_NE(window("pk2"), nullptr);
    // Port 2's card stands in the same row as port 0's.
    EXPECT_FLOAT_EQ(window("pk2")->Pos.y, window("pk0")->Pos.y);
    s().transfer_pak_enabled[0] = s().transfer_pak_enabled[2] = -1;
    // Without a pak in some port the panel is no longer available.
    EXPECT_FALSE(launcher_panel_available(tpak, &m()));
    struct Case {
        int cards;
        float width;
        int columns;
    };
    // Four cards of 300 with three gaps of 16 need 1248, which fits 1300; two need 616, which does
    // not fit 500. Two cards in 1300 get two columns, not four, and there is always at least one.
    for (const Case c : {Case{4, 1300, 4}, Case{4, 500, 1}, Case{2, 1300, 2}, Case{1, 200, 1}}) {
        const PakGrid g = pak_grid(c.cards, c.width, 16);
        EXPECT_EQ(g.columns, c.columns) << c.width;
        // Columns are at least 300 wide unless the space itself is narrower, as with 200.
        EXPECT_GE(g.width, c.width >= 300 ? 300.0f : c.width) << c.width;
    }
}

TEST_F(ControllerPanel, RemovingTheCartridgeKeepsThePakPluggedIn)
{
    info_.player_count = 1;
    open("NINTENDO 64");
    const std::string cart = (dir_ / "pocket.gb").string(), save = (dir_ / "pocket.srm").string();
    write_text(cart, "GB");
    launcher_model_set_tpak_rom(&m(), 0, cart.c_str());
    // The save file is never created; the card has only its path to go by.
    launcher_model_set_tpak_save(&m(), 0, save.c_str());
    // Draws the single card without its panel, at a width of 500.
    panel_frames(500, [this] { draw_pak_card(&m(), theme_, shell_.images, 0, 500); });
    EXPECT_TRUE(drew("pocket.gb")) << text();
    EXPECT_TRUE(drew("No save data")) << "no cartridge probe: its file name and no save";
    EXPECT_TRUE(drew("pocket.srm")) << text();
    const int port = 0;
    // The window is looked up at each press and the label hashed under the port's index, as the
    // card pushes it.
    const auto press_in_card = [&](const char *label) {
        activate_ = ImHashStr(label, 0, ImHashData(&port, sizeof port, window("pak0")->ID));
        frame();
        frame();
        frame();
    };
    press_in_card("Use default");
    // An empty path is how the model keeps the choice of the default save.
    EXPECT_STREQ(s().transfer_pak_save[0], "");
    EXPECT_TRUE(drew("Default (runtime chooses)")) << text();
    press_in_card("Remove");
    EXPECT_STREQ(s().transfer_pak_cart[0], "");
    // The test never sets the enabled flag itself: inserting the cartridge left the pak plugged
    // in, and removing the cartridge must not undo that.
    EXPECT_TRUE(launcher_model_tpak_enabled(&m(), 0));
    EXPECT_TRUE(drew("Empty")) << text();
    EXPECT_TRUE(drew("No cartridge")) << text();
    EXPECT_TRUE(drew("Insert cartridge...")) << text();
}

} // namespace
