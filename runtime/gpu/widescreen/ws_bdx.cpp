// The backdrop coverage grid of a native-wide frame: the untagged textured
// rectangles the frame draws are marked in 8-pixel columns and at most 32
// rows; a backdrop that covers the 4:3 centre but stops short of the wide
// edges in two frames close together makes the layer present 4:3.
#include "ws_internal.h"
#include "ws_transforms.h"

#include "gpu/gp0_prepare.h"
#include "gpu/gpu_display.h"

#include <algorithm>
#include <climits>

namespace {

// Each frame goes through reset, rectangles and finish, all on the one grid kept in g_ws.
// ws_bdx_reset sets the geometry and clears the masks, ws_bdx_rect marks cells, and ws_bdx_finish
// closes the grid and evaluates it; a grid still pending when a later frame resets is evaluated
// then. ws_bdx_evaluate measures the 4:3 centre first and looks at the margins only when the
// centre is full. Short results outlive the reset between frames, so that note_short can pair two
// of them and raise the veto.
constexpr int kMaxColumns = 1024;
constexpr int kCell = 8;
constexpr int kMaxWideWidth = kCell * kMaxColumns;
constexpr uint32_t kStableFrames = 6;

WsBdx &grid()
{
    return g_ws.bdx;
}

bool covered(const WsBdx &g, int c, int r)
{
    return (g.masks[c] >> r) & 1u;
}

// Steps 5 and 6: both margins covered on the full rows and the backdrop
// reaching the wide edges, else short.
bool falls_short(WsBdx &g, int gl, int gr, int centre_l, int centre_r)
{
    const int width = centre_r - centre_l;
    uint32_t left = 0, left_total = 0, right = 0, right_total = 0;
    for (int r = 0; r < g.rows; ++r) {
        int row = 0;
        for (int c = centre_l; c < centre_r; ++c)
            row += covered(g, c, r);
        // Only rows with at least 90% of the centre covered are judged in the margins: with 40
        // centre columns a row needs 36.
        if (100 * row < 90 * width)
            continue;
        for (int c = 0; c < g.columns; ++c) {
            if (c >= gl && c < gr)
                continue;
            (c < gl ? left : right) += covered(g, c, r);
            ++(c < gl ? left_total : right_total);
        }
    }
    // Without a margin cell to judge, the side counts as 100% covered.
    g.left_pct = left_total ? 100 * left / left_total : 100;
    g.right_pct = right_total ? 100 * right / right_total : 100;
    if (left != left_total || right != right_total)
        return true;
    // These edge tests matter only when the grid was capped at 8192 pixels and ends inside the
    // wide picture; otherwise it reaches both edges and both are false.
    const bool left_short = g.origin > -g.margin && g.min_x > -g.margin;
    const bool right_short = g.origin + kCell * g.columns < g.w + g.margin && g.max_x < g.w + g.margin;
    return left_short || right_short;
}

void note_short(WsBdx &g)
{
    ++g.short_frames;
    // Must run before last_short is overwritten. Short frames 100 and 106 raise the veto; 100 and
    // 107 do not, but 107 then becomes the frame to compare with.
    if (g.had_short && g.eval_frame - g.last_short <= kStableFrames) {
        g.stable = 1;
        g.stable_frame = g.eval_frame;
        ws_scene_note_backdrop_veto(g.eval_frame);
    }
    g.last_short = g.eval_frame;
    g.had_short = 1;
}

} // namespace

