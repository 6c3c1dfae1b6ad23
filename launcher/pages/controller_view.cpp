// The controller configuration view and its device sections; the binding
// tables are bind_tables.cpp's and the shortcuts shortcut_table.cpp's.
#include "controller_view.h"

#include "bind_tables.h"
#include "controller_panel.h"
#include "launcher_backend.h"
#include "launcher_binds.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "psx_pad_profiles.h"
#include "shortcut_table.h"
#include "snes_gamepad.h"
#include "tpak_cards.h"
#include "core/base/text_compare.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The two values of settings.input_source that this view tests for. A row holding another value is
// neither: it gets no mouse section, no gamepad lookup and no enabled profile buttons.
enum { kSourceKeyboard = 1, kSourceGamepad = 2 };
// Added to ImGui's clock in seconds when the N64 profile is saved: a press at 10.0 keeps the
// message up until 12.5.
constexpr double kSavedSeconds = 2.5;
constexpr float kDeleteWidth = 130.0f;
// Serves both as the clamp of controller_view_gyro_output and as the scale of the meter, so a
// clamped output ends exactly at the strip's edge. The "/ 1536" in draw_motion's text repeats it
// as a literal and has to change with it.
constexpr float kGyroFull = 1536.0f;
constexpr const char *kSaveTip = "Store this controller's mapping, name and deadzone so it comes back next time it is "
                                 "selected";

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// Indexed by camera action, the same index that camera_labels, kPadDefaults and
// launcher_model_begin_camera_capture take, so the order must match theirs. A new action needs an
// entry in both tables: a missing one would be a null pointer handed to tr.
constexpr const char *kActionLabels[LM_CAMERA_ACTIONS] = {
    "Look up", "Look down", "Look left", "Look right",      "Roll left",      "Roll right",
    "Zoom in", "Zoom out",  "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D",
};
// Text for display alone: editing it changes what the table's last column says, not what a gamepad
// does.
constexpr const char *kPadDefaults[LM_CAMERA_ACTIONS] = {
    "Right stick up", "Right stick down", "Right stick left", "Right stick right", "-", "-", "-", "-", "-", "-",
    "-", "-",
};

// A rename dialog: open until confirmed, cancelled or closed, with the
// name being edited.
struct RenameDialog {
    // Also handed to ImGui as the modal's open flag, so the title bar's close box clears it
    // directly.
    bool open = false;
    char name[64] = {};
};

// One set for the whole view, not one per player row; controller_view_forget resets it by
// assigning a fresh value.
struct ViewState {
    RenameDialog snes_rename, n64_rename, rename; // "Rename Controller", the N64's and the PS1's "Rename Gamepad"
    double n64_saved_until = 0.0;                 // the N64's "Input Profile Saved!" until then
};
ViewState s_view;

// The row is not checked here, so callers pass 0 to LM_PLAYERS - 1, as controller_view_row yields.
int source_of(const LauncherModel *m, int row)
{
    return m->settings.input_source[row];
}

// A gamepad row tied to a controller: its profile can be saved, renamed
// and deleted.
bool has_profile_pad(const LauncherModel *m, int row)
{
    // Tests the stored GUID, not the connection, so the profile buttons stay usable while the
    // controller is unplugged.
    return source_of(m, row) == kSourceGamepad && m->settings.gamepad_guid[row][0] != '\0';
}

// Draw-list calls take packed colours, while the theme's slots are float vectors as the widgets
// want them.
ImU32 colour(const LauncherTheme &t, int slot)
{
    return ImGui::ColorConvertFloat4ToU32(theme_slot(t, slot));
}

// A bordered region as high as its content, and the gap after it.
template <typename Body> void section(const char *id, const LauncherTheme &t, Body body)
{
    // The body runs at once between begin and end, which is why callers can pass lambdas that
    // capture by reference. It must not leave the child early with an unbalanced ImGui push.
    begin_fitted_child(id, 0.0f, true);
    body();
    end_fitted_child();
    page_vertical_gap(t.metric[LT_METRIC_GAP]);
}

// A dim caption, then its control after the label gap.
void field_label(const LauncherTheme &t, const char *text)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(text));
    // Keeps the cursor on the caption's line, so the control has to be the very next item drawn.
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
}

