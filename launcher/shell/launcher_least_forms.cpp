// The least forms of the parts the launcher window calls but that are built
// elsewhere (see the header).
#include "launcher_least_forms.h"

#include "audio_panel.h"
#include "launcher_settings_file.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

bool g_emoji_atlas_dirty = false;
static bool s_flags_loaded = false;

namespace {

// The provider's last error text, or the general one, into error.
void provider_error(const KestalLauncherCModProvider *p, char *error, size_t size)
{
    const char *why = p && p->error ? p->error(p->user_data) : nullptr;
    std::snprintf(error, size, "%s", why && *why ? why : "The mod operation failed.");
}

// The provider's commit of the selection; false with its reason.
bool provider_commit(const KestalLauncherCModProvider *p, const char *image, char *error, size_t size)
{
    if (!p || !p->commit || p->commit(p->user_data, image ? image : ""))
        return true;
    provider_error(p, error, size);
    return false;
}

} // namespace

void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &f, bool on, char *error, size_t size)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_enable || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(p, &f))
        return;
    if (!p->feature_enable(p->user_data, f.package_id, f.feature_id, on ? 1 : 0))
        mod_note_error(m, error, size);
}

void mod_note_error(LauncherModel *m, char *error, size_t size)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    provider_error(p, error, size);
}

bool draw_mod_integer_option(const KestalLauncherCModOption &o, char *buffer, size_t size, bool audio_buffer_target)
{
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(o.value, &end, 10);
    if (errno != 0 || (end && *end))
        value = o.minimum;
    value = std::max<long long>(std::min<long long>(value, o.maximum), o.minimum);
    const bool audio_buffer = audio_buffer_target && o.minimum == 20 && o.maximum == 180 && o.step == 5;
    if (!audio_buffer) {
        ImGui::Text("%s: %s", o.label, o.value);
        return false;
    }
    int ms = static_cast<int>(value);
    if (!draw_audio_buffer_slider("##audio_buffer", &ms))
        return false;
    std::snprintf(buffer, size, "%d", ms);
    return true;
}

void draw_mod_feature_option(LauncherModel *m, const KestalLauncherCModFeature &f, const KestalLauncherCModOption &o,
                             char *error, size_t size)
{
    ImGui::PushID(o.id);
    char buffer[sizeof o.value];
    std::snprintf(buffer, sizeof buffer, "%s", o.value);
    ImGui::BeginDisabled(o.disabled != 0);
    bool changed = false;
    if (o.type == KESTAL_MOD_OPTION_BOOL) {
        bool on = std::strcmp(o.value, "true") == 0;
        changed = ImGui::Checkbox(o.label, &on);
        std::snprintf(buffer, sizeof buffer, "%s", on ? "true" : "false");
    } else if (o.type == KESTAL_MOD_OPTION_CHOICE || o.type == KESTAL_MOD_OPTION_DECIMAL) {
        ImGui::Text("%s: %s", o.label, o.value);
    } else {
        const bool target = std::strcmp(f.feature_id, kAudioBufferFeature) == 0 &&
                            std::strcmp(f.package_id, kAudioBufferPackage) == 0 && std::strcmp(o.id, "target_ms") == 0;
        changed = draw_mod_integer_option(o, buffer, sizeof buffer, target);
    }
    ImGui::EndDisabled();
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420.0f);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (changed && !o.disabled && p) {
        if (!p->feature_set_option || !p->feature_set_option(p->user_data, f.package_id, f.feature_id, o.id, buffer))
            mod_note_error(m, error, size);
        launcher_model_refresh_bios_status(m);
    }
    ImGui::PopID();
}

bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b)
{
    const KestalLauncherCModFeature &x = a.feature, &y = b.feature;
    for (const auto &[l, r] : {std::pair{x.group, y.group}, std::pair{x.feature_name, y.feature_name},
                               std::pair{x.package_id, y.package_id}, std::pair{x.feature_id, y.feature_id}})
        if (const int c = std::strcmp(l, r); c != 0)
            return c < 0;
    return false;
}

int LauncherModPreparation::launch(const KestalLauncherCModProvider *provider, bool, const char *image_path)
{
    if (running)
        return 2;
    error[0] = fallback_error[0] = '\0';
    return provider_commit(provider, image_path, error, sizeof error) ? 1 : 3;
}

int LauncherModPreparation::prepare_if_changed(const KestalLauncherCModProvider *, bool, const char *)
{
    return 0;
}

void LauncherModPreparation::start()
{
    queued = false;
}

bool mod_commit_launch(LauncherModel *m, char *error, size_t size)
{
    return provider_commit(m->mod_provider, launcher_model_effective_rom_path(m), error, size);
}

// The sheet counts as loaded when it can be opened; no flag is drawn from it
// until the sprite renderer lands.
int kestal_emoji_flags_load(const char *path)
{
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f)
        std::fclose(f);
    s_flags_loaded = f != nullptr;
    return s_flags_loaded ? 1 : 0;
}

int kestal_emoji_flags_available(void)
{
    return s_flags_loaded ? 1 : 0;
}

int kestal_emoji_render(const char *, int, int, KestalEmojiSprite *out)
{
    if (out)
        *out = {};
    return 0;
}

void kestal_emoji_free(KestalEmojiSprite *sprite)
{
    if (sprite)
        *sprite = {};
}

const char *kestal_emoji_backend_name(void)
{
    return "none";
}

void kestal_moderation_load(const char *) {}
