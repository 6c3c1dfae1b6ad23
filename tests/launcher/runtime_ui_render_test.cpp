// The menu's software renderer: whole frames compared pixel for pixel with
// reference images kept in tests/data/runtime_ui, the panel's geometry at
// several image sizes, the status countdown, the toast over a closed menu,
// the font, and images it must leave alone.
//
// A reference image that is missing or differs fails its test. With
// VELMORANT_GOLDEN_OUT naming a folder, the test also writes the frame it
// drew there as <name>.png (stored uncompressed), to be looked at and, when
// right, kept as the new reference (the kept ones hold the same pixels,
// compressed).
#include "runtime_ui_fixture.h"

#include "core/base/png_writer.h"
#include "launcher_theme.h"
#include "png_decode.h"
#include "runtime_ui_font.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace rui_test;
namespace fs = std::filesystem;

constexpr uint32_t kLight = 0x00A08040u, kDark = 0x00406080u; // alpha 0: the renderer sets it

// An ARGB image with pad spare pixels at the end of every row, filled with
// a checkerboard of 16-pixel squares whose alpha is 0.
struct Canvas {
    // The three sizes are in pixels; pad counts towards the length of a stored row but not towards
    // the picture.
    int width, height, pad;
    std::vector<uint32_t> pixels;

    Canvas(int w, int h, int row_pad = 0) : width(w), height(h), pad(row_pad)
    {
        pixels.resize(static_cast<size_t>(w + pad) * h);
        // The square at the origin is dark and its neighbours light. So (10, 10) is dark, while
        // (60, 200), in column 3 and row 12, is light; the backdrop test counts on both.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w + pad; ++x)
                pixels[static_cast<size_t>(y) * (w + pad) + x] = ((x / 16 + y / 16) & 1) ? kLight : kDark;
    }
    // In bytes, spare pixels included: 320 wide with 3 spare gives 323 * 4 = 1292.
    int stride() const { return (width + pad) * 4; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * (width + pad) + x]; }
    // Drops the alpha, which the renderer sets in an open menu's frame but the theme colours and
    // reference images don't hold.
    uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFFu; }
    void render(KestalRuntimeUi *ui) { kestal_runtime_ui_render_argb8888(ui, pixels.data(), width, height, stride()); }
};

// A theme colour as 0xRRGGBB, for comparing with Canvas::rgb. The cast cuts off the fraction, so
// 0.5 becomes 127; rounding instead could miss the drawn colour by one. A null theme is passed
// when the menu was made without one.
uint32_t slot(const char *theme, int index)
{
    const LauncherTheme t = launcher_theme_by_name(theme);
    const auto channel = [&](int c) { return static_cast<uint32_t>(t.colour[index][c] * 255.0f); };
    return channel(0) << 16 | channel(1) << 8 | channel(2);
}

void write_png(const fs::path &path, const Canvas &c)
{
    std::vector<uint8_t> rgb;
    // Walks width and not the full row, so the spare pixels stay out of the image, and the alpha
    // is dropped too.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int shift : {16, 8, 0})
                rgb.push_back(static_cast<uint8_t>(c.at(x, y) >> shift));
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file) << path;
    EXPECT_EQ(png_write_rgb(file, rgb.data(), c.width, c.height), 1);
    std::fclose(file);
}

// The frame equals the reference image name.png pixel for pixel.
void expect_golden(const Canvas &c, const std::string &name)
{
    // Written before the reference is opened, so a test whose reference is still missing leaves
    // its frame to look at.
    if (const char *out = std::getenv("VELMORANT_GOLDEN_OUT"))
        write_png(fs::path(out) / (name + ".png"), c);
    test_png::Image golden;
    const fs::path path = fs::path(VELMORANT_TEST_DATA_DIR) / "runtime_ui" / (name + ".png");
    ASSERT_TRUE(test_png::decode(path.string(), golden)) << path;
    // A different size ends the comparison here, before golden.at could be asked for a pixel it
    // lacks. Only this function returns; the calling test goes on to its own checks.
    ASSERT_EQ(golden.width, c.width);
    ASSERT_EQ(golden.height, c.height);
    // Counts every differing pixel but reports only the first five, so a frame that is wrong all
    // over doesn't flood the log.
    int differing = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            if (golden.at(x, y) != c.rgb(x, y) && differing++ < 5)
                ADD_FAILURE() << name << ": pixel (" << x << ", " << y << ") is " << std::hex << c.rgb(x, y)
                              << ", the reference has " << golden.at(x, y);
    EXPECT_EQ(differing, 0) << name;
}

