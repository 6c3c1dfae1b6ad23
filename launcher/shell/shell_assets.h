// The launcher's look: files found beside the executable (asset), the
// image textures loaded once per launcher run, the font atlas built from
// four font files with colour emoji as custom glyphs, and the ImGui style
// taken from the theme.
#pragma once

#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

#include <imgui.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The path of a file shipped beside the executable: backslashes become
// slashes; an absolute name ("/..." or "X:/...") is returned as it is,
// any other is put after the executable's folder.
std::string asset(const char *name);
// The same with the base folder given (empty: relative to the working
// folder), for tests.
std::string asset_in(const char *base, const char *name);

// The image textures; id 0 means not loaded and views skip it.
struct LauncherImages {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark;
    LauncherTexture cart[5], tpak;
    LauncherTexture verdict_ok, verdict_warn, verdict_bad, verdict_none;
    LauncherTexture memcard;
};

// Loads every image in its order (the controller picture colour-keyed
// unless it is a 32-bit TGA), then the flag sheet.
void launcher_images_load(LauncherImages &images, const LauncherModel *m);
void launcher_images_free(LauncherImages &images);
// The controller picture: a 32-bit TGA keeps its alpha; anything else has
// its background colour (the top-left pixel's, tolerance 24) made clear.
LauncherTexture launcher_controller_texture_load(LauncherTexture *t, const char *path);
// Whether a TGA file's header says 32 bits per pixel.
bool tga_is_32_bit(const char *path);

// The four font files, resolved once per run.
struct LauncherFontPaths {
    std::string main, japanese, symbols, emoji;
};
LauncherFontPaths launcher_font_paths(void);

// The private-use character of sprite i is kEmojiCodePointBase + i: with
// 16-bit characters the sprites take U+E000 upward.
constexpr ImWchar kEmojiCodePointBase = 0xE000;

// One colour emoji drawn as a custom glyph of the main font.
struct EmojiSprite {
    std::string key;
    ImWchar code_point; // kEmojiCodePointBase + the sprite's index
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    bool ready = false;
    int glyph = -1; // the atlas's custom rectangle, -1 when none
};
extern std::vector<EmojiSprite> g_emoji_sprites;
// Each sprite's index by its sequence's bytes.
extern std::unordered_map<std::string, int> g_emoji_lookup;
extern int g_emoji_px;
extern size_t g_emoji_sprite_bytes;
extern ImFont *g_emoji_font;
// Set when a new sprite was drawn, so that the atlas is rebuilt before the
// next frame.
extern bool g_emoji_atlas_dirty;
// The cache's bounds: at most this many sprites, and new ones only while
// their pixels take at most kEmojiSpriteBudget bytes.
constexpr size_t kEmojiSpriteMax = 1024;
constexpr size_t kEmojiSpriteBudget = 0x7FFFFF;

// Rebuilds the font atlas, its GL texture and the style for the UI scale.
void apply_scale(const LauncherTheme &theme, float scale, const LauncherFontPaths &fonts);
// The style the theme gives, over ImGui's dark style.
ImGuiStyle launcher_style(const LauncherTheme &theme);