// A captioned 200-wide slider; whether it changed the value.
bool slider_row(const LauncherTheme &t, const char *caption, const char *id, float &value, float low, float high,
                const char *format)
{
    // The value is the caller's own copy of the setting; nothing reaches the model until the
    // caller sees true and calls the setter.
    field_label(t, caption);
    ImGui::SetNextItemWidth(200.0f);
    return ImGui::SliderFloat(id, &value, low, high, format);
}

// ---- Header, source and the gamepad profile ----

// Dimmed and inert, without its tooltip, unless enabled.
bool profile_button(const char *label, bool enabled, const char *tooltip, float width = 0.0f)
{
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(tr(label), ImVec2(width, 0.0f));
    ImGui::EndDisabled();
    // IsItemHovered refers to the last item submitted, so this has to follow the button directly.
    if (enabled && tooltip && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(tooltip));
    return pressed && enabled;
}

// The delete button's place at the content's right edge; with
// only_when_right, only when that lies right of the cursor.
void delete_place(bool only_when_right)
{
    // Both x values are relative to the window. With a content edge at 800 the button starts at
    // 670: a cursor at 500 jumps there, while one at 700 stays put if only_when_right is set, so
    // the button does not cover those before it.
    const float x = ImGui::GetWindowContentRegionMax().x - kDeleteWidth;
    if (!only_when_right || x > ImGui::GetCursorPosX())
        ImGui::SetCursorPosX(x);
}

void open_rename(RenameDialog &d, const LauncherModel *m, int row)
{
    // The dialog edits a copy, cut to 63 characters and a terminator, so cancelling leaves the
    // model's name as it was.
    std::snprintf(d.name, sizeof d.name, "%s", m->gamepad_name[row]);
    d.open = true;
}

// The launcher_binds calls that take a player count from 1, hence row + 1, while the
// launcher_model calls take the 0-based row. Mixing the two up would act on the neighbouring
// player's controller.
void draw_snes_buttons(LauncherModel *m, int row, bool on)
{
    ImGui::SameLine();
    if (profile_button("Save Profile", on, kSaveTip))
        launcher_binds_save_snes_gamepad(m, row + 1);
    ImGui::SameLine();
    if (profile_button("Rename", on, nullptr))
        open_rename(s_view.snes_rename, m, row);
    ImGui::SameLine();
    delete_place(true);
    if (profile_button("Delete Profile", on,
                       "Forget this controller's saved profile. The mapping in use is not changed.", kDeleteWidth))
        launcher_binds_delete_snes_gamepad(m, row + 1);
}

// Begins with SameLine like its two siblings, so it continues the line of the source combo and
// must be called straight after it.
void draw_n64_buttons(LauncherModel *m, const LauncherTheme &t, int row, bool on)
{
    ImGui::SameLine();
    if (profile_button("Save Profile", on, kSaveTip)) {
        launcher_binds_save_n64_gamepad(m, row + 1);
        s_view.n64_saved_until = ImGui::GetTime() + kSavedSeconds;
    }
    ImGui::SameLine();
    if (profile_button("Rename Gamepad", on, nullptr))
        open_rename(s_view.n64_rename, m, row);
    ImGui::SameLine();
    delete_place(true);
    if (profile_button("Delete Gamepad", on, "Forget this controller's saved mapping, name and deadzone.",
                       kDeleteWidth))
        launcher_binds_delete_n64_gamepad(m, row + 1);
    // No SameLine comes before this, so the message stands on a line of its own below the buttons.
    // With the start value of 0.0 it is not shown.
    if (ImGui::GetTime() < s_view.n64_saved_until)
        ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s", tr("Input Profile Saved!"));
}

// There is no save button for this system, and the delete button is put at the right edge even if
// the cursor is already past that point.
void draw_psx_buttons(LauncherModel *m, int row, bool on)
{
    ImGui::SameLine();
    if (profile_button("Rename Gamepad", on, nullptr))
        open_rename(s_view.rename, m, row);
    ImGui::SameLine();
    delete_place(false);
    if (profile_button("Delete Gamepad", on, nullptr, kDeleteWidth))
        launcher_binds_delete_psx_gamepad(m, row + 1);
}

using RenameFn = void (*)(LauncherModel *, int, const char *);

