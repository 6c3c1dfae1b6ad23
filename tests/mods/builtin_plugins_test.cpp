// The built-in plugins over a committed plan: each reads its package's
// options (here given as live values, which stand in front of the plan)
// and hands its request to the owning subsystem or the host enhancement
// record; the four live plugins apply again when an option changes.
#include "mods/builtin/builtin_plugins.h"
#include "mods/host_enh.h"
#include "mods/live_options.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"
#include "mods/plugin_registry.h"

#include "content/hd_textures.h"
#include "core/bus/psx_memory.h"
#include "debug/debug_server.h"
#include "gte/pgxp.h"
#include "host/common/host_settings.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace VelmorantV4;
namespace fs = std::filesystem;

// Puts one built-in plugin at a time into a hand-made plan, activates it and reads back the
// request it left in global variables, a subsystem or the host enhancement record. Options travel
// as live values, which must be stored before activation because the plugins read them then. The
// plan, the registry, the live values and the requests are all process-wide, so a test starts from
// a reset, registers the plugins and initializes the runtime before it activates anything. Later
// tests change an option on the running plan, and one outside the fixture resolves the bundled
// packages through the package manager instead.
struct Row {
    const char *plugin, *package, *feature;
    std::map<std::string, std::string> options;
};

// Each test gets a cleared process state and a scratch mod folder. The reset runs before and
// after, so neither a leftover from another suite nor one from here leaks into the next test.
class BuiltinPlugins : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        psx_register_builtin_plugins();
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    }
    void TearDown() override { reset(); }
    // This empties the plugin registry along with the plan, so a test that calls it midway must
    // register the plugins and initialize the runtime again before the next activation.
    static void reset()
    {
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        mod_clear_plugins_for_tests();
        live_options_reset_for_tests();
        psx_host_enh_reset();
        // The appliers set by the live tests are dropped here, so that a later test does not call
        // into them.
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        psx_pgxp_session_reset();
        psx_ram_reset_size_request();
        debug_server_request(0);
        // The value -1 shows that no plugin wrote the variable. Zero would not do, since it is a
        // real request: uncapped loading sets the multiplier to 0.
        g_mod_load_wall_multiplier = -1;
        g_mod_load_release_frames = -1;
        g_mod_disc_speed_divisor = -1;
        g_mod_disc_instant_rate = -1;
    }
    // The plugin alone in a committed plan, its options set, activated.
    void activate(const Row &row, std::vector<ModResolution::Resource> resources = {})
    {
        ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'f');
        r.plugins.push_back({row.plugin, row.package, row.feature, false, false, false, false});
        r.resources = std::move(resources);
        std::string error;
        ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
        // Values are added to those already stored, not swapped for them. A test that activates
        // the same feature again with fewer options must clear the map first, or the old values
        // still apply.
        for (const auto &[key, value] : row.options)
            live_option_values()[live_option_key(row.package, row.feature, key)] = value;
        mod_runtime_activate_plugins();
        // A plugin that merely prints a complaint, as the bezel and texture pack do below, still
        // has to pass this check.
        ASSERT_EQ(mod_runtime_activation_error(), nullptr);
    }
    static PsxHostEnhRequests requests()
    {
        PsxHostEnhRequests r;
        psx_host_enh_requests(&r);
        return r;
    }

    test_files::ScratchDir scratch;
};

TEST_F(BuiltinPlugins, AllThirteenIdsAreRegistered)
{
    // The loop proves that these ids are present; an additional plugin would not make it fail.
    for (const char *id : {"psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.pgxp", "psx.bezel",
                           "psx.8mb-ram", "psx.hd-textures", "psx.crt-filter", "psx.image-filtering",
                           "psx.enhanced-audio", "psx.rewind", "psx.internal-resolution", "psx.post-processing"})
        EXPECT_TRUE(mod_plugin_registered(id)) << id;
}

