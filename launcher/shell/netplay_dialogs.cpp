/*
 * Draws the netplay popups and the lobby footer afresh each frame from flags and fields in
 * m->lobby, and turns presses into calls on the service's callbacks. draw_netplay_dialogs gives a
 * pending match offer the frame to itself; otherwise each dialog returns early while its flag is
 * clear. A press clears the flag, and launcher_dialog_end then closes the popup in that frame.
 * Errors stay on screen as text: joining uses m->lobby.status, hosting host_create_status,
 * reporting its form's result. In a lobby, the footer's PLAY leads to np_start_match, which
 * settles delay and prediction before starting.
 */
#include "netplay_dialogs.h"

#include "chat_panel.h"
#include "emoji_text.h"
#include "launcher_modals.h"
#include "lm_text.h"
#include "lobby_flow.h"
#include "lobby_snapshot.h"
#include "lobby_view.h"
#include "moderation.h"
#include "mods_page.h"
#include "panel_draw.h"
#include "shell_visuals.h"
#include "udp_probe.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

// The key goes to the service and the label to the screen. report_message limits its index to 0 to
// 6 and loops over seven entries by literal numbers, so a change in the size of this table has to
// be made there too.
const ReportReason kReasons[7] = {
    {"harassment", "Harassment"},         {"hate_speech", "Hate speech"}, {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"},               {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

namespace {

// kWrap is the wrap width of the dialogs' running text. kTall is the height of the footer's
// buttons, also used to centre the waiting text beside them.
constexpr float kWrap = 480.0f, kTall = 46.0f;
constexpr const char *kNoGuestPort = "No free UDP port near 7778. Try again.";
constexpr const char *kIncorrectPassword = "Incorrect password.";

// The Host Lobby dialog's error line. It lives outside the model, is cleared when the dialog is
// closed or a lobby is created, and is read elsewhere through np_host_create_status. Empty means
// there is nothing to show.
char host_create_status[160];

// Lets an optional callback be queried without a test at each call: a null one answers 0, which
// the callers here take as no queues, no offer, no members or not ready.
int ask(int (*op)(void *), void *user)
{
    return op ? op(user) : 0;
}

void coloured(const LauncherTheme &t, int slot, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void wrapped(const LauncherTheme &t, int slot, const char *text)
{
    launcher_text_wrapped(t, slot, text, kWrap);
}

void gap()
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

// Works on the item drawn last, so it must directly follow its button. The flag is needed because
// ImGui otherwise reports a disabled item as not hovered, and these hints explain why a button is
// disabled.
void hover_hint(const char *text)
{
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

// After the usual half second of hovering.
void delayed_hint(const char *text)
{
    // HoveredIdTimer counts how long the current item has been hovered and is only reachable
    // through ImGui's internal context, which is why imgui_internal.h is included.
    if (ImGui::IsItemHovered() && GImGui->HoveredIdTimer >= 0.5f)
        ImGui::SetTooltip("%s", text);
}

// Repeats the lobby status inside the dialog, so that a failed join is explained next to the
// fields that have to be corrected.
void status_under_fields(const LauncherTheme &t, const LauncherModel *m)
{
    if (m->lobby.status[0])
        wrapped(t, LT_WARNING, m->lobby.status);
}

// The joined lobby's state after a join answered 0.
void joined(LauncherModel *m, const char *address, int max_players)
{
    LauncherLobby &l = m->lobby;
    const bool lan = std::strncmp(address, "lan:", 4) == 0;
    l.in_lan_lobby = lan ? 1 : 0;
    lm_copy(l.lan_lobby_address, lan ? address + 4 : "");
    // A maximum of 0 or 1 means the lobby did not tell its size, and the model's maximum for the
    // LAN or online mode stands in.
    l.room_size = max_players > 1 ? max_players : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    np_set_status(m, "");
}

// ---- Network Settings ----

void network_settings(LauncherModel *m, const LauncherTheme &t)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Network Settings", l.network_open, 520.0f))
        return;
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    coloured(t, LT_DIM_TEXT, "Lobby server URL");
    ImGui::SetNextItemWidth(440.0f);
    const bool enter =
        ImGui::InputText("##lobby_server_url", l.lobby_url, sizeof l.lobby_url, ImGuiInputTextFlags_EnterReturnsTrue);
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f))) {
        // The field edits l.lobby_url in place, so Cancel has to put back the address the service
        // reports. Without a service or a label the field becomes empty.
        const char *url = np && np->lobby_server_label ? np->lobby_server_label(np->user) : nullptr;
        lm_copy(l.lobby_url, url ? url : "");
        l.network_open = 0;
    }
    ImGui::SameLine();
    const bool save = launcher_dialog_button("Save", ImVec2(120.0f, 0.0f), l.lobby_url[0] != '\0');
    // Enter arrives even while Save is disabled, so the empty address is tested again here.
    // Testing network_open lets a Cancel pressed in the same frame win. Without a service the
    // dialog stays open.
    if ((save || enter) && l.lobby_url[0] && l.network_open && np) {
        // The new address is handed over before the connection is made, so that the connection and
        // the listing go to the new server.
        if (np->set_lobby_url)
            np->set_lobby_url(np->user, l.lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        l.network_open = 0;
    }
    launcher_dialog_end(l.network_open);
}

// ---- Join Lobby and Join Direct ----

// The locked lobby's password is forgotten as its prompt closes, so that
// Join Direct, which shares the field, never sends it to another host.
void close_join_prompt(LauncherLobby &l)
{
    l.join_password_open = 0;
    l.join_password[0] = '\0';
}

void join_lobby(LauncherModel *m, const LauncherTheme &t)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Join Lobby", l.join_password_open))
        return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText("Password", l.join_password, sizeof l.join_password, ImGuiInputTextFlags_Password);
    status_under_fields(t, m);
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f)))
        close_join_prompt(l);
    ImGui::SameLine();
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    KestalLauncherCNetplayLobby lobby{};
    // The lobby is fetched again by its selected index at the moment of the press. If the service
    // no longer has it, the press does nothing and the prompt stays open.
    if (launcher_dialog_button("Join", ImVec2(120.0f, 0.0f)) && np && np->lobby_get && np->join_lobby &&
        np->lobby_get(np->user, l.selected_lobby, &lobby)) {
        // The record was filled by the service's callback, and the id is used as a C string below,
        // so its end is forced here.
        lobby.id[sizeof lobby.id - 1] = '\0';
        char bind[64] = "";
        // The local UDP port has to be settled first, because its bind address is an argument of
        // the join. Failing here leaves the service untouched.
        if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            np_set_status(m, kNoGuestPort);
        } else {
            // Answer 0 is success, -2 a wrong password, -3 no lobby at that address, and other
            // values get a general message. On failure the prompt stays open with the password
            // still in its field, ready for another try.
            const int rc = np->join_lobby(np->user, &lobby, l.join_password, bind);
            if (rc == -3)
                np_set_status(m, "No LAN/Direct IP lobby at that address.");
            else if (rc == -2)
                np_set_status(m, kIncorrectPassword);
            else if (rc != 0)
                np_set_status(m, "Could not join lobby.");
            else {
                joined(m, lobby.id, lobby.max_players);
                close_join_prompt(l);
            }
        }
    }
    launcher_dialog_end(l.join_password_open);
}

