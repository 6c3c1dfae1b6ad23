// 2D background streaming over a guest-RAM fixture: layer records, a block
// map and tile graphics named by the scratchpad, and the column ring; the
// hooks' widened values, the frame refill and its columns, the layer views,
// the validator, the host arena, and nonsense records.
#include "ws_test_support.h"

#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_bg2d.h"
#include "gpu/widescreen/ws_diag.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kLayers = 0x80100000u;
constexpr uint32_t kRing = 0x80110000u;
constexpr uint32_t kMapWidth = 0x80120000u;
constexpr uint32_t kMapStride = 0x80120004u;
constexpr uint32_t kBlockMap = 0x80130000u;
constexpr uint32_t kTiles = 0x80140000u;
// The ring is 64 columns by 32 rows of 16-bit entries, stored row by row.
constexpr uint32_t kRingCols = 64;

// Drops the segment bits and keeps the offset into the 2 MiB of RAM, so the 0x80... constants can
// be used directly.
uint8_t *ram(uint32_t a)
{
    return memory_get_ram_ptr() + (a & 0x1FFFFF);
}
void put16(uint32_t a, uint16_t v)
{
    std::memcpy(ram(a), &v, 2);
}
uint16_t get16(uint32_t a)
{
    uint16_t v;
    std::memcpy(&v, ram(a), 2);
    return v;
}
// Column 3 of row 5 is entry 3 + 5 * 64 = 323, at byte 646 of the ring.
uint32_t ring_at(uint32_t col, uint32_t row)
{
    return kRing + (col + row * kRingCols) * 2;
}
// The tile entry of block b, tile row r, tile column c in the fixture.
uint16_t tile(uint32_t b, uint32_t r, uint32_t c)
{
    // The value names its own origin: block 2, row 0, column 10 is 0x20A. Only tile 0, 0 of block
    // 0 is zero, and the map never names block 0, so a zero in the ring means a cleared cell.
    return static_cast<uint16_t>(b << 8 | r << 4 | c);
}

// Builds one independent layer at x = 40 over a map four blocks wide, with blocks of 256 pixels
// and tiles of 16.
class WsBg2dTest : public ws_test::WsLayerTest {
protected:
    WsBg2dTest() : WsLayerTest(100) {}
    void SetUp() override
    {
        WsLayerTest::SetUp();
        gpu_reset_state(0);
        gpu_write_gp1(0x08000001u); // 320 pixels
        gpu_ws_set_full_2d(1); // every frame a game frame
        gpu_ws_configure(16, 9, 0, 0, 2); // 53 columns each side
        // One layer record of 84 bytes and a cap of 1000; layer() and the undercap checks depend
        // on these numbers.
        gpu_ws_bg2d_configure(kLayers, kRing, kMapWidth, kMapStride, kRingCols, 1, 84, 1000);
        *ram(kMapWidth) = 4;
        put16(kMapStride, 16);
        // The map and the tile graphics are found through pointers in the scratchpad, at 0x104 and
        // 0x108.
        uint8_t *pad = memory_get_scratchpad_ptr();
        std::memcpy(pad + 0x104, &kBlockMap, 4);
        std::memcpy(pad + 0x108, &kTiles, 4);
        for (uint32_t i = 0; i < 8; ++i) // block rows 0 and 1: ids 1-4, 5-8
            *ram(kBlockMap + i) = static_cast<uint8_t>(i + 1);
        // Nine blocks, because the ids run from 1 to 8 and block 0 comes first in memory. Each
        // takes 16 rows of 32 bytes, 512 in all.
        for (uint32_t b = 0; b < 9; ++b)
            for (uint32_t r = 0; r < 16; ++r)
                for (uint32_t c = 0; c < 16; ++c)
                    put16(kTiles + b * 512 + r * 32 + c * 2, tile(b, r, c));
        layer(0, 40, 0, 0, 3, 0x80);
    }
    void TearDown() override
    {
        // The arena is also seen by the GP0 unit, so it is switched off before the next test runs.
        gpu_ws_bg2d_set_host_arena(0, 0);
        WsLayerTest::TearDown();
    }
    // Writes only the fields used here, at their offsets in the record. A parent of 0x80 marks an
    // independent layer; 0 makes layer 0 its parent.
    static void layer(uint32_t i, int16_t x, int16_t y, uint8_t first, uint8_t last, uint8_t parent)
    {
        const uint32_t rec = kLayers + 84 * i;
        put16(rec + 10, static_cast<uint16_t>(x));
        put16(rec + 14, static_cast<uint16_t>(y));
        *ram(rec + 77) = first;
        *ram(rec + 78) = last;
        *ram(rec + 82) = parent;
    }
    // Callers pass 0xEEEE, which no fixture tile has because the blocks stop at 8, so untouched
    // cells can be told from filled and cleared ones.
    static void fill_ring(uint16_t v)
    {
        for (uint32_t i = 0; i < kRingCols * 32; ++i)
            put16(kRing + 2 * i, v);
    }
};

