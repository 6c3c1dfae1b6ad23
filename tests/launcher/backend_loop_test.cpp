// The launcher loop itself, in a window on SDL's offscreen driver: a close
// requested while a setup job runs keeps the job's progress on screen, and
// the loop answers "close" once the job has ended. The shot is compared
// with a reference image in tests/data/launcher (the test program has no
// fonts beside it, so ImGui's built-in font draws the texts).
#include "launcher_backend.h"
#include "launcher_debug.h"

#include "model_fixture.h"
#include "png_decode.h"
#include "scoped_env.h"
#include "shot_compare.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace launcher_test;

// Mouse button events given to the launcher's button tracker between
// frames, and what ImGui made of them over the frames that follow.
struct ButtonCase {
    const char *what;
    std::vector<std::vector<bool>> events; // the button events before each frame
    int clicks;
    bool double_click;
    bool down_at_end;
};

TEST(LauncherMouse, EachPressReachesImGuiAsAClickOfItsOwn)
{
    const ButtonCase cases[] = {
        {"a click inside one frame", {{true, false}}, 1, false, false},
        {"a double click inside one frame", {{true, false, true, false}}, 2, true, false},
        {"a double click over two frames", {{true, false}, {true, false}}, 2, true, false},
        {"a press held over the frames", {{true}}, 1, false, true},
        {"a release and a press inside one frame", {{true}, {}, {false, true}}, 2, true, true},
    };
    ImGuiContext *before = ImGui::GetCurrentContext();
    for (const ButtonCase &c : cases) {
        SCOPED_TRACE(c.what);
        ImGuiContext *ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO &io = ImGui::GetIO();
        io.DisplaySize = ImVec2(100, 100);
        unsigned char *px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        LauncherMouseButtons b;
        int clicks = 0;
        bool twice = false;
        for (size_t f = 0; f < 8; ++f) {
            if (f < c.events.size())
                for (bool down : c.events[f])
                    launcher_mouse_button_event(&b, 0, down);
            bool down[3];
            launcher_mouse_buttons_feed(&b, down);
            io.DeltaTime = 1.0f / 60.0f;
            for (int i = 0; i < 3; ++i)
                io.MouseDown[i] = down[i];
            ImGui::NewFrame();
            clicks += ImGui::IsMouseClicked(0) ? 1 : 0;
            twice = twice || ImGui::IsMouseDoubleClicked(0);
            ImGui::EndFrame();
        }
        EXPECT_EQ(clicks, c.clicks);
        EXPECT_EQ(twice, c.double_click);
        EXPECT_EQ(io.MouseDown[0], c.down_at_end);
        EXPECT_FALSE(io.MouseDown[1] || io.MouseDown[2]);
        ImGui::DestroyContext(ctx);
    }
    ImGui::SetCurrentContext(before);
}

// The shot the job waits for before it ends.
std::string g_awaited_shot;

// A toolchain job that runs until the shot of it exists (a minute at most).
int toolchain_until_shot(int, const char *, char *, size_t, KestalProgressFn progress, void *job)
{
    if (progress)
        progress(job, 0.4f, "Installing the build tools\u2026");
    for (int i = 0; i < 6000 && !fs::exists(g_awaited_shot); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

class LauncherLoop : public ModelTest {
protected:
    void SetUp() override
    {
        env_.set("SDL_VIDEODRIVER", "offscreen").set("LQX_FORCE_SCALE", nullptr);
        env_.set("LQX_FORCE_USABLE_BOUNDS", nullptr).set("LQX_SMOKE_FRAMES", nullptr).set("LQX_NAV_ALWAYS", nullptr);
        if (!launcher_platform_open(&p_, "loop", 1100, 880))
            GTEST_SKIP() << "no GL window on this machine: " << SDL_GetError();
    }
    void TearDown() override
    {
        launcher_debug_reset();
        launcher_platform_close(&p_);
        while (m().job.running) { // a job the loop did not see to its end
            launcher_model_poll_prepare_disc(&m());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    test_support::ScopedEnv env_;
    LauncherPlatform p_{};
};

TEST_F(LauncherLoop, ClosingWhileASetupJobRunsKeepsItsProgressAndClosesAfterIt)
{
    psx_game();
    start();
    toolchain_page(toolchain_until_shot);
    m().wizard.auto_download = 1;
    const fs::path shot = dir_ / "closing_during_job.png";
    g_awaited_shot = shot.string();
    launcher_model_start_ensure_toolchain(&m());
    ASSERT_TRUE(m().job.running);

    env_.set("LQX_SCRIPT", ("wait:5;shot:" + shot.string()).c_str());
    SDL_Event close{};
    close.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    const LauncherTheme theme = launcher_theme_by_name("psx");
    EXPECT_EQ(launcher_backend_run(&p_, &m(), &theme), LM_ACTION_CLOSE);
    EXPECT_FALSE(m().job.running);
    EXPECT_EQ(m().wizard.toolchain_done, 1) << "the wizard saw the job to its end";
    test_png::Image image;
    ASSERT_TRUE(test_png::decode(shot.string(), image)) << "no shot while the job ran";
    test_png::expect_like_reference(image, shot, "closing_during_job");
}

} // namespace
