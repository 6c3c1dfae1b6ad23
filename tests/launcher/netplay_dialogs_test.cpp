// The netplay dialogs and the Lobby view's footer over a scripted netplay
// service: port texts, joining by address, Network Settings, the host's
// match start with its delay and window rules, the automatch dialogs,
// the moderation list, message reports and the Host Lobby dialog.
#include "netplay_dialogs.h"

#include "fake_netplay.h"
#include "lobby_flow.h"
#include "lobby_view.h"
#include "moderation.h"
#include "netplay_pages.h"
#include "own_network.h"
#include "pages_fixture.h"
#include "platform/udp_socket.h"
#include "udp_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

// Drives the netplay dialogs and the lobby footer frame by frame with no real lobby server. A test
// writes fields of the model or of the scripted service `np::g`, draws some frames, presses a
// button by window and label, then checks the recorded calls and the model. `np::called` is given
// a bare name to count calls with whatever arguments, or the full text to pin the arguments too.
// The model, `np::g` and the page state outlive a single frame, so each step builds on what the
// frames before it left.
class NetplayDialogs : public PagesTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, since `dir_` and `info_` come from it. `info_` has to be
        // complete before `start()`, while everything set through `m()` has to come after it.
        PagesTest::SetUp();
        np::reset();
        netplay_pages_forget();
        kestal_moderation_forget();
        kestal_moderation_load(dir_.path().c_str());
        // This flag is a global that outlives a test, so it is cleared here and again in
        // `TearDown`; otherwise the outcome would depend on the order in which the tests run.
        s_lobby_rom_dismissed = false;
        table_ = np::table();
        psx_game();
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        info_.player_count = 2;
        start();
        lm_copy(m().settings.player_name, "Ann");
        verified();
        np::g.in_lobby = 0;
        np::g.connected = 1;
    }
    void TearDown() override
    {
        np::reset();
        netplay_pages_forget();
        kestal_moderation_forget();
        s_lobby_rom_dismissed = false;
        PagesTest::TearDown();
    }
    // Fills in the disc and BIOS results by hand, as if a game had been picked and checked. The
    // path is plain text here, so the tests need no disc image. Call it after `start()`, because
    // it writes to the model.
    void verified()
    {
        m().rom_selected = 1;
        lm_copy(m().rom_path, "/games/demo.cue");
        lm_copy(m().rom_size, "700 MB");
        m().disc_verdict = 1;
        m().disc_content_ok = 1;
        lm_copy(m().disc_sha256, "5e");
        m().bios_ok = 1;
    }
    // Frames of the dialogs over the Dashboard.
    void dialogs(int frames = 2) { panel_frames(1000, [this] { draw_netplay_dialogs(&m(), theme_); }, frames); }
    // The footer is drawn inside the fixture's own window, so its buttons are pressed under the
    // name "panel".
    void lobby_footer() { panel_frames(1000, [this] { draw_lobby_footer(&m(), theme_, 10.0f); }, 2); }
    // Returns a `std::string`, so that `EXPECT_EQ` against a literal compares the characters and
    // not two pointers.
    std::string status() const { return model_->lobby.status; }
    // Opens the Host Lobby dialog in online mode (2; LAN is 1) with a usable address. Port, lobby
    // name and maximum are left to the test, and a test of a bad address overwrites the one set
    // here.
    void host_online()
    {
        m().lobby.netplay_mode = 2;
        m().lobby.host_lan = 0;
        lm_copy(m().lobby.host_address, "192.168.1.5");
        m().lobby.host_dialog_open = 1;
    }

    // A member and not a local of `SetUp`, because `info_.netplay` keeps its address for the whole
    // test. Changing an entry here therefore reaches the dialogs without a new `start()`.
    KestalLauncherCNetplayCallbacks table_{};
};

