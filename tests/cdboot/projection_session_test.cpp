// Projection capture and replay in a session started the way the program
// starts, on a hidden OpenGL window: the frame-generation title
// (demo/tests/fgscene) projects its textured pillars with RTPT while its
// camera turns, and a test plugin of a mod package captures the projections
// of every frame the title draws. Once the title shows the frame after a
// compared one, the plugin runs in-between render passes that call the
// title's drawing function for the shown frame again with the captured
// projections replayed halfway between the two frames, and shoots the
// displayed buffer inside the pass. The in-between image differs from both
// real frames, and the pillars' edges lie between their places in them.
#include "demo_session.h"
#include "fgscene.h"
#include "fgscene_session.h"

#include "debug_command_runner.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "gte/gte.h"
#include "host/title/mod_presentation.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_registry.h"
#include "mods/projection.h"
#include "mods/render_pass.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_files::read_text;

constexpr const char *kPlugin = "test.replay";
// The compared real frames: camera steps 16 and 17 of the swing, where the
// camera looks straight ahead and then turns 0.07 rad, and every pillar's
// edge stays inside the picture in both.
constexpr uint32_t kStepA = 16;
constexpr uint32_t kFraction = 0x8000;
constexpr uint32_t kPlainPhase = 0xC000;
constexpr uint32_t kCapacity = 64;         // projections a frame: the title makes 12
constexpr double kTranslationLimit = 4096; // the camera does not move, it turns
constexpr uint32_t kPresentRate = 120;
constexpr uint32_t kDisplayFramesPerFrame = 4;
constexpr uint32_t kAttemptsWanted = 8;       // swings tried before the run gives up
constexpr int kRowFirst = 95, kRowLast = 105; // rows through every pillar, above the sliding box

fgscene_session::Title g_title;

struct Frame {
    uint32_t number, buffer_y;
};

struct Seen {
    PSXProjectionSession *session = nullptr;
    bool in_hook = false, capturing = false;
    uint32_t captured = 0; // the frame being captured
    uint32_t shot_a = 0;   // the compared first frame, once shot
    uint32_t attempts = 0;
    uint64_t passes_run = 0;
    int plain_committed = 0;
    PSXProjectionStats matched{}, replayed{};
    Json shots = Json::object();
};
Seen g_seen;

Json screenshot(const char *name)
{
    return test_debug::ask_json(std::string("{\"cmd\":\"screenshot\",\"path\":\"") + name + "\"}");
}

// Inside a pass: the shown frame drawn again where it is shown, its
// projections replayed halfway back to the frame before; the displayed
// buffer shot before the pass rolls back.
int replay_pass(CPUState *cpu, void *user, uint32_t)
{
    const Frame &f = *static_cast<const Frame *>(user);
    ++g_seen.passes_run;
    psx_projection_replay_begin(g_seen.session, kFraction);
    fgscene_session::draw_again(cpu, g_title, f.number, f.buffer_y);
    psx_projection_replay_end(g_seen.session);
    psx_projection_stats(g_seen.session, &g_seen.replayed);
    if (!g_seen.shots.contains("between"))
        g_seen.shots["between"] = screenshot("between.png");
    return 1;
}

// A pass of the same generation that draws the shown frame again without
// replaying anything: the frame exactly as it is shown.
int plain_pass(CPUState *cpu, void *user, uint32_t)
{
    const Frame &f = *static_cast<const Frame *>(user);
    fgscene_session::draw_again(cpu, g_title, f.number, f.buffer_y);
    g_seen.shots["plain"] = screenshot("plain.png");
    return 1;
}

Json stats_json(const PSXProjectionStats &s)
{
    return Json{{"captured", s.captured}, {"matched", s.matched},     {"changed", s.changed},
                {"unmatched", s.unmatched}, {"refused", s.refused}, {"overflow", s.overflow},
                {"replay_hits", s.replay_hits}};
}

