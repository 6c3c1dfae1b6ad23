// The widescreen layer's GP0 transforms: squash-mode HUD and UI placement
// and native-wide HUD shifts, stretches, margin fills and backdrop
// coverage, through the layer's table installed in the GP0 decode and the
// recording backend, each from the reset state.
#include "gp0_test_support.h"
#include "ws_test_support.h"

#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_tags.h"
#include "gpu/widescreen/ws_transforms.h"
#include "psx_cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using gp0_test::cmd;
using gp0_test::size;
using gp0_test::vtx;
using gpu_test::oplog;
using Ops = std::vector<std::string>;

// Guest address of the tag word. Word 0 sits 4 bytes on, at 0x80030004, the address both the item
// keys and the GP0 source are built from, so tagging, item and send have to name the same header.
constexpr uint32_t kHeader = 0x80030000u;

// Runs packets from the GP0 port through the layer to a backend that logs its calls as strings. A
// typical test configures the layer, writes a packet, tags it or adds an item for it, and compares
// what send() returns. The start frame is 100, the one that tag ages in the tests are counted
// from.
class WsTransformsTest : public ws_test::WsLayerTest {
protected:
    WsTransformsTest() : WsLayerTest(100) {}
    void SetUp() override
    {
        // The base set-up resets the layer and the GPU, so it has to run before the recorder, the
        // display mode and the hook table are put in.
        WsLayerTest::SetUp();
        gr_install(&gp0_test::kDetailRecorder, GR_SOFTWARE);
        gpu_reset_state(0);
        gpu_write_gp1(0x08000001u); // 320 pixels
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1); // every frame a game frame
        gp0_ws_hooks_install(gpu_ws_gp0_hooks());
        gpu_write_gp0(gp0_test::area_tl(0, 0));
        gpu_write_gp0(gp0_test::area_br(1023, 511));
        // Drops what the set-up itself logged, so a test that reads the log starts from an empty
        // one.
        oplog().clear();
    }

    // The packet's words through the GP0 port from header + 4; the drawing
    // operations they gave.
    static Ops send(uint32_t header, const std::vector<uint32_t> &words)
    {
        // Cleared before and after, so the result holds this packet's operations alone and nothing
        // carries over to the next send. What is_draw() does not accept is left out of the result
        // and so must be left out of an expected list too.
        oplog().clear();
        send_from(header, words);
        Ops out;
        for (const std::string &op : oplog())
            if (gp0_test::is_draw(op))
                out.push_back(op);
        oplog().clear();
        return out;
    }
    // A pre-pass item for the packet at `header` with the group's anchor
    // and pivot.
    static void ui_item(uint32_t header, const std::vector<uint32_t> &words, int anchor, int pivot)
    {
        // Items fill the table in call order; after a reset the first is ui_items[0]. The slot is
        // overwritten with a fresh item first, so nothing such as a shared flag survives from an
        // earlier use. The guard comes from these exact words: sending others from the same header
        // makes the layer take the pre-pass for stale.
        WsUiItem &item = g_ws.ui_items[g_ws.ui_prepass_count++];
        item = WsUiItem{};
        item.key = psx_gpu_packet_key(header + 4);
        item.anchor = anchor;
        item.pivot = pivot;
        item.guard = ws_packet_guard(words.data(), static_cast<int>(words.size()));
    }
    static std::vector<int> xs_of(const int *xs, int n) { return std::vector<int>(xs, xs + n); }
};

// A textured rectangle (0x64) at (x, y), w x h, texels at (0, 0).
std::vector<uint32_t> sprite(int x, int y, int w, int h)
{
    return {cmd(0x64, 0x808080), vtx(x, y), 0, size(w, h)};
}

// Width and height are the drawn size, while u1 and v1 are the texel span and keep the packet's
// own size: a 20-wide sprite squashed to 15 has w 15 and u1 20.
std::string scaled(int x, int y, int w, int h, int u1, int v1)
{
    return "draw_textured_rect_scaled(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
           std::to_string(h) + ",0,0," + std::to_string(u1) + "," + std::to_string(v1) + ",clut=0:0,tp=000)";
}

std::string unscaled(int x, int y, int w, int h)
{
    return "draw_textured_rect(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
           std::to_string(h) + ",0,0,clut=0:0,tp=000)";
}

// ---- Squash ----