// The dialog centred on the window while it is open; Enter in the field or
// OK renames (OK only with a name), Cancel and the close box leave it.
void draw_rename(RenameDialog &d, const char *title, const char *prompt, const char *field, RenameFn rename,
                 LauncherModel *m, int row)
{
    if (!d.open)
        return;
    // Called on each frame while the flag is set, here rather than in the button's handler,
    // because OpenPopup and BeginPopupModal must see the same ID stack to mean the same popup. The
    // title is the popup's ID as well.
    ImGui::OpenPopup(title);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the dialog's middle on the point given: in a 1280 by 720 viewport
    // at the origin, that is 640, 360. ImGuiCond_Always keeps it centred when the window is
    // resized.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // EndPopup may be called only after this returned true, so the early return must skip it.
    if (!ImGui::BeginPopupModal(title, &d.open, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::TextUnformatted(tr(prompt));
    ImGui::SetNextItemWidth(320.0f);
    // With EnterReturnsTrue the result means Enter was pressed, not that the text changed; the
    // typed text is in d.name either way.
    const bool entered = ImGui::InputText(field, d.name, sizeof d.name, ImGuiInputTextFlags_EnterReturnsTrue);
    bool done = ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f));
    ImGui::SameLine();
    // Evaluated after the field, so the OK button follows this frame's edit. BeginDisabled and
    // EndDisabled are called whatever the name is, to stay paired.
    ImGui::BeginDisabled(d.name[0] == '\0');
    const bool ok = ImGui::Button(tr("OK"), ImVec2(120.0f, 0.0f)) && d.name[0] != '\0';
    ImGui::EndDisabled();
    if (entered || ok) {
        rename(m, row + 1, d.name);
        done = true;
    }
    // Both steps are needed: with the flag left set, the OpenPopup above would bring the dialog
    // back on the next frame.
    if (done) {
        d.open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// All three are offered on each frame whatever the system is; a dialog that is not open returns at
// once. Which of them opens is settled by the system's rename button, and each brings its own
// rename function.
void draw_rename_dialogs(LauncherModel *m, int row)
{
    draw_rename(s_view.snes_rename, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                launcher_binds_rename_snes_gamepad, m, row);
    draw_rename(s_view.n64_rename, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                launcher_binds_rename_n64_gamepad, m, row);
    draw_rename(s_view.rename, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                launcher_binds_rename_psx_gamepad, m, row);
}

void draw_deadzone(LauncherModel *m, const LauncherTheme &t, int row)
{
    field_label(t, "Deadzone");
    int value = m->settings.deadzone_pct[row];
    // The slider normally ends at 50, but a stored value above that, say 60, widens it to 100 so
    // the value lies within the range. Once the setting is 50 or less, the next frame draws the
    // shorter range again.
    const int top = value > 50 ? 100 : 50;
    ImGui::SetNextItemWidth(240.0f);
    if (ImGui::SliderInt("##dz", &value, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, row, value);
}

void draw_source(LauncherModel *m, const LauncherShell &shell, int row)
{
    const LauncherTheme &t = *shell.theme;
    ImGui::TextColored(theme_slot(t, LT_ACCENT), "%s %d", tr("CONTROLLER - PLAYER"), row + 1);
    field_label(t, "Input source");
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, row)))) {
        draw_source_selectables(m, shell, row);
        ImGui::EndCombo();
    }
    // A system matched by none of the branches below gets no profile buttons, just the combo and
    // the deadzone.
    const bool on = has_profile_pad(m, row);
    if (system_profile_is(m->profile, "snes"))
        draw_snes_buttons(m, row, on);
    else if (system_profile_is(m->profile, "n64"))
        draw_n64_buttons(m, t, row, on);
    else if (system_profile_is_psx(m->profile))
        draw_psx_buttons(m, row, on);
    // Drawn after the buttons, so a rename pressed in this frame opens its dialog in the same
    // frame.
    draw_rename_dialogs(m, row);
    draw_deadzone(m, t, row);
}

// ---- Controller pak, mouse, motion, camera and light gun ----

void draw_pak(LauncherModel *m, const LauncherShell &shell, int row)
{
    const LauncherTheme &t = *shell.theme;
    eyebrow_tracked(t, tr("CONTROLLER PAK"));
    pak_kind_picker(m, row, ImGui::GetContentRegionAvail().x);
    // The pak card belongs to the transfer pak; with another kind chosen the section ends at the
    // picker.
    if (!launcher_model_tpak_enabled(m, row))
        return;
    page_vertical_gap(8.0f);
    pak_body_transfer(m, t, shell.images, row);
}

