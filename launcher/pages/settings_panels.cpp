// The input, solar, hotkeys and identity panels.
#include "settings_panels.h"

#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "settings_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Draws the bordered Settings cards for input, the solar sensor, hotkeys and the online name with
// ImGui, anew each frame from the LauncherModel. A card opens a fitted child, draws its eyebrow
// and rows and closes the child again, so those calls must stay paired. Changes to options, solar
// values and hotkeys go through launcher_model functions, while the player name is edited in place
// in the settings. The state kept here between frames is the solar text edit. The hotkey mask is
// worked out once per draw and handed to the width and conflict helpers, so they agree on which
// hotkeys count.
constexpr uint32_t kNoProfileHotkeys = 0x7FF;
// Bits 11, 12 and 13, directly above the eleven bits 0 to 10 of kNoProfileHotkeys.
constexpr uint32_t kSolarHotkeys = 0x3800;
constexpr int kOpenLauncherHotkey = 16;
constexpr float kHotkeyColumn = 280.0f, kHotkeyButton = 130.0f;
constexpr float kSolarButton = 96.0f, kEditButton = 78.0f, kSolarButtonHeight = 28.0f, kSolarSlider = 200.0f;

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// A row label: translated, dim, then the label gap.
void row_label(const char *label, const LauncherTheme &t)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(label));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
}

// Moves the cursor on the line so that width pixels end at the right edge.
void to_right_edge(float width)
{
    // With 500 pixels left and a width of 96 the cursor moves 404 to the right. When the control
    // does not fit, the cursor stays, so the control never slides back over its label.
    const float room = ImGui::GetContentRegionAvail().x;
    if (room > width)
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + room - width);
}

// ---- Input ----

struct InputOption {
    const char *label;
    bool (*available)(const LauncherModel *);
    bool (*enabled)(const LauncherModel *);
    void (*toggle)(LauncherModel *);
    const char *tip;
};

// The table's order is the order on screen. A null tip is allowed, because settings_tooltip
// returns at once for it.
const InputOption kInputOptions[] = {
    {"Multitap", launcher_model_multitap_available, launcher_model_multitap_enabled, launcher_model_toggle_multitap,
     "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. Netplay "
     "lobbies with 3 or more players always use multitap."},
    {"Multitap analog (hack)", launcher_model_multitap_analog_available, launcher_model_multitap_analog_enabled,
     launcher_model_toggle_multitap_analog,
     "Allow DualShock sticks on multitap tap seats (not faithful \u2014 many titles expect digital taps). Saved to "
     "game.toml / settings. Netplay hosts can enforce this for the lobby."},
    {"Virtual Stylus", launcher_model_virtual_stylus_available, launcher_model_virtual_stylus_enabled,
     launcher_model_toggle_virtual_stylus, nullptr},
};

// ---- Solar ----

// The postal code's and the country's edits, each until Save, Enter or
// Cancel.
struct SolarEditState {
    bool zip_editing = false;
    char zip_buf[16] = {};
    bool cc_editing = false;
    char cc_buf[8] = {};
};
// ImGui keeps no edit mode for the rows, so it has to outlive the frame here; both text rows write
// into it through SolarText.
SolarEditState s_solar;

// One text setting: its edit field with Save and Cancel while editing,
// else the stored text and Edit.
struct SolarText {
    const char *label, *input_id, *save, *cancel, *edit;
    float min_width;
    // A reference into s_solar: the SolarText itself is a temporary built each frame, so a plain
    // bool would lose the change of mode.
    bool &editing;
    char *buf;
    size_t size;
    const char *stored, *unset;
    void (*apply)(LauncherModel *, const char *);
};

