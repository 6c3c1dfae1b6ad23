// Idle skip configuration: the switch with its netplay and self-check
// gates, the host writer, the store tracker and the audited sites.
#include "core/bios/idle_skip.h"
#include "scoped_env.h"
#include "core/exec/host_hooks.h"
#include "host/startup/console_wiring.h"

#include <gtest/gtest.h>

#include <vector>

using test_support::ScopedEnv;

namespace {

int answer_yes(void)
{
    return 1;
}

void write_nothing(uint32_t, uint32_t) {}

class IdleSkipConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        psx_console_wire(); // the hooks start-up installs
        g_idle_skip_enabled = -1;
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
    }
};

TEST_F(IdleSkipConfigTest, AnUnreadSwitchIsReadFromTheEnvironmentOnce)
{
    struct Case {
        const char *value;
        int enabled;
    } cases[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"true", 0}, {"", 0}, {nullptr, 0}};
    for (const Case &c : cases) {
        ScopedEnv env("PSX_IDLE_SKIP", c.value);
        g_idle_skip_enabled = -1;
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.enabled) << (c.value ? c.value : "(unset)");
        EXPECT_EQ(g_idle_skip_enabled, c.enabled);
    }
    ScopedEnv env("PSX_IDLE_SKIP", "1");
    g_idle_skip_enabled = 0;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0) << "a switch start-up set is kept";
}

TEST_F(IdleSkipConfigTest, NetplayAndTheSelfCheckSwitchItOff)
{
    g_idle_skip_enabled = 1;
    EXPECT_EQ(psx_idle_skip_is_enabled(), 1);
    PsxHostHooks netplay = {};
    netplay.netplay_active = answer_yes;
    psx_host_hooks_install(&netplay);
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
    psx_host_hooks_install(nullptr);
    PsxHostHooks selfcheck = {};
    selfcheck.selfcheck_enabled = answer_yes;
    psx_host_hooks_install(&selfcheck);
    EXPECT_EQ(psx_idle_skip_is_enabled(), 0);
    EXPECT_EQ(g_idle_skip_enabled, 1) << "the switch itself is untouched";
}

TEST_F(IdleSkipConfigTest, TheStoreTrackerFallsBackToDummiesWordByWord)
{
    int32_t track = 0;
    uint32_t address = 0, value = 0;
    EXPECT_TRUE(idle_skip_tracker_is_dummy()) << "nothing installed";
    psx_idle_skip_set_store_tracker(&track, &address, &value);
    EXPECT_FALSE(idle_skip_tracker_is_dummy());
    EXPECT_EQ(idle_skip_config().track, &track);
    EXPECT_EQ(idle_skip_config().last_address, &address);
    EXPECT_EQ(idle_skip_config().last_value, &value);

    psx_idle_skip_set_store_tracker(&track, nullptr, &value);
    EXPECT_TRUE(idle_skip_tracker_is_dummy());
    ASSERT_NE(idle_skip_config().last_address, nullptr);
    EXPECT_NE(idle_skip_config().last_address, &address);
    *idle_skip_config().track = 1; // the detector writes through every word
    *idle_skip_config().last_address = 0x1234;
    EXPECT_EQ(track, 1);
    EXPECT_EQ(address, 0u);
}

TEST_F(IdleSkipConfigTest, TheHostWriterIsInstalledAndRemoved)
{
    EXPECT_EQ(idle_skip_config().host_write, nullptr);
    psx_idle_skip_set_host_writer(write_nothing);
    EXPECT_EQ(idle_skip_config().host_write, write_nothing);
    psx_idle_skip_set_host_writer(nullptr);
    EXPECT_EQ(idle_skip_config().host_write, nullptr);
}

TEST_F(IdleSkipConfigTest, TheFirstSixteenCounterSitesAreKept)
{
    std::vector<uint32_t> sites(20);
    for (size_t i = 0; i < sites.size(); ++i)
        sites[i] = 0x80010000u + 0x10u * static_cast<uint32_t>(i);
    struct Case {
        const uint32_t *sites;
        int count, kept;
    } cases[] = {{sites.data(), 3, 3}, {sites.data(), 16, 16}, {sites.data(), 20, 16},
                 {sites.data(), 0, 0}, {sites.data(), -1, 0},  {nullptr, 5, 0}};
    for (const Case &c : cases) {
        psx_idle_skip_set_store_counter_sites(sites.data(), 2); // something to replace
        psx_idle_skip_set_store_counter_sites(c.sites, c.count);
        ASSERT_EQ(idle_skip_config().site_count, c.kept) << c.count;
        for (int i = 0; i < c.kept; ++i)
            EXPECT_EQ(idle_skip_config().sites[i], sites[i]);
    }
}

} // namespace
