// Size rejection with the native-wide rescue, the wide clip span, and the
// per-triangle preparation (precise vertices, depth, perspective weights,
// frame-generation sources, the projective path) against fake precision
// geometry, renderer and widescreen answers.
#include "gp0_test_support.h"

#include "mods/render_pass.h"

#include <cmath>

using namespace gp0_test;

namespace {

// ---- Fake precision geometry, keyed by vertex word ----
struct FakeVertex {
    // A vertex is matched by its packed coordinate word alone, so the address passed to a lookup
    // never decides whether it is found.
    uint32_t word;
    // Precise position in 16.16 fixed point; 10.25 is held as 671744.
    int32_t px, py;
    uint16_t depth;
    float unclamped;
    // Filled as x, y, w and the limit w is compared with; x and y are already multiplied by w.
    float projection[4];
};

// The service callbacks capture nothing, so both the answers they give and the calls they record
// live in this one object. SetUp replaces it with a fresh one before each test.
struct Fake {
    std::vector<FakeVertex> vertices;
    std::vector<uint32_t> addresses; // every address a lookup was given
    int correction = 0;
    int depth_wanted = 0;
    int frame_generation = 0;
    int fg_enabled = 0;
    std::vector<int> fg_set_calls;
    std::vector<Gp0FgSource> fg_candidates[3];
    uint32_t fg_words[3] = {};
    uint32_t fg_ids[3] = {};
    std::vector<int> triangle_notes, rect_notes, recovery_notes;
    Gp0TriangleDetail detail{};
    std::vector<std::string> counters;
    struct Projected {
        double v[3][8];
        int tpage, clut_x, clut_y, raw, blend, flags;
    };
    std::vector<Projected> projected;
    int tracking = 0;
    int supported = 0;
};

Fake &fake()
{
    static Fake f;
    return f;
}

// The first match wins. Adding a word a second time therefore has no effect, which is why tests
// clear the list before giving a vertex new values.
const FakeVertex *find(uint32_t word)
{
    for (const FakeVertex &v : fake().vertices)
        if (v.word == word)
            return &v;
    return nullptr;
}

// On a miss nothing is written and the result is 0. On a hit x and record may be null, but valid
// must point to storage.
int load_word(uint32_t addr, uint32_t word, int32_t *x, int32_t *record, uint16_t *valid)
{
    fake().addresses.push_back(addr);
    const FakeVertex *v = find(word);
    if (!v)
        return 0;
    if (x)
        *x = v->px;
    // Keeps the whole-pixel part of Y in the upper half and zeroes the lower half: 671744 (10.25)
    // becomes 655360 (10.0). The left shift is done on an unsigned value so that a negative Y does
    // not shift a negative number.
    if (record)
        *record = static_cast<int32_t>(static_cast<uint32_t>(v->py >> 16) << 16);
    *valid = v->depth;
    return 1;
}

// Unlike load_word this returns Y with its fraction, and all three outputs are required. The two
// integer arguments are ignored.
int precise_vertex(uint32_t addr, uint32_t word, int, int, int32_t *x, int32_t *y, uint16_t *depth)
{
    fake().addresses.push_back(addr);
    const FakeVertex *v = find(word);
    if (!v)
        return 0;
    *x = v->px;
    *y = v->py;
    *depth = v->depth;
    return 1;
}

// Does not record its address, so the address lists the tests compare hold no entry for this call.
// A miss gives 0.
float unclamped(uint32_t, uint32_t word)
{
    const FakeVertex *v = find(word);
    return v ? v->unclamped : 0.0f;
}

int probe(uint32_t addr, uint32_t word, int, int)
{
    fake().addresses.push_back(addr);
    return find(word) ? 2 : 0;
}

int projection(uint32_t addr, uint32_t word, float p[4])
{
    fake().addresses.push_back(addr);
    const FakeVertex *v = find(word);
    if (!v)
        return 0;
    std::copy(v->projection, v->projection + 4, p);
    return 1;
}

// The output has room for two entries, so a test must not list more than two candidates for a
// vertex. Slots are searched in order and the first with the same word answers, even if its list
// is empty.
int fg_lookup(uint32_t word, Gp0FgSource out[2])
{
    for (int i = 0; i < 3; ++i) {
        if (fake().fg_words[i] != word)
            continue;
        const std::vector<Gp0FgSource> &c = fake().fg_candidates[i];
        std::copy(c.begin(), c.end(), out);
        return static_cast<int>(c.size());
    }
    return 0;
}

Gp0Services make_services()
{
    // Starts from the default table so that each service not replaced below keeps its normal
    // entry.
    Gp0Services s = *gp0_services_default();
    s.geometry_correction_enabled = [] { return fake().correction; };
    s.precision_load_word = load_word;
    s.get_precise_vertex = precise_vertex;
    s.get_unclamped_depth = unclamped;
    s.probe_precise_vertex = probe;
    s.load_projection = projection;
    s.projection_tracking = [] { return fake().tracking; };
    s.note_triangle = [](int n) { fake().triangle_notes.push_back(n); };
    s.note_triangle_detail = [](const Gp0TriangleDetail *d) { fake().detail = *d; };
    s.note_rect_bypass = [](int all) { fake().rect_notes.push_back(all); };
    s.fg_source_enabled = [] { return fake().fg_enabled; };
    // Records the switch and also changes what fg_source_enabled reports next. Without the second
    // step the code under test would see the old state on the following triangle and the call list
    // would grow with every draw.
    s.fg_source_set = [](int on) {
        fake().fg_set_calls.push_back(on);
        fake().fg_enabled = on;
    };
    s.fg_source_lookup = fg_lookup;
    s.note_wide_triangle_recovery = [](int flag) { fake().recovery_notes.push_back(flag); };
    s.pgxp_render_wanted = [] { return fake().depth_wanted; };
    s.projective_supported = [] { return fake().supported; };
    s.draw_projected_triangle = [](const double v[3][8], int tpage, int cx, int cy, int raw, int blend, int flags) {
        Fake::Projected p{};
        // Copies the 3 by 8 array as 24 consecutive doubles.
        std::copy(&v[0][0], &v[0][0] + 24, &p.v[0][0]);
        p.tpage = tpage;
        p.clut_x = cx;
        p.clut_y = cy;
        p.raw = raw;
        p.blend = blend;
        p.flags = flags;
        fake().projected.push_back(p);
    };
    s.frame_generation = [] { return fake().frame_generation; };
    // Keeps just the ids of the latest call; a test can preload fg_ids to find out whether a call
    // happened at all.
    s.fg_source = [](const uint32_t ids[3], const uint32_t (*)[3], const uint32_t *, const int *, const int *) {
        std::copy(ids, ids + 3, fake().fg_ids);
    };
    s.counter_add = [](const char *name, int) { fake().counters.push_back(name); };
    return s;
}

// ---- Fake widescreen answers ----
struct FakeWs {
    int offset = 0;
    int viewport_x = 0, viewport_w = 0;
    int shift = 0;
};

FakeWs &ws()
{
    static FakeWs w;
    return w;
}

Gp0WsHooks make_ws()
{
    Gp0WsHooks h = *gp0_ws_hooks_default();
    h.configured_offset = [] { return ws().offset; };
    h.local_viewport = [](int *x, int *w) {
        *x = ws().viewport_x;
        *w = ws().viewport_w;
        // A zero width stands for having no local viewport, which is the state after SetUp.
        return ws().viewport_w != 0 ? 1 : 0;
    };
    h.packet_shift = [] { return ws().shift; };
    return h;
}

// Address of a packet's command word. Word n of the packet lies at kSource + 4 * n, and the
// address checks below rely on that.
constexpr uint32_t kSource = 0x80030000u;

// Converts pixels to 16.16 fixed point, rounding to nearest: 0.25 gives 16384 and -90 gives
// -5898240. The value must stay within -32768 to just under 32768 to fit 32 bits.
int32_t fx(double value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0));
}

