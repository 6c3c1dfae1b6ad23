// GP0 fills, copies, transfers and environment commands, and the execute
// frame around every command: class counters, ignored opcodes, frame
// marks, overhang tracking and the census.
#include "gp0_test_support.h"

#include "core/exec/exec_state.h"
#include "gpu/gpu_display.h"
#include "gpu/widescreen/ws_internal.h"

#include <algorithm>

using namespace gp0_test;

namespace {

// Nothing is masked, so tests can pass coordinates with excess high bits on purpose. x must not be
// negative: its sign bits would spill into y.
uint32_t pos(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

class Gp0CommandTest : public Gp0Test {};

// ---- Fill ----
TEST_F(Gp0CommandTest, FillAlignmentAndClampingTable)
{
    // x is masked to 10 bits and rounded down to a multiple of 16; the width is masked to 10 bits
    // and then rounded up. So x 37 becomes 32, and width 0x3F5 (1013) becomes 1024. A width of 0
    // stays 0, unlike in copies, where it means the whole axis. y and height keep 9 bits, hence
    // 511.
    const struct {
        uint32_t position, size;
        const char *expected;
    } cases[] = {
        {pos(37, 5), 0x01FF03F5u, "fill_rect(32,5,1024,511,001f)"},
        {pos(15, 0), size(0, 1), "fill_rect(0,0,0,1,001f)"},
        {pos(16, 0), size(1, 1), "fill_rect(16,0,16,1,001f)"},
        {pos(0, 0), size(16, 2), "fill_rect(0,0,16,2,001f)"},
        {pos(0, 0), size(17, 2), "fill_rect(0,0,32,2,001f)"},
        {pos(0, 0), size(0x3F0, 2), "fill_rect(0,0,1008,2,001f)"},
        {pos(0, 0), size(0x3F1, 2), "fill_rect(0,0,1024,2,001f)"},
        {pos(0, 0), size(0x7FF, 2), "fill_rect(0,0,1024,2,001f)"},
        {pos(0x3FF, 0x3FF), size(0, 0x3FF), "fill_rect(1008,511,0,511,001f)"},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "fill_rect(1008,511,1024,511,001f)"},
    };
    for (const auto &c : cases) {
        gp0({cmd(0x02, 0xF8), c.position, c.size});
        EXPECT_EQ(take(), (Ops{c.expected})) << std::hex << c.position << " " << c.size;
    }
}

TEST_F(Gp0CommandTest, FillIgnoresDrawAreaOffsetAndMask)
{
    // The fill below lies wholly outside this draw area, so clipping would remove it, and the
    // offset would move it to (50, 50).
    gp0({area_tl(100, 100), area_br(120, 120), offset(50, 50), 0xE6000003u});
    // Drops the calls logged by the environment commands, so that the next check sees the fill
    // alone.
    take();
    gp0({cmd(0x02, 0x00FF0000), pos(0, 0), size(32, 8)});
    EXPECT_EQ(take(), (Ops{"fill_rect(0,0,32,8,7c00)"}));
}

TEST_F(Gp0CommandTest, FillOfANativeWideFrameBufferClearsItsMargins)
{
    // Registers x 320 as the base of a frame buffer. Only a fill that starts there gets its
    // margins cleared, and only once widescreen is on; the last fill, at x 0, matches no base.
    g_gpu_stats.ws_fb_base[0] = 320;
    g_gpu_stats.ws_fb_n = 1;
    gp0({cmd(0x02, 0xF8), pos(320, 8), size(320, 240)});
    EXPECT_EQ(draws(), (Ops{"fill_rect(320,8,320,240,001f)"})); // widescreen off
    g_ws.mode = 2;
    g_ws.full_2d = 1; // a game frame, widened
    gp0({cmd(0x02, 0xF8), pos(320, 8), size(320, 240)});
    EXPECT_EQ(draws(), (Ops{"fill_rect(320,8,320,240,001f)", "wide_clear(320,8,240,001f)"}));
    gp0({cmd(0x02, 0xF8), pos(0, 8), size(320, 240)});
    EXPECT_EQ(draws(), (Ops{"fill_rect(0,8,320,240,001f)"}));
}

// ---- Copies and transfers ----
TEST_F(Gp0CommandTest, VramCopyMasksAndWholeAxisSizes)
{
    // Source and target keep 10 bits of x and 9 of y: 0x7FF becomes 1023, and (0x401, 0x202)
    // becomes (1, 2). A size of 0 means the whole axis, 1024 by 512.
    gp0({0x80000000u, 0xFFFF07FFu, pos(0x401, 0x202), 0});
    EXPECT_EQ(take(), (Ops{"copy_rect(1023,511,1,2,1024,512)"}));
    // The low bits of the opcode do not matter: 9Fh copies just as 80h does. The size is masked in
    // the same way, so 0x405 by 0x206 is 5 by 6.
    gp0({0x9F000000u, pos(1, 2), pos(3, 4), size(0x405, 0x206)});
    EXPECT_EQ(take(), (Ops{"copy_rect(1,2,3,4,5,6)"}));
}

TEST_F(Gp0CommandTest, CpuToVramSizes)
{
    gp0({0xA0000000u, pos(0, 0), 0});
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 512);
    // Counted in words of two pixels: 1024 * 512 / 2.
    EXPECT_EQ(g_gpu.vram_write_remaining, 262144);
    EXPECT_EQ(g_gpu.gp0_state, GP0_CPU_TO_VRAM);
    // The upload is still waiting for its data, so without a reset the next command would be taken
    // as pixels.
    gpu_reset_state(0);
    gp0({0xA0000000u, pos(5, 6), size(3, 1)});
    // Three pixels round up to two words.
    EXPECT_EQ(g_gpu.vram_write_remaining, 2);
    // The low half-word comes first, so pixels 1, 2 and 3 land at x 5, 6 and 7, and the upper half
    // of the second word is left over.
    gp0({0x00020001u, 0xFFFF0003u});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(vram[6 * 1024 + 7], 3);
    EXPECT_EQ(vram[6 * 1024 + 8], 0); // the last half-word is dropped
}

