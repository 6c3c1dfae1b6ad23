// TCP on the loopback interface for local tools: an IPv4 listener on
// 127.0.0.1 only, its connections and their sends. Every descriptor is
// close-on-exec, so child processes never inherit one; no socket shares its
// port (SO_REUSEPORT is never set); sends never raise SIGPIPE.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace psx {

// Which step of setting up a listener failed.
enum class LoopbackFailure {
    none,
    socket,         // no socket could be made
    address_option, // the address option could not be set
    bind,           // the address is taken or not allowed
    listen_mode,    // listening or non-blocking mode could not be set
};

struct LoopbackListener {
    int fd = -1; // -1 when setting up failed
    LoopbackFailure failed = LoopbackFailure::none;
    int error = 0; // errno of the failing step
};

// A non-blocking listener on 127.0.0.1:port with the given backlog. Only
// this socket may hold the port while it listens; a port left in TIME_WAIT
// by an earlier run of the program may be taken again at once.
LoopbackListener loopback_listen(uint16_t port, int backlog);

// The result of waiting for a descriptor to become readable.
enum class LoopbackWait {
    ready,   // readable, closed by the peer, or in error: the next read tells
    timeout, // nothing within the time, or the wait was interrupted
    error,   // the wait itself failed (errno tells why)
};

LoopbackWait loopback_wait_readable(int fd, int timeout_ms);

// Takes one pending connection of a listener: a blocking, close-on-exec
// socket, or -1 (errno tells why; EAGAIN when none was pending).
int loopback_accept(int listener);

bool loopback_set_blocking(int fd, bool blocking);
// Limits how long one send may block.
bool loopback_set_send_timeout(int fd, int timeout_ms);

// recv and send with interrupted calls repeated; a send to a peer that has
// gone ends in -1 with EPIPE rather than a signal.
ssize_t loopback_recv(int fd, void *buffer, size_t size);
ssize_t loopback_send(int fd, const void *bytes, size_t size);

void loopback_close(int fd);

} // namespace psx
