// Render passes in a session started the way the program starts, on a
// hidden OpenGL window: the frame-generation title (demo/tests/fgscene)
// draws its GTE-projected scene, and a test plugin of a mod package runs,
// each time the title is about to draw a frame, in-between passes planned
// for the frame and later stereo pairs, whose callbacks call the title's
// own drawing function again (the eyes a few camera steps apart). With
// verification on, every pass and eye commits and every state hash after
// one equals the one before; the in-between images are presented; the
// side-by-side present shows two different eyes; and the frame the title
// shows is the same as in a run without the plugin.
#include "demo_session.h"
#include "fgscene.h"
#include "fgscene_session.h"
#include "openbios_boot.h"

#include "debug_command_runner.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "host/title/mod_presentation.h"
#include "mods/host_services.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_registry.h"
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
using test_support::ram_word;

constexpr const char *kPlugin = "test.passes";
constexpr const char *kWatcher = "test.watch";
constexpr uint32_t kPhase = 41;          // the frame (mod 64) whose shot both runs compare
constexpr uint32_t kEyeSteps = 8;        // the right eye's camera is this many frames on
constexpr uint32_t kPairsWanted = 6;
constexpr uint64_t kPassesWanted = 4;
constexpr uint32_t kPresentRate = 120;   // presents a second, with the host's refresh
constexpr uint32_t kDisplayFramesPerFrame = 4; // at the title's 30 frames a second

fgscene_session::Title g_title;

struct Seen {
    uint64_t passes_asked = 0, passes_run = 0, passes_committed = 0, pairs_asked = 0, pairs_run = 0, eye_calls = 0;
    bool in_hook = false, passes_done = false, shot_staged = false, frame_shot = false;
    int shot_seq = -1;
};
Seen g_seen;
Json g_first_refusal;

struct Frame {
    uint32_t number, buffer_y;
};

// The title's drawing function run again for a frame into its buffer.
uint32_t draw_again(CPUState *cpu, uint32_t number, uint32_t buffer_y)
{
    fgscene_session::draw_again(cpu, g_title, number, buffer_y);
    return 1;
}

int pass_draws(CPUState *cpu, void *user, uint32_t)
{
    const Frame &f = *static_cast<const Frame *>(user);
    ++g_seen.passes_run;
    return static_cast<int>(draw_again(cpu, f.number, f.buffer_y));
}

int eye_draws(CPUState *cpu, void *user, uint32_t eye)
{
    const Frame &f = *static_cast<const Frame *>(user);
    ++g_seen.eye_calls;
    return static_cast<int>(draw_again(cpu, f.number + (eye ? kEyeSteps : 0), f.buffer_y));
}

// Before the title draws a frame (a0 the frame's number, a1 its buffer's
// first row): the in-between passes planned for the frame until enough of
// them were committed and presented (how many the planner admits depends on
// the machine's spare time), then a stereo pair there instead, shown side
// by side (a pair's present takes the place of the interpolated one the
// passes need).
void on_draw_frame(CPUState *cpu, uint32_t)
{
    if (g_seen.in_hook)
        return; // the passes' own calls of the function
    g_seen.in_hook = true;
    Frame f{cpu->gpr[4], cpu->gpr[5]};
    const uint16_t y = static_cast<uint16_t>(f.buffer_y);
    if (!g_seen.passes_done) {
        // The in-between image stands where the shown frame is.
        Frame between{f.number, f.buffer_y ? 0u : FGSCENE_BUFFER_B_Y};
        const PSXModRenderPassFrame pass{sizeof(PSXModRenderPassFrame), kDisplayFramesPerFrame, 0, 0,
                                         static_cast<uint16_t>(between.buffer_y), FGSCENE_W, FGSCENE_H};
        ++g_seen.passes_asked;
        const int committed = psx_mod_render_pass_frame(cpu, &pass, pass_draws, &between);
        g_seen.passes_committed += static_cast<uint64_t>(committed);
        if (committed == 0 && g_first_refusal.is_null()) { // what the failure message shows
            const Json why = test_debug::ask_json("{\"cmd\":\"render_pass_stats\"}")["last_failure"];
            if (why.is_object() && why.value("stage", "") != "status") // not before the first frames
                g_first_refusal = why;
        }
    } else {
        if (g_seen.pairs_asked++ == 0)
            psx_mod_set_stereo_presentation(1);
        const PSXModRenderRect pair{sizeof(PSXModRenderRect), FGSCENE_VBLANKS_PER_FRAME, 0, y, FGSCENE_W, FGSCENE_H};
        g_seen.pairs_run += psx_mod_render_stereo(cpu, &pair, eye_draws, &f) == 1;
    }
    g_seen.in_hook = false;
}

