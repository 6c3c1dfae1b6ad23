// The Mods view's features list: the features of every installed package,
// grouped and sorted, searchable, with experimental and developer tags, a
// detail pane (quick-mod visibility, author and source, camera note, files,
// validation messages and options), and an all-or-nothing "Disable all".
// Every change goes through the mod provider and takes effect at PLAY.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

// One list entry: the feature's index in provider order and its record.
struct ModFeatureListItem {
    int index;
    KestalLauncherCModFeature feature;
};

// The features view (drawn when the provider has the five feature slots).
void draw_mod_features(LauncherModel *m, const LauncherTheme &theme);
// The list order: group, then feature name, package id and feature id,
// each compared byte by byte.
bool mod_feature_less(const ModFeatureListItem &a, const ModFeatureListItem &b);
// Turns one listed feature on or off; after an enable the player is asked
// for its missing required files. A refusal goes to the status line. The
// BIOS status is refreshed in every case.
void change_mod_feature(LauncherModel *m, const KestalLauncherCModFeature &feature, bool enabled);
// Turns every enabled feature that is not concealed off, all or nothing: a
// failure part-way turns the earlier ones back on and reports the reason.
void disable_all_mod_features(LauncherModel *m);
// The warning line and the "Validation" section of the detail pane.
void draw_mod_feature_diagnostics(LauncherModel *m, const LauncherTheme &theme,
                                  const KestalLauncherCModFeature &feature);