class Gp0PrepareTest : public Gp0Test {
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the fakes installed below are the last tables put in
        // place.
        Gp0Test::SetUp();
        fake() = Fake{};
        ws() = FakeWs{};
        s_services = make_services();
        s_ws = make_ws();
        gp0_services_install(&s_services);
        gp0_ws_hooks_install(&s_ws);
        // These counters are global and the tests compare them with absolute values, so they have
        // to start at zero.
        for (uint64_t &c : g_gpu_stats.texcorr)
            c = 0;
    }

    void TearDown() override
    {
        // RenderPassModeCountsAttemptsMissesAndDraws sets this global; leaving it set would carry
        // render-pass mode into later tests.
        g_psx_render_pass_active = 0;
        Gp0Test::TearDown();
    }

    // Sets the widescreen state and the offset but not the renderer. Tests that need the rescue or
    // the projective path must also call use_opengl.
    static void native_wide(int offset)
    {
        g_ws.mode = 2;
        g_ws.full_2d = 1; // a game frame, widened
        g_gpu_config.native_wide_projection_correction = 1;
        ws().offset = offset;
    }

    // Takes pixel coordinates and converts them. The projection stays all zero, so vertices for
    // the projective path are added with project instead.
    static void add(uint32_t word, double px, double py, uint16_t depth, float unclamped_depth = 0.0f)
    {
        fake().vertices.push_back({word, fx(px), fx(py), depth, unclamped_depth, {}});
    }

    // Static storage keeps the addresses handed to the install functions valid for the whole run.
    static Gp0Services s_services;
    static Gp0WsHooks s_ws;
};

