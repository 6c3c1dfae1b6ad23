// The mod package store: which packages exist (the catalog of the packages
// shipped with the game and of those the player installed, one folder per
// id and version under the mods root) and what the player chose for them.
// An ordinary value type, used by one thread at a time.
#pragma once

#include "mod_package.h"
#include "mod_prepare.h"
#include "mod_resolver.h"
#include "mod_selection.h"

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace VelmorantV4 {

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root = {});

    // Reads and checks one manifest.toml into package. On failure returns
    // false with "<path>: <message>" in *error when given; the package is
    // then to be discarded. Never throws; reads no file but the manifest and
    // the payloads of its file overlays.
    static bool read_manifest(const std::filesystem::path &manifest, ModPackage &package,
                              std::string *error = nullptr);

    // A new root: everything read from the old one is dropped; the
    // quick-mods flags, load errors, exclusions and the developer switch stay.
    void set_root(std::filesystem::path root);
    std::filesystem::path installed_root() const;
    std::filesystem::path bundled_root() const;

    // Rebuilds the catalog from disk: the old flat catalog migrated, then
    // the bundled packages, then the installed ones over them. False with
    // the reason in *error when a folder cannot be listed; manifests that
    // are refused only add a line to load_errors.
    bool scan(std::string *error = nullptr);
    // Adds the packages of one catalog root, each version folder's manifest
    // under its id and version folder names.
    bool scan_root(const std::filesystem::path &catalog_root, ModPackageOrigin origin, std::string *error);
    // Moves the versions of the old flat "packages" folder into the
    // installed root; deletes it only when every version was handled.
    void migrate_legacy_root();

    // The package version, and its feature, the stored selection uses;
    // null when not installed.
    const ModPackage *selected_package(const std::string &package_id) const;
    const ModFeature *selected_feature(const std::string &package_id, const std::string &feature_id) const;
    // The stored choices only, never features turned on for requirements.
    bool feature_enabled(const std::string &package_id, const std::string &feature_id) const;
    std::string feature_option_value(const std::string &package_id, const std::string &feature_id,
                                     const std::string &option_id) const;
    // The same version, but the value from the effective selections the
    // resolution carries, so that values set for requirements are seen.
    std::string feature_option_value(const ModResolution &resolution, const std::string &package_id,
                                     const std::string &feature_id, const std::string &option_id) const;
    // The stored flag under "<package>/<feature>", else the manifest's quick.
    bool quick_visible(const std::string &package_id, const std::string &feature_id) const;
    // Stores the flag and saves the state; a failed save restores the flags.
    bool set_quick_visible(const std::string &package_id, const std::string &feature_id, bool visible,
                           std::string *error = nullptr);
    // The ids of stored selections whose package has no installed version.
    std::vector<std::string> dormant_selections() const;
    // The plain setters of a legacy package and of the version in use.
    bool set_enabled(const std::string &package_id, bool enabled, std::string *error = nullptr);
    bool select_version(const std::string &package_id, const std::string &version, std::string *error = nullptr);
    bool set_option(const std::string &package_id, const std::string &option_id, const std::string &value,
                    std::string *error = nullptr);

    // The guarded feature setters: the change, with what it turns on or off
    // under the package's constraints, is stored only when every constraint
    // then holds.
    bool set_feature_enabled(const std::string &package_id, const std::string &feature_id, bool on,
                             std::string *error = nullptr);
    bool set_feature_option(const std::string &package_id, const std::string &feature_id,
                            const std::string &option_id, const std::string &value, std::string *error = nullptr);
    // The stored selections with every active cross-package requirement
    // met; what it turned on and what cannot be met are appended to the
    // lists given.
    std::map<std::string, ModSelection>
    effective_selections(std::vector<ModResolution::ImplicitFeature> *implicit = nullptr,
                         std::vector<ModResolution::Diagnostic> *diagnostics = nullptr,
                         std::vector<std::string> *messages = nullptr) const;
    // Whether the feature is on only because a requirement needs it.
    bool feature_implicitly_enabled(const std::string &package_id, const std::string &feature_id) const;

    // Feature resources: the path in effect for a resource of the version
    // in use (the player's binding, per feature or per shared source, then
    // the package's default inside its folder, then a generated default),
    // the binding of a file or folder the player picked, and the defaults
    // the program makes while it runs (absolute, kept in memory only).
    bool set_feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                   const std::string &resource_id, const std::filesystem::path &path,
                                   std::string *error = nullptr);
    // path is relative to the mods root and may not climb out of it.
    bool set_generated_feature_resource_default(const std::string &package_id, const std::string &feature_id,
                                                const std::string &resource_id, const std::filesystem::path &path,
                                                std::string *error = nullptr);
    std::filesystem::path generated_resource_default(const std::string &package_id, const std::string &feature_id,
                                                     const std::string &resource_id) const;
    std::filesystem::path feature_resource_path(const std::string &package_id, const std::string &feature_id,
                                                const std::string &resource_id) const;
    // Whether the resource's conditions hold under the stored selection.
    bool feature_resource_active(const std::string &package_id, const std::string &feature_id,
                                 const std::string &resource_id) const;

    // The selections resolved into one checked plan for this game, its
    // executable and its disc (the disc digest opens the fingerprint).
    // skip_prepared_media leaves out the resources, and the overlays cut
    // from them, of packages that declare a media preparer. Changes
    // nothing; every problem is an error text of a plan that is not ok.
    ModResolution resolve(const std::string &game_id, const std::string &exe_sha256, const std::string &disc_sha256,
                          bool skip_prepared_media) const;

    // Installs the package in a ZIP archive (the strict subset: at most
    // 4,096 entries, 256 MiB expanded, no ZIP64 or encryption, safe names,
    // no links, manifest.toml at its root): extracted into
    // ".staging/install-<CRC-32 of the archive>", its manifest read, then
    // renamed into "installed/<id>/<version>" and entered in the catalog.
    // The id and version are written on success only, the error on failure
    // only; a failure leaves the catalog and the installed root as they were.
    bool install_archive(const std::filesystem::path &archive, std::string *installed_id = nullptr,
                         std::string *installed_version = nullptr, std::string *error = nullptr);
    // Deletes an installed version that no enabled feature of its own
    // selection or of a dependant uses; bundled versions stay. The
    // selections are not changed.
    bool remove_version(const std::string &id, const std::string &version, std::string *error = nullptr);

    // Runs the preparer of every feature that is on, of every selected
    // package that names one and targets the game, and records their
    // outputs as the features' resource paths: all of them, or none when
    // any step fails (false, with the reason in *error when given). Writes
    // no file and does not save the state.
    bool prepare_resources(const std::string &game_id, const std::filesystem::path &disc_path,
                           const std::filesystem::path &imports_dir, std::string *error, bool use_secondary,
                           const ModPrepareProgress &progress);

    // "state.toml" in the root: the selections, quick-mods flags and shared
    // sources. Saving replaces the file atomically; loading empties the three
    // first, and no file is no state. Failures name the reason (loading:
    // "<path>: <reason>").
    bool save_state(std::string *error = nullptr) const;
    bool load_state(std::string *error = nullptr);

    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool developer_features = true;
    std::vector<std::string> load_errors;
    ModCatalog catalog;
    std::vector<std::string> excluded_package_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods; // "<package>/<feature>"
    std::map<std::string, std::filesystem::path> sources;
};

// A TOML basic string of the text's bytes: line feed, carriage return,
// quote and backslash escaped, everything else as it is.
std::string quote_toml(const std::string &text);

// Removes the developer-channel features and everything they own; false
// when no feature is left.
bool strip_developer_features(ModPackage &package);

} // namespace VelmorantV4
