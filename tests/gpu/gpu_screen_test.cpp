// The displayed picture: screen colour tables and the screen kind, the
// 24-bit upload span and its RGB limit, scan-out staging with its trailing
// blank, present rows, displayed pixels in both depths, and the 24-bit
// present hold after a height change.
#include "gpu_test_support.h"

#include "scoped_env.h"
#include "gpu/gpu_screen.h"

#include <array>
#include <memory>
#include <vector>

using gpu_test::GpuTest;
using test_support::ScopedEnv;

namespace {

using Rgb = std::array<int, 3>;

struct LutDeleter {
    void operator()(uint8_t *t) const { color_lut_destroy(t); }
};
using Lut = std::unique_ptr<uint8_t, LutDeleter>;

Lut make_lut(int32_t kind, int32_t gamut = 0, double gamma = -1.0)
{
    // The struct takes gamma before gamut, the reverse of this function's arguments.
    const ColorLutParams p = {kind, gamma, gamut};
    return Lut(color_lut_create(&p));
}

Rgb entry(const uint8_t *table, uint32_t pixel)
{
    uint8_t r = 0, g = 0, b = 0;
    color_lut_map555(table, pixel, &r, &g, &b);
    return {r, g, b};
}

// ---- Colour tables ----
TEST(ColorLut, CrtTableLiftsBlackAndScalesWhite)
{
    const Lut crt = make_lut(SCREEN_CRT);
    ASSERT_TRUE(crt);
    EXPECT_EQ(entry(crt.get(), 0x0000), (Rgb{13, 13, 13}));
    EXPECT_EQ(entry(crt.get(), 0x7FFF), (Rgb{246, 246, 246}));
    EXPECT_EQ(entry(crt.get(), 0x8000), entry(crt.get(), 0x0000)) << "the mask bit is ignored";
    EXPECT_EQ(color_lut_is_passthrough(crt.get()), 0);
}

// The same level in all three channels gives a grey: 16 gives 0x4210. Neighbouring levels may tie,
// so the last check rejects a table that is flat from black to white.
TEST(ColorLut, EveryModelKeepsGreysNeutralAndInOrder)
{
    for (int32_t kind : {SCREEN_CRT, SCREEN_COMPOSITE, SCREEN_TRINITRON}) {
        for (int32_t gamut : {0, 1}) {
            const Lut t = make_lut(kind, gamut);
            int last = -1;
            for (uint32_t c5 = 0; c5 < 32; ++c5) {
                const Rgb grey = entry(t.get(), c5 | c5 << 5 | c5 << 10);
                EXPECT_EQ(grey[0], grey[1]) << kind << " " << gamut << " " << c5;
                EXPECT_EQ(grey[1], grey[2]) << kind << " " << gamut << " " << c5;
                EXPECT_GE(grey[0], last) << kind << " " << gamut << " " << c5;
                last = grey[0];
            }
            EXPECT_GT(last, entry(t.get(), 0)[0]) << kind << " " << gamut;
        }
    }
}

TEST(ColorLut, ModelsDifferInTheirParameters)
{
    const Lut crt = make_lut(SCREEN_CRT), composite = make_lut(SCREEN_COMPOSITE), trinitron = make_lut(SCREEN_TRINITRON);
    const Lut p3 = make_lut(SCREEN_CRT, 1), darker = make_lut(SCREEN_CRT, 0, 1.0);
    // 0x4210 holds level 16 in each channel. Gamma is compared there because it bends the middle
    // of the range; the other primaries show in a pure red while white stays equal.
    const uint32_t red = 0x001F, mid_grey = 0x4210;
    EXPECT_GT(entry(composite.get(), 0)[0], entry(crt.get(), 0)[0]) << "more black lift";
    EXPECT_LT(entry(composite.get(), 0x7FFF)[0], entry(crt.get(), 0x7FFF)[0]) << "less gain";
    EXPECT_GT(entry(trinitron.get(), 0x7FFF)[0], entry(crt.get(), 0x7FFF)[0]) << "more gain";
    EXPECT_LT(entry(darker.get(), mid_grey)[0], entry(crt.get(), mid_grey)[0]) << "gamma 2.8 against 2.4";
    EXPECT_NE(entry(p3.get(), red), entry(crt.get(), red)) << "Display P3 primaries";
    EXPECT_EQ(entry(p3.get(), 0x7FFF), entry(crt.get(), 0x7FFF)) << "the same white";
}

TEST(ColorLut, RawTableIsTheBitExpansion)
{
    // Null parameters and the unknown kind 9 both give the raw table. release() takes the tables
    // out of their owners, so the destroy call in the loop frees each one once.
    for (uint8_t *raw : {color_lut_create(nullptr), make_lut(SCREEN_RAW).release(), make_lut(9).release()}) {
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(color_lut_is_passthrough(raw), 1);
        EXPECT_EQ(entry(raw, 0x7FFF), (Rgb{255, 255, 255}));
        // Five bits grow to eight as v << 3 | v >> 2: 1 gives 8, and 16 gives 128 + 4 = 132.
        EXPECT_EQ(entry(raw, 0x0421), (Rgb{8, 8, 8}));
        EXPECT_EQ(entry(raw, 0x7C00 | 0x10), (Rgb{132, 0, 255}));
        color_lut_destroy(raw);
    }
    EXPECT_EQ(color_lut_is_passthrough(nullptr), 0);
    EXPECT_EQ(entry(nullptr, 0x7FFF), (Rgb{255, 255, 255}));
}

TEST(ColorLut, ScreenKindNames)
{
    const struct {
        const char *name;
        int ok;
        int32_t kind;
    } cases[] = {{"raw", 1, 0},       {"crt", 1, 1},        {"composite", 1, 2}, {"trinitron", 1, 3},
                 {"TRINITRON", 0, 7}, {"crt ", 0, 7},       {"", 0, 7}};
    for (const auto &c : cases) {
        // 7 is not a named kind, so it shows that a failed lookup leaves the output untouched.
        // Names must match exactly: upper case and a trailing blank both fail.
        int32_t kind = 7;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name;
    }
    int32_t kind = 7;
    EXPECT_EQ(screen_kind_from_name(nullptr, &kind), 0);
    EXPECT_EQ(screen_kind_from_name("crt", nullptr), 0);
    EXPECT_EQ(kind, 7);
}

// ---- Screen kind of the displayed pixels ----
class ScreenTest : public GpuTest {
protected:
    void TearDown() override
    {
        select_kind(SCREEN_RAW);
        GpuTest::TearDown();
    }
    // Selects a kind so that the next pixel rebuilds the table.
    static void select_kind(uint32_t kind)
    {
        // Going through a different kind makes the second call a real change even if the requested
        // kind is already set. The cases need this where only PSX_SCREEN differs, as with
        // trinitron and TRINITRON.
        gpu_set_screen_kind(kind == SCREEN_CRT ? SCREEN_RAW : SCREEN_CRT);
        gpu_set_screen_kind(kind);
    }
    static Rgb white_shown()
    {
        set_px(3, 4, 0x7FFF);
        GpuDisplayInfo info = {};
        uint8_t r = 0, g = 0, b = 0;
        gpu_display_pixel_rgb(&info, 3, 4, &r, &g, &b);
        return {r, g, b};
    }
};

TEST_F(ScreenTest, ConfiguredKindAndItsOverride)
{
    const Rgb trinitron_white = entry(make_lut(SCREEN_TRINITRON).get(), 0x7FFF);
    const struct {
        uint32_t kind;
        const char *env;
        Rgb white;
    } cases[] = {
        {SCREEN_RAW, nullptr, {255, 255, 255}},
        {SCREEN_CRT, nullptr, {246, 246, 246}},
        {SCREEN_RAW, "trinitron", trinitron_white},
        {SCREEN_RAW, "TRINITRON", {255, 255, 255}},
        {SCREEN_CRT, "raw", {255, 255, 255}},
        {7, nullptr, {255, 255, 255}}, // out of range: raw
    };
    for (const auto &c : cases) {
        // The variable has to be set before the table is rebuilt and stay set until the pixel is
        // read. A valid name wins over the configured kind.
        ScopedEnv env("PSX_SCREEN", c.env);
        select_kind(c.kind);
        EXPECT_EQ(white_shown(), c.white) << c.kind << " " << (c.env ? c.env : "-");
    }
}

TEST_F(ScreenTest, FifteenBitPixelsWrapAroundVram)
{
    set_px(1023, 511, 0x001F);
    set_px(0, 0, 0x03E0);
    // The origin is (1020,510), so (3,1) is the last pixel of VRAM and (4,2) would be (1024,512),
    // which wraps to (0,0).
    const GpuDisplayInfo info = {1020, 510, 320, 240, 240, 0, 0, 0, 0, 0};
    EXPECT_EQ(gpu_display_pixel_argb(&info, 3, 1), 0xFFFF0000u);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 4, 2), 0xFF00FF00u);
}

