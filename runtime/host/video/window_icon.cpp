// The game window's icon.
#include "window_icon.h"

#include "core/base/image_reader.h"
#include "host/media/bios_disc_location.h"

#include <SDL.h>

#include <cstdio>

namespace fs = std::filesystem;

namespace {

// Finds the icon file beside the executable, decodes it to RGBA and hands it to SDL for the
// window. The path is looked up once and kept in s_icon, while the image is decoded anew on each
// apply. Failure at any step leaves the window's icon as it was.
constexpr const char *kIconName = "velmorant.png";

bool regular_file(const fs::path &p)
{
    // With an error code passed, a failed lookup answers false instead of throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The icon path, looked up once for the run.
struct WindowIconState {
    // Set once the lookup has run, even when it found nothing and path stayed empty.
    bool found = false;
    std::string path;
};

WindowIconState s_icon;

} // namespace

std::string window_icon_in_folder(const fs::path &base)
{
    for (const fs::path &candidate : {base / "assets" / kIconName, base / kIconName, base / ".." / "assets" / kIconName})
        if (regular_file(candidate))
            return candidate.string();
    return {};
}

const char *psx_window_icon_path(const char *argv0)
{
    if (!s_icon.found) {
        s_icon.path = window_icon_in_folder(exe_dir_from_argv(argv0));
        s_icon.found = true;
    }
    // The pointer is into s_icon.path, so it must not be kept across psx_window_icon_reset.
    return s_icon.path.c_str();
}

void psx_window_icon_reset()
{
    s_icon = {};
}

bool window_icon_decode(const fs::path &file, WindowIconImage &image)
{
    // A missing or empty icon file is no icon, quietly.
    std::error_code ec;
    // A failed file_size returns the largest value, not 0, so ec is tested too.
    if (!regular_file(file) || fs::file_size(file, ec) == 0 || ec)
        return false;
    DecodedImage decoded;
    std::string why;
    if (!image_read_file_rgba(file, decoded, &why)) {
        std::fprintf(stderr, "velmorant: window icon %s not used: %s\n", file.string().c_str(), why.c_str());
        return false;
    }
    image.width = decoded.width;
    image.height = decoded.height;
    image.rgba = std::move(decoded.rgba);
    return true;
}

void psx_apply_window_icon(SDL_Window *window, const char *argv0)
{
    if (!window)
        return;
    WindowIconImage image;
    if (!window_icon_decode(psx_window_icon_path(argv0), image))
        return;
    // Bytes R, G, B, A in memory are ABGR8888 as a little-endian word.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(image.rgba.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_ABGR8888);
    // The surface borrows the pixels of image, which must outlive it; freeing the surface leaves
    // them alone.
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
