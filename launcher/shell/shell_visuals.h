// The launcher's two drawing helpers: the CRT backdrop behind every window
// and the glowing call-to-action button. Colours come from g_th.
#pragma once

#include <imgui.h>

// The two-band gradient with the accent glow along the top, and the
// scanlines over everything when the theme has them.
void draw_crt_background(ImVec2 pos, ImVec2 size);
// The button at the cursor; true on the frame it is pressed while enabled.
bool neon_cta(const char *id, const char *label, ImVec2 size, bool enabled, bool arrow);
// Colour slot of the current theme with its alpha multiplied by a.
ImU32 theme_colour(int slot, float alpha = 1.0f);
