// Mod runtime switches, the absent title netplay profile and the host
// pause's refuse probe.
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>

namespace {

int refuse(void)
{
    return 1;
}

int allow(void)
{
    return 0;
}

TEST(ModRuntimeSwitches, StoredAsGiven)
{
    for (const bool on : {true, false, true}) {
        VelmorantV4::mod_runtime_set_netplay_content_negotiation(on);
        EXPECT_EQ(VelmorantV4::mod_runtime_netplay_content_negotiation(), on);
        VelmorantV4::mod_runtime_set_hide_hidden_features(!on);
        EXPECT_EQ(VelmorantV4::mod_runtime_hide_hidden_features(), !on);
    }
}

TEST(ModRuntimeSwitches, WithoutAProfileRollbackIsNotSupported)
{
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
}

TEST(ModRuntimeSwitches, TheRefuseProbeDecidesUntilRemoved)
{
    EXPECT_EQ(psx_host_pause_refused(), 0) << "no probe";
    psx_host_pause_set_refuse_probe(refuse);
    EXPECT_EQ(psx_host_pause_refused(), 1);
    psx_host_pause_set_refuse_probe(allow);
    EXPECT_EQ(psx_host_pause_refused(), 0);
    psx_host_pause_set_refuse_probe(refuse);
    psx_host_pause_set_refuse_probe(nullptr);
    EXPECT_EQ(psx_host_pause_refused(), 0);
}

} // namespace
