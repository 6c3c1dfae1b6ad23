// The regional launch router: a package of one executable per regional
// release of the disc hands the run to the executable built for the chosen
// disc. This build carries no regional catalog yet, so the router finds no
// profiles and always lets the run continue here.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VelmorantV4::regional {

struct Profile {
    std::string id;     // boot serial of the disc this executable runs
    std::string sha256; // of that disc's data file
    int64_t size = 0;
    std::filesystem::path backend;
};

extern std::filesystem::path root;
extern std::filesystem::path self;
extern std::vector<Profile> profiles;
extern bool disc_selection_locked;
extern std::string selected_disc;

// -1: continue start-up in this process; 0 or more: the process exit code.
int startup(int argc, char **argv);

} // namespace VelmorantV4::regional
