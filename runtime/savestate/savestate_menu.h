// The save-state menu's state and its CPU-drawn 640 x 480 image: twelve
// slots, three at a time, with thumbnails, dates and button hints. The
// image is cached and redrawn only after a change. The menu's navigation
// and blocking loop belong to the host's menu layer. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
#define SAVESTATE_MENU_W 640
#define SAVESTATE_MENU_H 480
#define SAVESTATE_MENU_SLOTS 12

// Slot clamped to 0..11; returns it.
// Closed on the first slot, with no reason, panel or thumbnails kept.
void psx_savestate_menu_reset(void);
int psx_savestate_menu_set_state(int open, int slot);
// Why save states are unavailable (null: they are available); the stored
// length, or 0 when unchanged.
int psx_savestate_menu_set_unavailable(const char *text);
void psx_savestate_menu_get_state(int *open, int *slot, int *has_reason);
// A save, a load or a disc change: the slots are read again.
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
// Open: 1 with the panel, 640 and 480 (redrawn when needed); closed: 0 with
// null, 0, 0.
int psx_savestate_menu_overlay_image(const uint32_t **pixels, int *width, int *height);
}
