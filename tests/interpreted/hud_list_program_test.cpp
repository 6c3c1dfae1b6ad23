// The HUD-list test program, run by the interpreter with the DMA controller
// and the software renderer in 16:9 squash mode: the HUD it sends at the
// front of its ordering table keeps to the screen edges with automatic UI
// placement, turns about its own middle when kept in place, and its panels
// keep their text on them; the UI-groups JSON lists every element with its
// anchor (hudlist.h).
#include "interpreted_fixture.h"

#include "hudlist.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_internal.h"
#include "host/title/game_config_handoff.h"
#include "overlay/ws_rewrite.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <utility>
#include <vector>

namespace {

// A GP0 colour as the 15-bit pixel a flat draw leaves.
uint16_t pixel_of(uint32_t colour)
{
    return static_cast<uint16_t>(((colour >> 3) & 31u) | ((colour >> 11) & 31u) << 5 | ((colour >> 19) & 31u) << 10);
}

// The runs [first, end) of `colour` on VRAM row y of the display.
std::vector<std::pair<int, int>> runs(int y, uint32_t colour)
{
    std::vector<std::pair<int, int>> out;
    const uint16_t want = pixel_of(colour);
    int start = -1;
    for (int x = 0; x <= HL_WIDTH; ++x) {
        const bool on = x < HL_WIDTH && (gpu_vram_peek(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 0x7FFF) == want;
        if (on && start < 0)
            start = x;
        if (!on && start >= 0) {
            out.emplace_back(start, x);
            start = -1;
        }
    }
    return out;
}

using Runs = std::vector<std::pair<int, int>>;

class HudListProgramTest : public interpreted::InterpretedProgramTest {
protected:
    void SetUp() override
    {
        InterpretedProgramTest::SetUp();
        start_gpu_and_dma();
        install_dma_and_budget_devices();
        ws_state_reset();
        gp0_ws_hooks_install(gpu_ws_gp0_hooks());
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
        load(VELMORANT_HUDLIST_EXE);
        s_frame_count = 100;
    }
    void TearDown() override
    {
        gp0_ws_hooks_install(nullptr);
        ws_state_reset();
        stop_gpu_and_dma();
        s_frame_count = 0;
        InterpretedProgramTest::TearDown();
    }

    void draw()
    {
        ASSERT_TRUE(run(0)) << "the frame did not finish";
        ASSERT_EQ(guest_word(HL_RESULT_ADDRESS + 4 * HL_R_DONE), HL_DONE);
        ASSERT_EQ(guest_word(HL_RESULT_ADDRESS + 4 * HL_R_TIMEOUTS), 0u);
    }
};

// Squashed by 3/4 about the left edge, the right edge, or each group's
// middle: a panel row shows the two panels there, a text row the text on
// them.
TEST_F(HudListProgramTest, TheHudKeepsToTheEdgesWithItsTextOnItsPanels)
{
    const struct {
        const char *what;
        int in_place;
        Runs panels, text_left;
    } cases[] = {
        {"edges", 0, {{6, 48}, {272, 314}}, {{11, 17}, {20, 26}, {29, 35}, {38, 44}}},
        {"in place", 1, {{15, 57}, {263, 305}}, {{19, 25}, {28, 34}, {38, 44}, {47, 53}}},
    };
    for (const auto &c : cases) {
        gpu_ws_set_auto_ui_in_place(c.in_place);
        draw();
        EXPECT_EQ(g_ws.ui_prepass_count, 2u + 2u * HL_TEXT_N) << c.what;
        EXPECT_EQ(runs(HL_PANEL_Y + 2, HL_PANEL), c.panels) << c.what;
        Runs text = runs(HL_TEXT_Y + 2, HL_TEXT);
        ASSERT_EQ(text.size(), 2u * HL_TEXT_N) << c.what;
        EXPECT_EQ(Runs(text.begin(), text.begin() + HL_TEXT_N), c.text_left) << c.what;
        for (const auto &t : text) {
            const bool on_a_panel = (t.first >= c.panels[0].first && t.second <= c.panels[0].second) ||
                                    (t.first >= c.panels[1].first && t.second <= c.panels[1].second);
            EXPECT_TRUE(on_a_panel) << c.what << " text at " << t.first;
        }
    }
}

// At 16:9 native-wide with backdrops on, the full-screen backdrop quad
// covers the 53 revealed columns on each side.
TEST_F(HudListProgramTest, NativeWideTheBackdropCoversTheRevealedColumns)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_backdrop(1);
    draw();
    ASSERT_EQ(ws_native_wide_active(), 1);
    const int wide = HL_WIDTH + 2 * 53, row = 60; // a row of backdrop only
    std::vector<uint32_t> argb(static_cast<size_t>(wide) * HL_HEIGHT);
    ASSERT_GT(gr_render_wide_display(argb.data(), wide * 4, 0, 0, HL_HEIGHT), 0);
    const uint32_t backdrop = argb[static_cast<size_t>(row) * wide + wide / 2];
    ASSERT_EQ(gpu_vram_peek(HL_WIDTH / 2, row) & 0x7FFF, pixel_of(HL_BACKDROP));
    ASSERT_NE(backdrop & 0xFFFFFFu, 0u);
    for (int x = 0; x < wide; ++x)
        ASSERT_EQ(argb[static_cast<size_t>(row) * wide + x], backdrop) << x;
}

// The backdrop's X halfwords, stored by the program's one SH: unchanged
// until that SH is a configured backdrop site, then the layer's X (squashed
// edges 40 and 280, or the wide edges -53 and 373).
TEST_F(HudListProgramTest, TheBackdropSiteStoresTheLayersX)
{
    draw();
    const uint32_t site = guest_word(HL_RESULT_ADDRESS + 4 * HL_R_SITE);
    auto stored = [] {
        return std::make_pair(static_cast<int32_t>(guest_word(HL_RESULT_ADDRESS + 4 * HL_R_LEFT)),
                              static_cast<int32_t>(guest_word(HL_RESULT_ADDRESS + 4 * HL_R_RIGHT)));
    };
    EXPECT_EQ(stored(), std::make_pair(0, HL_WIDTH)) << "no site configured";
    psx_ws_set_backdrop_sites(&site, 1);
    ws_rewrite_refresh();
    const struct {
        int mode, left, right;
    } cases[] = {{1, 40, 280}, {2, -53, 373}};
    for (const auto &c : cases) {
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        draw();
        EXPECT_EQ(stored(), std::make_pair(c.left, c.right)) << "mode " << c.mode;
    }
}

// A title's game.toml with automatic UI placement, backdrops and the
// program's backdrop site, read and handed to the layer as start-up does:
// the HUD keeps to the edges (or in place) and the backdrop site stores the
// squashed X.
TEST_F(HudListProgramTest, TheTitlesGameTomlConfiguresTheLayer)
{
    draw();
    char site[16];
    std::snprintf(site, sizeof site, "0x%08X", guest_word(HL_RESULT_ADDRESS + 4 * HL_R_SITE));
    const struct {
        const char *anchor;
        std::pair<int, int> left_panel;
    } cases[] = {{"edges", {6, 48}}, {"in_place", {15, 57}}};
    for (const auto &c : cases) {
        test_files::ScratchDir dir;
        test_files::write_text(dir.path() / ".gitignore", "");
        test_files::write_text(dir.path() / "game.toml",
                               std::string("[game]\nname = \"hudlist\"\nexe = \"e\"\nload_address = \"0x80010000\"\n"
                                           "text_size = \"0x1000\"\n[vidazeiler]\nseeds = \"s\"\n"
                                           "[widescreen]\nfull_2d = true\nauto_ui_squash = true\nauto_ui_anchor = \"") +
                                   c.anchor + "\"\nnw_backdrop = true\n[widescreen.backdrop]\nx_sites = [\"" + site +
                                   "\"]\n");
        ws_state_reset();
        std::memset(gpu_get_vram_ptr(), 0, gpu_get_vram_bytes()); // the last case's picture
        widescreen_handoff(VelmorantV4::load_game_config(dir.path() / "game.toml"), handoff_sinks_live());
        gpu_ws_configure(16, 9, 0, 0, 1); // the presenter's 16:9 squash
        ws_rewrite_refresh();
        draw();
        EXPECT_EQ(runs(HL_PANEL_Y + 2, HL_PANEL).at(0), c.left_panel) << c.anchor;
        EXPECT_EQ(static_cast<int32_t>(guest_word(HL_RESULT_ADDRESS + 4 * HL_R_LEFT)), 40) << c.anchor;
    }
}

TEST_F(HudListProgramTest, TheUiGroupsListEveryElementWithItsAnchor)
{
    draw();
    std::string json(8192, '\0');
    json.resize(static_cast<size_t>(psx_ws_ui_groups_json(json.data(), static_cast<int>(json.size()))));
    EXPECT_NE(json.find("\"rank\":7,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"n\":10,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"backing_panels\":2,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"too_big\":1,"), std::string::npos) << "the backdrop: " << json;
    size_t left = 0, right = 0;
    for (size_t at = json.find("\"anchor\":"); at != std::string::npos; at = json.find("\"anchor\":", at + 1)) {
        left += json.compare(at, 11, "\"anchor\":0,") == 0;
        right += json.compare(at, 13, "\"anchor\":320,") == 0;
    }
    EXPECT_EQ(left, 1u + HL_TEXT_N);
    EXPECT_EQ(right, 1u + HL_TEXT_N);
}

} // namespace
