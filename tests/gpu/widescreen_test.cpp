// The widescreen layer: configuration and the common store, the X margin and
// the rewriters, automatic cull detection over assembled windows, the
// instruction-matched sites and the aspect cone, each from the reset state.
#include "bus_fixture.h"
#include "mips_asm.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_internal.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_aspect_cone.h"
#include "gpu/widescreen/ws_cull_sites.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_predicates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace mips;

// The layer keeps its settings and counters in globals such as g_ws and s_frame_count, so a test
// could see what an earlier one left behind. The fixture therefore resets them both before and
// after each test. The tests then read g_ws directly wherever the public getters don't expose a
// count.
class Widescreen : public test_support::BusTest {
protected:
    void SetUp() override
    {
        // The order matters: the bus fixture comes up first, the widescreen reset runs before the
        // full-2D setting that has to survive it, and the display mode is written after gpu_init
        // so that initialisation can't replace it. Frame 1000 gives the tests a known non-zero
        // clock.
        BusTest::SetUp();
        boot(false);
        ws_state_reset();
        gpu_ws_set_full_2d(1); // every frame a game frame, widened by the configured mode
        gpu_init();
        display(320);
        s_frame_count = 1000;
    }
    void TearDown() override
    {
        // Widescreen and GPU state go back to their reset values while the bus fixture is still
        // up; the base TearDown comes last, mirroring SetUp.
        ws_state_reset();
        gpu_init();
        s_frame_count = 0;
        BusTest::TearDown();
    }

    // GP1 command 08h sets the display mode, and its low two bits pick the horizontal resolution:
    // 1 is 320 pixels, 3 is 640. Any width other than 640 passed here selects 320.
    static void display(int width) { gpu_write_gp1(0x08000000u | (width == 640 ? 3u : 1u)); }
    // 16:9 in mode 1, with no anchor address and the HUD sprite flag off. At 320 pixels this gives
    // the margin of 53 on which most expected numbers below rest: 320 * 4/3 is about 426, which
    // leaves 53 extra on each side.
    static void squash_16_9() { gpu_ws_configure(16, 9, 0, 0, 1); }
    // Writes straight into the RAM array instead of going through the bus. The mask keeps the low
    // 21 bits, so 0x80100000 lands at offset 0x100000 of the 2 MB, and memcpy avoids an unaligned
    // host store.
    static void poke16(uint32_t addr, uint16_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &v, 2); }
    static void poke8(uint32_t addr, uint8_t v) { memory_get_ram_ptr()[addr & 0x1FFFFF] = v; }
};

// ---- Configuration ----
TEST_F(Widescreen, ConfigureReducesTheSquashRatio)
{
    // The squash is 4:3 divided by the target aspect, in lowest terms: 16:9 gives 36/48 = 3/4 and
    // 21:9 gives 36/63 = 4/7. An aspect of 0:0 falls back to 4:3. Modes 0 and 2 remember the
    // aspect but report a 1:1 squash.
    const struct {
        int num, den, mode, cfg_num, cfg_den, xnum, xden;
    } cases[] = {
        {0, 0, 1, 4, 3, 1, 1}, {16, 9, 1, 16, 9, 3, 4}, {21, 9, 1, 21, 9, 4, 7}, {16, 9, 2, 16, 9, 1, 1},
        {16, 9, 0, 16, 9, 1, 1},
    };
    for (const auto &c : cases) {
        gpu_ws_configure(c.num, c.den, 0x80001234, 1, c.mode);
        int n = 0, d = 0, xn = 0, xd = 0;
        gpu_ws_get_aspect(&n, &d);
        gpu_ws_get_squash(&xn, &xd);
        EXPECT_EQ(std::vector<int>({n, d, xn, xd, ws_mode()}),
                  std::vector<int>({c.cfg_num, c.cfg_den, c.xnum, c.xden, c.mode}))
            << c.num << ":" << c.den;
        EXPECT_EQ(gpu_ws_anchor_addr(), 0x80001234u);
        EXPECT_EQ(gpu_ws_hud_sprt(), 1);
    }
    gpu_ws_configure(0, 0, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "4:3 squashes nothing";
}

TEST_F(Widescreen, TheCommonStoreSortsMasksAndCaps)
{
    // 37 and 300 share no factor, so (i * 37) % 300 visits every value below 300 once. The list
    // holds 300 distinct addresses in scrambled order, which exercises the sort and the cap
    // together.
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; ++i)
        many.push_back(0x80020000u + 4 * ((i * 37) % 300));
    testing::internal::CaptureStderr();
    gpu_ws_set_bias_lower_cull_sites(many.data(), 300);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[widescreen] bias_lower_sites: 300 sites exceed the interpreter cap of 256; sites past the cap "
                   "stay vanilla in interpreted code\n");
    const WsPcList &l = g_ws.lists[WS_LIST_BIAS_LOWER];
    EXPECT_EQ(l.count, 256);
    EXPECT_TRUE(std::is_sorted(l.pcs, l.pcs + l.count));
    // The cap applies to the order in which sites were passed, before sorting: the first 256
    // inputs are all found and input 299 is not, although its address (index 263 of the range)
    // lies between stored ones. OR-ing 0xA0000000 turns each address into its uncached alias,
    // which must match too.
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(psx_ws_is_cull_bias_lower_site(many[static_cast<size_t>(i)] | 0xA0000000u)) << i;
    EXPECT_FALSE(psx_ws_is_cull_bias_lower_site(many[299]));

    // The first three values are the cached, uncached and physical views of the same word, so they
    // collapse into one entry; 0x80030008 is the second.
    const uint32_t aliases[] = {0x80030000, 0xA0030000, 0x00030000, 0x80030008};
    gpu_ws_set_depth_cull_sites(aliases, 4);
    EXPECT_EQ(g_ws.lists[WS_LIST_DEPTH].count, 2) << "one physical address for its three aliases";
    // Sites passed from highest to lowest must still be found, and the word between two of them
    // must not match.
    const uint32_t descending[] = {0x80050010, 0x80050008, 0x80050000};
    gpu_ws_set_slti_lower_cull_sites(descending, 3);
    for (uint32_t pc : descending)
        EXPECT_TRUE(psx_ws_is_cull_slti_lower_site(pc));
    EXPECT_FALSE(psx_ws_is_cull_slti_lower_site(0x80050004));
}

