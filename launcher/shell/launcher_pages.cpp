// The pages whose own parts land later: the controller view shows its
// caption and the model's state as key/value rows in a card of its own. The
// Credits page is complete; the Assist Tools and Mods pages show their
// captions and texts.
#include "launcher_frame.h"

#include "controller_panel.h"
#include "launcher_least_forms.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "shell_assets.h"

#include <imgui.h>

#include <cstdio>

namespace {

// A bordered card around what the body draws, as high as its content.
template <typename Body> void framed(const char *id, Body body)
{
    begin_fitted_child(id, 0.0f, true);
    body();
    end_fitted_child();
}

bool begin_rows(const char *id)
{
    return ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingStretchProp);
}

void rows_end()
{
    ImGui::EndTable();
}

} // namespace

void draw_controller_config_view(LauncherModel *m, const LauncherTheme &t)
{
    framed("controller_config", [&] {
        eyebrow_tracked("CONTROLLER");
        if (!begin_rows("controller_config"))
            return;
        kv_row("Player 1", launcher_model_player_src_label(m, 0), t, false, false);
        rows_end();
    });
}

void draw_mods(LauncherModel *m, const LauncherTheme &t)
{
    eyebrow_tracked("MODS");
    if (g_mods_error[0])
        ImGui::TextColored(theme_slot(t, LT_WARNING), "%s", g_mods_error);
    const int listed = launcher_mod_listed_feature_count(m->mod_provider);
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%d mod features listed.", listed);
}

void draw_assist_tools_page(LauncherModel *, const LauncherTheme &t)
{
    framed("assist_tools_page", [&] {
        eyebrow_tracked("ASSIST TOOLS / CHEATS");
        ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s",
                           launcher_i18n_text("This optional host mode enables game-specific convenience features. "
                                              "The game window should disclose when it is active."));
    });
}

// The host's credits text as it stands, or the fallback without one.
void draw_credits_page(LauncherModel *m, const LauncherTheme &t)
{
    framed("credits_page", [&] {
        eyebrow_tracked("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_TEXT));
        const bool given = m->credits && *m->credits;
        ImGui::TextWrapped("%s", given ? m->credits
                                       : launcher_i18n_text("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    });
}
