/*
 * Draws the launcher's way into netplay with Dear ImGui: the LAN/online choice, browser sign-in,
 * the lobby browser with its player list and chat, the footer and the player name dialog. The
 * pages run as immediate-mode code, so each frame they poll the service's callback table, draw the
 * answers and write the user's choices into the LauncherLobby fields and g_netplay_pages. Control
 * moves between pages by setting the model's view, and clearing list_requested makes the browser
 * ask for a fresh lobby list. Callbacks may be null, so they are tested or reached through small
 * helpers before use. Where a page pumps the service, it does so before reading connection or
 * sign-in state, so that a frame shows current values.
 */
#include "netplay_pages.h"

#include "chat_panel.h"
#include "emoji_text.h"
#include "launcher_modals.h"
#include "lm_text.h"
#include "lobby_flow.h"
#include "lobby_view.h"
#include "moderation.h"
#include "mods_page.h"
#include "panel_draw.h"
#include "shell_visuals.h"
#include "udp_probe.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Lives outside the model and holds the once-per-run settings flag, the two sign-in wait clocks
// and the last block list sent. netplay_pages_forget puts it back to its initial values.
NetplayPagesState g_netplay_pages;

namespace {

// connection_status recognises this message by its first ten characters, "Connecting". Rewording
// the start would leave it on screen after the connection succeeds or fails.
constexpr const char *kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char *kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char *kSignInCard =
    "Find players on the lobby server. Sign in through its page in your browser so your name is yours across "
    "sessions.";
constexpr const char *kGuestCard =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
constexpr const char *kWaitingBrowser = "Waiting for the browser sign-in\xE2\x80\xA6";
constexpr const char *kSignInButton = "Browser Sign In";
// The first limit is how long the mode page holds the online card back during a sign-in check. The
// second is how long the sign-in page waits before it offers a retry.
constexpr double kQuietSignInSeconds = 5.0, kRetrySeconds = 10.0;
// The wide footer's left buttons end 500 pixels in (380 + 120) and the right one is 190 wide, so
// at 708 pixels an 18-pixel gap is left between them. Below that width the narrow footer takes
// over.
constexpr float kFooterTall = 46.0f, kWideFooter = 708.0f, kPanelMinWidth = 880.0f;

// A missing operation reads as 0, which callers take as "no" or "none". The table pointer itself
// must not be null, because callers read both arguments from it.
int ask(int (*op)(void *), void *user)
{
    return op ? op(user) : 0;
}

// Turns a missing operation or a null result into an empty string, so callers can test the first
// character without a null check.
const char *text_of(const char *(*op)(void *), void *user)
{
    const char *t = op ? op(user) : nullptr;
    return t ? t : "";
}

void coloured(const LauncherTheme &t, int slot, const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

void wrapped(const LauncherTheme &t, int slot, const char *text, float width = 0.0f)
{
    launcher_text_wrapped(t, slot, text, width);
}

void tooltip(const char *text)
{
    // Refers to the item drawn just before the call, so nothing may be drawn in between. The flag
    // lets a greyed-out button still explain why it is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text);
}

// Service text in display form, drawn as text.
void player_text(const LauncherTheme &t, int slot, const char *text)
{
    char shown[256];
    // Conversion goes into a fixed local buffer, and the text is then drawn unformatted, so a
    // percent sign in a player's name stays a plain character.
    emoji_display(text, shown, sizeof shown);
    coloured(t, slot, shown);
}

// The pages treat 1 as a check or browser sign-in in progress, 2 as signed in and 3 as failed with
// an error text. Without a service or the operation the result is 0, the plain signed-out case.
int sign_in_status(const KestalLauncherCNetplayCallbacks *np)
{
    return np && np->sign_in_state ? np->sign_in_state(np->user) : 0;
}

// Sign-in counts as offered when the service can report and start one and
// says it applies.
bool sign_in_offered(const KestalLauncherCNetplayCallbacks *np)
{
    return np && np->sign_in_state && np->sign_in && np->accounts_enabled && np->accounts_enabled(np->user);
}

void enter_online(LauncherModel *m)
{
    // Mode 2 is the online browser and mode 1 is LAN / Direct IP. Clearing list_requested makes
    // draw_netplay request the list on its next frame, and the status set here is later cleared or
    // replaced by connection_status.
    m->lobby.netplay_mode = 2;
    m->lobby.list_requested = 0;
    np_set_status(m, kConnecting);
    launcher_model_set_view(m, LM_VIEW_NETPLAY);
}

// ---- Mode chooser ----

void mode_status_line(const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, int status, bool quiet)
{
    // Servers without sign-in get no line at all. This test also covers a null service, so the
    // code below may use np freely.
    if (!sign_in_offered(np))
        return;
    if (status == 2) {
        coloured(t, LT_DIM_TEXT, "Signed in as");
        ImGui::SameLine();
        char shown[128];
        emoji_display(text_of(np->account_name, np->user), shown, sizeof shown);
        coloured(t, LT_GOOD, shown);
    } else if (status == 1) {
        coloured(t, LT_DIM_TEXT,
                 quiet ? kChecking : "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
    } else if (status == 3) {
        const char *error = text_of(np->sign_in_error, np->user);
        char line[320];
        // The dash is added only when there is an error text, so an empty one leaves just "Not
        // signed in".
        std::snprintf(line, sizeof line, "Not signed in%s%s", error[0] ? " \xE2\x80\x94 " : "", error);
        wrapped(t, LT_WARNING, line);
    }
}

// ---- Player Name dialog ----

void close_name_dialog(LauncherLobby &l)
{
    // Dropping the error together with the flag keeps an old refusal from greeting the user when
    // the dialog opens again.
    l.name_dialog_open = 0;
    l.name_error[0] = '\0';
}

void start_sign_in_from_dialog(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    if (!np->sign_in)
        return; // the button does nothing without the operation
    // A non-zero result means the sign-in did not start. The service's own error is preferred and
    // the fixed sentence covers an empty one. On success nothing else is needed here, since the
    // section redraws from the polled status.
    if (np->sign_in(np->user) != 0) {
        const char *error = text_of(np->sign_in_error, np->user);
        lm_copy(m->lobby.name_error, error[0] ? error : "Could not start the sign-in.");
    } else {
        m->lobby.name_error[0] = '\0';
    }
}

// Draws one of three bodies by status: the account with "Sign out" for 2, the browser wait for 1,
// and the sign-in offer for everything else, including a failure. The caller makes sure np is not
// null.
void name_sign_in_section(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                          int status)
{
    if (status == 2) {
        coloured(t, LT_DIM_TEXT, "Signed in as");
        const char *name = text_of(np->account_name, np->user);
        player_text(t, LT_GOOD, name[0] ? name : "Signed in");
        const char *handle = text_of(np->account_detail, np->user);
        if (handle[0]) {
            char shown[128];
            emoji_display(handle, shown, sizeof shown);
            ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
            ImGui::Text("@%s", shown);
            ImGui::PopStyleColor();
        }
        if (ImGui::Button("Sign out", ImVec2(120.0f, 0.0f))) {
            if (np->sign_out)
                np->sign_out(np->user);
            // An error about the previous account's name would no longer apply after signing out.
            m->lobby.name_error[0] = '\0';
        }
    } else if (status == 1) {
        coloured(t, LT_ACCENT, kWaitingBrowser);
        wrapped(t, LT_DIM_TEXT, "Finish signing in on the page that opened in your browser, then come back here.", 320);
    } else {
        wrapped(t, LT_DIM_TEXT,
                "Sign in through the lobby server's page in your browser so your name is yours across sessions. "
                "Optional \xE2\x80\x94 you can play as a guest.",
                320);
        if (ImGui::Button(kSignInButton, ImVec2(200.0f, 0.0f)))
            start_sign_in_from_dialog(m, np);
        const char *error = text_of(np->sign_in_error, np->user);
        // The error text is shown only in the failed state, so a leftover message does not appear
        // beside a plain signed-out offer.
        if (status == 3 && error[0])
            wrapped(t, LT_WARNING, error, 320);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
}

// Puts the edit field back to the name in force, the account's first and then the saved one. With
// neither, the user cannot stay in Netplay nameless and is sent to the dashboard.
void cancel_name(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    const char *account = np ? np_signed_in_account(np) : "";
    if (account[0]) {
        lm_copy(l.name_edit, account);
    } else {
        lm_copy(l.name_edit, m->settings.player_name);
        if (!m->settings.player_name[0]) {
            l.name_dialog_shown = 0; // the next Netplay visit asks again
            launcher_model_set_view(m, LM_VIEW_DASHBOARD);
        }
    }
    close_name_dialog(l);
}

// Checks first and writes last: a refused name returns with the error set, the dialog still open
// and no stored name changed. A signed-in user's name goes to the service alone, while a guest's
// name is also saved in the settings.
void save_name(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, bool signed_in)
{
    LauncherLobby &l = m->lobby;
    constexpr const char *kRefused = "That name can't be used. Please pick another one.";
    if (np && np->check_player_name && np->check_player_name(np->user, l.name_edit))
        return lm_copy(l.name_error, kRefused);
    // The caller derives signed_in from a working sign-in section, so np is known to be non-null
    // in this branch.
    if (signed_in) {
        if (np->check_account_name && np->check_account_name(np->user, l.name_edit))
            return lm_copy(l.name_error, kRefused);
        if (np->set_player_name)
            np->set_player_name(np->user, l.name_edit);
        return close_name_dialog(l);
    }
    // The default lobby name must be built from the old player name before the settings are
    // overwritten below. Otherwise a lobby name that was never customised could no longer be
    // recognised.
    char old_default[sizeof l.lobby_name];
    lm_default_lobby_name(old_default, m->settings.player_name);
    const bool default_lobby_name = !l.lobby_name[0] || std::strcmp(l.lobby_name, old_default) == 0;
    lm_copy(m->settings.player_name, l.name_edit);
    // A lobby name the user typed is kept. An empty one, or one that still equals the old default,
    // follows the new name.
    if (default_lobby_name) {
        const char *account = np ? np_signed_in_account(np) : "";
        lm_default_lobby_name(l.lobby_name, account[0] ? account : m->settings.player_name);
    }
    if (np && np->set_player_name)
        np->set_player_name(np->user, m->settings.player_name);
    close_name_dialog(l);
}

// Loads the field from the account name if there is one, otherwise from the settings. It accepts a
// null service, which draw_player_name_button can pass.
void open_name_dialog(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    const char *account = np ? np_signed_in_account(np) : "";
    lm_copy(l.name_edit, account[0] ? account : m->settings.player_name);
    l.name_error[0] = '\0';
    l.name_dialog_open = 1;
}

// ---- Netplay view ----

// The first visit of the run: the settings file, the lobby server it names
// and the service's two start-up switches.
void first_visit(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    NetplayPagesState &s = g_netplay_pages;
    // Runs once until netplay_pages_forget clears the flag. The flag is set before the work, so
    // the load is not repeated on later frames whatever its outcome.
    if (s.network_settings_loaded)
        return;
    s.network_settings_loaded = true;
    LauncherLobby &l = m->lobby;
    char before[sizeof l.lobby_url];
    // The field is emptied before loading so that a server named by the file can be told from the
    // value already there. Only a loaded address is sent to the service; if the file names none,
    // the earlier value is put back.
    lm_copy(before, l.lobby_url);
    l.lobby_url[0] = '\0';
    np_load_network_settings(m);
    if (l.lobby_url[0] && np->set_lobby_url)
        np->set_lobby_url(np->user, l.lobby_url);
    if (!l.lobby_url[0])
        lm_copy(l.lobby_url, before);
    if (np->shell_op_120)
        np->shell_op_120(np->user, 1);
    if (np->shell_op_124)
        np->shell_op_124(np->user, 1);
    np_refresh_host_ip(m);
}

void name_prompt(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    LauncherLobby &l = m->lobby;
    // name_dialog_shown limits the prompt to one appearance, so closing it does not bring it back
    // on the next frame. cancel_name clears that flag when the user leaves without a name, which
    // makes the next visit ask again.
    if (np_signed_in_account(np)[0] || m->settings.player_name[0] || l.name_dialog_open || l.name_dialog_shown)
        return;
    l.name_dialog_shown = 1;
    open_name_dialog(m, np);
}

// Touches only a status that starts with "Connecting", so a join error or disc message is never
// overwritten. Once connected the text is cleared. If the service is neither connected nor trying,
// and a list was requested, it becomes the failure message.
void connection_status(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    const bool connected = ask(np->is_connected, np->user) != 0;
    const bool says_connecting = std::strncmp(m->lobby.status, "Connecting", 10) == 0;
    if (connected && says_connecting)
        np_set_status(m, "");
    else if (!connected && !ask(np->is_connecting, np->user) && m->lobby.list_requested && says_connecting)
        np_set_status(m, "Could not reach lobby server.");
}

// Sends the moderation list's blocked accounts after every reconnection
// and whenever the list changed.
void np_push_blocks(const KestalLauncherCNetplayCallbacks *np)
{
    NetplayPagesState &s = g_netplay_pages;
    if (!np->set_blocked_accounts)
        return;
    // Forgetting the connection here is what forces a new send after reconnecting, even when the
    // list is the same as before.
    if (!ask(np->is_connected, np->user)) {
        s.s_was_connected = false;
        return;
    }
    // The buffer has the same size as the stored copy, so a long list is held to the same limit on
    // both sides of the comparison.
    char list[sizeof s.s_last];
    list[0] = '\0';
    kestal_moderation_blocked_list(list, sizeof list);
    if (s.s_was_connected && std::strcmp(list, s.s_last) == 0)
        return;
    np->set_blocked_accounts(np->user, list);
    lm_copy(s.s_last, list);
    s.s_was_connected = true;
}

void centred_text(const char *text, float row_height)
{
    // Moves the cursor down by half the spare height: a 16-pixel line in a 26-pixel row starts 5
    // pixels lower. The clamp stops text taller than the row from being pushed upwards.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (row_height - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextUnformatted(text);
}

void muted_cell(const LauncherTheme &t, const char *text, float row_height)
{
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    centred_text(text, row_height);
    ImGui::PopStyleColor();
}

// Centres a 64-pixel button in its cell and greys it out while the disc check fails. The row's ID
// scope, pushed by lobby_row, keeps the identical "Join" labels apart.
void join_button(LauncherModel *m, int index)
{
    const bool disc_ok = launcher_model_netplay_disc_ok(m);
    const float x = ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64.0f) * 0.5f);
    ImGui::SetCursorPos(ImVec2(x, ImGui::GetCursorPosY() + 1.0f));
    ImGui::BeginDisabled(!disc_ok);
    const bool pressed = ImGui::Button("Join", ImVec2(64.0f, 24.0f));
    ImGui::EndDisabled();
    if (!pressed)
        return;
    m->lobby.selected_lobby = index;
    // The old message is cleared before the checks, so whatever is reported from here on belongs
    // to this attempt.
    np_set_status(m, "");
    if (!launcher_model_netplay_disc_ok(m))
        return np_set_status(m, m->disc_message[0] ? m->disc_message : "Mount the supported .cue dump before joining.");
    np_join_selected(m);
}

void lobby_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np, int index)
{
    // 32-pixel rows: the cells' own height inside the cell padding.
    const float kRow = 32.0f - 2.0f * ImGui::GetStyle().CellPadding.y;
    // Starts from zeros and then forces a terminator into each text field, so the string calls
    // below stay inside the arrays even if the service filled one completely.
    KestalLauncherCNetplayLobby r{};
    const bool got = np->lobby_get && np->lobby_get(np->user, index, &r);
    r.id[sizeof r.id - 1] = r.name[sizeof r.name - 1] = r.country[sizeof r.country - 1] = '\0';
    // The row is opened before the record is tested. A lobby that can no longer be read then
    // leaves a blank row of the same height, which the list clipper needs to keep its scroll
    // positions right. Returning before PushID also keeps the ID stack balanced.
    ImGui::TableNextRow(0, 32.0f);
    ImGui::TableNextColumn();
    if (!got)
        return;
    ImGui::PushID(index);
    const float y = ImGui::GetCursorPosY();
    // The selectable covers the whole row, including the Join cell. The overlap flag lets the
    // button drawn later on top of it still receive its clicks.
    const ImGuiSelectableFlags flags = ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                       ImGuiSelectableFlags_AllowDoubleClick;
    if (ImGui::Selectable("##lobby_row", m->lobby.selected_lobby == index, flags, ImVec2(0.0f, kRow))) {
        m->lobby.selected_lobby = index;
        np_set_status(m, "");
        // The first click of a double click has already selected the row, and the selection is set
        // again just above, so the join acts on this lobby.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            np_join_selected(m);
    }
    ImGui::SameLine(0.0f, 0.0f);
    // The row's starting height was saved before the selectable moved the cursor, and the flag and
    // name are centred from it.
    ImGui::SetCursorPosY(y + (kRow - ImGui::GetTextLineHeight()) * 0.5f);
    np_draw_country_flag(t, r.country);
    char name[256];
    emoji_display(r.name[0] ? r.name : "Unnamed lobby", name, sizeof name);
    ImGui::Text("%s%s", name, netplay_lobby_suffix(r));
    char cell[48];
    ImGui::TableNextColumn();
    std::snprintf(cell, sizeof cell, "%d/%d", r.player_count, r.max_players);
    centred_text(cell, kRow);
    ImGui::TableNextColumn();
    if (r.spectators_allowed && r.max_spectators > 0) {
        std::snprintf(cell, sizeof cell, "%d/%d", r.spectator_count, r.max_spectators);
        centred_text(cell, kRow);
    } else {
        muted_cell(t, "No", kRow);
    }
    ImGui::TableNextColumn();
    // A negative latency means no value and shows a dash. An estimate gets a tilde and the muted
    // colour, so 45 reads "~45 ms" when estimated and "45 ms" when measured.
    if (r.latency_ms < 0) {
        muted_cell(t, "\xE2\x80\x94", kRow);
    } else if (r.latency_estimated) {
        std::snprintf(cell, sizeof cell, "~%d ms", r.latency_ms);
        muted_cell(t, cell, kRow);
    } else {
        std::snprintf(cell, sizeof cell, "%d ms", r.latency_ms);
        centred_text(cell, kRow);
    }
    ImGui::TableNextColumn();
    join_button(m, index);
    ImGui::PopID();
}

void lobby_table(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    // lobby_row subtracts this vertical padding from its 32 pixels, giving 32 - 2 * 3 = 26 for the
    // cell contents. The style must therefore stay pushed until the table has ended.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14.0f, 3.0f));
    const ImGuiTableFlags flags = ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        // Keeps the header row in view while the list scrolls.
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Lobby", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Players", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Spectators", ImGuiTableColumnFlags_WidthFixed, 82.0f);
        ImGui::TableSetupColumn("Latency", ImGuiTableColumnFlags_WidthFixed, 64.0f);
        ImGui::TableSetupColumn("Join", ImGuiTableColumnFlags_WidthFixed, 80.0f);
        ImGui::TableHeadersRow();
        const int count = np->lobby_count ? np->lobby_count(np->user) : 0;
        if (count <= 0) {
            ImGui::TableNextRow(0, 32.0f);
            ImGui::TableNextColumn();
            centred_text("No lobbies yet - host one.", 32.0f);
        }
        ImGuiListClipper clipper;
        // The clipper submits just the rows in view, so lobby_get is not called for the whole list
        // on each frame. A negative count is raised to 0 because the clipper treats negative
        // counts specially.
        clipper.Begin(std::max(count, 0));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                lobby_row(m, t, np, i);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void lobby_list(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    coloured(t, LT_ACCENT, "LOBBIES");
    if (m->lobby.status[0])
        wrapped(t, LT_WARNING, m->lobby.status);
    // Runs on each frame the list is drawn, which is how a reconnection or a changed block list is
    // noticed. np_push_blocks itself skips the send when nothing changed.
    np_push_blocks(np);
    // Presence is reported as 1 in LAN / Direct IP mode and as 2 otherwise.
    if (np->set_presence)
        np->set_presence(np->user, m->lobby.netplay_mode == 1 ? 1 : 2);
    lobby_table(m, t, np);
}

// The players online, blocked accounts left out (never oneself).
std::vector<KestalLauncherCNetplayOnlinePlayer> online_players(const KestalLauncherCNetplayCallbacks *np, int count)
{
    std::vector<KestalLauncherCNetplayOnlinePlayer> shown;
    shown.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        KestalLauncherCNetplayOnlinePlayer p{};
        // An entry the service cannot deliver is skipped. Filtering into a separate list before
        // drawing gives the clipper an exact row count without holes.
        if (!np->online_player_get(np->user, i, &p))
            continue;
        p.name[sizeof p.name - 1] = p.account[sizeof p.account - 1] = p.country[sizeof p.country - 1] = '\0';
        p.lobby[sizeof p.lobby - 1] = '\0';
        // The self test comes first, so the user's own row stays even if their account is on the
        // block list.
        if (!p.is_self && kestal_moderation_is_blocked(p.account))
            continue;
        shown.push_back(p);
    }
    return shown;
}

void online_row(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayOnlinePlayer &p, int index)
{
    ImGui::TableNextRow(0, 26.0f);
    ImGui::TableNextColumn();
    ImGui::PushID(index);
    np_draw_country_flag(t, p.country);
    char name[128];
    emoji_display(p.name[0] ? p.name : "Player", name, sizeof name);
    if (p.is_self) {
        coloured(t, LT_ACCENT, name);
        ImGui::SameLine();
        coloured(t, LT_DIM_TEXT, "(you)");
    } else {
        ImGui::TextUnformatted(name);
        // The menu gets the raw account and name, not the converted display text, so its actions
        // work on the service's own values. The user's own row has no menu.
        np_player_menu(m, t, p.account, p.name, nullptr);
        if (kestal_moderation_is_ignored(p.account)) {
            ImGui::SameLine();
            coloured(t, LT_DIM_TEXT, "(ignored)");
        }
    }
    ImGui::TableNextColumn();
    // Hosting takes precedence over being in a lobby when both are set. The lobby's name appears
    // as a tooltip on hover, passed through "%s" so that it is not read as a format.
    if (p.hosting || p.in_lobby) {
        coloured(t, p.hosting ? LT_GOOD : LT_TEXT, p.hosting ? "Hosting" : "In lobby");
        if (ImGui::IsItemHovered()) {
            char lobby[192];
            emoji_display(p.lobby, lobby, sizeof lobby);
            ImGui::SetTooltip("%s", lobby);
        }
    } else {
        coloured(t, LT_DIM_TEXT, "Browsing");
    }
    ImGui::PopID();
}

// draw_netplay calls this only after checking that both player-list operations exist, so they are
// used here without a test.
void online_panel(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    const int count = np->online_player_count(np->user);
    coloured(t, LT_ACCENT, "PLAYERS ONLINE");
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::Text("%d", count);
    ImGui::PopStyleColor();
    tooltip("Players on the lobby server for this game.");
    if (count <= 0) {
        coloured(t, LT_DIM_TEXT, "Nobody else is online for this game.");
        return;
    }
    const std::vector<KestalLauncherCNetplayOnlinePlayer> shown = online_players(np, count);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8.0f, 3.0f));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72.0f);
        ImGui::TableHeadersRow();
        ImGuiListClipper clipper;
        // The row count comes from the filtered list, not from the service's count, because the
        // indices below address that vector.
        clipper.Begin(static_cast<int>(shown.size()));
        while (clipper.Step())
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                online_row(m, t, shown[static_cast<size_t>(i)], i);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void server_chat(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np)
{
    const ChatPanelIo io = np_chat_io(np);
    LauncherLobby &l = m->lobby;
    // The input text, the seen marker and the refocus flag live in the lobby state, so a
    // half-typed message survives from frame to frame.
    draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is said while you "
                    "are here.",
                    "Message everyone playing this game\xE2\x80\xA6", "Server chat is not available right now.",
                    l.server_chat_input, &l.server_chat_seen, &l.server_chat_refocus);
}

