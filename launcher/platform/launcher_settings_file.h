// Three small pieces of the launcher library: the settings file config.ini
// (26 keys mirroring the settings record, read before the model is built
// and written back, only what changed, when the launcher closes; it belongs
// to the "SUPER NINTENDO" profile only, and for every other profile loading
// and saving do nothing), the translation hooks (English unchanged), and
// the filters that decide which mod features and packages are listed.
#pragma once

#include "launcher_records.h"

int launcher_settings_supported(const KestalLauncherCGameInfo *info);
void launcher_settings_load(KestalLauncherCSettings *settings, const KestalLauncherCGameInfo *info);
void launcher_settings_save(const KestalLauncherCSettings *current, const KestalLauncherCSettings *baseline,
                            const KestalLauncherCGameInfo *info);

const char *launcher_i18n_language(void);
const char *launcher_i18n_text(const char *text);

int launcher_mod_feature_concealed(const KestalLauncherCModProvider *provider,
                                   const KestalLauncherCModFeature *feature);
int launcher_mod_feature_listed(const KestalLauncherCModProvider *provider, const KestalLauncherCModFeature *feature);
int launcher_mod_package_listed(const KestalLauncherCModProvider *provider, const char *package_id);
int launcher_mod_listed_feature_count(const KestalLauncherCModProvider *provider);
