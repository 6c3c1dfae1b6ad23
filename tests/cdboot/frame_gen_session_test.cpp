// Frame generation in a session started the way the program starts, on a
// hidden OpenGL window with the render thread and Smooth motion on in the
// player's settings.toml, generation forced by PSX_FRAME_GEN_FORCE and
// precise geometry on for the frame-generation title (demo/tests/fgscene):
// generated frames are presented between the title's real frames, and the
// real frames the renderer holds, read back at fixed phases of the title's
// scene, are the same as in a run with Smooth motion off.
#include "demo_session.h"
#include "fgscene_session.h"
#include "fgscene.h"
#include "openbios_boot.h"

#include "debug_command_runner.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "core/base/psx_env.h"
#include "mods/mod_hooks.h"
#include "mods/plugin_registry.h"
#include "render/gl_fg.h"
#include "render/gl_render_thread.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::ram_word;

constexpr const char *kWatcher = "test.watch";
constexpr uint32_t kPhases[] = {10, 41, 42}; // frames (mod 64) both runs read back; 41 and 42 in both buffers
constexpr uint64_t kRealsAfterFirst = 3;     // real frames that must follow the first one seen
constexpr auto kCounterWait = std::chrono::seconds(60); // generation uses the machine's spare time
constexpr uint32_t kPresentRate = 120; // three generated frames fit between two of the title's

struct Watch {
    bool generation = false; // this run waits for generated frames before it reads back
    bool counters_done = false, timed_out = false;
    uint64_t real0 = 0, generated0 = 0; // at the first real frame frame generation presented
    bool first_seen = false;
    std::chrono::steady_clock::time_point begun{};
    unsigned shots = 0; // bit i: kPhases[i] was read back
};
Watch g_watch;

// With generation on: done once generated frames were presented after the
// first real frame seen and before kRealsAfterFirst more real frames came,
// or when the wait ran out.
void watch_counters(Json &seen)
{
    Watch &w = g_watch;
    uint64_t generated = 0, real = 0;
    gl_renderer_frame_gen_counts(&generated, &real); // read without taking the render thread
    const auto now = std::chrono::steady_clock::now();
    if (w.begun == std::chrono::steady_clock::time_point{})
        w.begun = now;
    if (!w.first_seen && real >= 1) {
        w.first_seen = true;
        w.real0 = real;
        w.generated0 = generated;
        seen["first_real"] = real;
        seen["generated_at_first_real"] = generated;
    }
    if (w.first_seen && real >= w.real0 + kRealsAfterFirst && generated > w.generated0) {
        seen["generated_then"] = generated;
        seen["real_then"] = real;
        w.counters_done = true;
    } else if (now - w.begun > kCounterWait) {
        w.timed_out = w.counters_done = true;
    }
}