// ---- Footer ----

void open_network_settings(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np)
{
    // The edit field is refilled from the service each time the dialog is opened, so it starts
    // from the server in use and not from an abandoned edit.
    lm_copy(m->lobby.lobby_url, text_of(np->lobby_server_label, np->user));
    m->lobby.network_open = 1;
}

constexpr const char *kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// Places the buttons by fixed offsets from the left edge, with the last one aligned to the right.
// That last button is "Join Direct" in LAN mode and the automatch button online.
void wide_footer(LauncherModel *m, const LauncherTheme &t, const KestalLauncherCNetplayCallbacks *np,
                 const AutomatchFooter &a, float left, float right, float row)
{
    ImGui::SetCursorPos(ImVec2(left, row));
    if (neon_cta(t, "##np_host", "Host Lobby", ImVec2(190.0f, kFooterTall), true, false))
        footer_host_lobby(m);
    ImGui::SetCursorPos(ImVec2(left + 200.0f, row));
    if (ImGui::Button("Network Settings", ImVec2(170.0f, kFooterTall)))
        open_network_settings(m, np);
    ImGui::SetCursorPos(ImVec2(left + 380.0f, row));
    if (ImGui::Button("Refresh", ImVec2(120.0f, kFooterTall)))
        np_refresh_lobby_list(m);
    tooltip(kRefreshTip);
    const float x = right - 190.0f;
    ImGui::SetCursorPos(ImVec2(x, row));
    if (m->lobby.netplay_mode == 1) {
        if (ImGui::Button("Join Direct", ImVec2(190.0f, kFooterTall)))
            m->lobby.join_direct_open = 1;
        return;
    }
    // The button is inactive when automatch is not offered or a match offer is waiting for an
    // answer. The queued flag is passed on so that the same button can join the queue or leave it.
    if (neon_cta(t, "##np_automatch", a.label, ImVec2(190.0f, kFooterTall), a.offered && !a.pending, false))
        footer_automatch(np, a.queued ? 1 : 0, m);
    tooltip(netplay_automatch_tooltip(a));
    if (!a.queued)
        return;
    char waiting[32];
    std::snprintf(waiting, sizeof waiting, "%d waiting", a.waiting);
    const float w = ImGui::CalcTextSize(waiting).x;
    // Centres the waiting count under the 190-pixel button: a 70-pixel text starts 60 pixels in
    // from the button's left edge.
    ImGui::SetCursorPos(ImVec2(x + (190.0f - w) * 0.5f, row + kFooterTall + 2.0f));
    coloured(t, LT_DIM_TEXT, waiting);
}

