// The modal pass of draw_ui, in its fixed order: the first-run setup, the
// BIOS switch and BIOS-before-play dialogs, the two FMV build
// confirmations, the built-in browser's popup, the skip-launcher
// confirmation, the netplay dialogs (drawn only with the host's netplay
// table, and not while the built-in browser is open) and the
// restore-defaults confirmation. A dialog is
// open while its model flag is set; the buttons call the model operations
// that clear it.
#include "launcher_modals.h"

#include "builtin_picker.h"
#include "launcher_frame.h"
#include "mod_commit.h"
#include "launcher_settings_file.h"
#include "netplay_dialogs.h"
#include "netplay_pages.h"
#include "panel_draw.h"
#include "setup_wizard.h"

#include <imgui.h>

#include <cfloat>

namespace {

// Draws the launcher's confirmation dialogs as ImGui modal popups driven by flags in the model.
// Each draw function here passes its flag to begin_dialog, draws its text and buttons, and passes
// the flag again to end_dialog, by which time a pressed button's model call may have cleared it,
// closing the popup in the same frame. The flag is thus the one record of whether a dialog is
// open, and ImGui's popup state merely follows it. The shared helpers after the namespace carry
// this scheme for dialogs in other files too, and draw_modals fixes the order and the moments when
// dialogs are held back.
constexpr float kWrap = 460.0f;

void text_wrapped(const LauncherTheme &t, int slot, const char *text)
{
    launcher_text_wrapped(t, slot, text, kWrap);
}

void gap()
{
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

// When this returns false the caller must return at once without end_dialog, because no popup was
// begun.
bool begin_dialog(const char *title, bool open)
{
    return launcher_dialog_begin(title, open);
}

// Pass the flag as it stands after the buttons, not a copy taken before them, or the popup would
// stay for another frame.
void end_dialog(bool still_open)
{
    launcher_dialog_end(still_open);
}

bool button(const char *label, ImVec2 size, bool enabled = true)
{
    return launcher_dialog_button(label, size, enabled);
}

// The first button of both BIOS dialogs; true when pressed.
bool bios_generate_button(const LauncherModel *m)
{
    // Label, enabled state and hint are worked out in one place, so the two BIOS dialogs cannot
    // disagree on whether a rebuild is possible.
    const BiosGenerateButton b = bios_generate_button_state(m);
    const bool pressed = button(b.label, ImVec2(200.0f, 32.0f), b.enabled);
    // The hint explains why the button is disabled, so the hover test has to accept disabled
    // items.
    if (b.hint && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", b.hint);
    return pressed;
}

// Asks before a change of BIOS takes effect: it shows the proposed image, where draw_bios_play
// shows the one already in the settings. Its three ways out are to prepare or rebuild with the
// proposed image, to use OpenBIOS, or to cancel.
void draw_bios_switch(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("Switch BIOS?", m->wizard.regen_confirm))
        return;
    // If the model can prepare the BIOS, its own note replaces the rebuild text, just as the
    // button's label comes from the model in that case.
    text_wrapped(t, LT_TEXT,
                 launcher_model_bios_prepare_available(m)
                     ? launcher_model_bios_prepare_note(m)
                     : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                       "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                       "never need this \xE2\x80\x94 use Use OpenBIOS instead.");
    gap();
    if (m->bios_proposed[0]) {
        text_wrapped(t, LT_DIM_TEXT, "Selected:");
        text_wrapped(t, LT_TEXT, m->bios_proposed);
    } else {
        text_wrapped(t, LT_DIM_TEXT, "Selected: OpenBIOS");
    }
    // The model's message is extra: the gap is drawn along with it, so a dialog without one shows
    // no hole.
    if (m->bios_message[0]) {
        gap();
        text_wrapped(t, LT_WARNING, m->bios_message);
    }
    gap();
    if (bios_generate_button(m))
        launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (button("Use OpenBIOS", ImVec2(130.0f, 32.0f))) {
        // The open question is withdrawn first, then OpenBIOS is asked for as a request of its
        // own.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100.0f, 32.0f)))
        launcher_model_bios_confirm_cancel(m);
    end_dialog(m->wizard.regen_confirm);
}

// The dialog behind a PLAY press that the BIOS blocks: press_play asks the model for the prompt
// and returns, so the launch has not begun while this is open. Its buttons use the bios_play calls
// of the model, apart from those of the switch dialog, because here the answer concerns the
// interrupted PLAY.
void draw_bios_play(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("BIOS not ready to Play", m->wizard.bios_play_prompt))
        return;
    text_wrapped(t, LT_TEXT,
                 launcher_model_bios_prepare_available(m)
                     ? launcher_model_bios_prepare_note(m)
                     : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                       "disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the "
                       "current selection.");
    gap();
    // The label ends in a colon exactly when a path is set, and the path follows it on the next
    // line.
    text_wrapped(t, LT_DIM_TEXT, bios_selection_text(m));
    if (m->settings.bios_path[0])
        text_wrapped(t, LT_TEXT, m->settings.bios_path);
    if (m->bios_message[0]) {
        gap();
        text_wrapped(t, LT_WARNING, m->bios_message);
    }
    gap();
    if (bios_generate_button(m))
        launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (button("Use OpenBIOS", ImVec2(130.0f, 32.0f)))
        launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100.0f, 32.0f)))
        launcher_model_bios_play_cancel(m);
    end_dialog(m->wizard.bios_play_prompt);
}

