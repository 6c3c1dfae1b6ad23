// The on-screen display: toast, status and diagnostic lines, their image in
// the 8x8 font, the volume bar, and their placement on an SDL renderer.
#include "menu_fixture.h"

#include "menu/host_osd.h"
#include "menu/host_volume.h"
#include "core/base/font8x8.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using menu_test::clock_ms;
using menu_test::MenuTest;

// One composed OSD image.
struct Image {
    // An image nobody filled is 0 x 0 with no pixels; the two readers below return that when
    // nothing is shown.
    int w = 0, h = 0;
    // Row after row without padding, w * h values of 32 bits.
    std::vector<uint32_t> px;
    // There is no range check: x must be below w and y below h.
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
    bool operator==(const Image &o) const { return w == o.w && h == o.h && px == o.px; }
};

// The pixels are copied because tests push another text and then compare with the earlier image,
// which must not change with the display.
Image osd_image()
{
    const uint32_t *pixels = nullptr;
    Image img;
    if (host_osd_image(&pixels, &img.w, &img.h))
        img.px.assign(pixels, pixels + img.w * img.h);
    return img;
}

// The bar is composed apart from the text lines and has its own size, so it is read separately.
Image volume_image()
{
    const uint32_t *pixels = nullptr;
    Image img;
    if (host_osd_volume_image(&pixels, &img.w, &img.h))
        img.px.assign(pixels, pixels + img.w * img.h);
    return img;
}

// The image of a toast alone, in a fresh display.
Image toast_image(const char *text)
{
    // The reset removes earlier toasts, status and diagnostic lines, so the image depends on the
    // text alone and two images can be compared whole.
    host_osd_reset();
    host_osd_push(text, 0);
    return osd_image();
}

class HostOsd : public MenuTest {};

TEST_F(HostOsd, AToastLastsItsTimeAndTwoSecondsWithoutOne)
{
    // Zero and negative times both select the default of 2000 ms.
    const struct Case {
        int ms;
        uint32_t lasts;
    } cases[] = {{0, 2000}, {-5, 2000}, {500, 500}, {2500, 2500}};
    for (const Case &c : cases) {
        host_osd_reset();
        // The clock runs on from case to case, so the expiry is counted from the push. In the
        // first case that is 1000: the toast shows at 2999 and is gone at 3000.
        const uint32_t start = clock_ms();
        host_osd_push("Quick saved", c.ms);
        clock_ms() = start + c.lasts - 1;
        EXPECT_STREQ(host_osd_toast(), "Quick saved") << c.ms;
        EXPECT_EQ(host_osd_needs_present(), 1) << c.ms;
        clock_ms() = start + c.lasts;
        EXPECT_STREQ(host_osd_toast(), "") << c.ms;
        EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0) << c.ms;
        EXPECT_EQ(host_osd_needs_present(), 1) << "one more present clears it";
        // The window still shows the expired toast until another frame is presented.
        // host_osd_needs_present() therefore stays 1 until this call reports that frame.
        host_osd_present_done();
        EXPECT_EQ(host_osd_needs_present(), 0) << c.ms;
    }
}

