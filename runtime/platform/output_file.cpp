// Files written at a tool's request, in a folder beside the program.
#include "output_file.h"

#include "atomic_file.h"

#include "core/base/program_folder.h"

#include <sys/stat.h>

#include <cstring>

namespace psx {

namespace {

bool fail(std::string *error, const char *text)
{
    if (error)
        *error = text;
    return false;
}

// The folder exists (made now when missing) and is a real folder, not a
// symbolic link to one.
bool real_folder(const std::string &folder)
{
    ::mkdir(folder.c_str(), 0755);
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool output_name_is_bare(const char *name)
{
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string output_folder(const char *folder)
{
    const std::string program = psx_program_folder();
    return (program.empty() ? std::string(".") : program) + "/" + (folder ? folder : "");
}

bool output_file_write(const char *folder, const char *name, const void *bytes, size_t size, std::string *path,
                       std::string *error)
{
    if (!output_name_is_bare(name))
        return fail(error, "not a bare file name");
    const std::string dir = output_folder(folder);
    if (!real_folder(dir))
        return fail(error, "output folder unavailable");
    const std::string full = dir + "/" + name;
    if (path)
        *path = full;
    return atomic_write_file(full, bytes, size, error);
}

} // namespace psx
