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
#include <set>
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

// The demo's title with hello's disc as its second disc: the device
// commands read the running demo's devices, and a tool changes the disc.
TEST_F(DebugEndToEnd, DeviceCommandsReadTheRunningDemoAndChangeItsDisc)
{
    test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE + "', '" +
                                                   VELMORANT_HELLO_CUE +
                                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n");
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "out.txt") << test_files::read_text(dir_ / "err.txt");

    // The demo keys its voice on once; its events are caught while the
    // newest 4,096 still hold the key-on.
    bool keyed_on = false;
    for (int attempt = 0; attempt < 2000 && !keyed_on; ++attempt) {
        const Json events = ask("{\"cmd\":\"spu_events\",\"count\":4096}");
        for (const Json &e : events["events"])
            keyed_on = keyed_on || e["kind"] == "KEYON";
        if (!keyed_on)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(keyed_on);
    EXPECT_EQ(word_at(result_words(), DEMO_R_IO_MARKER), DEMO_IO_MARKER);

    bool read_n = false;
    const Json commands = ask("{\"cmd\":\"cdrom_command_history\",\"count\":8192}");
    for (const Json &c : commands["entries"])
        read_n = read_n || c["cmd"] == "0x06";
    EXPECT_TRUE(read_n) << "the boot's reads of the disc";
    const Json volume = ask("{\"cmd\":\"cdrom_sector_history\",\"lba\":16}");
    ASSERT_FALSE(volume["entries"].empty());
    EXPECT_EQ(volume["entries"][0]["hex"].get<std::string>().substr(0, 12), "014344303031");
    EXPECT_FALSE(ask("cd_read_log")["entries"].empty());

    const Json cards = ask("mc_status");
    EXPECT_EQ(cards["slot0"]["present"], true);
    EXPECT_EQ(cards["slot0"]["magic"], "MC");
    EXPECT_EQ(ask("{\"cmd\":\"card_buffer_dump\",\"offset\":0,\"len\":2}")["hex"], "4d43");

    const Json voices = ask("spu_voices");
    bool playing = false;
    for (const Json &v : voices["voices"])
        playing = playing || v["active"] == 1;
    EXPECT_TRUE(playing);
    std::set<std::string> sent;
    const Json bytes = ask("{\"cmd\":\"sio_trace\",\"count\":64}");
    for (const Json &b : bytes["entries"])
        sent.insert(b["tx"].get<std::string>());
    EXPECT_TRUE(sent.count("0x01") && sent.count("0x42")) << "the pad's poll";
    EXPECT_EQ(ask("dma_state")["channels"].size(), 7u);

    const Json select = ask("{\"cmd\":\"disc_select\",\"id\":3,\"n\":2}");
    EXPECT_EQ(select["ok"], true);
    EXPECT_EQ(select["selected"], 2);
    const Json tray = ask("disc_tray_log");
    ASSERT_EQ(tray["events"].size(), 1u);
    EXPECT_EQ(tray["events"][0]["origin"], "debug_select");
    EXPECT_EQ(tray["events"][0]["result"], "ok");
    Json state = ask("cdrom_state");
    for (int attempt = 0; attempt < 1000 && state["has_disc"] != 1; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = ask("cdrom_state");
    }
    EXPECT_EQ(state["has_disc"], 1) << "the lid closes on the new disc";
    const Json now = ask("disc_select");
    EXPECT_EQ(now["selected"], 2);
    EXPECT_EQ(now["discs"][1], VELMORANT_HELLO_CUE);
    EXPECT_EQ(ask("runtime_menu")["mounted"], 2);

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