void solar_text_row(LauncherModel *m, const LauncherTheme &t, const SolarText &r)
{
    const float gap = t.metric[LT_METRIC_GAP];
    row_label(r.label, t);
    if (r.editing) {
        // 156 is the two 78 wide buttons, and the two gaps stand before them. With 400 pixels left
        // and a gap of 8 the field gets 228; with 200 left it would get 28, so min_width takes
        // over.
        ImGui::SetNextItemWidth(std::max(r.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * gap));
        // With this flag the result is true on Enter and not on each keystroke. The typed text
        // still reaches the buffer, which is what lets the Save button apply it.
        const bool enter = ImGui::InputText(r.input_id, r.buf, r.size, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::SameLine(0.0f, gap);
        const bool save = ImGui::Button(tr(r.save), ImVec2(kEditButton, kSolarButtonHeight));
        ImGui::SameLine(0.0f, gap);
        const bool cancel = ImGui::Button(tr(r.cancel), ImVec2(kEditButton, kSolarButtonHeight));
        if (enter || save)
            r.apply(m, r.buf);
        // Cancel only leaves edit mode: the stored text was never touched, and the abandoned
        // buffer is overwritten at the next Edit.
        if (enter || save || cancel)
            r.editing = false;
        return;
    }
    if (r.stored[0])
        ImGui::TextColored(theme_slot(t, LT_TEXT), "%s", r.stored);
    else
        ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(r.unset));
    ImGui::SameLine();
    to_right_edge(kEditButton);
    if (ImGui::Button(tr(r.edit), ImVec2(kEditButton, kSolarButtonHeight))) {
        // Each edit starts from the stored text. snprintf cuts it to the buffer and always ends
        // it, so a postal code keeps at most 15 bytes and a country 7.
        std::snprintf(r.buf, r.size, "%s", r.stored);
        r.editing = true;
    }
}

void solar_source_row(LauncherModel *m, const LauncherTheme &t)
{
    const float gap = t.metric[LT_METRIC_GAP];
    row_label("Light source", t);
    to_right_edge(2.0f * kSolarButton + gap);
    // Any source value other than 1 is shown as Live.
    const bool fixed = m->settings.solar_source == 1;
    char live[64], hold[64];
    // ImGui takes the ID from the part starting at ###, so the button stays the same item when the
    // check mark or the language changes its face.
    std::snprintf(live, sizeof live, "%s%s###live", tr("Live"), fixed ? "" : " \u2713");
    std::snprintf(hold, sizeof hold, "%s%s###fixed", tr("Fixed"), fixed ? " \u2713" : "");
    if (ImGui::Button(live, ImVec2(kSolarButton, kSolarButtonHeight)))
        launcher_model_set_solar_source(m, 0);
    // Must follow its button directly, since the tooltip asks whether the last item is hovered.
    settings_tooltip("Read the current sunlight where you are.", false);
    ImGui::SameLine(0.0f, gap);
    if (ImGui::Button(hold, ImVec2(kSolarButton, kSolarButtonHeight)))
        launcher_model_set_solar_source(m, 1);
    settings_tooltip("Hold a chosen level. Makes no network request.", false);
}

// A slider 200 wide at the right edge; true when it moved.
bool solar_slider(const LauncherTheme &t, const char *label, const char *id, int *value, int low, int high,
                  const char *format)
{
    row_label(label, t);
    to_right_edge(kSolarSlider);
    ImGui::SetNextItemWidth(kSolarSlider);
    return ImGui::SliderInt(id, value, low, high, format);
}

