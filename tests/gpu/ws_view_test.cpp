// Native-wide geometry: the reveal, the local-viewport layout, the wide
// target the renderer is told, and the view anchor (manual and camera),
// each from the reset state behind the recording backend.
#include "gpu_test_support.h"
#include "ws_test_support.h"

#include "core/bus/psx_memory.h"
#include "gpu/gp0_hooks.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gpu_test::oplog;

constexpr uint32_t kCamera = 0x80020000u, kMin = 0x80020002u, kMax = 0x80020004u, kActive = 0x80020006u;

// Commands reach the GPU through its GP0 and GP1 ports, and tests read the result from the log of
// calls made to the recording backend or from the ws_ getters. display(), draw_area() and camera()
// only write input. The wide target and the view are checked separately.
class WsViewTest : public ws_test::WsLayerTest {
protected:
    WsViewTest() : WsLayerTest(3000) {}
    void SetUp() override
    {
        WsLayerTest::SetUp();
        gr_install(&gpu_test::kRecorder, GR_SOFTWARE);
        gpu_reset_state(0);
        display_on(320);
        gpu_ws_set_full_2d(1); // every frame a game frame
        // Setup sends GPU commands of its own. Clearing the log last keeps them out of the exact
        // call lists the tests compare.
        oplog().clear();
    }

    // GP1 display mode for 256, 320, 364 (the 368-pixel mode over the
    // standard range), 512 or 640 pixels.
    static void display(int width)
    {
        const uint32_t mode = width == 256 ? 0 : width == 320 ? 1 : width == 512 ? 2 : width == 640 ? 3 : 0x40;
        gpu_write_gp1(0x08000000u | mode);
    }
    static void display_on(int width)
    {
        display(width);
        gpu_write_gp1(0x03000000u);
    }
    static void draw_area(int left, int top, int right, int bottom)
    {
        // The area takes two GP0 words, X in the low 10 bits and Y from bit 10: corner (319,239)
        // goes out as 0xE403BD3F. Between the writes the GPU holds the new top left with the old
        // bottom right, so the log shows two set_draw_area calls.
        gpu_write_gp0(0xE3000000u | static_cast<uint32_t>(top) << 10 | static_cast<uint32_t>(left));
        gpu_write_gp0(0xE4000000u | static_cast<uint32_t>(bottom) << 10 | static_cast<uint32_t>(right));
    }
    // Age 0 marks both halves as just drawn. The layout needs both: an age of 9 on the left half
    // alone turns it off.
    static void split_drawn() { g_gpu_stats.split_recent_left_age = g_gpu_stats.split_recent_right_age = 0; }
    static void poke16(uint32_t addr, int16_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &v, 2); }
    static std::vector<std::string> take()
    {
        // The swap empties the log as it is handed over, so a list holds just the calls since the
        // previous take().
        std::vector<std::string> out;
        out.swap(oplog());
        return out;
    }
    // The two sides and the two pads in the expected views add up to twice the reveal, 106 for 53,
    // and the shift is half of left minus right.
    static std::vector<int> view()
    {
        WsView v{};
        ws_view_current(&v);
        return {v.left, v.right, v.shift, v.pad_left, v.pad_right};
    }
    static void camera(int16_t cam, int16_t min, int16_t max, int16_t active)
    {
        poke16(kCamera, cam);
        poke16(kMin, min);
        poke16(kMax, max);
        poke16(kActive, active);
    }
};

TEST_F(WsViewTest, RevealAndPresentWidth)
{
    // Worked by hand, 320 * (16 * 3) / (9 * 4) is 426.67. Half the excess over 320 is 53.3, so
    // each side gets 53 and the width is 320 + 106 = 426. For 256 the half excess is 42.67 and
    // rounds up to 43, giving 342. Modes 0 and 1 reveal nothing even at 16:9.
    const struct {
        int num, den, mode, width, reveal, present;
    } cases[] = {
        {16, 9, 2, 320, 53, 426}, {16, 9, 2, 256, 43, 342}, {21, 9, 2, 320, 120, 560},
        {4, 3, 2, 320, 0, 320},   {16, 9, 1, 320, 0, 320},  {16, 9, 0, 640, 0, 640},
    };
    for (const auto &c : cases) {
        display(c.width);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_nw_configured_offset(), c.reveal) << c.num << ":" << c.den << " mode " << c.mode;
        EXPECT_EQ(ws_nw_extra(), 2 * c.reveal);
        EXPECT_EQ(ws_nw_present_width(), c.present);
        EXPECT_EQ(ws_disp_w(), c.width);
    }
}

