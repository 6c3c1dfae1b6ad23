// The netplay pages' frames over a scripted netplay service: the mode
// chooser and the sign-in page with their clocks, the Player Name dialog,
// the Netplay view's first visit, lobby rows, players online and layout,
// and its footer.
#include "netplay_pages.h"

#include "fake_netplay.h"
#include "launcher_modals.h"
#include "lobby_flow.h"
#include "lobby_view.h"
#include "moderation.h"
#include "pages_fixture.h"
#include "udp_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

// Draws the netplay pages against the scripted service, either one page in a plain panel or the
// whole window on a chosen view. Panel frames suit texts, widths and clocks; whole-window frames
// are needed where dialogs open or the view changes as a result of drawing. Time in the clock
// tests comes from ImGui's `DeltaTime`, so no test has to wait. The tests set `np::g` and the
// model, draw, then read the drawn texts, the recorded calls and the model's view.
class NetplayPages : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        np::reset();
        netplay_pages_forget();
        kestal_moderation_forget();
        kestal_moderation_load(dir_.path().c_str());
        table_ = np::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        // Emptied before `start()`, so the launcher begins without a stored name; "Ann" is then
        // put straight into the model. Tests of the name prompt empty it again.
        settings_.player_name[0] = '\0';
        start();
        lm_copy(m().settings.player_name, "Ann");
        np::g.in_lobby = 0;
        np::g.connected = 1;
    }
    void TearDown() override
    {
        np::reset();
        netplay_pages_forget();
        kestal_moderation_forget();
        PagesTest::TearDown();
    }
    // Draws the chooser with a frame length of the caller's choice. `DeltaTime` stays set
    // afterwards, so the frames drawn by `choose_card` also move the clock by that amount.
    void mode_page(int frames = 1, float seconds = 1.0f / 60.0f)
    {
        ImGui::GetIO().DeltaTime = seconds;
        panel_frames(1000, [this] { draw_netplay_mode_page(&m(), theme_); }, frames);
    }
    void sign_in_page(int frames = 1, float seconds = 1.0f / 60.0f)
    {
        ImGui::GetIO().DeltaTime = seconds;
        panel_frames(1000, [this] { draw_sign_in_page(&m(), theme_); }, frames);
    }
    void netplay(float width = 1000, int frames = 2)
    {
        panel_frames(width, [this] { draw_netplay(&m(), theme_); }, frames);
    }
    void footer(float width)
    {
        panel_frames(width, [this] { draw_netplay_footer(&m(), theme_, 20.0f); }, 2);
    }
    // Frames of the whole window on the given view.
    void whole(int view, int frames = 3)
    {
        m().view = view;
        window_frames(1100, 880, frames);
    }
    // Clicks the mode card with the id in the panel window.
    void choose_card(const char *id)
    {
        ImGuiWindow *w = window("panel");
        ASSERT_NE(w, nullptr);
        activate_ = ImHashStr("##card", 0, ImHashStr(id, 0, w->ID));
        frame();
        frame();
    }
    std::string status() const { return model_->lobby.status; }

    KestalLauncherCNetplayCallbacks table_{};
};

TEST_F(NetplayPages, WithoutAccountsTheOnlineCardLeadsStraightToTheNetplayViewOnline)
{
    // Without accounts there is nothing to sign in to, so the sign-in page is skipped and
    // connecting starts at once.
    np::g.accounts = 0;
    mode_page();
    EXPECT_FALSE(drew("Signed in as"));
    choose_card("online");
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().lobby.netplay_mode, 2);
    EXPECT_EQ(status(), "Connecting to lobby server\xE2\x80\xA6");
}

TEST_F(NetplayPages, TheLanCardClearsTheStatusAndPicksLanMode)
{
    // An old status and a set request flag are planted first, so the empty values below show that
    // choosing LAN resets both.
    np_set_status(&m(), "old");
    m().lobby.list_requested = 1;
    mode_page();
    choose_card("lan");
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().lobby.netplay_mode, 1);
    EXPECT_EQ(m().lobby.list_requested, 0);
    EXPECT_EQ(status(), "");
}

