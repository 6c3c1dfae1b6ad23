// UDP sockets on every local address: one socket per port (no reuse
// option), close-on-exec descriptors, and a probe that keeps nothing bound.
#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port the system picked for a socket of this test, held until the end.
class HeldPort {
public:
    HeldPort()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_ANY);
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0) {
            socklen_t size = sizeof at;
            ::getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &size);
            port_ = ntohs(at.sin_port);
        }
    }
    ~HeldPort() { release(); }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

TEST(UdpSocket, APortHeldElsewhereIsRefusedAndFreeOnceReleased)
{
    HeldPort held;
    ASSERT_NE(held.port(), 0);
    EXPECT_FALSE(psx::udp_port_bindable(held.port()));
    EXPECT_EQ(psx::udp_socket_bind_any(held.port()), -1);
    held.release();
    EXPECT_TRUE(psx::udp_port_bindable(held.port()));
    EXPECT_TRUE(psx::udp_port_bindable(held.port())) << "the probe kept nothing bound";
}

TEST(UdpSocket, OneSocketPerPortAndNoneInheritedByChildren)
{
    HeldPort picked;
    const uint16_t port = picked.port();
    picked.release();
    const int fd = psx::udp_socket_bind_any(port);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(psx::udp_socket_bind_any(port), -1);
    EXPECT_FALSE(psx::udp_port_bindable(port));
    psx::udp_socket_close(fd);
    EXPECT_TRUE(psx::udp_port_bindable(port));
    psx::udp_socket_close(-1);
}

TEST(UdpSocket, PortZeroIsRefused)
{
    EXPECT_EQ(psx::udp_socket_bind_any(0), -1);
    EXPECT_FALSE(psx::udp_port_bindable(0));
}

} // namespace
