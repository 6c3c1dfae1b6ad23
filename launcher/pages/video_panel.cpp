// The display panel: its child region, the full and compact row orders and
// the rows of both.
#include "video_panel.h"

#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "settings_rows.h"
#include "shader_row.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr float kPathGap = 14.0f;

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

// The vsync modes the combo lists: all four with VRR offered, else three.
int vsync_choice_count(const LauncherModel *m)
{
    // The count cuts kVsyncChoices off at its end, so the VRR entry has to stay the last of the
    // four. Both the combo's loop and vsync_combo_w take their range from here.
    return m->offers.variable_refresh ? 4 : 3;
}

// A checkbox row that calls toggle when clicked.
void toggle_row(LauncherModel *m, const LauncherTheme &t, const char *label, const char *id, int32_t value,
                void (*toggle)(LauncherModel *), const char *tip = nullptr)
{
    // The row never writes the value itself. The model's function does, so any further work the
    // model ties to the change is not bypassed.
    if (settings_checkbox_row(label, t, id, value != 0))
        toggle(m);
    settings_tooltip(tip, true);
}

// A checkbox row writing 0 or 1 straight into the field.
void flag_row(const LauncherTheme &t, const char *label, const char *id, int32_t &field, const char *tip)
{
    if (settings_checkbox_row(label, t, id, field != 0))
        field = field ? 0 : 1;
    settings_tooltip(tip, true, true);
}

void row_window_scale(LauncherModel *m, const LauncherTheme &t)
{
    // A stored scale of 0 or below is shown as 1. The result is handed to the model on every frame
    // the row is drawn, whether or not the user picked something.
    const int scale = m->settings.window_scale < 2 ? 1 : m->settings.window_scale;
    launcher_model_set_scale(m, settings_combo_row("Window scale", t, "##window_scale", kScaleChoices, 6, scale));
}

void row_window(LauncherModel *m, const LauncherTheme &t)
{
    // The two rows exclude each other: a profile with its own window sizes cycles through them,
    // and the others get the plain scale combo.
    if (m->offers.window_sizes)
        settings_cycle_row(m, "Window size", t, nullptr, lm_cycle_fn<launcher_model_cycle_window_size>,
                           launcher_model_window_size_label);
    else
        row_window_scale(m, t);
}

void row_integer_scaling(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.integer_scaling)
        toggle_row(m, t, "Integer scaling", "##intscale", m->settings.integer_scaling,
                   launcher_model_toggle_integer_scale);
}

// A combo row over a list the model indexes, as wide as the rule gives
// over its labels (empty ones left out), previewing the current label; the
// index picked this frame, or -1.
int indexed_combo_row(const LauncherModel *m, const LauncherTheme &t, const char *label, const char *id, int count,
                      const char *(*label_at)(const LauncherModel *, int), int current, const char *preview)
{
    float widest = 0.0f;
    // All labels are measured before anything is drawn, because the right-aligned label needs the
    // control's final width.
    for (int i = 0; i < count; ++i)
        settings_measure_label(label_at(m, i), &widest);
    const float width = settings_control_width(t, label, widest, true);
    row_label_right(label, t, width);
    ImGui::SetNextItemWidth(width);
    int picked = -1;
    if (ImGui::BeginCombo(id, tr(preview))) {
        for (int i = 0; i < count; ++i) {
            const char *item = label_at(m, i);
            // The index serves as the ID, so two entries with the same text remain separate
            // choices.
            ImGui::PushID(i);
            // Empty labels are skipped but keep their index: with "A", "" and "C", choosing "C"
            // gives 2. The value returned is therefore the model's own index, not the position on
            // screen. label_at must not return null, since the first character is read here.
            if (*item && ImGui::Selectable(tr(item), i == current))
                picked = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // The pick is only reported, and the callers apply it once the combo is closed, so the list
    // cannot change while the loop walks it.
    return picked;
}

void row_renderer(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_model_renderer_offered(m))
        return;
    const int picked =
        indexed_combo_row(m, t, "Renderer", "##renderer", launcher_model_renderer_count(m),
                          launcher_model_renderer_label_at, m->settings.renderer, launcher_model_renderer_label(m));
    settings_tooltip(launcher_model_renderer_label(m), true);
    if (picked >= 0)
        launcher_model_set_renderer(m, picked);
    // Fetched after the pick is applied, so the note belongs to the renderer just chosen and not
    // to the previous one.
    const char *note = launcher_model_renderer_note(m);
    if (note && *note)
        ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr(note));
}

