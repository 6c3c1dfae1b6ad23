// A scripted netplay service for the lobby screens: the test sets what each
// query answers and which records it hands out, and every call lands in a
// log as "name" or "name(args)". reset() brings it back to an idle service;
// table() fills every slot the lobby screens call, and a test nulls the
// slots it wants missing.
#pragma once

#include "launcher_records.h"

#include <string>
#include <vector>

namespace fake_netplay {

struct Script {
    // Lobby server and list.
    int connected = 0, connecting = 0;
    std::vector<KestalLauncherCNetplayLobby> lobbies;
    int join_result = 0;
    std::string join_bind; // the bind endpoint of the last join
    // This machine's addresses.
    std::vector<KestalLauncherCNetplayAddress> addresses;
    std::string local_address; // answered by local_address when not empty
    std::string public_address;
    // The room.
    int in_lobby = 1, is_host = 0, room_max = 0, room_limit = 0;
    std::vector<KestalLauncherCNetplayMember> members;
    int spectators_enabled = 0, spectator_slots = 0, first_spectator = 0;
    int link_mode = 0, linked = 0, host_may_spectate = 1;
    int move_result = 0, seat_result = 0, swap_result_answer = 0;
    int incoming = 0; // a pending swap request
    std::string incoming_name;
    int incoming_slot = -1;
    int swap_result = 0;
    int guest_cards_allowed = 1;
    // Match settings.
    int input_delay = 6, input_prediction = 8, rollback = 1, multitap_analog = 0;
    // Chat.
    std::vector<KestalLauncherCNetplayChatLine> chat;
    int chat_send_result = 0;
    // Mod plan and downloads.
    std::vector<KestalLauncherCNetplayPlanEntry> plan;
    int missing = 0, batch_progress = -1, downloads_supported = 1;
    int download_all_result = 0, download_entry_result = 0;
    std::vector<int> entry_progress; // by plan index; -1 beyond
    std::string transfer_error;
    // Launch hand-off and errors.
    int launch_ready = 0, launch_answer = 0;
    KestalLauncherCNetplayLaunch launch{};
    std::string last_error;
    int relay_detail = 0;
    std::string matchmaking; // matchmaking_status; empty answers null
    int automatch_modes = 1, automatch_result = 0;
    int sign_in_state = 0;
    std::string account;
    std::string relay;
    // The Netplay view's lists, sign-in, hosting and automatch.
    std::vector<KestalLauncherCNetplayOnlinePlayer> online;
    std::vector<KestalLauncherCNetplayQueue> queues;
    int accounts = 0, sign_in_start_result = 0;
    std::string handle, sign_in_error;
    int name_refused = 0, account_name_refused = 0;
    int automatch_offered = 1, automatch_state = 0, automatch_seconds = 0, automatch_waiting = 0;
    int offer_ready = 1;
    KestalLauncherCNetplayMatchOffer offer{};
    int kinds_offered = 0, kind = 0, room_size_answer = -1;
    int create_result = 0, start_result = 0, report_result = 0;
    std::vector<std::string> calls;
};

extern Script g;

void reset();
// Every slot the lobby screens call.
KestalLauncherCNetplayCallbacks table();
// How many log entries begin with the text.
int called(const std::string &prefix);
// A member record of a seat or spectator place.
KestalLauncherCNetplayMember member(int slot, const char *name, int is_self = 0, int is_host = 0,
                                    int spectator = 0);
KestalLauncherCNetplayPlanEntry plan_entry(const char *package, const char *title, int installed,
                                           const char *features = "", const char *version = "1.0");
KestalLauncherCNetplayLobby lobby(const char *id, int max_players = 0, int locked = 0);
KestalLauncherCNetplayOnlinePlayer online(const char *name, const char *account, int is_self = 0);

} // namespace fake_netplay
