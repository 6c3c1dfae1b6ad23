// The display panel drawn in an ImGui context of the test's own
// (settings_fixture.h): the full order the PlayStation host gets and the
// compact one with its VSync checkbox, the VSync row a mod feature forces
// off in both, FMV filtering held at "Nearest" while antialiasing is off,
// frame interpolation hidden at the first renderer, the rewind buttons
// disabled while rewind is off, the vsync combo's highlight, the HD
// folder's last component, and the choice combos writing back what they
// show.
#include "panel_registry.h"
#include "settings_fixture.h"
#include "settings_rows.h"
#include "video_panel.h"

#include <cstring>

namespace {

using namespace launcher_test;

// A provider listing one feature, enabled or not, that forces vsync off.
struct VsyncFeature {
    bool enabled = true;
};
VsyncFeature g_vsync_feature;

int one_feature(void *)
{
    return 1;
}
int vsync_feature_get(void *, int, KestalLauncherCModFeature *out)
{
    std::strcpy(out->feature_id, "fast-present");
    std::strcpy(out->feature_name, "Fast Present");
    out->enabled = g_vsync_feature.enabled ? 1 : 0;
    out->vsync_off = 1;
    return 1;
}

class VideoPanel : public SettingsTest {
protected:
    // A PlayStation game offering what the host offers: window sizes, the
    // renderer choice, vsync with variable refresh rate.
    LauncherModel &ps1_host()
    {
        psx_game();
        info_.offers_window_sizes = info_.offers_renderer_choice = 1;
        info_.offers_vsync = info_.offers_variable_refresh = 1;
        start();
        return m();
    }
    // A game offering only the basic rows and vsync.
    LauncherModel &basic()
    {
        psx_game();
        info_.offers_vsync = 1;
        start();
        return m();
    }
    void video(float width = 520)
    {
        panel_frames(width, [this] { panel_video_draw(&m(), shell_); });
    }
    ImGuiWindow *disp() { return window("disp"); }
    void press(std::initializer_list<const char *> path) { press_in("disp", path); }

    void SetUp() override
    {
        SettingsTest::SetUp();
        g_vsync_feature = {};
        provider_.feature_count = one_feature;
        provider_.feature_get = vsync_feature_get;
    }