TEST_F(WsTransformsTest, SquashRoundsHalfAwayFromZero)
{
    gpu_ws_configure(16, 9, 0, 0, 1); // 3/4
    // The tie is at 2: 1.5 goes to 2 and -1.5 to -2, so left and right of an anchor stay
    // symmetric. 3 gives 2.25 and so 2. Truncating would turn the offsets 1 and -1 into 0.
    const struct {
        int d, squashed;
    } cases[] = {{100, 75}, {-100, -75}, {1, 1}, {-1, -1}, {2, 2}, {-2, -2}, {3, 2}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(ws_squash(c.d), c.squashed) << c.d;
    EXPECT_EQ(ws_squash_width(1), 1);
    EXPECT_EQ(ws_squash_width(8), 6);
}

// At 21:9 with the setting on, 0.873 agrees with the square root of 16/21, the ratio of 16:9 to
// the wider shape. At 16:9 and 4:3 the factor stays 1 even with the setting on.
TEST_F(WsTransformsTest, ProportionalSizeFactor)
{
    const struct {
        int num, den, proportional;
        double f;
    } cases[] = {{16, 9, 1, 1.0}, {21, 9, 1, 0.873}, {21, 9, 0, 1.0}, {4, 3, 1, 1.0}};
    for (const auto &c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, 1);
        gpu_ws_set_auto_ui_proportional(c.proportional);
        EXPECT_NEAR(ws_auto_ui_size(), c.f, 0.001) << c.num << ":" << c.den;
    }
}

// Offsets from the third's anchor (0, 160 or 320) and the width are both multiplied by 3/4. For x
// 150 the offset from 160 is -10, which gives -7.5, rounds to -8 and lands on 152. For x 300 the
// offset from 320 is -20, which gives -15 and so 305; with the width now 15 the sprite still ends
// at 320.
TEST_F(WsTransformsTest, HudSpritesKeepTheirDistanceToTheirThird)
{
    gpu_ws_configure(16, 9, 0, 1, 1); // HUD sprites anchored by thirds
    const struct {
        const char *what;
        int x;
        Ops expected;
    } cases[] = {
        {"left third: 20 from the left edge becomes 15", 20, {scaled(15, 30, 15, 16, 20, 16)}},
        {"middle third: about the centre", 150, {scaled(152, 30, 15, 16, 20, 16)}},
        {"right third: 300 ends 0 from the right edge", 300, {scaled(305, 30, 15, 16, 20, 16)}},
    };
    for (const auto &c : cases) {
        put_packet(kHeader, sprite(c.x, 30, 20, 16));
        EXPECT_EQ(send(kHeader, sprite(c.x, 30, 20, 16)), c.expected) << c.what;
    }
    // This command carries no size word: the 8x8 size is fixed by the opcode, so the squash has to
    // work from the decoded size and not from a fourth word. 8 * 3/4 is 6, and the texel span
    // stays 8 by 8.
    const std::vector<uint32_t> dot = {cmd(0x74, 0x808080), vtx(20, 30), 0}; // 8x8 sprite
    EXPECT_EQ(send(kHeader, dot), Ops{scaled(15, 30, 6, 8, 8, 8)}) << "an 8x8 sprite is 6 wide";
}

// An item found by its packet's key moves the rectangle about the group's anchor, here 0: 120
// becomes 90 and the width 40 becomes 30. A rectangle covering the whole screen is left alone even
// though it has an item, and it does not add to the transform count.
TEST_F(WsTransformsTest, AutoUiMovesItemsWithTheirGroup)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    const std::vector<uint32_t> small = sprite(120, 40, 40, 20), whole = sprite(0, 0, 320, 240);
    put_packet(kHeader, small);
    put_packet(kHeader + 0x40, whole);
    ui_item(kHeader, small, 0, 0);
    ui_item(kHeader + 0x40, whole, 0, 0);
    EXPECT_EQ(send(kHeader, small), Ops{scaled(90, 40, 30, 20, 40, 20)}) << "120 from its group's anchor: 90";
    EXPECT_EQ(send(kHeader + 0x40, whole), Ops{unscaled(0, 0, 320, 240)}) << "the whole screen stays";
    EXPECT_EQ(g_ws.auto_ui_transforms, 1u);

    // The packet's words changed since the pre-pass: the pre-pass is
    // dropped and the rectangle drawn as it is.
    const std::vector<uint32_t> moved = sprite(121, 40, 40, 20);
    // RAM still holds the old words, so the change shows in what arrives through the port. One
    // mismatch empties the whole table, not just the item concerned, and raises the generation;
    // the key of the packet that failed is kept for the diagnostics.
    const uint32_t generation = g_ws.ui_prepass_generation;
    EXPECT_EQ(send(kHeader, moved), Ops{unscaled(121, 40, 40, 20)});
    EXPECT_EQ(g_ws.ui_prepass_count, 0u);
    EXPECT_EQ(g_ws.ui_prepass_generation, generation + 1);
    EXPECT_EQ(g_ws.ui_stale_addr, psx_gpu_packet_key(kHeader + 4));
    EXPECT_EQ(g_ws.ui_reject_stale, 1u);
}

