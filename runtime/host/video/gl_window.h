// The OpenGL side of the game window: the context attributes every OpenGL
// window is created with, the game window made with or without OpenGL, the
// renderer's context on the interactive window, and the hidden window a
// headless OpenGL validation run draws into.
#pragma once

#include <cstdint>

struct SDL_Window;

// 1 while the OpenGL renderer presents (its context came up on a window).
extern int g_gl_active;

// Core profile 3.3, double buffered, 8 stencil bits; set before any OpenGL
// window is created.
void configure_core_gl_context_attributes();
// Whether the OpenGL renderer is the game window's renderer: it is the
// chosen backend (it then draws and presents in the window).
bool gl_window_wanted();
// The game window, centred, with flags: an OpenGL window when the OpenGL
// renderer is the backend and OpenGL works on the display, and also for the
// software presenter where OpenGL works (it presents through SDL's OpenGL
// render driver). Where OpenGL does not work (the X server refuses a GLX
// context or has no GLX, or SDL makes no OpenGL window), the software
// rasterizer draws, SDL presents without OpenGL too, and standard error says
// so once. SDL's video must be up; null when no window can be made.
SDL_Window *gl_window_create(const char *title, int width, int height, uint32_t flags);
// The context attributes SDL's OpenGL render driver asks for (compatibility
// 2.1), set before it starts on an OpenGL window: asked for others, it
// replaces the window with a new one.
void gl_window_for_sdl_renderer();
// Starts the renderer on the game window; when it cannot start, the
// software rasterizer takes over the drawing (the window then presents
// through the software presenter) and standard error says so once. Sets
// g_gl_active.
void gl_window_start(SDL_Window *window);
// Configures temporal frame blending from the player's settings once the
// presenter knows the display's refresh rate.
void gl_window_start_blending();
// A headless run that still validates the OpenGL renderer on a hidden
// window: -1 when the context came up with OpenGL as the backend, else the
// exit code 1 after the reason is printed and everything is released.
int gl_window_start_hidden();
// Releases the context and the hidden window; safe without either.
void gl_window_shutdown();
