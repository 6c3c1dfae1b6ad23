// The launcher window's frame for one ImGui frame: backdrop, header with
// the brand mark, title and navigation row, the current view's body, the
// footer with PLAY and the modal dialogs.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <string>
#include <vector>

// Draws the whole launcher window; width is the window's logical width.
void draw_ui(LauncherModel *m, LauncherShell &shell, int width, int height);
// The footer row: with netplay present the Netplay and Lobby views draw
// their own; on the other views PLAY queues the shell's launch commit and
// notes its error, and a gamepad's Start takes the focus to PLAY.
void draw_footer(LauncherModel *m, LauncherShell &shell);

// The Dashboard's navigation buttons, left to right.
std::vector<std::string> launcher_nav_buttons(const LauncherModel *m);
// The body's height for the space left under the header.
float launcher_body_height(float available);
// The hint a disabled PLAY shows, in the order its conditions are tested;
// empty when the verdict tooltip stands in its place.
std::string launcher_play_disabled_hint(const LauncherModel *m);
// Whether PLAY is enabled.
bool launcher_play_enabled(const LauncherModel *m);

// The body of the Credits view (the Dashboard, Settings and Controller
// views are page_layout.h's, the Assist Tools view shortcut_table.h's, the
// Mods view mods_page.h's).
void draw_credits_page(LauncherModel *m, const LauncherTheme &theme);