TEST_F(NetplayDialogs, PortTextsAreDigitsFrom1To65535)
{
    // 65536 is one past the largest 16-bit port, and the eleven-digit text does not fit a 32-bit
    // integer, so a parser that wraps around could take it for a valid port. "-1" and "12a" fail
    // on their characters.
    for (const char *bad : {"", "0", "65536", "12a", "-1", "99999999999"})
        EXPECT_FALSE(np_port_text_valid(bad)) << bad;
    // Leading zeros are allowed: "00080" counts as 80, although it is as long as the longest port
    // number.
    for (const char *good : {"1", "7777", "65535", "00080"})
        EXPECT_TRUE(np_port_text_valid(good)) << good;
    EXPECT_FALSE(np_port_text_valid(nullptr));
}

TEST_F(NetplayDialogs, JoinDirectNeedsAnAddressAndAValidPort)
{
    m().lobby.join_direct_open = 1;
    lm_copy(m().lobby.join_address, "10.0.0.7");
    for (const char *port : {"0", "65536", "12a"}) {
        // The address stays valid throughout, so the port alone can stop the join. The frames
        // drawn after each change let the dialog judge the new text before the button is pressed.
        lm_copy(m().lobby.join_port, port);
        dialogs();
        press("Join Direct", "Join Direct");
        EXPECT_EQ(np::called("join_lobby"), 0) << port;
    }
}

TEST_F(NetplayDialogs, JoinDirectJoinsTheLanAddressAndKeepsItWithoutThePrefix)
{
    RUN_IN_OWN_NETWORK();
    m().lobby.join_direct_open = 1;
    lm_copy(m().lobby.join_address, "10.0.0.7");
    lm_copy(m().lobby.join_port, "65535");
    dialogs();
    press("Join Direct", "Join Direct");
    // The service is given the address with "lan:" in front and an empty password after the comma.
    // The model keeps the same address and port without that prefix.
    EXPECT_EQ(np::called("join_lobby(lan:10.0.0.7:65535,)"), 1);
    EXPECT_EQ(m().lobby.in_lan_lobby, 1);
    EXPECT_STREQ(m().lobby.lan_lobby_address, "10.0.0.7:65535");
    EXPECT_EQ(m().lobby.join_direct_open, 0);
}

// Thirty digits plus ":65535" make 36 characters before any prefix. A shortened address could name
// another host or port, so the join is given up as a whole, and the dialog stays open for the user
// to correct the text.
TEST_F(NetplayDialogs, AJoinDirectAddressTooLongForTheRecordIsRefusedNotCut)
{
    m().lobby.join_direct_open = 1;
    lm_copy(m().lobby.join_address, std::string(30, '1').c_str());
    lm_copy(m().lobby.join_port, "65535");
    dialogs();
    press("Join Direct", "Join Direct");
    EXPECT_EQ(np::called("join_lobby"), 0);
    EXPECT_EQ(status(), "That host address is too long to join. Check the IP.");
    EXPECT_EQ(m().lobby.join_direct_open, 1);
}

// The password dialog can end in two ways, and both must wipe the typed password. If "secret"
// stayed in the model, the Join Direct that follows would send it to an unrelated host; the
// expected call ends in an empty password instead.
TEST_F(NetplayDialogs, ALockedLobbysPasswordIsNotLeftForTheNextJoinDirect)
{
    RUN_IN_OWN_NETWORK();
    np::g.lobbies = {np::lobby("lan:10.0.0.9:7777", 2, 1)};
    for (const char *button : {"Join", "Cancel"}) {
        // Both passes make the same direct join, so the record is emptied to keep each count of 1
        // tied to its own button.
        np::g.calls.clear();
        m().lobby.selected_lobby = 0;
        m().lobby.join_password_open = 1;
        lm_copy(m().lobby.join_password, "secret");
        dialogs();
        press("Join Lobby", button);
        EXPECT_EQ(m().lobby.join_password_open, 0) << button;
        // Join sends the password with the selected lobby's address, while Cancel must send
        // nothing.
        EXPECT_EQ(np::called("join_lobby(lan:10.0.0.9:7777,secret)"), std::string(button) == "Join" ? 1 : 0);
        m().lobby.join_direct_open = 1;
        lm_copy(m().lobby.join_address, "10.0.0.7");
        lm_copy(m().lobby.join_port, "7777");
        dialogs();
        press("Join Direct", "Join Direct");
        EXPECT_EQ(np::called("join_lobby(lan:10.0.0.7:7777,)"), 1) << "after " << button;
    }
}

