/*
 * Makes a datagram socket bound to a given port on every local IPv4 address, and tests whether a
 * port is free by making one such socket and closing it again.
 */
#include "udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace psx {

int udp_socket_bind_any(uint16_t port)
{
    if (port == 0)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void udp_socket_close(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

bool udp_port_bindable(uint16_t port)
{
    const int fd = udp_socket_bind_any(port);
    // A failed bind gives -1, which the close ignores; fd is only compared afterwards.
    udp_socket_close(fd);
    return fd >= 0;
}

} // namespace psx
