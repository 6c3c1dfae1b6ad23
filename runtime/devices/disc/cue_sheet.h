// Cue sheets: the text that says which files hold which tracks of a disc.
// The parser is lenient and does not judge the sheet; users decide whether
// it can be mounted.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace VelmorantV4 {

struct CueFileRef {
    std::string name;               // as written in the sheet
    std::filesystem::path resolved; // from resolve_cue_relative_file
    bool binary = false;            // type word is BINARY (any case)
    bool present = false;           // resolved path exists and is not a folder
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;  // FILE entry the track's INDEX 01 belongs to
    int32_t index01 = 0;      // frames from the start of the file
    int32_t index00 = 0;
    bool has_index00 = false;
    int32_t pregap = 0;       // frames the file does not store (PREGAP)
    int32_t postgap = 0;      // frames the file does not store (POSTGAP)
    uint32_t sector_size = 0; // declared: 2048, 2336 or 2352; 0 when unknown
};

struct CueSheet {
    bool read = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    // Read, names at least one file, and every file is BINARY and present.
    bool usable() const;
    bool has_non_binary_file() const;
    // File index of the first data track (0 when there is none).
    size_t data_file_index() const;
};

CueSheet parse_cue_sheet(const std::filesystem::path &cue_path);

// The file a sheet's FILE name refers to: relative to the sheet's folder,
// matched without regard to case when the exact name does not exist. Names
// that are absolute, climb out of the sheet's folder or hold a NUL byte are
// not followed: the result is then empty.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &cue_dir,
                                                const std::string &name);

// Extension (with its dot) equal to `ext` ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path &path, std::string_view ext);

} // namespace VelmorantV4