TEST_F(NetplayDialogs, DialogsRaisedWhileTheBuiltInBrowserIsOpenWaitForItToClose)
{
    np::g.in_lobby = 1;
    m().view = LM_VIEW_LOBBY;
    for (const char *dialog : {"Player Name", "Match found"}) {
        const bool name = std::string(dialog) == "Player Name";
        // One cause is raised per pass and the other is switched off, so the window that appears
        // can only be the one being tested.
        m().lobby.name_dialog_open = name ? 1 : 0; // as a refused name raises it
        np::g.automatch_state = name ? 0 : 2;      // a match offer
        g_picker.open = true;
        window_frames(1100, 880, 3);
        EXPECT_NE(window("##builtin_picker_modal"), nullptr) << dialog;
        EXPECT_EQ(window(dialog), nullptr);
        g_picker.open = false;
        // The cause is still set from before, so the dialog now opens without being raised a
        // second time. A request made behind the browser is held, not dropped.
        window_frames(1100, 880, 3);
        EXPECT_NE(window(dialog), nullptr) << "raised once the browser is closed";
    }
}

// A match offer has a time limit, so it takes the place of a dialog that is already open. That
// dialog's open flag stays set meanwhile, which is how it returns once the automatch state is back
// at 0.
TEST_F(NetplayDialogs, AMatchOfferIsShownOverAnOpenDialogWhichComesBackAfterIt)
{
    m().view = LM_VIEW_NETPLAY;
    m().lobby.netplay_mode = 2;
    for (const char *dialog : {"Network Settings", "Player Name"}) {
        np::g.calls.clear();
        np::g.automatch_state = 1; // queued
        // A reference to the model's own flag, so one name opens the dialog under test here and
        // closes it at the end of the pass.
        uint8_t &open = std::string(dialog) == "Player Name" ? m().lobby.name_dialog_open : m().lobby.network_open;
        open = 1;
        window_frames(1100, 880, 3);
        ASSERT_NE(window(dialog), nullptr);
        // Written after the dialog has been drawn, so that a dialog which reloads its fields on
        // coming back would lose this text and fail the check below.
        lm_copy(m().lobby.lobby_url, "lobby.example:9000"); // typed in the dialog
        np::g.automatch_state = 2;
        window_frames(1100, 880, 3);
        ASSERT_NE(window("Match found"), nullptr) << "the offer is not lost under " << dialog;
        EXPECT_EQ(window(dialog), nullptr);
        press("Match found", "Accept");
        EXPECT_EQ(np::called("answer_match_offer(1)"), 1);
        np::g.automatch_state = 0;
        window_frames(1100, 880, 3);
        EXPECT_NE(window(dialog), nullptr) << "back after the offer";
        EXPECT_STREQ(m().lobby.lobby_url, "lobby.example:9000");
        open = 0;
        window_frames(1100, 880, 2);
    }
}

