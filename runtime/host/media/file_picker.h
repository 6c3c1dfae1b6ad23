// Asking the player for a file start-up needs (the BIOS image, the disc).
#pragma once
#include <filesystem>

// Shows the system's open-file dialog; true with path replaced by the pick.
// This platform has no dialog here: like a headless run it prints how to
// give the file on the command line with option, and returns false.
bool pick_runtime_file(const char *title, const char *filter, std::filesystem::path &path, const char *option);
