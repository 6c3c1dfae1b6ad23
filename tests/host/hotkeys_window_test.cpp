// The host hotkeys in the shipped program: the demo in a window of the
// test's own X server, keys typed with xdotool, and the on-screen display
// read back from the window's pixels, with the OpenGL renderer and with the
// software renderer. The toasts are compared with the display's own image of
// the same text, scaled as each presenter scales it.
#include "x_demo.h"

#include "menu/host_osd.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_x::Shot;

struct Renderer {
    const char *name;
    const char *arguments;
    bool opengl;
};

class HotkeysInAWindow : public test_x::DemoWindowTest, public testing::WithParamInterface<Renderer> {
protected:
    void SetUp() override
    {
        start_server();
        if (IsSkipped())
            return;
        stage_demo();
        test_files::write_text(dir_ / "config.ini", "[KeyMap]\nQuickSave = F2\n");
        launch_demo("", GetParam().arguments);
        wait_for_the_frame();
        const bool gl_ready = out().find("velmorant: GL GPU pipeline ready") != std::string::npos;
        ASSERT_EQ(gl_ready, GetParam().opengl) << out() << err();
        window_ = window();
        ASSERT_NE(window_, 0u) << "no window titled " << kTitle;
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window_) + " 100 100"), 0);
    }

    // The factor from the display's own pixels to the window's: the OSD
    // scale under OpenGL, the logical presentation's (480 logical rows)
    // under the software presenter.
    double scale(const Shot &s) const
    {
        if (GetParam().opengl)
            return std::max(1, std::min(8, s.h / 480));
        return s.h / 480.0;
    }

    // Whether the window shows image (the display's own pixels, ARGB) with
    // its top-left corner at (x0, y0) in display pixels.
    bool shows(const Shot &s, const uint32_t *image, int w, int h, int x0, int y0, int columns = -1) const
    {
        const double k = scale(s);
        if (columns < 0)
            columns = w;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < columns; ++x) {
                const int wx = static_cast<int>((x0 + x + 0.5) * k), wy = static_cast<int>((y0 + y + 0.5) * k);
                if (wx >= s.w || wy >= s.h || s.at(wx, wy) != (image[y * w + x] & 0xFFFFFFu))
                    return false;
            }
        return true;
    }

    // The toast text at the display's corner, in the display's image of it;
    // only the first `characters` when given.
    bool shows_text(const Shot &s, const char *text, int characters = -1) const
    {
        host_osd_reset();
        host_osd_push(text, 0);
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0;
        host_osd_image(&pixels, &w, &h);
        std::vector<uint32_t> copy(pixels, pixels + w * h);
        host_osd_reset();
        return shows(s, copy.data(), w, h, 8, 8, characters < 0 ? -1 : 4 + 16 * characters);
    }

    bool toast_after(const std::string &keys, const char *text)
    {
        return xdotool("key " + keys) == 0 && eventually(window_, [&](const Shot &s) { return shows_text(s, text); });
    }

    Window window_ = 0;
};

TEST_P(HotkeysInAWindow, TheKeysActAndTheDisplayShowsIt)
{
    EXPECT_TRUE(toast_after("F2", "Quick saved")) << "QuickSave rebound to F2 in config.ini\n" << err();

    EXPECT_EQ(xdotool("key f"), 0);
    EXPECT_TRUE(eventually(window_, [&](const Shot &s) { return shows_text(s, "Game 60 FPS", 5); }))
        << "the FPS status line after its first second";
    EXPECT_EQ(err().find("[FPS] game: "), std::string::npos) << "only PSX_FPS_TELEMETRY asks for the line: " << err();

    EXPECT_EQ(xdotool("key KP_Add"), 0);
    EXPECT_TRUE(eventually(window_, [&](const Shot &s) {
        const uint32_t *bar = nullptr;
        int w = 0, h = 0;
        host_osd_reset();
        host_osd_show_volume(100, 0);
        host_osd_volume_image(&bar, &w, &h);
        std::vector<uint32_t> copy(bar, bar + w * h);
        host_osd_reset();
        const int display_w = static_cast<int>(s.w / scale(s)), display_h = static_cast<int>(s.h / scale(s));
        return shows(s, copy.data(), w, h, display_w - 8 - 32, (display_h - 240) / 2);
    })) << "the full volume bar at the right edge";

    EXPECT_TRUE(toast_after("F6", "Scanlines on"));

    int w = 0, h = 0;
    geometry(window_, w, h);
    const int windowed_w = w, windowed_h = h;
    EXPECT_TRUE(toast_after("alt+Return", "Fullscreen"));
    geometry(window_, w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 1200);
    EXPECT_TRUE(toast_after("alt+Return", "Windowed"));
    geometry(window_, w, h);
    EXPECT_EQ(w, windowed_w);
    EXPECT_EQ(h, windowed_h);

    EXPECT_TRUE(toast_after("ctrl+c", "CD reinsert"));

    ASSERT_TRUE(running()) << err();
    close_window(window_);
    EXPECT_EQ(exit_code(), 0) << err();
    const nlohmann::json report = nlohmann::json::parse(test_files::read_text(dir_ / "psx_last_run_report.json"));
    EXPECT_EQ(report["exit_origin"], "sdl_window_close");
}

INSTANTIATE_TEST_SUITE_P(Renderers, HotkeysInAWindow,
                         testing::Values(Renderer{"OpenGL", "", true},
                                         Renderer{"Software", "--renderer software", false}),
                         [](const testing::TestParamInfo<Renderer> &info) { return std::string(info.param.name); });

} // namespace