// With the connection down, Save is also the way to try again, so it must not skip the work
// because the text is the same. The URL is handed over, a connection is started, the list is
// requested and the setting is written to disk.
TEST_F(NetplayDialogs, SavingAnUnchangedUrlStillReconnects)
{
    // Lives until the end of the test, because Save writes the settings file by the path that the
    // last check reads back.
    test_files::WorkingFolder here;
    np::g.connected = 0;
    lm_copy(m().lobby.lobby_url, "lobby.example:9000");
    m().lobby.network_open = 1;
    dialogs();
    press("Network Settings", "Save");
    EXPECT_EQ(np::called("set_lobby_url(lobby.example:9000)"), 1);
    EXPECT_EQ(np::called("connect"), 1);
    // The three escapes are the UTF-8 bytes of an ellipsis. They end the literal, which matters
    // because a hex escape takes in any hex digits that follow it.
    EXPECT_EQ(status(), "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_EQ(m().lobby.list_requested, 1);
    EXPECT_EQ(m().lobby.network_open, 0);
    EXPECT_NE(read_text(kNpNetworkSettingsPath).find("lobby_url=lobby.example:9000"), std::string::npos);
}

// One row of the table below. `window` is compared in rollback rows alone; the 0 in the others is
// a filler.
struct DelayCase {
    int ping;
    bool rollback;
    int delay, window;
};

TEST_F(NetplayDialogs, TheInputDelayAndWindowFollowTheWorstPing)
{
    // Expected windows are the delay plus 4: 79 ms gives delay 5 and window 9, 200 ms gives 10 and
    // 14. A ping of 0 still yields a delay of 4 in both modes. Without rollback the step from 4 to
    // 5 lies between 33 and 34 ms, and 1000 ms gives 20.
    const DelayCase cases[] = {{79, true, 5, 9},  {200, true, 10, 14}, {0, true, 4, 8},   {49, true, 4, 8},
                               {33, false, 4, 0}, {34, false, 5, 0},   {1000, false, 20, 0}, {0, false, 4, 0}};
    for (const DelayCase &c : cases) {
        EXPECT_EQ(np_auto_input_delay(c.ping, c.rollback), c.delay) << c.ping;
        if (c.rollback)
            EXPECT_EQ(np_auto_rollback_window(c.delay), c.window) << c.ping;
    }
    // The two ends of the window rule: delay 1 is raised to 2, and 2 + 4 = 6; delay 20 would give
    // 24 but is held at 16.
    EXPECT_EQ(np_auto_rollback_window(1), 6) << "a delay below 3 counts as 2";
    EXPECT_EQ(np_auto_rollback_window(20), 16);
}

TEST_F(NetplayDialogs, TheMatchStartSendsTheComputedDelayAndWindowButNotManualOnes)
{
    np::g.members = {np::member(0, "Me", 1, 1), np::member(1, "Bo")};
    // Far above the other member's 79 ms, so counting it would change both results. With it left
    // out, 79 is the worst ping, which gives delay 5 and window 9 as in the table above.
    np::g.members[0].latency_ms = 300; // one's own seat does not count
    np::g.members[1].latency_ms = 79;
    m().lobby.rollback = 1;
    np_start_match(&m());
    EXPECT_EQ(np::called("set_rollback(1)"), 1);
    EXPECT_EQ(np::called("set_input_delay(5)"), 1);
    EXPECT_EQ(np::called("set_input_prediction(9)"), 1);
    EXPECT_EQ(np::called("set_mods_ready(1)"), 1);
    EXPECT_EQ(np::called("start_match"), 1);
    EXPECT_EQ(status(), "Starting match\xE2\x80\xA6");
    np::g.calls.clear();
    // With both manual flags set, a start must leave the values chosen by the host alone, so
    // neither setter may be called with any argument.
    m().lobby.manual_delay = m().lobby.manual_prediction = 1;
    // Two missing items turn the mods-ready report into 0. The start is still tried, and its
    // nonzero result is what brings up the failure text.
    np::g.missing = 2;
    np::g.start_result = 1;
    np_start_match(&m());
    EXPECT_EQ(np::called("set_input_delay"), 0);
    EXPECT_EQ(np::called("set_input_prediction"), 0);
    EXPECT_EQ(np::called("set_mods_ready(0)"), 1);
    EXPECT_EQ(status(), "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(NetplayDialogs, GuestsAndHostsGetTheirOwnLobbyFooterButtons)
{
    // Static, because the model keeps a pointer to it that is still there when `TearDown` runs
    // after this body has returned.
    static KestalLauncherCModProvider provider{};
    m().mod_provider = &provider;
    m().view = LM_VIEW_LOBBY;
    np::g.in_lobby = 1;
    np::g.members = {np::member(0, "Host", 0, 1), np::member(1, "Me", 1)};
    lobby_footer();
    EXPECT_TRUE(drew("Room Info"));
    EXPECT_TRUE(drew("View Mods"));
    np::g.is_host = 1;
    lobby_footer();
    EXPECT_TRUE(drew("Settings"));
    EXPECT_TRUE(drew("Mods"));
    // Needed beside the check for "Mods", because a match on part of a text would also be
    // satisfied by the guest's "View Mods".
    EXPECT_FALSE(drew("View Mods"));
    // Set to nonzero values first, so that the zeros expected after leaving prove a reset. The
    // cleared `list_requested` makes the Netplay view ask for a fresh list.
    m().lobby.in_lan_lobby = 1;
    m().lobby.room_size = 4;
    press("panel", "Leave Lobby");
    EXPECT_EQ(np::called("leave_lobby"), 1);
    EXPECT_EQ(m().view, LM_VIEW_NETPLAY);
    EXPECT_EQ(m().lobby.in_lan_lobby, 0);
    EXPECT_EQ(m().lobby.room_size, 0);
    EXPECT_EQ(m().lobby.list_requested, 0);
}

TEST_F(NetplayDialogs, TheOfferCountdownWarnsUnderSixSeconds)
{
    EXPECT_EQ(np_offer_countdown_slot(5), LT_WARNING);
    EXPECT_EQ(np_offer_countdown_slot(6), LT_TEXT);
    np::g.automatch_state = 2;
    lm_copy(np::g.offer.name, "Rival");
    lm_copy(np::g.offer.queue, "Ranked");
    // A negative latency means that none was measured, and it is shown as "unknown" instead of as
    // a number.
    np::g.offer.latency_ms = -1;
    np::g.offer.seconds_left = 5;
    dialogs();
    ASSERT_NE(window("Match found"), nullptr);
    EXPECT_TRUE(drew("Auto-declines in 5s"));
    EXPECT_TRUE(drew("Queue: Ranked"));
    EXPECT_TRUE(drew("Estimated latency: unknown"));
    press("Match found", "Accept");
    EXPECT_EQ(np::called("answer_match_offer(1)"), 1);
    // State 3 follows one's own acceptance: the window stays up but now waits for the rival. State
    // 0 ends the offer, which closes the window and clears `offer_opened`.
    np::g.automatch_state = 3;
    dialogs();
    EXPECT_TRUE(drew("Waiting for Rival to accept..."));
    np::g.automatch_state = 0;
    dialogs();
    EXPECT_EQ(window("Match found"), nullptr);
    EXPECT_EQ(m().lobby.offer_opened, 0);
}

TEST_F(NetplayDialogs, PickingAQueueJoinsItAndCloses)
{
    np::g.automatch_modes = 2;
    KestalLauncherCNetplayQueue a{}, b{};
    // This queue has no title, so its id stands in as the text shown.
    lm_copy(a.id, "casual");
    lm_copy(b.id, "ranked");
    // ImGui hides whatever follows "##" in a widget label. The title therefore has to be drawn as
    // plain text, and the button gets a fixed id of its own.
    lm_copy(b.title, "Ranked ##2");
    lm_copy(b.release, "1.2");
    np::g.queues = {a, b};
    m().lobby.automatch_open = 1;
    dialogs();
    EXPECT_TRUE(drew("casual"));
    EXPECT_TRUE(drew("Ranked ##2")) << "a service's title is shown whole";
    EXPECT_TRUE(drew("Release 1.2"));
    ImGuiWindow *w = window("Automatch");
    ASSERT_NE(w, nullptr);
    const int second = 1; // the button is drawn under its queue's index
    // Rebuilds the ImGui id by hand: the window's id seeds the hash of the integer 1, and that
    // result seeds the hash of "##queue". The index must be an `int`, because its raw bytes are
    // hashed.
    activate_ = ImHashStr("##queue", 0, ImHashData(&second, sizeof second, w->ID));
    frame();
    frame();
    EXPECT_EQ(np::called("automatch_join(ranked)"), 1);
    EXPECT_EQ(m().lobby.automatch_open, 0);
}

TEST_F(NetplayDialogs, RemovingAnEntryRemovesOnlyThatOne)
{
    // Level 1 is ignored, 2 is blocked, and 0 is what an account without an entry reports. The
    // third entry has no name, to bring up "(unknown)".
    kestal_moderation_set("a", "Ann", 1);
    kestal_moderation_set("b", "Bob", 2);
    kestal_moderation_set("c", "", 1);
    m().lobby.moderation_open = 1;
    dialogs();
    EXPECT_TRUE(drew("Blocked"));
    EXPECT_TRUE(drew("(unknown)"));
    ImGuiWindow *w = window("Ignored & Blocked");
    ASSERT_NE(w, nullptr);
    // The second row's button, under the row's index inside the table.
    const ImGuiID table = ImHashStr("##mod_list", 0, w->ID);
    const int row = 1;
    activate_ = ImHashStr("Remove", 0, ImHashData(&row, sizeof row, table));
    frame();
    frame();
    // The middle entry is the one removed, so a slip by one row in either direction would show in
    // the levels of "a" or "c".
    EXPECT_EQ(kestal_moderation_count(), 2);
    EXPECT_EQ(kestal_moderation_level("b"), 0);
    EXPECT_EQ(kestal_moderation_level("a"), 1);
    EXPECT_EQ(kestal_moderation_level("c"), 1);
}

TEST_F(NetplayDialogs, AReasonOutsideTheListIsSentAsHarassment)
{
    LauncherReportForm &r = m().lobby.report;
    lm_copy(r.message_id, "m-1");
    lm_copy(r.name, "Bo");
    lm_copy(r.text, "rude");
    // Past the end of the reason list. The form must not index the list with it: it shows and
    // sends the same fallback, so the user sees what is reported.
    r.reason = 7;
    r.open = 1;
    dialogs();
    EXPECT_TRUE(drew("Harassment"));
    press("Report Message", "Send Report");
    EXPECT_EQ(np::called("report_message(m-1,1,harassment,rude)"), 1);
    EXPECT_EQ(r.open, 0);
    EXPECT_EQ(status(), "Report sent to the moderation queue.");
}

TEST_F(NetplayDialogs, SendReportStaysOffWithoutTheReportOperation)
{
    table_.report_message = nullptr;
    LauncherReportForm &r = m().lobby.report;
    lm_copy(r.message_id, "m-1");
    r.open = 1;
    dialogs();
    press("Report Message", "Send Report");
    EXPECT_EQ(r.open, 1);
    // Refilled in place, at the address the launcher already holds, so the same open form can now
    // send.
    table_ = np::table();
    // A nonzero result is a failure. The text goes into the form's own `result` instead of the
    // lobby status, and the form stays open, so the report can be sent again.
    np::g.report_result = 1;
    press("Report Message", "Send Report");
    EXPECT_STREQ(r.result, "Could not send the report. Are you still connected?");
    EXPECT_EQ(r.open, 1);
}

TEST_F(NetplayDialogs, CreateLobbyIsOffWithoutAUsableAddress)
{
    host_online();
    // The first two are texts shown in place of an address, so being non-empty is not enough for
    // the field to count as usable.
    for (const char *ip : {"Detecting...", "Unavailable", ""}) {
        lm_copy(m().lobby.host_address, ip);
        dialogs();
        press("Host Lobby", "Create Lobby");
        EXPECT_EQ(np::called("create_lobby"), 0) << ip;
    }
    // A good address again, so that in the second loop the port is the sole reason for refusal.
    lm_copy(m().lobby.host_address, "192.168.1.5");
    for (const char *port : {"0", "65536", "12a"}) {
        lm_copy(m().lobby.host_port, port);
        dialogs();
        press("Host Lobby", "Create Lobby");
        EXPECT_EQ(np::called("create_lobby"), 0) << port;
    }
}

TEST_F(NetplayDialogs, AnEmptyNameCreatesNetplayLobbyUncheckedAndAMaximumOf1IsUsedAs2)
{
    RUN_IN_OWN_NETWORK();
    host_online();
    m().lobby.lobby_name[0] = '\0';
    m().lobby.host_max_players = 1;
    lm_copy(m().lobby.host_port, "40100");
    dialogs();
    EXPECT_TRUE(drew("(this game is 2-player)"));
    press("Host Lobby", "Create Lobby");
    EXPECT_EQ(np::called("check_player_name"), 0);
    // The arguments show three rules at once: the empty name became "Netplay Lobby", the password
    // stayed empty, and the maximum of 1 was raised to 2.
    EXPECT_EQ(np::called("create_lobby(Netplay Lobby,192.168.1.5:40100,,0,2)"), 1);
    EXPECT_EQ(m().lobby.host_dialog_open, 0);
    EXPECT_EQ(m().lobby.in_lan_lobby, 0) << "the service's lobby query takes over online";
    EXPECT_STREQ(m().lobby.lan_lobby_address, "192.168.1.5:40100");
}

TEST_F(NetplayDialogs, OnlineATakenPortMovesAndTheFieldShowsThePortUsed)
{
    RUN_IN_OWN_NETWORK();
    host_online();
    // Holds the port until the button has been pressed; closed earlier, 40200 would be free and
    // used as typed. The expected 40201 is the next port up, and the field is rewritten so that
    // the host can pass on the right number.
    const int fd = psx::udp_socket_bind_any(40200);
    ASSERT_GE(fd, 0);
    lm_copy(m().lobby.host_port, "40200");
    dialogs();
    press("Host Lobby", "Create Lobby");
    psx::udp_socket_close(fd);
    EXPECT_EQ(np::called("create_lobby(Netplay Lobby,192.168.1.5:40201,,0,2)"), 1);
    EXPECT_STREQ(m().lobby.host_port, "40201");
}

TEST_F(NetplayDialogs, AFailedCreateLeavesNoErrorLineForTheNextOpening)
{
    RUN_IN_OWN_NETWORK();
    host_online();
    np::g.create_result = -9;
    lm_copy(m().lobby.host_port, "40300");
    dialogs();
    press("Host Lobby", "Create Lobby");
    EXPECT_STREQ(np_host_create_status(), "Could not create lobby.");
    EXPECT_TRUE(drew("Could not create lobby."));
    m().lobby.host_dialog_open = 0; // closed by other means than Cancel
    // Drawing with the dialog closed is what clears the error, so `draw_netplay_dialogs` has to
    // run in frames where no dialog is open as well.
    dialogs();
    EXPECT_STREQ(np_host_create_status(), "");
    m().lobby.host_dialog_open = 1;
    dialogs();
    EXPECT_FALSE(drew("Could not create lobby."));
}

TEST_F(NetplayDialogs, TheLobbyKindSetsTheMaximumAndLocksTheChoice)
{
    host_online();
    np::g.kinds_offered = 1;
    // While lobby kinds are offered, the kind decides the maximum: kind 1 takes the room limit of
    // 4, and kind 0 goes back to 2. The model is updated by drawing, with no click needed.
    np::g.room_limit = 4;
    np::g.kind = 1;
    dialogs();
    EXPECT_TRUE(drew("(set by lobby type)"));
    EXPECT_EQ(m().lobby.host_max_players, 4);
    np::g.kind = 0;
    dialogs();
    EXPECT_TRUE(drew("(one console seats 2)"));
    EXPECT_EQ(m().lobby.host_max_players, 2);
}

TEST_F(NetplayDialogs, ARefusedLobbyNameIsShownUnderTheField)
{
    host_online();
    np::g.name_refused = 1;
    lm_copy(m().lobby.lobby_name, "Bad");
    dialogs();
    press("Host Lobby", "Create Lobby");
    // The refusal is stored with the field and not in the lobby status, and it comes before the
    // create call, so nothing has to be undone.
    EXPECT_STREQ(m().lobby.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(np::called("create_lobby"), 0);
    EXPECT_EQ(m().lobby.host_dialog_open, 1);
}

} // namespace