void solar_live_rows(LauncherModel *m, const LauncherTheme &t)
{
    const KestalLauncherCSettings &s = m->settings;
    page_vertical_gap(4.0f);
    solar_text_row(m, t, {"Postal code", "##solarzip", "Save", "Cancel", "Edit", 80.0f, s_solar.zip_editing,
                          s_solar.zip_buf, sizeof s_solar.zip_buf, s.solar_postal_code,
                          "(not set \u2014 sensor stays dark)", launcher_model_set_solar_zip});
    page_vertical_gap(4.0f);
    // The ##cc endings are not drawn but count in the ID. They keep this row's buttons apart from
    // the postal code's when both are in the same mode, provided a translation keeps the ending.
    solar_text_row(m, t, {"Country", "##solarcc", "Save##cc", "Cancel##cc", "Edit##cc", 60.0f, s_solar.cc_editing,
                          s_solar.cc_buf, sizeof s_solar.cc_buf, s.solar_country, "us", launcher_model_set_solar_country});
    page_vertical_gap(4.0f);
    // A stored value of 0 or less means unset and shows as 900. It is a local copy, so the default
    // is not written back unless the slider moves.
    int full_sun = s.solar_full_sun <= 0 ? 900 : s.solar_full_sun;
    if (solar_slider(t, "Full sun", "##solarfullsun", &full_sun, 300, 1200, "%d W/m\u00B2"))
        launcher_model_set_solar_full_sun(m, full_sun);
    settings_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.", false);
}

// ---- Hotkeys ----

void hotkey_button(LauncherModel *m, const LauncherTheme &t, uint32_t visible, int i)
{
    char face[96];
    const bool capturing = m->capture.hotkey_active && m->capture.hotkey == i;
    const char *key = m->hotkey_labels[i];
    // While this hotkey waits for a key its old binding is not checked, so the warning colour and
    // tooltip stay away during capture.
    const int other = capturing ? -1 : hotkey_conflict(m, visible, i);
    // The capture prompt wins over the key text, and an empty key reads as unbound. The ID is the
    // same for each hotkey, so the caller must push the index first.
    std::snprintf(face, sizeof face, "%s###hk", capturing ? tr("[ press... ]") : key[0] ? key : tr("(unbound)"));
    if (capturing)
        ImGui::PushStyleColor(ImGuiCol_Button, theme_slot(t, LT_PRIMARY));
    if (other >= 0)
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_WARNING));
    if (ImGui::Button(face, ImVec2(kHotkeyButton, 0.0f)))
        launcher_model_begin_hk_capture(m, i);
    // The count repeats the two conditions above, giving 0 or 1 here; a push without its pop would
    // tint what is drawn next. Popping does not change the last item, so the hover test below
    // still means the button.
    ImGui::PopStyleColor((capturing ? 1 : 0) + (other >= 0 ? 1 : 0));
    if (other >= 0 && ImGui::IsItemHovered())
        ImGui::SetTooltip(tr("Also assigned to %s"), tr(launcher_hotkey_name(other)));
}

float widest_hotkey_name(uint32_t visible)
{
    float widest = 0.0f;
    // Hidden hotkeys are left out, so a long name that is not shown does not widen the name
    // column.
    for (int i = 0; i < LM_HOTKEYS; ++i)
        if (visible & (1u << i))
            widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
    return widest;
}

} // namespace

void panel_input_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    begin_fitted_child("input", 0.0f, true);
    eyebrow_tracked(*t, tr("INPUT"));
    // Set by the first option drawn, so a gap comes only between options, even when the first ones
    // in the table are unavailable.
    bool drawn = false;
    for (const InputOption &o : kInputOptions) {
        if (!o.available(m))
            continue;
        if (drawn)
            page_vertical_gap(t->metric[LT_METRIC_GAP]);
        bool on = o.enabled(m);
        // The model offers a toggle and not a setter, so it is called only when the box differs
        // from the model. If the option is off, a click makes on true, the two differ and one
        // toggle follows.
        if (ImGui::Checkbox(o.label, &on) && on != o.enabled(m))
            o.toggle(m);
        settings_tooltip(o.tip, true, false, 320.0f);
        drawn = true;
    }
    end_fitted_child();
}

void draw_solar_controls(LauncherModel *m, const LauncherTheme &t)
{
    solar_source_row(m, t);
    // A fixed level needs no place or full-sun value, so those rows are left out and only the 0 to
    // 8 slider is drawn.
    if (m->settings.solar_source == 1) {
        page_vertical_gap(4.0f);
        int step = m->settings.solar_manual_step;
        if (solar_slider(t, "Level", "##solarlevel", &step, 0, 8, "%d / 8"))
            launcher_model_set_solar_manual_step(m, step);
        return;
    }
    solar_live_rows(m, t);
}

