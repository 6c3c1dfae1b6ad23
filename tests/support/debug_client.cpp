// The tool's side of the debug server's protocol.
#include "debug_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <chrono>
#include <thread>

namespace test_debug {

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

int free_port()
{
    // Binding to port 0 lets the system choose a port, which getsockname then reports. The socket
    // is closed before returning, so another process may take the port before the caller uses it.
    // A failed bind or lookup gives -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    socklen_t length = sizeof a;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

int connect_to(int port)
{
    const sockaddr_in a = loopback(port);
    // 250 attempts with 20 ms between them cover a server that is still starting. Each attempt
    // takes a new socket, as one whose connect failed can't be relied on for another try.
    for (int attempt = 0; attempt < 250; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

std::string round_trip_on(int fd, const std::string &bytes, int timeout_ms)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        // A failed send only ends the sending; whatever the server has replied is still read
        // below.
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    std::string reply;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The time left is worked out anew for every wait, so a reply that trickles in can't
        // stretch the total beyond timeout_ms. Running out of time returns the part read so far,
        // just as a close by the server does.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char chunk[65536];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        reply.append(chunk, static_cast<size_t>(n));
    }
    return reply;
}

std::string round_trip(int port, const std::string &bytes, int timeout_ms)
{
    const int fd = connect_to(port);
    if (fd < 0)
        return {};
    std::string reply = round_trip_on(fd, bytes, timeout_ms);
    ::close(fd);
    return reply;
}

uint32_t hex_word(const std::string &hex, size_t index)
{
    uint32_t w = 0;
    // Each word takes eight digits, lowest byte first, so the pairs are read from the last to the
    // first: "78563412" at index 0 gives 0x12345678. Text that ends before the word makes substr
    // or stoul throw.
    for (int b = 3; b >= 0; --b)
        w = w << 8 | static_cast<uint32_t>(std::stoul(hex.substr(index * 8 + static_cast<size_t>(b) * 2, 2), nullptr, 16));
    return w;
}

} // namespace test_debug
