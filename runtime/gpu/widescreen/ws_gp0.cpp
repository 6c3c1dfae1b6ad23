// The widescreen layer's answers to the GP0 decode (gp0_hooks.h): the
// squash and native-wide transforms of each primitive in the decoder's
// order, the split-screen divider and full-screen rectangles it draws
// itself, the margin fills and reveal clears, the backdrop coverage, the
// packet's view, the native-wide target and geometry, and the packet tags.
// With the layer off every answer is the identity.
#include "widescreen.h"
#include "ws_backdrop_gate.h"
#include "ws_internal.h"
#include "ws_tags.h"
#include "ws_transforms.h"

#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gp0_prepare.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"

#include <algorithm>

namespace {

// Supplies the table of callbacks through which the GP0 decoder lets the widescreen layer alter a
// command. The primitive callbacks leave at once in mode 0; otherwise they open a WsCommandScope
// and rewrite the coordinates in place, and several return 1 when they drew the primitive
// themselves. They read the current command through word() and source(), so they are usable only
// while the decoder holds one. Coordinates arrive without the drawing offset, which is added just
// for direct draws and comparisons with the display. State that outlives a command, such as the
// view, the backdrop coverage and the margin clear stamps, sits in g_ws.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

// The decoder's draw area: left, top, right, bottom, offset X, offset Y.
struct Area {
    int32_t v[6];
    int left() const { return v[0]; }
    int top() const { return v[1]; }
    int right() const { return v[2]; }
    int bottom() const { return v[3]; }
    int dx() const { return v[4]; }
    int dy() const { return v[5]; }
};

Area area()
{
    Area a{};
    gpu_get_draw_area(a.v);
    return a;
}

// The index is not checked, so callers ask only for words that their opcode has.
uint32_t word(int i)
{
    return gp0_current_command(nullptr, nullptr)[i];
}

uint32_t source(int *words = nullptr)
{
    uint32_t s = kUnknownSource;
    gp0_current_command(words, &s);
    return s;
}

GpuDisplayInfo display()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    return d;
}

bool opaque_black()
{
    // Keeps the 24 colour bits and the semi-transparency bit of the opcode. 0x28000000 passes,
    // while 0x2A000000 (blended) and 0x28000001 (not quite black) do not.
    return (word(0) & 0x02FFFFFFu) == 0;
}

bool standard_rect(const int *xs, const int *ys)
{
    // Corners come in the order top left, top right, bottom left, bottom right. A mirrored quad
    // passes too, so callers check the direction themselves.
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}

bool local_viewport_in_force()
{
    return ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr) != 0;
}

// A split-screen divider is drawn on the 4:3 target, outside the wide one.
void draw_divider_rect(int x, int y, int w, int h)
{
    // The wide target must be off before the draw, and the sync afterwards sets it up again for
    // the primitives that follow.
    gr_wide_disable_target();
    gp0_set_command_blending(0);
    gr_draw_flat_rect(x, y, w, h, 0);
    ws_nw_sync_target();
}

bool divider_setting()
{
    return ws_native_wide_active() && local_viewport_in_force() && opaque_black();
}

// ---- Polygons ----
bool quad_divider(const int *xs, const int *ys)
{
    if (!divider_setting() || !standard_rect(xs, ys))
        return false;
    const GpuDisplayInfo d = display();
    const Area a = area();
    const int mid = d.x + d.width / 2;
    // On a 320 pixel display at column 0 the middle is 160, so the quad must lie between 159 and
    // 161, and it must cover the full display height. A wider black quad is left to the other
    // transforms.
    if (xs[0] + a.dx() < mid - 1 || xs[1] + a.dx() > mid + 1 || xs[1] <= xs[0] || ys[0] > 0 || ys[2] < d.height)
        return false;
    draw_divider_rect(xs[0] + a.dx(), ys[0] + a.dy(), xs[1] - xs[0], ys[2] - ys[0]);
    return true;
}

bool screen_mask_quad()
{
    const uint32_t s = source();
    // Tags are keyed by the word just before the first command word, hence s - 4. The 5 is the
    // word count of a flat quad: one colour and four vertices.
    return ws_native_wide_active() && s != kUnknownSource &&
           ws_hud_anchor_lookup_result_ex(WS_ANCHOR_MASK, psx_gpu_packet_key(s - 4), 5,
                                          static_cast<uint32_t>(s_frame_count), nullptr, nullptr) == 1;
}