TEST_F(Gp0CommandTest, UploadHistoryKeepsTheFirst128)
{
    CPUState cpu{};
    // The stack pointer sits 16 bytes below the end of the 2 MB RAM, so only the first four stack
    // words of the record exist in memory.
    cpu.gpr[29] = 0x801FFFF0u;
    cpu.gpr[31] = 0x80012345u;
    cpu.gpr[4] = 0xA0;
    cpu.gpr[5] = 0xA1;
    cpu.gpr[17] = 0x17;
    cpu.gpr[18] = 0x18;
    const uint32_t stack_word = 0xCAFEF00Du;
    // Two words above the stack pointer, where the record's stack[2] is read from.
    std::memcpy(memory_get_ram_ptr() + 0x1FFFF0 + 8, &stack_word, 4);
    debug_cpu_ptr = &cpu;
    s_frame_count = 77;
    gp0({0xA0000000u, pos(1, 2), size(2, 1), 0x11112222u});
    ASSERT_EQ(g_gpu_stats.a0_history_count, 1);
    const GpuUploadRecord &r = g_gpu_stats.a0_history[0];
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.w, 2);
    EXPECT_EQ(r.h, 1);
    EXPECT_EQ(r.sp, 0x801FFFF0u);
    EXPECT_EQ(r.ra, 0x80012345u);
    // The register pairs are packed with the lower-numbered register in the low 32 bits.
    EXPECT_EQ(r.a0_a1, 0x000000A1000000A0ull);
    EXPECT_EQ(r.r17_r18, 0x0000001800000017ull);
    EXPECT_EQ(r.frame, 77u);
    EXPECT_EQ(r.stack[2], stack_word);
    EXPECT_EQ(r.stack[3], 0u);
    EXPECT_EQ(r.stack[4], 0u); // past the end of RAM
    EXPECT_EQ(g_gpu_stats.a0_capture_slot, 0);
    // Pretends the history is full. The next upload must leave the count alone and report slot -1,
    // meaning that it has no record.
    g_gpu_stats.a0_history_count = 128;
    gp0({0xA0000000u, pos(1, 2), size(2, 1), 0});
    EXPECT_EQ(g_gpu_stats.a0_history_count, 128);
    EXPECT_EQ(g_gpu_stats.a0_capture_slot, -1);
    // cpu is a local variable, so the global pointer must not outlive it.
    debug_cpu_ptr = nullptr;
    std::memset(memory_get_ram_ptr() + 0x1FFFF0, 0, 16);
}

