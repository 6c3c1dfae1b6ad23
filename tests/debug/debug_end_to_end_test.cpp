// The program itself with its debug server: a copy of it in a scratch folder
// runs the demo headless, unpaced and without a frame limit, while the test
// talks to it as a tool would.
#include "debug_client.h"
#include "guest_files.h"
#include "guest_program.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "x_server.h"

#include "demo.h"
#include "devices/checksum/psx_checksum.h"
#include "menu/host_osd.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::hex_word;
using test_debug::round_trip;

constexpr const char *kGuestEntered = "velmorant runtime: executing from PC=0xBFC00000\n";
constexpr const char *kPong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
// Free RAM of the demo: above its image and below its result area and stack.
constexpr uint32_t kScratchRam = 0x80180000u;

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
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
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
            if (hex_word(hex, DEMO_R_IO_MARKER) == DEMO_IO_MARKER)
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
    EXPECT_EQ(hex_word(words, DEMO_R_MAGIC), DEMO_MAGIC);
    EXPECT_EQ(hex_word(words, DEMO_R_COMMANDS), static_cast<uint32_t>(DEMO_COMMANDS));
    EXPECT_EQ(hex_word(words, DEMO_R_VBLANKS), static_cast<uint32_t>(DEMO_VBLANK_WAITS));
    EXPECT_EQ(hex_word(words, DEMO_R_MARKER), DEMO_MARKER);
    EXPECT_EQ(hex_word(words, DEMO_R_IO_MARKER), DEMO_IO_MARKER);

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

// A headless run has no window to take host keys, buttons or the mouse:
// each refusal says so.
TEST_F(DebugEndToEnd, AHeadlessRunSaysWhyItTakesNoHostInput)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "err.txt");
    const std::string why = "no window: a headless run takes no host input";
    EXPECT_EQ(ask("{\"cmd\":\"host_key\",\"id\":1,\"name\":\"F7\"}"),
              Json::parse("{\"id\":1,\"ok\":false,\"error\":\"" + why + "\"}"));
    EXPECT_EQ(ask("{\"cmd\":\"host_button\",\"id\":2,\"name\":\"start\"}"),
              Json::parse("{\"id\":2,\"ok\":false,\"error\":\"" + why + "\"}"));
    EXPECT_EQ(ask("{\"cmd\":\"host_mouse\",\"id\":3,\"x\":10,\"y\":20}"),
              Json::parse("{\"id\":3,\"ok\":false,\"error\":\"" + why + "\"}"));
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The frame history keeps the demo's result words in a RAM window from the
// frame it is set on, and the function-entry trace, armed to record every
// entry, sees the demo's vertical-blank callback once a frame.
TEST_F(DebugEndToEnd, TheFrameHistoryAndTheFunctionEntryTraceFollowTheDemo)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "err.txt");
    ASSERT_EQ(hex_word(result_words(), DEMO_R_IO_MARKER), DEMO_IO_MARKER);

    EXPECT_EQ(ask("{\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"0x801F0000\"}"),
              Json::parse("{\"id\":0,\"ok\":true,\"slot\":0,\"addr\":\"0x801F0000\"}"));
    const uint64_t set_at = ask("history")["count"];
    uint64_t newest = 0;
    for (int attempt = 0; attempt < 1000 && newest < set_at + 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        newest = ask("history")["newest"];
    }
    ASSERT_GE(newest, set_at + 10);
    auto frames_word = [&](uint64_t frame) {
        const Json r = ask("{\"cmd\":\"read_frame_ram\",\"frame\":" + std::to_string(frame) +
                           ",\"addr\":\"0x801F0014\",\"len\":4}");
        EXPECT_EQ(r["ok"], true) << r.dump();
        return r.value("hex", std::string(8, '0'));
    };
    const uint32_t earlier = hex_word(frames_word(newest - 5), 0), later = hex_word(frames_word(newest - 1), 0);
    EXPECT_EQ(later - earlier, 4u) << "the demo counts one vertical blank a frame";

    const Json frame = ask("{\"cmd\":\"get_frame\",\"frame\":" + std::to_string(newest - 1) + "}");
    EXPECT_EQ(frame["frame"], newest - 1);
    ASSERT_EQ(frame["gpr"].size(), 32u);
    EXPECT_EQ(frame["gpr"][0], "0x00000000");
    EXPECT_EQ(frame["gpr"][29].get<std::string>().substr(0, 5), "0x801") << "the demo's stack";
    EXPECT_EQ(frame["display"], Json::parse("{\"x\":0,\"y\":0,\"w\":320,\"h\":240,\"disabled\":0}"));
    EXPECT_EQ(ask("first_failure")["frame"], -1);

    const test_support::ExeImage exe = test_support::read_exe(VELMORANT_DEMO_EXE);
    EXPECT_EQ(ask("{\"cmd\":\"fntrace_arm\",\"target\":-1}")["target"], "0xFFFFFFFF");
    char window[160];
    std::snprintf(window, sizeof window,
                  "{\"cmd\":\"fntrace_dump\",\"seq_lo\":0,\"count\":20,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\"}",
                  exe.load, exe.load + exe.size());
    Json dump;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        dump = ask(window);
        if (dump["emitted"] == 20)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(dump["emitted"], 20) << dump.dump();
    uint32_t last_frame = 0;
    for (const Json &e : dump["entries"]) {
        const uint32_t target = static_cast<uint32_t>(std::stoul(e["target"].get<std::string>(), nullptr, 16));
        EXPECT_GE(target, exe.load);
        EXPECT_LT(target, exe.load + exe.size());
        EXPECT_GE(e["frame"].get<uint32_t>(), last_frame);
        last_frame = e["frame"];
    }
    EXPECT_GT(last_frame, dump["entries"][0]["frame"].get<uint32_t>()) << "the entries span several frames";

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
    EXPECT_EQ(hex_word(result_words(), DEMO_R_IO_MARKER), DEMO_IO_MARKER);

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

