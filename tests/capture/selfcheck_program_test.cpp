// The program itself on the capture disc's program that goes on after its
// run, with its overlays left to the RAM interpreter (no overlay cache), and
// the rollback self-check's windows opened every 120 frames. Most of each
// frame runs interpreted overlay code, so most snapshots are taken at an
// interrupt check the interpreter makes: each must resume exactly where the
// live run went on, so the first replay equals the recorded frames (no
// restore drift) as well as the later replays equalling each other.
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(SelfCheckProgram, WindowsOpenedInInterpretedOverlayCodeReplayTheLiveRunExactly)
{
    test_files::ScratchDir dir;
    const fs::path program = dir / "velmorant";
    test_files::link_or_copy(VELMORANT_PROGRAM, program);
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Capture\"\nid = \"VLMT_000.02\"\nexe = '") +
                                                  VELMORANT_CAPTURE_LOOP_EXE + "'\ndiscs = ['" +
                                                  VELMORANT_CAPTURE_LOOP_CUE +
                                                  "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\n"
                                                  "overlay_cache = false\nheadless_frames = 1400\n");
    const test_process::Outcome run =
        test_process::run(program, {"--headless"}, dir.path(),
                          {"PSX_RB_SELFCHECK=1", "PSX_RB_SELFCHECK_INTERVAL=120", "PSX_RB_SELFCHECK_SPAN=16"});
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    const std::regex report("selfcheck win#(\\d+) PASS [^\\n]* restore-drift (\\d+)/16");
    int windows = 0;
    for (std::sregex_iterator at(run.err.begin(), run.err.end(), report), end; at != end; ++at) {
        ++windows;
        EXPECT_EQ((*at)[2].str(), "0") << "window " << (*at)[1] << " resumed elsewhere than the live run: "
                                       << (*at).str();
    }
    EXPECT_GE(windows, 3) << run.err;
    for (const char *bad : {" FAIL ", " DIVERGE ", " COLD ", "aborted", "MISMATCH"})
        EXPECT_EQ(run.err.find(bad), std::string::npos) << bad << run.err;
}

} // namespace
