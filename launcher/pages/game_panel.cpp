// The game panel.
#include "game_panel.h"

#include "artwork.h"
#include "builtin_picker.h"
#include "launcher_pick.h"
#include "launcher_pickers.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "save_panel.h"
#include "shell_assets.h"
#include "verdict_block.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// Builds the game panel from top to bottom out of the launcher model, and computes beforehand how
// much height is left for the cover. The same conditions decide both what the body draws and what
// the height calculation reserves, so a row added to one belongs in the other too. Disc titles get
// a gallery and a verdict block, while cartridges get box art and a checksum headline. The labels
// and titles for the pick buttons come from small string helpers that share one rule for showing a
// disc number. The page layout sets the visible height and the fill flag before this panel is
// drawn.
constexpr float kCoverMax = 368.0f, kCoverMin = 96.0f;

// A model without a profile counts as a cartridge.
bool disc_based(const LauncherModel *m)
{
    return m->profile && m->profile->disc_based;
}

const char *noun(const LauncherModel *m)
{
    return m->media_noun ? m->media_noun : "ROM";
}

// The selected disc's number when the label carries it (a set of two or
// more with a numbered selection); 0 otherwise.
int shown_disc_number(const LauncherModel *m)
{
    if (launcher_model_disc_count(m) < 2)
        return 0;
    // A disc number below 1 is treated as no number, so the label then carries just the noun.
    const int n = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    return n >= 1 ? n : 0;
}

float wrapped_height(const char *text, float width)
{
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

ImVec4 slot(const LauncherTheme &t, int s)
{
    return theme_slot(t, s);
}

// The wrap position is a window-local x and not a width, hence the cursor's x is added.
void dim_wrapped(const LauncherTheme &t, const char *text, float width)
{
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", text);
    ImGui::PopTextWrapPos();
}

void draw_cartridge_headline(const LauncherModel *m, const LauncherTheme &t, float width)
{
    char headline[64];
    launcher_model_rom_headline(m, headline, sizeof headline);
    const bool verified = launcher_model_rom_verified(m);
    const float line = ImGui::GetTextLineHeight();
    // Centres the mark, a 6 pixel gap and the text as one group, counting the mark as one text
    // line wide. With a width of 400, a text of 180 and a line of 14, the group is 200 wide and
    // starts 100 in.
    const float offset = (width - (ImGui::CalcTextSize(headline).x + line + 6.0f)) * 0.5f;
    // A headline wider than the panel would give a negative offset; it starts at the left edge
    // instead.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, offset));
    state_mark(verified, t);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(slot(t, verified ? LT_GOOD : LT_WARNING), "%s", headline);
    if (!m->rom_message[0])
        return;
    page_vertical_gap(4.0f);
    dim_wrapped(t, m->rom_message, width);
    if (ImGui::SmallButton(launcher_i18n_text("Copy details"))) {
        char report[2048];
        launcher_model_rom_report(m, report, sizeof report);
        ImGui::SetClipboardText(report);
    }
    // Asks about the last item, which is still the button because copying the report adds no item.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", launcher_i18n_text("Copy this file's checksums and the required ROM"));
}

void draw_meta(const LauncherModel *m, const LauncherTheme &t)
{
    // ImGui requires EndTable only after a BeginTable that returned true, so this exit must skip
    // it.
    if (!ImGui::BeginTable("meta", 2))
        return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // Translates the key but prints the value as it is, without reading it as a format string.
    const auto row = [&](const char *key, const char *value) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s", launcher_i18n_text(key));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(value);
    };
    if (!disc_based(m) && m->region && *m->region)
        row("Region", m->region);
    row("File", m->rom_selected ? m->rom_name : "(none)");
    ImGui::EndTable();
}

// The patterns of the game-image picker: the profile's, or none.
struct Patterns {
    const char *const *list = nullptr;
    int count = 0;
    const char *label = nullptr;
};

Patterns picker_patterns(const LauncherModel *m)
{
    if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0)
        return {m->profile->file_patterns, m->profile->file_pattern_count, m->profile->picker_label};
    return {};
}

