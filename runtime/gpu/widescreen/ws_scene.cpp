// Scene classification: the activity the GTE and the GP0 unit report each
// frame, whether a frame counts as a game frame, and the decision to present
// it at 4:3. Frames are the low 32 bits of the presenter's frame counter;
// every age is an unsigned 32-bit difference, so stamps from the future
// (after a load moved the counter back) read as very old.
#include "widescreen.h"
#include "ws_internal.h"
#include "ws_transforms.h"
#include "ws_tags.h"

#include "core/base/psx_env.h"
#include "core/exec/report_hooks.h"
#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gr_dispatch.h"

#include <memory>

namespace {

constexpr uint32_t kHeavyProjections = 512;
constexpr uint32_t kWorldProjections = 48;
constexpr uint32_t kGameProjections = 2; // more than this many
constexpr uint32_t kGteGameHold = 45;
constexpr uint32_t kTagHold = 2;
constexpr uint32_t kOverhangRun = 4; // more than 3 polygons
constexpr uint32_t kOverhangHold = 6;
constexpr uint32_t kWorldHold = 2;
constexpr uint32_t kVetoAge = 6;
constexpr uint32_t kMdecRecentFrames = 30;
constexpr uint32_t kSxyRecent = 9;
constexpr int kSxyEntries = 1 << 19;

// Recent GTE screen positions: (frame | 0x8000) per position, 0 never.
// Allocated when a position is first recorded.
std::unique_ptr<uint16_t[]> s_ws_gte_sxy;

PsxEnvSwitch s_force_2d = PSX_ENV_SWITCH("PSX_WS_FORCE_2D", PSX_ENV_BEGINS_WITH_1);

uint32_t now()
{
    return static_cast<uint32_t>(s_frame_count);
}

uint32_t age(uint32_t stamp)
{
    return now() - stamp;
}

// Stamps `frame`, and the sustained stamp too when the frame before was
// stamped; a frame is stamped once.
void stamp_run(uint32_t &stamp, uint32_t &sustained, uint32_t frame)
{
    if (stamp == frame)
        return;
    if (stamp + 1 == frame)
        sustained = frame;
    stamp = frame;
}

bool force_2d()
{
    return psx_env_switch(&s_force_2d) != 0;
}

int sxy_index(int x, int y)
{
    const uint32_t i = ((static_cast<uint32_t>(y) << 10) & 0x7FFFFu) | (static_cast<uint32_t>(x) & 0x3FFu);
    return static_cast<int>(i ^ 0x40200u);
}

bool world_predicate_says_world()
{
    return g_ws.mode == 2 && g_ws.world_scene_predicate && g_ws.world_scene_predicate() != 0;
}

// The netplay local viewport is native-wide and both split halves are drawn.
bool native_local_viewport_drawn()
{
    return g_ws.local_viewport_cfg && g_ws.local_viewport_native && ws_split_halves_recent() &&
           ws_local_viewport_gate_holds();
}

void clear_latch()
{
    g_ws.scene.latch = WsSceneLatch{};
}

// Forgets what the previous scene showed: heavy projections, world 3D and
// overhangs.
void forget_activity()
{
    WsScene &s = g_ws.scene;
    const uint32_t long_ago = now() - kWsHistoryAge;
    s.world_scale[0] = s.world_scale[1] = long_ago;
    s.last_world3d_stamp = s.sust_world3d_stamp = long_ago;
    s.overhang.last_stamp = s.overhang.sust_stamp = long_ago;
    s.overhang.count = 0;
    clear_latch();
}

bool backdrop_vetoes()
{
    const WsScene &s = g_ws.scene;
    return age(s.backdrop_veto_stamp) <= kVetoAge &&
           (age(s.overhang.sust_stamp) > kOverhangHold || age(s.world_scale[1]) > kWorldHold);
}

// The 3D latch: recognised from overhangs in consecutive frames, held while
// they or world-3D frames keep confirming it. 0 widens, 1 is 4:3.
int latch_decision()
{
    WsScene &s = g_ws.scene;
    WsSceneLatch &l = s.latch;
    if (l.armed && static_cast<int32_t>(l.latch_frame - now()) > 0)
        l.latched = 0; // the counter moved back
    l.armed = 1;
    l.latch_frame = now();
    if (age(s.overhang.sust_stamp) <= kOverhangHold) {
        l.latched = 1;
        l.hold_frame = now();
        return 0;
    }
    if (l.latched && age(s.last_world3d_stamp) <= kWorldHold) {
        l.hold_frame = now();
        return 0;
    }
    if (l.latched && age(l.hold_frame) <= kOverhangHold)
        return 0;
    l.latched = 0;
    return 1;
}

// The decision before the FMV test and the retained hold.
int scene_decision()
{
    if (!ws_game_mode()) {
        clear_latch();
        return 1;
    }
    if (world_predicate_says_world() || native_local_viewport_drawn())
        return 0;
    if (g_ws.full_2d || force_2d() || g_ws.gte_game_mode)
        return 0;
    if (backdrop_vetoes()) {
        clear_latch();
        return 1;
    }
    return latch_decision();
}

// A 24-bit display or a recently active movie decoder, once per frame.
bool fmv_frame()
{
    WsScene &s = g_ws.scene;
    if (s.fmv_valid && s.fmv_frame == now())
        return s.fmv_cached != 0;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    bool fmv = d.depth24 != 0;
    if (!fmv && g_psx_report.mdec_recently_active)
        fmv = g_psx_report.mdec_recently_active(kMdecRecentFrames) != 0;
    s.fmv_frame = now();
    s.fmv_cached = fmv;
    s.fmv_valid = 1;
    return fmv;
}

uint32_t scene_key()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return (static_cast<uint32_t>(d.y) << 10) | static_cast<uint32_t>(d.x);
}

