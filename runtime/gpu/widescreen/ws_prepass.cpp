// The linked-list pre-pass (see ws_prepass.h): the walk records nodes and
// classifies the commands of every ordering-table depth, the selection keeps
// the front-most depth's axis-aligned elements with their backing panels and
// enclosed parts, and grouping gives each kept element its anchor and pivot.
#include "ws_prepass.h"
#include "widescreen.h"
#include "ws_internal.h"
#include "ws_tags.h"

#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_ports.h"
#include "gpu/ws_config.h"

#include <algorithm>
#include <cstring>

namespace {

// Finds the 2D elements of an ordering table and gives each one a horizontal anchor and a vertical
// pivot. The walk fills s_pp with node records and candidate boxes; selection then thins the item
// array in place, groups what is left and copies the outcome to g_ws.ui_items under packet keys.
// The counts live in g_ws, and an item count of zero turns the validation calls into no-ops. Each
// list has to start with gpu_ws_prepass_linked_list, which clears the counts, because the header
// and node reports that follow are compared with the records it left.
constexpr uint16_t kNoRank = 0xFFFF;
constexpr uint32_t kListEnd = 0xFFFFFF;
// The longest polygon, a Gouraud textured quad, has 12 words. Shorter commands are padded with
// zeros to this length, so the classifiers can index fixed words.
constexpr int kCommandWords = 12;

WsUiPrepass s_pp{};

uint32_t mapped_word(uint32_t address)
{
    return psx_read_word(psx_mod_gpu_dma_resolve_address(address));
}

// The n words after the header at `node` (mapped): straight from RAM when
// they lie there in one piece, else word by word through the bus.
void read_node_words(uint32_t node, uint32_t n, uint32_t *out)
{
    // The sum is 64 bits wide so that a node near the top of the address range cannot wrap past
    // the RAM bounds test.
    const uint64_t first = (node & kWsPhysicalMask) + 4;
    const uint8_t *ram = memory_get_ram_ptr();
    if (ram && !psx_mod_gpu_dma_memory_contains(node, 4) && first + 4ull * n <= memory_get_ram_bytes()) {
        std::memcpy(out, ram + first, 4ull * n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        out[i] = mapped_word(node + 4 + 4 * i);
}

// ---- The walk's view of the GPU ----
struct Screen {
    // s falls back to 320 and h to 240 when the display reports no size, so thresholds derived
    // from them are never zero; display_w keeps the raw width for comparison with the drawing
    // area.
    int32_t v, s, h;  // local viewport X, layout width, display height
    int32_t display_w, display_x;
};

struct Env {
    int32_t left, right, offset_x;
};

Screen screen_now()
{
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    Screen sc{0, d.width > 0 ? d.width : 320, d.height > 0 ? d.height : 240, d.width, d.x};
    int vx = 0, vw = 0;
    if (ws_local_viewport_layout(&vx, &vw, nullptr, nullptr)) {
        sc.v = vx;
        if (vw > 0)
            sc.s = vw;
    }
    return sc;
}

bool area_full_width(const Env &e, const Screen &sc)
{
    return e.right - e.left + 1 == sc.display_w;
}

// The X in VRAM where the buffer being drawn starts. Subtracting it from the drawing offset gives
// screen positions whichever buffer is in use: an area of 320 to 639 on a 320-pixel display has
// base 320, so a drawing offset of 320 becomes 0.
int32_t frame_buffer_base(const Env &e, const Screen &sc)
{
    if (area_full_width(e, sc) || gpu_is_frame_buffer_base(e.left))
        return e.left;
    const int b = gpu_frame_buffer_base_containing(e.left, sc.display_w);
    return b >= 0 ? b : sc.display_x;
}

void track_environment(uint32_t word, Env *e)
{
    switch (word >> 24) {
    case 0xE3:
        e->left = static_cast<int32_t>(word & 0x3FF);
        break;
    case 0xE4:
        e->right = static_cast<int32_t>(word & 0x3FF);
        break;
    case 0xE5:
        // The X offset is an 11-bit signed field; shifting up and back down by 21 extends its
        // sign, so 0x7FF becomes -1.
        e->offset_x = static_cast<int32_t>(word << 21) >> 21;
        break;
    default:
        break;
    }
}

// ---- Classification ----
struct Box {
    int32_t x0, y0, x1, y1;
    bool axis;
};

bool is_polygon(uint32_t op)
{
    return (op & 0xE0) == 0x20;
}

bool is_rectangle(uint32_t op)
{
    return op >= 0x60 && op <= 0x7F;
}

// The extent of n vertices from word 1 every `stride` words.
Box vertex_box(const uint32_t *w, int n, int stride, int x_bits)
{
    int xs[4], ys[4];
    for (int i = 0; i < n; ++i)
        gp0_parse_vertex_bits(w[1 + i * stride], x_bits, &xs[i], &ys[i]);
    // Only four-vertex shapes can be axis-aligned here, so a triangle's box is marked as not
    // aligned whatever its position.
    Box b{*std::min_element(xs, xs + n), *std::min_element(ys, ys + n), *std::max_element(xs, xs + n),
          *std::max_element(ys, ys + n), n == 4 && ws_axis_aligned_quad(xs, ys)};
    return b;
}

// Bits 3 and 4 of the opcode choose a fixed size; code 0 reads a size word, which follows the
// texture word when there is one. Textured sizes are masked and untextured ones clamped: a width
// of 1024 becomes 0 in the first case and 1023 in the second.
void rectangle_size(const uint32_t *w, uint32_t op, int32_t *width, int32_t *height)
{
    static constexpr int32_t kFixed[4] = {0, 1, 8, 16};
    const uint32_t code = (op >> 3) & 3;
    if (code != 0) {
        *width = *height = kFixed[code];
    } else if (op & 0x04) {
        *width = static_cast<int32_t>(w[3] & 0x3FF);
        *height = static_cast<int32_t>((w[3] >> 16) & 0x1FF);
    } else {
        *width = static_cast<int32_t>(std::min<uint32_t>(w[2] & 0xFFFF, 1023));
        *height = static_cast<int32_t>(std::min<uint32_t>(w[2] >> 16, 511));
    }
}

// The command's box; false (counted) for commands that are no candidates.
bool classify(const uint32_t *w, int x_bits, Box *b)
{
    const uint32_t op = w[0] >> 24;
    if (is_polygon(op)) {
        // A texture word and a Gouraud colour each add one word per vertex. Opcode 0x2C has stride
        // 2, with vertices in words 1, 3, 5 and 7; 0x3C has stride 3, with vertices in words 1, 4,
        // 7 and 10.
        const int stride = 1 + ((op >> 2) & 1) + ((op >> 4) & 1);
        *b = vertex_box(w, (op & 0x08) ? 4 : 3, stride, x_bits);
        // A skewed quad is counted but still becomes a candidate, since keep_enclosed_parts may
        // keep it later.
        if ((op & 0x08) && !b->axis)
            ++s_pp.reject[WS_UI_REJECT_NOT_AXIS];
        return true;
    }
    if (!is_rectangle(op)) {
        ++s_pp.reject[WS_UI_REJECT_OPCODE];
        return false;
    }
    int32_t width = 0, height = 0;
    rectangle_size(w, op, &width, &height);
    if (width == 0 || height == 0) {
        ++s_pp.reject[WS_UI_REJECT_DEGENERATE];
        return false;
    }
    int x = 0, y = 0;
    gp0_parse_vertex_bits(w[1], x_bits, &x, &y);
    *b = Box{x, y, x + width, y + height, true};
    return true;
}

// Tells backgrounds and large windows from small elements. On a 320x240 screen a box is too big
// when it reaches within 5 pixels of both side edges, when it is wider than 160 and taller than
// 60, or when it is at least 80 wide and 120 tall.
bool too_big(const Box &b, int32_t o, const Screen &sc)
{
    const int32_t w = b.x1 - b.x0, h = b.y1 - b.y0;
    const bool edges = b.x0 + o <= sc.v + sc.s / 64 && b.x1 + o >= sc.v + sc.s - sc.s / 64;
    return edges || (w > sc.s / 2 && h > sc.h / 4) || (w >= sc.s / 4 && h >= sc.h / 2);
}

// Elements of one family of draws share a key: colour or size word, texture
// page and 24-line band, polygon or rectangle.
uint32_t class_key(const uint32_t *w, const Box &b)
{
    const uint32_t op = w[0] >> 24;
    const bool polygon = is_polygon(op);
    uint32_t k = 0;
    if (!polygon || (op & 0x04)) {
        k = (w[2] >> 16) * 0x9E3779B1u;
        // A textured polygon carries its texture page in the upper half of the second vertex's
        // texture word, which is word 4, or word 5 when a Gouraud colour comes before that vertex.
        if ((op & 0xE4) == 0x24)
            k ^= (w[(op & 0x10) ? 5 : 4] >> 5) & 0xFF800u;
    }
    const int16_t c = static_cast<int16_t>(b.y0 + (b.y1 - b.y0) / 2);
    // The multiplication and shift divide by 3, and clearing the low three bits leaves steps of 24
    // lines: centre 47 gives 15 and then 8, centre 50 gives 16. A negative centre adds no band.
    if (c >= 0)
        k ^= ((static_cast<uint32_t>(c) * 0xAAABu) >> 17) & 0xF8u;
    k ^= polygon ? 1u : 2u;
    // Zero is replaced by 1, so a key is never 0.
    return k ? k : 1u;
}

// The vertex rule's X width is the GP0 decode's for the command it is in
// when the walk starts: taken once.
struct Walk {
    Env env;
    Screen sc;
    // Both start at kNoRank. The first empty node wraps depth from 0xFFFF to 0, and with at most
    // 8192 recorded nodes it cannot climb back to kNoRank.
    uint16_t depth, front; // current depth and the highest depth drawn at
    int x_bits;
};

void add_item(const uint32_t *w, int len, uint32_t address, const Box &b, int32_t o, const Walk &k)
{
    const uint32_t index = g_ws.ui_prepass_count++;
    WsUiPrepassItem &it = s_pp.items[index];
    it = WsUiPrepassItem{};
    const int32_t height = b.y1 - b.y0;
    // X is stored relative to the local viewport, with the drawing offset applied; Y stays as the
    // command gives it. group() reverses the X conversion for the anchors.
    it.group_item = WsUiGroupItem{class_key(w, b), b.x0 + o - k.sc.v, b.x1 - b.x0, b.y0, height, 0,
                                  static_cast<int32_t>(index)};
    it.source_key = psx_gpu_packet_key(address);
    it.ot_rank = k.depth;
    it.span_y = b.y0;
    it.span_height = height;
    it.offset_x = o;
    it.opcode = static_cast<uint8_t>(w[0] >> 24);
    it.full_width = area_full_width(k.env, k.sc);
    it.not_axis_aligned = !b.axis;
    const WsPacketGuard g = ws_packet_guard(w, len);
    it.word_count = g.count;
    it.words_hash = g.hash;
}

void consider(const uint32_t *w, int len, uint32_t address, const Walk &k)
{
    // The cap is tested before the command is classified, so once the table is full even commands
    // that are no candidates count under it.
    if (g_ws.ui_prepass_count >= kWsPrepassItems) {
        ++s_pp.reject[WS_UI_REJECT_CAP];
        return;
    }
    Box b{};
    if (!classify(w, k.x_bits, &b))
        return;
    const int32_t o = k.env.offset_x - frame_buffer_base(k.env, k.sc);
    if (too_big(b, o, k.sc)) {
        ++s_pp.reject[WS_UI_REJECT_TOO_BIG];
        return;
    }
    add_item(w, len, address, b, o, k);
}

void walk_command(const uint32_t *w, int len, uint32_t address, Walk *k)
{
    const uint32_t op = w[0] >> 24;
    // Lines and elements rejected later also raise front. If the front-most depth holds nothing
    // but oversized shapes, selection therefore finds no aligned element there and does not fall
    // back to a deeper one.
    if (k->depth != kNoRank && op >= 0x20 && op <= 0x7F)
        k->front = k->front == kNoRank ? k->depth : std::max(k->front, k->depth);
    if (k->depth != kNoRank)
        consider(w, len, address, *k);
    // The environment is followed even before the first depth begins, because drawing areas and
    // offsets set there still apply to later elements.
    track_environment(w[0], &k->env);
}

// The commands of a node's words, up to one that cannot be walked.
void walk_commands(uint32_t node, const uint32_t *words, uint32_t n, Walk *k)
{
    for (uint32_t i = 0; i < n;) {
        const uint32_t op = words[i] >> 24;
        const int len = gp0_command_word_count(op);
        // An image upload is followed by pixel data that must not be read as commands, and a
        // command running past the node's end has words missing. Either one ends this node only;
        // the list walk goes on.
        if (len <= 0 || (op >= 0xA0 && op <= 0xBF) || i + static_cast<uint32_t>(len) > n)
            return;
        uint32_t cmd[kCommandWords] = {};
        std::memcpy(cmd, words + i, 4u * std::min(len, kCommandWords));
        walk_command(cmd, len, psx_mod_gpu_dma_resolve_address(node + 4 + 4 * i), k);
        i += static_cast<uint32_t>(len);
    }
}

// Records every node from `start`; false when the list is too long.
bool walk_list(uint32_t start, Walk *k)
{
    // The word count is the header's top byte, at most 255, so it fits.
    uint32_t words[256];
    uint32_t node = start;
    for (uint32_t visited = 0; visited < kWsPrepassWalkLimit; ++visited) {
        const uint32_t header = mapped_word(node);
        // A list that loops also ends here, since each pass records its nodes again until the
        // table is full.
        if (g_ws.ui_prepass_node_count >= kWsPrepassNodes) {
            ++s_pp.reject[WS_UI_REJECT_CAP];
            return false;
        }
        const uint32_t n = header >> 24;
        read_node_words(node, n, words);
        s_pp.nodes[g_ws.ui_prepass_node_count++] =
            WsUiPrepassNode{psx_gpu_packet_key(node), header, n, ws_packet_guard(words, static_cast<int>(n)).hash};
        ++g_ws.ui_prepass_generation;
        // An empty node is taken as an ordering-table slot and opens the next depth. Later depths
        // are drawn over earlier ones, so the highest number is the front.
        if (n == 0)
            ++k->depth;
        else
            walk_commands(node, words, n, k);
        // Tested after the node's own commands are walked, so a last node that holds commands
        // still contributes them.
        if ((header & kListEnd) == kListEnd)
            return true;
        node = psx_mod_gpu_dma_resolve_address(header & kListEnd);
    }
    return false;
}

// ---- Selection ----
const WsUiGroupItem &box_of(uint32_t i)
{
    return s_pp.items[i].group_item;
}

bool inside(const WsUiGroupItem &m, const WsUiGroupItem &p)
{
    return m.x >= p.x && m.x + m.width <= p.x + p.width && m.y >= p.y && m.y + m.height <= p.y + p.height;
}

bool x_overlap(const WsUiGroupItem &a, const WsUiGroupItem &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width;
}

bool y_overlap(const WsUiGroupItem &a, const WsUiGroupItem &b)
{
    return a.y < b.y + b.height && b.y < a.y + a.height;
}

int32_t y_gap(const WsUiGroupItem &a, const WsUiGroupItem &b)
{
    return std::max({0, b.y - (a.y + a.height), a.y - (b.y + b.height)});
}

// Accepts untextured quads, flat or Gouraud (0x28 to 0x2B and 0x38 to 0x3B), and untextured
// rectangles of variable size (0x60 to 0x63).
bool panel_shaped(uint8_t op)
{
    return (op & 0xEC) == 0x28 || (op & 0xFC) == 0x60;
}

// Some kept element M makes P a backing panel.
bool backs_kept(uint32_t p, const Screen &sc)
{
    const WsUiGroupItem &pb = box_of(p);
    const bool shaped = panel_shaped(s_pp.items[p].opcode);
    const bool small = pb.width <= sc.s / 4 && pb.height <= sc.h / 4;
    for (uint32_t m = 0; m < g_ws.ui_prepass_count; ++m) {
        if (!s_pp.keep[m] || m == p)
            continue;
        const WsUiGroupItem &mb = box_of(m);
        if (shaped && inside(mb, pb))
            return true;
        if (small && x_overlap(mb, pb) && y_gap(mb, pb) < 5)
            return true;
    }
    return false;
}

void keep_backing_panels(uint16_t u, const Screen &sc)
{
    // A panel kept in one pass can qualify another, so passes repeat until one adds nothing. Flags
    // are only ever set here, which guarantees an end.
    for (bool grew = true; grew;) {
        grew = false;
        for (uint32_t p = 0; p < g_ws.ui_prepass_count; ++p) {
            const WsUiPrepassItem &it = s_pp.items[p];
            if (s_pp.keep[p] || it.not_axis_aligned || it.ot_rank != u || !backs_kept(p, sc))
                continue;
            s_pp.keep[p] = 1;
            ++s_pp.reject[WS_UI_REJECT_BACKING_PANELS];
            grew = true;
        }
    }
}

// The kept axis-aligned elements that overlap item i cover it together.
bool enclosed(uint32_t i)
{
    const WsUiGroupItem &b = box_of(i);
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (uint32_t m = 0; m < g_ws.ui_prepass_count; ++m) {
        const WsUiGroupItem &mb = box_of(m);
        if (!s_pp.keep[m] || s_pp.items[m].not_axis_aligned || !x_overlap(mb, b) || !y_overlap(mb, b))
            continue;
        x0 = std::min(x0, mb.x);
        y0 = std::min(y0, mb.y);
        x1 = std::max(x1, mb.x + mb.width);
        y1 = std::max(y1, mb.y + mb.height);
    }
    return x0 <= b.x && y0 <= b.y && x1 >= b.x + b.width && y1 >= b.y + b.height;
}

// One pass is enough: the parts added here are not axis-aligned, and enclosed() ignores such
// items, so the result does not depend on their order.
void keep_enclosed_parts(uint16_t d)
{
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = s_pp.items[i];
        if (s_pp.keep[i] || !it.not_axis_aligned || it.ot_rank != d || !enclosed(i))
            continue;
        s_pp.keep[i] = 1;
        ++s_pp.reject[WS_UI_REJECT_ENCLOSED_PARTS];
    }
}

// Writes every flag in use, clearing what the previous list left in the scratch array, and so has
// to run before the other keep steps.
void mark_front(uint16_t d)
{
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i)
        s_pp.keep[i] = !s_pp.items[i].not_axis_aligned && s_pp.items[i].ot_rank == d;
}

// The highest axis-aligned depth below d, kNoRank for none.
uint16_t depth_below(uint16_t d)
{
    uint16_t u = kNoRank;
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = s_pp.items[i];
        if (!it.not_axis_aligned && it.ot_rank < d && (u == kNoRank || it.ot_rank > u))
            u = it.ot_rank;
    }
    return u;
}

