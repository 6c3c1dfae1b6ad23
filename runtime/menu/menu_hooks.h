// What the runtime side of the in-game menu layer (hotkeys, on-screen
// display, save-state front end, in-game menu host) asks of the host
// subsystems above it: the clock, the window and its events, the player's
// devices and keyboard bindings, the mod runtime's resets after a state
// load, the fallback disc menu and the disc tray, the window mode and
// scanlines, netplay, the live video settings, the launcher's game record,
// the mod changes and the end of the process. Start-up fills the table with
// what the build carries; until then every entry answers as an absent
// subsystem would (nothing consumed, nothing open, refused), except the
// clock, which is SDL's millisecond tick count, the end of the process,
// which is the C library's exit, and the mod changes, which are the mod
// runtime's.
#pragma once
#include "core/base/host_video_settings.h"

#include <stdint.h>

#include <string>

union SDL_Event;
struct SDL_Window;
struct KestalLauncherCGameInfo;

struct MenuServices {
    // ---- Clock ----
    uint32_t (*ticks_ms)(void); // SDL millisecond ticks

    // ---- Window events and the end of the process ----
    int (*local_mouse_event)(const SDL_Event *event); // 1: the local mouse took it
    void (*local_mouse_reset)(void);
    // The window was closed outside netplay: records why, shuts the runtime
    // down and ends the process.
    void (*window_closed)(void);
    void (*netplay_soft_exit)(const char *reason);

    // ---- The player's devices and keyboard bindings ----
    void (*refresh_player_devices)(void);
    int (*player_gamepad_instance)(void); // player 1's open gamepad's instance id, -1 none
    void (*close_player_gamepad)(void);
    int (*player_key_bound)(int scancode);               // one of player 1's pad inputs uses the key
    int (*player_keys_pad_word)(const uint8_t *keyboard); // player 1's active-low word from the keys
    // The 512-byte keyboard state without the keys player 1's pad uses.
    void (*host_keys)(const uint8_t *keyboard, uint8_t *out);

    // ---- Audio ----
    void (*audio_resync)(void); // the next pump drops SPU output from before a state load

    // ---- The mod runtime after a state load ----
    void (*projection_reset_session)(void); // frees the projection captures
    void (*mod_savestate_loaded)(void);     // re-applies the mod plan, tells the plugins

    // ---- Menus, the disc tray and the window ----
    int (*runtime_menu_open)(void);               // the fallback disc menu; 0 when refused
    int (*disc_tray_cycle)(int disc, int origin); // 0 done, else the refusal
    int (*window_exists)(void);
    int (*window_fullscreen_mode)(void);     // 0 windowed, 1 borderless, 2 exclusive
    int (*configured_fullscreen_mode)(void); // the settings' fullscreen mode
    int (*window_fullscreen_set)(int mode);  // 0 on success
    int (*scanlines_get)(float *strength);   // on; strength 0..1
    void (*scanlines_set)(int on, float strength);

    // ---- Netplay (inert in this build) ----
    int (*netplay_is_host)(void);
    int (*netplay_request_save)(int slot); // 1 when accepted
    int (*netplay_request_load)(int slot);

    // ---- The in-game menu host ----
    SDL_Window *(*game_window)(void); // null without a window
    std::string (*exe_folder)(const char *argv0);
    void (*video_current)(PsxHostVideoSettings *out);
    void (*video_boot)(PsxHostVideoSettings *out); // the settings the game started with
    // The internal resolution and supersampling the renderer runs with.
    void (*video_resolution_applied)(int *internal_resolution, int *supersample_milli);
    unsigned (*video_apply_live)(const PsxHostVideoSettings *request);
    // Loads keybinds.ini, input.ini and config.ini's key map again.
    void (*reload_bindings)(const char *argv0);
    // The launcher's game record with the fields start-up always writes.
    void (*launcher_game_info)(KestalLauncherCGameInfo *out);
    int (*player_input_source)(void); // player 1's: 0 none, 1 keyboard, 2 gamepad
    int (*mod_feature_set_option)(const char *package, const char *feature, const char *option, const char *value);
    int (*mod_set_option_live)(const char *package, const char *feature, const char *option, const char *value);
    int (*mod_feature_enable)(const char *package, const char *feature, int on);
    int (*mod_save_selection)(void);
    int (*mod_option_live_capable)(const char *package, const char *feature);
    int (*mod_option_live_host_only)(const char *package, const char *feature);
    // The end of a session: the runtime shut down in order, leaving the
    // guest for the frontend, the program started again with the arguments
    // it was given (returns only when it could not be), the process's exit.
    void (*shutdown_runtime)(void);
    void (*return_to_frontend)(void);
    void (*relaunch_self)(void);
    void (*exit_process)(int code);
};

extern MenuServices g_menu_services;

// Takes over the non-null entries of hooks; null restores the defaults.
void menu_services_install(const MenuServices *hooks);
