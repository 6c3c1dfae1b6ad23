// The named panels the Dashboard, Settings and Controller views are made
// of: one fixed table mapping a panel name to its view, its column, the
// rule saying whether it applies to the game, and the code that draws it.
// The system profiles list the names each view shows.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

struct LauncherPanel {
    const char *name;
    int view;   // 0 Dashboard, 1 Settings, 2 Controller
    int column; // 0 left, 1 right, 2 full width
    bool (*available)(const LauncherModel *m); // null: always
    void (*draw)(LauncherModel *m, LauncherShell &shell);
};

// The first row; the rows end with one whose name is null.
const LauncherPanel *launcher_panels_all(void);
// The row named exactly name (case-sensitive); null when none is.
const LauncherPanel *launcher_panel_find(const char *name);
bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *m);

// The panels' draw functions (their pages give their contents).
void panel_game_draw(LauncherModel *m, LauncherShell &shell);
void panel_controller_draw(LauncherModel *m, LauncherShell &shell);
void panel_identity_draw(LauncherModel *m, LauncherShell &shell);
void panel_save_draw(LauncherModel *m, LauncherShell &shell);
void panel_tpak_draw(LauncherModel *m, LauncherShell &shell);
void panel_video_draw(LauncherModel *m, LauncherShell &shell);
void panel_audio_draw(LauncherModel *m, LauncherShell &shell);
void panel_input_draw(LauncherModel *m, LauncherShell &shell);
void panel_system_draw(LauncherModel *m, LauncherShell &shell);
void panel_solar_draw(LauncherModel *m, LauncherShell &shell);
void panel_hotkeys_draw(LauncherModel *m, LauncherShell &shell);
void panel_controller_config_draw(LauncherModel *m, LauncherShell &shell);
