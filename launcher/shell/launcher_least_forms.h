// What the launcher window calls of parts that are built elsewhere, in
// their least form until those parts land: the Quick Mods rules and the
// Mods view's features list, and the emoji renderer. Each keeps the
// name and arguments its own part gives it; each least form does the
// smallest sound thing (nothing to do, nothing busy, nothing drawn).
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_theme.h"

#include <SDL.h>

#include <cstdint>

// ---- Quick Mods ----

// One entry of the Quick Mods list: the feature's index in the provider and
// a copy of its record.
struct ModFeatureListItem {
    int index;
    KestalLauncherCModFeature feature;
};
// Turns the feature on or off through the provider when the Mods view may
// open and the feature is listed; on failure the provider's reason (or "The
// mod operation failed.") becomes the status line. No resource prompt in
// this form.
void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &feature, bool on);
// The Quick Mods order: group, then name, package id and feature id, byte
// by byte.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);

// ---- The Mods view's features list ----

// The features list of the Mods view: the count of listed features in the
// dim colour in this form.
void draw_mod_features(LauncherModel *m, const LauncherTheme &theme);

// ---- Emoji and the moderation list ----

extern bool g_emoji_atlas_dirty;
struct KestalEmojiSprite {
    int width, height;
    uint8_t *rgba;
};
// 1 with the emoji of text drawn at pixel_size; free with kestal_emoji_free.
int kestal_emoji_render(const char *text, int length, int pixel_size, KestalEmojiSprite *out);
void kestal_emoji_free(KestalEmojiSprite *sprite);
int kestal_emoji_flags_load(const char *path);
int kestal_emoji_flags_available(void);
const char *kestal_emoji_backend_name(void);
void kestal_moderation_load(const char *folder);
