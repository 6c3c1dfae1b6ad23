// The Dashboard's controller panel: one player at a time, behind a row of
// player tabs, with the controller picture for the player's pad type, the
// pad-type buttons, the input-source combo, "Configure" with the connection
// dot and, for consoles with controller paks, the pak-kind combo and the pak
// card. Its draw functions are the registry's panel_controller_draw and
// panel_controller_config_draw.
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <string>
#include <vector>

// The player the panel shows (0-based); back to the first when the player
// count falls below it.
int controller_panel_player(void);
// Back to the first player (the panel's start).
void controller_panel_forget(void);

// One gamepad item of the input-source combo.
struct SourceEntry {
    std::string guid;
    std::string label; // "Controller" for an empty or generic name
    int id;            // the device's instance id, -1 when not connected
    bool connected;
    bool disabled; // another visible player has it
    bool selected; // the player has it
};
// The gamepad items for the player, from the gamepads connected now (and,
// for the PS1, those remembered in input.ini and the player's own): at
// most 32, none twice, none without a GUID.
std::vector<SourceEntry> source_gamepad_entries(const LauncherModel *m, int player, const LauncherGamepadInfo *pads,
                                                int count);
// The items of the open "##src" combo for the player.
void draw_source_selectables(LauncherModel *m, const LauncherShell &shell, int player);
// The controller picture for the player's pad type.
const LauncherTexture &controller_pad_picture(const LauncherModel *m, int player, const LauncherImages &images);