// The reads of one frame and the fingerprints of every frame, armed before
// the first frame: the demo reads its pad buffer as a word every frame.
TEST_F(DebugEndToEnd, TheReadsOfAChosenFrameAndEveryFramesFingerprint)
{
    const uint32_t pad = test_support::elf_symbol(test_support::read_file(VELMORANT_DEMO_ELF), "pad1") &
                         test_support::kPhysMask;
    ASSERT_NE(pad, 0u);
    char watch[64];
    std::snprintf(watch, sizeof watch, "PSX_READ_WATCH=0x%X,0x%X", pad, pad + 4);
    test_process::Background program(program_, args(), dir_.path(),
                                     {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", watch, "PSX_RECORD_FRAME=30"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    result_words();
    while (ask("{\"cmd\":\"frame\"}")["frame"].get<uint64_t>() <= 40)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const Json dump = ask("{\"cmd\":\"record_frame_dump\",\"id\":9,\"kind\":4}");
    EXPECT_EQ(dump["frame"], 30);
    ASSERT_GE(dump["entries"].size(), 1u) << dump.dump();
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", pad);
    const Json ram = ask(std::string("{\"cmd\":\"read_ram\",\"addr\":\"") + addr + "\",\"len\":4}");
    char value[16];
    std::snprintf(value, sizeof value, "0x%08X", hex_word(ram["hex"].get<std::string>(), 0));
    for (const Json &e : dump["entries"]) {
        EXPECT_EQ(e["kind"], "ramr");
        EXPECT_EQ(e["addr"], addr);
        EXPECT_EQ(e["val"], value) << "the pad word as RAM holds it";
    }

    const Json prints = ask("{\"cmd\":\"frame_fingerprint\",\"count\":\"20\"}");
    ASSERT_EQ(prints["entries"].size(), 20u);
    EXPECT_GE(prints["total"].get<uint64_t>(), 40u);
    for (size_t i = 1; i < 20; ++i) {
        EXPECT_EQ(prints["entries"][i]["frame"], prints["entries"][i - 1]["frame"].get<uint64_t>() + 1);
        EXPECT_GT(prints["entries"][i]["cyc"].get<uint64_t>(), prints["entries"][i - 1]["cyc"].get<uint64_t>());
    }
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The parity and device traces armed at start-up by the environment, and
// again over the socket, record while the demo runs: its function
// dispatches and its vertical blanks; the lockstep and RAM interpreter
// reports answer over the same socket.
TEST_F(DebugEndToEnd, TheParityAndDeviceTracesArmedByAToolRecordTheDemo)
{
    test_process::Background program(program_, args(), dir_.path(),
                                     {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "PSX_PARITY_TRACE=1", "PSX_PARITY_TCB=0",
                                      "PSX_PARITY_TRIGGER=0", "PSX_PARITY_WATCH=0x801F0000"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    ASSERT_TRUE(program.wait_for("velmorant: parity trace ARMED tcb=0x00000000 trigger=0x00000000 (1 watch)\n"
                                 "velmorant: device-event trace ARMED\n"));
    EXPECT_EQ(ask("{\"cmd\":\"parity_ctl\"}")["armed"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"devtrace_ctl\"}")["armed"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"parity_ctl\",\"reset\":1,\"arm\":1}")["armed"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"devtrace_ctl\",\"reset\":1,\"arm\":1}")["armed"], 1);
    const uint64_t start = ask("{\"cmd\":\"frame\"}")["frame"];
    while (ask("{\"cmd\":\"frame\"}")["frame"].get<uint64_t>() < start + 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ask("{\"cmd\":\"devtrace_ctl\",\"arm\":0}")["armed"], 0);
    EXPECT_EQ(ask("{\"cmd\":\"parity_ctl\",\"arm\":0}")["armed"], 0);

    const Json devices = ask("{\"cmd\":\"devtrace_dump\",\"src\":0}");
    ASSERT_GE(devices["emitted"].get<uint32_t>(), 5u) << devices.dump();
    for (const Json &e : devices["events"])
        EXPECT_EQ(e["src"], "vblank");
    const Json parity = ask("{\"cmd\":\"parity_dump\",\"count\":64}");
    ASSERT_GT(parity["total"].get<uint64_t>(), 0u);
    ASSERT_FALSE(parity["entries"].empty());
    EXPECT_EQ(parity["entries"][0]["kind"], "dispatch");
    EXPECT_EQ(ask("{\"cmd\":\"lockstep\"}")["lockstep"]["found"], 0);
    const Json dirty = ask("{\"cmd\":\"dirty_ram_stats\",\"skip\":0}");
    EXPECT_EQ(dirty["dirty_bitmap_words"].size(), 16u) << dirty.dump();
    EXPECT_EQ(ask("{\"cmd\":\"dirty_block_log\"}")["emitted"], 0);
    const Json dump = ask("{\"cmd\":\"overlay_dump\",\"lo\":\"0\"}");
    ASSERT_EQ(dump["ok"], true) << dump.dump();
    EXPECT_EQ(dump["dir"], (dir_.path() / "dumps" / "overlays").string());
    for (const Json &region : dump["regions"]) {
        const std::string bytes =
            test_files::read_text(dir_.path() / "dumps" / "overlays" / region["file"].get<std::string>());
        ASSERT_EQ(bytes.size(), region["size"].get<size_t>());
        char crc[16];
        std::snprintf(crc, sizeof crc, "0x%08X", crc32_compute(bytes.data(), bytes.size()));
        EXPECT_EQ(region["crc32"], crc);
    }
    EXPECT_EQ(ask("overlay_static_entries")["ok"], false);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// How the geometry coprocessor projects the sun's corners: the horizontal
// ratio num/den the presenter's squash applies and the division's factor F
// of the projection distance over DEMO_SUN_DEPTH (0x10000 while H is
// DEMO_SUN_DEPTH; 52429 for the H of 800 that a field-of-view scale of
// 1.25 leaves, as the console's reciprocal divides it).
struct SunProjection {
    int64_t num = 1, den = 1, f = 0x10000;
};

// The demo's square, driven through the debug server: a press moves it a
// step per frame, a save state taken before brings it back, a screenshot
// shows it where the demo's result word says, and quit ends the run.
class DrivenDemo : public DebugEndToEnd {
protected:
    // The square's word once the demo has placed it.
    uint32_t cursor() const
    {
        uint32_t word = 0;
        for (int attempt = 0; attempt < 1000 && word == 0; ++attempt) {
            word = hex_word(result_words(), DEMO_R_CURSOR);
            if (word == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return word;
    }

    uint64_t frame() const { return ask("{\"cmd\":\"frame\"}")["frame"].get<uint64_t>(); }

    void wait_frames(uint64_t n) const
    {
        const uint64_t until = frame() + n;
        while (frame() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Presses the pad word for the frames and waits until the press is over
    // and the demo has moved on.
    void press(const char *buttons, int frames) const
    {
        const Json r = ask(std::string("{\"cmd\":\"press\",\"id\":3,\"buttons\":\"") + buttons +
                           "\",\"frames\":" + std::to_string(frames) + "}");
        ASSERT_EQ(r["ok"], true) << r.dump();
        while (ask("{\"cmd\":\"pad_status\"}")["override"] != -1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        wait_frames(4);
    }

    // Holds the game with a host pause and waits until no guest code runs:
    // two requests in a row find the guest clock where it was.
    void hold() const
    {
        ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        uint64_t last = ask("freeze_check")["psx_cycle_count"];
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const uint64_t now = ask("freeze_check")["psx_cycle_count"];
            if (now == last)
                return;
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the guest clock did not stop";
    }

    // A shot of the held frame (the game paused by the host): taken between
    // two equal readings of the demo's frame count and square, so that it
    // shows the frame they describe; the reply, the count and the square.
    Json held_shot(const char *command, const char *name, uint32_t *frames, uint32_t *square) const
    {
        Json shot;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string before = result_words();
            shot = ask(std::string("{\"cmd\":\"") + command + "\",\"id\":8,\"path\":\"" + name + "\"}");
            const std::string after = result_words();
            *frames = hex_word(after, DEMO_R_FRAMES);
            *square = hex_word(after, DEMO_R_CURSOR);
            if (hex_word(before, DEMO_R_FRAMES) == *frames && hex_word(before, DEMO_R_CURSOR) == *square)
                break;
        }
        return shot;
    }

    // Files the request and waits until the save-state subsystem carried it
    // out; whether it succeeded.
    bool savestate(const char *op, int slot) const
    {
        const unsigned before = ask("{\"cmd\":\"savestate_status\"}")["generation"];
        const Json r = ask(std::string("{\"cmd\":\"savestate\",\"id\":5,\"op\":\"") + op +
                           "\",\"slot\":" + std::to_string(slot) + "}");
        EXPECT_EQ(r, Json::parse(std::string("{\"id\":5,\"ok\":true,\"op\":\"") + op +
                                 "\",\"slot\":" + std::to_string(slot) + "}"));
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const Json st = ask("{\"cmd\":\"savestate_status\"}");
            if (st["pending"] == 0 && st["generation"].get<unsigned>() != before)
                return st["last_ok"] == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Compares a screenshot of a held frame with the demo's frame whose sun
    // is projected so; the square's word.
    uint32_t expect_held_frame_shown(const SunProjection &sun) const;
};

constexpr const char *kRight = "0xFFDF"; // active low: bit 5

TEST_F(DrivenDemo, APressMovesTheSquareAndALoadPutsItBack)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    const uint32_t start = cursor();
    EXPECT_EQ(start, static_cast<uint32_t>(DEMO_CURSOR_X) << 16 | DEMO_CURSOR_Y);

    press(kRight, 10);
    const uint32_t moved = cursor();
    EXPECT_EQ(moved, start + (10u * DEMO_CURSOR_STEP << 16)) << "ten frames of Right";

    ASSERT_TRUE(savestate("save", 0));
    press(kRight, 5);
    EXPECT_EQ(cursor(), moved + (5u * DEMO_CURSOR_STEP << 16));
    ASSERT_TRUE(savestate("load", 0));
    wait_frames(2);
    EXPECT_EQ(cursor(), moved) << "the load restores the square";

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// A tool's host pause stops the frames; the pause loop keeps serving the
// server, so the same tool lifts it again.
TEST_F(DrivenDemo, AHostPauseHoldsTheGameButNotTheServer)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    cursor();
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"id\":1,\"on\":1}"), Json::parse("{\"id\":1,\"ok\":true,\"depth\":1}"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint64_t held = frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frame(), held) << "no frame runs while the pause is held";
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"id\":2,\"on\":0}"), Json::parse("{\"id\":2,\"ok\":true,\"depth\":0}"));
    wait_frames(5);
    EXPECT_GE(frame(), held + 5);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo's frame drawn from its own description, in 0xRRGGBB: the scene,
// the sun where the frame count puts it and the square where the demo's
// result word says.
struct DemoFrame {
    std::vector<uint32_t> rgb = std::vector<uint32_t>(DEMO_WIDTH * DEMO_HEIGHT);
};

struct Point {
    double x, y;
};

// 0x00BBGGRR as the GPU takes it, as 0xRRGGBB.
uint32_t rgb_of(unsigned gp0_colour)
{
    return (gp0_colour & 0xFF) << 16 | (gp0_colour & 0xFF00) | (gp0_colour >> 16 & 0xFF);
}

double edge_side(Point a, Point b, Point p)
{
    return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

// Whether the edge a-b is a top or a left edge of the triangle with third
// corner c: one whose own pixels the triangle keeps.
bool top_or_left(Point a, Point b, Point c)
{
    if (a.y == b.y)
        return c.y > a.y;
    return c.x > a.x + (c.y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// A triangle with a colour per corner (all three equal for a flat one),
// sampled at the pixels' top-left corners; a pixel on an edge belongs to it
// when that is a top or a left edge.
void draw_triangle(DemoFrame &f, const Point (&v)[3], const unsigned (&colours)[3])
{
    const double area = edge_side(v[0], v[1], v[2]);
    bool keeps[3];
    for (int e = 0; e < 3; ++e) // weight e is 0 on the edge opposite corner e
        keeps[e] = top_or_left(v[(e + 1) % 3], v[(e + 2) % 3], v[e]);
    for (int y = 0; y < DEMO_HEIGHT; ++y)
        for (int x = 0; x < DEMO_WIDTH; ++x) {
            const Point p{static_cast<double>(x), static_cast<double>(y)};
            const double w[3] = {edge_side(v[1], v[2], p) / area, edge_side(v[2], v[0], p) / area,
                                 edge_side(v[0], v[1], p) / area};
            bool inside = true;
            for (int e = 0; e < 3; ++e)
                inside = inside && (w[e] > 0 || (w[e] == 0 && keeps[e]));
            if (!inside)
                continue;
            uint32_t out = 0;
            for (int channel = 0; channel < 3; ++channel) {
                double c = 0;
                for (int k = 0; k < 3; ++k)
                    c += w[k] * (colours[k] >> (8 * channel) & 0xFF);
                out |= static_cast<uint32_t>(std::lround(c)) << (8 * channel);
            }
            f.rgb[y * DEMO_WIDTH + x] = rgb_of(out);
        }
}

void draw_rectangle(DemoFrame &f, unsigned colour, int x0, int y0, int w, int h)
{
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x)
            f.rgb[y * DEMO_WIDTH + x] = rgb_of(colour);
}

// A sun corner's screen coordinate from its offset v from the centre c.
int projected(int v, int c, int64_t f, int64_t num = 1, int64_t den = 1)
{
    return static_cast<int>((int64_t{v} * f * num / den + (int64_t{c} << 16)) >> 16);
}

// The demo's frame, its sun where the GTE projects its corners.
DemoFrame demo_frame(uint32_t frames, uint32_t cursor, const SunProjection &sun = {})
{
    DemoFrame f;
    draw_rectangle(f, DEMO_SKY, 0, 0, DEMO_WIDTH, DEMO_HEIGHT);
    draw_rectangle(f, DEMO_FIELD, 0, DEMO_FIELD_Y, DEMO_WIDTH, DEMO_HEIGHT - DEMO_FIELD_Y);
    draw_rectangle(f, DEMO_WALL, DEMO_WALL_X, DEMO_WALL_Y, DEMO_WALL_W, DEMO_WALL_H);
    draw_triangle(f, {{DEMO_ROOF_LEFT, DEMO_WALL_Y}, {DEMO_ROOF_RIGHT, DEMO_WALL_Y}, {DEMO_ROOF_TOP_X, DEMO_ROOF_TOP_Y}},
                  {DEMO_ROOF, DEMO_ROOF, DEMO_ROOF});
    // The sun swings around its start, a pixel every two frames.
    const int phase = static_cast<int>((frames / 2 + DEMO_SUN_SWING) % (4 * DEMO_SUN_SWING));
    const int sun_x = DEMO_SUN_X + (phase < 2 * DEMO_SUN_SWING ? phase - DEMO_SUN_SWING : 3 * DEMO_SUN_SWING - phase);
    constexpr int kCx = DEMO_WIDTH / 2, kCy = DEMO_HEIGHT / 2;
    const int left = projected(sun_x - kCx, kCx, sun.f, sun.num, sun.den);
    const int right = projected(sun_x + DEMO_SUN_SIZE - kCx, kCx, sun.f, sun.num, sun.den);
    const int top = projected(DEMO_SUN_Y - kCy, kCy, sun.f);
    const int bottom = projected(DEMO_SUN_Y + DEMO_SUN_SIZE - kCy, kCy, sun.f);
    draw_rectangle(f, DEMO_SUN, left, top, right - left, bottom - top);
    draw_triangle(f, {{DEMO_SHADE_X0, DEMO_SHADE_Y0}, {DEMO_SHADE_X1, DEMO_SHADE_Y1}, {DEMO_SHADE_X2, DEMO_SHADE_Y2}},
                  {DEMO_RGB(0xFF, 0, 0), DEMO_RGB(0, 0xFF, 0), DEMO_RGB(0, 0, 0xFF)});
    draw_rectangle(f, DEMO_FRAME, 0, 0, DEMO_WIDTH, 1);
    draw_rectangle(f, DEMO_FRAME, 0, DEMO_HEIGHT - 1, DEMO_WIDTH, 1);
    draw_rectangle(f, DEMO_FRAME, 0, 0, 1, DEMO_HEIGHT);
    draw_rectangle(f, DEMO_FRAME, DEMO_WIDTH - 1, 0, 1, DEMO_HEIGHT);
    draw_rectangle(f, DEMO_CURSOR, static_cast<int>(cursor >> 16), static_cast<int>(cursor & 0xFFFF),
                   DEMO_CURSOR_SIZE, DEMO_CURSOR_SIZE);
    return f;
}

// Pixels of the demo's frame that a shot shows other than the reference,
// the frame's left edge at column x0 of the shot: a pixel is the same when
// every channel is within the colour depth's step. The first differing
// pixel goes to *first.
int frame_differences(const test_png::Image &png, const DemoFrame &want, int x0, std::string *first)
{
    int differing = 0;
    for (int y = 0; y < DEMO_HEIGHT; ++y)
        for (int x = 0; x < DEMO_WIDTH; ++x)
            if (!test_png::close_colours(png.at(x0 + x, y), want.rgb[y * DEMO_WIDTH + x]) && differing++ == 0)
                *first = std::to_string(x) + "," + std::to_string(y);
    return differing;
}

// The screenshot of a held frame against the demo's frame in the screen's
// 15-bit colours: every channel within the colour depth's step of the
// reference, but for a few pixels (a thousandth of the frame) where
// rasterizers may round an edge differently. The square's word.
uint32_t DrivenDemo::expect_held_frame_shown(const SunProjection &sun) const
{
    // The pause holds the frame from the next vblank on; a shot taken between
    // two equal readings of the demo's frame count and square shows the
    // frame they describe.
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"id\":1,\"on\":1}")["ok"], true);
    uint32_t frames = 0, square = 0;
    const Json shot = held_shot("screenshot_file", "frame.png", &frames, &square);
    EXPECT_EQ(shot["ok"], true) << shot.dump();
    // A shot taken before holds frame.png: this one takes a fresh name.
    EXPECT_EQ(fs::path(shot.value("path", "")).parent_path(), dir_.path() / "shots");
    test_png::Image png;
    if (!test_png::decode(shot["path"].get<std::string>(), png)) {
        ADD_FAILURE() << "no screenshot";
        return square;
    }
    EXPECT_EQ(png.width, DEMO_WIDTH);
    EXPECT_EQ(png.height, DEMO_HEIGHT);
    if (png.width != DEMO_WIDTH || png.height != DEMO_HEIGHT)
        return square;
    const DemoFrame want = demo_frame(frames, square, sun);
    std::string first;
    const int differing = frame_differences(png, want, 0, &first);
    EXPECT_LE(differing * 1000, DEMO_WIDTH * DEMO_HEIGHT) << differing << " pixels differ, the first at " << first;
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"id\":2,\"on\":0}")["depth"], 0);
    return square;
}

TEST_F(DrivenDemo, AScreenshotShowsTheFrameAndQuitEndsTheRun)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    cursor();
    press(kRight, 3);
    const uint32_t square = expect_held_frame_shown({});
    EXPECT_EQ(square >> 16, static_cast<uint32_t>(DEMO_CURSOR_X + 3 * DEMO_CURSOR_STEP));

    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
    const Json report = Json::parse(test_files::read_text(dir_ / "psx_last_run_report.json"));
    EXPECT_EQ(report["exit_origin"], "tcp_quit");
}

// Whether the PNG holds the 0xAARRGGBB image exactly (alpha left out).
bool holds_image(const test_png::Image &png, const std::vector<uint32_t> &pixels, int w, int h)
{
    if (png.width != w || png.height != h)
        return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (png.at(x, y) != (pixels[static_cast<size_t>(y) * w + x] & 0xFFFFFFu))
                return false;
    return true;
}

// An image this process's own overlay code draws, copied out.
struct Drawn {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
};

Drawn drawn(int (*image)(const uint32_t **, int *, int *))
{
    const uint32_t *pixels = nullptr;
    Drawn d;
    if (image(&pixels, &d.w, &d.h) && pixels)
        d.pixels.assign(pixels, pixels + static_cast<size_t>(d.w) * d.h);
    return d;
}

// In a window on an X server of the test's own: a present shot is written
// by the presenter and counted, F7 injected as a host key opens the
// save-state menu, whose panel image the server writes, and F6's toast is
// the on-screen display's image.
TEST_F(DrivenDemo, InAWindowPresentShotsAndTheSaveStateMenu)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(1024, 768);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(program_, {"--no-launcher", "--debug-port", std::to_string(port_)}, dir_.path(),
                                     {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display,
                                      "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();

    const Json staged = ask("{\"cmd\":\"present_shot\",\"id\":1,\"path\":\"present.png\"}");
    ASSERT_EQ(staged["ok"], true) << staged.dump();
    EXPECT_EQ(staged["path"], (dir_.path() / "shots" / "present.png").string());
    Json seq;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        seq = ask("{\"cmd\":\"present_shot_seq\",\"id\":2}");
        if (seq["seq"].get<int>() > staged["seq"].get<int>())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(seq["seq"], staged["seq"].get<int>() + 1);
    EXPECT_EQ(seq["wrote"], 1);
    test_png::Image present;
    EXPECT_TRUE(test_png::decode((dir_.path() / "shots" / "present.png").string(), present));

    EXPECT_EQ(ask("{\"cmd\":\"host_key\",\"id\":3,\"name\":\"F7\"}"), Json::parse("{\"id\":3,\"ok\":true}"));
    Json overlay;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        overlay = ask("{\"cmd\":\"overlay_status\",\"id\":4}");
        if (overlay["save_menu_open"] == true)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(overlay["save_menu_open"], true) << "the menu's own loop serves the debug server";
    const Json panel = ask("{\"cmd\":\"overlay_image\",\"id\":5,\"panel\":\"save_states\",\"path\":\"menu.png\"}");
    ASSERT_EQ(panel["ok"], true) << panel.dump();
    test_png::Image menu;
    ASSERT_TRUE(test_png::decode((dir_.path() / "shots" / "menu.png").string(), menu));
    EXPECT_EQ(menu.width, panel["width"]);
    EXPECT_EQ(menu.height, panel["height"]);
    // The panel as the menu draws it on slot 1 with every slot empty.
    psx_savestate_menu_reset();
    psx_savestate_menu_set_state(1, 0);
    const Drawn menu_panel = drawn(psx_savestate_menu_overlay_image);
    psx_savestate_menu_reset();
    EXPECT_TRUE(holds_image(menu, menu_panel.pixels, menu_panel.w, menu_panel.h)) << "the save-state menu's panel";
    EXPECT_EQ(ask("{\"cmd\":\"overlay_image\",\"id\":6,\"panel\":\"rewind\",\"path\":\"rewind.png\"}")["error"],
              "overlay is not open");

    EXPECT_EQ(ask("{\"cmd\":\"host_key\",\"id\":7,\"name\":\"F7\"}")["ok"], true);
    for (int attempt = 0; attempt < 1000 && overlay["save_menu_open"] == true; ++attempt) {
        overlay = ask("{\"cmd\":\"overlay_status\",\"id\":8}");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(overlay["save_menu_open"], false);

    // F6's toast is the on-screen display's image, as this process draws it.
    Drawn toasts[2];
    for (int on = 0; on < 2; ++on) {
        host_osd_reset();
        host_osd_push(on ? "Scanlines on" : "Scanlines off", 60000);
        toasts[on] = drawn(host_osd_image);
    }
    host_osd_reset();
    EXPECT_EQ(ask("{\"cmd\":\"host_key\",\"id\":9,\"name\":\"F6\"}")["ok"], true);
    bool shown = false;
    for (int attempt = 0; attempt < 1000 && !shown; ++attempt) {
        const Json osd = ask("{\"cmd\":\"host_osd_shot\",\"id\":10,\"path\":\"osd.png\"}");
        test_png::Image png;
        // Each shot is a file of its own (a taken name is never replaced).
        if (osd["ok"] == true && test_png::decode(osd["path"].get<std::string>(), png))
            for (const Drawn &toast : toasts)
                shown = shown || holds_image(png, toast.pixels, toast.w, toast.h);
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(shown) << "the scanline toast's image";
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo's sun is projected by the geometry coprocessor. In a window on
// an X server of the test's own, with the demo configured as a title that is
// not natively wide and widens its whole 2D picture, the presenter's refresh
// hands the GTE the squash of the 16:9 display a tool asks for (the way a
// mod asks; the player's settings keep a PSX title at 4:3) and the
// field-of-view scale of [video] fov_scale, the title's in game.toml or the
// player's in settings.toml: the screenshot shows the sun 3/4 as wide, or
// 1/1.25 as large, where the projection of its corners puts it, and the
// rest of the frame as drawn.
TEST_F(DrivenDemo, InAWindowTheSquashAndTheFovScaleReachTheProjection)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    struct Case {
        int aspect_num, aspect_den;
        const char *game_fov_scale, *player_fov_scale; // game.toml's, settings.toml's
        SunProjection sun;
    } cases[] = {
        {4, 3, "1.0", nullptr, {}},
        {16, 9, "1.0", nullptr, {3, 4, 0x10000}},
        {4, 3, "1.25", nullptr, {1, 1, 52429}},
        {4, 3, nullptr, "1.25", {1, 1, 52429}},
    };
    const std::string title = test_files::read_text(dir_ / "game.toml");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.aspect_num) + ":" + std::to_string(c.aspect_den) + ", fov_scale " +
                     (c.game_fov_scale ? c.game_fov_scale : "-") + " / " +
                     (c.player_fov_scale ? c.player_fov_scale : "-"));
        test_files::write_text(dir_ / "game.toml",
                               title + "[widescreen]\nnative_wide = false\nfull_2d = true\n" +
                                   (c.game_fov_scale ? std::string("[video]\nfov_scale = ") + c.game_fov_scale + "\n"
                                                     : std::string()));
        test_files::write_text(dir_ / "settings.toml",
                               c.player_fov_scale ? std::string("[video]\nfov_scale = ") + c.player_fov_scale + "\n"
                                                  : std::string());
        test_x::XvfbServer xvfb;
        const std::string display = xvfb.start(1024, 768);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        test_process::Background program(program_, {"--no-launcher", "--debug-port", std::to_string(port_)},
                                         dir_.path(),
                                         {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display,
                                          "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
        const Json aspect = ask(std::string("{\"cmd\":\"display_aspect\",\"num\":") + std::to_string(c.aspect_num) +
                                ",\"den\":" + std::to_string(c.aspect_den) + "}");
        ASSERT_EQ(aspect["ok"], true) << aspect.dump();
        cursor();
        wait_frames(4); // the sun drawn again since the game started
        expect_held_frame_shown(c.sun);
        const test_process::Outcome end = program.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
    }
}

// Whether two PNG files hold the same picture.
bool same_picture(const fs::path &a, const fs::path &b)
{
    test_png::Image one, two;
    return test_png::decode(a.string(), one) && test_png::decode(b.string(), two) && one.width == two.width &&
           one.height == two.height && one.rgb == two.rgb;
}

// The demo in a window with the OpenGL renderer, held by a host pause
// where a tool compares what the renderer holds: its surface read back
// against the CPU copy, a frame of the display ring against a screenshot
// of the same frame, the held picture a scanline change leaves alone,
// and the window and the internal scale changed live.
TEST_F(DrivenDemo, InAWindowTheRenderersSurfacesMatchTheCopiesAToolReads)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(1280, 1024);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_EQ(ask("video_info")["backend"], "opengl") << test_files::read_text(dir_ / "out.txt");

    // One present ring event per frame; the renderer's presents are frames
    // among them, each once.
    wait_frames(30);
    const Json presents = ask("{\"cmd\":\"present_ring\",\"n\":20}");
    ASSERT_EQ(presents["events"].size(), 20u);
    std::set<uint64_t> frames;
    for (size_t i = 0; i < 20; ++i) {
        const Json &e = presents["events"][i];
        frames.insert(e[1].get<uint64_t>());
        if (i > 0) {
            EXPECT_EQ(e[1], presents["events"][i - 1][1].get<uint64_t>() + 1) << presents.dump();
        }
        EXPECT_EQ(e[2], "canonical");
        EXPECT_EQ(e[4], DEMO_WIDTH);
        EXPECT_EQ(e[5], DEMO_HEIGHT);
    }
    const Json gl_presents = ask("{\"cmd\":\"gl_present_ring\",\"n\":8}");
    ASSERT_FALSE(gl_presents["events"].empty());
    for (size_t i = 0; i < gl_presents["events"].size(); ++i) {
        const Json &e = gl_presents["events"][i];
        EXPECT_EQ(e[2], "vram");
        EXPECT_EQ(e[4], Json::parse("[0,0,320,240]"));
        if (i > 0) {
            EXPECT_GT(e[1], gl_presents["events"][i - 1][1]) << "one event per presented frame";
        }
        const uint64_t frame = e[1];
        if (frame >= *frames.begin() && frame <= *frames.rbegin()) {
            EXPECT_TRUE(frames.count(frame)) << e.dump();
        }
    }

    hold();

    // The renderer's surface over the scene, read back, is the copy of VRAM
    // the GPU answers for.
    for (int y = 0; y < DEMO_HEIGHT; y += 128)
        for (int x = 0; x < DEMO_WIDTH; x += 128) {
            const std::string rect = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                     ",\"w\":" + std::to_string(std::min(128, DEMO_WIDTH - x)) +
                                     ",\"h\":" + std::to_string(std::min(128, DEMO_HEIGHT - y)) + "}";
            const Json surface = ask("{\"cmd\":\"gl_fbo_peek\"," + rect);
            ASSERT_EQ(surface["ok"], true) << surface.dump();
            EXPECT_EQ(surface["hex"], ask("{\"cmd\":\"vram_peek\"," + rect)["hex"]) << rect;
        }
    // A screenshot brings the CPU copy up to date: then nothing differs.
    const Json shot = ask("{\"cmd\":\"screenshot_file\",\"path\":\"shot.png\"}");
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    EXPECT_EQ(ask("{\"cmd\":\"gl_vram_diff\",\"id\":2}"),
              Json::parse(R"j({"id":2,"ok":true,"mismatches":0,"bbox":[1024,512,-1,-1],"gpu_dirty":0,"samples_xy_fbo_cpu":[]})j"));

    // The display ring's newest frame is the frame the pause holds.
    const uint32_t newest = ask("display_ring_stats")["newest_frame"];
    const Json ring = ask("{\"cmd\":\"display_ring_get\",\"frame\":" + std::to_string(newest) +
                          ",\"path\":\"ring.png\"}");
    ASSERT_EQ(ring["ok"], true) << ring.dump();
    EXPECT_TRUE(same_picture(dir_ / "shots" / "ring.png", dir_ / "shots" / "shot.png"));

    // While paused the held frame is presented again as it was shown: a
    // scanline change waits for the next real present.
    const auto present_shot = [this](const std::string &name) {
        const Json staged = ask("{\"cmd\":\"present_shot\",\"path\":\"" + name + "\"}");
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (ask("present_shot_seq")["seq"].get<int>() > staged["seq"].get<int>())
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no present shot " << name;
    };
    EXPECT_EQ(ask("{\"cmd\":\"scanline\",\"on\":0}")["scanlines"], 0);
    present_shot("plain.png");
    EXPECT_EQ(ask("{\"cmd\":\"scanline\",\"on\":1,\"pct\":100}")["scanlines"], 1);
    present_shot("lines.png");
    EXPECT_EQ(ask("{\"cmd\":\"scanline\",\"on\":0}")["scanlines"], 0);
    EXPECT_TRUE(same_picture(dir_ / "shots" / "plain.png", dir_ / "shots" / "lines.png"))
        << "the held frame, not the frame drawn again with scanlines";

    // The window and the internal resolution, changed live.
    EXPECT_EQ(ask("{\"cmd\":\"window_size\",\"id\":3,\"w\":800,\"h\":600}"),
              Json::parse(R"j({"id":3,"ok":true,"w":800,"h":600})j"));
    Json info;
    for (int attempt = 0; attempt < 500; ++attempt) {
        info = ask("video_info");
        if (info["window_w"] == 800 && info["window_h"] == 600)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(info["window_w"], 800);
    EXPECT_EQ(info["window_h"], 600);
    EXPECT_EQ(info["effective_scale"], 1);
    const Json set = ask("{\"cmd\":\"video_set\",\"internal_resolution\":480}");
    EXPECT_EQ(set["applied_internal_resolution"], 480) << set.dump();
    const Json scaled = ask("video_info");
    EXPECT_EQ(scaled["effective_scale"], 2) << scaled.dump();
    EXPECT_EQ(scaled["fbo_w"], 2048);
    ask("{\"cmd\":\"screenshot_file\",\"path\":\"scaled.png\"}");
    EXPECT_EQ(ask("gl_vram_diff")["mismatches"], 0) << "the new surfaces hold what VRAM holds";

    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo in a window with the OpenGL renderer on its render thread, as
// the player's settings.toml asks: the presenter starts it, its ring
// counters grow while the demo runs, and what the tool reads under a host
// pause (the surface against the CPU copy, screenshots against the demo's
// frame, after a save and a load and six hundred frames on) is what the
// renderer draws on the emulation thread.
TEST_F(DrivenDemo, InAWindowTheRenderThreadDrawsTheDemosFrames)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nrender_thread = true\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_TRUE(program.wait_for("velmorant: render thread on (OpenGL, 2 frame(s) in flight)"))
        << test_files::read_text(dir_ / "out.txt");
    const Json before = ask("{\"cmd\":\"render_thread\"}");
    EXPECT_EQ(before["active"], 1) << before.dump();
    wait_frames(30);
    const Json after = ask("{\"cmd\":\"render_thread\"}");
    EXPECT_EQ(after["active"], 1) << after.dump();
    EXPECT_GT(after["records"].get<uint64_t>(), before["records"].get<uint64_t>()) << after.dump();
    EXPECT_GT(after["frames_consumed"].get<uint64_t>(), before["frames_consumed"].get<uint64_t>());
    EXPECT_GT(after["presents"].get<uint64_t>(), before["presents"].get<uint64_t>()) << after.dump();

    press(kRight, 3);
    const uint32_t square = expect_held_frame_shown({});
    EXPECT_EQ(square >> 16, static_cast<uint32_t>(DEMO_CURSOR_X + 3 * DEMO_CURSOR_STEP));
    // A save and a load (F5, Shift+F5) bring the square and its picture back.
    ASSERT_TRUE(savestate("save", 0));
    press(kRight, 5);
    ASSERT_TRUE(savestate("load", 0));
    wait_frames(2);
    EXPECT_EQ(expect_held_frame_shown({}), square);
    // Six hundred frames on, the screenshot is still the demo's frame.
    wait_frames(600);
    EXPECT_EQ(expect_held_frame_shown({}), square);
    hold();
    for (int y = 0; y < DEMO_HEIGHT; y += 128)
        for (int x = 0; x < DEMO_WIDTH; x += 128) {
            const std::string rect = "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                                     ",\"w\":" + std::to_string(std::min(128, DEMO_WIDTH - x)) +
                                     ",\"h\":" + std::to_string(std::min(128, DEMO_HEIGHT - y)) + "}";
            const Json surface = ask("{\"cmd\":\"gl_fbo_peek\"," + rect);
            ASSERT_EQ(surface["ok"], true) << surface.dump();
            EXPECT_EQ(surface["hex"], ask("{\"cmd\":\"vram_peek\"," + rect)["hex"]) << rect;
        }
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
    wait_frames(10);
    EXPECT_EQ(ask("{\"cmd\":\"render_thread\"}")["active"], 1);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo in a window with the render thread and "Smooth motion" on, as
// the player's settings.toml asks: the presenter switches frame generation
// on, the render thread records the demo's frames and counts their flips,
// and the frames shown are still the demo's.
TEST_F(DrivenDemo, InAWindowSmoothMotionRecordsTheFramesAndShowsTheDemos)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nrender_thread = true\nframe_generation = true\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_TRUE(program.wait_for("velmorant: Smooth motion (frame generation) on (render thread, from surplus only)"))
        << test_files::read_text(dir_ / "out.txt");
    wait_frames(30);
    const Json fg = ask("{\"cmd\":\"frame_gen\"}");
    EXPECT_EQ(fg["enabled"], 1) << fg.dump();
    EXPECT_EQ(fg["active"], 1) << fg.dump();
    EXPECT_GT(fg["flips"].get<uint64_t>(), 0u) << fg.dump();
    press(kRight, 3);
    const uint32_t square = expect_held_frame_shown({});
    EXPECT_EQ(square >> 16, static_cast<uint32_t>(DEMO_CURSOR_X + 3 * DEMO_CURSOR_STEP));
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo in a window with the render thread and the present thread, as
// the player's settings.toml asks: the swaps go to the present thread, the
// presents recorded and those swapped grow together, and the screenshot is
// the demo's frame.
TEST_F(DrivenDemo, InAWindowThePresentThreadSwapsTheFramesTheRenderThreadDraws)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nrender_thread = true\npresent_thread = true\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_TRUE(program.wait_for("velmorant: present thread on (3 slots)")) << test_files::read_text(dir_ / "out.txt");
    const Json before = ask("{\"cmd\":\"render_thread\"}");
    EXPECT_EQ(before["present_thread"]["active"], 1) << before.dump();
    wait_frames(30);
    const Json after = ask("{\"cmd\":\"render_thread\"}");
    EXPECT_GT(after["presents"].get<uint64_t>(), before["presents"].get<uint64_t>()) << after.dump();
    const Json &pt = after["present_thread"];
    EXPECT_EQ(pt["slots"], 3);
    EXPECT_GT(pt["presents"].get<uint64_t>(), before["present_thread"]["presents"].get<uint64_t>()) << after.dump();
    EXPECT_LE(pt["presents"].get<uint64_t>(), pt["submits"].get<uint64_t>());
    // No frame-cost aggregate is collected, so the frame report has no
    // samples to carry the textured share in.
    EXPECT_EQ(ask("{\"cmd\":\"frame_perf\"}")["ok"], false);
    press(kRight, 3);
    const uint32_t square = expect_held_frame_shown({});
    EXPECT_EQ(square >> 16, static_cast<uint32_t>(DEMO_CURSOR_X + 3 * DEMO_CURSOR_STEP));
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// In a window with the OpenGL renderer at a heavy internal scale and
// dynamic resolution on: the controller runs and traces its windows, a
// forced scale of 2 holds level 2 (the floor at native) with a
// high-resolution screenshot twice the display, and stepping the scale
// changes no VRAM word. Whether llvmpipe keeps up at the ceiling depends on
// how busy the machine's cores are, so the controller's own steps are
// checked by its tables, not here.
TEST_F(DrivenDemo, InAWindowDynamicResolutionRunsAndHoldsAForcedScale)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const fs::path trace = dir_ / "dynres_trace.csv";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
         "PSX_DYNRES=1", "PSX_INTERNAL_RESOLUTION=8x", "PSX_DYNRES_MIN=native", "PSX_DYNRES_TRACE=" + trace.string()});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    wait_frames(60);
    const Json status = ask("{\"cmd\":\"dynres\"}");
    EXPECT_EQ(status["enabled"], 1) << status.dump();
    EXPECT_EQ(status["ceiling"], 8) << status.dump();
    EXPECT_FALSE(status["last_reason"].get<std::string>().empty()) << status.dump();
    const Json video = ask("video_info");
    EXPECT_EQ(video["dynamic"], 1) << video.dump();
    EXPECT_EQ(video["floor"], 1) << video.dump();

    const Json forced = ask("{\"cmd\":\"dynres_force\",\"scale\":2}");
    EXPECT_EQ(forced["level"], 2) << forced.dump();
    wait_frames(4);
    const Json shot = ask("{\"cmd\":\"screenshot_hires\"}");
    EXPECT_EQ(shot["width"], 2 * DEMO_WIDTH) << shot.dump();
    EXPECT_EQ(shot["height"], 2 * DEMO_HEIGHT) << shot.dump();
    const Json check = ask("{\"cmd\":\"dynres_check\",\"seq\":\"1,3,2\"}");
    EXPECT_EQ(check["mismatches"], 0) << check.dump();
    EXPECT_EQ(ask("{\"cmd\":\"dynres_force\",\"scale\":0}")["forced"], 0);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
    const std::string rows = test_files::read_text(trace);
    EXPECT_GE(std::count(rows.begin(), rows.end(), '\n'), 2) << "a header and rows:\n" << rows;
}

// In a window, on the software renderer, with the demo's widescreen table
// (its frames, which the GTE projects into, are gameplay; no HUD corners,
// as all it draws is scene): at 4:3 the
// screenshot is the demo's frame; at 16:9 native-wide it is 53 columns
// wider on each side, the demo's frame in the middle and the revealed
// columns in the colour of the demo's full-screen fill, which clears the
// wide picture's rows too; at 16:9 squash it is the 4:3 frame with the
// GTE-projected sun narrowed towards the centre.
TEST_F(DrivenDemo, InAWindowNativeWideShowsTheFrameBetweenRevealedColumns)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "game.toml", test_files::read_text(dir_ / "game.toml") +
                                                   "[widescreen]\ngte_game_mode = true\nhud_sprt_squash = true\n"
                                                   "clear_reveal = true\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(1280, 1024);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "software", "--debug-port", std::to_string(port_)}, dir_.path(),
        {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1", "DISPLAY=" + display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_EQ(ask("video_info")["backend"], "software");
    struct Case {
        int num, den, native_wide;
        int margin; // revealed columns on each side
        SunProjection sun;
    };
    const Case cases[] = {{4, 3, 0, 0, {}}, {16, 9, 1, 53, {}}, {16, 9, 0, 0, {3, 4, 0x10000}}, {4, 3, 0, 0, {}}};
    for (const Case &c : cases) {
        const std::string aspect = std::to_string(c.num) + ":" + std::to_string(c.den);
        ASSERT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(c.native_wide) + "}")["ok"], true);
        const Json set = ask("{\"cmd\":\"display_aspect\",\"num\":" + std::to_string(c.num) +
                             ",\"den\":" + std::to_string(c.den) + "}");
        ASSERT_EQ(set["ok"], true) << set.dump();
        wait_frames(10); // the wide picture is drawn by the frames after the switch
        EXPECT_EQ(ask("{\"cmd\":\"ws_nw\"}")["nw_extra"], 2 * c.margin) << aspect;
        ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        uint32_t frames = 0, square = 0;
        const std::string name = "ws_" + std::to_string(c.num) + "_" + std::to_string(c.den) + "_" +
                                 std::to_string(c.native_wide) + ".png";
        const Json shot = held_shot("screenshot", name.c_str(), &frames, &square);
        ASSERT_EQ(shot["ok"], true) << shot.dump();
        test_png::Image png;
        ASSERT_TRUE(test_png::decode(shot["path"].get<std::string>(), png)); // the 4:3 case's second shot: a fresh name
        ASSERT_EQ(png.width, DEMO_WIDTH + 2 * c.margin) << aspect;
        ASSERT_EQ(png.height, DEMO_HEIGHT);
        std::string first;
        const int differing = frame_differences(png, demo_frame(frames, square, c.sun), c.margin, &first);
        EXPECT_LE(differing * 1000, DEMO_WIDTH * DEMO_HEIGHT) << aspect << ": " << differing << " differ, first " << first;
        int revealed = 0;
        for (int y = 0; y < DEMO_HEIGHT; ++y)
            for (int x = 0; x < c.margin; ++x)
                for (int column : {x, DEMO_WIDTH + c.margin + x})
                    revealed += test_png::close_colours(png.at(column, y), rgb_of(DEMO_SKY));
        EXPECT_EQ(revealed, 2 * c.margin * DEMO_HEIGHT) << aspect;
        ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
    }
    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// Pixels of a row of a picture that are the colour (0xRRGGBB), within the
// colour depth's step.
int row_pixels(const test_png::Image &png, int y, uint32_t colour)
{
    int n = 0;
    for (int x = 0; x < png.width; ++x)
        n += test_png::close_colours(png.at(x, y), colour);
    return n;
}

int row_pixels(const DemoFrame &f, int y, uint32_t colour)
{
    return static_cast<int>(std::count(f.rgb.begin() + y * DEMO_WIDTH, f.rgb.begin() + (y + 1) * DEMO_WIDTH, colour));
}

// The 4:3 screenshot against the demo's frame: nearly all pixels, and the
// rows through the sun, the wall and the square hold each exactly as many
// of its pixels as the reference.
void expect_demo_frame(const test_png::Image &png, const DemoFrame &want, uint32_t square)
{
    std::string first;
    const int differing = frame_differences(png, want, 0, &first);
    EXPECT_LE(differing * 1000, DEMO_WIDTH * DEMO_HEIGHT) << differing << " differ, first " << first;
    const struct {
        int y;
        unsigned colour;
    } rows[] = {
        {DEMO_SUN_Y + DEMO_SUN_SIZE / 2, DEMO_SUN},
        {DEMO_WALL_Y + DEMO_WALL_H / 2, DEMO_WALL},
        {static_cast<int>(square & 0xFFFF) + DEMO_CURSOR_SIZE / 2, DEMO_CURSOR},
    };
    for (const auto &r : rows)
        EXPECT_EQ(row_pixels(png, r.y, rgb_of(r.colour)), row_pixels(want, r.y, rgb_of(r.colour))) << "row " << r.y;
}

// The demo with the widescreen table it ships with, in a window on a
// renderer (at its native internal resolution, in a small window) at 16:9.
// Its frames are game frames. At squash the screenshot is the 4:3 frame
// with the GTE-projected sun 3/4 as wide about the centre, while the
// rectangles it draws in screen coordinates (the field, the wall, the
// square) and its polygons keep their shape and place. At native-wide, on
// either renderer, the screenshot is 53 columns wider on each side, the
// projected scene spread into them and the sun at its full width.
struct DemoAt16By9 {
    const char *renderer;
    int native_wide;
    SunProjection sun;
    int sun_width;
    int margin; // revealed columns on each side
};

std::string demo_case_name(const DemoAt16By9 &c)
{
    return std::string(c.renderer) + (c.native_wide ? "NativeWide" : "Squash");
}

void PrintTo(const DemoAt16By9 &c, std::ostream *os)
{
    *os << demo_case_name(c);
}

class DemoOnRenderer : public DrivenDemo, public ::testing::WithParamInterface<DemoAt16By9> {};

TEST_P(DemoOnRenderer, InAWindowAt16By9)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    const DemoAt16By9 &c = GetParam();
    const std::string shipped = test_files::read_text(VELMORANT_DEMO_GAME_TOML);
    const size_t table = shipped.find("\n[widescreen]\n");
    ASSERT_NE(table, std::string::npos) << shipped;
    test_files::write_text(dir_ / "game.toml", test_files::read_text(dir_ / "game.toml") + shipped.substr(table + 1));
    test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.push_back("PSX_INTERNAL_RESOLUTION=native");
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", c.renderer, "--debug-port", std::to_string(port_)}, dir_.path(),
        environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_EQ(ask("video_info")["backend"], c.renderer);
    ASSERT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(c.native_wide) + "}")["ok"], true);
    const Json set = ask("{\"cmd\":\"display_aspect\",\"num\":16,\"den\":9}");
    ASSERT_EQ(set["ok"], true) << set.dump();
    wait_frames(10); // the sun drawn again since the aspect reached the projection
    EXPECT_EQ(ask("{\"cmd\":\"ws_nw\"}")["nw_extra"], 2 * c.margin);
    ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
    uint32_t frames = 0, square = 0;
    const Json shot = held_shot("screenshot", "16_9.png", &frames, &square);
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    test_png::Image png;
    ASSERT_TRUE(test_png::decode(shot["path"].get<std::string>(), png)) << "the held shot, of the shots taken";
    ASSERT_EQ(png.width, DEMO_WIDTH + 2 * c.margin);
    ASSERT_EQ(png.height, DEMO_HEIGHT);
    const DemoFrame want = demo_frame(frames, square, c.sun);
    if (c.native_wide) {
        // The projected scene spreads into the revealed columns, which are
        // drawn as the sky beside the frame, and the sun keeps its size.
        const int sky_y = DEMO_SUN_Y / 2;
        const uint32_t sky = png.at(png.width / 2, sky_y);
        int left = 0, right = 0;
        for (int x = 0; x < c.margin; ++x) {
            left += test_png::close_colours(png.at(x, sky_y), sky);
            right += test_png::close_colours(png.at(png.width - 1 - x, sky_y), sky);
        }
        EXPECT_GE(left, c.margin - DEMO_CURSOR_SIZE) << "the square may cross the row";
        EXPECT_GE(right, c.margin - DEMO_CURSOR_SIZE);
        EXPECT_EQ(row_pixels(png, DEMO_SUN_Y + DEMO_SUN_SIZE / 2, rgb_of(DEMO_SUN)), c.sun_width);
    } else {
        expect_demo_frame(png, want, square);
    }
    EXPECT_EQ(row_pixels(want, DEMO_SUN_Y + DEMO_SUN_SIZE / 2, rgb_of(DEMO_SUN)), c.sun_width);
    ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoOnRenderer,
                         ::testing::Values(DemoAt16By9{"software", 0, {3, 4, 0x10000}, DEMO_SUN_SIZE * 3 / 4, 0},
                                           DemoAt16By9{"opengl", 0, {3, 4, 0x10000}, DEMO_SUN_SIZE * 3 / 4, 0},
                                           DemoAt16By9{"software", 1, {}, DEMO_SUN_SIZE, 53},
                                           DemoAt16By9{"opengl", 1, {}, DEMO_SUN_SIZE, 53}),
                         [](const ::testing::TestParamInfo<DemoAt16By9> &info) { return demo_case_name(info.param); });

// Whether a screenshot holds a picture: at least half its pixels are not
// black.
bool mostly_drawn(const test_png::Image &png)
{
    int lit = 0;
    for (int y = 0; y < png.height; ++y)
        for (int x = 0; x < png.width; ++x)
            lit += (png.at(x, y) & 0xFFFFFFu) != 0;
    return 2 * lit >= png.width * png.height;
}

// The OpenGL renderer in a window under Xvfb, native-wide at 16:9, its
// internal resolution changed live to 960 lines and back to 480: each
// change is taken without a restart and the frames shot before and after
// are pictures, 4 and 2 times the wide frame; with dynamic resolution on,
// the debug server's step check finds VRAM unchanged across the steps.
TEST_F(DrivenDemo, OnOpenGlTheInternalScaleStepsLiveAtNativeWide)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    const std::string shipped = test_files::read_text(VELMORANT_DEMO_GAME_TOML);
    const size_t table = shipped.find("\n[widescreen]\n");
    ASSERT_NE(table, std::string::npos) << shipped;
    test_files::write_text(dir_ / "game.toml", test_files::read_text(dir_ / "game.toml") + shipped.substr(table + 1));
    test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\ninternal_resolution = \"native\"\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.push_back("PSX_DYNRES=1");
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    ASSERT_EQ(ask("video_info")["backend"], "opengl");
    ASSERT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":1}")["ok"], true);
    ASSERT_EQ(ask("{\"cmd\":\"display_aspect\",\"num\":16,\"den\":9}")["ok"], true);
    wait_frames(10);
    int shot_number = 0;
    for (int lines : {960, 480}) {
        SCOPED_TRACE(lines);
        const Json set = ask("{\"cmd\":\"video_set\",\"id\":2,\"internal_resolution\":" + std::to_string(lines) +
                             "}");
        EXPECT_EQ(set["ok"], true) << set.dump();
        EXPECT_EQ(set["live_capable"], 1) << set.dump();
        EXPECT_EQ(set["restart"], 0) << set.dump();
        wait_frames(4);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
            uint32_t frames = 0, square = 0;
            const std::string name = "live_" + std::to_string(shot_number++) + ".png";
            const Json shot = held_shot("screenshot_wide_hires", name.c_str(), &frames, &square);
            ASSERT_EQ(shot["ok"], true) << shot.dump();
            test_png::Image png;
            ASSERT_TRUE(test_png::decode(shot["path"].get<std::string>(), png));
            EXPECT_EQ(png.width, (DEMO_WIDTH + 2 * 53) * lines / 240);
            EXPECT_TRUE(mostly_drawn(png)) << name;
            ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
            wait_frames(1);
        }
    }
    const Json check = ask("{\"cmd\":\"dynres_check\",\"id\":4,\"seq\":\"2,4,1,4\"}");
    EXPECT_EQ(check["ok"], true) << check.dump();
    EXPECT_EQ(check["mismatches"], 0) << check.dump();
    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The OpenGL renderer asked for 4x where PSX_GL_MAX_DIM stops the full
