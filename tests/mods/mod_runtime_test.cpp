// Mod runtime switches, the absent title netplay profile, the host
// pause's refuse probe, start-up reading the selection state, and the
// test reset of the plugin services.
#include "mods/mod_runtime.h"

#include "gte/gte.h"
#include "mods/mod_catalog.h"
#include "mods/projection.h"
#include "mods/texture_banks.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The probe is a plain function with no argument for user data, so what it saw has to be kept at
// file level. Only the pointer is kept, which works because the tests pass string literals.
const char *g_probed = nullptr;

// Refuses the menu's pause only, and notes the reason it was asked about.
int refuse_menu(const char *reason)
{
    // Noted before the decision, so a null reason is recorded too.
    g_probed = reason;
    // The null test must come first, since building a std::string from a null pointer is
    // undefined.
    return reason && std::string(reason) == "menu" ? 1 : 0;
}

TEST(ModRuntimeSwitches, StoredAsGiven)
{
    // The two switches get opposite values on each round, so storage shared between them would
    // fail.
    for (const bool on : {true, false, true}) {
        VelmorantV4::mod_runtime_set_netplay_content_negotiation(on);
        EXPECT_EQ(VelmorantV4::mod_runtime_netplay_content_negotiation(), on);
        VelmorantV4::mod_runtime_set_hide_hidden_features(!on);
        EXPECT_EQ(VelmorantV4::mod_runtime_hide_hidden_features(), !on);
    }
    // The switches outlive the test, so both are put back to false.
    VelmorantV4::mod_runtime_set_netplay_content_negotiation(false);
    VelmorantV4::mod_runtime_set_hide_hidden_features(false);
}

TEST(ModRuntimeSwitches, WithoutAProfileRollbackIsSupported)
{
    EXPECT_EQ(psx_mod_netplay_profile(), nullptr);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
}

TEST(ModRuntimeSwitches, TheRefuseProbeDecidesOnTheReasonUntilRemoved)
{
    EXPECT_EQ(psx_host_pause_push("menu"), 1) << "no probe";
    psx_host_pause_pop();
    psx_host_pause_set_refuse_probe(refuse_menu);
    // A refused push adds no level, as the depth of 0 shows, so it must not be matched by a pop.
    EXPECT_EQ(psx_host_pause_push("menu"), 0);
    EXPECT_STREQ(g_probed, "menu");
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // The probe is handed null, while the stored reason becomes the text host.
    EXPECT_EQ(psx_host_pause_push(nullptr), 1);
    EXPECT_EQ(g_probed, nullptr) << "the probe sees the reason as given";
    EXPECT_STREQ(psx_host_pause_reason(), "host");
    psx_host_pause_pop();
    // The probe would otherwise stay in place for later tests.
    psx_host_pause_set_refuse_probe(nullptr);
    EXPECT_EQ(psx_host_pause_push("menu"), 1);
    psx_host_pause_pop();
    EXPECT_EQ(psx_host_pause_depth(), 0);
}

TEST(ModRuntimeStart, ReadsTheSelectionStateAfterTheCatalog)
{
    test_files::ScratchDir dir;
    const std::filesystem::path state = dir / "mods" / "state.toml";
    test_files::write_text(state, "format_version = 3\n");
    std::string error;
    EXPECT_FALSE(VelmorantV4::mod_runtime_initialize(dir / "mods", "SLUS_000.01", 0, {}, &error));
    EXPECT_EQ(error, state.string() + ": unsupported state format_version");
    // A start after a failed one works without a reset between them. The package named kept is not
    // installed, yet its stored version is read.
    test_files::write_text(state, "format_version = 2\n[[package]]\nid = \"kept\"\nversion = \"1.0.0\"\n");
    ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(dir / "mods", "SLUS_000.01", 0, {}, &error)) << error;
    EXPECT_EQ(VelmorantV4::mod_runtime_packages().selections.at("kept").version, "1.0.0");
    VelmorantV4::mod_runtime_reset_for_tests();
}

TEST(ModRuntimeReset, ClearsTextureBanksAndProjectionCaptures)
{
    const uint16_t pixels[4] = {1, 2, 3, 4};
    ASSERT_EQ(psx_mod_define_texture_bank(7, 2, 2, pixels), 1);
    PSXProjectionSession *session = psx_projection_create(4);
    ASSERT_NE(session, nullptr);
    psx_projection_capture_begin(session);
    ASSERT_NE(g_psx_projection_command, nullptr);
    VelmorantV4::mod_runtime_reset_for_tests();
    // Starting at -1 shows that a lookup of a missing bank writes 0 to the width.
    int32_t width = -1, height = -1;
    EXPECT_EQ(mod_texture_bank_pixels(7, &width, &height), nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(g_psx_projection_command, nullptr) << "no capture left running";
    EXPECT_EQ(psx_mod_define_texture_bank(7, 1, 1, pixels), 1) << "the id is free for another size";
    // The reset stops the capture but does not free the session, which the test still owns.
    psx_projection_destroy(session);
    VelmorantV4::mod_runtime_reset_for_tests();
}

} // namespace