// Moves kept items down in walk order. The write position never passes the read position, so no
// unread item is overwritten; the keep flags no longer match the items afterwards.
void compact()
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = s_pp.items[i];
        if (s_pp.keep[i]) {
            s_pp.items[kept++] = it;
            continue;
        }
        if (s_pp.rankdrop_count < kWsRankDrops) {
            const WsUiGroupItem &b = it.group_item;
            s_pp.rankdrop[s_pp.rankdrop_count++] = WsUiRankDrop{b.x, b.y, b.width, b.height, it.ot_rank, it.opcode};
        }
        ++s_pp.reject[WS_UI_REJECT_RANK];
    }
    g_ws.ui_prepass_count = kept;
}

// Needs at least 32 kept items outside gte_game_mode. With a native local viewport and both halves
// drawn within the last 8 frames, the frame is dense only if a viewport state is configured and
// its gate does not hold.
bool dense_frame()
{
    if (g_ws.ui_prepass_count < 32 || g_ws.gte_game_mode)
        return false;
    uint8_t left = 0, right = 0;
    gpu_split_recent_ages(&left, &right);
    if (!g_ws.local_viewport_cfg || !g_ws.local_viewport_native || left > 8 || right > 8)
        return true;
    const uint32_t addr = g_ws.local_viewport_state_addr;
    const int n = g_ws.local_viewport_state_value_count;
    return addr && n > 0 && !ws_gate_holds(addr, g_ws.local_viewport_state_values, n);
}

