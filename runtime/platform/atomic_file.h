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

} // namespace psx