TEST_F(HostOsd, NothingIsShownForAnEmptyText)
{
    host_osd_push(nullptr, 1000);
    host_osd_push("", 1000);
    EXPECT_EQ(host_osd_needs_present(), 0);
    // The outputs start with a non-null address and -1 to show that they are cleared even when the
    // answer is 0. The address is never read through.
    const uint32_t *pixels = reinterpret_cast<const uint32_t *>(this);
    int w = -1, h = -1;
    EXPECT_EQ(host_osd_image(&pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

TEST_F(HostOsd, AnEightyCharacterToastShowsItsFirstSixtyThree)
{
    const std::string text(80, 'x');
    host_osd_push(text.c_str(), 0);
    EXPECT_EQ(host_osd_toast(), text.substr(0, 63));
    const Image img = osd_image();
    // A character is 16 pixels wide and 16 high, with a margin of 4 on each side. The 63
    // characters make lines of 38 and 25, so the image is 616 x 40.
    EXPECT_EQ(img.w, 16 * 38 + 8) << "a word longer than a line is cut where the line ends";
    EXPECT_EQ(img.h, 2 * 16 + 8);
}

// A long message is wrapped after its last space that fits a line of 38
// characters (the width of a 4:3 window at the display's scale), never run
// off the window's edge.
TEST_F(HostOsd, ALongToastIsWrappedAtItsSpaces)
{
    const char *text = "Could not load the state: it belongs to another title";
    const Image img = toast_image(text);
    EXPECT_EQ(img.h, 2 * 16 + 8);
    // "Could not load the state: it belongs to" is 39 characters: the break
    // comes before "to", the first line 36 characters and the second 16.
    EXPECT_EQ(img.w, 16 * 36 + 8);
    // Each half is drawn as a toast of its own to serve as the reference. The space at the break
    // belongs to neither line.
    host_osd_reset();
    host_osd_push("Could not load the state: it belongs", 0);
    Image first = osd_image();
    host_osd_reset();
    host_osd_push("to another title", 0);
    const Image second = osd_image();
    // The second line starts 16 rows below the first, at row 20. Only the text area is compared,
    // because the full image is wider than this reference.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < second.w - 8; ++x)
            ASSERT_EQ(img.at(4 + x, 20 + y), second.at(4 + x, 4 + y)) << "the second line, at " << x << "," << y;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < first.w - 8; ++x)
            ASSERT_EQ(img.at(4 + x, 4 + y), first.at(4 + x, 4 + y)) << "the first line, at " << x << "," << y;
    EXPECT_LE(img.w, HOST_OSD_MAX_W);
}

// The dashes and the ellipsis of the program's own messages have glyphs of
// their own.
TEST_F(HostOsd, TheProgramsOwnPunctuationIsDrawn)
{
    // A character without a glyph is drawn as "?", so equal images would mean that the dash has
    // none.
    EXPECT_FALSE(toast_image("Rewind is off \xE2\x80\x94 enable it") == toast_image("Rewind is off ? enable it"));
    for (uint32_t code_point : {0x2013u, 0x2014u, 0x2026u})
        EXPECT_NE(font8x8_glyph(code_point), font8x8_glyph('?')) << code_point;
    // Index 3 is the fourth of the glyph's eight rows, and 0xFF sets all eight pixels, so
    // neighbouring dashes join.
    const uint8_t *dash = font8x8_glyph(0x2014);
    EXPECT_EQ(dash[3], 0xFF) << "a full-width stroke";
}

// 'A' in the font8x8 basic table: each font pixel a 2 x 2 block from (4, 4).
TEST_F(HostOsd, TextIsDrawnInTheEightByEightFontAtTwiceItsSize)
{
    // One byte per row from the top, with the lowest bit at the left: 0x0C sets bits 2 and 3, so
    // row 0 has ink in columns 2 and 3.
    const uint8_t a[8] = {0x0C, 0x1E, 0x33, 0x33, 0x3F, 0x33, 0x33, 0x00};
    const Image img = toast_image("A");
    ASSERT_EQ(img.w, 24);
    ASSERT_EQ(img.h, 24);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const int fx = (x - 4) / 2, fy = (y - 4) / 2;
            // The range tests must come before the table access: at y = 23 the division gives row
            // 9, which the table does not have. Inside, (8, 4) maps to column 2 of row 0, which is
            // ink.
            const bool ink = x >= 4 && x < 20 && y >= 4 && y < 20 && (a[fy] >> fx & 1);
            ASSERT_EQ(img.at(x, y), ink ? kHostOsdText : kHostOsdBackground) << x << "," << y;
        }
    EXPECT_EQ(std::vector<uint8_t>(font8x8_glyph('A'), font8x8_glyph('A') + 8), std::vector<uint8_t>(a, a + 8));
}

TEST_F(HostOsd, CharactersOutsideTheFontAreDrawnAsQuestionMarks)
{
    // A complete sequence without a glyph gives one question mark, whatever its length, while
    // bytes that form no sequence give one each. The "!" after the four-byte sequence shows that
    // decoding goes on at the right place.
    const struct Case {
        const char *text, *drawn_as;
    } cases[] = {
        {"\xC3\xA9t\xC3\xA9", "?t?"}, // an accented letter is one character
        {"a\tb", "a?b"},
        {"line\nbreak", "line?break"},
        {"\x7F", "?"},
        {"\xFF\xFE", "??"},                 // bytes of no sequence, one each
        {"\xE2\x82", "??"},                 // a cut sequence
        {"\xF0\x9F\x98\x80!", "?!"},        // outside the basic plane
    };
    for (const Case &c : cases)
        EXPECT_TRUE(toast_image(c.text) == toast_image(c.drawn_as)) << c.drawn_as;
}

TEST_F(HostOsd, TextsAreNeverCutInsideAUtf8Sequence)
{
    // 62 letters and a two-byte character make 64 bytes, one more than a toast keeps. A plain cut
    // at 63 would leave half the character, so all of it goes.
    std::string text(62, 'x');
    text += "\xC3\xA9";
    host_osd_push(text.c_str(), 0);
    EXPECT_EQ(host_osd_toast(), std::string(62, 'x'));
}

TEST_F(HostOsd, TheToastCoversTheStatusLineUntilItExpires)
{
    host_osd_set_status("Game 60 FPS  1.00x");
    const Image status = osd_image();
    host_osd_push("Saved", 1000);
    const Image toast = osd_image();
    // Five characters give 88 pixels: the toast replaces the status line and is not added to it.
    EXPECT_EQ(toast.w, 16 * 5 + 8);
    EXPECT_FALSE(toast == status);
    // The status text was kept meanwhile and comes back without being set again.
    clock_ms() += 1000;
    EXPECT_TRUE(osd_image() == status);
    EXPECT_STREQ(host_osd_status(), "Game 60 FPS  1.00x");
    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1) << "the cleared line is painted over once";
}

