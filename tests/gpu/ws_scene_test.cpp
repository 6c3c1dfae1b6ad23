// The widescreen scene classification: game mode, the 4:3 decision with its
// 3D latch, FMV test and retained hold, and the GTE's projection and
// screen-position notes, each from the reset state.
#include "bus_fixture.h"
#include "gpu_test_support.h"
#include "scoped_env.h"

#include "core/bus/psx_memory.h"
#include "core/exec/report_hooks.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_predicates.h"
#include "gpu/widescreen/ws_transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Lies in main RAM: poke32 masks it down to offset 0x10000, while the gate is registered with the
// full address.
constexpr uint32_t kGate = 0x80010000u;

// Each test starts at frame 5000 with the widescreen state and the GPU reset. Time passes only
// when a test moves s_frame_count, so a case feeds its notes in one frame and then asks for the
// decision in that frame or in a later one to measure how long the notes count.
class WsSceneTest : public test_support::BusTest {
protected:
    void SetUp() override
    {
        BusTest::SetUp();
        boot(false);
        // Set before the reset because a scene history reset puts its stamps 1000 frames behind
        // the counter. With a counter below 1000 those unsigned stamps would wrap round and no
        // longer read as old.
        s_frame_count = 5000;
        ws_state_reset();
        gpu_init();
        gpu_write_gp1(0x08000001u); // 320 pixels, 15-bit
        // Copied whole, since tests overwrite single hooks in this process-wide table.
        saved_report_ = g_psx_report;
    }
    void TearDown() override
    {
        // The hooks and the installed renderer outlive a test, so both are put back here;
        // otherwise a later test would run with a replaced movie test or a cut-down renderer.
        g_psx_report = saved_report_;
        gr_install(nullptr, GR_SOFTWARE);
        ws_state_reset();
        gpu_init();
        s_frame_count = 0;
        BusTest::TearDown();
    }

    static void frame(uint64_t f) { s_frame_count = f; }
    // Writes straight into the RAM array instead of going through the bus. The mask keeps the
    // offset within 2 MB, so 0x80010000 becomes 0x10000.
    static void poke32(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFF), &v, 4); }
    // A gameplay gate at kGate that holds while the word there is 1.
    static void gameplay_gate()
    {
        // The list of accepted values has the single entry 1. Poking another value, such as 2,
        // therefore closes the gate while it stays registered.
        const uint32_t one = 1;
        gpu_ws_set_gameplay_state_gate(kGate, &one, 1);
        poke32(kGate, 1);
    }
    // All n notes carry the current frame, so repeated calls within a frame add up: 3 and then 1
    // count as 4.
    static void overhangs(int n)
    {
        for (int i = 0; i < n; ++i)
            ws_scene_note_overhang(static_cast<uint32_t>(s_frame_count));
    }
    // Overhangs in frames f and f + 1: the scene latches as 3D.
    static void latch_from(uint64_t f)
    {
        // Four is the smallest count that is more than three, and the two frames must be
        // consecutive for the overhang to be sustained. The counter is left at f + 1, so a
        // decision asked right afterwards belongs to the confirming frame.
        frame(f);
        overhangs(4);
        frame(f + 1);
        overhangs(4);
    }
    // The 4:3 decisions of frames first..last, one per frame.
    static std::vector<int> decisions(uint64_t first, uint64_t last, void (*each)(void) = nullptr)
    {
        // Both ends are included, so 5003 to 5016 gives 14 entries, and the counter stays at the
        // last frame. The callback runs before the question, so its notes already count for that
        // frame's decision. It is a plain function pointer, which means only lambdas without
        // captures fit.
        std::vector<int> out;
        for (uint64_t f = first; f <= last; ++f) {
            frame(f);
            if (each)
                each();
            out.push_back(gpu_ws_present_native_43());
        }
        return out;
    }

    PsxReportHooks saved_report_{};
};

