// The launcher's user-interface loop: the ImGui context with its SDL2 and
// OpenGL3 backends, images and fonts, event routing, one frame per batch
// of events, the scripted steps and the gamepad poll, until the model's
// action is set.
#pragma once

#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_platform.h"
#include "launcher_theme.h"

#include <SDL.h>

// 1 play or resume, 2 close, 3 restart, 0 when the loop ended while a
// preparation job was still busy.
int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme);
const char *launcher_backend_name(void);

// Mouse positions in an event divided by the pixel factor (window pixels
// per logical unit) when it is not 1.
void launcher_event_to_logical(SDL_Event *e, float pixel_factor);

// ImGui's characters are 16 bits wide here, so an emoji typed or pasted
// would arrive as U+FFFD: a text-input event's text becomes display text
// in place (each emoji its sprite character) before ImGui sees it.
void launcher_text_event_to_display(SDL_Event *e);
// Hands one event to ImGui's SDL backend, its text as display text; typed
// text holding sprite characters, which ImGui would drop as keyboard
// input, goes into the active text input directly.
void launcher_event_to_imgui(SDL_Event *e);
// ImGui's clipboard through SDL in display text: pasted text arrives with
// its emoji as sprite characters, copied text leaves with them restored.
void launcher_clipboard_use_display_text(void);

// The mouse buttons (left, right, middle) as the window's events left
// them. ImGui reads one state per frame, so two clicks inside one slow
// frame, a double click on a busy machine, would reach it as one press:
// each press waits for a frame of its own instead (down, then up and down
// again over the next frames), a few presses at most.
constexpr int kLauncherMouseQueuedPresses = 3;
struct LauncherMouseButtons {
    bool held[3] = {};
    bool shown[3] = {};  // what the last frame was given
    int queued[3] = {};  // presses not yet shown
};
void launcher_mouse_button_event(LauncherMouseButtons *b, int index, bool down);
// The state of each button for the next frame.
void launcher_mouse_buttons_feed(LauncherMouseButtons *b, bool out_down[3]);

// Where one window event goes.
enum class LauncherEventRoute { ImGui, Capture };
struct LauncherEventState {
    bool commit_running = false;
    bool quit = false;
    bool deferred_quit = false;
    bool pad_nav_armed = false;
    bool pad_start_pressed = false; // a gamepad's Start went down in this batch
};
// Routes one event (already in logical units): quit and close requests set
// the quit flag (the deferred one during a commit); during a commit every
// event goes to ImGui; while a capture is active every other event goes to
// the capture; a gamepad button arms gamepad navigation, and the Start
// button is noted for the footer's focus shortcut.
LauncherEventRoute launcher_route_event(LauncherEventState *s, const LauncherModel *m, const SDL_Event &e);
// Whether a binding, hotkey or camera capture is active.
bool launcher_capture_active(const LauncherModel *m);