TEST_F(Widescreen, HostileListsStoreNothingOrTheirCapacity)
{
    const uint32_t one[] = {0x80010000};
    // Null arrays and negative counts have to leave a list empty rather than be dereferenced or
    // turned into a huge size. A null companion array counts too: the packed-X site has an address
    // but no instruction word, so nothing is stored.
    gpu_ws_set_cull_screen_x_sites(nullptr, 40);
    gpu_ws_set_negsub_cull_sites(one, -3);
    gpu_ws_set_packed_x_sites(one, nullptr, 1);
    gpu_ws_set_signed_x_bound_sites(one, one, -1);
    // A count far past the lists: only the capacity's entries are read.
    const std::vector<uint32_t> kinds(4 * kWsSxyCap, 0x80010000);
    // The same vector serves every parameter. It holds 4 * kWsSxyCap words because the fold arrays
    // carry four slots per site, so a setter that clamps the count before reading stays inside it.
    gpu_ws_set_sxy_cull_sites(kinds.data(), kinds.data(), kinds.data(), kinds.data(), kinds.data(), kinds.data(),
                              0x7FFFFFFF);
    gpu_ws_set_aspect_cone(nullptr, one, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 9, 0, nullptr, 0, 0,
                           0, nullptr, nullptr, nullptr);
    psx_ws_set_backdrop_sites(nullptr, 5);
    gpu_ws_set_gameplay_state_gate(0x80001000, nullptr, 9);
    EXPECT_EQ(g_ws.lists[WS_LIST_SCREEN_X].count, 0);
    EXPECT_EQ(g_ws.lists[WS_LIST_NEGSUB].count, 0);
    EXPECT_EQ(g_ws.packed_x_count, 0);
    EXPECT_EQ(g_ws.signed_x_bound_count, 0);
    EXPECT_EQ(g_ws.sxy_count, 0) << "kind 0x80010000 is neither 3 nor 4";
    EXPECT_EQ(g_ws.cone.site_count, 0);
    EXPECT_EQ(g_ws.backdrop_count, 0);
    // The gate address is kept even though the value list was null; only the number of values
    // drops to 0.
    EXPECT_EQ(g_ws.gameplay_state_addr, 0x80001000u);
    EXPECT_EQ(g_ws.gameplay_state_value_count, 0);

    // These two lists have smaller capacities of their own, 64 and 16. They also keep duplicates,
    // unlike the common store: 70 copies of one address still fill them.
    std::vector<uint32_t> big(70, 0x80060000);
    gpu_ws_set_signed_x_bound_sites(big.data(), big.data(), 70);
    gpu_ws_set_local_viewport_width_sites(big.data(), 70);
    EXPECT_EQ(g_ws.signed_x_bound_count, 64);
    EXPECT_EQ(g_ws.local_viewport_width_count, 16);
}

TEST_F(Widescreen, ClampsImmediatesAndTheClipEdge)
{
    // Both guard widths are clamped to 0..256 pixels.
    const struct {
        int in, out;
    } guards[] = {{-5, 0}, {0, 0}, {100, 100}, {300, 256}};
    for (const auto &g : guards) {
        gpu_ws_set_cull_guard_pixels(g.in);
        gpu_ws_set_activation_guard_pixels(g.in);
        EXPECT_EQ(gpu_ws_cull_guard_pixels(), g.out);
        EXPECT_EQ(gpu_ws_activation_guard_pixels(), g.out);
    }
    // After a reset 320 and 321 already count as width immediates, with nothing configured.
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320) && psx_ws_is_cull_w_imm(321));
    // The width and height lists update independently. A count of 0 leaves the widths as they
    // were, and the null width pointer in the later call is accepted while the 12 heights are cut
    // to the capacity of 8.
    const uint32_t w[] = {256};
    const uint32_t h[12] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};
    gpu_ws_set_cull_imms(w, 0, h, 3);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320)) << "a count of 0 keeps the width list";
    EXPECT_EQ(g_ws.cull_h_count, 3);
    gpu_ws_set_cull_imms(nullptr, 1, h, 12);
    EXPECT_EQ(g_ws.cull_h_count, 8);
    // A clip-edge width of 0 selects the default of 320; any other value shown is used as given.
    gpu_ws_set_clip_edge_x_load_sites(w, 1, 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    gpu_ws_set_clip_edge_x_load_sites(w, 1, 256);
    EXPECT_EQ(psx_ws_clip_edge_width(), 256);
}

// ---- Margin and rewriters ----
TEST_F(Widescreen, VanillaWithoutAMargin)
{
    // Two different ways to reach margin 0: a wide aspect with the mode off, and mode 1 with an
    // aspect of 4:3. In both, each rewriter must give exactly what the original instruction would,
    // since the same code path runs for players who never enable widescreen.
    for (int mode : {0, 1}) {
        gpu_ws_configure(mode ? 4 : 16, mode ? 3 : 9, 0, 0, mode);
        EXPECT_EQ(psx_ws_x_margin(), 0);
        EXPECT_TRUE(psx_ws_cull_bltz(-5));
        EXPECT_EQ(psx_ws_xclip_bound(319), 319);
        EXPECT_TRUE(psx_ws_cull_slti(319, 320));
        EXPECT_FALSE(psx_ws_cull_slti(320, 320));
        EXPECT_EQ(psx_ws_clip_edge_x(0, 320), 0);
        EXPECT_EQ(psx_ws_cull_lui_hi(0x3C010140), 0x01400000u);
        EXPECT_EQ(psx_ws_screen_x_bound(-320), -320);
        EXPECT_EQ(psx_ws_depth_bound(-100), -100);
        EXPECT_EQ(psx_ws_plane_nx(4096), 4096);
        EXPECT_EQ(psx_ws_player_x_bound(0x01400000), 0x01400000);
        EXPECT_EQ(psx_ws_activation_margin(), 0);
    }
}

