// Publication of shard libraries made while the game runs: the slow half
// (the path proved inside the shard cache by the file system's own final
// path, the file pinned and its library loaded from the checked descriptor)
// on the publishing thread, the registration on the emulator thread.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/base/host_profiler.h"
#include "core/exec/host_hooks.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

constexpr int kFinalBytes = 1024;
constexpr uint16_t kPublishSpan = 3;

// Copies a final path of length n into out when it fits with its terminator.
int copy_final(const char *final_path, size_t n, char *out, size_t capacity)
{
    if (n == 0 || n >= static_cast<size_t>(kFinalBytes) || capacity <= 1 || n >= capacity)
        return 0;
    std::memcpy(out, final_path, n);
    out[n] = '\0';
    return 1;
}

// The path lies inside the root: the root (trailing separators dropped) is
// its start and a separator follows. Names are compared exactly, as this
// file system tells apart names that differ in case only.
bool inside(const char *root, const char *path)
{
    size_t n = std::strlen(root);
    while (n > 0 && (root[n - 1] == '/' || root[n - 1] == '\\'))
        --n;
    return std::strncmp(root, path, n) == 0 && path[n] == '/';
}

const char *file_name(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The canonical cache root, computed by the first check.
const char *canonical_root()
{
    shard::State &s = shard::state();
    if (!s.root_canon_ok) {
        if (!overlay_path_canonicalize(s.root, s.root_canon, sizeof s.root_canon)) {
            shard::log("publication rejected: cache root %s does not canonicalize", s.root);
            return nullptr;
        }
        s.root_canon_ok = 1;
    }
    return s.root_canon;
}

void release(PsxOverlayPrepared *prepared)
{
    psx::library_close(&prepared->library);
    delete prepared;
}

} // namespace

extern "C" {

int overlay_path_canonicalize(const char *path, char *out, size_t capacity)
{
    if (!path || !path[0] || !out)
        return 0;
    char final_path[PATH_MAX];
    if (!::realpath(path, final_path))
        return 0;
    return copy_final(final_path, std::strlen(final_path), out, capacity);
}

int overlay_path_canonicalize_handle(int fd, char *out, size_t capacity)
{
    if (fd < 0 || !out)
        return 0;
    char link[64], final_path[kFinalBytes];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, final_path, sizeof final_path);
    return n > 0 && copy_final(final_path, static_cast<size_t>(n), out, capacity);
}

int published_path_valid(const char *path, char *canonical)
{
    if (!path || !path[0] || !canonical || !overlay_loader_active())
        return 0;
    const char *root = canonical_root();
    if (!root || !overlay_path_canonicalize(path, canonical, shard::kPathBytes))
        return 0;
    return inside(root, canonical) && psx_overlay_cache_name_parse(file_name(canonical), nullptr, nullptr);
}

PsxOverlayPrepared *overlay_loader_prepare_published(const char *path)
{
    char canonical[shard::kPathBytes];
    if (!published_path_valid(path, canonical) || psx::library_path_untrusted(canonical))
        return nullptr;
    const int fd = ::open(canonical, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    char held[shard::kPathBytes];
    const char *root = canonical_root();
    if (!root || !overlay_path_canonicalize_handle(fd, held, sizeof held) || !inside(root, held)) {
        ::close(fd);
        return nullptr;
    }
    auto *prepared = new (std::nothrow) PsxOverlayPrepared{};
    std::string error;
    if (!prepared) {
        ::close(fd);
        return nullptr;
    }
    std::snprintf(prepared->path, sizeof prepared->path, "%s", canonical);
    if (!psx::library_open_descriptor(fd, &prepared->library, &error)) {
        delete prepared;
        return nullptr;
    }
    // The slow reading of the files is done here, off the emulator thread.
    shard::image_read_manifest(prepared->path, &prepared->image);
    shard::image_read_symbols(prepared->library, &prepared->image);
    return prepared;
}

int overlay_loader_commit_published(PsxOverlayPrepared *prepared)
{
    if (!prepared)
        return 0;
    const uint64_t started = host_span_begin();
    char canonical[shard::kPathBytes];
    int result = 0;
    if (overlay_loader_load_frozen() || g_psx_host.netplay_resimulating() ||
        !published_path_valid(prepared->path, canonical) || shard::path_is_loaded(canonical)) {
        release(prepared);
    } else {
        result = shard::load_one_dll(canonical, &prepared->library, &prepared->image);
        delete prepared;
    }
    host_span_end(kPublishSpan, started, static_cast<uint32_t>(result));
    return result;
}

void overlay_loader_discard_prepared(PsxOverlayPrepared *prepared)
{
    if (prepared)
        release(prepared);
}
}
