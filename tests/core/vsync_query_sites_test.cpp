// VSync-query fast path: the horizon site lists and the statistics text,
// each test from the fast path's reset state.
#include "core/bios/vsync_query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the two horizon site lists through the public calls and reads the result back from the
// statistics text, which is the one view of the list sizes used here. counts() formats the text
// once and picks both sizes out of it with member(). The lists are global, so the fixture resets
// them around each test.
struct SiteCounts {
    unsigned main, extra;
};

std::string stats()
{
    char text[1024];
    const int n = psx_vsync_query_hle_stats_json(text, sizeof text);
    // The return value must equal the length of the text when the buffer is large enough.
    EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    return text;
}

unsigned member(const std::string &json, const std::string &name)
{
    // The opening quote in the search key keeps "horizon_sites" from matching inside
    // "extra_horizon_sites". The number begins after the name, its two quotes and the colon, hence
    // the offset of 3.
    const size_t at = json.find("\"" + name + "\":");
    EXPECT_NE(at, std::string::npos) << name;
    return static_cast<unsigned>(std::stoul(json.substr(at + name.size() + 3)));
}

SiteCounts counts()
{
    const std::string json = stats();
    return {member(json, "horizon_sites"), member(json, "extra_horizon_sites")};
}

class VsyncQuerySites : public ::testing::Test {
protected:
    void SetUp() override { psx_vsync_query_hle_reset(); }
    void TearDown() override { psx_vsync_query_hle_reset(); }
};

TEST_F(VsyncQuerySites, ZeroAndDuplicatesAreIgnored)
{
    psx_vsync_query_hle_add_event_horizon_site(0x80031000);
    psx_vsync_query_hle_add_event_horizon_site(0x80031000);
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031000); // the lists are separate
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031004);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031004);
    const SiteCounts after = counts();
    EXPECT_EQ(after.main, 1u);
    EXPECT_EQ(after.extra, 2u);
}

TEST_F(VsyncQuerySites, EachListHoldsFortyEight)
{
    // Sixty different addresses go to each list, and the last twelve find it full and are dropped.
    for (uint32_t i = 0; i < 60; ++i) {
        psx_vsync_query_hle_add_event_horizon_site(0x80040000 + 4 * i);
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80050000 + 4 * i);
    }
    EXPECT_EQ(counts().main, 48u);
    EXPECT_EQ(counts().extra, 48u);
}

TEST_F(VsyncQuerySites, StatisticsAreJsonMembersInOrder)
{
    psx_vsync_query_hle_add_event_horizon_site(0x80031000);
    const std::string expected =
        "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,\"calls\":0,"
        "\"handled\":0,\"fallback_mode\":0,\"fallback_diagnostic\":0,\"fallback_layout\":0,\"horizon_sites\":1,"
        "\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":0,\"extra_horizon_hits\":0,"
        "\"extra_horizon_cycles\":0";
    EXPECT_EQ(stats(), expected);
    char small[10];
    // The return value is the full length even when the text is cut, so a caller can detect
    // truncation. Ten bytes hold nine characters and the terminator.
    EXPECT_EQ(psx_vsync_query_hle_stats_json(small, sizeof small), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(small), expected.substr(0, 9)) << "cut and terminated";
    // Starting from 1 shows that the zeros were written by the call.
    uint64_t hits = 1, cycles = 1;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(cycles, 0u);
    psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
}

} // namespace
