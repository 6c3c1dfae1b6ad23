// The footer row: the Netplay and Lobby views' own footers, else the
// ordinary one: Skip launcher on boot or Restore Defaults on the left,
// QUIT GAME or NETPLAY and PLAY (RESUME) on the right, PLAY's four steps
// and the hints of a disabled PLAY.
#include "launcher_frame.h"

#include "launcher_settings_file.h"
#include "lm_text.h"
#include "mod_commit.h"
#include "netplay_dialogs.h"
#include "netplay_pages.h"
#include "shell_assets.h"
#include "shell_visuals.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

namespace {

// Draws the bottom row of the launcher window and turns its presses into model state. draw_footer
// places the rule and the row, then either a netplay view's own footer takes over or the left and
// right controls are drawn. A press does not start or end the game here: it leaves pending_action,
// a new view or a dialog request in the model, and the launcher's loop acts on pending_action once
// the frame is done. The PLAY button, its enabled state and its hint read the same model
// conditions, so a new condition for launching has to be reflected in all three.
constexpr float kRowOffset = 23.75f, kTall = 46.0f;
constexpr float kPlayWidth = 210.0f, kSecondaryWidth = 170.0f, kSecondaryGap = 12.0f;

// The pattern must hold exactly one %s, as it goes to snprintf as it stands. A result longer than
// 255 characters is cut, not overrun.
std::string format(const char *pattern, const char *word)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, word);
    return buf;
}

const char *media_noun(const LauncherModel *m)
{
    return m->media_noun && *m->media_noun ? m->media_noun : "ROM";
}

// A disc without an identified serial; cartridges are identified by hash.
bool serial_missing(const LauncherModel *m)
{
    if (!m->profile || !m->profile->disc_based)
        return false;
    // Two forms count as missing: no text at all and the placeholder "--".
    return !m->disc_serial[0] || std::strcmp(m->disc_serial, "--") == 0;
}

void draw_rule(const LauncherTheme &theme, float top)
{
    // Window-local positions become screen positions, which the draw list needs: the window's
    // origin is added and the scroll taken off, so the rule moves with the content.
    const ImVec2 origin = ImGui::GetWindowPos();
    const float x0 = origin.x + ImGui::GetWindowContentRegionMin().x;
    const float x1 = origin.x + ImGui::GetWindowContentRegionMax().x;
    const float mid = (x0 + x1) * 0.5f, y = origin.y + top - ImGui::GetScrollY();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 end = theme_colour(theme, LT_BORDER, 0.2f), centre = theme_colour(theme, LT_ACCENT, 0.7f);
    // Corner colours run clockwise from the upper left. The two halves share the centre colour at
    // mid, so the line is brightest in the middle and fades to both ends without a seam.
    dl->AddRectFilledMultiColor(ImVec2(x0, y), ImVec2(mid, y + 1.5f), end, centre, centre, end);
    dl->AddRectFilledMultiColor(ImVec2(mid, y), ImVec2(x1, y + 1.5f), centre, end, end, centre);
}

void draw_left_control(LauncherModel *m, const LauncherTheme &theme, float row)
{
    if (m->view == LM_VIEW_DASHBOARD) {
        const float h = ImGui::GetFrameHeight();
        // The checkbox is lower than the buttons, so it is centred on their height: a 20 unit
        // frame starts (46 - 20) / 2 = 13 units below the row's top.
        ImGui::SetCursorPosY(row + (kTall - h) * 0.5f);
        // The checkbox works on a copy. A click sends a request to the model, and the next frame
        // shows whatever the setting then holds.
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Skip launcher on boot"), &skip))
            launcher_model_request_skip_toggle(m);
        // Said once, where the player looks before PLAY: the game still
        // plays, but nothing chosen here is kept.
        if (m->unsaved_note[0]) {
            ImGui::SameLine();
            ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - kPlayWidth - kSecondaryGap);
            ImGui::PushStyleColor(ImGuiCol_Text, theme_colour(theme, LT_WARNING));
            ImGui::TextUnformatted(m->unsaved_note);
            ImGui::PopStyleColor();
            ImGui::PopTextWrapPos();
        }
    } else if (m->view == LM_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPosY(row + 6.0f);
        if (ImGui::Button(launcher_i18n_text("Restore Defaults"), ImVec2(150.0f, 34.0f)))
            launcher_model_request_restore_defaults(m);
    }
}

