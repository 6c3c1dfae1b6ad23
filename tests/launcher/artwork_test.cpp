// Cover art: the serial check, the folder and its order, what is left out
// of a folder, and (with an OpenGL context of the test's own) the gallery
// that loads the covers within the pixel budget and draws them with arrows,
// a counter, the fallback box art and the drawn placeholder.
#include "artwork.h"
#include "gl_fixture.h"
#include "pages_fixture.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <vector>

namespace {

using namespace launcher_test;
namespace art = launcher_artwork;

// A w x h PNG of one colour.
void write_png(const fs::path &file, int w, int h, uint32_t rgb = 0x3366CC)
{
    // Three bytes a pixel in R, G, B order with no row padding: the default 0x3366CC is stored as
    // 33, 66, CC, and a row takes w * 3 bytes.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3)
        px[i] = uint8_t(rgb >> 16), px[i + 1] = uint8_t(rgb >> 8), px[i + 2] = uint8_t(rgb);
    // A failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_EQ(stbi_write_png(file.c_str(), w, h, 3, px.data(), w * 3) != 0, true) << file;
}

// Keeps the catalog's order, so comparing the result checks how the files are sorted as well as
// which are listed.
std::vector<std::string> names(const art::Catalog &c)
{
    std::vector<std::string> out;
    for (const fs::path &p : c)
        out.push_back(p.filename().string());
    return out;
}

class Artwork : public ModelTest {};

TEST_F(Artwork, SerialsAreCheckedBeforeAnyPathIsMade)
{
    struct Case {
        std::string serial;
        bool valid;
    };
    // The limits are tested from both sides: 64 characters pass and 65 fail, a dot inside passes
    // and a leading one fails. The last case gives its length, 3, because a plain literal would
    // end at the NUL and test just "A".
    const Case kCases[] = {
        {"ABCD_123.45", true}, {"ABCD-12345", true},      {"a.b", true},       {std::string(64, 'S'), true},
        {"../x", false},       {".hidden", false},        {"", false},         {std::string(65, 'S'), false},
        {"A/B", false},        {"A\\B", false},           {"A B", false},      {"SLUS\xC3\xA9", false},
        {"..", false},         {std::string("A\0B", 3), false},
    };
    const fs::path base = dir_ / "artwork";
    // A real image stands where "../x" would lead from the artwork folder, so the empty scan below
    // comes from refusing the serial and not from finding nothing there.
    fs::create_directories(dir_ / "x");
    write_png(dir_ / "x" / "front.png", 2, 2);
    for (const Case &c : kCases) {
        EXPECT_EQ(art::serial_valid(c.serial), c.valid) << c.serial;
        const fs::path folder = art::folder(base, c.serial);
        if (c.valid) {
            EXPECT_EQ(folder, fs::absolute(base).lexically_normal() / c.serial);
        } else {
            EXPECT_TRUE(folder.empty()) << c.serial;
            EXPECT_TRUE(art::scan(base, c.serial).empty()) << c.serial;
        }
    }
}

TEST_F(Artwork, TheRootIsTheArtworkFolderInside)
{
    // The path is normalised by its text alone: the trailing slash and "." go, and "c/.." cancels
    // out. A relative path stays relative.
    EXPECT_EQ(art::root("/a/b/"), fs::path("/a/b/artwork"));
    EXPECT_EQ(art::root("/a/./c/../b"), fs::path("/a/b/artwork"));
    EXPECT_EQ(art::root("assets"), fs::path("assets/artwork"));
}

TEST_F(Artwork, FrontBackDiscThenTheRestWhateverTheCase)
{
    const fs::path folder = dir_ / "artwork" / "SLUS-00001";
    fs::create_directories(folder);
    // Written out of order and in mixed case, so the result can't come from the order of creation.
    for (const char *name : {"zz.tga", "disc.jpg", "BACK.PNG", "front.jpeg", "Spine.png", "a_Front_back.png"})
        write_text(folder / name, "x");
    // Rank comes first, then the name: a_Front_back.png and front.jpeg both rank 0 and sort by
    // name, while Spine.png and zz.tga share the last rank.
    EXPECT_EQ(names(art::scan(dir_ / "artwork", "SLUS-00001")),
              (std::vector<std::string>{"a_Front_back.png", "front.jpeg", "BACK.PNG", "disc.jpg", "Spine.png",
                                        "zz.tga"}));
    struct Case {
        const char *name;
        int rank;
    };
    // The word may stand anywhere in the name, and the lowest rank wins when two match:
    // front_back.png is 0, not 1, and backdisc.png is 1, not 2. A name with none of the words gets
    // 3.
    for (const Case c : {Case{"Front.png", 0}, Case{"front_back.png", 0}, Case{"back.jpg", 1}, Case{"DISC.png", 2},
                         Case{"spine.png", 3}, Case{"backdisc.png", 1}})
        EXPECT_EQ(art::rank(c.name), c.rank) << c.name;
}

TEST_F(Artwork, OnlyRegularImageFilesWithinTheSizeLimitAreListed)
{
    const fs::path folder = dir_ / "artwork" / "SLUS-00002";
    // A directory with an image's name must be left out, and the back.png inside "sub" shows that
    // the scan does not descend.
    fs::create_directories(folder / "front.png");
    fs::create_directories(folder / "sub");
    write_text(folder / "sub" / "back.png", "x");
    write_text(folder / "cover.gif", "x");
    write_text(folder / "cover.webp", "x");
    write_text(folder / "noext", "x");
    write_text(dir_ / "elsewhere.png", "x");
    // The link's target is a regular file with an image's name, so the link is left out for being
    // a link.
    fs::create_symlink(dir_ / "elsewhere.png", folder / "link.png");
    write_text(folder / "limit.png", "");
    // The limit is inclusive: a file of exactly kMaxFileBytes is listed, one byte more is not. The
    // scan does not decode either, since an empty file grown to size and a one-byte small.JPG both
    // pass.
    fs::resize_file(folder / "limit.png", art::kMaxFileBytes); // sparse: no disk taken
    write_text(folder / "huge.png", "");
    fs::resize_file(folder / "huge.png", art::kMaxFileBytes + 1);
    write_text(folder / "small.JPG", "x");
    EXPECT_EQ(names(art::scan(dir_ / "artwork", "SLUS-00002")), (std::vector<std::string>{"limit.png", "small.JPG"}));
    EXPECT_TRUE(art::scan(dir_ / "artwork", "SLUS-09999").empty()) << "no folder";
    write_text(dir_ / "artwork" / "SLUS-00003", "a file in the folder's place");
    EXPECT_TRUE(art::scan(dir_ / "artwork", "SLUS-00003").empty());
}

// The gallery needs textures: an OpenGL context and an ImGui context.
class Gallery : public PagesTest {
protected:
    void SetUp() override
    {
        PagesTest::SetUp();
        // Skipping here leaves out the test's body, but TearDown still runs, hence its check for a
        // null context.
        if (!gl_.get())
            GTEST_SKIP() << gl_.why_not();
        context_ = SDL_GL_CreateContext(gl_.get());
        if (!context_)
            GTEST_SKIP() << SDL_GetError();
    }
    void TearDown() override
    {
        PagesTest::TearDown(); // frees the covers while the context stands
        if (context_)
            SDL_GL_DeleteContext(context_);
    }

