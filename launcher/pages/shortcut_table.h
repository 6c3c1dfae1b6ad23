// The host's shortcut actions bound to a key and a gamepad input, with the
// fast-forward speed: the controller view's last section
// ("cfg_assist_binds") and the Assist Tools page. A click only starts a
// shortcut capture in the model; the loop's capture routing stores the
// input. Main thread only.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <string>

// The model lists at least one shortcut action with its names.
bool shortcuts_listed(const LauncherModel *m);
// The controller view's shortcut section: heading, the fast-forward speed
// (for scales of 2 and more), the "controller_assist_binds" table and its
// notes.
void draw_shortcut_section(LauncherModel *m, const LauncherShell &shell);
// The Assist Tools page ("assist_tools_page").
void draw_assist_tools_page(LauncherModel *m, const LauncherShell &shell);

// Whether the tables show the Controller column: always but for the PS1,
// whose player 1 must play on a connected gamepad.
bool shortcut_pad_column_shown(const LauncherModel *m, const LauncherShell &shell);
// The Controller cell of a pad code: its label, after "select + " for a
// single PS1 input (1..999).
std::string shortcut_pad_text(const LauncherModel *m, int code);