// Both scales apply to x: 4/7 times 0.873 is about 0.499, so 20 gives 10 and 80 gives 40. Only the
// proportional factor applies to y, measured from the pivot: the top is 220 - 20 * 0.873 = 202.5,
// drawn at 203, and the bottom stays on 220.
TEST_F(WsTransformsTest, ProportionalUiShrinksAboutTheGroupPivot)
{
    gpu_ws_configure(21, 9, 0, 0, 1); // 4/7, factor about 0.87
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_auto_ui_proportional(1);
    const std::vector<uint32_t> bar = sprite(20, 200, 60, 20);
    put_packet(kHeader, bar);
    ui_item(kHeader, bar, 0, 220); // a lower-half group: its bottom edge is the pivot
    // x 20..80 becomes 10..40, y 200..220 becomes 203..220.
    EXPECT_EQ(send(kHeader, bar), Ops{scaled(10, 203, 30, 17, 60, 20)});
}

// A tag set at frame 100 still works at 102 and has expired at 103. The hit at 102 does not renew
// it, or 103 would squash as well. About anchor 0, 100 and 200 become 75 and 150; y is untouched.
TEST_F(WsTransformsTest, ScreenTagsAgeAndSquashAboutTheirAnchor)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> quad = {cmd(0x28, 0x102030), vtx(100, 10), vtx(200, 10), vtx(100, 50),
                                        vtx(200, 50)};
    put_packet(kHeader, quad);
    ASSERT_EQ(gpu_ws_tag_screen_prim(kHeader, 0), 1);
    const struct {
        uint64_t frame;
        bool squashed;
    } ages[] = {{100, true}, {102, true}, {103, false}};
    // The recorder gets a flat quad as two triangles. Comparing the start of the first is enough
    // to tell squashed from plain coordinates.
    for (const auto &c : ages) {
        frame(c.frame);
        const Ops ops = send(kHeader, quad);
        ASSERT_EQ(ops.size(), 2u) << c.frame;
        EXPECT_EQ(ops[0].find(c.squashed ? "draw_flat_triangle(75,10,150,10,75,50" : "draw_flat_triangle(100,10,200"),
                  0u)
            << c.frame << ": " << ops[0];
    }
}

// The two edges are squashed about separate anchors: 40 is 40 from the left edge and becomes 30,
// and 280 is 40 from the right edge and becomes 290. Points between are interpolated over the new
// span: 100 is a quarter of the way from 40 to 280, so it becomes 30 + 260 / 4 = 95.
TEST_F(WsTransformsTest, StretchedScreenTagKeepsBothEdgesOnTheirAnchors)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> quad = {cmd(0x38, 0x102030), vtx(40, 10),  0x102030, vtx(280, 10), 0x102030,
                                        vtx(40, 50),         0x102030, vtx(280, 50)};
    put_packet(kHeader, quad);
    // 40..280 anchored on the left edge at 0 and the right edge at 320.
    ASSERT_EQ(gpu_ws_tag_stretched_prim(kHeader, 40, 280, 0, 320), 1);
    send(kHeader, quad);
    // The words are sent by hand here because the transform takes no address and has to be called
    // while the packet is still the current one; send() would have reset the source before
    // returning.
    gpu_set_gp0_source(kHeader + 4);
    for (uint32_t w : quad)
        gpu_write_gp0(w);
    int xs[4] = {40, 280, 160, 100};
    EXPECT_EQ(ws_screen_transform_quad(xs), 1);
    gpu_set_gp0_source(0xFFFFFFFFu);
    EXPECT_EQ(xs_of(xs, 4), (std::vector<int>{30, 290, 160, 95}));
}

// The period 64 becomes 48 and the tile width 32 becomes 24. The tile at 0 goes to 160 - 160 * 3/4
// = 40, and the others follow 48 apart. The tile at -64 ends at -32 and so reaches past -53; the
// one at 384 starts beyond 373 and is left out.
TEST_F(WsTransformsTest, TiledStripSquashesEveryTileAboutItsAnchor)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<uint32_t> strip = sprite(0, 10, 64, 8);
    put_packet(kHeader, strip);
    ASSERT_EQ(gpu_ws_tag_tiled_strip(kHeader, 160, 64, 32), 1); // a 32-wide tile every 64
    Ops expected;
    for (int left : {-8, 40, 88, 136, 184, 232, 280})
        expected.push_back(scaled(left, 10, 24, 8, 32, 8));
    EXPECT_EQ(send(kHeader, strip), expected) << "the tiles that reach the squashed screen, -53..373";
}