TEST_F(Widescreen, SquashWidensEveryEdgeTest)
{
    squash_16_9();
    EXPECT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_x_margin_320(), 53);
    // The sign tests act on x + margin: -40 + 53 = 13 is no longer negative, -54 + 53 = -1 still
    // is, and -53 + 53 = 0 just passes the bgez form.
    EXPECT_FALSE(psx_ws_cull_bltz(-40));
    EXPECT_TRUE(psx_ws_cull_bltz(-54));
    EXPECT_TRUE(psx_ws_cull_bgez(-53));
    // The right-hand bound moves from 320 to 373, so 360 is now inside and 373 itself is the first
    // value outside.
    EXPECT_TRUE(psx_ws_cull_slti(360, 320));
    EXPECT_FALSE(psx_ws_cull_slti(373, 320));
    // Only a coordinate lying exactly on an edge of the clip width is moved outwards; an interior
    // value such as 100 passes through unchanged.
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), -53);
    EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100);
    EXPECT_EQ(psx_ws_cull_lui_hi(0x3C010000), 0u) << "immediate 0 stays 0";
    // The argument is a whole lui instruction whose low half is the signed bound. The bound moves
    // away from zero by the margin, 320 to 373 and -64 to -117, and the result is the register
    // value with that bound in its high half.
    EXPECT_EQ(psx_ws_cull_lui_hi(0x3C010140), uint32_t{320 + 53} << 16);
    EXPECT_EQ(psx_ws_cull_lui_hi(0x3C01FFC0), static_cast<uint32_t>(-64 - 53) << 16);
    // Depth bounds grow by the inverse of the squash, 100 * 4/3 = 133, with the sign kept. The
    // plane normal below shrinks by the squash itself, 4800 * 3/4 = 3600.
    EXPECT_EQ(psx_ws_depth_bound(-100), -133);
    EXPECT_EQ(psx_ws_depth_bound(100), 133);
    EXPECT_EQ(psx_ws_screen_x_bound(-320), -373);
    EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
    // Under a margin the upper X clip bound becomes the largest int, so no coordinate is cut by
    // it.
    EXPECT_EQ(psx_ws_xclip_bound(319), 0x7FFFFFFF);
    EXPECT_EQ(psx_ws_plane_nx(4800), 3600);
    EXPECT_EQ(psx_ws_player_x_bound(320), 426);
    // One unsigned compare covers both edges once x is shifted by the margin and the bound grows
    // by two: -50 becomes 3, below 426, while -60 becomes -7, which wraps to a huge unsigned value
    // and fails.
    EXPECT_TRUE(psx_ws_cull_sltiu(static_cast<uint32_t>(-50), 320)) << "-50 + 53 < 426";
    EXPECT_FALSE(psx_ws_cull_sltiu(static_cast<uint32_t>(-60), 320));
    // The band form reaches further left, to -4 * 53 = -212, and leaves the right bound alone: 320
    // is still rejected.
    EXPECT_TRUE(psx_ws_cull_sltu_band(0xFFFFFFF0u, 320));
    EXPECT_TRUE(psx_ws_cull_sltu_band(static_cast<uint32_t>(-4 * 53), 320)) << "the band reaches 4 margins left";
    EXPECT_FALSE(psx_ws_cull_sltu_band(static_cast<uint32_t>(-4 * 53 - 1), 320));
    EXPECT_FALSE(psx_ws_cull_sltu_band(320, 320));
    // 0x2C410140 encodes sltiu at, v0, 320; the bound is taken from the instruction word, and -50
    // passes as in the plain sltiu case.
    EXPECT_TRUE(psx_ws_cull_vxrange(static_cast<uint32_t>(-50), 0x2C410140));
    EXPECT_TRUE(psx_ws_cull_slti_lower(-70, slti(at, v0, -16))) << "-70 < -16 - 53";
    EXPECT_FALSE(psx_ws_cull_slti_lower(-60, slti(at, v0, -16)));
    // The guards stack: 53 + 7 = 60 for culling, and activation adds its own 5 on top of that for
    // 65.
    gpu_ws_set_cull_guard_pixels(7);
    gpu_ws_set_activation_guard_pixels(5);
    EXPECT_EQ(psx_ws_x_margin(), 60);
    EXPECT_EQ(psx_ws_activation_margin(), 65);
}

