// The mod package store: which packages exist (the catalog of the packages
// shipped with the game and of those the player installed, one folder per
// id and version under the mods root) and what the player chose for them.
// An ordinary value type, used by one thread at a time.
#pragma once

#include "mod_package.h"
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

    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool developer_features = true;
    std::vector<std::string> load_errors;
    std::map<std::string, std::map<std::string, ModPackage>> catalog; // id -> version -> package
    std::vector<std::string> excluded_package_ids;
    std::map<std::string, ModSelection> selections;
    std::map<std::string, bool> quick_mods; // "<package>/<feature>"
    std::map<std::string, std::filesystem::path> sources;
};

// Removes the developer-channel features and everything they own; false
// when no feature is left.
bool strip_developer_features(ModPackage &package);

} // namespace VelmorantV4