// VRAM surface at 2x: VRAM stays at 1x and the displayed columns are drawn
// at 4x in a window tile, which the hi-res shot reads; live scale changes
// are refused in that mode.
TEST_F(DrivenDemo, OnOpenGlAGpuLimitBelowTheScaleDrawsTheDisplayInAWindowTile)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.push_back("PSX_INTERNAL_RESOLUTION=960");
    environment.push_back("PSX_GL_MAX_DIM=2048");
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
        environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    cursor();
    wait_frames(10);
    const Json info = ask("video_info");
    ASSERT_EQ(info["backend"], "opengl");
    EXPECT_EQ(info["windowed"], 1) << info.dump();
    EXPECT_EQ(info["effective_scale"], 4) << info.dump();
    EXPECT_EQ(info["hr_scale"], 1) << info.dump();
    EXPECT_GE(info["hires_window_tiles"].get<int>(), 1) << info.dump();
    EXPECT_EQ(info["hires_window_x"], 0) << info.dump();
    EXPECT_EQ(info["hires_window_w"], DEMO_WIDTH) << info.dump();
    EXPECT_EQ(info["hires_fbo_w"], DEMO_WIDTH * 4) << info.dump();
    EXPECT_EQ(info["hires_fbo_h"], 2048) << info.dump();

    ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
    uint32_t frames = 0, square = 0;
    const Json shot = held_shot("screenshot_hires", "window.png", &frames, &square);
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    test_png::Image png;
    ASSERT_TRUE(test_png::decode(shot["path"].get<std::string>(), png));
    EXPECT_EQ(png.width, DEMO_WIDTH * 4);
    EXPECT_EQ(png.height, DEMO_HEIGHT * 4);
    EXPECT_TRUE(mostly_drawn(png));
    ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);

    const Json set = ask("{\"cmd\":\"video_set\",\"id\":2,\"internal_resolution\":480}");
    EXPECT_EQ(set["live_capable"], 0) << set.dump();
    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
    EXPECT_NE(end.out.find("keeping VRAM at 1x and the displayed area at 4x (high-resolution window)"),
              std::string::npos)
        << end.out;
    EXPECT_NE(end.out.find("velmorant: GL high-resolution window x=[0,320) at 4x: 1280x2048"), std::string::npos)
        << end.out;
}