Gp0Services Gp0PrepareTest::s_services;
Gp0WsHooks Gp0PrepareTest::s_ws;

// ---- Size rejection and the native-wide rescue ----
TEST_F(Gp0PrepareTest, SaturatedTriangleIsRescuedWithItsPreciseX)
{
    // 1023 is the largest value of a signed 11-bit coordinate, so the real X may lie beyond it.
    // The triangle spans 1023 + 100 = 1123 pixels, over the GPU's limit of 1023, and is normally
    // dropped.
    const std::initializer_list<uint32_t> words = {cmd(0x20), vtx(1023, 10), vtx(-100, 10), vtx(0, 100)};
    add(vtx(1023, 10), 1100.5, 10, 1);
    add(vtx(-100, 10), -100, 10, 1);
    add(vtx(0, 100), 0, 100, 1);
    gp0({offset(10, 0)});
    // Discards what the offset command recorded, so the later comparison sees the triangle alone.
    take();
    // Rescue off: rejected.
    gp0_from(kSource, words);
    EXPECT_TRUE(draws().empty());
    // Native-wide on the software renderer: still rejected.
    native_wide(53);
    gp0_from(kSource, words);
    EXPECT_TRUE(draws().empty());
    // OpenGL: drawn, with vertex 0 at 1100.5 plus the offset.
    use_opengl();
    const uint64_t rescued = g_gpu_stats.native_wide_projection_vertices;
    fake().addresses.clear();
    gp0_from(kSource, words);
    // The drawing offset of 10 is added to both forms. The precise X becomes 1110.5, while the
    // integer draw keeps the saturated coordinate as 1023 + 10 = 1033.
    EXPECT_EQ(take(), (Ops{"set_semi_transparency(0,0)", "set_perspective_triangle(0,0,0,0)",
                           "set_precise_triangle(1," + std::to_string(fx(1110.5)) + ",655360,-5898240,655360,655360,"
                               "6553600)",
                           "draw_flat_triangle(1033,10,-90,10,10,100,0000)"}));
    // One vertex was saturated, so the counter rises by one and not by three.
    EXPECT_EQ(g_gpu_stats.native_wide_projection_vertices, rescued + 1);
    EXPECT_EQ(fake().recovery_notes, (std::vector<int>{1}));
    // The precise check looked at the vertex words' addresses.
    ASSERT_GE(fake().addresses.size(), 3u);
    EXPECT_EQ(fake().addresses[0], kSource + 4);
    EXPECT_EQ(fake().addresses[1], kSource + 8);
    EXPECT_EQ(fake().addresses[2], kSource + 12);
    // Unknown source: rejected.
    gp0(words);
    EXPECT_TRUE(draws().empty());
}

TEST_F(Gp0PrepareTest, RescueNeedsEveryVertexToAgree)
{
    native_wide(53);
    use_opengl();
    // The table varies vertex 0 while the other two always agree with their packet words. A
    // precise X of 1000 contradicts a coordinate saturated at 1023, and a Y of 11 contradicts the
    // packet's 10, so neither record can belong to this vertex.
    const struct {
        const char *name;
        double px0;
        int y0_record;
        bool drawn;
    } cases[] = {
        {"precise 1100", 1100, 10, true},
        {"precise below the saturation", 1000, 10, false},
        {"precise Y differs", 1100, 11, false},
        {"precise X beyond the range", 4096, 10, false},
    };
    for (const auto &c : cases) {
        // Needed because find returns the first match: the previous case's vertex 0 would
        // otherwise hide the new one.
        fake().vertices.clear();
        add(vtx(1023, 10), c.px0, c.y0_record, 1);
        add(vtx(-100, 10), -100, 10, 1);
        add(vtx(0, 100), 0, 100, 1);
        gp0_from(kSource, {cmd(0x20), vtx(1023, 10), vtx(-100, 10), vtx(0, 100)});
        EXPECT_EQ(draws().size(), c.drawn ? 1u : 0u) << c.name;
    }
    // A vertex saturated in Y never passes.
    fake().vertices.clear();
    // The height is just 23 pixels and the precise Y values match, so the refusal comes from Y
    // being at its limit and not from a size or a mismatch.
    add(vtx(1023, 1023), 1100, 1023, 1);
    add(vtx(-100, 1023), -100, 1023, 1);
    add(vtx(0, 1000), 0, 1000, 1);
    gp0_from(kSource, {cmd(0x20), vtx(1023, 1023), vtx(-100, 1023), vtx(0, 1000)});
    EXPECT_TRUE(draws().empty());
}

