// The file picker: without a dialog library the player is told which
// command-line option supplies the file.
#include "file_picker.h"

#include <cstdio>

bool pick_runtime_file(const char *title, const char *, std::filesystem::path &, const char *option)
{
    std::fprintf(stderr,
                 "velmorant: headless — cannot prompt for '%s'.\n"
                 "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                 title, option);
    return false;
}
