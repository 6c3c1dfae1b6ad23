// The widescreen layer's diagnostics for tools (see ws_diag.h).
#include "ws_diag.h"
#include "widescreen.h"
#include "ws_aspect_cone.h"
#include "ws_bg2d.h"
#include "ws_cull_sites.h"
#include "ws_internal.h"
#include "ws_predicates.h"
#include "ws_prepass.h"
#include "ws_ui_groups.h"

#include "core/time/video_timing.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {


// Gathers widescreen state for tools as a flat record, small getters and JSON fragments. The
// shared state is g_ws plus the UI prepass state, and the getters only read it; tools change it
// through the backdrop settings pointer and the refill switch. The debug record is assembled in a
// local and copied out at the end. The JSON path formats each piece as a string and passes it
// through ws_json_append, which carries the running length from call to call. The values of this
// enum index g_ws.tags, so their order must follow that array.
enum WsTagTable { TAG_HUD, TAG_BACKGROUND, TAG_HUD_ROLES, TAG_WORLD_ROLES };

void put_tags(GpuWsTagStats *out, WsTagTable table)
{
    if (out)
        *out = g_ws.tags[table];
}

// The layer shows the frame widened: a squash is configured and the frame
// is not presented 4:3.
bool squash_active()
{
    return g_ws.xnum != g_ws.xden && !gpu_ws_present_native_43();
}

// The scene classification's stamps, and this frame's projection and
// overhang counts.
void put_scene(GpuWsDebug *d)
{
    const WsScene &s = g_ws.scene;
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    d->game_mode = ws_game_mode();
    d->last_tag_frame = s.last_tag_stamp;
    d->last_3d_frame = s.last_3d_stamp;
    d->last_world3d_frame = s.last_world3d_stamp;
    d->last_ovh_frame = s.overhang.last_stamp;
    // Counts stay behind from the frame they were stamped with, so another frame's stamp reads as
    // zero instead of an old count.
    d->gte_verts = s.gte_frame == frame ? s.gte_count : 0;
    d->ovh_prims = s.overhang.frame == frame ? s.overhang.count : 0;
}

// The coverage evaluator's summary; the veto is a stable short verdict of
// the evaluation it was made in, less than 7 frames ago.
void put_backdrop(GpuWsDebug *d)
{
    const WsBdx &g = g_ws.bdx;
    auto &o = d->backdrop;
    // The subtraction is unsigned and so survives a wrap of the frame counter. An evaluation at
    // frame 100 holds its veto through frame 106 and loses it at 107.
    o.veto = g.stable && g.stable_frame == g.eval_frame && static_cast<uint32_t>(s_frame_count) - g.eval_frame < 7;
    o.eval_frame = g.eval_frame;
    o.rects = g.eval_rects;
    o.full = g.full;
    o.short_ = g.short_;
    o.x[0] = g.eval_x[0];
    o.x[1] = g.eval_x[1];
    o.reveal = g.reveal;
    o.canon_pct = g.canon_pct;
    o.left_pct = g.left_pct;
    o.right_pct = g.right_pct;
    o.last_short = g.last_short;
    o.evaluations = g.evaluations;
    o.short_frames = g.short_frames;
}


// The UI-groups JSON's fields before its two lists.
std::string ui_groups_head()
{
    const WsUiPrepass &p = *ws_ui_prepass_state();
    const uint32_t *r = p.reject;
    const uint64_t *why = g_ws.ui_stale_why;
    // A rank of 0xFFFF means none. It becomes -1 here, but 0xFFFFFFFF in the debug record.
    const int rank = g_ws.ui_prepass_rank == 0xFFFF ? -1 : g_ws.ui_prepass_rank;
    int vx = 0;
    // Without a local viewport disp_x reads 0, whatever the call may have left in vx.
    if (!ws_local_viewport_layout(&vx, nullptr, nullptr, nullptr))
        vx = 0;
    char head[768];
    // The stale reasons are listed from index 1 to 5, so entry 0 does not appear. The 64-bit
    // counters are cut to 32 bits for the format and wrap in the JSON.
    std::snprintf(head, sizeof head,
                  "\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,"
                  "\"join_gap\":%d,\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,"
                  "\"cap\":%u,\"rank\":%u,\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\","
                  "\"backing_panels\":%u,\"enclosed_parts\":%u,\"n\":%u,",
                  squash_active() ? 1 : 0, g_ws.auto_ui_squash, g_ws.auto_ui_dense, rank, vx, ws_disp_w(), kWsUiJoinGap,
                  r[WS_UI_REJECT_OPCODE], r[WS_UI_REJECT_NOT_AXIS], r[WS_UI_REJECT_DEGENERATE],
                  r[WS_UI_REJECT_TOO_BIG], r[WS_UI_REJECT_CAP], r[WS_UI_REJECT_RANK],
                  static_cast<unsigned>(g_ws.ui_reject_stale), static_cast<unsigned>(why[1]),
                  static_cast<unsigned>(why[2]), static_cast<unsigned>(why[3]), static_cast<unsigned>(why[4]),
                  static_cast<unsigned>(why[5]), g_ws.ui_stale_addr, r[WS_UI_REJECT_BACKING_PANELS],
                  r[WS_UI_REJECT_ENCLOSED_PARTS], g_ws.ui_prepass_count);
    return head;
}

std::string rank_drop_json(const WsUiRankDrop &d, const char *sep)
{
    char out[160];
    std::snprintf(out, sizeof out, "%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", sep,
                  d.opcode, d.ot_rank, d.x, d.width, d.y, d.height);
    return out;
}

