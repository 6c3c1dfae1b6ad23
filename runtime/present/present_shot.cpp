// Present-shot requests and the PNG writer.
#include "present_shot.h"

#include "present_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kPathCapacity = 512;
constexpr uint32_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
constexpr uint32_t kAdlerRun = 5552;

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

bool bare_file_name(const char *name)
{
    if (!name || !*name || std::strchr(name, '/'))
        return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

std::string program_folder()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
}

int queue_shot(const char *name)
{
    if (!bare_file_name(name) || g_present_config.headless || g_present_config.vk_active)
        return 0;
    const std::string full = std::string(present_shot_folder()) + "/" + name;
    if (full.size() >= kPathCapacity)
        return 0;
    std::lock_guard<std::mutex> lock(s_shot.mtx);
    std::memcpy(s_shot.path, full.c_str(), full.size() + 1);
    s_shot.pending = true;
    return 1;
}

// ---- PNG pieces ----
const uint32_t *crc_table()
{
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table.data();
}

uint32_t crc_update(uint32_t crc, const uint8_t *bytes, size_t n)
{
    const uint32_t *table = crc_table();
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t adler32(const uint8_t *bytes, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        bytes += run;
        n -= run;
    }
    return b << 16 | a;
}

void put_be32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The zlib stream of raw: header 0x78 0x01, stored blocks, Adler-32.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t> &raw)
{
    std::vector<uint8_t> z = {0x78, 0x01};
    z.reserve(raw.size() + raw.size() / kStoredBlockMax * 5 + 16);
    size_t at = 0;
    do {
        const uint32_t len = static_cast<uint32_t>(raw.size() - at < kStoredBlockMax ? raw.size() - at : kStoredBlockMax);
        const bool last = at + len == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(~len));
        z.push_back(static_cast<uint8_t>(~len >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
    } while (at < raw.size());
    put_be32(z, adler32(raw.data(), raw.size()));
    return z;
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
    const size_t n = std::min(std::strlen(s_shot.path), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, s_shot.path, n);
    buffer[n] = '\0';
    s_shot.pending = false;
    return 1;
}

void present_shot_done(int ok)
{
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

const char *present_shot_folder()
{
    static const std::string folder = program_folder() + "/shots";
    return folder.c_str();
}

FILE *present_shot_create(const char *path)
{
    if (!path)
        return nullptr;
    const char *slash = std::strrchr(path, '/');
    const std::string folder = slash ? std::string(path, static_cast<size_t>(slash - path)) : ".";
    const char *name = slash ? slash + 1 : path;
    if (!bare_file_name(name))
        return nullptr;
    ::mkdir(folder.c_str(), 0755);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0)
        return nullptr;
    const int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ::close(dir);
    if (fd < 0)
        return nullptr;
    FILE *file = ::fdopen(fd, "wb");
    if (!file)
        ::close(fd);
    return file;
}

bool png_chunk(FILE *file, const char type[4], const uint8_t *data, uint32_t length)
{
    uint8_t head[8] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length)
        crc = crc_update(crc, data, length);
    crc ^= 0xFFFFFFFFu;
    const uint8_t tail[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                             static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
    std::fwrite(head, 1, 8, file);
    if (length)
        std::fwrite(data, 1, length, file);
    std::fwrite(tail, 1, 4, file);
    return std::ferror(file) == 0;
}

bool png_write_rgb(FILE *file, const uint8_t *rgb, int width, int height)
{
    if (!file || !rgb || width <= 0 || height <= 0)
        return false;
    try {
        const size_t row = static_cast<size_t>(width) * 3;
        std::vector<uint8_t> raw;
        raw.reserve((row + 1) * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) {
            raw.push_back(0); // filter: none
            raw.insert(raw.end(), rgb + row * static_cast<size_t>(y), rgb + row * static_cast<size_t>(y + 1));
        }
        const std::vector<uint8_t> idat = zlib_stored(raw);
        std::vector<uint8_t> ihdr;
        put_be32(ihdr, static_cast<uint32_t>(width));
        put_be32(ihdr, static_cast<uint32_t>(height));
        ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
        static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::fwrite(kSignature, 1, sizeof kSignature, file);
        bool ok = png_chunk(file, "IHDR", ihdr.data(), static_cast<uint32_t>(ihdr.size()));
        ok = png_chunk(file, "IDAT", idat.data(), static_cast<uint32_t>(idat.size())) && ok;
        ok = png_chunk(file, "IEND", nullptr, 0) && ok;
        return ok && std::fflush(file) == 0;
    } catch (const std::bad_alloc &) {
        return false;
    }
}
