// The Lobby view's frames over a scripted netplay service: the early end
// out of a lobby, the two layouts, the linked room, the room's addresses,
// the match settings for host and guest, the swap and game-image dialogs.
#include "lobby_view.h"

#include "emoji_fixture.h"
#include "emoji_text.h"
#include "fake_netplay.h"
#include "lobby_flow.h"
#include "pages_fixture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace emoji_test;
using namespace launcher_test;
namespace np = fake_netplay;

// Each test scripts the room through np::g or the model through m(), draws frames with lobby(),
// then checks the drawn text, the ImGui windows or the service's call log. The room, the log and
// three of the view's flags are globals that outlive a test, so SetUp and TearDown both reset
// them.
class LobbyView : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        np::reset();
        // Left over from another test, these would change what is drawn: a set sync flag keeps a
        // host from reading the room's settings, a dismissed ROM dialog stays closed, and a
        // pending decline time answers swap requests without a dialog.
        g_lobby_settings_synced = false;
        s_lobby_rom_dismissed = false;
        s_swap_decline_until = 0.0;
        table_ = np::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        info_.player_count = 4;
        start();
        // Follows start() here and wherever a test starts again; with rom_selected at 0 the "Game
        // ROM needed" dialog would open over the view.
        verified();
        np::g.room_max = 4;
        // The default scene is a guest's: the host sits in slot 0, drawn as P1, and this player in
        // slot 1, drawn as P2. The last two arguments of member() here mark this player and the
        // host.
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
    // Writes the outcome of a disc and BIOS check straight into the model, so no image file has to
    // exist.
    void verified()
    {
        m().rom_selected = 1;
        lm_copy(m().rom_path, "/games/demo.cue");
        lm_copy(m().rom_size, "700 MB");
        m().disc_verdict = 1;
        m().bios_ok = 1;
    }
    // Three frames let dialogs open and the layout settle. Tests that count calls per frame, or
    // look at a single step, pass their own number.
    void lobby(float width = 1200, int frames = 3)
    {
        panel_frames(width, [this] { draw_lobby(&m(), theme_); }, frames);
    }
    static bool popup(const char *name) { return window(name) != nullptr; }

    // The seat table of the last frame (its third column "Player").
    static ImGuiTable *players_table()
    {
        for (int i = 0; i < GImGui->Tables.GetMapSize(); ++i) {
            ImGuiTable *t = GImGui->Tables.TryGetMapData(i);
            // ImGui's pool keeps tables that are no longer drawn, so only one drawn in the current
            // frame counts. The column count is checked before the name because asking for column
            // 2 of a narrower table would be out of range.
            if (t && t->LastFrameActive == ImGui::GetFrameCount() && t->ColumnsCount == 6 &&
                std::strcmp(ImGui::TableGetColumnName(t, 2), "Player") == 0)
                return t;
        }
        return nullptr;
    }
    // One frame with the mouse at p, pressed when press is set.
    void mouse_frame(ImVec2 p, bool press = false)
    {
        // ImGui reads the mouse when a frame begins, so position and button are set before
        // drawing. A click takes two calls at the same point, one with press set and one without.
        ImGui::GetIO().MousePos = p;
        ImGui::GetIO().MouseDown[0] = press;
        lobby(1200, 1);
    }
    // The first of the texts that ends the last frame's tooltip: the text
    // log ends with the first window that is not a child (ImGui's End
    // finishes the log there), and a tooltip's lines hold no table cell
    // separator; "" without a tooltip.
    std::string tip(const std::vector<std::string> &texts) const
    {
        bool shown = false;
        for (const ImGuiWindow *w : GImGui->Windows)
            shown = shown || (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip));
        for (const std::string &t : texts) {
            // "Open slot" shows why the separator matters: it is also the Player cell of an empty
            // seat. There a '|' follows its last occurrence, so it is not taken for the tooltip.
            // When several texts fit, the first in the list wins.
            const size_t at = text().rfind(t);
            if (shown && at != std::string::npos && text().find('|', at) == std::string::npos)
                return t;
        }
        return "";
    }
    // The tooltips met moving the mouse down the Kick column, one for each
    // button passed, with the height at which each was first met.
    std::vector<std::string> kick_tips(std::vector<float> *heights = nullptr)
    {
        static const std::vector<std::string> kTips = {"Kick player", "Only the host can kick", "Open slot",
                                                       "Cannot kick the host", "Kick unavailable"};
        // Far outside the panel, so that no tooltip from an earlier hover is open when the scan
        // begins.
        ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
        lobby(1200, 3); // the table's columns settle
        const ImGuiTable *t = players_table();
        EXPECT_NE(t, nullptr);
        if (!t)
            return {};
        const float x = t->Columns[5].MinX + 20.0f, top = t->OuterRect.Min.y, bottom = t->OuterRect.Max.y;
        std::vector<std::string> tips;
        std::string last;
        // Steps of 2 pixels are finer than the gap between two buttons. The step inside a gap
        // finds no tooltip and empties last, so equal texts on neighbouring rows count separately:
        // a guest's four seats give "Only the host can kick" four times.
        for (float y = top; y < bottom; y += 2.0f) {
            mouse_frame(ImVec2(x, y));
            const std::string now = tip(kTips);
            if (!now.empty() && now != last) {
                tips.push_back(now);
                // Six pixels below the first contact lies inside the button rather than on its
                // edge, so a test can click at this height.
                if (heights)
                    heights->push_back(y + 6.0f);
            }
            last = now;
        }
        return tips;
    }

    // Types text into the frames field of the "Lobby Settings" dialog
    // named id over what it holds, then Enter ends the edit.
    void type_frames(const char *id, const char *text)
    {
        ImGuiWindow *dialog = window("Lobby Settings");
        ASSERT_NE(dialog, nullptr);
        // The field is the text input inside the integer input's own id; it
        // starts editing as when keyboard navigation enters it.
        const ImGuiID field = ImHashStr("", 0, ImHashStr(id, 0, dialog->ID));
        panel_frames(1200, [this, field] {
            // Set inside the frame because ImGui clears this request when a new frame begins; a
            // value set before the frame would be lost.
            GImGui->NavActivateInputId = field;
            draw_lobby(&m(), theme_);
        }, 1);
        ASSERT_EQ(ImGui::GetActiveID(), field) << id;
        ImGuiIO &io = ImGui::GetIO();
        // KeyMap tells ImGui which KeysDown entry stands for a key, so 8 and 13 are simply the
        // entries pressed below.
        io.KeyMap[ImGuiKey_Backspace] = 8;
        io.KeyMap[ImGuiKey_Enter] = 13;
        // The frame counts are kept within 2 to 20, so four presses empty the field and the spare
        // ones do nothing. Each press needs a frame down and a frame up to count as a new press.
        for (int key : {8, 8, 8, 8}) {
            io.KeysDown[key] = true;
            lobby(1200, 1);
            io.KeysDown[key] = false;
            lobby(1200, 1);
        }
        // One character per frame makes the field pass through the values in between: typing 25
        // holds 2 first, and the view may send that too.
        for (const char *c = text; *c; ++c) {
            io.AddInputCharacter(static_cast<unsigned>(*c));
            lobby(1200, 1);
        }
        io.KeysDown[13] = true;
        lobby(1200, 1);
        io.KeysDown[13] = false;
        lobby(1200, 1);
        EXPECT_NE(ImGui::GetActiveID(), field) << "Enter ends the edit";
    }
    // Where the mouse shows one of the texts as P2's card icon tooltip,
    // looked for along P2's row (its middle at row_y); -1 when nowhere.
    float card_icon_x(float row_y, const std::vector<std::string> &tips)
    {
        const ImGuiTable *t = players_table();
        if (!t)
            return -1.0f;
        // Scans the Player column, where the icon is drawn. The 4 pixels added to the first hit
        // move the point off the icon's left edge, so that a later click lands on it.
        for (float x = t->Columns[2].MinX; x < t->Columns[2].MaxX; x += 2.0f) {
            mouse_frame(ImVec2(x, row_y));
            if (!tip(tips).empty())
                return x + 4.0f;
        }
        return -1.0f;
    }

    // info_.netplay points at this member, so a test can null one operation after start() and the
    // next frame is drawn without it.
    KestalLauncherCNetplayCallbacks table_{};
};

