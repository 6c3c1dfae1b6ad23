// The dump job: a PNG of stored blocks encoded in memory, then created at
// its target through the platform's exclusive create.
#include "duck_texture_dump.h"

#include "core/base/png_writer.h"
#include "platform/atomic_file.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The PNG of an image into a buffer of its own; false on a stream or
// allocation failure.
bool encode_png(const DuckImage &image, std::vector<uint8_t> &png)
{
    char *buffer = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&buffer, &size);
    if (!stream)
        return false;
    bool written = false;
    {
        std::lock_guard lock(png_writer_mutex);
        written = png_write_channels(stream, image.rgba.data(), image.width, image.height, 4) == 1 &&
                  !std::ferror(stream);
    }
    const bool closed = std::fclose(stream) == 0;
    if (written && closed)
        png.assign(buffer, buffer + size);
    std::free(buffer);
    return written && closed;
}

std::string write_dump(const DuckDump &dump)
{
    const fs::path target = fs::path(dump.path);
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return "cannot create texture dump directory: " + ec.message();
    }
    // Something at the target (a file, a folder, a link): an earlier dump
    // or the author's, left alone. A check that fails otherwise goes on:
    // the exclusive create decides.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
        return {};
    const DuckImage &image = *dump.image;
    if (image.rgba.size() != size_t(image.width) * image.height * 4)
        return "cannot write texture dump PNG";
    std::vector<uint8_t> png;
    if (!encode_png(image, png))
        return "cannot write texture dump PNG";
    std::string why;
    if (psx::atomic_create_file(target, png.data(), png.size(), &why))
        return {};
    if (why == "destination exists")
        return {}; // the target came before publication
    if (why.rfind("temporary write failed", 0) == 0)
        return "cannot create temporary texture dump PNG";
    return "cannot publish texture dump PNG";
}

} // namespace

std::string duck_dump_write(const DuckDump &dump)
{
    if (!dump.image)
        return "cannot write texture dump PNG";
    try {
        return write_dump(dump);
    } catch (const std::bad_alloc &) {
        return "texture dump allocation failed";
    } catch (const std::exception &e) {
        return *e.what() ? e.what() : "texture dump allocation failed";
    }
}