// The menus the reference images show, with a host whose answers are fixed.
class MenuRender : public ::testing::Test {
protected:
    // The config comes from the fixture's host_, so a test may set values and disabled keys before
    // or after making the menu.
    Ui menu(const KestalRuntimeUiItem *items, size_t count, const char *theme, const char *title = "Settings",
            const char *subtitle = nullptr)
    {
        KestalRuntimeUiConfig config = host_.config(items, count);
        config.title = title;
        config.subtitle = subtitle;
        config.theme = theme;
        return make_ui(config);
    }

    Host host_;
};

TEST_F(MenuRender, SectionListAt320x240)
{
    const KestalRuntimeUiItem items[] = {item("a", "Display"), item("b", "Graphics"), item("c", "Audio"),
                                         item("d", "System")};
    Ui ui = menu(items, std::size(items), "psx", "Settings", "Disc 1");
    kestal_runtime_ui_open(ui.get());
    // Moves the selection off the first section, so the image shows that it follows the input.
    press(ui.get(), KESTAL_RUNTIME_UI_IN_DOWN);
    kestal_runtime_ui_set_status(ui.get(), "Saved");
    Canvas c(320, 240);
    c.render(ui.get());
    expect_golden(c, "sections_320x240");

    // Scale 1: a panel 244 wide at x 38, from y 6 to y 233, outlined one
    // pixel thick in the accent colour.
    const uint32_t accent = slot("psx", LT_ACCENT);
    // The panel is centred: (320 - 244) / 2 = 38, and its last column is 38 + 244 - 1 = 281.
    for (int x : {38, 281})
        EXPECT_EQ(c.rgb(x, 120), accent) << x;
    for (int y : {6, 233})
        EXPECT_EQ(c.rgb(160, y), accent) << y;
    // The pixels on both sides of each edge, which fixes the outline at one pixel.
    for (int x : {37, 39, 280, 282})
        EXPECT_NE(c.rgb(x, 120), accent) << x;
    // The canvas starts with alpha 0 everywhere, so a pixel the renderer skipped would show up
    // here.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(c.at(x, y) >> 24, 0xFFu) << "every pixel of an open menu's frame is opaque";
}

TEST_F(MenuRender, PageAt1280x960)
{
    static const char *const filters[] = {"Nearest", "Linear"};
    KestalRuntimeUiItem filter = item("filter", "Graphics", KESTAL_RUNTIME_UI_CHOICE, 0, 1);
    filter.choices = filters;
    filter.choice_count = 2;
    filter.label = "Texture filtering";
    // One row of each sort: a range, a choice, a toggle, a folder made by the path
    // Graphics/Advanced, a disabled item and an action.
    KestalRuntimeUiItem items[] = {
        item("scale", "Graphics"), filter, item("smooth", "Graphics", KESTAL_RUNTIME_UI_TOGGLE, 0, 1),
        item("crt", "Graphics/Advanced"), item("locked", "Graphics"), item("apply", "Graphics", KESTAL_RUNTIME_UI_ACTION),
    };
    items[0].label = "Resolution scale";
    items[0].help = "Set the internal rendering resolution.";
    items[2].label = "Smoothing";
    items[4].label = "Locked setting";
    items[5].label = "Apply now";
    host_.values = {{"scale", 3}, {"filter", 1}, {"smooth", 1}};
    host_.disabled = {"locked"};
    Ui ui = menu(items, std::size(items), "n64", "Graphics menu", "Slot 2");
    // Opens the menu straight on a page by its section name; 1 means the section was found.
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Graphics"), 1);
    Canvas c(1280, 960);
    c.render(ui.get());
    expect_golden(c, "page_1280x960");

    // Scale 4: a panel 976 wide at x 152, outlined 4 pixels thick.
    const uint32_t accent = slot("n64", LT_ACCENT);
    // 960 / 240 gives scale 4: 4 * 244 = 976 wide and (1280 - 976) / 2 = 152 from the left. The
    // right edge covers 1124 to 1127.
    for (int x : {152, 155, 1124, 1127})
        EXPECT_EQ(c.rgb(x, 480), accent) << x;
    for (int x : {151, 156, 1123, 1128})
        EXPECT_NE(c.rgb(x, 480), accent) << x;
}

