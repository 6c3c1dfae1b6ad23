// The controller configuration view the Controller page shows for the
// model's selected player row: sections in bordered regions that grow with
// their content, in order "cfg_src" (header, input source, the gamepad
// profile's buttons with their rename dialogs, deadzone), "cfg_pak",
// "cfg_mouse", "cfg_motion" (gyro sensitivity and meter), "cfg_camera" (the
// 3D camera keys an enabled mod feature asks for), then, unless the game
// hides the bindings, "cfg_binds" (bind_tables.h), "cfg_zapper" and
// "cfg_assist_binds" (shortcut_table.h). Every change goes through the
// binding layer or the model's operations; captures are completed by the
// loop's capture routing. Main thread only.
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <imgui.h>

void draw_controller_config_view(LauncherModel *m, const LauncherShell &shell);

// The row the view shows (the model's selected player, 0..7).
int controller_view_row(const LauncherModel *m);
// The connected gamepad of a gamepad row: the first of the loop's list
// with the row's (nonzero) instance id or its GUID; null for another row
// or a gamepad not connected.
const LauncherGamepadInfo *controller_view_row_pad(const LauncherModel *m, const LauncherShell &shell, int row);
// Whether the row's gamepad is connected and something on it is held.
bool controller_view_pad_held(const LauncherModel *m, const LauncherShell &shell, int row);
// The game's gyro input for a rate in rad/s at a sensitivity: -128 per
// rad/s, clamped to -1536..1536.
float controller_view_gyro_output(float rate, float sensitivity);

// A button in the capture colour (colour 7) while capturing, with its text
// in the colour slot given (none: -1); whether it was pressed.
bool controller_view_button(const char *label, ImVec2 size, const LauncherTheme &theme, bool capturing,
                            int text_slot = -1);

// The view's dialogs, saved-message times and auto map back at their start.
void controller_view_forget(void);
