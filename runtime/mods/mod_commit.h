// The steps of a mod commit: the preparation progress relay, the texture
// pack check, the disc measurement and the installation of a resolved plan,
// whole or not at all, with the stock-disc check of its overlays.
#pragma once

#include "mod_runtime.h"

#include <filesystem>
#include <string>

namespace VelmorantV4 {

// The calling thread's preparation progress: true when there is none or it
// lets the preparation go on; false (error "Preparation canceled.") when it
// asks to stop.
bool preparation_continues(float fraction, const std::string &message, std::string *error);

// Whether the texture packs the feature's resources name are installed for
// their games; results are cached per game and folder unless recheck.
// A feature whose option "replacements" is "false" needs no pack.
bool texture_install_check(const ModPackage &package, const std::string &feature, std::string *error, bool recheck);

// Measures the disc for a commit (counted in "startup.disc_hash" unless the
// path is empty): its content SHA-256 in lower-case hex.
bool measured_disc_digest(const std::filesystem::path &disc, std::string &digest, std::string *error);

// The media preparers of the selected features for the disc, measuring it
// first when measure is set and it was not measured yet.
bool prepare_resources(const std::filesystem::path &disc, std::string *error, bool measure);

// The file holding a disc's raw sectors: the first FILE of a cue sheet,
// else the path itself; empty with the reason in error.
std::filesystem::path raw_image_path(const std::filesystem::path &disc, std::string *error);

// Makes the resolution the committed plan, or refuses it leaving the
// previous plan, its disc changes and its effective disc as they were.
// persist saves the package state on success; verify_session requires the
// netplay checks of verified resources and the session plan fingerprint.
bool install_plan(ModResolution resolution, bool persist, bool verify_session, std::string *error);

} // namespace VelmorantV4
