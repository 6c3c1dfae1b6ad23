// The system panel: the BIOS of a console with a named retail BIOS, or the
// built-in BIOS's form with "Use OpenBIOS" and the FMV optimisation job.
// Every choice goes through launcher_model_request_bios_path, which checks
// the file and raises the confirmation or the error itself.
#include "settings_panels.h"

#include "launcher_pick.h"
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

// Draws the panel where the player picks a BIOS file, in one of two forms chosen by whether the
// model names a required BIOS. Both forms start with bios_row, which shows the current path and a
// button, and both undo a choice by requesting an empty path. The PlayStation's built-in form can
// add a button that starts the FMV job. The panel holds no choice of its own: each frame shows
// what the model's settings and flags say.
constexpr float kButtonHeight = 34.0f, kSelectWidth = 120.0f, kBrowseWidth = 96.0f;

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

float item_gap(const LauncherTheme &t)
{
    return t.metric[LT_METRIC_GAP];
}

// Both the profile and its id may be null, which counts as not this console.
bool is_gba(const LauncherModel *m)
{
    return m->profile && m->profile->id && std::strcmp(m->profile->id, "gba") == 0;
}

// "BIOS", the chosen file or the unset text cut to leave the button's room,
// then the button at the right edge; true when it was pressed.
bool bios_row(const LauncherModel *m, const LauncherTheme &t, const char *unset, const char *button, float width)
{
    const char *path = m->settings.bios_path;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr("BIOS"));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
    char shown[192];
    // With 500 left on the line, a 120 wide button and a gap of 10, the text gets 370. It never
    // gets less than 50, and the buffer limits it to 191 bytes.
    elide_left(path[0] ? path : tr(unset), std::max(50.0f, ImGui::GetContentRegionAvail().x - width - item_gap(t)),
               shown, sizeof shown);
    ImGui::TextColored(theme_slot(t, path[0] ? LT_TEXT : LT_DIM_TEXT), "%s", shown);
    ImGui::SameLine(0.0f, 0.0f);
    // The cursor stands right after the text, and moving it by the remaining width less the
    // button's makes the button end at the right edge: with 400 left and a 120 wide button it
    // moves 280. Long text still keeps one gap.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(item_gap(t), ImGui::GetContentRegionAvail().x - width));
    return ImGui::Button(tr(button), ImVec2(width, kButtonHeight));
}

// A button of the panel's height; true when pressed.
bool clear_button(const char *tip)
{
    // Kept in a variable because the tooltip belongs to the last item and has to be set before
    // returning.
    const bool pressed = ImGui::Button(tr("Clear"), ImVec2(0.0f, kButtonHeight));
    settings_tooltip(tip, false);
    return pressed;
}

void named_bios_form(LauncherModel *m, const LauncherTheme &t, const char *name)
{
    const int state = m->bios_ok ? 1 : 0;
    if (bios_row(m, t, state ? "Found automatically" : "Not selected", "Select BIOS...", kSelectWidth))
        request_bios_picker(m, named_bios_picker_title(name), false);
    char status[320];
    // A message from the model replaces the plain "OK" or "required" line, but the colour below
    // still follows the flags.
    if (m->bios_message[0])
        std::snprintf(status, sizeof status, "%s", m->bios_message);
    else
        std::snprintf(status, sizeof status, "%s %s", name, tr(state == 1 ? "OK" : "required"));
    // A BIOS that is accepted but still needs preparing stays in the warning colour.
    const int colour = state == 1 && !m->bios_needs_prepare ? LT_GOOD : LT_WARNING;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, colour));
    ImGui::TextWrapped("%s", status);
    ImGui::PopStyleColor();
    // A BIOS found automatically leaves the path empty, and then there is no choice to forget.
    if (!m->settings.bios_path[0])
        return;
    char tip[256];
    // The translated text is the format here, so every translation must keep exactly one %s.
    std::snprintf(tip, sizeof tip, tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
                  name);
    if (clear_button(tip))
        launcher_model_request_bios_path(m, "");
}