TEST_F(Gp0CommandTest, DownloadHistoryKeepsTheNewest256)
{
    // Each download carries its own number as x, which lets the checks below tell which ones
    // survived.
    for (int i = 0; i < 300; ++i)
        gp0({0xC0000000u, pos(i, 1), 0});
    const GpuDownloadRing &ring = g_gpu_stats.c0_history;
    EXPECT_EQ(ring.total, 300u);
    // at() takes the running number of a download, not its slot. Of 300 downloads the last 256
    // remain, numbers 44 to 299; number 299 sits in slot 299 % 256 = 43.
    EXPECT_EQ(ring.held(), 256u);
    EXPECT_EQ(ring.at(43), nullptr) << "overwritten";
    ASSERT_NE(ring.at(44), nullptr) << "the oldest kept";
    EXPECT_EQ(ring.at(44)->x, 44);
    EXPECT_EQ(ring.at(300), nullptr) << "not written yet";
    EXPECT_EQ(g_gpu_stats.c0_capture_slot, 299 % 256);
    const GpuDownloadRecord &r = ring.records[g_gpu_stats.c0_capture_slot];
    EXPECT_EQ(r.x, 299);
    EXPECT_EQ(r.w, 1024);
    EXPECT_EQ(r.h, 512);
    EXPECT_EQ(g_gpu.vram_read_active, 1);
    EXPECT_TRUE(take().empty());
}

// ---- Environment ----
TEST_F(Gp0CommandTest, DrawModeFields)
{
    // Sets every parameter bit, so each field shows its largest value and only the texture disable
    // bit is held back.
    gp0({0xE1FFFFFFu});
    EXPECT_EQ(take(), (Ops{"set_dither(1)"}));
    EXPECT_EQ(g_gpu.texpage_x, 15);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 3);
    EXPECT_EQ(g_gpu.texpage_colors, 3);
    EXPECT_EQ(g_gpu.dither_enabled, 1);
    EXPECT_EQ(g_gpu.draw_to_display, 1);
    EXPECT_EQ(g_gpu.texture_disable, 0); // GP1 0x09 has not allowed it
    EXPECT_EQ(g_gpu.texrect_flip_x, 1);
    EXPECT_EQ(g_gpu.texrect_flip_y, 1);
    // Page x 5, blending 2 and colour depth 2, with bit 13 flipping y alone; the fields left out
    // must fall back to 0.
    gp0({0xE1000000u | 5 | 2 << 5 | 2 << 7 | 1 << 13});
    EXPECT_EQ(take(), (Ops{"set_dither(0)"}));
    EXPECT_EQ(g_gpu.texpage_x, 5);
    EXPECT_EQ(g_gpu.texpage_y, 0);
    EXPECT_EQ(g_gpu.semi_transparency, 2);
    EXPECT_EQ(g_gpu.texpage_colors, 2);
    EXPECT_EQ(g_gpu.texture_disable, 0);
    EXPECT_EQ(g_gpu.texrect_flip_x, 0);
    EXPECT_EQ(g_gpu.texrect_flip_y, 1);
}

// The console keeps the rectangle flips with the draw mode but shows them
// nowhere in GPUSTAT (bits 13 and 14 are the interlace field and the reverse
// flag); a polygon's page attribute does not carry them; a GP1 reset clears
// them.
TEST_F(Gp0CommandTest, RectangleFlipBitsStayOutOfGpustatAndPolygonPages)
{
    gp0({0xE1000000u | 3});
    const uint32_t plain = gpu_read_gpustat();
    gp0({0xE1000000u | 3 | 3 << 12});
    EXPECT_EQ(gpu_read_gpustat(), plain);
    // The page attribute travels with the second vertex's texture coordinates. 0x1FF sets page x
    // to 15, which proves it was applied while the flips stayed as they were.
    gp0({cmd(0x24), vtx(0, 0), uv(0, 0), vtx(8, 0), uv(8, 0, 0x1FF), vtx(0, 8), uv(0, 8)});
    EXPECT_EQ(g_gpu.texpage_x, 15) << "the polygon's page is taken";
    EXPECT_EQ(g_gpu.texrect_flip_x, 1);
    EXPECT_EQ(g_gpu.texrect_flip_y, 1);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(g_gpu.texrect_flip_x, 0);
    EXPECT_EQ(g_gpu.texrect_flip_y, 0);
}

