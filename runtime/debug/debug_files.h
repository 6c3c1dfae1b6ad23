// Files the debug server writes at a tool's request: made whole in memory,
// then handed to the file helper, which puts them beside the program under
// the bare name the tool gave and replaces an old file whole. A failed
// write leaves nothing behind.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>

// The folders beside the program: raw dumps and logs, and images.
constexpr const char *kDebugDumpsFolder = "dumps";
constexpr const char *kDebugShotsFolder = "shots";

// Why a file was not written.
enum class DebugFileWrite {
    ok,
    cannot_open,   // not a bare file name, or the file could not be written
    encode_failed, // its contents could not be made (memory)
};

// Runs produce on an in-memory stream (false: it failed) and writes what it
// wrote as name in the folder beside the program; the file's path goes to
// *path when given.
DebugFileWrite debug_file_write(const char *folder, const char *name, const std::function<bool(FILE *)> &produce,
                                std::string *path = nullptr);

// A path as the body of a JSON string, for a reply that names the file.
std::string debug_file_json_path(const std::string &path);
