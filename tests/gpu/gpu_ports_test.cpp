// The GP0 port: command lengths and assembly, what reaches the backend for
// command streams, polylines, the commands carried out as no-operations,
// and the port's counters.
#include "gpu_test_support.h"

#include "overlay/dirty_ram.h"

using gpu_test::GpuTest;
using gpu_test::RecordingGpuTest;

namespace {

using Ops = std::vector<std::string>;

// ---- Command lengths ----
TEST(Gp0WordCount, EveryOpcodeHasItsLength)
{
    // Both ends are inclusive. A length of -1 marks the polylines, which run until a terminator,
    // and 0 marks the undefined opcodes.
    struct Range {
        uint32_t first, last;
        int words;
    };
    const Range table[] = {
        {0x00, 0x01, 1},   {0x02, 0x02, 3},   {0x03, 0x1F, 1},   {0x20, 0x23, 4},   {0x24, 0x27, 7},
        {0x28, 0x2B, 5},   {0x2C, 0x2F, 9},   {0x30, 0x33, 6},   {0x34, 0x37, 9},   {0x38, 0x3B, 8},
        {0x3C, 0x3F, 12},  {0x40, 0x47, 3},   {0x48, 0x4F, -1},  {0x50, 0x57, 4},   {0x58, 0x5F, -1},
        {0x60, 0x63, 3},   {0x64, 0x67, 4},   {0x68, 0x6B, 2},   {0x6C, 0x6F, 3},   {0x70, 0x73, 2},
        {0x74, 0x77, 3},   {0x78, 0x7B, 2},   {0x7C, 0x7F, 3},   {0x80, 0x9F, 4},   {0xA0, 0xDF, 3},
        {0xE0, 0xEF, 1},   {0xF0, 0xFE, 0},   {0xFF, 0xFF, 1},
    };
    uint32_t covered = 0;
    for (const Range &r : table) {
        for (uint32_t op = r.first; op <= r.last; ++op, ++covered) {
            EXPECT_EQ(gp0_command_word_count(op), r.words) << std::hex << op;
            EXPECT_EQ(gp0_command_word_count(op | 0xABCD00u), r.words) << "only the low byte counts";
            EXPECT_EQ(gpu_gp0_command_word_count(static_cast<int>(op)), r.words);
        }
    }
    EXPECT_EQ(covered, 256u);
}

// ---- Assembly ----
TEST_F(RecordingGpuTest, MultiWordCommandsRunWhenTheirLastWordArrives)
{
    struct Case {
        std::vector<uint32_t> words;
        Ops ops;
    };
    // In the first fill, x 0x1F is 31 and drops to 16, and width 0x11 is 17 and grows to 32.
    // Colour FF8040 has red in its low byte: 8, 16 and 31 in five bits each pack to 0x7E08. The E5
    // word holds X in bits 0-10 and Y in bits 11-21, so 0x400 is -1024 and 0x7FF is -1.
    const Case cases[] = {
        // fill: colour, position (x rounded down to 16), size (w rounded up to 16)
        {{0x02FF8040, 0x0010001F, 0x00200011}, {"fill_rect(16,16,32,32,7e08)"}},
        // fill 0x3F1-0x3FF wide is 1024 wide
        {{0x02000000, 0x00000005, 0x01FF03F5}, {"fill_rect(0,0,1024,511,0000)"}},
        // VRAM-to-VRAM copy, 0 sizes are the whole axis
        {{0x80000000, 0x00020001, 0x00040003, 0x00000000}, {"copy_rect(1,2,3,4,1024,512)"}},
        {{0x9F000000, 0xFE00FFFF, 0x00000000, 0x00050006}, {"copy_rect(1023,0,0,0,6,5)"}},
        // environment commands
        {{0xE1000A25}, {"set_dither(1)"}},
        {{0xE2012345}, {"set_texture_window(12345)"}},
        {{0xE3004010}, {"set_draw_area(16,16,0,0)"}},
        {{0xE407FD3F}, {"set_draw_area(0,0,319,511)"}},
        {{0xE5000000 | (0x7FFu << 11) | 0x400u}, {"set_draw_offset(-1024,-1)"}},
        {{0xE6000003}, {"set_mask_bits(1,1)"}},
        // the texture cache clear drops the renderer's palette cache
        {{0x01000000}, {"vram_upload_open(0)"}},
        // no-operations
        {{0x00000000, 0x03FFFFFF, 0x1EFFFFFF, 0xE0000000, 0xE7000000, 0xEF123456, 0xFF000000}, {}},
    };
    for (const Case &c : cases) {
        // Settings such as the draw area outlive a command, so each case starts from a reset;
        // take() then empties the log of earlier calls.
        gpu_reset_state(0);
        take();
        const bool multi = gp0_command_word_count(c.words[0] >> 24) > 1;
        for (size_t i = 0; i < c.words.size(); ++i) {
            gpu_write_gp0(c.words[i]);
            if (multi && i + 1 < c.words.size()) {
                EXPECT_EQ(g_gpu.gp0_state, GP0_COLLECTING);
            }
        }
        EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE) << std::hex << c.words[0];
        EXPECT_EQ(take(), c.ops) << std::hex << c.words[0];
    }
}