// ---- 24-bit path ----
// Packed 24-bit bytes written into a VRAM row.
void put_bytes(int row, uint32_t byte_offset, const std::vector<uint8_t> &bytes)
{
    // A row is 1024 halfwords, or 2048 bytes; the offset counts bytes because 24-bit pixels do not
    // line up with halfwords.
    auto *line = reinterpret_cast<uint8_t *>(gpu_get_vram_ptr() + row * 1024);
    for (size_t i = 0; i < bytes.size(); ++i)
        line[byte_offset + i] = bytes[i];
}

TEST_F(GpuTest, RgbLimitFollowsTheUploadSpan)
{
    // A span of 320 halfwords from column 0 is 640 bytes, or 213 whole pixels. Column 1024 wraps
    // to 0 and gives 213 too; from column 1023 to the row end two bytes are left, too few for a
    // pixel. Outside 24-bit mode the limit comes back as is.
    const struct {
        int depth24;
        uint32_t span, x, limit, expected;
    } cases[] = {
        {1, 320, 0, 640, 213}, {1, 320, 320, 640, 0}, {1, 320, 1024, 640, 213}, {1, 320, 0, 100, 100},
        {1, 0, 0, 640, 0},     {1, 320, 0, 0, 0},     {1, 1024, 1023, 8, 0},    {0, 0, 0, 640, 640},
    };
    for (const auto &c : cases) {
        g_gpu.display_depth = c.depth24;
        g_gpu.d24_upload_x1 = c.span;
        EXPECT_EQ(gpu_depth24_rgb_limit(c.x, c.limit), c.expected) << c.span << " " << c.x << " " << c.limit;
        EXPECT_EQ(gpu_display_is_depth24(), c.depth24);
    }
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(g_gpu.d24_upload_x1, 0u);
}