TEST_F(WsSceneTest, ModeOneWithoutGatesIsAlwaysFourThree)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    const std::vector<int> all43(6, 1);
    // Eight overhangs in each of six frames, together with explicit 3D notes, would be ample to
    // latch a scene. They have no effect here because without a gate or another source there is no
    // game mode, and that is decided first.
    EXPECT_EQ(decisions(5000, 5005, [] {
                  overhangs(8);
                  ws_scene_note_3d(static_cast<uint32_t>(s_frame_count));
              }),
              all43);
    EXPECT_EQ(ws_game_mode(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 0) << "a 4:3 frame widens nothing";
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "mode 0 never asks for 4:3";
}

TEST_F(WsSceneTest, FullTwoDWidensUntilTheDisplayTurnsTwentyFourBit)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Full 2D alone gives game mode and a widened picture. No gate, overhang or projection is
    // needed, which leaves the FMV test as the only thing that can turn the decision in this case.
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_GT(psx_ws_x_margin(), 0);
    frame(5001);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "asked at the frame's vertical blank";
    // This comes after a widened answer in the same frame, so the earlier answer must not keep the
    // display's new depth from being seen.
    gpu_write_gp1(0x08000011u); // 24-bit display
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "an FMV frame stays 4:3 from the display's switch on";
    frame(5002);
    // Back to 15-bit first, so that only the decoder hook can report a movie. The hook answers 1
    // for a window of 30 and 0 for other values, which also checks the argument it is called with.
    gpu_write_gp1(0x08000001u);
    g_psx_report.mdec_recently_active = [](uint32_t frames) { return frames == 30 ? 1 : 0; };
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the movie decoder was active in the last 30 frames";
    g_psx_report.mdec_recently_active = [](uint32_t) { return 0; };
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "cached for the rest of the frame";
    // A new frame makes the movie test run again. With the hook now returning 0 and the display at
    // 15 bits, the full 2D switch widens the picture once more.
    frame(5003);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

// A renderer that reads wide surfaces out but draws none (wide_set_target
// and the other drawing slots empty) cannot show a native-wide frame: every
// frame is then 4:3 and no HUD corner is pushed out, while squash is
// unchanged.
TEST_F(WsSceneTest, NativeWideOnARendererWithoutWideSurfacesIsFourThree)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_nw_hud_corners(1);
    // These two conditions are asserted first, so that the later 4:3 answer and zero shift can
    // come only from the change of renderer.
    ASSERT_EQ(gpu_ws_present_native_43(), 0) << "the software renderer draws wide surfaces";
    ASSERT_LT(ws_nw_hud_shift(0, 16), 0);
    GrBackend read_out_only = gpu_test::make_required_only();
    // Adds just the read-out slot to a table of required entries. Having this slot filled must not
    // be taken as proof that wide surfaces can be drawn.
    read_out_only.render_wide_display = gpu_test::kRecorder.render_wide_display;
    gr_install(&read_out_only, GR_OPENGL);
    frame(5001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_hud_shift(0, 16), 0);
    // The full 2D switch survives this call: mode 1 without game mode would answer 1. The answer
    // also changes within frame 5001, so the mode is not frozen for the frame.
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "squash needs no wide surface";
    EXPECT_GT(psx_ws_x_margin(), 0);
}

TEST_F(WsSceneTest, GteGameModeHoldsFortyFiveFrames)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    const struct {
        int projections;
        int game_mode;
    } cases[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}};
    for (const auto &c : cases) {
        // Every case goes back to frame 6000, so without the reset the projections of one case
        // could add to the next: 2 and then 3 would count as 5.
        ws_scene_reset_history();
        frame(6000);
        for (int i = 0; i < c.projections; ++i)
            psx_ws_note_gte_project(1);
        EXPECT_EQ(ws_game_mode(), c.game_mode) << c.projections;
        // The hold includes its last frame: 6045 - 6000 = 45 still counts and 46 does not. In this
        // mode the 4:3 decision is just the opposite of game mode, with no overhang latch
        // involved.
        frame(6045);
        EXPECT_EQ(ws_game_mode(), c.game_mode) << c.projections << " projections, 45 frames later";
        EXPECT_EQ(gpu_ws_present_native_43(), c.game_mode ? 0 : 1);
        frame(6046);
        EXPECT_EQ(ws_game_mode(), 0) << c.projections << " projections, 46 frames later";
    }
}

