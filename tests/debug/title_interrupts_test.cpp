// A title the program boots from its disc, linked above the demo's text so
// that its code runs in the interpreter, with its vertical blank left to the
// built-in BIOS: the kernel delivers the vertical blank's event to the
// title's handler at every vertical blank while the title's frame loop
// waits for it (demo/tests/vblank).
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"

#include "vblank.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

TEST(TitleInterrupts, TheKernelsVblankEventReachesAnInterpretedTitlesHandler)
{
    test_files::ScratchDir dir;
    const fs::path program = dir / "velmorant";
    test_files::link_or_copy(VELMORANT_PROGRAM, program);
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Vblank\"\nid = \"VBLT_000.01\"\nexe = '") +
                                                  VELMORANT_VBLANK_TITLE_EXE + "'\ndiscs = ['" +
                                                  VELMORANT_VBLANK_TITLE_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
    const int port = test_debug::free_port();
    ASSERT_GT(port, 0);
    test_process::Background run(program, {"--headless", "--debug-port", std::to_string(port)}, dir.path(),
                                 {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(run.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir / "err.txt");

    // The result words once the loop has waited for a few frames (or the
    // last ones read after many polls).
    std::string hex;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const Json r = Json::parse(test_debug::round_trip(
            port, "{\"cmd\":\"read_ram\",\"addr\":" + std::to_string(VB_RESULT_ADDRESS) + ",\"len\":12}\n"));
        hex = r["hex"].get<std::string>();
        if (test_debug::hex_word(hex, VB_R_READY) == VB_READY && test_debug::hex_word(hex, VB_R_FRAMES) >= 5)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(test_debug::hex_word(hex, VB_R_READY), VB_READY) << "the title enabled its interrupts";
    EXPECT_GE(test_debug::hex_word(hex, VB_R_HANDLED), 5u) << "the kernel ran the title's handler";
    EXPECT_GE(test_debug::hex_word(hex, VB_R_FRAMES), 5u) << "the title's loop saw the vertical blanks";
    const Json irq = Json::parse(test_debug::round_trip(port, "{\"cmd\":\"irq_state\"}\n"));
    EXPECT_EQ(irq["i_mask"], "0x00000001");

    EXPECT_EQ(test_debug::round_trip(port, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = run.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

} // namespace
