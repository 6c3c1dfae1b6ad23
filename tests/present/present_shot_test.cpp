// Present shots: the request rules for names from outside, the hand-over to
// other presenters and the files made only inside the shots folder.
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

// Returns the pending shot's path and empties the queue, or an empty string when nothing is
// pending.
std::string take()
{
    char path[512] = {};
    return present_shot_take(path, sizeof path) ? path : "";
}

class PresentShotTest : public ::testing::Test {
protected:
    // As a member it is made before SetUp and outlives TearDown.
    const test_files::ProgramFolder program_; // holds the shots folder
    // Drops a request left pending, since the queue outlives a single test.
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
    // Only the exact names "." and ".." are refused for their dots, so "..png" is an ordinary file
    // name.
    const Case cases[] = {
        {"shot.png", 1}, {"", 0}, {nullptr, 0}, {"../shot.png", 0}, {"/tmp/shot.png", 0},
        {"a/b.png", 0},  {".", 0}, {"..", 0},   {"..png", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(present_shot_request(c.name), c.queued) << (c.name ? c.name : "null");
        // The path is built only for queued names, because making a std::string from the null case
        // would be undefined.
        EXPECT_EQ(take(), c.queued ? shot_path(c.name) : "") << (c.name ? c.name : "null");
    }
    // A name that is too long is refused, not cut. This entry point feeds the same queue, as the
    // take below shows.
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
    // Cleared so that Vulkan alone is the reason for the second refusal.
    s.headless = false;
    s.vk_active = true;
    present_configure(s);
    EXPECT_EQ(present_shot_request("shot.png"), 0);
}

TEST_F(PresentShotTest, TakeCutsThePathToTheBuffer)
{
    ASSERT_EQ(present_shot_request("shot.png"), 1);
    char tiny[5];
    // A null or zero-sized buffer returns 0 and leaves the request pending, so the third call can
    // still take it.
    EXPECT_EQ(present_shot_take(nullptr, 5), 0);
    EXPECT_EQ(present_shot_take(tiny, 0), 0);
    EXPECT_EQ(present_shot_take(tiny, sizeof tiny), 1);
    // Five bytes hold four characters and the terminator.
    EXPECT_EQ(std::string(tiny), shot_path("shot.png").substr(0, 4));
}

TEST_F(PresentShotTest, DoneCountsAndRecordsTheOutcome)
{
    // The counter runs on across tests, so only its growth is checked; a failed shot counts too.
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
    // The process id keeps test runs side by side from sharing a file.
    const std::string name = "shot_guard_" + std::to_string(getpid()) + ".png";
    const fs::path path = shot_path(name);
    const fs::path link = shot_path("link_" + name);
    test_files::ScratchDir dir;
    FILE *first = present_shot_create(path.c_str());
    ASSERT_NE(first, nullptr) << "the shots folder is made when missing";
    std::fclose(first);
    EXPECT_EQ(present_shot_create(path.c_str()), nullptr) << "an existing file";
    // The link's target does not exist, so following the link would create it, which the check
    // below would notice.
    fs::create_symlink(dir / "target.png", link);
    EXPECT_EQ(present_shot_create(link.c_str()), nullptr) << "a symbolic link";
    EXPECT_FALSE(fs::exists(dir / "target.png"));
    fs::remove(path);
    fs::remove(link);
}

} // namespace