// Squashing about anchor 0 puts the box at 75. With both halves in use it is drawn twice, 80 to
// either side, since the centres of the halves are at 80 and 240 and that of the screen at 160: 75
// - 80 = -5 and 75 + 80 = 155.
TEST_F(WsTransformsTest, SharedUiIsDrawnInBothHalves)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    g_gpu_stats.split_recent_left_age = g_gpu_stats.split_recent_right_age = 0;
    const std::vector<uint32_t> box = sprite(100, 40, 40, 20);
    put_packet(kHeader, box);
    ui_item(kHeader, box, 0, 0);
    g_ws.ui_items[0].shared = 1;
    EXPECT_EQ(send(kHeader, box), (Ops{scaled(-5, 40, 30, 20, 40, 20), scaled(155, 40, 30, 20, 40, 20)}));
    // The copy index is in use just while the copies are drawn and has to be back at -1
    // afterwards, or later packets would be placed as if they belonged to one half.
    EXPECT_EQ(g_ws.shared_ui_copy, -1);
    g_gpu_stats.split_recent_right_age = 9;
    EXPECT_EQ(send(kHeader, box), Ops{scaled(75, 40, 30, 20, 40, 20)}) << "one half not drawn lately";
}

// ---- Native-wide ----

TEST_F(WsTransformsTest, RepeatTagsFillTheMarginsWithCopies)
{
    // At 16:9 the picture grows from 320 to about 426 columns, which leaves 53 for each margin.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_write_gp0(gp0_test::area_br(319, 239)); // one screen wide
    const std::vector<uint32_t> tile = sprite(0, 20, 64, 16);
    put_packet(kHeader, tile);
    EXPECT_EQ(gpu_ws_tag_repeat_rect(kHeader, 257), 0) << "beyond the page";
    ASSERT_EQ(gpu_ws_tag_repeat_rect(kHeader, 64), 1);
    // Copies are laid 64 apart and cut to the margins. The one before the tile covers -64..0, so
    // its first 11 texels fall outside and 53 remain from u 11. The one at 5 * 64 = 320 starts at
    // u 0 and is cut to 53. Nothing is added between 64 and 320.
    EXPECT_EQ(send(kHeader, tile), (Ops{unscaled(0, 20, 64, 16), "draw_textured_rect(-53,20,53,16,11,0,clut=0:0,tp=000)",
                                        unscaled(320, 20, 53, 16)}));
    frame(103);
    EXPECT_EQ(send(kHeader, tile), Ops{unscaled(0, 20, 64, 16)}) << "3 frames later";
}


// Native-wide moves HUD elements without resizing them: 10 - 53 is -43 and 290 + 53 is 343, while
// the middle third stays put. Switching the setting off leaves even a left-third sprite where the
// packet has it.
TEST_F(WsTransformsTest, NativeWideHudThirdsMoveToTheWideEdges)
{
    gpu_ws_configure(16, 9, 0, 0, 2); // 53 columns each side
    gpu_ws_set_nw_hud_corners(1);
    const struct {
        const char *what;
        int x;
        int drawn_x;
    } cases[] = {{"left third", 10, -43}, {"middle third", 150, 150}, {"right third", 290, 343}};
    for (const auto &c : cases) {
        put_packet(kHeader, sprite(c.x, 20, 20, 16));
        EXPECT_EQ(send(kHeader, sprite(c.x, 20, 20, 16)), Ops{unscaled(c.drawn_x, 20, 20, 16)}) << c.what;
    }
    gpu_ws_set_nw_hud_corners(0);
    EXPECT_EQ(send(kHeader, sprite(10, 20, 20, 16)), Ops{unscaled(10, 20, 20, 16)}) << "corners off";
}

// Both elements lie in the middle third, so the shift comes from the tag and not from the
// position. The sign picks the side and the size of the value does not matter: 5 moves by one
// margin, 150 + 53 = 203, and -1 gives 150 - 53 = 97.
TEST_F(WsTransformsTest, HudAnchorTagAndRolePushByTheMargin)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> tri = {cmd(0x20, 0x0000FF), vtx(150, 10), vtx(170, 10), vtx(160, 30)};
    put_packet(kHeader, tri);
    ASSERT_EQ(gpu_ws_tag_hud_prim(kHeader, 5), 1);
    EXPECT_EQ(send(kHeader, tri), Ops{"draw_flat_triangle(203,10,223,10,213,30,001f)"}) << "right tag";
    // The role is given before its packet is written and still takes effect on the words put there
    // afterwards.
    ASSERT_EQ(gpu_ws_tag_hud_primitive(kHeader + 0x40, -1), 1);
    put_packet(kHeader + 0x40, sprite(150, 20, 20, 16));
    EXPECT_EQ(send(kHeader + 0x40, sprite(150, 20, 20, 16)), Ops{unscaled(97, 20, 20, 16)}) << "left role";
    GpuWsTagStats hud{};
    gpu_ws_get_tag_stats(&hud, nullptr);
    EXPECT_GE(hud.hit, 1u);
    EXPECT_EQ(hud.last_hit_frame, 100u);
}

