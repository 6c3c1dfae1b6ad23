// The on-screen display over the game picture: a timed toast ("Quick saved",
// "Fullscreen"), a persistent status line (the presenter's FPS readout), two
// diagnostic lines and a vertical volume bar. It keeps their state, composes
// them into small ARGB8888 images with a built-in 8x8 font (characters 32 to
// 126; any other character shows as "?"), and draws them with an SDL
// renderer for the software presenter; the OpenGL presenter takes the same
// images and draws them itself. Times are SDL millisecond ticks (the menu
// hooks' clock), compared as signed 32-bit differences.
//
// Main thread, except that the OpenGL presenter may take the images from its
// render or present thread while the main thread pushes toasts: the flags are
// single words, and a torn read only costs one extra or one late redraw.
#pragma once
#include <stdint.h>

struct SDL_Renderer;

enum {
    HOST_OSD_TEXT_MAX = 63,       // characters of a toast, status or diagnostic line
    HOST_OSD_DEFAULT_MS = 2000,   // a toast or bar shown for 0 ms or less
    HOST_OSD_WRAP_CHARS = 38,     // a line of the image: fits a 4:3 target at its scale
    HOST_OSD_MAX_LINES = 5,       // the lines of the image, wrapped texts included
    HOST_OSD_MAX_W = 16 * HOST_OSD_WRAP_CHARS + 8, // the OSD image's largest size
    HOST_OSD_MAX_H = 16 * HOST_OSD_MAX_LINES + 8,
    HOST_OSD_VOLUME_W = 32,       // the volume bar image
    HOST_OSD_VOLUME_H = 240,
};

// The colours, 0xAARRGGBB.
constexpr uint32_t kHostOsdBackground = 0xFF202020u;
constexpr uint32_t kHostOsdText = 0xFFFFFFFFu;
constexpr uint32_t kHostOsdVolumeFrame = 0xFFE0E0E0u;
constexpr uint32_t kHostOsdVolumeFill = 0xFFFFFFFFu;

// Shows text (cut to 63 characters, never inside a UTF-8 sequence) for ms
// milliseconds (2000 when ms <= 0); null or empty: nothing.
void host_osd_push(const char *text, int ms);
// The status line (cut to 63 characters); null or empty clears it.
void host_osd_set_status(const char *text);
// The two diagnostic lines (null: empty); 0 and nothing changed when both
// equal the current ones, else whether a line is shown now.
int host_osd_set_diagnostics(const char *line1, const char *line2);
// Shows the volume bar at percent (clamped to 0..100) for ms milliseconds
// (2000 when ms <= 0).
void host_osd_show_volume(int percent, int ms);

// Whether presenters must draw overlays this frame: a menu or the rewind
// strip wants it, a toast, the status or diagnostic lines or the bar is
// shown, or one more present must clear something that went away.
int host_osd_needs_present(void);
// The toast (else the status line) and the diagnostic lines as one image;
// 0 with null, 0, 0 when none is shown. Any out pointer may be null.
int host_osd_image(const uint32_t **pixels, int *w, int *h);
// The volume bar image while it is shown, else 0 with null, 0, 0.
int host_osd_volume_image(const uint32_t **pixels, int *w, int *h);
// A present with the overlays is done: with nothing shown, the pending
// clear is dropped.
void host_osd_present_done(void);

// Draws the OSD image and the volume bar with renderer, scaled to its
// logical size (else its output size) in steps of 480 rows, with textures
// kept between frames; null: nothing. The rewind strip and the menus are the
// software presenter's own overlays.
void host_osd_draw_sdl(SDL_Renderer *renderer);
// Releases the cached textures (before their renderer is destroyed).
void host_osd_release_textures(void);

// The toast shown now and the status line (empty when none), as the debug
// server and tests read them.
const char *host_osd_toast(void);
const char *host_osd_status(void);

// Nothing shown, no text, the bar at 100 (tests and a new process).
void host_osd_reset(void);