TEST_F(NetplayPages, APendingSavedSignInHoldsTheOnlineCardForFiveSeconds)
{
    np::g.accounts = 1;
    // Sign-in states used here: 1 is pending, 2 is signed in and 3 has failed.
    np::g.sign_in_state = 1;
    mode_page(1, 1.0f);
    EXPECT_TRUE(drew("Checking your saved sign-in\xE2\x80\xA6"));
    choose_card("online");
    // The chooser is drawn directly in a panel, so the model is still on its starting view; a card
    // that worked would have changed it.
    EXPECT_EQ(m().view, LM_VIEW_DASHBOARD) << "the card is disabled while the check is quiet";
    // The first frame starts the clock at 0, the two frames of `choose_card` bring it to 2 s and
    // these three to 5 s. The limit itself still counts as quiet; the next frame, at 6 s, lifts
    // the hold.
    mode_page(3, 1.0f); // 5 s since the first frame
    EXPECT_TRUE(drew("Checking your saved sign-in\xE2\x80\xA6"));
    mode_page(1, 1.0f);
    EXPECT_TRUE(drew("Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
    choose_card("online");
    // Still pending, so the card leads to the sign-in page and not directly to the Netplay view.
    EXPECT_EQ(m().view, LM_VIEW_SIGN_IN);
}

TEST_F(NetplayPages, AFailedSignInShowsItsErrorOnTheChooser)
{
    np::g.accounts = 1;
    np::g.sign_in_state = 3;
    np::g.sign_in_error = "denied";
    mode_page();
    EXPECT_TRUE(drew("Not signed in \xE2\x80\x94 denied"));
    // With no error text the dash has to go too. The plain "Not signed in" could also match the
    // longer line, hence the separate check that no dash follows it.
    np::g.sign_in_error.clear();
    mode_page();
    EXPECT_TRUE(drew("Not signed in"));
    EXPECT_FALSE(drew("Not signed in \xE2\x80\x94"));
}

TEST_F(NetplayPages, TheSignInPageOffersRetryOnlyAfterTenSecondsOfWaiting)
{
    np::g.accounts = 1;
    np::g.sign_in_state = 1;
    // This frame starts the wait at 0 s. Nine more reach 9 s, one more exactly 10, and the button
    // appears with the one after that, at 11 s.
    sign_in_page(1, 1.0f);
    EXPECT_TRUE(drew("Waiting for the browser sign-in\xE2\x80\xA6"));
    sign_in_page(9, 1.0f); // 9 s waited
    EXPECT_FALSE(drew("Retry Browser Sign In"));
    sign_in_page(1, 1.0f); // 10 s: not more than 10
    EXPECT_FALSE(drew("Retry Browser Sign In"));
    sign_in_page(1, 1.0f);
    EXPECT_TRUE(drew("Retry Browser Sign In"));
    press("panel", "Retry Browser Sign In");
    EXPECT_EQ(np::called("sign_in"), 1);
    // Had the old clock kept running, the button would still be here at 12 s. Pressing it has to
    // restart the wait, or the user could open one browser sign-in after another.
    sign_in_page(1, 1.0f);
    EXPECT_FALSE(drew("Retry Browser Sign In")) << "the wait starts again";
}

TEST_F(NetplayPages, SigningInMovesTheSignInPageOnToTheNetplayView)
{
    np::g.accounts = 1;
    // Already signed in when the page is first drawn, so a single frame must move on without any
    // click.
    np::g.sign_in_state = 2;
    m().view = LM_VIEW_SIGN_IN;
    sign_in_page();
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().lobby.netplay_mode, 2);
}

// The Netplay view needs a name, so cancelling without one leads away from it. `name_dialog_shown`
// has to be cleared along with the open flag, or the launcher would take the prompt as already
// given on the next visit.
TEST_F(NetplayPages, CancellingTheNamePromptWithoutANameReturnsToTheDashboardAndPromptsAgain)
{
    m().settings.player_name[0] = '\0';
    whole(LM_VIEW_NETPLAY);
    ASSERT_NE(window("Player Name"), nullptr);
    EXPECT_EQ(m().lobby.name_dialog_shown, 1);
    press("Player Name", "Cancel");
    EXPECT_EQ(m().view, LM_VIEW_DASHBOARD);
    EXPECT_EQ(m().lobby.name_dialog_open, 0);
    EXPECT_EQ(m().lobby.name_dialog_shown, 0);
    whole(LM_VIEW_NETPLAY);
    EXPECT_NE(window("Player Name"), nullptr) << "the next visit asks again";
}

// The lobby name before and after the player is renamed from Ann to Bob.
struct RenameCase {
    const char *lobby_before, *lobby_after;
};

TEST_F(NetplayPages, SavingANameReformsTheDefaultLobbyNameAndKeepsAChosenOne)
{
    // "Ann's Lobby" is the default made from the old name, so it follows the rename, and an empty
    // name counts as a default too. "My Room" was typed by the user and must survive.
    const RenameCase cases[] = {{"Ann's Lobby", "Bob's Lobby"}, {"", "Bob's Lobby"}, {"My Room", "My Room"}};
    for (const RenameCase &c : cases) {
        // Put back in each pass, because the save before it left "Bob", and then "Ann's Lobby"
        // would no longer match the current player's default.
        lm_copy(m().settings.player_name, "Ann");
        lm_copy(m().lobby.lobby_name, c.lobby_before);
        lm_copy(m().lobby.name_edit, "Bob");
        m().lobby.name_dialog_open = 1;
        whole(LM_VIEW_DASHBOARD, 2);
        press("Player Name", "Save");
        EXPECT_STREQ(m().settings.player_name, "Bob") << c.lobby_before;
        EXPECT_STREQ(m().lobby.lobby_name, c.lobby_after) << c.lobby_before;
        EXPECT_EQ(m().lobby.name_dialog_open, 0);
    }
    // The record is not emptied between passes, so this is the sum of one call for each of the
    // three saves.
    EXPECT_EQ(np::called("set_player_name(Bob)"), 3);
}

TEST_F(NetplayPages, ARefusedNameKeepsTheDialogOpenWithItsError)
{
    np::g.name_refused = 1;
    lm_copy(m().lobby.name_edit, "Bad");
    m().lobby.name_dialog_open = 1;
    whole(LM_VIEW_DASHBOARD, 2);
    press("Player Name", "Save");
    EXPECT_EQ(m().lobby.name_dialog_open, 1);
    // The refusal is kept beside the field, and the old name stays in the settings until a new one
    // has been accepted.
    EXPECT_STREQ(m().lobby.name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m().settings.player_name, "Ann");
}

// While signed in, the dialog edits the account's name: it is checked by the account rule and sent
// to the service, but the locally stored name stays as it was for use when signed out.
TEST_F(NetplayPages, SignedInTheDialogSetsTheAccountNameAndLeavesTheStoredOne)
{
    np::g.accounts = 1;
    np::g.sign_in_state = 2;
    np::g.account = "Acct";
    np::g.handle = "acct";
    lm_copy(m().lobby.name_edit, "New");
    m().lobby.name_dialog_open = 1;
    whole(LM_VIEW_DASHBOARD, 2);
    EXPECT_TRUE(drew("Display name (other players see this)"));
    EXPECT_TRUE(drew("@acct"));
    press("Player Name", "Save");
    EXPECT_EQ(np::called("check_account_name(New)"), 1);
    EXPECT_EQ(np::called("set_player_name(New)"), 1);
    EXPECT_STREQ(m().settings.player_name, "Ann");
}

TEST_F(NetplayPages, AnEmptyLobbyUrlLineKeepsTheUrlAndTheFirstVisitSwitchesOn)
{
    test_files::WorkingFolder here;
    // An empty value must not wipe the URL already in the model, nor be sent to the service. The
    // port line after it still has to be read, which the 7790 below shows.
    write_text(kNpNetworkSettingsPath, "lobby_url=\npreferred_port=7790\n");
    lm_copy(m().lobby.lobby_url, "wss://kept");
    netplay();
    EXPECT_STREQ(m().lobby.lobby_url, "wss://kept");
    EXPECT_STREQ(m().lobby.host_port, "7790");
    EXPECT_EQ(np::called("set_lobby_url"), 0);
    // `netplay()` draws two frames, so a count of 1 shows that the call belongs to the first visit
    // and is not repeated with each frame.
    EXPECT_EQ(np::called("shell_op_120(1)"), 1);
    EXPECT_EQ(np::called("shell_op_124(1)"), 1);
    write_text(kNpNetworkSettingsPath, "lobby_url=wss://new\n");
    netplay();
    EXPECT_EQ(np::called("set_lobby_url"), 0) << "the file is read once per run";
    // Drops the note that the file has been read, standing in for a new run of the program;
    // without it the changed URL would not be picked up.
    netplay_pages_forget();
    netplay();
    EXPECT_EQ(np::called("set_lobby_url(wss://new)"), 1);
}

TEST_F(NetplayPages, LobbyRowsShowKindLockSpectatorsAndLatency)
{
    m().lobby.netplay_mode = 1;
    // The second argument is the maximum number of players and the third the lock. Neither lobby
    // gets a name here, so the second one is listed as "Unnamed lobby".
    KestalLauncherCNetplayLobby a = np::lobby("lan:10.0.0.2:7777", 2, 1), b = np::lobby("lan:10.0.0.3:7777", 4);
    lm_copy(a.name, "Linked");
    a.kind = 1;
    a.latency_ms = -1;
    b.latency_ms = 40;
    b.latency_estimated = 1;
    b.spectators_allowed = 1;
    b.max_spectators = 4;
    b.spectator_count = 1;
    np::g.lobbies = {a, b};
    netplay();
    EXPECT_TRUE(drew("Linked  [PSX-Link] [locked]"));
    EXPECT_TRUE(drew("Unnamed lobby"));
    // An em dash in UTF-8, shown for the latency of -1. The "~" below marks an estimated latency,
    // and "1/4" is one spectator out of four, against "No" where spectators are not allowed.
    EXPECT_TRUE(drew("\xE2\x80\x94"));
    EXPECT_TRUE(drew("~40 ms"));
    EXPECT_TRUE(drew("1/4"));
    EXPECT_TRUE(drew("No"));
    // Two frames were drawn, so presence is reported once per frame, unlike the calls made on the
    // first visit.
    EXPECT_EQ(np::called("set_presence(1)"), 2);
}

// The suffix begins with two spaces because it is joined directly to the lobby name, and the kind
// comes before the lock when both apply.
TEST_F(NetplayPages, SuffixesFollowKindAndLock)
{
    KestalLauncherCNetplayLobby l{};
    EXPECT_STREQ(netplay_lobby_suffix(l), "");
    l.locked = 1;
    EXPECT_STREQ(netplay_lobby_suffix(l), "  [locked]");
    l.kind = 1;
    EXPECT_STREQ(netplay_lobby_suffix(l), "  [PSX-Link] [locked]");
    l.locked = 0;
    EXPECT_STREQ(netplay_lobby_suffix(l), "  [PSX-Link]");
}

TEST_F(NetplayPages, ServiceNamesAreDrawnAsTextNeverAsFormats)
{
    m().lobby.netplay_mode = 2;
    KestalLauncherCNetplayLobby l = np::lobby("x");
    // Fills the array to its last byte, so the drawing code has to stop at the array's size and
    // cannot count on a terminator.
    std::memset(l.name, 'A', sizeof l.name); // no NUL of its own
    l.name[0] = '%';
    l.name[1] = 's';
    np::g.lobbies = {l};
    // Used as a printf format, "%n" would write through an argument that was never passed and "%s"
    // would read one. Being drawn literally shows that these names are handled as data.
    np::g.online = {np::online("%n%s", "acc-1")};
    netplay();
    EXPECT_TRUE(drew("%sAAA"));
    EXPECT_TRUE(drew("%n%s"));
}

TEST_F(NetplayPages, TheOnlinePanelNeeds880PixelsAndHidesBlockedPlayersButNeverOneself)
{
    m().lobby.netplay_mode = 2;
    // One's own account is blocked on purpose: level 2 hides other players, yet one's own row has
    // to stay. Level 1 keeps the row and adds "(ignored)".
    kestal_moderation_set("acc-me", "Me", 2);
    kestal_moderation_set("acc-b", "Blocked", 2);
    kestal_moderation_set("acc-i", "Quiet", 1);
    np::g.online = {np::online("Me", "acc-me", 1), np::online("Blocked", "acc-b"), np::online("Quiet", "acc-i"),
                    np::online("Cy", "acc-c")};
    np::g.online[3].hosting = 1;
    // One pixel below the limit hides the panel, and 880 itself is already enough.
    netplay(879);
    EXPECT_EQ(window("netplay_online"), nullptr);
    netplay(880);
    ASSERT_NE(window("netplay_online"), nullptr);
    EXPECT_TRUE(drew("Me"));
    EXPECT_TRUE(drew("(you)"));
    EXPECT_FALSE(drew("Blocked"));
    EXPECT_TRUE(drew("(ignored)"));
    EXPECT_TRUE(drew("Hosting"));
    // Four frames have been drawn by now, two at each width, so the list of blocked accounts is
    // not sent again with every frame.
    EXPECT_EQ(np::called("set_blocked_accounts("), 1) << "pushed once while connected";
}

TEST_F(NetplayPages, LanModeHasNeitherPanelNorChat)
{
    m().lobby.netplay_mode = 1;
    np::g.online = {np::online("Cy", "acc-c")};
    // Well above the 880 pixels the online panel needs, so its absence is due to LAN mode and not
    // to the width.
    netplay(1200);
    EXPECT_EQ(window("netplay_online"), nullptr);
    EXPECT_EQ(window("netplay_server_chat"), nullptr);
    m().lobby.netplay_mode = 2;
    netplay(1200);
    EXPECT_NE(window("netplay_server_chat"), nullptr);
    EXPECT_NE(window("netplay_online"), nullptr);
}

TEST_F(NetplayPages, AConnectionNeverMadeIsReported)
{
    m().lobby.netplay_mode = 2;
    np::g.connected = 0;
    netplay();
    EXPECT_EQ(status(), "Could not reach lobby server.");
    np::g.connected = 1;
    // Puts back the text of a connection under way, which has served its purpose once the service
    // reports a connection and must not stay on screen.
    np_set_status(&m(), "Connecting to lobby server\xE2\x80\xA6");
    netplay();
    EXPECT_EQ(status(), "");
}

TEST_F(NetplayPages, TheFooterShowsOnlyActionsBelow708)
{
    m().lobby.netplay_mode = 2;
    // Below 708 pixels the single Actions button stands in for the separate ones; at exactly 708
    // they are all laid out again.
    footer(700);
    EXPECT_TRUE(drew("Actions"));
    EXPECT_FALSE(drew("Network Settings"));
    footer(708);
    EXPECT_FALSE(drew("Actions"));
    EXPECT_TRUE(drew("Network Settings"));
    EXPECT_TRUE(drew("Refresh"));
}

TEST_F(NetplayPages, QueuedTheAutomatchLabelCountsTimeAndWaiting)
{
    np::g.automatch_state = 1;
    np::g.automatch_seconds = 75;
    np::g.automatch_waiting = 3;
    const AutomatchFooter a = netplay_automatch_footer(&table_);
    EXPECT_TRUE(a.queued);
    // 75 seconds are shown as minutes and seconds, 1:15. The label is searched and not compared
    // whole, since it may hold more than this part.
    EXPECT_NE(std::string(a.label).find("Queued 1:15"), std::string::npos);
    EXPECT_STREQ(netplay_automatch_tooltip(a), "Others are waiting in this queue - click to leave");
    m().lobby.netplay_mode = 2;
    footer(900);
    EXPECT_TRUE(drew("3 waiting"));
}

// The service state for one tooltip. `supported` says whether the table has the automatch
// operation at all, `offered` whether the server provides it.
struct TooltipCase {
    bool supported;
    int offered, state, waiting;
    const char *tooltip;
};

TEST_F(NetplayPages, TheAutomatchTooltipFollowsSupportOfferAndQueue)
{
    // The rows follow the order of precedence: a missing operation, then a server without
    // automatch, then a pending offer, then the queue. The text for others waiting needs a count
    // above 0 and is covered by the test before this one.
    const TooltipCase cases[] = {
        {false, 0, 0, 0, "This build has no automatch support yet"},
        {true, 0, 0, 0, "This lobby server does not offer automatch"},
        {true, 1, 2, 0, "Answer the match offer to continue"},
        {true, 1, 1, 0, "Nobody else is waiting yet - click to leave"},
        {true, 1, 0, 0, "Queue for a match against anyone else waiting"},
    };
    for (const TooltipCase &c : cases) {
        // A fresh copy for each row, so that the entry set to null for the unsupported case does
        // not carry over to the next rows.
        KestalLauncherCNetplayCallbacks t = table_;
        if (!c.supported)
            t.automatch_offered = nullptr;
        np::g.automatch_offered = c.offered;
        np::g.automatch_state = c.state;
        np::g.automatch_waiting = c.waiting;
        EXPECT_STREQ(netplay_automatch_tooltip(netplay_automatch_footer(&t)), c.tooltip);
    }
}

// The service decides whether one is in a lobby, and drawing a frame brings the view into line
// with it. This also covers a lobby that ends without the user pressing Leave.
TEST_F(NetplayPages, TheFrameFollowsTheServiceIntoAndOutOfTheLobby)
{
    whole(LM_VIEW_NETPLAY, 1);
    np::g.in_lobby = 1;
    whole(LM_VIEW_NETPLAY, 1);
    EXPECT_EQ(m().view, LM_VIEW_LOBBY);
    np::g.in_lobby = 0;
    // Both are left over from the lobby: the settings dialog has to close with it, and the set
    // flag would otherwise keep the list from being asked for again.
    m().lobby.settings_open = 1;
    m().lobby.list_requested = 1;
    // Not `whole()`, which would set the view itself and hide whether the frame moved it from the
    // lobby.
    window_frames(1100, 880, 1);
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().lobby.settings_open, 0);
    EXPECT_EQ(m().lobby.list_requested, 1) << "asked again by the Netplay view in the same frame";
    // One request from the very first frame and at least one more after the return.
    EXPECT_GE(np::called("request_lobby_list"), 2);
}