void group(const Screen &sc)
{
    const uint32_t n = g_ws.ui_prepass_count;
    WsUiGroupItem *list = s_pp.group_list;
    for (uint32_t i = 0; i < n; ++i)
        list[i] = s_pp.items[i].group_item;
    ws_ui_group_assign(list, static_cast<int>(n), sc.s, g_ws.auto_ui_dense, g_ws.auto_ui_in_place);
    for (uint32_t i = 0; i < n; ++i) {
        WsUiPrepassItem &it = s_pp.items[i];
        // Turns the anchor back into the command's own coordinates. With viewport X 0 and offset
        // 160, a vertex at -100 was grouped at 60, and an anchor of 64 is stored as -96.
        it.group_item.anchor = list[i].anchor + sc.v - it.offset_x;
        it.group_item.group = list[i].group;
    }
}

// Each group turns about its top edge when it lies in the upper half, else
// about its bottom edge.
void set_pivots(const Screen &sc)
{
    const uint32_t n = g_ws.ui_prepass_count;
    const int32_t h2 = sc.h / 2;
    std::fill(s_pp.group_top, s_pp.group_top + n, INT32_MAX);
    std::fill(s_pp.group_bottom, s_pp.group_bottom + n, INT32_MIN);
    for (uint32_t i = 0; i < n; ++i) {
        const WsUiGroupItem &b = box_of(i);
        const uint32_t r = static_cast<uint32_t>(b.group);
        s_pp.group_top[r] = std::min(s_pp.group_top[r], b.y);
        s_pp.group_bottom[r] = std::max(s_pp.group_bottom[r], b.y + b.height);
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t r = static_cast<uint32_t>(box_of(i).group);
        const int32_t top = s_pp.group_top[r], bottom = s_pp.group_bottom[r];
        s_pp.items[i].pivot_y = (top + bottom) / 2 < h2 ? top : bottom;
    }
}

