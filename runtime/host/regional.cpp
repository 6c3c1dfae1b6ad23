// The regional launch router's state; without a catalog it has no profiles.
#include "regional.h"

namespace VelmorantV4::regional {

std::filesystem::path root;
std::filesystem::path self;
std::vector<Profile> profiles;
bool disc_selection_locked = false;
std::string selected_disc;

int startup(int, char **)
{
    return -1;
}

} // namespace VelmorantV4::regional
