// The widescreen test title booted from its disc by the program itself, in
// a window under Xvfb, its game.toml carrying the
// title's widescreen tables: the debug server's screenshots of the title
// screen and the game frame at 4:3, 16:9 squash and 16:9 native-wide
// against the pictures the program's geometry draws, and the 24-bit frame
// kept 4:3; and, headless, the census of the game frame's drawing commands
// at 4:3 and native-wide against the quads its cull keeps.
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
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace widescreen_reference;

constexpr int kTolerance = 7; // the 15-bit colour depth's step

// A census row's frame, command and X extent.
struct CensusRow {
    uint32_t frame = 0;
    unsigned opcode = 0;
    int xmin = 0, xmax = 0;
};

std::vector<CensusRow> census_rows(const fs::path &csv)
{
    std::istringstream text(test_files::read_text(csv));
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged");
    std::vector<CensusRow> rows;
    while (std::getline(text, line)) {
        CensusRow r;
        unsigned src = 0, tagged = 0;
        int cam_x = 0, cam_y = 0, x = 0, y = 0, base_x = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "%u,0x%x,%d,%d,%d,%d,%d,%d,%d,0x%x,%u", &r.frame, &src, &cam_x, &cam_y, &x,
                              &y, &r.xmin, &r.xmax, &base_x, &r.opcode, &tagged),
                  11)
            << line;
        rows.push_back(r);
    }
    return rows;
}

// Textured quads, raw or shaded: GP0 0x2C-0x2F and 0x3C-0x3F.
bool textured_quad(unsigned opcode)
{
    return (opcode >= 0x2C && opcode <= 0x2F) || (opcode >= 0x3C && opcode <= 0x3F);
}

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
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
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

    uint64_t frame() const { return ask("{\"cmd\":\"frame\"}")["frame"].get<uint64_t>(); }

    void wait_frames(uint64_t n) const
    {
        const uint64_t until = frame() + n;
        while (frame() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // The result area's word i.
    uint32_t result_word(int i) const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex(WS_RESULT_ADDRESS + 4u * i) + "\",\"len\":4}");
        return test_debug::hex_word(r["hex"].get<std::string>(), 0);
    }

    // The result area read at once: the words of the last frame drawn whole
    // once its completion marker is there.
    std::vector<uint32_t> finished_results() const
    {
        const std::string request =
            "{\"cmd\":\"read_ram\",\"addr\":\"" + hex(WS_RESULT_ADDRESS) + "\",\"len\":16}";
        std::string h;
        for (int attempt = 0; attempt < 2000; ++attempt) {
            h = ask(request)["hex"].get<std::string>();
            if (test_debug::hex_word(h, WS_R_DONE) == WS_DONE)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::vector<uint32_t> words;
        for (size_t i = 0; i < 4; ++i)
            words.push_back(test_debug::hex_word(h, i));
        return words;
    }

    // The title draws `scene` from the next vertical blank on: once it has
    // drawn it whole, some frames more.
    void show(int scene) const
    {
        const Json r = ask("{\"cmd\":\"write_ram\",\"addr\":\"" + hex(WS_SCENE_ADDRESS) + "\",\"val\":" +
                           std::to_string(scene) + "}");
        ASSERT_EQ(r["ok"], true) << r.dump();
        // The marker and the frame read at once, so that both are of the
        // same frame.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const std::string h =
                ask("{\"cmd\":\"read_ram\",\"addr\":\"" + hex(WS_RESULT_ADDRESS) + "\",\"len\":8}")["hex"];
            if (test_debug::hex_word(h, WS_R_FRAME) == static_cast<uint32_t>(scene) &&
                test_debug::hex_word(h, WS_R_DONE) == WS_DONE)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

    // The drawing commands of one whole frame of the scene on show, as the
    // census records them: switched on part way through a frame, read for
    // the next, which has ended before the census is switched off.
    std::vector<CensusRow> census_of_a_frame(const std::string &name) const
    {
        EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"action\":\"on\"}")["on"], 1);
        const uint64_t recorded = frame() + 1;
        while (frame() <= recorded + 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ask("{\"cmd\":\"ws_census\",\"action\":\"off\"}")["on"], 0);
        const std::string f = std::to_string(recorded);
        const Json r = ask("{\"cmd\":\"ws_census\",\"start\":" + f + ",\"end\":" + f + ",\"out\":\"" + name + "\"}");
        EXPECT_EQ(r["ok"], true) << r.dump();
        const std::vector<CensusRow> rows = census_rows(dir_ / "dumps" / name);
        EXPECT_EQ(static_cast<int>(rows.size()), r["rows"].get<int>());
        return rows;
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
    EXPECT_EQ(end.code, 0) << "ended by signal " << end.signal << "\n" << end.out << end.err;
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
// 4:3, 16:9 squash and native-wide as on the software renderer, the
// revealed columns drawn into the native-wide surface.
TEST_F(WidescreenTitle, InAWindowOnOpenGlTheGameFrameWidensAndTheTitleAndMovieStay43)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    expect_cases({"opengl", 640, 480, {"window_width = 640"}, {"PSX_INTERNAL_RESOLUTION=native"}},
                 {
                     {4, 3, 0, {0, false, false}},
                     {16, 9, 0, {0, true, true}},
                     {16, 9, 1, {53, false, true}},
                 });
}

