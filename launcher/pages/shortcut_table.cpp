// The shortcut tables of the controller view and the Assist Tools page.
#include "shortcut_table.h"

#include "controller_view.h"
#include "launcher_binds.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"

#include <imgui.h>

#include <cstdio>

namespace {

// Draws the tables that bind host shortcuts to keys and gamepad inputs, for two pages that share
// one bindings_table and differ by a TableLook. A cell reads its code from the settings by action
// index; a click asks the model to begin a capture, and later frames see that capture in the model
// and show a waiting text instead of the binding. The fast-forward widgets also read the settings
// each frame and write through the model's setters, so nothing is kept here between frames. Both
// draw functions need an open ImGui window.
enum { kSourceGamepad = 2, kChordBase = 1000 };
constexpr const char *kListening = "Listening... (Esc cancels, Backspace unbinds)";

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

bool is_psx(const LauncherModel *m)
{
    return system_profile_is_psx(m->profile);
}

// Zero, negative codes and codes from 1000 on are not single inputs, so they get neither the
// "select + " prefix nor the hint about Select.
bool single_input(int code)
{
    return code >= 1 && code < kChordBase;
}

// How one of the two tables looks: its id, its columns (weights of a
// stretching table, or widths of a fixed one), its buttons' width (the
// column's when 0) and the faces of a capture in progress.
struct TableLook {
    const char *id;
    bool fixed;
    float columns[3];
    float button_width;
    const char *key_wait;
    const char *pad_wait;
};

// The weights share out the width: 1.1 of 3.1 parts go to the action names. Without the Controller
// column the third weight is not used.
constexpr TableLook kViewTable = {"controller_assist_binds", false, {1.1f, 1.0f, 1.0f}, 0.0f, "[ key... ]",
                                  "[ button... ]"};
// Here the numbers are pixels, and the 170 wide buttons leave 10 of their 180 wide column free.
constexpr TableLook kPageTable = {"assist_binds", true, {150.0f, 180.0f, 180.0f}, 170.0f, "[ press a key... ]",
                                  "[ press a button... ]"};

// The model has one capture for all kinds of binding, so the assist flag, the action and the
// device must all agree before a cell shows itself as waiting. gamepad is a number and is turned
// into a bool before the comparison.
bool capturing(const LauncherModel *m, int action, bool pad)
{
    const LauncherCapture &c = m->capture;
    return c.active && c.assist && c.target == action && (c.gamepad != 0) == pad;
}

void binding_button(LauncherModel *m, const LauncherTheme &t, const TableLook &look, int action, bool pad)
{
    const bool now = capturing(m, action, pad);
    // action indexes both arrays unchecked, so the model's action count must stay within their
    // sizes.
    const int code = (pad ? m->settings.assist_pads : m->settings.assist_keys)[action];
    const std::string face = now ? tr(pad ? look.pad_wait : look.key_wait)
                             : pad ? shortcut_pad_text(m, code)
                                   : settings_key_label(code);
    // ImGui takes the ID from "###" on, so the button keeps its identity while its face changes
    // from the binding to the waiting text.
    const std::string label = face + (pad ? "###pad" : "###key");
    // A width of -FLT_MIN stretches the button to the right edge of its cell.
    const ImVec2 size(look.button_width > 0.0f ? look.button_width : -FLT_MIN, 0.0f);
    if (controller_view_button(label.c_str(), size, t, now))
        launcher_model_begin_assist_capture(m, action, pad ? 1 : 0);
}

void bindings_table(LauncherModel *m, const LauncherTheme &t, const TableLook &look, bool pad_column)
{
    // The pad column is the last one, so leaving it out just shortens the loop over headings and
    // widths.
    const int columns = pad_column ? 3 : 2;
    const ImGuiTableFlags sizing = look.fixed ? ImGuiTableFlags_SizingFixedFit : ImGuiTableFlags_SizingStretchProp;
    // EndTable may only be called when BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable(look.id, columns, sizing | ImGuiTableFlags_RowBg))
        return;
    const ImGuiTableColumnFlags width =
        look.fixed ? ImGuiTableColumnFlags_WidthFixed : ImGuiTableColumnFlags_WidthStretch;
    const char *const kHeads[] = {"Action", "Keyboard", "Controller"};
    // The third argument is pixels or a weight depending on the flag, so the look's columns must
    // be written to suit its fixed field.
    for (int c = 0; c < columns; ++c)
        ImGui::TableSetupColumn(tr(kHeads[c]), width, look.columns[c]);
    ImGui::TableHeadersRow();
    for (int a = 0; a < m->assists.count; ++a) {
        // Each row has the same "###key" and "###pad" buttons; the row's index makes their IDs
        // differ.
        ImGui::PushID(a);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr(m->assists.labels[a]));
        ImGui::TableNextColumn();
        binding_button(m, t, look, a, false);
        if (pad_column) {
            ImGui::TableNextColumn();
            binding_button(m, t, look, a, true);
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void dim_text(const LauncherTheme &t, const char *text)
{
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(text));
}

// The hint about Select for single PS1 inputs, or why the Controller
// column is missing.
void table_notes(const LauncherModel *m, const LauncherTheme &t, bool pad_column)
{
    // The column is missing only when shortcut_pad_column_shown found no pad for a PS1 player 1.
    // If the source is a gamepad all the same, the pad is not connected; otherwise the source is
    // what has to change.
    if (!pad_column) {
        dim_text(t, m->settings.input_source[0] == kSourceGamepad
                        ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                        : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
        return;
    }
    if (!is_psx(m))
        return;
    // One single input is enough for the hint, and the return keeps it from appearing once per
    // action.
    for (int a = 0; a < m->assists.count; ++a)
        if (single_input(m->settings.assist_pads[a])) {
            dim_text(t, "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                        "without Select.");
            return;
        }
}

void listening_line(const LauncherModel *m, const LauncherTheme &t)
{
    // Captures for other bindings also set active, so without the assist test this line would show
    // for them too.
    if (m->capture.active && m->capture.assist)
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", tr(kListening));
}

// Speaks for the item drawn just before, so it must follow its widget with nothing in between.
void tooltip(const char *text)
{
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(text));
}

// The controller view's fast-forward speed in steps of one scale unit.
void fast_forward_controls(LauncherModel *m)
{
    ImGui::Separator();
    ImGui::TextUnformatted(tr("FAST FORWARD"));
    // The setting holds whole units of 1/scale: with a scale of 10, a stored 25 shows as 2.5x. The
    // setter is given the multiple, not the units. The scale must not be zero, which
    // draw_shortcut_section ensures by coming here only from 2 up.
    const float scale = static_cast<float>(m->fast_forward_scale);
    float speed = m->settings.fast_forward_speed / scale;
    ImGui::SetNextItemWidth(220.0f);
    if (ImGui::SliderFloat("##ff_slider", &speed, m->fast_forward_min / scale, m->fast_forward_max / scale, "%.1fx"))
        launcher_model_set_fast_forward_speed(m, speed);
    tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the "
            "original speed.");
    ImGui::SameLine();
    // Read from the settings again rather than from the slider's variable, so the field shows what
    // the model holds after the slider's call.
    double typed = m->settings.fast_forward_speed / static_cast<double>(m->fast_forward_scale);
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::InputDouble(tr("Speed"), &typed, 0.1, 1.0, "%.1f"))
        launcher_model_set_fast_forward_speed(m, typed);
    tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    for (int preset = 2; preset <= 5; ++preset) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", preset);
        // The first preset starts a new line and the others join it.
        if (preset > 2)
            ImGui::SameLine();
        if (ImGui::Button(label))
            launcher_model_set_fast_forward_speed(m, preset);
        tooltip("Select this fast-forward speed preset.");
    }
    const char *const kModes[] = {"Hold", "Toggle"};
    // Reduces the stored mode to 0 or 1 so that it can index kModes.
    const int mode = m->settings.fast_forward_mode ? 1 : 0;
    if (ImGui::BeginCombo(tr("Shortcut mode"), tr(kModes[mode]))) {
        for (int i = 0; i < 2; ++i)
            if (ImGui::Selectable(tr(kModes[i]), i == mode))
                launcher_model_set_fast_forward_mode(m, i);
        ImGui::EndCombo();
    }
    tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::TextWrapped("%s", tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. "
                                "Fast-forward Toggle always switches on/off independently."));
}

