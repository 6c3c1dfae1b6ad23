// The program itself in a window under Xvfb, on the subpixel title's disc
// (demo/tests/subpixel/subpixel_title.c), at internal resolution 4x on the
// software and the OpenGL renderer: with geometry correction on, the
// screenshot of a step of the moving triangle is the triangle whose
// corners sit at the scene's unrounded projections, which move 0.3 pixel
// (1.2 internal pixels) a step; with it off the corners sit on whole pixels
// and jump by four internal pixels. The title is linked above the demo's
// text, so its code runs in the interpreter.
#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "x_server.h"

#include "subpixel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kScale = 4;
// Internal pixels next to an edge that either side may take: the rounding
// of a corner to the internal grid and the renderers' sampling points.
constexpr double kEdgeBand = 1.5;
// Two steps whose projections lie far from their whole pixels and from the
// pixel boundaries the GTE's division may move them across.
constexpr std::array<int, 2> kSteps = {3, 6};

struct Point {
    double x, y;
};

// Corner k of step s at internal resolution: the unrounded projection, or
// the whole pixel the GTE rounds it down to.
Point corner(int s, int k, bool precise)
{
    const double x = SUBPIXEL_OFX + static_cast<double>(subpixel_vx(s, k)) * SUBPIXEL_H / SUBPIXEL_TZ;
    const double y = SUBPIXEL_OFY + static_cast<double>(subpixel_vy(s, k)) * SUBPIXEL_H / SUBPIXEL_TZ;
    return precise ? Point{kScale * x, kScale * y} : Point{kScale * std::floor(x), kScale * std::floor(y)};
}

// Whether the centre of internal pixel (i, j) is inside step s's triangle
// (1), outside (0), or within the edge band of one of its sides (-1).
int coverage(int s, bool precise, int i, int j)
{
    const Point p{i + 0.5, j + 0.5};
    bool inside = true;
    for (int k = 0; k < 3; ++k) {
        const Point a = corner(s, k, precise), b = corner(s, (k + 1) % 3, precise);
        const double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const double distance = cross / std::hypot(b.x - a.x, b.y - a.y);
        if (std::fabs(distance) <= kEdgeBand)
            return -1;
        // The scene's corners run clockwise on the screen (y down).
        inside = inside && distance > 0;
    }
    return inside;
}

// Pixels of the shot outside every edge band that the reference of step s
// covers differently; -1 when the shot is not the 4x display.
int mismatches(const test_png::Image &shot, int s, bool precise)
{
    if (shot.width != 320 * kScale || shot.height != 240 * kScale)
        return -1;
    int wrong = 0;
    for (int j = 0; j < shot.height; ++j)
        for (int i = 0; i < shot.width; ++i) {
            const int expected = coverage(s, precise, i, j);
            const uint32_t c = shot.at(i, j);
            const bool lit = (c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF) > 96;
            wrong += expected >= 0 && lit != (expected == 1);
        }
    return wrong;
}

int step_of(uint32_t frame) { return static_cast<int>(frame / SUBPIXEL_TITLE_HOLD % SUBPIXEL_STEPS); }

class SubpixelWindow : public ::testing::Test {
protected:
    void start(const char *renderer, bool correction)
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        // A whole pixel of tolerance: the GTE rounds every corner down, up to
        // 0.9 pixel here.
        const std::string on = correction ? "true" : "false";
        test_files::write_text(dir_ / "game.toml",
                               std::string("[game]\nname = \"Subpixel\"\nid = \"SUBP_000.01\"\nexe = '") +
                                   VELMORANT_SUBPIXEL_TITLE_EXE + "'\ndiscs = ['" + VELMORANT_SUBPIXEL_TITLE_CUE +
                                   "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n"
                                   "[video]\nrenderer = \"" +
                                   renderer + "\"\ngeometry_correction = " + on + "\npgxp_cpu_mode = " + on +
                                   "\npgxp_tolerance = 1.0\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
        display_ = xvfb_.start(1600, 1200);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        program_run_ = std::make_unique<test_process::Background>(
            program_, std::vector<std::string>{"--no-launcher", "--debug-port", std::to_string(port_)}, dir_.path(),
            std::vector<std::string>{"PSX_DEBUG_SERVER=1", "PSX_INTERNAL_RESOLUTION=4x", "DISPLAY=" + display_,
                                     "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"});
        ASSERT_TRUE(program_run_->wait_for("velmorant: debug server LISTENING"))
            << test_files::read_text(dir_ / "err.txt");
        // The title's id is its disc's boot name, so the disc checks pass
        // without a warning that a watched run would show as a modal box.
        EXPECT_EQ(test_files::read_text(dir_ / "err.txt").find("Disc Image Warning"), std::string::npos);
    }