void row_internal_resolution(LauncherModel *m, const LauncherTheme &t)
{
    const int picked = indexed_combo_row(m, t, "Internal resolution", "##internal_resolution",
                                         launcher_model_internal_resolution_count(m),
                                         launcher_model_internal_resolution_label_at,
                                         launcher_model_internal_resolution_index(m),
                                         launcher_model_internal_resolution_label(m));
    settings_tooltip("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\n"
                     "Match display uses your monitor's full resolution.\nApplies when the game starts.\n"
                     "Auto renders at your monitor's resolution and steps down\nwhen the game would miss frames, "
                     "then back up.\nNetplay: your view only; other players are unaffected.",
                     true);
    // The index goes to the model before the note is read, so both the row and its note follow the
    // new choice without a special case.
    if (picked >= 0)
        launcher_model_set_internal_resolution(m, picked);
    const char *note = launcher_model_internal_resolution_note(m);
    if (note && *note) {
        // TextWrapped takes no colour, so the dim colour is pushed around it. The pop has to stay
        // in the same branch to keep the style stack balanced.
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
        ImGui::TextWrapped("%s", tr(note));
        ImGui::PopStyleColor();
    }
}

void row_resolution(LauncherModel *m, const LauncherTheme &t)
{
    // Internal resolution wins when both are offered, so the panel never shows two controls for
    // the rendering size.
    if (launcher_model_internal_resolution_offered(m)) {
        row_internal_resolution(m, t);
    } else if (m->offers.supersampling) {
        settings_cycle_row(m, "Supersampling", t, "supersampling", lm_cycle_fn<launcher_model_cycle_supersampling>,
                           launcher_model_supersampling_label);
        settings_tooltip("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
                         "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests.",
                         true);
    }
}

void row_screen_layout(LauncherModel *m, const LauncherTheme &t)
{
    if (m->display_layouts.count > 0)
        settings_cycle_row(m, "Screen layout", t, "screen_layout", launcher_model_cycle_display_layout,
                           launcher_model_display_layout_label);
}

// Scaling filter, else texture filtering, else linear filtering.
void row_filter(LauncherModel *m, const LauncherTheme &t, bool texture_filter)
{
    // At most one filter row appears, and the first match wins: a profile offering both sharp
    // scaling and a texture filter shows only "Scaling filter". hide_linear_filtering matters only
    // when neither of the others was drawn.
    if (m->offers.sharp_scaling)
        settings_cycle_row(m, "Scaling filter", t, nullptr, launcher_model_cycle_scaling_filter,
                           launcher_model_scaling_filter_label);
    else if (texture_filter && m->offers.texture_filter)
        settings_cycle_row(m, "Texture filtering", t, nullptr, lm_cycle_fn<launcher_model_toggle_texture_filter>,
                           launcher_model_texture_filter_label);
    else if (!m->offers.hide_linear_filtering)
        toggle_row(m, t, "Linear filtering", "##filter", m->settings.linear_filtering, launcher_model_toggle_filter);
}

void row_frame_blend(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.frame_blend)
        toggle_row(m, t, "Frame blending", "##frame_blend", m->settings.frame_blend, launcher_model_toggle_frame_blend,
                   "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
                   "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting.");
}

void row_affine(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.affine_smoothing)
        toggle_row(m, t, "Affine background smoothing", "##affine_filter", m->settings.affine_smoothing,
                   launcher_model_toggle_affine_filter);
}

void row_antialiasing(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.anti_aliasing)
        settings_cycle_row(m, "Antialiasing", t, "antialiasing", launcher_model_cycle_aa, launcher_model_aa_label);
}