TEST_F(GpuTest, StagingConvertsTheBandAndBlanksTheTrailingMargin)
{
    put_bytes(10, 0, {1, 2, 3, 4, 5, 6});
    // A band of 200 rows sits at row 4 of a 240-row frame, and its source starts two rows below
    // the origin at VRAM row 8. The return value is the band's height.
    const GpuDisplayInfo info = {0, 8, 320, 200, 240, 4, 2, 0, 1, 0};
    // Zero lacks the alpha byte, so a 0xFF000000 in the result proves that staging wrote the
    // pixel.
    std::vector<uint32_t> out(320 * 240, 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&info, out.data(), 320, 8), 200);
    EXPECT_EQ(out[0], 0xFF000000u) << "above the band";
    EXPECT_EQ(out[4 * 320 + 0], 0xFF010203u) << "row 4 from VRAM row 8 + 2";
    EXPECT_EQ(out[4 * 320 + 1], 0xFF040506u);
    EXPECT_EQ(out[4 * 320 + 311], 0xFF000000u);
    EXPECT_EQ(out[204 * 320], 0xFF000000u) << "below the band";

    // The columns past the margin, or past the uploads when they end sooner.
    const struct {
        // A line of 320 less a margin of 8 goes black from 312. A span of 100 halfwords is 200
        // bytes, or 66 pixels, and ends sooner; a span of 0 sets no limit here. A margin as wide
        // as the line is not applied.
        int depth24;
        uint32_t span, margin, first_blank;
    } cases[] = {{0, 0, 8, 312}, {1, 0, 8, 312}, {1, 100, 8, 66}, {1, 1024, 8, 312}, {0, 0, 0, 320}, {0, 0, 320, 320}};
    for (const auto &c : cases) {
        g_gpu.display_depth = c.depth24;
        g_gpu.d24_upload_x1 = c.span;
        for (int row = 0; row < 240; ++row)
            for (int x = 0; x < 320; ++x)
                put_bytes(row, 3u * x, {0x10, 0x20, 0x30});
        const GpuDisplayInfo band = {0, 0, 320, 240, 240, 0, 0, 0, 1, 0};
        ASSERT_EQ(gpu_depth24_stage_scanout(&band, out.data(), 320, c.margin), 240);
        for (uint32_t x : {c.first_blank - 1, c.first_blank}) {
            if (x < 320) {
                EXPECT_EQ(out[100 * 320 + x], x < c.first_blank ? 0xFF102030u : 0xFF000000u)
                    << c.span << " " << c.margin << " " << x;
            }
        }
    }
}

