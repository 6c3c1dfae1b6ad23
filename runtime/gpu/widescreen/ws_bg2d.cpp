// 2D background streaming (see ws_bg2d.h). Guest data is read with
// side-effect-free peeks and the ring is written with host stores, only
// where it lies in RAM, so nonsense records cannot reach devices.
#include "ws_bg2d.h"
#include "ws_diag.h"
#include "ws_internal.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_ports.h"

#include <algorithm>

namespace {

// Widens the guest's column streaming through hooks that all take their margins from one view.
// extra_columns turns the open layer's view into whole 16-pixel columns, and the count, start and
// edge hooks apply them, so that drawing and streaming agree. The first count or start-column hook
// of a frame also samples the view and copies the widened columns from the guest's tile map into
// the rings. Beginning a view layer opens it for the hooks, and ending it stores its view for
// gpu_ws_bg2d_get_view. Settings, sites, layer views and generation counters share s_bg.
constexpr int kViewLayers = 8;
constexpr int32_t kMaxDisplayWidth = 384;
// Two scratchpad words holding guest pointers; they are read again for each column, so a change by
// the game takes effect at once.
constexpr uint32_t kBlockMapWord = 0x1F800104u;
constexpr uint32_t kTileBaseWord = 0x1F800108u;
// A power of two, because ring rows wrap by masking with kRingRows - 1.
constexpr int kRingRows = 32;

struct WsViewLayer {
    uint32_t first, last, frame;
    WsView view;
};

struct WsBg2d {
    uint32_t layer_base, ring_base, map_size_addr, layer_stride_addr;
    uint32_t ring_cols, layer_count, layer_stride, packet_cap;
    int32_t parent_links;
    uint32_t native_cols;
    WsViewLayer layers[kViewLayers];
    int32_t open_layer; // -1 none
    uint32_t independent_mask;
    uint32_t host_generation, void_generation;
    int64_t refill_frame, stage_init_frame; // -1 never
    uint32_t sites[WS_BG2D_SITE_KINDS - 1];  // physical, 0 none
    uint32_t init_func;                      // physical, 0 none
};

constexpr WsBg2d bg2d_defaults()
{
    WsBg2d b{};
    b.layer_base = 0x800971F8u;
    b.ring_base = 0x800A21B8u;
    b.map_size_addr = 0x800CD338u;
    b.layer_stride_addr = 0x8008EC10u;
    b.ring_cols = 64;
    b.layer_count = 3;
    b.layer_stride = 84;
    b.packet_cap = 1000;
    b.parent_links = 1;
    b.native_cols = 21;
    b.open_layer = -1;
    b.void_generation = 1;
    b.refill_frame = b.stage_init_frame = -1;
    return b;
}

WsBg2d s_bg = bg2d_defaults();

// ---- Guest memory ----
uint32_t peek32(uint32_t addr)
{
    // An unreadable address gives 0, which fill_column treats as a missing tile map.
    uint32_t w = 0;
    return psx_peek_word(addr & ~3u, &w) ? w : 0;
}

uint32_t peek16(uint32_t addr)
{
    return (peek32(addr) >> ((addr & 2u) * 8)) & 0xFFFFu;
}

uint32_t peek8(uint32_t addr)
{
    return (peek32(addr) >> ((addr & 3u) * 8)) & 0xFFu;
}

int32_t peek_s16(uint32_t addr)
{
    // Scrolls are signed: 0xFFF0 reads as -16.
    return static_cast<int16_t>(peek16(addr));
}

bool ram_half(uint32_t addr)
{
    // The sum is 64-bit so that it cannot wrap, and both bytes of the halfword must fit in RAM.
    const uint64_t phys = addr & kWsPhysicalMask;
    return memory_get_ram_ptr() && phys + 2 <= memory_get_ram_bytes();
}

// ---- Conditions and extra columns ----
int64_t frame_now()
{
    return static_cast<int64_t>(s_frame_count);
}

bool streaming_active()
{
    return g_ws.mode == 2 && !gpu_ws_present_native_43() && !gp0_host_arena_active() &&
           ws_disp_w() <= kMaxDisplayWidth;
}

struct Extra {
    int32_t left, right; // 16-pixel columns
};

Extra extra_columns()
{
    if (!streaming_active())
        return Extra{0, 0};
    WsView v{};
    // With no layer open the index is -1 and the plain camera view is used.
    ws_bg2d_layer_view(&v, s_bg.open_layer);
    // Partly revealed columns count whole: 53 pixels become 4 columns.
    return Extra{v.left > 0 ? (v.left + 15) >> 4 : 0, (v.right + 15) / 16};
}

// ---- Layer records ----
struct Layer {
    uint32_t rec;
    int32_t scroll_x, scroll_y;
    uint32_t first, last, parent;
};

Layer layer_at(uint32_t index)
{
    // With the default layout record 2 starts at 0x800971F8 + 2 * 84 = 0x800972A0. The scrolls are
    // signed halfwords; first, last and parent are single bytes.
    const uint32_t rec = s_bg.layer_base + index * s_bg.layer_stride;
    return Layer{rec, peek_s16(rec + 10), peek_s16(rec + 14), peek8(rec + 77), peek8(rec + 78), peek8(rec + 82)};
}

// The layer's scroll with its parent's added.
Layer linked_layer(uint32_t index)
{
    Layer l = layer_at(index);
    // Bit 7 of the parent byte means no parent. Only one level is added: the parent's own parent
    // is not followed.
    if (s_bg.parent_links && !(l.parent & 0x80) && l.parent < s_bg.layer_count) {
        const Layer p = layer_at(l.parent);
        l.scroll_x += p.scroll_x;
        l.scroll_y += p.scroll_y;
    }
    return l;
}

// A layer narrower than the wide picture is centred in it.
void centre_narrow_layer(WsView *v, int32_t w, int32_t u, int32_t t, int32_t display_w, int32_t a)
{
    // The part of the wide picture the layer cannot fill. A 256-pixel layer in 320 + 2 * 53 = 426
    // pixels leaves 170, so 85 on each side; an odd pixel goes to the right.
    const int32_t e = display_w + 2 * a - (t - u);
    v->pad_left = e / 2;
    v->pad_right = e - e / 2;
    v->shift = (w - u) + e / 2 - a;
    v->left = u < w ? w - u : 0;
    v->right = std::max(t - (w + display_w), 0);
}

void clamp_to_blocks(WsView *v, const Layer &l, int32_t display_w, int32_t a)
{
    // Blocks are 256 pixels wide: u is the layer's left end, t its right end and p the width of
    // the wide picture.
    const int32_t w = l.scroll_x, u = static_cast<int32_t>(l.first) * 256;
    const int32_t t = (static_cast<int32_t>(l.last) + 1) * 256, p = display_w + 2 * a;
    // No clamped view exists when the layer is narrower than the wide picture or the 4:3 picture
    // already passes an end. The camera view then stays, or the narrow layer is centred if a host
    // arena is active.
    if (t - u < p || w < u || w + display_w > t) {
        if (t - u < p && gp0_host_arena_active() && l.last >= l.first)
            centre_narrow_layer(v, w, u, t, display_w, a);
        return;
    }
    // The left margin may not pass the first block, and grows when the right side would pass the
    // last. For blocks 0 to 3, width 320, offset 53 and no camera shift, scroll 20 gives left 20
    // and right 86; scroll 690 gives left 92 and right 14, ending exactly at 1024.
    v->left = std::max(p + w - t, std::min(a + v->shift, w - u));
    v->shift = v->left - a;
    v->right = 2 * a - v->left;
}

// ---- Columns ----
uint32_t ring_entry(uint32_t layer, uint32_t col, uint32_t row)
{
    // A layer's ring takes ring_cols * 64 bytes, that is 32 rows of halfwords. With 64 columns,
    // layer 1, column 3, row 2 lies 4096 + (3 + 2 * 64) * 2 = 4358 bytes in.
    return s_bg.ring_base + layer * s_bg.ring_cols * 64 + (col + row * s_bg.ring_cols) * 2;
}

void put_half(uint32_t addr, uint32_t value)
{
    if (ram_half(addr))
        psx_host_write_half(addr, value);
}

// Both modes walk the same entries; comparing only counts differences and leaves the ring
// untouched.
enum FillMode { FILL_WRITE, FILL_COMPARE };

struct Tally {
    int compared, differing;
};

struct TileMap {
    uint32_t width, blocks, tiles;
};

// The block column of pixel X, wrapped past the layer's last block; -1 when
// the column is not the layer's.
int32_t block_column(const Layer &l, int32_t x, int32_t scroll_x)
{
    const uint32_t c = static_cast<uint32_t>(x) >> 8;
    if (c < l.first)
        return -1;
    if (c <= l.last)
        return static_cast<int32_t>(c);
    // Wrapping applies only while the 4:3 picture still starts inside the layer. With blocks 0 to
    // 3, pixel 1030 is in column 4 and wraps to block 0.
    if (scroll_x >= (static_cast<int32_t>(l.last) + 1) * 256)
        return -1;
    return static_cast<int32_t>(l.first + (c - l.last - 1));
}

void copy_column(uint32_t layer, const TileMap &m, int32_t bc, int32_t x, int32_t y, FillMode mode, Tally *t)
{
    const uint32_t map = m.blocks + layer * peek16(s_bg.layer_stride_addr);
    const uint32_t yy = static_cast<uint32_t>(std::max(y, 0));
    // One Y gives three positions: 300 is tile row 2 of block row 1, and ring row 18.
    uint32_t tile_row = (yy >> 4) & 15, block_row = yy >> 8, ring_row = (yy >> 4) & (kRingRows - 1);
    // The ring repeats every 16 * ring_cols pixels: with 64 columns, pixel 1040 falls in column 1.
    const uint32_t col = static_cast<uint32_t>(static_cast<uint64_t>(x) % (16ull * s_bg.ring_cols) / 16) &
                         (s_bg.ring_cols - 1);
    const uint32_t tile_col = col & 15;
    uint32_t id = peek8(map + block_row * m.width + static_cast<uint32_t>(bc));
    for (int i = 0, rows = y < 0 ? 17 : 18; i < rows; ++i) {
        // A block is 16 x 16 halfwords, 512 bytes: block 3, row 2, column 5 lies 3 * 512 + 2 * 32
        // + 5 * 2 = 1610 bytes in.
        const uint32_t entry = peek16(m.tiles + id * 512 + tile_row * 32 + tile_col * 2);
        const uint32_t at = ring_entry(layer, col, ring_row);
        if (mode == FILL_WRITE)
            put_half(at, entry);
        if (mode == FILL_COMPARE) {
            ++t->compared;
            t->differing += peek16(at) != entry;
        }
        ring_row = (ring_row + 1) & (kRingRows - 1);
        // Below the block's last tile row the walk goes on in the block underneath, whose id has
        // to be read from the map.
        if (++tile_row == 16) {
            tile_row = 0;
            id = peek8(map + ++block_row * m.width + static_cast<uint32_t>(bc));
        }
    }
}

// 1 when the column was walked, 2 when it is not the layer's, 0 without a
// tile map or left of pixel 0.
int fill_column(uint32_t layer, int32_t x, int32_t y, int32_t scroll_x, FillMode mode, Tally *t)
{
    // The steps below treat X as unsigned, so a negative one must not get through.
    if (x < 0)
        return 0;
    const int32_t bc = block_column(layer_at(layer), x, scroll_x);
    if (bc < 0)
        return 2;
    const TileMap m{peek8(s_bg.map_size_addr), peek32(kBlockMapWord), peek32(kTileBaseWord)};
    if (!m.width || !m.blocks || !m.tiles)
        return 0;
    copy_column(layer, m, bc, x, y, mode, t);
    return 1;
}

// Blanks the ring column for a position left of pixel 0, where the map has no tiles and old
// entries would otherwise show. With scroll 8, j = -1 wraps to column 63 of 64.
void clear_column(uint32_t layer, const Layer &l, int32_t j)
{
    const uint32_t col = static_cast<uint32_t>(l.scroll_x / 16 + j) & (s_bg.ring_cols - 1);
    uint32_t row = static_cast<uint32_t>(std::max(l.scroll_y - 16, 0) >> 4) & (kRingRows - 1);
    for (int i = 0, rows = l.scroll_y < 16 ? 17 : 18; i < rows; ++i) {
        put_half(ring_entry(layer, col, row), 0);
        row = (row + 1) & (kRingRows - 1);
    }
}

// A ring holds at most ring_cols distinct columns: a larger guest count
// would only rewrite the same entries again.
int32_t native_cols()
{
    return static_cast<int32_t>(std::min(s_bg.native_cols, s_bg.ring_cols));
}

void refill_layer(uint32_t layer)
{
    const Layer l = linked_layer(layer);
    WsView v{};
    ws_bg2d_layer_view(&v, static_cast<int>(layer));
    // With 53 pixels on each side and 21 native columns, j runs from -4 to 24, which is 29
    // columns.
    const int32_t last = (v.right + 15) / 16 + native_cols() - 1;
    for (int32_t j = -((v.left + 15) / 16); j <= last; ++j) {
        const int32_t x = l.scroll_x + 16 * j;
        Tally t{};
        // Only columns copied from the map are counted, not blanked ones or those outside the
        // layer.
        if (x < 0)
            clear_column(layer, l, j);
        else if (fill_column(layer, x, l.scroll_y, l.scroll_x, FILL_WRITE, &t) == 1)
            ++g_ws.zup6_refill_cols;
    }
}

void refill_once_per_frame()
{
    if (s_bg.refill_frame == frame_now())
        return;
    // The view is sampled before the refill, since the refill takes each layer's margins from it.
    s_bg.refill_frame = frame_now();
    ws_view_sample();
    psx_ws_zup6_bg_refill_all();
}

} // namespace

