// The lobby flow over a scripted netplay service: connecting and listing,
// joining, the launch hand-off, the host's addresses, the error codes in
// words and the footer's host and automatch actions.
#include "lobby_flow.h"

#include "fake_mod_provider.h"
#include "fake_netplay.h"
#include "model_fixture.h"
#include "own_network.h"
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace launcher_test;
namespace np = fake_netplay;

// Gives each test a model wired to the scripted service. Tests set answers in np::g, call one flow
// function and compare the recorded calls and the model's fields. The order of np::g.calls matters
// wherever a test compares the whole vector.
class LobbyFlow : public ModelTest {
protected:
    void SetUp() override
    {
        np::reset();
        fake_mod::reset();
        table_ = np::table();
        psx_game();
        // The table, the offer flag and the game have to be in info_ before start(), which brings
        // up the model that m() returns.
        info_.netplay = &table_;
        info_.offers_netplay = 1;
        start();
        // Drops whatever start() recorded, so that a test comparing the whole call list sees its
        // own calls only.
        np::g.calls.clear();
    }
    // The fakes' state is global and outlives the fixture, so it is reset here too and no scripted
    // answer reaches a later test.
    void TearDown() override
    {
        np::reset();
        fake_mod::reset();
    }
    // A verified image: this player can launch.
    void verified()
    {
        m().rom_selected = 1;
        lm_copy(m().rom_path, "/games/demo.cue");
        lm_copy(m().rom_size, "700 MB");
        m().disc_verdict = 1;
        m().bios_ok = 1;
        // Guards the setup: if the rules for launching grow, this fails here and not as a puzzling
        // refusal later. A failed ASSERT in a helper returns from the helper only; the calling
        // test goes on.
        ASSERT_TRUE(launcher_model_can_launch(&m()));
    }
    // Scripts both halves of an offered launch: the service's yes and a record whose ready field
    // is set. Either one alone does not start a match.
    void ready_launch()
    {
        np::g.launch_answer = 1;
        np::g.launch.ready = 1;
        np::g.launch.session_id = 0xC0FFEE;
    }
    // Returns a std::string so that EXPECT_EQ compares the text; with the bare char array it would
    // compare addresses.
    std::string status() const { return model_->lobby.status; }

    // The tests edit this copy in place, for example setting matchmaking_status to null to act as
    // a service without that entry.
    KestalLauncherCNetplayCallbacks table_{};
};

// Everything the functions could act on is scripted first: a lobby, an error code, a ready launch
// and a verified image. Only the missing table or the cleared offer flag can then explain why
// nothing happens.
TEST_F(LobbyFlow, WithoutATableOrTheFlagNothingIsCalledOrChanged)
{
    np::g.lobbies = {np::lobby("lan:10.0.0.2:7777")};
    np::g.last_error = "not_host";
    ready_launch();
    verified();
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0)
            m().netplay = nullptr;
        else
            m().offers.netplay = 0;
        m().lobby.selected_lobby = 0;
        // The whole model is compared byte by byte with this copy, so a write to any field fails
        // the test, including fields added later.
        const auto before = std::make_unique<LauncherModel>(m());
        np_connect_and_list(&m());
        np_refresh_lobby_list(&m());
        np_join_selected(&m());
        np_try_launch(&m());
        np_refresh_host_ip(&m());
        // The table is passed in here even when the model's own pointer is null, so the function
        // has to check the model and not just its argument.
        np_ingest_last_error(&m(), &table_);
        footer_host_lobby(&m());
        EXPECT_EQ(std::memcmp(before.get(), &m(), sizeof m()), 0) << variant;
        // The streamed message is evaluated only when the check fails, so front() is not called on
        // an empty vector.
        EXPECT_TRUE(np::g.calls.empty()) << variant << ": " << np::g.calls.front();
        // Both gates are opened again, so that the second round tests the flag alone with the
        // table in place.
        m().netplay = &table_;
        m().offers.netplay = 1;
    }
}

