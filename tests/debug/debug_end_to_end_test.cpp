// The program itself with its debug server: a copy of it in a scratch folder
// runs the demo headless, unpaced and without a frame limit, while the test
// talks to it as a tool would.
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"

#include "demo.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::round_trip;

constexpr const char *kGuestEntered = "velmorant runtime: executing from PC=0xBFC00000\n";
constexpr const char *kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
// Free RAM of the demo: above its image and below its result area and stack.
constexpr uint32_t kScratchRam = 0x80180000u;

uint32_t word_at(const std::string &hex, size_t index)
{
    uint32_t w = 0;
    for (int b = 3; b >= 0; --b)
        w = w << 8 | static_cast<uint32_t>(std::stoul(hex.substr(index * 8 + static_cast<size_t>(b) * 2, 2), nullptr, 16));
    return w;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class DebugEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        // The demo's title without a frame limit: a headless run goes on
        // until it is stopped.
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                       VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                       "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    std::vector<std::string> args() const { return {"--headless", "--debug-port", std::to_string(port_)}; }

    Json ask(const std::string &request) const { return Json::parse(round_trip(port_, request + "\n")); }

    // The demo's result words, once it has drawn its frame and finished with
    // the card and the pad (or the last ones read after ten seconds).
    std::string result_words() const
    {
        std::string hex;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const Json r = ask("{\"cmd\":\"read_ram\",\"id\":4,\"addr\":\"801F0000\",\"len\":56}");
            hex = r["hex"].get<std::string>();
            if (word_at(hex, DEMO_R_IO_MARKER) == DEMO_IO_MARKER)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return hex;
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
};

TEST_F(DebugEndToEnd, AToolQueriesAndDrivesTheRunningDemo)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "out.txt") << test_files::read_text(dir_ / "err.txt");

    EXPECT_EQ(round_trip(port_, "{\"id\":7,\"cmd\":\"ping\"}\n"), kPong);
    const Json ping = ask("ping");
    EXPECT_EQ(ping["ok"], true);
    EXPECT_EQ(ping["id"], 0);
    EXPECT_TRUE(ping["frame"].is_number_unsigned());

    const uint64_t first = ask("{\"cmd\":\"frame\",\"id\":1}")["frame"];
    uint64_t later = first;
    for (int attempt = 0; attempt < 1000 && later <= first; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = ask("{\"cmd\":\"frame\",\"id\":1}")["frame"];
    }
    EXPECT_GT(later, first) << "the frame count grows while the demo runs";

    const Json registers = ask("{\"cmd\":\"get_registers\",\"id\":2}");
    EXPECT_EQ(registers["id"], 2);
    ASSERT_EQ(registers["gpr"].size(), 32u);
    EXPECT_EQ(registers["gpr"][0], "0x00000000");

    const std::string words = result_words();
    EXPECT_EQ(word_at(words, DEMO_R_MAGIC), DEMO_MAGIC);
    EXPECT_EQ(word_at(words, DEMO_R_COMMANDS), static_cast<uint32_t>(DEMO_COMMANDS));
    EXPECT_EQ(word_at(words, DEMO_R_VBLANKS), static_cast<uint32_t>(DEMO_VBLANK_WAITS));
    EXPECT_EQ(word_at(words, DEMO_R_MARKER), DEMO_MARKER);
    EXPECT_EQ(word_at(words, DEMO_R_IO_MARKER), DEMO_IO_MARKER);

    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", kScratchRam);
    EXPECT_EQ(ask(std::string("{\"cmd\":\"write_bulk\",\"id\":5,\"addr\":\"") + addr +
                  "\",\"hex\":\"00112233445566778899AABBCCDDEEFF\"}"),
              Json::parse("{\"id\":5,\"ok\":true}"));
    const Json back = ask(std::string("{\"cmd\":\"read_ram\",\"id\":6,\"addr\":\"") + addr + "\",\"len\":16}");
    EXPECT_EQ(back["hex"], "00112233445566778899aabbccddeeff");

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(DebugEndToEnd, WithoutTheSwitchNothingListens)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for(kGuestEntered)) << test_files::read_text(dir_ / "out.txt");
    ASSERT_TRUE(program.wait_for("tty: demo: drew")) << test_files::read_text(dir_ / "err.txt");
    EXPECT_FALSE(accepts(port_));
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.out.find("debug server"), std::string::npos) << end.out;
}

} // namespace