TEST_F(Widescreen, MarginFollowsTheDisplayAndTheOverrides)
{
    squash_16_9();
    // The margin scales with the displayed width and is rounded: 640 / 6 = 106.67 gives 107. The
    // 320-unit variant halves that, 53.5, to 54, so it can differ by one from the 53 of a real
    // 320-pixel display.
    display(640);
    EXPECT_EQ(psx_ws_x_margin(), 107);
    EXPECT_EQ(psx_ws_x_margin_320(), 54);
    display(320);
    // An override of 0 forces the margin off, whereas -1 removes the override and brings the
    // computed margin back.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0);
    gpu_ws_set_margin_override(-1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // With local-view-only set, the margin exists only while the local-view scope is open; the
    // same configuration gives 0 outside it and 53 inside.
    gpu_ws_set_local_view_only(1);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "outside a local-view pass";
    gpu_ws_set_local_view_scope(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);

    // In mode 2 the margin is the reveal plus the guard, 53 + 4 = 57. A manual anchor doubles the
    // reveal but not the guard: 2 * 53 + 4 = 110.
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_cull_guard_pixels(4);
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(psx_ws_x_margin(), 57);
    g_ws.view_manual = 1;
    EXPECT_EQ(psx_ws_x_margin(), 110) << "a manual anchor doubles the reveal";
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "an override of 0 disables native-wide widening";
}

// ---- Automatic cull detection ----
TEST_F(Widescreen, AutomaticCullWindows)
{
    // A function counts as a screen cull only if it compares against both a width and a height
    // immediate. After a reset 320 is a known width but 240 is not a known height, so the same
    // words are rejected first and accepted once 240 is configured.
    const std::vector<uint32_t> function = {
        addiu(sp, sp, -24), slti(t0, a0, 320), lw(t1, 0, a1), sltiu(t2, a1, 240), jr(ra), nop(),
    };
    EXPECT_FALSE(psx_ws_func_has_screen_cull(function.data(), static_cast<int>(function.size())))
        << "240 is no height immediate yet";
    EXPECT_FALSE(psx_ws_func_has_screen_cull(function.data(), 0));
    EXPECT_FALSE(psx_ws_func_has_screen_cull(nullptr, 5));
    const uint32_t heights[] = {240};
    gpu_ws_set_cull_imms(nullptr, 0, heights, 1);
    EXPECT_TRUE(psx_ws_func_has_screen_cull(function.data(), static_cast<int>(function.size())));
    // 320 and 321 are both widths, so two compares alone don't qualify without a height.
    const std::vector<uint32_t> widths_only = {slti(t0, a0, 320), sltiu(t0, a0, 321)};
    EXPECT_FALSE(psx_ws_func_has_screen_cull(widths_only.data(), 2));

    // Two shapes are accepted for the bltz at index `at`. In the short one the next word compares
    // the same register with a width. In the long one the branch tests a sum a0 + a1, and the
    // difference of the same two registers is compared with a width afterwards. One nop may sit
    // between subu and the compare, but two put it out of reach; an index of -1 or one equal to
    // the length is refused.
    const struct {
        std::vector<uint32_t> words;
        int at;
        bool expected;
    } cases[] = {
        {{bltz(a0, 4), slti(t0, a0, 320)}, 0, true},
        {{bltz(a0, 4), slti(t0, a0, 100)}, 0, false},
        {{bgez(a0, 4), slti(t0, a0, 320)}, 0, false},
        {{addu(t0, a0, a1), bltz(t0, 8), nop(), subu(t1, a0, a1), slti(t2, t1, 320)}, 1, true},
        {{addu(t0, a0, a1), bltz(t0, 8), nop(), subu(t1, a0, a1), nop(), sltiu(t2, t1, 321)}, 1, true},
        {{addu(t0, a0, a1), bltz(t0, 8), nop(), subu(t1, a0, a2), slti(t2, t1, 320)}, 1, false},
        {{addu(t0, a0, a1), bltz(t1, 8), nop(), subu(t1, a0, a1), slti(t2, t1, 320)}, 1, false},
        {{addu(t0, a0, a1), bltz(t0, 8), nop(), subu(t1, a0, a1), nop(), nop(), slti(t2, t1, 320)}, 1, false},
        {{bltz(a0, 4), slti(t0, a0, 320)}, 2, false},
        {{bltz(a0, 4), slti(t0, a0, 320)}, -1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_ws_cull_bltz_at(c.words.data(), static_cast<int>(c.words.size()), c.at) != 0, c.expected)
            << &c - cases;
}

// ---- Instruction-matched sites ----
TEST_F(Widescreen, MaskedRejectPackedXKeepAndScale)
{
    // Each site stores its address together with the expected instruction word. A different word
    // at the same address must run vanilla, so that code loaded over it is not rewritten by
    // accident.
    const uint32_t bne_word = bne(v0, zero, 16), sltu_word = sltu(at, v0, v1), slt_word = slt(at, v0, v1);
    const uint32_t pc[] = {0x80040000}, bne_w[] = {bne_word}, mask[] = {0x30}, sltu_w[] = {sltu_word},
                   keep_w[] = {slt_word}, result[] = {0}, operand[] = {1};
    const int32_t extent[] = {100};
    gpu_ws_set_masked_reject_sites(pc, bne_w, mask, 1);
    gpu_ws_set_packed_x_sites(pc, sltu_w, 1);
    gpu_ws_set_cull_keep_sites(pc, keep_w, result, 1);
    gpu_ws_set_cull_scale_sites(pc, keep_w, operand, extent, 1);
    int out = -1;
    EXPECT_EQ(psx_ws_masked_reject_site(0xA0040000, bne_word, 0x40, 1), 1) << "margin 0: as taken";
    EXPECT_EQ(psx_ws_cull_keep_site(0x80040000, slt_word, 1, &out), 1);
    EXPECT_EQ(out, 1);
    squash_16_9();
    // With a margin the branch is decided by the masked value instead of the outcome passed in:
    // 0x40 & 0x30 is 0, so a taken branch becomes not taken, while 0x50 & 0x30 is 0x10, so an
    // untaken one becomes taken. 0xA0040000 matches the site stored as 0x80040000.
    EXPECT_EQ(psx_ws_masked_reject_site(0xA0040000, bne_word, 0x40, 1), 0);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80040000, bne_word, 0x50, 0), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(0x80040000, bne_word + 1, 0x40, 1), 1) << "another word runs vanilla";
    EXPECT_EQ(psx_ws_masked_reject(0x40, 0x30), 0);

    // X sits in the high half of both operands. The widened test is 0 <= x + 53 < bound + 106; for
    // -16 that is 37 against 426. The row with bound 1025 keeps the plain unsigned compare, where
    // a negative x is larger than any positive bound and fails.
    const struct {
        uint32_t rs, rt;
        int expected;
    } packed[] = {
        {static_cast<uint32_t>(-16) << 16, 320u << 16, 1},    // 0 <= 37 < 426
        {static_cast<uint32_t>(-16) << 16, 1025u << 16, 0},   // vanilla unsigned
        {static_cast<uint32_t>(-60) << 16, 320u << 16, 0},    // left of the margin
        {372u << 16, 320u << 16, 1},                          // 425 < 426
        {5u << 16 | 1, 320u << 16, 1},                        // low bits set: vanilla
    };
    for (const auto &p : packed) {
        out = -1;
        EXPECT_EQ(psx_ws_cull_packed_x_site(0x80040000, sltu_word, p.rs, p.rt, &out), 1);
        EXPECT_EQ(out, p.expected) << std::hex << p.rs << " " << p.rt;
    }
    // The return value says whether the site matched, separately from the result in out, which is
    // why a null out is accepted and an address one word further on returns 0.
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x80040000, sltu_word, 0, 0, nullptr), 1);
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x80040004, sltu_word, 0, 0, &out), 0);

    // With a margin the configured result, 0 here, replaces the outcome of the compare. Earlier,
    // at margin 0, the same call passed the 1 through.
    EXPECT_EQ(psx_ws_cull_keep_site(0x80040000, slt_word, 1, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0);
    // With extent 100, a bound of 100 becomes 153. The two extreme ints must stay put instead of
    // wrapping round, and an extent of 0 leaves the value alone.
    EXPECT_EQ(psx_ws_cull_scale(100, 100), 153);
    EXPECT_EQ(psx_ws_cull_scale(0x7FFFFFFF, 100), 0x7FFFFFFF);
    EXPECT_EQ(psx_ws_cull_scale(-0x7FFFFFFF - 1, 100), -0x7FFFFFFF - 1);
    EXPECT_EQ(psx_ws_cull_scale(100, 0), 100);
    // Operand 1 selects the right-hand side, so the bound 100 grows to 153 and 150 now passes; the
    // plain compare 150 < 100 would fail.
    EXPECT_EQ(psx_ws_cull_scale_site(0x80040000, slt_word, 150, 100, &out), 1);
    EXPECT_EQ(out, 1) << "150 < 153";
}

