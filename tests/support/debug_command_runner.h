// Running one request line as the main thread's poll does, without a
// socket: the reply text the command built.
#pragma once

#include <functional>
#include <string>

namespace test_debug {

std::string run_command(const std::string &line);

// The reply text that body appends, as a command's would be.
std::string run_with_reply(const std::function<void()> &body);

} // namespace test_debug