// The flag says that the list was already requested during this visit. Clearing it on the way out
// makes the next visit ask for a current list, while moves between other views leave it alone.
TEST_F(NetplayPages, LeavingTheNetplayViewForgetsThatTheListWasAskedFor)
{
    m().view = LM_VIEW_NETPLAY;
    m().lobby.list_requested = 1;
    launcher_model_set_view(&m(), LM_VIEW_NETPLAY_MODE);
    EXPECT_EQ(m().lobby.list_requested, 0);
    m().lobby.list_requested = 1;
    launcher_model_set_view(&m(), LM_VIEW_SIGN_IN);
    EXPECT_EQ(m().lobby.list_requested, 1) << "only leaving view 3 clears it";
}

TEST_F(NetplayPages, ALongNameFitsThePlayerNameButton)
{
    // The longest name the array can hold, leaving the last byte for the terminator; 63 letters
    // are then expected. W is among the widest letters, so this is the hardest case for the
    // button's width.
    std::memset(m().settings.player_name, 'W', sizeof m().settings.player_name - 1);
    whole(LM_VIEW_NETPLAY_MODE, 1);
    EXPECT_TRUE(drew(std::string(63, 'W')));
}

TEST_F(NetplayPages, ThePlayerNameButtonOpensTheDialogWithTheStoredName)
{
    whole(LM_VIEW_NETPLAY_MODE);
    EXPECT_TRUE(drew("Ann"));
    press("##launcher", "##player_name_button");
    EXPECT_EQ(m().lobby.name_dialog_open, 1);
    // The edit field is filled from the stored name on opening, so the user changes the current
    // name and does not start from nothing.
    EXPECT_STREQ(m().lobby.name_edit, "Ann");
}