// Null means the job can start. A running job is reported before a missing disc, and a size of
// "--" counts as no disc. The texts are returned untranslated because settings_tooltip translates
// them.
const char *fmv_disabled_reason(const LauncherModel *m)
{
    if (launcher_model_job_running(m))
        return "A build job is already running.";
    if (!m->rom_selected || !m->rom_path[0] || std::strcmp(m->rom_size, "--") == 0)
        return "Select a disc image first.";
    return nullptr;
}

void fmv_optimisation(LauncherModel *m, const LauncherTheme &t)
{
    page_vertical_gap(14.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_DIM_TEXT));
    ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe "
                                "for rollback netplay \u2014 each peer may optimize independently."));
    ImGui::PopStyleColor();
    page_vertical_gap(8.0f);
    // One answer decides both the greyed button and its tooltip, so the two cannot disagree within
    // a frame.
    const char *reason = fmv_disabled_reason(m);
    ImGui::BeginDisabled(reason != nullptr);
    if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0.0f, kButtonHeight)))
        launcher_model_request_pgo_optimize(m);
    ImGui::EndDisabled();
    // The last argument lets the tooltip show over a disabled button, which is when the reason is
    // needed.
    settings_tooltip(reason ? reason
                            : "Instrument \u2192 play intro (~3 min) \u2192 rebuild with PGO. Uses existing generated "
                              "C (no setup wizard).",
                     false, true);
}

// Under the value column: "Use OpenBIOS" and the FMV job for the
// PlayStation, Clear for the others.
void builtin_second_row(LauncherModel *m, const LauncherTheme &t, bool gba)
{
    const bool path = m->settings.bios_path[0] != '\0';
    const bool psx = m->profile && system_profile_is_psx(m->profile);
    // Without a chosen file the other consoles have nothing to clear, while the PlayStation still
    // shows its buttons.
    if (!path && !psx)
        return;
    // The label's width plus the gap after it, as in bios_row, so these buttons start under the
    // file name. Unindent below must take back the same amount.
    const float indent = ImGui::CalcTextSize(tr("BIOS")).x + t.metric[LT_METRIC_LABEL_GAP];
    ImGui::Indent(indent);
    if (psx) {
        ImGui::BeginDisabled(!path);
        if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0.0f, kButtonHeight)))
            launcher_model_request_bios_path(m, "");
        ImGui::EndDisabled();
        settings_tooltip(path ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected.", false,
                         true);
        if (m->setup.pgo)
            fmv_optimisation(m, t);
    } else if (clear_button(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                : "Stop using this BIOS and go back to the one included with this build.")) {
        // The empty path drops the chosen file, just as the "Use OpenBIOS" button does.
        launcher_model_request_bios_path(m, "");
    }
    ImGui::Unindent(indent);
}

void builtin_bios_form(LauncherModel *m, const LauncherTheme &t)
{
    const bool gba = is_gba(m);
    if (bios_row(m, t, gba ? "Retail GBA BIOS required" : "OpenBIOS", "Browse", kBrowseWidth))
        request_bios_picker(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
    builtin_second_row(m, t, gba);
}

} // namespace

const char *named_bios_picker_title(const char *bios_name)
{
    // The returned title lives in one static buffer: the next call overwrites it, so a caller that
    // needs it longer must copy it. A null name gives an empty one.
    static char title[160];
    std::snprintf(title, sizeof title, tr("Select %s"), bios_name ? bios_name : "");
    return title;
}

void panel_system_draw(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme *t = shell.theme;
    // Pushed before the child begins and popped after it ends, so the padding covers both forms
    // and does not reach what is drawn next.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f, 8.0f));
    begin_fitted_child("system", 0.0f, true);
    eyebrow_tracked(*t, tr("SYSTEM"));
    // An empty name counts like a null one and leads to the built-in form.
    if (m->required_bios_name && *m->required_bios_name)
        named_bios_form(m, *t, m->required_bios_name);
    else
        builtin_bios_form(m, *t);
    end_fitted_child();
    ImGui::PopStyleVar();
}