// The same on the OpenGL render thread, as the player's settings ask: the
// title, the native-wide game frame and the 24-bit frame are the pictures
// the renderer draws on the emulation thread.
TEST_F(WidescreenTitle, InAWindowOnTheRenderThreadTheFramesAreThoseOfOpenGl)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    expect_cases({"opengl", 640, 480, {"window_width = 640", "render_thread = true"},
                  {"PSX_INTERNAL_RESOLUTION=native"}},
                 {
                     {4, 3, 0, {0, false, false}},
                     {16, 9, 1, {53, false, true}},
                 });
}

// The OpenGL renderer at two and four times its native internal
// resolution, native-wide at 16:9: the wide surface's shot of the game
// frame is the software renderer's wide picture enlarged by nearest
// filtering.
TEST_F(WidescreenTitle, OnOpenGlTheWideShotAtTwoAndFourTimesIsTheWidePictureEnlarged)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    const TitleCase wide = {16, 9, 1, {53, false, true}};
    for (int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\n");
        test_x::XvfbServer xvfb;
        const std::string display = xvfb.start(640, 480);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        std::vector<std::string> environment = test_x::windowed_debug_environment(display);
        environment.push_back("PSX_INTERNAL_RESOLUTION=" + std::to_string(240 * scale));
        port_ = test_debug::free_port();
        test_process::Background program(
            program_, {"--no-launcher", "--renderer", "opengl", "--debug-port", std::to_string(port_)}, dir_.path(),
            environment);
        ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
        ASSERT_EQ(ask("{\"cmd\":\"turbo\",\"on\":1}")["enabled"], 1);
        show(WS_FRAME_TITLE);
        set_aspect(wide);
        show(WS_FRAME_GAME);
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":1}")["ok"], true);
        const std::string name = "wide_hires_" + std::to_string(scale) + ".png";
        const Json r = ask("{\"cmd\":\"screenshot_wide_hires\",\"id\":8,\"path\":\"" + name + "\"}");
        ASSERT_EQ(r["ok"], true) << r.dump();
        EXPECT_EQ(r["scale"], scale);
        test_png::Image png;
        ASSERT_TRUE(test_png::decode(r["path"].get<std::string>(), png)) << name;
        ASSERT_EQ(png.width, (WS_WIDTH + 2 * wide.game.margin) * scale);
        ASSERT_EQ(png.height, WS_HEIGHT * scale);
        std::string first;
        EXPECT_EQ(differences(png, 0,
                              [&](int x, int y) {
                                  return game_reference(wide.game, x / scale - wide.game.margin, y / scale);
                              },
                              &first, kTolerance),
                  0)
            << first;
        EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["depth"], 0);
        EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
        EXPECT_EQ(program.wait_end().code, 0);
    }
}

