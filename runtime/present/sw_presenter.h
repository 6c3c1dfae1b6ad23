// The software presenter: composed frames drawn into the window through an
// SDL renderer and one streaming ARGB texture, placed in the SDL logical
// presentation (a 4:3 box or the display aspect, letterboxed), with the
// on-screen display over them, the present-shot read-back and the video
// telemetry around the present. Main thread only.
#pragma once
#include <stdint.h>

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct SDL_Rect;

// An SDL renderer for the window with SDL's default driver; mode 2 or more
// turns vsync on. Null on failure.
SDL_Renderer *psx_sdl_create_renderer(SDL_Window *window, int mode);
// Makes sure renderer, texture and pixel buffer exist: 0, or -1 (with a
// message) when one cannot be made; -1 at once while the OpenGL or Vulkan
// renderer presents to the window.
int ensure_sw_sdl_present();
// A texture of at least w x h: 0, or -1 (the old one kept).
int ensure_sdl_present_texture(int w, int h);
// Draws the texture; a null rectangle means the whole texture or target.
void psx_sdl_render_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect *src, const SDL_Rect *dst);
// Fulfils a pending present shot from the renderer's output, then presents
// through the video telemetry.
void software_present_with_telemetry(SDL_Renderer *renderer);

// Where a composed frame goes in the logical presentation.
struct SwRect {
    int x, y, w, h;
};
// The destination of a frame of `rows` picture rows at scale c in a logical
// area logical_w wide and c x 480 high: a 4:3 box (low-resolution pictures
// line-doubled and centred) or the whole logical width.
SwRect sw_present_destination(int rows, bool box43, int c, int logical_w);

// Presents W x H composed pixels; rows is the picture's row count before
// scaling, (x, y) the display origin.
void sw_present_composed(const uint32_t *pixels, int w, int h, int rows, bool box43, bool depth24, int x, int y);
// Presents a black frame with the on-screen display.
void sw_present_blank();
// Shows the last frame again from the texture (netplay hold); false when
// there is none.
bool sw_present_hold();

// A new session: no frame to hold.
void sw_present_session_reset();

// Presents after the slow-present guard counted as too slow.
extern uint32_t g_present_slow_count;

// Adopts start-up's renderer for a display of aspect num:den; false when
// its texture cannot be made.
bool sw_presenter_init(SDL_Renderer *renderer, int num, int den);
void sw_presenter_shutdown();
// The present of one vblank (present_display_frame).
void sw_presenter_frame();
// Frames presented through SDL so far.
unsigned long long sw_presenter_frames();