TEST_F(MenuRender, ShortImageScrollsTheRows)
{
    // All twelve strings are in place before the first c_str is taken, since a growing vector
    // moves its strings and would invalidate those pointers.
    std::vector<std::string> keys;
    for (int i = 0; i < 12; ++i)
        keys.push_back("Option " + std::to_string(i));
    std::vector<KestalRuntimeUiItem> items;
    for (const std::string &k : keys)
        items.push_back(item(k.c_str(), "Options"));
    Ui ui = menu(items.data(), items.size(), nullptr);
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Options"), 1);
    // Set directly, so scrolling has to follow from drawing with this row and not from steps taken
    // to reach it.
    ui->row = 10;
    Canvas c(320, 200);
    c.render(ui.get());
    expect_golden(c, "scrolled_320x200");

    // Eight rows are visible: the selected row 10 stands on the last of
    // them, row 7 of the window (rows 3 to 10).
    const uint32_t selected = slot(nullptr, LT_SELECTED);
    // Rows are 15 apart and the selected band starts 3 above the row's text: 38 + 105 - 3 = 140 is
    // its first line and 154 its last. 155 lies below it and 128 in the row above.
    EXPECT_EQ(c.rgb(42, 38 + 7 * 15 - 3), selected);
    EXPECT_EQ(c.rgb(42, 38 + 7 * 15 + 11), selected);
    EXPECT_NE(c.rgb(42, 38 + 7 * 15 + 12), selected);
    EXPECT_NE(c.rgb(42, 38 + 6 * 15), selected);
}

TEST_F(MenuRender, LongSubtitleWrapsAndLowersTheRows)
{
    // The path makes a section Cards with a folder "Slot one" in it, which the second half of the
    // test enters.
    const KestalRuntimeUiItem items[] = {item("a", "Cards/Slot one"), item("b", "Cards/Slot one")};
    Ui ui = menu(items, std::size(items), "psx", "Velmorant Settings Menu", "Memory card slot 1 is ready");
    kestal_runtime_ui_open(ui.get());
    Canvas c(320, 240);
    c.render(ui.get());
    expect_golden(c, "wrapped_subtitle_320x240");
    const uint32_t rule = slot("psx", LT_BORDER);
    EXPECT_EQ(c.rgb(46, 40), rule) << "the header rule moves down by 10";
    EXPECT_NE(c.rgb(46, 30), rule);
    // The band of the first row normally starts at 35, so it moves down by the same 10 as the
    // rule.
    EXPECT_EQ(c.rgb(42, 45), slot("psx", LT_SELECTED)) << "and the first row with it";

    // Inside a folder the subtitle is the page's path.
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Cards"), 1);
    ASSERT_EQ(kestal_runtime_ui_enter_folder(ui.get(), 0), 1);
    // A fresh canvas, since drawing over the first frame would darken and blend it a second time.
    Canvas inside(320, 240);
    inside.render(ui.get());
    expect_golden(inside, "folder_path_320x240");
}