void fill_mask_margins(const int *xs, const int *ys)
{
    const WsScreenBox b = ws_screen_box();
    int rects[2][4];
    const int n = ws_screen_mask_fill_rects(xs, ys, draw_area_wide_x_margin(), b.w, b.h, rects);
    if (n == 0)
        return;
    const Area a = area();
    gp0_set_command_blending(0);
    // The fill takes the mask's own colour and is drawn without blending, so the margins match the
    // mask.
    for (int i = 0; i < n; ++i)
        gr_draw_flat_rect(rects[i][0] + a.dx(), rects[i][1] + a.dy(), rects[i][2], rects[i][3], gp0_color15(word(0)));
}

// A flat quad over the whole screen is one rectangle, widened over the
// margins in native-wide frames.
bool full_screen_quad(const int *xs, const int *ys)
{
    // A display height of 0 would let quads of almost any height count as full screen, so 240
    // stands in for it.
    const int h = display().height > 0 ? display().height : 240;
    if (!standard_rect(xs, ys) || xs[0] >= xs[1] || ys[0] >= ys[2] || xs[0] > 0 || ys[0] > 0 ||
        xs[1] < ws_disp_w() || ys[2] < h)
        return false;
    int x = xs[0], w = xs[1] - xs[0];
    // Only the local x and w are widened; the caller's vertices stay as they are.
    ws_expand_fullscreen_rect(&x, ys[0], &w, ys[2] - ys[0]);
    const Area a = area();
    gp0_set_command_blending(0);
    gr_draw_flat_rect(x + a.dx(), ys[0] + a.dy(), w, ys[2] - ys[0], gp0_color15(word(0)));
    return true;
}

