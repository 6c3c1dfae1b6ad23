// Files the debug server writes at a tool's request: made whole in memory,
// then written in a folder beside the program under the bare name the tool
// gave, whole or not at all. A file already there under that name is never
// written over (nor a link followed): the new file takes the first free
// fresh name ("ring-1.json", "ring-2.json" and so on), unless the file there
// holds the very same bytes, which then stands for it. Callers name the
// path taken in their replies.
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
    cannot_open,   // not a bare file name, no free name, or the file could not be written
    encode_failed, // its contents could not be made (memory)
};

// Runs produce on an in-memory stream (false: it failed) and writes what it
// wrote as name (or a fresh name, as above) in the folder beside the
// program; the path taken goes to *path when given, on success only. The
// folder may lie inside another ("dumps/overlays", see
// debug_dumps_subfolder); each level is made when missing and must be a
// real folder, not a symbolic link.
DebugFileWrite debug_file_write(const char *folder, const char *name, const std::function<bool(FILE *)> &produce,
                                std::string *path = nullptr);

// The folder dir (a bare name) inside the dumps folder, as debug_file_write
// takes it: "dumps/<dir>". Empty when dir is not a bare name, so that no
// tool's folder lies outside dumps.
std::string debug_dumps_subfolder(const char *dir);

// A path as the body of a JSON string, for a reply that names the file.
std::string debug_file_json_path(const std::string &path);
