// What the debug server's commands ask of the host above it: host input
// events, the netplay session's save-state requests, the host debug toggle
// keys, the in-game menu host and the host's on-screen-display image.
// Start-up fills the table; until then every entry answers as an absent
// service would (nothing queued, no session, no menu host, no image).
#pragma once

#include <stdint.h>

extern "C" {
typedef struct DebugHostHooks {
    // ---- Host input events: 1 when queued ----
    int (*push_host_key)(const char *name, int down, uint16_t mod);
    int (*push_host_button)(const char *name, int down);
    int (*push_host_mouse)(float x, float y, int wheel);

    // ---- Netplay (this build has no session) ----
    int (*netplay_is_host)(void);
    int (*netplay_request_save)(int slot);
    int (*netplay_request_load)(int slot);

    // ---- Host debug tools, the menu host and the on-screen display ----
    // Toggles debug tool key; its state text into state (size bytes); the
    // result.
    int (*debug_toggle_key)(int key, char *state, int size);
    // The menu host's state as JSON members without braces; the length.
    int (*menu_host_json)(char *buf, int size);
    // The on-screen-display text image (0x00RRGGBB rows): 1 with it, else 0.
    int (*osd_image)(const uint32_t **pixels, int *width, int *height);
} DebugHostHooks;

extern DebugHostHooks g_debug_host;

// Takes over the non-null entries of hooks over the defaults; null restores
// the defaults.
void debug_host_hooks_install(const DebugHostHooks *hooks);
}