// Builds the id that stands for a direct join, so one callback serves both join dialogs. The
// caller has already checked that np and join_lobby are present. Each failure returns with a
// status and leaves the dialog open.
void join_direct_press(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    KestalLauncherCNetplayLobby lobby{};
    const int n = std::snprintf(lobby.id, sizeof lobby.id, "lan:%s:%s", l.join_address[0] ? l.join_address : "127.0.0.1",
                                l.join_port[0] ? l.join_port : "7777");
    // A cut address would name another host: refuse it whole.
    if (n < 0 || static_cast<size_t>(n) >= sizeof lobby.id)
        return np_set_status(m, "That host address is too long to join. Check the IP.");
    char bind[64] = "";
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0)
        return np_set_status(m, kNoGuestPort);
    const int rc = np->join_lobby(np->user, &lobby, l.join_password, bind);
    if (rc == -3)
        return np_set_status(m, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                "forwarded, and the firewall allows the game port.");
    if (rc == -2)
        return np_set_status(m, kIncorrectPassword);
    if (rc != 0)
        return np_set_status(m, "Could not join (lobby full, already started, or game/version mismatch).");
    // The zero says that a direct join knows no lobby size, so the model's LAN maximum is used.
    joined(m, lobby.id, 0);
    l.room_size = launcher_model_netplay_room_max_players(m, 1);
    l.join_direct_open = 0;
}

void join_direct(LauncherModel *m, const LauncherTheme &t)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Join Direct", l.join_direct_open))
        return;
    wrapped(t, LT_TEXT,
            "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
            "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
            "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
            "PC. Online (Zelv) lobbies: join from the server list instead.");
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("Host IP", l.join_address, sizeof l.join_address);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText("Port", l.join_port, sizeof l.join_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText("Password (optional)", l.join_password, sizeof l.join_password, ImGuiInputTextFlags_Password);
    status_under_fields(t, m);
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f)))
        l.join_direct_open = 0;
    ImGui::SameLine();
    // The port must be a number from 1 to 65535, but the address is only tested for being
    // non-empty; whether it can be reached shows when the join is tried.
    const bool enabled = l.join_address[0] && np_port_text_valid(l.join_port);
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (launcher_dialog_button("Join Direct", ImVec2(140.0f, 0.0f), enabled) && np && np->join_lobby)
        join_direct_press(m, np);
    launcher_dialog_end(l.join_direct_open);
}

// ---- Host Lobby ----

struct HostRoom {
    int lan_max;    // L: the room maximum for the current mode
    int online_max; // O
    bool kinds;     // the lobby type chooser is shown
    int kind;
};

// Drawn only when r.kinds is set, which implies a service, so np is used here without a null test.
// The choice is written to r as well as to the service, so that max_players_row in this same frame
// already works with the new kind.
void lobby_kind_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, HostRoom &r)
{
    static const char *const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "PSX-Link \xE2\x80\x94 2 consoles, 4 players"};
    coloured(t, LT_DIM_TEXT, "Lobby Type");
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::BeginCombo("##host_lobby_kind", kKinds[r.kind == 1 ? 1 : 0])) {
        for (int k = 0; k < 2; ++k)
            if (ImGui::Selectable(kKinds[k], r.kind == k) && np->set_lobby_kind) {
                np->set_lobby_kind(np->user, k);
                r.kind = k;
            }
        ImGui::EndCombo();
    }
    if (r.kind == 1) {
        ImGui::SameLine();
        coloured(t, LT_DIM_TEXT, "P1/P2 on console A, P3/P4 on console B");
    }
    // The kind dictates the size, so it is written on each frame the row is drawn: 4 for kind 1,
    // otherwise 2. max_players_row still limits it to the room's maximum.
    m->lobby.host_max_players = r.kind == 1 ? 4 : 2;
}

