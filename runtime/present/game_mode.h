// Detection of a console-like "game mode" session (a gamescope or Steam
// gamepad session, or the player's explicit choice), which start-up uses to
// open in borderless fullscreen and skip the launcher.
#pragma once

extern "C" {
// What the decision reads, filled by the caller; each text may be null.
typedef struct GameModeInputs {
    const char *psx_game_mode;             // PSX_GAME_MODE
    const char *xdg_current_desktop;       // XDG_CURRENT_DESKTOP
    const char *gamescope_wayland_display; // GAMESCOPE_WAYLAND_DISPLAY
    const char *steam_gamepad_ui;          // SteamGamepadUI
    int command_line;                      // -1 none, 0 --no-game-mode, 1 --game-mode
} GameModeInputs;

// 1 for game mode, else 0; reason (may be null) receives why.
int psx_game_mode_detect(const GameModeInputs *inputs, const char **reason);
}