TEST_F(LobbyView, OutOfTheLobbyOnlyLeavingIsShown)
{
    np::g.in_lobby = 0;
    // Asks for the settings dialog as well, to show that it stays away once the room is gone.
    m().lobby.settings_open = 1;
    lobby();
    EXPECT_TRUE(drew("Leaving lobby\xE2\x80\xA6"));
    EXPECT_FALSE(drew("PLAYERS"));
    EXPECT_FALSE(popup("Lobby Settings"));
    // One pump for each of the three frames: the service keeps running while the player is
    // leaving.
    EXPECT_EQ(np::called("pump"), 3);
}

TEST_F(LobbyView, ColumnsStackBelow920AndStandSideBySideFrom920)
{
    // The two widths sit on either side of the limit. At 920 the seats take 920 - 400 = 520 and
    // the gap 20, which leaves 380 for the side column.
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
    // The link mode alone is not enough: with 3 seats the room is drawn unlinked, and with 4 the
    // same mode shows the link. Slots 0 and 1 leave console B empty until a member takes slot 2.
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
    // Both values lie outside what the view accepts, 2 to 20 for the delay and 2 to 16 for the
    // prediction, so 1 becomes 2 and 40 becomes 16.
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
    // The dialog stays open while the player becomes host, so the flag is cleared by hand to stand
    // for a new opening. The host then reads 9 once; the later 12 is ignored, since reading it
    // each frame would overwrite the host's own edits.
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
    // Slots count from 0 and the dialog from 1, so slot 2 is drawn as P3.
    np::g.incoming_slot = 2;
    lobby();
    ASSERT_TRUE(popup("Swap seats?"));
    EXPECT_TRUE(drew("Bo wants to swap seats with you."));
    EXPECT_TRUE(drew("They are in P3; you would move there."));
    press("Swap seats?", "Keep my seat");
    EXPECT_EQ(np::called("answer_swap(0)"), 1);
    // The time kept is an absolute one on ImGui's clock, and frames drawn since the press have
    // already used up a little of the 30 seconds.
    EXPECT_NEAR(s_swap_decline_until - ImGui::GetTime(), 30.0, 0.1);
    lobby(1200, 1);
    EXPECT_TRUE(drew("Declining seat requests for another 30 s."));
    np::g.incoming = 1;
    lobby(1200, 1);
    // The count runs over the whole test, so 2 means one more refusal, sent by the view itself.
    EXPECT_EQ(np::called("answer_swap(0)"), 2) << "declined without asking";
    EXPECT_FALSE(popup("Swap seats?"));
    // One frame of 20 seconds moves ImGui's clock on without waiting. A little under 10 seconds
    // then remain, shown as 10, and the normal frame length is put back before the text is
    // checked.
    ImGui::GetIO().DeltaTime = 20.0f;
    lobby(1200, 1);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    lobby(1200, 1);
    EXPECT_TRUE(drew("Declining seat requests for another 10 s.")) << text();
}

