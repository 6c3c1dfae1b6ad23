// The loopback HTTP server.
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace codegen_test {

namespace {

// Bounds how long the accept loop sleeps before it reads stop_ again, so an idle server ends about
// 20 ms after the destructor asks.
constexpr int kPollMs = 20;

const char *reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    default:
        return "Not Found";
    }
}

// send may take part of the buffer, so the loop goes on from what was sent. MSG_NOSIGNAL turns a
// client that hung up into an error return instead of a SIGPIPE that would end the test process.
bool send_all(int fd, const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

LoopbackHttp::LoopbackHttp()
{
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. If a
    // step fails, port_ stays 0 and run() returns at once.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(listener_, 8) == 0 && ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
    // Started last, because run() reads listener_ and port_ without a lock.
    thread_ = std::thread([this] { run(); });
}

LoopbackHttp::~LoopbackHttp()
{
    stop_ = true;
    // Joined before the close, so the thread never polls a closed descriptor.
    thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

std::string LoopbackHttp::address() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttp::serve(const std::string &path, const HttpAnswer &answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = answer;
}

std::vector<std::string> LoopbackHttp::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void LoopbackHttp::run()
{
    while (!stop_ && port_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        answer(client);
        ::close(client);
    }
}

void LoopbackHttp::answer(int client)
{
    std::string request;
    char chunk[1024];
    // The header may arrive in pieces; a client silent for two seconds is dropped unanswered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            return;
        const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        request.append(chunk, static_cast<size_t>(n));
    }
    const size_t method_end = request.find(' ');
    // "GET /f?x=1 HTTP/1.1" gives 3 and 10, so the path is the six characters "/f?x=1".
    const size_t path_end = request.find(' ', method_end + 1);
    if (method_end == std::string::npos || path_end == std::string::npos)
        return;
    const std::string method = request.substr(0, method_end);
    const std::string path = request.substr(method_end + 1, path_end - method_end - 1);
    HttpAnswer a{404, "not here\n", ""};
    {
        // The answer is copied under the lock, so a slow send does not block serve() or
        // requests().
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
        if (auto it = answers_.find(path); it != answers_.end())
            a = it->second;
    }
    std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) + "\r\n" +
                       "Content-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n";
    if (!a.location.empty())
        head += "Location: " + a.location + "\r\n";
    head += "\r\n";
    // HEAD still announces the body's length but leaves the body out.
    send_all(client, method == "HEAD" ? head : head + a.body);
}

} // namespace codegen_test
