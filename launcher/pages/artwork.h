// Cover art of the disc in the drive. The catalogue turns a base folder and
// a disc serial into the ordered list of image files of the folder named
// after the serial; the gallery loads that list into textures once per
// serial and draws the current cover with arrows, a counter and an enlarged
// view. hero_boxart_centered draws one cover, or a drawn placeholder.
#pragma once

#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_shell.h"
#include "launcher_theme.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace launcher_artwork {

// The image files of one folder, in display order.
using Catalog = std::vector<std::filesystem::path>;

// A file of at most this many bytes is listed.
constexpr std::uintmax_t kMaxFileBytes = 33554432;
// All covers of one serial together hold at most this many pixels.
constexpr std::uint64_t kPixelBudget = 33554432;

// 1 to 64 bytes of ASCII letters, digits, '-', '.' and '_', not starting
// with '.': a serial that cannot leave the base folder.
bool serial_valid(const std::string &serial);
// The "artwork" folder inside dir (normalised; a trailing separator is
// dropped first).
std::filesystem::path root(std::filesystem::path dir);
// The base's absolute, normalised form with the serial appended; empty for
// an invalid serial.
std::filesystem::path folder(const std::filesystem::path &base, const std::string &serial);
// The folder's .png, .jpg, .jpeg and .tga files (any case) that are regular
// files, no links, and at most 32 MiB, by rank and then by path; empty for
// an invalid serial, a folder that cannot be read or any failure.
Catalog scan(const std::filesystem::path &base, const std::string &serial);
// 0 when the file name holds "front" (any case), 1 "back", 2 "disc", else 3.
int rank(const std::filesystem::path &path);

} // namespace launcher_artwork

struct ArtworkGallery {
    std::string serial; // the serial last scanned
    launcher_artwork::Catalog catalog;
    std::vector<LauncherTexture> covers; // in catalogue order, those that loaded
    size_t index = 0;                    // the cover shown
    bool enlarged = false;               // the enlarged view is open

    // Frees every cover and forgets the scan.
    void clear();
    // Scans the base for the serial and loads its covers in order; a file
    // that does not decode is left out, and so is a cover that would take
    // the covers past the pixel budget (a later, smaller one may still fit).
    void load(const std::string &serial, const std::filesystem::path &base,
              std::uint64_t pixel_budget = launcher_artwork::kPixelBudget);
};
extern ArtworkGallery g_artwork;

// Where the covers' folders lie: the game record's artwork folder, else the
// "artwork" folder in the program's assets folder.
std::filesystem::path artwork_base(const LauncherModel *m);
// The game panel's cover area for the disc in the drive, width x height at
// most; scans anew when the disc's serial changed.
void draw_artwork_gallery(LauncherModel *m, const LauncherShell &shell, float width, float height);
// One cover at most height high, centred in width; without a usable
// texture a drawn placeholder of a cartridge.
void hero_boxart_centered(const LauncherTheme &theme, const LauncherTexture &texture, float height, float width);