int hold_decision(int d)
{
    g_ws.scene.hold.valid = 1;
    g_ws.scene.hold.decision = d;
    return d;
}

// Retained mode: the decision is frozen for the current scene while the
// predicate asks for it.
int retained_decision(int r, uint32_t key, int d)
{
    WsSceneHold &h = g_ws.scene.hold;
    if (fmv_frame()) {
        h.valid = 1;
        h.decision = 1;
        h.latched = 0;
        return 1;
    }
    if (r == 1) {
        h.latched = 1;
        h.key = key;
    }
    if (r == 1 || (r == 2 && h.latched && h.key == key))
        return h.valid ? h.decision : hold_decision(d);
    h.latched = 0;
    return hold_decision(d);
}

// The 4:3 decision of the frame so far (the retained hold may move).
int present_decision()
{
    if (g_ws.mode == 0)
        return 0;
    if (g_ws.mode == 2 && !gr_wide_supported())
        return 1; // no wide surfaces to draw into: the frame is drawn and shown at 4:3
    if (g_ws.native_scene_predicate && g_ws.native_scene_predicate() != 0)
        return 1;
    const bool retained = g_ws.mode == 2 && g_ws.retained_scene_predicate;
    int r = 0;
    uint32_t key = 0;
    if (retained) {
        r = g_ws.retained_scene_predicate();
        key = scene_key();
        const WsSceneHold &h = g_ws.scene.hold;
        if (h.valid && h.decision == 1 && r != 1 && h.latched && !(r == 2 && key == h.key))
            forget_activity();
    }
    const int d = scene_decision();
    if (!retained)
        return d == 1 || fmv_frame() ? 1 : 0;
    return retained_decision(r, key, d);
}

} // namespace

void ws_scene_forget_retained(void)
{
    WsScene &s = g_ws.scene;
    s.hold = ws_scene_at(0).hold;
    s.world_scale[0] = s.world_scale[1] = now() - kWsHistoryAge;
}