// The 12-word quad is stopped one word short to show the half-assembled state. The draw counter
// rises for a completed command even when its shape lies outside the draw area.
TEST_F(RecordingGpuTest, DrawingCommandsAreAssembledCountedAndDecoded)
{
    const uint64_t draws = g_gpu_stats.gp0_draw_count;
    const uint32_t quads = gpu_get_opcode_count(0x3C);
    gp0({0x3C000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(g_gpu.gp0_state, GP0_COLLECTING);
    EXPECT_EQ(g_gpu.gp0_words_collected, 11);
    EXPECT_EQ(g_gpu.gp0_words_needed, 12);
    gp0({0});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(g_gpu_stats.gp0_draw_count, draws + 1);
    EXPECT_EQ(gpu_get_opcode_count(0x3C), quads + 1);
    gp0({0x68000000, 0x00100010}); // 1x1 rectangle, outside the reset draw area
    EXPECT_EQ(g_gpu_stats.gp0_draw_count, draws + 2);
    int drawn = 0;
    for (const std::string &op : take())
        drawn += op == "draw_shaded_textured_triangle";
    EXPECT_EQ(drawn, 2); // the quad's two halves at the origin
}

// The source set before the first word stays with the command; those set before its later words
// are not taken over. The next command replaces it.
TEST_F(GpuTest, CommandsRememberTheSourceOfTheirFirstWord)
{
    gpu_set_gp0_source(0x80012340);
    gpu_write_gp0(0x02000000);
    gpu_set_gp0_source(0x80012344);
    gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
    gpu_set_gp0_source(0x80012348);
    gpu_write_gp0(0);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x80012340u);
    gpu_set_gp0_source(0x1F801810);
    gpu_write_gp0(0xE1000000);
    EXPECT_EQ(g_gpu.gp0_cmd_source_addr, 0x1F801810u);
}

// Counters are compared as differences, since they need not start at zero. The 20 words are 3 + 3
// + 4 + 3 + 4 + 3, operands included.
TEST_F(GpuTest, ClassCountersFollowTheOpcode)
{
    uint64_t nop0, fill0, draw0, env0, copy0;
    gpu_get_gp0_stats(&nop0, &fill0, &draw0, &env0, &copy0);
    const uint64_t words = gpu_get_gp0_count();
    gp0({0x00000000, 0x01000000, 0x05000000});                 // two counted no-operations, one cache command
    gp0({0x02000000, 0, 0});                                   // fill
    gp0({0x80000000, 0, 0, 0x00010001});                       // copy
    // A download header counts as a copy, so that counter rises by two in all.
    gp0({0xC0000000, 0, 0x00010001});                          // download header
    // E0 and E7 count neither as environment commands nor as no-operations.
    gp0({0xE1000000, 0xE6000000, 0xE0000000, 0xE7000000});     // two environment commands
    gp0({0x40000000, 0, 0});                                   // line
    uint64_t nop, fill, draw, env, copy;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    EXPECT_EQ(nop - nop0, 2u);
    EXPECT_EQ(fill - fill0, 1u);
    EXPECT_EQ(copy - copy0, 2u);
    EXPECT_EQ(env - env0, 2u);
    EXPECT_EQ(draw - draw0, 1u);
    EXPECT_EQ(gpu_get_gp0_count() - words, 20u);
    gpu_get_gp0_stats(nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(GpuTest, TheExecutionPhaseIsRestoredAfterEveryWord)
{
    g_exec_phase = 3;
    gp0({0x02000000, 0, 0x00100010, 0xE1000000});
    EXPECT_EQ(g_exec_phase, 3);
}

// ---- Commands the console ignores ----
TEST_F(GpuTest, UndefinedOpcodesAreCountedNoOperations)
{
    const uint64_t ignored = g_gpu_stats.gp0_ignored_count;
    for (uint32_t op = 0xF0; op <= 0xFE; ++op)
        gpu_write_gp0(op << 24 | 0x123456);
    EXPECT_EQ(g_gpu_stats.gp0_ignored_count - ignored, 15u);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    // Had an undefined opcode left the port waiting for operands, these words would be swallowed
    // and the pixel at the origin would not turn white.
    gp0({0x02FFFFFF, 0, 0x00010010}); // the next command assembles normally
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(stat() & (1u << 24), 0u);
}

// The request raises the flag behind GPUSTAT bit 24 and is still counted as ignored; GP1 0x02
// clears the bit again.
TEST_F(GpuTest, InterruptRequestSetsOnlyTheStatusFlag)
{
    const uint64_t ignored = g_gpu_stats.gp0_ignored_count;
    gp0({0x1F000000});
    EXPECT_EQ(g_gpu.irq1_flag, 1);
    EXPECT_EQ(stat() & (1u << 24), 1u << 24);
    EXPECT_EQ(g_gpu_stats.gp0_ignored_count - ignored, 1u);
    gp1(0x02000000); // acknowledge
    EXPECT_EQ(stat() & (1u << 24), 0u);
}

// ---- Polylines ----
TEST_F(RecordingGpuTest, FlatPolylineDrawsSegmentsUntilItsTerminator)
{
    gp0({0xE5000000 | (2u << 11) | 1u}); // offset (1, 2)
    take();
    const uint32_t opcode_before = gpu_get_opcode_count(0x48);
    const uint64_t draws = g_gpu_stats.gp0_draw_count;
    gp0({0x48000000 | 0x0000FF, 0x00000000, 0x0010000A});
    EXPECT_EQ(g_gpu.gp0_state, GP0_FLAT_POLYLINE);
    gp0({0x55555555});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(0,0)", "draw_line(1,2,11,18,001f)"}));
    // The terminator's top byte is 0x55, itself a line opcode, yet the draw counter rises by just
    // one for the whole polyline.
    EXPECT_EQ(gpu_get_opcode_count(0x48), opcode_before + 1);
    EXPECT_EQ(g_gpu_stats.gp0_draw_count, draws + 1);
}

// A terminator is recognised only once two vertices are in. As the second vertex, 0x50005000
// decodes to (0,0), because its set bits lie above the 11 coordinate bits. Nonzero low bits do not
// stop 0x5FFF5FFF from ending the line.
TEST_F(RecordingGpuTest, EarlyTerminatorIsAVertex)
{
    gp0({0x4A000000, 0x00050005, 0x50005000});
    EXPECT_EQ(g_gpu.gp0_state, GP0_FLAT_POLYLINE);
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(1,0)", "draw_line(5,5,0,0,0000)"}));
    gp0({0x00030003, 0x5FFF5FFF});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(take(), (Ops{"draw_line(0,0,3,3,0000)"}));
}

TEST_F(RecordingGpuTest, LongPolylineSegmentsAreSkippedButMoveTheLine)
{
    gp0({0x48000000, 0x00000000 | 0x3FF, 0x00000000 | 0x401}); // X 1023 then -1023: 2046 apart
    gp0({0x00000000, 0x01FF0000, 0x50005000});
    // Y wider than 511: 0 -> 511 is drawn, then -512 is skipped
    gp0({0x48000000, 0x00000000, 0x01FF0000, 0x06000000, 0x55555555});
    // A skipped segment still moves the start point, so the next one begins at -1023; it spans
    // 1023 pixels and is drawn. In the second polyline 0x600 is -512, which is 1023 rows from 511
    // and too tall. The blend state is sent once per polyline, not per segment.
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(0,0)", "draw_line(-1023,0,0,0,0000)",
                           "draw_line(0,0,0,511,0000)", "set_semi_transparency(0,0)", "draw_line(0,0,0,511,0000)"}));
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

// With the 1023-pixel segment drawn in the test above, this fixes the limit: 0x200 is 512 and
// 0x600 is -512, a distance of 1024.
TEST_F(RecordingGpuTest, PolylineSegmentOf1024PixelsIsSkipped)
{
    gp0({0x48000000, 0x00000200, 0x00000600}); // 512 to -512
    gp0({0x00000601, 0x55555555});             // -511: drawn from the skipped end
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(0,0)", "draw_line(-512,0,-511,0,0000)"}));
}

// The word after the first vertex is read as a colour even if it looks like a terminator: its
// green byte 0x50 is 80, or 10 in five bits, giving 0x0140. From the next colour slot on, the
// pattern ends the line. A middle vertex's colour ends one segment and starts the next.
TEST_F(RecordingGpuTest, ShadedPolylineTakesAColourBeforeEachLaterVertex)
{
    gp0({0x580000FF, 0x00000000});       // red first vertex
    gp0({0x50005000});                   // the colour slot after the first vertex: green 10
    EXPECT_EQ(g_gpu.gp0_state, GP0_SHADED_POLYLINE);
    gp0({0x00100010});                   // second vertex
    gp0({0x0000FF00, 0x00200000});       // green, third vertex
    gp0({0x55555555});                   // terminator where a colour would follow
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(0,0)", "draw_shaded_line(0,0,001f,16,16,0140)",
                           "draw_shaded_line(16,16,0140,0,32,03e0)"}));
}

