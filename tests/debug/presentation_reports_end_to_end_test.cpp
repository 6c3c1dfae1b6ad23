// The presenter's reports and diagnostics rings in the running program: the
// demo runs with the frame report, its debug server and the guest cycle
// profile while the test reads the rings as a tool would, and in a window
// the presented images reach the present image ring; a readiness receipt
// of an invalid start-up slot is written at once.
#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "x_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::round_trip;

class PresentationReports : public ::testing::Test {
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

    Json ask(const std::string &request) const { return Json::parse(round_trip(port_, request + "\n")); }
    std::string listening() const
    {
        return "velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port_) + "\n";
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
};

TEST_F(PresentationReports, TheFrameReportComesAboutOnceASecond)
{
    test_process::Background program(program_, {"--headless"}, dir_.path(), {"PSX_FRAME_REPORT_MS=1000"});
    ASSERT_TRUE(program.wait_for("velmorant: frames=")) << test_files::read_text(dir_ / "out.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.err;
    const std::string out = test_files::read_text(dir_ / "out.txt");
    EXPECT_NE(out.find("velmorant: frame report every 1000 ms\n"), std::string::npos);
    const std::regex line("velmorant: frames=[0-9]+ elapsed_ms=([0-9]+) fps=");
    std::vector<long> elapsed;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        elapsed.push_back(std::stol((*it)[1]));
    ASSERT_GE(elapsed.size(), 3u) << out;
    for (size_t i = 1; i < elapsed.size(); ++i) {
        EXPECT_GE(elapsed[i] - elapsed[i - 1], 1000) << out;
        EXPECT_LT(elapsed[i] - elapsed[i - 1], 1500) << out;
    }
}

TEST_F(PresentationReports, TheRingsAnswerWithRecordedData)
{
    test_process::Background program(program_, {"--headless", "--debug-port", std::to_string(port_)}, dir_.path(),
                                      {"PSX_DEBUG_SERVER=1", "PSX_GCP_PERIOD=4096"});
    ASSERT_TRUE(program.wait_for(listening())) << test_files::read_text(dir_ / "err.txt");
    // More than 128 vblanks: the stack profile holds a sample.
    Json stack;
    for (int i = 0; i < 200; ++i) {
        stack = ask("{\"cmd\":\"stack_profile\",\"id\":1}");
        if (stack["sp"]["count"].get<int>() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(stack["sp"]["count"].get<int>(), 0) << stack.dump();
    EXPECT_GT(stack["sp"]["now"]["kb"].get<int>(), 0) << stack.dump();

    const Json gcp = ask("{\"cmd\":\"gcp_ring\",\"id\":2}");
    EXPECT_EQ(gcp["period"], 4096);
    EXPECT_GT(gcp["total"].get<uint64_t>(), 0u) << gcp.dump();
    const Json csv = ask("{\"cmd\":\"gcp_ring\",\"id\":3,\"path\":\"gcp.csv\"}");
    ASSERT_EQ(csv["ok"], true) << csv.dump();
    EXPECT_GT(csv["rows"].get<uint64_t>(), 0u);
    const std::string rows = test_files::read_text(dir_ / "dumps" / "gcp.csv");
    EXPECT_EQ(rows.rfind("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", 0), 0u);
    EXPECT_EQ(static_cast<uint64_t>(std::count(rows.begin(), rows.end(), '\n')), csv["rows"].get<uint64_t>() + 1);

    const Json latency = ask("{\"cmd\":\"latency\",\"id\":4,\"raw\":1,\"count\":4}");
    EXPECT_GT(latency["summary"]["frames"].get<uint64_t>(), 0u) << latency.dump();
    EXPECT_EQ(latency["frames"].size(), 4u) << latency.dump();
    EXPECT_EQ(latency["summary"]["backend"], "software") << latency.dump();

    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(PresentationReports, AWindowsPresentsReachTheImageRing)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb";
    for (const char *renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        test_x::XvfbServer xvfb;
        const std::string display = xvfb.start(1024, 768);
        ASSERT_FALSE(display.empty());
        test_process::Background program(
            program_, {"--no-launcher", "--renderer", renderer, "--debug-port", std::to_string(port_)}, dir_.path(),
            test_x::windowed_debug_environment(display));
        ASSERT_TRUE(program.wait_for(listening())) << test_files::read_text(dir_ / "err.txt");
        Json stats;
        for (int i = 0; i < 300; ++i) {
            stats = ask("{\"cmd\":\"present_image_ring_stats\",\"id\":1}");
            if (stats["count"].get<int>() > 10)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(stats["count"].get<int>(), 0) << stats.dump();
        const Json latency = ask("{\"cmd\":\"latency\",\"id\":3}");
        EXPECT_EQ(latency["summary"]["backend"], renderer) << latency.dump();
        const std::string name = std::string("thumb_") + renderer + ".png";
        const Json got = ask("{\"cmd\":\"present_image_ring_get\",\"id\":2,\"frame\":" + stats["newest"].dump() +
                             ",\"path\":\"" + name + "\"}");
        ASSERT_EQ(got["ok"], true) << got.dump();
        EXPECT_EQ(got["height"], 120);
        test_png::Image image;
        ASSERT_TRUE(test_png::decode(got["path"].get<std::string>(), image)) << got.dump();
        EXPECT_EQ(image.height, 120);
        EXPECT_EQ(image.width, got["width"].get<int>());
        // The demo's sky is dark blue at the top, its ground green at the
        // bottom: the picture, upright.
        const uint32_t sky = image.at(2, 2), ground = image.at(2, 117);
        EXPECT_GT(sky & 0xFF, sky >> 8 & 0xFF) << std::hex << sky;
        EXPECT_GT(ground >> 8 & 0xFF, ground & 0xFF) << std::hex << ground;
        const test_process::Outcome end = program.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
        port_ = test_debug::free_port();
    }
}

TEST_F(PresentationReports, AnInvalidStartupSlotWritesAReceiptOfReadyZero)
{
    const fs::path receipt = dir_ / "ready.json";
    test_process::Background program(program_, {"--headless"}, dir_.path(),
                                      {"PSX_OPENXR_READY_FILE=" + receipt.string(), "PSX_LOAD_SLOT=12"});
    ASSERT_TRUE(test_process::wait_for_file(receipt)) << test_files::read_text(dir_ / "err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Json j = Json::parse(test_files::read_text(receipt));
    EXPECT_EQ(j["schema"], 2);
    EXPECT_EQ(j["ready"], 0);
    EXPECT_EQ(j["error"], "state_load_request_invalid");
    EXPECT_TRUE(j["savestate"].is_object());
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

} // namespace
