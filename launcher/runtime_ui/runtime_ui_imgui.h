/*
 * The menu engine drawn with Dear ImGui into the current ImGui frame: a
 * dimmed backdrop, one centred window with the section list and the current
 * page (two panes when the window is wide enough, else one), a footer with
 * the control hints and the status line, a "Resume" button, and the toast in
 * a window of its own. Rows can be clicked and hovered, ranges stepped with
 * "-" and "+" and text items edited through ImGui; keyboard and gamepad
 * navigation stays with the engine's input codes. Layout flag bit 0 selects
 * the touch layout (larger rows, buttons and type). Colours and metrics come
 * from the configuration's theme.
 */
#ifndef KESTAL_RUNTIME_UI_IMGUI_H
#define KESTAL_RUNTIME_UI_IMGUI_H

#include "runtime_ui.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Draws between the caller's NewFrame and Render; nothing without a current
 * ImGui context, or with a display of no size. Each drawn frame counts the
 * status line down by the frame's time, in sixtieths of a second. */
void kestal_runtime_ui_render_imgui(KestalRuntimeUi *ui);

/* The value a row shows for the item: a text item's text ("(not set)" when
 * empty), "OPEN" for an action, "Unavailable" when the value cannot be read
 * or a choice has no label for it, "On"/"Off", else the number (the gyro
 * sensitivity as a factor, "%.2fx" of a hundredth). */
void kestal_runtime_ui_imgui_value(const KestalRuntimeUi *ui, const KestalRuntimeUiItem *item, char *buf,
                                   size_t size);

#ifdef __cplusplus
}
#endif

#endif