TEST_F(WsSceneTest, ProjectionCountsStampWorldAndHeavyFrames)
{
    const struct {
        // The limits are 48 projections for a world frame and 512 for a heavy one, each tested one
        // below and exactly at the limit.
        int per_frame;
        bool world, sustained_world, heavy, sustained_heavy;
    } cases[] = {
        {47, false, false, false, false},
        {48, true, true, false, false},
        {511, true, true, false, false},
        {512, true, true, true, true},
    };
    for (const auto &c : cases) {
        frame(7000);
        ws_scene_reset_history();
        // Two frames are needed because the sustained stamps require the frame before to have
        // reached the limit as well.
        for (uint64_t f = 7000; f <= 7001; ++f) {
            frame(f);
            // Split over two calls to show that the count is summed per frame. For 48 the calls
            // bring 45 and 3, and neither reaches the limit alone.
            psx_ws_note_gte_project(c.per_frame - 3);
            psx_ws_note_gte_project(3);
        }
        const WsScene &s = g_ws.scene;
        EXPECT_EQ(s.last_world3d_stamp == 7001u, c.world) << c.per_frame;
        EXPECT_EQ(s.sust_world3d_stamp == 7001u, c.sustained_world) << c.per_frame;
        // Despite its name, world_scale holds frame stamps here: entry 0 for the latest heavy
        // frame and entry 1 for the latest sustained one.
        EXPECT_EQ(s.world_scale[0] == 7001u, c.heavy) << c.per_frame;
        EXPECT_EQ(s.world_scale[1] == 7001u, c.sustained_heavy) << c.per_frame;
        EXPECT_EQ(s.gte_prev_verts, static_cast<uint32_t>(c.per_frame));
        EXPECT_EQ(s.last_gte_stamp, 7000u - 1000u) << "gte_game_mode is off";
    }
}

// In game mode by a gate: overhangs in two consecutive frames latch the
// scene; it stays widened within 6 frames of the last confirmation.
TEST_F(WsSceneTest, OverhangLatchAndItsFallBack)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gameplay_gate();
    EXPECT_EQ(decisions(5000, 5000), std::vector<int>{1}) << "nothing seen yet";
    frame(5001);
    overhangs(4);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "one frame of overhangs is not sustained";
    // The three and then the fourth overhang fall in one frame with a question between them, so
    // the decision has to follow the count within the frame and cannot be fixed by the first
    // question.
    frame(5002);
    overhangs(3);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "three polygons are not more than three";
    overhangs(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // The sustained overhang ages out at 6 frames; the latch holds 6 more.
    EXPECT_EQ(decisions(5003, 5016), std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));

    // World-3D frames within 2 frames keep confirming a latched scene.
    ws_scene_reset_history();
    // The last overhang is in 6001 and could confirm only up to 6007, so the 29 widened frames up
    // to 6030 rest on the projections. The last of those still confirms in 6032, and six more
    // frames bring the final widened one to 6038, the eighth entry below.
    latch_from(6000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(decisions(6002, 6030, [] { psx_ws_note_gte_project(48); }), std::vector<int>(29, 0));
    EXPECT_EQ(decisions(6031, 6044), std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));

    // The gate no longer holds: 4:3 at once, and the latch is gone.
    ws_scene_reset_history();
    latch_from(7000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // Changes only the word in RAM, in the same frame 7001. The gate is therefore read again at
    // each question, and losing game mode clears the latch instead of pausing it.
    poke32(kGate, 2);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(g_ws.scene.latch.latched, 0);
}

TEST_F(WsSceneTest, ACounterMovedBackClearsTheLatch)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gameplay_gate();
    latch_from(8000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // Two frames past the last overhang the latch is still good, so the change after the next step
    // is due to the counter going back and not to age.
    frame(8003);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // No history reset is called here, so the decision itself has to notice that the latch lies
    // ahead of the counter.
    frame(7990); // a state load from earlier; its stamps read as far future
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(g_ws.scene.latch.latched, 0);
}

