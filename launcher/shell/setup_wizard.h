// The first-run setup wizard ("First-run setup") and the progress modal
// ("Setup progress") that stands in for it while a preparation job of the
// model runs. The wizard owns no state besides ImGui's popup state: it
// reads the model's setup flags and texts, starts its jobs and asks for
// files through the pickers. The decisions the pages draw by are plain
// functions here, so the pages and the tests share them. Main thread only.
#pragma once

#include "launcher_model.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <string>

// The console family, from the platform name (letter case ignored, first
// match wins): "PLAYSTATION", "PSX", "PS1"; "GAME BOY ADVANCE", "GBA";
// "SUPER NINTENDO", "SNES"; anything else.
enum SetupFamily { SETUP_PS1, SETUP_GBA, SETUP_SNES, SETUP_OTHER };
SetupFamily setup_family(const char *platform_name);

// ---- The progress modal ----

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &theme);
// The job title, else the host's step button text, else "Setup".
const char *setup_progress_title(const LauncherModel *m);
// The bar's fraction: the job's progress when known, else the pulse.
float setup_progress_fraction(const LauncherModel *m);
// A status beginning "WARNING" or holding "Do not close" or "DO NOT".
bool setup_status_is_warning(const char *status);
// The status (at most 259 bytes) as drawn wrapped at wrap_width: whole
// when its height is within max_height, else its longest prefix that fits
// with "…" behind it, never cut inside a UTF-8 sequence. Needs an ImGui
// frame for the font.
std::string setup_status_fit(const char *status, float wrap_width, float max_height);

// ---- The wizard ----

void draw_setup_wizard_modal(LauncherModel *m, const LauncherShell &shell);
// A link in the theme's accent colour that opens url in the system's
// browser, with url as its tooltip.
void setup_url_link(const LauncherTheme &theme, const char *label, const char *url);

// The BIOS row of the media page.
struct SetupBiosRow {
    bool ok;                  // "OK" in the good colour, else "Needed" in the warning colour
    std::string path;         // the BIOS path, "OpenBIOS" or "(none selected)"
    int path_colour;          // theme slot
    bool use_openbios;        // "Use OpenBIOS" (PS1 only) is enabled
    const char *use_openbios_tip;
};
SetupBiosRow setup_bios_row(const LauncherModel *m);
// The theme slot of the "%d of %d located" line of a disc set.
int setup_disc_count_colour(const LauncherModel *m);
// Whether the image row reads "OK".
bool setup_image_ok(const LauncherModel *m);
// The track-image warning of a PS1 image picked by its .bin or .img track;
// empty otherwise.
std::string setup_track_warning(const LauncherModel *m);
// Why the finish button is disabled; null when it is enabled or no reason
// applies.
const char *setup_finish_hint(const LauncherModel *m);
