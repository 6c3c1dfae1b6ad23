// The launcher's two drawing helpers: the CRT backdrop behind every window
// and the glowing call-to-action button, in the given theme's colours.
#pragma once

#include "launcher_theme.h"

#include <imgui.h>

// The two-band gradient with the accent glow along the top, and the
// scanlines over everything when the theme has them.
void draw_crt_background(const LauncherTheme &theme, ImVec2 pos, ImVec2 size);
// The button at the cursor; true on the frame it is pressed while enabled.
bool neon_cta(const LauncherTheme &theme, const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
// A colour slot of the theme with its alpha multiplied by a.
ImU32 theme_colour(const LauncherTheme &theme, int slot, float alpha = 1.0f);
