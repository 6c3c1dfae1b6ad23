// The launcher window on SDL2 and OpenGL. SDL2 has no per-display scale:
// the scale is the drawable's width over the window's (1 where the system
// does not scale), and LQX_FORCE_SCALE still overrides it.
#include "launcher_platform.h"

#include "boot_timing.h"

#include "core/base/image_reader.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Opens, sizes and measures the launcher's window, and loads images as RGBA pixels or GL textures.
// launcher_platform_open starts SDL, creates the window and its context, and measures them before
// place_window, which needs the pixel ratio for its sizes. The metrics are a snapshot, so they
// must be refreshed after the window changes size. The quit-SDL flag and the folder opener live in
// s_platform and outlast any one window, while the rest of the window's state is in the caller's
// record.
int open_folder_url(const char *folder)
{
    return SDL_OpenURL(launcher_file_url(folder).c_str()) == 0 ? 0 : -1;
}

struct PlatformState {
    bool quit_sdl = true;
    LauncherFolderOpener folder_opener = open_folder_url;
};

PlatformState s_platform;

void quit_sdl_if_flagged()
{
    // With the flag off SDL stays initialised for whatever else in the process uses it.
    if (s_platform.quit_sdl)
        SDL_Quit();
}

// LQX_FORCE_USABLE_BOUNDS as "<w>x<h>" with both positive.
bool forced_bounds(SDL_Rect *r)
{
    const char *v = std::getenv("LQX_FORCE_USABLE_BOUNDS");
    int w = 0, h = 0;
    // "1280x800" gives a 1280 x 800 area at the origin. On a malformed or non-positive value the
    // rectangle is left untouched.
    if (!v || std::sscanf(v, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
        return false;
    *r = {0, 0, w, h};
    return true;
}

bool usable_bounds(int display, SDL_Rect *r)
{
    // The forced area replaces the real one for every display.
    if (forced_bounds(r))
        return true;
    // SDL answers a negative index when it cannot tell the window's display; the first display is
    // used then.
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, r) != 0)
        return false;
    return r->w > 0 && r->h > 0;
}

float forced_scale()
{
    const char *v = std::getenv("LQX_FORCE_SCALE");
    if (!v || !*v)
        return 0.0f;
    char *end = nullptr;
    const float f = std::strtof(v, &end);
    // Accepts values above 1 and up to 4. Text that is no number, "1" and "5" all give 0, which
    // means no override, so a scale cannot be forced down to 1.
    return end != v && f > 1.0f && f <= 4.0f ? f : 0.0f;
}

// Centres a width x height window in the bounds, below its top border.
void position_window(SDL_Window *w, const SDL_Rect &b, int top, int left, int bottom, int right, int width,
                     int height)
{
    const int dx = b.w - left - right - width;
    // In a 1920-wide area without borders a 1280-wide window gets 320 on each side. A window too
    // wide for the area starts at its left edge instead of being centred beyond it.
    const int x = b.x + left + (dx < -1 ? 0 : dx / 2);
    // The lower bound keeps the title bar reachable when the window is taller than the area.
    const int y = std::max(b.y + top + (b.h - top - bottom - height) / 2, b.y + top);
    SDL_SetWindowPosition(w, x, y);
}

