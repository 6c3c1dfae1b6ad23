// The least forms of the parts the launcher window calls but that are built
// elsewhere (see the header).
#include "launcher_least_forms.h"

#include "launcher_settings_file.h"
#include "mod_commit.h"
#include "panel_draw.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <utility>

bool g_emoji_atlas_dirty = false;
static bool s_flags_loaded = false;

void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &f, bool on)
{
    const KestalLauncherCModProvider *p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_enable || !launcher_model_can_open_mods(m) || !launcher_mod_feature_listed(p, &f))
        return;
    if (!p->feature_enable(p->user_data, f.package_id, f.feature_id, on ? 1 : 0))
        mod_note_error(m);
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

void draw_mod_features(LauncherModel *m, const LauncherTheme &t)
{
    const int listed = launcher_mod_listed_feature_count(m->mod_provider);
    ImGui::TextColored(theme_slot(t, LT_DIM_TEXT), "%d mod features listed.", listed);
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
