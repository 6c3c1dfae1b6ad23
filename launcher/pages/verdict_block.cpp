// The disc checklist: heading, disc-set combo and checklist table.
#include "verdict_block.h"

#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace {

// Shown in place of a missing value, and written as UTF-8 bytes so that it does not depend on the
// source file's encoding.
constexpr const char *kDash = "\xE2\x80\x94";
const ImVec4 kFailedRed(0.945f, 0.322f, 0.322f, 1.0f);

ImVec4 slot_colour(const LauncherTheme &t, int s)
{
    // A negative slot means the fixed red, which has no theme entry. Any other value indexes the
    // theme's colours directly and must be a real slot.
    return s < 0 ? kFailedRed : ImVec4(t.colour[s][0], t.colour[s][1], t.colour[s][2], t.colour[s][3]);
}

const LauncherTexture &heading_icon(const LauncherModel *m, const LauncherImages &images)
{
    // Tested before the verdict, so a verdict left in the model cannot show while no disc is
    // selected. The cases must stay in step with verdict_heading, which picks the text for the
    // same values.
    if (!m->rom_selected)
        return images.verdict_none;
    switch (m->disc_verdict) {
    case 1:
        return images.verdict_ok;
    case 2:
        return images.verdict_warn;
    case 3:
        return images.verdict_bad;
    default:
        return images.verdict_none;
    }
}

bool netplay_available(const LauncherModel *m)
{
    return m->offers.netplay && m->netplay;
}

void draw_heading(const LauncherModel *m, const LauncherTheme &t, const LauncherImages &images, float width)
{
    const VerdictHeading h = verdict_heading(m);
    const char *text = launcher_i18n_text(h.text);
    const LauncherTexture &icon = heading_icon(m, images);
    const float size = 1.35f * ImGui::GetTextLineHeight();
    // The width follows the picture's proportions: at a size of 20, a 64 x 32 icon becomes 40
    // wide. Without a usable icon a square is assumed, which the drawn outline below matches.
    const float icon_w = icon.id && icon.height > 0 ? size * static_cast<float>(icon.width) / icon.height : size;
    const float total = icon_w + 6.0f + ImGui::CalcTextSize(text).x;
    // Icon, gap and text are centred as one: a total of 200 in a width of 300 starts 50 further
    // right. A heading wider than the block starts at the left edge instead of moving out of it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) * 0.5f));
    if (icon.id) {
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(icon.id)), ImVec2(icon_w, size));
    } else if (m->rom_selected) {
        state_mark(m->disc_verdict == 1, t);
    } else {
        // Drawing into the draw list takes no layout space, so the Dummy reserves the same square
        // and the text lands beside it.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRect(p, ImVec2(p.x + size, p.y + size), ImGui::GetColorU32(slot_colour(t, LT_DIM_TEXT)));
        ImGui::Dummy(ImVec2(size, size));
    }
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(verdict_heading_colour(t, h), "%s", text);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
}

void draw_disc_combo(LauncherModel *m, const LauncherTheme &t, float width)
{
    const int count = launcher_model_disc_count(m);
    // A set of one disc leaves nothing to choose, and a locked image must not be changed from
    // here.
    if (m->image_locked || count < 2)
        return;
    ImGui::TextColored(slot_colour(t, LT_DIM_TEXT), "%s", launcher_i18n_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    const int selected = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative index means no disc of the set is selected; the preview is then blank and no
    // label is asked for.
    if (ImGui::BeginCombo("##disc_selection", selected >= 0 ? launcher_model_disc_label(m, selected) : "")) {
        for (int i = 0; i < count; ++i) {
            if (ImGui::Selectable(launcher_model_disc_label(m, i), i == selected))
                launcher_model_select_disc(m, i);
            if (i == selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
}

void draw_checklist(const LauncherModel *m, const LauncherTheme &t, float width)
{
    const bool loaded = m->rom_selected != 0;
    const char *iso_key = launcher_i18n_text("ISO header");
    // EndTable may be called only when BeginTable returned true. Leaving here also skips the
    // message below the table.
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0.0f)))
        return;
    // The column grows with the translated label, so a long translation is not cut off; 96 is the
    // least width.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(iso_key).x + 18.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    const bool header_ok = m->disc_identified != 0;
    if (loaded) {
        // A readable disc refused is refused for its serial: another title's.
        const bool serial_ok = m->disc_serial[0] != '\0' && !(m->disc_verdict == 3 && m->disc_identified);
        kv_row("Serial", m->disc_serial[0] ? m->disc_serial : kDash, t, true, serial_ok);
        kv_row("Region", m->disc_region[0] ? m->disc_region : kDash, t, true, m->disc_region[0] != '\0');
        kv_row(iso_key, header_ok ? "OK" : "Mismatch", t, true, header_ok);
        // A message alone is enough to bring up the row: with a count of 0 it shows the dash, and
        // disc_content_ok decides the mark.
        if (netplay_available(m) && (m->disc_verdict_extra > 0 || m->disc_message[0])) {
            char tracks[16];
            std::snprintf(tracks, sizeof tracks, "%d", static_cast<int>(m->disc_verdict_extra));
            kv_row("Tracks", m->disc_verdict_extra > 0 ? tracks : kDash, t, true, m->disc_content_ok != 0);
        }
    } else {
        // The same three keys are drawn with dashes, so these rows are already in place before a
        // disc is chosen.
        kv_row("Serial", kDash, t, false, false);
        kv_row("Region", kDash, t, false, false);
        kv_row(iso_key, kDash, t, false, false);
    }
    ImGui::EndTable();
    // Why a disc failed is said beside it; the content message is netplay's.
    const bool refused = m->disc_verdict == 3 || m->disc_verdict == 0;
    // With verdict 1 or 2 the message appears only when netplay is available and the content check
    // failed. Verdicts 0 and 3 show it regardless of netplay.
    if (loaded && m->disc_message[0] && (refused || (netplay_available(m) && !m->disc_content_ok))) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // The wrap position is an x coordinate in the window, not a width, so the cursor's own x
        // is added.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(slot_colour(t, LT_WARNING), "%s", m->disc_message);
        ImGui::PopTextWrapPos();
    }
}

} // namespace

VerdictHeading verdict_heading(const LauncherModel *m)
{
    // The texts are literals, so the pointer stays valid after the return. They are untranslated:
    // draw_heading passes them through launcher_i18n_text.
    if (!m->rom_selected)
        return {"No disc selected", LT_DIM_TEXT};
    switch (m->disc_verdict) {
    case 1:
        return {"Disc verified", LT_GOOD};
    case 2:
        return {"Disc verified (warnings)", LT_WARNING};
    case 3:
        return {"Disc verification failed", -1};
    default:
        return {"Disc not recognized", LT_WARNING};
    }
}

ImVec4 verdict_heading_colour(const LauncherTheme &theme, const VerdictHeading &heading)
{
    return slot_colour(theme, heading.colour);
}

void draw_verdict_block(LauncherModel *m, const LauncherTheme &theme, const LauncherImages &images, float width)
{
    // The heading is drawn before the combo and the checklist after it, so a disc picked in this
    // frame reaches the model between the two.
    draw_heading(m, theme, images, width);
    draw_disc_combo(m, theme, width);
    draw_checklist(m, theme, width);
}