// ---- Wide clip span ----
TEST_F(Gp0PrepareTest, LocalViewportMarginKeepsTrianglesInTheWideMargins)
{
    gp0({area_tl(0, 0), area_br(319, 239)});
    take();
    // Spans X -40 to -10, wholly left of the drawing area, so it is visible only if the clip span
    // is widened.
    const std::initializer_list<uint32_t> left = {cmd(0x20), vtx(-40, 10), vtx(-10, 10), vtx(-40, 50)};
    gp0(left);
    EXPECT_TRUE(draws().empty()); // widescreen off: culled
    native_wide(53);
    ws().viewport_x = 0;
    ws().viewport_w = 320;
    EXPECT_EQ(draw_area_wide_x_margin(), 53);
    gp0(left);
    EXPECT_EQ(draws(), (Ops{"draw_flat_triangle(-40,10,-10,10,-40,50,0000)"}));
    int l = 0, r = 0;
    gp0_wide_clip_span(&l, &r);
    // The margin is added on both sides of the area 0 to 319: 0 - 53 = -53 and 319 + 53 = 372.
    // Both ends are inclusive, as the triangles ending at -54 and starting at 372 and 373 show.
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 372);
    gp0({cmd(0x20), vtx(-80, 10), vtx(-54, 10), vtx(-80, 50)});
    EXPECT_TRUE(draws().empty());
    gp0({cmd(0x20), vtx(372, 10), vtx(400, 10), vtx(380, 50)});
    EXPECT_EQ(draws().size(), 1u);
    gp0({cmd(0x20), vtx(373, 10), vtx(400, 10), vtx(380, 50)});
    EXPECT_TRUE(draws().empty());
    // The packet's view shift moves the span.
    ws().shift = 10;
    gp0_wide_clip_span(&l, &r);
    EXPECT_EQ(l, -63);
    EXPECT_EQ(r, 372);
    ws().shift = -10;
    gp0_wide_clip_span(&l, &r);
    EXPECT_EQ(l, -53);
    EXPECT_EQ(r, 382);
    // Rectangles use the same span.
    ws().shift = 0;
    // One-pixel rectangles test the edge exactly: column -53 is inside and column -54 is outside.
    gp0({cmd(0x60), vtx(-53, 0), size(1, 1), cmd(0x60), vtx(-54, 0), size(1, 1)});
    EXPECT_EQ(draws(), (Ops{"draw_flat_rect(-53,0,1,1,0000)"}));
}

TEST_F(Gp0PrepareTest, NativeWideTargetMarginTable)
{
    native_wide(40);
    gp0({area_tl(0, 0), area_br(319, 239)});
    EXPECT_EQ(draw_area_wide_x_margin(), 0); // display off, no viewport, no frame buffer
    // The second entry equals the area's left edge of 0. Lowering the count to 1 afterwards leaves
    // just 640, which does not match, so the margin disappears again.
    g_gpu_stats.ws_fb_base[0] = 640;
    g_gpu_stats.ws_fb_base[1] = 0;
    g_gpu_stats.ws_fb_n = 2;
    EXPECT_EQ(draw_area_wide_x_margin(), 40); // left edge is a frame buffer
    g_gpu_stats.ws_fb_n = 1;
    EXPECT_EQ(draw_area_wide_x_margin(), 0);
    // Parameter 0 switches the display on. The frame buffer count is still 1, so the margin now
    // comes from the display alone.
    gp1(0x03000000u); // the display at (0, 0) overlaps the area
    EXPECT_EQ(draw_area_wide_x_margin(), 40);
    gp0({area_tl(400, 0), area_br(500, 239)});
    EXPECT_EQ(draw_area_wide_x_margin(), 0);
    // The viewport covers 320 to 519 and so contains the area 400 to 500; their left edges need
    // not be equal.
    ws().viewport_x = 320;
    ws().viewport_w = 200;
    EXPECT_EQ(draw_area_wide_x_margin(), 40);
    // The viewport still matches, so this shows that the widescreen mode overrides every other
    // condition.
    g_ws.mode = 0;
    EXPECT_EQ(draw_area_wide_x_margin(), 0);
}

