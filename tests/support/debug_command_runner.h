// Running one request line as the main thread's poll does, without a
// socket: the reply text the command built; and tables of request lines
// with the replies they must get.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
// A command's answer to one request line, in process or from a server.
using Ask = std::function<nlohmann::json(const std::string &line)>;

// The bytes of a reply's "hex" text.
std::vector<uint8_t> bytes_of_hex(const std::string &hex);
// The bytes read_ram answers for len bytes from the guest address addr.
std::vector<uint8_t> read_ram_bytes(uint32_t addr, uint32_t len, const Ask &ask = ask_json);

// Checks an overlay_dump reply: each region's file in folder is named by its
// CRC-32, has its size and CRC-32, and holds the bytes read_ram reads there.
// The files' bytes by the RAM offset of their region.
std::map<uint32_t, std::vector<uint8_t>> expect_overlay_dump_files(const nlohmann::json &dump,
                                                                   const std::filesystem::path &folder,
                                                                   const Ask &ask = ask_json);
// A 32-bit word as the replies print it: "0x" and eight upper-case digits.
std::string hex8(uint32_t v);

// The reply text that body appends, as a command's would be.
std::string run_with_reply(const std::function<void()> &body);

} // namespace test_debug