void place_window(LauncherPlatform *p, int logical_width, int logical_height)
{
    if (logical_width <= 0 || logical_height <= 0)
        return;
    const float ratio = p->pixel_ratio > 0.0f ? p->pixel_ratio : 1.0f;
    // At a ratio of 1.5 a logical 1000 x 600 becomes 1500 x 900.
    const int tw = static_cast<int>(logical_width * ratio);
    const int th = static_cast<int>(logical_height * ratio);
    SDL_Rect b{};
    if (!usable_bounds(SDL_GetWindowDisplayIndex(p->window), &b)) {
        // With no known area the window keeps the size and place it was created with, unless the
        // ratio calls for another size.
        if (ratio != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        launcher_platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    // Not every window system reports borders; they count as zero then.
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // Sixteen logical units on each side: a ratio of 1.5 gives 2 * 24 = 48.
    const int margin = 2 * static_cast<int>(16 * ratio);
    const int room_w = b.w - margin - left - right;
    const int room_h = b.h - margin - top - bottom;
    // One dimension that does not fit is enough to shrink and maximise. The reduced size is set
    // first, so the window has a fitting size to return to when it is no longer maximised.
    if (room_w > 0 && room_h > 0 && (room_w < tw || room_h < th)) {
        const int w = std::min(tw, room_w), h = std::min(th, room_h);
        SDL_SetWindowSize(p->window, w, h);
        position_window(p->window, b, top, left, bottom, right, w, h);
        SDL_MaximizeWindow(p->window);
    } else {
        SDL_SetWindowSize(p->window, tw, th);
        position_window(p->window, b, top, left, bottom, right, tw, th);
    }
    launcher_platform_refresh_metrics(p);
}

void print_sdl_version()
{
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
}

// Decodes an image through the program's image reader (its size and
// pixel limits, every format the decoder knows), within the GL texture
// limit too.
bool decode_for_texture(const char *path, DecodedImage &image)
{
    if (!path || !*path || !image_read_file_rgba(path, image, nullptr, ImageFormats::AnyKnown))
        return false;
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // max_side stays 0 when the query gives nothing, and then no texture limit is applied.
    return max_side <= 0 || (image.width <= max_side && image.height <= max_side);
}

void apply_colour_key(uint8_t *px, int w, int h, int tolerance)
{
    const int t = std::max(tolerance, 0);
    const uint8_t kr = px[0], kg = px[1], kb = px[2];
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i) {
        uint8_t *q = px + i * 4;
        // Each channel is compared on its own: with the key 255, 0, 255 and a tolerance of 8, the
        // colour 248, 5, 250 matches. Only alpha changes, so the colour stays in the pixel.
        if (std::abs(q[0] - kr) <= t && std::abs(q[1] - kg) <= t && std::abs(q[2] - kb) <= t)
            q[3] = 0;
    }
}

// On failure both the result and *t are zeroed. A texture already named in *t is overwritten
// without being deleted, so the caller must free it first.
LauncherTexture load_texture(LauncherTexture *t, const char *path, bool key, int tolerance)
{
    LauncherTexture out{};
    DecodedImage image;
    if (decode_for_texture(path, image)) {
        const int w = image.width, h = image.height;
        uint8_t *pixels = image.rgba.data();
        if (key)
            apply_colour_key(pixels, w, h, tolerance);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL's default minifying filter expects mipmaps. Only level 0 is uploaded, so without this
        // line the texture would be incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (id != 0)
            out = {id, w, h};
    }
    if (t)
        *t = out;
    return out;
}

} // namespace

void launcher_platform_fit_size(int usable_width, int usable_height, int *width, int *height)
{
    const int w = *width, h = *height;
    // A 64-unit margin is taken off below, so usable sizes under 65 leave no room and the request
    // is kept.
    if (w < 1 || h < 1 || usable_width < 65 || usable_height < 65)
        return;
    const int aw = usable_width - 64, ah = usable_height - 64;
    if (w <= aw && h <= ah)
        return;
    // One factor for both sides keeps the shape: 1280 x 800 in a usable 1024 x 768 has 960 x 704
    // to fit, so it scales by 0.75 to 960 x 600.
    const double s = std::min(static_cast<double>(aw) / w, static_cast<double>(ah) / h);
    if (s <= 0.0 || s >= 1.0)
        return;
    int nw = static_cast<int>(w * s), nh = static_cast<int>(h * s);
    // The minimum of 820 x 600 applies per side, and only where it fits with the margin (820 + 64
    // = 884, 600 + 64 = 664). It can change the shape: 1872 x 900 in 1000 x 700 scales to 936 x
    // 450, and the height is then raised to 600.
    if (usable_width >= 884)
        nw = std::max(nw, 820);
    if (usable_height >= 664)
        nh = std::max(nh, 600);
    nw = std::min(nw, aw);
    nh = std::min(nh, ah);
    *width = nw > 0 ? nw : w;
    *height = nh > 0 ? nh : h;
}