// The OpenGL renderer drawing the native-wide 3D game frame with precise
// geometry and the environment's depth buffer switch on: the quads' corners
// reach the renderer with their depths (the title's depth is below the
// default near limit, so the environment lowers it), each frame clears the
// depth buffer and draws its quads with depth, and the picture is the
// native-wide picture still; FXAA and bloom run their stages over it, and
// a player's one-pass preset loads and parses.
TEST_F(WidescreenTitle, OnOpenGlTheGameFrameRunsThePostEffects)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\n");
    test_files::write_text(dir_ / "copy.glsl", "void main() { o = texture(u_tex, v_uv); }\n");
    test_files::write_text(dir_ / "copy.pfx", "pfx 1\npass one\nshader copy.glsl\ninput u_tex source\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.push_back("PSX_INTERNAL_RESOLUTION=native");
    environment.push_back("PSX_PGXP_DEPTH=1");
    environment.push_back("PSX_PGXP_DEPTH_NEAR=256");
    test_process::Background program(program_, {"--no-launcher", "--renderer", "opengl", "--debug-port",
                                                std::to_string(port_)},
                                     dir_.path(), environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    ASSERT_EQ(ask("{\"cmd\":\"turbo\",\"on\":1}")["enabled"], 1);
    ASSERT_EQ(ask("{\"cmd\":\"pgxp\",\"geometry\":1}")["ok"], true);
    const TitleCase wide = {16, 9, 1, {53, false, true}};
    set_aspect(wide);
    show(WS_FRAME_TITLE); // the title screen comes first
    show(WS_FRAME_GAME);
    const Json pgxp = ask("{\"cmd\":\"pgxp\"}");
    EXPECT_EQ(pgxp["depth_buffer"], 1) << pgxp.dump();
    EXPECT_GT(pgxp["depth_tris"].get<uint64_t>(), 0u) << pgxp.dump();
    EXPECT_GT(pgxp["depth_clears"].get<uint64_t>(), 0u) << pgxp.dump();
    // Each frame's fill over the drawing area starts a new epoch (after the
    // present's request, which it replaces).
    EXPECT_GT(pgxp["depth_clear_reasons"]["fill"].get<uint64_t>(), 0u) << pgxp.dump();
    const uint64_t tris = pgxp["depth_tris"].get<uint64_t>();
    wait_frames(2);
    EXPECT_GT(ask("{\"cmd\":\"pgxp\"}")["depth_tris"].get<uint64_t>(), tris) << "each frame's quads take depth";
    const test_png::Image game = shot("game_depth.png");
    ASSERT_EQ(game.width, WS_WIDTH + 2 * wide.game.margin);
    std::string first;
    EXPECT_EQ(differences(game, wide.game.margin, [&](int x, int y) { return game_reference(wide.game, x, y); },
                          &first, kTolerance),
              0)
        << first;

    EXPECT_EQ(ask("{\"cmd\":\"post_aa\",\"mode\":1}")["mode"], 1);
    EXPECT_EQ(ask("{\"cmd\":\"bloom\",\"strength\":0.8}")["ok"], true);
    wait_frames(3);
    const Json aa = ask("{\"cmd\":\"post_aa\"}"), bloom = ask("{\"cmd\":\"bloom\"}");
    EXPECT_GT(aa["passes"].get<uint64_t>(), 0u) << aa.dump();
    EXPECT_GT(bloom["passes"].get<uint64_t>(), 0u) << bloom.dump();

    const Json preset = ask("{\"cmd\":\"post_shader\",\"path\":\"" + (dir_ / "copy.pfx").string() + "\"}");
    EXPECT_EQ(preset["loaded"], 1) << preset.dump();
    EXPECT_EQ(preset["status"], "parsed: 1 passes") << preset.dump();
    EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << "ended by signal " << end.signal << "\n" << end.out << end.err;
}

// The program with PSX_POST_SHADER naming a player's preset that inverts
// the picture: it says it loaded the preset, and the presented window,
// shot through the debug server, is the title screen inverted.
TEST_F(WidescreenTitle, OnOpenGlThePresetTheEnvironmentNamesShowsInThePresentedWindow)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    test_files::write_text(dir_ / "settings.toml", "[video]\nwindow_width = 640\n");
    test_files::write_text(dir_ / "invert.glsl", "void main() { o = vec4(1.0 - texture(u_tex, v_uv).rgb, 1.0); }\n");
    const fs::path preset = dir_ / "invert.pfx";
    test_files::write_text(preset, "pfx 1\npass invert\nshader invert.glsl\ninput u_tex source\n");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(640, 480);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    std::vector<std::string> environment = test_x::windowed_debug_environment(display);
    environment.push_back("PSX_INTERNAL_RESOLUTION=native");
    environment.push_back("PSX_POST_SHADER=" + preset.string());
    test_process::Background program(program_, {"--no-launcher", "--renderer", "opengl", "--debug-port",
                                                std::to_string(port_)},
                                     dir_.path(), environment);
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    EXPECT_TRUE(program.wait_for("velmorant: post shader '" + preset.string() + "' (1 passes)"));
    ASSERT_EQ(ask("{\"cmd\":\"turbo\",\"on\":1}")["enabled"], 1);
    show(WS_FRAME_TITLE);

    const Json staged = ask("{\"cmd\":\"present_shot\",\"path\":\"inverted.png\"}");
    ASSERT_EQ(staged["ok"], true) << staged.dump();
    for (int attempt = 0; attempt < 1000 && ask("present_shot_seq")["seq"] <= staged["seq"]; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    test_png::Image png;
    ASSERT_TRUE(test_png::decode((dir_.path() / "shots" / "inverted.png").string(), png));
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 480);
    // Each window pixel against the inverted title at the native pixel it
    // shows; those within a native pixel of the banner's edges, and the
    // window's last column and row, may be filtered and are left out.
    const auto inverted = [&](int c, int r) -> int64_t {
        const int x = c * WS_WIDTH / png.width, y = r * WS_HEIGHT / png.height;
        if (c == png.width - 1 || r == png.height - 1)
            return -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (title_reference(x + dx, y + dy) != title_reference(x, y))
                    return -1;
        return 0xFF000000 | (~title_reference(x, y) & 0xFFFFFF);
    };
    std::string first;
    EXPECT_EQ(differences(png, 0, inverted, &first, kTolerance), 0) << first;
    EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << "ended by signal " << end.signal << "\n" << end.out << end.err;
}

