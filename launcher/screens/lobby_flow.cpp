#include "lobby_flow.h"

#include "lm_text.h"
#include "udp_probe.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";

int ask(int (*op)(void *), void *user)
{
    return op ? op(user) : 0;
}

const char *media_noun_or_rom(const LauncherModel *m)
{
    return m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
}

// Passes the name, connects unless already connected or connecting, asks
// for the list and says so while the connection is being made.
void connect_and_request(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    if (np->set_player_name && m->settings.player_name[0])
        np->set_player_name(np->user, m->settings.player_name);
    const int connected = ask(np->is_connected, np->user);
    if (!connected && !ask(np->is_connecting, np->user) && np->connect)
        np->connect(np->user);
    if (np->request_lobby_list)
        np->request_lobby_list(np->user);
    m->lobby.list_requested = 1;
    if (!connected)
        np_set_status(m, kConnecting);
}

bool has_address(const LauncherLobby &l, const char *address)
{
    for (int i = 0; i < l.address_count; ++i)
        if (std::strcmp(l.addresses[i].address, address) == 0)
            return true;
    return false;
}

void add_address(LauncherLobby &l, const char *address, const char *label)
{
    if (!address[0] || has_address(l, address) || l.address_count >= 8)
        return;
    KestalLauncherCNetplayAddress &a = l.addresses[l.address_count++];
    lm_copy(a.address, address);
    lm_copy(a.label, label);
}

struct StatusCode {
    const char *code;
    const char *message;
};

// The codes whose message is a fixed status line, in table order after
// the relay codes.
constexpr StatusCode kAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or update the lobby server."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

constexpr StatusCode kBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};

const char *table_message(const StatusCode *rows, size_t n, const char *code)
{
    for (size_t i = 0; i < n; ++i)
        if (std::strcmp(rows[i].code, code) == 0)
            return rows[i].message;
    return nullptr;
}

// The status line for a code that neither dialog takes.
void show_code(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const char *code)
{
    if (const char *text = table_message(kBeforeRelay, std::size(kBeforeRelay), code))
        return np_set_status(m, text);
    const int detail = np->relay_detail ? np->relay_detail(np->user) : 0;
    if (const char *text = launcher_model_relay_error_text(code, detail))
        return np_set_status(m, text);
    if (const char *text = table_message(kAfterRelay, std::size(kAfterRelay), code))
        return np_set_status(m, text);
    if (std::strcmp(code, "cooldown") == 0) {
        const char *why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
        np_set_statusf(m, "Matchmaking: %s", why && why[0] ? why : "Cooldown For Declining");
    } else {
        np_set_statusf(m, "Lobby error: %s", code);
    }
}

} // namespace

const char *np_signed_in_account(const KestalLauncherCNetplayCallbacks *np)
{
    if (!np->sign_in_state || np->sign_in_state(np->user) != 2 || !np->account_name)
        return "";
    const char *name = np->account_name(np->user);
    return name ? name : "";
}

const KestalLauncherCNetplayCallbacks *np_service(const LauncherModel *m)
{
    return m && m->offers.netplay == 1 ? m->netplay : nullptr;
}

void np_set_status(LauncherModel *m, const char *text)
{
    lm_copy(m->lobby.status, text ? text : "");
}

void np_set_statusf(LauncherModel *m, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m->lobby.status, sizeof m->lobby.status, format, args);
    va_end(args);
}

void np_connect_and_list(LauncherModel *m)
{
    if (const KestalLauncherCNetplayCallbacks *np = np_service(m))
        connect_and_request(m, np);
}

void np_refresh_lobby_list(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    if (m->lobby.netplay_mode == 1) {
        if (np->set_lan_discovery)
            np->set_lan_discovery(np->user, 1);
        if (np->request_lobby_list)
            np->request_lobby_list(np->user);
        m->lobby.list_requested = 1;
        np_set_status(m, "");
    } else {
        connect_and_request(m, np);
    }
    m->lobby.selected_lobby = -1;
}

void np_join_selected(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    LauncherLobby &l = m->lobby;
    if (l.selected_lobby < 0)
        return np_set_status(m, "Select a lobby from the server list.");
    KestalLauncherCNetplayLobby lobby{};
    if (!np->lobby_get || !np->lobby_get(np->user, l.selected_lobby, &lobby))
        return np_set_status(m, "Selected lobby is no longer available.");
    lobby.id[sizeof lobby.id - 1] = '\0';
    if (lobby.locked) {
        l.join_password[0] = '\0';
        l.join_password_open = 1;
        return;
    }
    if (!np->join_lobby)
        return;
    char bind[64] = "";
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0)
        return np_set_status(m, "No free UDP port near 7778. Try again.");
    const int result = np->join_lobby(np->user, &lobby, "", bind);
    if (result == -3)
        return np_set_status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the "
                                "server list.");
    if (result != 0)
        return np_set_status(m, "Could not join lobby.");
    const bool lan = std::strncmp(lobby.id, "lan:", 4) == 0;
    l.in_lan_lobby = lan ? 1 : 0;
    lm_copy(l.lan_lobby_address, lan ? lobby.id + 4 : "");
    l.room_size = lobby.max_players >= 2 ? lobby.max_players : launcher_model_netplay_room_max_players(m, lan);
}

