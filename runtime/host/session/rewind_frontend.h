// Rewind and the save-state menu's loop from the host: start-up's rewind
// settings and the pad toggles' targets, and the blocking loops that keep
// presenting the held frame under its overlay while the save-state menu or
// the rewind browser is open (keys through the host key map). The menu's
// actions are the save-state front end's. Main thread only.
#pragma once
#include <stdint.h>

// Hands the rewind switches to rewind and configures it for the title;
// installs the pad hotkeys' and input layer's entries of rewind and the menu.
void startup_configure_rewind(uint32_t bios_checksum, uint32_t entry_pc);

// Run while the menu or the browser is open (the presenter calls them); on
// entry player 1's force feedback stops, on leaving the input guard keeps
// the keys used in them from the game. Player 1's pad is read as its pad
// word (from its gamepad or its keyboard bindings). In the menu, number
// keys pick a slot (1 to 9, 0 the tenth, - and = the last two), a
// direction held on the keys, the pad or the left stick steps at once and
// then every 160 ms, Return or Space loads (with Shift saves), L loads and
// S saves, Cross loads, Square saves, and Circle, Escape, Backspace, the
// save-state key or the gamepad shortcut (once released after opening)
// close it. The browser runs headless too, on its navigation alone.
void savestate_menu_host_pause_loop();
void rewind_host_pause_loop();
// One navigation sample for the browser: left and right (arrow keys, pad,
// stick), load (pad Cross, Return, Space) and cancel (pad Select, R3 or
// Circle, Escape, Backspace), with the keys tapped since the last sample.
void rewind_poll_nav(uint32_t now_ms);

// One present of the paused picture by the renderer that owns the window,
// after the rewind strip's animation step: under OpenGL (or Vulkan) a black
// frame with the menu and rewind images, else the held software frame
// (black when none) under them.
void rewind_pause_present();

// Each vblank: counts the frame for the capture clock and slides the strip.
void rewind_frame_tick(uint32_t now_ms);

// One frame of the menu loop's input, as edges: slot step, load, save, back.
struct SavestateMenuInput {
    int step; // -1 previous slot, 1 next
    bool load, save, back;
};
// Applies one frame of input to the open menu (the loop's body without
// events and presenting): back closes it, load and save submit the slot.
void savestate_menu_apply(const SavestateMenuInput &in);