TEST_F(BuiltinPlugins, LoadAccelerationMultiplier)
{
    const char *pkg = "psx.enhancement.fast-loading";
    // The multiplier must be a whole positive number: "8x", "0", "-3" and an empty text all give
    // the default of 4. Only the exact text "true" uncaps, and it then wins over the multiplier
    // with 0; "TRUE" is ignored and leaves 8.
    const struct {
        std::map<std::string, std::string> options;
        int multiplier;
    } cases[] = {
        {{{"multiplier", "8"}}, 8},   {{{"multiplier", "8x"}}, 4},  {{{"multiplier", "0"}}, 4},
        {{{"multiplier", "-3"}}, 4},  {{{"multiplier", ""}}, 4},    {{}, 4},
        {{{"uncapped", "true"}, {"multiplier", "8"}}, 0},           {{{"uncapped", "TRUE"}, {"multiplier", "8"}}, 8},
    };
    for (const auto &c : cases) {
        // The whole state is rebuilt for each case. Otherwise the case without options would still
        // see the multiplier stored by the one before it.
        reset();
        psx_register_builtin_plugins();
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        activate({"psx.fast-loading", pkg, "fast-loading", c.options});
        EXPECT_EQ(g_mod_load_wall_multiplier, c.multiplier);
        // Reset leaves -1 here, so the 0 shows that the plugin wrote this variable too, whatever
        // the options.
        EXPECT_EQ(g_mod_load_release_frames, 0);
    }
}

TEST_F(BuiltinPlugins, DiscSpeed)
{
    const char *pkg = "psx.enhancement.cd-speed";
    // Instant mode sets the divisor to 0 and the rate to its budget, 32 unless a clean number is
    // given, so "64k" falls back to 32. Without the exact text "true" the rate stays at the -1
    // from reset and the multiplier, 4 by default, becomes the divisor.
    const struct {
        std::map<std::string, std::string> options;
        int divisor, instant;
    } cases[] = {
        {{}, 4, -1},
        {{{"multiplier", "6"}}, 6, -1},
        {{{"instant", "true"}}, 0, 32},
        {{{"instant", "true"}, {"instant_budget", "64"}}, 0, 64},
        {{{"instant", "true"}, {"instant_budget", "64k"}}, 0, 32},
        {{{"instant", "TRUE"}, {"multiplier", "2"}}, 2, -1},
    };
    for (const auto &c : cases) {
        reset();
        psx_register_builtin_plugins();
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        activate({"psx.cd-speed", pkg, "cd-speed", c.options});
        EXPECT_EQ(g_mod_disc_speed_divisor, c.divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.instant);
    }
}

TEST_F(BuiltinPlugins, DebugServerAndRamRequests)
{
    activate({"psx.debug-server", "psx.feature.debug-server", "debug-server", {}});
    EXPECT_EQ(debug_server_requested(), 1);
    reset();
    psx_register_builtin_plugins();
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    activate({"psx.8mb-ram", "psx.feature.8mb-ram", "8mb-ram", {}});
    // The plugin only files a request; the RAM size changes when the request is applied.
    psx_ram_apply_size_request();
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    // Dropping the request is not enough to restore the RAM size, so the empty request is applied
    // as well. The fixture's reset does only the first half, and later tests would otherwise run
    // with the larger RAM.
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
}

TEST_F(BuiltinPlugins, PgxpWithNoOptionsTurnsBothCorrectionsOn)
{
    activate({"psx.pgxp", "psx.enhancement.pgxp", "pgxp", {}});
    // Both start at -1 so that the zeros below must have been written by the call.
    int cpu_mode = -1, culling = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu_mode, &culling), 1);
    EXPECT_EQ(cpu_mode, 0);
    EXPECT_EQ(culling, 0);
    EXPECT_EQ(psx_pgxp_session_request_corrections(1, 1), 1); // the session request is set anew here
}

