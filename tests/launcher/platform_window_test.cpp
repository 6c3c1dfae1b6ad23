// The launcher window on SDL's offscreen driver: fitting the requested
// size to the usable area, the forced scale, and images through textures
// (read back from GL), with the image reader's pixel and file-size limits;
// the controller picture's colour key by TGA depth.
#include "launcher_platform.h"
#include "shell_assets.h"

#include "core/base/image_reader.h"

#include "scoped_env.h"
#include "scratch_files.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::write_bytes;

TEST(LauncherFit, TheRequestedSizeFitsTheUsableArea)
{
    struct Case {
        int usable_w, usable_h, w, h, want_w, want_h;
    };
    // The limits that apply lie 64 below the usable size: 464 gives 400, 500 gives 436, 700 gives
    // 636. The shape is kept first: 1100x880 scaled by 436/880 is 545x436. In the last case
    // 636/880 gives a width of 795, which is then raised to 820.
    const Case kCases[] = {
        {1064, 464, 1000, 800, 820, 400},  // width raised to 820, height kept
        {1920, 1040, 800, 600, 800, 600},  // fits
        {700, 500, 1100, 880, 545, 436},   // both scaled, below the raising limits
        {64, 500, 1100, 880, 1100, 880},   // usable size below 65: kept
        {0, 0, 1100, 880, 1100, 880},      // unknown: kept
        {1200, 700, 1100, 880, 820, 636},  // height at least 600 (664 or more usable)
    };
    for (const Case &c : kCases) {
        // The sizes go in and come out through the same variables, so each case works on copies.
        int w = c.w, h = c.h;
        launcher_platform_fit_size(c.usable_w, c.usable_h, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(h, c.want_h) << c.usable_w << "x" << c.usable_h;
    }
}

// Each test sets its variables before calling open(), since the window is made from them. p_ is
// the one window record, so a test that opens several windows closes each before the next.
class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The driver must be chosen before SDL's video starts. The other two variables are cleared
        // so that settings on the machine running the tests cannot alter the sizes.
        env_.set("SDL_VIDEODRIVER", "offscreen").set("LQX_FORCE_SCALE", nullptr).set("LQX_FORCE_USABLE_BOUNDS", nullptr);
        // This setting is not part of p_, so it is made again for every test.
        launcher_platform_set_quit_sdl(1);
    }
    // Runs also after a test that closed the window itself, so closing an already closed record
    // has to work.
    void TearDown() override { launcher_platform_close(&p_); }

    void open(int w, int h)
    {
        if (!launcher_platform_open(&p_, "test", w, h))
            GTEST_SKIP() << "no GL window on this machine: " << SDL_GetError();
    }

    // A w x h RGBA PNG in the scratch folder.
    std::string png(const char *name, int w, int h, const std::vector<uint8_t> &rgba)
    {
        const std::string path = (dir_ / name).string();
        EXPECT_NE(stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4), 0);
        return path;
    }

    // The texture's pixels read back.
    static std::vector<uint8_t> read_back(const LauncherTexture &t)
    {
        std::vector<uint8_t> px(static_cast<size_t>(t.width) * t.height * 4);
        glBindTexture(GL_TEXTURE_2D, t.id);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }

    test_support::ScopedEnv env_;
    test_files::ScratchDir dir_;
    // Zeroed, so that TearDown can close it even if no window was opened.
    LauncherPlatform p_{};
};

TEST_F(LauncherWindow, AScriptedRunMayAskForAHiddenWindow)
{
    struct Case {
        const char *script, *hidden;
        bool expected;
    };
    // The hidden flag counts only together with a script, and its presence is what matters: an
    // empty value hides the window as "1" does.
    const Case kCases[] = {{"quit", "1", true}, {"quit", "", true}, {nullptr, "1", false}, {"quit", nullptr, false}};
    for (const Case &c : kCases) {
        env_.set("LQX_SCRIPT", c.script).set("LQX_TEST_HIDDEN", c.hidden);
        open(320, 240);
        EXPECT_EQ((SDL_GetWindowFlags(p_.window) & SDL_WINDOW_HIDDEN) != 0, c.expected)
            << (c.script ? c.script : "no script") << ", " << (c.hidden ? c.hidden : "not hidden");
        launcher_platform_close(&p_);
    }
}