// Offers the wide footer's actions in a popup for windows too narrow for the button row. The
// popup's scrolling child has a fixed size, so it stays usable in a low window.
void narrow_footer(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np, const AutomatchFooter &a, float left,
                   float row)
{
    ImGui::SetCursorPos(ImVec2(left, row));
    if (ImGui::Button("Actions##np_footer", ImVec2(160.0f, kFooterTall)))
        ImGui::OpenPopup("##netplay_footer_menu");
    // EndPopup may be called only when BeginPopup returned true, hence the early return while the
    // menu is closed.
    if (!ImGui::BeginPopup("##netplay_footer_menu"))
        return;
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220.0f, 168.0f));
    if (ImGui::Selectable("Host Lobby"))
        footer_host_lobby(m);
    if (ImGui::Selectable("Network Settings"))
        open_network_settings(m, np);
    if (ImGui::Selectable("Refresh"))
        np_refresh_lobby_list(m);
    tooltip(kRefreshTip);
    if (m->lobby.netplay_mode == 1) {
        if (ImGui::Selectable("Join Direct"))
            m->lobby.join_direct_open = 1;
    } else {
        const bool enabled = a.offered && !a.pending;
        if (ImGui::Selectable(a.label, false, enabled ? 0 : ImGuiSelectableFlags_Disabled) && enabled)
            footer_automatch(np, a.queued ? 1 : 0, m);
        tooltip(netplay_automatch_tooltip(a));
    }
    ImGui::EndChild();
    ImGui::EndPopup();
}

} // namespace