    KestalLauncherCModProvider provider_{};
};

TEST_F(VideoPanel, ThePlayStationHostGetsTheFullOrderWithTheVsyncCombo)
{
    ps1_host();
    video();
    EXPECT_TRUE(in_order({"Window size", "Renderer", "Fullscreen", "Linear filtering", "VSync"})) << text();
    EXPECT_FALSE(drew("Window scale")) << text();
    press({"##vsync_mode"});
    ASSERT_NE(combo(), nullptr) << "the four-way combo";
    EXPECT_TRUE(in_order({"Off", "On", "Adaptive", "VRR"})) << text();
    choose("Off");
    EXPECT_EQ(m().settings.vsync, 2);
    EXPECT_TRUE(drew("Off")) << text();
}

TEST_F(VideoPanel, ABasicProfileGetsTheCompactOrderWithTheVsyncCheckbox)
{
    basic();
    video();
    EXPECT_TRUE(in_order({"Window scale", "Fullscreen", "Linear filtering", "VSync"})) << text();
    EXPECT_FALSE(drew("Window size")) << text();
    EXPECT_FALSE(drew("Renderer")) << text();
    press({"##vsync_mode"});
    EXPECT_EQ(combo(), nullptr) << "no combo in the compact order";
    press({"##vsync"});
    EXPECT_EQ(m().settings.vsync, 2) << "the checkbox turns vsync off";
    press({"##vsync"});
    EXPECT_EQ(m().settings.vsync, 1);
}

TEST_F(VideoPanel, AModFeatureForcingVsyncOffHoldsItOffInBothOrders)
{
    for (const bool full : {true, false}) {
        if (full)
            ps1_host();
        else
            basic();
        m().mod_provider = &provider_;
        video();
        EXPECT_TRUE(drew("Off while this mod is on: Fast Present")) << full << text();
        click_in("disp", {"##vsync_overridden"});
        EXPECT_EQ(combo(), nullptr) << "disabled";
        press({full ? "##vsync_mode" : "##vsync"});
        EXPECT_EQ(m().settings.vsync, 1) << full;
        g_vsync_feature.enabled = false;
        frame();
        EXPECT_FALSE(drew("Off while this mod is on:")) << "the feature switched off";
        g_vsync_feature.enabled = true;
    }
}

TEST_F(VideoPanel, FmvFilteringReadsNearestWhileAntialiasingIsOffered)
{
    struct Case {
        bool aa_offered;
        int aa;
        const char *face;
        int after_press;
    };
    const Case kCases[] = {{true, 0, "Nearest", 1}, {true, 4, "Nearest", 2}, {false, 0, "Nearest", 2}};
    for (const Case &c : kCases) {
        ps1_host();
        m().offers.fmv_filter = 1;
        m().offers.anti_aliasing = c.aa_offered;
        m().settings.anti_aliasing = c.aa;
        m().settings.fmv_filter = 1;
        video();
        EXPECT_TRUE(drew(c.face)) << text();
        press({"fmv_filter", c.face});
        EXPECT_EQ(m().settings.fmv_filter, c.after_press) << c.aa_offered << " " << c.aa;
    }
}

TEST_F(VideoPanel, FrameInterpolationIsHiddenAtTheFirstRenderer)
{
    ps1_host();
    m().offers.interpolation = 1;
    m().settings.renderer = 0;
    video();
    EXPECT_FALSE(drew("Frame interpolation")) << text();
    m().settings.renderer = 1;
    frame();
    EXPECT_TRUE(drew("Frame interpolation")) << text();
    EXPECT_FALSE(drew("Presentation target"));
    press({"##fi"});
    EXPECT_EQ(m().settings.frame_interpolation, 1);
    EXPECT_TRUE(drew("Presentation target")) << text();
}

TEST_F(VideoPanel, TheRewindButtonsStayVisibleButDisabledWhileRewindIsOff)
{
    ps1_host();
    m().offers.rewind = 1;
    m().settings.rewind_enabled = 0;
    m().settings.rewind_depth = 50;
    m().settings.rewind_interval = 15;
    video();
    EXPECT_TRUE(in_order({"Rewind", "Rewind buffer", "50", "Rewind interval", "15"})) << text();
    click_in("disp", {"Rewind buffer", "50"});
    click_in("disp", {"Rewind interval", "15"});
    EXPECT_EQ(m().settings.rewind_depth, 50);
    EXPECT_EQ(m().settings.rewind_interval, 15);
    press({"##rewind_enabled"});
    ASSERT_EQ(m().settings.rewind_enabled, 1);
    press({"Rewind buffer", "50"});
    press({"Rewind interval", "15"});
    EXPECT_EQ(m().settings.rewind_depth, 100);
    EXPECT_EQ(m().settings.rewind_interval, 30);
}

// The combo's items drawn selected are those drawn in the header colour.
TEST_F(VideoPanel, AStoredVsyncOutsideOneToFourHighlightsNothing)
{
    struct Case {
        int vsync;
        bool highlighted;
    };
    for (const Case c : {Case{3, true}, Case{4, true}, Case{7, false}, Case{0, false}}) {
        ps1_host();
        mark(ImGuiCol_Header);
        m().settings.vsync = c.vsync;
        video();
        press({"##vsync_mode"});
        ASSERT_NE(combo(), nullptr);
        EXPECT_EQ(!vertices_in(combo(), kMarker).empty(), c.highlighted) << c.vsync;
        EXPECT_EQ(m().settings.vsync, c.vsync) << "opening changes nothing";
    }
}

TEST_F(VideoPanel, TheHdFoldersLastComponentKeepsATrailingSeparator)
{
    struct Case {
        const char *path, *tail;
    };
    const Case kCases[] = {{"/games/packs/zelda/", "zelda/"}, {"/games/packs/zelda", "zelda"}, {"zelda", "zelda"},
                           {"C:\\packs\\zelda\\", "zelda\\"}, {"/", "/"}, {"", ""}};
    for (const Case &c : kCases)
        EXPECT_EQ(hd_folder_tail(c.path), c.tail) << c.path;
    ps1_host();
    m().offers.hd_pack = 1;
    video();
    EXPECT_TRUE(drew("(none selected)")) << text();
    std::strcpy(m().settings.hd_pack_folder, "/games/packs/zelda/");
    frame();
    EXPECT_TRUE(in_order({"HD textures", "zelda/"})) << text();
    EXPECT_FALSE(drew("/games/packs")) << text();
}

// The compact order's HD pack row asks for a folder and takes the answer.
TEST_F(VideoPanel, TheCompactHdPackRowBrowsesForAFolder)
{
    basic();
    m().offers.hd_pack = 1;
    video();
    EXPECT_TRUE(in_order({"HD texture pack", "(not set)", "Browse"})) << text();
    press({"Browse"});
    ASSERT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Select HD pack folder (contains hires.txt)");
    EXPECT_EQ(g_picker.kind, PICK_FOLDER);
    g_picker.on_pick((dir_ / "pack").c_str());
    EXPECT_EQ(std::string(m().settings.hd_pack_folder), (dir_ / "pack").string());
}

// Drawn once, the combos write back what they show: a stored scale of 0
// becomes 1; a run-ahead outside 0..4 is clamped by the model.
TEST_F(VideoPanel, TheChoiceCombosWriteBackWhatTheyShow)
{
    basic();
    m().offers.run_ahead = 1;
    m().settings.window_scale = 0;
    m().settings.run_ahead = 9;
    video(520);
    EXPECT_EQ(m().settings.window_scale, 1);
    EXPECT_EQ(m().settings.run_ahead, 4);
    press({"##run_ahead"});
    choose("2 frames");
    EXPECT_EQ(m().settings.run_ahead, 2);
    press({"##window_scale"});
    choose("3x");
    EXPECT_EQ(m().settings.window_scale, 3);
    EXPECT_TRUE(drew("3x")) << text();
}

// The width rule: the widest label plus padding (and the arrow), at least
// 150, narrowed to the row's room but never below 150.
TEST_F(VideoPanel, TheControlWidthRule)
{
    basic();
    float wide = 0, narrow = 0, squeezed = 0, vsync = 0, vrr = 0;
    panel_frames(600, [&] {
        wide = settings_control_width(theme_, "Label", 300.0f, true);
        narrow = settings_control_width(theme_, "Label", 20.0f, false);
        squeezed = settings_control_width(theme_, std::string(200, 'W').c_str(), 300.0f, true);
        vsync = vsync_combo_w(&m(), theme_);
        m().offers.variable_refresh = 1;
        vrr = vsync_combo_w(&m(), theme_);
        m().offers.variable_refresh = 0;
    });
    const ImGuiStyle &style = ImGui::GetStyle();
    EXPECT_FLOAT_EQ(wide, 300.0f + 2 * style.FramePadding.x + ImGui::GetFrameHeight());
    EXPECT_FLOAT_EQ(narrow, 150.0f);
    EXPECT_FLOAT_EQ(squeezed, 150.0f);
    EXPECT_GE(vrr, vsync);
}

} // namespace
