// The backend table's slot order, the gr_* forwards, backend choice with its
// fallback messages, texture extents and the software table's VRAM slots.
#include "gpu_test_support.h"
#include "render/gl_backend.h"

#include <cstddef>

using gpu_test::GpuTest;
using gpu_test::kRecorder;
using gpu_test::oplog;
using gpu_test::RecordingGpuTest;

namespace {

// Every entry after the name pointer is a function pointer, so one pointer size serves as the
// stride for all slots.
constexpr std::size_t kSlot = sizeof(void (*)(void));

// Pins a member to its slot at compile time: a name pointer comes first, then the function
// pointers without gaps. With 8-byte pointers, scale at index 2 must sit at 8 + 2 * 8 = 24.
// Inserting or reordering a member breaks the build, and the stringized member name in the message
// tells which slot moved.
#define SLOT_AT(member, index) \
    static_assert(offsetof(GrBackend, member) == sizeof(const char *) + (index) * kSlot, #member)

SLOT_AT(init, 0);
SLOT_AT(set_scale, 1);
SLOT_AT(scale, 2);
SLOT_AT(set_texture_filter, 3);
SLOT_AT(texture_filter, 4);
SLOT_AT(set_semi_transparency, 5);
SLOT_AT(set_mask_bits, 6);
SLOT_AT(set_texture_window, 7);
SLOT_AT(set_color_modulation, 8);
SLOT_AT(set_precise_triangle, 9);
SLOT_AT(set_perspective_triangle, 10);
SLOT_AT(set_dither, 11);
SLOT_AT(fill_rect, 12);
SLOT_AT(copy_rect, 13);
SLOT_AT(draw_flat_triangle, 14);
SLOT_AT(draw_gouraud_triangle, 15);
SLOT_AT(draw_textured_triangle, 16);
SLOT_AT(draw_shaded_textured_triangle, 17);
SLOT_AT(draw_flat_rect, 18);
SLOT_AT(draw_textured_rect, 19);
SLOT_AT(draw_textured_rect_scaled, 20);
SLOT_AT(draw_line, 21);
SLOT_AT(draw_shaded_line, 22);
SLOT_AT(render_display, 23);
SLOT_AT(render_display_hires, 24);
SLOT_AT(vram_write, 25);
SLOT_AT(vram_read, 26);
SLOT_AT(vram_transfer_in, 27);
SLOT_AT(vram_transfer_out, 28);
SLOT_AT(set_draw_area, 29);
SLOT_AT(get_draw_area, 30);
SLOT_AT(set_draw_offset, 31);
SLOT_AT(wide_configure, 32);
SLOT_AT(wide_set_view, 33);
SLOT_AT(wide_set_target, 34);
SLOT_AT(wide_disable_target, 35);
SLOT_AT(wide_clear, 36);
SLOT_AT(wide_clear_margins, 37);
SLOT_AT(render_wide_display, 38);
SLOT_AT(wide_dump_full, 39);
SLOT_AT(set_depth_triangle, 40);
SLOT_AT(hd_texture_note, 41);
SLOT_AT(vram_upload_open, 42);
SLOT_AT(wide_feedback_rect, 43);
// The offset checks alone would not notice a member appended after the last one. Comparing the
// whole size ties GR_BACKEND_SLOT_COUNT to the struct, so both have to change together.
static_assert(sizeof(GrBackend) == sizeof(const char *) + GR_BACKEND_SLOT_COUNT * kSlot);

#undef SLOT_AT

// GoogleTest allows one stdout capture at a time, so fn must not start its own, and each capture
// has to be collected before the next begins.
std::string run_and_capture(void (*fn)(int), int arg)
{
    testing::internal::CaptureStdout();
    fn(arg);
    return testing::internal::GetCapturedStdout();
}

// A provider that answers null is how a renderer reports that it has no table to offer.
const GrBackend *no_table()
{
    return nullptr;
}

// OpenGL without a table on offer for the scope, then the provider start-up
// registers again.
struct OpenGlUnavailable {
    OpenGlUnavailable() { gr_register_provider(GR_OPENGL, no_table); }
    // Restoring in the destructor also covers a test that returns early, so later tests see the
    // usual provider again.
    ~OpenGlUnavailable() { gr_register_provider(GR_OPENGL, gl_backend_get); }
};

// ---- Backend choice ----
TEST_F(GpuTest, SoftwareIsActiveFromTheStart)
{
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
    EXPECT_EQ(gr_active_table(), &SW_BACKEND);
    EXPECT_STREQ(SW_BACKEND.name, "software");
}

TEST_F(GpuTest, UnavailableRenderersFallBackToSoftwareWithTheirMessage)
{
    const OpenGlUnavailable unavailable;
    struct Case {
        int n;
        const char *output;
    };
    // The dash is spelled as its UTF-8 bytes, which keeps the comparison independent of the source
    // encoding. The last three numbers expect no output at all, yet must still end on the software
    // table.
    const Case cases[] = {
        {GR_OPENGL, "velmorant: renderer = opengl requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {GR_VULKAN, "velmorant: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
        {5, ""},
        {0, ""},
        {-1, ""},
    };
    for (const Case &c : cases) {
        // Each round starts from the recorder under GR_OPENGL. Otherwise the software table left
        // by the previous case would satisfy the checks even if the call did nothing.
        gr_install(&kRecorder, GR_OPENGL);
        EXPECT_EQ(run_and_capture(gr_set_backend, c.n), c.output) << c.n;
        EXPECT_EQ(gr_backend(), GR_SOFTWARE) << c.n;
        EXPECT_EQ(gr_active_table(), &SW_BACKEND) << c.n;
    }
}

TEST_F(GpuTest, RefreshLeavesTheTableAloneUnlessOpenGlIsChosen)
{
    // The second refresh below depends on this: a provider with a real table could replace the
    // recorder.
    const OpenGlUnavailable unavailable;
    gr_install(&kRecorder, GR_SOFTWARE);
    gr_refresh_backend();
    EXPECT_EQ(gr_active_table(), &kRecorder);
    gr_install(&kRecorder, GR_OPENGL);
    gr_refresh_backend(); // no OpenGL table on offer: the current one stays
    EXPECT_EQ(gr_active_table(), &kRecorder);
    EXPECT_EQ(gr_backend(), GR_OPENGL);
}

TEST_F(GpuTest, InstallingNullRestoresSoftware)
{
    gr_install(&kRecorder, GR_OPENGL);
    // A null table overrides the number passed with it: GR_OPENGL is given here, but the active
    // number becomes GR_SOFTWARE so that table and number agree.
    gr_install(nullptr, GR_OPENGL);
    EXPECT_EQ(gr_active_table(), &SW_BACKEND);
    EXPECT_EQ(gr_backend(), GR_SOFTWARE);
}

// ---- Forwards ----
TEST_F(RecordingGpuTest, NullOptionalSlotsDoNothingAndAnswerZero)
{
    // gr_install keeps the pointer it is given, as the &kRecorder comparisons show, so this local
    // table has to stay alive through all the forwards below.
    const GrBackend required = gpu_test::make_required_only();
    gr_install(&required, GR_SOFTWARE);
    uint32_t out[4] = {};
    // The -1 values reveal a write: a dump through a null slot returns 0 and must leave the
    // caller's size alone.
    int w = -1, h = -1;
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 4), 0);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 0);
    EXPECT_EQ(gr_wide_supported(), 0);
    gr_set_precise_triangle(1, 1, 2, 3, 4, 5, 6);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_set_dither(1);
    gr_set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
    gr_wide_configure(480, 80);
    gr_wide_set_view(1, 2, 3, 4);
    gr_wide_set_target(0);
    gr_wide_disable_target();
    gr_wide_clear(0, 0, 10, 0);
    gr_wide_clear_margins(0, 0, 10, 0, 3);
    gr_wide_feedback_rect(0, 0, 0, 0, 0, 1, 1, 128, 128, 128, 0, -1);
    gr_vram_upload_set_open(1);
    gr_vram_upload_begin(0, 0, 2, 2);
    // An empty log shows that no forward fell through to some other slot when its own was null.
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(w, -1);
}