// An accepted quad is widened from 320 to 426 columns starting at -53. A right edge at 318 comes
// to 318 * 426 / 320 - 53 = 370, so the small shortfall is scaled along and not closed. Quads that
// are too low, too far from an edge or have a vertex inside keep their coordinates.
TEST_F(WsTransformsTest, BackdropQuadStretchesOverTheMargins)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_backdrop(1);
    const struct {
        const char *what;
        std::vector<int> xs, ys, stretched;
    } cases[] = {
        {"2 pixels short of the right edge", {0, 318, 0, 318}, {0, 0, 240, 240}, {-53, 370, -53, 370}},
        {"the whole width", {0, 320, 0, 320}, {0, 0, 240, 240}, {-53, 373, -53, 373}},
        {"too low", {0, 320, 0, 320}, {0, 0, 63, 63}, {0, 320, 0, 320}},
        {"25 short", {0, 295, 0, 295}, {0, 0, 240, 240}, {0, 295, 0, 295}},
        {"a vertex inside", {0, 320, 160, 320}, {0, 0, 240, 240}, {0, 320, 160, 320}},
    };
    for (const auto &c : cases) {
        // The stretch writes into xs, so it works on copies and the table keeps its input.
        std::vector<int> xs = c.xs, ys = c.ys;
        ws_nw_backdrop_stretch_quad(xs.data(), ys.data());
        EXPECT_EQ(xs, c.stretched) << c.what;
    }
}

// No tag or item is needed: the size decides. A quad or tile over the full 320 columns grows to
// 320 + 2 * 53 = 426 starting at -53, while one column less leaves it as it is. In squash mode the
// same tile keeps its size.
TEST_F(WsTransformsTest, FullScreenRectanglesWiden)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> quad = {cmd(0x28, 0), vtx(0, 0), vtx(320, 0), vtx(0, 240), vtx(320, 240)};
    EXPECT_EQ(send(kHeader, quad), Ops{"draw_flat_rect(-53,0,426,240,0000)"});
    const std::vector<uint32_t> tile = {cmd(0x60, 0), vtx(0, 0), size(320, 240)};
    EXPECT_EQ(send(kHeader, tile), Ops{"draw_flat_rect(-53,0,426,240,0000)"});
    const std::vector<uint32_t> part = {cmd(0x60, 0), vtx(0, 0), size(319, 240)};
    EXPECT_EQ(send(kHeader, part), Ops{"draw_flat_rect(0,0,319,240,0000)"});
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(send(kHeader, tile), Ops{"draw_flat_rect(0,0,320,240,0000)"}) << "squash mode";
}

// The scale works about (160, 120) on both axes: with 2, x 20 becomes 160 - 2 * 140 = -120 and y
// 100 becomes 120 - 2 * 20 = 80. The tag takes precedence over the HUD shift, which would have
// moved x 20 to -33, and tagging the same header again replaces the scale.
TEST_F(WsTransformsTest, RadialMasksScaleAboutTheCentreAndStopTheOtherTransforms)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_nw_hud_corners(1);
    const std::vector<uint32_t> quad = {cmd(0x28, 0), vtx(20, 100), vtx(60, 100), vtx(20, 140), vtx(60, 140)};
    put_packet(kHeader, quad);
    EXPECT_EQ(send(kHeader, quad), (Ops{"draw_flat_triangle(-33,100,7,100,-33,140,0000)",
                                        "draw_flat_triangle(-33,140,7,100,7,140,0000)"}))
        << "untagged: a left-third HUD element";
    // A refused scale returns 0 and stores no tag. NaN needs care if the range check changes:
    // every ordered comparison with it is false, so a test for "below the minimum or above the
    // maximum" would let it through.
    for (float refused : {0.5f, 65.0f, NAN})
        EXPECT_EQ(gpu_ws_tag_radial_screen_mask_quad(kHeader, refused), 0) << refused;
    ASSERT_EQ(gpu_ws_tag_radial_screen_mask_quad(kHeader, 2.0f), 1);
    EXPECT_EQ(send(kHeader, quad), (Ops{"draw_flat_triangle(-120,80,-40,80,-120,160,0000)",
                                        "draw_flat_triangle(-120,160,-40,80,-40,160,0000)"}));
    ASSERT_EQ(gpu_ws_tag_radial_screen_mask_quad(kHeader, 1.0f), 1);
    EXPECT_EQ(send(kHeader, quad), (Ops{"draw_flat_triangle(20,100,60,100,20,140,0000)",
                                        "draw_flat_triangle(20,140,60,100,60,140,0000)"}))
        << "scale 1: unchanged, and not moved as HUD either";
}

