// Installing a package from a ZIP archive and removing an installed
// version. The archive is untrusted: it is held to the strict ZIP subset,
// every name is checked before anything is written, links are refused,
// extraction happens in a private staging folder, and the installed root
// changes only by the one rename that publishes the version folder.
#include "mod_catalog.h"

#include "archive/inflate.h"
#include "archive/zip_reader.h"
#include "devices/checksum/psx_checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

// Returns false so that a caller can report and leave in one statement. A null error drops the
// message.
bool fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

bool is_folder_entry(const psx::ZipEntry &entry)
{
    return !entry.name.empty() && entry.name.back() == '/';
}

// A name that stays inside the package (a folder's without its final
// slash), and no link or other special file.
bool check_entry_name(const psx::ZipEntry &entry, std::string *error)
{
    // Only one slash is taken off: "art/" is checked as "art", but "art//" still carries a slash
    // into the check.
    const std::string bare = is_folder_entry(entry) ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!safe_archive_name(bare) || psx::zip_entry_is_special(entry))
        return fail(error, "unsafe ZIP path: " + entry.name);
    return true;
}

bool read_index(const std::vector<uint8_t> &bytes, psx::ZipArchive &archive, std::string *error)
{
    psx::ZipStrictRules rules; // at most 4,096 entries expanding to 256 MiB
    rules.check_entry = check_entry_name;
    if (!psx::zip_open_strict(bytes.data(), bytes.size(), archive, rules, error))
        return false;
    // The name must match as a whole, so a manifest inside a wrapping folder, such as
    // "pack/manifest.toml", does not count.
    for (const psx::ZipEntry &entry : archive.entries)
        if (!is_folder_entry(entry) && entry.name == "manifest.toml")
            return true;
    return fail(error, "archive root does not contain manifest.toml");
}

// Anything at the path, a dangling link included.
bool path_taken(const fs::path &path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A path that cannot be examined has a type other than not_found and so counts as taken, which
    // stops the install rather than risking what lies there.
    return status.type() != fs::file_type::not_found;
}

// The entry's checked bytes: stored ones straight from the archive,
// deflated ones decoded into buffer.
bool entry_content(const psx::ZipArchive &archive, const psx::ZipEntry &entry, std::vector<uint8_t> &buffer,
                   const uint8_t *&content, std::string *error)
{
    // content ends up pointing into the archive's bytes or into buffer, so it holds only until
    // buffer is reused for the next entry.
    const uint8_t *data = nullptr;
    if (!psx::zip_entry_data(archive, entry, data, error))
        return false;
    if (entry.method == 0) {
        // The later steps read entry.size bytes from data, so a stored entry of 100 bytes that
        // declares 200 would be read past its end.
        if (entry.compressed_size != entry.size)
            return fail(error, "stored ZIP entry has inconsistent size");
        content = data;
    } else {
        if (!psx::inflate_deflate(data, static_cast<size_t>(entry.compressed_size), entry.size, buffer))
            return fail(error, "cannot inflate ZIP entry: " + entry.name);
        content = buffer.data();
    }
    // The checksum covers the expanded bytes and is tested before the file is created, so a
    // damaged entry leaves no file of its own.
    if (crc32_compute(content, entry.size) != entry.crc32)
        return fail(error, "ZIP entry checksum failed: " + entry.name);
    return true;
}

// Writes the bytes to target, never through a link at its place.
bool write_entry_file(const fs::path &target, const uint8_t *bytes, uint64_t count)
{
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && count) {
        // write may take fewer bytes than asked: if 4,096 of 10,000 are taken, the next turn
        // offers the remaining 5,904. An interrupted call is repeated, and a result of 0 counts as
        // failure so that the loop cannot spin forever.
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            bytes += n;
            count -= static_cast<uint64_t>(n);
        }
    }
    // close stands first so that the descriptor is released after a failed write too, and its own
    // error also fails the file, as some write errors appear only there.
    return ::close(fd) == 0 && ok;
}

