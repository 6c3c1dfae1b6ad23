// The lobby's mod dialogs over a scripted service and mod provider: the
// host's empty list, the guest's plan with downloads, and when "Mod files
// needed" opens.
#include "lobby_mods.h"

#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "lobby_view.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

// Draws the real lobby page for a guest: the member list has the host in seat 0 and this player in
// seat 1. Tests change the scripted service between draws and look at the text and windows that
// result.
class LobbyMods : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        np::reset();
        fake_mod::reset();
        // These variables belong to the page code and outlive a test. Left as they were, a need
        // already seen in one test would keep the files window closed in the next.
        s_lobby_files_open = false;
        s_lobby_files_seen.clear();
        s_lobby_rom_dismissed = false;
        table_ = np::table();
        provider_ = fake_mod::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        info_.mod_provider = &provider_;
        start();
        m().rom_selected = 1;
        lm_copy(m().rom_path, "/games/demo.cue");
        lm_copy(m().rom_size, "700 MB");
        m().disc_verdict = 1;
        m().bios_ok = 1;
        np::g.room_max = 2;
        np::g.members = {np::member(0, "Host", 0, 1), np::member(1, "Me", 1)};
    }
    void TearDown() override
    {
        np::reset();
        fake_mod::reset();
        s_lobby_files_open = false;
        s_lobby_files_seen.clear();
        PagesTest::TearDown();
    }
    // Draws three frames by default, so a window asked for in the first one has time to appear
    // before the checks.
    void lobby(int frames = 3)
    {
        panel_frames(1200, [this] { draw_lobby(&m(), theme_); }, frames);
    }
    static bool popup(const char *name) { return window(name) != nullptr; }

    KestalLauncherCNetplayCallbacks table_{};
    KestalLauncherCModProvider provider_{};
};

TEST_F(LobbyMods, AHostWithoutFeaturesAndAGuestWithoutAPlan)
{
    np::g.is_host = 1;
    m().lobby.mods_open = 1;
    lobby();
    ASSERT_TRUE(popup("Lobby Mods"));
    EXPECT_TRUE(drew("No mod features installed."));
    np::g.is_host = 0;
    lobby();
    EXPECT_TRUE(drew("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
    // The text is left open at the end so that it matches both "[ Download ]" and "[ Download All
    // ]".
    EXPECT_FALSE(drew("[ Download"));
}

// The plan keeps the same two uninstalled entries throughout, so the label can only come from the
// missing count: 1 gives "Download", 2 gives "Download All". The brackets in the searched text
// keep the two apart.
TEST_F(LobbyMods, TheDownloadButtonFollowsTheMissingCountAndTheBatch)
{
    m().lobby.mods_open = 1;
    np::g.plan = {np::plan_entry("a", "Alpha", 0), np::plan_entry("b", "Beta", 0)};
    np::g.missing = 1;
    lobby();
    EXPECT_TRUE(drew("[ Download ]")) << text();
    EXPECT_FALSE(drew("[ Download All ]"));
    np::g.missing = 2;
    lobby();
    EXPECT_TRUE(drew("[ Download All ]"));
    // Any batch progress from 0 up means a running download, here 40, and Cancel takes the
    // button's place.
    np::g.batch_progress = 40;
    lobby();
    EXPECT_FALSE(drew("[ Download All ]"));
    EXPECT_TRUE(drew("[ Cancel ]"));
    press("Lobby Mods", "Cancel");
    EXPECT_EQ(np::called("cancel_downloads"), 1);
    np::g.batch_progress = -1;
    // In an entry, -2 means its download failed and -1 that none has run, so the two rows show
    // different words.
    np::g.entry_progress = {-2, -1};
    lobby();
    EXPECT_TRUE(drew("download failed"));
    EXPECT_TRUE(drew("not installed"));
    np::g.downloads_supported = 0;
    lobby();
    EXPECT_TRUE(drew("This build cannot download mods from the host yet."));
}

// The window opens by itself, so it must not return on every draw. It opens for r1, stays closed
// after Later, opens again when r2 joins the need, and stays closed when r2 goes away.
TEST_F(LobbyMods, FilesNeededOpensWhenTheNeedGrowsOnly)
{
    fake_mod::g.resources = {fake_mod::resource("pk", "feat", "r1", "Other game ROM", 1)};
    np::g.plan = {np::plan_entry("pk", "Pack", 1, "feat")};
    lobby();
    ASSERT_TRUE(popup("Mod files needed"));
    EXPECT_TRUE(drew("Other game ROM"));
    press("Mod files needed", "Later");
    lobby();
    EXPECT_FALSE(popup("Mod files needed")) << "Later keeps it closed";
    fake_mod::g.resources.push_back(fake_mod::resource("pk", "feat", "r2", "Sound bank", 1));
    lobby();
    EXPECT_TRUE(popup("Mod files needed")) << "a file was added";
    press("Mod files needed", "Later");
    fake_mod::g.resources.pop_back();
    lobby();
    EXPECT_FALSE(popup("Mod files needed")) << "the need shrank";

    // r3 was not part of any earlier need, so the window would open for it; only the open Lobby
    // Mods dialog holds it back.
    fake_mod::g.resources.push_back(fake_mod::resource("pk", "feat", "r3", "Third", 1));
    m().lobby.mods_open = 1;
    lobby();
    EXPECT_FALSE(popup("Mod files needed")) << "not while Lobby Mods is open";
}

} // namespace
