// The package catalog: the packages of the "bundled" and "installed" roots
// under the mods root, each in a folder named by its id holding a folder
// named by its version, and the move of the old flat "packages" catalog
// into the installed root.
#include "mod_catalog.h"

#include <algorithm>
#include <system_error>

namespace VelmorantV4 {

namespace fs = std::filesystem;

namespace {

// The folders directly inside folder, in listing order; a listing error
// is left in ec and ends the walk.
template <class Visit> void walk_folders(const fs::path &folder, std::error_code &ec, Visit visit)
{
    // If the folder cannot be opened, ec is set and the loop does not start. The default-made
    // iterator is the end mark.
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // A separate code is used so that one entry whose type cannot be read is skipped without
        // ending the walk.
        std::error_code type_ec;
        if (it->is_directory(type_ec))
            visit(it->path());
        // visit may run a nested walk that reports into the same ec. Leaving here matters because
        // a successful increment would clear that error and hide it.
        if (ec)
            return;
    }
}

// A path that cannot be examined counts as absent.
bool exists_quietly(const fs::path &path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

// Best effort: a failure is neither reported nor thrown, and whatever could not be deleted stays.
void remove_quietly(const fs::path &path)
{
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Moves one old version folder to target, by a rename or else a copy.
bool move_version(const fs::path &from, const fs::path &target)
{
    std::error_code ec;
    // rename does not create missing parents, so the id folder must exist first.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return false;
    fs::rename(from, target, ec);
    if (!ec)
        return true;
    // A rename fails across file systems, among other cases, so a recursive copy is tried next.
    // The source is deleted only after the copy has reported success.
    ec.clear();
    fs::copy(from, target, fs::copy_options::recursive, ec);
    if (ec)
        return false;
    remove_quietly(from);
    return true;
}

// Works on any list whose entries have a feature member; the kept entries stay in their order.
template <class List> void drop_owned(List &list, const std::vector<std::string> &features)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto &item) {
                                  return std::find(features.begin(), features.end(), item.feature) != features.end();
                              }),
               list.end());
}

} // namespace

// The inner root is the parameter, which hides the member. Nothing is read from disk until scan is
// called.
ModPackageManager::ModPackageManager(fs::path root) : root(std::move(root)) {}

void ModPackageManager::set_root(fs::path new_root)
{
    root = std::move(new_root);
    // Everything learned under the old root is dropped; the catalog stays empty until the next
    // scan.
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
}

fs::path ModPackageManager::installed_root() const
{
    return root / "installed";
}

fs::path ModPackageManager::bundled_root() const
{
    return root / "bundled";
}

bool ModPackageManager::scan(std::string *error)
{
    catalog.clear();
    load_errors.clear();
    // Migration comes first so that moved packages are found in this same pass. Installed is
    // scanned after bundled, so for an equal id and version the installed package replaces the
    // bundled one.
    migrate_legacy_root();
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error))
        return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path &catalog_root, ModPackageOrigin origin, std::string *error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(catalog_root, ec);
    // A root that is absent or cannot be examined counts as an empty catalog, not as a failure.
    if (ec || !fs::exists(status))
        return true;
    walk_folders(catalog_root, ec, [&](const fs::path &id_folder) {
        walk_folders(id_folder, ec, [&](const fs::path &version_folder) {
            const fs::path manifest = version_folder / "manifest.toml";
            if (!exists_quietly(manifest))
                return;
            ModPackage package;
            std::string reason;
            if (!read_manifest(manifest, package, &reason)) {
                load_errors.push_back(reason);
                return;
            }
            // The catalog is keyed by the manifest's values, so they have to agree with the folder
            // names. A manifest for version 1.1 in a folder named 1.0 is refused with a load error
            // and the scan goes on.
            if (package.id != id_folder.filename().string() || package.version != version_folder.filename().string()) {
                load_errors.push_back(manifest.string() + ": package path does not match manifest id/version");
                return;
            }
            // Excluded packages, and those left with no features below, are passed over without a
            // load error.
            if (std::find(excluded_package_ids.begin(), excluded_package_ids.end(), package.id) !=
                excluded_package_ids.end())
                return;
            if (!developer_features && !strip_developer_features(package))
                return;
            package.origin = origin;
            // The keys are still intact here: std::move is only a cast, and the package is emptied
            // by the assignment after both lookups.
            catalog[package.id][package.version] = std::move(package);
        });
    });
    // Both walks share ec, so a listing error at either level ends the scan of this root. Packages
    // read before it stay in the catalog.
    if (!ec)
        return true;
    if (error)
        *error = "cannot scan packages: " + ec.message();
    return false;
}

void ModPackageManager::migrate_legacy_root()
{
    const fs::path old_root = root / "packages";
    std::error_code ec;
    const fs::file_status status = fs::status(old_root, ec);
    if (ec || !fs::exists(status))
        return;
    unsigned failed = 0;
    walk_folders(old_root, ec, [&](const fs::path &id_folder) {
        walk_folders(id_folder, ec, [&](const fs::path &version_folder) {
            const fs::path id = id_folder.filename(), version = version_folder.filename();
            // A version already present in either new root wins, and the old copy is deleted
            // instead of moved.
            if (exists_quietly(bundled_root() / id / version) || exists_quietly(installed_root() / id / version))
                remove_quietly(version_folder);
            else if (!move_version(version_folder, installed_root() / id / version))
                ++failed;
        });
    });
    // A listing error alone also lands here, with a count of 0. Versions moved before the trouble
    // stay moved, and the next scan tries the rest again.
    if (failed || ec) {
        load_errors.push_back(old_root.string() + ": could not migrate " + std::to_string(failed) +
                              " package version(s) to " + installed_root().string() +
                              "; the old catalog was left in place");
        return;
    }
    // Reached only after a full walk without failures; it also deletes whatever else the old root
    // still held.
    remove_quietly(old_root);
}

bool strip_developer_features(ModPackage &package)
{
    // The ids are copied because the features that own them are erased before the other lists are
    // filtered.
    std::vector<std::string> developer;
    for (const ModFeature &f : package.features)
        if (f.channel == ModChannel::developer)
            developer.push_back(f.id);
    if (!developer.empty()) {
        package.features.erase(std::remove_if(package.features.begin(), package.features.end(),
                                              [](const ModFeature &f) { return f.channel == ModChannel::developer; }),
                               package.features.end());
        drop_owned(package.options, developer);
        drop_owned(package.constraints, developer);
        drop_owned(package.requirements, developer);
        drop_owned(package.patches, developer);
        drop_owned(package.overlays, developer);
        drop_owned(package.plugins, developer);
        drop_owned(package.resources, developer);
    }
    // False tells the caller to drop the package; this includes one that had no features to begin
    // with.
    return !package.features.empty();
}

} // namespace VelmorantV4