void max_players_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                     const HostRoom &r)
{
    LauncherLobby &l = m->lobby;
    const int top = std::min(r.lan_max, 8);
    // Keeps the size between 2 and top, also after a switch of mode has lowered the maximum: 6
    // with a top of 4 becomes 4, and 0 becomes 2. The outer max makes 2 win should top be smaller.
    l.host_max_players = static_cast<uint8_t>(std::max(2, std::min<int>(std::max<int>(l.host_max_players, 2), top)));
    coloured(t, LT_DIM_TEXT, "Max Players");
    // There is nothing to choose when the lobby type sets the size or when the room holds no more
    // than two.
    const bool disabled = r.kinds || r.lan_max < 3;
    ImGui::BeginDisabled(disabled);
    ImGui::SetNextItemWidth(140.0f);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", l.host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= top; ++n) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", n);
            if (!ImGui::Selectable(item, n == l.host_max_players))
                continue;
            l.host_max_players = static_cast<uint8_t>(n);
            // The service may tie rollback to the room size: 0 switches it off, a positive answer
            // switches it on, and a negative one, also used when the callback is absent, leaves
            // the setting alone.
            const int answer = np && np->set_room_size ? np->set_room_size(np->user, n) : -1;
            if (answer >= 0)
                l.rollback = answer != 0 ? 1 : 0;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Shown when going online would allow more players than this LAN room. With a LAN maximum of 2
    // and an online maximum of 4, the lines name 2 and 4.
    if (l.host_lan && !r.kinds && r.online_max > top) {
        ImGui::BeginGroup();
        char line[64];
        std::snprintf(line, sizeof line, "(LAN / Direct IP rooms are %d-player)", top);
        coloured(t, LT_DIM_TEXT, line);
        std::snprintf(line, sizeof line, "Host online for up to %d players.", r.online_max);
        coloured(t, LT_DIM_TEXT, line);
        ImGui::EndGroup();
    } else if (disabled) {
        coloured(t, LT_DIM_TEXT, !r.kinds ? "(this game is 2-player)"
                                 : r.kind == 1 ? "(set by lobby type)"
                                               : "(one console seats 2)");
    } else {
        // Ends the line that SameLine kept open above, so that the next row does not land beside
        // the combo.
        ImGui::NewLine();
    }
}

