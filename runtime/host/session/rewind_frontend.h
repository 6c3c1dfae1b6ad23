// Rewind and the save-state menu from the host: start-up's rewind settings,
// the keyboard toggles (F7 the save-state menu, F8 rewind) and the pad
// toggles' targets, and the blocking loops that keep presenting the held
// frame under its overlay while the menu or the rewind browser is open.
// Main thread only.
#pragma once
#include <SDL.h>

#include <stdint.h>

// Hands the rewind switches to rewind and configures it for the title;
// installs the pad hotkeys' and input layer's entries of rewind and the menu.
void startup_configure_rewind(uint32_t bios_checksum, uint32_t entry_pc);

// Opens the save-state menu on its last slot, or closes it.
void savestate_menu_toggle(int key);
// The menu closed, its last slot the first, no menu buttons held.
void savestate_menu_reset();
int savestate_menu_is_open();
// Runs while the menu or the browser is open (the presenter calls them).
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();

// One present of the paused picture by the renderer that owns the window:
// under OpenGL (or Vulkan) a black frame with the menu and rewind images,
// else the held software frame (black when none) under them.
void rewind_pause_present();

// Each vblank: counts the frame for the capture clock and slides the strip.
void rewind_frame_tick(uint32_t now_ms);

// A key pressed during play: F7 toggles the save-state menu, F8 rewind.
void rewind_frontend_key(const SDL_KeyboardEvent &key);

// One frame of the menu loop's input, as edges: slot step, load, save, back.
struct SavestateMenuInput {
    int step; // -1 previous slot, 1 next
    bool load, save, back;
};
// Applies one frame of input to the open menu (the loop's body without
// events and presenting).
void savestate_menu_apply(const SavestateMenuInput &in);
