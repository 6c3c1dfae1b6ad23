// The Settings view's display panel: every display, rendering and
// presentation choice the model offers, one right-aligned row each, in the
// full order or, for profiles offering none of the extended rows, the
// compact one. The panel keeps no state: each frame reads the model and
// calls the setter of what changed. Its body is panel_video_draw
// (panel_registry.h).
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <string>

// The DISPLAY caption and the rows.
void draw_display_controls(LauncherModel *m, const LauncherTheme &theme);

// The width rule over the vsync modes offered, for the label "VSync".
float vsync_combo_w(const LauncherModel *m, const LauncherTheme &theme);
void row_fullscreen(LauncherModel *m, const LauncherTheme &theme);
// The aspect row, when the profile lists aspects or offers any.
void draw_aspect_row(LauncherModel *m, const LauncherTheme &theme);
// The VSync row as a disabled "Off" with the name of the mod feature that
// forces vsync off; false (nothing drawn) when none does.
bool draw_vsync_overridden_row(LauncherModel *m, const LauncherTheme &theme);
// The render and present threads and smooth motion, when offered.
void draw_render_pipeline_controls(LauncherModel *m, const LauncherTheme &theme);

// The HD folder's last component: the text after the last separator that
// has text after it (a trailing separator stays), the whole path without
// one.
std::string hd_folder_tail(const char *path);
