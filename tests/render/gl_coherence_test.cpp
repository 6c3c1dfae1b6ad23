// Coherence between the CPU copy and the GPU surfaces: the merging upload
// queue, wrapped transfers, the journal, packing before sampling, primitive
// accounting, the readback rule, restaging, dual rasterisation and the
// comparison of both copies.
#include "gl_vram_support.h"

#include "core/exec/host_hooks.h"
#include "render/gl_batch.h"
#include "render/gl_vram.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using gl_test::GlBackendTest;
using gl_test::gpu_words;
using gl_test::load_vram;
using gl_test::pattern_words;
using Rect = std::array<int, 4>;

// Copies the live entries in queue order with inclusive corners, so a comparison against it checks
// the order of the entries as well as their extent.
std::vector<Rect> queued()
{
    std::vector<Rect> out;
    for (int i = 0; i < g_glc.up_nrects; ++i) {
        const vram_dirty_rect &r = g_glc.up_rects[i];
        out.push_back({r.x0, r.y0, r.x1, r.y1});
    }
    return out;
}

// Journal events of one kind written since `from`.
std::vector<Rect> events(int kind, uint64_t from)
{
    // Event numbers are absolute and keep growing, so a caller takes gl_renderer_coh_total()
    // before the action and passes it as the start. An event the journal no longer holds makes
    // gl_renderer_coh_get return 0 and is skipped without notice.
    std::vector<Rect> out;
    for (uint64_t i = from; i < gl_renderer_coh_total(); ++i) {
        gl_coh_event e{};
        if (gl_renderer_coh_get(i, &e) && e.kind == kind)
            out.push_back({e.x0, e.y0, e.x1, e.y1});
    }
    return out;
}

// Starts and ends each test with default coherence state, so the bookkeeping can be checked
// without a GL context. Only g_glc is reset here; a test that changes g_glb has to restore it
// itself.
class CoherenceWithoutContext : public testing::Test {
protected:
    void SetUp() override { g_glc = GlCoherence{}; }
    void TearDown() override { g_glc = GlCoherence{}; }
};

// ---- Upload queue ----