TEST_F(BuiltinPlugins, TheLookPluginsFillTheirGroups)
{
    activate({"psx.crt-filter", "psx.enhancement.crt-filter", "crt-filter",
              {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "70"}}});
    PsxHostEnhRequests r = requests();
    EXPECT_EQ((std::vector<int32_t>{r.crt_requested, r.screen_kind, r.scanlines, r.scanline_strength}),
              (std::vector<int32_t>{1, 3, 1, 70}));
    // The record is cleared between plugins, so each group read back was filled by the plugin just
    // activated. The stored options can stay, because their keys include package and feature.
    psx_host_enh_reset();
    activate({"psx.image-filtering", "psx.enhancement.image-filtering", "image-filtering",
              {{"smoothing", "sharp"}, {"texture_filtering", "xbr"}, {"fmv_filtering", "bicubic"},
               {"dithering", "fine"}}});
    // The names arrive as numbers: sharp is 0, xbr 3, bicubic 3 and fine 2. A zero can thus be a
    // chosen value, which is why the request flag is checked beside it.
    r = requests();
    EXPECT_EQ((std::vector<int32_t>{r.image_requested, r.smoothing, r.texture_filter, r.fmv_filter, r.dithering}),
              (std::vector<int32_t>{1, 0, 3, 3, 2}));
    psx_host_enh_reset();
    activate({"psx.rewind", "psx.feature.rewind", "rewind", {{"buffer", "150"}, {"interval", "4"}}});
    r = requests();
    EXPECT_EQ((std::vector<int32_t>{r.rewind_requested, r.rewind_depth, r.rewind_interval}),
              (std::vector<int32_t>{1, 150, 4}));
    psx_host_enh_reset();
    activate({"psx.enhanced-audio", "psx.enhancement.enhanced-audio", "enhanced-audio", {}});
    EXPECT_EQ(requests().audio_requested, 1);
    psx_host_enh_reset();
    activate({"psx.internal-resolution", "psx.enhancement.internal-resolution", "internal-resolution",
              {{"resolution", "8x"}, {"minimum", "720p"}, {"supersample", "1.5"}, {"dynamic_resolution", "off"}}});
    r = requests();
    // Each option has its own encoding: 8x becomes the negative code -108, 720p the line count
    // 720, and 1.5 becomes 1500 thousandths. Switching dynamic resolution off gives 1, not 0.
    EXPECT_EQ((std::vector<int32_t>{r.resolution_requested, r.resolution, r.resolution_minimum, r.supersample_milli,
                                    r.dynamic_resolution}),
              (std::vector<int32_t>{1, -108, 720, 1500, 1}));
}

TEST_F(BuiltinPlugins, BloomStrengthAndTheShaderPath)
{
    const char *pkg = "psx.enhancement.post-processing";
    const ModResolution::Resource shader{pkg, "post-processing", "shader", "/looks/crt.glslp", "file", "", {}};
    // Strengths of 0 and 201 are refused and give the default of 25. Unlike the loading
    // multiplier, "50abc" is read up to its digits and gives 50. For the shader, -1 means the
    // option is absent, 0 off and 1 on, and the path is passed along only when it is on, although
    // the resource is in the plan every time.
    const struct {
        std::map<std::string, std::string> options;
        int32_t strength, shader;
        const char *path;
    } cases[] = {
        {{{"bloom", "on"}, {"bloom_strength", "150"}}, 150, -1, ""},
        {{{"bloom_strength", "201"}}, 25, -1, ""},
        {{{"bloom_strength", "0"}}, 25, -1, ""},
        {{{"bloom_strength", "50abc"}}, 50, -1, ""},
        {{{"shader", "off"}}, 25, 0, ""},
        {{{"shader", "on"}}, 25, 1, "/looks/crt.glslp"},
    };
    for (const auto &c : cases) {
        psx_host_enh_reset();
        activate({"psx.post-processing", pkg, "post-processing", c.options}, {shader});
        const PsxHostEnhRequests r = requests();
        EXPECT_EQ(r.post_requested, 1);
        EXPECT_EQ(r.bloom_strength, c.strength);
        EXPECT_EQ(r.shader, c.shader);
        EXPECT_STREQ(r.shader_path, c.path);
        // This loop does not run the full reset, so the options must go by hand. Left in place,
        // the 50 of the fourth case would still be found by the fifth, which expects 25.
        live_option_values().clear();
    }
}