void draw_browse(LauncherModel *m, const LauncherTheme &t, float width, bool builtin)
{
    // The note replaces both pick buttons, so a locked image can't be changed from this panel.
    if (m->image_locked) {
        dim_wrapped(t, launcher_i18n_text("This disc was chosen before the game started. To change it, quit and "
                                          "start again."),
                    width);
        return;
    }
    const Patterns p = picker_patterns(m);
    if (ImGui::Button(game_browse_label(m, true).c_str(), ImVec2(width, 34.0f)))
        request_rom_picker(m, game_picker_title(m, true).c_str(), p.list, p.count, p.label, false);
    if (!builtin)
        return;
    dim_wrapped(t,
                launcher_i18n_text(g_native_picker_failed ? "The desktop file picker could not run."
                                                          : "No desktop file picker (zenity/kdialog) found."),
                width);
    // ImGui derives a button's identity from its label, so the suffix also keeps this button apart
    // from the one above when no disc number is shown.
    const std::string label = game_browse_label(m, false) + " (built-in)";
    if (ImGui::Button(label.c_str(), ImVec2(width, 28.0f))) {
        PickRequest r = rom_pick_request(m, game_picker_title(m, false).c_str(), p.list, p.count, p.label, false);
        // The callback holds the model by pointer, so the model must outlive the request. A null
        // path leaves the current image in place.
        r.on_pick = [m](const char *path) {
            if (path)
                launcher_model_set_rom(m, path);
        };
        open_builtin_picker(m, std::move(r));
    }
}

void draw_msu1_offer(LauncherModel *m, const LauncherTheme &t, float width)
{
    page_vertical_gap(10.0f);
    // Both colours are needed just while the child begins, since ImGui paints its background and
    // border there. They are popped at once so that the widgets inside keep the theme's usual
    // colours.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, slot(t, LT_HOVERED));
    ImGui::PushStyleColor(ImGuiCol_Border, slot(t, LT_WARNING));
    begin_fitted_child("msu1_patch_block", width, true, ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleColor(2);
    ImGui::TextColored(slot(t, LT_WARNING), "%s", launcher_i18n_text("MSU-1 patch available"));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(slot(t, LT_DIM_TEXT), "%s",
                       launcher_i18n_text("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the "
                                          "original is never modified)?"));
    ImGui::PopTextWrapPos();
    page_vertical_gap(8.0f);
    if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(-1.0f, 32.0f)))
        launcher_model_apply_msu1_patch(m);
    page_vertical_gap(t.metric[LT_METRIC_SMALLEST_GAP]);
    if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(-1.0f, 32.0f)))
        launcher_model_skip_msu1_patch(m);
    end_fitted_child();
}

// A disc that is not the title's, where the build can be made for it.
bool setup_for_this_disc(const LauncherModel *m)
{
    return m->rom_selected && m->disc_verdict == 3 && launcher_model_setup_offered(m) && m->setup.prepare_generate;
}

constexpr const char *kSetUpThisDisc = "Set up this disc (Generate & rebuild)";

void draw_panel_body(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    const float width = ImGui::GetContentRegionAvail().x;
    const bool builtin = game_builtin_browse_shown();
    // The built-in flag is read once and handed to both the height calculation and the browse
    // buttons, so the reserved space matches what is drawn.
    const float cover = game_cover_height(m, width, g_game_visible_h, builtin);
    // The height can come out small or even negative in a low window; the cover is then left out
    // along with its gap.
    if (cover >= kCoverMin) {
        if (disc_based(m))
            draw_artwork_gallery(m, shell, width, cover);
        else
            hero_boxart_centered(t, shell.images.boxart, cover, width);
        page_vertical_gap(10.0f);
    }
    if (disc_based(m)) {
        draw_verdict_block(m, t, shell.images, width);
        if (setup_for_this_disc(m)) {
            page_vertical_gap(8.0f);
            if (ImGui::Button(launcher_i18n_text(kSetUpThisDisc), ImVec2(-1.0f, 32.0f)))
                launcher_model_open_setup(m);
        }
    } else {
        draw_cartridge_headline(m, t, width);
    }
    page_vertical_gap(10.0f);
    draw_meta(m, t);
    page_vertical_gap(12.0f);
    draw_browse(m, t, width, builtin);
    if (m->job.error[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(slot(t, LT_WARNING), "%s", m->job.error);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_offer)
        draw_msu1_offer(m, t, width);
    // The same row serves titles with a battery save, a password or both; draw_save_row sorts out
    // which lines appear.
    if (m->has_battery_save || save_has_password(m)) {
        page_vertical_gap(8.0f);
        ImGui::PushStyleColor(ImGuiCol_Separator, slot(t, LT_BORDER));
        ImGui::Separator();
        ImGui::PopStyleColor();
        page_vertical_gap(6.0f);
        draw_save_row(m, t);
    }
}

} // namespace