TEST_F(WsSceneTest, BackdropVetoNeedsAnAgedConfirmation)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gameplay_gate();
    latch_from(9000);
    // The scene has just latched in 9001, but by overhang alone. That is too little against a veto
    // from the same frame.
    ws_scene_note_backdrop_veto(9001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "no sustained heavy-projection frame";
    // Two frames again, so that both the overhang and the heavy count of 512 become sustained in
    // 9003.
    for (uint64_t f = 9002; f <= 9003; ++f) {
        frame(f);
        overhangs(4);
        psx_ws_note_gte_project(512);
    }
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "sustained overhang and heavy projections outweigh the veto";
    frame(9006);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "the sustained heavy projections are 3 frames old";
    // The sustained overhang of 9003 is 5 frames old and still within its 6, so once the veto has
    // expired the scene widens again without any new note.
    frame(9008);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "a veto 7 frames old counts no more";
}

TEST_F(WsSceneTest, ForceTwoDSwitch)
{
    const struct {
        const char *value;
        int game_mode;
    } cases[] = {{nullptr, 0}, {"0", 0}, {"1", 1}, {"10", 1}, {"yes", 0}};
    gpu_ws_configure(16, 9, 0, 0, 1);
    for (const auto &c : cases) {
        // The variable changes between cases in one process and one frame, so it must be read at
        // each question: "yes" right after "10" has to give 0. The scope ends with each pass, so
        // no value reaches the next case.
        test_support::ScopedEnv env("PSX_WS_FORCE_2D", c.value);
        EXPECT_EQ(ws_game_mode(), c.game_mode) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(gpu_ws_present_native_43(), 1 - c.game_mode) << (c.value ? c.value : "(unset)");
    }
}

TEST_F(WsSceneTest, TagFramesCountTwoFramesAfter)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    ws_scene_note_tag(5000);
    EXPECT_EQ(decisions(5000, 5003), std::vector<int>({1, 1, 1, 1}))
        << "tags make a game frame, but the 3D latch still decides";
    // Steps back from 5003 to 5002. The tag of 5000 is then 2 frames old and counts, and one frame
    // later it does not.
    frame(5002);
    EXPECT_EQ(ws_game_mode(), 1);
    frame(5003);
    EXPECT_EQ(ws_game_mode(), 0);
}

TEST_F(WsSceneTest, PredicatesDecideBeforeHeuristics)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    // All questions of this test fall in frame 5000, so installing or removing a predicate must
    // take effect at once.
    psx_mod_set_world_scene_predicate([] { return 1; });
    EXPECT_EQ(ws_game_mode(), 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_native_wide_active(), 1);
    // Both predicates now return 1, and the native-scene one wins: the frame is 4:3 although game
    // mode still holds.
    gpu_ws_set_native_scene_predicate([] { return 1; });
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    gpu_ws_set_native_scene_predicate(nullptr);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_game_mode(), 0) << "the world predicate counts only in mode 2";
}

// These are globals because the predicates are installed as lambdas without captures, which cannot
// reach a test's local variables.
int g_retained = 0;
int g_world = 0;

// A predicate returning 1 freezes the decision for the display origin until
// it returns 0, or returns 2 while the origin changed.
TEST_F(WsSceneTest, RetainedHoldFollowsTheDisplayOrigin)
{
    gpu_ws_configure(16, 9, 0, 0, 2);
    psx_mod_set_world_scene_predicate([] { return g_world; });
    psx_mod_set_retained_scene_predicate([] { return g_retained; });
    g_world = 1;
    g_retained = 0;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // The hold takes over the decision found while the world predicate still returned 1, so the
    // value kept is 0.
    g_retained = 1;
    frame(5001);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    g_world = 0; // the heuristics now say 4:3
    frame(5002);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "retained";
    g_retained = 2;
    frame(5003);
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "still the same origin";
    // GP1 command 0x05 sets the display start, with X in the low ten bits. Since the predicate
    // returns 2, the new origin ends the hold and the world predicate's 0 decides again.
    gpu_write_gp1(0x05000000u | 320); // the display moves to X 320
    frame(5004);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "a new origin drops the hold";
    // Returning 0 puts the decision fully back in the hands of the other predicate, so no trace of
    // the hold may remain.
    g_retained = 0;
    g_world = 1;
    frame(5005);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    psx_mod_set_world_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
}

