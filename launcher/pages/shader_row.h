// The display panel's shader row: the presets the player put under the
// assets folder's "assets/shaders", rescanned each frame the row is drawn
// (new presets show without a restart), a file browsed for instead, the
// preset folder opened in the desktop's file manager, and Clear. The
// choice is the settings' one shader path.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <string>
#include <vector>

struct ShaderPresetEntry {
    std::string name; // shown: "crt/royale-lite.glslp" is "Crt Royale Lite"
    std::string path; // the file's full path, "/" as separator
};

// The last scan's presets, sorted by name.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rescans the preset root into g_shader_presets.
void refresh_shader_presets(void);
// Whether the preset and the stored shader path (as it stands, or resolved
// against the assets folder) name the same existing file.
bool shader_path_matches(const std::string &preset_path, const char *stored);
// The row; nothing for a null model or one without the shader row.
void draw_shader_row(LauncherModel *m, const LauncherTheme &theme);

// The preset root: the assets folder's "assets/shaders", fixed at first use.
const std::string &shader_preset_root(void);
// Resolves asset names against base instead of the program's folder and
// moves the preset root there (for tests; empty: the program's folder
// again). Empties the list.
void shader_presets_use_base(const char *base);
// The preset's name from its path relative to the root.
std::string shader_preset_name(const std::string &relative);
