// The audio panel: its child region, the rows and the audio buffer block.
#include "audio_panel.h"

#include "mod_commit.h"
#include "mod_options.h"
#include "launcher_settings_file.h"
#include "page_layout.h"
#include "panel_draw.h"
#include "panel_registry.h"
#include "settings_rows.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Draws the audio settings as a stack of rows, where a row whose feature is not offered returns
// before drawing anything. panel_audio_draw passes draw_audio_controls to the shared column panel,
// and that function fixes the rows' order. The plain rows show the model's settings and change
// them through launcher_model functions. The audio buffer is different: its value lives with the
// mod provider, is read from there on each frame and is written back through the provider's
// callbacks. draw_audio_buffer_slider knows neither model nor provider and works on a caller's
// integer.
constexpr float kVolumeButton = 32.0f, kVolumeSlot = 74.0f, kVolumeGap = 6.0f;
// The slider's range in milliseconds: 33 positions from 0 to 32, with the default at position 10.
// is_buffer_target compares a provider's option with the same limits, so the two change together.
constexpr int kBufferMin = 20, kBufferMax = 180, kBufferStep = 5, kBufferDefault = 70;

const char *tr(const char *text)
{
    return launcher_i18n_text(text);
}

void row_sample_rate(LauncherModel *m, const LauncherTheme &t)
{
    // Without a profile the row is shown.
    if (m->profile && m->profile->hide_sample_rate)
        return;
    settings_cycle_row(m, "Sample rate", t, nullptr, lm_cycle_fn<launcher_model_cycle_freq>,
                       launcher_model_freq_label);
    settings_tooltip("Choose the host audio output sample rate. Game and music speed stay unchanged.", false);
}

void row_volume(LauncherModel *m, const LauncherTheme &t)
{
    row_label_right("Volume", t, kSettingsMinControl);
    // Keeps the ids of the "-" and "+" buttons from meeting equal labels elsewhere in the panel.
    ImGui::PushID("vol");
    const bool down = ImGui::Button("-", ImVec2(kVolumeButton, kSettingsCycleHeight));
    ImGui::SameLine(0.0f, kVolumeGap);
    const float slot = ImGui::GetCursorPosX();
    char volume[16];
    std::snprintf(volume, sizeof volume, "%d%s", m->settings.volume, "%");
    // Centres the number in a fixed slot, so "+" stays put as the digits change: text 30 wide
    // starts 22 into the 74.
    ImGui::SetCursorPosX(slot + (kVolumeSlot - ImGui::CalcTextSize(volume).x) * 0.5f);
    ImGui::TextUnformatted(volume);
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPosX(slot + kVolumeSlot + kVolumeGap);
    const bool up = ImGui::Button("+", ImVec2(kVolumeButton, kSettingsCycleHeight));
    settings_tooltip("Adjust the game's output volume.", false);
    ImGui::PopID();
    // The clicks are applied after the row is drawn, so the number shown changes on the next
    // frame.
    if (up)
        launcher_model_volume_delta(m, 5);
    else if (down)
        launcher_model_volume_delta(m, -5);
}

void row_output_device(LauncherModel *m, const LauncherTheme &t)
{
    if (m->audio_devices.count <= 0 || !m->audio_devices.labels)
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%s", tr("Output device"));
    ImGui::SameLine(0.0f, t.metric[LT_METRIC_LABEL_GAP]);
    ImGui::SetNextItemWidth(-1.0f);
    // EndCombo may be called only when BeginCombo returned true, hence the plain return for a
    // closed list.
    if (!ImGui::BeginCombo("##audiodev", launcher_model_audio_device_label(m)))
        return;
    const char *stored = m->settings.audio_device;
    // An empty stored name stands for the system default, and choosing it passes null rather than
    // a name.
    if (ImGui::Selectable(tr("(system default)"), !stored[0]))
        launcher_model_set_audio_device(m, nullptr);
    for (int i = 0; i < m->audio_devices.count; ++i) {
        const char *name = m->audio_devices.labels[i];
        if (!name || !*name)
            continue;
        // Two devices can carry the same name; the index keeps their ids apart.
        ImGui::PushID(i);
        // Devices are matched by exact name, so if the stored one is no longer listed, no entry is
        // marked.
        if (ImGui::Selectable(name, std::strcmp(name, stored) == 0))
            launcher_model_set_audio_device(m, name);
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void row_hq_sound(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.hq_sound)
        return;
    if (settings_checkbox_row("High-quality SPU", t, "##spuhq", m->settings.hq_sound != 0))
        launcher_model_toggle_spu_hq(m);
    settings_tooltip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                     "original mix; other unsupported mixes fall back after verification. No extra delay is added.",
                     false);
}

