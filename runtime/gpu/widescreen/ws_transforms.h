// The widescreen layer's per-primitive transforms for the GP0 decode. In
// squash mode 2D elements are moved and resized so that they keep their
// shape through the presenter's stretch, anchored to a screen edge, the
// centre or their group; in native-wide mode HUD elements are pushed out
// to the wide edges, backdrops and masks stretched or filled over the
// margins, and the coverage of full-screen backdrops is measured. All work
// on the current GP0 command and on raw vertices (before the draw offset).
#pragma once
#include "widescreen.h"

#include <stdint.h>

extern "C" {

// ---- The screen the transforms work against ----
// vx: the local viewport's X (0 without one); w: its width, else the
// display width, else 320; h: the display height, else 240.
typedef struct WsScreenBox {
    int32_t vx, w, h;
} WsScreenBox;
WsScreenBox ws_screen_box(void);

// ---- Squash (X scale xnum / xden, half away from zero) ----
int ws_squash(int d);
// A width squashed, at least 1.
int ws_squash_width(int w);
// Squash is configured and the frame is not presented 4:3.
int ws_squash_active(void);

// ---- HUD anchors and the auto-UI items ----
int ws_explicit_hud_anchor_ex(int *side, int *flag);
int ws_projection_hud_anchor_ex(int *anchor_x, int *flag);
int ws_projected_hud_shift(int anchor_x);
// The pre-pass item of the current packet (index), -1 none.
int ws_auto_ui_item(void);
double ws_auto_ui_size(void);
int ws_ui_x(int x, int anchor, double f);
int ws_shared_ui_delta(void);
int ws_auto_ui_transform_part(int *xs, int *ys, int n);
void ws_auto_ui_transform_quad(int *xs, int *ys);
int ws_auto_ui_transform_rect(int *x, int *y, int *w, int *h);
// ---- Screen tags and sprite anchors ----
int ws_screen_transform_quad(int *xs);
int ws_tagged_anchor(int *anchor_x);
int ws_sprt_fixed_transform(int *x, int *y, int size, int *h);
// The left edge, centre or right edge of the screen by the third that the
// element [x, x + w) is centred in.
int ws_third_anchor(int x, int w);

// ---- Native-wide ----
// The current packet lies in the configured left-HUD packet range.
int ws_nw_left_hud_packet(void);
int ws_nw_hud_shift(int x, int w);
void ws_nw_hud_shift_vertices(int *xs, int n);
int ws_nw_radial_mask_transform(int *xs, int *ys);
void ws_nw_backdrop_stretch_quad(int *xs, int *ys);
// 1 when it widened the rectangle.
int ws_expand_fullscreen_rect(int *x, int y, int *w, int h);
// The margin rectangles (x, y, w, h) a screen-mask quad's bars extend into,
// for raw vertices, margin m and screen w x h: their number (0..2).
int ws_screen_mask_fill_rects(const int *xs, const int *ys, int m, int w, int h, int rects[2][4]);
void ws_view_packet(WsView *view);

typedef struct WsFeedbackSpan {
    int32_t dst_x, src_x, width;
} WsFeedbackSpan;
int ws_feedback_rect_spans(int x, int w, int src_x, int left, int screen_w, int margin, WsFeedbackSpan spans[2]);

// ---- Sprites drawn more than once ----
// A squash-mode tiled strip (a screen tag with a step) at raw (x, y), w x h:
// 1 when the layer drew its tiles.
int ws_tiled_strip(int x, int y, int w, int h);
// After a textured rectangle was drawn at final (x, y), w x h: its repeat
// and feedback copies into the native-wide margins.
void ws_margin_copies(int x, int y, int w, int h);
// A UI element both halves of a split screen share: drawn twice, each copy
// moved into its half. 1 when the layer dispatched the command.
int ws_shared_ui_copies(uint32_t opcode);

// ---- Backdrop coverage of a native-wide frame ----
// Starts the grid for `frame` (evaluating a pending one first; a frame
// before the grid's clears the results).
void ws_bdx_reset(int32_t frame);
void ws_bdx_rect(int x0, int y0, int x1, int y1);
void ws_bdx_evaluate(void);
// Evaluates a pending grid at the first non-rectangle command.
void ws_bdx_finish(void);
// Drops the grid and its results (GPU reset, snapshot load).
void ws_bdx_clear(void);
}