TEST_F(LauncherWindow, ForcedUsableBoundsFitTheWindow)
{
    // The same numbers as the first fitting case, this time through the environment and a real
    // window.
    env_.set("LQX_FORCE_USABLE_BOUNDS", "1064x464");
    open(1000, 800);
    EXPECT_EQ(p_.logical_width, 820);
    EXPECT_EQ(p_.logical_height, 400);
}

TEST_F(LauncherWindow, AForcedScaleOfTwoHalvesTheLogicalSize)
{
    // A scale that is not accepted leaves the normal 1, where logical and pixel sizes are equal.
    env_.set("LQX_FORCE_SCALE", "5");
    open(800, 600);
    EXPECT_EQ(p_.ui_scale, 1.0f) << "5 is ignored";
    EXPECT_EQ(p_.logical_width, p_.pixel_width);
    env_.set("LQX_FORCE_SCALE", "2");
    // Reads the variable again for the window that is already open, so the scale changes without
    // reopening.
    launcher_platform_refresh_metrics(&p_);
    EXPECT_EQ(p_.ui_scale, 2.0f);
    EXPECT_EQ(p_.logical_width * 2, p_.pixel_width);
    EXPECT_EQ(p_.logical_height * 2, p_.pixel_height);
    EXPECT_EQ(p_.pixel_ratio, 2.0f);
}

TEST_F(LauncherWindow, AnImageRoundTripsThroughATexture)
{
    open(320, 240);
    std::vector<uint8_t> rgba(3 * 2 * 4);
    // The 24 bytes run from 1 to 208 with none repeated, so swapped channels, flipped rows or a
    // changed alpha would all show.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 9 + 1);
    const std::string path = png("round.png", 3, 2, rgba);
    LauncherTexture t{};
    // The loader fills the record and also returns it.
    EXPECT_EQ(launcher_texture_load(&t, path.c_str()).id, t.id);
    ASSERT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 3);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(read_back(t), rgba);
    int w = 0, h = 0;
    // The caller owns this buffer and hands it back through launcher_image_free; the comparison
    // copies it first.
    uint8_t *px = launcher_image_load_rgba(path.c_str(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(px, px + rgba.size()), rgba);
    launcher_image_free(px);
    launcher_texture_free(&t);
    // Freeing clears the id, so the record no longer names a deleted texture.
    EXPECT_EQ(t.id, 0u);
    launcher_texture_free(nullptr);
}

TEST_F(LauncherWindow, TheColourKeyTolerance)
{
    open(320, 240);
    // The first pixel has the key colour 10, 20, 30. The second is 1 away in red, the third 3, 2
    // and 3 away, and the fourth has the same colour with its own alpha of 200.
    const std::vector<uint8_t> rgba = {10, 20, 30, 255, 11, 20, 30, 255, 13, 22, 33, 255, 10, 20, 30, 200};
    const std::string path = png("key.png", 4, 1, rgba);
    struct Case {
        int tolerance;
        uint8_t alphas[4];
    };
    // A negative tolerance acts as 0. The distance is taken per channel: the third pixel goes at
    // tolerance 3, although its differences add up to 8. Pixels that match get alpha 0 whatever
    // alpha they had.
    const Case kCases[] = {{-3, {0, 255, 255, 0}}, {0, {0, 255, 255, 0}}, {1, {0, 0, 255, 0}}, {3, {0, 0, 0, 0}}};
    for (const Case &c : kCases) {
        LauncherTexture t{};
        launcher_texture_load_colorkey(&t, path.c_str(), c.tolerance);
        const std::vector<uint8_t> px = read_back(t);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(px[static_cast<size_t>(i) * 4 + 3], c.alphas[i]) << "tolerance " << c.tolerance << " pixel " << i;
        launcher_texture_free(&t);
    }
}

