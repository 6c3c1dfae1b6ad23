// The frame-generation title (demo/tests/fgscene) on its disc, run by the
// program itself in a window under Xvfb with the render thread and Smooth
// motion on in the player's settings.toml and precise geometry on for the
// game: frame generation says it is on, generated frames are presented
// between the title's 30 real frames a second, and a present shot of
// generated frames only is written.
#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "x_server.h"

#include "fgscene.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class FgsceneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        fs::copy_file(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"Fgscene\"\nid = \"FGSC_000.01\"\nexe = '") +
                                   VELMORANT_FGSCENE_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_FGSCENE_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                                   "[video]\nrenderer = \"opengl\"\ngeometry_correction = true\n"
                                   "pgxp_cpu_mode = true\n");
        test_files::write_text(dir_ / "settings.toml", "[video]\nrender_thread = true\nframe_generation = true\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
        display_ = xvfb_.start(960, 720);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        program_run_ = std::make_unique<test_process::Background>(
            program_, std::vector<std::string>{"--no-launcher", "--debug-port", std::to_string(port_)}, dir_.path(),
            std::vector<std::string>{"PSX_DEBUG_SERVER=1", "PSX_PRESENT_SHOT_GENERATED=1",
                                     // Xvfb reports no refresh rate; 120 Hz gives three generated
                                     // frames per real one.
                                     "PSX_HOST_REFRESH_HZ=120", "DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
                                     "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(program_run_->wait_for("velmorant: debug server LISTENING"))
            << test_files::read_text(dir_ / "err.txt");
    }

    void TearDown() override
    {
        if (program_run_) {
            const test_process::Outcome end = program_run_->stop();
            EXPECT_EQ(end.code, 0) << end.out << end.err;
        }
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    // The title's last finished frame.
    uint32_t frames_shown() const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0004\",\"len\":4}");
        const std::string hex = r.value("hex", std::string(8, '0'));
        uint32_t w = 0;
        for (int b = 3; b >= 0; --b)
            w = w << 8 | static_cast<uint32_t>(std::stoul(hex.substr(2 * b, 2), nullptr, 16));
        return w;
    }

    void wait_title_frames(uint32_t n) const
    {
        const uint32_t from = frames_shown();
        for (int attempt = 0; attempt < 3000 && frames_shown() < from + n; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(frames_shown(), from + n) << "the title did not run; " << test_files::read_text(dir_ / "err.txt");
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    test_x::XvfbServer xvfb_;
    std::string display_;
    int port_ = -1;
    std::unique_ptr<test_process::Background> program_run_;
};

TEST_F(FgsceneWindow, SmoothMotionPresentsGeneratedFramesAndShootsThem)
{
    ASSERT_TRUE(
        program_run_->wait_for("velmorant: Smooth motion (frame generation) on (render thread, from surplus only)"))
        << test_files::read_text(dir_ / "out.txt");
    wait_title_frames(60);
    const Json fg = ask("{\"cmd\":\"frame_gen\"}");
    EXPECT_EQ(fg["enabled"], 1) << fg.dump();
    EXPECT_GT(fg["src_triangles"].get<uint64_t>(), 0u) << "precise triangles carry their sources; " << fg.dump();
    EXPECT_GT(fg["generated"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_GT(fg["real"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_EQ(fg["verdict_ok"], 1) << "the camera fit between the title's frames holds; " << fg.dump();

    const Json staged = ask("{\"cmd\":\"present_shot\",\"path\":\"generated.png\"}");
    ASSERT_EQ(staged["ok"], true) << staged.dump();
    bool wrote = false;
    for (int attempt = 0; attempt < 1000 && !wrote; ++attempt) {
        const Json seq = ask("present_shot_seq");
        wrote = seq["seq"].get<int>() > staged["seq"].get<int>() && seq["wrote"] == 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(wrote) << "no shot of a generated frame";
    test_png::Image shot;
    EXPECT_TRUE(test_png::decode(staged.value("path", std::string()), shot)) << staged.dump();
    EXPECT_GT(shot.width, 0);
}

} // namespace