// A bar is continued from its own outer edge to the end of the margin, not from the screen edge:
// with a left edge at -10 the fill runs from -53 to -10, 43 columns. A side bar fills the margin
// on its side alone; the left one ends at -5, which leaves 48.
TEST_F(WsTransformsTest, ScreenMaskBarsFillTheMargins)
{
    const struct {
        const char *what;
        std::vector<int> xs, ys;
        std::vector<std::vector<int>> rects;
    } cases[] = {
        {"top bar", {0, 320, 0, 320}, {0, 0, 30, 30}, {{-53, 0, 53, 30}, {320, 0, 53, 30}}},
        {"bottom bar", {-10, 330, -10, 330}, {200, 200, 240, 240}, {{-53, 200, 43, 40}, {330, 200, 43, 40}}},
        {"touches both edges", {0, 320, 0, 320}, {0, 0, 240, 240}, {}},
        {"touches neither", {0, 320, 0, 320}, {10, 10, 30, 30}, {}},
        {"left bar", {-5, 30, -5, 30}, {0, 0, 240, 240}, {{-53, 0, 48, 240}}},
        {"right bar", {290, 325, 290, 325}, {0, 0, 240, 240}, {{325, 0, 48, 240}}},
    };
    for (const auto &c : cases) {
        // At most one rectangle for each margin, as x, y, width, height; the return value says how
        // many were filled in.
        int rects[2][4] = {};
        const int n = ws_screen_mask_fill_rects(c.xs.data(), c.ys.data(), 53, 320, 240, rects);
        std::vector<std::vector<int>> got;
        for (int i = 0; i < n; ++i)
            got.push_back(std::vector<int>(rects[i], rects[i] + 4));
        EXPECT_EQ(got, c.rects) << c.what;
    }
}

// A span is added on a side only where the rectangle reaches that screen edge. The source keeps
// the rectangle's own offset: with x 250 and source 700 that is 450, so the right margin at 320
// reads from 770. An empty rectangle gives none, even when it starts at 0.
TEST_F(WsTransformsTest, FeedbackSpans)
{
    const struct {
        int x, w, src;
        std::vector<std::vector<int>> spans;
    } cases[] = {
        {0, 320, 640, {{-53, 587, 53}, {320, 960, 53}}},
        {0, 100, 640, {{-53, 587, 53}}},
        {250, 70, 700, {{320, 770, 53}}},
        {10, 100, 640, {}},
        {0, 0, 640, {}},
    };
    for (const auto &c : cases) {
        WsFeedbackSpan spans[2] = {};
        const int n = ws_feedback_rect_spans(c.x, c.w, c.src, 0, 320, 53, spans);
        std::vector<std::vector<int>> got;
        for (int i = 0; i < n; ++i)
            got.push_back({spans[i].dst_x, spans[i].src_x, spans[i].width});
        EXPECT_EQ(got, c.spans) << c.x << "+" << c.w;
    }
}

// The view goes to the renderer as a separate call before the drawing, and the vertices keep their
// packet coordinates. Adding the offset to them as well would shift the picture twice. A HUD tag
// with anchor 0 sends a zero view, so the element does not follow the camera.
TEST_F(WsTransformsTest, EveryCommandTellsTheRendererItsPacketsView)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_manual_view_anchor(1, 500); // the view {106, 0, 53, 0, 0}
    const std::vector<uint32_t> tri = {cmd(0x20, 0), vtx(150, 10), vtx(170, 10), vtx(160, 30)};
    const std::string drawn = "draw_flat_triangle(150,10,170,10,160,30,0000)";
    put_packet(kHeader, tri);
    EXPECT_EQ(send(kHeader, tri), (Ops{"wide_set_view(1,53,0,0)", drawn}));
    ASSERT_EQ(gpu_ws_tag_hud_prim(kHeader, 0), 1);
    EXPECT_EQ(send(kHeader, tri), (Ops{"wide_set_view(1,0,0,0)", drawn})) << "HUD stays in the picture's frame";
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(send(kHeader, tri), Ops{drawn}) << "no view, no word to the renderer";
}

// The tagged rectangle is drawn first, then one copy for each margin, both with its own colour:
// 0x807060 is red 96, green 112, blue 128. The page has to read the displayed buffer as 15-bit
// pixels; with the 8-bit page the tag adds nothing.
TEST_F(WsTransformsTest, FeedbackTagsCopyTheFrameBufferIntoTheMargins)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_write_gp1(0x05000000u); // the display at X 0: a frame buffer
    gpu_write_gp0(gp0_test::area_br(319, 239));
    gpu_write_gp0(0xE1000100u); // 15-bit direct page at X 0
    const std::vector<uint32_t> frame_copy = {cmd(0x64, 0x807060), vtx(0, 0), 0, size(320, 240)};
    put_packet(kHeader, frame_copy);
    ASSERT_EQ(gpu_ws_tag_feedback_rect(kHeader), 1);
    const Ops ops = send(kHeader, frame_copy);
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[1], "wide_feedback_rect(0,-53,0,-53,0,53,240,96,112,128,raw=0,blend=-1)");
    EXPECT_EQ(ops[2], "wide_feedback_rect(0,320,0,320,0,53,240,96,112,128,raw=0,blend=-1)");
    gpu_write_gp0(0xE1000080u); // an 8-bit page
    EXPECT_EQ(send(kHeader, frame_copy).size(), 1u) << "only a direct page is the frame buffer";
}