void address_choice(LauncherModel *m)
{
    LauncherLobby &l = m->lobby;
    // With one address or none there is nothing to pick, so the field only displays what is held
    // in host_address, which may be a progress text instead of an address.
    if (l.address_count < 2) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        ImGui::InputText("##host_ip", l.host_address, sizeof l.host_address, ImGuiInputTextFlags_ReadOnly);
        return;
    }
    auto entry = [&l](int i, char *out, size_t size) {
        const KestalLauncherCNetplayAddress &a = l.addresses[i];
        if (a.label[0])
            std::snprintf(out, size, "%s (%s)", a.label, a.address);
        else
            std::snprintf(out, size, "%s", a.address);
    };
    int shown = 0;
    for (int i = 0; i < l.address_count; ++i)
        if (std::strcmp(l.addresses[i].address, l.host_address) == 0) {
            shown = i;
            break;
        }
    char preview[160];
    entry(shown, preview, sizeof preview);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (!ImGui::BeginCombo("##host_ip", preview))
        return;
    for (int i = 0; i < l.address_count; ++i) {
        char item[160];
        entry(i, item, sizeof item);
        // The rows share one widget label, so the index is pushed to give each its own ImGui id.
        ImGui::PushID(i);
        if (mod_text_selectable("##host_ip_item", item, i == shown)) {
            // The pick is both the address used now and the preferred one, and it is saved at once
            // without waiting for the lobby to be created.
            lm_copy(l.host_address, l.addresses[i].address);
            lm_copy(l.preferred_address, l.addresses[i].address);
            np_save_network_settings(m);
        }
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void connection_table(LauncherModel *m, const LauncherTheme &t)
{
    if (!ImGui::BeginTable("##host_lan_conn", 2))
        return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300.0f);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    coloured(t, LT_DIM_TEXT, "Advertised IP Address");
    ImGui::TableNextColumn();
    coloured(t, LT_DIM_TEXT, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    address_choice(m);
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##host_port", m->lobby.host_port, sizeof m->lobby.host_port, ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the field is left after a change, where testing the InputText's own result
    // would save on each keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit())
        np_save_network_settings(m);
    ImGui::EndTable();
}

// Decides whether Create Lobby can be pressed. The address field can also hold the texts
// "Unavailable" and "Detecting...", which are not empty but name no host, so they are ruled out by
// comparison.
bool create_enabled(const LauncherModel *m)
{
    const char *ip = m->lobby.host_address;
    return np_port_text_valid(m->lobby.host_port) && ip[0] && std::strcmp(ip, "Unavailable") != 0 &&
           std::strcmp(ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

// The LAN text asks for another port because LAN hosting insists on the one entered. The online
// text reports that a search near that port found none.
void port_taken(bool lan, const char *port)
{
    if (lan)
        std::snprintf(host_create_status, sizeof host_create_status,
                      "Port %s is already in use. Choose a different port for this LAN lobby.", port);
    else
        std::snprintf(host_create_status, sizeof host_create_status, "No free UDP port near %s. Try again.", port);
}

// Forms the address and makes sure its port is free (online: moved to a
// free one nearby); false with the error line set when it is not.
bool host_address(LauncherLobby &l, char (&address)[96])
{
    std::snprintf(address, sizeof address, "%s:%s", l.host_address[0] ? l.host_address : "127.0.0.1",
                  l.host_port[0] ? l.host_port : "7777");
    // Reads the port back from the finished text, so a blank port field is tested under the same
    // default that would be advertised.
    const int port = launcher_endpoint_port(address);
    // A LAN lobby keeps exactly the port entered or fails, since guests who join directly type
    // that number themselves.
    if (l.host_lan) {
        if (launcher_udp_port_available(static_cast<unsigned>(port)))
            return true;
        port_taken(true, l.host_port);
        return false;
    }
    const int free_port = launcher_udp_find_free_port(static_cast<unsigned>(port), 32);
    if (free_port < 0 || (free_port != port &&
                          launcher_endpoint_set_port(address, sizeof address, static_cast<unsigned>(free_port)) != 0)) {
        port_taken(false, l.host_port);
        return false;
    }
    return true;
}

// Runs the checks that need no network first, then fixes the address, hands over the match
// settings and creates the lobby. A failure at any step leaves the dialog open, and the fields
// that describe a running lobby are written only after the service answered 0.
void create_lobby(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const HostRoom &r)
{
    LauncherLobby &l = m->lobby;
    // A non-zero answer means the name is refused. An empty name is not checked, because the fixed
    // name "Netplay Lobby" is used in its place below.
    if (np && l.lobby_name[0] && np->check_player_name && np->check_player_name(np->user, l.lobby_name)) {
        lm_copy(l.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        lm_copy(host_create_status, m->disc_message[0] ? m->disc_message : "Disc TOC not valid for netplay.");
        return;
    }
    if (!np || !np->create_lobby)
        return;
    // An online lobby needs the server, so the connection is started before the create call. LAN
    // hosting does not touch it.
    if (!l.host_lan)
        np_connect_and_list(m);
    char address[96];
    if (!host_address(l, address))
        return;
    // The limits are applied once more at the moment of creation: a choice of 6 in a room for 4
    // gives 4. The same number goes to the field, the service and room_size, so the three agree.
    const int max_players = std::min({r.lan_max, std::max<int>(l.host_max_players, 2), 8});
    l.host_max_players = static_cast<uint8_t>(max_players);
    // The service learns rollback, prediction and delay before the lobby exists, so the lobby is
    // created with them already in place. Each setter is optional.
    if (np->set_rollback)
        np->set_rollback(np->user, l.rollback);
    if (np->set_input_prediction)
        np->set_input_prediction(np->user, l.input_prediction);
    if (np->set_input_delay)
        np->set_input_delay(np->user, l.input_delay);
    const int rc = np->create_lobby(np->user, l.lobby_name[0] ? l.lobby_name : "Netplay Lobby", address,
                                    l.lobby_password, &m->settings, l.host_lan, max_players);
    // The port can still be taken between the test in host_address and this call, and -4 reports
    // that with the same text.
    if (rc == -4)
        return port_taken(l.host_lan != 0, l.host_port);
    if (rc != 0) {
        lm_copy(host_create_status, "Could not create lobby.");
        return;
    }
    const char *colon = std::strrchr(address, ':');
    lm_copy(l.host_port, colon ? colon + 1 : l.host_port);
    lm_copy(l.lan_lobby_address, address);
    lm_copy(l.preferred_address, l.host_address);
    np_save_network_settings(m);
    l.room_size = max_players;
    host_create_status[0] = '\0';
    const bool server_live = np->is_connected && np->is_connected(np->user);
    // A lobby asked for as online but created without a live server connection is treated as a LAN
    // lobby, so the mode follows what was achieved and not just the checkbox.
    l.in_lan_lobby = l.host_lan || !server_live ? 1 : 0;
    l.host_dialog_open = 0;
}

void host_lobby(LauncherModel *m, const LauncherTheme &t)
{
    LauncherLobby &l = m->lobby;
    // Done before the early return, so a dialog closed from outside this function does not show an
    // old error when it opens again.
    if (!l.host_dialog_open)
        host_create_status[0] = '\0';
    if (!launcher_dialog_begin("Host Lobby", l.host_dialog_open, 520.0f))
        return;
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    coloured(t, LT_DIM_TEXT, "Lobby name");
    ImGui::SetNextItemWidth(430.0f);
    // Editing the name withdraws the complaint about it in the same frame; otherwise the message
    // stays until the next edit.
    if (ImGui::InputText("##host_lobby_name", l.lobby_name, sizeof l.lobby_name))
        l.lobby_name_error[0] = '\0';
    else if (l.lobby_name_error[0])
        wrapped(t, LT_WARNING, l.lobby_name_error);
    // Worked out anew each frame, since the LAN choice decides the first maximum. Without a
    // service, kinds is false and the chooser stays hidden.
    HostRoom r{launcher_model_netplay_room_max_players(m, l.host_lan), launcher_model_netplay_room_max_players(m, 0),
               np && np->lobby_kinds_offered && np->lobby_kinds_offered(np->user), 0};
    if (r.kinds) {
        r.kind = ask(np->lobby_kind, np->user);
        lobby_kind_row(m, t, np, r);
    }
    max_players_row(m, t, np, r);
    // Spectators are offered only for online lobbies and only when the service can both report and
    // change the setting. The box is filled from the service on each frame, so no copy is kept
    // here.
    if (!l.host_lan && np && np->spectators_enabled && np->set_spectators_enabled) {
        bool allow = np->spectators_enabled(np->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allow))
            np->set_spectators_enabled(np->user, allow ? 1 : 0);
        ImGui::SameLine();
        coloured(t, LT_DIM_TEXT, "up to 4, on top of the players");
    }
    connection_table(m, t);
    coloured(t, LT_DIM_TEXT, "Password (optional)");
    ImGui::SetNextItemWidth(430.0f);
    ImGui::InputText("##host_password", l.lobby_password, sizeof l.lobby_password, ImGuiInputTextFlags_Password);
    gap();
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f))) {
        host_create_status[0] = '\0';
        l.host_dialog_open = 0;
    }
    ImGui::SameLine();
    // When enabled, a press goes through create_lobby, which repeats the disc test and handles a
    // missing service by doing nothing.
    if (launcher_dialog_button("Create Lobby", ImVec2(150.0f, 0.0f), create_enabled(m)))
        create_lobby(m, np, r);
    // Must stay directly after the button, since the hint belongs to the last item drawn. It
    // explains only a failed disc test, not a bad port or address.
    if (!launcher_model_netplay_disc_ok(m))
        hover_hint(m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump for netplay.");
    if (host_create_status[0])
        wrapped(t, LT_WARNING, host_create_status);
    launcher_dialog_end(l.host_dialog_open);
}

// ---- Automatch ----

void join_queue(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const char *id)
{
    // An absent callback takes the same path as a refusal. The service's own explanation is
    // preferred, and the fixed sentence covers an absent or empty one.
    if (np->automatch_join && np->automatch_join(np->user, id) == 0)
        return np_set_status(m, "");
    const char *why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
    np_set_status(m, why && why[0] ? why : "Could not join the automatch queue.");
}

void automatch_queues(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Automatch", l.automatch_open))
        return;
    wrapped(t, LT_TEXT,
            "Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
            "queueing here, so neither side can change them once a pair is found.");
    const int count = ask(np->automatch_mode_count, np->user);
    if (count <= 0)
        coloured(t, LT_WARNING, "This server has no automatch queues.");
    // Pressing a queue clears automatch_open, which ends the loop after that entry has been drawn,
    // so one frame cannot join two queues.
    for (int i = 0; i < count && l.automatch_open; ++i) {
        KestalLauncherCNetplayQueue q{};
        if (!np->automatch_queue_get || !np->automatch_queue_get(np->user, i, &q))
            continue;
        // The texts come from the service's callback, so each array is closed before it is read as
        // a string.
        q.id[sizeof q.id - 1] = q.title[sizeof q.title - 1] = '\0';
        q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = '\0';
        char title[128];
        // A queue without a title is shown by its id. The converted text is for display only;
        // joining uses q.id unchanged.
        emoji_display(q.title[0] ? q.title : q.id, title, sizeof title);
        ImGui::PushID(i);
        if (mod_text_button("##queue", title, ImVec2(280.0f, 34.0f))) {
            // The dialog closes whether or not the join worked, and a refusal is then read from
            // the lobby status.
            join_queue(m, np, q.id);
            l.automatch_open = 0;
        }
        ImGui::PopID();
        if (q.description[0]) {
            char shown[256];
            emoji_display(q.description, shown, sizeof shown);
            wrapped(t, LT_DIM_TEXT, shown);
        }
        if (q.release[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
            ImGui::Text("Release %s", q.release);
            ImGui::PopStyleColor();
        }
        gap();
    }
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f)))
        l.automatch_open = 0;
    launcher_dialog_end(l.automatch_open);
}