TEST_F(RecordingGpuTest, FilledSlotsReceiveTheirArgumentsAndResults)
{
    uint32_t out[4] = {};
    int w = 0, h = 0;
    EXPECT_EQ(gr_render_wide_display(out, 16, 0, 0, 4), 4);
    EXPECT_EQ(gr_wide_dump_full(out, 4, &w, &h, 0), 7);
    EXPECT_EQ(gr_render_display(out, 16, 0, 0, 2, 3), 6);
    EXPECT_EQ(gr_render_display_hires(out, 16, 0, 0, 2, 2), 4);
    // The two getters and gr_wide_supported are checked by their results only; they add no entry
    // to the expected log.
    EXPECT_EQ(gr_scale(), 3);
    EXPECT_EQ(gr_texture_filter(), 1);
    EXPECT_EQ(gr_wide_supported(), 1);
    gr_set_scale(2);
    gr_set_texture_filter(1);
    gr_set_mask_bits(1, 0);
    gr_set_color_modulation(1, 2, 3, 1);
    gr_wide_clear_margins(320, 8, 16, 0x1234, 2);
    // Any nonzero flag counts as open: the 7 passed here is logged as 1.
    gr_vram_upload_set_open(7);
    gr_vram_write(3, 4, 0x7FFF);
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    gr_draw_line(0, 0, 10, 5, 0x001F);
    // The log keeps call order. Coordinates appear in decimal and colours as four hex digits, so
    // 0x001F reads 001f.
    const std::vector<std::string> expected = {
        "render_wide_display",
        "wide_dump_full",
        "render_display",
        "render_display_hires",
        "set_scale(2)",
        "set_texture_filter(1)",
        "set_mask_bits(1,0)",
        "set_color_modulation(1,2,3,1)",
        "wide_clear_margins(320,8,16,1234,2)",
        "vram_upload_open(1)",
        "vram_write(3,4,7fff)",
        "copy_rect(1,2,3,4,5,6)",
        "draw_line(0,0,10,5,001f)",
    };
    EXPECT_EQ(take(), expected);
}

