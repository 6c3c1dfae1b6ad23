// UI groups (see ws_ui_groups.h): a union-find over the elements joined by
// overlap, family or adjacency, then one anchor per cluster.
#include "ws_ui_groups.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// Merges neighbouring screen elements into clusters and gives each cluster one anchor X. Pairs are
// tested for a join and merged in a parent array, then each cluster's horizontal extent is
// gathered at its root and decides the anchor its members receive. A dense frame or a failed
// allocation skips the pairing.
constexpr int32_t kUiRowGap = 4;

int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1)
{
    // Zero when the spans overlap or touch; [0, 10) and [14, 20) give 4.
    return std::max({0, b0 - a1, a0 - b1});
}

size_t find(size_t *parent, size_t i)
{
    size_t root = i;
    while (parent[root] != root)
        root = parent[root];
    while (parent[i] != root) {
        const size_t next = parent[i];
        parent[i] = root;
        i = next;
    }
    return root;
}

// a comes before b in the list.
bool joined(const WsUiGroupItem &a, const WsUiGroupItem &b, bool adjacent)
{
    const int32_t gx = gap(a.x, a.x + a.width, b.x, b.x + b.width);
    const int32_t gy = gap(a.y, a.y + a.height, b.y, b.y + b.height);
    const bool x_overlap = a.x < b.x + b.width && b.x < a.x + a.width;
    // Equal keys join at any vertical distance; the other two conditions limit it to kUiRowGap.
    return (x_overlap && gy <= kUiRowGap) || (a.key == b.key && gx <= kWsUiJoinGap) ||
           (adjacent && gx <= kWsUiJoinGap && gy <= kUiRowGap);
}

int32_t anchor_of(int32_t left, int32_t right, int32_t w, bool in_place)
{
    return in_place ? left + (right - left) / 2 : ws_ui_anchor_for_bounds(left, right - left, w);
}

} // namespace

extern "C" {

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t width, int32_t w)
{
    // Six times the centre, so thirds compare without fractions. For w 320, x 90 and width 30 give
    // 630, below 640, so 0; x 200 and width 20 give 1260, within 1280, so 160.
    const int64_t s = 6 * static_cast<int64_t>(x) + 3 * static_cast<int64_t>(width);
    if (s < 2 * static_cast<int64_t>(w))
        return 0;
    return s <= 4 * static_cast<int64_t>(w) ? w / 2 : w;
}

void ws_ui_group_assign(WsUiGroupItem *items, int n, int32_t w, int dense, int in_place)
{
    if (!items || n <= 0 || w <= 0)
        return;
    const size_t count = static_cast<size_t>(n);
    std::unique_ptr<size_t[]> parent(dense ? nullptr : new (std::nothrow) size_t[count]);
    // Without a parent array each element is its own group, and dense takes precedence over
    // in_place.
    if (dense || !parent) {
        for (size_t i = 0; i < count; ++i) {
            WsUiGroupItem &it = items[i];
            it.anchor = dense ? w >> 1 : anchor_of(it.x, it.x + it.width, w, in_place);
            it.group = static_cast<int32_t>(i);
        }
        return;
    }
    for (size_t i = 0; i < count; ++i)
        parent[i] = i;
    for (size_t b = 1; b < count; ++b) {
        for (size_t a = 0; a < b; ++a) {
            if (!joined(items[a], items[b], a + 1 == b))
                continue;
            const size_t ra = find(parent.get(), a), rb = find(parent.get(), b);
            // The lower index becomes the root, so group is the index of the cluster's earliest
            // element whatever the merge order.
            if (ra != rb)
                parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    std::vector<int32_t> left(count, INT32_MAX), right(count, INT32_MIN);
    for (size_t i = 0; i < count; ++i) {
        const size_t r = find(parent.get(), i);
        left[r] = std::min(left[r], items[i].x);
        right[r] = std::max(right[r], items[i].x + items[i].width);
    }
    for (size_t i = 0; i < count; ++i) {
        const size_t r = find(parent.get(), i);
        items[i].anchor = anchor_of(left[r], right[r], w, in_place != 0);
        items[i].group = static_cast<int32_t>(r);
    }
}

int ws_axis_aligned_quad(const int *xs, const int *ys)
{
    const auto [min_x, max_x] = std::minmax({xs[0], xs[1], xs[2], xs[3]});
    const auto [min_y, max_y] = std::minmax({ys[0], ys[1], ys[2], ys[3]});
    unsigned corners = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != min_x && xs[i] != max_x) || (ys[i] != min_y && ys[i] != max_y))
            return 0;
        // One bit per corner: a repeated corner or a zero width or height leaves a bit clear and
        // the quad is refused. Vertex order does not matter.
        corners |= 1u << ((xs[i] == max_x) * 2 + (ys[i] == max_y));
    }
    return corners == 0xFu;
}
}