TEST_F(LobbyFlow, ConnectingPassesTheNameConnectsOnceAndAsksForTheList)
{
    lm_copy(m().settings.player_name, "Ana");
    np_connect_and_list(&m());
    // The exact list fixes the order: the name goes out before the connection is made, and the
    // list is asked for last.
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"set_player_name(Ana)", "connect", "request_lobby_list"}));
    EXPECT_EQ(status(), "Connecting to lobby server\xE2\x80\xA6");
    EXPECT_EQ(m().lobby.list_requested, 1);

    // Two things change at once: an attempt is already running, so connect must not be repeated,
    // and the name is empty, so set_player_name must not be sent. Only the list request remains.
    np::g.calls.clear();
    np::g.connecting = 1;
    m().settings.player_name[0] = '\0';
    np_connect_and_list(&m());
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_lobby_list"})) << "no name, already connecting";

    np::g.calls.clear();
    np::g.connected = 1;
    m().lobby.status[0] = '\0';
    // The selection is an index into the list, so a refresh resets it to -1; a kept 3 could point
    // at a different lobby once the new list arrives.
    m().lobby.selected_lobby = 3;
    np_refresh_lobby_list(&m());
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"request_lobby_list"}));
    EXPECT_EQ(status(), "") << "connected: no connecting text";
    EXPECT_EQ(m().lobby.selected_lobby, -1);

    np::g.calls.clear();
    // Mode 1 adds LAN discovery, switched on before the list is requested. The old status has to
    // go as well, although no new text replaces it.
    m().lobby.netplay_mode = 1;
    m().lobby.selected_lobby = 2;
    lm_copy(m().lobby.status, "old");
    np_refresh_lobby_list(&m());
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"set_lan_discovery(1)", "request_lobby_list"}));
    EXPECT_EQ(status(), "");
    EXPECT_EQ(m().lobby.selected_lobby, -1);
}

TEST_F(LobbyFlow, JoiningKeepsALanAddressAndClearsItForAnOnlineLobby)
{
    np::g.lobbies = {np::lobby("lan:192.168.1.20:7777", 4), np::lobby("room-42", 0)};
    np::g.room_limit = 3;
    m().lobby.selected_lobby = 0;
    np_join_selected(&m());
    EXPECT_EQ(np::called("join_lobby(lan:192.168.1.20:7777,)"), 1);
    EXPECT_EQ(np::g.join_bind.rfind("0.0.0.0:", 0), 0u) << np::g.join_bind;
    const int port = std::stoi(np::g.join_bind.substr(8));
    // The guest binds one of the 32 ports from 7778 to 7809, starting just above the 7777 in the
    // lobby's address.
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
    EXPECT_EQ(m().lobby.in_lan_lobby, 1);
    EXPECT_STREQ(m().lobby.lan_lobby_address, "192.168.1.20:7777");
    EXPECT_EQ(m().lobby.room_size, 4) << "the lobby's own seat count";

    // The second join runs on the state the first one left, so the LAN flag and address must be
    // actively cleared. This lobby gives 0 seats, meaning unknown, and the size falls back to the
    // limit of 3.
    m().lobby.selected_lobby = 1;
    np_join_selected(&m());
    EXPECT_EQ(m().lobby.in_lan_lobby, 0);
    EXPECT_STREQ(m().lobby.lan_lobby_address, "");
    EXPECT_EQ(m().lobby.room_size, 3) << "unknown size: the service's room limit";
}

