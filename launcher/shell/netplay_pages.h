// The netplay pages of the launcher: the mode chooser (view 8), the sign-in
// page (view 9), the Netplay view (view 3: the lobby list, the players
// online, the server chat) with its footer, the header's player-name
// button and the "Player Name" dialog. They work only through the netplay
// service table the host lends the model; without one the chooser shows
// its guest texts and the Netplay view stays empty. Service text (lobby and
// player names) is drawn only after display conversion and only as text.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstddef>

// The pages' state across frames (times in seconds of the ImGui clock, 0
// when not running).
struct NetplayPagesState {
    double quiet_signin_since;     // a saved sign-in pending on the mode chooser
    double s_signin_waiting_since; // the sign-in page waiting for the browser
    bool network_settings_loaded;  // the settings file is read once per run
    bool s_was_connected;          // connected at the last blocked-list push
    char s_last[10496];            // the blocked list last pushed
};
extern NetplayPagesState g_netplay_pages;
// Back to the state at start, for tests.
void netplay_pages_forget();

void draw_netplay_mode_page(LauncherModel *m, const LauncherTheme &theme);
void draw_sign_in_page(LauncherModel *m, const LauncherTheme &theme);
void draw_netplay(LauncherModel *m, const LauncherTheme &theme);
// The Netplay view's footer row at height `row`: hosting, network
// settings, refresh and Join Direct or automatch (one Actions menu below
// 708 pixels).
void draw_netplay_footer(LauncherModel *m, const LauncherTheme &theme, float row);
// The header's player-name button of views 3 and 8, right of x.
void draw_player_name_button(LauncherModel *m, float x, float y);
void draw_player_name_dialog(LauncherModel *m, const LauncherTheme &theme);
// Before a frame is drawn: into the Lobby view while the service reports a
// lobby, back to the Netplay view when it no longer does.
void netplay_follow_lobby(LauncherModel *m);

// The automatch button's state as the footer reads it each frame.
struct AutomatchFooter {
    bool supported, offered, queued, pending;
    int waiting, seconds;
    char label[80]; // display text
};
AutomatchFooter netplay_automatch_footer(const KestalLauncherCNetplayCallbacks *np);
// The automatch button's tooltip for that state.
const char *netplay_automatch_tooltip(const AutomatchFooter &a);
// The suffix after a lobby's name for its kind and password.
const char *netplay_lobby_suffix(const KestalLauncherCNetplayLobby &lobby);
