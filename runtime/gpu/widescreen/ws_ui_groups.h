// UI groups: in squash mode the frame's axis-aligned 2D elements, gathered
// before they are drawn, are grouped into clusters of neighbours, and each
// cluster is anchored to the left edge, the centre or the right edge of
// the display (or to its own midpoint when kept in place), so that the HUD
// stays at the screen edges while the picture is squeezed.
#pragma once
#include <stdint.h>

extern "C" {

// One element to group: its class key (elements of one family of draws
// share it) and extent; anchor and group (the cluster root's index) out.
typedef struct WsUiGroupItem {
    uint32_t key;
    int32_t x, width, y, height;
    int32_t anchor, group;
} WsUiGroupItem;

// Horizontal distance within which neighbours join a cluster.
constexpr int32_t kWsUiJoinGap = 24;

// The edge anchor of [x, x + width) on a display of width w: 0 for a
// centre in the left third, w / 2 in the middle third, else w.
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t w);
// Anchors and groups n items for a display of width w: all to the centre
// when dense, to their cluster's midpoint when in place, else to the
// cluster's edge anchor. Nothing for null items, n 0 or w <= 0.
void ws_ui_group_assign(WsUiGroupItem *items, int n, int32_t w, int dense, int in_place);
// The four vertices are the four distinct corners of an axis-aligned
// rectangle (so of positive width and height).
int ws_axis_aligned_quad(const int *xs, const int *ys);
}