// The mode comes from bits 5-6 of the E1 word, here 0x40 >> 5 = 2. Bit 1 of opcode 0x5A turns
// blending on.
TEST_F(RecordingGpuTest, SemiTransparentPolylineUsesTheCurrentBlendMode)
{
    gp0({0xE1000040}); // blend mode 2
    take();
    gp0({0x5A000000, 0, 0, 0x00010001, 0x55555555});
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(1,2)", "draw_shaded_line(0,0,0000,1,1,0000)"}));
}

// Without the reset, the fill's words would be taken as further vertices.
TEST_F(RecordingGpuTest, CommandBufferResetEndsAPolyline)
{
    gp0({0x48000000, 0x00000000});
    gp1(0x01000000);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    gp0({0x02000000, 0, 0x00010010});
    EXPECT_EQ(take().back(), "fill_rect(0,0,16,1,0000)");
}

// The fill has two of its three words when GP1 0x01 arrives. If they were kept, the E6 word would
// complete the fill as its size instead of running as a command.
TEST_F(RecordingGpuTest, CommandBufferResetDropsAHalfAssembledCommand)
{
    gp0({0x02FFFFFF, 0x00000000});
    gp1(0x01000000);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(g_gpu.gp0_words_collected, 0);
    EXPECT_EQ(g_gpu.gp0_words_needed, 0);
    gp0({0xE6000001});
    EXPECT_EQ(take(), (Ops{"set_mask_bits(1,0)"}));
}

