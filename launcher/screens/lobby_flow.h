// The lobby-level steps of the netplay screens: connecting and listing,
// joining the selected lobby, taking a started match's launch record,
// this machine's LAN addresses, the service's last error in words, and the
// footer's "Host Lobby" and automatch actions. All of them work only
// through the netplay service table the host lends the model and return at
// once while netplay is unavailable or the table is missing.
#pragma once

#include "launcher_model.h"

void np_connect_and_list(LauncherModel *m);
// A LAN rescan in mode 1, else connect and list; the selection is cleared.
void np_refresh_lobby_list(LauncherModel *m);
void np_join_selected(LauncherModel *m);
// Takes a ready launch record into the settings and ends the loop with PLAY.
void np_try_launch(LauncherModel *m);
void np_refresh_host_ip(LauncherModel *m);
// Turns the service's last error code into its message, then clears it.
void np_ingest_last_error(LauncherModel *m, const KestalLauncherCNetplayCallbacks *np);
void footer_host_lobby(LauncherModel *m);
void footer_automatch(const KestalLauncherCNetplayCallbacks *np, int queued, LauncherModel *m);

// The signed-in account's display name (sign-in state 2), else "".
const char *np_signed_in_account(const KestalLauncherCNetplayCallbacks *np);
// The netplay service when the model may use it, else null.
const KestalLauncherCNetplayCallbacks *np_service(const LauncherModel *m);
// Sets the netplay status line (cut to its size); the formatted form takes
// a fixed format with player or service text only as arguments.
void np_set_status(LauncherModel *m, const char *text);
void np_set_statusf(LauncherModel *m, const char *format, ...) __attribute__((format(printf, 2, 3)));
