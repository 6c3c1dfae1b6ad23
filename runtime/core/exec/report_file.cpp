// Report files by temporary file and rename, with async-signal-safe calls
// only (open, write, fsync, close, rename, unlink, getpid).
#include "report_file.h"

#include "report_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Names taken by other files are skipped; this many are tried.
constexpr int kTemporaryNameAttempts = 16;

bool write_all(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A new temporary file "<dest>.<pid>.<n>.tmp", never through an existing
// entry or a symbolic link; its descriptor, or -1.
int create_temporary(const char *dest, char *temp, size_t temp_size)
{
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        if (report_format(temp, temp_size, "%s.%d.%d.tmp", dest, static_cast<int>(::getpid()), attempt) >=
            temp_size)
            return -1;
        const int fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Syncs and closes fd and renames temp over dest; removes temp on failure.
bool finish(int fd, bool written, const char *temp, const char *dest)
{
    const bool synced = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (synced && closed && ::rename(temp, dest) == 0)
        return true;
    ::unlink(temp);
    return false;
}

void flush(ReportStream &s)
{
    if (!s.failed && s.used && !write_all(s.fd, s.buffer, s.used))
        s.failed = true;
    s.used = 0;
}

} // namespace

bool report_file_replace(const char *path, const void *bytes, size_t size)
{
    char temp[ReportStream::kPathBytes + 32];
    if (!path || !*path)
        return false;
    const int fd = create_temporary(path, temp, sizeof temp);
    if (fd < 0)
        return false;
    return finish(fd, write_all(fd, static_cast<const char *>(bytes), size), temp, path);
}

bool report_stream_open(ReportStream &s, const char *dest)
{
    s.fd = -1;
    s.failed = true;
    s.used = 0;
    if (!dest || report_format(s.dest, sizeof s.dest, "%s", dest) >= sizeof s.dest)
        return false;
    s.fd = create_temporary(s.dest, s.temp, sizeof s.temp);
    s.failed = s.fd < 0;
    return !s.failed;
}

void report_stream_write(ReportStream &s, const char *bytes, size_t size)
{
    if (s.failed)
        return;
    if (size > sizeof s.buffer - s.used)
        flush(s);
    if (size >= sizeof s.buffer) {
        if (!write_all(s.fd, bytes, size))
            s.failed = true;
        return;
    }
    std::memcpy(s.buffer + s.used, bytes, size);
    s.used += size;
}

void report_stream_puts(ReportStream &s, const char *text)
{
    report_stream_write(s, text, std::strlen(text));
}

int report_stream_fd(ReportStream &s)
{
    flush(s);
    return s.failed ? -1 : s.fd;
}

bool report_stream_commit(ReportStream &s)
{
    if (s.fd < 0)
        return false;
    flush(s);
    const bool ok = finish(s.fd, !s.failed, s.temp, s.dest);
    s.fd = -1;
    s.failed = true;
    return ok;
}
