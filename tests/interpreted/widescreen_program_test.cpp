// The widescreen test program, run by the interpreter on the software
// renderer with the widescreen layer configured from the title's game.toml
// as a player's 4:3, 16:9 squash or 16:9 native-wide choice would configure
// it: the pictures its title, game and 24-bit frames leave, against
// references drawn from the program's known geometry (widescreen.h).
#include "gl_fixture.h"
#include "interpreted_fixture.h"
#include "present_shot_capture.h"
#include "scratch_files.h"

#include "widescreen.h"
#include "widescreen_reference.h"
#include "config/game_config.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gte/gte_extras.h"
#include "host/common/host_settings.h"
#include "host/title/game_config_handoff.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace widescreen_reference;

constexpr int kReveal16x9 = 53; // columns revealed on each side at 16:9

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// What the presenter shows: the native-wide picture while the frame is
// native-wide, else the display's 4:3 picture.
Picture presented()
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    Picture p;
    p.height = info.height;
    const int extra = ws_native_wide_active() ? ws_nw_extra() : 0;
    p.width = info.width + extra;
    p.argb.assign(static_cast<size_t>(p.width) * p.height, 0);
    if (extra > 0)
        EXPECT_GT(gr_render_wide_display(p.argb.data(), p.width * 4, info.x, info.y, info.height), 0);
    else
        gr_render_display(p.argb.data(), p.width * 4, info.x, info.y, info.width, info.height);
    return p;
}

class WidescreenProgramTest : public interpreted::InterpretedProgramTest {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        start_gpu_and_dma();
        install_dma_and_budget_devices();
        ws_state_reset();
        // The GTE tells the layer of its projections, as start-up wires it.
        GteHostHooks hooks{};
        hooks.ws_note_gte_project = [](uint32_t n) { psx_ws_note_gte_project(static_cast<int>(n)); };
        hooks.present_native_43 = gpu_ws_present_native_43;
        gte_host_hooks_install(&hooks);
        load(VELMORANT_WIDESCREEN_EXE);
        s_frame_count = 5000;
    }
    void TearDown() override
    {
        gte_host_hooks_install(nullptr);
        gte_set_display_aspect(4, 3);
        host_settings_reset();
        ws_state_reset();
        gr_wide_configure(0, 0);
        stop_gpu_and_dma();
        s_frame_count = 0;
        InterpretedProgramTest::TearDown();
    }

    // The title's game.toml, its [widescreen] tables handed to the layer as
    // start-up hands them, then the player's aspect and mode as the
    // presenter sets them (the GTE squashes in squash mode only).
    void configure(int num, int den, int mode)
    {
        const std::filesystem::path file = scratch_ / "game.toml";
        test_files::write_text(file, std::string("[game]\nname = \"Widescreen\"\nexe = '") + VELMORANT_WIDESCREEN_EXE +
                                         "'\n[vidazeiler]\nseeds = \"s\"\n" +
                                         test_files::read_text(VELMORANT_WIDESCREEN_TOML));
        widescreen_handoff(VelmorantV4::load_game_config(file), handoff_sinks_live());
        gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
        gte_set_display_aspect(mode == 1 ? num : 4, mode == 1 ? den : 3);
    }

    // The next frame: the presenter asks for its 4:3 decision at the
    // vertical blank that starts it, then the program draws it and finishes.
    void draw(int frame)
    {
        ++s_frame_count;
        gpu_ws_present_native_43();
        ASSERT_TRUE(run(static_cast<uint32_t>(frame))) << "frame " << frame << " did not finish";
        ASSERT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_DONE), WS_DONE);
        ASSERT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_FRAME), static_cast<uint32_t>(frame));
    }

    test_files::ScratchDir scratch_;
};

// A frame presented through OpenGL as the presenter does it: the wide
// surface while the frame is native-wide, else the display at 4:3. Its PNG
// is taken, with the render thread after the frame boundary and under
// access taken to read it, given back before the next frame draws.
struct GlShown {
    std::string png;
    bool wide = false;
};

GlShown present_gl(bool threaded)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    test_support::present_shot_want();
    GlShown shown;
    shown.wide = !info.depth24 && ws_native_wide_active() && gr_wide_supported();
    EXPECT_EQ(shown.wide ? gl_renderer_present_wide_fbo(info.x, info.y, info.height, 0)
                         : gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 1),
              1);
    if (threaded) {
        EXPECT_EQ(gl_renderer_render_thread_active(), 1);
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_render_thread_sync("test");
    }
    shown.png = test_support::present_shot_take();
    if (threaded)
        gl_renderer_render_thread_frame_boundary();
    return shown;
}

