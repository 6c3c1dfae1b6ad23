// The Mods page, which shows its caption and texts until its own part
// lands, and the Credits page.
#include "launcher_frame.h"

#include "launcher_least_forms.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"

#include <imgui.h>

void draw_mods(LauncherModel *m, const LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    eyebrow_tracked(t, "MODS");
    if (shell.mods_error[0])
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", shell.mods_error);
    const int listed = launcher_mod_listed_feature_count(m->mod_provider);
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%d mod features listed.", listed);
}

// The host's credits text as it stands, or the fallback without one.
void draw_credits_page(LauncherModel *m, const LauncherTheme &t)
{
    begin_fitted_child("credits_page", 0.0f, true);
    eyebrow_tracked(t, "CREDITS");
    ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_TEXT));
    const bool given = m->credits && *m->credits;
    ImGui::TextWrapped("%s", given ? m->credits : launcher_i18n_text("Credits have not been supplied for this title."));
    ImGui::PopStyleColor();
    end_fitted_child();
}