    void TearDown() override
    {
        if (program_run_) {
            const test_process::Outcome end = program_run_->stop();
            EXPECT_EQ(end.code, 0) << end.out << end.err;
        }
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    // The frame numbers the title wrote before and after drawing its last
    // frame.
    std::pair<uint32_t, uint32_t> frame_marks() const
    {
        const Json r = ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0010\",\"len\":8}");
        const std::string hex = r.value("hex", std::string(16, '0'));
        auto word = [&](size_t at) {
            uint32_t w = 0;
            for (int b = 3; b >= 0; --b)
                w = w << 8 | static_cast<uint32_t>(std::stoul(hex.substr(at + 2 * b, 2), nullptr, 16));
            return w;
        };
        return {word(0), word(8)};
    }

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

    // A 4x screenshot of a finished frame of step s, taken while the game
    // is held.
    test_png::Image shot_of_step(int s) const
    {
        test_png::Image image;
        for (int attempt = 0; attempt < 4000; ++attempt) {
            const auto [begin, end] = frame_marks();
            if (begin != end || step_of(end) != s || end % SUBPIXEL_TITLE_HOLD > SUBPIXEL_TITLE_HOLD - 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            hold();
            const auto held = frame_marks();
            const Json shot = ask("{\"cmd\":\"screenshot_hires\",\"path\":\"step" + std::to_string(s) + ".png\"}");
            const bool whole = held.first == held.second && step_of(held.second) == s && frame_marks() == held;
            EXPECT_EQ(ask("{\"cmd\":\"host_pause\",\"on\":0}")["ok"], true);
            if (!whole)
                continue;
            EXPECT_EQ(shot["ok"], true) << shot.dump();
            EXPECT_EQ(shot["scale"], kScale) << shot.dump();
            EXPECT_TRUE(test_png::decode(shot.value("path", std::string()), image)) << shot.dump();
            return image;
        }
        ADD_FAILURE() << "no held frame of step " << s << "; " << test_files::read_text(dir_ / "err.txt");
        return image;
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    test_x::XvfbServer xvfb_;
    std::string display_;
    int port_ = -1;
    std::unique_ptr<test_process::Background> program_run_;
};

struct Case {
    const char *name;
    const char *renderer;
    bool correction;
};

class SubpixelWindowShots : public SubpixelWindow, public ::testing::WithParamInterface<Case> {};

// Each step's shot is its reference's picture, and not the other setting's:
// the precise triangle is not the whole-pixel one.
TEST_P(SubpixelWindowShots, TheMovingTriangleSitsWhereItsGeometryPutsIt)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    const Case &c = GetParam();
    start(c.renderer, c.correction);
    ASSERT_FALSE(HasFatalFailure());
    for (int s : kSteps) {
        SCOPED_TRACE("step " + std::to_string(s));
        const test_png::Image shot = shot_of_step(s);
        EXPECT_EQ(mismatches(shot, s, c.correction), 0);
        EXPECT_GT(mismatches(shot, s, !c.correction), 200) << "the other setting's triangle is elsewhere";
    }
}

INSTANTIATE_TEST_SUITE_P(Renderers, SubpixelWindowShots,
                         ::testing::Values(Case{"SoftwareCorrected", "software", true},
                                           Case{"SoftwareWholePixels", "software", false},
                                           Case{"OpenGlCorrected", "opengl", true},
                                           Case{"OpenGlWholePixels", "opengl", false}),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace
