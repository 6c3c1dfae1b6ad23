// Ending a game session in its fixed order: the whole runtime before the
// process exits, or only the game session while the process goes back to
// the netplay lobby. The subsystems it releases are reached through this
// table; every default answers as if the subsystem were absent (nothing
// open, nothing attached), and start-up and the subsystems' owners install
// what the build carries.
#pragma once
#include <stdint.h>

struct SessionHooks {
    // ---- Input and the player's devices ----
    void (*local_mouse_clear)(void);
    void (*close_player)(int player); // 0 is player 1

    // ---- Netplay, rewind, memory cards and the lobby ----
    void (*netplay_shutdown)(void);
    void (*rewind_shutdown)(void);
    void (*memcard_flush_all)(void);
    uint32_t (*boot_mismatch_since_ms)(void); // 0: the boot digest check does not fail
    void (*lobby_clear_ready)(void);          // the lobby's ready state set to none
    void (*lobby_clear_launch_pending)(void);
    void (*clear_return_to_lobby)(void);

    // ---- Overlay compilation and capture ----
    void (*overlay_autocompile_shutdown)(void);
    void (*overlay_autocapture_shutdown)(void);
    void (*overlay_capture_wait_pending)(void);
    void (*overlay_capture_write_json)(void);

    // ---- Audio ----
    int (*audio_device_open)(void);
    void (*audio_stream_clear)(void); // counts a stream clear, then clears the stream
    void (*audio_device_close)(void); // counts a host close, closes the device, forgets its id
    int (*audio_ring_ready)(void);
    void (*audio_ring_release)(void); // frees the resampling ring's storage, marks it not ready

    // ---- Debug server ----
    void (*debug_server_shutdown)(void);

    // ---- Renderers, the in-game menu and the window ----
    int (*vk_active)(void);
    void (*vk_shutdown)(void); // and marks it inactive
    int (*gl_active)(void);
    void (*gl_render_thread_stop)(void);
    void (*gl_shutdown)(void); // and marks it inactive
    int (*menu_provider_attached)(void);
    // Removes the provider's draw callback and input sink, switches UI
    // capture off, pops the host pause it holds, clears a pending pause
    // request, detaches and forgets it and brings back the runtime menu.
    void (*menu_provider_release)(void);
    // The software presenter's texture, the SDL renderer, the game window,
    // the hidden OpenGL window and the software pixel buffer.
    void (*destroy_window)(void);
    void (*clear_netplay_presentation)(void); // the three netplay presentation flags
    void (*gl_set_cpu_auth_dual)(int on);
    int (*sw_set_faithful_authority)(int on);
};

extern SessionHooks g_session_hooks;

// Takes over the non-null entries of hooks; null restores the defaults.
void session_hooks_install(const SessionHooks *hooks);

// Ends the runtime before the process exits: mouse, netplay, rewind, memory
// cards, overlay work, audio, player 1's device, the debug server.
void shutdown_runtime();
// Ends the game session but keeps the process for the lobby: pacing,
// netplay, rewind, cards, audio, player 1's device, the renderers with the
// in-game menu, the window, the presentation flags and the lobby state.
void teardown_game_session_keep_lobby();