TEST_F(CoherenceWithoutContext, QueueMergesTouchingAndContainedRectangles)
{
    // Two entries become one only when their union is exactly a rectangle. Columns 0..9 and 10..19
    // on the same rows touch and merge to 0..19, while 0..9 and 11..19 leave column 10 uncovered
    // and stay apart. In the last case the third rectangle touches both entries; the first takes
    // it and grows to 0..19, and it is not merged again with 20..29 although the two now touch.
    struct Case {
        const char *name;
        std::vector<Rect> added;
        std::vector<Rect> queue;
    } cases[] = {
        {"next row of the same columns", {{4, 10, 20, 10}, {4, 11, 20, 11}}, {{4, 10, 20, 11}}},
        {"overlapping rows of the same columns", {{4, 10, 20, 15}, {4, 12, 20, 30}}, {{4, 10, 20, 30}}},
        {"next columns of the same rows", {{0, 5, 9, 8}, {10, 5, 19, 8}}, {{0, 5, 19, 8}}},
        {"columns to the left, touching", {{10, 5, 19, 8}, {0, 5, 9, 8}}, {{0, 5, 19, 8}}},
        {"a gap of one column", {{0, 5, 9, 8}, {11, 5, 19, 8}}, {{0, 5, 9, 8}, {11, 5, 19, 8}}},
        {"same columns, a gap of one row", {{0, 0, 9, 0}, {0, 2, 9, 2}}, {{0, 0, 9, 0}, {0, 2, 9, 2}}},
        {"inside an entry", {{0, 0, 99, 99}, {10, 10, 20, 20}}, {{0, 0, 99, 99}}},
        {"containing an entry", {{10, 10, 20, 20}, {0, 0, 99, 99}}, {{0, 0, 99, 99}}},
        {"different rows and columns", {{0, 0, 9, 9}, {5, 5, 14, 14}}, {{0, 0, 9, 9}, {5, 5, 14, 14}}},
        {"empty", {{5, 5, 4, 9}, {5, 9, 9, 8}}, {}},
        {"clamped at the edges", {{1000, 500, 1100, 600}}, {{1000, 500, 1023, 511}}},
        {"the first matching entry takes it", {{0, 0, 9, 0}, {20, 0, 29, 0}, {10, 0, 19, 0}},
         {{0, 0, 19, 0}, {20, 0, 29, 0}}},
    };
    for (const Case &c : cases) {
        // Resetting the count is enough to empty the queue, because queued() reads no entry beyond
        // it.
        g_glc.up_nrects = 0;
        for (const Rect &r : c.added)
            up_add(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(queued(), c.queue) << c.name;
    }
}

TEST_F(CoherenceWithoutContext, SeventeenthRectangleWithoutARasterPathCollapsesTheQueue)
{
    // Each rectangle is 6 by 3 and lies 20 columns and 10 rows from the one before, so none can
    // merge and the first sixteen fill the queue. With no raster path nothing can be flushed to
    // make room, so all seventeen shrink to one bounding box. The last runs from (320, 160) to
    // (325, 162), which gives the lower right corner.
    for (int i = 0; i < 17; ++i)
        up_add(i * 20, i * 10, i * 20 + 5, i * 10 + 2);
    EXPECT_EQ(queued(), (std::vector<Rect>{{0, 0, 325, 162}}));
}

TEST_F(CoherenceWithoutContext, TheDiagnosticsReportTheQueueAndThePack)
{
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t dirty = -1, pending[5], pack[5];
    gl_renderer_diag(&dirty, pending, pack);
    EXPECT_EQ(dirty, 0);
    EXPECT_EQ(std::vector<int32_t>(pending, pending + 5), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(pack, pack + 5), (std::vector<int32_t>{0, 0, 0, 0, 0}));
    up_add(8, 4, 40, 9);
    // Outputs the caller does not want may be null.
    gl_renderer_diag(nullptr, pending, nullptr);
    EXPECT_EQ(std::vector<int32_t>(pending, pending + 5), (std::vector<int32_t>{1, 8, 4, 40, 9}))
        << "one queued upload as it is";
    // This one does not merge with the first, so the count becomes 2, yet the report still gives a
    // single box around both: 8,4 to 101,201.
    up_add(100, 200, 101, 201);
    // The validity flag is the last member of the record but comes first in the report, so {3, 4,
    // 5, 6, 1} is read back as {1, 3, 4, 5, 6}.
    g_glc.pack_dirty = {3, 4, 5, 6, 1};
    g_glc.gpu_dirty = 1;
    gl_renderer_diag(&dirty, pending, pack);
    EXPECT_EQ(dirty, 1);
    EXPECT_EQ(std::vector<int32_t>(pending, pending + 5), (std::vector<int32_t>{2, 8, 4, 101, 201}));
    EXPECT_EQ(std::vector<int32_t>(pack, pack + 5), (std::vector<int32_t>{1, 3, 4, 5, 6}));
}

TEST_F(CoherenceWithoutContext, TransfersSplitWhereTheyWrap)
{
    // In the first case 24 of the 100 columns fit before column 1023 and the other 76 land on
    // 0..75; 12 of the 20 rows fit and 8 land on 0..7. That makes four pieces, queued with the
    // wrapped columns before the wrapped rows. A start of -24 wraps to column 1000, a size beyond
    // VRAM is cut to the whole of it once, and a zero width queues nothing.
    struct Case {
        int x, y, w, h;
        std::vector<Rect> queue;
    } cases[] = {
        {1000, 500, 100, 20, {{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}}},
        {1000, 10, 100, 20, {{1000, 10, 1023, 29}, {0, 10, 75, 29}}},
        {-24, 2, 48, 1, {{1000, 2, 1023, 2}, {0, 2, 23, 2}}},
        {0, 0, 4000, 4000, {{0, 0, 1023, 511}}},
        {10, 10, 0, 5, {}},
    };
    for (const Case &c : cases) {
        g_glc.up_nrects = 0;
        up_add_transfer(c.x, c.y, c.w, c.h);
        EXPECT_EQ(queued(), c.queue) << c.x << "," << c.y;
    }
}

// ---- Records and journal ----

TEST_F(CoherenceWithoutContext, RectAddClampsAndSkipsEmptyRectangles)
{
    vram_dirty_rect r{};
    // Rows 600 to 700 lie wholly below VRAM, so nothing is left after clamping and the record must
    // stay invalid.
    rect_add(&r, -5, 600, 10, 700);
    EXPECT_EQ(r.valid, 0);
    // The two calls clamp to (0, 0)..(10, 10) and (1000, 500)..(1023, 511); the record keeps one
    // box around both.
    rect_add(&r, -5, -5, 10, 10);
    rect_add(&r, 1000, 500, 2000, 900);
    EXPECT_EQ((Rect{r.x0, r.y0, r.x1, r.y1}), (Rect{0, 0, 1023, 511}));
}

TEST_F(CoherenceWithoutContext, JournalKeepsTheLast65536Events)
{
    // Four events more than the journal holds, so numbers 0 to 3 are overwritten and number 4 is
    // the oldest one left. The column repeats the event number modulo 1024, which lets the checks
    // below tell which event a slot holds.
    for (int i = 0; i < 65540; ++i)
        coh_log(GL_COH_DRAW, i & 1023, 0, 0, 0);
    const uint64_t total = gl_renderer_coh_total();
    ASSERT_EQ(total, 65540u);
    gl_coh_event e{};
    // Number 3 has just been overwritten, and the next check asks for a number not written yet;
    // both must be refused.
    EXPECT_EQ(gl_renderer_coh_get(total - 65537, &e), 0);
    EXPECT_EQ(gl_renderer_coh_get(total, &e), 0);
    ASSERT_EQ(gl_renderer_coh_get(total - 65536, &e), 1);
    EXPECT_EQ(e.x0, 4);
    ASSERT_EQ(gl_renderer_coh_get(total - 1, &e), 1);
    EXPECT_EQ(e.kind, GL_COH_DRAW);
    EXPECT_EQ(e.x0, 65539 & 1023);
    // At 16 bytes an event, 65,536 events take 1 MiB.
    EXPECT_EQ(sizeof(gl_coh_event), 16u);
}

TEST_F(CoherenceWithoutContext, PrimitiveOutsideTheDrawingAreaDirtiesWithoutARectangle)
{
    // The drawing area ends at column 99 and the triangle starts at column 200, so clipping leaves
    // no box. The GPU copy is still marked as newer, and that pair of states, dirty without a box,
    // is what later makes a readback cover all of VRAM.
    g_glb = GlBackendState{};
    g_glb.area_x1 = 0;
    g_glb.area_x2 = 99;
    const int xs[3] = {200, 300, 250}, ys[3] = {10, 10, 40};
    mark_prim_dirty(xs, ys, 3);
    EXPECT_EQ(g_glc.gpu_dirty, 1);
    EXPECT_EQ(g_glc.cpu_dirty.valid, 0);
    EXPECT_EQ(g_glc.pack_dirty.valid, 0);

    g_glc = GlCoherence{};
    // With dual rasterisation the CPU copy is authoritative, so a primitive does not mark the GPU
    // copy as newer. Its box is still noted for packing, since textured draws need the words
    // packed before they sample them.
    g_glc.cpu_auth_dual = 1;
    const int inside_x[3] = {10, 20, 15};
    mark_prim_dirty(inside_x, ys, 3);
    EXPECT_EQ(g_glc.gpu_dirty, 0);
    EXPECT_EQ(g_glc.pack_dirty.valid, 1);
    EXPECT_EQ((Rect{g_glc.pack_dirty.x0, g_glc.pack_dirty.y0, g_glc.pack_dirty.x1, g_glc.pack_dirty.y1}),
              (Rect{10, 10, 20, 40}));
    // The fixture leaves g_glb alone, so the narrowed drawing area would otherwise reach later
    // tests.
    g_glb = GlBackendState{};
}

// ---- With a context ----

TEST_F(GlBackendTest, SeventeenthRectangleFlushesTheSixteenAndStaysAlone)
{
    // Taken first, so that events logged by the set-up are not counted. With a raster path the
    // full queue is uploaded, one flush event for each of the sixteen entries, and the seventeenth
    // starts an empty queue instead of growing a box over everything.
    const uint64_t from = gl_renderer_coh_total();
    for (int i = 0; i < 17; ++i)
        up_add(i * 20, i * 10, i * 20 + 5, i * 10 + 2);
    EXPECT_EQ(events(GL_COH_FLUSH, from).size(), 16u);
    EXPECT_EQ(queued(), (std::vector<Rect>{{320, 160, 325, 162}}));
}

TEST_F(GlBackendTest, UploadedMaskBitBecomesAlphaAndStencil)
{
    // Only bit 15 differs between the two words; the colour is black in both, so alpha and stencil
    // can come from nothing but the mask bit.
    const uint16_t words[2] = {0x8000, 0x0000};
    glb_vram_transfer_in(0, 0, 2, 1, words);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_test::hr_pixel(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(gl_test::hr_pixel(1, 0), (std::array<int, 4>{0, 0, 0, 0}));
    // Bit 0 is set in the start value, so a read that wrote nothing would fail the check of the
    // second pixel.
    uint8_t stencil[2] = {9, 9};
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 2, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
    // Puts back GL's default alignment, which later readbacks may count on.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(stencil[0] & 1, 1);
    EXPECT_EQ(stencil[1] & 1, 0);
}

// Overriding scale() runs the base fixture with a 4096 x 2048 surface.
class GlBackendFourTest : public GlBackendTest {
protected:
    int scale() const override { return 4; }
};

// Stencil bit 0 of an internal pixel.
int stencil_bit(int x, int y)
{
    // Coordinates are internal pixels, not VRAM words, so callers multiply by the scale. The start
    // value is odd, so a failed read shows up wherever 0 is expected.
    uint8_t v = 9;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return v & 1;
}

// At 4x the surface (4096 x 2048) is larger than the scratch texture, which
// stops growing above 2x: the stencil is rebuilt tile by tile over all of it
// and the scratch keeps its size.
TEST_F(GlBackendFourTest, TheMaskStencilIsRebuiltOverTheWholeSurfaceInScratchTiles)
{
    const int scratch_w = g_glr.scratch_w, scratch_h = g_glr.scratch_h;
    // If the scratch were as wide as the surface, a single tile would cover it and the test would
    // show nothing about tiling.
    ASSERT_LT(scratch_w, 4096);
    // Columns 511, 512 and 513 become 2044, 2048 and 2052 at 4x, so they lie on both sides of a
    // 2048-pixel tile edge, and the corner cases reach the last tile. Neighbouring words differ in
    // bit 15, and 0x7FFF sets every bit but that one.
    struct Case {
        int x, y;
        uint16_t word;
    } cases[] = {
        {10, 10, 0x8000}, {11, 10, 0x7FFF}, {511, 300, 0x8001}, {512, 300, 0x8421},
        {513, 300, 0x0421}, {1023, 511, 0x801F}, {1022, 511, 0x001F}, {700, 0, 0x8000},
    };
    for (const Case &c : cases)
        glb_vram_transfer_in(c.x, c.y, 1, 1, &c.word);
    gl_renderer_flush_cpu_uploads();
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // Limits the clear to the mask bit. The clear value and the write mask are put back straight
    // after it, because both are context state that later clears would pick up.
    glStencilMask(1);
    glClearStencil(1); // every stencil bit wrong where no mask bit is
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    glStencilMask(0xFF);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The clear went round the renderer's own bookkeeping, so the flag is raised by hand; the
    // rebuild lowers it when done.
    g_glbt.stencil_stale = 1;
    rebuild_mask_stencils();
    EXPECT_EQ(g_glbt.stencil_stale, 0);
    // Offsets 0 and 3 are the first and last pixel of the 4 x 4 block of a word. Column 1023 is
    // read at 4092 and 4095, the last column of the surface.
    for (const Case &c : cases)
        for (int k : {0, 3})
            EXPECT_EQ(stencil_bit(c.x * 4 + k, c.y * 4 + k), c.word >> 15) << c.x << "," << c.y << " +" << k;
    EXPECT_EQ(g_glr.scratch_w, scratch_w);
    EXPECT_EQ(g_glr.scratch_h, scratch_h);
}

// A textured draw packs first when its page or its palette was drawn on the
// GPU since the last pack.
TEST_F(GlBackendTest, SamplingAGpuDrawnPageOrPalettePacksFirst)
{
    // The fill covers columns 16..23 of row 300. A 4-bit palette at column 8 has 16 entries,
    // 8..23, and meets it; at column 0 it ends at 15 and does not, while an 8-bit palette from 0
    // runs to 255 and does. Depth 2 uses no palette, so column 8 is harmless there. A tx of -1
    // leaves out the page test.
    struct Case {
        const char *name;
        int tx, ty, depth, cx, cy;
        bool packs;
    } cases[] = {
        {"palette row drawn, page clean", 512, 0, 0, 8, 300, true},
        {"8-bit palette reaches the drawn column", 512, 0, 1, 0, 300, true},
        {"4-bit palette ends left of it", 512, 0, 0, 0, 300, false},
        {"page overlaps", 0, 256, 2, 0, 0, true},
        {"15-bit texels have no palette", 512, 0, 2, 8, 300, false},
        {"no page test, palette clean", -1, 256, 0, 0, 0, false},
    };
    for (const Case &c : cases) {
        // Drawn anew for each case, because a pack empties the dirty box.
        glb_fill_rect(16, 300, 8, 1, 0x1234);
        const uint64_t from = gl_renderer_coh_total();
        flush_pack_if_sampling(c.tx, c.ty, c.depth, c.cx, c.cy);
        EXPECT_EQ(events(GL_COH_PACK, from).size(), c.packs ? 1u : 0u) << c.name;
        EXPECT_EQ(g_glc.pack_dirty.valid, c.packs ? 0 : 1) << c.name;
        // Cases that did not pack leave their box behind; packing it here keeps it out of the next
        // case.
        pack_flush();
    }
}

TEST_F(GlBackendTest, ReadbackAfterAnUnboxedPrimitiveCoversAllOfVram)
{
    // Places the triangle outside the drawing area, so it is recorded without a box. The extent of
    // the GPU drawing is then unknown, and only a full readback is sure to include it.
    g_glb.area_x2 = 99;
    const int xs[3] = {200, 300, 250}, ys[3] = {10, 10, 40};
    mark_prim_dirty(xs, ys, 3);
    const uint64_t from = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_EQ(events(GL_COH_ENSURE, from), (std::vector<Rect>{{0, 0, 1023, 511}}));
}

TEST_F(GlBackendTest, ReadbackCoversOnlyTheGpuDrawnBox)
{
    // The fills cover (30, 40)..(39, 44) and (100, 10)..(101, 11). One box is kept around both, so
    // a single readback runs from (30, 10) to (101, 44).
    glb_fill_rect(30, 40, 10, 5, 0x0421);
    glb_fill_rect(100, 10, 2, 2, 0x0421);
    const uint64_t from = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_EQ(events(GL_COH_ENSURE, from), (std::vector<Rect>{{30, 10, 101, 44}}));
    // The last word of the first fill: row 44, column 39, at 1,024 words a row.
    EXPECT_EQ(vram_[44 * 1024 + 39], 0x0421);
    EXPECT_EQ(g_glc.gpu_dirty, 0);
}

// ---- The readback rule ----

TEST_F(GlBackendTest, DualRasterisationNeverReadsFromTheGpu)
{
    gl_renderer_set_cpu_auth_dual(1);
    gl_test::clear_hr(1.0f, 1.0f, 1.0f, 1.0f); // GPU-only content the CPU copy must not receive
    // Raised by hand to stand for GPU drawing. The sync must lower it without reading, or the
    // white surface would overwrite the authoritative CPU words.
    g_glc.gpu_dirty = 1;
    const uint64_t from = gl_renderer_coh_total();
    gl_renderer_sync_cpu();
    EXPECT_TRUE(events(GL_COH_ENSURE, from).empty());
    EXPECT_EQ(vram_[0], 0);
    EXPECT_EQ(g_glc.gpu_dirty, 0);
}

// Switching dual rasterisation on must not lose what the GPU drew before.
TEST_F(GlBackendTest, SwitchingDualRasterisationOnReadsGpuDrawingBackFirst)
{
    glb_fill_rect(0, 0, 16, 16, 0x7FFF);
    // Shows that the fill has reached only the GPU so far. The readback has to happen before the
    // mode changes, because a sync in dual mode no longer reads from the GPU.
    EXPECT_EQ(vram_[5], 0);
    EXPECT_EQ(gl_renderer_set_cpu_auth_dual(1), 1);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    EXPECT_EQ(vram_[15 * 1024 + 15], 0x7FFF);
    EXPECT_EQ(gl_renderer_set_cpu_auth_dual(0), 0);
}

// Packing is held back during a frame-generation replay: readback and peeks
// wait instead of taking stale words.
TEST_F(GlBackendTest, ReadbackWaitsWhilePackingIsHeldBack)
{
    glb_fill_rect(0, 0, 4, 4, 0x0C63);
    g_glc.fg_drawing = 1;
    // The dirty flag must survive this call. If it were lowered here, the sync after the replay
    // would find nothing to do and the fill would never reach the CPU copy.
    gl_renderer_sync_cpu();
    uint16_t word = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, &word), 0);
    EXPECT_EQ(vram_[0], 0);
    EXPECT_EQ(g_glc.gpu_dirty, 1);
    g_glc.fg_drawing = 0;
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram_[3 * 1024 + 3], 0x0C63);
}

