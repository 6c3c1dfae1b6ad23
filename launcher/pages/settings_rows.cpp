// The Settings rows: labels, the width rule, combos, cycle buttons,
// checkboxes and tooltips.
#include "settings_rows.h"

#include "launcher_pick.h"
#include "launcher_settings_file.h"
#include "panel_draw.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

// Lays out Settings rows with a dim label on the left and a control at the right edge, and
// supplies the choice tables, width measuring and tooltips they share. A row first measures the
// widest text its control can show, then draws the label, which moves the cursor so that the
// control ends at the edge, and then the control itself. Combo and checkbox rows only report the
// user's action and leave storing it to the caller, while a cycle row calls its cycle function
// itself. Tooltips refer to the last item drawn, and the delayed ones share one hover record.
const SettingsChoice kScaleChoices[6] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
const SettingsChoice kRunAheadChoices[5] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The values do not follow the order on screen, so a choice must be found by its value and never
// by its position.
const SettingsChoice kVsyncChoices[4] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}, {4, "VRR"}};

namespace {

// The labels whose hover explains them.
struct LabelTip {
    const char *label, *tip;
};
// Keyed by the untranslated label and compared exactly. A row label that is reworded must be
// reworded here too, or its tip silently disappears.
constexpr LabelTip kLabelTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
              "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
};

constexpr float kBrowseWidth = 78.0f;

// The hover delay ImGui's later versions call normal.
constexpr double kHoverDelay = 0.40;

// The item hovered without a break, and since when.
struct HoverState {
    ImGuiID item = 0;
    int frame = -1;
    double since = 0.0;
};
// One record is enough because it follows a single hovered item at a time; a different item takes
// it over and starts its own delay.
HoverState s_hover;

ImGuiID last_item_key()
{
    const ImGuiLastItemData &d = GImGui->LastItemData;
    // Plain text has no ID, so its rectangle is hashed instead. Such an item counts as a new one
    // when it moves, for example by scrolling, and its delay starts again.
    return d.ID ? d.ID : ImHashData(&d.Rect, sizeof d.Rect);
}

// Whether the last item has been hovered for the delay, counted over
// consecutive frames.
bool hovered_long_enough()
{
    const ImGuiID key = last_item_key();
    const int frame = ImGui::GetFrameCount();
    const double now = ImGui::GetTime();
    // A skipped frame means the pointer left. Last seen in frame 100, the item carries on in frame
    // 101, but in frame 102 the test 100 < 101 restarts the delay.
    if (s_hover.item != key || s_hover.frame < frame - 1) {
        s_hover.item = key;
        s_hover.since = now;
    }
    // Recorded on each call, so this may be called only while the item is hovered; otherwise the
    // chain of frames would go on without the pointer.
    s_hover.frame = frame;
    return now - s_hover.since >= kHoverDelay;
}

const char *label_tip(const char *label)
{
    for (const LabelTip &t : kLabelTips)
        if (std::strcmp(t.label, label) == 0)
            return t.tip;
    return nullptr;
}

float widest_choice(const SettingsChoice *choices, int count)
{
    float widest = 0.0f;
    for (int i = 0; i < count; ++i)
        settings_measure_label(choices[i].label, &widest);
    return widest;
}

} // namespace

void settings_tooltip(const char *text, bool delayed, bool when_disabled, float wrap)
{
    if (!text || !*text)
        return;
    // Comes before the delay check, which relies on being reached only for a hovered item.
    if (!ImGui::IsItemHovered(when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0))
        return;
    if (delayed && !hovered_long_enough())
        return;
    ImGui::BeginTooltip();
    // A wrap of 0 or less leaves the text on its own lines; the pop below repeats this condition
    // to stay balanced.
    if (wrap > 0.0f)
        ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(launcher_i18n_text(text));
    if (wrap > 0.0f)
        ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void row_label_right(const char *label, const LauncherTheme &t, float control_width)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text(label));
    // Has to come before the cursor moves on to the control, while the label is still the last
    // item. The label itself is looked up, not its translation.
    settings_tooltip(label_tip(label), false);
    ImGui::SameLine(0.0f, 0.0f);
    // With 400 pixels left after the label and a control of 150, the cursor moves 250. With too
    // little room it still moves by the label gap, so the control runs over the right edge rather
    // than into the label.
    const float advance = std::max(t.metric[LT_METRIC_LABEL_GAP], ImGui::GetContentRegionAvail().x - control_width);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + advance);
}

void settings_measure_label(const char *text, void *max_width)
{
    // The pointer must be to a float that the caller has set to 0, as the value only grows. The
    // void pointer lets this serve as the callback for launcher_model_each_cycle_label.
    float &widest = *static_cast<float *>(max_width);
    widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(text ? text : "")).x);
}