// The census of a game frame drawn by the program itself, headless: at 4:3
// the world quads the title's RAM cull keeps; native-wide at 16:9 all ten,
// the interpreter's rewrites of the cull's two screen-edge tests letting
// through the quads past both 4:3 edges; each quad where the projection
// puts it, and the HUD sprites after them.
TEST_F(WidescreenTitle, TheCensusOfAGameFrameHoldsTheQuadsTheCullKeeps)
{
    struct Case {
        int num, den, native_wide;
        Widening game;
        int quads;
    };
    const Case cases[] = {
        {4, 3, 0, {0, false, false}, 8},
        {16, 9, 1, {53, false, true}, WS_QUADS},
    };
    test_process::Background program(program_, {"--headless", "--no-launcher", "--debug-port", std::to_string(port_)},
                                      dir_.path(), {"PSX_DEBUG_SERVER=1", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << test_files::read_text(dir_ / "err.txt");
    ASSERT_EQ(ask("{\"cmd\":\"turbo\",\"on\":1}")["enabled"], 1);
    // The title names its first scene as it starts: a scene written before
    // would be lost.
    ASSERT_NO_FATAL_FAILURE(show(WS_FRAME_TITLE));
    for (const Case &c : cases) {
        const std::string stem = std::to_string(c.num) + "_" + std::to_string(c.den) + "_" +
                                 std::to_string(c.native_wide);
        SCOPED_TRACE(stem);
        ASSERT_EQ(ask("{\"cmd\":\"ws_nw\",\"on\":" + std::to_string(c.native_wide) + "}")["ok"], true);
        ASSERT_EQ(ask("{\"cmd\":\"display_aspect\",\"num\":" + std::to_string(c.num) +
                      ",\"den\":" + std::to_string(c.den) + "}")["ok"],
                  true);
        ASSERT_NO_FATAL_FAILURE(show(WS_FRAME_GAME));
        std::vector<std::pair<int, int>> want_quads, quads, sprites;
        for (int q = 0; q < WS_QUADS; ++q)
            if (quad_drawn(q, c.game))
                want_quads.emplace_back(quad_left(q, c.game), quad_right(q, c.game));
        ASSERT_EQ(static_cast<int>(want_quads.size()), c.quads);
        for (const CensusRow &r : census_of_a_frame("census_" + stem + ".csv")) {
            if (textured_quad(r.opcode))
                quads.emplace_back(r.xmin, r.xmax);
            else if (r.opcode >= 0x64 && r.opcode <= 0x67)
                sprites.emplace_back(r.xmin, r.xmax);
        }
        EXPECT_EQ(quads, want_quads) << "the world quads in drawing order, {xmin, xmax}";
        const std::vector<uint32_t> results = finished_results();
        ASSERT_EQ(results[WS_R_DONE], WS_DONE);
        EXPECT_EQ(results[WS_R_FRAME], static_cast<uint32_t>(WS_FRAME_GAME));
        EXPECT_EQ(results[WS_R_QUADS], static_cast<uint32_t>(c.quads)) << "the quads the title counted";
        std::vector<std::pair<int, int>> want_sprites;
        for (int i = 0; i < WS_HUDS; ++i)
            want_sprites.emplace_back(WS_HUD_X(i), WS_HUD_X(i));
        EXPECT_EQ(sprites, want_sprites) << "a rectangle's extent is its corner";
    }
    EXPECT_EQ(test_debug::round_trip(port_, "{\"cmd\":\"quit\",\"id\":9}\n"), "{\"id\":9,\"ok\":true}\n");
    const test_process::Outcome end = program.wait_end();
    EXPECT_EQ(end.code, 0) << "ended by signal " << end.signal << "\n" << end.out << end.err;
}

} // namespace