TEST_F(WsBg2dTest, HooksWidenByTheRevealedColumns)
{
    // A margin of 53 pixels needs four whole columns of 16 on each side, so 21 becomes 29 and X
    // positions move by 64.
    EXPECT_EQ(psx_ws_bg2d_cols(21), 29);
    EXPECT_EQ(psx_ws_zup6_bg_cols(21), 29);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6);
    // 2 - 4 is -2, which wraps to column 62 of the 64.
    EXPECT_EQ(psx_ws_zup6_bg_startcol(2), 62);
    EXPECT_EQ(psx_ws_bg2d_startx(100), 36);
    EXPECT_EQ(psx_ws_zup6_bg_startx(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_left(100), 36);
    EXPECT_EQ(psx_ws_zup6_bg_stream_left(100), 36);
    EXPECT_EQ(psx_ws_bg2d_stream_right(100), 164);
    EXPECT_EQ(psx_ws_zup6_bg_stream_right(100), 164);
    // 900 is above the caller's own cap of 800 but below the configured 1000. The limit itself is
    // already too many, as the check with 1000 shows.
    EXPECT_EQ(psx_ws_bg2d_undercap(900, 800), 1) << "the configured cap while columns are added";
    EXPECT_EQ(psx_ws_zup6_bg_undercap(999), 1);
    EXPECT_EQ(psx_ws_zup6_bg_undercap(1000), 0);
    EXPECT_EQ(psx_ws_zup6_bg_bufbase(0x80123456u), 0x80123456u);
}