TEST_F(Widescreen, AnglesWidenWithTheMargin)
{
    // Angles use 4096 units per turn. Widening scales the tangent by (160 + margin) / 160: 512 is
    // 45 degrees, whose tangent becomes 213 / 160 = 1.33, or about 53.1 degrees, which is 604
    // units. The result never exceeds 1023, just short of 90 degrees, and inputs outside the
    // quarter turn give 1023 as well.
    const struct {
        int32_t angle, margin, expected;
    } cases[] = {
        {512, 53, 604}, {1023, 53, 1023}, {0x8000, 53, 1023}, {-5, 53, 1023}, {0, 53, 0}, {512, 0, 512}, {1, 53, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.margin), c.expected) << c.angle;
    const uint32_t pc[] = {0x80090000}, word[] = {addiu(a0, zero, 512)};
    gpu_ws_set_angle_sites(pc, word, 1);
    int32_t out = 0;
    EXPECT_EQ(psx_ws_angle_site(0x80090000, word[0], &out), 1);
    EXPECT_EQ(out, 512);
    squash_16_9();
    EXPECT_EQ(psx_ws_angle_site(0x80090000, word[0], &out), 1);
    EXPECT_EQ(out, 604);
    // Only calls through a registered site are counted, not the direct ones in the loop. Of the
    // two, the first ran at margin 0 and counts as identity; the last vanilla and widened angles
    // are kept.
    uint64_t calls = 0, identity = 0;
    uint32_t vanilla = 0, widened = 0;
    gpu_ws_angle_stats(&calls, &identity, &vanilla, &widened);
    EXPECT_EQ(std::vector<uint64_t>({calls, identity, vanilla, widened}), std::vector<uint64_t>({2, 1, 512, 604}));
}

std::vector<uint32_t> g_guest(64, 0);

uint32_t guest_word(uint32_t addr)
{
    // Only the low byte of the address selects a word, so 0x80050000 maps to entry 0 and
    // 0x8005000C to entry 3.
    return g_guest[((addr & 0xFF) / 4) % g_guest.size()];
}

TEST_F(Widescreen, SxyFoldStopsWhenItsPatternChanges)
{
    // Kind 3 is a triangle: three chained ANDs gather the vertices' sign bits in v0 and the
    // consumer branch tests the result. The fourth slot of each array is unused here and zero.
    const uint32_t folds[3] = {and_(v0, a0, t0), and_(v0, a1, v0), and_(v0, a2, v0)};
    const uint32_t kinds[] = {3}, fold_pcs[] = {0x80050000, 0x80050004, 0x80050008, 0},
                   fold_words[] = {folds[0], folds[1], folds[2], 0}, regs[] = {4, 5, 6, 0},
                   consumer[] = {0x8005000C}, consumer_word[] = {bne(v0, zero, 8)};
    gpu_ws_set_sxy_cull_sites(kinds, fold_pcs, fold_words, regs, consumer, consumer_word, 1);
    g_guest.assign(64, 0);
    for (int i = 0; i < 3; ++i)
        g_guest[static_cast<size_t>(i)] = folds[i];
    g_guest[3] = consumer_word[0];
    // Querying the second fold gives its vertex register, a1, which is number 5. The answer 0
    // means the site no longer applies.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80050004, folds[1], guest_word), 5u);
    EXPECT_EQ(psx_ws_cull_sxy_and(0xFFFF, 0xFFF0u), 0xFFF0u) << "margin 0";
    squash_16_9();
    // The low half of the second operand is a signed x. At 0xFFF0 (-16), -16 + 53 is not negative,
    // so bit 15 is cleared before the AND and this vertex no longer votes for rejection; 0xFF00
    // (-256) keeps its sign bit.
    EXPECT_EQ(psx_ws_cull_sxy_and(0xFFFF, 0xFFF0u), 0x7FF0u) << "x -16 lies inside the margin";
    EXPECT_EQ(psx_ws_cull_sxy_and(0xFFFF, 0xFF00u), 0xFF00u) << "x -256 stays off screen";
    // Only the branch offset differs here. The whole pattern is re-read from guest memory on each
    // query, so a change to the consumer or to any other fold disables the rewrite even though the
    // queried word itself is intact.
    g_guest[3] = bne(v0, zero, 9);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80050004, folds[1], guest_word), 0u) << "consumer patched";
    g_guest[3] = consumer_word[0];
    g_guest[2] = 0;
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80050004, folds[1], guest_word), 0u) << "another fold patched";
}