void netplay_pages_forget()
{
    // After this the next Netplay visit reads the network settings again, the sign-in clocks start
    // over and the block list is sent again once connected.
    g_netplay_pages = NetplayPagesState{};
}

const char *netplay_lobby_suffix(const KestalLauncherCNetplayLobby &lobby)
{
    // The suffixes begin with two spaces because lobby_row appends them directly to the lobby
    // name.
    if (lobby.kind == 1)
        return lobby.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]";
    return lobby.locked ? "  [locked]" : "";
}

// Takes one snapshot of the automatch state for both footer layouts and the tooltip, so they agree
// within a frame. The service must not be null.
AutomatchFooter netplay_automatch_footer(const KestalLauncherCNetplayCallbacks *np)
{
    AutomatchFooter a{};
    // Whether the operation exists is kept apart from its answer, so the tooltip can tell a build
    // without automatch from a server that does not offer it.
    a.supported = np->automatch_offered != nullptr;
    a.offered = ask(np->automatch_offered, np->user) != 0;
    const int state = ask(np->automatch_state, np->user);
    // State 1 is waiting in the queue, while 2 and 3 both count as a match offer in progress,
    // which blocks the button.
    a.queued = state == 1;
    a.pending = state == 2 || state == 3;
    a.waiting = ask(np->automatch_waiting, np->user);
    a.seconds = std::max(0, ask(np->automatch_seconds, np->user));
    char plain[80];
    // The time is written as minutes and two-digit seconds, so 125 seconds gives 2:05. Negative
    // times were raised to 0 above, which keeps a minus sign out of the label.
    if (a.queued)
        std::snprintf(plain, sizeof plain, "\xE2\x9A\xA1 %s %d:%02d", "Queued", a.seconds / 60, a.seconds % 60);
    else
        std::snprintf(plain, sizeof plain, "\xE2\x9A\xA1 %s", "Automatch");
    emoji_display(plain, a.label, sizeof a.label);
    return a;
}