TEST_F(HostOsd, DiagnosticLinesFollowTheMainText)
{
    EXPECT_EQ(host_osd_set_diagnostics("one", nullptr), 1);
    EXPECT_EQ(host_osd_set_diagnostics("one", ""), 0) << "unchanged";
    Image img = osd_image();
    EXPECT_EQ(img.h, 16 + 8);
    host_osd_set_status("status line");
    EXPECT_EQ(host_osd_set_diagnostics("one", "two"), 1);
    img = osd_image();
    // The widest line sets the width: "status line" has 11 characters, so 184. Three rows give a
    // height of 56.
    EXPECT_EQ(img.w, 16 * 11 + 8);
    EXPECT_EQ(img.h, 3 * 16 + 8);
    host_osd_set_status(nullptr);
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, "two"), 1);
    EXPECT_EQ(osd_image().h, 16 + 8) << "only the non-empty lines take a row";
    // Removing the lines answers 0, unlike setting new ones; that a frame is still due is told by
    // host_osd_needs_present().
    EXPECT_EQ(host_osd_set_diagnostics(nullptr, nullptr), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
}

// ---- The volume bar ----

// Rows of the inner 24 columns that hold the fill colour.
int filled_rows(const Image &bar)
{
    // Inside the frame of 4 lie rows 4 to 235 and columns 4 to 27. A row counts if all 24 of its
    // pixels have the fill colour, so a full bar gives 232.
    int rows = 0;
    for (int y = 4; y < 236; ++y) {
        bool full = true;
        for (int x = 4; x < 28; ++x)
            full = full && bar.at(x, y) == kHostOsdVolumeFill;
        rows += full;
    }
    return rows;
}