int flat_quad(int *xs, int *ys)
{
    // The divider test needs the game's own coordinates, so it comes before anything moves the
    // vertices.
    if (quad_divider(xs, ys))
        return 1;
    const bool radial = ws_nw_radial_mask_transform(xs, ys) != 0;
    const bool mask = screen_mask_quad();
    // Radial masks and tagged screen masks must keep covering the screen, so they skip the UI
    // squash here and the stretch and HUD shift below. The screen transform between them applies
    // to every quad that gets there.
    if (!radial && !mask)
        ws_auto_ui_transform_quad(xs, ys);
    if (mask)
        fill_mask_margins(xs, ys);
    ws_screen_transform_quad(xs);
    if (full_screen_quad(xs, ys))
        return 1;
    if (!radial && !mask) {
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    return 0;
}

void textured_quad(int *xs, int *ys)
{
    int anchor = 0;
    // Each vertex keeps its squashed distance from the tag's anchor, so pieces that share an
    // anchor move together.
    if (ws_tagged_anchor(&anchor))
        for (int i = 0; i < 4; ++i)
            xs[i] = anchor + ws_squash(xs[i] - anchor);
    ws_auto_ui_transform_quad(xs, ys);
    ws_nw_backdrop_stretch_quad(xs, ys);
    ws_nw_hud_shift_vertices(xs, 4);
}

void shaded_quad(int *xs, int *ys)
{
    // A quad taken as a radial mask is finished here; a further transform would move it a second
    // time.
    if (ws_nw_radial_mask_transform(xs, ys))
        return;
    ws_screen_transform_quad(xs);
    ws_auto_ui_transform_quad(xs, ys);
    ws_nw_backdrop_stretch_quad(xs, ys);
    ws_nw_hud_shift_vertices(xs, 4);
}

int polygon_transform(uint32_t opcode, int n, int *xs, int *ys)
{
    if (g_ws.mode == 0)
        return 0;
    // The scope must be a named local: it lasts until the callback returns, while an unnamed
    // temporary would end on this line.
    const WsCommandScope scope;
    if (n == 3) {
        ws_auto_ui_transform_part(xs, ys, 3);
        ws_nw_hud_shift_vertices(xs, 3);
        return 0;
    }
    // Drops the blend and raw-texture bits, so 0x2E is handled as 0x2C.
    switch (opcode & 0x3Cu) {
    case 0x28:
        return flat_quad(xs, ys);
    case 0x2C:
        textured_quad(xs, ys);
        return 0;
    case 0x38:
        shaded_quad(xs, ys);
        return 0;
    default: // 0x3C
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
        return 0;
    }
}

// ---- Lines ----
bool line_divider(const int *xs, const int *ys)
{
    if (xs[0] != xs[1] || !divider_setting())
        return false;
    const GpuDisplayInfo d = display();
    const Area a = area();
    const int cx = d.x + d.width / 2, x = xs[0] + a.dx();
    // A line is one column wide, so only the middle column or the one to its left counts: 159 or
    // 160 on a 320 pixel display at column 0. The last row is inclusive, hence the + 1: rows 0 to
    // 239 cover a height of 240.
    if (x < cx - 1 || x > cx || std::min(ys[0], ys[1]) > 0 || std::max(ys[0], ys[1]) + 1 < d.height)
        return false;
    gr_wide_disable_target();
    gp0_set_command_blending(0);
    gr_draw_line(x, ys[0] + a.dy(), x, ys[1] + a.dy(), 0);
    ws_nw_sync_target();
    return true;
}

int line_transform(uint32_t opcode, int *xs, int *ys)
{
    if (g_ws.mode == 0)
        return 0;
    const WsCommandScope scope;
    // Only flat lines can be dividers, because a shaded line has a second colour that the test for
    // black does not see.
    if (!(opcode & 0x10u) && line_divider(xs, ys))
        return 1;
    ws_nw_hud_shift_vertices(xs, 2);
    return 0;
}

// ---- Rectangles ----
bool rect_divider(int x, int y, int w, int h)
{
    // Word 2 holds the size of an untextured rectangle, and a width of 0 there is no divider.
    if (!divider_setting() || (word(2) & 0xFFFFu) == 0)
        return false;
    const GpuDisplayInfo d = display();
    const Area a = area();
    const int cx = d.x + d.width / 2;
    if (x + a.dx() < cx - 1 || x + w + a.dx() > cx + 1 || y > 0 || y + h < d.height)
        return false;
    draw_divider_rect(x + a.dx(), y + a.dy(), w, h);
    return true;
}

void squash_flat_rect(int *x, int *y, int *w, int *h)
{
    if (!ws_squash_active() || *w <= 0)
        return;
    WsScreenTagInfo t{};
    // An explicit tag wins over the automatic UI grouping, so a tagged rectangle is never squashed
    // twice.
    if (ws_screen_tag(&t)) {
        *x = t.anchor + ws_squash(*x - t.anchor);
        *w = ws_squash_width(*w);
        return;
    }
    ws_auto_ui_transform_rect(x, y, w, h);
}

void squash_sprite(int *x, int *y, int *w, int *h)
{
    if (!ws_squash_active() || *w < 1)
        return;
    // The automatic transform works on a copy of the width, so when it declines, the anchor and
    // squash below still start from the original.
    int anchor = 0, w2 = *w;
    // The anchor is chosen in order: the tag, then the automatic UI group, then the screen third
    // the sprite lies in, the last only with hud_sprt on. With none of them the sprite stays
    // unchanged.
    if (!ws_tagged_anchor(&anchor)) {
        if (ws_auto_ui_transform_rect(x, y, &w2, h)) {
            *w = w2;
            return;
        }
        if (!g_ws.hud_sprt)
            return;
        anchor = ws_third_anchor(*x, *w);
    }
    *x = anchor + ws_squash(*x - anchor);
    *w = ws_squash_width(*w);
}

// The frame buffer column a reveal clear works on, -1 none.
int reveal_target()
{
    int vx = 0;
    // A local viewport gives the column directly. Otherwise the displayed buffer is taken if the
    // draw area touches it, and last the draw area's left edge if a frame buffer starts there.
    if (gp0_local_viewport_target(&vx))
        return vx;
    const Area a = area();
    const GpuDisplayInfo d = display();
    // The draw area's right and bottom are inclusive while the display's ends are exclusive, hence
    // the mix of >= and <.
    if (!local_viewport_in_force() && !d.depth24 && !d.disabled && d.width > 0 && d.height > 0 &&
        a.right() >= d.x && a.left() < d.x + d.width && a.bottom() >= d.y && a.top() < d.y + d.frame_height)
        return d.x;
    return gpu_is_frame_buffer_base(a.left()) ? a.left() : -1;
}

void reveal_clear(int y, int h)
{
    int words = 0;
    const uint32_t s = source(&words);
    // Only a tagged packet with a known, word-aligned source clears the margins. The packet's word
    // count goes into the lookup as well.
    if (!ws_native_wide_active() || s == kUnknownSource || (s & 3u) || h == 0 ||
        ws_hud_anchor_lookup_result_ex(WS_ANCHOR_REVEAL, psx_gpu_packet_key(s - 4), words,
                                       static_cast<uint32_t>(s_frame_count), nullptr, nullptr) != 1)
        return;
    const int target = reveal_target();
    if (target < 0)
        return;
    const Area a = area();
    // Clips the rows to the draw area, whose bottom row is inclusive. With rows 0 to 239 and no
    // offset, y 230 and h 20 give rows 230 to 239, 10 in all.
    const int first = std::max(a.top(), y + a.dy()), end = std::min(a.bottom() + 1, y + a.dy() + h);
    if (end > first)
        gr_wide_clear_margins(target, first, end - first, 0, 3);
}

int variable_rect_transform(uint32_t opcode, int *x, int *y, int *w, int *h)
{
    if (g_ws.mode == 0)
        return 0;
    const WsCommandScope scope;
    if (opcode & 0x04u) {
        // The clear comes before the strip test, whose early return would skip it. It does not
        // replace the sprite, which is still transformed and drawn.
        reveal_clear(*y, *h);
        if (ws_tiled_strip(*x, *y, *w, *h))
            return 1;
        squash_sprite(x, y, w, h);
    } else {
        // The divider is matched on the game's own coordinates, before the rectangle is widened or
        // squashed.
        if (rect_divider(*x, *y, *w, *h))
            return 1;
        ws_expand_fullscreen_rect(x, *y, w, *h);
        squash_flat_rect(x, y, w, h);
    }
    *x += ws_nw_hud_shift(*x, *w);
    return 0;
}

void rect_drawn(uint32_t, int x, int y, int w, int h)
{
    if (g_ws.mode != 2)
        return;
    const WsCommandScope scope;
    ws_margin_copies(x, y, w, h);
}

int dispatch_copies(uint32_t opcode)
{
    if (g_ws.mode == 0)
        return 0;
    const WsCommandScope scope;
    return ws_shared_ui_copies(opcode);
}

int sprite_transform(uint32_t, int size, int *x, int *y, int *h)
{
    if (g_ws.mode == 0)
        return size;
    const WsCommandScope scope;
    // The transform's result is passed back as it is, even when it is not positive; the HUD shift
    // then goes by the original size.
    const int w = ws_sprt_fixed_transform(x, y, size, h);
    *x += ws_nw_hud_shift(*x, w > 0 ? w : size);
    return w;
}

// ---- Execute frame ----
// A view with padding leaves the wide margins of the frame buffer showing
// whatever was there: the first drawing command of each frame at a draw
// area clears them over the draw area's rows.
void clear_padded_margins(uint32_t opcode)
{
    const WsView &v = g_ws.view;
    const bool padded = ws_view_fresh() && (v.pad_left || v.pad_right);
    const Area a = area();
    // The row check also bounds the index into margin_clear_frame below.
    if (opcode < 0x20 || opcode > 0x7F || !ws_view_enabled() || !padded || a.top() >= 512 || a.top() < 0)
        return;
    // The stamp is the frame number plus one, so a zero entry does not read as already cleared in
    // frame 0.
    const uint32_t due = static_cast<uint32_t>(s_frame_count) + 1;
    uint32_t &last = g_ws.margin_clear_frame[a.top()];
    // A draw area that does not start at a frame buffer leaves the stamp alone, so a later command
    // of the frame can still do the clear.
    if (last == due || !gpu_is_frame_buffer_base(a.left()))
        return;
    last = due;
    gr_wide_clear_margins(a.left(), a.top(), a.bottom() - a.top() + 1, 0, 3);
}

void command_begin(uint32_t opcode)
{
    // With no camera address, manual view or active host arena there is no view to set, so the
    // renderer's view is not touched.
    if (g_ws.mode == 0 || (!g_ws.view_camera_addr && !g_ws.view_manual && !gp0_host_arena_active()))
        return;
    const WsCommandScope scope;
    clear_padded_margins(opcode);
    WsView v{};
    ws_view_packet(&v);
    const bool native = ws_native_wide_active();
    const bool left_hud = native && ws_nw_left_hud_packet();
    // While the host arena is active, a primitive tagged as world is not taken for HUD, even if an
    // anchor would match.
    const bool hud = native && (!gp0_host_arena_active() || !ws_tagged_world_primitive()) &&
                     ws_explicit_hud_anchor_ex(nullptr, nullptr);
    // HUD packets belong to the screen, not the scene, so the view's shift and padding are dropped
    // for them.
    if (left_hud || hud)
        v.shift = v.pad_left = v.pad_right = 0;
    gr_wide_set_view(ws_view_enabled(), v.shift, v.pad_left, v.pad_right);
}

bool backdrop_rect_candidate(uint32_t opcode)
{
    return opcode >= 0x60 && (opcode & 0x04u) && !psx_ws_prim_is_tagged() &&
           !gp0_host_background_packet(source());
}

void mark_backdrop_rect(uint32_t opcode)
{
    // Opcode bits 3 and 4 pick the size: 0x74 gives index 2 and so 8 by 8, 0x7C gives 16 by 16,
    // and 0x64 gives 0, a size stored in the command.
    static constexpr int kSizes[4] = {0, 1, 8, 16};
    int x = 0, y = 0;
    gp0_parse_vertex(word(1), &x, &y);
    int w = kSizes[(opcode >> 3) & 3u], h = w;
    if (w == 0) {
        // Word 3 holds the size only in textured rectangles, which the candidate test guarantees.
        // Width keeps 10 bits and height 9, so a stored width of 1024 reads as 0.
        w = static_cast<int>(word(3) & 0x3FFu);
        h = static_cast<int>((word(3) >> 16) & 0x1FFu);
    }
    ws_bdx_rect(x, y, x + w, y + h);
}

void draw_begin(uint32_t opcode)
{
    if (g_ws.mode != 2 || ws_nw_configured_offset() <= 0)
        return;
    const WsCommandScope scope;
    const int32_t frame = static_cast<int32_t>(s_frame_count);
    // The first draw of a frame starts the coverage afresh. This must come before the branches
    // below, or they would work on the previous frame's data.
    if (!g_ws.bdx.armed || g_ws.bdx.frame != frame)
        ws_bdx_reset(frame);
    // A polygon or line ends the collecting of backdrop rectangles; only opcodes from 0x60 up can
    // add to the coverage.
    if (opcode < 0x60)
        ws_bdx_finish();
    else if (backdrop_rect_candidate(opcode))
        mark_backdrop_rect(opcode);
}

int packet_shift()
{
    if (g_ws.mode == 0)
        return 0;
    WsView v{};
    ws_view_packet(&v);
    return v.shift;
}

// Widescreen off leaves the renderer's wide target alone, so the decode
// sends exactly what it sends without the layer.
void sync_after_draw_area()
{
    if (ws_mode() != 0)
        ws_nw_sync_target();
}

// The backdrop stretch switch is on and the gate takes the primitive.
int backdrop_stretch(int *pct)
{
    if (!g_ws.backdrop.stretch_on || !psx_ws_prim_in_backdrop())
        return 0;
    // Counts only the primitives that are really stretched; tools read the number through the
    // tuning record.
    ++g_ws.backdrop.prims;
    *pct = g_ws.backdrop.stretch_pct;
    return 1;
}

int local_viewport(int *x, int *w)
{
    return ws_local_viewport_layout(x, w, nullptr, nullptr);
}

Gp0WsHooks layer_table()
{
    // Starting from the default table keeps a valid answer in every hook that is not replaced
    // below.
    Gp0WsHooks t = *gp0_ws_hooks_default();
    t.command_begin = command_begin;
    t.draw_begin = draw_begin;
    t.dispatch_copies = dispatch_copies;
    t.polygon_transform = polygon_transform;
    t.line_transform = line_transform;
    t.variable_rect_transform = variable_rect_transform;
    t.sprite_transform = sprite_transform;
    t.rect_drawn = rect_drawn;
    t.sync_target = sync_after_draw_area;
    t.configured_offset = ws_nw_configured_offset;
    t.local_viewport = local_viewport;
    t.packet_shift = packet_shift;
    t.prim_is_tagged = psx_ws_prim_is_tagged;
    t.backdrop_stretch = backdrop_stretch;
    return t;
}

// Filled during static initialisation, so another file's static initialiser must not rely on it
// yet. The mode is read at each call, so this one table serves every mode.
const Gp0WsHooks kLayer = layer_table();

} // namespace

extern "C" const Gp0WsHooks *gpu_ws_gp0_hooks(void)
{
    return &kLayer;
}