// At every vblank: with generation on, the counters first; then, while the
// title shows a whole frame of one of the compared phases, its real frame
// read back from the renderer once; then the results into seen.json and
// the child ends.
void watch()
{
    static Json seen;
    Watch &w = g_watch;
    if (!w.counters_done) {
        if (w.generation)
            watch_counters(seen);
        else
            w.counters_done = true;
        if (!w.counters_done)
            return;
    }
    const uint32_t begun = ram_word(FGSCENE_RESULT_ADDRESS + 4 * FGSCENE_T_BEGIN);
    const uint32_t shown = ram_word(FGSCENE_RESULT_ADDRESS + 4 * FGSCENE_T_END);
    for (size_t i = 0; i < std::size(kPhases) && !w.timed_out; ++i) {
        if (w.shots & 1u << i || begun != shown || shown < 64 || shown % 64 != kPhases[i])
            continue;
        const std::string name = "phase" + std::to_string(kPhases[i]) + ".png";
        seen["shots"][std::to_string(kPhases[i])] =
            test_debug::ask_json("{\"cmd\":\"screenshot_hires\",\"path\":\"" + name + "\"}");
        w.shots |= 1u << i;
    }
    if (!w.timed_out && w.shots != (1u << std::size(kPhases)) - 1)
        return;
    seen["timed_out"] = w.timed_out;
    seen["render_thread"] = gl_renderer_render_thread_active();
    seen["frame_gen"] = test_debug::ask_json("{\"cmd\":\"frame_gen\"}");
    test_files::write_text(fs::current_path() / "seen.json", seen.dump());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

[[noreturn]] void run_session(const fs::path &dir)
{
    fgscene_session::enter(dir, kPresentRate);
    g_watch.generation = fs::exists(dir / "generation");
    // A fresh process has no GL yet: the software rasterizer may use its
    // worker threads, as in the shipped program, leaving the render thread
    // time for generated frames.
    unsetenv("LP_NUM_THREADS");
    if (g_watch.generation)
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    else
        unsetenv("PSX_FRAME_GEN_FORCE");
    unsetenv("PSX_FRAME_GEN");
    unsetenv("PSX_FRAME_GEN_METHOD");
    psx_env_forget_all();
    VelmorantV4::mod_register_vblank_plugin(kWatcher, watch);
    fgscene_session::start(dir);
}

class FrameGenSession : public ::testing::Test {
protected:
    // The title's session in a fresh process with Smooth motion on or off
    // (the render thread on in both); what it saw, read from seen.json.
    Json run_title(bool generation)
    {
        if (const fs::path folder = demo_session::fresh_process_folder(); !folder.empty())
            run_session(folder);
        test_files::ScratchDir &dir = generation ? on_ : off_;
        fgscene_session::prepare_folder(dir.path(), {kWatcher},
                                        "geometry_correction = true\npgxp_cpu_mode = true\n"
                                        "frame_generation_method = \"redraw\"\n");
        test_files::write_text(dir / "settings.toml", std::string("[video]\nrender_thread = true\nframe_generation = ") +
                                                          (generation ? "true" : "false") + "\n");
        if (generation)
            test_files::write_text(dir / "generation", "");
        return fgscene_session::run_child(dir.path(), 15000, out_);
    }

    static test_png::Image image(const Json &shot)
    {
        test_png::Image img;
        EXPECT_EQ(shot.value("ok", false), true) << shot.dump();
        EXPECT_TRUE(test_png::decode(shot.value("path", std::string()), img)) << shot.dump();
        return img;
    }

    test_files::ScratchDir on_, off_;
    std::string out_;
};

// The pixels that are not the title's dark blue background.
int lit_pixels(const test_png::Image &img)
{
    int lit = 0;
    for (uint32_t px : img.rgb)
        lit += (px & 0xFF) > 0xC0;
    return lit;
}

TEST_F(FrameGenSession, GeneratedFramesComeBetweenRealOnesThatMatchARunWithoutGeneration)
{
    const Json on = run_title(true);
    ASSERT_TRUE(on.contains("frame_gen")) << on.dump() << out_;
    EXPECT_NE(out_.find("Smooth motion (frame generation) on"), std::string::npos) << out_;
    EXPECT_EQ(on["render_thread"], 1) << "the render thread runs";
    const Json &fg = on["frame_gen"];
    EXPECT_EQ(on["timed_out"], false) << "no generated frames within a minute; " << fg.dump();
    EXPECT_EQ(fg["enabled"], 1) << fg.dump();
    EXPECT_EQ(fg["forced"], 1) << fg.dump();
    EXPECT_EQ(fg["reproject"], 0) << "the replay method, from game.toml; " << fg.dump();
    EXPECT_GT(fg["src_triangles"].get<uint64_t>(), 0u) << "the GTE's sources reached the render thread; " << fg.dump();
    // Each plan presents its generated frames before the real frame it
    // held back: generated frames came after the first real frame seen and
    // before the ones that followed it.
    ASSERT_TRUE(on.contains("generated_then")) << on.dump();
    EXPECT_GT(on["generated_then"].get<uint64_t>(), on["generated_at_first_real"].get<uint64_t>()) << on.dump();
    EXPECT_GE(on["real_then"].get<uint64_t>(), on["first_real"].get<uint64_t>() + kRealsAfterFirst) << on.dump();
    EXPECT_LE(fg["generated"].get<uint64_t>(), 3 * fg["real"].get<uint64_t>() + 3)
        << "at most three between two real frames at 120 Hz; " << fg.dump();

    const Json off = run_title(false);
    ASSERT_TRUE(off.contains("frame_gen")) << off.dump() << out_;
    EXPECT_EQ(off["frame_gen"]["enabled"], 0) << off.dump();
    EXPECT_EQ(off["frame_gen"]["generated"], 0) << off.dump();
    EXPECT_EQ(off["render_thread"], 1);
    for (uint32_t phase : kPhases) {
        const std::string key = std::to_string(phase);
        ASSERT_TRUE(on["shots"].contains(key) && off["shots"].contains(key)) << key << on.dump() << off.dump();
        const test_png::Image with = image(on["shots"][key]), without = image(off["shots"][key]);
        ASSERT_GT(with.width, 0) << key;
        EXPECT_GT(lit_pixels(with), 1000) << "the real frame at phase " << phase << " shows the pillars";
        EXPECT_EQ(with.width, without.width) << key;
        EXPECT_EQ(with.height, without.height) << key;
        EXPECT_TRUE(with.rgb == without.rgb) << "the real frame at phase " << phase
                                             << " differs from the run with generation off";
    }
}

} // namespace
