// Whole-file writes that never leave a half-written file behind: the bytes
// go to a temporary file beside the destination, are flushed to disk, and
// the temporary file is renamed over the destination in one step.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace psx {

// Replaces dest with the given bytes. On failure the old file is left as it
// was, the temporary file is removed, and error (when not null) receives a
// one-line description.
bool atomic_write_file(const std::filesystem::path &dest, const void *bytes, size_t length, std::string *error);

} // namespace psx