// In-between passes need frame interpolation from the guest's flips, with
// the pass-generated frames held between them.
void on_activation()
{
    psx_mod_set_frame_interpolation(kPresentRate);
    psx_mod_set_frame_interpolation_source(1);
    psx_mod_set_frame_interpolation_blend(2);
}

void record(Json &seen)
{
    seen["passes_asked"] = g_seen.passes_asked;
    seen["passes_run"] = g_seen.passes_run;
    seen["passes_committed"] = g_seen.passes_committed;
    seen["first_pass_refusal"] = g_first_refusal;
    seen["pairs_asked"] = g_seen.pairs_asked;
    seen["pairs_run"] = g_seen.pairs_run;
    seen["eye_calls"] = g_seen.eye_calls;
    seen["render_pass_stats"] = test_debug::ask_json("{\"cmd\":\"render_pass_stats\"}");
    seen["stereo_stats"] = test_debug::ask_json("{\"cmd\":\"stereo_stats\"}");
    seen["pass_status"] = psx_mod_render_pass_status();
    seen["stereo_status"] = psx_mod_render_stereo_status();
}

// At every vblank: the title's own frame of the compared phase, shot once
// while it is shown; with the plugin, whether enough in-between images were
// presented and, once enough pairs were published, a present shot of the
// side-by-side pair; then the results into seen.json and the child ends.
void watch()
{
    const uint32_t begun = ram_word(FGSCENE_RESULT_ADDRESS + 4 * FGSCENE_T_BEGIN);
    const uint32_t shown = ram_word(FGSCENE_RESULT_ADDRESS + 4 * FGSCENE_T_END);
    static Json seen;
    if (!g_seen.frame_shot && begun == shown && shown >= 64 && shown % 64 == kPhase) {
        seen["frame"] = test_debug::ask_json("{\"cmd\":\"screenshot\",\"path\":\"frame.png\"}");
        seen["frame_number"] = shown;
        g_seen.frame_shot = true;
    }
    if (!g_seen.passes_done && g_seen.passes_committed >= kPassesWanted)
        g_seen.passes_done =
            test_debug::ask_json("{\"cmd\":\"render_pass_stats\"}").value("pass_presents", uint64_t{0}) > 0;
    const bool plugin = g_seen.passes_asked > 0; // the passes' plugin runs in this session
    if (g_seen.pairs_run >= kPairsWanted && !g_seen.shot_staged) {
        seen["present_shot"] = test_debug::ask_json("{\"cmd\":\"present_shot\",\"path\":\"pair.png\"}");
        g_seen.shot_staged = true;
        g_seen.shot_seq = seen["present_shot"].value("seq", -1);
    }
    bool shot_done = !plugin;
    if (g_seen.shot_staged) {
        const Json seq = test_debug::ask_json("present_shot_seq");
        shot_done = seq.value("seq", -1) > g_seen.shot_seq || !seen["present_shot"].value("ok", false);
        seen["present_shot_seq"] = seq;
    }
    if (!g_seen.frame_shot || !shot_done)
        return;
    record(seen);
    test_files::write_text(fs::current_path() / "seen.json", seen.dump());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

[[noreturn]] void run_session(const fs::path &dir)
{
    fgscene_session::enter(dir, kPresentRate);
    g_title = fgscene_session::read_title();
    VelmorantV4::mod_register_activation_plugin(kPlugin, on_activation);
    psx_mod_register_instruction_plugin(kPlugin, g_title.draw_frame, g_title.first_word, on_draw_frame);
    VelmorantV4::mod_register_vblank_plugin(kWatcher, watch);
    fgscene_session::start(dir);
}

class RenderPassSession : public ::testing::Test {
protected:
    // The title's session in a fresh process, with or without the plugin's
    // package; what it saw, read from seen.json.
    Json run_title(bool with_plugin)
    {
        if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
            run_session(folder);
        test_files::ScratchDir &dir = with_plugin ? with_ : without_;
        // The watcher reads the session at every vblank in both runs; the
        // passes' plugin is in the first only.
        std::vector<std::string> plugins{kWatcher};
        if (with_plugin)
            plugins.emplace_back(kPlugin);
        fgscene_session::prepare_folder(dir.path(), plugins);
        return fgscene_session::run_child(dir.path(), 12000, out_);
    }

    static test_png::Image image(const Json &shot)
    {
        test_png::Image img;
        EXPECT_TRUE(test_png::decode(shot.value("path", std::string()), img)) << shot.dump();
        return img;
    }

    test_files::ScratchDir with_, without_;
    std::string out_;
};

// The pixels of the image's columns [x0, x1) that are not the title's dark
// blue background.
int lit_pixels(const test_png::Image &img, int x0, int x1)
{
    int lit = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x < x1; ++x)
            lit += (img.at(x, y) & 0xFF) > 0xC0;
    return lit;
}

