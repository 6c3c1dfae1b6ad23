// The title netplay profile: the registration checks in order, the answers
// without a profile, aspects, identities and the session id.
#include "mods/mod_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Exercises the netplay profile that the psx_mod_netplay_* calls share as process-wide state. The
// tests go from the answers with nothing registered, through refused registrations, to one
// registered profile whose fields change what the queries return. A test registers its record
// first and queries afterwards, since aspect, session id, identities and the active flag are all
// read against the current profile. The reset on both sides of a test keeps a registration or an
// active session from reaching the next one.
class NetplayProfile : public ::testing::Test {
public:
    void SetUp() override { psx_mod_netplay_profile_reset_for_tests(); }
    void TearDown() override { psx_mod_netplay_profile_reset_for_tests(); }
    // The least a registration accepts: both strings are needed, as the first two refusal cases
    // show, and the zeroed remainder means no aspects, packages or plugins are declared. Tests
    // start here and change single fields.
    static PSXModNetplayProfile plain()
    {
        PSXModNetplayProfile p = {};
        p.simulation_plugin = "sim";
        p.profile_id = "title-1";
        return p;
    }
};

TEST_F(NetplayProfile, WithoutAProfileEveryQueryGivesItsOfflineAnswer)
{
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234u), 0x1234u);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), "fallback");
    // Room for 64 digits and the terminator.
    char out[65];
    const std::string upper(64, 'A');
    // With no profile the identity is only lowered in case; once a profile is registered the same
    // call hashes, so its result differs from the input.
    ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
    EXPECT_EQ(std::string(out), std::string(64, 'a'));
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0) << "no profile";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
    // Activation does not take hold without a profile, so the flag still reads 0 afterwards.
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(NetplayProfile, TheChecksRefuseIncompleteOrContradictoryProfiles)
{
    struct Case {
        const char *name;
        void (*spoil)(PSXModNetplayProfile &);
    };
    // Static for two reasons: spoil is a plain function pointer, so its lambdas cannot capture a
    // local, and the pointer from c_str() must stay valid while the record is in use.
    static const std::string long_id(64, 'x');
    const std::vector<Case> cases = {
        {"no simulation plugin", [](PSXModNetplayProfile &p) { p.simulation_plugin = ""; }},
        {"no profile id", [](PSXModNetplayProfile &p) { p.profile_id = nullptr; }},
        {"profile id of 64", [](PSXModNetplayProfile &p) { p.profile_id = long_id.c_str(); }},
        {"aspects 8", [](PSXModNetplayProfile &p) { p.aspects = 8; }},
        {"empty renderer plugin", [](PSXModNetplayProfile &p) { p.renderer_plugin = ""; }},
        {"settings package alone", [](PSXModNetplayProfile &p) { p.settings_package = "s"; }},
        {"renderer option without plugin",
         [](PSXModNetplayProfile &p) {
             // Settings package and feature are both given, so the missing renderer plugin is what
             // remains to refuse.
             p.settings_package = "s";
             p.settings_feature = "f";
             p.renderer_option = "r";
             p.renderer_value = "on";
         }},
        {"loading and settings",
         [](PSXModNetplayProfile &p) {
             // The loading triple registers by itself in the texture bank test, so here it is the
             // settings pair beside it that is refused.
             p.settings_package = "s";
             p.settings_feature = "f";
             p.loading_package = "l";
             p.loading_feature = "lf";
             p.loading_plugin = "lp";
         }},
        {"loading feature alone", [](PSXModNetplayProfile &p) { p.loading_feature = "lf"; }},
    };
    for (const Case &c : cases) {
        PSXModNetplayProfile p = plain();
        c.spoil(p);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), 0) << c.name;
        // A refusal must leave no profile behind; otherwise the following cases would be refused
        // for being second instead of for their own fault.
        EXPECT_EQ(psx_mod_netplay_profile(), nullptr) << c.name;
    }
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST_F(NetplayProfile, OnePointerIsRegisteredOnceAndItsAspectsChosenWithin)
{
    static PSXModNetplayProfile p = plain();
    static PSXModNetplayProfile other = plain();
    // A bit mask of allowed aspects: 6 is binary 110, so 1 and 2 may be chosen and 0 may not. It
    // is set before registration.
    p.aspects = 6;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&p), 1) << "the same pointer again";
    // A plain record passes the checks on its own, so this refusal comes from the place already
    // being taken.
    EXPECT_EQ(psx_mod_register_netplay_profile(&other), 0);
    EXPECT_EQ(psx_mod_netplay_aspect(), 1) << "the lowest allowed";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 2);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    EXPECT_STREQ(psx_mod_netplay_version("fallback"), "title-1");
    EXPECT_NE(psx_mod_netplay_session_id(0), 0u);
    // Taken while aspect 2 is chosen; the same input after switching to aspect 1 has to give
    // another id.
    const uint32_t at2 = psx_mod_netplay_session_id(0);
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    EXPECT_NE(psx_mod_netplay_session_id(0), at2) << "the aspect takes part";
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "no session yet";
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
}

TEST_F(NetplayProfile, ContentIdentitiesNeedEmptyOrSixtyFourDigitsAndHashLowerCase)
{
    static PSXModNetplayProfile p = plain();
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    char out[65], lower[65], empty[65];
    // One digit short is refused, and so is the right length with a character outside the
    // hexadecimal digits.
    EXPECT_EQ(psx_mod_netplay_content_identity(std::string(63, 'a').c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity(std::string(64, 'g').c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'A').c_str(), out), 1);
    ASSERT_EQ(psx_mod_netplay_content_identity(std::string(64, 'a').c_str(), lower), 1);
    // A null identity is accepted and still yields 64 digits, different from those of a real
    // identity.
    ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, empty), 1);
    EXPECT_STREQ(out, lower);
    EXPECT_STRNE(out, std::string(64, 'a').c_str()) << "hashed with the profile";
    EXPECT_STRNE(out, empty);
    EXPECT_EQ(std::strlen(empty), 64u);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'a').c_str()), 0)
        << "neither settings package nor loading plugin";
}

TEST_F(NetplayProfile, TexturesBanksLimitTheRendererAndTheLoadingFeatureIsNamedExactly)
{
    static PSXModNetplayProfile p = plain();
    p.requires_texture_banks = 1;
    p.loading_package = "pack";
    p.loading_feature = "resident";
    p.loading_plugin = "loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Without a profile the same argument is allowed; the texture bank requirement turns the
    // answer to 0.
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_loading_feature("pack", "resident"), 1);
    EXPECT_EQ(psx_mod_netplay_loading_feature("pack", "other"), 0);
    EXPECT_EQ(psx_mod_netplay_loading_feature(nullptr, "resident"), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'B').c_str()), 1);
    // The id with loading still off, kept to compare with the one after the switch.
    const uint32_t off = psx_mod_netplay_session_id(0);
    psx_mod_netplay_set_loading(1);
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    EXPECT_NE(psx_mod_netplay_session_id(0), off) << "the loader choice takes part";
}

} // namespace