// Host hook that reports a running netplay session.
int netplay_on()
{
    return 1;
}

// A netplay session alone does not make the CPU copy authoritative: GPU
// drawing still reaches it.
TEST_F(GlBackendTest, NetplayWithoutDualRasterisationStillReadsBack)
{
    PsxHostHooks hooks{};
    hooks.netplay_active = netplay_on;
    // The hooks are global, so they are saved and put back before the test ends; otherwise later
    // tests would run inside a session.
    const PsxHostHooks saved = g_psx_host;
    psx_host_hooks_install(&hooks);
    glb_fill_rect(0, 0, 4, 4, 0x0C63);
    gl_renderer_sync_cpu();
    g_psx_host = saved;
    EXPECT_EQ(vram_[3 * 1024 + 3], 0x0C63);
}

// ---- HD-native authority and diagnostics ----

// Under HD-native authority packing uploads the CPU copy's words, directly
// or through the pixel unpack buffer.
TEST_F(GlBackendTest, HdNativePackingUploadsTheCpuWords)
{
    // The order matters: the unpack buffer must still be absent after the direct round, which
    // could not be checked once the other round had created it.
    for (const char *pbo : {"0", "1"}) {
        test_support::ScopedEnv env("PSX_GL_PBO_UPLOAD", pbo);
        g_glc.hd_native_authority = 1;
        // The character itself is the seed, 48 for '0' and 49 for '1', so each round has its own
        // pattern and words left from the first do not pass for the second.
        const std::vector<uint16_t> words = pattern_words(40 * 3, pbo[0]);
        for (int i = 0; i < 3; ++i)
            std::copy_n(words.begin() + i * 40, 40, vram_.begin() + (200 + i) * 1024 + 600);
        std::vector<uint16_t> peeked(40 * 3);
        // The words were written straight into the CPU copy with no upload queued, so the peek can
        // return them only if packing takes them from there.
        ASSERT_EQ(gl_renderer_fbo_peek(600, 200, 40, 3, peeked.data()), 1);
        EXPECT_EQ(peeked, words) << pbo;
        EXPECT_EQ(g_glc.raw_pbo != 0, pbo[0] == '1');
    }
}