// band: the element's 24-line band; family 1 for polygons, 2 for rectangles.
std::string item_json(const WsUiPrepassItem &it, uint32_t i)
{
    const WsUiGroupItem &g = it.group_item;
    const int32_t centre = g.y + g.height / 2;
    // A centre above the screen goes to band 0, and the mask wraps after 32 bands. With y 100 and
    // height 8 the centre is 104, which gives band 4; a centre of 768 gives 32 and wraps to 0.
    const unsigned band = centre < 0 ? 0u : static_cast<unsigned>(centre / 24) & 31u;
    char out[288];
    std::snprintf(out, sizeof out,
                  "%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,"
                  "\"h\":%d,\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
                  i ? "," : "", i, it.opcode, g.key, static_cast<unsigned>(g.group), g.x, g.width, g.y, g.height, band,
                  it.opcode < 0x60 ? 1u : 2u, g.anchor, it.source_key);
    return out;
}

} // namespace

// Appends text at len and returns the new length. The text goes through "%s", so percent signs in
// it are plain characters.
int ws_json_append(char *buf, int size, int len, const char *text)
{
    if (len >= size)
        return len;
    const int n = std::snprintf(buf + len, static_cast<size_t>(size - len), "%s", text);
    // snprintf returns the length it wanted, not what fitted, so the sum is capped at the
    // terminator's place. With size 10, len 6 and six characters of text, the result is 9 and
    // later appends add nothing.
    return n < 0 ? len : std::min(len + n, size - 1);
}

extern "C" {

void gpu_ws_get_debug(GpuWsDebug *out)
{
    if (!out)
        return;
    // Zeroing the record first makes the view fields read 0 when there is no native-wide extra.
    GpuWsDebug d{};
    d.configured = g_ws.xnum != g_ws.xden;
    d.present_native_43 = gpu_ws_present_native_43();
    d.active = d.configured && !d.present_native_43;
    d.x_margin = psx_ws_x_margin();
    d.activation_margin = psx_ws_activation_margin();
    d.squash[0] = g_ws.xnum;
    d.squash[1] = g_ws.xden;
    d.mode = g_ws.mode;
    d.nw_extra = ws_nw_extra();
    d.view_anchor = ws_view_enabled();
    if (d.nw_extra > 0) {
        WsView v{};
        ws_view_current(&v);
        d.view_left = v.left;
        d.view_right = v.right;
        d.view_shift = v.shift;
        d.view_padding[0] = v.pad_left;
        d.view_padding[1] = v.pad_right;
    }
    d.cur_frame = s_frame_count;
    d.bg2d_generations = gpu_ws_bg2d_host_generation();
    put_scene(&d);
    d.auto_ui.configured = g_ws.auto_ui_squash;
    d.auto_ui.in_place = g_ws.auto_ui_in_place;
    d.auto_ui.dense = g_ws.auto_ui_dense;
    d.auto_ui.ot_rank = g_ws.ui_prepass_rank == 0xFFFF ? 0xFFFFFFFFu : g_ws.ui_prepass_rank;
    d.auto_ui.candidates = g_ws.auto_ui_candidates;
    d.auto_ui.transforms = g_ws.auto_ui_transforms;
    put_backdrop(&d);
    gpu_ws_aspect_cone_stats(d.aspect_cone.counters, d.aspect_cone.queue_highwater);
    gpu_ws_angle_stats(&d.terrain_angle.calls, &d.terrain_angle.identity_43, &d.terrain_angle.max_vanilla,
                       &d.terrain_angle.max_widened);
    *out = d;
}

void gpu_ws_get_tag_stats(GpuWsTagStats *hud, GpuWsTagStats *background)
{
    put_tags(hud, TAG_HUD);
    put_tags(background, TAG_BACKGROUND);
}

void gpu_ws_get_role_stats(GpuWsTagStats *hud_roles, GpuWsTagStats *world_roles)
{
    put_tags(hud_roles, TAG_HUD_ROLES);
    put_tags(world_roles, TAG_WORLD_ROLES);
}

// Hands out the live settings, not a copy: a write through the pointer is what the next
// primitive's backdrop code reads.
GpuWsBackdropTuning *gpu_ws_backdrop_tuning(void)
{
    return &g_ws.backdrop;
}

// The returned length leaves out the terminator. A buffer too small for the head gets a cut, still
// terminated fragment.
int psx_ws_ui_groups_json(char *buf, int size)
{
    if (!buf || size <= 0)
        return 0;
    buf[0] = 0;
    int len = ws_json_append(buf, size, 0, ui_groups_head().c_str());
    len = ws_json_append(buf, size, len, "\"rank_dropped\":[");
    const WsUiPrepass &p = *ws_ui_prepass_state();
    // An entry takes at most about 100 characters, so the 120 held back let it fit whole and leave
    // room for the text that closes this list and opens the next.
    for (uint32_t i = 0; i < p.rankdrop_count && len < size - 120; ++i)
        len = ws_json_append(buf, size, len, rank_drop_json(p.rankdrop[i], i ? "," : "").c_str());
    len = ws_json_append(buf, size, len, "],\"items\":[");
    // Items take at most about 190 characters, hence the larger reserve; the list stops early
    // rather than cutting an item. The index is also held to the array's capacity, whatever the
    // count says.
    for (uint32_t i = 0; i < g_ws.ui_prepass_count && i < kWsPrepassItems && len < size - 220; ++i)
        len = ws_json_append(buf, size, len, item_json(p.items[i], i).c_str());
    return ws_json_append(buf, size, len, "]");
}

void gpu_ws_zup6_set_freshfix(int on)
{
    g_ws.zup6_freshfix = on != 0;
}

int gpu_ws_zup6_freshfix_get(void)
{
    return g_ws.zup6_freshfix;
}

long gpu_ws_zup6_refill_cols(void)
{
    return g_ws.zup6_refill_cols;
}

}
