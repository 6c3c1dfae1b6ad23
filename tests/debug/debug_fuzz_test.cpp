// Bad requests from several clients at once: random bytes with NULs and
// newlines, mutated commands, 100 KiB lines, lines sent halfway before the
// client leaves, clients that leave before their reply, and silent clients.
// The server must come through every one of them and still answer.
#include "debug_client.h"
#include "debug_server_fixture.h"

#include "core/bios/idle_skip.h"
#include "core/bios/vsync_query.h"
#include "debug/debug_reply.h"
#include "debug/debug_server.h"
#include "devices/cdrom/cdrom.h"
#include "overlay/data_shard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using test_debug::DebugServerTest;
using test_debug::Poller;

constexpr int kClients = 4;
constexpr int kRequestsPerClient = 600;

// Commands whose parameters the mutations below scramble. Addresses stay in
// main RAM: the fuzzing is of the server, not of the devices a stray write
// would drive.
const char *const kTemplates[] = {
    "{\"cmd\":\"frame\",\"id\":1}",
    "ping",
    "{\"cmd\":\"get_registers\",\"id\":2}",
    "{\"cmd\":\"read_ram\",\"id\":3,\"addr\":\"80010000\",\"len\":64}",
    "{\"cmd\":\"dump_ram\",\"addr\":65536,\"len\":\"0x20\"}",
    "{\"cmd\":\"write_bulk\",\"id\":4,\"addr\":\"0x00100000\",\"hex\":\"00112233445566778899aabbccddeeff\"}",
    "{\"cmd\":\"write_bulk\",\"addr\":1048576,\"hex\":\"0102\"}",
    "{\"cmd\":\"write_ram\",\"addr\":\"00100040\",\"val\":\"0x1FF\"}",
    "{\"cmd\":\"xlate\",\"sub\":\"stats\"}",
    "{\"cmd\":\"game_options\"}",
    "{\"cmd\":\"idle_skip\",\"enable\":1}",
    "{\"cmd\":\"data_shards\",\"enable\":0}",
    "{\"cmd\":\"vsync_query_hle\",\"horizon\":1}",
    "{\"cmd\":\"warm_cd_route\",\"enable\":0}",
    "{\"cmd\":\"gpu_timeline\",\"from\":1,\"to\":9}",
    "{\"cmd\":\"gl_coh_ring\",\"n\":5,\"frame_min\":0}",
    "{\"cmd\":\"frame_trace\",\"max\":3,\"format\":\"chrome\"}",
    "{\"cmd\":\"bloom\",\"strength\":1.5,\"threshold\":0.5}",
    "{\"cmd\":\"video_set\",\"supersample\":1500}",
    "{\"cmd\":\"openxr_control\",\"recenter\":1,\"enable\":0}",
    "{\"cmd\":\"nope\",\"id\":5}",
};

// Characters that matter to the parsers, mixed into the mutations.
const char kSpecial[] = "\"{}:, \\\r\n\t0x9aF-";

// Whether the line's address, as the memory commands read it, leaves room
// for the longest read (all of RAM) before the end of main RAM's window.
bool reaches_only_ram(const std::string &line)
{
    uint32_t addr = 0;
    json_get_hex(line.c_str(), "addr", &addr);
    return (addr & 0x1FFFFFFFu) < 0x600000u;
}

class Fuzzer {
public:
    Fuzzer(int port, unsigned seed) : port_(port), rng_(seed) {}

    void run(int requests)
    {
        for (int i = 0; i < requests; ++i) {
            switch (pick(20)) {
            case 0:
                huge_line();
                break;
            case 1:
                silent_client();
                break;
            case 2:
            case 3:
                half_sent();
                break;
            case 4:
                gone_before_reply();
                break;
            case 5:
            case 6:
            case 7:
                random_bytes();
                break;
            default:
                mutated_command();
                break;
            }
        }
    }

private:
    unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

    char random_char()
    {
        return pick(3) == 0 ? kSpecial[pick(sizeof kSpecial - 1)] : static_cast<char>(pick(256));
    }

    std::string mutate(std::string line)
    {
        for (unsigned n = pick(6); n > 0 && !line.empty(); --n) {
            const size_t at = pick(static_cast<unsigned>(line.size()));
            switch (pick(3)) {
            case 0:
                line[at] = random_char();
                break;
            case 1:
                line.insert(at, 1, random_char());
                break;
            default:
                line.erase(at, 1 + pick(4));
                break;
            }
        }
        return line;
    }

    // A line that might run: the server reads it to its first newline.
    void mutated_command()
    {
        const std::string line = mutate(kTemplates[pick(sizeof kTemplates / sizeof kTemplates[0])]);
        if (reaches_only_ram(line))
            test_debug::round_trip(port_, line + "\n");
    }

    // Any bytes at all; the client then stops sending, so a line without a
    // newline ends with the connection's end instead of waiting.
    void random_bytes()
    {
        std::string bytes(pick(400), '\0');
        for (char &c : bytes)
            c = random_char();
        send_and_finish(bytes, true);
    }

    void huge_line()
    {
        std::string bytes(100 * 1024, 'A');
        for (int i = 0; i < 64; ++i)
            bytes[pick(static_cast<unsigned>(bytes.size()))] = random_char();
        if (pick(2))
            bytes.back() = '\n';
        send_and_finish(bytes, true);
    }

    void half_sent()
    {
        const std::string line = kTemplates[pick(sizeof kTemplates / sizeof kTemplates[0])];
        send_and_finish(line.substr(0, pick(static_cast<unsigned>(line.size()))), false);
    }

    void gone_before_reply()
    {
        const int fd = test_debug::connect_to(port_);
        if (fd < 0)
            return;
        const std::string line = "{\"cmd\":\"read_ram\",\"addr\":\"0\",\"len\":" + std::to_string(pick(300000)) + "}\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    void silent_client()
    {
        const int fd = test_debug::connect_to(port_);
        if (fd < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + pick(60)));
        ::close(fd);
    }

    // Sends the bytes; then either reads what comes back after the sending
    // side was shut, or leaves at once.
    void send_and_finish(const std::string &bytes, bool read_reply)
    {
        const int fd = test_debug::connect_to(port_);
        if (fd < 0)
            return;
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        if (read_reply) {
            ::shutdown(fd, SHUT_WR);
            test_debug::round_trip_on(fd, "");
        }
        ::close(fd);
    }

    int port_;
    std::mt19937 rng_;
};

TEST_F(DebugServerTest, ThousandsOfBadRequestsLeaveItAnswering)
{
    ASSERT_TRUE(start());
    const int32_t idle_skip = g_idle_skip_enabled;
    Poller poller;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([this, c] { Fuzzer(port_, 1000u + static_cast<unsigned>(c)).run(kRequestsPerClient); });
    for (std::thread &t : clients)
        t.join();

    for (uint32_t r = 0; r < 32; ++r)
        cpu.gpr[r] = 0x100u + r;
    const nlohmann::json registers = nlohmann::json::parse(ask("{\"cmd\":\"get_registers\",\"id\":77}\n"));
    EXPECT_EQ(registers["id"], 77);
    ASSERT_EQ(registers["gpr"].size(), 32u);
    EXPECT_EQ(registers["gpr"][31], "0x0000011F");

    g_idle_skip_enabled = idle_skip;
    ds_set_enabled(0);
    cdrom_warm_route_set_enabled(0);
    psx_vsync_query_hle_set_enabled(1);
    psx_vsync_query_hle_set_horizon_enabled(1);
    psx_vsync_query_hle_set_extra_horizon_enabled(1);
}

} // namespace