// A group that every split half shares straddles the centre line: kept
// whole in the middle of the screen.
bool shared_by_halves(int32_t root, int32_t half, const Screen &sc)
{
    int32_t x0 = INT32_MAX, x1 = INT32_MIN, y0 = INT32_MAX, y1 = INT32_MIN;
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = s_pp.items[i];
        const WsUiGroupItem &b = it.group_item;
        if (b.group != root)
            continue;
        if (!it.full_width)
            return false;
        x0 = std::min(x0, b.x);
        x1 = std::max(x1, b.x + b.width);
        y0 = std::min(y0, b.y);
        y1 = std::max(y1, b.y + b.height);
    }
    return x0 < half && x1 > half && x1 - x0 <= half && y1 - y0 <= sc.h / 4;
}

void centre_split_groups(const Screen &sc)
{
    if (!g_ws.local_viewport_cfg || g_ws.mode == 2 || !ws_vertical_split_active())
        return;
    const int32_t half = ws_disp_w() / 2;
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        WsUiPrepassItem &it = s_pp.items[i];
        if (!shared_by_halves(it.group_item.group, half, sc))
            continue;
        it.split_centred = 1;
        // The test above reads positions and group numbers but not anchors, so changing anchors
        // during the loop cannot give members of one group different answers.
        it.group_item.anchor = sc.v + half - it.offset_x;
    }
}