extern "C" {

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap)
{
    // Only stored here. The refill stamp stays as it is, so after a change in mid-frame the rings
    // may not be rewritten until the next frame.
    s_bg.layer_base = layer_base;
    s_bg.ring_base = ring_base;
    s_bg.map_size_addr = map_size_addr;
    s_bg.layer_stride_addr = layer_stride_addr;
    s_bg.ring_cols = ring_cols;
    s_bg.layer_count = layer_count;
    s_bg.layer_stride = layer_struct_stride;
    s_bg.packet_cap = packet_cap;
}

void gpu_ws_bg2d_set_parent_links(int on)
{
    s_bg.parent_links = on != 0;
}

void ws_bg2d_reset(void)
{
    s_bg = bg2d_defaults();
    // The defaults hold no sites, so the interpreter is told once they are in place.
    ws_interp_sites_changed();
}

// ---- Sites ----
void gpu_ws_bg2d_set_sites(const uint32_t sites[WS_BG2D_SITE_KINDS - 1], uint32_t init_func)
{
    // Stored as physical addresses so that ws_bg2d_site_kind matches each alias; a null table
    // removes all sites.
    for (int k = 0; k < WS_BG2D_SITE_KINDS - 1; ++k)
        s_bg.sites[k] = sites ? sites[k] & kWsPhysicalMask : 0;
    s_bg.init_func = init_func & kWsPhysicalMask;
    ws_interp_sites_changed();
}