TEST_F(HostOsd, TheVolumeBarShowsTheNewVolume)
{
    // The volume stays within 0 and 100: 97 + 5 gives 100 and 3 - 5 gives 0. The fill is 232 *
    // volume / 100 rounded down, so 95 gives 220 rows.
    const struct Case {
        int start, delta, volume, rows;
    } cases[] = {{97, 5, 100, 232}, {3, -5, 0, 0}, {50, 0, 50, 116}, {100, -5, 95, 220}};
    for (const Case &c : cases) {
        host_osd_reset();
        host_volume_set(c.start);
        // An adjustment shows the bar even when the change is 0, which the third case relies on;
        // host_volume_set does not show it.
        EXPECT_EQ(host_volume_adjust(c.delta), c.volume);
        EXPECT_EQ(host_volume_get(), c.volume);
        const Image bar = volume_image();
        ASSERT_EQ(bar.w, 32);
        ASSERT_EQ(bar.h, 240);
        EXPECT_EQ(filled_rows(bar), c.rows) << c.start << " + " << c.delta;
        // A full bar has no row above the fill to test. With 220 rows the fill covers 16 to 235,
        // and row 15 is background.
        if (c.rows < 232) {
            EXPECT_EQ(bar.at(10, 235 - c.rows), kHostOsdBackground) << "above the fill";
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(bar.at(i, 120), kHostOsdVolumeFrame);
            EXPECT_EQ(bar.at(31 - i, 120), kHostOsdVolumeFrame);
            EXPECT_EQ(bar.at(16, i), kHostOsdVolumeFrame);
            EXPECT_EQ(bar.at(16, 239 - i), kHostOsdVolumeFrame);
        }
    }
}

TEST_F(HostOsd, SettingTheVolumeShowsNoBarAndTheBarExpires)
{
    host_volume_set(140);
    EXPECT_EQ(host_volume_get(), 100);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
    // The level is limited for drawing too: -3 shows an empty bar. The second argument is the time
    // it stays.
    host_osd_show_volume(-3, 300);
    EXPECT_EQ(filled_rows(volume_image()), 0);
    clock_ms() += 300;
    EXPECT_EQ(host_osd_needs_present(), 1) << "one present to remove it";
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
    host_osd_present_done();
    EXPECT_EQ(host_osd_needs_present(), 0);
}

// ---- Drawing with an SDL renderer ----

// A software renderer drawing into a surface of the given size.
class Canvas {
public:
    // The renderer is made from the surface, so surface_ must stay declared before renderer_. If
    // either cannot be created renderer() is null, which the tests check before they draw.
    Canvas(int w, int h)
        : surface_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
          renderer_(surface_ ? SDL_CreateSoftwareRenderer(surface_) : nullptr)
    {
    }
    ~Canvas()
    {
        // The display keeps textures that belong to this renderer, and SDL_DestroyRenderer frees a
        // renderer's textures, so they must be let go first. The surface goes last because the
        // renderer draws into it.
        host_osd_release_textures();
        if (renderer_)
            SDL_DestroyRenderer(renderer_);
        if (surface_)
            SDL_FreeSurface(surface_);
    }
    SDL_Renderer *renderer() const { return renderer_; }

    // Draws the display over black; the pixels.
    Image draw()
    {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        host_osd_draw_sdl(renderer_);
        Image img;
        // The size comes from the surface, so positions are real pixels even when the renderer has
        // a logical size.
        img.w = surface_->w;
        img.h = surface_->h;
        img.px.resize(static_cast<size_t>(img.w) * img.h);
        SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, img.px.data(), img.w * 4);
        return img;
    }

private:
    SDL_Surface *surface_;
    SDL_Renderer *renderer_;
};