// The label of a mouse binding: the profile's button, or "None".
const char *mouse_bind_label(const LauncherModel *m, int bind)
{
    const int count = m->profile ? std::min(m->profile->button_count, static_cast<int32_t>(LM_BUTTONS)) : 0;
    return bind >= 0 && bind < count ? m->profile->buttons[bind].name : "None";
}

void draw_mouse_button_row(LauncherModel *m, const LauncherTheme &t, int slot, const char *caption)
{
    // The three rows share the combo ID "##mbtn"; the slot on the ID stack tells them apart.
    ImGui::PushID(slot);
    field_label(t, caption);
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::BeginCombo("##mbtn", tr(mouse_bind_label(m, m->settings.mouse_buttons[slot])))) {
        if (ImGui::Selectable(tr("None"), m->settings.mouse_buttons[slot] < 0))
            launcher_model_set_mouse_bind(m, slot, -1);
        // Bounded by both the profile's count and LM_BUTTONS, the same limit mouse_bind_label
        // uses, so an item offered here can also be shown as the combo's label.
        const int count = m->profile ? std::min(m->profile->button_count, static_cast<int32_t>(LM_BUTTONS)) : 0;
        for (int b = 0; b < count; ++b) {
            // Keeps items distinct for ImGui even if two buttons have the same name or
            // translation.
            ImGui::PushID(b);
            if (ImGui::Selectable(tr(m->profile->buttons[b].name), m->settings.mouse_buttons[slot] == b))
                launcher_model_set_mouse_bind(m, slot, b);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}

void draw_mouse(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked(t, tr("MOUSE"));
    float sensitivity = m->settings.mouse_sensitivity;
    if (slider_row(t, "Sensitivity", "##msens", sensitivity, 0.01f, 0.5f, "%.2f"))
        launcher_model_set_mouse_sensitivity(m, sensitivity);
    // Copies taken afresh on each frame. The checkbox flips the copy and the model is told to
    // toggle, so the box shows the model's state again on the next frame.
    bool invert_x = m->settings.mouse_invert_x != 0, invert_y = m->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(tr("Invert X"), &invert_x))
        launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(tr("Invert Y"), &invert_y))
        launcher_model_toggle_mouse_invert_y(m);
    draw_mouse_button_row(m, t, 0, "Left click");
    draw_mouse_button_row(m, t, 1, "Right click");
    draw_mouse_button_row(m, t, 2, "Middle click");
}

// The strip with its ticks, the bar from the centre to the output and
// the marker at the bar's end.
void draw_gyro_meter(const LauncherTheme &t, float output, bool gyro_found)
{
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f), h = 26.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos(), z(a.x + w, a.y + h);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float rounding = t.metric[LT_METRIC_ROUNDING];
    dl->AddRectFilled(a, z, colour(t, LT_BUTTON), rounding);
    dl->AddRect(a, z, colour(t, LT_BORDER), rounding);
    const float centre = a.x + w * 0.5f, top = a.y + 7.0f, bottom = z.y - 7.0f;
    // Fractions of the strip's full width, measured from the centre. As half the width stands for
    // full output, the ticks at 0.2 and 0.4 mark 40 and 80 percent of it.
    for (const float f : {-0.4f, -0.2f, 0.2f, 0.4f})
        dl->AddLine(ImVec2(centre + w * f, top), ImVec2(centre + w * f, bottom), colour(t, LT_BORDER), 1.0f);
    dl->AddLine(ImVec2(centre, top), ImVec2(centre, bottom), colour(t, LT_DIM_TEXT), 2.0f);
    // Full output spans half the strip: at a width of 360, an output of 768 ends 90 to the right
    // of the centre and -1536 ends 180 to the left, at the edge.
    const float end = centre + w * output / kGyroFull * 0.5f;
    // For a negative output the end lies left of the centre, so min and max put the corners in
    // order. At zero the bar is left out and the marker alone stands on the centre line.
    if (output != 0.0f)
        dl->AddRectFilled(ImVec2(std::min(centre, end), a.y + 9.0f), ImVec2(std::max(centre, end), z.y - 9.0f),
                          colour(t, LT_PRIMARY), 3.0f);
    dl->AddRectFilled(ImVec2(end - 1.5f, a.y + 3.0f), ImVec2(end + 1.5f, z.y - 3.0f),
                      colour(t, gyro_found ? LT_GOOD : LT_WARNING));
    // Draw-list shapes take no room in the layout; this reserves the strip's area so the text
    // after it lands below.
    ImGui::Dummy(ImVec2(w, h));
}