void row_msu1(LauncherModel *m, const LauncherTheme &t)
{
    if (!m->offers.msu1)
        return;
    // The checkbox flips only this copy; the toggle call changes the setting, and the copy is read
    // anew next frame.
    bool on = m->settings.msu1_enabled != 0;
    if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on))
        launcher_model_toggle_msu1(m);
    if (m->msu1_help && *m->msu1_help) {
        ImGui::SameLine(0.0f, kVolumeGap);
        ImGui::TextColored(theme_slot(t, LT_PRIMARY), "(?)");
        settings_tooltip(m->msu1_help, false, false, 360.0f);
    }
    ImGui::SameLine(0.0f, 14.0f);
    settings_folder_browse(m, t, m->settings.msu1_folder, "(not set)", "Select MSU-1 music folder",
                           launcher_model_set_msu1_dir);
}

void row_language(LauncherModel *m, const LauncherTheme &t)
{
    if (m->languages.count <= 0)
        return;
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    eyebrow_tracked(t, tr("LOCALIZATION"));
    settings_cycle_row(m, "Language", t, nullptr, launcher_model_cycle_language, launcher_model_language_label);
}

// All four callbacks must be present, because the functions below call them without testing again.
bool provider_edits_features(const KestalLauncherCModProvider *p)
{
    return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_set_option;
}

// The first listed feature carrying the audio buffer option.
bool find_buffer_feature(const KestalLauncherCModProvider *p, KestalLauncherCModFeature *out)
{
    const int count = p->feature_count(p->user_data);
    for (int i = 0; i < count; ++i) {
        // Cleared for each feature so that fields the provider leaves unset do not keep the
        // previous one's values.
        std::memset(out, 0, sizeof *out);
        if (!p->feature_get(p->user_data, i, out))
            continue;
        // Both ids must match, so a feature of the same name in another package is passed over.
        if (std::strcmp(out->feature_id, kAudioBufferFeature) == 0 &&
            std::strcmp(out->package_id, kAudioBufferPackage) == 0 && launcher_mod_feature_listed(p, out))
            return true;
    }
    return false;
}

// The slider computes with the constants above, not with the option's own limits. An option with
// the same id but a range of, say, 10 to 180 would be shown and written wrongly, so it is not
// taken as the buffer target and gets no row.
bool is_buffer_target(const KestalLauncherCModOption &o)
{
    return std::strcmp(o.id, "target_ms") == 0 && o.minimum == kBufferMin && o.maximum == kBufferMax &&
           o.step == kBufferStep;
}

// The slider writes through the provider and keeps nothing: a rejected
// value is reported, and the next frame shows the provider's own.
void buffer_target_row(LauncherModel *m, LauncherShell &shell, const KestalLauncherCModFeature &f,
                       const KestalLauncherCModOption &o)
{
    ImGui::BeginDisabled(o.disabled != 0);
    row_label_right("Audio Buffer", *shell.theme, kSettingsMinControl);
    ImGui::SetNextItemWidth(kSettingsMinControl);
    // The provider keeps values as text; text without a number reads as 0, which the slider places
    // at its first position.
    int ms = static_cast<int>(std::strtol(o.value, nullptr, 10));
    if (draw_audio_buffer_slider("##buffer", &ms) && !o.disabled) {
        char value[16];
        std::snprintf(value, sizeof value, "%d", ms);
        const KestalLauncherCModProvider *p = m->mod_provider;
        if (!p->feature_set_option(p->user_data, f.package_id, f.feature_id, o.id, value))
            mod_note_error(m);
    }
    ImGui::EndDisabled();
}

