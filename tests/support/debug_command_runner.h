// Running one request line as the main thread's poll does, without a
// socket: the reply text the command built.
#pragma once

#include <string>

namespace test_debug {

std::string run_command(const std::string &line);

} // namespace test_debug