extern "C" {

void ws_scene_reset_history(void)
{
    const WsSceneHold hold = g_ws.scene.hold;
    g_ws.scene = ws_scene_at(now());
    g_ws.scene.hold = hold;
    ws_tags_invalidate();
    ws_bdx_clear();
}

void ws_scene_reset_memory(void)
{
    const WsScene fresh = ws_scene_at(0);
    WsScene &s = g_ws.scene;
    s.hold = fresh.hold;
    s.fmv_frame = fresh.fmv_frame;
    s.fmv_cached = fresh.fmv_cached;
    s.fmv_valid = fresh.fmv_valid;
}

void psx_ws_note_gte_project(int n)
{
    WsScene &s = g_ws.scene;
    const uint32_t frame = now();
    if (frame != s.gte_frame) {
        s.gte_prev_verts = s.gte_frame + 1 == frame ? s.gte_count : 0;
        s.gte_frame = frame;
        s.gte_count = 0;
    }
    s.gte_count += static_cast<uint32_t>(n);
    if (s.gte_count >= kHeavyProjections)
        stamp_run(s.world_scale[0], s.world_scale[1], frame);
    if (s.gte_count > kGameProjections && g_ws.gte_game_mode)
        s.last_gte_stamp = frame;
    if (s.gte_count >= kWorldProjections)
        stamp_run(s.last_world3d_stamp, s.sust_world3d_stamp, frame);
}

void gpu_ws_note_gte_sxy(int x, int y)
{
    if (!g_ws.gte_sxy_tracking || g_ws.xnum == g_ws.xden || gpu_ws_present_native_43())
        return;
    if (!s_ws_gte_sxy)
        s_ws_gte_sxy.reset(new (std::nothrow) uint16_t[kSxyEntries]());
    if (s_ws_gte_sxy)
        s_ws_gte_sxy[sxy_index(x, y)] = static_cast<uint16_t>(now() | 0x8000u);
}

int gpu_ws_gte_sxy_recent(int x, int y)
{
    if (!g_ws.gte_sxy_tracking || !s_ws_gte_sxy)
        return 0;
    const uint16_t e = s_ws_gte_sxy[sxy_index(x, y)];
    return e != 0 && ((now() - e) & 0x7FFFu) < kSxyRecent;
}

void ws_scene_note_3d(uint32_t frame)
{
    g_ws.scene.last_3d_stamp = frame;
}

void ws_scene_note_overhang(uint32_t frame)
{
    WsOverhang &o = g_ws.scene.overhang;
    if (frame != o.frame) {
        o.prev = o.frame + 1 == frame ? o.count : 0;
        o.frame = frame;
        o.count = 1;
        return;
    }
    if (++o.count >= kOverhangRun)
        stamp_run(o.last_stamp, o.sust_stamp, frame);
}

void ws_scene_note_tag(uint32_t frame)
{
    g_ws.scene.last_tag_stamp = frame;
}

void ws_scene_note_backdrop_veto(uint32_t frame)
{
    g_ws.scene.backdrop_veto_stamp = frame;
}

void ws_scene_get_overhang(WsOverhang *out)
{
    if (out)
        *out = g_ws.scene.overhang;
}

void ws_scene_set_overhang(const WsOverhang *in)
{
    if (in)
        g_ws.scene.overhang = *in;
}

int ws_game_mode(void)
{
    if (world_predicate_says_world())
        return 1;
    if (g_ws.local_viewport_cfg && g_ws.local_viewport_native && ws_split_halves_recent())
        return ws_local_viewport_gate_holds();
    if (g_ws.gameplay_state_addr != 0)
        return ws_gate_holds(g_ws.gameplay_state_addr, g_ws.gameplay_state_values,
                             g_ws.gameplay_state_value_count);
    if (force_2d() || g_ws.full_2d)
        return 1;
    if (g_ws.gte_game_mode && age(g_ws.scene.last_gte_stamp) <= kGteGameHold)
        return 1;
    return age(g_ws.scene.last_tag_stamp) <= kTagHold;
}

int gpu_ws_present_native_43(void)
{
    WsCommandMemo &m = g_ws.cmd;
    if (m.active && m.present_43 >= 0)
        return m.present_43;
    const int d = present_decision();
    if (m.active)
        m.present_43 = d;
    return d;
}

void gpu_ws_note_display_depth(void)
{
    g_ws.scene.fmv_valid = 0;
}

int ws_native_wide_active(void)
{
    return g_ws.mode == 2 && !gpu_ws_present_native_43();
}
}