TEST_F(MenuRender, TextIsDrawnInCapitals)
{
    KestalRuntimeUiItem items[] = {item("lower", "Text"), item("at", "Text"), item("high", "Text"),
                                   item("long", "Text")};
    items[0].label = "lower case letters";
    items[1].label = "mail@host ~{x}";
    // Bytes above 127, as UTF-8 pairs and as stray ones, to show what text outside the font turns
    // into.
    items[2].label = "caf\xc3\xa9 na\xc3\xafve \x80\xff!";
    // A long label beside a six-digit value, so the image shows which of the two gives way.
    items[3].label = "A label far too long to fit beside its value";
    Ui ui = menu(items, std::size(items), "gbc", "menu", nullptr);
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "Text"), 1);
    // Set after the page was opened and still shown, as the value is read when the frame is drawn.
    host_.values["long"] = 123456;
    Canvas c(320, 240);
    c.render(ui.get());
    expect_golden(c, "text_320x240");
}

TEST_F(MenuRender, EveryGlyph)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    // The first three body lines hold the letters, digits and signs that have a glyph of their
    // own. The last shows small letters and characters without one, down to a tab.
    kestal_runtime_ui_set_toast(ui.get(), "Every glyph",
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ\n0123456789\n !#%'()+,-./:<=>?[]_\n"
                                "abc xyz\n\"$&*;@\\^ {|}~`\t");
    Canvas c(320, 240);
    c.render(ui.get());
    expect_golden(c, "glyphs_320x240");
}

TEST_F(MenuRender, ToastOverAClosedMenu)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    // The newline at the end adds no empty line: the title and two body lines make the three
    // checked below.
    kestal_runtime_ui_set_toast(ui.get(), "Disc 2 inserted", "Close the tray\nto continue\n");
    kestal_runtime_ui_set_status(ui.get(), "Kept");
    Canvas c(320, 240);
    const Canvas before = c;
    c.render(ui.get());
    expect_golden(c, "toast_closed_320x240");
    // Compared with alpha, so even setting a pixel opaque outside the box would be noticed.
    EXPECT_EQ(c.at(0, 239), before.at(0, 239)) << "the game is not darkened";
    EXPECT_EQ(c.at(319, 100), before.at(319, 100));
    EXPECT_EQ(ui->status_frames, 180u) << "a closed menu keeps its status countdown";

    // The box: three lines, 33 high from y 4, centred, outlined in the accent.
    const int width = 15 * 6 + 8;
    const int left = (320 - width) / 2;
    EXPECT_EQ(c.rgb(left, 4), slot("psx", LT_ACCENT));
    EXPECT_EQ(c.rgb(left + width - 1, 4 + 33 - 1), slot("psx", LT_ACCENT));
    EXPECT_EQ(c.at(left - 1, 4), before.at(left - 1, 4));
    EXPECT_EQ(c.at(left, 4 + 33), before.at(left, 4 + 33));
}

TEST_F(MenuRender, ToastOverAnOpenMenu)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    kestal_runtime_ui_open(ui.get());
    // No title and nine lines; the reference image holds how much of that the box shows.
    kestal_runtime_ui_set_toast(ui.get(), nullptr, "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine");
    Canvas c(320, 240);
    c.render(ui.get());
    expect_golden(c, "toast_open_320x240");
}

TEST_F(MenuRender, StatusCountsDownOncePerFrame)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    host_.values["a"] = 1;
    ASSERT_EQ(kestal_runtime_ui_open_section(ui.get(), "A"), 1);
    // Stepping the value sets a status by itself, with 90 frames to live instead of the 180 that
    // set_status gives.
    press(ui.get(), KESTAL_RUNTIME_UI_IN_RIGHT);
    ASSERT_EQ(ui->status_frames, 90u);
    // Draws one frame and looks for accent-coloured pixels in the seven lines of the status text.
    // Each call also uses up one frame of the countdown, so it must run exactly once per counted
    // frame.
    const auto status_drawn = [&]() {
        Canvas frame(320, 240);
        frame.render(ui.get());
        for (int y = 240 - 18; y < 240 - 11; ++y)
            for (int x = 46; x < 274; ++x)
                if (frame.rgb(x, y) == slot("psx", LT_ACCENT))
                    return true;
        return false;
    };
    // Frames 1 to 90 show the text and bring the count to 0; the 91st, below, is the first without
    // it.
    for (int frame = 0; frame < 90; ++frame)
        ASSERT_TRUE(status_drawn()) << "frame " << frame;
    EXPECT_EQ(ui->status_frames, 0u);
    EXPECT_FALSE(status_drawn());
}

