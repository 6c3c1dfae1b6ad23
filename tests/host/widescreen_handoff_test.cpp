// The widescreen stretch of the hand-off: every widescreen table of a full
// configuration reaches its receiver, in order, with record lists split
// into one array per field; and the cases the receivers depend on.
#include "widescreen_sinks_recorder.h"

#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_predicates.h"
#include "host/common/host_settings.h"
#include "host/video/video_hooks.h"
#include "host/title/mod_presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using VelmorantV4::GameConfig;

// Calls to the two receivers that are not part of the widescreen table. They have a log of their
// own, so the widescreen log can be compared whole.
std::vector<std::string> g_other;

HandoffSinks sinks()
{
    // The lambdas capture nothing and write to the log above; returning n tells the hand-off that
    // all n sites were taken.
    HandoffSinks k{};
    k.psx_draw_distance_set_clamp_sites = [](const PSXDrawDistanceClampSite *, int n) {
        g_other.push_back("clamps " + std::to_string(n));
        return n;
    };
    k.psx_mod_immediate_set_sites = [](const PSXModImmediateSite *, int n) {
        g_other.push_back("immediates " + std::to_string(n));
        return n;
    };
    k.ws = recording_widescreen_sinks();
    return k;
}

GameConfig full_config()
{
    // Nearly every table gets addresses of its own, and the single-entry lists from bias_sites on
    // lie 0x10 or more apart, so a list that reached the wrong receiver would show in the log.
    GameConfig c;
    c.sprite_anchor_addr = 0x800A0000;
    c.sprite_tag_funcs = {0x80011000, 0x80011100};
    c.hud_sprt_squash = true;
    c.auto_ui_squash = true;
    c.auto_ui_anchor = 1;
    c.auto_ui_size = 1;
    c.full_2d = true;
    c.gte_game_mode = true;
    c.precise_nclip = true;
    c.gameplay_state_addr = 0x800B0000;
    c.gameplay_state_values = {1, 2};
    // The opposite of what SetUp stores in g_ws_native_wide, so the test's last check sees the
    // hand-off write the value, not merely leave it alone.
    c.native_wide = false;
    c.nw_hud_corners = true;
    c.nw_left_hud_packet_lo = 0x80100000;
    c.nw_left_hud_packet_hi = 0x80100100;
    c.nw_backdrop = true;
    c.nw_flat_backdrop = true;
    c.nw_phase_backdrop = true;
    c.nw_textured_edges = true;
    c.nw_textured_edge_scale = 150;
    // Turns the fast wide path off: this gives "wide_fast 0", while the default configuration of
    // the fallback test gives "wide_fast 1".
    c.nw_full_mirror = true;
    c.signed_x_bound_sites = {{0x80020000, 0x2401FEC0}, {0x80020010, 0x3C010140}};
    c.clear_reveal = true;
    c.guard_pixels = 8;
    c.activation_guard_pixels = 16;
    c.bias_sites = {0x80030000};
    c.slti_sites = {0x80030010, 0x80030014};
    c.range_sites = {0x80030020};
    c.slti_lower_sites = {0x80030030};
    c.bias_lower_sites = {0x80030040};
    c.negsub_sites = {0x80030050};
    c.vxrange_sites = {0x80030060};
    c.depth_sites = {0x80030070};
    c.plane_nx_sites = {0x80030080};
    c.xclip_load_sites = {0x80030090};
    c.bltz_sites = {0x800300A0};
    c.bgez_sites = {0x800300B0};
    c.branch_keep_sites = {0x800300C0};
    c.clip_edge_x_load_sites = {0x800300D0};
    c.clip_edge_width = 256;
    c.cull_keep_sites = {{0x80040000, 0x0043082A, 1}};
    // Three slots are filled in each inner list, but the receiver is passed four per record, so
    // the log shows a trailing 0, as in "[4,5,6,0]".
    c.cull_sxy_sites = {{3, {0x80050000, 0x80050004, 0x80050008}, {0xA1, 0xA2, 0xA3}, {4, 5, 6}, 0x8005000C, 0xB1}};
    c.cull_packed_x_sites = {{0x80060000, 0x0043082B}};
    c.cull_masked_reject_sites = {{0x80070000, 0x14400010, 0x30}};
    c.cull_scale_sites = {{0x80080000, 0x0043082A, 1, 160}};
    c.cull_angle_sites = {{0x80090000, 0x24040200}};
    c.aspect_cone.forward_addr = 0x800F0000;
    c.aspect_cone.forward_offsets = {2, 0, 4};
    c.aspect_cone.object_type_offset = 8;
    // These registers are the defaults for cone sites that name none of their own.
    c.aspect_cone.object_reg = 4;
    c.aspect_cone.x_reg = 5;
    c.aspect_cone.z_reg = 6;
    c.aspect_cone.y_reg = 7;
    c.aspect_cone.hysteresis_pixels = 12;
    c.aspect_cone.queue_reserve = 4;
    c.aspect_cone.queue_count_addrs = {0x800F1000, 0x800F1002, 0};
    c.aspect_cone.queue_capacities = {32, 16, 0};
    c.aspect_cone.queue_type_masks = {1, 2, 0};
    // The first record leaves three registers at -1 and takes the shared ones: object 4, x 5 and y
    // 7, while its own 9 stands for z. The second names all four, so nothing is replaced. Logged
    // by field in hex, that gives [4,A] [5,B] [9,C] [7,D].
    c.aspect_cone_sites = {{0x800A1000, 0x28410200, 900, -1, -1, 9, -1, false},
                           {0x800A1010, 0x28410200, 800, 10, 11, 12, 13, true}};
    c.dome_call_sites = {0x800E0000, 0x800E0010};
    c.auto_screen_x = true;
    c.auto_backdrop = true;
    c.screen_x_sites = {0x800C0000};
    c.screen_w_imms = {0x140, 0x141};
    c.screen_h_imms = {0xF0};
    c.backdrop_x_sites = {0x800D0000};
    c.bg2d.layer_base = 0x80097000;
    c.bg2d.ring_base = 0x800A0000;
    c.bg2d.map_size_addr = 0x800CD000;
    c.bg2d.layer_stride_addr = 0x8008E000;
    c.bg2d.ring_cols = 32;
    c.bg2d.layer_count = 2;
    c.bg2d.layer_struct_stride = 96;
    c.bg2d.packet_cap = 500;
    // Only the first and the last of the seven logged site slots are set, so the five between them
    // must arrive as 0 and not be closed up.
    c.bg2d.count_site = 0x80098000;
    c.bg2d.cap_site = 0x80098030;
    c.bg2d.init_func = 0x80098100;
    return c;
}

class WidescreenHandoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Settings, logs and the native-wide switch are shared by the whole program, so a test
        // must not start from what an earlier one left.
        host_settings_reset();
        widescreen_calls().clear();
        g_other.clear();
        g_ws_native_wide = true;
    }
    void TearDown() override
    {
        host_settings_reset();
        g_ws_native_wide = false;
    }
};

TEST_F(WidescreenHandoff, EveryTableReachesItsReceiverInOrder)
{
    widescreen_handoff(full_config(), sinks());
    // The whole log is compared, so a missing call, an extra one or a changed order fails as well
    // as a wrong value. Lists are in hex: the cone thresholds 900 and 800 appear as 384 and 320,
    // and the clip width 256 as 100.
    const std::vector<std::string> expected = {
        "auto_ui_squash 1",
        "auto_ui_in_place 1",
        "auto_ui_proportional 1",
        "full_2d 1",
        "gte_game_mode 1",
        "precise_nclip 1",
        "gameplay_gate 800B0000 [1,2]",
        "nw_hud_corners 1",
        "nw_left_hud 80100000 80100100",
        "nw_backdrop 1",
        "nw_flat_backdrop 1",
        "nw_phase_backdrop 1",
        "nw_textured_edges 1 150",
        "wide_fast 0",
        "signed_x_bound [80020000,80020010] [2401FEC0,3C010140]",
        "clear_reveal 1",
        "guard_pixels 8",
        "activation_guard_pixels 16",
        "explicit [80030000] [80030010,80030014] [80030020]",
        "slti_lower [80030030]",
        "bias_lower [80030040]",
        "negsub [80030050]",
        "vxrange [80030060]",
        "depth [80030070]",
        "plane_nx [80030080]",
        "xclip_load [80030090]",
        "branch [800300A0] [800300B0] [800300C0]",
        "clip_edge [800300D0] 100",
        "keep [80040000] [43082A] [1]",
        "sxy [3] [80050000,80050004,80050008,0] [A1,A2,A3,0] [4,5,6,0] [8005000C] [B1]",
        "packed_x [80060000] [43082B]",
        "masked_reject [80070000] [14400010] [30]",
        "scale [80080000] [43082A] [1] [A0]",
        "angle [80090000] [24040200]",
        "aspect_cone [800A1000,800A1010] [28410200,28410200] [384,320] [4,A] [5,B] [9,C] [7,D] [0,1] 800F0000 "
        "[2,0,4] 8 12 4 [800F1000,800F1002,0] [20,10,0] [1,2,0]",
        "dome_sites [800E0000,800E0010]",
        "auto_hooks 1 1",
        "screen_x [800C0000]",
        "imms [140,141] [F0]",
        "backdrop [800D0000]",
        "bg2d 80097000 800A0000 800CD000 8008E000 32 2 96 500",
        "bg2d_sites [80098000,0,0,0,0,0,80098030] 80098100",
        "sprite_tag [80011000,80011100]",
    };
    EXPECT_EQ(widescreen_calls(), expected);
    // full_config() fills neither table, yet both receivers are still called, with a count of 0. A
    // hand-off that skipped empty lists here would fail.
    EXPECT_EQ(g_other, (std::vector<std::string>{"clamps 0", "immediates 0"}));
    // These settings are left in variables that the presenter's refresh reads later, so they are
    // checked directly and not through the log.
    EXPECT_EQ(g_ws_anchor_addr, 0x800A0000u);
    EXPECT_EQ(g_ws_hud_sprt, 1);
    EXPECT_TRUE(g_ws_auto_ui_proportional_cfg);
    EXPECT_FALSE(g_ws_native_wide);
}