// The GP0 decode's copy of the results.
void publish()
{
    for (uint32_t i = 0; i < g_ws.ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = s_pp.items[i];
        WsUiItem &out = g_ws.ui_items[i];
        out = WsUiItem{};
        out.key = it.source_key;
        out.anchor = it.group_item.anchor;
        out.pivot = it.pivot_y;
        out.guard.count = it.word_count;
        out.guard.hash = it.words_hash;
        out.shared = it.split_centred;
    }
}

// The order matters: panels grow from the front elements, enclosed parts may rely on those panels
// for cover, and grouping expects the kept items packed at the start. The dense flag is set after
// packing, because it depends on the final count, and before grouping, which takes it as input.
void select_items(uint16_t front, const Screen &sc)
{
    g_ws.ui_prepass_rank = front;
    mark_front(front);
    const uint16_t u = depth_below(front);
    if (u != kNoRank)
        keep_backing_panels(u, sc);
    keep_enclosed_parts(front);
    compact();
    g_ws.auto_ui_dense = dense_frame();
    if (g_ws.ui_prepass_count == 0)
        return;
    group(sc);
    set_pivots(sc);
    centre_split_groups(sc);
    publish();
}

// Runs even when the pre-pass is then skipped, so results from an earlier list cannot be validated
// against the new one.
void start_prepass()
{
    ++g_ws.ui_prepass_generation;
    s_pp.last_node = 0;
    g_ws.ui_prepass_count = 0;
    g_ws.ui_prepass_node_count = 0;
    std::memset(s_pp.reject, 0, sizeof s_pp.reject);
    g_ws.ui_reject_stale = 0;
    s_pp.rankdrop_count = 0;
    g_ws.ui_prepass_rank = kNoRank;
    g_ws.auto_ui_dense = 0;
}

