// The Dashboard's game panel: the cover, the disc checklist (or a
// cartridge's headline and check details), the file name, the buttons that
// pick another image (with the built-in browser when the desktop has no
// dialog), the error line, the MSU-1 patch offer and the save row. Its
// draw function is the registry's panel_game_draw.
#pragma once

#include "launcher_model.h"

#include <string>

// Whether the built-in browse button shows: the desktop's dialog failed to
// run or there is none.
bool game_builtin_browse_shown(void);
// The height left for the cover in a panel of content width width when
// the Dashboard's body is visible_h high (at most 368); below 96 no cover
// is drawn. builtin_browse: the built-in browse button shows.
float game_cover_height(const LauncherModel *m, float width, float visible_h, bool builtin_browse);
// "Browse For <noun>", with the selected disc's number in a set of two or
// more when with_number is set.
std::string game_browse_label(const LauncherModel *m, bool with_number);
// The picker's title: "Select <noun>" and the disc's number when shown.
std::string game_picker_title(const LauncherModel *m, bool with_number);