const char *netplay_automatch_tooltip(const AutomatchFooter &a)
{
    // The reasons for a disabled button are sorted out first: a pending offer, then a server
    // without automatch, then a build without it. The texts after this block describe an active
    // button.
    if (a.pending || !(a.supported && a.offered)) {
        if (a.supported && a.offered)
            return "Answer the match offer to continue";
        return a.supported ? "This lobby server does not offer automatch" : "This build has no automatch support yet";
    }
    if (a.queued)
        return a.waiting > 0 ? "Others are waiting in this queue - click to leave"
                             : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
}

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &theme)
{
    // The service may be null on this page. The helpers then report no sign-in, so the guest text
    // is shown and both cards still work.
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    np_view_size_combo(m);
    if (np && np->pump)
        np->pump(np->user);
    coloured(theme, LT_ACCENT, "NETPLAY");
    wrapped(theme, LT_DIM_TEXT, "How do you want to play? You can change this any time by coming back here.");
    ImGui::Dummy(ImVec2(0.0f, 18.0f));
    const float avail = ImGui::GetContentRegionAvail().x;
    // Above 900 pixels the cards have a fixed width. Below that they share the space: 800 gives
    // (800 - 30) / 2 = 385 each, and two of them with the 24-pixel gap take 794.
    const float card = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(theme, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     card, false)) {
        m->lobby.netplay_mode = 1;
        m->lobby.list_requested = 0;
        np_set_status(m, "");
        launcher_model_set_view(m, LM_VIEW_NETPLAY);
    }
    const bool offered = sign_in_offered(np);
    const int status = sign_in_status(np);
    // Holds the time at which the running sign-in check was first seen, with 0.0 meaning no check
    // is running.
    double &since = g_netplay_pages.quiet_signin_since;
    bool quiet = false;
    const char *text = offered ? kSignInCard : kGuestCard;
    if (offered && status == 1) {
        const double now = ImGui::GetTime();
        if (since == 0.0)
            since = now;
        // A check first seen at 12.0 seconds keeps the online card disabled until 17.0. After that
        // the card works again even if the server has not answered, so a slow check cannot lock
        // the user out.
        quiet = now - since <= kQuietSignInSeconds;
        if (quiet)
            text = kChecking;
    } else {
        // Resetting the clock when the check ends gives a later check its own full quiet period.
        since = 0.0;
    }
    ImGui::SetCursorPos(ImVec2(top.x + card + 24.0f, top.y));
    ImGui::BeginDisabled(quiet);
    const bool online = np_mode_card(theme, "online", "Online Netplay", text, card, true);
    ImGui::EndDisabled();
    if (online && !quiet) {
        // Goes straight to the lobby browser when no sign-in is offered or the user is already
        // signed in; otherwise the sign-in page comes first.
        if (!offered || status == 2)
            enter_online(m);
        else
            launcher_model_set_view(m, LM_VIEW_SIGN_IN);
    }
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190.0f));
    mode_status_line(theme, np, status, quiet);
}