void draw_motion(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    eyebrow_tracked(t, tr("MOTION"));
    float sensitivity = m->settings.motion_sensitivity;
    if (slider_row(t, "Gyro sensitivity", "##gyrosens", sensitivity, 0.25f, 4.0f, "%.2fx"))
        launcher_model_set_gyro_sensitivity(m, sensitivity);
    // Looks at row 0, as the section is shown for the first player alone. The result is null as
    // well when that player's source is not a gamepad.
    const LauncherGamepadInfo *pad = controller_view_row_pad(m, shell, 0);
    const bool gyro = pad && pad->gyro_valid;
    // Without a valid gyro the rate counts as 0, so the meter rests at the centre.
    const float rate = gyro ? pad->gyro_z : 0.0f;
    // Uses the sensitivity from the settings, not the slider's copy, so the meter reflects what
    // the model holds after the setter ran.
    const float output = controller_view_gyro_output(rate, m->settings.motion_sensitivity);
    ImGui::TextUnformatted(!pad    ? tr("No gyro controller detected")
                           : !gyro ? tr("Selected controller has no gyro sensor")
                                   : pad->name);
    draw_gyro_meter(t, output, gyro);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::TextWrapped("%s", tr("A compatible controller motion sensor is used automatically. Mouse drag remains "
                                "available as a fallback."));
    ImGui::PopStyleColor();
}

// An enabled mod feature asks for the 3D camera keys.
bool camera_feature_enabled(const LauncherModel *m)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    // The provider and its callbacks are optional; lacking any of them counts as no feature, which
    // hides the camera section.
    if (!p || !p->feature_count || !p->feature_get)
        return false;
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        // Cleared for each feature, so flags from the one before cannot carry over. The search
        // stops at the first feature that is enabled and wants camera input.
        KestalLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) && f.enabled && f.camera_input)
            return true;
    }
    return false;
}

void draw_camera(LauncherModel *m, const LauncherTheme &t)
{
    // Comes before the table, which reads the model's camera_labels further down.
    launcher_binds_refresh_camera(m);
    eyebrow_tracked(t, tr("3D CAMERA"));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::TextWrapped("%s", tr("Active while the enabled Voxel mod is running. Right-stick look is the gamepad "
                                "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        const LauncherCapture &c = m->capture;
        for (int a = 0; a < LM_CAMERA_ACTIONS; ++a) {
            // Several actions may show the same key label, and the button's label is also its ID;
            // the pushed action number keeps them apart.
            ImGui::PushID(a);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr(kActionLabels[a]));
            ImGui::TableNextColumn();
            // The capture holds one camera_key, so at most one row shows the prompt.
            const bool capturing = c.camera_active && c.camera_key == a;
            // The press merely starts the capture; the key itself is not read here. A width of
            // -FLT_MIN stretches the button to the column's right edge.
            if (controller_view_button(capturing ? tr("[ press a key... ]") : m->camera_labels[a],
                                       ImVec2(-FLT_MIN, 0.0f), t, capturing))
                launcher_model_begin_camera_capture(m, a);
            ImGui::TableNextColumn();
            ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(kPadDefaults[a]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button(tr("Reset Camera Bindings")))
        launcher_binds_reset_camera(m);
    if (m->capture.camera_active)
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void draw_zapper(LauncherModel *m, const LauncherTheme &t)
{
    ImGui::TextColored(theme_slot(t, LT_PRIMARY), "%s", tr("ZAPPER (LIGHT GUN)"));
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s",
                       tr("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Local copies for the checkboxes; the change itself is made by the model's toggles, as with
    // the mouse's invert boxes.
    bool mouse = m->zapper_mouse != 0, crosshair = m->zapper_crosshair != 0;
    if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse))
        launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &crosshair))
        launcher_model_toggle_zapper_crosshair(m);
}

} // namespace

int controller_view_row(const LauncherModel *m)
{
    // An out-of-range selection is pulled to the nearest valid row, so the rest of the view can
    // index the per-player arrays with it.
    return std::clamp(static_cast<int>(m->config_player), 0, LM_PLAYERS - 1);
}