TEST_F(Gp0CommandTest, TextureWindowAreaOffsetAndMask)
{
    // Only the low 20 bits are kept.
    gp0({0xE2FFFFFFu});
    EXPECT_EQ(take(), (Ops{"set_texture_window(fffff)"}));
    EXPECT_EQ(g_gpu.texture_window_value, 0xFFFFFu);
    // Each corner command sends the whole area, so the first call still shows the old bottom
    // right. A bottom right above and left of the top left is stored as given, not swapped.
    gp0({area_tl(1023, 1023), area_br(5, 6)});
    EXPECT_EQ(take(), (Ops{"set_draw_area(1023,1023,1023,511)", "set_draw_area(1023,1023,5,6)"}));
    gp0({0xE3FFFFFFu});
    EXPECT_EQ(g_gpu.draw_area_left, 1023);
    EXPECT_EQ(g_gpu.draw_area_top, 1023);
    take();
    // Starts the frame's offset statistics afresh. They follow the y offset only, so the two
    // commands below leave a minimum of -1024 and a maximum of 5, whatever their x.
    g_gpu_stats.doff_min_this = kGpuDrawOffsetMinNone;
    g_gpu_stats.doff_max_this = kGpuDrawOffsetMaxNone;
    g_gpu_stats.doff_cnt_this = 0;
    gp0({offset(-1, -1024), offset(1023, 5)});
    EXPECT_EQ(take(), (Ops{"set_draw_offset(-1,-1024)", "set_draw_offset(1023,5)"}));
    EXPECT_EQ(g_gpu_stats.doff_min_this, -1024);
    EXPECT_EQ(g_gpu_stats.doff_max_this, 5);
    EXPECT_EQ(g_gpu_stats.doff_cnt_this, 2u);
    // Bit 0 sets the mask and bit 1 checks it; the logged call lists them in that order.
    gp0({0xE6000002u});
    EXPECT_EQ(take(), (Ops{"set_mask_bits(0,1)"}));
    EXPECT_EQ(g_gpu.check_mask_bit, 1);
    EXPECT_EQ(g_gpu.set_mask_bit, 0);
}

TEST_F(Gp0CommandTest, DrawAreaChangesTraceTheDisplayHalves)
{
    gp1(0x03000000u); // display on: 320 x 240 at (0, 0)
    gp1(0x08000001u);
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    ASSERT_EQ(d.width, 320);
    ASSERT_EQ(d.height, 240);
    g_gpu_stats.split_trace_this = {};
    // The trace looks at the area as a whole: 0 to 159 is the left half of a 320-pixel display,
    // 160 to 319 the right.
    gp0({area_tl(0, 0), area_br(159, 239)});
    EXPECT_EQ(g_gpu_stats.split_trace_this.left_seen, 1);
    EXPECT_EQ(g_gpu_stats.split_trace_this.right_seen, 0);
    gp0({area_tl(160, 0), area_br(319, 239)});
    EXPECT_EQ(g_gpu_stats.split_trace_this.right_seen, 1);
    EXPECT_EQ(g_gpu_stats.split_trace_this.display_w, 320);
    // A full-screen area is neither half.
    g_gpu_stats.split_trace_this = {};
    gp0({area_tl(0, 0), area_br(319, 239)});
    EXPECT_EQ(g_gpu_stats.split_trace_this.left_seen, 0);
    EXPECT_EQ(g_gpu_stats.split_trace_this.right_seen, 0);
    // A display size change forgets the halves.
    gp0({area_tl(0, 0), area_br(159, 239)});
    EXPECT_EQ(g_gpu_stats.split_trace_this.left_seen, 1);
    gp1(0x08000000u); // 256 wide
    // Too small to be a half itself, but this area change makes the trace notice the new width and
    // drop the old mark.
    gp0({area_tl(0, 0), area_br(20, 20)});
    EXPECT_EQ(g_gpu_stats.split_trace_this.left_seen, 0);
    EXPECT_EQ(g_gpu_stats.split_trace_this.display_w, 256);
}

