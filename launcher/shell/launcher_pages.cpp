// The view bodies this build draws. The Dashboard, Settings and Controller
// views place the registry's panels in a left and a right column with the
// full-width ones under them; each panel shows its caption and the model's
// state as key/value rows until its own page lands. The Credits page is
// complete; the Assist Tools and Mods pages show their captions and texts.
#include "launcher_frame.h"

#include "launcher_least_forms.h"
#include "launcher_settings_file.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "shell_assets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A bordered child around what the body draws, as high as its content
// measured in the frame before.
template <typename Body> void framed(const char *id, float width, Body body)
{
    static std::map<std::string, float> s_heights;
    float &height = s_heights.try_emplace(id, 80.0f).first->second;
    ImGui::BeginChild(id, ImVec2(width, height), true, ImGuiWindowFlags_NoScrollbar);
    body();
    height = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y - ImGui::GetStyle().ItemSpacing.y;
    ImGui::EndChild();
}

bool begin_rows(const char *id)
{
    return ImGui::BeginTable(id, 3, ImGuiTableFlags_SizingStretchProp);
}

void rows_end()
{
    ImGui::EndTable();
}

const char *const *panel_list(const LauncherModel *m, int view)
{
    if (!m->profile)
        return nullptr;
    return view == LM_VIEW_DASHBOARD  ? m->profile->dashboard_panels
           : view == LM_VIEW_SETTINGS ? m->profile->settings_panels
                                      : m->profile->controller_panels;
}

void draw_column(LauncherModel *m, const LauncherTheme &t, const char *const *names, int column, float width)
{
    const float gap = 16.0f;
    for (const char *const *n = names; n && *n; ++n) {
        const LauncherPanel *p = launcher_panel_find(*n);
        if (!p || p->column != column || !launcher_panel_available(p, m))
            continue;
        framed(p->name, width, [&] { p->draw(m, &t); });
        ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y));
    }
}

} // namespace

void draw_panels_view(LauncherModel *m, const LauncherTheme &t, int view, int)
{
    const char *const *names = panel_list(m, view);
    const float gap = 16.0f;
    const float full = ImGui::GetContentRegionAvail().x;
    const float left = (full - gap) * 0.55f, right = full - gap - left;
    const float top = ImGui::GetCursorPosY();
    ImGui::BeginGroup();
    draw_column(m, t, names, 0, left);
    ImGui::EndGroup();
    const float left_bottom = ImGui::GetCursorPosY();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + left + gap, top));
    ImGui::BeginGroup();
    draw_column(m, t, names, 1, right);
    ImGui::EndGroup();
    ImGui::SetCursorPosY(std::max(left_bottom, ImGui::GetCursorPosY()));
    draw_column(m, t, names, 2, full);
}

void panel_game_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked(m->profile && m->profile->disc_based ? "GAME DISC" : "GAME");
    if (!begin_rows("game"))
        return;
    static const char *const kVerdicts[] = {"Not checked", "Accepted", "Accepted with a caveat", "Not usable"};
    char headline[96];
    const int verdict = m->disc_verdict >= 0 && m->disc_verdict <= 3 ? m->disc_verdict : 0;
    if (m->profile && m->profile->disc_based && m->rom_selected)
        std::snprintf(headline, sizeof headline, "%s", kVerdicts[verdict]);
    else
        launcher_model_rom_headline(m, headline, sizeof headline);
    kv_row("Title", m->title ? m->title : "", *t, false, false);
    kv_row("Image", m->rom_selected ? m->rom_name : "(none)", *t, false, false);
    kv_row("Status", headline, *t, true, launcher_model_can_launch(m));
    if (m->disc_serial[0])
        kv_row("Serial", m->disc_serial, *t, false, false);
    rows_end();
}

void panel_controller_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("CONTROLLERS");
    if (!begin_rows("controllers"))
        return;
    const int players = launcher_model_visible_player_count(m);
    for (int p = 0; p < players; ++p) {
        char key[32];
        std::snprintf(key, sizeof key, "Player %d", p + 1);
        kv_row(key, launcher_model_player_src_label(m, p), *t, false, false);
    }
    rows_end();
}