void draw_sign_in_page(LauncherModel *m, const LauncherTheme &theme)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    int status = 0;
    if (np) {
        if (np->pump)
            np->pump(np->user);
        status = sign_in_status(np);
        // This is how the page moves on by itself: the pump above brings in the finished browser
        // sign-in, and the frame that sees it switches to the lobby browser without drawing the
        // rest.
        if (status == 2)
            return enter_online(m);
    }
    coloured(theme, LT_ACCENT, "SIGN IN");
    wrapped(theme, LT_TEXT,
            "Signing in through the lobby server's page in your browser gives you a name that is yours across "
            "sessions and devices, on this server and any other that uses it.");
    wrapped(theme, LT_DIM_TEXT,
            "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go back and pick "
            "those to play without signing in.");
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    // A clock separate from the mode page's, since this one times the wait for the user in the
    // browser. It also uses 0.0 for "not waiting".
    double &since = g_netplay_pages.s_signin_waiting_since;
    if (status == 1) {
        const double now = ImGui::GetTime();
        if (since == 0.0)
            since = now;
        coloured(theme, LT_ACCENT, kWaitingBrowser);
        wrapped(theme, LT_DIM_TEXT,
                "Finish signing in on the page that opened in your browser. This screen will move on by itself.");
        if (now - since > kRetrySeconds) {
            wrapped(theme, LT_TEXT,
                    "Still waiting. If the browser never opened, or you closed the page, start again:");
            if (ImGui::Button("Retry Browser Sign In", ImVec2(240.0f, 36.0f))) {
                // Restarting the clock hides the retry button for another ten seconds, so repeated
                // clicks do not start one sign-in after another.
                since = now;
                if (np && np->sign_in)
                    np->sign_in(np->user);
            }
        }
    } else {
        since = 0.0;
        if (ImGui::Button(kSignInButton, ImVec2(240.0f, 40.0f)) && np && np->sign_in)
            np->sign_in(np->user);
        const char *error = np ? text_of(np->sign_in_error, np->user) : "";
        if (status == 3 && error[0])
            wrapped(theme, LT_WARNING, error);
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    if (ImGui::Button("Back"))
        launcher_model_set_view(m, LM_VIEW_NETPLAY_MODE);
}