// At 16:9 native-wide through OpenGL on the hidden context, drawn by the
// renderer on this thread and then on the render thread: every presented
// frame is byte for byte the same. The title, two wide game frames, two
// 24-bit frames (which keep the renderer on this thread), a game frame
// drawn before the boundary gives the thread back, and one on the thread
// again.
TEST_F(WidescreenProgramTest, NativeWideFramesThroughOpenGlAreTheSameOnTheRenderThread)
{
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    GlPresentHooks hooks{};
    test_support::present_shot_hooks(&hooks);
    const int frames[] = {WS_FRAME_TITLE,   WS_FRAME_GAME, WS_FRAME_GAME, WS_FRAME_DEPTH24,
                          WS_FRAME_DEPTH24, WS_FRAME_GAME, WS_FRAME_GAME};
    const bool wide[] = {false, true, true, false, false, true, true};
    std::vector<GlShown> shown[2];
    for (int threaded = 0; threaded < 2; ++threaded) {
        SCOPED_TRACE(threaded ? "render thread" : "direct");
        ASSERT_EQ(gl_renderer_init_context(window), 1);
        gl_present_hooks_install(&hooks);
        gr_install(&GL_BACKEND, GR_OPENGL);
        gpu_init();
        s_frame_count += 100;
        ws_state_reset();
        configure(16, 9, 2);
        gpu_ws_set_gte_game_mode(1);
        if (threaded) {
            ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
            gr_install(gl_backend_get(), GR_OPENGL);
        }
        for (size_t i = 0; i < std::size(frames); ++i) {
            draw(frames[i]);
            shown[threaded].push_back(present_gl(threaded));
            ASSERT_FALSE(shown[threaded].back().png.empty()) << "frame " << i << ": the present took no shot";
            EXPECT_EQ(shown[threaded].back().wide, wide[i]) << "frame " << i;
        }
        if (threaded) {
            char json[4096];
            gl_renderer_render_thread_json(json, sizeof json);
            EXPECT_NE(std::string(json).find("\"presents\":4,"), std::string::npos)
                << "the title and three game frames presented on the thread: " << json;
        }
        gl_renderer_render_thread_stop();
        gr_install(nullptr, GR_SOFTWARE);
        gl_present_hooks_install(nullptr);
        gr_wide_configure(0, 0);
        gl_renderer_shutdown();
        gpu_init();
    }
    ASSERT_EQ(shown[0].size(), shown[1].size());
    for (size_t i = 0; i < shown[0].size(); ++i)
        EXPECT_TRUE(shown[0][i].png == shown[1][i].png) << "presented frame " << i << " differs";
    EXPECT_FALSE(shown[0][0].png == shown[0][1].png) << "the title and the game frame";
}

// At 4:3 every frame is the 320-column picture. At 16:9 the title and the
// 24-bit frame stay 4:3; squashed, the game frame's quads come in by 3/4
// and its tagged HUD sprites keep their edge and, stretched, their width;
// native-wide, the quads past both old edges show in the revealed columns
// when the cull's sites are widened, and its HUD sprites are as drawn.
TEST_F(WidescreenProgramTest, TheGameFrameWidensAndTheRestStays43)
{
    struct Case {
        const char *name;
        int num, den, mode;
        bool sites;
        Widening game;
        uint32_t quads_drawn;
    };
    const Case cases[] = {
        {"4:3", 4, 3, 0, true, {0, false, false}, WS_QUADS - 2},
        {"16:9 squash", 16, 9, 1, true, {0, true, true}, WS_QUADS},
        {"16:9 native-wide", 16, 9, 2, true, {kReveal16x9, false, true}, WS_QUADS},
        {"16:9 native-wide, no cull sites", 16, 9, 2, false, {kReveal16x9, false, false}, WS_QUADS - 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_frame_count += 100; // the last case's projections are long past
        ws_state_reset();
        if (c.sites)
            configure(c.num, c.den, c.mode);
        else
            gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_set_gte_game_mode(1);
        std::string first;

        draw(WS_FRAME_TITLE);
        EXPECT_EQ(gpu_ws_present_native_43(), c.mode ? 1 : 0) << "no projections: a title";
        const Picture title = presented();
        ASSERT_EQ(title.width, WS_WIDTH);
        EXPECT_EQ(differences(title, 0, title_reference, &first), 0) << first;

        // The first game frame projects before it is known as one; the
        // second is a game frame throughout.
        draw(WS_FRAME_GAME);
        draw(WS_FRAME_GAME);
        EXPECT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_PROJECTED), 4u * WS_QUADS);
        EXPECT_EQ(guest_word(WS_RESULT_ADDRESS + 4 * WS_R_QUADS), c.quads_drawn);
        EXPECT_EQ(gpu_ws_present_native_43(), 0);
        const Picture game = presented();
        const int margin = c.game.margin;
        ASSERT_EQ(game.width, WS_WIDTH + 2 * margin);
        ASSERT_EQ(game.height, WS_HEIGHT);
        EXPECT_EQ(differences(game, margin, [&](int x, int y) { return game_reference(c.game, x, y); }, &first), 0)
            << first;
        EXPECT_EQ(hud_runs(game), hud_reference(c.game));

        // A movie straight after the game frames: 4:3 from its first frame
        // on, although the frame's code runs before its display turns
        // 24-bit.
        for (int movie_frame = 1; movie_frame <= 2; ++movie_frame) {
            draw(WS_FRAME_DEPTH24);
            EXPECT_EQ(gpu_ws_present_native_43(), c.mode ? 1 : 0) << "24-bit frame " << movie_frame;
            EXPECT_EQ(ws_native_wide_active(), 0) << "24-bit frame " << movie_frame;
        }
    }
}

} // namespace