bool extract_entry(const psx::ZipArchive &archive, const psx::ZipEntry &entry, const fs::path &staging,
                   std::vector<uint8_t> &buffer, std::string *error)
{
    const fs::path target = mod_package_path(staging, entry.name);
    std::error_code ec;
    if (is_folder_entry(entry)) {
        // Reports no error for a folder that already exists, as when an earlier file in it has
        // created it.
        fs::create_directories(target, ec);
        return ec ? fail(error, "cannot create archive directory: " + ec.message()) : true;
    }
    const uint8_t *content = nullptr;
    if (!entry_content(archive, entry, buffer, content, error))
        return false;
    // A ZIP may hold a file without an entry for its folder, or list the folder later.
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return fail(error, "cannot create archive parent directory: " + ec.message());
    if (!write_entry_file(target, content, entry.size))
        return fail(error, "cannot extract archive entry: " + entry.name);
    return true;
}

bool extract_all(const psx::ZipArchive &archive, const fs::path &staging, std::string *error)
{
    // Shared by the entries so that its memory can be reused from one deflated entry to the next.
    std::vector<uint8_t> buffer;
    // Stops at the first failure and leaves the partial folder to the caller, which removes it.
    for (const psx::ZipEntry &entry : archive.entries)
        if (!extract_entry(archive, entry, staging, buffer, error))
            return false;
    return true;
}

void remove_quietly(const fs::path &path)
{
    // The error is dropped on purpose: this runs after another step has failed, and that step's
    // reason is the one to report.
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The paths the manifest reader made inside the staging folder, moved
// with it to the published folder.
void rebase_package_paths(ModPackage &package, const fs::path &from, const fs::path &to)
{
    // Turns staging/art/a.bin into destination/art/a.bin. An empty path means no file and stays
    // empty, since joining it would give a path that is not empty.
    const auto rebase = [&](fs::path &path) {
        if (!path.empty())
            path = to / path.lexically_relative(from);
    };
    for (ModOverlay &overlay : package.overlays)
        rebase(overlay.file);
    for (ModDerivedDisc &disc : package.derived_discs)
        rebase(disc.patch);
    package.directory = to;
}

// Reads the extracted manifest and renames the staging folder into the
// installed root; the staging folder is gone afterwards either way.
bool publish(ModPackageManager &manager, const fs::path &staging, ModPackage &package, std::string *error)
{
    // Failures from here on leave through this, so the staging folder is removed before the reason
    // is returned.
    const auto drop = [&](const std::string &why) {
        remove_quietly(staging);
        return fail(error, why);
    };
    std::string why;
    if (!ModPackageManager::read_manifest(staging / "manifest.toml", package, &why))
        return drop(why);
    // Without developer features those are stripped from the package; a false result means nothing
    // is left to install.
    if (!manager.developer_features && !strip_developer_features(package))
        return drop("this package contains only developer-channel features, which are not available in this build");
    const fs::path destination = manager.installed_root() / package.id / package.version;
    // Has to be tested beforehand, as a rename may silently replace an empty folder at the
    // destination.
    if (path_taken(destination))
        return drop("package version is already installed");
    std::error_code ec;
    // Creates only the folder for the package id. The version folder itself must come from the
    // rename.
    fs::create_directories(destination.parent_path(), ec);
    if (ec)
        return drop("cannot create package directory: " + ec.message());
    fs::rename(staging, destination, ec);
    if (ec)
        return drop("cannot publish installed package: " + ec.message());
    // The manifest was read before the rename, so its paths still name the staging folder, which
    // no longer exists.
    rebase_package_paths(package, staging, destination);
    package.origin = ModPackageOrigin::installed;
    return true;
}

// Whether the package's version in use has a feature that is on.
bool any_feature_on(const ModPackage &package, const ModSelection &selection)
{
    for (const ModFeature &feature : package.features)
        if (feature_on(feature, selection))
            return true;
    return false;
}

} // namespace

