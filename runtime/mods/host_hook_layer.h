// The slots through which a front end attaches to the running game beside
// the host pause (mod_runtime.h): the overlay and HUD draw callbacks the
// OpenGL present path calls over each finished frame, the input sink that
// sees the host's window events first, the flag that host UI is capturing
// input, the registered in-game menu provider and the menu's disc
// operations. The slots are set on the main thread; the draw callbacks are
// called on the thread that presents, so replacing one waits until no draw
// of the old one is in flight.
#pragma once

union SDL_Event;
struct PsxMenuProvider;

extern "C" {
// Installs (null draw: removes) the overlay draw callback. Unless called
// from inside an overlay draw on the same thread, returns once no draw of
// the old callback is in flight. When the new record cannot be had,
// nothing changes.
void psx_host_overlay_set_draw_cb(void (*draw)(int width, int height, void *data), void *data);
int psx_host_overlay_has_draw(void);
// Calls the installed callback with both sizes at least 1.
void psx_host_overlay_draw(int width, int height);

// Stores the HUD draw callback and its context (null: none). Unless called
// from inside a HUD draw on this thread, returns once no draw of the old
// callback is in flight.
void psx_host_set_hud_draw_cb(void (*draw)(int width, int height, void *context), void *context);
// Calls the HUD callback with both sizes positive.
void psx_host_hud_draw(int width, int height);

// The input sink: nonzero from it consumes the event.
void psx_host_set_input_sink(int (*sink)(const SDL_Event *event, void *data), void *data);
// 1 when a sink is installed, event is not null and the sink consumed it.
int psx_host_input_sink_dispatch(const SDL_Event *event);

// While on, live pad input is not read.
void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

// Registers a version-2 provider (1), clears the slot with null (1), or
// refuses another version (0) and keeps the previous provider.
int psx_menu_set_provider(const PsxMenuProvider *provider);
const PsxMenuProvider *psx_menu_provider(void);
// The in-game menu's disc operations table, handed through as it is.
void psx_menu_set_disc_ops(const void *table);
const void *psx_menu_disc_ops(void);
}

// Every slot empty (tests).
void host_hook_layer_reset();
