// ZIP archives as the mod package installer reads them: the strict reader
// (zip_open_strict with the installer's limits), then install_archive into
// a mods root of its own. An accepted index keeps within the limits and
// names with '/' only; an installation either publishes one version folder,
// whose every path is a safe package name and no link, or leaves nothing
// in the installed root but empty folders; the staging root is empty after
// either.
#include "fuzz_support.h"

#include "archive/zip_reader.h"
#include "mods/mod_catalog.h"

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Archives that expand to more than this are only indexed: a few kilobytes
// of deflated input can stand for the whole 256 MiB the installer allows.
constexpr uint64_t kLargestInstall = 16u << 20;

// The expanded size of an index the strict reader accepts, checked against
// the limits it promises; ~0 for an archive it refuses.
uint64_t checked_index(const uint8_t *data, size_t size)
{
    const psx::ZipStrictRules rules;
    psx::ZipArchive archive;
    if (!psx::zip_open_strict(data, size, archive, rules))
        return ~uint64_t{0};
    FUZZ_CHECK(archive.entries.size() <= rules.max_entries);
    uint64_t total = 0;
    for (const psx::ZipEntry &entry : archive.entries) {
        FUZZ_CHECK(entry.name.find('\\') == std::string::npos);
        FUZZ_CHECK(entry.size <= 0xFFFFFFFFu && entry.compressed_size <= 0xFFFFFFFFu);
        total += entry.size;
    }
    FUZZ_CHECK(total <= rules.max_expanded);
    return total;
}

bool empty_folder(const fs::path &folder)
{
    std::error_code ec;
    return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

// Every path below the installed root: no link, and inside a published
// version folder under a safe name; only folders when nothing was published.
void check_installed(const fs::path &installed, bool published)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(installed, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        FUZZ_CHECK(!it->is_symlink(ec));
        FUZZ_CHECK(published || it->is_directory(ec));
        const std::string relative = fs::relative(it->path(), installed, ec).generic_string();
        FUZZ_CHECK(VelmorantV4::safe_archive_name(relative));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (checked_index(data, size) > kLargestInstall && size > 21)
        return 0;
    const fs::path zip = fuzz::write_input(data, size, "package.zip");
    const fs::path root = fuzz::scratch() / "mods";
    std::error_code ec;
    fs::remove_all(root, ec);
    fuzz::Quiet quiet;
    VelmorantV4::ModPackageManager packages(root);
    std::string id, version, error;
    const bool installed = packages.install_archive(zip, &id, &version, &error);
    FUZZ_CHECK(installed == error.empty());
    FUZZ_CHECK(empty_folder(root / ".staging"));
    if (installed) {
        FUZZ_CHECK(fs::is_directory(packages.installed_root() / id / version, ec));
        FUZZ_CHECK(packages.catalog.at(id).at(version).directory == packages.installed_root() / id / version);
    } else {
        FUZZ_CHECK(packages.catalog.empty());
    }
    check_installed(packages.installed_root(), installed);
    fs::remove_all(root, ec);
    return 0;
}