float settings_control_width(const LauncherTheme &t, const char *label, float widest, bool combo)
{
    const ImGuiStyle &style = ImGui::GetStyle();
    // Text, padding on both sides and, for a combo, a square as wide as the frame is high for its
    // arrow: 80 with padding 8 and frame height 24 makes 120.
    float width = widest + 2.0f * style.FramePadding.x + (combo ? ImGui::GetFrameHeight() : 0.0f);
    width = std::max(width, kSettingsMinControl);
    // Takes the label's width off the whole line, so this must be called before the label is
    // drawn.
    const float room = ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(launcher_i18n_text(label)).x -
                       t.metric[LT_METRIC_LABEL_GAP];
    // A control that does not fit shrinks to the room left beside the label, but not below
    // kSettingsMinControl.
    return room < width ? std::max(room, kSettingsMinControl) : width;
}

float settings_choices_width(const LauncherTheme &t, const char *label, const SettingsChoice *choices, int count,
                             bool combo)
{
    return settings_control_width(t, label, widest_choice(choices, count), combo);
}

float settings_cycle_width(const LauncherModel *m, const LauncherTheme &t, const char *label, LauncherCycleFn cycle,
                           LauncherLabelFn text)
{
    float widest = 0.0f;
    // Measures the cycle's labels and not just the current one, so the button does not change its
    // width as it steps.
    launcher_model_each_cycle_label(m, cycle, text, settings_measure_label, &widest);
    return settings_control_width(t, label, widest, false);
}

int settings_combo_row(const char *label, const LauncherTheme &t, const char *id, const SettingsChoice *choices,
                       int count, int current)
{
    // Stays empty when the current value is not among the choices; the row then still returns that
    // value until the user picks another.
    const char *preview = "";
    for (int i = 0; i < count; ++i)
        if (choices[i].value == current)
            preview = launcher_i18n_text(choices[i].label);
    const float width = settings_choices_width(t, label, choices, count, true);
    row_label_right(label, t, width);
    ImGui::SetNextItemWidth(width);
    int picked = current;
    if (ImGui::BeginCombo(id, preview)) {
        for (int i = 0; i < count; ++i)
            if (ImGui::Selectable(launcher_i18n_text(choices[i].label), choices[i].value == current))
                picked = choices[i].value;
        ImGui::EndCombo();
    }
    // Equal to current in frames without a pick, so a caller can compare the two to notice a
    // change.
    return picked;
}

bool settings_cycle_button(const char *scope, const char *text, float width)
{
    // The button's ID comes from its text, so two rows both showing "Off" would collide without
    // the scope.
    ImGui::PushID(scope);
    const bool pressed = ImGui::Button(launcher_i18n_text(text ? text : ""), ImVec2(width, kSettingsCycleHeight));
    ImGui::PopID();
    return pressed;
}

bool settings_cycle_row(LauncherModel *m, const char *label, const LauncherTheme &t, const char *scope,
                        LauncherCycleFn cycle, LauncherLabelFn text)
{
    const float width = settings_cycle_width(m, t, label, cycle, text);
    row_label_right(label, t, width);
    // Without a scope the label separates the rows, so two rows with the same label in one window
    // need scopes of their own.
    if (!settings_cycle_button(scope ? scope : label, text(m), width))
        return false;
    cycle(m);
    return true;
}

bool settings_checkbox_row(const char *label, const LauncherTheme &t, const char *id, bool checked)
{
    row_label_right(label, t, ImGui::GetFrameHeight());
    bool value = checked;
    // Returns whether the box was clicked, not its new state, and drops the changed copy. The
    // caller has to flip its own setting.
    return ImGui::Checkbox(id, &value);
}

void settings_folder_browse(LauncherModel *m, const LauncherTheme &t, const char *folder, const char *unset,
                            const char *title, void (*apply)(LauncherModel *, const char *))
{
    const float gap = t.metric[LT_METRIC_GAP];
    char shown[LM_PATH];
    // With 400 pixels left and a gap of 8 the path gets 400 - 78 - 8 = 314; in a narrow panel it
    // keeps at least 50.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - kBrowseWidth - gap);
    elide_left(folder && *folder ? folder : launcher_i18n_text(unset), room, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", shown);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(gap, ImGui::GetContentRegionAvail().x - kBrowseWidth));
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(kBrowseWidth, kSettingsCycleHeight)))
        ui_pick_folder(m, title, [m, apply](const char *path) {
            if (path)
                apply(m, path);
        });
}
