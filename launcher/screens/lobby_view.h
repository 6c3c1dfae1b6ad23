// The Lobby view: every frame it tells the netplay service about this
// player, takes a started match, and draws the seat tables, the lobby chat
// and the room's dialogs ("Lobby Settings", "Swap seats?", "Game ROM
// needed"). Also the read-only copyable field, the game-image picker, the
// netplay mode chooser's card and the view-size choice the netplay views
// share.
#pragma once

#include "chat_panel.h"
#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstddef>

// The host's match settings were read since the settings dialog opened.
extern bool g_lobby_settings_synced;
// "Later" was chosen in "Game ROM needed"; cleared once an image is verified
// and by "Leave Lobby".
extern bool s_lobby_rom_dismissed;
// Incoming swap requests are declined without asking until this time.
extern double s_swap_decline_until;

void draw_lobby(LauncherModel *m, const LauncherTheme &theme);
// "Your display": the game's netplay view sizes (the model's list, from the
// game info) when it has more than one, bound to the settings' chosen size;
// the choice changes only this player's view.
void np_view_size_combo(LauncherModel *m);
// The chat panel's reads and sends through a netplay service's chat slots.
ChatPanelIo np_chat_io(const KestalLauncherCNetplayCallbacks *np);
void np_copyable_readonly_input(const char *id, char *text, size_t size, const LauncherTheme &theme);
void lobby_pick_game_rom(LauncherModel *m);
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *text, float width,
                  bool highlighted);
