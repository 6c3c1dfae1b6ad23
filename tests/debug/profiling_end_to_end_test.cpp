// The host profiler and the phase sampler in the running program: the demo
// runs headless and unpaced with its debug server while the test reads the
// profiling rings as a tool would.
#include "debug_client.h"
#include "disc_fixtures.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::round_trip;

// The demo's disc as a CHD of one hunk of nearly 16 MiB, the most the reader
// takes. Mounting the disc reads its volume descriptor and so decodes that
// whole hunk, milliseconds of host work on any machine; from a track file in
// the page cache the mount and each sector read take less than the
// profiler's 50 us floor.
void write_one_hunk_chd(const fs::path &bin, const fs::path &out)
{
    const disc_fixtures::Bytes track = test_files::read_bytes(bin);
    disc_fixtures::ChdImage image;
    image.hunk_bytes = ((16u << 20) / PS1::kCHDFrameBytes) * PS1::kCHDFrameBytes;
    const uint32_t sectors = uint32_t(track.size() / PS1::kCHDSectorBytes);
    image.frames.assign(size_t(sectors) * PS1::kCHDFrameBytes, 0);
    for (uint32_t i = 0; i < sectors; ++i)
        std::copy_n(&track[size_t(i) * PS1::kCHDSectorBytes], PS1::kCHDSectorBytes,
                    &image.frames[size_t(i) * PS1::kCHDFrameBytes]);
    image.metadata = {{"CHT2", disc_fixtures::cht2(1, "MODE2_RAW", int(sectors))}};
    disc_fixtures::write_chd(out, image);
}

class ProfilingEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        write_one_hunk_chd(VELMORANT_DEMO_BIN, disc_);
        // The overlay cache's start-up stages are timed; the run has no limit.
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                       VELMORANT_DEMO_EXE + "'\ndiscs = ['" + disc_.string() +
                                                       "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\noverlay_cache = true\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    Json ask(const std::string &request) const { return Json::parse(round_trip(port_, request + "\n")); }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    fs::path disc_ = dir_ / "demo.chd";
    int port_ = -1;
};

TEST_F(ProfilingEndToEnd, TheRunningDemosRingsAndPhases)
{
    test_process::Background program(program_, {"--headless", "--debug-port", std::to_string(port_)}, dir_.path(),
                                      {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n"))
        << test_files::read_text(dir_ / "out.txt") << test_files::read_text(dir_ / "err.txt");
    // Two whole seconds of sampling at least.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    const Json wall = ask("{\"cmd\":\"frame_wall_ring\",\"id\":1,\"n\":200}");
    const Json &f = wall["f"];
    ASSERT_GE(f.size(), 12u);
    ASSERT_EQ(f.size() % 6, 0u);
    for (size_t i = 6; i < f.size(); i += 6) {
        EXPECT_EQ(f[i].get<uint64_t>(), f[i - 6].get<uint64_t>() + 1) << "one stamp per frame";
        EXPECT_GE(f[i + 1].get<uint64_t>(), f[i - 5].get<uint64_t>()) << "times rise";
    }

    const Json phases = ask("{\"cmd\":\"phase_profile\",\"id\":2,\"window\":1}");
    EXPECT_GT(phases["samples"].get<uint64_t>(), 0u);
    const double sum = phases["interp_share"].get<double>() + phases["native_share"].get<double>() +
                       phases["static_share"].get<double>() + phases["gpu_share"].get<double>() +
                       phases["other_share"].get<double>();
    EXPECT_NEAR(sum, 1.0, 2e-3);

    const Json spans = ask("{\"cmd\":\"host_span_ring\",\"id\":3,\"from\":0}");
    bool disc_read = false;
    for (const Json &e : spans["events"])
        disc_read = disc_read || e[1] == "disc_read";
    EXPECT_TRUE(disc_read) << spans.dump();

    const Json timings = ask("{\"cmd\":\"host_launch_timings\",\"id\":4}");
    std::vector<std::string> stages;
    for (const Json &e : timings["entries"])
        stages.push_back(e["stage"]);
    EXPECT_NE(std::find(stages.begin(), stages.end(), "overlay_worker"), stages.end()) << timings.dump();
    EXPECT_NE(std::find(stages.begin(), stages.end(), "overlay_join"), stages.end()) << timings.dump();

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

} // namespace