TEST_F(WsBg2dTest, HooksReturnTheirInputOutsideANarrowNativeWideFrame)
{
    const struct {
        const char *what;
        void (*set)();
    } cases[] = {
        {"squash mode", [] { gpu_ws_configure(16, 9, 0, 0, 1); }},
        {"4:3", [] { gpu_ws_configure(4, 3, 0, 0, 2); }},
        {"host arena", [] { gpu_ws_bg2d_set_host_arena(0x00180000u, 256); }},
        {"512 pixels", [] { gpu_write_gp1(0x08000002u); }},
    };
    for (const auto &c : cases) {
        c.set();
        EXPECT_EQ(psx_ws_bg2d_cols(21), 21) << c.what;
        // The ring mask still applies without widening: 70 & 63 is 6.
        EXPECT_EQ(psx_ws_bg2d_startcol(70, 63), 6) << c.what;
        EXPECT_EQ(psx_ws_bg2d_startx(100), 100) << c.what;
        EXPECT_EQ(psx_ws_bg2d_stream_right(100), 100) << c.what;
        // Here the caller's cap decides: 5 is not below 4, although it is far below the configured
        // 1000.
        EXPECT_EQ(psx_ws_bg2d_undercap(5, 4), 0) << c.what;
        // Undoes each of the settings, so that a case departs from the fixture in one respect
        // only.
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_write_gp1(0x08000001u);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
}

TEST_F(WsBg2dTest, RefillWritesTheWidenedColumnsAndClearsThoseLeftOfZero)
{
    fill_ring(0xEEEE);
    // This call also refills the ring as a side effect; the checks below read what it wrote.
    ASSERT_EQ(psx_ws_zup6_bg_cols(21), 29);
    // Columns from 40 - 64: pixel -24 and -8 are cleared, 8 .. 424 filled.
    EXPECT_EQ(gpu_ws_zup6_refill_cols(), 27);
    for (uint32_t r = 0; r < 18; ++r) {
        // A block has 16 tile rows, so rows 16 and 17 come from the block below, which is id 5 in
        // the map.
        const uint16_t want = r < 16 ? tile(1, r, 0) : tile(5, r - 16, 0);
        EXPECT_EQ(get16(ring_at(0, r)), want) << "pixel 8, row " << r;
    }
    // Pixel 424 is 168 pixels into the second block, id 2, and 168 / 16 gives tile column 10; in
    // the ring it is column 424 / 16 = 26.
    EXPECT_EQ(get16(ring_at(26, 0)), tile(2, 0, 10)) << "pixel 424: block 1, tile column 10";
    // Pixels -24 and -8 fall in columns -2 and -1, which wrap to 62 and 63. Clearing covers 17
    // rows, one fewer than filling, so row 17 keeps the pattern.
    for (uint32_t col : {62u, 63u}) {
        for (uint32_t r = 0; r < 17; ++r)
            EXPECT_EQ(get16(ring_at(col, r)), 0) << col << "," << r;
        EXPECT_EQ(get16(ring_at(col, 17)), 0xEEEE) << col;
    }
    fill_ring(0xEEEE);
    EXPECT_EQ(psx_ws_zup6_bg_cols(21), 29);
    EXPECT_EQ(get16(ring_at(0, 0)), 0xEEEE) << "once per frame";
    // A new frame is needed here: within the old one the refill would be skipped anyway and the
    // switch would prove nothing.
    frame(101);
    gpu_ws_zup6_set_freshfix(0);
    EXPECT_EQ(psx_ws_bg2d_startcol(10, 63), 6) << "refill off: still widened";
    EXPECT_EQ(get16(ring_at(0, 0)), 0xEEEE) << "refill off: nothing rewritten";
}

TEST_F(WsBg2dTest, ValidatorComparesTheNativeColumns)
{
    // Fills the ring so that there is something correct to compare with.
    psx_ws_zup6_bg_cols(21);
    int bad = -1;
    EXPECT_EQ(gpu_ws_zup6_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 0);
    // The cell should hold 0x153. The validator counts it but does not repair or hide it, and it
    // still compares all 378 cells.
    put16(ring_at(3, 5), 0x1234);
    EXPECT_EQ(gpu_ws_zup6_validate(&bad), 21 * 18);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(gpu_ws_zup6_validate(nullptr), 21 * 18);
}

TEST_F(WsBg2dTest, IndependentLayersKeepTheirViewInsideTheirBlocks)
{
    const uint32_t camera = 0x80150000u;
    put16(camera, 500);
    put16(camera + 2, 0);
    put16(camera + 4, 1000);
    *ram(camera + 6) = 1;
    // Camera position 500 lies far from both limits, 0 and 1000, so the camera view can have the
    // full 53 pixels on either side.
    gpu_ws_set_view_anchor(camera, camera + 2, camera + 4, camera + 6);
    ws_view_sample();
    layer(0, 10, 0, 0, 3, 0x80);
    gpu_ws_bg2d_begin_view_layer(0, 0x80160000u, 1);
    gpu_ws_bg2d_end_view_layer(0, 0x80160100u);
    WsView v{};
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), 320);
    // The layer has only 10 pixels left of the screen, so 43 of the 53 move to the right side: 53
    // + 43 = 96. The shift is 10 - 53 = -43.
    EXPECT_EQ(v.left, 10) << "no more than the layer has left of the screen";
    EXPECT_EQ(v.right, 96) << "the rest on the right";
    EXPECT_EQ(v.shift, -43);

    layer(0, 10, 0, 0, 3, 0); // a parent: the camera view
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.left, 53);
    EXPECT_EQ(v.right, 53);

    layer(0, 10, 0, 0, 0, 0x80); // 256 pixels, narrower than 426
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.left, 53) << "kept without a host arena";
    gpu_ws_bg2d_set_host_arena(0x00180000u, 256);
    ws_bg2d_layer_view(&v, 0);
    // The layer is 426 - 256 = 170 pixels too narrow, split into 85 on each side. It ends at
    // screen pixel 246, so nothing is left to show on the right, and the shift is 85 + 10 - 53 =
    // 42.
    EXPECT_EQ(v.pad_left, 85);
    EXPECT_EQ(v.pad_right, 85);
    EXPECT_EQ(v.shift, 42);
    EXPECT_EQ(v.left, 10);
    EXPECT_EQ(v.right, 0);
    // The first begin, made without an arena, did not count; the next one does.
    EXPECT_EQ(gpu_ws_bg2d_host_generation(), 0u);
    gpu_ws_bg2d_begin_view_layer(0, 0x80160000u, 1);
    EXPECT_EQ(gpu_ws_bg2d_host_generation(), 1u);
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, nullptr), 0);
}