// The order matters here: settings are loaded before the first list request, so the request can
// use the server they name, and the service is pumped before its error, launch and connection
// states are read.
void draw_netplay(LauncherModel *m, const LauncherTheme &theme)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    np_view_size_combo(m);
    first_visit(m, np);
    name_prompt(m, np);
    // Other code clears list_requested to ask for a reload, for example when a mode is chosen or a
    // lobby is left. The request is made here on the next drawn frame.
    if (!m->lobby.list_requested)
        np_refresh_lobby_list(m);
    if (np->pump)
        np->pump(np->user);
    np_ingest_last_error(m, np);
    // Checked on each frame, so a match that becomes ready while the user is browsing starts from
    // here.
    if (ask(np->launch_ready, np->user))
        np_try_launch(m);
    connection_status(m, np);
    const bool online = m->lobby.netplay_mode != 1;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The player panel needs online mode, both list operations and enough width. In a narrower
    // window the lobby table gets the full width instead.
    const bool panel = online && np->online_player_count && np->online_player_get && avail.x >= kPanelMinWidth;
    const bool chat = online && np->chat_send && np->chat_count && np->chat_get && np->is_connected &&
                      np->is_connected(np->user);
    const float gap = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
    // With chat and 600 pixels of height, a gap of 10 leaves 600 - 230 - 10 - 2 = 358 for the
    // list. A height of 0 tells ImGui to use the remaining space.
    const float list_h = chat && avail.y > 430.0f ? avail.y - 230.0f - gap - 2.0f : 0.0f;
    // The 320 pixels held back are the 300-pixel player panel plus the 20-pixel gap before it.
    // EndChild must follow BeginChild whatever it returns, so the result is not tested.
    ImGui::BeginChild("netplay_lobbies", ImVec2(panel ? avail.x - 320.0f : 0.0f, list_h));
    lobby_list(m, theme, np);
    ImGui::EndChild();
    if (panel) {
        ImGui::SameLine(0.0f, 20.0f);
        ImGui::BeginChild("netplay_online", ImVec2(300.0f, list_h));
        online_panel(m, theme, np);
        ImGui::EndChild();
    }
    if (chat) {
        ImGui::BeginChild("netplay_server_chat", ImVec2(0.0f, 230.0f));
        server_chat(m, theme, np);
        ImGui::EndChild();
    }
}

