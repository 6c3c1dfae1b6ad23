/*
 * The PS1 host's built-in in-game menu, "kestal-ui": a menu provider
 * (core/base/menu_provider.h) that puts a settings menu engine over the
 * running game. Its "Game menu" holds the fullscreen mode; Resume, Pause in
 * menu, Return to launcher and Quit (the last two pressed twice); the
 * renderer, the render and present threads and vsync; and, for a game with
 * two or more discs, the disc to insert. Every item is answered through the
 * host's table given on attach. F10 or Ctrl+L, or Back with the left stick
 * on a gamepad, opens and closes it; while open it takes the keys and the
 * gamepad's buttons, and it draws itself with the ImGui renderer in an
 * ImGui context of its own (built-in font, no settings file), swapped in
 * and out around each draw. Settings that need a restart ask the host to
 * relaunch the program when the menu closes. One mutex serialises every
 * entry point: events come from the main thread, draws from the thread
 * that presents.
 */
#ifndef KESTAL_RUNTIME_UI_PSX_H
#define KESTAL_RUNTIME_UI_PSX_H

#include "core/base/menu_provider.h"
#include "runtime_ui.h"

#ifdef __cplusplus
#include <mutex>

extern "C" {
#endif

/* The provider record: version 2, named "kestal-ui". */
const PsxMenuProvider *kestal_ui_psx_menu_provider(void);
/* One engine input code from outside: 0 opens a closed menu and closes an
 * open one; the others go to the engine as a press. */
void kestal_ui_psx_menu_input(int code);

#ifdef __cplusplus
}

namespace kui_psx {
// The provider's mutex, held by every entry point.
std::mutex &lock();
// The engine; null while detached.
KestalRuntimeUi *model();
// kestal_ui_psx_menu_input for a caller that holds the lock.
void input(int code);
// 1 when the menu consumed the event.
int sdl_event(const union SDL_Event *event);
// Draws the open menu into the current OpenGL framebuffer of that size.
void draw(int width, int height);
// Frees the ImGui context and its OpenGL resources.
void release_gl();
} // namespace kui_psx
#endif

#endif