TEST_F(LobbyView, ASwapRequestWaitsWhileTheBuiltInBrowserIsOpen)
{
    g_picker.open = true;
    np::g.incoming = 1;
    np::g.incoming_name = "Bo";
    // Draws the lobby and then the browser in the same frame, since the two dialogs compete only
    // when both are drawn.
    const auto with_browser = [this] {
        panel_frames(
            1200,
            [this] {
                draw_lobby(&m(), theme_);
                draw_builtin_picker_host(&m(), theme_);
            },
            3);
    };
    with_browser();
    EXPECT_FALSE(popup("Swap seats?"));
    EXPECT_FALSE(drew("Bo wants to swap seats with you."));
    EXPECT_TRUE(popup("##builtin_picker_modal"));
    EXPECT_EQ(np::called("answer_swap"), 0) << "the request is neither answered nor declined";
    g_picker.open = false;
    with_browser();
    EXPECT_TRUE(popup("Swap seats?")) << "asked once the browser is closed";
    EXPECT_TRUE(drew("Bo wants to swap seats with you."));
}

TEST_F(LobbyView, AWithdrawnSwapRequestClosesItsDialogUnanswered)
{
    np::g.incoming = 1;
    np::g.incoming_name = "Bo";
    lobby();
    ASSERT_TRUE(popup("Swap seats?"));
    np::g.incoming = 0;
    lobby();
    EXPECT_FALSE(popup("Swap seats?"));
    EXPECT_FALSE(drew("wants to swap seats with you."));
    EXPECT_EQ(np::called("answer_swap"), 0);
    // A withdrawn request must not start the 30 seconds of refusals, or the next one would be
    // declined unasked.
    EXPECT_EQ(s_swap_decline_until, 0.0);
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
    // The view clears the flag while drawing, so a frame with the verified image has to pass
    // before the image is taken away again. Without it the dialog would stay closed below.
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
    // The routine call carries -1, where a click on the card icon sends 1 or 0.
    EXPECT_EQ(np::called("set_card_offer(1,-1)"), 2);
    np::g.launch_ready = 1;
    np::g.launch_answer = 1;
    np::g.launch.ready = 1;
    lobby(1200, 1);
    // The view only leaves the request to play in the model; starting the match is up to whoever
    // reads pending_action.
    EXPECT_EQ(m().pending_action, LM_ACTION_PLAY);
}

