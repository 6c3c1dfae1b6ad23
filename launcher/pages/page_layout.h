// How the Dashboard, Settings and Controller views arrange the registry's
// panels: each system profile lists the panels of each view, a listed
// panel is drawn when the registry has it and it applies to the game, and
// the view places the present ones by the window's width and the number of
// players. The layout leaves a few flags for the panels to read.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"
#include "panel_registry.h"

#include <imgui.h>

// The body's height, stored at the start of every Dashboard frame.
extern float g_game_visible_h;
// The game panel fills its column's height (wide Dashboard without saves).
extern bool g_game_fill_h;
// The save panel fills the height it is given (crowded right column only).
extern bool g_save_fill_h;
// Settings uses two columns this frame.
extern bool g_settings_two_col;

enum { PAGE_WIDE_MIN = 820 };

// The registry row of the panel when the profile lists it for the view,
// the registry has it and it applies to the game; null otherwise.
const LauncherPanel *page_panel(const LauncherModel *m, int view, const char *name);

// The view bodies; width is the window's logical width.
void draw_dashboard_page(LauncherModel *m, LauncherShell &shell, int width);
void draw_settings_page(LauncherModel *m, LauncherShell &shell);
void draw_controller_page(LauncherModel *m, LauncherShell &shell);

// Whether Settings has room for two columns of (available - gap) / 2 each.
bool settings_two_columns(float available, float gap, float label_width);
// Whether the video and audio panels show only their basic rows.
bool settings_video_compact(const LauncherModel *m);
bool settings_audio_compact(const LauncherModel *m);

// A child window as high as its content measured in the frame before (80
// in the first; the height is kept in the parent window's storage), its
// background transparent unless it has a border.
void begin_fitted_child(const char *id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_fitted_child(void);
// A Settings column's bordered panel around body: filling the height left,
// without scroll bar or mouse scrolling, when fill is set (a compact panel
// in two columns), else as high as its content.
void draw_settings_column_panel(const char *id, bool fill, LauncherModel *m, LauncherShell &shell,
                                void (*body)(LauncherModel *, LauncherShell &));
// Moves the cursor so that the next item starts gap below the last one.
void page_vertical_gap(float gap);
// A child window whose background is transparent.
void begin_clear_child(const char *id, ImVec2 size, ImGuiWindowFlags flags = 0);