// A GPU reset forgets the retained decision and the cached movie test; a
// state load's history reset drops the movie test but keeps the decision.
TEST_F(WsSceneTest, AGpuResetForgetsTheRetainedHoldAndTheMovieTest)
{
    struct Case {
        bool gpu_reset;
        WsSceneHold hold;
        int32_t fmv_valid;
    };
    // Each value differs from what a GPU reset leaves, so a member that the reset missed would
    // show up.
    const WsSceneHold kept{1, 0, 1, 320};
    const Case cases[] = {{true, {0, 1, 0, 0}, 0}, {false, kept, 0}};
    for (const Case &c : cases) {
        g_ws.scene.hold = kept;
        // Stamped with the current frame, so the cached movie result would still be usable if the
        // reset did not drop it.
        g_ws.scene.fmv_frame = static_cast<uint32_t>(s_frame_count);
        g_ws.scene.fmv_cached = 1;
        g_ws.scene.fmv_valid = 1;
        if (c.gpu_reset)
            gpu_write_gp1(0x00000000u);
        else
            ws_scene_reset_history();
        const WsSceneHold &h = g_ws.scene.hold;
        EXPECT_EQ(h.valid, c.hold.valid) << c.gpu_reset;
        EXPECT_EQ(h.decision, c.hold.decision) << c.gpu_reset;
        EXPECT_EQ(h.latched, c.hold.latched) << c.gpu_reset;
        EXPECT_EQ(h.key, c.hold.key) << c.gpu_reset;
        EXPECT_EQ(g_ws.scene.fmv_valid, c.fmv_valid) << c.gpu_reset;
    }
}

TEST_F(WsSceneTest, GteScreenPositionsAreRecentForEightFrames)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Widening is needed first, since positions are recorded only in frames that are not 4:3.
    gpu_ws_set_full_2d(1);
    gpu_ws_note_gte_sxy(100, 50);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(100, 50), 0) << "tracking off";
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(100, 50);
    // The two corners are the extremes used here, negative ones included, and must not collide
    // with each other or with the position at (100, 50).
    gpu_ws_note_gte_sxy(-512, -256);
    gpu_ws_note_gte_sxy(511, 255);
    const struct {
        int x, y;
        uint64_t frame;
        int recent;
    } cases[] = {
        {100, 50, 5000, 1}, {100, 50, 5008, 1},   {100, 50, 5009, 0},  {101, 50, 5000, 0},
        {-512, -256, 5008, 1}, {511, 255, 5001, 1}, {511, 254, 5001, 0},
    };
    // The frames go up to 5009 and back to 5000, so a lookup that finds an entry too old must not
    // remove it. Matches are exact: one pixel to the side finds nothing.
    for (const auto &c : cases) {
        frame(c.frame);
        EXPECT_EQ(gpu_ws_gte_sxy_recent(c.x, c.y), c.recent) << c.x << "," << c.y << " at " << c.frame;
    }
    // Tracking stays on. Only the loss of full 2D, and with it game mode, stops the recording.
    frame(5020);
    gpu_ws_set_full_2d(0);
    gpu_ws_note_gte_sxy(7, 7);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(7, 7), 0) << "a 4:3 frame records nothing";
}

TEST_F(WsSceneTest, DebugReportsTheStamps)
{
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    psx_ws_note_gte_project(3);
    // The calls add up to 53, which is past the 48 of a world frame and the 3 of GTE game mode.
    // Hence the world stamp of 5000.
    psx_ws_note_gte_project(50);
    overhangs(2);
    // The tag carries the frame passed in, 4999, and not the counter's 5000.
    ws_scene_note_tag(4999);
    GpuWsDebug d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(std::vector<uint32_t>({d.gte_verts, d.last_world3d_frame, d.ovh_prims, d.last_tag_frame}),
              std::vector<uint32_t>({53, 5000, 2, 4999}));
    EXPECT_EQ(d.game_mode, 1);
}

} // namespace
