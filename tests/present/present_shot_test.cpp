// Present shots: the request rules for names from outside, the hand-over to
// other presenters, the files made only inside the shots folder, and the PNG
// writer's stored-block image read back through a PNG decoder.
#include "png_decode.h"
#include "scratch_files.h"

#include "present/present_shot.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string shot_path(const std::string &name)
{
    return std::string(present_shot_folder()) + "/" + name;
}

std::string take()
{
    char path[512] = {};
    return present_shot_take(path, sizeof path) ? path : "";
}

class PresentShotTest : public ::testing::Test {
protected:
    void SetUp() override { take(); }
    void TearDown() override
    {
        take();
        present_configure(PresentSettings{});
    }
};

TEST_F(PresentShotTest, OnlyBareFileNamesAreQueued)
{
    struct Case {
        const char *name;
        int queued;
    };
    const Case cases[] = {
        {"shot.png", 1}, {"", 0}, {nullptr, 0}, {"../shot.png", 0}, {"/tmp/shot.png", 0},
        {"a/b.png", 0},  {".", 0}, {"..", 0},   {"..png", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(present_shot_request(c.name), c.queued) << (c.name ? c.name : "null");
        EXPECT_EQ(take(), c.queued ? shot_path(c.name) : "") << (c.name ? c.name : "null");
    }
    EXPECT_EQ(psx_video_telemetry_capture(std::string(600, 'a').c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture("capture.png"), 1);
    EXPECT_EQ(take(), shot_path("capture.png"));
}

TEST_F(PresentShotTest, ARefusedRequestLeavesThePendingOne)
{
    ASSERT_EQ(present_shot_request("first.png"), 1);
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_request("second.png"), 1) << "a newer request replaces a pending one";
    EXPECT_EQ(take(), shot_path("second.png"));
    EXPECT_EQ(take(), "") << "taken once";
}

TEST_F(PresentShotTest, NoShotsWhenHeadlessOrWhileVulkanPresents)
{
    PresentSettings s;
    s.headless = true;
    present_configure(s);
    EXPECT_EQ(present_shot_request("shot.png"), 0);
    s.headless = false;
    s.vk_active = true;
    present_configure(s);
    EXPECT_EQ(present_shot_request("shot.png"), 0);
}

TEST_F(PresentShotTest, TakeCutsThePathToTheBuffer)
{
    ASSERT_EQ(present_shot_request("shot.png"), 1);
    char tiny[5];
    EXPECT_EQ(present_shot_take(nullptr, 5), 0);
    EXPECT_EQ(present_shot_take(tiny, 0), 0);
    EXPECT_EQ(present_shot_take(tiny, sizeof tiny), 1);
    EXPECT_EQ(std::string(tiny), shot_path("shot.png").substr(0, 4));
}

TEST_F(PresentShotTest, DoneCountsAndRecordsTheOutcome)
{
    const uint32_t seq = present_shot_seq();
    present_shot_done(1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    present_shot_done(0);
    EXPECT_EQ(present_shot_seq(), seq + 2);
    EXPECT_EQ(present_shot_ok(), 0);
}

TEST_F(PresentShotTest, AShotNeverReplacesAFileOrFollowsALink)
{
    const std::string name = "shot_guard_" + std::to_string(getpid()) + ".png";
    const fs::path path = shot_path(name);
    const fs::path link = shot_path("link_" + name);
    test_files::ScratchDir dir;
    FILE *first = present_shot_create(path.c_str());
    ASSERT_NE(first, nullptr) << "the shots folder is made when missing";
    std::fclose(first);
    EXPECT_EQ(present_shot_create(path.c_str()), nullptr) << "an existing file";
    fs::create_symlink(dir / "target.png", link);
    EXPECT_EQ(present_shot_create(link.c_str()), nullptr) << "a symbolic link";
    EXPECT_FALSE(fs::exists(dir / "target.png"));
    fs::remove(path);
    fs::remove(link);
}

TEST(PngWriter, ATwoByTwoImageIsOneStoredBlock)
{
    test_files::ScratchDir dir;
    const fs::path path = dir / "tiny.png";
    const uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(png_write_rgb(f, rgb, 2, 2));
    std::fclose(f);
    const test_files::Bytes b = test_files::read_bytes(path);
    ASSERT_GE(b.size(), 33u + 8 + 25);
    const uint8_t idat_head[8] = {0, 0, 0, 25, 'I', 'D', 'A', 'T'};
    EXPECT_TRUE(std::equal(idat_head, idat_head + 8, b.begin() + 33));
    const uint8_t block[7] = {0x78, 0x01, 1, 14, 0, 0xF1, 0xFF}; // last block, 14 bytes
    EXPECT_TRUE(std::equal(block, block + 7, b.begin() + 41));
    EXPECT_EQ(b[48], 0) << "the filter byte of the first row";

    test_png::Image image;
    ASSERT_TRUE(test_png::decode(path, image));
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.at(0, 0), 0xFF0000u);
    EXPECT_EQ(image.at(1, 1), 0xFFFFFFu);
}

TEST(PngWriter, ALargeImageDecodesBackExactly)
{
    test_files::ScratchDir dir;
    const int w = 333, h = 217; // several stored blocks
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 5);
    FILE *f = std::fopen((dir / "big.png").c_str(), "wb");
    ASSERT_TRUE(png_write_rgb(f, rgb.data(), w, h));
    std::fclose(f);
    test_png::Image image;
    ASSERT_TRUE(test_png::decode(dir / "big.png", image));
    EXPECT_EQ(image.width, w);
    EXPECT_EQ(image.height, h);
    EXPECT_EQ(image.rgb, rgb);
}

TEST(PngWriter, RefusesAnEmptyImage)
{
    const uint8_t rgb[3] = {};
    FILE *f = std::tmpfile();
    EXPECT_FALSE(png_write_rgb(f, rgb, 0, 1));
    EXPECT_FALSE(png_write_rgb(f, nullptr, 1, 1));
    std::fclose(f);
}

} // namespace
