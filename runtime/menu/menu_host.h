// The in-game menu host: at most one menu provider (core/base/menu_provider.h)
// attached over the OpenGL game window, a provider a mod registered before
// the built-in one. The host hands it window events through the host input
// sink and lets it draw through the overlay draw callback, and gives it
// g_menu_host, whose callbacks only store requests (under one mutex, or in
// atomic words); host_pause_service applies them on the main thread: disc
// switches, the provider's pause, video and launcher settings, mod changes,
// a binding reload, and quitting, returning to the frontend or relaunching.
// While a provider is attached the fallback disc menu is off.
#pragma once
#include "core/base/menu_provider.h"

#include <stddef.h>

#include <string>

// The host's table (version 2); only assets_dir and default_selection
// change at run time.
extern PsxMenuHost g_menu_host;

// Chooses the provider (a registered one, else the built-in one, which sets
// default_selection) and attaches it, unless one is attached, the OpenGL
// renderer is not presenting, the run is headless or PSX_OVERLAY begins
// with "0". Start-up calls it once the OpenGL context and the boot video
// record exist.
void kestal_overlay_setup(const char *argv0, const std::string &game_name);

// Applies the provider's queued requests; nothing unless one is attached.
// The presenter calls it every frame, the host pause loop every turn.
// Main thread only.
void host_pause_service();

int menu_host_attached();
// Removes the sink and the draw callback, ends UI capture and the menu's
// pause, detaches and forgets the provider and turns the fallback disc
// menu back on (the game session's teardown, after the render thread has
// stopped).
void menu_host_detach();

// The debug server's menu-host fields (a JSON object without its braces);
// the snprintf result.
int psx_debug_menu_host_json(char *buf, size_t size);

// The restart bits a video request needs against the settings the game
// runs with (PsxMenuHost video_apply).
uint32_t mh_restart_bits(const PsxHostVideoSettings *request);

// Unattached, no request pending, default_selection 0 (tests).
void menu_host_reset();