TEST_F(GpuTest, StagingOfAnEmptyOrOddDisplay)
{
    std::vector<uint32_t> out(64 * 8, 7);
    // Column 1023 starts at byte 2046, which leaves two bytes of the three a pixel needs. The rows
    // are still staged, in black, and counted.
    const GpuDisplayInfo origin_1023 = {1023, 0, 64, 8, 8, 0, 0, 0, 1, 0};
    put_bytes(0, 2046, {9, 9});
    EXPECT_EQ(gpu_depth24_stage_scanout(&origin_1023, out.data(), 64, 0), 8);
    for (uint32_t p : out)
        ASSERT_EQ(p, 0xFF000000u) << "no pixel fits after byte 2046";
    const GpuDisplayInfo below = {0, 0, 64, 8, 8, 8, 0, 0, 1, 0};
    EXPECT_EQ(gpu_depth24_stage_scanout(&below, out.data(), 64, 0), 0);
    const GpuDisplayInfo no_frame = {0, 0, 64, 8, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(gpu_depth24_stage_scanout(&no_frame, out.data(), 64, 0), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(nullptr, out.data(), 64, 0), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&below, nullptr, 64, 0), 0);
    EXPECT_EQ(gpu_depth24_stage_scanout(&below, out.data(), 0, 0), 0);
}

TEST_F(GpuTest, PresentRowAndPixelsStopAtTheRowEnd)
{
    // Origin column 1020 is byte 2040, so two pixels fill bytes 2040-2045 and a third would need
    // byte 2048. It turns black instead of wrapping as 15-bit pixels do; row 511 is the last, with
    // no VRAM behind it.
    put_bytes(511, 2040, {1, 2, 3, 4, 5, 6, 7, 8});
    const GpuDisplayInfo info = {1020, 510, 4, 4, 4, 0, 0, 0, 1, 0};
    uint32_t row[4] = {};
    gpu_depth24_present_row(&info, 1, row, 4);
    EXPECT_EQ(row[0], 0xFF010203u);
    EXPECT_EQ(row[1], 0xFF040506u);
    EXPECT_EQ(row[2], 0xFF000000u) << "its bytes would run past the row";
    EXPECT_EQ(row[3], 0xFF000000u);
    uint8_t r = 9, g = 9, b = 9;
    gpu_display_pixel_rgb(&info, 1, 1, &r, &g, &b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{4, 5, 6}));
    gpu_display_pixel_rgb(&info, 2, 1, &r, &g, &b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0}));
    // This image is all zero while VRAM holds 4, 5, 6 at the same place, so black proves which one
    // was read.
    std::vector<uint16_t> copy(1024 * 512, 0);
    gpu_display_pixel_rgb_in(copy.data(), &info, 1, 1, &r, &g, &b);
    EXPECT_EQ((Rgb{r, g, b}), (Rgb{0, 0, 0})) << "read from the given image";
}

TEST_F(GpuTest, HeightChangeHoldsThe24BitPresentForThreeVblanks)
{
    gp1(0x08000010u);
    gp1(0x07000000u | 256u << 10 | 16u);
    // The height goes from 240 to 224 rows, which starts a hold of three. Each vblank is followed
    // by one hold tick, which reports 1 while the hold lasts.
    gp1(0x07000000u | 240u << 10 | 16u);
    const int expected[] = {1, 1, 1, 0, 0};
    for (int e : expected) {
        gpu_vblank_tick();
        EXPECT_EQ(gpu_depth24_present_hold_tick(), e);
    }
    // Back to 240 rows: a new hold starts and would outlast this vblank, but loading a savestate
    // drops it at once.
    gp1(0x07000000u | 256u << 10 | 16u);
    gpu_vblank_tick();
    gpu_depth24_on_savestate_loaded();
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    EXPECT_EQ(g_gpu.d24_present_hold, 0);
}

} // namespace