TEST_F(RecordingGpuTest, PerspectiveWeightsAreForwardedEvenWhenNotAllPositive)
{
    // One zero weight is enough to leave hd_perspective at 0, but the backend still receives the
    // call with the weights unchanged. Only the all-positive set that follows turns the flag on.
    gr_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_gr.hd_perspective, 0);
    gr_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(g_gr.hd_perspective, 1);
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0);
    EXPECT_EQ(g_gr.hd_perspective, 0); // cleared after every triangle
    EXPECT_EQ(take(), (std::vector<std::string>{"set_perspective_triangle(1,1,0,2)",
                                                "set_perspective_triangle(1,1,0.5,2)",
                                                "draw_flat_triangle(0,0,4,0,0,4,0000)"}));
}

TEST_F(RecordingGpuTest, StateForwardsRememberTheirValues)
{
    gr_set_semi_transparency(1, 2);
    gr_set_texture_window(0xABCDE);
    EXPECT_EQ(g_gr.hd_semi, 1);
    EXPECT_EQ(g_gr.hd_texture_window, 0xABCDEu);
    // Initialising again drops the remembered state, so values from an earlier session cannot
    // affect later draws.
    gr_init(vram);
    EXPECT_EQ(g_gr.hd_semi, 0);
    EXPECT_EQ(g_gr.hd_texture_window, 0u);
}