// Headless, with the software renderer: the GL commands say the pipeline
// is inactive, the display ring holds the frames shown, and the renderer
// state commands answer as a build without those subsystems.
TEST_F(DrivenDemo, HeadlessTheGlCommandsFindNoPipeline)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    cursor();
    EXPECT_EQ(ask("{\"cmd\":\"gl_fbo_peek\",\"id\":1}"),
              Json::parse(R"j({"id":1,"ok":false,"error":"GL pipeline inactive or rect out of range"})j"));
    EXPECT_EQ(ask("{\"cmd\":\"gl_vram_diff\",\"id\":2}"),
              Json::parse(R"j({"id":2,"ok":false,"error":"GL pipeline inactive"})j"));
    EXPECT_EQ(ask("{\"cmd\":\"dynres_check\",\"id\":3,\"seq\":\"2\"}")["error"],
              "runtime scale steps are not available");
    EXPECT_EQ(ask("{\"cmd\":\"render_thread\"}")["active"], 0);
    EXPECT_EQ(ask("{\"cmd\":\"video_info\"}")["backend"], "software");

    // Every other presentation, renderer and video command answers through
    // the socket, each asked in a form that reads or leaves what the demo
    // starts with.
    const struct {
        const char *request; // after {"cmd":
        const char *answer;  // a key of the reply, or the error it names
        bool refused;
    } commands[] = {
        {"\"capture_mark\"", "display_ring", false},
        {"\"present_image_ring_stats\"", "capacity", false},
        {"\"present_image_ring_get\",\"frame\":0,\"path\":\"p.png\"", "image not in presented-image ring", true},
        {"\"frame_gen\"", "enabled", false},
        {"\"perf\"", "fps", false},
        {"\"hd_uploads\"", "uploads", false},
        {"\"fmv_hd\"", "movies", false},
        {"\"window_size\",\"w\":800,\"h\":600", "need a window and 64<=w,h<=16384", true},
        {"\"scanline\"", "strength_pct", false},
        {"\"gl_coh_ring\"", "events", false},
        {"\"gl_present_ring\"", "now_ms", false},
        {"\"present_ring\"", "events", false},
        {"\"frame_perf\"", "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)", true},
        {"\"batch_sites\"", "flat", false},
        {"\"post_aa\"", "passes", false},
        {"\"post_shader\"", "loaded", false},
        {"\"fmv_chroma\"", "frames", false},
        {"\"texture_lod\"", "aniso", false},
        {"\"accurate_blending\"", "on", false},
        {"\"texture_filter\"", "mode", false},
        {"\"bloom\"", "threshold", false},
        {"\"dithering\"", "mode", false},
        {"\"gl_ws_ablate\"", "mode", false},
        {"\"gl_interp\"", "source", false},
        {"\"gl_wide_fast\"", "on", false},
        {"\"gl_texwin_batch\"", "on", false},
        {"\"render_pass_stats\"", "admission", false},
        {"\"render_pass_dump\",\"count\":0,\"path\":\"passes\"", "count", false},
        {"\"render_pass_refuse\",\"on\":0", "status", false},
        {"\"stereo_stats\"", "captures", false},
        {"\"stereo_dump\",\"count\":101,\"path\":\"pairs\"", "count must be 1..100", true},
        {"\"openxr_stats\"", "stage", false},
        {"\"openxr_views\"", "eyes", false},
        {"\"openxr_control\",\"enable\":1", "OpenXR enable refused (not compiled or rendering)", true},
        {"\"openxr_input\"", "p1_source", false},
        {"\"openxr_hands\"", "age_ms", false},
        {"\"frame_trace\"", "trace", false},
        {"\"video_set\",\"supersample\":999", "invalid supersample (1000..4000 thousandths)", true},
        {"\"display_timing\"", "guest_hz", false},
        {"\"hd_textures\"", "diagnostic", false},
        {"\"dynres\"", "level", false},
        {"\"dynres_force\",\"scale\":0", "dynamic resolution is not on", true},
    };
    int id = 10;
    for (const auto &c : commands) {
        const Json r = ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":" + c.request + "}");
        EXPECT_EQ(r["id"], id) << c.request;
        EXPECT_EQ(r["ok"], !c.refused) << c.request << " " << r.dump();
        if (c.refused) {
            EXPECT_EQ(r["error"], c.answer) << c.request;
        } else {
            EXPECT_TRUE(r.contains(c.answer)) << c.request << " " << r.dump();
        }
    }
    EXPECT_EQ(round_trip(port_, "{\"cmd\":\"synth_recurse\"}\n"), "") << "an empty command writes nothing";
    // The GPU timeline holds the demo's VBlanks, one per frame of its window.
    const Json timeline = ask("gpu_timeline");
    std::set<uint32_t> vblank_frames;
    for (const Json &e : timeline["events"])
        if (e[3] == "vblank")
            vblank_frames.insert(e[2].get<uint32_t>());
    EXPECT_GE(vblank_frames.size(), 7u) << timeline.dump();

    wait_frames(70);
    hold();
    const Json stats = ask("display_ring_stats");
    EXPECT_EQ(stats["valid"], 64);
    const uint32_t newest = stats["newest_frame"];
    const std::string frame = std::to_string(newest);
    EXPECT_EQ(ask("{\"cmd\":\"display_ring_get\",\"frame\":" + frame + ",\"path\":\"ring.png\"}")["ok"], true);
    ask("{\"cmd\":\"screenshot_file\",\"path\":\"shot.png\"}");
    EXPECT_TRUE(same_picture(dir_ / "shots" / "ring.png", dir_ / "shots" / "shot.png"));
    const Json raw = ask("{\"cmd\":\"display_ring_aux\",\"frame\":" + frame + ",\"path\":\"vram.raw\"}");
    EXPECT_EQ(raw["vram_words"], 524288);
    EXPECT_EQ(fs::file_size(dir_ / "dumps" / "vram.raw"), 1048576u);
    EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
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