int ws_bg2d_site_kind(uint32_t pc)
{
    const uint32_t p = pc & kWsPhysicalMask;
    // Unset sites hold 0, so a physical address of 0 must not be looked up. If two kinds share an
    // address, the first wins.
    for (int k = 0; p && k < WS_BG2D_SITE_KINDS - 1; ++k) {
        if (s_bg.sites[k] == p)
            return k + 1;
    }
    return WS_BG2D_NO_SITE;
}

int ws_bg2d_is_init_func(uint32_t pc)
{
    return s_bg.init_func && (pc & kWsPhysicalMask) == s_bg.init_func;
}

uint32_t ws_bg2d_site_value(int kind, uint32_t v)
{
    const int32_t x = static_cast<int32_t>(v);
    switch (kind) {
    case WS_BG2D_COUNT_SITE: return static_cast<uint32_t>(psx_ws_bg2d_cols(x));
    case WS_BG2D_STARTCOL_SITE:
        return static_cast<uint32_t>(psx_ws_bg2d_startcol(x, static_cast<int32_t>(s_bg.ring_cols - 1)));
    case WS_BG2D_STARTX_SITE: return static_cast<uint32_t>(psx_ws_bg2d_startx(x));
    case WS_BG2D_STREAM_LEFT_SITE: return static_cast<uint32_t>(psx_ws_bg2d_stream_left(x));
    case WS_BG2D_STREAM_RIGHT_SITE: return static_cast<uint32_t>(psx_ws_bg2d_stream_right(x));
    case WS_BG2D_BUFBASE_SITE: return psx_ws_zup6_bg_bufbase(v);
    // The cap site ends up here too: it compares two operands, so a single result cannot be
    // converted.
    default: return v;
    }
}