TEST_F(LobbyFlow, JoinRefusalsAndALockedLobby)
{
    // The joins column tells refusals made before the service is asked (no selection, or index 5
    // in a list of one) from those the service returns. Result -3 has its own text, while 7 stands
    // for any other failure and gets the general one.
    struct Case {
        int selected;
        int result;
        const char *status;
        int joins;
    };
    const Case cases[] = {
        {-1, 0, "Select a lobby from the server list.", 0},
        {5, 0, "Selected lobby is no longer available.", 0},
        {0, -3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.", 1},
        {0, 7, "Could not join lobby.", 1},
    };
    np::g.lobbies = {np::lobby("room-1", 2)};
    for (const Case &c : cases) {
        np::g.calls.clear();
        m().lobby.selected_lobby = c.selected;
        np::g.join_result = c.result;
        np_join_selected(&m());
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(np::called("join_lobby"), c.joins) << c.status;
    }
    np::g.calls.clear();
    // The last argument marks the lobby as locked. Joining then only opens the password prompt,
    // and the password typed for an earlier lobby is emptied so that it is not offered again.
    np::g.lobbies = {np::lobby("room-2", 2, 1)};
    lm_copy(m().lobby.join_password, "old");
    m().lobby.selected_lobby = 0;
    np_join_selected(&m());
    EXPECT_EQ(m().lobby.join_password_open, 1);
    EXPECT_STREQ(m().lobby.join_password, "");
    EXPECT_EQ(np::called("join_lobby"), 0) << "the prompt joins itself";
}

TEST_F(LobbyFlow, NoFreeGuestPortMeansNoJoin)
{
    // The test takes up the whole guest port range, so this stands before the first bind.
    RUN_IN_OWN_NETWORK();
    // The sockets stay open in this list until the checks are done. Closing one early would free
    // its port, and the join would go ahead.
    std::vector<int> held;
    for (unsigned p = 7778; p <= 7809; ++p)
        held.push_back(psx::udp_socket_bind_any(static_cast<uint16_t>(p)));
    np::g.lobbies = {np::lobby("lan:10.0.0.2:7777", 2)};
    m().lobby.selected_lobby = 0;
    np_join_selected(&m());
    EXPECT_EQ(status(), "No free UDP port near 7778. Try again.");
    EXPECT_EQ(np::called("join_lobby"), 0);
    EXPECT_EQ(m().lobby.in_lan_lobby, 0);
    for (int fd : held)
        psx::udp_socket_close(fd);
}

// The service's yes is not enough: the record counts only when its ready field is set. Until then
// nothing is copied, no action is pending and launch_done is not sent, so the service still has
// the record to offer.
TEST_F(LobbyFlow, ALaunchRecordIsTakenWholeOnlyWhenItsFirstFieldIsSet)
{
    verified();
    np::g.launch_answer = 1; // answers yes with an empty record
    np::g.launch.session_id = 9;
    np_try_launch(&m());
    EXPECT_EQ(np::called("launch_done"), 0);
    EXPECT_EQ(m().pending_action, LM_ACTION_NONE);
    EXPECT_EQ(m().settings.netplay_launch.session_id, 0u);

    ready_launch();
    lm_copy(np::g.launch.peer_addr, "10.0.0.9:7777");
    np_try_launch(&m());
    EXPECT_EQ(np::called("launch_done"), 1);
    EXPECT_EQ(m().pending_action, LM_ACTION_PLAY);
    // Compares every byte of the record, so a field left out of the copy, such as peer_addr, is
    // noticed.
    EXPECT_EQ(std::memcmp(&m().settings.netplay_launch, &np::g.launch, sizeof np::g.launch), 0);
}

// A refusal for a missing image still calls launch_done once, so the service is not left waiting,
// but no play action is set. A failing mod commit behaves differently, as tested further down.
TEST_F(LobbyFlow, ALaunchWithoutAVerifiedImageIsRefusedAndHandedBack)
{
    ready_launch();
    m().rom_selected = 0;
    ASSERT_FALSE(launcher_model_can_launch(&m()));
    struct Case {
        const char *noun;
        const char *line;
    } const cases[] = {{"Disc", "Cannot start: select your Disc first."},
                       {nullptr, "Cannot start: select your ROM first."}};
    for (const Case &c : cases) {
        np::g.calls.clear();
        m().media_noun = c.noun;
        // Capturing starts right before the call and ends right after it, so the log line can be
        // compared exactly. A null noun becomes "ROM" both in the log and in the status.
        testing::internal::CaptureStderr();
        np_try_launch(&m());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status(), c.line);
        EXPECT_EQ(err, std::string("netplay: launch refused: no verified ") + (c.noun ? c.noun : "ROM") +
                           " selected\n");
        EXPECT_EQ(np::called("launch_done"), 1);
        EXPECT_EQ(m().pending_action, LM_ACTION_NONE);
    }
}

