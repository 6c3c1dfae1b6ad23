// The widescreen test title booted from its disc by the program itself, in
// a window under Xvfb, its game.toml carrying the
// title's widescreen tables: the debug server's screenshots of the title
// screen and the game frame at 4:3, 16:9 squash and 16:9 native-wide
// against the pictures the program's geometry draws, and the 24-bit frame
// kept 4:3.
#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "widescreen_reference.h"
#include "x_server.h"

#include "widescreen.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace widescreen_reference;

constexpr int kTolerance = 7; // the 15-bit colour depth's step

// One run of the program on a renderer, under an Xvfb screen of the given
// size, through the cases: the title screen, the game frame and the 24-bit
// frame shot at each case's aspect, against the pictures the title's
// geometry draws.
struct TitleRun {
    const char *renderer;
    int screen_w, screen_h;
    std::vector<std::string> settings; // lines of settings.toml's [video]
    std::vector<std::string> environment;
};

struct TitleCase {
    int num, den, native_wide;
    Widening game; // how the game frame's screenshot is widened
};

class WidescreenTitle : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"Widescreen\"\nid = \"WIDE_000.01\"\nexe = '") +
                                   VELMORANT_WIDESCREEN_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_WIDESCREEN_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n" +
                                   test_files::read_text(VELMORANT_WIDESCREEN_TOML));
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    void wait_frames(uint64_t n) const
    {
        const auto frame = [this] { return ask("{\"cmd\":\"frame\"}")["frame"].get<uint64_t>(); };
        const uint64_t until = frame() + n;
        while (frame() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The result area's word i.
    uint32_t result_word(int i) const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex(WS_RESULT_ADDRESS + 4u * i) + "\",\"len\":4}");
        const std::string h = r["hex"].get<std::string>();
        uint32_t w = 0;
        for (int b = 3; b >= 0; --b)
            w = w << 8 | static_cast<uint32_t>(std::stoul(h.substr(static_cast<size_t>(b) * 2, 2), nullptr, 16));
        return w;
    }

    // The title draws `scene` from the next vertical blank on: once it has
    // drawn it whole, some frames more.
    void show(int scene) const
    {
        const Json r = ask("{\"cmd\":\"write_ram\",\"addr\":\"" + hex(WS_SCENE_ADDRESS) + "\",\"val\":" +
                           std::to_string(scene) + "}");
        ASSERT_EQ(r["ok"], true) << r.dump();
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (result_word(WS_R_FRAME) == static_cast<uint32_t>(scene) && result_word(WS_R_DONE) == WS_DONE)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(result_word(WS_R_FRAME), static_cast<uint32_t>(scene)) << "the title did not draw it";
        wait_frames(3);
    }

    // A screenshot of the held picture.
    test_png::Image shot(const std::string &name) const
    {
        test_png::Image png;
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        const Json r = ask("{\"cmd\":\"screenshot\",\"id\":8,\"path\":\"" + name + "\"}");
        EXPECT_EQ(r["ok"], true) << r.dump();
        EXPECT_TRUE(test_png::decode((dir_.path() / "shots" / name).string(), png)) << name;
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
        return png;
    }

    static std::string hex(uint32_t v)
    {
        char text[9];
        std::snprintf(text, sizeof text, "%08X", v);
        return text;
    }

    void set_aspect(const TitleCase &c) const
    {
        ASSERT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(c.native_wide) + "}")["ok"], true);
        const Json set = ask("{\"cmd\":\"display_aspect\",\"num\":" + std::to_string(c.num) +
                             ",\"den\":" + std::to_string(c.den) + "}");
        ASSERT_EQ(set["ok"], true) << set.dump();
    }

    static std::string stem(const TitleRun &run, const TitleCase &c)
    {
        return std::string(run.renderer) + "_" + std::to_string(c.num) + "_" + std::to_string(c.den) + "_" +
               std::to_string(c.native_wide);
    }

    void expect_cases(const TitleRun &run, const std::vector<TitleCase> &cases);

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
};

void WidescreenTitle::expect_cases(const TitleRun &run, const std::vector<TitleCase> &cases)
{
    std::string video = "[video]\n";
    for (const std::string &line : run.settings)
        video += line + "\n";
    test_files::write_text(dir_ / "settings.toml", video);
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(run.screen_w, run.screen_h);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.insert(environment.end(), run.environment.begin(), run.environment.end());
    test_process::Background program(
        program_, {"--no-launcher", "--renderer", run.renderer, "--debug-port", std::to_string(port_)}, dir_.path(),
        environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    ASSERT_EQ(ask("video_info")["backend"], run.renderer);
    ASSERT_EQ(ask("{\"cmd\":\"turbo\",\"on\":1}")["enabled"], 1) << "unpaced: the frames are alike";
    // The title screens first, before any game frame: the layer keeps a
    // game frame's 3D decision for 45 frames, which a title shown after one
    // would have to wait out.
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(stem(run, c));
        set_aspect(c);
        show(WS_FRAME_TITLE);
        const test_png::Image title = shot("title_" + stem(run, c) + ".png");
        EXPECT_EQ(title.width, WS_WIDTH) << "a title stays 4:3";
        std::string first;
        EXPECT_EQ(differences(title, 0, title_reference, &first, kTolerance), 0) << first;
    }
    for (const TitleCase &c : cases) {
        SCOPED_TRACE(stem(run, c));
        set_aspect(c);
        show(WS_FRAME_GAME);
        const test_png::Image game = shot("game_" + stem(run, c) + ".png");
        ASSERT_EQ(game.width, WS_WIDTH + 2 * c.game.margin);
        ASSERT_EQ(game.height, WS_HEIGHT);
        std::string first;
        EXPECT_EQ(differences(game, c.game.margin, [&](int x, int y) { return game_reference(c.game, x, y); },
                              &first, kTolerance),
                  0)
            << first;
        EXPECT_EQ(hud_runs(game, kTolerance), hud_reference(c.game));

        show(WS_FRAME_DEPTH24);
        EXPECT_EQ(ask("{\"cmd\":\"ws_nw\"}")["nw_extra"], 0) << "a 24-bit frame is 4:3";
        EXPECT_EQ(shot("movie_" + stem(run, c) + ".png").width, WS_WIDTH);
    }
    EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// At 4:3 and 16:9 squash the game frame is the 4:3 picture, its quads
// squashed and its tagged HUD sprites narrowed towards their edges at 16:9;
// native-wide, the software renderer's picture is 53 columns wider on each
// side with the quads the widened cull lets through.
TEST_F(WidescreenTitle, InAWindowTheGameFrameWidensAndTheTitleAndMovieStay43)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    expect_cases({"software", 640, 480, {}, {}}, {
                                                     {4, 3, 0, {0, false, false}},
                                                     {16, 9, 0, {0, true, true}},
                                                     {16, 9, 1, {53, false, true}},
                                                 });
}

// The OpenGL renderer at its native internal resolution in a small window:
// 4:3 and 16:9 squash as on the software renderer; it draws no revealed
// columns yet, so native-wide shows the 4:3 picture that the display falls
// back to, and the screenshot is that picture.
TEST_F(WidescreenTitle, InAWindowOnOpenGlTheGameFrameSquashesAndNativeWideFallsBackTo43)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    expect_cases({"opengl", 640, 480, {"window_width = 640"}, {"PSX_INTERNAL_RESOLUTION=native"}},
                 {
                     {4, 3, 0, {0, false, false}},
                     {16, 9, 0, {0, true, true}},
                     {16, 9, 1, {0, false, false}},
                 });
}

} // namespace