TEST_F(LobbyView, KickButtonsSayWhyTheyCannotBePressed)
{
    np::g.members = {np::member(0, "Host", 0, 1), np::member(1, "Me", 1)};
    // All four seats have a button, open ones included, and for a guest the same reason covers
    // them all.
    EXPECT_EQ(kick_tips(), (std::vector<std::string>(4, "Only the host can kick"))) << "a guest's launcher";
    np::g.is_host = 1;
    np::g.members = {np::member(0, "Me", 1, 1), np::member(1, "Guest")};
    std::vector<float> rows;
    EXPECT_EQ(kick_tips(&rows),
              (std::vector<std::string>{"Cannot kick the host", "Kick player", "Open slot", "Open slot"}));
    const float x = players_table()->Columns[5].MinX + 20.0f;
    ASSERT_EQ(rows.size(), 4u);
    mouse_frame(ImVec2(x, rows[1]), true);
    mouse_frame(ImVec2(x, rows[1]));
    EXPECT_EQ(np::called("kick(1)"), 1);
    // Only the row that could be kicked changes its text; the host's row and the open seats keep
    // their own reasons. The scripted kick above leaves Guest in seat 1, so that row is still
    // there.
    table_.kick = nullptr;
    EXPECT_EQ(kick_tips(), (std::vector<std::string>{"Cannot kick the host", "Kick unavailable", "Open slot",
                                                     "Open slot"}));
}

TEST_F(LobbyView, TheCardTooltipShowsP2sNameAsDisplayTextAndNeverAsAFormat)
{
    load_flag_sheet(dir_, {"FR"});
    g_emoji_px = 16;
    // Used as a format, this name would make the tooltip read arguments that were not passed, and
    // %n would write through one.
    KestalLauncherCNetplayMember p2 = np::member(1, ("%s%n " + flag("FR")).c_str());
    p2.card_capable = 1;
    // This player sits in slot 2, so P2's icon speaks about somebody else's card and its tooltip
    // names them.
    np::g.members = {np::member(0, "Hal", 0, 1), p2, np::member(2, "Me", 1)};
    std::vector<float> rows;
    kick_tips(&rows);
    ASSERT_GE(rows.size(), 2u);
    char name[64];
    // The expected text has to go through the same conversion as the drawn name, because the flag
    // is shown as a sprite character and not as its original bytes.
    emoji_display(p2.name, name, sizeof name); // as the rows drew it
    ASSERT_NE(std::string(name).find(sprite(0).substr(0, 1)), std::string::npos) << "the flag as its sprite";
    const std::string shown = std::string(name) + " has no slot-1 memory card to bring.";
    EXPECT_EQ(shown.rfind("%s%n ", 0), 0u);
    // The recorded height is 6 pixels into the Kick button, and 10 more bring it to about the
    // middle of the row.
    EXPECT_GE(card_icon_x(rows[1] + 10.0f, {shown}), 0.0f) << text();
}

// How each tooltip of the P2 memory-card icon begins.
const char *const kCardIn = "P2's memory card is in: Pia brings their slot-1 card";
const char *const kCardsForbidden = "Guest memory cards are turned off by the host";
const char *const kOlderLauncher = "Pia's launcher cannot bring a memory card (older build).";
const char *const kNoOwnCard = "No memory card enabled in your slot 1.";
const char *const kNoCard = "Pia has no slot-1 memory card to bring.";
const char *const kBringCard = "Bring your memory card: your slot-1 card becomes slot 2";
const char *const kNotOffered = "Pia has a memory card but has not offered it. Only Pia can turn";
// tip() returns the entry it found, so the result compares directly with a case's tip. An entry
// contained in another one's tooltip would make the order of this list decide.
const std::vector<std::string> kCardTips = {kCardIn, kCardsForbidden, kOlderLauncher, kNoOwnCard,
                                            kNoCard, kBringCard,      kNotOffered};

