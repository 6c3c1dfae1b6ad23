// Media preparation: packages whose content is produced on the player's
// machine by a trusted preparer compiled into the program, from input files
// the player binds. The registry of preparers, and what one receives.
#pragma once

#include "mod_package.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace VelmorantV4 {

// A progress report: a fraction (-1.0 when unknown) and a status text;
// false asks for cancellation.
using ModPrepareProgress = std::function<bool(float fraction, const std::string &status)>;

// What a preparer receives for one feature; built anew for every call.
struct ModPrepareContext {
    const ModPackage *package = nullptr; // the version in use, valid during the call
    std::string feature_id;
    std::filesystem::path disc_path;
    std::filesystem::path imports_dir;
    std::filesystem::path base_dir; // the folder that holds the mods root
    std::map<std::string, std::filesystem::path> inputs; // input resource id -> path (empty: none chosen)
    ModPrepareProgress progress;                          // may be empty
};

// Fills outputs (resource id -> produced file or folder) and returns true,
// or returns false with a reason in error. Both start empty.
using ModPreparerFunction = std::function<bool(const ModPrepareContext &context,
                                               std::map<std::string, std::filesystem::path> &outputs,
                                               std::string &error)>;

struct MediaPreparer {
    ModPreparerFunction primary;
    ModPreparerFunction secondary; // may be empty
};

// The folder preparers are given for files they import: "imports" in the
// user's data folder of the program; empty when the system names none.
std::filesystem::path mod_imports_folder();

// Registers a preparer under a valid id; false (nothing changed) for an
// invalid id, an empty primary function or an id already taken.
bool mod_register_media_preparer(const std::string &id, ModPreparerFunction primary, ModPreparerFunction secondary);
// The process-wide registry, empty until something registers.
std::map<std::string, MediaPreparer> &media_preparers();
void mod_clear_media_preparers_for_tests();

} // namespace VelmorantV4
