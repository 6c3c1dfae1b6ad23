// The Lobby view's frames over a scripted netplay service: the early end
// out of a lobby, the two layouts, the linked room, the room's addresses,
// the match settings for host and guest, the swap and game-image dialogs.
#include "lobby_view.h"

#include "fake_netplay.h"
#include "lobby_flow.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

class LobbyView : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        np::reset();
        g_lobby_settings_synced = false;
        s_lobby_rom_dismissed = false;
        s_swap_decline_until = 0.0;
        table_ = np::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        info_.player_count = 4;
        start();
        verified();
        np::g.room_max = 4;
        np::g.members = {np::member(0, "Host", 0, 1), np::member(1, "Me", 1)};
    }
    void TearDown() override
    {
        np::reset();
        g_lobby_settings_synced = false;
        s_lobby_rom_dismissed = false;
        s_swap_decline_until = 0.0;
        PagesTest::TearDown();
    }
    void verified()
    {
        m().rom_selected = 1;
        lm_copy(m().rom_path, "/games/demo.cue");
        lm_copy(m().rom_size, "700 MB");
        m().disc_verdict = 1;
        m().bios_ok = 1;
    }
    void lobby(float width = 1200, int frames = 3)
    {
        panel_frames(width, [this] { draw_lobby(&m(), theme_); }, frames);
    }
    static bool popup(const char *name) { return window(name) != nullptr; }

    KestalLauncherCNetplayCallbacks table_{};
};