TEST_F(WsBg2dTest, HostArenaAndItsPackets)
{
    // A misplaced base and a size too small for one slot are refused. The accepted arena comes
    // last because the packet checks below need it active.
    const struct {
        uint32_t base, size;
        int active;
    } arenas[] = {{0x80180004u, 256, 0}, {0x80180000u, 16, 0}, {0x80180000u, 256, 1}};
    for (const auto &a : arenas) {
        gpu_ws_bg2d_set_host_arena(a.base, a.size);
        EXPECT_EQ(gp0_host_arena_active(), a.active) << std::hex << a.base << " " << a.size;
    }
    // The second slot of 32 bytes, with the marker in its last word. The command starts at slot +
    // 4, behind the header.
    const uint32_t slot = 0x80180020u, marker = 0x51394247u;
    std::memcpy(ram(slot + 28), &marker, 4);
    gpu_set_gp0_source(slot + 4);
    gpu_write_gp0(0x28000000u); // a quad's first word: the command is open
    EXPECT_EQ(ws_bg2d_host_packet(), slot);
    // Drops the open command, so that the next word starts a new one.
    gpu_reset_state(0);
    gpu_set_gp0_source(slot + 8);
    gpu_write_gp0(0x28000000u);
    EXPECT_EQ(ws_bg2d_host_packet(), 0u) << "not at a slot's first command word";
    gpu_set_gp0_source(0xFFFFFFFFu);
}

TEST_F(WsBg2dTest, StageInitCountsOncePerFrame)
{
    const uint32_t g = gpu_ws_zup6_void_generation();
    psx_ws_zup6_bg_stage_init();
    EXPECT_EQ(gpu_ws_zup6_void_generation(), g) << "reveal clearing off";
    gpu_ws_set_clear_reveal(1);
    psx_ws_zup6_bg_stage_init();
    // The second call in the same frame adds nothing. The call made while clearing was off did not
    // use up the frame's count either.
    psx_ws_zup6_bg_stage_init();
    EXPECT_EQ(gpu_ws_zup6_void_generation(), g + 1);
    frame(101);
    psx_ws_zup6_bg_stage_init();
    EXPECT_EQ(gpu_ws_zup6_void_generation(), g + 2);
}

TEST_F(WsBg2dTest, NonsenseRecordsStayInsideMemory)
{
    // The ring address lies outside RAM, and 48 columns are no power of two.
    gpu_ws_bg2d_configure(kLayers, 0x1F801800u, kMapWidth, kMapStride, 48, 3, 84, 1000);
    layer(0, 40, -8, 0, 255, 0x7F);  // parent past the count, blocks past the map
    layer(1, -300, 900, 200, 1, 0x01); // last before first, its own parent
    layer(2, 0x7FFF, 0x7FFF, 255, 255, 0x80);
    // Widening would add 8 and overflow, so the count comes back as it was.
    EXPECT_EQ(psx_ws_bg2d_cols(0x7FFFFFFF), 0x7FFFFFFF) << "no overflow in the count";
    int bad = 0;
    gpu_ws_zup6_validate(&bad);
    *ram(kMapWidth) = 0;
    EXPECT_EQ(gpu_ws_zup6_validate(&bad), 0) << "no map width: nothing to compare";
    EXPECT_EQ(bad, 0);
    *ram(kMapWidth) = 4;
    // 0x10000000 * 16 is 2^32, which wraps to 0 in 32 bits and could pass for an empty ring.
    for (uint32_t cols : {0u, 0x10000000u}) { // no ring; 16 columns' pixels past 32 bits
        gpu_ws_bg2d_configure(kLayers, kRing, kMapWidth, kMapStride, cols, 1, 84, 1000);
        // Each size gets a frame of its own, since the refill runs once per frame and would
        // otherwise be skipped for the second.
        frame(200 + cols);
        EXPECT_EQ(psx_ws_bg2d_cols(21), 29) << cols;
        gpu_ws_zup6_validate(&bad);
    }
}

} // namespace
