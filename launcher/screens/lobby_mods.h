// The lobby's two mod dialogs, drawn by the Lobby view: "Lobby Mods" (the
// host's feature switches, a guest's view of the lobby's mod plan with
// downloads from the host) and "Mod files needed" (files of other games
// that enabled features need and this player has not selected yet).
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"
#include "lobby_snapshot.h"

#include <string>
#include <vector>

// The "Mod files needed" dialog is wanted; the key list last seen.
extern bool s_lobby_files_open;
extern std::string s_lobby_files_seen;

void draw_lobby_mods_dialog(LauncherModel *m, const LauncherTheme &theme, const KestalLauncherCNetplayCallbacks *np,
                            const LobbySnapshot &snap);
// files: this frame's lobby_local_missing_files.
void draw_lobby_files_dialog(LauncherModel *m, const LauncherTheme &theme, const LobbySnapshot &snap,
                             const std::vector<LobbyMissingFile> &files);