bool ModPackageManager::install_archive(const fs::path &archive_path, std::string *installed_id,
                                        std::string *installed_version, std::string *error)
{
    // The archive is read once, and the later steps work on these bytes, so a change to the file
    // on disk during the install has no effect.
    std::vector<uint8_t> bytes;
    if (!read_file(archive_path, bytes, error))
        return false;
    psx::ZipArchive archive;
    if (!read_index(bytes, archive, error))
        return false;
    const fs::path staging_root = root / ".staging";
    std::error_code ec;
    fs::create_directories(staging_root, ec);
    if (ec)
        return fail(error, "cannot create install staging root: " + ec.message());
    // The name comes from the archive's checksum, so installing the same archive again after an
    // interrupted run meets the leftover folder and is refused, rather than mixing new files with
    // old.
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    if (path_taken(staging))
        return fail(error, "install staging path already exists; remove " + staging.string());
    // A folder that appeared since the test above is not this one's to delete.
    if (!fs::create_directory(staging, ec) || ec)
        return fail(error, "cannot create staging directory: " +
                               (ec ? ec.message() : std::make_error_code(std::errc::file_exists).message()));
    if (!extract_all(archive, staging, error)) {
        remove_quietly(staging);
        return false;
    }
    ModPackage package;
    // publish removes the staging folder itself when it fails, so no cleanup is needed here.
    if (!publish(*this, staging, package, error))
        return false;
    // Written only once the version is published, so a failed install leaves the caller's strings
    // as they were.
    if (installed_id)
        *installed_id = package.id;
    if (installed_version)
        *installed_version = package.version;
    // Copied to serve as the catalog keys independently of package, whose contents are moved into
    // the entry.
    const std::string id = package.id, version = package.version;
    catalog[id][version] = std::move(package);
    return true;
}

bool ModPackageManager::remove_version(const std::string &id, const std::string &version, std::string *error)
{
    // Filled with the features that are on only because another feature requires them, which lets
    // the refusal below name the one that does.
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit);
    const ModSelection &own = stored_or_default(effective, id);
    const ModPackage *used = find_selected(catalog, id, own);
    // Only the version in use with a feature on is held back. Another version, or one whose
    // features are all off, goes on to the requirement test.
    if (used && used->version == version && any_feature_on(*used, own)) {
        for (const ModResolution::ImplicitFeature &entry : implicit)
            if (entry.package_id == id)
                return fail(error, "cannot remove a version required by " + entry.required_by_package_id + "/" +
                                       entry.required_by_feature_id);
        return fail(error, "cannot remove an active package version");
    }
    for (const auto &[other_id, versions] : catalog) {
        if (other_id == id)
            continue;
        const ModSelection &selection = stored_or_default(effective, other_id);
        const ModPackage *other = find_selected_version(versions, selection);
        // A package with no feature on does not block the removal, whatever it requires.
        if (!other || !any_feature_on(*other, selection))
            continue;
        for (const ModRequirement &dependency : other->dependencies)
            if (dependency.id == id && version_satisfies(version, dependency.version))
                return fail(error, "cannot remove a version required by " + other_id);
    }
    const auto package = catalog.find(id);
    // The end test comes first, as there is no version map to search for an unknown id.
    if (package == catalog.end() || package->second.count(version) == 0)
        return fail(error, "package version is not installed");
    const auto entry = package->second.find(version);
    if (entry->second.origin == ModPackageOrigin::bundled)
        return fail(error, "cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    // The folder goes before the catalog entry, so if deleting fails the version stays listed and
    // can be removed again later.
    fs::remove_all(entry->second.directory, ec);
    if (ec)
        return fail(error, "cannot remove package version: " + ec.message());
    package->second.erase(entry);
    // Drops the id with its last version, so the removal leaves no package without versions in the
    // catalog.
    if (package->second.empty())
        catalog.erase(package);
    return true;
}

} // namespace VelmorantV4