// The clip edge's width falls back to the first screen-width immediate,
// then to 320; empty immediate lists and backdrop sites are not passed.
TEST_F(WidescreenHandoff, FallbacksAndListsLeftOut)
{
    // Widths are logged in hex: 320 is "140" and 12 is "C". In the last case the configured 12
    // wins over the immediate 0x100. One non-empty immediate list, of widths or of heights, is
    // enough for the "imms" call.
    const struct {
        uint32_t width;
        std::vector<uint32_t> w_imms, h_imms;
        const char *clip_edge;
        bool imms_call;
    } cases[] = {
        {0, {}, {}, "clip_edge [] 140", false},
        {0, {0x140, 0x141}, {}, "clip_edge [] 140", true},
        {0, {}, {0xF0}, "clip_edge [] 140", true},
        {12, {0x100}, {}, "clip_edge [] C", true},
    };
    for (const auto &c : cases) {
        // The log is shared and only grows; without this, a line from an earlier case could
        // satisfy a later one.
        widescreen_calls().clear();
        GameConfig config;
        config.clip_edge_width = c.width;
        config.screen_w_imms = c.w_imms;
        config.screen_h_imms = c.h_imms;
        widescreen_handoff(config, sinks());
        const std::vector<std::string> &calls = widescreen_calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.clip_edge), calls.end()) << c.width;
        // Matching at position 0 accepts only lines that begin with the name. The same test for
        // "backdrop " below relies on this, since a line such as "nw_backdrop 1" contains that
        // text too.
        const bool imms = std::any_of(calls.begin(), calls.end(), [](const std::string &s) { return s.rfind("imms", 0) == 0; });
        EXPECT_EQ(imms, c.imms_call) << c.width;
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
                                 [](const std::string &s) { return s.rfind("backdrop ", 0) == 0; }))
            << "no backdrop sites, no call";
        EXPECT_NE(std::find(calls.begin(), calls.end(), "wide_fast 1"), calls.end()) << "mirror off: fast wide path";
    }
}

// Read by the game_started hook, which captures nothing; the test flips it between two refreshes.
bool g_started = false;

// The presenter's refresh holds 4:3 until the game starts, then configures
// the layer with the display aspect, the title's anchor word and its HUD
// sprite switch through the real receivers.
TEST_F(WidescreenHandoff, ThePresenterEngagesTheConfiguredSquashAtGameStart)
{
    ws_state_reset();
    gpu_init();
    gpu_write_gp1(0x08000001); // 320 pixels
    VideoHostHooks hooks{};
    hooks.game_started = [] { return g_started ? 1 : 0; };
    // The display aspect and field of view go to hooks that do nothing, so the test looks only at
    // the mode, the margin and the two values carried over.
    hooks.gte_set_display_aspect = [](int, int) {};
    hooks.gte_set_fov_scale = [](int, int) {};
    video_host_hooks_install(&hooks);
    g_started = false;
    // Begins disengaged and without native wide, so mode 1 after the second refresh must come from
    // that refresh.
    g_ws_engaged = false;
    g_ws_native_wide = false;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_anchor_addr = 0x80012340;
    g_ws_hud_sprt = 1;
    widescreen_projection_vblank();
    EXPECT_EQ(ws_mode(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "4:3 before the game starts";
    g_started = true;
    gpu_ws_set_full_2d(1); // a game frame, so the squash applies
    widescreen_projection_vblank();
    EXPECT_EQ(ws_mode(), 1);
    // At 16:9 the 320-pixel picture would need 320 x (16/9) / (4/3) = 426.67 pixels; half of the
    // extra 106.67 is 53.33, kept as 53.
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // Read back through the layer's own getters, which shows that the refresh passed on the two
    // variables set above.
    EXPECT_EQ(gpu_ws_anchor_addr(), 0x80012340u);
    EXPECT_EQ(gpu_ws_hud_sprt(), 1);
    // The hooks live on this test's stack, so they are taken out before it returns; the layer and
    // the GPU are then put back for the tests that follow.
    video_host_hooks_install(nullptr);
    ws_state_reset();
    gpu_init();
}

} // namespace
