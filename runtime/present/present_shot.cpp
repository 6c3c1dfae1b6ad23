// Present-shot requests and the files they are written to.
#include "present_shot.h"

#include "present_internal.h"

#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// Holds one pending screenshot request and the outcome of finished ones. Both request entries end
// in queue_shot, which stores a full path under the mutex; a presenter collects it with
// present_shot_take, which clears the request, and reports through present_shot_done. A requester
// that notes present_shot_seq beforehand can poll until it moves and then read present_shot_ok.
constexpr size_t kPathCapacity = 512;

// The request is shared by every presenting thread; the counter is polled
// by any thread.
struct ShotRequest {
    std::mutex mtx;
    char path[kPathCapacity] = {};
    bool pending = false;
    std::atomic<bool> ok{false};
    std::atomic<uint32_t> seq{0};
};

ShotRequest s_shot;

int queue_shot(const char *name)
{
    if (!psx::output_name_is_bare(name) || g_present_config.headless || g_present_config.vk_active)
        return 0;
    const std::string full = present_shot_folder() + "/" + name;
    // The terminator needs a byte too: a path of 511 characters fits, one of 512 is refused.
    if (full.size() >= kPathCapacity)
        return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    std::memcpy(s_shot.path, full.c_str(), full.size() + 1);
    s_shot.pending = true;
    return 1;
}

} // namespace

extern "C" {

int present_shot_request(const char *path)
{
    return queue_shot(path);
}

int psx_video_telemetry_capture(const char *path)
{
    if (path && std::strlen(path) >= kPathCapacity)
        return 0;
    return queue_shot(path);
}

int present_shot_take(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    if (!s_shot.pending)
        return 0;
    // One byte is kept for the terminator, so a size of 10 hands over at most 9 characters; a cut
    // path still uses up the request.
    const size_t n = std::min(std::strlen(s_shot.path), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, s_shot.path, n);
    buffer[n] = '\0';
    s_shot.pending = false;
    return 1;
}

void present_shot_done(int ok)
{
    // Stored before the count moves, so a poller that sees the new count does not read the
    // previous shot's result.
    s_shot.ok = ok != 0;
    s_shot.seq.fetch_add(1);
}

uint32_t present_shot_seq(void)
{
    return s_shot.seq.load();
}

int present_shot_ok(void)
{
    return s_shot.ok ? 1 : 0;
}
}

std::string present_shot_folder()
{
    return psx::output_folder("shots");
}

FILE *present_shot_create(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = std::strrchr(path, '/');
    const std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : ".";
    const char *name = slash ? slash + 1 : path;
    if (!psx::output_name_is_bare(name))
        return nullptr;
    ::mkdir(folder.c_str(), 0755);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    // Created relative to the folder opened above, so swapping the folder's path in between has no
    // effect; O_EXCL makes an existing name fail.
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}