// Confirms the long training rebuild. Nothing is started here: accepting is handed to the model,
// and the text warns first because the run opens a video window and takes minutes.
void draw_pgo(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("Optimize FMV Playback?", m->wizard.pgo_confirm))
        return;
    text_wrapped(t, LT_TEXT,
                 "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
                 "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
                 "generated C is reused; the setup wizard is not run.");
    gap();
    text_wrapped(t, LT_WARNING,
                 "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
                 "relaunches.");
    gap();
    text_wrapped(t, LT_DIM_TEXT, "Each peer may run this independently for rollback netplay. Digests must still match.");
    gap();
    if (button("Start training", ImVec2(160.0f, 32.0f)))
        launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100.0f, 32.0f)))
        launcher_model_pgo_confirm_cancel(m);
    end_dialog(m->wizard.pgo_confirm);
}

// Built like the training dialog but with its own flag and model calls, as this one regenerates
// the game's C code and runs no training.
void draw_fmv_timing(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("Apply FMV Timing Opt?", m->wizard.fmv_timing_confirm))
        return;
    text_wrapped(t, LT_TEXT,
                 "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
                 "It does not disable load-delay and does not run PGO training.");
    gap();
    text_wrapped(t, LT_WARNING,
                 "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.");
    gap();
    text_wrapped(t, LT_DIM_TEXT, "Both peers need the same load_charge_batch setting for matching rollback digests.");
    gap();
    if (button("Generate & rebuild", ImVec2(180.0f, 32.0f)))
        launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100.0f, 32.0f)))
        launcher_model_fmv_timing_confirm_cancel(m);
    end_dialog(m->wizard.fmv_timing_confirm);
}

// Cancel comes first here and in draw_restore, unlike in the dialogs above. The height of 0 gives
// the buttons ImGui's normal frame height.
void draw_skip(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("Skip the launcher on boot?", m->confirm_skip_launcher))
        return;
    text_wrapped(t, LT_TEXT, kSkipLauncherText);
    gap();
    if (button("Cancel", ImVec2(120.0f, 0.0f)))
        launcher_model_skip_cancel(m);
    ImGui::SameLine();
    if (button("Skip on Boot", ImVec2(140.0f, 0.0f)))
        launcher_model_skip_confirm(m);
    end_dialog(m->confirm_skip_launcher);
}

// Opened by the footer's Restore Defaults button through a model request; the settings are reset
// only when the second button is pressed here.
void draw_restore(LauncherModel *m, const LauncherTheme &t)
{
    if (!begin_dialog("Restore default settings?", m->confirm_restore_defaults))
        return;
    text_wrapped(t, LT_TEXT,
                 "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.");
    gap();
    if (button("Cancel", ImVec2(120.0f, 0.0f)))
        launcher_model_cancel_restore_defaults(m);
    ImGui::SameLine();
    if (button("Restore Defaults", ImVec2(150.0f, 0.0f)))
        launcher_model_restore_defaults(m);
    end_dialog(m->confirm_restore_defaults);
}

} // namespace

