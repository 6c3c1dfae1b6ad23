// Live options and the in-game menu's selection changes over packages
// written to a scratch mods folder: the live store's rollback, the netplay
// refusal, lookups with short buffers and outside plugin code, the
// host-only query, and enabling a feature or setting an option with the
// texture pack checks.
#include "mods/live_options.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"

#include "core/exec/host_hooks.h"
#include "mod_package_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace VelmorantV4;

std::vector<std::string> s_offered;
int s_accept = 1;

int record_option(const char *option, const char *value)
{
    char seen[32];
    psx_mod_current_option_value(option, seen, sizeof seen);
    s_offered.push_back(std::string(option) + "=" + value + " sees " + seen);
    return s_accept;
}

const std::string kLook = mod_fixture::feature("look") + mod_fixture::plugin("look", "helper") +
                          mod_fixture::integer_option("look", "level", 1, 9, 3);
const std::string kTextures = mod_fixture::feature("tex", false) + mod_fixture::plugin("tex", "other-helper") +
                              "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                              "format = \"folder\"\ntexture_game_id = \"GAME-1\"\n"
                              "[[option]]\nfeature = \"tex\"\nid = \"replacements\"\nlabel = \"R\"\n"
                              "type = \"boolean\"\ndefault = \"true\"\n";

class LiveOptions : public mod_fixture::Store {
public:
    void SetUp() override
    {
        Store::SetUp();
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        live_options_reset_for_tests();
        s_offered.clear();
        s_accept = 1;
        put("look", kLook);
        put("tex", kTextures);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        ModResolution r = state().catalog.resolve("GAME-1", "", mod_fixture::kDisc, false);
        ASSERT_TRUE(r.ok) << (r.errors.empty() ? "" : r.errors.front());
        ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
    }
    void TearDown() override
    {
        psx_host_hooks_install(nullptr);
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        live_options_reset_for_tests();
        Store::TearDown();
    }
};

TEST_F(LiveOptions, TheRegistrationNeedsAnIdAndACallback)
{
    EXPECT_EQ(psx_mod_register_option_changed_plugin(nullptr, record_option), 0);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("", record_option), 0);
    EXPECT_EQ(psx_mod_register_option_changed_plugin("helper", nullptr), 0);
    EXPECT_EQ(psx_mod_option_live_capable("look", "look"), 0) << "no callback yet";
    EXPECT_EQ(psx_mod_register_option_changed_plugin("helper", record_option), 1);
    EXPECT_EQ(psx_mod_option_live_capable("look", "look"), 1);
    EXPECT_EQ(psx_mod_option_live_capable("look", "other"), 0);
}

TEST_F(LiveOptions, AnAcceptedValueStaysAndARefusedOneIsRolledBack)
{
    ASSERT_EQ(psx_mod_register_option_changed_plugin("helper", record_option), 1);
    char value[16];
    ASSERT_EQ(psx_mod_option_value("look", "look", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "3") << "the plan's value";
    EXPECT_EQ(psx_mod_set_option_live("look", "look", "level", "5"), 1);
    EXPECT_EQ(s_offered, (std::vector<std::string>{"level=5 sees 5"})) << "the callback sees the new value";
    s_accept = 0;
    EXPECT_EQ(psx_mod_set_option_live("look", "look", "level", "7"), 0);
    ASSERT_EQ(psx_mod_option_value("look", "look", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "5") << "the earlier live value";
    live_option_values().clear();
    EXPECT_EQ(psx_mod_set_option_live("look", "look", "level", "7"), 0);
    ASSERT_EQ(psx_mod_option_value("look", "look", "level", value, sizeof value), 1);
    EXPECT_STREQ(value, "3") << "no live value was left behind";
    EXPECT_EQ(psx_mod_set_option_live(nullptr, "look", "level", "7"), 0);
}

TEST_F(LiveOptions, UnderNetplayAFeatureThatIsNotHostOnlyAnswersMinusOne)
{
    PsxHostHooks netplay = {};
    netplay.netplay_active = [] { return 1; };
    psx_host_hooks_install(&netplay);
    EXPECT_EQ(psx_mod_set_option_live("look", "look", "level", "5"), -1);
    EXPECT_EQ(psx_mod_set_option_live("nowhere", "none", "level", "5"), -1) << "before any other check";
}

TEST_F(LiveOptions, LookupsNeedRoomAndAPluginCallback)
{
    char value[2] = {'x', 'x'};
    EXPECT_EQ(psx_mod_option_value("look", "look", "level", value, 1), 0) << "one byte too short";
    EXPECT_EQ(value[0], 0);
    EXPECT_EQ(psx_mod_option_value("look", "look", "level", value, 2), 1);
    value[0] = 'x';
    EXPECT_EQ(psx_mod_current_option_value("level", value, sizeof value), 0) << "outside a plugin callback";
    EXPECT_EQ(value[0], 0);
    char path[64] = "x";
    EXPECT_EQ(psx_mod_current_resource_path("pack", path, sizeof path), 0);
    EXPECT_EQ(path[0], 0);
}

TEST_F(LiveOptions, HostOnlyNeedsEveryRecordOfTheFeatureToBeHostOnly)
{
    EXPECT_EQ(psx_mod_option_live_host_only("look", "look"), 0);
    for (ModResolution::Plugin &p : state().plan.plugins)
        p.netplay_host_only = true;
    EXPECT_EQ(psx_mod_option_live_host_only("look", "look"), 1);
    EXPECT_EQ(psx_mod_option_live_host_only("look", "none"), 0);
}

TEST_F(LiveOptions, EnablingAFeatureWhosePackIsNotInstalledFails)
{
    EXPECT_EQ(psx_mod_feature_enable("tex", "tex", 1), 0);
    EXPECT_FALSE(state().error.empty());
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml")) << "nothing saved";
    EXPECT_EQ(psx_mod_feature_enable("look", "look", 0), 1);
    EXPECT_TRUE(state().error.empty());
    EXPECT_TRUE(fs::exists(dir / "mods" / "state.toml"));
    EXPECT_FALSE(state().catalog.feature_enabled("look", "look"));
    EXPECT_FALSE(state().last_resolution.ok) << "no measured disc to resolve for";
    EXPECT_EQ(psx_mod_feature_enable(nullptr, "look", 1), 0);
}

TEST_F(LiveOptions, ReplacementsOffSkipsThePackCheck)
{
    EXPECT_EQ(psx_mod_feature_set_option("tex", "tex", "replacements", "true"), 0);
    EXPECT_FALSE(state().error.empty());
    EXPECT_EQ(psx_mod_feature_set_option("tex", "tex", "replacements", "false"), 1) << state().error;
    EXPECT_EQ(state().catalog.feature_option_value("tex", "tex", "replacements"), "false");
    EXPECT_EQ(psx_mod_feature_set_option("look", "look", "level", "4"), 1) << state().error;
    EXPECT_EQ(psx_mod_save_selection(), 1);
}

} // namespace