void offer_contents(const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, int state)
{
    KestalLauncherCNetplayMatchOffer o{};
    // The record starts zeroed, so when no details can be had its fields are empty and the generic
    // wording below is used. The offer can still be answered in that case.
    const bool got = np->match_offer_get && np->match_offer_get(np->user, &o);
    o.name[sizeof o.name - 1] = o.handle[sizeof o.handle - 1] = o.country[sizeof o.country - 1] = '\0';
    o.queue[sizeof o.queue - 1] = '\0';
    char name[128];
    emoji_display(got && o.name[0] ? o.name : "Opponent", name, sizeof name);
    if (got) {
        np_draw_country_flag(t, o.country);
        ImGui::TextUnformatted(name);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
        if (o.handle[0]) {
            char handle[128];
            emoji_display(o.handle, handle, sizeof handle);
            ImGui::Text("@%s", handle);
        }
        gap();
        if (o.queue[0]) {
            char queue[128];
            emoji_display(o.queue, queue, sizeof queue);
            ImGui::Text("Queue: %s", queue);
        }
        // A negative latency stands for not measured, while 0 is shown as a real figure.
        if (o.latency_ms < 0)
            ImGui::TextUnformatted("Estimated latency: unknown");
        else
            ImGui::Text("Estimated latency: ~%d ms", o.latency_ms);
        ImGui::PopStyleColor();
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
    }
    // State 2 waits for the local player's answer and shows the buttons. The other state that
    // reaches this function is 3, where the player has accepted and only the opponent's answer is
    // open.
    if (state == 2) {
        if (got) {
            ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, np_offer_countdown_slot(o.seconds_left)));
            ImGui::Text("Auto-declines in %ds", o.seconds_left);
            ImGui::PopStyleColor();
        }
        if (ImGui::Button("Accept", ImVec2(140.0f, 34.0f)) && np->answer_match_offer)
            np->answer_match_offer(np->user, 1);
        ImGui::SameLine();
        if (ImGui::Button("Decline", ImVec2(140.0f, 34.0f)) && np->answer_match_offer)
            np->answer_match_offer(np->user, 0);
        coloured(t, LT_DIM_TEXT, "Declining or letting this lapse puts you on a short queue cooldown.");
        return;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_ACCENT));
    // The fallback here is "the other player", as the name buffer would hold "Opponent" and read
    // badly within the sentence.
    ImGui::Text("Waiting for %s to accept...", got && o.name[0] ? name : "the other player");
    ImGui::PopStyleColor();
    gap();
    coloured(t, LT_DIM_TEXT, "If they decline you go back to the front of the queue, not the back.");
}

