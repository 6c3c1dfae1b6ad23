// Debug-server input injection (see debug_input.h).
#include "debug_input.h"

#include "host/bindings/gamepad_bindings.h"
#include "host/video/live_video.h"

#include <SDL.h>

#include <cmath>

namespace {

// Turns debug requests into SDL events and queues them, so they reach the host through the same
// queue as real input. Key and mouse events carry the game window's ID, or 0 when there is no
// window, while button events carry the instance ID of player 1's pad. A name SDL does not know
// queues nothing and returns 0. A mouse request queues its motion first, then either a wheel turn
// or a click at that point.
Uint32 game_window_id()
{
    SDL_Window *window = video_session_window();
    return window ? SDL_GetWindowID(window) : 0;
}

bool push(SDL_Event &e)
{
    e.common.timestamp = SDL_GetTicks();
    // SDL_PushEvent returns 1 when queued, 0 when an event filter drops the event and a negative
    // value on error, so a filtered event counts as a failure too.
    return SDL_PushEvent(&e) == 1;
}

bool push_click(SDL_EventType type, Uint32 window, int x, int y)
{
    SDL_Event e{};
    e.button.type = type;
    e.button.windowID = window;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return push(e);
}

} // namespace

extern "C" int psx_debug_push_host_key(const char *name, int down, uint16_t mod)
{
    const SDL_Scancode code = SDL_GetScancodeFromName(name ? name : "");
    if (code == SDL_SCANCODE_UNKNOWN)
        return 0;
    SDL_Event e{};
    e.key.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = game_window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    // The key code follows from the scancode through the current keyboard layout, so one name can
    // give different syms on different layouts.
    e.key.keysym.sym = SDL_GetKeyFromScancode(code);
    e.key.keysym.mod = mod;
    return push(e) ? 1 : 0;
}

extern "C" int psx_debug_push_host_button(const char *name, int down)
{
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name ? name : "");
    if (button < 0)
        return 0;
    SDL_Event e{};
    e.cbutton.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = g_players[0].instance_id;
    e.cbutton.button = static_cast<Uint8>(button);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return push(e) ? 1 : 0;
}

extern "C" int psx_debug_push_host_mouse(float x, float y, int wheel)
{
    const Uint32 window = game_window_id();
    // lround rounds halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
    const int ix = static_cast<int>(std::lround(x));
    const int iy = static_cast<int>(std::lround(y));
    SDL_Event motion{};
    motion.motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = window;
    motion.motion.x = ix;
    motion.motion.y = iy;
    if (!push(motion))
        return 0;
    if (wheel != 0) {
        SDL_Event e{};
        e.wheel.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = window;
        e.wheel.y = wheel;
        e.wheel.preciseY = static_cast<float>(wheel);
        e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        e.wheel.mouseX = ix;
        e.wheel.mouseY = iy;
        return push(e) ? 1 : 0;
    }
    push_click(SDL_MOUSEBUTTONDOWN, window, ix, iy);
    return push_click(SDL_MOUSEBUTTONUP, window, ix, iy) ? 1 : 0;
}
