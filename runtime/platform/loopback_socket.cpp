// Loopback TCP sockets through the BSD socket interface.
#include "loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace psx {

namespace {

LoopbackListener failure(int fd, LoopbackFailure step)
{
    LoopbackListener out;
    out.failed = step;
    // Copied before the close below, which may set errno itself and hide why the step failed.
    out.error = errno;
    if (fd >= 0)
        ::close(fd);
    return out;
}

} // namespace

LoopbackListener loopback_listen(uint16_t port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure(-1, LoopbackFailure::socket);
    // On Linux SO_REUSEADDR lets a listener take a port that only TIME_WAIT
    // connections of an earlier run still hold; it never lets a second
    // socket share a port that a listener holds.
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return failure(fd, LoopbackFailure::address_option);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return failure(fd, LoopbackFailure::bind);
    // Both calls leave their reason in errno, so one failure step covers them. Without
    // non-blocking mode, an accept could hang when a connection goes away between the wait and the
    // accept.
    if (::listen(fd, backlog) != 0 || !loopback_set_blocking(fd, false))
        return failure(fd, LoopbackFailure::listen_mode);
    LoopbackListener out;
    out.fd = fd;
    return out;
}

LoopbackWait loopback_wait_readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    if (n > 0)
        return LoopbackWait::ready;
    // n is tested first because errno means something only when poll returned -1. An interrupted
    // wait is not resumed, so timeout may come back before timeout_ms has passed.
    if (n == 0 || errno == EINTR)
        return LoopbackWait::timeout;
    return LoopbackWait::error;
}

int loopback_accept(int listener)
{
    for (;;) {
        // On Linux the new socket does not take over the listener's O_NONBLOCK. Close-on-exec is
        // set in the same call, leaving no gap for a fork and exec in another thread.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool loopback_set_blocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    // The other status flags are carried over, and the second fcntl is skipped when the mode is
    // already right.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

bool loopback_set_send_timeout(int fd, int timeout_ms)
{
    timeval limit{};
    // 2500 ms becomes 2 s and 500000 us, as tv_usec has to stay below a million. A limit of 0
    // means no limit to the kernel.
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_usec = static_cast<suseconds_t>(timeout_ms % 1000) * 1000;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

ssize_t loopback_recv(int fd, void *buffer, size_t size)
{
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t loopback_send(int fd, const void *bytes, size_t size)
{
    for (;;) {
        // May take fewer bytes than size; sending the rest is up to the caller.
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

void loopback_close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

} // namespace psx
