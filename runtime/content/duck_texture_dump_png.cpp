// The dump job: a PNG of stored blocks written under a temporary name of
// its own beside the target, then given the target's name only while that
// name is free. A dump can be made again from the game, so nothing is
// flushed to disk: the order of create, write, close and rename is what
// keeps a half-written file from ever carrying the target's name.
#include "duck_texture_dump.h"

#include "core/base/png_writer.h"
#include "platform/atomic_file.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

namespace fs = std::filesystem;

// The number of the next temporary name, shared by every pack's worker;
// started from the steady clock so that names from another run seldom meet.
std::atomic<uint64_t> dump_sequence{uint64_t(
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count())};

namespace {

// A temporary file this job created, removed when the job leaves it
// without having published it.
struct Partial {
    fs::path path;
    bool created = false;
    ~Partial()
    {
        if (created)
            ::unlink(path.c_str());
    }
};

// Writes the image's PNG into the stream and closes it; false on a stream,
// allocation or close failure.
bool write_png(FILE *stream, const DuckImage &image)
{
    bool written = false;
    {
        std::lock_guard lock(png_writer_mutex);
        written = png_write_channels(stream, image.rgba.data(), image.width, image.height, 4) == 1 &&
                  !std::ferror(stream);
    }
    return std::fclose(stream) == 0 && written;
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
    // publishing without replacing decides.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec)
        return {};
    const DuckImage &image = *dump.image;
    if (image.rgba.size() != size_t(image.width) * image.height * 4)
        return "cannot write texture dump PNG";
    Partial partial;
    partial.path = target;
    partial.path += ".partial-" + std::to_string(dump_sequence.fetch_add(1) + 1);
    const int fd = psx::create_new_file(partial.path);
    if (fd < 0)
        return "cannot create temporary texture dump PNG"; // nothing was created
    partial.created = true;
    FILE *stream = ::fdopen(fd, "wb");
    if (!stream) {
        ::close(fd);
        return "cannot create temporary texture dump PNG";
    }
    if (!write_png(stream, image))
        return "cannot write texture dump PNG";
    if (psx::rename_without_replacing(partial.path, target)) {
        partial.created = false;
        return {};
    }
    if (errno == EEXIST)
        return {}; // the target came before publication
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