// The bounds leave 10 columns on the left and 20 on the right, so 320 + 30 = 350 of the 426 can be
// filled and the other 76 are split into 38 and 38. The picture then starts at column 38 + 10 = 48
// and not 53, hence the shift of -5.
TEST_F(WsTransformsTest, PaddedViewsClearTheMarginsOncePerFrame)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_write_gp1(0x05000000u); // the display at X 0: a frame buffer
    gpu_write_gp0(gp0_test::area_br(319, 239));
    // Camera 110 between bounds 100 and 130: 38 columns of padding each side.
    const uint32_t camera = 0x80020000u;
    for (int i = 0; i < 4; ++i) {
        const int16_t v = std::array<int16_t, 4>{110, 100, 130, 1}[i];
        std::memcpy(memory_get_ram_ptr() + (camera & 0x1FFFFF) + 2 * i, &v, 2);
    }
    // The halfwords have to be in RAM before the sample is taken, as that is when the view is
    // worked out from them.
    gpu_ws_set_view_anchor(camera, camera + 2, camera + 4, camera + 6);
    ws_view_sample();
    const std::vector<uint32_t> tri = {cmd(0x20, 0), vtx(150, 10), vtx(170, 10), vtx(160, 30)};
    const std::string drawn = "draw_flat_triangle(150,10,170,10,160,30,0000)"; // the renderer shifts
    EXPECT_EQ(send(kHeader, tri), (Ops{"wide_clear_margins(0,0,240,0000,3)", "wide_set_view(1,-5,38,38)", drawn}));
    EXPECT_EQ(send(kHeader, tri), (Ops{"wide_set_view(1,-5,38,38)", drawn})) << "once a frame";
    frame(101);
    EXPECT_EQ(send(kHeader, tri).front(), "wide_clear_margins(0,0,240,0000,3)") << "the next frame";
}

// ---- Backdrop coverage ----

TEST_F(WsTransformsTest, BackdropCoverageVerdicts)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    struct Box {
        int x0, y0, x1, y1;
    };
    // One evaluation is reset, mark, finish, in that order. The verdict is written at finish,
    // while the counts of short frames live on across resets, so the frame numbers passed in
    // matter.
    const auto evaluate = [](int32_t f, std::vector<Box> boxes) {
        ws_bdx_reset(f);
        for (const Box &b : boxes)
            ws_bdx_rect(b.x0, b.y0, b.x1, b.y1);
        ws_bdx_finish();
        return g_ws.bdx;
    };
    const std::vector<Box> centre = {{0, 0, 320, 240}}, wide = {{-53, 0, 380, 240}};
    // 26 whole rows and 28 of the 40 centre columns of the next: 89%.
    WsBdx g = evaluate(10, {{0, 0, 320, 208}, {0, 208, 224, 216}});
    EXPECT_EQ(g.canon_pct, 89u);
    EXPECT_EQ(g.full, 0);
    EXPECT_EQ(g.short_, 0);
    EXPECT_EQ(g.short_frames, 0u);
    g = evaluate(11, centre);
    // The centre is full but the margins are empty, which makes the backdrop short. With less than
    // a full centre, as at 89%, no short verdict is given.
    EXPECT_EQ(std::vector<int>({g.full, g.short_, int(g.left_pct), int(g.right_pct)}),
              std::vector<int>({1, 1, 0, 0}));
    g = evaluate(12, wide);
    EXPECT_EQ(std::vector<int>({g.full, g.short_, int(g.left_pct)}), std::vector<int>({1, 0, 100}));
    EXPECT_EQ(g.stable, 0);

    // The wide frame at 12 does not break the run: the short verdicts at 11 and 17 are close
    // enough to count together. A gap of 7, tried below, is too long.
    g = evaluate(17, centre);
    EXPECT_EQ(g.stable, 1) << "6 frames after the last short verdict";
    EXPECT_EQ(g.stable_frame, 17u);
    EXPECT_EQ(g.short_frames, 2u);

    ws_bdx_clear();
    evaluate(20, centre);
    g = evaluate(27, centre);
    EXPECT_EQ(g.stable, 0) << "7 frames apart";
    evaluate(5, centre);
    EXPECT_EQ(g_ws.bdx.evaluations, 1u) << "an earlier frame (a loaded state) starts the counts again";
}