TEST_F(LobbyView, OutOfTheLobbyOnlyLeavingIsShown)
{
    np::g.in_lobby = 0;
    m().lobby.settings_open = 1;
    lobby();
    EXPECT_TRUE(drew("Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(drew("PLAYERS"));
    EXPECT_FALSE(popup("Lobby Settings"));
    EXPECT_EQ(np::called("pump"), 3);
}

TEST_F(LobbyView, ColumnsStackBelow920AndStandSideBySideFrom920)
{
    for (float width : {920.0f, 919.0f}) {
        lobby(width);
        const ImGuiWindow *seats = window("lobby_seats"), *side = window("lobby_side");
        ASSERT_NE(seats, nullptr);
        ASSERT_NE(side, nullptr);
        if (width < 920.0f) {
            EXPECT_GT(side->Pos.y, seats->Pos.y) << width;
            EXPECT_FLOAT_EQ(side->Size.y, 320.0f);
        } else {
            EXPECT_FLOAT_EQ(side->Pos.y, seats->Pos.y) << width;
            EXPECT_FLOAT_EQ(seats->Size.x, width - 400.0f);
            EXPECT_FLOAT_EQ(side->Pos.x - (seats->Pos.x + seats->Size.x), 20.0f);
        }
    }
}

TEST_F(LobbyView, TheSeatsColumnCountsSeatsAndShowsOwnLatencyAsADash)
{
    lobby();
    EXPECT_TRUE(drew("  2 / 4 seated"));
    EXPECT_TRUE(drew("Open slot"));
    EXPECT_TRUE(drew("40 ms")) << "the host's latency";
    EXPECT_FALSE(drew("41 ms")) << "one's own row shows a dash";
}

TEST_F(LobbyView, WithoutChatOperationsTheSideSaysSo)
{
    table_.chat_send = nullptr;
    lobby();
    EXPECT_TRUE(drew("This build does not have lobby chat."));
}

TEST_F(LobbyView, ALinkedThreeSeatRoomListsConsoleBWithSeatTwoOnly)
{
    np::g.room_max = 3;
    np::g.link_mode = 1;
    lobby();
    EXPECT_FALSE(drew("PSX-Link lobby")) << "rooms of 3 seats are never linked";
    np::g.room_max = 4;
    lobby();
    EXPECT_TRUE(drew("PSX-Link lobby"));
    EXPECT_TRUE(drew("Console B is empty"));
    np::g.members.push_back(np::member(2, "Cy"));
    lobby();
    EXPECT_FALSE(drew("Console B is empty"));
}

TEST_F(LobbyView, ALanAddressWithoutAPortShows7777)
{
    m().lobby.in_lan_lobby = 1;
    lm_copy(m().lobby.lan_lobby_address, "192.168.1.9");
    m().lobby.settings_open = 1;
    lobby();
    ASSERT_TRUE(popup("Lobby Settings"));
    EXPECT_TRUE(drew("7777"));
    EXPECT_TRUE(drew("192.168.1.9"));
    EXPECT_TRUE(drew("Unavailable")) << "no public address";
}

TEST_F(LobbyView, AGuestSeesTheHostsSettingsEveryFrame)
{
    m().lobby.settings_open = 1;
    np::g.input_delay = 1;
    np::g.input_prediction = 40;
    lobby();
    EXPECT_TRUE(drew("(set by the host)"));
    EXPECT_EQ(m().lobby.input_delay, 2);
    EXPECT_EQ(m().lobby.input_prediction, 16);
    np::g.input_delay = 25;
    lobby(1200, 1);
    EXPECT_EQ(m().lobby.input_delay, 20) << "refreshed and clamped";
    np::g.is_host = 1;
    g_lobby_settings_synced = false;
    np::g.input_delay = 9;
    lobby(1200, 1);
    EXPECT_EQ(m().lobby.input_delay, 9) << "the host reads once per opening";
    np::g.input_delay = 12;
    lobby(1200, 1);
    EXPECT_EQ(m().lobby.input_delay, 9);
}

TEST_F(LobbyView, KeepMySeatDeclinesForThirtySeconds)
{
    np::g.incoming = 1;
    np::g.incoming_name = "Bo";
    np::g.incoming_slot = 2;
    lobby();
    ASSERT_TRUE(popup("Swap seats?"));
    EXPECT_TRUE(drew("Bo wants to swap seats with you."));
    EXPECT_TRUE(drew("They are in P3; you would move there."));
    press("Swap seats?", "Keep my seat");
    EXPECT_EQ(np::called("answer_swap(0)"), 1);
    EXPECT_NEAR(s_swap_decline_until - ImGui::GetTime(), 30.0, 0.1);
    lobby(1200, 1);
    EXPECT_TRUE(drew("Declining seat requests for another 30 s."));
    np::g.incoming = 1;
    lobby(1200, 1);
    EXPECT_EQ(np::called("answer_swap(0)"), 2) << "declined without asking";
    EXPECT_FALSE(popup("Swap seats?"));
    ImGui::GetIO().DeltaTime = 20.0f;
    lobby(1200, 1);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    lobby(1200, 1);
    EXPECT_TRUE(drew("Declining seat requests for another 10 s.")) << text();
}

TEST_F(LobbyView, LaterKeepsTheGameRomDialogClosedUntilAVerifiedImage)
{
    m().rom_selected = 0;
    lobby();
    ASSERT_TRUE(popup("Game ROM needed"));
    press("Game ROM needed", "Later");
    lobby();
    EXPECT_FALSE(popup("Game ROM needed"));
    EXPECT_TRUE(s_lobby_rom_dismissed);
    verified();
    lobby(1200, 1);
    EXPECT_FALSE(s_lobby_rom_dismissed) << "a verified image clears it";
    m().rom_selected = 0;
    lobby();
    EXPECT_TRUE(popup("Game ROM needed"));
}

TEST_F(LobbyView, TheServiceHearsAboutThisPlayerEveryFrame)
{
    lobby(1200, 2);
    EXPECT_EQ(np::called("set_local_ready(1)"), 2);
    EXPECT_EQ(np::called("set_card_offer(1,-1)"), 2);
    np::g.launch_ready = 1;
    np::g.launch_answer = 1;
    np::g.launch.ready = 1;
    lobby(1200, 1);
    EXPECT_EQ(m().pending_action, LM_ACTION_PLAY);
}

} // namespace