std::vector<uint32_t> half(const test_png::Image &img, int x0)
{
    std::vector<uint32_t> px;
    for (int y = 0; y < img.height; ++y)
        for (int x = x0; x < x0 + img.width / 2; ++x)
            px.push_back(img.at(x, y));
    return px;
}

TEST_F(RenderPassSession, PassesAndPairsOverTheTitlesSceneRollBackExactly)
{
    const Json seen = run_title(true);
    ASSERT_TRUE(seen.contains("render_pass_stats")) << seen.dump() << out_;
    const Json &rp = seen["render_pass_stats"], &st = seen["stereo_stats"];
    EXPECT_GT(seen["passes_run"].get<uint64_t>(), 0u) << seen.dump();
    EXPECT_GT(rp["passes"].get<uint64_t>(), 0u) << "in-between passes commit; " << rp.dump();
    EXPECT_GT(rp["verify_checks"].get<uint64_t>(), 0u) << rp.dump();
    EXPECT_EQ(rp["verify_mismatch"], 0u) << "every pass put the console back as it was; " << rp.dump();
    EXPECT_EQ(rp["vram_leaks"], 0u) << rp.dump();
    EXPECT_EQ(rp["device_reads"], 0u) << rp.dump();
    EXPECT_GE(seen["passes_committed"].get<uint64_t>(), kPassesWanted) << seen.dump();
    EXPECT_GT(rp["pass_presents"].get<uint64_t>(), 0u) << "the in-between images are presented; " << rp.dump();
    EXPECT_GE(st["pairs"].get<uint64_t>(), kPairsWanted) << st.dump();
    EXPECT_EQ(st["failed"], 0u) << st.dump();
    EXPECT_EQ(seen["eye_calls"].get<uint64_t>(), 2 * seen["pairs_run"].get<uint64_t>()) << seen.dump();
    EXPECT_EQ(rp["passes"].get<uint64_t>(),
              seen["passes_committed"].get<uint64_t>() + 2 * seen["pairs_run"].get<uint64_t>())
        << "every pass and eye is one committed transaction; " << rp.dump();

    ASSERT_EQ(seen["present_shot"].value("ok", false), true) << seen.dump();
    const test_png::Image pair = image(seen["present_shot"]);
    ASSERT_GT(pair.width, 1);
    EXPECT_GT(lit_pixels(pair, 0, pair.width / 2), 500) << "the left eye shows the pillars";
    EXPECT_GT(lit_pixels(pair, pair.width / 2, pair.width), 500) << "the right eye shows the pillars";
    EXPECT_TRUE(half(pair, 0) != half(pair, pair.width / 2)) << "the two halves are the two eyes";

    const Json plain = run_title(false);
    ASSERT_TRUE(plain.contains("frame")) << plain.dump() << out_;
    EXPECT_EQ(plain["render_pass_stats"]["passes"], 0u);
    const test_png::Image own = image(seen["frame"]), alone = image(plain["frame"]);
    ASSERT_GT(own.width, 0);
    EXPECT_GT(lit_pixels(own, 0, own.width), 1000) << "the title's own frame shows its scene";
    EXPECT_EQ(own.width, alone.width);
    EXPECT_EQ(own.height, alone.height);
    EXPECT_TRUE(own.rgb == alone.rgb) << "the title's frame " << seen["frame_number"]
                                      << " differs from the run without the plugin (frame "
                                      << plain["frame_number"] << ")";
}

} // namespace