TEST_F(RecordingGpuTest, UploadBeginAndCommitBracketTheTransfer)
{
    const uint16_t pixels[2] = {0x1234, 0x5678};
    gr_vram_upload_begin(10, 20, 2, 1);
    // Commit sends the pixels first and closes the upload afterwards, so the backend sees the
    // transfer while the upload is still open. The last logged value of a transfer is its first
    // pixel, 0x1234.
    gr_vram_upload_commit(10, 20, 2, 1, pixels);
    gr_vram_transfer_in(0, 0, 1, 1, pixels); // a restore: no open or close
    EXPECT_EQ(take(), (std::vector<std::string>{"vram_upload_open(1)", "vram_transfer_in(10,20,2,1,1234)",
                                                "vram_upload_open(0)", "vram_transfer_in(0,0,1,1,1234)"}));
}

// The dispatcher does not filter out zero-sized draws; deciding what to do with them is left to
// the backend.
TEST_F(RecordingGpuTest, DrawsAreForwardedEvenWhenEmpty)
{
    gr_draw_flat_rect(5, 5, 0, 3, 0x7C00); // zero width: forwarded, nothing to invalidate
    gr_fill_rect(0, 0, 0, 0, 0);
    EXPECT_EQ(take(), (std::vector<std::string>{"draw_flat_rect(5,5,0,3,7c00)", "fill_rect(0,0,0,0,0000)"}));
}

// ---- Texture extents ----
TEST(GrUvExtent, RectanglesCoverTheirTexelsAndWrapToTheWholePage)
{
    struct Case {
        int a, b, lo, hi;
    };
    // Both ends of the result are inclusive. For 255 and 256 the last covered texel is 256 - 1 =
    // 255, so nothing crosses the page and the extent stays one texel. Equal edges give that texel
    // itself rather than an empty range.
    const Case cases[] = {
        {0, 16, 0, 15},      // a sprite (u, u + w) covers u .. u + w - 1
        {250, 260, 0, 255},  // 250 XOR 259 reaches 256: the whole page
        {115, 99, 100, 115}, // mirrored (x + 15, x - 1) covers x .. x + 15
        {7, 7, 7, 7},
        {255, 256, 255, 255},
    };
    for (const Case &c : cases) {
        // Starting at -1, which no case expects, makes an output left unwritten fail.
        int lo = -1, hi = -1;
        gr_uv_extent_rect(c.a, c.b, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.a << ".." << c.b;
        EXPECT_EQ(hi, c.hi) << c.a << ".." << c.b;
    }
}

TEST(GrUvExtent, AxisAlignedGradientsDropTheUnsampledEdge)
{
    // The right edge at x = 16 is not drawn, so columns 0 to 15 are the ones sampled.
    const int x[3] = {0, 16, 0}, y[3] = {0, 0, 16};
    int lo = 0, hi = 0;
    gr_uv_extent_triangle(0, 16, 0, x, y, 0, &lo, &hi); // u grows with x
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 15);
    // Here u = 16 - x, so columns 0 to 15 sample 16 down to 1. The unsampled edge is now the low
    // end, and lo moves instead of hi.
    gr_uv_extent_triangle(16, 0, 16, x, y, 0, &lo, &hi); // u shrinks with x
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 16);
    gr_uv_extent_triangle(0, 16, 0, x, y, 1, &lo, &hi); // valid weights: no adjustment
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 16);
    // Three corners on one row enclose no area and give no gradient to judge by, so the full
    // corner range 0 to 16 is kept.
    const int flat_x[3] = {0, 8, 16}, flat_y[3] = {0, 0, 0};
    gr_uv_extent_triangle(0, 8, 16, flat_x, flat_y, 0, &lo, &hi); // degenerate
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 16);
    // The first triangle with its last two corners swapped. The signed area changes sign, but the
    // extent must still come out as 0 to 15.
    const int cw_x[3] = {0, 0, 16}, cw_y[3] = {0, 16, 0}; // other winding
    gr_uv_extent_triangle(0, 0, 16, cw_x, cw_y, 0, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 15);
}