int ws_bg2d_site_pcs(uint32_t *out, int cap)
{
    int n = 0;
    for (uint32_t pc : s_bg.sites) {
        if (pc && n < cap)
            out[n] = pc;
        // Counting goes on past cap, so a result above cap tells the caller that the list was cut
        // short.
        n += pc != 0;
    }
    if (s_bg.init_func && n < cap)
        out[n] = s_bg.init_func;
    return n + (s_bg.init_func != 0);
}

// ---- Column hooks ----
int32_t psx_ws_bg2d_cols(int32_t n)
{
    if (!streaming_active())
        return n;
    // Stored before the refill, which uses it to find the last column to write.
    s_bg.native_cols = static_cast<uint32_t>(std::max(n, 0));
    refill_once_per_frame();
    const Extra e = extra_columns();
    // 21 columns with 4 extra on each side become 29; the 64-bit sum is capped at INT32_MAX.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{n} + e.left + e.right, INT32_MAX));
}

int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask)
{
    if (!streaming_active())
        return col & mask;
    refill_once_per_frame();
    // Going left past column 0 wraps round the ring: column 2 less 4 is 62 with mask 63.
    return (col - extra_columns().left) & mask;
}

int32_t psx_ws_bg2d_startx(int32_t x)
{
    // Moves by the same number of columns as the start column, so each tile keeps its place on
    // screen. Without streaming the extra is 0 and X is unchanged.
    return x - 16 * extra_columns().left;
}

