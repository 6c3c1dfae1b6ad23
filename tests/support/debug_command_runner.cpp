/*
 * Runs debug commands inside the test process, without a socket, and checks what they reply. A
 * command's output is collected in a reply buffer that is the current target only while the
 * command runs; the text is then compared as it is or parsed as JSON. The memory and dump checks
 * take the asking function as a parameter, so the same checks work over any way of reaching a
 * server.
 */
#include "debug_command_runner.h"

#include "debug/debug_commands.h"
#include "debug/debug_reply.h"
#include "devices/checksum/psx_checksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace test_debug {

std::string run_with_reply(const std::function<void()> &body)
{
    DebugReply reply;
    debug_reply_init(&reply, 65536);
    debug_reply_target(&reply);
    body();
    debug_reply_target(nullptr);
    // Copied by length while the buffer still exists, as the free below ends it.
    std::string text(reply.data, reply.len);
    debug_reply_free(&reply);
    return text;
}

std::string run_command(const std::string &line)
{
    return run_with_reply([&] { debug_commands_run(line.c_str()); });
}

nlohmann::json json(const std::string &reply)
{
    return nlohmann::json::parse(reply);
}

nlohmann::json ask_json(const std::string &line)
{
    return json(run_command(line));
}

std::vector<uint8_t> bytes_of_hex(const std::string &hex)
{
    // Two digits make a byte; an odd last digit is dropped.
    std::vector<uint8_t> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

std::vector<uint8_t> read_ram_bytes(uint32_t addr, uint32_t len, const Ask &ask)
{
    char line[96];
    std::snprintf(line, sizeof line, "{\"cmd\":\"read_ram\",\"addr\":\"%08X\",\"len\":%u}", addr, len);
    // A reply without a hex field, such as a refusal, gives an empty vector.
    return bytes_of_hex(ask(line).value("hex", ""));
}

std::map<uint32_t, std::vector<uint8_t>> expect_overlay_dump_files(const nlohmann::json &dump,
                                                                   const std::filesystem::path &folder, const Ask &ask)
{
    // Keyed by the region's address as the dump gives it; a second region at the same address
    // replaces the first.
    std::map<uint32_t, std::vector<uint8_t>> files;
    EXPECT_EQ(dump.value("ok", false), true) << dump.dump();
    for (const nlohmann::json &region : dump.value("regions", nlohmann::json::array())) {
        const uint32_t offset = static_cast<uint32_t>(std::stoul(region["addr"].get<std::string>(), nullptr, 16));
        const uint32_t size = region["size"];
        const std::string crc = region["crc32"];
        // The file is named after the checksum without its 0x: "0x1234ABCD" belongs to
        // "1234ABCD.bin".
        EXPECT_EQ(region["file"], crc.substr(2) + ".bin");
        std::ifstream in(folder / region["file"].get<std::string>(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), size) << region.dump();
        EXPECT_EQ(hex8(crc32_compute(bytes.data(), bytes.size())), crc) << region.dump();
        // Setting the top bit turns the region's offset into a KSEG0 address, 0x00012000 into
        // 0x80012000. The file and the live memory are each held against the reported checksum,
        // then against each other, so RAM must not change between the dump and this read.
        const std::vector<uint8_t> read = read_ram_bytes(0x80000000u | offset, size, ask);
        EXPECT_EQ(hex8(crc32_compute(read.data(), read.size())), crc) << region.dump();
        EXPECT_TRUE(read == bytes) << "read_ram reads the file's bytes " << region.dump();
        files[offset] = bytes;
    }
    return files;
}

std::string hex8(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

void expect_replies(const std::vector<CommandCase> &cases)
{
    for (const CommandCase &c : cases)
        EXPECT_EQ(run_command(c.line), std::string(c.reply) + "\n") << c.line;
}

} // namespace test_debug