void match_found(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    const int state = ask(np->automatch_state, np->user);
    const bool offer = state == 2 || state == 3;
    LauncherLobby &l = m->lobby;
    // offer_opened makes the popup open once per offer instead of once per frame. It is reset when
    // the state leaves 2 and 3, so the next offer opens it again.
    if (offer && !l.offer_opened) {
        l.offer_opened = 1;
        ImGui::OpenPopup("Match found");
        const ImGuiViewport *vp = ImGui::GetMainViewport();
        // The pivot of one half puts the popup's middle on the viewport's middle: a 1280 by 720
        // viewport at 0,0 gives 640,360. The position applies to the next window begun, so it is
        // set just before BeginPopupModal.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    } else if (!offer) {
        l.offer_opened = 0;
    }
    if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // An offer may end without a press here, by lapsing or by the opponent's answer. The popup is
    // then still open in ImGui and has to be closed from inside.
    if (offer)
        offer_contents(t, np, state);
    else
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// ---- Moderation and reports ----

void moderation_list(LauncherModel *m, const LauncherTheme &t)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Ignored & Blocked", l.moderation_open, 520.0f))
        return;
    const int count = kestal_moderation_count();
    if (count <= 0) {
        coloured(t, LT_DIM_TEXT, "Nobody is ignored or blocked.");
        coloured(t, LT_DIM_TEXT, "Right-click a player's name to add one.");
    } else {
        wrapped(t, LT_DIM_TEXT, "Names are only labels -- the list follows the account, so renaming does not escape it.");
        gap();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            for (int i = 0; i < count; ++i) {
                char account[KESTAL_MODERATION_ACCOUNT] = "", label[KESTAL_MODERATION_LABEL] = "";
                int state = 0;
                // An entry that cannot be read is skipped before a row is begun, so it leaves no
                // blank line.
                if (!kestal_moderation_get(i, account, sizeof account, label, sizeof label, &state))
                    continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                char shown[128];
                emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableNextColumn();
                coloured(t, state == 2 ? LT_WARNING : LT_DIM_TEXT, state == 2 ? "Blocked" : "Ignored");
                ImGui::TableNextColumn();
                // Each row has a button labelled "Remove", and the index keeps their ImGui ids
                // apart.
                ImGui::PushID(i);
                const bool remove = ImGui::Button("Remove", ImVec2(84.0f, 0.0f));
                ImGui::PopID();
                if (remove) {
                    // The change is made by account, with state 0 for neither ignored nor blocked.
                    // It can shift the indices that this loop counts by, hence the end of the
                    // loop. EndTable below is still reached.
                    kestal_moderation_set(account, label, 0);
                    break; // the rest are listed again next frame
                }
            }
            ImGui::EndTable();
        }
    }
    gap();
    if (launcher_dialog_button("Close", ImVec2(120.0f, 0.0f)))
        l.moderation_open = 0;
    launcher_dialog_end(l.moderation_open);
}

// Sends the message's id, the reason's key and the note. The caller must have checked np and
// report_message and brought the reason into range, since it indexes kReasons directly. A failure
// keeps the form open with its text, so the report can be sent again.
void send_report(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherReportForm &r = m->lobby.report;
    const char *ids[1] = {r.message_id};
    if (np->report_message(np->user, ids, 1, kReasons[r.reason].key, r.text) != 0) {
        lm_copy(r.result, "Could not send the report. Are you still connected?");
        return;
    }
    r.open = 0;
    np_set_status(m, "Report sent to the moderation queue.");
}

