// Choosing what to mount for a disc path: a track file is replaced by the cue
// sheet that lists it, and an unusable cue sheet by a bare image of the same
// disc, with one sentence for the player about what happened.
#pragma once

#include <filesystem>
#include <string>

namespace VelmorantV4 {

struct DiscPathResolution {
    std::filesystem::path requested; // the chosen path made absolute
    std::filesystem::path mount;     // what to open with the disc image reader
    std::filesystem::path data_file; // the track file holding the data track
    bool cue = false;                // mount is a usable cue sheet
    bool owning_cue = false;         // a track file was replaced by its cue sheet
    bool fallback = false;           // an unusable cue was replaced by a bare image
    std::string message;             // empty when there is nothing to say
};

DiscPathResolution resolve_disc_path(const std::filesystem::path &chosen);

} // namespace VelmorantV4