bool game_builtin_browse_shown(void)
{
    return g_native_picker_failed || !launcher_native_file_picker_available();
}

// Subtracts what the other rows need from the visible height. For a set of two discs, 720 visible
// and a padding of 8, with no other extras, the reserve is 372 + 62 = 434 and the cover gets 720 -
// 16 - 434 = 270. A cartridge with a battery save reserves 198 + 96 = 294, which would leave 410
// and is capped at 368. At 450 visible, a single disc leaves 62, so no cover appears.
float game_cover_height(const LauncherModel *m, float width, float visible_h, bool builtin_browse)
{
    float reserve = disc_based(m) ? 372.0f : 198.0f;
    if (launcher_model_disc_count(m) >= 2)
        reserve += 62.0f;
    if (m->has_battery_save)
        reserve += 96.0f;
    if (save_has_password(m))
        reserve += 96.0f;
    if (m->msu1_offer)
        reserve += 198.0f;
    if (builtin_browse)
        reserve += 84.0f;
    // This text has no fixed length, so its wrapped height is measured at the panel's width
    // instead of being a constant.
    if (m->job.error[0])
        reserve += wrapped_height(m->job.error, width) + ImGui::GetStyle().ItemSpacing.y;
    if (disc_based(m) && m->rom_selected && (m->disc_verdict == 3 || m->disc_verdict == 0) && m->disc_message[0])
        reserve += wrapped_height(m->disc_message, width) + 4.0f + ImGui::GetStyle().ItemSpacing.y;
    // Covers the 8 pixel gap and the 32 pixel button that draw_panel_body adds under the same
    // condition.
    if (setup_for_this_disc(m))
        reserve += 40.0f + ImGui::GetStyle().ItemSpacing.y;
    if (!disc_based(m) && m->rom_message[0])
        reserve += wrapped_height(m->rom_message, width) + 40.0f;
    return std::min(visible_h - 2.0f * ImGui::GetStyle().WindowPadding.y - reserve, kCoverMax);
}

// A translation too long for the buffer is cut off by snprintf, never written past its end. The
// returned string is a copy, so the local buffer may go away.
std::string game_browse_label(const LauncherModel *m, bool with_number)
{
    char label[48];
    const int n = with_number ? shown_disc_number(m) : 0;
    if (n)
        std::snprintf(label, sizeof label, "%s %s %d", launcher_i18n_text("Browse For"), launcher_i18n_text(noun(m)), n);
    else
        std::snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Browse For"), launcher_i18n_text(noun(m)));
    return label;
}

std::string game_picker_title(const LauncherModel *m, bool with_number)
{
    char title[64];
    const int n = with_number ? shown_disc_number(m) : 0;
    if (n)
        std::snprintf(title, sizeof title, "Select %s %d", noun(m), n);
    else
        std::snprintf(title, sizeof title, "Select %s", noun(m));
    return title;
}

void panel_game_draw(LauncherModel *m, LauncherShell &shell)
{
    // With the fill flag the child takes all the height left in its column and scrolls its own
    // content. Otherwise it grows with the content and leaves scrolling to the window around it.
    if (g_game_fill_h) {
        ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true);
        draw_panel_body(m, shell);
        ImGui::EndChild();
        return;
    }
    begin_fitted_child("game", 0.0f, true);
    draw_panel_body(m, shell);
    end_fitted_child();
}