// While antialiasing is offered and off, video is shown with hard pixels:
// the button reads "Nearest" and cannot be pressed.
void row_fmv_filter(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.fmv_filter)
        return;
    // Without an antialiasing offer the setting is ignored, so a stored 0 does not lock the row of
    // a profile that has no such choice.
    const bool hard = m->offers.anti_aliasing && m->settings.anti_aliasing == 0;
    const float width =
        settings_cycle_width(m, t, "FMV filtering", launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label);
    row_label_right("FMV filtering", t, width);
    ImGui::BeginDisabled(hard);
    // "Nearest" replaces the label only on the button. The stored filter is not touched and shows
    // again once antialiasing is turned on.
    const bool pressed =
        settings_cycle_button("fmv_filter", hard ? "Nearest" : launcher_model_fmv_filter_label(m), width);
    ImGui::EndDisabled();
    if (hard)
        settings_tooltip("Antialiasing is off, so video is presented with hard pixels.", false, true);
    if (pressed && !hard)
        launcher_model_cycle_fmv_filter(m);
}

void row_screen_model(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.screen_model)
        settings_cycle_row(m, "Screen model", t, nullptr, lm_cycle_fn<launcher_model_cycle_screen_kind>,
                           launcher_model_screen_kind_label);
}

void row_scanlines(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.scanlines)
        return;
    // Lowers the text to the baseline of the framed checkbox that follows on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr("Scanlines"));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
    // ImGui needs a bool to write to, while the setting is an integer. The local value is dropped
    // after the click and the model does the actual switch.
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on))
        launcher_model_toggle_scanlines(m);
    settings_tooltip("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
                     "pitch; cleanest when the\nwindow is at least twice the console's line count tall.",
                     true);
    // Reads the setting again instead of the local bool, so the slider follows the state the model
    // is in after the toggle.
    if (!m->settings.scanlines)
        return;
    row_label_right("Scanline strength", t, kSettingsMinControl);
    ImGui::PushID("scanline_strength");
    ImGui::SetNextItemWidth(kSettingsMinControl);
    int strength = launcher_model_scanline_strength_pct(m);
    // Dragging covers 1 to 100 percent and leaves out 0, because turning scanlines off belongs to
    // the checkbox. The model is called only when the value changes.
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, strength);
    ImGui::PopID();
}

// Hidden while the first renderer is selected.
void row_interpolation(LauncherModel *m, const LauncherTheme &t)
{
    // Renderer 0 hides the row but does not clear frame_interpolation, so the choice is still
    // there when another renderer is picked.
    if (!m->offers.interpolation || m->settings.renderer == 0)
        return;
    toggle_row(m, t, "Frame interpolation", "##fi", m->settings.frame_interpolation,
               lm_cycle_fn<launcher_model_toggle_frame_interp>);
    // Tested after the toggle row, so the target row depends on the state the click left behind.
    // It needs no test of the offer, which was checked above.
    if (m->settings.frame_interpolation)
        settings_cycle_row(m, "Presentation target", t, nullptr, lm_cycle_fn<launcher_model_cycle_interp_fps>,
                           launcher_model_interp_fps_label);
}

void row_vsync_combo(LauncherModel *m, const LauncherTheme &t)
{
    // The order of the two tests matters: draw_vsync_overridden_row draws as well as answers. An
    // unoffered setting must stop before it, and a true result means that the VSync row is already
    // on screen.
    if (!m->offers.vsync || draw_vsync_overridden_row(m, t))
        return;
    const float width = vsync_combo_w(m, t);
    row_label_right("VSync", t, width);
    ImGui::SetNextItemWidth(width);
    // 0 stands for no pick in this frame, so none of the values in kVsyncChoices may be 0: such a
    // choice would be dropped below.
    int picked = 0;
    if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
        for (int i = 0; i < vsync_choice_count(m); ++i)
            if (ImGui::Selectable(tr(kVsyncChoices[i].label), kVsyncChoices[i].value == m->settings.vsync))
                picked = kVsyncChoices[i].value;
        ImGui::EndCombo();
    }
    settings_tooltip("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the "
                     "panel \u2014 no tearing.\nOff: swap immediately \u2014 lowest display latency, may tear.\n"
                     "Adaptive: vsync while the game keeps up, immediate when it drops below the refresh rate.\n\n"
                     "The runtime still paces frames to the console's own rate either way, so Off does not run the "
                     "game fast.",
                     true);
    if (picked)
        launcher_model_set_vsync(m, picked);
}