// The execution-core commands on the running demo: its result words through
// the bus, a pixel of its scene, its VBlank event and interrupt mask, the
// text it printed, the built-in BIOS and the dispatch counters; the freeze
// snapshot's counters grow while it runs.
TEST_F(DebugEndToEnd, CoreCommandsReadTheRunningDemo)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    const std::string words = result_words();
    ASSERT_EQ(hex_word(words, DEMO_R_IO_MARKER), DEMO_IO_MARKER);

    const Json mem = ask("{\"cmd\":\"mem_words\",\"addr\":\"801F0000\",\"count\":14}");
    ASSERT_EQ(mem["words"].size(), 14u);
    for (size_t k = 0; k < 14; ++k) {
        char want[16];
        std::snprintf(want, sizeof want, "0x%08X", hex_word(words, k));
        // The frame count and the square move on; the pad word is written
        // at the demo's first poll, which may come between the two reads.
        if (k != DEMO_R_FRAMES && k != DEMO_R_CURSOR && k != DEMO_R_PAD) {
            EXPECT_EQ(mem["words"][k], want) << k;
        }
    }

    const unsigned sky = DEMO_SKY;
    const unsigned sky15 = (sky & 0xF8) >> 3 | (sky >> 8 & 0xF8) << 2 | (sky >> 16 & 0xF8) << 7;
    const Json peek = ask("{\"cmd\":\"vram_peek\",\"x\":30,\"y\":30,\"w\":1}");
    EXPECT_EQ(std::stoul(peek["hex"].get<std::string>(), nullptr, 16) & 0x7FFF, sky15);

    const Json irq = ask("irq_state");
    EXPECT_EQ(std::stoul(irq["i_mask"].get<std::string>(), nullptr, 16) & 1u, 1u);

    const std::string tty_hex = ask("guest_tty_dump")["hex"];
    std::string tty;
    for (size_t i = 0; i + 1 < tty_hex.size(); i += 2)
        tty += static_cast<char>(std::stoul(tty_hex.substr(i, 2), nullptr, 16));
    EXPECT_NE(tty.find("demo: drew 10 commands"), std::string::npos) << tty;

    EXPECT_EQ(ask("bios_info")["match"], 1);
    EXPECT_GT(ask("dispatch_stats")["static_hits"].get<uint64_t>(), 0u);

    const Json evcb = ask("evcb_snapshot");
    bool vblank_event = false;
    for (const Json &e : evcb["snapshot"]["entries"])
        vblank_event = vblank_event || e["class"] == "0xF2000003";
    EXPECT_TRUE(vblank_event) << evcb.dump();

    const Json first = ask("freeze_check");
    Json later = first;
    for (int attempt = 0; attempt < 1000 && later["frame_count"] <= first["frame_count"]; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = ask("freeze_check");
    }
    EXPECT_GT(later["frame_count"], first["frame_count"]);
    EXPECT_GT(later["psx_cycle_count"], first["psx_cycle_count"]);

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The graphics commands on the running demo: the command bytes it sends
// (its fill, polygons, line and rectangles), counted anew each frame as it
// draws its whole picture again, its 320 x 240 display at VRAM (0, 0)
// switched on, and the GTE's 64 registers. Every other command of the GPU,
// GTE, PGXP and widescreen groups answers through the socket, each asked in
// a form that reads or sets what the demo starts with.
TEST_F(DebugEndToEnd, GraphicsCommandsReadTheRunningDemo)
{
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "out.txt");
    ASSERT_EQ(hex_word(result_words(), DEMO_R_IO_MARKER), DEMO_IO_MARKER);

    const Json first = ask("{\"cmd\":\"gpu_opcodes\",\"id\":1}")["opcodes"];
    for (const char *op : {"0x02", "0x20", "0x28", "0x30", "0x40", "0x60", "0xE1", "0xE3", "0xE4", "0xE5"})
        EXPECT_TRUE(first.contains(op)) << op << " in " << first.dump();
    Json later = first;
    for (int attempt = 0; attempt < 1000 && later["0x60"] == first["0x60"]; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        later = ask("{\"cmd\":\"gpu_opcodes\",\"id\":1}")["opcodes"];
    }
    EXPECT_GT(later["0x60"].get<uint32_t>(), first["0x60"].get<uint32_t>());
    EXPECT_GT(later["0x02"].get<uint32_t>(), first["0x02"].get<uint32_t>()) << "the sky is filled each frame";

    const Json state = ask("{\"cmd\":\"gpu_state\",\"id\":2}");
    EXPECT_EQ(state["width"], DEMO_WIDTH);
    EXPECT_EQ(state["height"], DEMO_HEIGHT);
    EXPECT_EQ(state["display_x"], 0);
    EXPECT_EQ(state["display_y"], 0);
    EXPECT_EQ(state["depth"], 15);
    EXPECT_EQ(state["disabled"], 0);
    EXPECT_EQ(state["draw_area"], Json::parse("[0,0," + std::to_string(DEMO_WIDTH - 1) + "," +
                                              std::to_string(DEMO_HEIGHT - 1) + "]"));
    EXPECT_GT(state["gp0_writes"].get<uint64_t>(), 0u);

    const Json gte = ask("{\"cmd\":\"gte_state\",\"id\":3}");
    EXPECT_EQ(gte["gte_ctrl"].size(), 32u);
    EXPECT_EQ(gte["gte_data"].size(), 32u);

    const struct {
        const char *request; // after {"cmd":
        const char *answer;  // a key of the reply, or the error it names
        bool refused;
    } commands[] = {
        {"\"geom_correction\"", "pgxp", false},
        {"\"pgxp\"", "depth_clear_reasons", false},
        {"\"pgxp_shadow\",\"space\":\"gpr\",\"index\":30", "slots", false},
        {"\"pgxp_tri_ring\",\"frame\":1", "tris", false},
        {"\"pgxp_store_ring\"", "pgxp store ring not allocated (engine never armed)", true},
        {"\"pgxp_miss_ring\"", "entries", false},
        {"\"ws_aspect_cone_site\"", "missing address", true},
        {"\"ws_margin\",\"value\":-2", "missing value (>=0 to force, -1 to clear)", true},
        {"\"ws_hud_mode\"", "missing tag_rects (0|1)", true},
        {"\"ws_tag_stats\"", "world_roles", false},
        {"\"ws_aspect\",\"den\":3", "need num>0 den>0 (4 3 = squash off)", true},
        {"\"ws_nw\"", "native_wide", false},
        {"\"ws_backdrop_ring\"", "ents", false},
        {"\"ws_ui_groups\"", "items", false},
        {"\"ws_backdrop_margin\"", "mode", false},
        {"\"ws_backdrop_stretch\"", "dbg", false},
        {"\"ws_dbg_stretch\"", "matched_tagged", false},
        {"\"ws_far_threshold\"", "sz_far", false},
        {"\"ws_dome\",\"on\":0,\"num\":0,\"den\":0", "den", false},
        {"\"ws_dome_probe\"", "funcs", false},
        {"\"ws_census\",\"action\":\"off\"", "seq", false},
        {"\"ws_census\"", "missing start/end (or action on|off)", true},
        {"\"zup6_freshfix\"", "validate_bad", false},
        {"\"nclip_stats\"", "sites", false},
        {"\"gpu_ring_stats\"", "max_words", false},
        {"\"gpu_frame_dump\",\"frame\":0", "entries", false},
        {"\"gpu_frame_dump\"", "missing frame", true},
        {"\"a0_history\"", "uploads", false},
        {"\"c0_history\"", "reads", false},
        {"\"capture_quads\"", "ok", false},
        {"\"get_quads\"", "quads", false},
        {"\"gte_ring_dump\",\"render\":1", "emitted", false},
        {"\"gte_intpl_dump\",\"offset\":2", "offset", false},
        {"\"gte_frame_stats\"", "frames", false},
        {"\"gte_latch_dump\"", "latch_total", false},
    };
    int id = 20;
    for (const auto &c : commands) {
        const Json r = ask("{\"id\":" + std::to_string(++id) + ",\"cmd\":" + c.request + "}");
        EXPECT_EQ(r["id"], id) << c.request;
        EXPECT_EQ(r["ok"], !c.refused) << c.request << " " << r.dump();
        if (c.refused)
            EXPECT_EQ(r["error"], c.answer) << c.request;
        else
            EXPECT_TRUE(r.contains(c.answer)) << c.request << " " << r.dump();
    }
    EXPECT_EQ(ask("{\"cmd\":\"gpu_ring_stats\"}")["max_words"], 12);
    EXPECT_EQ(ask("{\"cmd\":\"pgxp_shadow\",\"space\":\"gte\",\"index\":30,\"count\":5}")["slots"].size(), 2u);

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The demo as a widescreen title: its tables reach the widescreen layer,
// and a tool forces and clears the margin and reads the aspect-cone site's
// counters. The display starts 4:3 (a wide aspect is a mod's or a tool's to
// ask for), so without the override nothing is widened until the tool asks
// for 16:9.
TEST_F(DebugEndToEnd, AToolInspectsTheWidescreenLayer)
{
    test_files::write_text(dir_ / "game.toml",
                           std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") + VELMORANT_DEMO_EXE +
                               "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                               "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                               "[widescreen]\nnative_wide = false\nfull_2d = true\n[widescreen.cull]\n"
                               "activation_guard_pixels = 5\n"
                               "[widescreen.cull.aspect_cone]\nforward_addr = \"0x801F8000\"\nobject_type_offset = 8\n"
                               "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\n"
                               "queue_count_addrs = [\"0x801F8010\", \"0x801F8012\", \"0x801F8014\"]\n"
                               "queue_capacities = [16, 16, 16]\nqueue_type_masks = [\"0x1\", \"0x2\", \"0x4\"]\n"
                               "[[widescreen.cull.aspect_cone.sites]]\n"
                               "address = \"0x80020000\"\nexpected = \"0x28410200\"\ncosine_threshold = 724\n");
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1", "PSX_VERBOSE=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "out.txt") << test_files::read_text(dir_ / "err.txt");

    const Json forced = ask("{\"cmd\":\"ws_margin\",\"id\":3,\"value\":20}");
    EXPECT_EQ(forced["ok"], true);
    EXPECT_EQ(forced["override"], 20);
    EXPECT_EQ(forced["x_margin"], 20);
    EXPECT_EQ(forced["activation_margin"], 25) << "the title's activation guard";
    const Json zero = ask("{\"cmd\":\"ws_margin\",\"id\":4,\"value\":0}");
    EXPECT_EQ(zero["x_margin"], 0);
    EXPECT_EQ(zero["activation_margin"], 0);
    const Json cleared = ask("{\"cmd\":\"ws_margin\",\"id\":5,\"value\":-1}");
    EXPECT_EQ(cleared["override"], -1);
    EXPECT_EQ(cleared["x_margin"], 0) << "a 4:3 display squashes nothing";
    EXPECT_EQ(cleared["active"], 0);
    EXPECT_EQ(ask("{\"cmd\":\"ws_margin\",\"id\":6,\"value\":-2}")["error"],
              "missing value (>=0 to force, -1 to clear)");
    EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"id\":7,\"tag_rects\":2}")["tag_rects"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"ws_hud_mode\",\"id\":8}")["error"], "missing tag_rects (0|1)");

    // A tool presents the game at 16:9: once the game has started, the
    // 320-pixel display's edge tests widen by 53 pixels on each side.
    const std::string refused = "invalid display aspect (4:3 or wider, terms 1..99)";
    const struct {
        const char *keys;
        const char *reply; // null: refused
    } aspects[] = {
        {"\"num\":5,\"den\":4", nullptr},
        {"\"adaptive\":1", nullptr},
        {"\"num\":100,\"den\":50", nullptr},
        {"\"adaptive\":1,\"num\":0,\"den\":0", "{\"id\":10,\"ok\":true,\"num\":0,\"den\":0,\"adaptive\":1}"},
        {"\"num\":16,\"den\":9", "{\"id\":10,\"ok\":true,\"num\":16,\"den\":9,\"adaptive\":0}"},
    };
    for (const auto &a : aspects) {
        const Json r = ask(std::string("{\"cmd\":\"display_aspect\",\"id\":10,") + a.keys + "}");
        if (a.reply)
            EXPECT_EQ(r, Json::parse(a.reply)) << a.keys;
        else
            EXPECT_EQ(r["error"], refused) << a.keys;
    }
    Json wide;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        wide = ask("{\"cmd\":\"ws_margin\",\"id\":13,\"value\":-1}");
        if (wide["x_margin"] != 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(wide["x_margin"], 53);
    EXPECT_EQ(wide["active"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"ws_margin\",\"id\":14,\"value\":0}")["x_margin"], 0);

    const Json site = ask("{\"cmd\":\"ws_aspect_cone_site\",\"id\":7,\"address\":\"80020000\"}");
    EXPECT_EQ(site["ok"], true);
    EXPECT_EQ(site["address"], "0x80020000");
    for (const char *key : {"calls", "identity_43", "vanilla_keep", "visible_keep", "guard_keep", "hysteresis_keep",
                            "outside_reject", "queue_reject"})
        EXPECT_TRUE(site[key].is_number_unsigned()) << key;
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\",\"id\":8,\"address\":\"80020004\"}")["error"],
              "aspect-cone site not configured");
    EXPECT_EQ(ask("{\"cmd\":\"ws_aspect_cone_site\",\"id\":9}")["error"], "missing address");
}

} // namespace