TEST_F(MenuRender, BackdropAndOpacity)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    kestal_runtime_ui_open(ui.get());
    // (10, 10) lies on a dark square outside the panel and (60, 200) on a light one within it.
    // Darkened by 130, a channel c becomes c * 125 / 255 with the fraction cut: 0x40 is 64 and
    // gives 31, or 0x1F. With a clear panel the light square gets the same treatment and nothing
    // more.
    const struct {
        float dim, opacity;
        uint32_t outside, inside; // at (10, 10), and at (60, 200) in the panel
    } cases[] = {
        {0.0f, 1.0f, kDark, 0x1B1E26u},           // no darkening; the panel at alpha 238
        {150.0f / 255.0f, 0.0f, 0x1F2F3Eu, 0x4E3E1Fu}, // darkened by 130; a clear panel
        {2.0f, 0.0f, 0x000000u, 0x000000u},        // set directly past 1: black
    };
    for (const auto &c : cases) {
        // Written straight into the menu, which is how 2.0, outside the 0 to 1 range, reaches the
        // renderer.
        ui->backdrop_dim = c.dim;
        ui->menu_opacity = c.opacity;
        Canvas frame(320, 240);
        frame.render(ui.get());
        EXPECT_EQ(frame.rgb(10, 10), c.outside) << c.dim;
        EXPECT_EQ(frame.rgb(60, 200), c.inside) << c.dim;
    }
}

TEST_F(MenuRender, ImagesLeftAlone)
{
    const KestalRuntimeUiItem items[] = {item("a", "A")};
    Ui ui = menu(items, 1, "psx");
    kestal_runtime_ui_open(ui.get());
    // With the menu open and a toast set there is plenty to draw, so an unchanged image means the
    // call was turned away.
    kestal_runtime_ui_set_toast(ui.get(), "T", "B");
    Canvas c(64, 64);
    const std::vector<uint32_t> before = c.pixels;
    // A row of 64 pixels needs 256 bytes, so 255 is the nearest stride that is too short. The
    // others have no or negative size, or no pixels at all.
    const struct {
        uint32_t *pixels;
        int width, height, stride;
    } cases[] = {
        {c.pixels.data(), 64, 64, 4 * 64 - 1}, {c.pixels.data(), 64, 64, 0},  {c.pixels.data(), 0, 64, 256},
        {c.pixels.data(), 64, 0, 256},         {c.pixels.data(), -5, 64, 256}, {c.pixels.data(), 64, -1, 256},
        {nullptr, 64, 64, 256},
    };
    for (const auto &k : cases) {
        kestal_runtime_ui_render_argb8888(ui.get(), k.pixels, k.width, k.height, k.stride);
        EXPECT_EQ(c.pixels, before) << k.width << "x" << k.height << " stride " << k.stride;
    }
    kestal_runtime_ui_render_argb8888(nullptr, c.pixels.data(), 64, 64, 256);
    EXPECT_EQ(c.pixels, before);

    kestal_runtime_ui_close(ui.get());
    // Null for both texts takes the toast away; without this the closed menu would still draw it.
    kestal_runtime_ui_set_toast(ui.get(), nullptr, nullptr);
    c.render(ui.get());
    EXPECT_EQ(c.pixels, before) << "a closed menu without a toast draws nothing";
}

