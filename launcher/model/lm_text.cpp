// The model's shared helpers, and lm_appendf.
#include "lm_text.h"

#include "launcher_model.h"

#include "core/base/utf8_text.h"
#include "host/media/bios_disc_location.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>

// Offers bounded text copying and appending, small value helpers, and questions about files and
// folders. The two buffer writers leave a terminated string within the given size and cut what
// does not fit. File helpers report failure through their result: lm_read_file first asks
// lm_file_opens, and lm_folder_unwritable returns the system's reason, with empty text meaning no
// objection.
void lm_copy(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    size_t n = src ? strnlen(src, size - 1) : 0;
    if (n == size - 1 && src[n]) // cut: the bytes past n say whether a character goes on
        n = utf8_whole_prefix(std::string_view(src, strnlen(src, size + 3)), n);
    // memmove allows src to overlap dst; the guard also keeps a null src away from it.
    if (n)
        std::memmove(dst, src, n);
    // Clears the whole tail, so no bytes of an earlier, longer text remain after the terminator.
    std::memset(dst + n, 0, size - n);
}

void lm_default_lobby_name(char *dst, size_t size, const char *owner)
{
    lm_copy(dst, size, (std::string(lm_text_or_empty(owner)) + "'s Lobby").c_str());
}

int lm_clamp(int value, int low, int high)
{
    return value < low ? low : value > high ? high : value;
}

int32_t lm_flip(int32_t &flag)
{
    flag = flag ? 0 : 1;
    return flag;
}

bool lm_file_opens(const char *path)
{
    if (!path || !*path)
        return false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A read-only open also succeeds on a directory, so the type is checked on the open
    // descriptor.
    struct stat st;
    const bool file = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return file;
}

// The later separator of either kind wins: "a/b\c" gives "c" and "a/" gives "". The result points
// into path, so it lives no longer than path does.
const char *lm_final_component(const char *path)
{
    if (!path)
        return "";
    const char *slash = std::strrchr(path, '/'), *backslash = std::strrchr(path, '\\');
    const char *last = slash > backslash ? slash : backslash;
    return last ? last + 1 : path;
}

std::string lm_program_folder()
{
    return exe_dir_from_argv(nullptr).string();
}

std::string lm_folder_unwritable(const std::string &folder)
{
    if (folder.empty())
        return {};
    // Asked of the system, not tried: a probe file would touch the folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return std::strerror(ENOTDIR);
    // Creating an entry in a folder takes both write and search permission.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return {};
}

std::string lm_working_folder()
{
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    return ec ? std::string() : cwd.string();
}

// All or nothing: on false, bytes is empty. An empty file also leaves it empty but returns true,
// so test the result.
bool lm_read_file(const char *path, std::string &bytes)
{
    bytes.clear();
    if (!lm_file_opens(path))
        return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool whole = std::fseek(f, 0, SEEK_END) == 0;
    const long size = whole ? std::ftell(f) : -1;
    whole = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
    if (whole) {
        // Caught here so that a failed allocation still reaches fclose.
        try {
            bytes.resize(static_cast<size_t>(size));
            whole = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        } catch (const std::bad_alloc &) {
            whole = false;
        }
    }
    std::fclose(f);
    if (!whole)
        bytes.clear();
    return whole;
}

void lm_appendf(char *buffer, size_t size, const char *format, ...)
{
    if (!buffer || size == 0 || !format)
        return;
    const size_t used = strnlen(buffer, size);
    if (used + 1 >= size) {
        // Full already, or without a terminator: nothing is appended, but the last byte is made
        // NUL.
        buffer[size - 1] = '\0';
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
}
