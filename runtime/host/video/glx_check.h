// Whether OpenGL works on the X display, asked before SDL is, and X errors
// caught around SDL's own OpenGL calls. SDL makes a GLX context of its own
// while it loads OpenGL, with no X error handler of its own around it, and
// Xlib's default handler ends the process on the first X error: a GL driver
// that cannot load makes Mesa ask the X server for an indirect context,
// which servers refuse by default (BadValue on X_GLXCreateContext).
#pragma once

#include <string>

struct SDL_Window;

// Why OpenGL cannot be used on the display SDL's X11 driver shows windows on
// ("" when it can, and when SDL's video driver is not X11 or uses EGL): a
// GLX context is made current on a 1 x 1 window of a connection of its own,
// with X errors caught. SDL's video must be up.
std::string glx_check_display();

// X errors are caught instead of ending the process from here until
// glx_trap_end (not nested).
void glx_trap_begin();
// Waits for the X server to answer everything SDL sent for window (when it
// is an X11 window), puts the previous error handler back and returns the
// first error caught as a text ("" when none was).
std::string glx_trap_end(SDL_Window *window);
