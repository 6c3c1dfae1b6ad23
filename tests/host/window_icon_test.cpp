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
    // stb calls back through a plain function pointer, so the output buffer travels in the context
    // argument and the lambda captures nothing.
    const auto append = [](void *context, void *data, int size) {
        auto *out = static_cast<Bytes *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    };
    // The last argument is the length of a row in bytes, four per pixel with no padding; a result
    // of 0 means that writing failed.
    EXPECT_NE(stbi_write_png_to_func(append, &bytes, width, height, 4, rgba.data(), width * 4), 0);
    return bytes;
}

TEST(WindowIcon, CandidatesInOrder)
{
    // The first three cases drop the winner of the one before, so the next place in the order has
    // to answer. In the fourth, writing a file "x" below velmorant.png makes that name a folder,
    // so a check that the path merely exists would pick it wrongly.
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
        // A new folder for each case, so that files from an earlier one cannot be found.
        ScratchDir dir;
        fs::create_directories(dir / "base");
        for (const std::string file : c.files)
            test_files::write_text(dir / file, "png");
        // Compared as text, so the third place must come back with its ".." still in it and not
        // resolved.
        const std::string expected = *c.expected ? (dir / "base" / c.expected).string() : "";
        EXPECT_EQ(window_icon_in_folder(dir / "base"), expected) << c.label;
    }
}

TEST(WindowIcon, ThePathBesideTheProgramIsKeptForTheRun)
{
    // The path is kept for the whole run, so one found by an earlier test has to be dropped first.
    psx_window_icon_reset();
    const char *first = psx_window_icon_path(nullptr);
    // For two char pointers EXPECT_EQ compares addresses, not text: the second call must return
    // the very same storage and ignore its new argument.
    EXPECT_EQ(psx_window_icon_path("/elsewhere/prog"), first) << "computed once";
    // The test program lives in a folder of the build tree, whose "assets"
    // folder holds the program's icon.
    EXPECT_EQ(fs::weakly_canonical(first), fs::weakly_canonical(fs::path(VELMORANT_BINARY_DIR) / "assets" /
                                                                  "velmorant.png"));
}

TEST(WindowIcon, DecodesToRgbaRows)
{
    ScratchDir dir;
    // Six pixels in two rows of three. Alpha values of 128, 0, 4, 8 and 12 would show up a decoder
    // that dropped alpha or multiplied the colours by it.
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
    // Index 3 is the alpha of the top left pixel.
    EXPECT_EQ(shipped.rgba[3], 0) << "rounded corners are transparent";
    // The alpha of the pixel at x 4, y 32: (32 * 64 + 4) * 4 + 3 = 8211, near the left edge at
    // half height.
    EXPECT_EQ(shipped.rgba[(32 * 64 + 4) * 4 + 3], 255) << "the body is opaque";
}

TEST(WindowIcon, UnusableFilesAreRefused)
{
    ScratchDir dir;
    const Bytes png = png_of(2, 2, std::vector<uint8_t>(16, 7));
    test_files::write_bytes(dir / "empty.png", {});
    // Half a PNG still begins with a valid signature, so it has to be refused by more than a look
    // at its type.
    test_files::write_bytes(dir / "short.png", Bytes(png.begin(), png.begin() + png.size() / 2));
    test_files::write_text(dir / "text.png", "not an image at all");
    fs::create_directories(dir / "folder.png");
    for (const char *name : {"missing.png", "empty.png", "short.png", "text.png", "folder.png"}) {
        WindowIconImage image;
        EXPECT_FALSE(window_icon_decode(dir / name, image)) << name;
        // A refusal must leave the image empty, so a caller never sees a size without pixels.
        EXPECT_EQ(image.width, 0) << name;
    }
    // The image made here lives until the end of the whole expression, long enough for the call to
    // use it by reference.
    EXPECT_FALSE(window_icon_decode("", *std::make_unique<WindowIconImage>()));
}

// A BMP of the given RGB pixels.
Bytes bmp_of(int width, int height, const std::vector<uint8_t> &rgb)
{
    Bytes bytes;
    // Appends and does not assign, since stb may deliver the output in several pieces.
    const auto append = [](void *context, void *data, int size) {
        auto *out = static_cast<Bytes *>(context);
        out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
    };
    EXPECT_NE(stbi_write_bmp_to_func(append, &bytes, width, height, 3, rgb.data()), 0);
    return bytes;
}

// PNG stores numbers with the highest byte first: 20000, or 0x4E20, becomes 00 00 4E 20.
void put_be32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// BMP stores them with the lowest byte first: 137, or 0x89, becomes 89 00 00 00.
void put_le32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Small files whose headers ask for more pixels than any icon has are
// refused from the header, before a pixel buffer is allocated, with the
// reason on standard error; so are formats other than PNG, JPEG and BMP.
TEST(WindowIcon, ImagesBeyondTheSizeLimitAreRefusedFromTheirHeader)
{
    ScratchDir dir;
    Bytes png = png_of(2, 2, std::vector<uint8_t>(16, 7));
    put_be32(png, 16, 20000); // IHDR width and height, one grey channel:
    put_be32(png, 20, 15000); // 1.2 GB once decoded to RGBA
    // Byte 25 is the colour type. The width follows the 8-byte signature and the chunk's length
    // and name, at 16; the height is at 20 and the bit depth at 24.
    png[25] = 0;
    Bytes square = png_of(2, 2, std::vector<uint8_t>(16, 7));
    // One more than the limit of 4096 in both directions, the smallest square that is too large.
    put_be32(square, 16, 4097);
    put_be32(square, 20, 4097);
    square[25] = 0;
    Bytes bmp = bmp_of(2, 2, std::vector<uint8_t>(12, 9));
    // Offsets 18 and 22 follow the 14-byte file header and the 4-byte size of the next one. The
    // height is well within the limit; only the width breaks it.
    put_le32(bmp, 18, 3473639); // 3,473,639 x 137
    put_le32(bmp, 22, 137);
    // Declares 1 x 1 pixel, so the format is the only ground for refusing it.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
    const struct {
        const char *name;
        Bytes bytes;
        const char *reason;
    } cases[] = {
        {"huge.png", png, "larger than 4096 x 4096"},
        {"square.png", square, "larger than 4096 x 4096"},
        {"wide.bmp", bmp, "larger than 4096 x 4096"},
        {"icon.gif", gif, "not a PNG, JPEG, WebP or BMP image"},
    };
    for (const auto &c : cases) {
        test_files::write_bytes(dir / c.name, c.bytes);
        WindowIconImage image;
        // Captured anew for each file, so that the reason found belongs to this one.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(window_icon_decode(dir / c.name, image)) << c.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.name << ": " << err;
        EXPECT_TRUE(image.rgba.empty()) << c.name;
    }
    WindowIconImage small;
    // A small BMP must still decode, which shows that the refusal above was about size and not the
    // format. The file has no alpha, so 255 is filled in.
    test_files::write_bytes(dir / "small.bmp", bmp_of(2, 1, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(window_icon_decode(dir / "small.bmp", small));
    EXPECT_EQ(small.rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(WindowIcon, SetOnAWindow)
{
    psx_apply_window_icon(nullptr, nullptr); // nothing to do, nothing done
    // Set before SDL starts video, because the driver is chosen then.
    test_support::ScopedEnv env("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window *window = SDL_CreateWindow("icon", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // SDL keeps its last error until it is cleared; one left over from creating the window would
    // otherwise look like a failure to set the icon.
    SDL_ClearError();
    psx_apply_window_icon(window, nullptr);
    EXPECT_STREQ(SDL_GetError(), "") << "the icon surface was made and accepted";
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace
