// The fallback disc menu: a minimal in-game menu ("Game menu") on the
// settings menu engine that lets the player of a multi-disc game pick a
// disc and insert it. It exists only for games with two or more discs and
// only while no richer menu provider is attached. Its picture is a
// 640 x 480 ARGB image the presenters draw over the game. Main thread only.
#pragma once
#include <stdint.h>

struct KestalRuntimeUi;

enum { RUNTIME_MENU_IMAGE_W = 640, RUNTIME_MENU_IMAGE_H = 480 };

// The menu engine's input codes the menu takes.
enum {
    RUNTIME_MENU_IN_BACK = 1,
    RUNTIME_MENU_IN_UP = 2,
    RUNTIME_MENU_IN_DOWN = 3,
    RUNTIME_MENU_IN_LEFT = 4,
    RUNTIME_MENU_IN_RIGHT = 5,
    RUNTIME_MENU_IN_ACCEPT = 6,
};

// Destroys the previous menu, resets the selection and re-enables the menu;
// with two or more discs creates it (start-up, after the disc tray's hook).
void psx_runtime_menu_init(void);
// 0 when refused: no menu (single-disc game), disabled, or netplay.
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
// Input codes 0 to 6 of the menu engine (back, up, down, left, right, accept).
void psx_runtime_menu_input(uint32_t code, int repeat);
// 1 when disc became the selection (the menu open, in range, no netplay).
int psx_runtime_menu_select_disc(int disc);
int psx_runtime_menu_selected_disc(void);
// Inserts the selection: 1 done and the menu closed; 0 with the reason in
// the status line and the menu left open.
int psx_runtime_menu_insert(void);
// The reason the last insert failed; empty after opening.
const char *psx_runtime_menu_status(void);
KestalRuntimeUi *psx_runtime_menu_model(void);
// A menu provider attaching turns the menu off (closing it) and back on
// when it goes away.
void psx_runtime_menu_set_fallback_enabled(int enabled);
// The menu's picture while open (1); closed: 0 and the outputs untouched.
int psx_runtime_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
// The presenters' menu picture: the fallback menu when open, else the
// save-state menu's.
int psx_host_menu_overlay_image(const uint32_t **pixels, int *w, int *h);