TEST_F(WsViewTest, LocalViewportLayout)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_netplay_local_viewport(1, 1);
    int base = -1, half = -1, present = -1, reveal = -1;
    EXPECT_EQ(ws_local_viewport_layout(&base, &half, &present, &reveal), 0) << "no split drawn yet";
    split_drawn();
    gpu_write_gp1(0x05000000u | 64); // display at X 64
    ASSERT_EQ(ws_local_viewport_layout(&base, &half, &present, &reveal), 1);
    // The right half starts at 64 + 160 = 224. The reveal is what the 426-pixel picture has beyond
    // the 160-pixel half, split in two: (426 - 160) / 2 = 133.
    EXPECT_EQ(std::vector<int>({base, half, present, reveal}), std::vector<int>({224, 160, 426, 133}));
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_disp_x(), 224);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 64) << "the left half";

    const struct {
        const char *what;
        void (*apply)();
    } inactive[] = {
        {"24-bit", [] { gpu_write_gp1(0x08000011u); }},
        {"disabled", [] { gpu_write_gp1(0x03000001u); }},
        {"a half not drawn for 9 frames", [] { g_gpu_stats.split_recent_left_age = 9; }},
        {"mode 1", [] { gpu_ws_configure(16, 9, 0, 0, 1); }},
        {"4:3", [] { gpu_ws_configure(4, 3, 0, 0, 2); }},
    };
    for (const auto &c : inactive) {
        // Earlier rows leave 24-bit mode, a disabled display or another ratio behind, so each row
        // rebuilds the active layout first. Without the ASSERT, the 0 expected after apply() would
        // prove nothing.
        ws_state_reset();
        gpu_reset_state(0);
        display_on(320);
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_netplay_local_viewport(1, 0);
        split_drawn();
        ASSERT_EQ(ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr), 1) << c.what;
        c.apply();
        EXPECT_EQ(ws_local_viewport_layout(&base, &half, &present, &reveal), 0) << c.what;
        EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << c.what;
    }
}

TEST_F(WsViewTest, SyncTargetFollowsTheDrawArea)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    take();
    ws_nw_sync_target();
    EXPECT_EQ(take(), (std::vector<std::string>{"wide_set_view(0,0,0,0)", "wide_disable_target"})) << "mode 1";

    gpu_ws_configure(16, 9, 0, 0, 2);
    // Two display starts in turn make 0 and 320 known buffers, with 320 on show; 704 was never
    // one, so drawing there gets no wide target. The target is the buffer's start, not the area's
    // left edge: 330 gives 320.
    gpu_write_gp1(0x05000000u); // display at 0: a known frame buffer
    gpu_write_gp1(0x05000000u | 320);
    const struct {
        const char *what;
        int left, right;
        const char *target;
    } cases[] = {
        {"the displayed buffer", 330, 600, "wide_set_target(320)"},
        {"another known buffer", 0, 319, "wide_set_target(0)"},
        {"an off-screen buffer", 704, 1000, "wide_disable_target"},
    };
    for (const auto &c : cases) {
        draw_area(c.left, 0, c.right, 239);
        take();
        ws_nw_sync_target();
        EXPECT_EQ(take(), (std::vector<std::string>{"wide_configure(426,53)", c.target})) << c.what;
    }
    gpu_ws_set_full_2d(0); // 4:3 frames
    take();
    ws_nw_sync_target();
    EXPECT_EQ(take(), (std::vector<std::string>{"wide_set_view(0,0,0,0)", "wide_disable_target"}));
}

// Through the layer's GP0 table: every draw-area change moves the target,
// and the decode sees the local viewport's half as its screen.
TEST_F(WsViewTest, TheLayersTableFollowsDrawAreaChanges)
{
    gp0_ws_hooks_install(gpu_ws_gp0_hooks());
    draw_area(0, 0, 319, 239);
    EXPECT_EQ(take(), (std::vector<std::string>{"set_draw_area(0,0,0,0)", "set_draw_area(0,0,319,239)"}))
        << "widescreen off adds nothing";
    gpu_ws_configure(16, 9, 0, 0, 2);
    take();
    draw_area(0, 0, 319, 239);
    // Both words of draw_area trigger the same three calls. The first already reports 319,239
    // because the previous, equal area left that bottom right behind.
    EXPECT_EQ(take(), (std::vector<std::string>{"set_draw_area(0,0,319,239)", "wide_configure(426,53)",
                                                "wide_set_target(0)", "set_draw_area(0,0,319,239)",
                                                "wide_configure(426,53)", "wide_set_target(0)"}));
    EXPECT_EQ(g_gp0_ws->configured_offset(), 53);
    int x = -1, w = -1;
    EXPECT_EQ(g_gp0_ws->local_viewport(&x, &w), 0);
    gpu_ws_set_netplay_local_viewport(1, 1);
    split_drawn();
    EXPECT_EQ(g_gp0_ws->local_viewport(&x, &w), 1);
    EXPECT_EQ(std::vector<int>({x, w, g_gp0_ws->configured_offset()}), std::vector<int>({160, 160, 133}));
}