// The OSD image drawn at (m, m) at scale e; the volume bar at the right
// edge, centred.
TEST_F(HostOsd, TheOverlaysScaleWithTheTargetHeightInStepsOf480Rows)
{
    // The scale is the height divided by 480, rounded down: 959 gives 1, 960 gives 2 and 2160
    // gives 4. The width has no part in it.
    const struct Case {
        int w, h, scale;
    } cases[] = {{640, 480, 1}, {1280, 959, 1}, {1280, 960, 2}, {1920, 1080, 2}, {1280, 2160, 4}};
    for (const Case &c : cases) {
        Canvas canvas(c.w, c.h);
        ASSERT_NE(canvas.renderer(), nullptr) << SDL_GetError();
        host_osd_reset();
        host_osd_push("A", 0);
        host_volume_set(50);
        host_volume_adjust(0);
        const Image shown = canvas.draw();
        const int e = c.scale, m = 8 * e;
        const uint32_t black = 0xFF000000u;
        EXPECT_EQ(shown.at(m - 1, m - 1), black) << c.h;
        EXPECT_EQ(shown.at(m, m), kHostOsdBackground) << c.h;
        EXPECT_EQ(shown.at(m + 24 * e - 1, m + 24 * e - 1), kHostOsdBackground) << c.h;
        EXPECT_EQ(shown.at(m + 24 * e, m), black) << c.h;
        // The first ink of 'A': font row 0, column 2, drawn 2e pixels wide.
        EXPECT_EQ(shown.at(m + (4 + 4) * e, m + 4 * e), kHostOsdText) << c.h;
        EXPECT_EQ(shown.at(m + (4 + 4) * e - 1, m + 4 * e), kHostOsdBackground) << c.h;
        // At 1920 x 1080 the scale is 2 and the margin 16, so the bar starts at (1840, 300).
        const int bar_x = c.w - m - 32 * e, bar_y = (c.h - 240 * e) / 2;
        EXPECT_EQ(shown.at(bar_x, bar_y), kHostOsdVolumeFrame) << c.h;
        EXPECT_EQ(shown.at(bar_x - 1, bar_y), black) << c.h;
        EXPECT_EQ(shown.at(bar_x + 32 * e - 1, bar_y + 240 * e - 1), kHostOsdVolumeFrame) << c.h;
        EXPECT_EQ(shown.at(bar_x + 16 * e, bar_y + 236 * e - 1), kHostOsdVolumeFill) << c.h;
    }
}

TEST_F(HostOsd, TheLogicalSizeIsTheTargetAndAChangedTextIsDrawnAgain)
{
    Canvas canvas(1280, 960);
    ASSERT_NE(canvas.renderer(), nullptr) << SDL_GetError();
    // The scale follows the logical height of 480, not the 960 rows of the surface; otherwise the
    // text would be enlarged twice.
    ASSERT_EQ(SDL_RenderSetLogicalSize(canvas.renderer(), 640, 480), 0);
    host_osd_push("A", 0);
    Image shown = canvas.draw();
    // Logical scale 1, doubled by the logical presentation: the image at
    // (16, 16) in pixels, 48 wide.
    EXPECT_EQ(shown.at(16, 16), kHostOsdBackground);
    EXPECT_EQ(shown.at(16 + 47, 16), kHostOsdBackground);
    EXPECT_EQ(shown.at(16 + 48, 16), 0xFF000000u);
    // The renderer is the same, so what was kept from the first draw has to be replaced. The new
    // image is 40 logical pixels wide, 80 real ones, and covers x = 64, which was black before.
    host_osd_push("AA", 0);
    shown = canvas.draw();
    EXPECT_EQ(shown.at(16 + 48, 16), kHostOsdBackground) << "the new, wider image";
    host_osd_set_status(nullptr);
    host_osd_push("", 0);
    clock_ms() += 2000;
    shown = canvas.draw();
    EXPECT_EQ(shown.at(16, 16), 0xFF000000u);
    EXPECT_EQ(host_osd_needs_present(), 0) << "the draw was the clearing present";
    host_osd_draw_sdl(nullptr);
}

} // namespace
