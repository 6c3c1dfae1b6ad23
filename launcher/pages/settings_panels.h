// The Settings view's small panels: input (multitap, analog pads on it,
// virtual stylus), system (the BIOS, OpenBIOS, the FMV optimisation job),
// solar (the solar sensor's source, level, place and full-sun level),
// hotkeys (which key each host hotkey takes) and the online identity. Each
// draws a bordered card of its content's height; their bodies are the
// panel_*_draw functions of panel_registry.h.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstdint>

// "Select %s" with the console's named BIOS, in a buffer of its own.
const char *named_bios_picker_title(const char *bios_name);
// The solar panel's body (its editing state persists between frames).
void draw_solar_controls(LauncherModel *m, const LauncherTheme &theme);
// Ends the postal code's and country's editing (a new launcher run).
void solar_panel_forget(void);

// Bit i shows hotkey i: the profile's mask (0x7FF without a profile), the
// three solar hotkeys with the solar sensor, "Open launcher" when the game
// has its hotkey.
uint32_t hotkeys_visible_mask(const LauncherModel *m);
// The first other visible hotkey stored with hotkey i's key text; -1 when
// none is, or when i is unbound.
int hotkey_conflict(const LauncherModel *m, uint32_t visible, int index);
// The hotkey table's columns for a content width: one per 280 pixels, 1
// to 3.
int hotkey_columns(float width);
