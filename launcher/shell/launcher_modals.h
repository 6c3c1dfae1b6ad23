// The launcher's modal dialogs, drawn by draw_ui after the footer in one
// fixed order, and the decisions the BIOS dialogs draw by.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

// Nothing while the shell's launch commit runs.
void draw_modals(LauncherModel *m, const LauncherShell &shell);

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
