// The linked-list pre-pass over ordering tables written into guest RAM: the
// node records and their hash, depths, classification, the size test, the
// selection with backing panels and enclosed parts, grouping and pivots, the
// validators' stale reasons, bad lists, the UI-groups JSON, and a list sent
// through DMA channel 2 with its HUD moved to the screen edges.
#include "gp0_test_support.h"
#include "gpu_test_support.h"
#include "ws_test_support.h"

#include "core/base/psx_fnv.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_diag.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/widescreen/ws_prepass.h"
#include "gpu/ws_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using gp0_test::cmd;
using gp0_test::size;
using gp0_test::vtx;
using Node = std::vector<uint32_t>;

constexpr uint32_t kListBase = 0x80040000u;
// Both the list terminator and the mask for the 24-bit link in a header.
constexpr uint32_t kEnd = 0xFFFFFFu;

// Maps an address to its word in the 2 MiB of RAM; the mask also drops the two lowest bits.
uint32_t *ram_at(uint32_t address)
{
    return reinterpret_cast<uint32_t *>(memory_get_ram_ptr() + (address & 0x1FFFFC));
}

// Untextured 8 x 8 rectangle, flat quad, flat triangle, variable rectangle.
Node tile8(int x, int y)
{
    return {cmd(0x70, 0x808080), vtx(x, y)};
}
// The corners go in the order top left, top right, bottom left, bottom right, as the GPU expects
// for a quad; going around the outline would make it cross itself.
Node quad(int x0, int y0, int x1, int y1)
{
    return {cmd(0x28, 0x202020), vtx(x0, y0), vtx(x1, y0), vtx(x0, y1), vtx(x1, y1)};
}
Node triangle(int x0, int y0, int x1, int y1, int x2, int y2)
{
    return {cmd(0x20, 0x404040), vtx(x0, y0), vtx(x1, y1), vtx(x2, y2)};
}
Node rect(int x, int y, int w, int h)
{
    return {cmd(0x60, 0x606060), vtx(x, y), size(w, h)};
}
// Puts several commands into one node, so that they share one depth. The empty nodes in the lists
// stand for ordering-table slots, and each of them starts a new depth.
Node concat(std::initializer_list<Node> parts)
{
    Node out;
    for (const Node &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Sets up a 320 x 240 screen in squash mode with the automatic UI squash on, both of which the
// pre-pass needs before it walks anything. The positions and sizes in the tests are chosen for
// this screen.
class WsPrepassTest : public ws_test::WsLayerTest {
protected:
    WsPrepassTest() : WsLayerTest(100) {}
    void SetUp() override
    {
        WsLayerTest::SetUp();
        gpu_reset_state(0);
        gpu_write_gp1(0x08000001u); // 320 x 240
        gpu_write_gp1(0x03000000u);
        // The drawing area covers the whole screen, so no primitive here is clipped by it.
        gpu_write_gp0(gp0_test::area_tl(0, 0));
        gpu_write_gp0(gp0_test::area_br(319, 239));
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
    }

    // The nodes packed one after another from kListBase, each linked to the
    // next, the last to the terminator; their addresses.
    static std::vector<uint32_t> write_list(const std::vector<Node> &nodes)
    {
        // Two passes: a header needs the address of the node after it, so all addresses are worked
        // out first. A node takes its words plus one for the header.
        std::vector<uint32_t> at;
        uint32_t a = kListBase;
        for (const Node &n : nodes) {
            at.push_back(a);
            a += 4 * static_cast<uint32_t>(n.size() + 1);
        }
        for (size_t i = 0; i < nodes.size(); ++i) {
            // The word count goes into the top byte and the link into the lower 24 bits.
            const uint32_t next = i + 1 < nodes.size() ? at[i + 1] & kEnd : kEnd;
            *ram_at(at[i]) = static_cast<uint32_t>(nodes[i].size()) << 24 | next;
            // An empty node is a header alone, and there is nothing to copy for it.
            if (!nodes[i].empty())
                std::memcpy(ram_at(at[i] + 4), nodes[i].data(), 4 * nodes[i].size());
        }
        return at;
    }
    // Writes the list at the same base each time and walks it at once, so a second call in a test
    // replaces both the list and the results of the first. The list needs at least one node.
    static std::vector<uint32_t> prepass(const std::vector<Node> &nodes)
    {
        const std::vector<uint32_t> at = write_list(nodes);
        gpu_ws_prepass_linked_list(psx_mod_gpu_dma_resolve_address(at[0]));
        return at;
    }
    static const WsUiPrepass &pp() { return *ws_ui_prepass_state(); }
    static uint32_t reject(WsUiReject r) { return pp().reject[r]; }
    static std::string json(int size = 1 << 16)
    {
        std::vector<char> buf(static_cast<size_t>(size));
        const int n = psx_ws_ui_groups_json(buf.data(), size);
        return std::string(buf.data(), static_cast<size_t>(n));
    }
};

// Recomputes the node hash independently: FNV over the bytes of each word, lowest byte first, then
// one more step with the word count.
TEST_F(WsPrepassTest, NodesAreRecordedWithTheirHashUpToTheTerminator)
{
    const std::vector<uint32_t> at = prepass({{}, tile8(10, 30), {}});
    ASSERT_EQ(g_ws.ui_prepass_node_count, 3u);
    const WsUiPrepassNode &empty = pp().nodes[0];
    EXPECT_EQ(empty.key, psx_gpu_packet_key(at[0]));
    EXPECT_EQ(empty.word_count, 0u);
    // With no words only the step for the count is left, and XOR with 0 changes nothing.
    EXPECT_EQ(empty.words_hash, PSX_FNV64_START * PSX_FNV64_PRIME) << "no words: start value times the prime";
    const WsUiPrepassNode &tile = pp().nodes[1];
    EXPECT_EQ(tile.header, 2u << 24 | (at[2] & kEnd));
    uint64_t h = PSX_FNV64_START;
    for (uint32_t w : tile8(10, 30))
        for (int b = 0; b < 4; ++b)
            h = (h ^ ((w >> (8 * b)) & 0xFF)) * PSX_FNV64_PRIME;
    // The count is mixed in last, so nodes with the same bytes but another length differ.
    EXPECT_EQ(tile.words_hash, (h ^ 2u) * PSX_FNV64_PRIME);
    EXPECT_EQ(pp().nodes[2].header, kEnd) << "the terminator ends the walk after its node";
}

TEST_F(WsPrepassTest, PrimitivesBeforeTheFirstSlotAreNoCandidates)
{
    // The first node already has words, so its primitives come before any empty slot has set a
    // depth. They are recorded as a node but are neither kept nor counted as rejected.
    prepass({concat({tile8(10, 30), quad(0, 0, 20, 20)}), {}, {}});
    EXPECT_EQ(g_ws.ui_prepass_node_count, 3u);
    EXPECT_EQ(g_ws.ui_prepass_count, 0u);
    // 0xFFFF stands for no depth found.
    EXPECT_EQ(g_ws.ui_prepass_rank, 0xFFFFu);
    for (uint32_t r : pp().reject)
        EXPECT_EQ(r, 0u);
}

TEST_F(WsPrepassTest, NothingIsWalkedWithoutTheSwitchOrASquash)
{
    const std::vector<Node> list = {{}, tile8(10, 30)};
    // The list itself is valid and would give one candidate; only the switch here, and the 4:3
    // screen below, keep it from being walked.
    gpu_ws_set_auto_ui_squash(0);
    prepass(list);
    EXPECT_EQ(g_ws.ui_prepass_node_count, 0u);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_configure(4, 3, 0, 0, 1);
    prepass(list);
    EXPECT_EQ(g_ws.ui_prepass_node_count, 0u);
}

TEST_F(WsPrepassTest, SizeTestAndClassification)
{
    // The limits follow the 320 x 240 screen. 161 x 61 is just over half the width and a quarter
    // of the height; 80 x 120 is a quarter of the width and half the height. The 100 x 100 panel
    // meets neither pair and stays.
    const struct {
        const char *what;
        Node words;
        uint32_t count;
        WsUiReject counted; // WS_UI_REJECT_COUNT: none
    } cases[] = {
        {"full-width rectangle reaches both edge strips", rect(0, 20, 320, 10), 0, WS_UI_REJECT_TOO_BIG},
        {"100 x 100 panel", rect(40, 40, 100, 100), 1, WS_UI_REJECT_COUNT},
        {"wide and a quarter high", rect(40, 40, 161, 61), 0, WS_UI_REJECT_TOO_BIG},
        {"a quarter wide and half high", rect(40, 0, 80, 120), 0, WS_UI_REJECT_TOO_BIG},
        {"zero width", rect(40, 40, 0, 10), 0, WS_UI_REJECT_DEGENERATE},
        {"line", {cmd(0x40), vtx(0, 0), vtx(10, 10)}, 0, WS_UI_REJECT_OPCODE},
        {"fill", {cmd(0x02), vtx(0, 0), size(16, 16)}, 0, WS_UI_REJECT_OPCODE},
        {"skewed quad is kept and counted",
         {cmd(0x28), vtx(0, 0), vtx(10, 2), vtx(0, 10), vtx(10, 10)}, 1, WS_UI_REJECT_NOT_AXIS},
    };
    for (const auto &c : cases) {
        // The empty node in front sets depth 0; without it nothing would be classified.
        prepass({{}, c.words});
        EXPECT_EQ(g_ws.ui_prepass_node_count, 2u) << c.what;
        // The skewed quad is a candidate but no front-most axis-aligned item.
        const uint32_t candidates = c.counted == WS_UI_REJECT_NOT_AXIS ? 0 : c.count;
        EXPECT_EQ(g_ws.ui_prepass_count, candidates) << c.what;
        for (int r = 0; r < WS_UI_REJECT_COUNT; ++r) {
            // The skewed quad shows up in two counters: it is noted as not axis-aligned, and then
            // dropped by rank because no axis-aligned item set a front depth. All other counters
            // must stay 0, which also shows that they restart with each list.
            const uint32_t want = r == c.counted ? 1 : (r == WS_UI_REJECT_RANK && c.counted == WS_UI_REJECT_NOT_AXIS);
            EXPECT_EQ(reject(static_cast<WsUiReject>(r)), want) << c.what << " counter " << r;
        }
    }
}

TEST_F(WsPrepassTest, ClassKeysOfBandAndFamily)
{
    prepass({{}, concat({tile8(10, 24), tile8(40, 36), triangle(80, 30, 90, 30, 85, 38)})});
    ASSERT_EQ(g_ws.ui_prepass_count, 2u) << "the triangle is not axis-aligned and encloses nothing";
    // The key combines band and family: a tile has family 2, and in band 1 that gives 1 * 8 + 2 =
    // 10. Both tiles fall in that band.
    EXPECT_EQ(pp().items[0].group_item.key, 10u);
    EXPECT_EQ(pp().items[1].group_item.key, 10u);
    prepass({{}, concat({tile8(80, 30), triangle(81, 31, 86, 31, 83, 36)})});
    ASSERT_EQ(g_ws.ui_prepass_count, 2u) << "the triangle lies inside the kept tile";
    // Same band but another family than the tile, so the key differs and is 9.
    EXPECT_EQ(pp().items[1].group_item.key, 9u);
    // This counter records a part that was kept, not one that was dropped.
    EXPECT_EQ(reject(WS_UI_REJECT_ENCLOSED_PARTS), 1u);
}

TEST_F(WsPrepassTest, FrontDepthWithBackingPanelsAndDroppedItems)
{
    // Depth 0: a far panel; depth 1: the panel behind the text, a lone tile
    // and a small neighbour just below the text; depth 2: the text.
    prepass({{}, rect(200, 200, 60, 20), {},
             concat({quad(10, 10, 90, 40), tile8(150, 150), rect(20, 43, 30, 6)}), {},
             concat({tile8(20, 20), tile8(30, 20)})});
    // The greatest depth wins, because later slots are drawn over earlier ones.
    EXPECT_EQ(g_ws.ui_prepass_rank, 2u);
    // Two text tiles, the panel behind them and the small rectangle, whose top at 43 is three
    // lines below the panel's bottom edge at 40.
    ASSERT_EQ(g_ws.ui_prepass_count, 4u);
    EXPECT_EQ(pp().items[0].opcode, 0x28) << "kept items keep their order";
    EXPECT_EQ(pp().items[1].opcode, 0x60);
    EXPECT_EQ(pp().items[2].ot_rank, 2u);
    // Counts the two items kept from a depth behind the front; the two dropped ones are in the
    // rank counter.
    EXPECT_EQ(reject(WS_UI_REJECT_BACKING_PANELS), 2u);
    EXPECT_EQ(reject(WS_UI_REJECT_RANK), 2u);
    // The dropped items are listed too, in list order, with the position and depth they had.
    ASSERT_EQ(pp().rankdrop_count, 2u);
    EXPECT_EQ(pp().rankdrop[0].x, 200);
    EXPECT_EQ(pp().rankdrop[0].ot_rank, 0u);
    EXPECT_EQ(pp().rankdrop[1].x, 150);
}

TEST_F(WsPrepassTest, ASmallNeighbourBacksAKeptItemWithinFourLines)
{
    // The panel behind the text is kept; a small element below the panel
    // joins it up to a gap of four lines, not five.
    for (const int gap : {4, 5}) {
        // The small rectangle starts 40 + gap lines down while the panel ends at 40, so the gap is
        // exact. It does not touch the text itself; it is kept only through the panel.
        prepass({{}, concat({quad(10, 10, 90, 40), rect(20, 40 + gap, 30, 6)}), {},
                 concat({tile8(20, 20), tile8(30, 20)})});
        EXPECT_EQ(g_ws.ui_prepass_count, gap < 5 ? 4u : 3u) << "gap " << gap;
    }
}

TEST_F(WsPrepassTest, GroupsAnchorAtTheEdgesAndPivotOnTheirNearEdge)
{
    // Four tiles too far apart to join, so each is a group with its own anchor and pivot.
    prepass({{}, concat({tile8(4, 10), tile8(156, 220), tile8(300, 100), tile8(90, 120)})});
    ASSERT_EQ(g_ws.ui_prepass_count, 4u);
    const struct {
        int anchor, pivot;
    } want[] = {{0, 10}, {160, 228}, {320, 100}, {0, 128}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g_ws.ui_items[i].anchor, want[i].anchor) << i;
        EXPECT_EQ(g_ws.ui_items[i].pivot, want[i].pivot) << i;
        // Both arrays use the same index for the same item.
        EXPECT_EQ(g_ws.ui_items[i].key, pp().items[i].source_key);
    }
    // An item is keyed by the address of its own command word, not by its node: past the empty
    // node, the second header and the two words of the first tile.
    EXPECT_EQ(g_ws.ui_items[1].key, psx_gpu_packet_key(kListBase + 4 + 4 + 8));
}

TEST_F(WsPrepassTest, DrawOffsetMovesTheAnchorIntoVertexSpace)
{
    // The offset command travels in the list, so the pre-pass has to follow it to place the tile
    // at -96 + 100 = 4.
    prepass({{}, concat({{gp0_test::offset(100, 0)}, tile8(-96, 10)})});
    ASSERT_EQ(g_ws.ui_prepass_count, 1u);
    EXPECT_EQ(pp().items[0].offset_x, 100);
    EXPECT_EQ(pp().items[0].group_item.x, 4);
    // The anchor is compared with raw vertices, before the GPU adds the offset, so it has to be
    // given in the same terms.
    EXPECT_EQ(g_ws.ui_items[0].anchor, -100) << "left edge 0 less the offset";
}

TEST_F(WsPrepassTest, ValidatorsGiveTheirStaleReasons)
{
    const std::vector<Node> list = {{}, tile8(10, 30), tile8(20, 30)};
    // The number is both the index into the stale counters and the choice of what the switch below
    // changes.
    const struct {
        const char *what;
        int reason;
    } cases[] = {{"unknown node", 2}, {"header changed", 3}, {"word count changed", 4}, {"words changed", 5}};
    for (const auto &c : cases) {
        // A failed check throws the results away, so every case needs a fresh pre-pass.
        const std::vector<uint32_t> at = prepass(list);
        ASSERT_EQ(g_ws.ui_prepass_count, 2u);
        // These counters run on across lists, so they are compared with their earlier value, while
        // ui_reject_stale restarts and is simply 1.
        const uint64_t before = g_ws.ui_stale_why[c.reason];
        const uint32_t node = at[1], header = *ram_at(node);
        // Node and header go through unchanged first, which shows that the later failure comes
        // from the change alone.
        gpu_ws_validate_linked_list_header(node, header);
        gpu_ws_validate_linked_list_node(node, 2);
        ASSERT_EQ(g_ws.ui_prepass_count, 2u) << "an unchanged node passes";
        switch (c.reason) {
        case 2:
            // An address beyond the end of the short list, so no record has its key.
            gpu_ws_validate_linked_list_node(kListBase + 0x800, 2);
            break;
        case 3:
            // Only the reported header differs; the one in RAM is untouched. The flipped bit
            // belongs to the link.
            gpu_ws_validate_linked_list_header(node, header ^ 4);
            break;
        case 4:
            gpu_ws_validate_linked_list_node(node, 3);
            break;
        default:
            // The vertex word, after the header and the command. Header and count stay as they
            // were, so only the hash can notice that x went from 10 to 11.
            ram_at(node + 8)[0] = vtx(11, 30);
            gpu_ws_validate_linked_list_node(node, 2);
            break;
        }
        EXPECT_EQ(g_ws.ui_stale_why[c.reason], before + 1) << c.what;
        EXPECT_EQ(g_ws.ui_prepass_count, 0u) << c.what;
        EXPECT_EQ(g_ws.ui_prepass_rank, 0xFFFFu) << c.what;
        EXPECT_EQ(g_ws.ui_reject_stale, 1u) << c.what;
        const uint32_t expected_key = c.reason == 2 ? psx_gpu_packet_key(kListBase + 0x800) : psx_gpu_packet_key(node);
        EXPECT_EQ(g_ws.ui_stale_addr, expected_key) << c.what;
    }
}

TEST_F(WsPrepassTest, OrderComparesKeysThenIndices)
{
    prepass({{}, tile8(10, 30)});
    // Indices into the node records. The second node lies higher in memory, so its key is the
    // greater one; only an index compared with itself gives 0.
    uint16_t a = 0, b = 1;
    EXPECT_LT(ws_ui_prepass_order_cmp(&a, &b), 0);
    EXPECT_GT(ws_ui_prepass_order_cmp(&b, &a), 0);
    EXPECT_EQ(ws_ui_prepass_order_cmp(&a, &a), 0);
}

TEST_F(WsPrepassTest, BadListsLeaveNoResults)
{
    // A node that links to itself, a list longer than the node records, and
    // one that leaves RAM: every read is mapped back into memory.
    uint32_t *loop = ram_at(kListBase);
    // The node holds a proper tile, but the walk comes back to it until the records run out. No
    // partial results are kept.
    loop[0] = 2u << 24 | (kListBase & kEnd);
    loop[1] = tile8(0, 0)[0];
    loop[2] = tile8(0, 0)[1];
    gpu_ws_prepass_linked_list(psx_mod_gpu_dma_resolve_address(kListBase));
    EXPECT_EQ(g_ws.ui_prepass_count, 0u);
    EXPECT_EQ(g_ws.ui_prepass_node_count, 0u);
    EXPECT_EQ(reject(WS_UI_REJECT_CAP), 1u);

    // One node too many. The last holds a tile, to show that a list that does not fit is dropped
    // as a whole.
    std::vector<Node> longer(kWsPrepassNodes + 1);
    longer.back() = tile8(10, 10);
    prepass(longer);
    EXPECT_EQ(g_ws.ui_prepass_node_count, 0u);
    EXPECT_EQ(reject(WS_UI_REJECT_CAP), 1u);

    // The node starts 8 bytes before the end of RAM and claims 255 words, of which only the first
    // fits; its link points past 2 MiB.
    const uint32_t far_node = 0x801FFFF8u;
    *ram_at(far_node) = 255u << 24 | 0x7FFFF0u;
    gpu_ws_prepass_linked_list(psx_mod_gpu_dma_resolve_address(far_node));
    EXPECT_EQ(g_ws.ui_prepass_count, 0u);
}

// Loops walked as the DMA walker walks them, header and node reported at
// every visit, up to the pre-pass's bound of 262,145 nodes: one through
// 262,145 ordering-table slots back to its first, found by the pre-pass
// (no results, so the validators count nothing), and a list the guest
// closes into a loop after the pre-pass (the changed header drops the
// results once).
TEST_F(WsPrepassTest, LoopsUpToTheWalkBoundLeaveNoResults)
{
    const struct {
        const char *what;
        uint32_t nodes;
        bool closed_after;
        uint64_t header_changes;
    } cases[] = {
        {"262,145 slots in a loop", kWsPrepassWalkLimit, false, 0},
        {"closed after the pre-pass", 0, true, 1},
    };
    for (const auto &c : cases) {
        uint32_t head = kListBase, last = 0;
        if (c.closed_after) {
            // The pre-pass sees a sound list with one item before the loop is closed.
            const std::vector<uint32_t> at = prepass({{}, tile8(10, 30)});
            ASSERT_EQ(g_ws.ui_prepass_count, 1u) << c.what;
            // Only the link is replaced; the word count stays, so the change shows in the header
            // check.
            last = at.back();
            *ram_at(last) = (*ram_at(last) & 0xFF000000u) | (head & kEnd);
        } else {
            // Empty slots of 4 bytes each: 262,145 of them take just over 1 MiB, which fits into
            // RAM from the list base on.
            for (uint32_t i = 0; i < c.nodes; ++i)
                *ram_at(kListBase + 4 * i) = (i + 1 < c.nodes ? kListBase + 4 * (i + 1) : head) & kEnd;
            gpu_ws_prepass_linked_list(psx_mod_gpu_dma_resolve_address(head));
            EXPECT_EQ(g_ws.ui_prepass_node_count, 0u) << c.what;
            EXPECT_EQ(reject(WS_UI_REJECT_CAP), 1u) << c.what << ": the node records ran out first";
        }
        // Read after the pre-pass, so the difference covers the walk alone.
        const uint64_t before = g_ws.ui_stale_why[3];
        uint32_t node = head;
        for (uint32_t visit = 0; visit < kWsPrepassWalkLimit; ++visit) {
            // Read from RAM at every visit, as the list may have changed since the pre-pass.
            const uint32_t header = *ram_at(node);
            gpu_ws_validate_linked_list_header(node, header);
            gpu_ws_validate_linked_list_node(node, header >> 24);
            node = psx_mod_gpu_dma_resolve_address(header & kEnd);
        }
        EXPECT_EQ(g_ws.ui_prepass_count, 0u) << c.what;
        // The changed node is visited again and again, but once the results are gone there is
        // nothing left to invalidate, so it counts once.
        EXPECT_EQ(g_ws.ui_stale_why[3] - before, c.header_changes) << c.what;
        EXPECT_EQ(g_ws.ui_reject_stale, c.header_changes) << c.what;
        if (c.closed_after)
            EXPECT_EQ(g_ws.ui_stale_addr, psx_gpu_packet_key(last)) << c.what;
    }
}

TEST_F(WsPrepassTest, UiGroupsJson)
{
    // The state before any list. A missing depth is printed as -1 rather than 0xFFFF.
    EXPECT_EQ(json(), "\"active\":1,\"squash\":1,\"dense\":0,\"rank\":-1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,"
                      "\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":0,"
                      "\"stale\":0},\"stale_why\":[0,0,0,0,0],\"stale_addr\":\"0x00000000\",\"backing_panels\":0,"
                      "\"enclosed_parts\":0,\"n\":0,\"rank_dropped\":[],\"items\":[]");
    // One primitive for each outcome: the full-screen rectangle is too big, the tile at 100 lies
    // behind the front depth, and the tile at 300 is kept.
    prepass({{}, concat({rect(0, 0, 320, 240), tile8(100, 100)}), {}, tile8(300, 30)});
    const std::string full = json();
    const std::string src = [] {
        char s[16];
        // The kept tile's header is word 8 of the list: one word for the first slot, six for the
        // node with two commands and one for the second slot. Its command follows one word later.
        std::snprintf(s, sizeof s, "%08x", psx_gpu_packet_key(kListBase + 4 * 8 + 4));
        return std::string(s);
    }();
    EXPECT_NE(full.find("\"too_big\":1"), std::string::npos) << full;
    EXPECT_NE(full.find("\"rank\":1,\"disp_x\""), std::string::npos) << full;
    // The key 0x0a is band 1 and family 2, and x = 300 anchors at the right edge, 320.
    EXPECT_NE(full.find("\"n\":1,\"rank_dropped\":[{\"op\":\"70\",\"rank\":0,\"x\":100,\"w\":8,\"y\":100,\"h\":8}],"
                        "\"items\":[{\"i\":0,\"op\":\"70\",\"key\":\"0000000a\",\"root\":0,\"x\":300,\"w\":8,"
                        "\"y\":30,\"h\":8,\"band\":1,\"family\":2,\"anchor\":320,\"src\":\"" +
                        src + "\"}]"),
              std::string::npos)
        << full;
    // Every buffer size: nothing is written past the buffer, the text ends
    // in its NUL, and from room for the head and one item on the lists
    // close; an item is written only with 220 bytes left for it.
    for (int size = 1; size <= static_cast<int>(full.size()) + 230; ++size) {
        // Eight guard bytes behind the stated size must stay as they are.
        std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
        const int n = psx_ws_ui_groups_json(buf.data(), size);
        ASSERT_LT(n, size);
        EXPECT_EQ(buf[static_cast<size_t>(n)], '\0');
        for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i)
            ASSERT_EQ(buf[i], '#') << size;
        const std::string text(buf.data(), static_cast<size_t>(n));
        if (size >= 640)
            EXPECT_EQ(text.back(), ']') << size;
        // The full text needs 220 bytes more than its own length, because that much room is asked
        // for before an item is written, however short it turns out to be.
        if (size >= static_cast<int>(full.size()) + 220)
            EXPECT_EQ(text, full);
    }
    EXPECT_EQ(psx_ws_ui_groups_json(nullptr, 10), 0);
}

} // namespace
