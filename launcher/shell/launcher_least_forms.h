// What the launcher window calls of parts that are built elsewhere, in
// their least form until those parts land: the mod preparation and launch
// commit, the mod option editors, and the emoji renderer. Each keeps the
// name and arguments its own part gives it; each least form does the
// smallest sound thing (nothing to do, nothing busy, nothing drawn).
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_theme.h"

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// ---- Mod preparation and launch commit ----

// The launcher's background mod preparation and launch commit: the members
// the main loop reads, and the two operations it and PLAY call.
struct LauncherModPreparation {
    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> cancel_requested{false};
    bool running = false;
    bool queued = false;
    bool success = false;
    bool play_after_commit = false;
    bool deferred_quit = false;
    std::mutex lock;
    float progress = -1.0f; // under the lock; negative without an estimate
    char message[1024] = {};
    void (*cancel_hook)(void *user) = nullptr;
    char error[1024] = {};
    char fallback_error[1024] = {};

    // 1 done (or nothing to commit), 2 busy, 3 failed with the error texts.
    int launch(const KestalLauncherCModProvider *provider, bool resume, const char *image_path);
    // 1 done, 2 busy, 3 failed; 0 when there was nothing to prepare.
    int prepare_if_changed(const KestalLauncherCModProvider *provider, bool game_running, const char *image_path);
    void start(); // starts the queued commit
};

// Commits the selection through the provider; false with the reason in
// error (the shell's mods error text, of size bytes).
bool mod_commit_launch(LauncherModel *m, char *error, size_t size);

// ---- Quick Mods ----

// One entry of the Quick Mods list: the feature's index in the provider and
// a copy of its record.
struct ModFeatureListItem {
    int index;
    KestalLauncherCModFeature feature;
};
// Turns the feature on or off through the provider when the Mods view may
// open and the feature is listed; on failure the provider's reason (or "The
// mod operation failed.") becomes the mods error text in error. No
// resource prompt in this form.
void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &feature, bool on, char *error,
                        size_t size);
// The Quick Mods order: group, then name, package id and feature id, byte
// by byte.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);

// ---- Mod option editors ----

// The provider's last error text (or "The mod operation failed.") as the
// mods error text in error.
void mod_note_error(LauncherModel *m, char *error, size_t size);
// One feature option's row under the scope of its id, disabled while the
// option is: a checkbox for a boolean (a change goes to the provider's
// feature set option, then the BIOS status is checked again), the integer
// editor for an integer, the value as it stands for the other kinds.
void draw_mod_feature_option(LauncherModel *m, const KestalLauncherCModFeature &feature,
                             const KestalLauncherCModOption &option, char *error, size_t size);
// An integer option's value (the minimum when it does not parse, clamped
// to the range) edited by the audio buffer slider when audio_buffer_target
// is set and the range is 20 to 180 in steps of 5, then written into the
// buffer with "%d" (true); any other integer shown as it stands (false).
bool draw_mod_integer_option(const KestalLauncherCModOption &option, char *buffer, size_t size,
                             bool audio_buffer_target);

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