[[noreturn]] void finish(int committed)
{
    Json seen;
    seen["shots"] = g_seen.shots;
    seen["committed"] = committed;
    seen["attempts"] = g_seen.attempts;
    seen["passes_run"] = g_seen.passes_run;
    seen["plain_committed"] = g_seen.plain_committed;
    seen["matched"] = stats_json(g_seen.matched);
    seen["replayed"] = stats_json(g_seen.replayed);
    seen["render_pass_stats"] = test_debug::ask_json("{\"cmd\":\"render_pass_stats\"}");
    seen["hook_left"] = g_psx_projection_command != nullptr;
    test_files::write_text(fs::current_path() / "seen.json", seen.dump());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

// The shown frame: shot when it is the compared first one; when it is the
// one after, shot too, then the in-between passes over it.
void at_shown_frame(CPUState *cpu, uint32_t shown, uint32_t buffer_y)
{
    if (shown % FGSCENE_YAW_STEPS == kStepA) {
        g_seen.shots["a"] = screenshot("a.png");
        g_seen.shot_a = shown;
        return;
    }
    if (shown % FGSCENE_YAW_STEPS != kStepA + 1 || g_seen.shot_a + 1 != shown)
        return;
    g_seen.shots["b"] = screenshot("b.png");
    g_seen.shots.erase("between");
    psx_projection_stats(g_seen.session, &g_seen.matched);
    Frame f{shown, buffer_y};
    const PSXModRenderPassFrame pass{sizeof(PSXModRenderPassFrame), kDisplayFramesPerFrame, 0, 0,
                                     static_cast<uint16_t>(buffer_y), FGSCENE_W, FGSCENE_H};
    const int committed = psx_mod_render_pass_frame(cpu, &pass, replay_pass, &f);
    ++g_seen.attempts;
    if (committed > 0 && g_seen.shots.contains("between")) {
        const PSXModRenderRect rect{sizeof(PSXModRenderRect), kPlainPhase, 0, static_cast<uint16_t>(buffer_y),
                                    FGSCENE_W, FGSCENE_H};
        g_seen.plain_committed = psx_mod_render_pass(cpu, &rect, plain_pass, &f);
        finish(committed);
    }
    if (g_seen.attempts >= kAttemptsWanted)
        finish(committed);
}

// Before the title draws a frame (a0 its number, a1 its buffer's first
// row; the frame before is shown in the other buffer): the last frame's
// capture ends and is matched with the one before, the shown frame is
// looked at, and the new frame's capture begins.
void on_draw_frame(CPUState *cpu, uint32_t)
{
    if (g_seen.in_hook || !g_seen.session)
        return; // the passes' own calls of the function, or no session to capture in
    g_seen.in_hook = true;
    const uint32_t number = cpu->gpr[4];
    if (g_seen.capturing)
        psx_projection_capture_end(g_seen.session, number - g_seen.captured, kTranslationLimit);
    at_shown_frame(cpu, number - 1, cpu->gpr[5] ? 0u : FGSCENE_BUFFER_B_Y);
    psx_projection_capture_begin(g_seen.session);
    g_seen.capturing = true;
    g_seen.captured = number;
    g_seen.in_hook = false;
}

// Passes need frame interpolation from the guest's flips; the session's
// projections are forgotten at every activation.
void on_activation()
{
    psx_mod_set_frame_interpolation(kPresentRate);
    psx_mod_set_frame_interpolation_source(1);
    psx_mod_set_frame_interpolation_blend(2);
    psx_projection_destroy(g_seen.session);
    g_seen.session = psx_projection_create(kCapacity);
    g_seen.capturing = false;
}

[[noreturn]] void run_session(const fs::path &dir)
{
    fgscene_session::enter(dir, kPresentRate);
    g_title = fgscene_session::read_title();
    VelmorantV4::mod_register_activation_plugin(kPlugin, on_activation);
    psx_mod_register_instruction_plugin(kPlugin, g_title.draw_frame, g_title.first_word, on_draw_frame);
    fgscene_session::start(dir);
}

// The first and last column of a row that is not the title's dark blue
// background (the texture's white and red both have a full red channel).
struct Edges {
    int left = -1, right = -1;
};

Edges row_edges(const test_png::Image &img, int y)
{
    Edges e;
    for (int x = 0; x < img.width; ++x)
        if ((img.at(x, y) >> 16) > 0x80) {
            if (e.left < 0)
                e.left = x;
            e.right = x;
        }
    return e;
}

bool strictly_between(int v, int a, int b)
{
    return (a < v && v < b) || (b < v && v < a);
}

// Within two pixels of the middle: half the turn, through the projection.
bool near_halfway(int v, int a, int b)
{
    return std::abs(2 * v - (a + b)) <= 4;
}

class ProjectionSession : public ::testing::Test {
protected:
    Json run_title()
    {
        if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
            run_session(folder);
        fgscene_session::prepare_folder(dir_.path(), {kPlugin});
        const int status = demo_session::run_test_in_fresh_process(dir_.path(), 12000);
        out_ = read_text(dir_ / "out.txt") + read_text(dir_ / "err.txt");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out_;
        const std::string seen = read_text(dir_ / "seen.json");
        EXPECT_FALSE(seen.empty()) << out_;
        return seen.empty() ? Json::object() : Json::parse(seen);
    }

    static test_png::Image image(const Json &shot)
    {
        test_png::Image img;
        EXPECT_TRUE(shot.value("ok", false)) << shot.dump();
        EXPECT_TRUE(test_png::decode(shot.value("path", std::string()), img)) << shot.dump();
        return img;
    }

    test_files::ScratchDir dir_;
    std::string out_;
};

TEST_F(ProjectionSession, ReplayedPassesDrawTheTurnHalfwayBetweenTheRealFrames)
{
    const Json seen = run_title();
    ASSERT_TRUE(seen.contains("render_pass_stats")) << seen.dump() << out_;
    const Json &rp = seen["render_pass_stats"], &matched = seen["matched"], &replayed = seen["replayed"];
    ASSERT_GT(seen["committed"].get<int>(), 0) << "an in-between pass commits; " << seen.dump();
    EXPECT_EQ(rp["verify_mismatch"], 0u) << "every pass put the console back as it was; " << rp.dump();
    EXPECT_EQ(rp["vram_leaks"], 0u) << rp.dump();
    // Five pillars of two triangles each keep their vertices and turn; the
    // sliding box's two move, so they match nothing and are not replayed.
    EXPECT_EQ(matched["captured"], 12u) << matched.dump();
    EXPECT_EQ(matched["matched"], 10u) << matched.dump();
    EXPECT_EQ(matched["changed"], 10u) << matched.dump();
    EXPECT_EQ(matched["unmatched"], 2u) << matched.dump();
    EXPECT_EQ(matched["refused"], 0u) << matched.dump();
    EXPECT_EQ(matched["overflow"], 0u) << matched.dump();
    EXPECT_EQ(replayed["replay_hits"], 10u) << replayed.dump();
    EXPECT_FALSE(seen["hook_left"].get<bool>()) << "the session let go of the GTE's hook";

    const Json &shots = seen["shots"];
    const test_png::Image a = image(shots["a"]), b = image(shots["b"]), between = image(shots["between"]);
    ASSERT_GT(a.width, 0);
    ASSERT_EQ(b.width, a.width);
    ASSERT_EQ(between.width, a.width);
    ASSERT_EQ(between.height, a.height);
    EXPECT_TRUE(a.rgb != b.rgb) << "the camera turned between the real frames";
    ASSERT_EQ(seen["plain_committed"], 1) << rp.dump();
    EXPECT_TRUE(image(shots["plain"]).rgb == b.rgb) << "without the replay a pass draws the shown frame";
    EXPECT_TRUE(between.rgb != a.rgb) << "the in-between image is not the first frame";
    EXPECT_TRUE(between.rgb != b.rgb) << "the in-between image is not the second frame";
    for (int y = kRowFirst; y <= kRowLast; ++y) {
        const Edges ea = row_edges(a, y), eb = row_edges(b, y), em = row_edges(between, y);
        ASSERT_GT(ea.left, 0) << "row " << y;
        ASSERT_LT(eb.right, a.width - 1) << "row " << y;
        EXPECT_TRUE(strictly_between(em.left, ea.left, eb.left))
            << "row " << y << " left edges " << ea.left << " " << em.left << " " << eb.left;
        EXPECT_TRUE(strictly_between(em.right, ea.right, eb.right))
            << "row " << y << " right edges " << ea.right << " " << em.right << " " << eb.right;
        EXPECT_TRUE(near_halfway(em.left, ea.left, eb.left) && near_halfway(em.right, ea.right, eb.right))
            << "row " << y << " at the fraction's half turn";
    }
}

} // namespace
