// The controller configuration view's binding tables ("cfg_binds"): the
// PS1's gamepad table (three columns in kPsxGamepadBindOrder, Map All,
// Reset, Save Profile), its keyboard table (two key slots per button, keys
// bound more than once in the warning colour, right-click clears) and
// every other console's table in its layout, with the auto map. A click
// only starts a capture in the model; the loop's capture routing completes
// it and the binding layer rewrites the labels drawn next frame.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <string>

void draw_binding_tables(LauncherModel *m, const LauncherShell &shell);

// The tooltip over a PS1 keyboard slot of the row (slot 0 the primary key,
// 1 the alternate), naming the other buttons that hold the same key.
std::string psx_key_slot_tooltip(const LauncherModel *m, int row, int button, int slot);

// The auto map's next step (-1 while none runs); the loop keeps gamepad
// navigation off while one runs.
int launcher_automap_step(void);

// The saved-message times and the auto map back at their start.
void bind_tables_forget(void);