void row_vsync_checkbox(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.vsync || draw_vsync_overridden_row(m, t))
        return;
    // 2 is the one value shown unticked. The checkbox has only two states, so modes such as 1 and
    // 3 both look the same here; the combo of the full order tells them apart.
    toggle_row(m, t, "VSync", "##vsync", m->settings.vsync != 2, launcher_model_toggle_vsync,
               "On: the swap waits for the panel \u2014 no tearing.\nOff: swap immediately \u2014 lowest display "
               "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off "
               "does not run the game fast.");
}

void row_skip_fmv(LauncherModel *m, const LauncherTheme &t)
{
    if (m->offers.skip_fmv)
        toggle_row(m, t, "Skip FMVs", "##skipfmv", m->settings.skip_fmv, lm_cycle_fn<launcher_model_toggle_skip_fmv>);
}

// The buffer and interval stay visible, disabled, while rewind is off.
void row_rewind(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.rewind)
        return;
    toggle_row(m, t, "Rewind", "##rewind_enabled", m->settings.rewind_enabled, launcher_model_toggle_rewind_enabled,
               "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the "
               "stored history.");
    // Read after the checkbox, so the rows below follow a click at once. The matching EndDisabled
    // runs in both cases, because BeginDisabled adds a level even when it is passed false.
    ImGui::BeginDisabled(!m->settings.rewind_enabled);
    settings_cycle_row(m, "Rewind buffer", t, nullptr, launcher_model_cycle_rewind_depth,
                       launcher_model_rewind_depth_label);
    settings_tooltip("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
                     "memory.\nTakes effect on the next launch.",
                     true);
    settings_cycle_row(m, "Rewind interval", t, nullptr, launcher_model_cycle_rewind_interval,
                       launcher_model_rewind_interval_label);
    settings_tooltip("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\nSmaller intervals give finer "
                     "control when choosing a moment.\nTakes effect on the next launch.",
                     true);
    ImGui::EndDisabled();
}

void row_run_ahead(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.run_ahead)
        return;
    // The combo gives back the depth to keep, picked or unchanged, and the model is set with it on
    // every frame the row is drawn.
    launcher_model_set_run_ahead(
        m, settings_combo_row("Run-ahead", t, "##run_ahead", kRunAheadChoices, 5, m->settings.run_ahead));
    settings_tooltip("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each "
                     "frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns "
                     "it off during netplay,\nwhere a peer's input cannot be predicted.",
                     true);
}

// The checkbox with its own label, then the folder path in the dim colour.
void hd_checkbox(LauncherModel *m, const char *label)
{
    bool on = m->settings.hd_pack != 0;
    if (ImGui::Checkbox(tr(label), &on))
        launcher_model_toggle_hdpack(m);
    // Leaves the cursor on the checkbox's line, so the caller must draw the folder as its very
    // next item.
    ImGui::SameLine(0.0f, kPathGap);
}