int32_t psx_ws_bg2d_stream_left(int32_t x)
{
    return psx_ws_bg2d_startx(x);
}

int32_t psx_ws_bg2d_stream_right(int32_t x)
{
    return x + 16 * extra_columns().right;
}

int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap)
{
    const Extra e = extra_columns();
    if (e.left + e.right == 0)
        return count < cap;
    // With extra columns the configured packet cap replaces the guest's own, as more tiles need
    // more packets.
    return static_cast<int64_t>(count) < static_cast<int64_t>(s_bg.packet_cap);
}

int32_t psx_ws_zup6_bg_cols(int32_t n)
{
    return psx_ws_bg2d_cols(n);
}

int32_t psx_ws_zup6_bg_startcol(int32_t col)
{
    // The wrap is fixed at 64 columns here, whatever ring_cols is configured.
    return psx_ws_bg2d_startcol(col, 0x3F);
}

int32_t psx_ws_zup6_bg_startx(int32_t x)
{
    return psx_ws_bg2d_startx(x);
}

int32_t psx_ws_zup6_bg_stream_left(int32_t x)
{
    return psx_ws_bg2d_stream_left(x);
}

int32_t psx_ws_zup6_bg_stream_right(int32_t x)
{
    return psx_ws_bg2d_stream_right(x);
}

int32_t psx_ws_zup6_bg_undercap(int32_t count)
{
    // The 1000 counts only without extra columns; otherwise the configured packet cap decides.
    return psx_ws_bg2d_undercap(count, 1000);
}

uint32_t psx_ws_zup6_bg_bufbase(uint32_t base)
{
    return base;
}

void psx_ws_zup6_bg_stage_init(void)
{
    if (!g_ws.clear_reveal || g_ws.mode != 2 || s_bg.stage_init_frame == frame_now())
        return;
    s_bg.stage_init_frame = frame_now();
    // Counts the stage start even when an active host arena keeps the margins from being cleared.
    ++s_bg.void_generation;
    if (!gp0_host_arena_active())
        gpu_clear_frame_buffer_wide_margins();
}

