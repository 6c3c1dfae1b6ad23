// The Credits page.
#include "launcher_frame.h"

#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"

#include <imgui.h>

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