void row_hd_textures(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.hd_pack)
        return;
    hd_checkbox(m, "HD textures");
    const char *folder = m->settings.hd_pack_folder;
    // The tail is copied into a string that lives to the end of the function, because elide_left
    // works on its characters below.
    const std::string tail = folder[0] ? hd_folder_tail(folder) : tr("(none selected)");
    char shown[LM_PATH];
    // The room is measured after the checkbox and its gap, so the path gets only what is left of
    // the line.
    elide_left(tail.c_str(), ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", shown);
    // The row shows only the last folder, perhaps shortened, so hovering gives the whole path.
    // With no folder set there is nothing to add.
    if (folder[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", folder);
}

void row_hd_texture_pack(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.hd_pack)
        return;
    hd_checkbox(m, "HD texture pack");
    // This version of the row can also choose the folder, while row_hd_textures of the full order
    // only displays it.
    settings_folder_browse(m, t, m->settings.hd_pack_folder, "(not set)", "Select HD pack folder (contains hires.txt)",
                           launcher_model_set_hdpack_dir);
}

// Whether the profile offers any of the rows the compact order lacks.
bool full_layout(const LauncherModel *m)
{
    const LauncherOffers &o = m->offers;
    // One offer is enough: a profile with rewind alone gets the whole full order. A new row that
    // only draw_full_layout draws needs its offer in this list, or a profile offering nothing else
    // from it gets the compact order without that row.
    return o.window_sizes || launcher_model_renderer_offered(m) || o.supersampling || o.anti_aliasing ||
           o.texture_filter || o.screen_model || o.scanlines || o.fmv_filter || o.interpolation || o.skip_fmv ||
           o.rewind;
}

void draw_full_layout(LauncherModel *m, const LauncherTheme &t)
{
    // The calls give the order on screen. The optional rows test their own offer and draw nothing
    // without it, so no conditions are needed here. The renderer row comes before the
    // interpolation row, which reads the chosen renderer.
    row_window(m, t);
    row_integer_scaling(m, t);
    row_renderer(m, t);
    draw_render_pipeline_controls(m, t);
    row_resolution(m, t);
    row_fullscreen(m, t);
    row_screen_layout(m, t);
    draw_aspect_row(m, t);
    row_filter(m, t, true);
    row_frame_blend(m, t);
    row_antialiasing(m, t);
    row_fmv_filter(m, t);
    row_affine(m, t);
    draw_shader_row(m, t);
    row_screen_model(m, t);
    row_scanlines(m, t);
    row_interpolation(m, t);
    row_vsync_combo(m, t);
    row_skip_fmv(m, t);
    row_rewind(m, t);
    row_run_ahead(m, t);
    row_hd_textures(m, t);
}

void draw_compact_layout(LauncherModel *m, const LauncherTheme &t)
{
    // The scale combo is called directly, since a profile that offers window sizes never reaches
    // this order. VSync is a checkbox here and the HD row has the folder browser; the filter row
    // is told to leave texture filtering out.
    row_window_scale(m, t);
    draw_render_pipeline_controls(m, t);
    row_fullscreen(m, t);
    row_screen_layout(m, t);
    draw_aspect_row(m, t);
    row_integer_scaling(m, t);
    row_filter(m, t, false);
    row_affine(m, t);
    row_frame_blend(m, t);
    row_run_ahead(m, t);
    row_vsync_checkbox(m, t);
    draw_shader_row(m, t);
    row_hd_texture_pack(m, t);
}

} // namespace

std::string hd_folder_tail(const char *path)
{
    // A null path is treated as an empty one, and the result is a copy that does not depend on the
    // caller's buffer.
    const std::string p = path ? path : "";
    if (p.size() < 2)
        return p;
    // The search starts before the last character, so a closing separator is not taken for the one
    // in front of the name: "/packs/hires/" gives "hires/", not an empty string. The length test
    // above is needed because size() - 2 would wrap around on shorter paths.
    const size_t sep = p.find_last_of("/\\", p.size() - 2);
    return sep == std::string::npos ? p : p.substr(sep + 1);
}

float vsync_combo_w(const LauncherModel *m, const LauncherTheme &t)
{
    // Shared by the live combo and the overridden row, so the control keeps its width when a mod
    // takes VSync over. The width is measured over the choices this profile lists, not over all
    // four.
    return settings_choices_width(t, "VSync", kVsyncChoices, vsync_choice_count(m), true);
}