TEST_F(GlBackendTest, UploadDiagnosticsCountOnlyWhenAskedFor)
{
    up_add(0, 0, 9, 9);
    // The variable is not set yet, so this flush must leave the counters at zero; it also empties
    // the queue for the counted one.
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(g_glc.rt_up_diag[GL_UPDIAG_FLUSHES], 0u);
    test_support::ScopedEnv env("PSX_RUNTIME_PERF_DIAG", "1");
    up_add(0, 0, 9, 9);
    up_add(100, 0, 103, 1);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(g_glc.rt_up_diag[GL_UPDIAG_FLUSHES], 1u);
    EXPECT_EQ(g_glc.rt_up_diag[GL_UPDIAG_RECTS], 2u);
    // Ten by ten words plus four by two: 100 + 8.
    EXPECT_EQ(g_glc.rt_up_diag[GL_UPDIAG_PIXELS], 108u);
}

// ---- Restaging and comparison ----

TEST_F(GlBackendTest, RestagingUploadsTheWholeCpuCopy)
{
    // The GPU gets the first pattern, then the second is copied into the CPU copy without queuing
    // anything. Only a full upload can make both sides equal.
    load_vram(pattern_words(1024 * 512, 1));
    const std::vector<uint16_t> loaded = pattern_words(1024 * 512, 2);
    std::copy(loaded.begin(), loaded.end(), vram_.begin()); // as a state load writes it
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 0);
    EXPECT_EQ(gpu_words(), vram_);
    gl_renderer_set_cpu_auth_dual(1);
    // The result follows dual rasterisation: 1 while it is on, 0 while it is off.
    EXPECT_EQ(gl_renderer_restage_vram_after_savestate(), 1);
}

