// Carrying the video, audio and rewind keys of older builds' settings.toml
// over, once, into feature selections of the built-in enhancement packages.
#pragma once

#include "mod_catalog.h"

#include <filesystem>
#include <string>

namespace VelmorantV4 {

// Reads the [video] and [audio] tables of the settings file (never writes
// it) and stores each group of old keys as the on/off state and option
// values of its built-in feature, unless the player already has a stored
// choice for that feature; then saves the state once. True when nothing
// needed doing or the migration was saved; false with "legacy video
// settings: <reason>" (or save_state's text) and the selections as before.
bool migrate_legacy_video_settings(ModPackageManager &manager, const std::filesystem::path &settings,
                                   std::string *error = nullptr);

} // namespace VelmorantV4
