// VSync-query fast path: the horizon site lists and the statistics text.
// The lists only grow for the life of the process, so each test counts what
// its own additions did.
#include "core/bios/vsync_query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SiteCounts {
    unsigned main, extra;
};

std::string stats()
{
    char text[1024];
    const int n = psx_vsync_query_hle_stats_json(text, sizeof text);
    EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    return text;
}

unsigned member(const std::string &json, const std::string &name)
{
    const size_t at = json.find("\"" + name + "\":");
    EXPECT_NE(at, std::string::npos) << name;
    return static_cast<unsigned>(std::stoul(json.substr(at + name.size() + 3)));
}

SiteCounts counts()
{
    const std::string json = stats();
    return {member(json, "horizon_sites"), member(json, "extra_horizon_sites")};
}

TEST(VsyncQuerySites, ZeroAndDuplicatesAreIgnored)
{
    const SiteCounts before = counts();
    psx_vsync_query_hle_add_event_horizon_site(0x80031000);
    psx_vsync_query_hle_add_event_horizon_site(0x80031000);
    psx_vsync_query_hle_add_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031000); // the lists are separate
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031004);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80031004);
    const SiteCounts after = counts();
    EXPECT_EQ(after.main, before.main + 1);
    EXPECT_EQ(after.extra, before.extra + 2);
}

TEST(VsyncQuerySites, EachListHoldsFortyEight)
{
    for (uint32_t i = 0; i < 60; ++i) {
        psx_vsync_query_hle_add_event_horizon_site(0x80040000 + 4 * i);
        psx_vsync_query_hle_add_extra_event_horizon_site(0x80050000 + 4 * i);
    }
    EXPECT_EQ(counts().main, 48u);
    EXPECT_EQ(counts().extra, 48u);
}

TEST(VsyncQuerySites, StatisticsAreJsonMembersInOrder)
{
    const SiteCounts c = counts();
    const std::string expected =
        "\"enabled\":1,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,\"calls\":0,"
        "\"handled\":0,\"fallback_mode\":0,\"fallback_diagnostic\":0,\"fallback_layout\":0,\"horizon_sites\":" +
        std::to_string(c.main) + ",\"horizon_hits\":0,\"horizon_cycles\":0,\"extra_horizon_sites\":" +
        std::to_string(c.extra) + ",\"extra_horizon_hits\":0,\"extra_horizon_cycles\":0";
    EXPECT_EQ(stats(), expected);
    char small[10];
    EXPECT_EQ(psx_vsync_query_hle_stats_json(small, sizeof small), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(small), expected.substr(0, 9)) << "cut and terminated";
    uint64_t hits = 1, cycles = 1;
    psx_vsync_query_hle_horizon_totals(&hits, &cycles);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(cycles, 0u);
    psx_vsync_query_hle_horizon_totals(nullptr, nullptr);
}

} // namespace
