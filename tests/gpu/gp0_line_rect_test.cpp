// GP0 lines, polylines and rectangles through the port: decoded end points,
// the length limits, terminators, rectangle sizes and masks, the clip of
// each rectangle kind, the sprite-transform width rule and host sprites.
#include "gp0_test_support.h"

using namespace gp0_test;

namespace {

using Gp0LineRectTest = Gp0Test;

// ---- Lines ----
TEST_F(Gp0LineRectTest, LinesTable)
{
    // Offset is state that outlives a row: the third row sets it to (0, 0) and the rows below rely
    // on that. In the sign-extension row 0x7FF in each half reads as -1, so with offset 100 the
    // line starts at 99,99. The limits apply to the difference of the end points: -512 to 511 is
    // 1023 and drawn, -512 to 512 is 1024 and dropped whole. Colours keep the top five bits of
    // each byte, low byte first: 0x102030 gives 6 | 4 << 5 | 2 << 10 = 0x0886.
    const DrawCase cases[] = {
        {"flat with offset", {offset(10, 20), cmd(0x40, 0xF8), vtx(1, 2), vtx(30, 40)},
         {"draw_line(11,22,40,60,001f)"}},
        {"sign extension", {offset(100, 100), cmd(0x40), 0x07FF07FFu, vtx(-100, -50)},
         {"draw_line(99,99,0,50,0000)"}},
        {"|dx| 1023 is drawn", {offset(0, 0), cmd(0x40), vtx(-512, 5), vtx(511, 5)}, {"draw_line(-512,5,511,5,0000)"}},
        {"|dx| 1024 is not", {cmd(0x40), vtx(-512, 5), vtx(512, 5)}, {}},
        {"|dx| 1024 right to left is not", {cmd(0x40), vtx(512, 5), vtx(-512, 5)}, {}},
        {"|dy| 511 is drawn", {cmd(0x40), vtx(5, -11), vtx(5, 500)}, {"draw_line(5,-11,5,500,0000)"}},
        {"|dy| 512 is not", {cmd(0x40), vtx(5, -12), vtx(5, 500)}, {}},
        {"gouraud", {cmd(0x50, 0x102030), vtx(1, 2), 0x405060, vtx(3, 4)}, {"draw_shaded_line(1,2,0886,3,4,214c)"}},
        {"gouraud too long", {cmd(0x50, 0x102030), vtx(-600, 2), 0x405060, vtx(600, 4)}, {}},
    };
    // Rows run in table order on one GPU state, so moving a row that sets the offset changes what
    // later rows expect.
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0LineRectTest, LineBlendingAndDrawArea)
{
    // Bits 5-6 of the E1 word select blending mode 2, which the first line must report. The area
    // covers 100 to 199 with both edges included.
    gp0({0xE1000040u, area_tl(100, 100), area_br(199, 199)});
    take();
    // Bit 1 of the opcode asks for semi-transparency, so the blending call carries 1 together with
    // the mode from E1.
    gp0({cmd(0x42, 0xF8), vtx(100, 100), vtx(120, 130)});
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(1,2)", "draw_line(100,100,120,130,001f)"}));
    // This line ends at 99,99, one pixel short of the area's corner, and leaves no operation at
    // all, not even the blending call.
    gp0({cmd(0x40), vtx(0, 0), vtx(99, 99)});
    EXPECT_TRUE(take().empty());
    gp0({cmd(0x52), vtx(300, 300), 0, vtx(200, 200)});
    EXPECT_TRUE(take().empty());
    // Moving the far end from 200 to 199 puts it on the last row and column of the area, and the
    // line is then drawn with its end points unclipped. The 0 between the vertices is the second
    // colour word.
    gp0({cmd(0x50), vtx(300, 300), 0, vtx(199, 199)});
    EXPECT_EQ(draws(), (Ops{"draw_shaded_line(300,300,0000,199,199,0000)"}));
}

TEST_F(Gp0LineRectTest, PolylineOpcodeAtTheDecoderIsANoOperation)
{
    // The counter is compared with a snapshot, so the check depends only on the two dispatches
    // below and not on earlier traffic.
    const uint64_t ignored = g_gpu_stats.gp0_ignored_count;
    // The decoder is called directly, so the command word is placed in the buffer by hand. Sent
    // through the port, the same opcodes would start a polyline instead.
    g_gpu.gp0_cmd_buf[0] = 0x48000000u;
    gp0_dispatch_command(0x48);
    g_gpu.gp0_cmd_buf[0] = 0x5A000000u;
    gp0_dispatch_command(0x5A);
    EXPECT_EQ(g_gpu_stats.gp0_ignored_count, ignored + 2);
    EXPECT_TRUE(take().empty());
}

// ---- Polylines (drawn by the port) ----
TEST_F(Gp0LineRectTest, FlatPolylinesOfSeveralLengths)
{
    gp0({offset(1, 1)});
    take();
    // A line of n vertices must give n - 1 segments, each starting where the last one ended. With
    // the offset of 1, n = 3 gives (1,1)-(11,6) and (11,6)-(21,11).
    for (int n = 2; n <= 6; ++n) {
        gpu_write_gp0(cmd(0x48, 0xF8));
        for (int i = 0; i < n; ++i)
            gpu_write_gp0(vtx(10 * i, 5 * i));
        // A polyline has no word count, so the port is still collecting after the last vertex and
        // only a terminator brings it back to idle.
        EXPECT_EQ(g_gpu.gp0_state, GP0_FLAT_POLYLINE);
        gpu_write_gp0(0x55555555u);
        EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
        Ops expected;
        for (int i = 1; i < n; ++i)
            expected.push_back("draw_line(" + std::to_string(10 * (i - 1) + 1) + "," + std::to_string(5 * (i - 1) + 1) +
                               "," + std::to_string(10 * i + 1) + "," + std::to_string(5 * i + 1) + ",001f)");
        EXPECT_EQ(draws(), expected) << n << " vertices";
    }
}

TEST_F(Gp0LineRectTest, PolylineTerminatorsAndLimits)
{
    // Any word with 0x5000 in both halves' top nibbles ends the line.
    gp0({cmd(0x4A, 0xF8), vtx(0, 0), vtx(10, 0), 0x50005000u});
    // The blending call comes once, ahead of the segment, with the flag from bit 1 of 0x4A and
    // mode 0.
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(1,0)", "draw_line(0,0,10,0,001f)"}));
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    // Before the second vertex a terminator is a vertex at (0, 0).
    gp0({offset(3, 4)});
    take();
    // Decoded as a vertex, 0x50005000 keeps only the low 11 bits of each half, which are zero, so
    // the segment ends at the offset itself: (3, 4).
    gp0({cmd(0x48), vtx(10, 10), 0x50005000u});
    EXPECT_EQ(draws(), (Ops{"draw_line(13,14,3,4,0000)"}));
    EXPECT_EQ(g_gpu.gp0_state, GP0_FLAT_POLYLINE);
    // The word above was used up as a vertex, so a second one is needed here. Without it the port
    // would take the next test words as more vertices.
    gp0({0x55555555u});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    // A segment 1024 wide is skipped; the next starts from its end.
    gp0({offset(0, 0), cmd(0x48), vtx(-512, 0), vtx(512, 0), vtx(512, 10), 0x55555555u});
    // The skipped segment still moves the pen: -512 to 512 is dropped, yet the drawn line begins
    // at (512, 0).
    EXPECT_EQ(draws(), (Ops{"draw_line(512,0,512,10,0000)"}));
}

TEST_F(Gp0LineRectTest, ShadedPolylines)
{
    // After the command word a shaded polyline alternates vertex and colour, and the terminator is
    // recognised where the next colour would stand. The middle vertex keeps its colour 0x405060
    // (214c) as the end of one segment and the start of the next.
    gp0({cmd(0x58, 0x102030), vtx(0, 0), 0x405060, vtx(10, 0), 0x708090, vtx(10, 10), 0x55555555u});
    EXPECT_EQ(draws(), (Ops{"draw_shaded_line(0,0,0886,10,0,214c)", "draw_shaded_line(10,0,214c,10,10,3a12)"}));
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    // A terminator in the colour slot right after the first vertex is a colour.
    gp0({cmd(0x58, 0x102030), vtx(0, 0), 0x55555555u, vtx(5, 5), 0x55555555u});
    // Taken as a colour, 0x55 in each byte becomes 10 in each five-bit field: 10 | 10 << 5 | 10 <<
    // 10 = 0x294a.
    EXPECT_EQ(draws(), (Ops{"draw_shaded_line(0,0,0886,5,5,294a)"}));
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

// ---- Rectangles ----
TEST_F(Gp0LineRectTest, VariableFlatRectangleSizes)
{
    // The flat variable rectangle limits its size by clamping: 0x02000400 asks for 1024 x 512 and
    // gets 1023 x 511, where masking would have left 0 x 0. If either dimension is zero, nothing
    // is drawn.
    const DrawCase cases[] = {
        {"size clamped to 1023 x 511", {cmd(0x60, 0xF8), vtx(0, 0), 0x02000400u},
         {"draw_flat_rect(0,0,1023,511,001f)"}},
        {"size 0", {cmd(0x60), vtx(0, 0), 0}, {}},
        {"zero height", {cmd(0x60), vtx(0, 0), size(5, 0)}, {}},
        {"zero width", {cmd(0x60), vtx(0, 0), size(0, 5)}, {}},
        {"offset and colour", {offset(5, 5), cmd(0x60, 0x0000F8), vtx(10, 20), size(30, 40)},
         {"draw_flat_rect(15,25,30,40,001f)"}},
        {"signed position", {offset(100, 100), cmd(0x60), vtx(-10, -20), size(3, 4)},
         {"draw_flat_rect(90,80,3,4,0000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0LineRectTest, VariableTexturedRectangleUsesTheDrawModePage)
{
    // A rectangle packet has no page word, so the page comes from here: X 2, Y 1, mode 1, colour
    // depth 1, which add up to 0x0b2 in the expected strings.
    gp0({0xE1000000u | 2 | 1 << 4 | 1 << 5 | 1 << 7});
    take();
    gp0({cmd(0x64, 0x808080), vtx(10, 20), uv(5, 6, clut(48, 7)), size(32, 16)});
    EXPECT_EQ(take(), (Ops{"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,1)",
                           "draw_textured_rect(10,20,32,16,5,6,clut=48:7,tp=0b2)"}));
    // 0x67 sets both low opcode bits: bit 0 turns on the raw flag, the last modulation argument,
    // and bit 1 turns on blending. The colour's low byte is passed first, so 0x010203 arrives as
    // 3,2,1.
    gp0({cmd(0x67, 0x010203), vtx(10, 20), uv(5, 6), size(32, 16)});
    EXPECT_EQ(take(), (Ops{"set_color_modulation(3,2,1,1)", "set_semi_transparency(1,1)",
                           "draw_textured_rect(10,20,32,16,5,6,clut=0:0,tp=0b2)"}));
    EXPECT_EQ(g_gpu.texpage_x, 2);
}

TEST_F(Gp0LineRectTest, VariableTexturedRectangleSizesAreMasked)
{
    // Textured sizes are masked, unlike the flat ones, to 10 bits of width and 9 of height. Width
    // 0x400 therefore becomes 0 and draws nothing, while 0x7FF keeps 0x3FF = 1023.
    const DrawCase cases[] = {
        {"width 0x400 masks to 0", {cmd(0x64), vtx(0, 0), uv(0, 0), 0x00000400u}, {}},
        {"height 0x200 masks to 0", {cmd(0x64), vtx(0, 0), uv(0, 0), 0x02000010u}, {}},
        {"width 0x7FF masks to 1023", {cmd(0x64), vtx(0, 0), uv(0, 0), 0x000107FFu},
         {"draw_textured_rect(0,0,1023,1,0,0,clut=0:0,tp=000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0LineRectTest, FixedSizeRectangles)
{
    // The size follows from the opcode, so these packets carry no size word. The offset (1, 2) is
    // set in the first row only and stays in force, which is why (5, 6) lands at (6, 8) all the
    // way down.
    const DrawCase cases[] = {
        {"1x1 flat", {offset(1, 2), cmd(0x68, 0xF8), vtx(5, 6)}, {"draw_flat_rect(6,8,1,1,001f)"}},
        {"1x1 textured", {cmd(0x6C), vtx(5, 6), uv(7, 8)}, {"draw_textured_rect(6,8,1,1,7,8,clut=0:0,tp=000)"}},
        {"8x8 flat", {cmd(0x70, 0xF8), vtx(5, 6)}, {"draw_flat_rect(6,8,8,8,001f)"}},
        {"8x8 textured", {cmd(0x74), vtx(5, 6), uv(7, 8)}, {"draw_textured_rect(6,8,8,8,7,8,clut=0:0,tp=000)"}},
        {"16x16 flat", {cmd(0x78, 0xF8), vtx(5, 6)}, {"draw_flat_rect(6,8,16,16,001f)"}},
        {"16x16 textured", {cmd(0x7C), vtx(5, 6), uv(7, 8, clut(16, 2))},
         {"draw_textured_rect(6,8,16,16,7,8,clut=16:2,tp=000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0LineRectTest, RectangleClipByKind)
{
    gp0({area_tl(100, 100), area_br(199, 199)});
    take();
    // The area runs from 100 to 199 inclusive. A width of 100 from X 0 ends at column 99 and is
    // dropped, 101 reaches column 100 and is drawn. An 8x8 at 92 covers 92-99, at 93 it covers
    // 93-100. Textured 1x1 and flat 16x16 are passed on wherever they lie. A rectangle that is
    // partly inside keeps its full size: 190 + 16 runs past 199 untrimmed.
    const DrawCase cases[] = {
        {"variable: ends left of the area", {cmd(0x60), vtx(0, 100), size(100, 10)}, {}},
        {"variable: reaches the area", {cmd(0x60), vtx(0, 100), size(101, 10)}, {"draw_flat_rect(0,100,101,10,0000)"}},
        {"variable textured: below", {cmd(0x64), vtx(120, 200), uv(0, 0), size(10, 10)}, {}},
        {"1x1 flat: outside", {cmd(0x68), vtx(99, 150)}, {}},
        {"1x1 flat: on the edge", {cmd(0x68), vtx(199, 199)}, {"draw_flat_rect(199,199,1,1,0000)"}},
        {"1x1 textured: no clip", {cmd(0x6C), vtx(0, 0), uv(0, 0)},
         {"draw_textured_rect(0,0,1,1,0,0,clut=0:0,tp=000)"}},
        {"8x8 flat: outside", {cmd(0x70), vtx(92, 150)}, {}},
        {"8x8 flat: one column in", {cmd(0x70), vtx(93, 150)}, {"draw_flat_rect(93,150,8,8,0000)"}},
        {"8x8 textured: outside", {cmd(0x74), vtx(200, 150), uv(0, 0)}, {}},
        {"16x16 flat: no clip", {cmd(0x78), vtx(0, 0)}, {"draw_flat_rect(0,0,16,16,0000)"}},
        {"16x16 textured: outside", {cmd(0x7C), vtx(0, 0), uv(0, 0)}, {}},
        {"16x16 textured: inside", {cmd(0x7C), vtx(190, 190), uv(0, 0)},
         {"draw_textured_rect(190,190,16,16,0,0,clut=0:0,tp=000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

// GP0 E1 bits 12 and 13 flip textured rectangles of every size as the
// console does: column j takes texel (u | 1) - j (u + 1 - j from an even u,
// u - j from an odd one), row i texel v - i, drawn through the scaled form
// with the texture range running backwards.
TEST_F(Gp0LineRectTest, DrawModeFlipsMirrorTexturedRectanglesOfEverySize)
{
    const uint32_t flip_x = 0xE1001000u, flip_y = 0xE1002000u, flip_xy = 0xE1003000u;
    // The last four numbers before the CLUT are start u, start v, end u and end v, with the end
    // one past the last texel. For u 8 and width 4, X starts at 8 | 1 = 9 and ends at 9 - 4 = 5.
    // Ends may go negative: u 0 over 8 pixels runs from 1 to -7. The flip bits stay set until
    // another E1 word, hence the row that clears them.
    const DrawCase cases[] = {
        {"variable, X", {flip_x, cmd(0x64), vtx(0, 0), uv(8, 0), size(4, 4)},
         {"draw_textured_rect_scaled(0,0,4,4,9,0,5,4,clut=0:0,tp=000)"}},
        {"variable, Y", {flip_y, cmd(0x64), vtx(0, 0), uv(8, 20), size(4, 3)},
         {"draw_textured_rect_scaled(0,0,4,3,8,20,12,17,clut=0:0,tp=000)"}},
        {"variable, both, below texel 0", {flip_xy, cmd(0x64), vtx(0, 0), uv(2, 1), size(5, 2)},
         {"draw_textured_rect_scaled(0,0,5,2,3,1,-2,-1,clut=0:0,tp=000)"}},
        {"1x1, both, odd u", {flip_xy, cmd(0x6C), vtx(5, 6), uv(7, 8)},
         {"draw_textured_rect_scaled(5,6,1,1,7,8,6,7,clut=0:0,tp=000)"}},
        {"8x8, X, odd u", {flip_x, cmd(0x74), vtx(5, 6), uv(7, 8)},
         {"draw_textured_rect_scaled(5,6,8,8,7,8,-1,16,clut=0:0,tp=000)"}},
        {"8x8, X, u 0", {flip_x, cmd(0x74), vtx(5, 6), uv(0, 8)},
         {"draw_textured_rect_scaled(5,6,8,8,1,8,-7,16,clut=0:0,tp=000)"}},
        {"16x16, Y", {flip_y, cmd(0x7C), vtx(5, 6), uv(32, 64, clut(16, 2))},
         {"draw_textured_rect_scaled(5,6,16,16,32,64,48,48,clut=16:2,tp=000)"}},
        {"flat rectangles ignore them", {flip_xy, cmd(0x70), vtx(0, 0)}, {"draw_flat_rect(0,0,8,8,0000)"}},
        {"cleared again", {0xE1000000u, cmd(0x74), vtx(0, 0), uv(7, 8)},
         {"draw_textured_rect(0,0,8,8,7,8,clut=0:0,tp=000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
    EXPECT_EQ(g_gpu.texpage_x, 0) << "E1 bits 12-13 are not page bits";
}

// A sprite transform that asks for the width in s_width and height 8.
int s_width = 0;
// Both values are read when the hook is called, so a test sets them before it sends the packet.
// They keep their last values from one test to the next in the same process.
int s_height = 8;
// The width travels back as the return value and the height through the pointer. The position
// pointers are left alone, so only the size can change.
int asking_transform(uint32_t, int, int *, int *, int *h)
{
    *h = s_height;
    return s_width;
}

TEST_F(Gp0LineRectTest, SpriteTransformWidthRule)
{
    // Starting from the default table leaves the other hooks as they were. The install call
    // receives a pointer, and static storage keeps the table alive after the test body returns.
    static Gp0WsHooks hooks = *gp0_ws_hooks_default();
    hooks.sprite_transform = asking_transform;
    gp0_ws_hooks_install(&hooks);
    // Width 0 means no change and keeps the nominal 8, while a negative width or a zero height
    // drops the sprite. When the size differs from 8x8 the texture range stays at 8 texels, 4 to
    // 12, so the textured sprite is stretched or squeezed through the scaled call.
    const struct {
        int width, height;
        Ops flat, textured;
    } cases[] = {
        {8, 8, {"draw_flat_rect(0,0,8,8,0000)"}, {"draw_textured_rect(0,0,8,8,4,4,clut=0:0,tp=000)"}},
        {0, 8, {"draw_flat_rect(0,0,8,8,0000)"}, {"draw_textured_rect(0,0,8,8,4,4,clut=0:0,tp=000)"}},
        {12, 8, {"draw_flat_rect(0,0,12,8,0000)"}, {"draw_textured_rect_scaled(0,0,12,8,4,4,12,12,clut=0:0,tp=000)"}},
        {8, 6, {"draw_flat_rect(0,0,8,6,0000)"}, {"draw_textured_rect_scaled(0,0,8,6,4,4,12,12,clut=0:0,tp=000)"}},
        {-3, 8, {}, {}},
        {8, 0, {}, {}},
    };
    for (const auto &c : cases) {
        s_width = c.width;
        s_height = c.height;
        gp0({cmd(0x70), vtx(0, 0)});
        EXPECT_EQ(draws(), c.flat) << c.width << "x" << c.height;
        gp0({cmd(0x74), vtx(0, 0), uv(4, 4)});
        EXPECT_EQ(draws(), c.textured) << c.width << "x" << c.height;
    }
    // A flipped sprite resized by the transform keeps its backward range.
    s_width = 12;
    s_height = 8;
    gp0({0xE1001000u, cmd(0x74), vtx(0, 0), uv(4, 4)});
    // The range still spans the original 8 texels although 12 columns are drawn: u starts at 4 | 1
    // = 5 and ends at 5 - 8 = -3.
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect_scaled(0,0,12,8,5,4,-3,12,clut=0:0,tp=000)"}));
    gp0({0xE1000000u});
    // 16x16 keeps 16 for 0 and 16.
    s_width = 0;
    s_height = 16;
    gp0({cmd(0x78), vtx(0, 0)});
    EXPECT_EQ(draws(), (Ops{"draw_flat_rect(0,0,16,16,0000)"}));
    // 1x1 is always one pixel.
    s_width = 5;
    gp0({cmd(0x68), vtx(0, 0)});
    EXPECT_EQ(draws(), (Ops{"draw_flat_rect(0,0,1,1,0000)"}));
}

// Marks 256 bytes of RAM as the host background area, so that packets sent from kSource are
// checked for the marker words these tests write. The words after a packet decide how its sprite
// is drawn.
class Gp0HostSpriteTest : public Gp0LineRectTest {
protected:
    static constexpr uint32_t kSource = 0x80100024u; // the second 32-byte slot
    void SetUp() override
    {
        Gp0LineRectTest::SetUp();
        // The base is a plain RAM offset, whereas kSource carries the 0x80000000 segment bits. The
        // packet starts 4 bytes into its slot, so kSource + 24 is the slot's last word.
        g_gpu_config.bg2d_host_base = 0x00100000u;
        g_gpu_config.bg2d_host_size = 256;
    }
    void TearDown() override
    {
        // The markers are wiped so that a later test using the same RAM does not find a host
        // sprite there.
        std::memset(memory_get_ram_ptr() + 0x100000, 0, 256);
        Gp0LineRectTest::TearDown();
    }
    static void put(uint32_t address, uint32_t value)
    {
        // The mask folds the address into 2 MB of RAM: 0x80100024 becomes offset 0x100024.
        std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFF), &value, 4);
    }
};

TEST_F(Gp0HostSpriteTest, MirroredHostSpriteDrawsColumnsDownward)
{
    // The top bit of the marker word requests the mirror. For u 32 and 16 columns the range then
    // starts at 32 + 15 = 47 and ends at 31, while v still runs forward from 64 to 80.
    put(kSource + 24, 0x80000000u | 0x51394247u);
    gp0({offset(2, 3)});
    take();
    gp0_from(kSource, {cmd(0x7C, 0x808080), vtx(10, 20), uv(32, 64, clut(16, 3))});
    EXPECT_EQ(take(), (Ops{"set_color_modulation(128,128,128,0)", "set_semi_transparency(0,0)",
                           "draw_textured_rect_scaled(12,23,16,16,47,64,31,80,clut=16:3,tp=000)"}));
    // Not mirrored, and the widescreen sprite transform is skipped.
    static Gp0WsHooks hooks = *gp0_ws_hooks_default();
    hooks.sprite_transform = asking_transform;
    gp0_ws_hooks_install(&hooks);
    // The hook would ask for 12 columns, so an unscaled 16x16 result shows that its answer was not
    // used.
    s_width = 12;
    put(kSource + 24, 0x51394247u);
    gp0_from(kSource, {cmd(0x7C), vtx(10, 20), uv(32, 64)});
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect(12,23,16,16,32,64,clut=0:0,tp=000)"}));
}

// The packet's own mirror undoes the draw mode's X flip, which starts one
// texel further right: texels u - 14 .. u + 1 left to right; the Y flip
// still applies.
TEST_F(Gp0HostSpriteTest, HostSpriteMirrorComposesWithTheDrawModeFlips)
{
    put(kSource + 24, 0x80000000u | 0x51394247u);
    gp0({0xE1003000u});
    take();
    gp0_from(kSource, {cmd(0x7C), vtx(10, 20), uv(32, 64)});
    // The flip alone reads texels 33 down to 18. Mirrored again they read 18 up to 33, so the
    // range is 18 to 34, while Y runs from 64 down to 48.
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect_scaled(10,20,16,16,18,64,34,48,clut=0:0,tp=000)"}));
    put(kSource + 24, 0x51394247u);
    gp0_from(kSource, {cmd(0x7C), vtx(10, 20), uv(32, 64)});
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect_scaled(10,20,16,16,33,64,17,48,clut=0:0,tp=000)"}));
}

TEST_F(Gp0HostSpriteTest, BankedHostSpriteNeedsTheOpenGLRenderer)
{
    // This marker differs from the one in the tests above and makes the sprite a banked one, with
    // the bank number in the upper half of the word at kSource + 12.
    put(kSource + 24, 0x51394248u);
    put(kSource + 12, 0x00050000u); // word 4 of the packet header: bank 5
    gp0_from(kSource, {cmd(0x7C), vtx(10, 20), uv(0, 0)});
    EXPECT_TRUE(draws().empty());
    static int banks[4];
    static int n_banks;
    // The lambdas capture nothing and reach these variables only because they are static. Static
    // values survive a repeated run of the test, so the count is reset here.
    n_banks = 0;
    static Gp0Services services = *gp0_services_default();
    services.select_texture_bank_live_clut = [](int bank) {
        banks[n_banks++] = bank;
        return 1;
    };
    // Adding 100 tells the two services apart in one list, so the test can check both which was
    // called and in what order.
    services.select_texture_bank = [](int bank) {
        banks[n_banks++] = 100 + bank;
        return 1;
    };
    gp0_services_install(&services);
    use_opengl();
    gp0_from(kSource, {cmd(0x7C), vtx(10, 20), uv(0, 0)});
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect(10,20,16,16,0,0,clut=0:0,tp=000)"}));
    // The count is asserted first because the entries are meaningful only if both calls happened.
    // Bank 5 is chosen through the live-CLUT service, then bank 0 through the plain one, recorded
    // as 100.
    ASSERT_EQ(n_banks, 2);
    EXPECT_EQ(banks[0], 5);
    EXPECT_EQ(banks[1], 100);
}

} // namespace