// The Assist Tools page's whole-multiple slider (scale 1 only).
void assist_speed_slider(LauncherModel *m, const LauncherTheme &t)
{
    page_vertical_gap(t.metric[LT_METRIC_GAP]);
    ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s", tr("FAST-FORWARD SPEED"));
    dim_text(t, "Target emulation speed while Fast-forward is held or latched.");
    // At a scale of 1 the stored number is itself the multiple, so 3 means 3x and no division is
    // needed.
    int speed = m->settings.fast_forward_speed;
    ImGui::SetNextItemWidth(360.0f);
    if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->fast_forward_min, m->fast_forward_max, "%dx"))
        launcher_model_set_fast_forward_speed(m, speed);
}

void assist_page_shortcuts(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    page_vertical_gap(t.metric[LT_METRIC_GAP]);
    const bool assist = m->assist_tools_offered != 0;
    ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
    dim_text(t, assist ? "Global controls; they only operate while Assist Tools is enabled."
                       : "Press a controller button or chord.");
    // Asked once and handed to both calls, so that the note explaining a missing column agrees
    // with the table above it.
    const bool pad_column = shortcut_pad_column_shown(m, shell);
    bindings_table(m, t, kPageTable, pad_column);
    table_notes(m, t, pad_column);
    if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    listening_line(m, t);
}

} // namespace