void launcher_text_wrapped(const LauncherTheme &t, int slot, const char *text, float wrap)
{
    // ImGui counts the wrap position from the window's left edge, so the cursor's offset is added:
    // at offset 8 a wrap of 460 ends at 468. A wrap of 0 or less passes 0, which means the
    // window's right edge.
    ImGui::PushTextWrapPos(wrap > 0.0f ? ImGui::GetCursorPosX() + wrap : 0.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, slot));
    // Drawn unformatted, so a percent sign in a path or message is shown as it is.
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

// Begins a modal dialog while open is set and returns whether its contents should be drawn. The
// title doubles as the popup's id, so two dialogs must not share one.
bool launcher_dialog_begin(const char *title, bool open, float width)
{
    if (!open)
        return false;
    // Called in each frame while the flag is set. For a popup that is already open this changes
    // nothing, and one that ImGui closed by itself comes back as long as the model still wants it.
    ImGui::OpenPopup(title);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the dialog's middle, not its corner, at the window's centre: 640, 360
    // in a 1280 x 720 window. It is applied when the dialog appears, not in later frames.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Equal least and greatest widths fix the width, while the height still follows the contents.
    if (width > 0.0f)
        ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Call only after launcher_dialog_begin returned true. Closing must come before EndPopup, since
// CloseCurrentPopup acts on the popup being drawn.
void launcher_dialog_end(bool still_open)
{
    if (!still_open)
        ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

bool launcher_dialog_button(const char *label, ImVec2 size, bool enabled)
{
    // BeginDisabled is called in both cases, with the condition as its argument, so the pair
    // always matches.
    ImGui::BeginDisabled(!enabled);
    const bool pressed = ImGui::Button(launcher_i18n_text(label), size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

const char *const kSkipLauncherText =
    "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
    "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back.";

BiosGenerateButton bios_generate_button_state(const LauncherModel *m)
{
    // Preparing through the model wins over the checks below: its button is enabled without them
    // and carries no hint.
    if (launcher_model_bios_prepare_available(m))
        return {launcher_model_bios_prepare_button(m), true, nullptr};
    // Either hook is enough to offer a rebuild. A missing hook is reported before a missing disc
    // image, because choosing an image would not help without one.
    const bool hooks = m->setup.prepare_generate || m->setup.prepare_disc;
    const bool image = m->rom_selected && m->rom_path[0];
    if (!hooks)
        return {"Generate & rebuild\xE2\x80\xA6", false,
                "Generate is unavailable (project/SDK not found).\nStart the game from the launcher application "
                "that manages its project, or from its source tree (src/current)."};
    if (!image)
        return {"Generate & rebuild\xE2\x80\xA6", false, "Select a disc image first"};
    // A null hint means no tooltip.
    return {"Generate & rebuild\xE2\x80\xA6", true, nullptr};
}

const char *bios_selection_text(const LauncherModel *m)
{
    return m->settings.bios_path[0] ? "Current selection:" : "Current selection: OpenBIOS";
}

void draw_modals(LauncherModel *m, const LauncherShell &shell)
{
    // While a launch commit runs, no dialog is drawn, the setup included. Their flags are left as
    // they are, so a dialog that was wanted appears once the commit has stopped.
    if (shell.launch_commit && shell.launch_commit->running)
        return;
    const LauncherTheme &theme = *shell.theme;
    draw_setup_wizard_modal(m, shell);
    draw_bios_switch(m, theme);
    draw_bios_play(m, theme);
    draw_pgo(m, theme);
    draw_fmv_timing(m, theme);
    draw_builtin_picker_host(m, theme);
    draw_skip(m, theme);
    // The netplay dialogs wait while the built-in browser is open: opening
    // one would close the browser's popup.
    if (!g_picker.open) {
        // A pending match offer goes before the player name dialog: both would want the screen,
        // and the name can wait until the offer is answered.
        if (!np_match_offer_pending(m))
            draw_player_name_dialog(m, theme);
        draw_netplay_dialogs(m, theme);
    }
    // Outside the condition above, so the open browser does not hold this dialog back.
    draw_restore(m, theme);
}