TEST_F(Widescreen, NclipSitesNeedPreciseNclipAndAMargin)
{
    const uint32_t zero_pc[] = {0x80060000}, zero_word[] = {blez(v0, 4)};
    const uint32_t pcs[] = {0x80060010, 0x80060020}, words[] = {bgtz(v0, 4), bltz(v1, 4)};
    psx_mod_set_native_wide_nclip_zero_sites(zero_pc, zero_word, 1);
    psx_mod_set_native_wide_nclip_sites(pcs, words, 2);
    // The previous-site call marks an entry of the list stored just before, so the list has to
    // come first; 0x80060020 is its second address, hence index 1.
    psx_mod_set_native_wide_nclip_previous_site(0x80060020, words[1]);
    EXPECT_EQ(g_ws.nclip_previous[1], 1);
    squash_16_9();
    // The last argument is the branch outcome the game computed. It is returned unchanged until
    // precise NCLIP is on and a precise winding is known for the primitive, so the rescue counter
    // stays at 0.
    EXPECT_EQ(psx_ws_nclip_branch(0x80060000, zero_word[0], 0, 1), 1) << "precise NCLIP not configured";
    gpu_ws_set_precise_nclip(1);
    EXPECT_TRUE(gpu_ws_precise_nclip_enabled());
    EXPECT_EQ(psx_ws_nclip_branch(0x80060000, zero_word[0], 0, 1), 1) << "no precise winding known";
    EXPECT_EQ(psx_ws_nclip_branch(0x80060010, words[0], 5, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    // Precise NCLIP reports itself enabled only while there is a margin, even though its setting
    // is still 1.
    gpu_ws_set_margin_override(0);
    EXPECT_FALSE(gpu_ws_precise_nclip_enabled());
}

TEST(WidescreenDeath, ContractViolationsEndTheProcess)
{
    // The threadsafe style runs each death statement in a freshly started process, so none of
    // these calls changes the state of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t pc[] = {0x80060000}, bad_pc[] = {0x80060002}, blez_w[] = {blez(v0, 4)}, beq_w[] = {beq(v0, zero, 4)};
    std::vector<uint32_t> many(257, 0x80060000);
    std::vector<uint32_t> words(257, blez(v0, 4));
    // The NCLIP setters treat bad input as fatal, unlike the lists above that clamp it. Covered
    // are 257 entries, an address that is not word-aligned, a null array, a beq where a sign
    // branch is required, and a previous site with no list registered. The empty pattern accepts
    // any message; only the abnormal end is checked.
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_zero_sites(many.data(), words.data(), 257), "");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_zero_sites(bad_pc, blez_w, 1), "");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_zero_sites(nullptr, blez_w, 1), "");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_sites(pc, beq_w, 1), "");
    EXPECT_DEATH(psx_mod_set_native_wide_nclip_previous_site(pc[0], blez_w[0]), "");
    EXPECT_EXIT(gpu_ws_set_masked_reject_sites(many.data(), words.data(), words.data(), 257),
                testing::ExitedWithCode(1), "velmorant: invalid masked reject site count 257");
}

// ---- Diagnostics ----
TEST_F(Widescreen, TheDebugRecordFollowsTheMode)
{
    // Native-wide (mode 2) reveals extra columns on both sides instead of
    // squashing.
    struct Case {
        // The configured and active fields describe the squash alone, so mode 2 reports 0 for both
        // and shows its widening through nw_extra and the two view fields instead.
        int mode;
        int configured, active, squash_x, squash_y;
    } cases[] = {
        {0, 0, 0, 1, 1},
        {1, 1, 1, 3, 4},
        {2, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        gpu_ws_configure(16, 9, 0, 0, c.mode);
        GpuWsDebug d{};
        gpu_ws_get_debug(&d);
        // The expected reveal comes from the layer itself, so outside mode 2 the view fields must
        // be 0, and in mode 2 nw_extra is the sum of both sides. The check after the loop makes
        // sure that the reveal being compared is not simply 0.
        const int reveal = c.mode == 2 ? ws_nw_configured_offset() : 0;
        EXPECT_EQ(std::vector<int>({d.configured, d.active, d.squash[0], d.squash[1], d.mode}),
                  std::vector<int>({c.configured, c.active, c.squash_x, c.squash_y, c.mode}))
            << c.mode;
        EXPECT_EQ(d.nw_extra, 2 * reveal) << c.mode;
        EXPECT_EQ(d.view_left, reveal) << c.mode;
        EXPECT_EQ(d.view_right, reveal) << c.mode;
        EXPECT_EQ(d.x_margin, psx_ws_x_margin()) << c.mode;
        EXPECT_EQ(d.cur_frame, 1000u);
        EXPECT_EQ(d.auto_ui.ot_rank, 0xFFFFFFFFu);
    }
    EXPECT_GT(ws_nw_configured_offset(), 0);
    // A null record is accepted and ignored.
    gpu_ws_get_debug(nullptr);
}

TEST_F(Widescreen, VerticalSplitNeedsBothHalvesRecentAndItsGate)
{
    // Each half's age may be at most 8: 8 and 8 is a split, 2 and 9 is not. The last row has fresh
    // halves but the gate fails, since the guest halfword holds 8 while the only accepted value is
    // 7.
    struct Case {
        uint8_t left, right;
        bool gate_holds;
        int active;
    } cases[] = {
        {2, 5, true, 1}, {8, 8, true, 1}, {2, 9, true, 0}, {255, 255, true, 0}, {1, 1, false, 0},
    };
    for (const Case &c : cases) {
        g_gpu_stats.split_recent_left_age = c.left;
        g_gpu_stats.split_recent_right_age = c.right;
        const uint32_t values[] = {7};
        poke16(0x80100000u, c.gate_holds ? 7 : 8);
        gpu_ws_set_local_viewport_state_gate(0x80100000u, values, 1);
        int32_t active = -1, left = -1, right = -1;
        gpu_vertical_split_debug(&active, &left, &right);
        // The ages are reported even when the split is inactive. The int casts in the message keep
        // the uint8_t values from being printed as characters.
        EXPECT_EQ(std::vector<int>({active, left, right}), std::vector<int>({c.active, c.left, c.right}))
            << int{c.left} << " " << int{c.right} << " " << c.gate_holds;
    }
    gpu_vertical_split_debug(nullptr, nullptr, nullptr);
}

TEST_F(Widescreen, TagStatisticsBackdropSettingsAndTheRefillFixStartEmpty)
{
    GpuWsTagStats tags[4];
    // Starting from 5 proves that the getters overwrite the records; had they left them untouched,
    // the sums below would not be 0.
    for (GpuWsTagStats &t : tags)
        t.hit = 5;
    gpu_ws_get_tag_stats(&tags[0], &tags[1]);
    gpu_ws_get_role_stats(&tags[2], &tags[3]);
    for (const GpuWsTagStats &t : tags)
        EXPECT_EQ(t.hit + t.tag_calls + t.last_tag_frame, 0u);
    gpu_ws_get_tag_stats(nullptr, nullptr);
    // The reference points at the live settings, so the margin of -2 set by the preload call shows
    // up through it without asking for the tuning again.
    const GpuWsBackdropTuning &b = *gpu_ws_backdrop_tuning();
    EXPECT_EQ(b.margin, 0);
    EXPECT_EQ(b.stretch_on, 1);
    EXPECT_EQ(b.stretch_pct, 0);
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(b.margin, -2);
    EXPECT_EQ(gpu_ws_adaptive_backdrop_margin(), -2);
    EXPECT_EQ(gpu_ws_zup6_freshfix_get(), 1);
    gpu_ws_zup6_set_freshfix(0);
    EXPECT_EQ(gpu_ws_zup6_freshfix_get(), 0);
    // Preset to -1 so that the 0 checked below must have been written by the validation.
    int bad = -1;
    EXPECT_EQ(gpu_ws_zup6_validate(&bad), 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(gpu_ws_zup6_refill_cols(), 0);
}

TEST_F(Widescreen, FragmentsStayWithinTheirBuffer)
{
    char text[512];
    // The writers produce members without enclosing braces, so a caller can place them inside an
    // object of its own. The return value is the number of characters written, without the
    // terminator.
    const int ring = psx_ws_backdrop_ring_json(text, sizeof text);
    EXPECT_EQ(std::string(text, static_cast<size_t>(ring)), "\"seq\":0,\"n\":0,\"ents\":[]");
    const int groups = psx_ws_ui_groups_json(text, sizeof text);
    const std::string whole(text, static_cast<size_t>(groups));
    EXPECT_EQ(whole.substr(whole.size() - 28), "\"rank_dropped\":[],\"items\":[]");
    // A 16-byte buffer gets 15 characters and a terminator, and the return value is that shortened
    // length, not the length the whole text would need as with snprintf.
    char small[16];
    const int cut = psx_ws_ui_groups_json(small, sizeof small);
    EXPECT_EQ(cut, 15);
    EXPECT_EQ(std::string(small), whole.substr(0, 15));
    EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 64), 0);
}