// One case of the P2 memory-card icon: who sits in P2 and what they bring,
// who looks, what the icon's tooltip begins with and what a click sends.
struct CardCase {
    const char *what;
    // With own set this player is P2, with hosting the host in P1, and with neither a guest in P3.
    // The next three flags describe P2, and allowed is the host's setting for the whole room.
    bool own, hosting, capable, has_card, offered, allowed;
    const char *tip, *click; // click: the call a click makes, or "" for none
};

class LobbyCard : public LobbyView, public ::testing::WithParamInterface<CardCase> {};

TEST_P(LobbyCard, TheIconsTooltipAndClickFollowWhoLooksAndWhatP2Brings)
{
    const CardCase &c = GetParam();
    np::g.is_host = c.hosting;
    KestalLauncherCNetplayMember p2 = np::member(1, "Pia", c.own);
    p2.card_capable = c.capable;
    p2.has_card = c.has_card;
    p2.card_offered = c.offered;
    np::g.guest_cards_allowed = c.allowed;
    // Exactly one member is this player as long as a case does not set own and hosting together.
    np::g.members = {np::member(0, "Hal", c.hosting, 1), p2, np::member(2, "Cy", !c.own && !c.hosting)};
    std::vector<float> rows;
    kick_tips(&rows);
    ASSERT_GE(rows.size(), 2u);
    const float at = card_icon_x(rows[1] + 10.0f, kCardTips);
    ASSERT_GE(at, 0.0f) << "no icon tooltip in P2's row";
    mouse_frame(ImVec2(at, rows[1] + 10.0f));
    EXPECT_EQ(tip(kCardTips), c.tip);
    // Read before the click, since drew() looks at the last frame and the click may change the
    // tooltip.
    const bool turn_off = drew("Click to turn it off."), allow = drew("Click to allow P2's card.");
    np::g.calls.clear();
    mouse_frame(ImVec2(at, rows[1] + 10.0f), true);
    mouse_frame(ImVec2(at, rows[1] + 10.0f));
    std::vector<std::string> sent;
    // The view reports its card offer each frame, so the routine set_card_offer(1,-1) is dropped;
    // what remains was sent by the click.
    for (const std::string &call : np::g.calls)
        if (call.rfind("set_guest_cards_allowed", 0) == 0 ||
            (call.rfind("set_card_offer", 0) == 0 && call != "set_card_offer(1,-1)"))
            sent.push_back(call);
    EXPECT_EQ(sent, std::string(c.click).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.click});
    // The case's what is compared as text here and below, so renaming a case means changing these
    // lines too.
    EXPECT_EQ(turn_off, std::string(c.what) == "own card in" || std::string(c.what) == "host sees a guest card in");
    EXPECT_EQ(allow, std::string(c.what) == "host forbids guest cards");
}