    fs::path folder(const char *serial) const { return artwork_dir_ / serial; }

    // The gallery alone at the top left of a 300-wide window, 200 high.
    void gallery_frames(int frames = 2)
    {
        panel_frames(300, [this] { draw_artwork_gallery(&m(), shell_, 300, 200); }, frames);
    }
    // Whether the button is under the pointer at x, y.
    bool hovered_at(float x, float y, const char *id)
    {
        // The panel must have been drawn before this is called, as its window is looked up and
        // dereferenced for the ID.
        ImGui::GetIO().MousePos = ImVec2(x, y);
        frame();
        frame();
        // ImGui hashes a widget's label with its window's ID as the seed, so the same hash is made
        // here to compare with the hovered ID.
        return GImGui->HoveredId == ImHashStr(id, 0, window("panel")->ID);
    }

    // Destroyed with the fixture, after TearDown, so the window outlives the context created on
    // it.
    test_support::GlTestWindow gl_;
    SDL_GLContext context_ = nullptr;
};

TEST_F(Gallery, ACoverPastThePixelBudgetIsLeftOutAndALaterSmallerOneShown)
{
    fs::create_directories(folder("SLUS-00010"));
    write_png(folder("SLUS-00010") / "front.png", 20, 20);      // 400 pixels: past a budget of 100
    write_text(folder("SLUS-00010") / "back.png", "not a PNG"); // does not decode: left out quietly
    write_png(folder("SLUS-00010") / "disc.png", 8, 8);         // 64
    write_png(folder("SLUS-00010") / "spine.png", 6, 6);        // 36: 100 in all, still within
    write_png(folder("SLUS-00010") / "zz.png", 1, 1);           // one past the budget
    // A cover that does not fit takes nothing from the budget and does not end the load: front is
    // passed over at 400, disc brings the sum to 64 and spine to 100, and zz would make it 101.
    g_artwork.load("SLUS-00010", artwork_dir_, 100);
    // The catalog keeps all five files found, while covers holds just those that were loaded, in
    // catalog order.
    EXPECT_EQ(g_artwork.catalog.size(), 5u);
    ASSERT_EQ(g_artwork.covers.size(), 2u);
    EXPECT_EQ(g_artwork.covers[0].width, 8);
    EXPECT_EQ(g_artwork.covers[1].width, 6);
    // Loading again replaces the earlier covers: 4 are left, not 2 + 4, with only the undecodable
    // back.png missing.
    g_artwork.load("SLUS-00010", artwork_dir_);
    EXPECT_EQ(g_artwork.covers.size(), 4u) << "within the 32 Mi pixels every readable cover";
    g_artwork.clear();
    EXPECT_TRUE(g_artwork.covers.empty() && g_artwork.catalog.empty() && g_artwork.serial.empty());
}

TEST_F(Gallery, ThreeCoversStepAroundWithTheArrows)
{
    psx();
    // The test never calls load itself: drawing the gallery loads the covers for the serial set in
    // the model.
    lm_copy(m().disc_serial, "SLUS-00020");
    fs::create_directories(folder("SLUS-00020"));
    for (const char *name : {"front.png", "back.png", "disc.png"})
        write_png(folder("SLUS-00020") / name, 100, 100);
    gallery_frames();
    ASSERT_EQ(g_artwork.covers.size(), 3u);
    EXPECT_TRUE(drew("1 / 3")) << text();
    const float frame_h = ImGui::GetFrameHeight(), pad = ImGui::GetStyle().WindowPadding.x;
    // The cover is 200 high: the arrows stand at its middle.
    EXPECT_TRUE(hovered_at(pad + frame_h * 0.5f, pad + 100.0f, "##cover_previous"));
    // The right arrow ends at the gallery's right edge, pad + 300, so its middle lies half a frame
    // height before that.
    EXPECT_TRUE(hovered_at(pad + 300.0f - frame_h * 0.5f, pad + 100.0f, "##cover_next"));
    // Takes the pointer off the arrow it was just hovering before the presses begin.
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    press("panel", "##cover_previous");
    EXPECT_EQ(g_artwork.index, 2u) << "left on the first shows the last";
    EXPECT_TRUE(drew("3 / 3")) << text();
    // From index 2 of three covers the next step wraps to 0, the mirror of the step back above.
    press("panel", "##cover_next");
    EXPECT_EQ(g_artwork.index, 0u);
    press("panel", "##enlarge_cover");
    EXPECT_TRUE(g_artwork.enlarged);
    EXPECT_NE(window("Cover gallery"), nullptr);
}

TEST_F(Gallery, OneCoverHasNoArrowsAndNoCounter)
{
    psx();
    lm_copy(m().disc_serial, "SLUS-00030");
    fs::create_directories(folder("SLUS-00030"));
    write_png(folder("SLUS-00030") / "front.png", 100, 100);
    gallery_frames();
    ASSERT_EQ(g_artwork.covers.size(), 1u);
    // The counter's separator is searched for without numbers, so a counter of any value would be
    // caught.
    EXPECT_FALSE(drew(" / ")) << text();
    const float frame_h = ImGui::GetFrameHeight(), pad = ImGui::GetStyle().WindowPadding.x;
    // The same point that hits the left arrow when there are three covers.
    EXPECT_FALSE(hovered_at(pad + frame_h * 0.5f, pad + 100.0f, "##cover_previous"));
    EXPECT_TRUE(hovered_at(pad + 150.0f, pad + 100.0f, "##enlarge_cover")) << "the cover is centred";
    EXPECT_TRUE(drew("Click to enlarge")) << text();
}

TEST_F(Gallery, ADiscWithoutCoversShowsTheBoxArtOrThePlaceholder)
{
    psx();
    lm_copy(m().disc_serial, "SLUS-00040");
    fs::create_directories(folder("SLUS-00040"));
    write_png(folder("SLUS-00040") / "front.png", 100, 100);
    // A cover is loaded first, so the empty list further down proves that changing the serial
    // drops the previous disc's covers.
    gallery_frames();
    ASSERT_EQ(g_artwork.covers.size(), 1u);
    lm_copy(m().disc_serial, "SLUS-00041"); // another disc, no folder: scanned anew
    gallery_frames();
    EXPECT_EQ(g_artwork.serial, "SLUS-00041");
    EXPECT_TRUE(g_artwork.covers.empty());
    EXPECT_TRUE(drew("No readable cover images in this folder.")) << "no box art either";
    write_png(dir_ / "boxart.png", 50, 70);
    // The box art belongs to the shell's images and not to the gallery's covers, so it can appear
    // while the covers list stays empty.
    launcher_texture_load(&shell_.images.boxart, (dir_ / "boxart.png").c_str());
    ASSERT_NE(shell_.images.boxart.id, 0u);
    gallery_frames();
    EXPECT_FALSE(drew("No readable cover images")) << text();
    press("panel", "##enlarge_cover");
    EXPECT_TRUE(g_artwork.enlarged) << "the box art can be enlarged";
    // The test loaded this texture itself, so it frees it here, while the OpenGL context still
    // exists.
    launcher_texture_free(&shell_.images.boxart);
}

} // namespace