void report_message(LauncherModel *m, const LauncherTheme &t)
{
    LauncherReportForm &r = m->lobby.report;
    if (!launcher_dialog_begin("Report Message", r.open, 520.0f))
        return;
    // The form is filled elsewhere, so both texts are closed before they are shown or sent.
    r.message_id[sizeof r.message_id - 1] = r.name[sizeof r.name - 1] = '\0';
    coloured(t, LT_DIM_TEXT, "Reporting a message from");
    ImGui::SameLine();
    char name[128];
    emoji_display(r.name, name, sizeof name);
    ImGui::TextUnformatted(name);
    // Runs before the combo reads kReasons, so an index outside the table falls back to the first
    // reason.
    if (r.reason < 0 || r.reason > 6)
        r.reason = 0;
    coloured(t, LT_DIM_TEXT, "Reason");
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", kReasons[r.reason].label)) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(kReasons[i].label, r.reason == i))
                r.reason = i;
        ImGui::EndCombo();
    }
    coloured(t, LT_DIM_TEXT, "Anything to add (optional)");
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", r.text, sizeof r.text);
    wrapped(t, LT_DIM_TEXT,
            "The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.");
    if (r.result[0])
        wrapped(t, LT_WARNING, r.result);
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f)))
        r.open = 0;
    ImGui::SameLine();
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    // The button is enabled only with a service, its report callback and a message id, which are
    // the conditions send_report relies on.
    const bool enabled = np && np->report_message && r.message_id[0];
    if (launcher_dialog_button("Send Report", ImVec2(150.0f, 0.0f), enabled))
        send_report(m, np);
    launcher_dialog_end(r.open);
}

// ---- Lobby footer ----

void leave_lobby(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    // The local lobby state is reset whether or not the service has a leave callback. With both
    // flags cleared, the settings and mods dialogs do not carry over into the next lobby.
    s_lobby_rom_dismissed = false;
    l.in_lan_lobby = 0;
    l.settings_open = l.mods_open = 0;
    l.room_size = 0;
    if (np->leave_lobby)
        np->leave_lobby(np->user);
    launcher_model_set_view(m, LM_VIEW_NETPLAY);
    // Cleared after the view has changed, so the netplay page does not take the lobby list as
    // already requested.
    l.list_requested = 0;
}

bool red_button(const char *label, ImVec2 size)
{
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
    const bool pressed = ImGui::Button(label, size);
    // The count must match the four colours pushed above, or the style would leak into later
    // widgets.
    ImGui::PopStyleColor(4);
    return pressed;
}

// The hint of a disabled PLAY, null when it is enabled.
const char *play_blocker(const LobbySnapshot &s)
{
    // The first reason that applies is the one shown, so the order is the priority. A lone host
    // who also lacks the game is told to wait for a player, and learns of the missing game once
    // someone has joined.
    if (s.seated < 2)
        return "Waiting for another player to join";
    if (s.cannot_launch)
        return "Select your copy of the game first";
    if (s.local_missing_count > 0)
        return "Select the files this lobby's mods need first";
    if (s.not_ready_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.needs_files_count > 0)
        return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void lobby_action(LauncherModel *m, const LauncherTheme &t, const LobbySnapshot &s, float x, float row)
{
    ImGui::SetCursorPos(ImVec2(x, row));
    if (s.local_is_host) {
        // The same answer disables PLAY and supplies its hint, so the two cannot disagree.
        const char *blocker = play_blocker(s);
        if (neon_cta(t, "##lobby_play", "PLAY", ImVec2(210.0f, kTall), blocker == nullptr, true))
            np_start_match(m);
        if (blocker)
            hover_hint(blocker);
        return;
    }
    // A guest without a usable copy of the game gets the picker in the place of the waiting text,
    // because the host's PLAY stays blocked until then.
    if (s.cannot_launch) {
        char label[64];
        std::snprintf(label, sizeof label, "Select %s\xE2\x80\xA6",
                      m->media_noun && m->media_noun[0] ? m->media_noun : "ROM");
        if (neon_cta(t, "##lobby_select_rom", label, ImVec2(210.0f, kTall), true, true))
            lobby_pick_game_rom(m);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", "The match cannot start until you select your copy of the game.");
        return;
    }
    // Centres the line on the height of the buttons beside it: with text 16 high, (46 - 16) / 2
    // moves it down by 15.
    ImGui::SetCursorPosY(row + (kTall - ImGui::GetTextLineHeight()) * 0.5f);
    coloured(t, LT_DIM_TEXT, "Waiting for the host to start\xE2\x80\xA6");
}

} // namespace

bool np_port_text_valid(const char *text)
{
    if (!text || !text[0])
        return false;
    long value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // Stopping here keeps value from overflowing however long the text is. "65536" fails at
        // its last digit, while "007777" passes as 7777. Signs and spaces already failed as
        // non-digits, and "0" fails at the end.
        if (value > 65535)
            return false;
    }
    return value >= 1;
}

int np_auto_input_delay(int ping, bool rollback)
{
    // The limits are exclusive: a ping of 49 gives 4, 50 gives 5, and 200 or more gives 10. A ping
    // of 0 or less, meaning no figure yet, also gives 4.
    if (rollback)
        return ping < 50 ? 4 : ping < 80 ? 5 : ping < 120 ? 7 : ping < 160 ? 8 : ping < 200 ? 9 : 10;
    if (ping <= 0)
        return 4;
    // Rounds up to whole steps of 33 ms and adds 3: a ping of 100 gives 132 / 33 = 4, so 7. The
    // steps are capped at 17, so from 529 ms on the delay stays at 20.
    return std::min((ping + 32) / 33, 17) + 3;
}

int np_auto_rollback_window(int input_delay)
{
    // The window is the delay plus 4, with the delay counted as at least 2 and the result capped
    // at 16. A delay of 4 gives 8, a delay of 0 gives 6, and 12 or more gives 16.
    return std::min(std::max(input_delay, 2) + 4, 16);
}

