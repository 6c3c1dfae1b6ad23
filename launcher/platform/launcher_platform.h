// The launcher window: an SDL window with an OpenGL 3.3 core context fitted
// to the display, its logical and pixel metrics and user-interface scale,
// the window icon, frame presentation, and images loaded from disk as RGBA
// pixels or as OpenGL textures (optionally colour-keyed). Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

struct LauncherPlatform {
    SDL_Window *window;
    SDL_GLContext gl_context;
    int32_t logical_width, logical_height; // user-interface units
    int32_t pixel_width, pixel_height;     // the drawable
    float ui_scale;                        // the display scale, or the forced one
    float pixel_ratio;                     // drawable pixels per logical unit
    uint8_t quit_requested;                // set by the loop and by scripted commands
};

struct LauncherTexture {
    uint32_t id; // GL texture name; 0 none
    int32_t width, height;
};

// Zeroes the record and opens the window ("Launcher" for a null title)
// sized to fit the display; 1 when window and context exist, else 0 (with
// a "[launcher] " message, SDL shut down when the quit-SDL flag is set).
int launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width, int logical_height);
void launcher_platform_refresh_metrics(LauncherPlatform *p);
void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path);
void launcher_platform_present(LauncherPlatform *p);
// Destroys context and window when present, then shuts SDL down when the
// quit-SDL flag is set (also for a record never opened).
void launcher_platform_close(LauncherPlatform *p);
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_quit_sdl(void);

// Shows a folder in the desktop's file manager. The platform's opener hands
// the folder's file:// address to SDL's URL opener; tests put another in
// its place, or none (null) as on a platform without one.
typedef int (*LauncherFolderOpener)(const char *folder);
// Returns the opener it replaces.
LauncherFolderOpener launcher_platform_set_folder_opener(LauncherFolderOpener opener);
bool launcher_platform_has_folder_opener(void);
// 0 when the opener took the folder; -1 without an opener or when it failed.
int launcher_platform_open_folder(const char *folder);
// The file:// address of an absolute path: every byte but letters, digits,
// "-._~" and "/" percent-encoded.
std::string launcher_file_url(const char *path);

// The size fitting the requested logical size to the usable area before
// the window exists (usable sizes of 0 or less: unknown, size kept).
void launcher_platform_fit_size(int usable_width, int usable_height, int *width, int *height);

// Images are read through the program's image reader (core/base/
// image_reader.h): a file above its size limit, or an image above its pixel
// limit, is refused before anything is decoded.
// A heap buffer of width x height RGBA pixels (free with
// launcher_image_free), or null; the out pointers may be null.
uint8_t *launcher_image_load_rgba(const char *path, int *out_width, int *out_height);
void launcher_image_free(uint8_t *pixels);

// A new texture of the image, or a zeroed one on failure; the GL context
// must be current. The colour-keyed form makes every pixel within
// tolerance (0 or less: exact) of the top-left pixel's colour transparent.
LauncherTexture launcher_texture_load(LauncherTexture *t, const char *path);
LauncherTexture launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int tolerance);
void launcher_texture_free(LauncherTexture *t);
