// The launcher's Mods view: the ROM patch row, the packages that failed to
// load, the switch between the features and the installed packages, and
// the installed-packages list with its search, details, install, removal,
// version choice and package options. Everything comes from the model's
// mod provider each frame and every change goes back through it; failures
// are written to status_text.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <imgui.h>

// The view, drawn by the shell each frame while view 4 is shown.
void draw_mods(LauncherModel *m, const LauncherTheme &theme);
// The ROM patch row (only for profiles that take IPS/BPS patches).
void draw_rom_patch(LauncherModel *m, const LauncherTheme &theme);
// The installed-packages view.
void draw_mod_packages(LauncherModel *m, const LauncherTheme &theme);
// The search rule of both lists: an empty search matches everything, else
// the search text, lower-cased byte by byte, must occur in the package's
// name, id, author and description (joined by blanks, lower-cased).
bool mod_text_matches(const char *search, const KestalLauncherCModPackage &package);
// Whether the provider has the five slots the features view needs.
bool mod_features_available(const KestalLauncherCModProvider *provider);
// The install button: asks for a package file and installs it through the
// provider (the features view draws it too).
void draw_mod_install_button(LauncherModel *m);

// Drawing helpers of the mod screens: a vertical gap, a text in a theme
// slot's colour, and a text wrapped at the right edge.
void mod_gap(float height = 8.0f);
void mod_coloured(const LauncherTheme &theme, int slot, const char *text);
void mod_wrapped(const char *text);

// Widgets labelled with text from a manifest, which is shown whole: ImGui
// would read a "##" in a label as the end of the shown text (and "###" as
// the start of the id), so the widget takes the id given and the text is
// drawn where ImGui draws a label, never parsed. A selectable as high as
// its text when size.y is 0; a button with its text placed as ImGui
// places a button's label; a checkbox whose text also toggles it; a
// collapsing header.
bool mod_text_selectable(const char *id, const char *text, bool selected, const ImVec2 &size = ImVec2(0, 0));
bool mod_text_button(const char *id, const char *text, const ImVec2 &size);
bool mod_text_checkbox(const char *id, const char *text, bool *on);
bool mod_text_header(const char *id, const char *text, ImGuiTreeNodeFlags flags);