// A change the provider refuses notes its reason on the status line.
void audio_buffer_block(LauncherModel *m, LauncherShell &shell)
{
    const KestalLauncherCModProvider *p = m->mod_provider;
    KestalLauncherCModFeature f;
    if (!provider_edits_features(p) || !find_buffer_feature(p, &f))
        return;
    ImGui::PushID("audio_buffer_settings");
    // A feature that is switched off, or a time when mods cannot be opened, greys the block but
    // leaves its values visible.
    ImGui::BeginDisabled(!f.enabled || !launcher_model_can_open_mods(m));
    for (int j = 0; j < f.option_count; ++j) {
        KestalLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user_data, f.package_id, f.feature_id, j, &o))
            continue;
        // Just two options are drawn here, in the provider's order; the others are skipped.
        if (is_buffer_target(o))
            buffer_target_row(m, shell, f, o);
        else if (std::strcmp(o.id, "diagnostics") == 0)
            draw_mod_feature_option(m, f, o);
    }
    ImGui::EndDisabled();
    ImGui::TextDisabled("%s", tr("Applies at next game start."));
    ImGui::PopID();
}

const char *buffer_word(int ms)
{
    // The test for the minimum must precede the one for values below the default: 20 is unstable,
    // 25 to 65 experimental, 70 recommended, and 75 upwards more reserve.
    if (ms == kBufferMin)
        return "Experimental / Unstable";
    if (ms < kBufferDefault)
        return "Experimental";
    return ms == kBufferDefault ? "Recommended" : "More reserve";
}

} // namespace

// Returns true when the slider moved or the reset button was pressed, even if the value was 70
// already; *ms is written only then.
bool draw_audio_buffer_slider(const char *id, int *ms)
{
    const int steps = (kBufferMax - kBufferMin) / kBufferStep;
    // The slider moves over positions, not milliseconds, so only multiples of the step can be
    // chosen: 70 is position (70 - 20) / 5 = 10, and 10 * 5 + 20 gives 70 back. A value between
    // steps, such as 73, also sits at 10 and stays 73 until the slider is moved.
    int position = *ms < kBufferMin ? 0 : *ms > kBufferMax ? steps : (*ms - kBufferMin) / kBufferStep;
    // The caption is the slider's whole format: no conversion, '%' doubled.
    char caption[96];
    std::snprintf(caption, sizeof caption, "%d ms - %s", *ms, tr(buffer_word(*ms)));
    // A translated word may contain '%', which ImGui would otherwise read as the start of a
    // conversion.
    std::string format;
    for (const char *c = caption; *c; ++c)
        format += *c == '%' ? std::string("%%") : std::string(1, *c);
    ImGui::PushID(id);
    // Typed input is switched off because a typed number would be taken as a position: 30 would
    // mean 170 ms.
    bool changed = ImGui::SliderInt("##target", &position, 0, steps, format.c_str(),
                                    ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput);
    if (changed)
        *ms = position * kBufferStep + kBufferMin;
    settings_tooltip("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: "
                     "Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker "
                     "latency.",
                     false, true);
    if (ImGui::SmallButton(tr("Reset to Defaults"))) {
        *ms = kBufferDefault;
        changed = true;
    }
    settings_tooltip("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are unchanged.",
                     false, true);
    ImGui::PopID();
    return changed;
}

// The calls stand in screen order, and the buffer block comes last, below the language row.
void draw_audio_controls(LauncherModel *m, LauncherShell &shell)
{
    const LauncherTheme &t = *shell.theme;
    eyebrow_tracked(t, tr("AUDIO"));
    row_sample_rate(m, t);
    row_volume(m, t);
    row_output_device(m, t);
    row_hq_sound(m, t);
    row_msu1(m, t);
    row_language(m, t);
    audio_buffer_block(m, shell);
}

void panel_audio_draw(LauncherModel *m, LauncherShell &shell)
{
    draw_settings_column_panel("audio", g_settings_two_col && settings_audio_compact(m), m, shell, draw_audio_controls);
}
