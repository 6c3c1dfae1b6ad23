// The netplay dialogs of the launcher's modal pass ("Network Settings",
// "Host Lobby", "Join Lobby", "Join Direct", "Automatch", "Match found",
// "Ignored & Blocked", "Report Message") and the Lobby view's footer with
// the host's match start. They act only through the netplay service table
// the host lends the model; every button that needs it does nothing
// without one. Service text is drawn only after display conversion and
// only as text.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

// The dialogs in their order; the two automatch dialogs only with a table.
// While a match offer waits for its answer only "Match found" is drawn:
// another open dialog would close it; their flags stay and they come back.
void draw_netplay_dialogs(LauncherModel *m, const LauncherTheme &theme);
// Whether a match offer waits for this player or the opponent.
bool np_match_offer_pending(const LauncherModel *m);
// The Lobby view's footer row at height `row`.
void draw_lobby_footer(LauncherModel *m, const LauncherTheme &theme, float row);

// Decimal digits only, 1 to 65535.
bool np_port_text_valid(const char *text);
// The input delay the match start sends: by the worst remote ping, with or
// without rollback.
int np_auto_input_delay(int worst_ping_ms, bool rollback);
// The rollback window for an input delay.
int np_auto_rollback_window(int input_delay);
// The host's match start: rollback, delay and window (unless set by hand),
// the pre-start switch, then the start and the launch.
void np_start_match(LauncherModel *m);
// The reasons of "Report Message": the key sent and the label shown.
struct ReportReason {
    const char *key, *label;
};
extern const ReportReason kReasons[7];
// The theme colour of the match offer's countdown: the warning colour
// under 6 seconds.
int np_offer_countdown_slot(int seconds_left);
// The error line of "Host Lobby"; empty whenever the dialog is not open.
const char *np_host_create_status();