TEST_F(WsViewTest, LocalViewportTargetsItsHalf)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    split_drawn();
    draw_area(170, 0, 300, 239);
    take();
    // No explicit sync follows, so the setter itself must send the new target. The area 170..300
    // lies in the right half, 160..319, and misses the left one, 0..159.
    gpu_ws_set_netplay_local_viewport(1, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"wide_configure(426,133)", "wide_set_target(160)"}));
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"wide_configure(426,133)", "wide_disable_target"}))
        << "the draw area is in the other half";
}

TEST_F(WsViewTest, ViewAnchorNeedsANarrowDisplay)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
    const struct {
        int width, enabled;
    } cases[] = {{320, 1}, {364, 1}, {512, 0}, {640, 0}};
    for (const auto &c : cases) {
        display(c.width);
        EXPECT_EQ(ws_view_enabled(), c.enabled) << c.width;
    }
    display(320);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(ws_view_enabled(), 0) << "a 4:3 frame";
    gpu_ws_set_full_2d(1);
    gpu_ws_set_view_anchor(kCamera, kMin, 0, kActive);
    EXPECT_EQ(ws_view_enabled(), 0) << "an address missing";
}

TEST_F(WsViewTest, ManualAnchorClampsToTheReveal)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    take();
    // The anchor becomes the shift, limited to the reveal of 53 either way: 10 gives 53 + 10 on
    // the left and 53 - 10 on the right, while 500 stops at 53 and leaves nothing on the right.
    const struct {
        int anchor;
        std::vector<int> view;
    } cases[] = {
        {500, {106, 0, 53, 0, 0}}, {-500, {0, 106, -53, 0, 0}}, {10, {63, 43, 10, 0, 0}}, {0, {53, 53, 0, 0, 0}}};
    for (const auto &c : cases) {
        gpu_ws_set_manual_view_anchor(1, c.anchor);
        EXPECT_EQ(view(), c.view) << c.anchor;
    }
    EXPECT_EQ(take().back(), "wide_set_view(1,0,0,0)");
    // Turning the anchor off returns 1 and sends one cleared view; doing it again changes nothing
    // and returns 0.
    EXPECT_EQ(gpu_ws_set_manual_view_anchor(0, 0), 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"wide_set_view(0,0,0,0)"}));
    EXPECT_EQ(gpu_ws_set_manual_view_anchor(0, 0), 0);
    // While fresh, an anchor of 20 would give {73, 33, 20, 0, 0}; two frames later the view is
    // centred again.
    s_frame_count += 2;
    gpu_ws_set_manual_view_anchor(1, 20);
    s_frame_count += 2;
    EXPECT_EQ(view(), std::vector<int>({53, 53, 0, 0, 0})) << "a view two frames old is stale";
}

TEST_F(WsViewTest, CameraSampling)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_view_anchor(kCamera, kMin, kMax, kActive);
    // The distance to a near bound limits that side, and the other side takes the rest: 110 in
    // 100..2000 shows 10 left and 96 right. In 100..130 there are only 10 and 20 to show, so the
    // missing 76 become pads of 38 each. The row with negative positions needs the halfwords read
    // as signed.
    const struct {
        int16_t cam, min, max, active;
        std::vector<int> view;
    } cases[] = {
        {110, 100, 2000, 1, {10, 96, -43, 0, 0}},
        {110, 100, 130, 1, {10, 20, -5, 38, 38}},
        {1000, 0, 2000, 1, {53, 53, 0, 0, 0}},
        {1990, 0, 2000, 1, {96, 10, 43, 0, 0}},
        {50, 100, 2000, 1, {53, 53, 0, 0, 0}},  // camera outside the bounds
        {110, 2000, 100, 1, {53, 53, 0, 0, 0}}, // bounds crossed
        {110, 100, 2000, 0, {53, 53, 0, 0, 0}}, // anchor inactive
        {-300, -310, 5000, 1, {10, 96, -43, 0, 0}},
    };
    for (const auto &c : cases) {
        camera(c.cam, c.min, c.max, c.active);
        ws_view_sample();
        EXPECT_EQ(view(), c.view) << c.cam << " in " << c.min << ".." << c.max;
    }
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 100, 130), 1);
    // The bounds in RAM are wide enough for a centred view, so 10 and 20 can come only from the
    // override.
    camera(110, -5000, 5000, 1);
    ws_view_sample();
    EXPECT_EQ(view(), std::vector<int>({10, 20, -5, 38, 38})) << "the override's bounds";
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 130, 100), 0) << "max below min";
}

} // namespace