void solar_panel_forget(void)
{
    // Drops unsaved text as well as both edit modes, so the rows start again from the stored
    // values.
    s_solar = SolarEditState{};
}

void panel_solar_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    begin_fitted_child("solar", 0.0f, true);
    eyebrow_tracked(*t, tr("SOLAR SENSOR"));
    draw_solar_controls(m, *t);
    end_fitted_child();
}

uint32_t hotkeys_visible_mask(const LauncherModel *m)
{
    // Without a profile, the solar sensor gives 0x7FF | 0x3800 = 0x3FFF, and the launcher hotkey's
    // bit 16 makes it 0x13FFF. The offers only add bits; they never hide what a profile shows.
    uint32_t mask = m->profile ? m->profile->hotkey_mask : kNoProfileHotkeys;
    if (m->offers.solar_sensor)
        mask |= kSolarHotkeys;
    if (m->offers.reopen_hotkey)
        mask |= 1u << kOpenLauncherHotkey;
    return mask;
}

int hotkey_conflict(const LauncherModel *m, uint32_t visible, int index)
{
    const char *key = m->hotkey_labels[index];
    // Both spellings of unbound must stop here, or two hotkeys without a key would be reported as
    // sharing one.
    if (!key[0] || std::strcmp(key, "(unbound)") == 0)
        return -1;
    // The lowest index wins. If visible hotkeys 2, 5 and 7 all hold the same key, 2 reports 5,
    // while 5 and 7 both report 2. A clash with a hidden hotkey is not reported.
    for (int j = 0; j < LM_HOTKEYS; ++j)
        if (j != index && (visible & (1u << j)) && std::strcmp(m->hotkey_labels[j], key) == 0)
            return j;
    return -1;
}

int hotkey_columns(float width)
{
    // 250 pixels give 0, raised to the one column a table needs; 600 give 2; 1200 give 4, held to
    // 3.
    return std::clamp(static_cast<int>(width / kHotkeyColumn), 1, 3);
}

void panel_hotkeys_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    begin_fitted_child("hotkeys", 0.0f, true);
    eyebrow_tracked(*t, tr("HOTKEYS"));
    const uint32_t visible = hotkeys_visible_mask(m);
    const float name_width = widest_hotkey_name(visible);
    // EndTable may be called only when BeginTable returned true, so it stays inside this block.
    if (ImGui::BeginTable("hk", hotkey_columns(ImGui::GetContentRegionAvail().x))) {
        for (int i = 0; i < LM_HOTKEYS; ++i) {
            if (!(visible & (1u << i)))
                continue;
            ImGui::TableNextColumn();
            // Gives each hotkey its own ID scope, without which the buttons would all share the ID
            // ###hk.
            ImGui::PushID(i);
            const float start = ImGui::GetCursorPosX();
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(theme_slot(*t, LT_DIM_TEXT), "%s", tr(launcher_hotkey_name(i)));
            ImGui::SameLine(start + name_width + 16.0f);
            hotkey_button(m, *t, visible, i);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    end_fitted_child();
}

void panel_identity_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    begin_fitted_child("identity", 0.0f, true);
    eyebrow_tracked(*t, tr("ONLINE"));
    ImGui::TextUnformatted(tr("Player name"));
    ImGui::SetNextItemWidth(-1.0f);
    // Edits the settings' own array with no Save step. The size passed limits the text to one byte
    // less than the array, for the ending zero.
    ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    settings_tooltip("The name other players see online (the console nickname). Leave empty for the default.", false);
    // A null or empty note adds neither the text nor the gap before it.
    if (m->identity_note && *m->identity_note) {
        page_vertical_gap(4.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(*t, LT_DIM_TEXT));
        ImGui::TextWrapped("%s", tr(m->identity_note));
        ImGui::PopStyleColor();
    }
    end_fitted_child();
}
