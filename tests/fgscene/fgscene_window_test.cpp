// The frame-generation title (demo/tests/fgscene) on its disc, run by the
// program itself in a window under Xvfb with the render thread and Smooth
// motion on in the player's settings.toml and precise geometry on for the
// game: frame generation says it is on, generated frames are presented
// between the title's 30 real frames a second, a present shot of generated
// frames only is written, the reprojection method (chosen in game.toml)
// warps real frames without falling back to replay, in the high-resolution
// window too, and a real frame is the same with Smooth motion on and off.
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
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class FgsceneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_ = xvfb_.start(960, 720);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        write_game("");
    }

    // The title's game.toml; method: its frame_generation_method, or none.
    void write_game(const std::string &method)
    {
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"Fgscene\"\nid = \"FGSC_000.01\"\nexe = '") +
                                   VELMORANT_FGSCENE_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_FGSCENE_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                                   "[video]\nrenderer = \"opengl\"\ngeometry_correction = true\n"
                                   "pgxp_cpu_mode = true\n" +
                                   (method.empty() ? "" : "frame_generation_method = \"" + method + "\"\n"));
    }

    // extra: more environment entries of the program.
    void start(bool smooth, const std::vector<std::string> &extra = {})
    {
        test_files::write_text(dir_ / "settings.toml", std::string("[video]\nrender_thread = true\nframe_generation = ") +
                                                           (smooth ? "true" : "false") + "\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
        std::vector<std::string> env{"PSX_DEBUG_SERVER=1", "PSX_PRESENT_SHOT_GENERATED=1",
                                     // Frames are generated only from surplus time, and on a busy
                                     // machine the software renderer's real frame can take longer
                                     // than the title's frame period, leaving none; forced, every
                                     // recorded pair gets generated frames (the planner's surplus
                                     // rules have tests of their own).
                                     "PSX_FRAME_GEN_FORCE=1",
                                     // Xvfb reports no refresh rate; 120 Hz gives three generated
                                     // frames per real one.
                                     "PSX_HOST_REFRESH_HZ=120", "DISPLAY=" + display_, "SDL_VIDEODRIVER=x11",
                                     "SDL_AUDIODRIVER=dummy"};
        env.insert(env.end(), extra.begin(), extra.end());
        program_run_ = std::make_unique<test_process::Background>(
            program_, std::vector<std::string>{"--no-launcher", "--debug-port", std::to_string(port_)}, dir_.path(),
            env);
        ASSERT_TRUE(program_run_->wait_for("velmorant: debug server LISTENING"))
            << test_files::read_text(dir_ / "err.txt");
    }

    void stop()
    {
        if (program_run_) {
            const test_process::Outcome end = program_run_->stop();
            EXPECT_EQ(end.code, 0) << end.out << end.err;
        }
        program_run_.reset();
    }

    void TearDown() override { stop(); }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    // The frame numbers the title wrote before drawing its last frame and
    // once it showed it.
    std::pair<uint32_t, uint32_t> frame_marks() const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0000\",\"len\":8}");
        const std::string hex = r.value("hex", std::string(16, '0'));
        auto word = [&](size_t at) {
            uint32_t w = 0;
            for (int b = 3; b >= 0; --b)
                w = w << 8 | static_cast<uint32_t>(std::stoul(hex.substr(at + 2 * b, 2), nullptr, 16));
            return w;
        };
        return {word(0), word(8)};
    }

    uint32_t frames_shown() const { return frame_marks().second; }

    // Holds the game with a host pause until the guest clock stands.
    void hold() const
    {
        ASSERT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        uint64_t last = ask("freeze_check")["psx_cycle_count"];
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const uint64_t now = ask("freeze_check")["psx_cycle_count"];
            if (now == last)
                return;
            last = now;
        }
        ADD_FAILURE() << "the guest clock did not stop";
    }

    // A shot of the real frame the title showed as its frame number mod 64
    // was `phase` (the scene repeats every 64 frames), taken while held.
    test_png::Image shot_of_phase(uint32_t phase, const std::string &name) const
    {
        test_png::Image image;
        for (int attempt = 0; attempt < 4000; ++attempt) {
            const auto [begin, end] = frame_marks();
            if (begin != end || end % 64 != phase) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            hold();
            const auto held = frame_marks();
            const Json shot = ask("{\"cmd\":\"screenshot_hires\",\"path\":\"" + name + "\"}");
            const bool same = held.first == held.second && held.second % 64 == phase && frame_marks() == held;
            EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["ok"], true);
            if (!same)
                continue;
            EXPECT_EQ(shot["ok"], true) << shot.dump();
            EXPECT_TRUE(test_png::decode(shot.value("path", std::string()), image)) << shot.dump();
            return image;
        }
        ADD_FAILURE() << "no held frame at phase " << phase << "; " << test_files::read_text(dir_ / "err.txt");
        return image;
    }

    // The frame-generation report once its counter (generated frames by
    // default) is above 0. Frames are generated only from surplus time, and
    // on a busy machine the title's frames can come late for a while (each is
    // then shown as it comes), so this waits up to a minute rather than a
    // fixed number of frames.
    Json frame_gen_after_a_generated_frame(const char *counter = "generated") const
    {
        Json fg = ask("{\"cmd\":\"frame_gen\"}");
        for (int attempt = 0; attempt < 600 && fg[counter].get<uint64_t>() == 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            fg = ask("{\"cmd\":\"frame_gen\"}");
        }
        return fg;
    }

    // A present shot of generated frames only is staged and written.
    void expect_generated_shot(const std::string &name) const
    {
        const Json staged = ask("{\"cmd\":\"present_shot\",\"path\":\"" + name + "\"}");
        ASSERT_EQ(staged["ok"], true) << staged.dump();
        bool wrote = false;
        for (int attempt = 0; attempt < 12000 && !wrote; ++attempt) { // up to a minute on a busy machine
            const Json seq = ask("present_shot_seq");
            wrote = seq["seq"].get<int>() > staged["seq"].get<int>() && seq["wrote"] == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(wrote) << "no shot of a generated frame";
        test_png::Image shot;
        EXPECT_TRUE(test_png::decode(staged.value("path", std::string()), shot)) << staged.dump();
        EXPECT_GT(shot.width, 0);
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
    start(true);
    ASSERT_TRUE(
        program_run_->wait_for("velmorant: Smooth motion (frame generation) on (render thread, from surplus only)"))
        << test_files::read_text(dir_ / "out.txt");
    wait_title_frames(60);
    const Json fg = frame_gen_after_a_generated_frame();
    EXPECT_EQ(fg["enabled"], 1) << fg.dump();
    EXPECT_GT(fg["src_triangles"].get<uint64_t>(), 0u) << "precise triangles carry their sources; " << fg.dump();
    EXPECT_GT(fg["generated"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_GT(fg["real"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_EQ(fg["verdict_ok"], 1) << "the camera fit between the title's frames holds; " << fg.dump();

    expect_generated_shot("generated.png");
}

TEST_F(FgsceneWindow, TheReprojectionMethodWarpsTheRealFramesWithoutFallingBack)
{
    write_game("reprojection");
    start(true);
    wait_title_frames(60);
    const Json fg = frame_gen_after_a_generated_frame("reprojected");
    EXPECT_EQ(fg["reproject"], 1) << fg.dump();
    EXPECT_GT(fg["generated"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_GT(fg["reprojected"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_EQ(fg["reproject_fallback"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_GT(fg["rp_zn"].get<uint64_t>(), 0u) << "the depth-and-class image holds the scene; " << fg.dump();

    expect_generated_shot("reprojected.png");
}

// In the high-resolution window (VRAM at 1x, the displayed area at 2x in
// tiles) the real frames' snapshots are the tiles' pictures, so the
// reprojection runs there too.
TEST_F(FgsceneWindow, TheReprojectionMethodWarpsInTheHighResolutionWindowToo)
{
    write_game("reprojection");
    start(true, {"PSX_INTERNAL_RESOLUTION=2x", "PSX_GL_HIRES_WINDOW=1"});
    ASSERT_TRUE(program_run_->wait_for("(high-resolution window)")) << test_files::read_text(dir_ / "out.txt");
    wait_title_frames(60);
    const Json fg = frame_gen_after_a_generated_frame("reprojected");
    EXPECT_EQ(fg["reproject"], 1) << fg.dump();
    EXPECT_GT(fg["reprojected"].get<uint64_t>(), 0u) << fg.dump();
    EXPECT_EQ(fg["reproject_fallback"].get<uint64_t>(), 0u) << fg.dump();
}

TEST_F(FgsceneWindow, ARealFrameIsTheSameWithSmoothMotionOnAndOff)
{
    test_png::Image shots[2];
    for (int smooth = 0; smooth < 2; ++smooth) {
        start(smooth != 0);
        wait_title_frames(20);
        shots[smooth] = shot_of_phase(41, smooth ? "smooth.png" : "plain.png");
        if (smooth)
            EXPECT_GT(frame_gen_after_a_generated_frame()["generated"].get<uint64_t>(), 0u);
        stop();
    }
    ASSERT_GT(shots[0].width, 0);
    int lit = 0; // the pillars' checker texture, not just the background
    for (int y = 0; y < shots[0].height; ++y)
        for (int x = 0; x < shots[0].width; ++x)
            lit += (shots[0].at(x, y) & 0xFF) > 0xC0;
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(shots[0].width, shots[1].width);
    EXPECT_EQ(shots[0].height, shots[1].height);
    EXPECT_TRUE(shots[0].rgb == shots[1].rgb) << "the real frame differs with generated frames in between";
}

} // namespace
