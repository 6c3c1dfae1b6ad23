// Loopback sockets: 127.0.0.1 only, no descriptor handed to child
// processes, a port held by one listener alone, a non-blocking listener,
// and sends to a departed peer that fail instead of raising SIGPIPE.
#include "platform/loopback_socket.h"

#include "debug_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Needs an open descriptor, because fcntl answers -1 on failure and that has every bit set. The
// tests assert the descriptor first.
bool close_on_exec(int fd)
{
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

bool non_blocking(int fd)
{
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}

// Holds a listener for the length of a test and closes it even when an ASSERT leaves the test
// early. A failed listen is kept too, with fd -1, so a test can look at the reason.
class LoopbackListenerRun {
public:
    explicit LoopbackListenerRun(int port) : l_(psx::loopback_listen(static_cast<uint16_t>(port), 4)) {}
    ~LoopbackListenerRun() { psx::loopback_close(l_.fd); }
    const psx::LoopbackListener &get() const { return l_; }

private:
    psx::LoopbackListener l_;
};

TEST(LoopbackSocket, TheListenerTakesLoopbackOnlyAndKeepsItsDescriptors)
{
    const int port = test_debug::free_port();
    const LoopbackListenerRun run(port);
    const psx::LoopbackListener &l = run.get();
    ASSERT_GE(l.fd, 0);
    EXPECT_EQ(l.failed, psx::LoopbackFailure::none);
    EXPECT_TRUE(close_on_exec(l.fd));
    EXPECT_TRUE(non_blocking(l.fd));
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // The system is asked for the address really bound. It comes in network byte order, hence
    // ntohl and ntohs.
    ASSERT_EQ(::getsockname(l.fd, reinterpret_cast<sockaddr *>(&a), &length), 0);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(ntohs(a.sin_port), port);

    EXPECT_EQ(psx::loopback_wait_readable(l.fd, 0), psx::LoopbackWait::timeout);
    // Cleared so that the value checked below can only come from this accept.
    errno = 0;
    EXPECT_EQ(psx::loopback_accept(l.fd), -1);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << "nothing pending: no wait";

    const int client = test_debug::connect_to(port);
    ASSERT_GE(client, 0);
    // The client is already connected, so the 2000 ms are only an upper bound.
    EXPECT_EQ(psx::loopback_wait_readable(l.fd, 2000), psx::LoopbackWait::ready);
    const int conn = psx::loopback_accept(l.fd);
    ASSERT_GE(conn, 0);
    EXPECT_TRUE(close_on_exec(conn));
    // The accepted connection blocks although its listener does not, so a send may wait, up to the
    // timeout set next.
    EXPECT_FALSE(non_blocking(conn));
    EXPECT_TRUE(psx::loopback_set_send_timeout(conn, 2000));
    EXPECT_EQ(psx::loopback_send(conn, "hi", 2), 2);
    char got[2] = {};
    // MSG_WAITALL waits for both bytes, even if they arrive apart.
    EXPECT_EQ(::recv(client, got, 2, MSG_WAITALL), 2);
    EXPECT_EQ(std::string(got, 2), "hi");
    ::close(client);
    psx::loopback_close(conn);
}

TEST(LoopbackSocket, APortIsHeldByOneListenerAlone)
{
    const int port = test_debug::free_port();
    const LoopbackListenerRun first(port);
    ASSERT_GE(first.get().fd, 0);
    // The first listener is still open here, since both live to the end of the test.
    const LoopbackListenerRun second(port);
    EXPECT_EQ(second.get().fd, -1);
    EXPECT_EQ(second.get().failed, psx::LoopbackFailure::bind);
    EXPECT_EQ(second.get().error, EADDRINUSE);
}

TEST(LoopbackSocket, SendingToAPeerThatLeftFailsWithoutASignal)
{
    const int port = test_debug::free_port();
    const LoopbackListenerRun run(port);
    const int client = test_debug::connect_to(port);
    ASSERT_GE(client, 0);
    ASSERT_EQ(psx::loopback_wait_readable(run.get().fd, 2000), psx::LoopbackWait::ready);
    const int conn = psx::loopback_accept(run.get().fd);
    ASSERT_GE(conn, 0);
    ::close(client);
    const std::string block(1 << 20, 'x');
    ssize_t last = 0;
    // The first sends may still succeed, because the system takes bytes into its buffer before it
    // learns that the peer is gone. The loop goes on until one fails, for at most 64 blocks of 1
    // MiB. A SIGPIPE would by default end the whole test program.
    for (int i = 0; i < 64 && last >= 0; ++i)
        last = psx::loopback_send(conn, block.data(), block.size());
    EXPECT_EQ(last, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET) << errno;
    char byte = 0;
    // Both an orderly end (0) and an error (-1) are accepted, as either may follow a reset.
    EXPECT_EQ(psx::loopback_recv(conn, &byte, 1) <= 0, true) << "the peer is gone";
    psx::loopback_close(conn);
}

} // namespace
