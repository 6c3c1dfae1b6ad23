// The boundary probe: its watch list, per-frame accounting into the
// summary ring, the trip that stops the program, the site counters and the
// reports.
#include "interp_fixture.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "core/time/video_timing.h"
#include "overlay/boundary_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using test_support::InterpTest;
using test_support::ScopedEnv;
using test_files::WorkingFolder;

namespace {

class BoundaryProbeTest : public InterpTest {
protected:
    // The base fixture sets up first, since the probe and frame counter sit on top of its state.
    // The probe reset gives each test an empty watch list and no leftover counts, and the frame
    // number is saved because tests overwrite the global one.
    void SetUp() override
    {
        InterpTest::SetUp();
        dirty_ram_xprobe_reset();
        saved_frame_ = s_frame_count;
    }

    void TearDown() override
    {
        dirty_ram_xprobe_reset();
        s_frame_count = saved_frame_;
        InterpTest::TearDown();
    }

    // Reads the list back by index until the getter returns 0, so the result keeps the order in
    // which the numbers were parsed.
    static std::vector<uint32_t> watched()
    {
        std::vector<uint32_t> out;
        uint32_t a = 0;
        for (int32_t i = 0; dirty_ram_xprobe_watch_get(i, &a); ++i)
            out.push_back(a);
        return out;
    }

    // The report length comes from the return value, so the string is exact. The 1 MiB buffer is
    // static to keep it off the stack.
    static std::string probe_json()
    {
        static char buf[1 << 20];
        return std::string(buf, static_cast<size_t>(dirty_ram_xprobe_json(buf, sizeof buf)));
    }

    uint64_t saved_frame_ = 0;
};

TEST_F(BoundaryProbeTest, WatchListParsesNumbersUntilTextThatIsNone)
{
    std::string many;
    for (int i = 1; i <= 40; ++i)
        many += std::to_string(i * 4) + " ";
    // Comma, semicolon, space and tab all separate numbers. A leading zero means octal, so "010"
    // gives 8. Parsing ends at the first text that is no number, which is why "-4 8" yields
    // nothing, not even the 8. Addresses are stored without their top three bits: 0x8001A954
    // becomes 0x0001A954.
    struct Case {
        std::string text;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"0x8001A954, 0x80046264;0x80010000", {0x0001A954, 0x00046264, 0x00010000}},
        {"16\t010 0x10", {16, 8, 16}},
        {"0x100 zz 0x200", {0x100}},
        {"", {}},
        {"-4 8", {}},
    };
    for (const Case &c : cases) {
        dirty_ram_xprobe_watch_set(c.text.c_str());
        EXPECT_EQ(watched(), c.expected) << c.text;
    }
    dirty_ram_xprobe_watch_set(many.c_str());
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32) << "numbers after the thirty-second are ignored";
    // The list holds 4, 8, 12 and so on, so entry 32 is 128 (0x80) and entry 33, 132 (0x84), was
    // dropped.
    EXPECT_EQ(g_xprobe_watch(0x80000080), 1) << "compared on 29 bits";
    EXPECT_EQ(g_xprobe_watch(0x80000084), 0);
}

TEST_F(BoundaryProbeTest, WatchListComesFromTheEnvironmentOnTheFirstTest)
{
    ScopedEnv watch("PSX_XPROBE_WATCH", "0x8001A954 0x80046264");
    // This query has to come before the count, because it is what reads the variable. 0xA001A954
    // and the listed 0x8001A954 share the low 29 bits 0x0001A954.
    EXPECT_EQ(g_xprobe_watch(0xA001A954), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 2);
}

TEST_F(BoundaryProbeTest, CrossingsAreCountedPerFrameIntoTheSummary)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    s_frame_count = 7;
    for (int i = 0; i < 3; ++i)
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
    dirty_ram_xprobe_call_note(&cpu, 0x80020000, 0x80010000, 0); // not watched
    s_frame_count = 8;
    dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 1);
    const std::string json = probe_json();
    // Frame 7 shows 3 crossings, not 4, because the unwatched call adds nothing. The key "a954" is
    // the low half of the watched address.
    EXPECT_NE(json.find("\"summary\": [{\"f\":7,\"cr\":3,\"a954\":3,"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"f\":8,\"cr\":1,\"a954\":1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"op\":\"RES\",\"site\":21,"), std::string::npos) << json;
    EXPECT_EQ(json.find("0x80020000"), std::string::npos) << json;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(json.rfind("{\n    \"tripped\": 0, \"trip_frame\": 8,", 0), 0u) << json;
}

TEST_F(BoundaryProbeTest, FrameTripStopsTheProgramAtTheEleventhCrossing)
{
    dirty_ram_xprobe_watch_set("0x8001A954");
    dirty_ram_xprobe_arm(10, 0, 0);
    s_frame_count = 3;
    for (int i = 0; i < 10; ++i)
        dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
    // The ten allowed crossings happen in the parent, and only the eleventh runs in the child
    // process. Without a trip the child would reach exit(0), which fails the expected code 1.
    EXPECT_EXIT(
        {
            const WorkingFolder folder;
            dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "xprobe: interp<->compiled boundary onset trip");
}

TEST_F(BoundaryProbeTest, SiteCountersKeepTheFinishedFramesAndTheirMaximum)
{
    BoundarySite site = {0x80046264u, {}, 0, 0, 0xFFFFFFFFu, 0};
    s_frame_count = 1;
    for (int i = 0; i < 4; ++i)
        boundary_site_count(&site, 0x80046264u);
    // An address four bytes off the site's own must leave the count at 4.
    boundary_site_count(&site, 0x80046268u);
    s_frame_count = 2;
    // The first hit in a new frame closes the old one: frame 1 goes into the history with count 4,
    // the maximum becomes 4 and the count restarts at 1. The very first hit had no frame to close,
    // so only one history entry exists.
    boundary_site_count(&site, 0x80046264u);
    EXPECT_EQ(site.max_per_frame, 4u);
    EXPECT_EQ(site.history_n, 1u);
    EXPECT_EQ(site.history[0].frame, 1u);
    EXPECT_EQ(site.history[0].count, 4u);
    EXPECT_EQ(site.count, 1u);
    char buf[8192];
    const std::string json(buf, static_cast<size_t>(dirty_ram_re954_json(buf, sizeof buf)));
    EXPECT_EQ(json.rfind("  \"reentry_interp_8001A954\": {\"max_per_frame\":", 0), 0u) << json;
    EXPECT_NE(json.find("  \"dispatch_80046264\": {"), std::string::npos) << json;
}

} // namespace
