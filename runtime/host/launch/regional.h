// The regional launch router: a package of one executable per regional
// release of the disc hands the run to the executable built for the chosen
// disc. A catalog "regional-launch.toml" beside the executables (or up to
// three folders above this one) names each executable with the disc it was
// built from; the last choice is kept in "europe-selection.toml" in the same
// folder. Without a catalog the router does nothing.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace VelmorantV4::regional {

struct Profile {
    std::string id;     // boot serial of the disc this executable runs
    std::string sha256; // of that disc's data file, 64 lower-case hex digits
    int64_t size = 0;   // of that disc's data file, never 0
    std::filesystem::path backend; // canonical, inside the package folder
};

// Canonical package folder holding the catalog; empty without one.
extern std::filesystem::path root;
// Canonical path of the running executable.
extern std::filesystem::path self;
// The catalog's profiles in file order.
extern std::vector<Profile> profiles;
extern bool disc_selection_locked;
// Arguments handed on to a started executable.
extern std::vector<std::string> launch_flags;
// The disc the router chose for this executable; start-up uses it when the
// command line names none.
extern std::string selected_disc;
// A disc picked in the launcher for another executable, started by handoff.
extern std::optional<Profile> pending;
extern std::string pending_disc;

// Finds and reads the catalog for the executable argv0 names (the
// process's own executable file wins). Throws std::runtime_error with the
// message for a catalog that cannot be used.
void load(const char *argv0);
// The same for the executable at that path: the catalog in its folder or up
// to three above.
void load_for(const std::filesystem::path &executable);
// The canonical path of a catalog backend inside the package. Throws
// "Profile backend must be relative" or "Profile backend escapes package".
std::filesystem::path inside(const std::filesystem::path &backend);
// The first profile whose disc is this one (boot serial, data-file size and
// SHA-256) and, when require_backend is set, whose backend is a regular
// file; null for none or for a disc that is not a usable ISO 9660 image.
const Profile *identify(const std::string &disc, bool require_backend);
// Writes the selection file whole. Throws "Cannot save regional selection"
// or "Cannot commit regional selection".
void remember(const Profile &profile, const std::string &disc);
// A disc chosen in the launcher: 0 no catalog or this executable's disc
// (remembered), 1 another executable's (kept for handoff), -1 unknown.
int picked(const std::string &disc);
// Remembers the choice, then starts the profile's backend with "--disc",
// the disc and the launch flags, without waiting: 0 started, 1 not. Throws
// when the backend left the package or the choice cannot be written; then
// nothing is started.
int spawn(const Profile &profile, const std::string &disc);
// Starts the executable picked in the launcher: the exit code.
int handoff();
// The router's turn at process start: -1 lets start-up continue here, any
// other value ends the process with that code.
int startup(int argc, char **argv);

} // namespace VelmorantV4::regional