// ---- Aspect cone ----
class AspectCone : public Widescreen {
protected:
    // One site and one guest object for the cone tests. The forward vector takes six bytes at
    // kForward, clear of the queue fill count at kQueue.
    static constexpr uint32_t kSite = 0x80070000, kForward = 0x80100000, kQueue = 0x80100010;
    static constexpr uint32_t kObject = 0x80101000;

    void SetUp() override
    {
        Widescreen::SetUp();
        // The site reads the object pointer from register 4 and x, z, y from registers 5, 6 and 7.
        // Cosine thresholds are in 1/1024 units, so 724 is cos 45 degrees.
        const uint32_t pcs[] = {kSite}, words[] = {slti(at, v0, 0x200)}, object[] = {4}, x[] = {5}, z[] = {6},
                       y[] = {7};
        const int32_t threshold[] = {724}; // cos 45 degrees
        // One queue with room for 32 entries is configured; the other two slots are zero. Mask bit
        // 3 pairs with the byte 3 written at offset 8 of kObject below, which ties that object to
        // the queue.
        const uint32_t queues[] = {kQueue, 0, 0}, caps[] = {32, 0, 0}, masks[] = {1u << 3, 0, 0};
        gpu_ws_set_aspect_cone(pcs, words, threshold, object, x, z, y, nullptr, 1, kForward, nullptr, 8, 40, 4,
                               queues, caps, masks);
        forward(0, 4096, 0);
        poke8(kObject + 8, 3);
        squash_16_9();
        // Margin 73 with 20 guard pixels: the inner cone widens by 53.
        gpu_ws_set_cull_guard_pixels(20);
    }
    static void forward(int16_t fx, int16_t fz, int16_t fy)
    {
        // The components lie in memory as x, z, y, so the height comes last; 4096 is a length of
        // 1.
        poke16(kForward, static_cast<uint16_t>(fx));
        poke16(kForward + 2, static_cast<uint16_t>(fz));
        poke16(kForward + 4, static_cast<uint16_t>(fy));
    }
    static uint64_t counter(WsConeCounter c)
    {
        GpuWsAspectConeSiteDebug d{};
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
        return d.counters[c];
    }
};

TEST_F(AspectCone, TheConeTest)
{
    // Thresholds from 1 to 1023 are valid; 0, 1024 and a negative margin reject even an object
    // straight ahead. At depth 1000 the plain 45-degree cone ends near x = 1000, so 1100 is
    // outside until margin 53 moves the limit to about 1331. The vertical limit is not widened, so
    // y = 1100 fails with the same margin.
    const struct {
        int32_t x, z, y, fx, fz, fy, cos, margin;
        bool inside;
    } cases[] = {
        {0, 1000, 0, 0, 4096, 0, 724, 0, true},        // straight ahead
        {0, 1000, 0, 0, 4096, 0, 1023, 0, true},
        {0, 1000, 0, 0, 4096, 0, 1, 0, true},
        {0, 1000, 0, 0, 4096, 0, 0, 0, false},         // threshold 0 fails
        {0, 1000, 0, 0, 4096, 0, 1024, 0, false},
        {0, 1000, 0, 0, 4096, 0, 724, -1, false},
        {0, 1000, 0, 0, 0, 4096, 724, 0, false},       // looking straight up
        {0, -1000, 0, 0, 4096, 0, 724, 0, false},      // behind
        {1100, 1000, 0, 0, 4096, 0, 724, 0, false},    // just outside 45 degrees
        {1100, 1000, 0, 0, 4096, 0, 724, 53, true},    // inside the widened cone
        {0, 1000, 1100, 0, 4096, 0, 724, 53, false},   // vertically outside
    };
    for (const auto &c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, c.fx, c.fz, c.fy, c.cos, c.margin) != 0, c.inside)
            << &c - cases;
}