// A TGA header for width x height at the depth, then count pixel bytes.
std::vector<uint8_t> tga(int width, int height, int bits, const std::vector<uint8_t> &pixels)
{
    std::vector<uint8_t> f = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Width and height are stored low byte first: 5000 is 0x1388, written as 0x88, 0x13. The pixel
    // bytes are not checked against the size, so callers can build files that are too short.
    f.insert(f.end(), {static_cast<uint8_t>(width), static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(height),
                       static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(bits),
                       static_cast<uint8_t>(0x20 | (bits == 32 ? 8 : 0))});
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

TEST_F(LauncherWindow, BadImagesGiveNoTexture)
{
    open(320, 240);
    // The header claims 5000x4000, twenty million pixels, with the bytes of one behind it.
    write_bytes(dir_ / "huge.tga", tga(5000, 4000, 24, {1, 2, 3}));
    const std::vector<uint8_t> good = {1, 2, 3, 255};
    // Written whole and then cut to half its bytes under the same name, so the start of the file
    // is still a real PNG.
    const std::string whole = png("cut.png", 1, 1, good);
    std::vector<uint8_t> cut = test_files::read_bytes(whole);
    cut.resize(cut.size() / 2);
    write_bytes(dir_ / "cut.png", cut);
    write_bytes(dir_ / "text.png", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    write_bytes(dir_ / "cut.tga", tga(4, 4, 24, {1, 2, 3, 4, 5, 6})); // two of sixteen pixels
    // A picture followed by zeros past the image reader's file-size limit
    // (sparse: refused before it is read).
    write_bytes(dir_ / "long.tga", tga(2, 1, 24, {1, 2, 3, 4, 5, 6}));
    // One byte over is the smallest size that must be refused.
    fs::resize_file(dir_ / "long.tga", kImageMaxFileBytes + 1);
    for (const char *name : {"huge.tga", "cut.png", "cut.tga", "text.png", "missing.png", "long.tga"}) {
        // Filled with sevens to show that a failed load writes zeros and does not leave the old
        // record standing.
        LauncherTexture t{7, 7, 7};
        launcher_texture_load(&t, (dir_ / name).c_str());
        EXPECT_EQ(t.id, 0u) << name;
        EXPECT_EQ(t.width, 0) << name;
        EXPECT_EQ(launcher_image_load_rgba((dir_ / name).c_str(), nullptr, nullptr), nullptr) << name;
    }
    LauncherTexture t{};
    launcher_texture_load(&t, nullptr);
    EXPECT_EQ(t.id, 0u);
}

// Both files have the same colours and differ in depth. At 24 bits the first pixel's colour is
// keyed out; at 32 bits the stored alphas 200 and 90 survive, even on the key colour.
TEST_F(LauncherWindow, TheControllerPictureIsKeyedUnlessItHasAlpha)
{
    open(320, 240);
    // Two pixels, BGR(A) as TGA stores them: the key colour, then grey.
    write_bytes(dir_ / "pad24.tga", tga(2, 1, 24, {255, 0, 255, 128, 128, 128}));
    write_bytes(dir_ / "pad32.tga", tga(2, 1, 32, {255, 0, 255, 200, 128, 128, 128, 90}));
    EXPECT_FALSE(tga_is_32_bit((dir_ / "pad24.tga").c_str()));
    EXPECT_TRUE(tga_is_32_bit((dir_ / "pad32.tga").c_str()));
    LauncherTexture t{};
    launcher_controller_texture_load(&t, (dir_ / "pad24.tga").c_str());
    std::vector<uint8_t> px = read_back(t);
    // Every fourth byte is an alpha: index 3 is the first pixel's, index 7 the second's.
    EXPECT_EQ(px[3], 0) << "the background is keyed out";
    EXPECT_EQ(px[7], 255);
    launcher_texture_free(&t);
    launcher_controller_texture_load(&t, (dir_ / "pad32.tga").c_str());
    px = read_back(t);
    EXPECT_EQ(px[3], 200) << "its own alpha";
    EXPECT_EQ(px[7], 90);
    launcher_texture_free(&t);
}

// Closing must accept a record without a window under both settings of the quit flag, and twice in
// a row; setting an icon on it must do nothing harmful.
TEST(LauncherPlatformClose, ANeverOpenedRecordIsHarmless)
{
    LauncherPlatform p{};
    launcher_platform_set_quit_sdl(0);
    launcher_platform_close(&p);
    // Also leaves the flag at the value the window tests use.
    launcher_platform_set_quit_sdl(1);
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    launcher_platform_set_icon(&p, "x.png");
}

} // namespace