// Replaces the provider's commit_netplay. It records the path it was given and returns 0, which
// the caller takes as failure; the reason comes separately from the provider's error text.
int commit_fails(void *, const char *path)
{
    fake_mod::g.calls.push_back(std::string("commit_netplay(") + path + ")");
    return 0;
}

// When the commit fails, launch_done is not called, so the record stays with the service and the
// next np_try_launch meets it again. The loop relies on this: all three rounds use the one record
// scripted at the top.
TEST_F(LobbyFlow, AFailingModCommitKeepsTheRecordWithTheService)
{
    verified();
    ready_launch();
    KestalLauncherCModProvider provider = fake_mod::table();
    provider.commit_netplay = commit_fails;
    // The model holds a pointer to this local table, so it has to live through all the calls
    // below.
    m().mod_provider = &provider;
    // An empty error text and a null pointer are separate cases, and both must give the general
    // sentence rather than a bare "Cannot start: ".
    struct Case {
        std::string error;
        bool null_error;
        const char *line;
    } const cases[] = {
        {"package x is broken", false, "Cannot start: package x is broken"},
        {"", false, "Cannot start: The mod operation failed."},
        {"", true, "Cannot start: The mod operation failed."},
    };
    for (const Case &c : cases) {
        np::g.calls.clear();
        fake_mod::g.error = c.error;
        fake_mod::g.null_error_text = c.null_error;
        np_try_launch(&m());
        EXPECT_EQ(status(), c.line);
        EXPECT_EQ(np::called("launch_done"), 0);
        EXPECT_EQ(m().pending_action, LM_ACTION_NONE);
    }
    // The commit receives the image path set by verified().
    EXPECT_EQ(fake_mod::g.calls.back(), "commit_netplay(/games/demo.cue)");
}

