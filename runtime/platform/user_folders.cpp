// Per-user folders, by the XDG base directory rule.
#include "user_folders.h"

#include <cstdlib>

namespace psx {

std::filesystem::path user_data_folder()
{
    const char *data_home = std::getenv("XDG_DATA_HOME");
    if (data_home && std::filesystem::path(data_home).is_absolute())
        return std::filesystem::path(data_home) / "velmorant";
    const char *home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "velmorant";
    return {};
}

} // namespace psx
