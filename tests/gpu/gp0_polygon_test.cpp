// GP0 polygons 0x20-0x3F through the port: decoded vertices (offset added,
// 11-bit sign extension), colours, texture words, semi-transparency, quad
// splitting, size rejection and the draw-area test, the special quads.
#include "gp0_test_support.h"

using namespace gp0_test;

namespace {

// The two calls that clear perspective and precise data ahead of a triangle. The helpers below
// pick them by index, so their order here matters.
constexpr const char *kNoExtras[] = {"set_perspective_triangle(0,0,0,0)", "set_precise_triangle(0,0,0,0,0,0,0)"};

// The operations of one untextured triangle after the blending call.
Ops plain_triangle(const std::string &draw)
{
    return {kNoExtras[0], kNoExtras[1], draw};
}

// ... and of a textured one (texture correction clears perspective again).
Ops textured_triangle(const std::string &draw)
{
    return {kNoExtras[0], kNoExtras[1], kNoExtras[0], draw};
}

// Joins the lists in order, so a test can write the blending calls and each triangle's sequence
// separately and compare the whole recording at once.
Ops cat(std::initializer_list<Ops> parts)
{
    Ops out;
    for (const Ops &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

using Gp0PolygonTest = Gp0Test;

TEST_F(Gp0PolygonTest, FlatTriangleSequenceWithOffsetAndColour)
{
    gp0({offset(100, 50)});
    take();
    // The low byte is red: 0x40 gives 8, 0x80 gives 16 << 5 and 0xFF gives 31 << 10, together
    // 0x7e08. The offset (100, 50) is added to each vertex.
    gp0({cmd(0x20, 0x00FF8040), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    EXPECT_EQ(take(), cat({{"set_semi_transparency(0,0)"},
                           plain_triangle("draw_flat_triangle(100,50,110,50,100,60,7e08)")}));
}

TEST_F(Gp0PolygonTest, ColourWordToC15)
{
    // Each byte loses its low three bits, so 0x07 turns into 0. The last line shows that the top
    // byte, where a command word holds its opcode, does not leak into the colour.
    EXPECT_EQ(gp0_color15(0x00FF8040u), 0x7E08u);
    EXPECT_EQ(gp0_color15(0x00FFFFFFu), 0x7FFFu);
    EXPECT_EQ(gp0_color15(0x00070707u), 0x0000u);
    EXPECT_EQ(gp0_color15(0xFF000008u), 0x0001u);
}

TEST_F(Gp0PolygonTest, DecodedVerticesTable)
{
    // Extension comes before the offset: X 0x7FF is -1 and -1 + 200 = 199, Y 0x400 is -1024 and
    // -1024 + 1023 = -1. In the second row 0xF800F805 keeps only 5 and 0. Each row sets its own
    // offset, so none depends on the row before it.
    const DrawCase cases[] = {
        // X 0x7FF is -1, Y 0x400 is -1024; the offset is added after.
        {"sign extension",
         {offset(200, 1023), cmd(0x20, 0xFFFFFF), 0x040007FFu, vtx(20, -1020), vtx(-5, -1000)},
         {"draw_flat_triangle(199,-1,220,3,195,23,7fff)"}},
        // Bits above 10 of X and above 26 of the word are ignored.
        {"high bits ignored",
         {offset(0, 0), cmd(0x20), 0xF800F805u, 0x00140014u, 0x00050028u},
         {"draw_flat_triangle(5,0,20,20,40,5,0000)"}},
        {"negative offset",
         {offset(-16, -8), cmd(0x20, 0x0000F8), vtx(16, 8), vtx(32, 8), vtx(16, 24)},
         {"draw_flat_triangle(0,0,16,0,0,16,001f)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0PolygonTest, EveryPolygonKindTable)
{
    // c0 travels in the command word, the others stand before their vertices. Untextured shading
    // reduces them to 15 bits (c3 0xA0B0C0 becomes 52d8), while the shaded textured calls receive
    // all 24 bits.
    const uint32_t c0 = 0x102030, c1 = 0x405060, c2 = 0x708090, c3 = 0xA0B0C0;
    const uint32_t page = 0x1A5; // page X 5, Y 0, mode 1 (bits 5-6 = 01), 8-bit (bits 7-8 = 11 -> 3)
    // The upper half of the first texture word is the CLUT, that of the second is the page. A
    // quad's second half reuses vertices 2 and 1 before 3, each with its own colour and texel. The
    // textured quads end at (12, 11) rather than (10, 10), which keeps them from being turned into
    // one rectangle.
    const DrawCase cases[] = {
        {"flat quad 0x28",
         {cmd(0x28, c0), vtx(0, 0), vtx(10, 0), vtx(0, 10), vtx(10, 10)},
         {"draw_flat_triangle(0,0,10,0,0,10,0886)", "draw_flat_triangle(0,10,10,0,10,10,0886)"}},
        {"gouraud triangle 0x30",
         {cmd(0x30, c0), vtx(0, 0), c1, vtx(10, 0), c2, vtx(0, 10)},
         {"draw_gouraud_triangle(0,0,0886,10,0,214c,0,10,3a12)"}},
        {"gouraud quad 0x38",
         {cmd(0x38, c0), vtx(0, 0), c1, vtx(10, 0), c2, vtx(0, 10), c3, vtx(10, 10)},
         {"draw_gouraud_triangle(0,0,0886,10,0,214c,0,10,3a12)",
          "draw_gouraud_triangle(0,10,3a12,10,0,214c,10,10,52d8)"}},
        {"textured triangle 0x24",
         {cmd(0x24, c0), vtx(0, 0), uv(1, 2, clut(32, 480)), vtx(10, 0), uv(3, 4, page), vtx(0, 10), uv(5, 6)},
         {"draw_textured_triangle(0,0,1,2,10,0,3,4,0,10,5,6,clut=32:480,tp=1a5)"}},
        {"textured quad 0x2C, not a rectangle",
         {cmd(0x2C, c0), vtx(0, 0), uv(1, 2, clut(16, 1)), vtx(10, 0), uv(3, 4, page), vtx(0, 10), uv(5, 6),
          vtx(12, 11), uv(7, 8)},
         {"draw_textured_triangle(0,0,1,2,10,0,3,4,0,10,5,6,clut=16:1,tp=1a5)",
          "draw_textured_triangle(0,10,5,6,10,0,3,4,12,11,7,8,clut=16:1,tp=1a5)"}},
        {"shaded textured triangle 0x34",
         {cmd(0x34, c0), vtx(0, 0), uv(1, 2, clut(1008, 511)), c1, vtx(10, 0), uv(3, 4, page), c2, vtx(0, 10),
          uv(5, 6)},
         {"draw_shaded_textured_triangle(0,0,1,2,102030,10,0,3,4,405060,0,10,5,6,708090,clut=1008:511,tp=1a5,raw=0)"}},
        {"shaded textured quad 0x3D raw",
         {cmd(0x3D, c0), vtx(0, 0), uv(1, 2), c1, vtx(10, 0), uv(3, 4, page), c2, vtx(0, 10), uv(5, 6), c3,
          vtx(12, 11), uv(7, 8)},
         {"draw_shaded_textured_triangle(0,0,1,2,102030,10,0,3,4,405060,0,10,5,6,708090,clut=0:0,tp=1a5,raw=1)",
          "draw_shaded_textured_triangle(0,10,5,6,708090,10,0,3,4,405060,12,11,7,8,a0b0c0,clut=0:0,tp=1a5,raw=1)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0PolygonTest, TexturedPolygonSetsModulationThenBlendingAndPageState)
{
    // Sets a blending mode that differs from the polygon's own, so the expected mode 2 can only
    // come from the page attribute.
    gp0({0xE1000000u | 0x20}); // mode 1 before the polygon
    take();
    // Page attribute: X 3, Y 1, mode 2, 15-bit.
    const uint32_t page = 3 | 1 << 4 | 2 << 5 | 2 << 7;
    gp0({cmd(0x26, 0x806040), vtx(0, 0), uv(0, 0, clut(0, 0)), vtx(8, 0), uv(8, 0, page), vtx(0, 8), uv(0, 8)});
    // Modulation is set before blending, and the colour is split low byte first: 0x806040 becomes
    // 64,96,128. The page word 3 | 1 << 4 | 2 << 5 | 2 << 7 is 0x153.
    EXPECT_EQ(take(), cat({{"set_color_modulation(64,96,128,0)", "set_semi_transparency(1,2)"},
                           textured_triangle("draw_textured_triangle(0,0,0,0,8,0,8,0,0,8,0,8,clut=0:0,tp=153)")}));
    // The attribute is also written to the global page state, where later primitives without a
    // page word will read it.
    EXPECT_EQ(g_gpu.texpage_x, 3);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 2);
    EXPECT_EQ(g_gpu.texpage_colors, 2);
    // Raw texture: bit 24.
    gp0({cmd(0x25, 0x806040), vtx(0, 0), uv(0, 0), vtx(8, 0), uv(8, 0, page), vtx(0, 8), uv(0, 8)});
    EXPECT_EQ(take().front(), "set_color_modulation(64,96,128,1)");
}

TEST_F(Gp0PolygonTest, ShadedTexturedPolygonsSetNoModulation)
{
    // The page word 3 << 5 selects mode 3. Here the colours go to the draw call per vertex, so the
    // blending call has to come first in the recording.
    gp0({cmd(0x36, 0x102030), vtx(0, 0), uv(0, 0), 0x405060, vtx(8, 0), uv(8, 0, 3 << 5), 0x708090, vtx(0, 8),
         uv(0, 8)});
    const Ops ops = take();
    // Calling front() on an empty list is undefined, so an empty recording has to stop the test
    // here.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), "set_semi_transparency(1,3)");
    for (const std::string &op : ops)
        EXPECT_EQ(op.find("set_color_modulation"), std::string::npos) << op;
}

TEST_F(Gp0PolygonTest, SemiTransparencyModeComesFromDrawModeForUntexturedPolygons)
{
    // The mode is bits 5-6 of the E1 value, so 0x60 is mode 3. It is passed even when opcode bit 1
    // leaves blending off, as in the last row.
    const struct {
        uint32_t e1, opcode;
        const char *expected;
    } cases[] = {
        {0x00, 0x20, "set_semi_transparency(0,0)"}, {0x00, 0x22, "set_semi_transparency(1,0)"},
        {0x20, 0x22, "set_semi_transparency(1,1)"}, {0x40, 0x32, "set_semi_transparency(1,2)"},
        {0x60, 0x2A, "set_semi_transparency(1,3)"}, {0x60, 0x38, "set_semi_transparency(0,3)"},
    };
    for (const auto &c : cases) {
        gp0({0xE1000000u | c.e1});
        take();
        // A quad that is not axis-aligned, so the semi-transparent one is not a rectangle.
        gpu_write_gp0(cmd(c.opcode));
        const int words = gp0_command_word_count(c.opcode);
        const uint32_t verts[4] = {vtx(0, 0), vtx(9, 1), vtx(1, 9), vtx(12, 12)};
        // Opcode bit 4 means one colour per vertex. The command word holds the first colour, so
        // vertices fall on odd positions and colours on even ones: 0x32 has six words with
        // vertices at 1, 3 and 5. Flat shapes take a vertex from each word, and v stays within the
        // four entries.
        for (int i = 1, v = 0; i < words; ++i)
            gpu_write_gp0((c.opcode & 0x10) && i % 2 == 0 ? 0x808080u : verts[v++]);
        const Ops ops = take();
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.front(), c.expected) << std::hex << c.opcode;
    }
}

TEST_F(Gp0PolygonTest, QuadHalvesAreP0P1P2ThenP2P1P3WithTheirOwnPreparation)
{
    gp0({cmd(0x28, 0x0000F8), vtx(1, 2), vtx(30, 4), vtx(5, 40), vtx(33, 44)});
    // Blending is set once for the quad, but the two clearing calls are repeated before each half.
    EXPECT_EQ(take(), cat({{"set_semi_transparency(0,0)"},
                           plain_triangle("draw_flat_triangle(1,2,30,4,5,40,001f)"),
                           plain_triangle("draw_flat_triangle(5,40,30,4,33,44,001f)")}));
}

TEST_F(Gp0PolygonTest, OversizeRejectionTable)
{
    // The limits apply to the extent of each triangle: -512 to 511 is 1023 and passes, 512 is one
    // too many, and vertically 511 passes while 512 does not. The halves of a quad are judged
    // separately, so a far corner at X -1000 removes only the half that uses it. The fourth vertex
    // belongs to the second half alone, the first vertex to the first half alone.
    const DrawCase cases[] = {
        {"1023 wide is drawn", {cmd(0x20), vtx(-512, 0), vtx(511, 0), vtx(0, 5)},
         {"draw_flat_triangle(-512,0,511,0,0,5,0000)"}},
        {"1024 wide is rejected", {cmd(0x20), vtx(-512, 0), vtx(512, 0), vtx(0, 5)}, {}},
        {"511 high is drawn", {cmd(0x20), vtx(0, -11), vtx(5, 500), vtx(9, 0)},
         {"draw_flat_triangle(0,-11,5,500,9,0,0000)"}},
        {"512 high is rejected", {cmd(0x20), vtx(0, -12), vtx(5, 500), vtx(9, 0)}, {}},
        {"quad: second half too large", {cmd(0x28), vtx(0, 0), vtx(100, 0), vtx(0, 100), vtx(-1000, 100)},
         {"draw_flat_triangle(0,0,100,0,0,100,0000)"}},
        {"quad: first half too large", {cmd(0x28), vtx(-1000, 0), vtx(100, 0), vtx(0, 100), vtx(100, 100)},
         {"draw_flat_triangle(0,100,100,0,100,100,0000)"}},
        {"quad: both halves too large", {cmd(0x28), vtx(-600, 0), vtx(600, 0), vtx(-600, 10), vtx(600, 10)}, {}},
        {"gouraud too tall", {cmd(0x30), vtx(0, -300), 0, vtx(5, 300), 0, vtx(9, 0)}, {}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0PolygonTest, RejectedTexturedPolygonStillChangesThePageState)
{
    // The attribute adds up to 0x0f9: X 9, Y 1, mode 3, depth 1. The vertices span 1200 columns,
    // so the triangle is rejected for its size.
    const uint32_t page = 9 | 1 << 4 | 3 << 5 | 1 << 7;
    gp0({cmd(0x24), vtx(-600, 0), uv(0, 0), vtx(600, 0), uv(0, 0, page), vtx(0, 5), uv(0, 0)});
    EXPECT_TRUE(draws().empty());
    // The page state is updated even when nothing is drawn. If rejection skipped this step, the
    // next primitive that relies on the stored page would sample the wrong one.
    EXPECT_EQ(g_gpu.texpage_x, 9);
    EXPECT_EQ(g_gpu.texpage_y, 1);
    EXPECT_EQ(g_gpu.semi_transparency, 3);
    EXPECT_EQ(g_gpu.texpage_colors, 1);
    // Textured rectangles use that state without changing it.
    gp0({cmd(0x7C), vtx(0, 0), uv(0, 0, 0xFFFF)});
    // The same page shows up as tp=0f9. The upper half 0xFFFF of a rectangle's texture word is
    // read as a CLUT: 63 * 16 = 1008 and row 511, with the top bit ignored.
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect(0,0,16,16,0,0,clut=1008:511,tp=0f9)"}));
    EXPECT_EQ(g_gpu.texpage_x, 9);
}

TEST_F(Gp0PolygonTest, DrawAreaTestTable)
{
    // Both corners belong to the area, so column 99 is outside and column 100 is inside.
    gp0({area_tl(100, 100), area_br(199, 199)});
    take();
    // The test uses the bounding box after the offset, so a triangle covering the area with no
    // vertex in it is still drawn. For a quad the box of all four vertices counts: the first half
    // stops at 99 and would fail alone, but the corner at (100, 100) lets both halves through.
    // Offsets carry over between rows, so the last row sets it back to (0, 0).
    const DrawCase cases[] = {
        {"wholly left", {cmd(0x20), vtx(0, 120), vtx(99, 120), vtx(50, 150)}, {}},
        {"touches the left column", {cmd(0x20), vtx(0, 120), vtx(100, 120), vtx(50, 150)},
         {"draw_flat_triangle(0,120,100,120,50,150,0000)"}},
        {"wholly right", {cmd(0x20), vtx(200, 120), vtx(300, 120), vtx(250, 150)}, {}},
        {"wholly above", {cmd(0x20), vtx(120, 0), vtx(150, 99), vtx(180, 50)}, {}},
        {"wholly below", {cmd(0x20), vtx(120, 200), vtx(150, 300), vtx(180, 250)}, {}},
        {"covers it", {cmd(0x20), vtx(0, 0), vtx(400, 0), vtx(0, 400)}, {"draw_flat_triangle(0,0,400,0,0,400,0000)"}},
        {"offset moves it in",
         {offset(100, 100), cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)},
         {"draw_flat_triangle(100,100,110,100,100,110,0000)"}},
        {"offset moves it out",
         {offset(-100, 0), cmd(0x20), vtx(150, 150), vtx(190, 150), vtx(150, 190)},
         {}},
        {"quad box is tested whole",
         {offset(0, 0), cmd(0x28), vtx(0, 0), vtx(99, 0), vtx(0, 99), vtx(100, 100)},
         {"draw_flat_triangle(0,0,99,0,0,99,0000)", "draw_flat_triangle(0,99,99,0,100,100,0000)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0PolygonTest, SemiTransparentAxisAlignedFlatQuadIsOneRectangle)
{
    // The rectangle is built from the smallest and largest coordinates: X 10 to 50 and Y 20 to 60
    // give 40 x 40 whatever the vertex order. One corner moved from Y 20 to 21 is enough to fall
    // back to two triangles, and so is an opaque opcode.
    const DrawCase cases[] = {
        {"standard order", {cmd(0x2A, 0xF8), vtx(10, 20), vtx(50, 20), vtx(10, 60), vtx(50, 60)},
         {"draw_flat_rect(10,20,40,40,001f)"}},
        {"any vertex order", {cmd(0x2A, 0xF8), vtx(50, 60), vtx(10, 20), vtx(50, 20), vtx(10, 60)},
         {"draw_flat_rect(10,20,40,40,001f)"}},
        {"opaque stays two triangles", {cmd(0x28, 0xF8), vtx(10, 20), vtx(50, 20), vtx(10, 60), vtx(50, 60)},
         {"draw_flat_triangle(10,20,50,20,10,60,001f)", "draw_flat_triangle(10,60,50,20,50,60,001f)"}},
        {"not axis-aligned", {cmd(0x2A, 0xF8), vtx(10, 20), vtx(50, 21), vtx(10, 60), vtx(50, 60)},
         {"draw_flat_triangle(10,20,50,21,10,60,001f)", "draw_flat_triangle(10,60,50,21,50,60,001f)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

TEST_F(Gp0PolygonTest, AxisAlignedTexturedQuadIsARectangle)
{
    const uint32_t page = 0x1A5;
    const uint32_t cl = clut(64, 500);
    // A rectangle needs exactly one texel per pixel in each direction. 32 texels over 32 columns
    // qualify, 32 over 64 do not, and neither does 31 to 0, which is 31 steps over 32 columns.
    // From 32 to 0 is one to one but backwards, so the scaled call carries the reversed range.
    // With vertices listed from the bottom right, position and texel turn together and the plain
    // form results.
    const DrawCase cases[] = {
        {"texels match the size",
         {cmd(0x2C, 0x808080), vtx(10, 20), uv(0, 0, cl), vtx(42, 20), uv(32, 0, page), vtx(10, 36), uv(0, 16),
          vtx(42, 36), uv(32, 16)},
         {"draw_textured_rect(10,20,32,16,0,0,clut=64:500,tp=1a5)"}},
        // Other ranges step over the triangles' planes, as on the console.
        {"scaled stays two triangles",
         {cmd(0x2C, 0x808080), vtx(10, 20), uv(0, 0, cl), vtx(74, 20), uv(32, 0, page), vtx(10, 36), uv(0, 16),
          vtx(74, 36), uv(32, 16)},
         {"draw_textured_triangle(10,20,0,0,74,20,32,0,10,36,0,16,clut=64:500,tp=1a5)",
          "draw_textured_triangle(10,36,0,16,74,20,32,0,74,36,32,16,clut=64:500,tp=1a5)"}},
        {"mirrored one to one: u0 > u1",
         {cmd(0x2C, 0x808080), vtx(10, 20), uv(32, 0, cl), vtx(42, 20), uv(0, 0, page), vtx(10, 36), uv(32, 16),
          vtx(42, 36), uv(0, 16)},
         {"draw_textured_rect_scaled(10,20,32,16,32,0,0,16,clut=64:500,tp=1a5)"}},
        {"mirrored 31 to 0 over 32 stays two triangles",
         {cmd(0x2C, 0x808080), vtx(10, 20), uv(31, 0, cl), vtx(42, 20), uv(0, 0, page), vtx(10, 36), uv(31, 16),
          vtx(42, 36), uv(0, 16)},
         {"draw_textured_triangle(10,20,31,0,42,20,0,0,10,36,31,16,clut=64:500,tp=1a5)",
          "draw_textured_triangle(10,36,31,16,42,20,0,0,42,36,0,16,clut=64:500,tp=1a5)"}},
        {"vertices right to left, bottom to top",
         {cmd(0x2C, 0x808080), vtx(42, 36), uv(32, 16, cl), vtx(10, 36), uv(0, 16, page), vtx(42, 20), uv(32, 0),
          vtx(10, 20), uv(0, 0)},
         {"draw_textured_rect(10,20,32,16,0,0,clut=64:500,tp=1a5)"}},
        {"texture not axis-aligned stays two triangles",
         {cmd(0x2C, 0x808080), vtx(10, 20), uv(0, 0, cl), vtx(42, 20), uv(32, 1, page), vtx(10, 36), uv(0, 16),
          vtx(42, 36), uv(32, 16)},
         {"draw_textured_triangle(10,20,0,0,42,20,32,1,10,36,0,16,clut=64:500,tp=1a5)",
          "draw_textured_triangle(10,36,0,16,42,20,32,1,42,36,32,16,clut=64:500,tp=1a5)"}},
    };
    for (const DrawCase &c : cases)
        run(c);
}

// A modulated texture dithers on a polygon but not on a rectangle: with
// dithering on only a raw quad becomes one.
TEST_F(Gp0PolygonTest, DitheredModulatedQuadStaysTwoTriangles)
{
    // Bit 9 of the E1 word turns dithering on, and it stays on for both quads below.
    gp0({0xE1000200u});
    take();
    gp0({cmd(0x2C, 0x808080), vtx(0, 0), uv(0, 0), vtx(8, 0), uv(8, 0), vtx(0, 8), uv(0, 8), vtx(8, 8), uv(8, 8)});
    EXPECT_EQ(draws(), (Ops{"draw_textured_triangle(0,0,0,0,8,0,8,0,0,8,0,8,clut=0:0,tp=000)",
                            "draw_textured_triangle(0,8,0,8,8,0,8,0,8,8,8,8,clut=0:0,tp=000)"}));
    // Opcode bit 0 makes the texture raw. The vertices and texels are those of the quad above, so
    // the raw bit alone changes the outcome.
    gp0({cmd(0x2D, 0x808080), vtx(0, 0), uv(0, 0), vtx(8, 0), uv(8, 0), vtx(0, 8), uv(0, 8), vtx(8, 8), uv(8, 8)});
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect(0,0,8,8,0,0,clut=0:0,tp=000)"}));
}

TEST_F(Gp0PolygonTest, TexturedQuadRectangleSetsModulationAndBlending)
{
    gp0({cmd(0x2F, 0x112233), vtx(0, 0), uv(0, 0), vtx(8, 0), uv(8, 0, 2 << 5), vtx(0, 8), uv(0, 8), vtx(8, 8),
         uv(8, 8)});
    // The whole recording is compared, which also shows that the rectangle path makes none of the
    // perspective or precise calls that go with triangles. The page word 2 << 5 supplies both mode
    // 2 and tp=040.
    EXPECT_EQ(take(), (Ops{"set_color_modulation(51,34,17,1)", "set_semi_transparency(1,2)",
                           "draw_textured_rect(0,0,8,8,0,0,clut=0:0,tp=040)"}));
}

TEST_F(Gp0PolygonTest, HostBackgroundPacketTakesSixteenBitX)
{
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t marker = 0x51394247u;
    // The marker sits in the last word of the first 32-byte slot, 24 bytes after the packet
    // address 0x80100004 used below.
    std::memcpy(ram + 0x10001C, &marker, 4);
    g_gpu_config.bg2d_host_base = 0x00100000u;
    g_gpu_config.bg2d_host_size = 64;
    int x = 0, y = 0;
    // An address outside the host range, so X is decoded with the usual 11 bits and 0x7FF is -1.
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    gp0_parse_vertex(0x000007FFu, &x, &y);
    EXPECT_EQ(x, -1);
    g_gpu.gp0_cmd_source_addr = 0x80100004u;
    gp0_parse_vertex(0x000007FFu, &x, &y);
    EXPECT_EQ(x, 2047);
    // Only X is widened: 0xFFFF is -1 as a 16-bit value, while Y 0x400 is still extended from 11
    // bits to -1024.
    gp0_parse_vertex(0x0400FFFFu, &x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1024);
    // Through the port, with the offset bringing it into VRAM.
    gp0({offset(-1024, 0)});
    gp0_from(0x80100004u, {cmd(0x20), vtx(2047, 0), vtx(2060, 0), vtx(2047, 10)});
    // 2047 - 1024 = 1023 is the last VRAM column, so the triangle just touches the drawable range
    // and is passed on with its other vertex at 1036.
    EXPECT_EQ(draws(), (Ops{"draw_flat_triangle(1023,0,1036,0,1023,10,0000)"}));
    // The same words from elsewhere are 11-bit: X -1 and 12, left of VRAM.
    gp0({cmd(0x20), vtx(2047, 0), vtx(2060, 0), vtx(2047, 10)});
    EXPECT_TRUE(draws().empty());
    // Removes the marker so that other tests using this RAM do not see a host packet.
    std::memset(ram + 0x10001C, 0, 4);
}

TEST_F(Gp0PolygonTest, ShadedQuadCaptureWhenArmed)
{
    // Capture is off unless this flag is set, and it is cleared again further down to show that
    // the counter then stands still.
    g_gpu_config.sq_cap_armed = 1;
    gp0({offset(1, 2), cmd(0x38, 0x010203), vtx(0, 0), 0x040506, vtx(9, 0), 0x070809, vtx(0, 9), 0x0A0B0C,
         vtx(9, 9)});
    ASSERT_EQ(g_gpu_stats.sq_cap_count, 1u);
    // Captured positions include the offset, 9 + 1 = 10 and 9 + 2 = 11, and the colours are kept
    // as 24-bit values. Index 3 is the quad's last vertex.
    EXPECT_EQ(g_gpu_stats.sq_cap_buf[0].x[3], 10);
    EXPECT_EQ(g_gpu_stats.sq_cap_buf[0].y[3], 11);
    EXPECT_EQ(g_gpu_stats.sq_cap_buf[0].color[0], 0x010203u);
    EXPECT_EQ(g_gpu_stats.sq_cap_buf[0].color[3], 0x0A0B0Cu);
    // Capturing only observes: the quad is still split and both halves are drawn.
    EXPECT_EQ(draws().size(), 2u);
    g_gpu_config.sq_cap_armed = 0;
    gp0({cmd(0x38, 0x010203), vtx(0, 0), 0x040506, vtx(9, 0), 0x070809, vtx(0, 9), 0x0A0B0C, vtx(9, 9)});
    EXPECT_EQ(g_gpu_stats.sq_cap_count, 1u);
}

TEST_F(Gp0PolygonTest, BankedShadedTexturedTriangleNeedsTheOpenGLRenderer)
{
    static int selected[4];
    static int n_selected;
    // Static storage lets the capture-free lambda below reach these variables, so the count has to
    // be reset for a repeated run.
    n_selected = 0;
    static Gp0Services services = *gp0_services_default();
    // Answers for one source address and the nine words of a 0x34 packet. Any other packet gets 0,
    // which leaves it on the ordinary path.
    services.texture_packet_bank = [](uint32_t source, const uint32_t *, int count) -> uint32_t {
        return source == 0x80020000u && count == 9 ? 0x70007u : 0u;
    };
    services.select_texture_bank = [](int bank) {
        // The bound keeps an unexpected extra call from writing past the array. More than two
        // calls would still fail the count check below.
        if (n_selected < 4)
            selected[n_selected++] = bank;
        return 1;
    };
    gp0_services_install(&services);
    // The list is a named variable, so its backing array lives to the end of the test and the same
    // words can be sent three times.
    const std::initializer_list<uint32_t> words = {cmd(0x34, 0x102030), vtx(0, 0), uv(1, 2), 0x405060, vtx(8, 0),
                                                   uv(3, 4), 0x708090, vtx(0, 8), uv(5, 6)};
    gp0_from(0x80020000u, words);
    EXPECT_TRUE(draws().empty()); // software renderer: not drawn
    EXPECT_EQ(n_selected, 0);
    gp0(words); // not a banked packet: drawn normally
    EXPECT_EQ(draws().size(), 1u);
    use_opengl();
    gp0_from(0x80020000u, words);
    EXPECT_EQ(draws().size(), 1u);
    // Bank 7 is selected for the triangle and bank 0 afterwards, so the bank does not stay
    // selected for later textures.
    ASSERT_EQ(n_selected, 2);
    EXPECT_EQ(selected[0], 7);
    EXPECT_EQ(selected[1], 0);
}

} // namespace