// ---- Validation ----
void invalidate(int reason, uint32_t key)
{
    ++g_ws.ui_stale_why[reason];
    g_ws.ui_stale_addr = key;
    ws_ui_prepass_invalidate();
    ++g_ws.ui_reject_stale;
}

void sort_nodes()
{
    const uint32_t n = g_ws.ui_prepass_node_count;
    // The sorted order is reused while the generation and count stand still; recording a node or
    // starting a list changes the generation.
    if (s_pp.order_gen == g_ws.ui_prepass_generation && s_pp.order_count == n)
        return;
    for (uint32_t i = 0; i < n; ++i)
        s_pp.order[i] = static_cast<uint16_t>(i);
    std::sort(s_pp.order, s_pp.order + n,
              [](const uint16_t &a, const uint16_t &b) { return ws_ui_prepass_order_cmp(&a, &b) < 0; });
    s_pp.order_gen = g_ws.ui_prepass_generation;
    s_pp.order_count = n;
}

// The first recorded node with the key, null for none. The walker reports
// each node's header and then the node, in the order the walk recorded
// them, and a list that passed the walk visits no node twice: the last
// node found and the one after it are tried first.
const WsUiPrepassNode *node_of(uint32_t key)
{
    // For a list reported in order, a header matches the entry after the last one found and the
    // node report that follows matches the same entry, so neither needs the sort.
    for (uint32_t i = s_pp.last_node; i <= s_pp.last_node + 1 && i < g_ws.ui_prepass_node_count; ++i) {
        if (s_pp.nodes[i].key == key) {
            s_pp.last_node = i;
            return &s_pp.nodes[i];
        }
    }
    sort_nodes();
    const uint16_t *first = s_pp.order, *end = s_pp.order + s_pp.order_count;
    const uint16_t *at =
        std::lower_bound(first, end, key, [](uint16_t i, uint32_t k) { return s_pp.nodes[i].key < k; });
    if (at == end || s_pp.nodes[*at].key != key)
        return nullptr;
    s_pp.last_node = *at;
    return &s_pp.nodes[*at];
}

} // namespace