TEST_F(BuiltinPlugins, TheBezelWithoutArtworkRequestsNothing)
{
    // The fixture's reset does not touch this path, so it is emptied here.
    g_bezel_path.clear();
    testing::internal::CaptureStdout();
    activate({"psx.bezel", "psx.enhancement.bezel", "bezel", {}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: bezel artwork enabled with no image selected\n");
    EXPECT_TRUE(g_bezel_path.empty());
}

TEST_F(BuiltinPlugins, TexturePackWithoutItsFolderIsRefusedWithItsMessage)
{
    testing::internal::CaptureStderr();
    activate({"psx.hd-textures", "psx.enhancement.hd-textures", "hd-textures", {}});
    // The refusal is a message, not an activation error, so the activation itself still succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "velmorant: HD textures require a selected pack folder\n");
}

// Both sit outside the tests because the applier lambdas capture nothing and can reach only
// variables like these.
int s_live_applies = 0;
// What the resolution applier returns: 1 accepts a change, 0 refuses it.
int s_resolution_answer = 1;

TEST_F(BuiltinPlugins, ALiveCrtChangeAppliesAtOnce)
{
    s_live_applies = 0;
    psx_host_enh_set_live_applier([] { ++s_live_applies; });
    const char *pkg = "psx.enhancement.crt-filter";
    activate({"psx.crt-filter", pkg, "crt-filter", {{"scanlines", "off"}}});
    EXPECT_EQ(psx_mod_option_live_capable(pkg, "crt-filter"), 1);
    EXPECT_EQ(psx_mod_set_option_live(pkg, "crt-filter", "scanlines", "on"), 1);
    // The count is exactly one: the activation does not call the applier, only the later change
    // does.
    EXPECT_EQ(s_live_applies, 1);
    EXPECT_EQ(requests().scanlines, 1);
}

TEST_F(BuiltinPlugins, ARefusedLiveResolutionChangeIsRolledBack)
{
    const char *pkg = "psx.enhancement.internal-resolution";
    psx_host_enh_set_resolution_applier([] { return s_resolution_answer; });
    activate({"psx.internal-resolution", pkg, "internal-resolution", {{"resolution", "2x"}}});
    // The plan is already active at 2x, so from here the applier refuses only the change that
    // follows.
    s_resolution_answer = 0;
    EXPECT_EQ(psx_mod_set_option_live(pkg, "internal-resolution", "resolution", "8x"), 0);
    char value[16];
    EXPECT_EQ(psx_mod_option_value(pkg, "internal-resolution", "resolution", value, sizeof value), 1);
    EXPECT_STREQ(value, "2x") << "the earlier live value is back";
    s_resolution_answer = 1;
    // The same change passes once the applier accepts it, so the refusal left nothing behind that
    // blocks a retry.
    EXPECT_EQ(psx_mod_set_option_live(pkg, "internal-resolution", "resolution", "8x"), 1);
    EXPECT_EQ(requests().resolution, -108);
    EXPECT_EQ(psx_mod_set_option_live(pkg, "enhanced-audio", "resolution", "8x"), 0) << "not in the plan";
}

TEST_F(BuiltinPlugins, AFeatureWithoutAnOptionChangedCallbackIsNotLive)
{
    const char *pkg = "psx.feature.rewind";
    activate({"psx.rewind", pkg, "rewind", {}});
    EXPECT_EQ(psx_mod_option_live_capable(pkg, "rewind"), 0);
    EXPECT_EQ(psx_mod_set_option_live(pkg, "rewind", "buffer", "100"), 0);
    // The feature was activated without options, so an empty map proves that the refused value was
    // not kept.
    EXPECT_TRUE(live_option_values().empty()) << "nothing stored";
}

} // namespace

namespace {

// The packages the build puts beside the program: every one reads, is off
// until enabled, and once enabled resolves to its built-in plugin.
TEST(BundledPackages, EachNamesItsBuiltInPluginAndStartsOff)
{
    // This test has no fixture, so it clears the registry itself, here and at its end.
    mod_clear_plugins_for_tests();
    psx_register_builtin_plugins();
    test_files::ScratchDir dir;
    // The recursive copy creates its target folder but not the parents of it, so "mods" has to
    // exist first.
    std::filesystem::create_directories(dir / "mods");
    // The manager works on a copy, so nothing it may write reaches the build's own packages.
    std::filesystem::copy(std::filesystem::path(VELMORANT_BINARY_DIR) / "mods" / "bundled", dir / "mods" / "bundled",
                          std::filesystem::copy_options::recursive);
    ModPackageManager packages{dir / "mods"};
    std::string error;
    ASSERT_TRUE(packages.scan(&error)) << error;
    ASSERT_TRUE(packages.load_errors.empty()) << packages.load_errors.front();
    const std::map<std::string, std::string> plugins = {
        {"psx.enhancement.image-filtering", "psx.image-filtering"},
        {"psx.enhancement.crt-filter", "psx.crt-filter"},
        {"psx.enhancement.internal-resolution", "psx.internal-resolution"},
        {"psx.enhancement.pgxp", "psx.pgxp"},
        {"psx.feature.rewind", "psx.rewind"},
        {"psx.enhancement.enhanced-audio", "psx.enhanced-audio"},
    };
    // This must come before the loop, which starts enabling features.
    EXPECT_TRUE(packages.resolve("VLMT_000.01", "", std::string(64, 'd'), false).plugins.empty()) << "all off";
    for (const auto &[package, plugin] : plugins) {
        const ModPackage *p = packages.selected_package(package);
        ASSERT_NE(p, nullptr) << package;
        // The rest of the loop reads the first feature, so there must be exactly one.
        ASSERT_EQ(p->features.size(), 1u) << package;
        EXPECT_FALSE(p->features[0].default_enabled) << package;
        ASSERT_TRUE(packages.set_feature_enabled(package, p->features[0].id, true, &error)) << error;
        const ModResolution r = packages.resolve("VLMT_000.01", "", std::string(64, 'd'), false);
        ASSERT_TRUE(r.ok) << package << ": " << (r.errors.empty() ? "" : r.errors.front());
        ASSERT_EQ(r.plugins.size(), 1u) << package;
        EXPECT_EQ(r.plugins[0].id, plugin);
        // Each feature is switched off again, so that the next package resolves to one plugin and
        // not to two.
        ASSERT_TRUE(packages.set_feature_enabled(package, p->features[0].id, false, &error)) << error;
    }
    EXPECT_NE(packages.selected_package("demo.example-patch"), nullptr) << "the demo's build adds its example";
    mod_clear_plugins_for_tests();
}

} // namespace

namespace {

// The HD texture plugin opens its "pack" resource with replacements on when
// the option is absent or exactly "true", and dumping only on "true".
TEST_F(BuiltinPlugins, TheTexturePackSwitchesFollowTheOptions)
{
    const fs::path pack = scratch / "pack";
    fs::create_directories(pack);
    // The folder exists, so the plugin gets past the refusal tested earlier and opens the pack.
    const ModResolution::Resource resource{"psx.enhancement.hd-textures", "hd-textures", "pack", pack, "folder", "",
                                           {}};
    // An unknown text such as "FALSE" turns replacements off, since only a missing option or the
    // exact "true" turns them on.
    const struct {
        std::map<std::string, std::string> options;
        const char *switches;
    } cases[] = {
        {{}, "(replacements on, dumping off)"},
        {{{"replacements", "false"}}, "(replacements off, dumping off)"},
        {{{"replacements", "FALSE"}}, "(replacements off, dumping off)"},
        {{{"replacements", "true"}, {"dump", "true"}}, "(replacements on, dumping on)"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        activate({"psx.hd-textures", "psx.enhancement.hd-textures", "hd-textures", c.options}, {resource});
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Only the part naming the switches is compared; the error output is captured to be shown
        // if the match fails.
        EXPECT_NE(out.find(c.switches), std::string::npos) << out << err;
        live_option_values().clear();
        // The pack is closed after each case so that the next activation opens it anew with its
        // own switches; the fixture's reset does not do this.
        gpu_hd_textures_shutdown();
    }
}

} // namespace