void panel_identity_draw(LauncherModel *, const LauncherTheme *)
{
    eyebrow_tracked("IDENTITY");
}

void panel_save_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("SAVES");
    const float path_width = ImGui::GetContentRegionAvail().x * 0.5f;
    if (!begin_rows("saves"))
        return;
    for (int card = 0; card < LM_CARDS; ++card) {
        char key[32], value[LM_PATH];
        std::snprintf(key, sizeof key, "Memory card %d", card + 1);
        elide_left(m->settings.memcard_path[card], path_width, value, sizeof value);
        kv_row(key, value, *t, true, m->settings.memcard_enabled[card] >= 0);
    }
    rows_end();
}

void panel_tpak_draw(LauncherModel *, const LauncherTheme *)
{
    eyebrow_tracked("TRANSFER PAK");
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("VIDEO");
    if (!begin_rows("video"))
        return;
    kv_row("Renderer", launcher_model_renderer_label(m), *t, false, false);
    kv_row("Fullscreen", launcher_model_fullscreen_label(m), *t, false, false);
    kv_row("Vsync", launcher_model_vsync_label(m), *t, false, false);
    kv_row("Aspect", launcher_model_aspect_label(m), *t, false, false);
    rows_end();
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("AUDIO");
    if (!begin_rows("audio"))
        return;
    char volume[16];
    std::snprintf(volume, sizeof volume, "%d%%", m->settings.volume);
    kv_row("Volume", volume, *t, false, false);
    kv_row("Output", launcher_model_audio_device_label(m), *t, false, false);
    rows_end();
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("INPUT");
    if (!begin_rows("input"))
        return;
    kv_row("Multitap", launcher_model_multitap_enabled(m) ? "On" : "Off", *t, false, false);
    rows_end();
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("SYSTEM");
    if (!begin_rows("system"))
        return;
    kv_row("BIOS", m->settings.bios_path[0] ? m->settings.bios_path : "OpenBIOS (built in)", *t, true, m->bios_ok);
    rows_end();
}

void panel_solar_draw(LauncherModel *, const LauncherTheme *)
{
    eyebrow_tracked("SOLAR SENSOR");
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("HOTKEYS");
    if (!begin_rows("hotkeys"))
        return;
    const uint32_t mask = m->profile ? m->profile->hotkey_mask : 0;
    for (int i = 0; i < LM_HOTKEYS; ++i)
        if (mask & (1u << i))
            kv_row(launcher_hotkey_name(i), m->hotkey_labels[i], *t, false, false);
    rows_end();
}

void panel_controller_config_draw(LauncherModel *m, const LauncherTheme *t)
{
    eyebrow_tracked("CONTROLLER");
    if (!begin_rows("controller_config"))
        return;
    kv_row("Player 1", launcher_model_player_src_label(m, 0), *t, false, false);
    rows_end();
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
    const float width = ImGui::GetContentRegionAvail().x;
    framed("assist_tools_page", width, [&] {
        eyebrow_tracked("ASSIST TOOLS / CHEATS");
        ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s",
                           launcher_i18n_text("This optional host mode enables game-specific convenience features. "
                                              "The game window should disclose when it is active."));
    });
}

// The host's credits text as it stands, or the fallback without one.
void draw_credits_page(LauncherModel *m, const LauncherTheme &t)
{
    const float width = ImGui::GetContentRegionAvail().x;
    framed("credits_page", width, [&] {
        eyebrow_tracked("CREDITS");
        ImGui::PushStyleColor(ImGuiCol_Text, theme_slot(t, LT_TEXT));
        const bool given = m->credits && *m->credits;
        ImGui::TextWrapped("%s", given ? m->credits
                                       : launcher_i18n_text("Credits have not been supplied for this title."));
        ImGui::PopStyleColor();
    });
}