// The focus shortcut: Backspace, the gamepad's cancel button or its Start
// button, while no text field, active item or popup takes them.
bool focus_shortcut_pressed(bool pad_start_pressed)
{
    const ImGuiIO &io = ImGui::GetIO();
    if (io.WantTextInput || ImGui::IsAnyItemActive() ||
        ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
        return false;
    // A down duration of exactly zero is the first frame of the press, so holding the button does
    // not ask for focus again. Backspace gets the same treatment through the false (no repeat)
    // argument below.
    const bool pad = io.NavInputs[ImGuiNavInput_Cancel] > 0.0f && io.NavInputsDownDuration[ImGuiNavInput_Cancel] == 0.0f;
    return pad || pad_start_pressed || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
}

// Call this straight after drawing a button, because the focus goes to the last item submitted.
// The request is used up by the first caller that finds it set, so the order of the calls in
// draw_right_controls decides which button gets it.
void take_focus(bool *pending)
{
    if (!*pending)
        return;
    *pending = false;
    ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    // ImGui hides the navigation highlight while the mouse is in use; without this the newly
    // focused button would not show its frame.
    GImGui->NavDisableHighlight = false;
}

// Runs the steps of a PLAY press in order, each able to stop the rest: the BIOS prompt, the ROM
// patch, then the launch through the shell's commit or, when the shell has none, directly. The
// action is set last, so a step that stops leaves the launcher open.
void press_play(LauncherModel *m, LauncherShell &shell)
{
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        // The Mods view is opened only if a patch is both offered and switched on; otherwise the
        // press ends with the view unchanged.
        if (m->offers.rom_patch && m->settings.rom_patch_enabled)
            launcher_model_set_view(m, LM_VIEW_MODS);
        return;
    }
    LauncherModPreparation *commit = shell.launch_commit;
    if (!commit) {
        if (mod_commit_launch(m))
            m->pending_action = LM_ACTION_PLAY;
        return;
    }
    // Any result other than done or failed leaves the action unset and the view alone. While the
    // commit's running flag is set, draw_modals draws no dialogs.
    const int rc = commit->launch(m->mod_provider, m->offers.game_running, launcher_model_effective_rom_path(m));
    if (rc == MOD_PREP_DONE) {
        // An error noted by an earlier failed try must not outlive a launch that succeeded.
        m->status_text[0] = '\0';
        m->pending_action = LM_ACTION_PLAY;
    } else if (rc == MOD_PREP_FAILED) {
        lm_copy(m->status_text, mod_commit_error(*commit));
        launcher_model_set_view(m, LM_VIEW_MODS);
    }
}