extern "C" {

void ws_bdx_clear(void)
{
    grid() = WsBdx{};
}

void ws_bdx_reset(int32_t frame)
{
    WsBdx &g = grid();
    if (g.armed && g.frame != frame) {
        // A frame number running backwards drops the grid and its short history without evaluating
        // it.
        if (frame < g.frame) {
            const WsBdx keep = g;
            g = WsBdx{};
            g.frame = keep.frame;
        } else if (g.pending) {
            // Has to come before the fields below are rewritten, as the evaluation reads the old
            // frame's number, size and masks.
            ws_bdx_evaluate();
        }
    }
    const WsScreenBox b = ws_screen_box();
    g.armed = g.pending = 1;
    g.frame = frame;
    g.w = b.w;
    g.h = b.h;
    g.margin = ws_nw_configured_offset();
    if (g.w + 2 * g.margin <= kMaxWideWidth) {
        g.origin = -g.margin;
        g.columns = std::max(0, (g.w + 2 * g.margin + kCell - 1) / kCell);
    } else {
        // Wider pictures keep 1024 columns, centred on the display, so both outer ends lie outside
        // the grid.
        g.origin = (g.w - kMaxWideWidth) / 2;
        g.columns = kMaxColumns;
    }
    // Rounding the height up keeps the rows within the 32 bits of a mask: 240 lines give 30 rows
    // of 8, 257 lines give 29 rows of 9.
    g.row_height = g.h > 0 ? (g.h + 31) >> 5 : 1;
    g.rows = g.h > 0 ? (g.h + g.row_height - 1) / g.row_height : 0;
    g.rects = 0;
    g.min_x = INT_MAX;
    g.max_x = INT_MIN;
    std::fill(g.masks, g.masks + kMaxColumns, 0u);
}

void ws_bdx_rect(int x0, int y0, int x1, int y1)
{
    WsBdx &g = grid();
    if (x1 <= x0 || y1 <= y0 || !g.armed || !g.pending)
        return;
    ++g.rects;
    g.min_x = std::min(g.min_x, x0);
    g.max_x = std::max(g.max_x, x1);
    // Cell (c, r) is covered when its centre lies inside the rectangle.
    const int c0 = std::max(0, (x0 - g.origin - 4 + kCell - 1) / kCell);
    for (int c = c0; c < g.columns; ++c) {
        const int cx = g.origin + kCell * c + 4;
        if (cx >= x1)
            break;
        if (cx < x0)
            continue;
        for (int r = 0; r < g.rows; ++r) {
            const int cy = r * g.row_height + g.row_height / 2;
            if (cy >= y0 && cy < y1)
                g.masks[c] |= 1u << r;
        }
    }
}

void ws_bdx_finish(void)
{
    WsBdx &g = grid();
    if (!g.pending)
        return;
    // Cleared first, so that the next reset does not evaluate this frame again and later
    // rectangles are ignored.
    g.pending = 0;
    ws_bdx_evaluate();
}

void ws_bdx_evaluate(void)
{
    WsBdx &g = grid();
    if (!g.armed || g.rects < 1 || g.margin <= 0 || g.w <= 0 || g.h <= 0)
        return;
    // First column whose centre is at or right of 0, and first whose centre is at or past the
    // width. With width 320 and margin 53 they are 7 and 47, so 40 columns form the centre.
    const int gl = (3 - g.origin) >> 3;
    const int gr = (g.w - g.origin + 3) >> 3;
    const int centre_l = std::max(0, gl), centre_r = std::min(gr, g.columns);
    uint64_t t = 0;
    for (int c = centre_l; c < centre_r; ++c)
        for (int r = 0; r < g.rows; ++r)
            t += covered(g, c, r);
    const uint64_t u = uint64_t(g.rows) * std::max(0, centre_r - centre_l);
    ++g.evaluations;
    g.eval_frame = static_cast<uint32_t>(g.frame);
    g.eval_rects = static_cast<uint32_t>(g.rects);
    g.eval_x[0] = g.min_x;
    g.eval_x[1] = g.max_x;
    g.reveal = g.margin;
    g.full = g.short_ = 0;
    g.canon_pct = g.left_pct = g.right_pct = 0;
    if (u == 0)
        return;
    g.canon_pct = static_cast<uint32_t>(100 * t / u);
    // At 320x240 the centre has 40 x 30 = 1200 cells, and 1080 covered ones make it full.
    g.full = 100 * t >= 90 * u;
    if (!g.full)
        return;
    g.short_ = falls_short(g, gl, gr, centre_l, centre_r);
    if (g.short_)
        note_short(g);
}
}
