// Files written at a tool's request (see debug_files.h).
#include "debug_files.h"

#include "core/base/json_escape.h"
#include "platform/output_file.h"

#include <cstdlib>

namespace {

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

} // namespace

DebugFileWrite debug_file_write(const char *folder, const char *name, const std::function<bool(FILE *)> &produce,
                                std::string *path)
{
    if (!psx::output_name_is_bare(name))
        return DebugFileWrite::cannot_open;
    MemoryStream stream;
    if (!stream.file || !produce(stream.file) || !stream.finish())
        return DebugFileWrite::encode_failed;
    return psx::output_file_write(folder, name, stream.data, stream.size, path) ? DebugFileWrite::ok
                                                                                : DebugFileWrite::cannot_open;
}

std::string debug_file_json_path(const std::string &path)
{
    std::string escaped(path.size() * 6, '\0');
    escaped.resize(json_escape_string(path.c_str(), escaped.data(), escaped.size()));
    return escaped;
}