// In an ImGui label "##" starts a hidden part, and "###" also makes the id depend on what follows
// alone. The name therefore has to be drawn apart from the button, whose id stays
// "##player_name_button" for any name.
TEST_F(NetplayPages, ANameWithHashesIsShownWholeOnThePlayerNameButtonAndKeepsItsId)
{
    for (const char *name : {"Ann##x", "###Bo"}) {
        lm_copy(m().settings.player_name, name);
        // The pass before left the dialog open, so without this the check after the press would
        // hold even if the button did nothing.
        m().lobby.name_dialog_open = 0;
        whole(LM_VIEW_NETPLAY_MODE);
        EXPECT_TRUE(drew(name)) << name;
        press("##launcher", "##player_name_button");
        EXPECT_EQ(m().lobby.name_dialog_open, 1) << name;
        EXPECT_STREQ(m().lobby.name_edit, name);
    }
}

using NetplayShipped = PagesTest;

// The shipped program's host lends no table: the netplay-present flag
// stays clear and the netplay views draw nothing.
TEST_F(NetplayShipped, WithoutATableNoNetplayButtonOrViewIsDrawn)
{
    psx_game();
    start();
    window_frames();
    EXPECT_FALSE(drew("NETPLAY"));
    // The views are set by force, since no button leads to them without a table. Each must cope
    // with the missing table by drawing none of its usual texts.
    for (int view : {LM_VIEW_NETPLAY, LM_VIEW_LOBBY, LM_VIEW_NETPLAY_MODE, LM_VIEW_SIGN_IN}) {
        m().view = view;
        window_frames(1100, 880, 1);
        EXPECT_FALSE(drew("LOBBIES")) << view;
        EXPECT_FALSE(drew("How do you want to play?")) << view;
        EXPECT_FALSE(drew("SIGN IN")) << view;
        EXPECT_FALSE(drew("Leave Lobby")) << view;
        EXPECT_FALSE(drew("Set player name")) << view;
    }
}

} // namespace