void psx_ws_zup6_bg_refill_all(void)
{
    if (!g_ws.zup6_freshfix || !streaming_active() || ws_nw_configured_offset() <= 0 || !s_bg.ring_cols)
        return;
    // Reset after the checks, so a skipped refill leaves the previous count in place.
    g_ws.zup6_refill_cols = 0;
    for (uint32_t layer = 0; layer < s_bg.layer_count; ++layer)
        refill_layer(layer);
}

// Compares the rings with the tile map over the native columns only, without writing. Returns the
// entries compared and puts the differing ones in bad; columns left of pixel 0 or outside the
// layer add to neither.
int gpu_ws_zup6_validate(int *bad)
{
    Tally t{};
    for (uint32_t layer = 0; s_bg.ring_cols && layer < s_bg.layer_count; ++layer) {
        const Layer l = linked_layer(layer);
        for (int32_t j = 0; j < native_cols(); ++j)
            fill_column(layer, l.scroll_x + 16 * j, l.scroll_y, l.scroll_x, FILL_COMPARE, &t);
    }
    if (bad)
        *bad = t.differing;
    return t.compared;
}

// ---- View layers ----
void ws_bg2d_layer_view(WsView *out, int index)
{
    const int32_t a = ws_nw_configured_offset();
    WsView v{a, a, 0, 0, 0};
    const bool enabled = ws_view_enabled();
    if (enabled)
        ws_view_current(&v);
    if (enabled && index >= 0 && index < kViewLayers && (s_bg.independent_mask >> index & 1)) {
        const Layer l = layer_at(static_cast<uint32_t>(index));
        // Only a layer without parent is clamped, so its own scroll is its full position.
        if (l.parent & 0x80)
            clamp_to_blocks(&v, l, ws_disp_w(), a);
    }
    *out = v;
}

void gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet_addr, uint32_t independent_mask)
{
    if (gp0_host_arena_active()) {
        // With a host arena the hooks do not stream and so never sample the view; it is done here
        // instead, even if the index is then rejected.
        ws_view_sample();
        if (index == 0)
            ++s_bg.host_generation;
    }
    if (!ws_view_enabled() || index < 0 || index >= kViewLayers)
        return;
    // The mask replaces the previous one for all layers, not just this one.
    s_bg.independent_mask = independent_mask;
    s_bg.open_layer = index;
    const uint32_t at = packet_addr & kWsPhysicalMask;
    // Until the layer ends, its range is empty and its stored view is blank.
    s_bg.layers[index] = WsViewLayer{at, at, static_cast<uint32_t>(s_frame_count), WsView{}};
}

void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet_addr)
{
    if (!ws_view_enabled() || index < 0 || index >= kViewLayers)
        return;
    WsViewLayer &l = s_bg.layers[index];
    l.last = packet_addr & kWsPhysicalMask;
    // Computed at the end, from the scroll the layer record holds by then.
    ws_bg2d_layer_view(&l.view, index);
    s_bg.open_layer = -1;
}

int gpu_ws_bg2d_get_view(int index, WsView *out)
{
    if (!out || g_ws.mode != 2 || gpu_ws_present_native_43() || ws_disp_w() > kMaxDisplayWidth)
        return 0;
    // A layer index returns the view stored when that layer last ended, which can be from an
    // earlier frame; other indices get the current camera view.
    if (index >= 0 && index < kViewLayers)
        *out = s_bg.layers[index].view;
    else
        ws_bg2d_layer_view(out, index);
    return ws_disp_w();
}

// ---- Host arena ----
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size)
{
    base &= kWsPhysicalMask;
    gp0_set_host_arena(base, base % 32 == 0 && size >= 32 ? size : 0);
}

uint32_t ws_bg2d_host_packet(void)
{
    uint32_t source = 0xFFFFFFFFu;
    gp0_current_command(nullptr, &source);
    // The source is the address of the command word, and the packet header is the word before it.
    // All ones means the source is unknown.
    return source != 0xFFFFFFFFu && gp0_host_background_packet(source) ? source - 4 : 0;
}

uint32_t gpu_ws_bg2d_host_generation(void)
{
    return s_bg.host_generation;
}

uint32_t gpu_ws_zup6_void_generation(void)
{
    return s_bg.void_generation;
}
}
