// The panels and pages whose own parts land later: the identity panel and
// the Settings panels each show their caption and the model's state as
// key/value rows in a card of their own, so that the Settings layout places
// them as it will place the finished panels. The Credits page is complete;
// the Mods page shows its caption and texts.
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

void panel_identity_draw(LauncherModel *, const LauncherTheme *)
{
    framed("identity", [] { eyebrow_tracked("IDENTITY"); });
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *t)
{
    framed("disp", [&] {
        eyebrow_tracked("VIDEO");
        if (!begin_rows("video"))
            return;
        kv_row("Renderer", launcher_model_renderer_label(m), *t, false, false);
        kv_row("Fullscreen", launcher_model_fullscreen_label(m), *t, false, false);
        kv_row("Vsync", launcher_model_vsync_label(m), *t, false, false);
        kv_row("Aspect", launcher_model_aspect_label(m), *t, false, false);
        rows_end();
    });
}

void panel_audio_draw(LauncherModel *m, const LauncherTheme *t)
{
    framed("audio", [&] {
        eyebrow_tracked("AUDIO");
        if (!begin_rows("audio"))
            return;
        char volume[16];
        std::snprintf(volume, sizeof volume, "%d%%", m->settings.volume);
        kv_row("Volume", volume, *t, false, false);
        kv_row("Output", launcher_model_audio_device_label(m), *t, false, false);
        rows_end();
    });
}

void panel_input_draw(LauncherModel *m, const LauncherTheme *t)
{
    framed("input", [&] {
        eyebrow_tracked("INPUT");
        if (!begin_rows("input"))
            return;
        kv_row("Multitap", launcher_model_multitap_enabled(m) ? "On" : "Off", *t, false, false);
        rows_end();
    });
}

void panel_system_draw(LauncherModel *m, const LauncherTheme *t)
{
    framed("system", [&] {
        eyebrow_tracked("SYSTEM");
        if (!begin_rows("system"))
            return;
        kv_row("BIOS", m->settings.bios_path[0] ? m->settings.bios_path : "OpenBIOS (built in)", *t, true, m->bios_ok);
        rows_end();
    });
}

void panel_solar_draw(LauncherModel *, const LauncherTheme *)
{
    framed("solar", [] { eyebrow_tracked("SOLAR SENSOR"); });
}

void panel_hotkeys_draw(LauncherModel *m, const LauncherTheme *t)
{
    framed("hotkeys", [&] {
        eyebrow_tracked("HOTKEYS");
        if (!begin_rows("hotkeys"))
            return;
        const uint32_t mask = m->profile ? m->profile->hotkey_mask : 0;
        for (int i = 0; i < LM_HOTKEYS; ++i)
            if (mask & (1u << i))
                kv_row(launcher_hotkey_name(i), m->hotkey_labels[i], *t, false, false);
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