const LauncherGamepadInfo *controller_view_row_pad(const LauncherModel *m, const LauncherShell &shell, int row)
{
    if (row < 0 || row >= LM_PLAYERS || source_of(m, row) != kSourceGamepad)
        return nullptr;
    const int id = m->gamepad_index[row];
    // One byte longer than the stored field and zeroed, so the copy is terminated even if the
    // field is filled to its last byte.
    char guid[sizeof m->settings.gamepad_guid[row] + 1] = {};
    std::memcpy(guid, m->settings.gamepad_guid[row], sizeof m->settings.gamepad_guid[row]);
    // A single pass tests the id and the GUID together, so list order decides between two matches.
    // An id of 0 means none and leaves the GUID to decide; the loop is bounded by the array's size
    // as well as by the count.
    for (int i = 0; i < shell.pad_count && i < LAUNCHER_GAMEPAD_SLOTS; ++i)
        if ((id != 0 && shell.pads[i].id == static_cast<uint32_t>(id)) || text_same_guid(guid, shell.pads[i].guid))
            return &shell.pads[i];
    return nullptr;
}

bool controller_view_pad_held(const LauncherModel *m, const LauncherShell &shell, int row)
{
    const LauncherGamepadInfo *pad = controller_view_row_pad(m, shell, row);
    return pad && !launcher_input_gamepad_at_rest(pad->id);
}

float controller_view_gyro_output(float rate, float sensitivity)
{
    // The minus reverses the direction: a positive rate moves the meter to the left. At
    // sensitivity 1.5 a rate of 2 rad/s gives -384; at 1.0 the limit is reached at 12 rad/s, at
    // 4.0 already at 3.
    return std::clamp(rate * -128.0f * sensitivity, -kGyroFull, kGyroFull);
}

bool controller_view_button(const char *label, ImVec2 size, const LauncherTheme &t, bool capturing, int text_slot)
{
    int pushed = 0;
    // Capturing takes precedence over text_slot. All three button states get the same colour, so
    // hovering or pressing does not hide that a capture is running.
    if (capturing) {
        for (const ImGuiCol c : {ImGuiCol_Button, ImGuiCol_ButtonHovered, ImGuiCol_ButtonActive})
            ImGui::PushStyleColor(c, theme_slot(t, LT_PRIMARY));
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_ON_PRIMARY));
        // Three button colours and the text colour; the count must equal the pushes, since
        // PopStyleColor below removes exactly that many.
        pushed = 4;
    } else if (text_slot >= 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, text_slot));
        pushed = 1;
    }
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(pushed);
    return pressed;
}

void draw_controller_config_view(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    const int row = controller_view_row(m);
    // Done before the source section, whose rename dialog starts from gamepad_name. The empty-name
    // test skips the call once the row has a name.
    if (system_profile_is_psx(m->profile) && has_profile_pad(m, row) && !m->gamepad_name[row][0])
        launcher_binds_hydrate_psx_pad_names(m);
    section("cfg_src", t, [&] { draw_source(m, shell, row); });
    // Rows are 0-based and the function returns a count: with 4 ports, rows 0 to 3 get the
    // section.
    if (row < launcher_model_pak_ports(m))
        section("cfg_pak", t, [&] { draw_pak(m, shell, row); });
    // The source is read again here, after draw_source with its source combo has run, rather than
    // kept from before it.
    if (m->offers.mouse && source_of(m, row) == kSourceKeyboard)
        section("cfg_mouse", t, [&] { draw_mouse(m, t); });
    if (row == 0 && m->offers.motion_sensor)
        section("cfg_motion", t, [&] { draw_motion(m, shell); });
    if (row == 0 && camera_feature_enabled(m))
        section("cfg_camera", t, [&] { draw_camera(m, t); });
    // Leaves before the light gun and shortcut sections too; a section that must show even without
    // bindings belongs above this line.
    if (m->offers.hides_bindings)
        return;
    section("cfg_binds", t, [&] { draw_binding_tables(m, shell); });
    if (m->offers.light_gun)
        section("cfg_zapper", t, [&] { draw_zapper(m, t); });
    if (shortcuts_listed(m))
        section("cfg_assist_binds", t, [&] { draw_shortcut_section(m, shell); });
}

void controller_view_forget(void)
{
    // Clearing the open flags is enough to close the dialogs, as draw_rename then returns before
    // it touches the popup. The binding tables keep their own state, hence the second call.
    s_view = ViewState{};
    bind_tables_forget();
}
