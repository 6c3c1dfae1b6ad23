// Game-mode detection: the first rule that applies decides.
#include "game_mode.h"

#include <cstring>

namespace {

// Lets the player's explicit choice, on the command line first and then in PSX_GAME_MODE, outrank
// what the desktop session suggests.
bool set_text(const char *text)
{
    return text && text[0] != '\0';
}

int decide(const GameModeInputs *in, const char **why)
{
    if (!in) {
        *why = "no environment";
        return 0;
    }
    if (in->command_line >= 0) {
        *why = in->command_line ? "--game-mode" : "--no-game-mode";
        return in->command_line ? 1 : 0;
    }
    // An empty variable counts as unset and falls through to the session checks. Set text turns
    // the mode on unless it is exactly "0", so "false" and "00" both give 1.
    if (set_text(in->psx_game_mode)) {
        *why = "PSX_GAME_MODE";
        return std::strcmp(in->psx_game_mode, "0") != 0;
    }
    if ((in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope")) ||
        set_text(in->gamescope_wayland_display)) {
        *why = "gamescope session";
        return 1;
    }
    if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0) {
        *why = "Steam gamepad session";
        return 1;
    }
    *why = "desktop";
    return 0;
}

} // namespace

extern "C" int psx_game_mode_detect(const GameModeInputs *inputs, const char **reason)
{
    const char *why = nullptr;
    const int on = decide(inputs, &why);
    // The reason is a string literal, so the caller may keep the pointer and must not free it.
    if (reason)
        *reason = why;
    return on;
}
