// The rows the Settings panels are made of: a dim label at the left with
// its control ending at the right edge, the one width rule every combo and
// cycle button follows, combos over fixed choice tables, cycle buttons,
// checkboxes, and tooltips shown at once or after the hover delay.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstdint>

struct SettingsChoice {
    int32_t value; // the number stored in the settings
    const char *label;
};

extern const SettingsChoice kScaleChoices[6];
extern const SettingsChoice kRunAheadChoices[5];
extern const SettingsChoice kVsyncChoices[4];

// Cycle buttons are this tall; controls are never narrower than the width.
constexpr float kSettingsCycleHeight = 30.0f;
constexpr float kSettingsMinControl = 150.0f;

// The translated label in the dim colour, its tooltip (at once) when it has
// one, then the cursor on the same line where a control of control_width
// ends at the right edge.
void row_label_right(const char *label, const LauncherTheme &theme, float control_width);
// A combo over the choices, previewing the one whose value is current; the
// value picked this frame, else current.
int settings_combo_row(const char *label, const LauncherTheme &theme, const char *id, const SettingsChoice *choices,
                       int count, int current);
// A label visitor: widens *(float *)max_width to the translated text.
void settings_measure_label(const char *text, void *max_width);

// The width rule: the widest translated choice plus the frame padding on
// both sides (and the arrow for combos), at least 150; narrowed to the room
// the row's label leaves, but never below 150.
float settings_control_width(const LauncherTheme &theme, const char *label, float widest, bool combo);
float settings_choices_width(const LauncherTheme &theme, const char *label, const SettingsChoice *choices, int count,
                             bool combo);
// The rule over every label the setting's cycle shows.
float settings_cycle_width(const LauncherModel *m, const LauncherTheme &theme, const char *label, LauncherCycleFn cycle,
                           LauncherLabelFn text);

// A button width wide and 30 tall under the ID scope, showing text
// translated; true when pressed.
bool settings_cycle_button(const char *scope, const char *text, float width);
// A cycle row: the label, then the button showing the setting's label
// under the scope (the label when null); a press applies the cycle. True
// when pressed.
bool settings_cycle_row(LauncherModel *m, const char *label, const LauncherTheme &theme, const char *scope,
                        LauncherCycleFn cycle, LauncherLabelFn text);
// A checkbox row: the label, then the checkbox id at the right edge; true
// when it was clicked this frame.
bool settings_checkbox_row(const char *label, const LauncherTheme &theme, const char *id, bool checked);

// A folder (or the unset text) in the dim colour, cut from the left to the
// room a Browse button at the right edge leaves; Browse asks for a folder
// with the title and hands a chosen one to apply.
void settings_folder_browse(LauncherModel *m, const LauncherTheme &theme, const char *folder, const char *unset,
                            const char *title, void (*apply)(LauncherModel *, const char *));

// The translated text as the last item's tooltip: at once, or after the
// normal hover delay; also over a disabled item when asked; wrapped at
// wrap pixels when it is positive.
void settings_tooltip(const char *text, bool delayed, bool when_disabled = false, float wrap = 0.0f);
