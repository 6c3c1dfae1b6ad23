// The program itself on the capture disc, headless with its debug server.
// The disc's program is not the demo the program carries translated: it is
// linked above the demo's text, so its code runs in the interpreter.
// Once the program has loaded its overlays by the drive's DMA and run them,
// a tool's dump of the pages written since load holds the overlay pages,
// each file with the bytes and CRC-32 read_ram gives.
#include "capture.h"

#include "debug_client.h"
#include "debug_command_runner.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

uint32_t word_of(const std::vector<uint8_t> &bytes, size_t index)
{
    uint32_t w = 0;
    for (size_t b = 4; b-- > 0;)
        w = w << 8 | (bytes.size() > 4 * index + b ? bytes[4 * index + b] : 0u);
    return w;
}

TEST(CaptureProgram, TheOverlayDumpHoldsThePagesTheDriveLoaded)
{
    const test_files::ScratchDir dir;
    const fs::path program = dir / "velmorant";
    test_files::link_or_copy(VELMORANT_PROGRAM, program);
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Capture\"\nid = \"VLMT_000.02\"\nexe = '") +
                                                  VELMORANT_CAPTURE_EXE + "'\ndiscs = ['" + VELMORANT_CAPTURE_CUE +
                                                  "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n");
    const int port = test_debug::free_port();
    ASSERT_GT(port, 0);
    test_process::Background run(program, {"--headless", "--debug-port", std::to_string(port)}, dir.path(),
                                 {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(run.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"))
        << test_files::read_text(dir / "out.txt") << test_files::read_text(dir / "err.txt");
    const test_debug::Ask ask = [&](const std::string &line) {
        return Json::parse(test_debug::round_trip(port, line + "\n"));
    };

    std::vector<uint8_t> results;
    for (int attempt = 0; attempt < 2000 && word_of(results, CAPTURE_RESULT_WORDS) != CAPTURE_DONE; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        results = test_debug::read_ram_bytes(CAPTURE_RESULT_ADDRESS, 4 * (CAPTURE_RESULT_WORDS + 1), ask);
    }
    ASSERT_EQ(word_of(results, CAPTURE_RESULT_WORDS), CAPTURE_DONE) << test_files::read_text(dir / "out.txt");
    EXPECT_EQ(word_of(results, 2), CAPTURE_C_CALLS * 28u) << "C ran from RAM";

    const Json dump = ask("{\"cmd\":\"overlay_dump\",\"lo\":\"0x100000\"}");
    const auto files = test_debug::expect_overlay_dump_files(dump, dir / "dumps" / "overlays", ask);
    EXPECT_TRUE(files.count(CAPTURE_OVERLAY_ADDRESS & 0x1FFFFFFFu)) << dump.dump();
    EXPECT_TRUE(files.count(CAPTURE_HEADER_ADDRESS & 0x1FFFFFFFu)) << dump.dump();
    const uint32_t c = CAPTURE_C_ADDRESS & 0x1FFFFFFFu;
    for (const auto &[offset, bytes] : files)
        EXPECT_FALSE(offset <= c && c < offset + bytes.size()) << "the CPU's copy of C marks no page " << dump.dump();

    const test_process::Outcome end = run.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

} // namespace
