// The program itself on the capture disc's program that goes on after its
// run, with the overlay cache on and the compile toolkit the build stages
// beside it: the overlays run interpreted, autocapture writes their
// capture, the background compiler turns it into shards with the tier's
// compiler and publishes them into the running program, whose later calls
// run natively with the same result words; the next run finds the shards in
// its cache and runs the overlays natively from their first call.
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

constexpr int kCompileWaitSteps = 6000;

class AutocompileProgram : public ::testing::Test {
protected:
    test_files::ScratchDir dir;
    fs::path program = dir / "velmorant";

    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program);
        fs::create_directories(dir / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
        fs::create_directory_symlink(VELMORANT_OVERLAY_TOOLCHAIN, dir / "overlay_toolchain");
    }

    void write_title(const std::string &backend)
    {
        test_files::write_text(dir / "game.toml",
                               std::string("[game]\nname = \"Capture\"\nid = \"VLMT_000.02\"\nexe = '") +
                                   VELMORANT_CAPTURE_LOOP_EXE + "'\ndiscs = ['" + VELMORANT_CAPTURE_LOOP_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                                   "overlay_cache = true\noverlay_backend = \"" +
                                   backend + "\"\n");
    }

    struct Run {
        std::vector<uint8_t> results; // when the first pass was done
        Json loader;                  // the loader's status then
        std::vector<uint8_t> later;   // once calls ran natively
        Json native;                  // the loader's status then
        Json compile;                 // the compiler's status then
        std::string out;
    };

    static bool done(const std::vector<uint8_t> &results)
    {
        return results.size() >= 4 * (CAPTURE_RESULT_WORDS + 1) && results[12] == 0xDE && results[13] == 0xC0 &&
               results[14] == 0x0D && results[15] == 0x60;
    }

    // Runs the title to the end of its first pass; with wait_native, on
    // until its overlays are called natively and the compile run is over.
    Run run_title(bool wait_native)
    {
        const int port = test_debug::free_port();
        test_process::Background run(program, {"--headless", "--debug-port", std::to_string(port)}, dir.path(),
                                     {"PSX_DEBUG_SERVER=1"});
        Run r;
        EXPECT_TRUE(run.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"))
            << test_files::read_text(dir / "out.txt") << test_files::read_text(dir / "err.txt");
        const test_debug::Ask ask = [&](const std::string &line) {
            return Json::parse(test_debug::round_trip(port, line + "\n"));
        };
        const auto results = [&] {
            return test_debug::read_ram_bytes(CAPTURE_RESULT_ADDRESS, 4 * (CAPTURE_RESULT_WORDS + 1), ask);
        };
        for (int attempt = 0; attempt < 2000 && !done(r.results); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r.results = results();
        }
        EXPECT_TRUE(done(r.results)) << test_files::read_text(dir / "out.txt");
        r.loader = ask("overlay_loader_status");
        for (int step = 0; step < kCompileWaitSteps; ++step) {
            r.native = ask("overlay_loader_status");
            r.compile = ask("autocompile_status")["compile"];
            if (!wait_native || (r.native["dispatch_native"].get<uint64_t>() > 0 && r.compile["runs"] >= 1 &&
                                 r.compile["state"] == "idle"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        r.later = results();
        const test_process::Outcome end = run.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
        r.out = end.out;
        return r;
    }
};

TEST_F(AutocompileProgram, CapturedOverlaysAreCompiledPublishedAndRunNativelyNextTime)
{
    std::vector<std::string> backends = {"gcc"};
    if (fs::exists(fs::path(VELMORANT_OVERLAY_TOOLCHAIN) / "tcc" / "tcc"))
        backends.push_back("tcc");
    for (const std::string &backend : backends) {
        fs::remove_all(dir / "cache");
        write_title(backend);
        const Run first = run_title(true);
        EXPECT_EQ(first.loader["dispatch_native"], 0) << "no shard yet: " << first.loader.dump();
        EXPECT_NE(first.out.find("velmorant: overlay autocompile enabled (" + backend + ")"), std::string::npos)
            << first.out;
        EXPECT_GT(first.native["dispatch_native"].get<uint64_t>(), 0u) << first.native.dump() << first.compile.dump();
        EXPECT_GE(first.native["loads"].get<int>(), 1) << first.native.dump();
        EXPECT_EQ(first.later, first.results) << "the native calls' words are the interpreted ones";
        EXPECT_EQ(first.compile["degraded"], 0) << first.compile.dump();
        EXPECT_GE(first.compile["shard_ok"].get<int>(), 1) << first.compile.dump();
        EXPECT_EQ(first.compile["fails"], 0) << first.compile.dump();
        EXPECT_GE(first.compile["publish_prepare_count"].get<int>(), 1) << first.compile.dump();

        const Run second = run_title(false);
        EXPECT_EQ(second.results, first.results) << backend;
        EXPECT_GE(second.loader["loads"].get<int>(), 1) << second.loader.dump();
        EXPECT_GE(second.loader["dispatch_native"].get<uint64_t>(), 2u + CAPTURE_C_CALLS)
            << "every overlay call native: " << second.loader.dump();
    }
}

} // namespace
