// Loading native libraries the program did not build into itself (shard
// libraries): only files that neither they nor a folder on their path can
// be changed by other users, loaded through the very descriptor that was
// checked; symbol lookup and the names a library exports.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

namespace psx {

struct SharedLibrary {
    void *handle = nullptr;
    int fd = -1; // kept open while loaded: the loader knows the library by this name
};

// A file or folder only its owner can change, owned by this user or root.
bool file_private(const struct stat &st);

// Null when path is a regular file owned by this user or root that no other
// user can write, in folders of which none, up to the root, can be changed
// by other users (a sticky folder owned by root, as /tmp, lets nobody
// replace another's entries); else why not.
const char *library_path_untrusted(const std::string &path);

// Opens and loads a trusted library; false with *error set otherwise.
bool library_open(const std::string &path, SharedLibrary *library, std::string *error);
// Loads the library open on fd (taking the descriptor, closed on failure)
// when it is a regular file only its owner can change.
bool library_open_descriptor(int fd, SharedLibrary *library, std::string *error);
// The name of the loaded library's own file ("/proc/self/fd/N"): reads
// through it see the image that was loaded even when the path was replaced.
std::string library_image_path(const SharedLibrary &library);
void *library_symbol(const SharedLibrary &library, const char *name);
// Unloads the library and closes its descriptor.
void library_close(SharedLibrary *library);

// Calls fn with the name of every function or object the library at path
// defines in its dynamic symbol table, in table order; false when the file
// is no ELF shared library of this machine's class.
bool library_exports(const std::string &path, const std::function<void(const char *)> &fn);

} // namespace psx