extern "C" {

const WsUiPrepass *ws_ui_prepass_state(void)
{
    return &s_pp;
}

void ws_ui_prepass_reset(void)
{
    s_pp.order_gen = s_pp.order_count = 0;
    std::memset(s_pp.reject, 0, sizeof s_pp.reject);
    s_pp.rankdrop_count = 0;
}

// Returns 0 only for equal indices, which gives the sort a strict order even when nodes share a
// key.
int ws_ui_prepass_order_cmp(const void *a, const void *b)
{
    const uint16_t ia = *static_cast<const uint16_t *>(a), ib = *static_cast<const uint16_t *>(b);
    const uint32_t ka = s_pp.nodes[ia].key, kb = s_pp.nodes[ib].key;
    if (ka != kb)
        return ka < kb ? -1 : 1;
    return ia < ib ? -1 : ia > ib ? 1 : 0;
}

void gpu_ws_prepass_linked_list(uint32_t start)
{
    start_prepass();
    // Nothing is collected when the feature is off, when the horizontal ratio is one to one, or
    // when the frame is presented at 4:3.
    if (!g_ws.auto_ui_squash || g_ws.xnum == g_ws.xden || gpu_ws_present_native_43())
        return;
    int32_t area[6] = {};
    gpu_get_draw_area(area);
    Walk k{Env{area[0], area[2], area[4]}, screen_now(), kNoRank, kNoRank, gp0_vertex_x_bits()};
    if (!walk_list(start, &k)) {
        ws_ui_prepass_invalidate();
        return;
    }
    // An item is recorded only at a valid depth and by a drawing command, so a nonzero count means
    // front has been set.
    if (g_ws.ui_prepass_count > 0)
        select_items(k.front, k.sc);
}

void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header)
{
    if (g_ws.ui_prepass_count == 0)
        return;
    // The address goes through the same mapping as in the walk; otherwise a remapped node would
    // get a different key.
    const uint32_t key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiPrepassNode *n = node_of(key);
    if (!n)
        invalidate(2, key);
    else if (n->header != header)
        invalidate(3, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t word_count)
{
    if (g_ws.ui_prepass_count == 0)
        return;
    const uint32_t node = psx_mod_gpu_dma_resolve_address(address);
    const uint32_t key = psx_gpu_packet_key(node);
    const WsUiPrepassNode *n = node_of(key);
    if (!n) {
        invalidate(2, key);
        return;
    }
    // Checked before hashing, so the hash below covers as many words as the recorded one.
    if (n->word_count != word_count) {
        invalidate(4, key);
        return;
    }
    uint32_t words[256];
    const uint32_t count = std::min<uint32_t>(word_count, 255);
    read_node_words(node, count, words);
    if (ws_packet_guard(words, static_cast<int>(count)).hash != n->words_hash)
        invalidate(5, key);
}
}
