// The game window's icon: where "velmorant.png" is looked for, how it is
// decoded, and setting it on a real (dummy-driver) window.
#include "host/video/window_icon.h"

#include "scoped_env.h"
#include "scratch_files.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::Bytes;
using test_files::ScratchDir;

// A PNG of the given RGBA pixels.
Bytes png_of(int width, int height, const std::vector<uint8_t> &rgba)
{
    Bytes bytes;
    const auto append = [](void *context, void *data, int size) {
        auto *out = static_cast<Bytes *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    };
    EXPECT_NE(stbi_write_png_to_func(append, &bytes, width, height, 4, rgba.data(), width * 4), 0);
    return bytes;
}

TEST(WindowIcon, CandidatesInOrder)
{
    const struct {
        const char *label;
        std::vector<const char *> files;
        const char *expected; // relative to the base folder; "" for none
    } cases[] = {
        {"the assets folder wins", {"base/assets/velmorant.png", "base/velmorant.png", "assets/velmorant.png"},
         "assets/velmorant.png"},
        {"then the base folder", {"base/velmorant.png", "assets/velmorant.png"}, "velmorant.png"},
        {"then the assets folder beside it", {"assets/velmorant.png"}, "../assets/velmorant.png"},
        {"a folder of that name is no icon", {"base/assets/velmorant.png/x", "base/velmorant.png"}, "velmorant.png"},
        {"none", {"base/other.png"}, ""},
    };
    for (const auto &c : cases) {
        ScratchDir dir;
        fs::create_directories(dir / "base");
        for (const std::string file : c.files)
            test_files::write_text(dir / file, "png");
        const std::string expected = *c.expected ? (dir / "base" / c.expected).string() : "";
        EXPECT_EQ(window_icon_in_folder(dir / "base"), expected) << c.label;
    }
}

TEST(WindowIcon, ThePathBesideTheProgramIsKeptForTheRun)
{
    psx_window_icon_reset();
    const char *first = psx_window_icon_path(nullptr);
    EXPECT_EQ(psx_window_icon_path("/elsewhere/prog"), first) << "computed once";
    // The test program lives in a folder of the build tree, whose "assets"
    // folder holds the program's icon.
    EXPECT_EQ(fs::weakly_canonical(first), fs::weakly_canonical(fs::path(VELMORANT_BINARY_DIR) / "assets" /
                                                                  "velmorant.png"));
}

TEST(WindowIcon, DecodesToRgbaRows)
{
    ScratchDir dir;
    const std::vector<uint8_t> pixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                         1,   2, 3, 4,   5, 6,   7, 8,   9, 10, 11, 12};
    test_files::write_bytes(dir / "icon.png", png_of(3, 2, pixels));
    WindowIconImage image;
    ASSERT_TRUE(window_icon_decode(dir / "icon.png", image));
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.rgba, pixels);

    WindowIconImage shipped;
    ASSERT_TRUE(window_icon_decode(fs::path(VELMORANT_BINARY_DIR) / "assets" / "velmorant.png", shipped));
    EXPECT_EQ(shipped.width, 64);
    EXPECT_EQ(shipped.height, 64);
    EXPECT_EQ(shipped.rgba[3], 0) << "rounded corners are transparent";
    EXPECT_EQ(shipped.rgba[(32 * 64 + 4) * 4 + 3], 255) << "the body is opaque";
}

TEST(WindowIcon, UnusableFilesAreRefused)
{
    ScratchDir dir;
    const Bytes png = png_of(2, 2, std::vector<uint8_t>(16, 7));
    test_files::write_bytes(dir / "empty.png", {});
    test_files::write_bytes(dir / "short.png", Bytes(png.begin(), png.begin() + png.size() / 2));
    test_files::write_text(dir / "text.png", "not an image at all");
    fs::create_directories(dir / "folder.png");
    for (const char *name : {"missing.png", "empty.png", "short.png", "text.png", "folder.png"}) {
        WindowIconImage image;
        EXPECT_FALSE(window_icon_decode(dir / name, image)) << name;
        EXPECT_EQ(image.width, 0) << name;
    }
    EXPECT_FALSE(window_icon_decode("", *std::make_unique<WindowIconImage>()));
}

TEST(WindowIcon, SetOnAWindow)
{
    psx_apply_window_icon(nullptr, nullptr); // nothing to do, nothing done
    test_support::ScopedEnv env("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("icon", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_ClearError();
    psx_apply_window_icon(window, nullptr);
    EXPECT_STREQ(SDL_GetError(), "") << "the icon surface was made and accepted";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