TEST_F(MenuRender, TinyImagesAndRowPaddingStayInBounds)
{
    const KestalRuntimeUiItem items[] = {item("a", "A"), item("b", "B")};
    // Far longer than any panel here can show; declared before the menu, so they outlive it.
    const std::string title(300, 'T'), subtitle(300, 's');
    Ui ui = menu(items, std::size(items), "psx", title.c_str(), subtitle.c_str());
    kestal_runtime_ui_open(ui.get());
    // The temporary string ends with this call, and so does the one for the status below, while
    // both texts are drawn later: the menu has to keep copies.
    kestal_runtime_ui_set_toast(ui.get(), std::string(90, 't').c_str(), "b\nb\nb\nb\nb\nb\nb\nb");
    kestal_runtime_ui_set_status(ui.get(), std::string(47, 'S').c_str());
    // From sizes too small for any panel up to a wide, low image, where the height is what limits
    // the scale.
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {3, 2}, {12, 12}, {40, 30}, {320, 224}, {2000, 230}};
    for (const auto &size : sizes) {
        // Three spare pixels per row make the stride differ from the width, so a renderer that
        // stepped by width would write into them.
        Canvas c(size.width, size.height, 3);
        const Canvas before = c;
        c.render(ui.get());
        // Only the spare pixels are compared; what the picture shows at these sizes is left open.
        for (int y = 0; y < c.height; ++y)
            for (int x = c.width; x < c.width + c.pad; ++x)
                ASSERT_EQ(c.pixels[static_cast<size_t>(y) * (c.width + c.pad) + x],
                          before.pixels[static_cast<size_t>(y) * (c.width + c.pad) + x])
                    << "row padding of a " << c.width << "x" << c.height << " image";
    }
}

TEST(MenuFont, TellingGlyphs)
{
    // Packs a glyph drawn as binary text into one number: row r takes bits 5r to 5r + 4, with the
    // leftmost pixel as the highest of the five. "01110" in row 0 is 14; in row 1 it would be 14
    // << 5 = 448.
    const auto rows = [](std::initializer_list<const char *> r) {
        uint64_t bits = 0;
        int row = 0;
        for (const char *text : r)
            bits |= std::stoull(text, nullptr, 2) << (5 * row++);
        return bits;
    };
    // Shown for characters without a glyph. It resembles the question mark but differs in the
    // third and fourth rows, so a real '?' can still be told from it.
    const uint64_t substitute = rows({"01110", "10001", "00010", "00100", "00100", "00000", "00100"});
    const struct {
        unsigned char c;
        uint64_t glyph;
    } cases[] = {
        {' ', 0},
        {'A', rows({"01110", "10001", "10001", "11111", "10001", "10001", "10001"})},
        {'0', rows({"01110", "10001", "10011", "10101", "11001", "10001", "01110"})},
        {'?', rows({"01110", "10001", "00001", "00010", "00100", "00000", "00100"})},
        {'/', rows({"00001", "00010", "00010", "00100", "01000", "01000", "10000"})},
        {'>', rows({"01000", "00100", "00010", "00001", "00010", "00100", "01000"})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rui_glyph(c.c), c.glyph) << c.c;
    // Punctuation the font leaves out, and control characters, among them the terminator and the
    // line feed.
    for (unsigned char c : {'"', '$', '&', '*', ';', '@', '\\', '^', '\0', '\n', '{', '|', '~', '`', '\x7f'})
        EXPECT_EQ(rui_glyph(c), substitute) << int(c);
    // Small letters share the capitals' glyphs, 32 codes lower: 'a' is 97 and 'A' 65.
    for (unsigned char c = 'a'; c <= 'z'; ++c)
        EXPECT_EQ(rui_glyph(c), rui_glyph(static_cast<unsigned char>(c - 32))) << c;
    for (unsigned char c = 32; c <= 95; ++c) {
        // Skips the eight signs that get the substitute, and the space, whose glyph is 0. The
        // other 55 codes must each have a glyph.
        if (std::string("\"$&*;@\\^ ").find(static_cast<char>(c)) != std::string::npos)
            continue;
        EXPECT_NE(rui_glyph(c), substitute) << c << " has a glyph of its own";
        EXPECT_NE(rui_glyph(c), 0u) << c;
        // Seven rows of five pixels fill bits 0 to 34, so nothing may be set above them.
        EXPECT_EQ(rui_glyph(c) >> 35, 0u) << c;
    }
}

} // namespace
