// The fallback disc menu in the shipped program: the demo as a two-disc
// title (its disc packed twice, both listed in game.toml) in a window of
// the test's own X server with the software renderer, keys typed with
// xdotool. The menu's picture is compared with the menu's own image of the
// same state, scaled as the software presenter scales its panels.
#include "x_demo.h"

#include "config/user_settings.h"
#include "devices/cdrom/cdrom.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/host_osd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_x::Shot;

class DiscMenuInAWindow : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        start_server();
        if (IsSkipped())
            return;
        disc2_ = stage_two_disc_demo();
        launch_demo("", "--renderer software");
        wait_for_the_frame();
        window_ = window();
        ASSERT_NE(window_, 0u) << "no window titled " << kTitle;
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window_) + " 100 100"), 0);
    }

    void TearDown() override
    {
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        host_osd_reset();
        DemoWindowTest::TearDown();
    }

    // The menu's own picture as the program draws it when just opened with
    // that disc mounted.
    static std::vector<uint32_t> reference_menu(int mounted)
    {
        const std::string first = VELMORANT_DEMO_CUE, second = "disc2.cue";
        const char *paths[] = {first.c_str(), second.c_str()};
        cdrom_disc_roster_set(paths, 2, mounted);
        psx_runtime_menu_init();
        std::vector<uint32_t> copy;
        const uint32_t *pixels = nullptr;
        int w = 0, h = 0;
        if (psx_runtime_menu_open() && psx_runtime_menu_overlay_image(&pixels, &w, &h))
            copy.assign(pixels, pixels + w * h);
        psx_runtime_menu_close();
        return copy;
    }

    // Whether the window shows the 640 x 480 panel centred at the scale
    // that fits the window's height (the software presenter's 480 rows):
    // nearly every sampled pixel close to the panel's. The panel is drawn
    // translucent over the held picture and scaled with filtering, so
    // pixels differ a little, and a few at edges a lot.
    static bool shows_panel(const Shot &s, const std::vector<uint32_t> &panel)
    {
        if (s.w == 0 || panel.empty())
            return false;
        const double k = s.h / 480.0;
        const double x0 = (s.w / k - static_cast<double>(RUNTIME_MENU_IMAGE_W)) / 2;
        int close = 0, sampled = 0;
        for (int y = 4; y < RUNTIME_MENU_IMAGE_H; y += 8)
            for (int x = 4; x < RUNTIME_MENU_IMAGE_W; x += 8, ++sampled) {
                const int wx = static_cast<int>((x0 + x + 0.5) * k), wy = static_cast<int>((y + 0.5) * k);
                if (wx < s.w && wy < s.h && near(panel[y * RUNTIME_MENU_IMAGE_W + x], s.at(wx, wy)))
                    ++close;
            }
        return close * 100 >= sampled * 95;
    }

    static bool near(uint32_t a, uint32_t b)
    {
        for (int shift = 0; shift <= 16; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)) > 48)
                return false;
        return true;
    }

    fs::path disc2_;
    Window window_ = 0;
};

TEST_F(DiscMenuInAWindow, TheMenuHoldsTheGameAndInsertsTheOtherDisc)
{
    const std::vector<uint32_t> panel = reference_menu(1);
    ASSERT_FALSE(panel.empty());
    ASSERT_FALSE(shows_panel(shot(window_), panel)) << "the game's own picture first";
    ASSERT_EQ(xdotool("key ctrl+l"), 0);
    ASSERT_TRUE(eventually(window_, [&](const Shot &s) { return shows_panel(s, panel); }))
        << "the game menu\n" << err();
    const Shot held = shot(window_);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(shot(window_).px, held.px) << "the game stands still under the menu";

    // Into the Disc section, disc 2, down to the insert action, insert.
    keys({"Return", "Right", "Down", "Return"});
    EXPECT_TRUE(eventually(window_, [&](const Shot &s) { return shows_toast(s, "Disc 2 inserted", s.h / 480.0); }))
        << err();
    const VelmorantV4::UserSettings settings = VelmorantV4::load_user_settings(dir_ / "settings.toml");
    EXPECT_TRUE(settings.has_disc_selected);
    EXPECT_EQ(settings.disc_selected, 2);

    // Open again and close the window while the menu holds the game.
    const std::vector<uint32_t> on_disc2 = reference_menu(2);
    ASSERT_EQ(xdotool("key F10"), 0);
    ASSERT_TRUE(eventually(window_, [&](const Shot &s) { return shows_panel(s, on_disc2); }))
        << "open again\n" << err();
    ASSERT_TRUE(running()) << err();
    close_window(window_);
    EXPECT_EQ(exit_code(), 0) << err();
}

} // namespace
