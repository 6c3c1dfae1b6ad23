// Files the program writes at the request of an outside tool (the debug
// server's commands, present shots). A request names only a bare file name;
// the file goes into a folder of its own beside the program, so a request
// can neither reach another folder nor replace a file the program did not
// make there.
#pragma once

#include <cstddef>
#include <string>

namespace psx {

// A name a tool may give: not empty, no "/" and neither "." nor "..".
bool output_name_is_bare(const char *name);

// The folder named folder in the program's folder ("./folder" when the
// system does not name the program's folder).
std::string output_folder(const char *folder);

// Writes size bytes to name in output_folder(folder), made when missing:
// under a temporary name first, then renamed over the file, so a reader sees
// the old file or the whole new one. Refuses a name that is not bare and a
// folder that is a symbolic link or not a folder. The file's path is stored
// in *path when given; on failure the reason in *error when given.
bool output_file_write(const char *folder, const char *name, const void *bytes, size_t size,
                       std::string *path = nullptr, std::string *error = nullptr);

} // namespace psx
