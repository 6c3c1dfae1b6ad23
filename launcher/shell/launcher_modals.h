// The launcher's modal dialogs, drawn by draw_ui after the footer in one
// fixed order, and the decisions the BIOS dialogs draw by.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <imgui.h>

// Nothing while the shell's launch commit runs.
void draw_modals(LauncherModel *m, const LauncherShell &shell);

// The common mechanism of the dialogs: opened while `open`, centred on the
// viewport when it appears, sized to its content (width wide when given);
// true inside the popup, which the caller ends with launcher_dialog_end,
// closing it when its flag was cleared this frame.
bool launcher_dialog_begin(const char *title, bool open, float width = 0.0f);
void launcher_dialog_end(bool still_open);
// A button that may be disabled; true when pressed while enabled.
bool launcher_dialog_button(const char *label, ImVec2 size, bool enabled = true);
// Text in a theme colour wrapped `wrap` past the cursor (0: the window's
// edge).
void launcher_text_wrapped(const LauncherTheme &t, int slot, const char *text, float wrap);

// The first button of "Switch BIOS?" and "BIOS not ready to Play": the
// host's preparation when it offers one (always enabled), else Generate &
// rebuild, which needs the code-generation hooks and a selected image;
// hint is the tooltip of the disabled button.
struct BiosGenerateButton {
    const char *label;
    bool enabled;
    const char *hint;
};
BiosGenerateButton bios_generate_button_state(const LauncherModel *m);
// "Current selection: OpenBIOS" without a BIOS path, else the caption the
// path is shown under.
const char *bios_selection_text(const LauncherModel *m);
// The skip confirmation's text: it names what brings the launcher back in
// this build.
extern const char *const kSkipLauncherText;