// ---- Precise vertices and depth ----
TEST_F(Gp0PrepareTest, PreciseVerticesAndDepthFromTheGeometryCorrection)
{
    fake().correction = 1;
    fake().depth_wanted = 1;
    add(vtx(0, 0), 0.5, 0.25, 0x100);
    // A depth of 0xFFFF is treated as clamped, so the unclamped value 5000 goes to the renderer in
    // its place.
    add(vtx(10, 0), 10.5, 0.25, 0xFFFF, 5000.0f);
    add(vtx(0, 10), 0.5, 10.25, 0x300);
    gp0({offset(2, 3)});
    take();
    s_frame_count = 12;
    gp0_from(kSource, {cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    // Perspective and depth are first switched off, then set again if usable, so no triangle
    // inherits them from the one before. The integer draw still follows with whole coordinates.
    EXPECT_EQ(take(),
              (Ops{"set_semi_transparency(0,0)", "set_perspective_triangle(0,0,0,0)", "set_depth_triangle(0,0,0,0)",
                   "set_precise_triangle(1," + std::to_string(fx(2.5)) + "," + std::to_string(fx(3.25)) + "," +
                       std::to_string(fx(12.5)) + "," + std::to_string(fx(3.25)) + "," + std::to_string(fx(2.5)) +
                       "," + std::to_string(fx(13.25)) + ")",
                   "set_depth_triangle(1,256,5000,768)", "draw_flat_triangle(2,3,12,3,2,13,0000)"}));
    // The note is the number of vertices with a precise record.
    EXPECT_EQ(fake().triangle_notes, (std::vector<int>{3}));
    const Gp0TriangleDetail &d = fake().detail;
    EXPECT_EQ(d.frame, 12u);
    EXPECT_EQ(d.source, kSource);
    EXPECT_EQ(d.opcode, 0x20);
    // Word 0 is the command, so vertex 1 of a flat triangle is word 2. The detail holds the raw X
    // before the offset, the fixed-point X after it (10.5 + 2) and the depth as recorded, still
    // 0xFFFF.
    EXPECT_EQ(d.v[1].word_index, 2);
    EXPECT_EQ(d.v[1].raw_x, 10);
    EXPECT_EQ(d.v[1].x_fixed, fx(12.5));
    EXPECT_EQ(d.v[1].depth, 0xFFFF);
    EXPECT_EQ(d.v[2].found, 1);
}

TEST_F(Gp0PrepareTest, PreciseTriangleWithoutFindsOrDepth)
{
    fake().correction = 1;
    fake().depth_wanted = 1;
    add(vtx(0, 0), 0.5, 0.25, 0); // found but without depth
    gp0({cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)}); // unknown source
    const Ops ops = take();
    // A single find is enough for a precise triangle. Vertex 0 uses 0.5 and 0.25, and the other
    // two fall back to their integer coordinates, 10 pixels being 655360.
    EXPECT_EQ(ops[3], "set_precise_triangle(1,32768,16384,655360,0,0,655360)");
    EXPECT_EQ(ops[4], "draw_flat_triangle(0,0,10,0,0,10,0000)"); // depth unusable: none set
    // A packet without a source passes 0xFFFFFFFF as the address. The lookup still happens, and
    // the fake answers because it matches by word.
    EXPECT_EQ(fake().addresses, (std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(fake().triangle_notes, (std::vector<int>{1}));
    fake().vertices.clear();
    gp0({cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    EXPECT_EQ(take()[3], "set_precise_triangle(0,0,0,0,0,0,0)");
    EXPECT_EQ(fake().triangle_notes, (std::vector<int>{1, 0}));
}

TEST_F(Gp0PrepareTest, QuadHalvesAskForTheirOwnVertexWords)
{
    fake().correction = 1;
    // A shaded textured vertex takes three words: colour, position and texture coordinate. The
    // positions are therefore words 1, 4, 7 and 10. The last corner at Y 11 keeps the quad from
    // being a rectangle.
    gp0_from(kSource, {cmd(0x3C), vtx(0, 0), uv(0, 0), 0, vtx(10, 0), uv(0, 0), 0, vtx(0, 10), uv(0, 0), 0,
                       vtx(10, 11), uv(0, 0)});
    // Words 1, 4, 7 then 7, 4, 10.
    EXPECT_EQ(fake().addresses, (std::vector<uint32_t>{kSource + 4, kSource + 16, kSource + 28, kSource + 28,
                                                       kSource + 16, kSource + 40}));
}

// ---- Texture correction ----
TEST_F(Gp0PrepareTest, PerspectiveWeightsAreNormalisedToTheLargest)
{
    g_gpu_config.texture_correction_enabled = 1;
    add(vtx(0, 0), 0, 0, 100);
    add(vtx(10, 0), 10, 0, 200);
    add(vtx(0, 10), 0, 10, 0xFFFF, 400.0f);
    gp0_from(kSource, {cmd(0x24), vtx(0, 0), uv(0, 0), vtx(10, 0), uv(0, 0), vtx(0, 10), uv(0, 0)});
    const Ops ops = take();
    ASSERT_EQ(ops.size(), 7u);
    // Each weight is the smallest depth divided by the vertex's own: 100/100 = 1, 100/200 = 0.5
    // and 100/400 = 0.25. The third depth is the unclamped 400 that replaces 0xFFFF.
    EXPECT_EQ(ops[5], "set_perspective_triangle(1,1,0.5,0.25)");
    EXPECT_EQ(g_gpu_stats.texcorr[0], 1u);
    // The top byte of the address is dropped, so 0x80030004 becomes 0x30004. Positions of a flat
    // textured triangle are words 1, 3 and 5, giving 4, 0xC and 0x14.
    EXPECT_EQ(g_gpu_stats.texcorr[1], 1u);
    // Keys are the packet keys of the vertex word addresses.
    EXPECT_EQ(fake().addresses, (std::vector<uint32_t>{0x30004u, 0x3000Cu, 0x30014u}));
}

TEST_F(Gp0PrepareTest, VertexWithoutDepthGetsNoWeights)
{
    g_gpu_config.texture_correction_enabled = 1;
    add(vtx(0, 0), 0, 0, 100);
    // One depth of 0 is enough to withhold the weights from the whole triangle, although the other
    // two vertices have usable depths.
    add(vtx(10, 0), 10, 0, 0);
    add(vtx(0, 10), 0, 10, 300);
    gp0_from(kSource, {cmd(0x24), vtx(0, 0), uv(0, 0), vtx(10, 0), uv(0, 0), vtx(0, 10), uv(0, 0)});
    for (const std::string &op : take())
        EXPECT_EQ(op.find("set_perspective_triangle(1"), std::string::npos) << op;
    EXPECT_EQ(g_gpu_stats.texcorr[4], 1u);
    EXPECT_EQ(g_gpu_stats.texcorr[1], 0u);
}

TEST_F(Gp0PrepareTest, TextureCorrectionCounters)
{
    const std::initializer_list<uint32_t> tri = {cmd(0x24), vtx(0, 0), uv(0, 0), vtx(10, 0), uv(0, 0), vtx(0, 10),
                                                 uv(0, 0)};
    gp0_from(kSource, tri);
    // Entry 0 counts every textured triangle, even with the switch off, and entries 2 to 4 give
    // the reason for a failure. The switch is tested before the source and the source before the
    // records, so each triangle here lands in one reason.
    EXPECT_EQ(g_gpu_stats.texcorr[2], 1u); // switch off
    g_gpu_config.texture_correction_enabled = 1;
    gp0(tri);
    EXPECT_EQ(g_gpu_stats.texcorr[3], 1u); // source unknown
    gp0_from(kSource, tri);
    EXPECT_EQ(g_gpu_stats.texcorr[4], 1u); // nothing recorded
    EXPECT_EQ(g_gpu_stats.texcorr[0], 3u);
    // Untextured triangles are not counted.
    gp0_from(kSource, {cmd(0x20), vtx(0, 0), vtx(10, 0), vtx(0, 10)});
    EXPECT_EQ(g_gpu_stats.texcorr[0], 3u);
}

// ---- Textured quads and precise vertices ----
TEST_F(Gp0PrepareTest, PreciseQuadBypassesTheRectangle)
{
    fake().correction = 1;
    const uint32_t v[4] = {vtx(0, 0), vtx(16, 0), vtx(0, 16), vtx(16, 16)};
    const std::initializer_list<uint32_t> quad = {cmd(0x2C), v[0], uv(0, 0), v[1], uv(16, 0), v[2], uv(0, 16), v[3],
                                                  uv(16, 16)};
    gp0_from(kSource, quad);
    EXPECT_EQ(draws(), (Ops{"draw_textured_rect(0,0,16,16,0,0,clut=0:0,tp=000)"}));
    EXPECT_TRUE(fake().rect_notes.empty());
    // Two of four corners are known: the quad stays a rectangle but is noted with 0. With all four
    // known it is drawn as two triangles and noted with 1; with none known there is no note.
    add(v[0], 0, 0, 1);
    add(v[3], 16, 16, 1);
    gp0_from(kSource, quad);
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_EQ(fake().rect_notes, (std::vector<int>{0}));
    add(v[1], 16, 0, 1);
    add(v[2], 0, 16, 1);
    fake().addresses.clear();
    gp0_from(kSource, quad);
    EXPECT_EQ(draws().size(), 2u);
    EXPECT_EQ(fake().rect_notes, (std::vector<int>{0, 1}));
    ASSERT_GE(fake().addresses.size(), 4u);
    // The first four lookups are the corners in packet order, the last at word 7. Had the triangle
    // halves been looked up first, the fourth address would have been word 5, the repeated vertex
    // 2.
    EXPECT_EQ(fake().addresses[3], kSource + 4 + 8 * 3);
    // Unknown source: the rectangle.
    gp0(quad);
    EXPECT_EQ(draws().size(), 1u);
}

// ---- Projective path ----
class Gp0ProjectiveTest : public Gp0PrepareTest {
protected:
    // Adds a record whose fixed-point position and depth are zero, so it is meaningful to the
    // projection lookup alone.
    static void project(uint32_t word, float x, float y, float w, float limit)
    {
        fake().vertices.push_back({word, 0, 0, 0, 0.0f, {x, y, w, limit}});
    }
};

TEST_F(Gp0ProjectiveTest, ProjectiveQuadDrawsTheIntegerPathOrder)
{
    native_wide(53);
    use_opengl();
    fake().tracking = 1;
    fake().supported = 1;
    const uint32_t v[4] = {vtx(0, 0), vtx(10, 0), vtx(0, 10), vtx(10, 10)};
    project(v[0], 100, 200, 1, 1);
    // Here w is 1 and the limit 2. A w equal to its limit, as on the other three vertices, does
    // not count as behind, so this one vertex sends the whole quad down the projective path.
    project(v[1], 110, 200, 1, 2); // behind its limit: needs the projective path
    project(v[2], 100, 210, 1, 1);
    project(v[3], 110, 210, 0.5f, 0.5f);
    // The draw mode word selects blend mode 2, while the packet's page below selects 1, so the
    // test can tell which of them was used.
    gp0({offset(4, 6), 0xE1000040u});
    take();
    const uint32_t page = 3 | 1 << 5;
    gp0_from(kSource, {cmd(0x2E, 0x804020), v[0], uv(1, 2, clut(32, 5)), v[1], uv(3, 4, page), v[2], uv(5, 6),
                       v[3], uv(7, 8)});
    // Even the state calls that precede an integer draw are absent.
    EXPECT_TRUE(take().empty());
    ASSERT_EQ(fake().projected.size(), 2u);
    const Fake::Projected &a = fake().projected[0], &b = fake().projected[1];
    EXPECT_EQ(a.v[0][0], 104);
    EXPECT_EQ(a.v[1][0], 114);
    EXPECT_EQ(a.v[2][0], 104);
    EXPECT_EQ(a.v[2][1], 216);
    // The second half uses vertices 2, 1, 3, the same order as the integer path.
    EXPECT_EQ(b.v[0][0], 104); // vertex 2
    EXPECT_EQ(b.v[1][0], 114); // vertex 1
    // The drawing offset is scaled by w because x and y are already multiplied by it. In Y that
    // gives 210 + 0.5 * 6 = 213.
    EXPECT_EQ(b.v[2][0], 112); // vertex 3: 110 + 0.5 * 4
    EXPECT_EQ(b.v[2][1], 213);
    EXPECT_EQ(b.v[2][3], 7);
    EXPECT_EQ(b.v[2][4], 8);
    // The colour word 0x804020 holds red in its lowest byte, so red 0x20 lands in slot 5 and blue
    // 0x80 in slot 7, scaled to 0 to 1.
    EXPECT_DOUBLE_EQ(a.v[0][5], 0x20 / 255.0);
    EXPECT_DOUBLE_EQ(a.v[0][7], 0x80 / 255.0);
    EXPECT_EQ(a.tpage, static_cast<int>(page));
    EXPECT_EQ(a.clut_x, 32);
    EXPECT_EQ(a.clut_y, 5);
    EXPECT_EQ(a.raw, 0);
    EXPECT_EQ(a.blend, 1); // the page's mode, not the draw mode's
    EXPECT_EQ(a.flags, 0);
    // The page carried by the packet also updates the GPU state, replacing blend mode 2, just as
    // an integer draw would leave it.
    EXPECT_EQ(g_gpu.texpage_x, 3);
    EXPECT_EQ(g_gpu.semi_transparency, 1);
    EXPECT_TRUE(fake().counters.empty());
}

TEST_F(Gp0ProjectiveTest, NotNeededOrMissingGoesTheIntegerWay)
{
    native_wide(53);
    use_opengl();
    fake().tracking = 1;
    fake().supported = 1;
    const uint32_t v[3] = {vtx(0, 0), vtx(10, 0), vtx(0, 10)};
    project(v[0], 0, 0, 1, 1);
    project(v[1], 10, 0, 1, 1);
    const std::initializer_list<uint32_t> tri = {cmd(0x24), v[0], uv(0, 0), v[1], uv(0, 0), v[2], uv(0, 0)};
    // Projections must exist for all three vertices; one missing sends the triangle to the integer
    // path.
    gp0_from(kSource, tri); // vertex 2 has no projection
    EXPECT_EQ(draws().size(), 1u);
    project(v[2], 0, 10, 1, 1);
    gp0_from(kSource, tri); // nothing saturated, nothing behind
    EXPECT_EQ(draws().size(), 1u);
    EXPECT_TRUE(fake().projected.empty());
    // A saturated raw coordinate needs it.
    const uint32_t sat = vtx(-1024, 0);
    // w equals its limit, so the raw X at -1024, the lowest 11-bit value, is the sole reason for
    // the projective path.
    project(sat, -1024, 0, 1, 1);
    gp0_from(kSource, {cmd(0x24), sat, uv(0, 0), v[1], uv(0, 0), v[2], uv(0, 0)});
    EXPECT_TRUE(draws().empty());
    // An empty draw list alone could also mean a size rejection, since -1024 to 10 spans 1034
    // pixels. The projected count settles it.
    EXPECT_EQ(fake().projected.size(), 1u);
}

TEST_F(Gp0ProjectiveTest, RenderPassModeCountsAttemptsMissesAndDraws)
{
    use_opengl();
    fake().supported = 1;
    g_gpu_config.render_projective = 1;
    g_gpu_config.render_scope = 1;
    g_psx_render_pass_active = 1;
    const uint32_t v[3] = {vtx(0, 0), vtx(10, 0), vtx(0, 10)};
    const std::initializer_list<uint32_t> tri = {cmd(0x35), v[0], uv(0, 0), 0, v[1], uv(0, 0), 0, v[2], uv(0, 0)};
    project(v[0], 0, 0, 1, 1);
    // Vertex 1 has no projection yet, so the attempt is counted as a miss and the triangle is
    // still drawn the integer way.
    gp0_from(kSource, tri);
    EXPECT_EQ(fake().counters, (std::vector<std::string>{"vr.projective.packet", "vr.projective.miss1"}));
    EXPECT_EQ(draws().size(), 1u);
    project(v[1], 10, 0, 1, 1);
    project(v[2], 0, 10, 1, 1);
    fake().counters.clear();
    // No coordinate is saturated and no vertex is behind its limit, yet the triangle is projected:
    // render-pass mode does not ask whether the path is needed.
    gp0_from(kSource, tri);
    EXPECT_EQ(fake().counters, (std::vector<std::string>{"vr.projective.packet", "vr.projective.draw"}));
    EXPECT_TRUE(draws().empty());
    ASSERT_EQ(fake().projected.size(), 1u);
    EXPECT_EQ(fake().projected[0].flags, 1);
    EXPECT_EQ(fake().projected[0].raw, 1);
    // The command has its semi-transparency bit clear, which is passed on as -1 and not as a blend
    // mode.
    EXPECT_EQ(fake().projected[0].blend, -1);
    // Unknown source: not attempted.
    fake().counters.clear();
    gp0(tri);
    EXPECT_TRUE(fake().counters.empty());
    EXPECT_EQ(draws().size(), 1u);
}

// ---- Frame-generation sources ----
TEST_F(Gp0PrepareTest, FrameGenerationSourcesFollowTheRendererAndPickCandidates)
{
    use_opengl();
    fake().frame_generation = 1;
    const uint32_t v[3] = {vtx(0, 0), vtx(10, 0), vtx(0, 10)};
    // Ties each vertex word to the candidate list of the same index for fg_lookup.
    std::copy(v, v + 3, fake().fg_words);
    // Vertex 0: two candidates, one shares vertex 1's key. Vertex 2: none.
    fake().fg_candidates[0] = {{11, 7, {0, 0, 0}, 0}, {12, 8, {0, 0, 0}, 0}};
    fake().fg_candidates[1] = {{21, 8, {0, 0, 5}, 0}};
    gp0({cmd(0x20), v[0], v[1], v[2]});
    EXPECT_EQ(fake().fg_set_calls, (std::vector<int>{1}));
    // Candidate 12 has key 8, the same as vertex 1's candidate 21, and so beats the first entry. A
    // vertex without candidates gets id 0.
    EXPECT_EQ(fake().fg_ids[0], 12u);
    EXPECT_EQ(fake().fg_ids[1], 21u);
    EXPECT_EQ(fake().fg_ids[2], 0u);
    // No key in common: the nearer fifth field, the first on a tie.
    fake().fg_candidates[0] = {{11, 1, {0, 0, 90}, 0}, {12, 2, {0, 0, 105}, 0}};
    fake().fg_candidates[1] = {{21, 3, {0, 0, 100}, 0}};
    gp0({cmd(0x20), v[0], v[1], v[2]});
    // The distances to vertex 1's value of 100 are 10 for candidate 11 and 5 for candidate 12. In
    // the next draw both are 5 and the first is kept.
    EXPECT_EQ(fake().fg_ids[0], 12u);
    fake().fg_candidates[0] = {{11, 1, {0, 0, 95}, 0}, {12, 2, {0, 0, 105}, 0}};
    gp0({cmd(0x20), v[0], v[1], v[2]});
    EXPECT_EQ(fake().fg_ids[0], 11u);
    // Frame generation stops: sources are switched off and not sent.
    fake().frame_generation = 0;
    // A marker value: any call to fg_source would overwrite it, so finding 99 afterwards proves
    // that nothing was sent.
    fake().fg_ids[0] = 99;
    gp0({cmd(0x20), v[0], v[1], v[2]});
    // The list still holds a single 1 from the three earlier draws, because the switch is set when
    // the state changes and not for each triangle.
    EXPECT_EQ(fake().fg_set_calls, (std::vector<int>{1, 0}));
    EXPECT_EQ(fake().fg_ids[0], 99u);
}

} // namespace