bool shortcuts_listed(const LauncherModel *m)
{
    // bindings_table reads labels without a check of its own, so this has to hold before the
    // tables are drawn.
    return m->assists.count > 0 && m->assists.labels;
}

bool shortcut_pad_column_shown(const LauncherModel *m, const LauncherShell &shell)
{
    // Row 0 is player 1. On other systems the first test settles it and the pad is not looked up.
    return !is_psx(m) || controller_view_row_pad(m, shell, 0) != nullptr;
}

std::string shortcut_pad_text(const LauncherModel *m, int code)
{
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // Large enough for the longest case: 95 characters of label, 9 of "select + " and the ending
    // zero make 105.
    char text[112];
    std::snprintf(text, sizeof text, is_psx(m) && single_input(code) ? "select + %s" : "%s", label);
    return text;
}

// Does not ask shortcuts_listed itself, so the caller has to do so first.
void draw_shortcut_section(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    const bool assist = m->assist_tools_offered != 0;
    ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s", tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
    ImGui::SameLine();
    dim_text(t, assist ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    // Scales from 2 up get the finer controls here, while the Assist Tools page has its slider for
    // a scale of 1.
    if (m->fast_forward_scale >= 2)
        fast_forward_controls(m);
    const bool pad_column = shortcut_pad_column_shown(m, shell);
    bindings_table(m, t, kViewTable, pad_column);
    table_notes(m, t, pad_column);
    listening_line(m, t);
}

void draw_assist_tools_page(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    begin_fitted_child("assist_tools_page", 0.0f, true);
    eyebrow_tracked(t, tr("ASSIST TOOLS / CHEATS"));
    // The checkbox flips only this copy. The model is told to toggle, and the next frame reads the
    // setting again.
    bool enabled = m->settings.assist_tools_enabled != 0;
    if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled))
        launcher_model_toggle_assist_tools(m);
    page_vertical_gap(t.metric[LT_METRIC_GAP]);
    // The model's own description is shown as it is; only the built-in text is translated.
    const char *about = m->assist_description && *m->assist_description
                            ? m->assist_description
                            : tr("This optional host mode enables game-specific convenience features. The game "
                                 "window should disclose when it is active.");
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    // Passed as an argument and not as the format, so a percent sign in the description prints as
    // itself.
    ImGui::TextWrapped("%s", about);
    ImGui::PopStyleColor();
    // With equal limits there is nothing to choose, and the slider is left out.
    if (m->fast_forward_scale == 1 && m->fast_forward_max > m->fast_forward_min)
        assist_speed_slider(m, t);
    if (shortcuts_listed(m))
        assist_page_shortcuts(m, shell);
    end_fitted_child();
}
