// Host path helpers and the project root. Whether a path is absolute is
// decided from its text alone, so that an absolute path is used exactly as
// written; only relative paths are completed from the current folder or a
// base folder.
//
// Absolute texts: a network prefix (two separators and a non-separator), a
// drive letter with a colon and a separator, and on this platform any text
// that begins with "/". A separator is "/" or "\".
#pragma once
#include <filesystem>
#include <system_error>

namespace VelmorantV4 {

bool host_path_is_absolute(const std::filesystem::path &p);
// p unchanged when absolute, else the current folder joined with it; a
// failure is reported through ec with an empty result.
std::filesystem::path host_absolute(const std::filesystem::path &p, std::error_code &ec);
// host_absolute's answer, or p unchanged when that fails.
std::filesystem::path host_absolute_or_same(const std::filesystem::path &p);
// Whether p names something that exists; false for an empty path and when
// the query fails.
bool host_entry_exists(const std::filesystem::path &p);
// p when absolute, else base joined with p, made absolute when it is not
// yet; throws std::filesystem::filesystem_error when that fails.
std::filesystem::path host_resolve(const std::filesystem::path &base, const std::filesystem::path &p);
// p relative to folder when it lies inside it (the folder itself is "."),
// else p unchanged; never fails.
std::filesystem::path relative_to_folder(const std::filesystem::path &p, const std::filesystem::path &folder);
// The folder against which relative paths of a configuration file resolve:
// its own folder when that holds "licenses/velmorant-LICENSE", else the
// first of its folder and 7 ancestors holding ".gitignore", ".git" or
// "CMakeLists.txt", else its own folder. Throws the platform's file-system
// error when a query fails for another reason than a missing file.
std::filesystem::path find_project_root(const std::filesystem::path &file);

} // namespace VelmorantV4