// ---- The software table's VRAM slots ----
TEST_F(GpuTest, SoftwareFillWrapsAtTheVramEdges)
{
    // Columns 1020 to 1027 wrap to 1020..1023 and 0..3, rows 510 to 513 to 510, 511, 0 and 1. The
    // zero checks lie just outside that wrapped block.
    gr_fill_rect(1020, 510, 8, 4, 0x7FFF);
    EXPECT_EQ(px(1023, 511), 0x7FFF);
    EXPECT_EQ(px(3, 1), 0x7FFF);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(px(4, 1), 0);
    EXPECT_EQ(px(1019, 510), 0);
    EXPECT_EQ(px(1020, 2), 0);
}

TEST_F(GpuTest, SoftwareCopyReadsTheSourceBeforeWritingAndHonoursTheMask)
{
    for (int i = 0; i < 8; ++i)
        set_px(i, 0, static_cast<uint16_t>(i + 1));
    // Copying in place from left to right would read pixels already overwritten and leave 1, 2, 1,
    // 2, 1, 2. Reading the source first gives 1 to 6.
    gr_copy_rect(0, 0, 2, 0, 6, 1); // overlapping, to the right
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(px(2 + i, 0), i + 1) << i;
    // Only the first of the two destination pixels has bit 15 set, so a single copy shows both
    // mask rules.
    set_px(100, 100, 0x8000);
    set_px(0, 1, 0x0042);
    set_px(1, 1, 0x0043);
    gr_set_mask_bits(1, 1);
    gr_copy_rect(0, 1, 100, 100, 2, 1);
    EXPECT_EQ(px(100, 100), 0x8000); // masked: kept
    EXPECT_EQ(px(101, 100), 0x8043); // written with the mask bit forced
}

TEST_F(GpuTest, SoftwareTransfersWrapAndRoundTrip)
{
    const uint16_t in[6] = {1, 2, 3, 4, 5, 6};
    // The first row lands on columns 1022, 1023 and 0 of row 511; the second wraps to row 0 and
    // puts 4, 5 and 6 on the same columns.
    gr_vram_transfer_in(1022, 511, 3, 2, in);
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(1023, 0), 5);
    uint16_t out[6] = {};
    gr_vram_transfer_out(1022, 511, 3, 2, out);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], in[i]);
    // Negative coordinates wrap as well: -1, -1 is the last pixel, 1023, 511.
    gr_vram_write(-1, -1, 0x1234);
    EXPECT_EQ(gr_vram_read(1023, 511), 0x1234);
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x1234);
    // Unlike the gr_* calls, the peek does not wrap. Pixel (0, 0) holds 6 from the transfer, so a
    // wrapped read would return 6 instead of 0.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

TEST_F(GpuTest, SoftwareDrawsThroughTheDispatcher)
{
    // Drawing is clipped to this area, whose corners are inclusive, so it is opened to all of VRAM
    // before the rectangle is drawn.
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_flat_rect(0, 0, 16, 16, 0x7FFF);
    EXPECT_EQ(px(1, 1), 0x7FFF);
    EXPECT_EQ(px(16, 16), 0);
    EXPECT_EQ(gr_scale(), 1);
}

TEST_F(GpuTest, SoftwareKeepsItsDrawAreaForTheDispatcher)
{
    gr_set_draw_area(1, 2, 300, 200);
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    gr_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(y1, 2);
    EXPECT_EQ(x2, 300);
    EXPECT_EQ(y2, 200);
    // The filter setting is not stored as given: 5 reads back as 1.
    gr_set_texture_filter(5);
    EXPECT_EQ(gr_texture_filter(), 1);
}

} // namespace