// The last two rows cover the fallback: an unknown code is shown as it came, and "Not_Host" shows
// that codes are matched with their case, since "not_host" has its own text.
TEST_F(LobbyFlow, EveryErrorCodeGivesItsMessageAndIsClearedOnce)
{
    struct Case {
        const char *code;
        const char *status;
    } const cases[] = {
        {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
        {"need_players", "Need two players before starting."},
        {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
        {"host_relay_unproven", "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for "
                                "every seat to show connected, then press Play again."},
        {"host_relay_spectators",
         "A match carried by the host can't include spectators. Remove them and press Play again."},
        {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
        {"not_host", "Only the host can start the match."},
        {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or update the lobby server."},
        {"connect_timeout_ice",
         "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
        {"connect_timeout_lan",
         "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
        {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
        {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
        {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
        {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
        {"version_mismatch", "Game version does not match the lobby."},
        {"game_mismatch", "This lobby is for a different game."},
        {"peer_needs_mods", "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or "
                            "turn the mod off."},
        {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
        {"local_not_ready", "Cannot start yet: select your copy of the game first."},
        {"peer_needs_files", "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM "
                             "of another game)."},
        {"need_mods",
         "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
        {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"brand_new_code", "Lobby error: brand_new_code"},
        {"Not_Host", "Lobby error: Not_Host"},
    };
    for (const Case &c : cases) {
        np::g.calls.clear();
        // Set anew in each round, because taking in a code also clears it at the service.
        np::g.last_error = c.code;
        np_ingest_last_error(&m(), &table_);
        EXPECT_EQ(status(), c.status) << c.code;
        EXPECT_EQ(np::g.calls, (std::vector<std::string>{"clear_last_error"})) << c.code;
    }
    // The last round's code has been cleared, so this call finds none. It must then leave both the
    // service and the present status alone.
    np::g.calls.clear();
    lm_copy(m().lobby.status, "kept");
    np_ingest_last_error(&m(), &table_);
    EXPECT_TRUE(np::g.calls.empty()) << "no code: nothing cleared";
    EXPECT_EQ(status(), "kept");
}

TEST_F(LobbyFlow, RelayTextsFollowTheDetailFlagAndTheLongestIsWhole)
{
    const std::string ice = "Couldn't start: not every player has a connection to the host yet. Wait for each seat "
                            "to show connected, remove anyone stuck, and press Play again. Spectators can't join a "
                            "match carried by the host.";
    // Pins the length of the longest text, so that the comparison below also shows that the status
    // field has room for 198 characters and the NUL.
    ASSERT_EQ(ice.size(), 198u);
    np::g.last_error = "ice_not_connected";
    np_ingest_last_error(&m(), &table_);
    EXPECT_EQ(status(), ice);
    for (int detail : {1, 0}) {
        np::g.relay_detail = detail;
        np::g.last_error = "relay_unavailable";
        np_ingest_last_error(&m(), &table_);
        EXPECT_EQ(status(), launcher_model_relay_error_text("relay_unavailable", detail)) << detail;
    }
    // Without this check the loop above would also pass if the detail flag made no difference.
    EXPECT_NE(std::string(launcher_model_relay_error_text("relay_unavailable", 1)),
              launcher_model_relay_error_text("relay_unavailable", 0));
}

// The reason is read from the service and gets the prefix "Matchmaking: ". An empty reason and a
// table without matchmaking_status both lead to the default, and the code is cleared in all three
// cases.
TEST_F(LobbyFlow, CooldownShowsTheMatchmakingReasonOrTheDefault)
{
    np::g.last_error = "cooldown";
    np::g.matchmaking = "declined 3 matches";
    np_ingest_last_error(&m(), &table_);
    EXPECT_EQ(status(), "Matchmaking: declined 3 matches");
    np::g.matchmaking.clear();
    np::g.last_error = "cooldown";
    np_ingest_last_error(&m(), &table_);
    EXPECT_EQ(status(), "Matchmaking: Cooldown For Declining");
    table_.matchmaking_status = nullptr;
    np::g.last_error = "cooldown";
    np_ingest_last_error(&m(), &table_);
    EXPECT_EQ(status(), "Matchmaking: Cooldown For Declining");
    EXPECT_EQ(np::called("clear_last_error"), 3);
}

// A rejected player name is also emptied in the settings, so the refused text is not sent again on
// the next connect. A rejected lobby name goes to its own error field and reopens the host dialog.
TEST_F(LobbyFlow, RejectedNamesReopenTheirDialogs)
{
    lm_copy(m().settings.player_name, "Bad");
    np::g.last_error = "name_rejected";
    np_ingest_last_error(&m(), &table_);
    EXPECT_STREQ(m().lobby.name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(m().settings.player_name, "");
    EXPECT_EQ(m().lobby.name_dialog_open, 1);
    EXPECT_EQ(m().lobby.name_dialog_shown, 1);
    np::g.last_error = "lobby_name_rejected";
    np_ingest_last_error(&m(), &table_);
    EXPECT_STREQ(m().lobby.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_EQ(m().lobby.host_dialog_open, 1);
    EXPECT_EQ(np::called("clear_last_error"), 2);
}

// Builds one address record; the braces zero whatever is not filled in here.
KestalLauncherCNetplayAddress address(const char *a, const char *label)
{
    KestalLauncherCNetplayAddress r{};
    lm_copy(r.address, a);
    lm_copy(r.label, label);
    return r;
}

TEST_F(LobbyFlow, HostAddressesAreDedupedAndFallBack)
{
    np::g.addresses = {address("192.168.1.5", "eth0"), address("", "empty"), address("192.168.1.5", "again"),
                       address("10.8.0.2", "vpn")};
    lm_copy(m().lobby.preferred_address, "10.8.0.2");
    np_refresh_host_ip(&m());
    ASSERT_EQ(m().lobby.address_count, 2);
    EXPECT_STREQ(m().lobby.addresses[0].label, "eth0");
    EXPECT_STREQ(m().lobby.host_address, "10.8.0.2") << "the preferred address";

    // A preferred address that is not in the list is replaced by the first entry, in the
    // preference as well as in the host address.
    lm_copy(m().lobby.preferred_address, "172.16.0.1");
    np_refresh_host_ip(&m());
    EXPECT_STREQ(m().lobby.host_address, "192.168.1.5") << "no match: the first";
    EXPECT_STREQ(m().lobby.preferred_address, "192.168.1.5");

    // With no list, the service's single local address becomes the only entry. It does not match
    // the preference either, so the preference now becomes 192.168.7.7.
    np::g.addresses.clear();
    np::g.local_address = "192.168.7.7";
    np_refresh_host_ip(&m());
    ASSERT_EQ(m().lobby.address_count, 1);
    EXPECT_STREQ(m().lobby.addresses[0].label, "Local network");
    EXPECT_STREQ(m().lobby.host_address, "192.168.7.7");

    // With no address at all the placeholder goes only into host_address. Writing it into the
    // preference would lose the last real choice.
    np::g.local_address.clear();
    np_refresh_host_ip(&m());
    EXPECT_EQ(m().lobby.address_count, 0);
    EXPECT_STREQ(m().lobby.host_address, "Unavailable");
    EXPECT_STREQ(m().lobby.preferred_address, "192.168.7.7") << "left unchanged";
}

TEST_F(LobbyFlow, HostingUnnamedOpensTheNameDialogNamedOpensTheHostDialog)
{
    m().rom_selected = 1;
    m().disc_verdict = 1;
    m().disc_content_ok = 1;
    lm_copy(m().disc_sha256, "ab");
    // Makes sure the disc check passes, so that the dialogs below are decided by the name alone.
    ASSERT_TRUE(launcher_model_netplay_disc_ok(&m()));
    m().settings.player_name[0] = '\0';
    m().lobby.lobby_name[0] = '\0';
    footer_host_lobby(&m());
    EXPECT_EQ(m().lobby.name_dialog_open, 1);
    EXPECT_EQ(m().lobby.host_dialog_open, 0);
    EXPECT_TRUE(np::g.calls.empty());

    m().lobby.name_dialog_open = 0;
    // The player name is still empty here. The signed-in account supplies "Ana" instead, both to
    // get past the name dialog and to build the lobby name.
    np::g.sign_in_state = 2;
    np::g.account = "Ana";
    m().lobby.netplay_mode = 2;
    lm_copy(m().lobby.lobby_password, "secret");
    footer_host_lobby(&m());
    EXPECT_EQ(m().lobby.host_dialog_open, 1);
    EXPECT_EQ(m().lobby.host_lan, 0);
    EXPECT_STREQ(m().lobby.lobby_name, "Ana's Lobby");
    EXPECT_STREQ(m().lobby.lobby_password, "");
    EXPECT_EQ(np::called("connect"), 1);
    EXPECT_EQ(np::called("request_lobby_list"), 1);

    // A failed disc check stops hosting; the empty disc_message brings out the general sentence.
    m().disc_verdict = 3;
    lm_copy(m().disc_message, "");
    footer_host_lobby(&m());
    EXPECT_EQ(status(), "Mount the supported .cue dump before hosting.");
}

// The second argument says whether the player is already queued: 1 leaves. Otherwise two modes
// open the chooser without calling the service, and a single mode joins at once.
TEST_F(LobbyFlow, AutomatchLeavesOpensTheChooserOrJoins)
{
    footer_automatch(&table_, 1, &m());
    EXPECT_EQ(np::g.calls, (std::vector<std::string>{"automatch_leave"}));
    np::g.calls.clear();
    np::g.automatch_modes = 2;
    footer_automatch(&table_, 0, &m());
    EXPECT_EQ(m().lobby.automatch_open, 1);
    EXPECT_TRUE(np::g.calls.empty());
    np::g.automatch_modes = 1;
    // A non-zero answer is a failure. The service's own matchmaking text is preferred when there
    // is one, and a later success empties the status again.
    np::g.automatch_result = 1;
    footer_automatch(&table_, 0, &m());
    EXPECT_EQ(status(), "Could not join the automatch queue.");
    np::g.matchmaking = "queue full";
    footer_automatch(&table_, 0, &m());
    EXPECT_EQ(status(), "queue full");
    np::g.automatch_result = 0;
    footer_automatch(&table_, 0, &m());
    EXPECT_EQ(status(), "");
    EXPECT_EQ(np::called("automatch_join()"), 3);
    // A null table has to be tolerated; the call returning is the whole check.
    footer_automatch(nullptr, 0, &m());
}

} // namespace
