// UI groups: edge anchors, the joining rules of the clusters, in-place and
// dense anchoring, and the axis-aligned quad test.
#include "gpu/widescreen/ws_ui_groups.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The centre decides the third, with its half pixel kept: 213 wide 1 has its centre at 213.5, past
// the limit of 213.33, so it goes right. Cutting that to 213 would leave it in the middle.
TEST(WsUiGroups, EdgeAnchorsByThirds)
{
    struct Case {
        int32_t x, width, want;
    } cases[] = {
        {0, 40, 0}, {140, 40, 160}, {290, 30, 320}, {90, 20, 0}, {106, 1, 0}, {107, 1, 160}, {212, 1, 160}, {213, 1, 320},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.width, 320), c.want) << c.x << "+" << c.width;
}

// Group and anchor start at -1, which no assignment in these tests produces, so an untouched item
// can be told apart.
WsUiGroupItem item(uint32_t key, int32_t x, int32_t width, int32_t y = 10, int32_t height = 8)
{
    return WsUiGroupItem{key, x, width, y, height, -1, -1};
}

// A group is numbered by the index of its earliest item. The key 3 item lies far from the rest and
// only separates the others in the list, which rules out rule 3. A gap of 20 columns joins and 25
// does not. In the chain the outer items are 30 apart, so they meet only through the middle one.
TEST(WsUiGroups, JoiningRules)
{
    struct Case {
        const char *name;
        std::vector<WsUiGroupItem> items;
        std::vector<int32_t> groups;
    } cases[] = {
        {"different keys, not adjacent in the list",
         {item(1, 10, 20), item(3, 200, 10, 200), item(2, 50, 20)},
         {0, 1, 2}},
        {"different keys, adjacent in the list (rule 3)", {item(1, 10, 20), item(2, 50, 20)}, {0, 0}},
        {"same key within the gap (rule 2)",
         {item(1, 10, 20), item(3, 200, 10, 200), item(1, 50, 20, 100)},
         {0, 1, 0}},
        {"same key beyond the gap", {item(1, 10, 20), item(1, 55, 20, 100)}, {0, 1}},
        {"overlapping X, rows 4 apart (rule 1)",
         {item(1, 10, 20), item(3, 200, 10, 200), item(2, 15, 5, 22)},
         {0, 1, 0}},
        {"overlapping X, rows 5 apart", {item(1, 10, 20), item(3, 200, 10, 200), item(2, 15, 5, 23)}, {0, 1, 2}},
        {"a chain joins under the earliest root", {item(1, 0, 10), item(2, 20, 10), item(3, 40, 10)}, {0, 0, 0}},
    };
    for (Case &c : cases) {
        ws_ui_group_assign(c.items.data(), static_cast<int>(c.items.size()), 320, 0, 0);
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(c.items[i].group, c.groups[i]) << c.name << " item " << i;
    }
}

// The cluster is anchored as one: its centre 40 lies in the first third, so both its items get 0,
// or 40 when kept in place. Dense gives the screen centre to each item.
TEST(WsUiGroups, ClusterAnchorsEdgeInPlaceAndDense)
{
    // A cluster over [10, 70) and an element over [280, 300).
    const std::vector<WsUiGroupItem> base = {item(1, 10, 20), item(1, 50, 20), item(2, 280, 20, 100)};
    struct Case {
        const char *name;
        int dense, in_place;
        std::vector<int32_t> anchors;
    } cases[] = {
        {"edges", 0, 0, {0, 0, 320}},
        {"in place", 0, 1, {40, 40, 290}},
        {"dense", 1, 0, {160, 160, 160}},
    };
    for (const Case &c : cases) {
        std::vector<WsUiGroupItem> items = base;
        ws_ui_group_assign(items.data(), 3, 320, c.dense, c.in_place);
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(items[i].anchor, c.anchors[i]) << c.name << " item " << i;
        if (c.dense) {
            EXPECT_EQ(items[1].group, 1) << "dense: every item its own group";
        }
    }
    // No items, a zero screen width and a null list each have to return without writing.
    std::vector<WsUiGroupItem> items = base;
    ws_ui_group_assign(items.data(), 0, 320, 0, 0);
    ws_ui_group_assign(items.data(), 3, 0, 0, 0);
    ws_ui_group_assign(nullptr, 3, 320, 0, 0);
    EXPECT_EQ(items[0].anchor, -1) << "nothing assigned";
}

// The corner order is free, but the four vertices must be the four different corners of a box with
// some width. With (10, 5) given twice, (10, 0) is missing.
TEST(WsUiGroups, AxisAlignedQuads)
{
    struct Case {
        const char *name;
        int xs[4], ys[4];
        int want;
    } cases[] = {
        {"strip order", {0, 10, 0, 10}, {0, 0, 5, 5}, 1},
        {"top-left, bottom-right, top-right, bottom-left", {0, 10, 10, 0}, {0, 5, 0, 5}, 1},
        {"two identical vertices", {0, 10, 10, 0}, {0, 5, 5, 5}, 0},
        {"zero width", {3, 3, 3, 3}, {0, 0, 5, 5}, 0},
        {"a slanted quad", {0, 10, 1, 10}, {0, 0, 5, 5}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.want) << c.name;
}

} // namespace