int launcher_platform_open(LauncherPlatform *p, const char *title, int logical_width, int logical_height)
{
    *p = {};
    p->ui_scale = p->pixel_ratio = 1.0f;
    launcher_boot_timing_mark("kui:platform_open:begin");
    // Needed before SDL_Init in a program that does not enter through SDL's own main.
    SDL_SetMainReady();
    // Set before SDL_Init because the joystick drivers are chosen when their subsystem starts.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    print_sdl_version();
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // Both variables must be set, whatever their values, for the window to stay hidden.
    if (std::getenv("LQX_SCRIPT") && std::getenv("LQX_TEST_HIDDEN"))
        flags |= SDL_WINDOW_HIDDEN;
    int w = logical_width, h = logical_height;
    SDL_Rect b{};
    // No window exists yet to ask for its display, so the first one's area is used.
    if (w >= 1 && h >= 1 && usable_bounds(0, &b))
        launcher_platform_fit_size(b.w, b.h, &w, &h);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 std::max(w, 1), std::max(h, 1), flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_flagged();
        return 0;
    }
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        // Cleared so that a later launcher_platform_close does not destroy the window again.
        p->window = nullptr;
        quit_sdl_if_flagged();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    // Swaps wait for the display's refresh, which paces a loop that presents each frame.
    SDL_GL_SetSwapInterval(1);
    launcher_platform_refresh_metrics(p);
    place_window(p, w, h);
    launcher_boot_timing_mark("kui:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform *p)
{
    if (!p || !p->window)
        return;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(p->window, &ww, &wh);
    SDL_GL_GetDrawableSize(p->window, &dw, &dh);
    float scale = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
    // A drawable width of 0 would give a scale of 0, which later divisions could not take.
    if (!(scale > 0.0f))
        scale = 1.0f;
    if (const float f = forced_scale(); f > 0.0f)
        scale = f;
    p->logical_width = ww;
    p->logical_height = wh;
    p->pixel_width = dw;
    p->pixel_height = dh;
    p->ui_scale = scale;
    p->pixel_ratio = 1.0f;
    if (scale > 1.0f && ww > 0) {
        // Equal widths mean the system does not scale and the scale was forced, so the logical
        // size shrinks: 1920 pixels at 1.5 become 1280 units. Otherwise the window size is already
        // logical, and a 2560-pixel drawable on a 1280 window gives a ratio of 2.
        if (dw == ww) {
            p->logical_width = static_cast<int>(dw / scale);
            p->logical_height = static_cast<int>(dh / scale);
            // The ratio is taken from the truncated width, so units times ratio still span the
            // drawable: 1000 pixels at 1.5 give 666 units and a ratio of about 1.5015.
            if (p->logical_width > 0)
                p->pixel_ratio = static_cast<float>(dw) / static_cast<float>(p->logical_width);
        } else {
            p->pixel_ratio = static_cast<float>(dw) / static_cast<float>(ww);
        }
    } else if (ww > 0) {
        p->pixel_ratio = static_cast<float>(dw) / static_cast<float>(ww);
    }
}

void launcher_platform_set_icon(LauncherPlatform *p, const char *image_path)
{
    if (!p || !p->window || !image_path || !*image_path)
        return;
    int w = 0, h = 0;
    uint8_t *pixels = launcher_image_load_rgba(image_path, &w, &h);
    if (!pixels)
        return;
    // The surface borrows the pixels, so they are freed only after it. RGBA32 names the byte
    // order, so it holds on either endianness.
    SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, 4 * w, SDL_PIXELFORMAT_RGBA32);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(pixels);
}

void launcher_platform_present(LauncherPlatform *p)
{
    if (p && p->window)
        SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform *p)
{
    // The context goes before the window it was made for. Both pointers are cleared, so a second
    // close skips them.
    if (p && p->gl_context) {
        SDL_GL_DeleteContext(p->gl_context);
        p->gl_context = nullptr;
    }
    if (p && p->window) {
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
    }
    quit_sdl_if_flagged();
}

void launcher_platform_set_quit_sdl(int quit)
{
    s_platform.quit_sdl = quit != 0;
}

int launcher_platform_quit_sdl(void)
{
    return s_platform.quit_sdl ? 1 : 0;
}

LauncherFolderOpener launcher_platform_set_folder_opener(LauncherFolderOpener opener)
{
    const LauncherFolderOpener before = s_platform.folder_opener;
    // Null is stored as it is and means that there is no opener; launcher_platform_open_folder
    // then answers -1.
    s_platform.folder_opener = opener;
    return before;
}

bool launcher_platform_has_folder_opener(void)
{
    return s_platform.folder_opener != nullptr;
}

int launcher_platform_open_folder(const char *folder)
{
    if (!s_platform.folder_opener || !folder || !*folder)
        return -1;
    return s_platform.folder_opener(folder) == 0 ? 0 : -1;
}

std::string launcher_file_url(const char *path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char *p = path ? path : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Setting bit 0x20 folds capitals onto small letters. Bytes from 0x80 up stay above "z",
        // so UTF-8 bytes are encoded.
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        if (letter || (c >= '0' && c <= '9') || (c && std::strchr("-._~/", c))) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

uint8_t *launcher_image_load_rgba(const char *path, int *out_width, int *out_height)
{
    DecodedImage image;
    uint8_t *pixels = nullptr;
    // The pixels are copied to a malloc buffer because the decoded image is destroyed on return;
    // the caller owns the copy.
    if (path && *path && image_read_file_rgba(path, image, nullptr, ImageFormats::AnyKnown))
        pixels = static_cast<uint8_t *>(std::malloc(image.rgba.size()));
    if (pixels)
        std::memcpy(pixels, image.rgba.data(), image.rgba.size());
    else
        image.width = image.height = 0;
    if (out_width)
        *out_width = image.width;
    if (out_height)
        *out_height = image.height;
    return pixels;
}

void launcher_image_free(uint8_t *pixels)
{
    std::free(pixels);
}

LauncherTexture launcher_texture_load(LauncherTexture *t, const char *path)
{
    return load_texture(t, path, false, 0);
}

LauncherTexture launcher_texture_load_colorkey(LauncherTexture *t, const char *path, int tolerance)
{
    return load_texture(t, path, true, tolerance);
}

void launcher_texture_free(LauncherTexture *t)
{
    if (!t)
        return;
    if (t->id != 0) {
        const GLuint id = t->id;
        glDeleteTextures(1, &id);
    }
    // Clearing the name makes a second free do nothing. Width and height keep their old values, so
    // only id tells whether a texture exists.
    t->id = 0;
}