// The two sprites meet at 203 and together cover -53..383, past the right end of the wide picture
// at 373. The verdict stays pending while rectangles keep coming, and the triangle that follows
// closes it.
TEST_F(WsTransformsTest, BackdropRectanglesAreMarkedFromTheDecode)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    send(kHeader, sprite(-53, 0, 256, 240));
    send(kHeader, sprite(203, 0, 180, 240));
    EXPECT_EQ(g_ws.bdx.rects, 2);
    EXPECT_EQ(g_ws.bdx.pending, 1);
    send(kHeader, {cmd(0x20, 0), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    EXPECT_EQ(g_ws.bdx.pending, 0);
    EXPECT_EQ(g_ws.bdx.full, 1);
    EXPECT_EQ(g_ws.bdx.short_, 0);
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop.evaluations, 1u);
    EXPECT_EQ(d.backdrop.x[0], -53);
    EXPECT_EQ(d.backdrop.x[1], 383);
}

// Tags, pre-pass items and the coverage grid all have to come back from the checkpoint. The three
// are put in place before the save and dropped after it, so each check below fails if its part is
// not restored.
TEST_F(WsTransformsTest, RenderPassCheckpointsKeepTagsItemsAndCoverage)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    const std::vector<uint32_t> tri = {cmd(0x20, 0), vtx(150, 10), vtx(170, 10), vtx(160, 30)};
    put_packet(kHeader, tri);
    ASSERT_EQ(gpu_ws_tag_hud_prim(kHeader, 1), 1);
    ui_item(kHeader, tri, 7, 9);
    send(kHeader, sprite(0, 0, 64, 64));
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);

    // The pass: the tags dropped, the items forgotten, another grid.
    ws_tags_invalidate();
    ws_ui_prepass_invalidate();
    ws_bdx_clear();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(send(kHeader, tri), Ops{"draw_flat_triangle(203,10,223,10,213,30,0000)"}) << "the HUD tag is back";
    EXPECT_EQ(g_ws.ui_prepass_count, 1u);
    EXPECT_EQ(g_ws.ui_items[0].anchor, 7);
    EXPECT_EQ(g_ws.bdx.rects, 1) << "the grid of the frame so far";
}

// ---- Sprite tags and the ordering-table rank ----

uint32_t s_anchor_word = 0;
// Ignores the address: whatever the guest code reads is the anchor word.
uint32_t read_anchor(uint32_t) { return s_anchor_word; }

TEST_F(WsTransformsTest, SpriteTagStoresTheAnchorWord)
{
    CPUState cpu{};
    cpu.read32 = read_anchor;
    cpu.gpr[4] = kHeader;
    // The low half read as a signed 16-bit value: 0xFFF0 is -16. The upper half is filled to show
    // that it has no effect.
    s_anchor_word = 0x1234FFF0u; // anchor -16
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(ws_tag_anchor_lookup(nullptr), 0) << "mode 0 tags nothing";
    gpu_ws_configure(16, 9, 0x80010000u, 0, 1);
    psx_ws_sprite_tag(&cpu);
    put_packet(kHeader, sprite(40, 20, 16, 16));
    // The lookup goes by the current packet, so the source stays set until the checks are done.
    gpu_set_gp0_source(kHeader + 4);
    for (uint32_t w : sprite(40, 20, 16, 16))
        gpu_write_gp0(w);
    int anchor = 0;
    EXPECT_EQ(ws_tag_anchor_lookup(&anchor), 1);
    EXPECT_EQ(anchor, -16);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    gpu_set_gp0_source(0xFFFFFFFFu);
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.last_tag_frame, 100u);
}

// The rank starts at 0xFFFF, meaning none. The first empty node makes it 0, the node with 4 words
// leaves it there and the second empty node makes it 1. A restored rank replaces the count, and
// ending the list returns it to 0xFFFF.
TEST_F(WsTransformsTest, OrderingTableRank)
{
    gpu_ws_begin_linked_list();
    EXPECT_EQ(gpu_ws_linked_list_rank(), 0xFFFFu);
    gpu_set_gp0_linked_list_node(0x1000, 0);
    gpu_set_gp0_linked_list_node(0x1004, 4);
    gpu_set_gp0_linked_list_node(0x1008, 0);
    EXPECT_EQ(gpu_ws_linked_list_rank(), 1u) << "empty nodes count";
    gpu_ws_restore_linked_list_rank(7);
    EXPECT_EQ(gpu_ws_linked_list_rank(), 7u);
    gpu_ws_end_linked_list();
    EXPECT_EQ(gpu_ws_linked_list_rank(), 0xFFFFu);
}

} // namespace
