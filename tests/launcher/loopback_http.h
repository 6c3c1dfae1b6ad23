// A tiny HTTP/1.1 server on 127.0.0.1 for the toolchain feed tests: a
// thread answering GET and HEAD requests from a table of paths, one
// connection at a time, each closed after its answer.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace codegen_test {

struct HttpAnswer {
    int status = 200;
    std::string body;
    std::string location; // sent with a 3xx status
};

class LoopbackHttp {
public:
    LoopbackHttp();
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp &) = delete;
    LoopbackHttp &operator=(const LoopbackHttp &) = delete;

    // "http://127.0.0.1:<port>"
    std::string address() const;
    // The answer for a request path (with its query); others get 404.
    void serve(const std::string &path, const HttpAnswer &answer);
    // The paths asked for so far, in order.
    std::vector<std::string> requests() const;

private:
    void run();
    void answer(int client);

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::map<std::string, HttpAnswer> answers_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace codegen_test
