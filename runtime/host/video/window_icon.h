// The game window's icon: where its image "velmorant.png" is looked for
// beside the executable, and how it is set on a window.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

// The first regular file of base/assets/velmorant.png, base/velmorant.png
// and base/../assets/velmorant.png; empty when none exists.
std::string window_icon_in_folder(const std::filesystem::path &base);

// The icon beside the running executable (its folder as start-up finds it),
// computed on the first call and kept for the run; empty when none exists.
const char *psx_window_icon_path(const char *argv0);
// Forgets the kept path, so that the next call looks again.
void psx_window_icon_reset();

// An image decoded to 8-bit RGBA rows.
struct WindowIconImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Reads and decodes a whole image file (image_read_file_rgba, with its size
// limits); false for a missing, empty, short, oversized or undecodable file.
// The reason is written to standard error, but for a missing or empty file.
bool window_icon_decode(const std::filesystem::path &file, WindowIconImage &image);

// Sets the icon found by psx_window_icon_path on the window; does nothing
// for a null window or when no usable icon exists.
void psx_apply_window_icon(SDL_Window *window, const char *argv0);