// A card counts as in only when P2 is capable, has a card, has offered it and the host allows it.
// The fifth case differs from the fourth in allowed alone, and gets the text about the host's ban
// and a click that lifts it.
INSTANTIATE_TEST_SUITE_P(
    Cases, LobbyCard,
    ::testing::Values(
        CardCase{"own card offered", true, false, true, true, false, true, kBringCard, "set_card_offer(1,1)"},
        CardCase{"own card in", true, false, true, true, true, true, kCardIn, "set_card_offer(1,0)"},
        CardCase{"own seat without a card", true, false, true, false, false, true, kNoOwnCard, ""},
        CardCase{"host sees a guest card in", false, true, true, true, true, true, kCardIn,
                 "set_guest_cards_allowed(0)"},
        CardCase{"host forbids guest cards", false, true, true, true, true, false, kCardsForbidden,
                 "set_guest_cards_allowed(1)"},
        CardCase{"host sees a card not offered", false, true, true, true, false, true, kNotOffered, ""},
        CardCase{"guest sees an older launcher", false, false, false, false, false, true, kOlderLauncher, ""},
        CardCase{"guest sees no card", false, false, true, false, false, true, kNoCard, ""}),
    [](const ::testing::TestParamInfo<CardCase> &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "own card in"
        // becomes "own_card_in". Names must stay distinct after the change.
        std::string name = info.param.what;
        for (char &ch : name)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST_F(LobbyView, TheHostsTypedFramesAreClampedAndSent)
{
    np::g.is_host = 1;
    np::g.members = {np::member(0, "Me", 1, 1), np::member(1, "Guest")};
    m().lobby.settings_open = 1;
    // The frames fields take typing only in manual mode, so both are switched to it before the
    // dialog is drawn.
    m().lobby.manual_delay = 1;
    m().lobby.manual_prediction = 1;
    lobby();
    ASSERT_TRUE(popup("Lobby Settings"));
    ASSERT_EQ(m().lobby.rollback, 1) << "prediction is edited only with rollback";
    struct Case {
        const char *field, *typed;
        // A pointer to member lets one loop check either setting. kept is the value expected after
        // clamping, and high is the top of the range, whose bottom is 2 for both.
        int32_t LauncherLobby::*value;
        int kept, high;
        const char *sent;
    };
    for (const Case &c :
         {Case{"##lobby_input_delay", "1", &LauncherLobby::input_delay, 2, 20, "set_input_delay(2)"},
          Case{"##lobby_input_delay", "25", &LauncherLobby::input_delay, 20, 20, "set_input_delay(20)"},
          Case{"##lobby_input_prediction", "1", &LauncherLobby::input_prediction, 2, 16, "set_input_prediction(2)"},
          Case{"##lobby_input_prediction", "25", &LauncherLobby::input_prediction, 16, 16,
               "set_input_prediction(16)"}}) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        np::g.calls.clear();
        type_frames(c.field, c.typed);
        EXPECT_EQ(m().lobby.*c.value, c.kept);
        EXPECT_GE(np::called(c.sent), 1);
        // Keeps the name up to and including the bracket, "set_input_delay(" for instance, so the
        // number starts right after it and atoi stops at the closing bracket.
        const std::string setter = std::string(c.sent).substr(0, std::string(c.sent).find('(') + 1);
        for (const std::string &call : np::g.calls)
            if (call.rfind(setter, 0) == 0) {
                const int sent = std::atoi(call.c_str() + setter.size());
                // Covers the values sent on the way as well as the last one: the emptied field and
                // the first digit must not reach the service out of range either.
                EXPECT_TRUE(sent >= 2 && sent <= c.high) << call << ": only values within the range are sent";
            }
    }
}

TEST_F(LobbyView, YourDisplayOffersTheGamesViewSizesWhenThereIsAChoice)
{
    lobby();
    EXPECT_FALSE(drew("Your display")) << "no sizes";
    // Static because info_ keeps only a pointer to the array, which has to stay valid for as long
    // as the view may read it.
    static const char *const kSizes[] = {"4:3", "16:9", "21:9"};
    info_.netplay_servers = kSizes;
    info_.netplay_server_count = 1;
    start();
    verified();
    lobby();
    EXPECT_FALSE(drew("Your display")) << "one size: nothing to choose";
    info_.netplay_server_count = 3;
    // An index into the list of sizes, so 1 selects 16:9.
    settings_.netplay_server = 1;
    start();
    verified();
    lobby();
    EXPECT_TRUE(drew("Your display"));
    EXPECT_TRUE(drew("16:9")) << "the chosen size";
    press("panel", "Your display##netplay_view");
    // ImGui gives this name to the popup of a combo that is not nested in another one.
    ImGuiWindow *list = window("##Combo_00");
    ASSERT_NE(list, nullptr);
    const int third = 2;
    // Rebuilds the ID of the third entry: the list window's ID, then the entry's index hashed as
    // an int, then its label. The index must be hashed from an int, as PushID does, or the ID
    // would match nothing.
    activate_ = ImHashStr("##view_size", 0, ImHashData(&third, sizeof third, list->ID));
    // One frame takes the choice and the next draws the combo with its new size.
    lobby(1200, 2);
    EXPECT_EQ(m().settings.netplay_server, 2);
    EXPECT_TRUE(drew("21:9"));
}

} // namespace
