// Running one request line as the main thread's poll does, without a
// socket: the reply text the command built; and tables of request lines
// with the replies they must get.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test_debug {

std::string run_command(const std::string &line);
// The reply of line, read as JSON.
nlohmann::json ask_json(const std::string &line);

struct CommandCase {
    const char *line;
    const char *reply; // the whole reply, without its newline
};

// Runs the lines in their order, each expected to get its reply.
void expect_replies(const std::vector<CommandCase> &cases);

// A reply read as JSON.
nlohmann::json json(const std::string &reply);
// A 32-bit word as the replies print it: "0x" and eight upper-case digits.
std::string hex8(uint32_t v);

// The reply text that body appends, as a command's would be.
std::string run_with_reply(const std::function<void()> &body);

} // namespace test_debug
