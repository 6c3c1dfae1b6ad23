// Files written at a tool's request (see debug_files.h).
#include "debug_files.h"

#include "core/base/json_escape.h"
#include "platform/atomic_file.h"
#include "platform/output_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace {

// Fresh names tried after the one asked for ("name-1" up to this).
constexpr int kFreshNames = 1000;
constexpr size_t kCompareChunk = 65536;

// An in-memory stream.
struct MemoryStream {
    char *data = nullptr;
    size_t size = 0;
    FILE *file = nullptr;
    MemoryStream() { file = open_memstream(&data, &size); }
    ~MemoryStream()
    {
        if (file)
            std::fclose(file);
        std::free(data);
    }
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    // Closes the stream: its bytes are then data and size; false on error.
    bool finish()
    {
        const bool ok = file && !std::ferror(file) && std::fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

// The folder beside the program, level by level, made where missing; empty
// when a level is not a real folder (a symbolic link or a file).
std::string folder_ready(const std::string &folder)
{
    for (size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
        const std::string level = psx::output_folder(folder.substr(0, end).c_str());
        ::mkdir(level.c_str(), 0755);
        struct stat st;
        if (::lstat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return {};
        if (end == std::string::npos)
            return level;
    }
}

// name with "-n" before its extension: "ring.json" gives "ring-1.json"; a
// name without one (or that is all extension, ".notes") takes it at its end.
std::string numbered_name(const std::string &name, int n)
{
    const size_t dot = name.rfind('.');
    const size_t at = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
}

// Whether path is a regular file (not a link) of exactly these bytes.
bool holds_bytes(const std::string &path, const char *bytes, size_t size)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != size)
        return false;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char chunk[kCompareChunk];
    bool same = true;
    for (size_t at = 0; same && at < size;) {
        const size_t n = std::fread(chunk, 1, size - at < sizeof chunk ? size - at : sizeof chunk, file);
        same = n > 0 && std::memcmp(chunk, bytes + at, n) == 0;
        at += n;
    }
    std::fclose(file);
    return same;
}

// Creates the file as name in dir, never over an entry already there: a
// taken name moves on to the next fresh one, unless its file holds these
// bytes already (then it is the file). The path taken; empty when no name
// could be had or the file could not be written.
std::string create_unreplaced(const std::string &dir, const char *name, const char *bytes, size_t size)
{
    for (int n = 0; n <= kFreshNames; ++n) {
        const std::string path = dir + "/" + (n ? numbered_name(name, n) : std::string(name));
        if (holds_bytes(path, bytes, size))
            return path;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            continue; // taken: passed over without writing anything
        std::string error;
        if (psx::atomic_create_file(path, bytes, size, &error))
            return path;
        if (error != "destination exists")
            return {};
    }
    return {};
}

} // namespace

DebugFileWrite debug_file_write(const char *folder, const char *name, const std::function<bool(FILE *)> &produce,
                                std::string *path)
{
    if (!psx::output_name_is_bare(name))
        return DebugFileWrite::cannot_open;
    MemoryStream stream;
    if (!stream.file || !produce(stream.file) || !stream.finish())
        return DebugFileWrite::encode_failed;
    const std::string dir = folder_ready(folder);
    const std::string written = dir.empty() ? dir : create_unreplaced(dir, name, stream.data, stream.size);
    if (written.empty())
        return DebugFileWrite::cannot_open;
    if (path)
        *path = written;
    return DebugFileWrite::ok;
}

std::string debug_dumps_subfolder(const char *dir)
{
    if (!psx::output_name_is_bare(dir))
        return {};
    return std::string(kDebugDumpsFolder) + "/" + dir;
}

std::string debug_file_json_path(const std::string &path)
{
    std::string escaped(path.size() * 6, '\0');
    escaped.resize(json_escape_string(path.c_str(), escaped.data(), escaped.size()));
    return escaped;
}
