// A tool's side of the debug server's loopback protocol, for the tests and
// benchmarks: free ports, connections and whole request/reply exchanges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test_debug {

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
int free_port();

// A blocking connection to 127.0.0.1:port (sends never raise SIGPIPE), or
// -1 when nothing accepts it within about five seconds.
int connect_to(int port);

// Sends the bytes (as many as the server takes) and reads until the server
// closes the connection or timeout_ms pass; what was read.
std::string round_trip_on(int fd, const std::string &bytes, int timeout_ms = 20000);

// connect_to, round_trip_on and close: the reply to one request. Empty when
// nothing could connect.
std::string round_trip(int port, const std::string &bytes, int timeout_ms = 20000);

// Word `index` of the little-endian words a read_ram reply gives as hex.
uint32_t hex_word(const std::string &hex, size_t index);

} // namespace test_debug