// ---- Execute frame ----
TEST_F(Gp0CommandTest, ClassCountersAndIgnoredOpcodes)
{
    // The counters are compared with their values at the start, not with zero.
    const uint64_t nop = g_gpu_stats.gp0_nop_count, fill = g_gpu_stats.gp0_fill_count,
                   draw = g_gpu_stats.gp0_draw_count, env = g_gpu_stats.gp0_env_count,
                   copy = g_gpu_stats.gp0_copy_count, ignored = g_gpu_stats.gp0_ignored_count;
    const uint32_t op05 = gpu_get_opcode_count(0x05);
    // E0h and E7h lie just outside the environment commands E1h to E6h, so the environment count
    // must not move.
    gp0({0x00000000u, 0x01000000u, 0x05123456u, 0xE7000000u, 0xE0000000u, 0xFF000000u});
    EXPECT_EQ(take(), (Ops{"vram_upload_open(0)"})) << "only GP0(01h) reaches the renderer: its cache clear";
    EXPECT_EQ(g_gpu_stats.gp0_nop_count, nop + 2);
    EXPECT_EQ(gpu_get_opcode_count(0x05), op05 + 1);
    EXPECT_EQ(g_gpu_stats.gp0_env_count, env);
    // One command of each class, with zeros for parameters. A wrong length for any of them would
    // shift the rest of the stream and upset the counts.
    gp0({cmd(0x02), 0, 0, 0xE1000000u, 0x80000000u, 0, 0, 0, cmd(0x20), 0, 0, 0});
    EXPECT_EQ(g_gpu_stats.gp0_fill_count, fill + 1);
    EXPECT_EQ(g_gpu_stats.gp0_env_count, env + 1);
    EXPECT_EQ(g_gpu_stats.gp0_copy_count, copy + 1);
    EXPECT_EQ(g_gpu_stats.gp0_draw_count, draw + 1);
    // Carried out as no-operations: never a halt.
    g_gpu.irq1_flag = 0;
    // GP0(1Fh) raises the GPU's interrupt flag.
    gp0({0x1F000000u});
    EXPECT_EQ(g_gpu.irq1_flag, 1);
    gp0({0xF0000000u, 0xFE123456u});
    EXPECT_EQ(g_gpu_stats.gp0_ignored_count, ignored + 3);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

TEST_F(Gp0CommandTest, FramePhaseMarks)
{
    s_frame_count = 10;
    // A flat triangle leaves the background phase open; the shaded one below ends it and stamps
    // the frame as having 3D.
    gp0({cmd(0x20), 0, 0, 0});
    EXPECT_EQ(g_gpu_stats.bg_phase_frame, 10u);
    EXPECT_EQ(g_gpu_stats.bg_phase_over, 0u);
    gp0({cmd(0x30), 0, 0, 0, 0, 0});
    EXPECT_EQ(g_gpu_stats.bg_phase_over, 1u);
    EXPECT_EQ(g_ws.scene.last_3d_stamp, 10u);
    // A command in a new frame reopens the phase, but the 3D stamp stays at frame 10 because
    // nothing shaded has been drawn since.
    s_frame_count = 0x100000011ull; // the low 32 bits are the frame
    gp0({0xE1000000u});
    EXPECT_EQ(g_gpu_stats.bg_phase_frame, 0x11u);
    EXPECT_EQ(g_gpu_stats.bg_phase_over, 0u);
    EXPECT_EQ(g_ws.scene.last_3d_stamp, 10u);
}

WsOverhang overhang()
{
    WsOverhang o{};
    ws_scene_get_overhang(&o);
    return o;
}

TEST_F(Gp0CommandTest, OverhangTracking)
{
    gp1(0x08000001u); // a 320-pixel display
    // Reaches x -30, which is 6 pixels beyond the 24 allowed on each side.
    const auto overhanging = [] { gp0({cmd(0x20), vtx(-30, 0), vtx(10, 0), vtx(0, 10)}); };
    s_frame_count = 5;
    overhanging();
    EXPECT_EQ(overhang().frame, 5u);
    EXPECT_EQ(overhang().count, 1u);
    // Touches both limits exactly, -24 and 320 + 24 = 344, and does not count; 345 in the next
    // triangle does.
    gp0({cmd(0x20), vtx(-24, 0), vtx(344, 0), vtx(0, 10)}); // within the slack
    EXPECT_EQ(overhang().count, 1u);
    gp0({cmd(0x20), vtx(0, 0), vtx(345, 0), vtx(0, 10)});
    overhanging();
    EXPECT_EQ(overhang().count, 3u);
    // Three overhanging triangles are not enough to stamp the frame; the fourth is. The unsigned
    // wrap puts the initial stamp 1000 frames before frame 0.
    EXPECT_EQ(overhang().last_stamp, 0u - 1000u) << "put out of reach by the reset at frame 0";
    overhanging();
    EXPECT_EQ(overhang().count, 4u);
    EXPECT_EQ(overhang().last_stamp, 5u);
    s_frame_count = 6;
    overhanging();
    // The first overhang of frame 6 moves frame 5's count of 4 into prev.
    EXPECT_EQ(overhang().prev, 4u);
    for (int i = 0; i < 3; ++i)
        overhanging();
    EXPECT_EQ(overhang().last_stamp, 6u);
    // Frames 5 and 6 both reached four overhangs, one right after the other, which marks the
    // overhang as sustained.
    EXPECT_EQ(overhang().sust_stamp, 6u);
    s_frame_count = 9;
    overhanging();
    EXPECT_EQ(overhang().prev, 0u); // the old frame was not the one before
    // Lines and rectangles do not count.
    gp0({cmd(0x40), vtx(-100, 0), vtx(0, 0)});
    EXPECT_EQ(overhang().count, 1u);
}

TEST_F(Gp0CommandTest, CensusRecordsTheQuadExtent)
{
    g_gpu_config.census_on = 1;
    uint8_t *scratch = memory_get_scratchpad_ptr();
    // Two little-endian half-words in the scratchpad supply the camera position: 0x1234, and
    // 0xFFFE, which reads as the signed value -2.
    scratch[0x176] = 0x34;
    scratch[0x177] = 0x12;
    scratch[0x186] = 0xFE;
    scratch[0x187] = 0xFF;
    s_frame_count = 42;
    gp0({area_tl(64, 0)});
    // The record takes x and y from the first vertex, but the extent from all four: -30 to 700.
    // base_x is the left edge of the draw area set just before.
    gp0_from(0x80001000u, {cmd(0x2C), vtx(-30, 7), uv(0, 0), vtx(500, 0), uv(0, 0), vtx(10, 9), uv(0, 0), vtx(700, 9),
                           uv(0, 0)});
    const GpuCensusRing *census = g_gpu_stats.census;
    ASSERT_NE(census, nullptr) << "allocated by the first record";
    ASSERT_EQ(census->total, 1u);
    const WsCensusRecord &r = *census->newest();
    EXPECT_EQ(r.frame, 42u);
    EXPECT_EQ(r.src_addr, 0x80001000u);
    EXPECT_EQ(r.cam_x, 0x1234);
    EXPECT_EQ(r.cam_y, -2);
    EXPECT_EQ(r.x, -30);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.xmin, -30);
    EXPECT_EQ(r.xmax, 700);
    EXPECT_EQ(r.base_x, 64);
    EXPECT_EQ(r.opcode, 0x2C);
    EXPECT_EQ(r.tagged, 0);
    // Environment commands are not drawing commands.
    gp0({0xE1000000u});
    EXPECT_EQ(census->total, 1u);
    // Clears both camera words, since the scratchpad is shared with other tests.
    std::memset(scratch + 0x170, 0, 0x20);
}

TEST_F(Gp0CommandTest, PrimitiveXExtent)
{
    int lo = 0, hi = 0;
    g_gpu.gp0_cmd_buf[0] = cmd(0x3C);
    // A shaded textured quad has three words to a vertex, so the positions are words 1, 4, 7 and
    // 10. The extremes are in the middle two, so reading only the first and last vertex would
    // fail.
    const uint32_t words[12] = {cmd(0x3C), vtx(5, 0), 0, 0, vtx(-8, 0), 0, 0, vtx(40, 0), 0, 0, vtx(2, 0), 0};
    std::copy(words, words + 12, g_gpu.gp0_cmd_buf);
    prim_sx_extent(0x3C, &lo, &hi);
    EXPECT_EQ(lo, -8);
    EXPECT_EQ(hi, 40);
    // The same buffer read as a rectangle: only word 1 is a position, and the width is not added,
    // so both ends are 5.
    prim_sx_extent(0x64, &lo, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
}

} // namespace