TEST_F(GlBackendTest, DiffCountsBoxesAndSamplesDifferingWords)
{
    load_vram(pattern_words(1024 * 512, 3));
    // Flips bit 0 of 1,000 words laid out as ten rows of 100, which gives the box of columns
    // 50..149 and rows 100..109.
    for (int i = 0; i < 1000; ++i)
        vram_[(100 + i / 100) * 1024 + 50 + i % 100] ^= 0x0001;
    uint32_t count = 0;
    int32_t box[4] = {};
    int32_t xy[16] = {};
    uint16_t words[16] = {};
    // Positions come in x, y pairs and words in pairs with the GPU word first and the CPU word
    // second. The second sample is difference number 977 counted from 0: 977 % 100 is 77 and 977 /
    // 100 is 9, so it lies at (127, 109).
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, words), 3);
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ((Rect{box[0], box[1], box[2], box[3]}), (Rect{50, 100, 149, 109}));
    EXPECT_EQ(xy[0], 50);
    EXPECT_EQ(xy[1], 100);
    EXPECT_EQ(xy[2], 50 + 977 % 100);
    EXPECT_EQ(xy[3], 100 + 977 / 100);
    EXPECT_EQ(words[0] ^ words[1], 1);
    EXPECT_EQ(words[1], vram_[100 * 1024 + 50]);
}

TEST_F(GlBackendTest, PeekRefusesRectanglesOutsideVram)
{
    std::vector<uint16_t> out(1024 * 512);
    struct {
        // Unlike a transfer, a peek does not wrap: columns 1 to 1024 are one too many, so the
        // whole request is refused, as is an empty one.
        int x, y, w, h, ok;
    } cases[] = {{0, 0, 1024, 512, 1}, {1, 0, 1024, 1, 0}, {0, 1, 1, 512, 0}, {-1, 0, 2, 2, 0},
                 {0, 0, 0, 5, 0},      {0, 0, 5, 0, 0},    {1023, 511, 1, 1, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(gl_renderer_fbo_peek(c.x, c.y, c.w, c.h, out.data()), c.ok) << c.x << "," << c.y;
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, nullptr), 0);
}

} // namespace
