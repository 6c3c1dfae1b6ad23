// The "Setup progress" modal: which job runs, its latest status line in
// at most two lines, a progress bar and the job's error.
#include "setup_wizard.h"

#include "launcher_settings_file.h"
#include "panel_draw.h"

#include <imgui.h>

#include <cfloat>
#include <cstring>

namespace {

// Draws a fixed-width modal for the running job and fits its status into two text lines. The small
// functions choose the title, bar fraction and warning test from the job's state, and the modal
// calls them anew each frame, keeping nothing between frames. Status text is shortened by
// measuring it with ImGui, so setup_status_fit needs a current ImGui frame and font.
constexpr size_t kStatusLimit = 259;
constexpr const char *kEllipsis = "\xE2\x80\xA6";

// n moved back to the start of the UTF-8 sequence it would cut.
size_t sequence_start(const std::string &s, size_t n)
{
    // A byte of the form 10xxxxxx continues a sequence: for "é" (C3 A9), n = 1 lands on A9 and
    // moves back to 0. An n at or past the end cuts nothing and is returned as is.
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

float wrapped_height(const std::string &text, float wrap_width)
{
    return ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap_width).y;
}

const char *game_title(const LauncherModel *m)
{
    return m->title && *m->title ? m->title : "this game";
}

} // namespace

const char *setup_progress_title(const LauncherModel *m)
{
    if (m->job.title[0])
        return m->job.title;
    if (m->setup.prepare_label && *m->setup.prepare_label)
        return m->setup.prepare_label;
    return "Setup";
}

float setup_progress_fraction(const LauncherModel *m)
{
    // Negative progress means no known fraction, so the pulse value is shown; 0.0 still counts as
    // real progress.
    return m->job.progress >= 0.0f ? m->job.progress : m->job.pulse;
}

bool setup_status_is_warning(const char *status)
{
    return status && (std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                      std::strstr(status, "DO NOT"));
}

std::string setup_status_fit(const char *status, float wrap_width, float max_height)
{
    std::string s = status ? status : "";
    if (s.size() > kStatusLimit)
        s.resize(sequence_start(s, kStatusLimit));
    if (wrapped_height(s, wrap_width) <= max_height)
        return s;
    // Searches for the longest prefix that fits together with its ellipsis. If not even one
    // character fits, low stays 0 and the ellipsis alone is returned.
    size_t low = 0, high = s.size();
    while (low < high) {
        // Rounding up guarantees progress: with low 5 and high 6, rounding down would give 5 again
        // and low = mid would loop forever.
        const size_t mid = (low + high + 1) / 2;
        if (wrapped_height(s.substr(0, sequence_start(s, mid)) + kEllipsis, wrap_width) <= max_height)
            low = mid;
        else
            high = mid - 1;
    }
    return s.substr(0, sequence_start(s, low)) + kEllipsis;
}

void draw_setup_progress_modal(LauncherModel *m, const LauncherTheme &theme)
{
    const char *id = "Setup progress";
    if (!ImGui::IsPopupOpen(id))
        ImGui::OpenPopup(id);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480.0f, 0.0f), ImVec2(480.0f, FLT_MAX));
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
        return;
    ImGui::TextColored(theme_slot(theme, LT_PRIMARY), "%s", setup_progress_title(m));
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(theme, LT_DIM_TEXT));
    ImGui::TextWrapped("Please wait \xE2\x80\x94 %s is working. Do not close this window.", game_title(m));
    ImGui::PopStyleColor();
    const char *status = m->job.status[0] ? m->job.status : "Working\xE2\x80\xA6";
    const float lines = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
    const float top = ImGui::GetCursorPosY();
    const std::string shown = setup_status_fit(status, ImGui::GetContentRegionAvail().x, lines);
    // Tests the full status, so a warning phrase lost in the shortening still sets the colour.
    const int colour = setup_status_is_warning(status) ? LT_WARNING : LT_PRIMARY;
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(theme, colour));
    ImGui::TextWrapped("%s", shown.c_str());
    ImGui::PopStyleColor();
    // Moves to a fixed offset whatever height the status took, so the bar stays put when the
    // status goes from one line to two.
    ImGui::SetCursorPosY(top + lines + ImGui::GetStyle().ItemSpacing.y);
    ImGui::ProgressBar(setup_progress_fraction(m), ImVec2(-1.0f, 14.0f), "");
    if (m->job.error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(theme, LT_WARNING));
        ImGui::TextWrapped("%s", m->job.error);
        ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
}