void np_try_launch(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np || !np->launch_get)
        return;
    KestalLauncherCNetplayLaunch launch{};
    if (!np->launch_get(np->user, &launch) || launch.ready == 0)
        return;
    if (!launcher_model_can_launch(m)) {
        const char *noun = media_noun_or_rom(m);
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        np_set_statusf(m, "Cannot start: select your %s first.", noun);
        if (np->launch_done)
            np->launch_done(np->user);
        return;
    }
    const KestalLauncherCModProvider *mods = m->mod_provider;
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user_data, launcher_model_rom_path(m))) {
        const char *error = mods->error ? mods->error(mods->user_data) : nullptr;
        lm_copy(m->status_text, error && error[0] ? error : "The mod operation failed.");
        np_set_statusf(m, "Cannot start: %s",
                       m->status_text[0] ? m->status_text : "this lobby's mods could not be applied on this machine.");
        return;
    }
    m->settings.netplay_launch = launch;
    if (np->launch_done)
        np->launch_done(np->user);
    m->pending_action = LM_ACTION_PLAY;
}

void np_refresh_host_ip(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    LauncherLobby &l = m->lobby;
    l.address_count = 0;
    std::memset(l.addresses, 0, sizeof l.addresses);
    for (int i = 0; np->local_address_get && i < 8; ++i) {
        KestalLauncherCNetplayAddress a{};
        if (!np->local_address_get(np->user, i, &a))
            break;
        a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
        add_address(l, a.address, a.label);
    }
    if (l.address_count == 0 && np->local_address) {
        char address[64] = "";
        if (np->local_address(np->user, address, sizeof address)) {
            address[sizeof address - 1] = '\0';
            add_address(l, address, "Local network");
        }
    }
    if (l.address_count == 0)
        return lm_copy(l.host_address, "Unavailable");
    const char *wanted = l.preferred_address[0] ? l.preferred_address : l.host_address;
    const KestalLauncherCNetplayAddress *pick = &l.addresses[0];
    for (int i = 0; i < l.address_count; ++i)
        if (std::strcmp(l.addresses[i].address, wanted) == 0) {
            pick = &l.addresses[i];
            break;
        }
    char address[64];
    lm_copy(address, pick->address);
    lm_copy(l.host_address, address);
    lm_copy(l.preferred_address, address);
}

void np_ingest_last_error(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    if (!np_service(m) || !np || !np->last_error)
        return;
    const char *given = np->last_error(np->user);
    if (!given || !given[0])
        return;
    char code[sizeof m->lobby.status];
    lm_copy(code, given); // the pointer may not outlive the next call
    LauncherLobby &l = m->lobby;
    if (std::strcmp(code, "name_rejected") == 0) {
        lm_copy(l.name_error, "That name can't be used. Please pick another one.");
        m->settings.player_name[0] = '\0';
        l.name_dialog_open = l.name_dialog_shown = 1;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        lm_copy(l.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        l.host_dialog_open = 1;
    } else {
        show_code(m, np, code);
    }
    if (np->clear_last_error)
        np->clear_last_error(np->user);
}

void footer_host_lobby(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    if (!launcher_model_netplay_disc_ok(m))
        return np_set_status(m, m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump before hosting.");
    LauncherLobby &l = m->lobby;
    const char *account = np_signed_in_account(np);
    const char *name = account[0] ? account : m->settings.player_name;
    if (!name[0]) {
        lm_copy(l.name_edit, name);
        l.name_error[0] = '\0';
        l.name_dialog_open = 1;
        return;
    }
    l.host_lan = l.netplay_mode == 1 ? 1 : 0;
    if (!l.host_lan)
        connect_and_request(m, np);
    np_refresh_host_ip(m);
    if (!l.lobby_name[0])
        lm_default_lobby_name(l.lobby_name, name);
    l.lobby_password[0] = '\0';
    l.host_dialog_open = 1;
}

void footer_automatch(const KestalLauncherCNetplayCallbacks *np, int queued, LauncherModel *m)
{
    if (!np || !m)
        return;
    if (queued == 1) {
        if (np->automatch_leave)
            np->automatch_leave(np->user);
        return;
    }
    if (np->automatch_mode_count && np->automatch_mode_count(np->user) >= 2) {
        m->lobby.automatch_open = 1;
        return;
    }
    if (m->offers.netplay != 1 || !np->automatch_join)
        return;
    if (np->automatch_join(np->user, "") != 0) {
        const char *why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
        np_set_status(m, why && why[0] ? why : "Could not join the automatch queue.");
    } else {
        np_set_status(m, "");
    }
}
