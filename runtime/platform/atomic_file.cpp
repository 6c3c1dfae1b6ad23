// Whole-file replacement by rename.
#include "atomic_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace psx {

namespace {

// Names taken by other files (a leftover of an earlier process with the same
// id, another writer, a planted link) are skipped; this many are tried.
constexpr int kTemporaryNameAttempts = 64;

bool fail(std::string *error, const char *text)
{
    if (error)
        *error = text;
    return false;
}

// The same with the system's reason for the call that failed after it
// ("temporary write failed: Permission denied").
bool fail_with(std::string *error, const char *text, int number)
{
    if (error)
        *error = std::string(text) + ": " + std::strerror(number);
    return false;
}

bool names_a_file(const fs::path &dest)
{
    const fs::path name = dest.filename();
    return !name.empty() && name != "." && name != "..";
}

// The replaced file keeps its permissions.
mode_t mode_for(const fs::path &dest)
{
    struct stat st;
    if (::stat(dest.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0644;
}

fs::path temporary_name(const fs::path &dest, int attempt)
{
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + "." + std::to_string(attempt) + ".tmp";
    return temp;
}

int create_exclusive(const fs::path &path, mode_t mode)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Creates a new temporary file beside dest: never one that exists already,
// never through a symbolic link. Returns its descriptor, or -1.
int create_temporary(const fs::path &dest, fs::path &temp)
{
    const mode_t mode = mode_for(dest);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        temp = temporary_name(dest, attempt);
        const int fd = create_exclusive(temp, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool write_all(int fd, const void *bytes, size_t length)
{
    const char *next = static_cast<const char *>(bytes);
    while (length > 0) {
        const ssize_t n = ::write(fd, next, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        next += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Writes, flushes to disk and closes; the descriptor is closed either way.
bool fill_temporary(int fd, const void *bytes, size_t length)
{
    const bool stored = write_all(fd, bytes, length) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && stored;
}

// Makes the rename itself durable. The replacement has already happened for
// every reader, so a failure here is not reported.
void sync_folder(const fs::path &dest)
{
    const fs::path folder = dest.parent_path().empty() ? fs::path(".") : dest.parent_path();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

// Moves the temporary file to dest without ever replacing an entry there;
// hard links stand in on file systems that cannot rename that way.
bool publish_without_replacing(const fs::path &temp, const fs::path &dest, bool &exists)
{
    exists = false;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(temp.c_str(), dest.c_str()) == 0) {
            ::unlink(temp.c_str());
            return true;
        }
    }
    exists = errno == EEXIST;
    return false;
}

// Writes a finished temporary file beside dest and publishes it.
bool write_and_publish(const fs::path &dest, const void *bytes, size_t length, bool replace, std::string *error)
{
    if (!names_a_file(dest))
        return fail(error, "destination has no filename");
    fs::path temp;
    const int fd = create_temporary(dest, temp);
    if (fd < 0)
        return fail_with(error, "temporary write failed", errno);
    if (!fill_temporary(fd, bytes, length)) {
        const int number = errno;
        ::unlink(temp.c_str());
        return fail_with(error, "temporary write failed", number);
    }
    bool exists = false;
    const bool published = replace ? ::rename(temp.c_str(), dest.c_str()) == 0
                                   : publish_without_replacing(temp, dest, exists);
    if (!published) {
        const int number = errno;
        ::unlink(temp.c_str());
        return exists ? fail(error, "destination exists") : fail_with(error, "atomic replace failed", number);
    }
    sync_folder(dest);
    return true;
}

} // namespace

bool atomic_write_file(const fs::path &dest, const void *bytes, size_t length, std::string *error)
{
    return write_and_publish(dest, bytes, length, true, error);
}

bool atomic_create_file(const fs::path &dest, const void *bytes, size_t length, std::string *error)
{
    return write_and_publish(dest, bytes, length, false, error);
}

bool atomic_write_file(const fs::path &dest, std::string_view bytes, std::string *error)
{
    return atomic_write_file(dest, bytes.data(), bytes.size(), error);
}

int create_new_file(const fs::path &path)
{
    return create_exclusive(path, 0644);
}

bool rename_without_replacing(const fs::path &temp, const fs::path &dest)
{
    bool exists = false;
    return publish_without_replacing(temp, dest, exists);
}

} // namespace psx
