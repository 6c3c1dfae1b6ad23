// The game window's icon.
#include "window_icon.h"

#include "host/media/bios_disc_location.h"

#include <SDL.h>
#include <stb_image.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr const char *kIconName = "velmorant.png";

bool regular_file(const fs::path &p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The whole file, or empty when it cannot be read.
std::vector<uint8_t> read_whole(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The icon path, looked up once for the run.
struct WindowIconState {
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
    return s_icon.path.c_str();
}

void psx_window_icon_reset()
{
    s_icon = {};
}

bool window_icon_decode(const fs::path &file, WindowIconImage &image)
{
    if (!regular_file(file))
        return false;
    const std::vector<uint8_t> bytes = read_whole(file);
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return false;
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(
        stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4), stbi_image_free);
    if (!pixels || width <= 0 || height <= 0)
        return false;
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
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
    if (!surface)
        return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
