// Temporary file, flush, rename.
#include "atomic_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace psx {

namespace {

bool report(std::string *error, const std::string &what, const std::filesystem::path &path, int code)
{
    if (error)
        *error = what + " " + path.string() + ": " + std::strerror(code);
    return false;
}

// Writes every byte to fd, retrying short writes; false with errno set.
bool write_all(int fd, const char *bytes, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool atomic_write_file(const std::filesystem::path &dest, const void *bytes, size_t length, std::string *error)
{
    std::filesystem::path temp = dest;
    temp += ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return report(error, "cannot create", temp, errno);
    const bool written = write_all(fd, static_cast<const char *>(bytes), length) && ::fsync(fd) == 0;
    const int write_error = errno;
    if (::close(fd) != 0 || !written) {
        const int code = written ? errno : write_error;
        ::unlink(temp.c_str());
        return report(error, "cannot write", temp, code);
    }
    if (::rename(temp.c_str(), dest.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return report(error, "cannot replace", dest, code);
    }
    return true;
}

} // namespace psx