TEST_F(AspectCone, DecisionsAndTheirCounters)
{
    // Result 0 keeps the object and 1 rejects it. A keep decided by the game is passed on as it
    // is, even at x = 1100, outside the vanilla cone; the layer only ever turns rejects into
    // keeps.
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 0, kObject, 1100, 1000, 0), 0);
    EXPECT_EQ(counter(WS_CONE_VANILLA_KEEP), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 0, 1000, 0), 0);
    EXPECT_EQ(counter(WS_CONE_VISIBLE_KEEP), 1u);
    // At depth 1000 the inner cone (margin 53) reaches about x = 1331 and the guard band (margin
    // 73) about 1456. So 1100 is visible, 1400 is kept by the guard alone and 1500 is past both.
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 16, 1100, 1000, 0), 0) << "inner cone";
    EXPECT_EQ(counter(WS_CONE_VISIBLE_KEEP), 2u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 16, 1400, 1000, 0), 0) << "guard band";
    EXPECT_EQ(counter(WS_CONE_GUARD_KEEP), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 32, 1500, 1000, 0), 1) << "outside, never seen";
    // The same position that was rejected for a new object is kept for one seen before, so an
    // object at the border doesn't flicker in and out. The hysteresis has its own limit: 3000 is
    // rejected even for a seen object.
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 16, 1500, 1000, 0), 0) << "seen: hysteresis band";
    EXPECT_EQ(counter(WS_CONE_HYSTERESIS_KEEP), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 16, 3000, 1000, 0), 1) << "beyond the band";
    EXPECT_EQ(counter(WS_CONE_OUTSIDE_REJECT), 2u);
    // A null object can't be tied to a queue, so a keep in the guard band is refused and counted
    // as a queue reject.
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, 0, 1400, 1000, 0), 1) << "object 0";
    EXPECT_EQ(counter(WS_CONE_QUEUE_REJECT), 1u);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite + 4, 1, kObject, 0, 1000, 0), 1) << "no site: vanilla";
    // Eight calls reached kSite; the one at kSite + 4 matched no site and is not counted.
    EXPECT_EQ(counter(WS_CONE_CALLS), 8u);

    // Looking straight up leaves no horizontal heading to widen around, so the game's own result
    // stands either way.
    forward(0, 0, 4096);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject + 48, 0, 0, 1000), 1) << "straight up rejects";
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 0, kObject + 48, 0, 0, 1000), 0) << "and keeps what the game keeps";
}

TEST_F(AspectCone, QueueGuardAtItsReserve)
{
    // The guard band stops adding objects once the fill reaches capacity minus reserve, 32 - 4 =
    // 28, leaving the last entries to the game. From the second row on kObject has already been
    // seen, and the full queue still wins over that.
    const struct {
        uint16_t fill;
        int expected;
    } cases[] = {{27, 0}, {28, 1}, {40, 1}};
    for (const auto &c : cases) {
        poke16(kQueue, c.fill);
        EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 1400, 1000, 0), c.expected) << c.fill;
        EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 0, 1000, 0), 0) << "the inner cone ignores fills";
    }
    EXPECT_EQ(counter(WS_CONE_QUEUE_REJECT), 2u);
    // The high-water mark records the raw fill, here 40, even though it exceeds the configured
    // capacity of 32.
    uint32_t highwater[3] = {};
    gpu_ws_aspect_cone_stats(nullptr, highwater);
    EXPECT_EQ(highwater[0], 40u);
}

TEST_F(AspectCone, NinthObjectReplacesTheLeastRecentlySeenAndFourThreeClearsOnce)
{
    // Objects whose home slot is equal: object / 4 differs by multiples of 512.
    for (uint32_t i = 0; i < 9; ++i) {
        // Each object gets a later frame than the one before, so kObject, seen at frame 1000, is
        // the oldest when the ninth needs a place. Even calls the game keeps by itself record
        // their object.
        s_frame_count = 1000 + i;
        psx_ws_aspect_cone_result(kSite, 0, kObject + i * 2048, 0, 1000, 0);
    }
    int live = 0;
    bool first = false, ninth = false;
    for (const WsConeObject &o : g_ws.cone.objects) {
        live += o.object != 0;
        first |= o.object == kObject;
        ninth |= o.object == kObject + 8 * 2048;
    }
    // Eight objects sharing a home slot fit side by side; the ninth replaces one of them instead
    // of spilling further into the table.
    EXPECT_EQ(live, 8);
    EXPECT_FALSE(first);
    EXPECT_TRUE(ninth);

    // Without a margin the game's reject stands and the call counts as 4:3 identity. Dropping the
    // remembered objects keeps stale sightings from granting hysteresis once the picture is wide
    // again.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_aspect_cone_result(kSite, 1, kObject, 1100, 1000, 0), 1);
    EXPECT_EQ(counter(WS_CONE_IDENTITY_43), 1u);
    live = 0;
    for (const WsConeObject &o : g_ws.cone.objects)
        live += o.object != 0;
    EXPECT_EQ(live, 0) << "the first 4:3 call clears the table";
    EXPECT_EQ(g_ws.cone.wide_latched, 0);
}

TEST_F(AspectCone, InterpretedSitesReadTheirRegisters)
{
    uint32_t regs[32] = {};
    regs[4] = kObject;
    // Only the low half of the register is the coordinate: the upper bits are junk on purpose and
    // x must still read as 1100, which the widened cone keeps.
    regs[5] = 0xABCD0000u | 1100;
    regs[6] = 1000;
    int out = -1;
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, slti(at, v0, 0x200), 1, &out), 1);
    EXPECT_EQ(out, 0);
    // Here the return value says whether the site handled the instruction, and out carries the
    // decision. A word that differs from the stored slti makes the interpreter run it normally,
    // while a word of 0 skips that comparison.
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, slti(at, v0, 0x201), 1, &out), 0) << "another word";
    EXPECT_EQ(psx_ws_aspect_cone_site(regs, kSite, 0, 1, nullptr), 1) << "word 0 matches any";
    GpuWsAspectConeSiteDebug d{};
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite + 8, &d), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, nullptr), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(kSite, &d), 1);
    EXPECT_EQ(d.address, kSite);
}

} // namespace
