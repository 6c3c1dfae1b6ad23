// The program's folder, read from /proc/self/exe unless redirected.
#include "program_folder.h"

#include <unistd.h>

#include <mutex>

namespace {

// Finds the program's folder: a redirect wins while it is non-empty, otherwise the executable's
// link is read afresh on each call. The mutex guards the redirect string, which is copied out
// under it.
struct ProgramFolderState {
    std::mutex mtx;
    std::string redirect;
};

ProgramFolderState s_folder;

std::string executable_folder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink cuts a long path silently, so a result that fills the buffer is refused as possibly
    // incomplete.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path)
        return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : exe.substr(0, slash);
}

} // namespace

std::string psx_program_folder()
{
    {
        std::lock_guard<std::mutex> lock(s_folder.mtx);
        if (!s_folder.redirect.empty())
            return s_folder.redirect;
    }
    return executable_folder();
}

void psx_program_folder_redirect(const char *folder)
{
    std::lock_guard<std::mutex> lock(s_folder.mtx);
    s_folder.redirect = folder ? folder : "";
}