// ---- Vertex decoding ----
TEST_F(GpuTest, VertexWordsAreSignExtendedFromElevenBits)
{
    struct Case {
        uint32_t word;
        int x, y;
    };
    // X sits in the low half and Y in the high half; bit 10 is the sign and the bits above it are
    // dropped. So 0xF800 reads 0, 0x0400 reads -1024 and 0xFFFF reads -1.
    const Case cases[] = {
        {0x00000000, 0, 0},      {0x07FF07FF, -1, -1},   {0x03FF03FF, 1023, 1023},
        {0x04000400, -1024, -1024}, {0xF800F800, 0, 0}, {0x0001FFFF, -1, 1},
    };
    for (const Case &c : cases) {
        int x = 99, y = 99;
        gp0_parse_vertex(c.word, &x, &y);
        EXPECT_EQ(x, c.x) << std::hex << c.word;
        EXPECT_EQ(y, c.y) << std::hex << c.word;
    }
    EXPECT_EQ(gp0_wide_x_packet(0x80010000), 0);
}

// Each 8-bit channel loses its low three bits without rounding, so 7 becomes 0. Red lands in the
// low five bits and blue in the top five; the input's top byte has no influence.
TEST(Gp0Colour, TwentyFourBitColoursFoldToFifteen)
{
    EXPECT_EQ(gp0_color15(0x00FF8040), 0x7E08);
    EXPECT_EQ(gp0_color15(0xFFFFFFFF), 0x7FFF);
    EXPECT_EQ(gp0_color15(0x00070707), 0x0000);
}

} // namespace
