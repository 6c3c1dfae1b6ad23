// Messages to the player: standard error, then an SDL message box.
#include "host_message.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

bool g_headless = false;
bool g_hidden_window = false;

namespace {

void show_message(Uint32 icon, const char *title, const std::string &text)
{
    const char *heading = title ? title : "";
    std::fprintf(stderr, "%s: %s\n", heading, text.c_str());
    std::fflush(stderr);
    // VELMORANT_NO_MESSAGE_BOXES (any value): said on standard error only,
    // for runs nobody watches (the tests), which a modal box would stop.
    if (g_headless || g_hidden_window || std::getenv("VELMORANT_NO_MESSAGE_BOXES"))
        return;
    // Needs no SDL_Init; without a display it fails, which is not an error here.
    SDL_ShowSimpleMessageBox(icon, heading, text.c_str(), nullptr);
}

} // namespace

void launcher_warning(const char *title, const std::string &text)
{
    show_message(SDL_MESSAGEBOX_WARNING, title, text);
}

void launcher_information(const char *title, const std::string &text)
{
    show_message(SDL_MESSAGEBOX_INFORMATION, title, text);
}