void np_start_match(LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    LauncherLobby &l = m->lobby;
    if (np->set_rollback)
        np->set_rollback(np->user, l.rollback);
    // The delay has to suit the slowest connection, so the highest latency among the other members
    // counts. The player's own seat is left out. With no other member or no figures it stays 0,
    // which gives the smallest delay.
    int worst = 0;
    const int seats = ask(np->member_count, np->user);
    for (int i = 0; i < seats && np->member_get; ++i) {
        KestalLauncherCNetplayMember seat{};
        if (np->member_get(np->user, i, &seat) && !seat.is_self)
            worst = std::max(worst, seat.latency_ms);
    }
    // A delay set by hand is kept and not sent again here.
    if (!l.manual_delay) {
        l.input_delay = np_auto_input_delay(worst, l.rollback != 0);
        if (np->set_input_delay)
            np->set_input_delay(np->user, l.input_delay);
    }
    // Follows the delay because it is computed from it: an automatic delay of 7 gives a window of
    // 11. A manual delay also feeds it, unless the prediction was set by hand too.
    if (l.rollback && !l.manual_prediction) {
        l.input_prediction = np_auto_rollback_window(l.input_delay);
        if (np->set_input_prediction)
            np->set_input_prediction(np->user, l.input_prediction);
    }
    // Reports the local player as ready when the plan lacks no files. A service that cannot count
    // missing files is taken to lack none.
    if (np->set_mods_ready)
        np->set_mods_ready(np->user, np->plan_missing_count ? !np->plan_missing_count(np->user) : 1);
    if (!np->start_match || np->start_match(np->user, &m->settings) != 0)
        return np_set_status(m, "Could not start lobby (need at least two players, or server rejected start).");
    // Cleared before the launch attempt, so that a message set during it is not wiped.
    np_set_status(m, "");
    // The service may be ready at once or need more time. In the second case only the status is
    // set, and the launch is left to a later call.
    if (ask(np->launch_ready, np->user))
        np_try_launch(m);
    else
        np_set_status(m, "Starting match\xE2\x80\xA6");
}

int np_offer_countdown_slot(int seconds_left)
{
    return seconds_left < 6 ? LT_WARNING : LT_TEXT;
}

const char *np_host_create_status()
{
    // The pointer refers to the one shared buffer, so its text changes with later attempts and a
    // caller that wants to keep it must copy it.
    return host_create_status;
}

bool np_match_offer_pending(const LauncherModel *m)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    // Uses the same two states as match_found: 2 waits for the local answer, 3 for the opponent's.
    // The two places must stay in step, or the offer would be drawn among the other dialogs.
    const int state = np ? ask(np->automatch_state, np->user) : 0;
    return state == 2 || state == 3;
}

void draw_netplay_dialogs(LauncherModel *m, const LauncherTheme &theme)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    // The other dialogs are not drawn while an offer is pending, as its countdown should not be
    // hidden by them. Their flags stay as they are, so they come back once the offer is gone.
    if (np && np_match_offer_pending(m))
        return match_found(m, theme, np);
    network_settings(m, theme);
    host_lobby(m, theme);
    join_lobby(m, theme);
    join_direct(m, theme);
    if (np) {
        automatch_queues(m, theme, np);
        // Also needed without an offer: this call resets offer_opened and closes a popup left over
        // from an offer that has ended.
        match_found(m, theme, np);
    }
    moderation_list(m, theme);
    report_message(m, theme);
}

// Takes one snapshot of the lobby per frame and lets the labels and the right-hand action both
// read it. Without a service nothing is drawn.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme &theme, float row)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    LobbySnapshot s{};
    np_lobby_snapshot(m, np, &s);
    const float x = ImGui::GetWindowContentRegionMin().x, right = ImGui::GetWindowContentRegionMax().x;
    const bool host = s.local_is_host != 0;
    ImGui::SetCursorPos(ImVec2(x, row));
    // Returns at once, because the snapshot describes a lobby that has just been left and the
    // remaining buttons must not act on it.
    if (red_button("Leave Lobby", ImVec2(150.0f, kTall)))
        return leave_lobby(m, np);
    // The offsets leave gaps of 10: Leave Lobby ends at 150 and this button starts at 160, it ends
    // at 290 and the mods button starts at 300.
    ImGui::SetCursorPos(ImVec2(x + 160.0f, row));
    if (ImGui::Button(host ? "Settings" : "Room Info", ImVec2(130.0f, kTall))) {
        // Cleared with each press, so the settings dialog does not take its contents as already
        // matching the lobby when it opens.
        g_lobby_settings_synced = false;
        m->lobby.settings_open = 1;
    }
    delayed_hint(host ? "Room address, match settings, and the mod plan" : "Room address and the settings the host chose");
    if (m->mod_provider) {
        ImGui::SetCursorPos(ImVec2(x + 300.0f, row));
        if (ImGui::Button(host ? "Mods" : "View Mods", ImVec2(130.0f, kTall)))
            m->lobby.mods_open = 1;
        delayed_hint(host ? "Pick the mods everyone in this lobby will run"
                          : "See the mods the host has enabled for this lobby");
    }
    // The action buttons are 210 wide, so starting 210 before the right edge makes them end on it.
    lobby_action(m, theme, s, right - 210.0f, row);
}