void draw_netplay_footer(LauncherModel *m, const LauncherTheme &theme, float row)
{
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    if (!np)
        return;
    const AutomatchFooter a = netplay_automatch_footer(np);
    const float left = ImGui::GetWindowContentRegionMin().x, right = ImGui::GetWindowContentRegionMax().x;
    // Measures the window's content width on each frame, so the layout changes as soon as the
    // window is resized past the limit.
    if (right - left >= kWideFooter)
        wide_footer(m, theme, np, a, left, right, row);
    else
        narrow_footer(m, np, a, left, row);
}

void draw_player_name_button(LauncherModel *m, float x, float y)
{
    if (!m->offers.netplay)
        return;
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    const char *account = np ? np_signed_in_account(np) : "";
    // The account name wins over the saved name, and the prompt text stands in when both are
    // empty.
    const char *name = account[0] ? account : m->settings.player_name[0] ? m->settings.player_name : "Set player name";
    char label[96];
    emoji_display(name, label, sizeof label);
    ImGui::SetCursorPos(ImVec2(x, y));
    // The name is shown whole: a "##" in it is the player's text, not an id.
    if (mod_text_button("##player_name_button", label, ImVec2(170.0f, 34.0f)))
        open_name_dialog(m, np);
}

void draw_player_name_dialog(LauncherModel *m, const LauncherTheme &theme)
{
    LauncherLobby &l = m->lobby;
    if (!launcher_dialog_begin("Player Name", l.name_dialog_open))
        return;
    const KestalLauncherCNetplayCallbacks *np = np_service(m);
    // Unlike sign_in_offered this does not ask for the sign_in operation, so the section can show
    // an account's state without it. That is why start_sign_in_from_dialog tests the operation
    // itself.
    const bool section = np && np->sign_in_state && np->accounts_enabled && np->accounts_enabled(np->user);
    const int status = sign_in_status(np);
    if (section)
        name_sign_in_section(m, theme, np, status);
    const bool signed_in = section && status == 2;
    coloured(theme, LT_DIM_TEXT, signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320.0f);
    const bool enter =
        ImGui::InputText("##player_name", l.name_edit, sizeof l.name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    // Editing the name removes the last refusal, since it was about the earlier text. Until then
    // the error is redrawn on each frame.
    if (ImGui::IsItemEdited())
        l.name_error[0] = '\0';
    else if (l.name_error[0])
        wrapped(theme, LT_WARNING, l.name_error, 320.0f);
    if (launcher_dialog_button("Cancel", ImVec2(120.0f, 0.0f)))
        cancel_name(m, np);
    ImGui::SameLine();
    const bool save = launcher_dialog_button("Save", ImVec2(120.0f, 0.0f), l.name_edit[0] != '\0');
    // Enter bypasses the disabled Save button, so the empty name is tested again here. The open
    // flag is tested because Cancel may have closed the dialog earlier in the same frame.
    if ((save || enter) && l.name_edit[0] && l.name_dialog_open)
        save_name(m, np, signed_in);
    launcher_dialog_end(l.name_dialog_open);
}

// Keeps the view in step with the lobby membership the service reports, so joining or leaving by
// whatever route moves the user to the right page. It does nothing when the membership and the
// view already agree.
void netplay_follow_lobby(LauncherModel *m)
{
    if (!m->offers.netplay)
        return;
    const KestalLauncherCNetplayCallbacks *np = m->netplay;
    // A service without the in_lobby operation falls back on the model's own LAN flag. With no
    // service at all the user counts as not being in a lobby.
    const bool in_lobby = np && (np->in_lobby ? np->in_lobby(np->user) != 0 : m->lobby.in_lan_lobby != 0);
    if (in_lobby && m->view != LM_VIEW_LOBBY) {
        launcher_model_set_view(m, LM_VIEW_LOBBY);
        // Marks the lobby settings as not yet synchronised, so values from an earlier lobby do not
        // count as current in this one.
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m->view == LM_VIEW_LOBBY) {
        LauncherLobby &l = m->lobby;
        // Leaving clears what belonged to the lobby, including its open settings and mods dialogs,
        // which would otherwise reappear in the next one. The cleared list_requested then makes
        // the browser load a fresh list.
        l.in_lan_lobby = 0;
        l.settings_open = l.mods_open = 0;
        g_lobby_settings_synced = false;
        launcher_model_set_view(m, LM_VIEW_NETPLAY);
        l.list_requested = 0;
    }
}
