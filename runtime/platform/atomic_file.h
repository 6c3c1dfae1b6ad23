// Whole-file replacement by rename: the new content is written to a fresh
// temporary file beside the destination, flushed to disk, and renamed over
// the destination, so readers see either the old file or the new one, never
// a part of either.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace psx {

// Replaces dest with length bytes. The temporary file is created under a
// name of its own ("<dest>.<pid>.<n>.tmp"), never through an existing entry
// or a symbolic link, with the old file's permissions (0644 for a new file).
// Fails with "destination has no filename", "temporary write failed" (no
// temporary file is left) or "atomic replace failed" (dest is unchanged);
// the text is stored in *error only on failure and only when error is given.
bool atomic_write_file(const std::filesystem::path &dest, const void *bytes, size_t length,
                       std::string *error = nullptr);
bool atomic_write_file(const std::filesystem::path &dest, std::string_view bytes, std::string *error = nullptr);

// Creates dest with length bytes, written and flushed in the same way, but
// never replaces an entry that exists: the finished temporary file takes the
// name only when the name is free. Fails as atomic_write_file does, and with
// "destination exists" (no temporary file is left).
bool atomic_create_file(const std::filesystem::path &dest, const void *bytes, size_t length,
                        std::string *error = nullptr);

// The two steps of atomic_create_file, for a caller that writes the file
// itself under a temporary name of its own and needs no flush to disk (a
// file that can be made again). Creates path as a new file open for
// writing (0644), never through an existing entry or a symbolic link: its
// descriptor, or -1 with errno set (EEXIST when something is there).
int create_new_file(const std::filesystem::path &path);
// Gives the file at temp the name dest unless an entry is there: true when
// it took the name; false with errno set otherwise (EEXIST when dest was
// taken), temp then left as it was.
bool rename_without_replacing(const std::filesystem::path &temp, const std::filesystem::path &dest);

} // namespace psx
