// The files and folders a mod feature needs from the player: the "Files"
// section of the feature detail pane, the picker for one resource (the
// provider validates the choice), and the walk through the required
// resources still missing right after a feature is enabled.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <functional>

// Whether the resource is a folder: its kind is exactly "directory" or
// "folder".
bool mod_resource_is_directory(const KestalLauncherCModResource &resource);
// The "Files" section for the feature (when the provider has the three
// resource slots and the feature has resources).
void draw_mod_feature_resources(LauncherModel *m, const LauncherTheme &theme,
                                const KestalLauncherCModFeature &feature);
// Opens the file or folder picker for one resource; the answer (perhaps
// frames later) is handed to the provider, and then to then (if given) with
// the path (null when cancelled) and whether the provider accepted it.
void pick_mod_feature_resource(LauncherModel *m, const char *package_id, const char *feature_id,
                               const KestalLauncherCModResource &resource,
                               std::function<void(const char *path, bool accepted)> then = nullptr);
// Asks, one after another, for the required resources from index first on
// that have no selection; a cancel stops the walk with a note.
void prompt_missing_mod_resources(LauncherModel *m, const char *package_id, const char *feature_id, int first);
