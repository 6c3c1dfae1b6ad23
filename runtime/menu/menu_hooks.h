// What the runtime side of the in-game menu layer (hotkeys, on-screen
// display, save-state front end) asks of the host subsystems above it: the
// clock, the window and its events, the player's devices and keyboard
// bindings, the mod runtime's resets after a state load, the fallback disc
// menu and the disc tray, the window mode and scanlines, netplay and the
// end of the process. Start-up fills the table
// with what the build carries; until then every entry answers as an absent
// subsystem would (nothing consumed, nothing open, refused), except the
// clock, which is SDL's millisecond tick count.
#pragma once
#include <stdint.h>

union SDL_Event;

struct MenuHostHooks {
    // ---- Clock ----
    uint32_t (*ticks_ms)(void); // SDL millisecond ticks

    // ---- Window events and the end of the process ----
    int (*local_mouse_event)(const SDL_Event *event); // 1: the local mouse took it
    void (*local_mouse_reset)(void);
    int (*input_sink_dispatch)(const SDL_Event *event); // 1: a menu provider took it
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
};

extern MenuHostHooks g_menu_host;

// Takes over the non-null entries of hooks; null restores the defaults.
void menu_host_hooks_install(const MenuHostHooks *hooks);