void row_fullscreen(LauncherModel *m, const LauncherTheme &t)
{
    static const SettingsChoice kModes[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
    const float width = settings_choices_width(t, "Fullscreen", kModes, 3, true);
    row_label_right("Fullscreen", t, width);
    ImGui::SetNextItemWidth(width);
    // EndCombo may be called only for an open combo. Nothing has been pushed at this point, so
    // returning leaves no stack unbalanced.
    if (!ImGui::BeginCombo("##fullscreen", tr(launcher_model_fullscreen_label(m))))
        return;
    for (const SettingsChoice &c : kModes)
        if (ImGui::Selectable(tr(c.label), c.value == m->settings.fullscreen))
            launcher_model_set_fullscreen(m, c.value);
    ImGui::EndCombo();
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme &t)
{
    // Either source of ratios is enough, the list or the mask. With neither there is nothing to
    // cycle through and the row is left out.
    if (m->aspects.count <= 0 && m->aspect_mask == 0)
        return;
    const char *label = m->aspect_row_label && *m->aspect_row_label ? m->aspect_row_label : "Aspect ratio";
    const bool experimental = m->offers.aspect_experimental != 0;
    // The 8 is the space placed before the tag further down. A tag text of 90 reserves 98, so
    // button and tag together end at the right edge; the two numbers must change together.
    const float tag = experimental ? ImGui::CalcTextSize(tr("EXPERIMENTAL")).x + 8.0f : 0.0f;
    const float button =
        settings_cycle_width(m, t, label, launcher_model_cycle_aspect, launcher_model_aspect_label);
    row_label_right(label, t, button + tag);
    // The button's label is the current ratio, so its ID would be that text alone. The scope keeps
    // it apart from other buttons that might read the same.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(button, kSettingsCycleHeight)))
        launcher_model_cycle_aspect(m);
    ImGui::PopID();
    if (experimental) {
        ImGui::SameLine(0.0f, 8.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", tr("EXPERIMENTAL"));
    }
    settings_tooltip(m->aspect_tooltip, true);
}

bool draw_vsync_overridden_row(LauncherModel *m, const LauncherTheme &t)
{
    // Null means that nothing overrides VSync: the function draws nothing and the caller goes on
    // with its own row.
    const char *feature = launcher_model_vsync_forced_off_by(m);
    if (!feature)
        return false;
    const float width = vsync_combo_w(m, t);
    row_label_right("VSync", t, width);
    ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(width);
    // The combo is only a picture of the forced state: it is disabled, lists no entries and does
    // not touch settings.vsync, so the user's own choice is kept. EndCombo is still paired with a
    // true result, as ImGui requires.
    if (ImGui::BeginCombo("##vsync_overridden", tr("Off")))
        ImGui::EndCombo();
    ImGui::EndDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::TextWrapped("%s %s", tr("Off while this mod is on:"), feature);
    ImGui::PopStyleColor();
    return true;
}

void draw_render_pipeline_controls(LauncherModel *m, const LauncherTheme &t)
{
    if (!launcher_model_render_pipeline_offered(m))
        return;
    KestalLauncherCSettings &s = m->settings;
    // The field is written directly, with no call into the model, so a click takes any nonzero
    // value to 0 and 0 to 1.
    if (settings_checkbox_row("Render thread", t, "##render_thread", s.render_thread != 0))
        s.render_thread = s.render_thread ? 0 : 1;
    settings_tooltip("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
                     "stutter or glitches. Applies at next launch.",
                     true);
    // Asked after the checkbox above, so both rows below follow a change to the render thread in
    // the same frame. Disabling them leaves their stored values alone, and they return as they
    // were.
    ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
    flag_row(t, "Present thread", "##present_thread", s.present_thread,
             "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
             "Render thread. Applies at next launch.");
    if (!m->offers.hide_smooth_motion)
        flag_row(t, "Smooth motion", "##frame_generation", s.frame_generation,
                 "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to "
                 "one frame of delay. Needs Render thread. Applies at next launch.");
    ImGui::EndDisabled();
}

void draw_display_controls(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    eyebrow_tracked(t, tr("DISPLAY"));
    // The order is chosen anew on every frame from the profile's offers alone. The user's settings
    // cannot switch the panel from one order to the other.
    if (full_layout(m))
        draw_full_layout(m, t);
    else
        draw_compact_layout(m, t);
}

void panel_video_draw(LauncherModel *m, LauncherShell &shell)
{
    // Two columns are asked for only when the global flag is set and settings_video_compact
    // accepts this model. The rows are not drawn here: draw_display_controls is handed over as the
    // function that fills the column.
    draw_settings_column_panel("disp", g_settings_two_col && settings_video_compact(m), m, shell, draw_display_controls);
}