void show_disabled_hint(const LauncherModel *m)
{
    // An empty hint means the disc verdict explains the disabled button better: its headline and
    // message are shown together, wrapped at 32 font sizes.
    const std::string hint = launcher_play_disabled_hint(m);
    if (!hint.empty()) {
        ImGui::SetTooltip("%s", hint.c_str());
        return;
    }
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
    ImGui::TextUnformatted(headline);
    ImGui::TextUnformatted(m->disc_message);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void draw_right_controls(LauncherModel *m, LauncherShell &shell, float row)
{
    // Kept between frames: if no button that can take the focus is drawn in this frame, the
    // request waits for one that can.
    static bool s_focus_pending = false;
    if (focus_shortcut_pressed(shell.pad_start_pressed))
        s_focus_pending = true;
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float play_x = right - kPlayWidth;
    const bool resume = m->offers.game_running;
    // Positions are counted from the right edge. With right at 1000, PLAY starts at 790 and the
    // second button at 790 - 12 - 170 = 608.
    const float secondary_x = play_x - kSecondaryGap - kSecondaryWidth;
    if (resume) {
        ImGui::SetCursorPos(ImVec2(secondary_x, row));
        if (ImGui::Button(launcher_i18n_text("QUIT GAME"), ImVec2(kSecondaryWidth, kTall)))
            m->pending_action = LM_ACTION_CLOSE;
        take_focus(&s_focus_pending);
    } else if (m->offers.netplay && m->netplay && m->view <= LM_VIEW_CONTROLLER) {
        // The condition above compares views by enumerator value, so reordering the LM_VIEW_
        // values changes which pages offer NETPLAY.
        ImGui::SetCursorPos(ImVec2(secondary_x, row));
        if (ImGui::Button(launcher_i18n_text("NETPLAY"), ImVec2(kSecondaryWidth, kTall)))
            launcher_model_set_view(m, LM_VIEW_NETPLAY_MODE);
        take_focus(&s_focus_pending);
    }
    if (m->view == LM_VIEW_NETPLAY_MODE)
        return;
    ImGui::SetCursorPos(ImVec2(play_x, row));
    const bool enabled = launcher_play_enabled(m);
    const bool pressed = neon_cta(*shell.theme, "##play", launcher_i18n_text(resume ? "RESUME" : "PLAY"), ImVec2(kPlayWidth, kTall),
                                  enabled, true);
    ImGui::SetItemDefaultFocus();
    take_focus(&s_focus_pending);
    if (pressed)
        press_play(m, shell);
    // A disabled item normally reports no hover and never a press, so the hover test allows
    // disabled items and the click is read from the mouse itself. That lets a click on the greyed
    // PLAY open the setup when it is offered.
    if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        show_disabled_hint(m);
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && launcher_model_setup_offered(m))
            launcher_model_open_setup(m);
    }
}

} // namespace

bool launcher_play_enabled(const LauncherModel *m)
{
    // A BIOS that blocks play still leaves PLAY enabled, since the press is what brings up the
    // BIOS prompt in press_play.
    return launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
}

// The first condition that fails names the hint, so the order is the order in which the player
// should fix things. With the BIOS in order, a disc game whose serial is "--" and a model without
// a media noun gives "Select a valid ROM first", even if a setup job is also running.
std::string launcher_play_disabled_hint(const LauncherModel *m)
{
    // The system profiles of this build name no BIOS noun, so the hint
    // "Select the <noun> first" never applies before this one.
    if (launcher_model_bios_applies(m) && !m->bios_ok)
        return "Select a valid BIOS first (or Use OpenBIOS when this build allows it).";
    if (!m->rom_selected || serial_missing(m))
        return format("Select a valid %s first", media_noun(m));
    if (m->profile && m->profile->disc_based && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return m->disc_message[0] ? std::string(m->disc_message) : format("Select a verified %s first", media_noun(m));
    if (launcher_model_job_running(m))
        return "Wait for the current setup job to finish";
    if (m->disc_message[0])
        return "";
    return format("Select a valid %s first", media_noun(m));
}

void draw_footer(LauncherModel *m, LauncherShell &shell)
{
    const float top = ImGui::GetCursorPosY();
    draw_rule(*shell.theme, top);
    // The row ends 23.75 + 46 = 69.75 units below the rule's top. This has to fit in the 92 units
    // that launcher_body_height keeps back from the body.
    const float row = top + kRowOffset;
    if (m->offers.netplay && m->view == LM_VIEW_NETPLAY) {
        draw_netplay_footer(m, *shell.theme, row);
    } else if (m->offers.netplay && m->view == LM_VIEW_LOBBY) {
        draw_lobby_footer(m, *shell.theme, row);
    } else {
        draw_left_control(m, *shell.theme, row);
        draw_right_controls(m, shell, row);
    }
    // The controls are placed by absolute position, so the cursor is put below the row whichever
    // of them were drawn.
    ImGui::SetCursorPosY(row + kTall);
}
