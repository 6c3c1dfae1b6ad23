// The disc checklist of disc-based consoles: the verdict heading with its
// icon, the disc-set combo and the serial, region and ISO-header rows.
// The Dashboard's game panel and the setup wizard draw it.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"
#include "shell_assets.h"

#include <imgui.h>

void draw_verdict_block(LauncherModel *m, const LauncherTheme &theme, const LauncherImages &images, float width);

// The heading's text and theme slot (-1: the fixed red of a failed check).
struct VerdictHeading {
    const char *text;
    int colour;
};
VerdictHeading verdict_heading(const LauncherModel *m);
// The heading's colour: the theme's slot, or the fixed red.
ImVec4 verdict_heading_colour(const LauncherTheme &theme, const VerdictHeading &heading);
