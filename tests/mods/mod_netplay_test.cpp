// Netplay mod negotiation over packages written to a scratch mods folder and
// scripted match records: feature selection texts, the host's offer with its
// refusals and rollback, own-view features, the vanilla session and the end
// of netplay.
#include "mods/mod_netplay.h"
#include "mods/mod_commit.h"
#include "mods/plugin_activation.h"

#include "devices/checksum/psx_checksum.h"

#include "disc_fixtures.h"
#include "mod_package_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace VelmorantV4;

// The match record that the runtime sees through scripted_caps. Tests rewrite it in place between
// commits, and SetUp zeroes it, which leaves it without a valid offer.
PsxLobbyMatchCaps s_caps;
const PsxLobbyMatchCaps *scripted_caps()
{
    return &s_caps;
}

// One package with both kinds of feature: turbo is off by default, has an option speed from 0 to 9
// with default 1, and its plugin has no netplay role; mirror is on by default and its plugin is
// declared for the local view.
const std::string kTurbo = mod_fixture::feature("turbo", false) + mod_fixture::plugin("turbo", "helper") +
                           mod_fixture::integer_option("turbo", "speed", 0, 9, 1) + mod_fixture::feature("mirror") +
                           mod_fixture::plugin("mirror", "other-helper", "netplay = \"local_view\"\n");

class ModNetplay : public mod_fixture::Store {
public:
    // The runtime and the plugin registry are global, so they are reset before use. The package
    // has to be written before mod_runtime_initialize, which reads the mods folder.
    void SetUp() override
    {
        Store::SetUp();
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        s_caps = {};
        mod_runtime_set_match_caps_source(scripted_caps);
        put("pkg", kTurbo);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    }
    void TearDown() override
    {
        mod_runtime_set_match_caps_source(nullptr);
        mod_runtime_reset_for_tests();
        plugin_activation_reset_for_tests();
        Store::TearDown();
    }
    // Writes a valid offer over the current record. The copies stop one byte short of each field,
    // so the text stays terminated only if that last byte is already zero. The number of entries
    // is not checked against the record, and slots past the new count keep their old text.
    void offer(const char *fingerprint, std::vector<std::array<const char *, 3>> entries)
    {
        s_caps.valid = 1;
        std::strncpy(s_caps.plan_fingerprint, fingerprint, sizeof s_caps.plan_fingerprint - 1);
        s_caps.package_count = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            std::strncpy(s_caps.packages[i].package_id, entries[i][0], 95);
            std::strncpy(s_caps.packages[i].version, entries[i][1], 95);
            std::strncpy(s_caps.packages[i].features, entries[i][2], 391);
        }
    }
    // The live catalog, not a copy: a change made through it is what the next commit sees.
    ModPackageManager &catalog() { return state().catalog; }
};

// A token is a feature name with an optional value after the first equals sign, so a=b=c gives a
// and b=c. The value itself joins options with plus signs and parts each name from its value with
// a tilde.
TEST(FeatureSelectionText, TokensSplitAtTheFirstEqualsAndWantsNameFeaturesExactly)
{
    struct Case {
        const char *token, *name, *value;
    };
    for (const Case &c : std::vector<Case>{{"turbo", "turbo", ""},
                                           {"turbo=speed~2+hud~off", "turbo", "speed~2+hud~off"},
                                           {"a=b=c", "a", "b=c"},
                                           {"", "", ""}}) {
        std::string name, value;
        feat_token_split(c.token, name, value);
        EXPECT_EQ(name, c.name) << c.token;
        EXPECT_EQ(value, c.value) << c.token;
    }
    EXPECT_TRUE(feat_csv_wants("", "turbo")) << "an empty text wants every feature";
    EXPECT_TRUE(feat_csv_wants("turbo=speed~2+hud~off,mirror", "mirror"));
    EXPECT_TRUE(feat_csv_wants("turbo=speed~2,mirror", "turbo"));
    // The name must match whole; turbo is just the beginning of turbo2.
    EXPECT_FALSE(feat_csv_wants("turbo2,mirror", "turbo"));
}

// In the long text the mirror token belongs to another feature and the bare turbo has no value, so
// speed~5 is applied and the later speed~6 is ignored. A plus sign at the end is allowed.
TEST_F(ModNetplay, OptionsAreAppliedFromTheFirstTokenOfTheFeatureWithAValue)
{
    struct Case {
        const char *text;
        bool ok;
        std::string speed, error;
    };
    const std::vector<Case> cases = {
        {"turbo", true, "1", ""},
        {"mirror=speed~4,turbo,turbo=speed~5+,turbo=speed~6", true, "5", ""},
        {"turbo=speed", false, "1", "pkg/turbo: malformed option in netplay mod plan"},
        {"turbo=~3", false, "1", "pkg/turbo: malformed option in netplay mod plan"},
        {"turbo=speed~", false, "1", ""},
        {"turbo=speed~99", false, "1", ""},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that a refused option is seen to leave the default of 1
        // and not a value from an earlier case.
        ModPackageManager copy = catalog();
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(copy, "pkg", "turbo", c.text, &error), c.ok) << c.text;
        EXPECT_EQ(copy.feature_option_value("pkg", "turbo", "speed"), c.speed) << c.text;
        // An empty expected message on a failing case means that the text belongs to the catalog,
        // as for 99 in a range of 0 to 9; the test then asks just for some message.
        if (!c.error.empty())
            EXPECT_EQ(error, c.error) << c.text;
        else if (!c.ok)
            EXPECT_FALSE(error.empty()) << c.text << ": the catalog's own refusal";
        // Applies the same text a second time without an error pointer; the result must not depend
        // on whether the caller wants the message.
        EXPECT_EQ(feat_csv_apply_options(copy, "pkg", "turbo", c.text, nullptr), c.ok) << "silently";
    }
}

TEST_F(ModNetplay, AnOfferThatCannotBeReadOrLacksAFingerprintChangesNothing)
{
    struct Case {
        const char *name;
        // Changes one thing in an offer that is otherwise good. The two memset calls leave no
        // terminating zero in the field.
        void (*spoil)(PsxLobbyMatchCaps &);
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no fingerprint", [](PsxLobbyMatchCaps &c) { c.plan_fingerprint[0] = 0; },
         "Netplay mod plan is missing its fingerprint."},
        {"fingerprint unterminated", [](PsxLobbyMatchCaps &c) { std::memset(c.plan_fingerprint, 'f', 72); },
         "Netplay mod plan offer is malformed."},
        {"features unterminated", [](PsxLobbyMatchCaps &c) { std::memset(c.packages[0].features, 't', 392); },
         "Netplay mod plan offer is malformed."},
        {"too many packages", [](PsxLobbyMatchCaps &c) { c.package_count = PSX_LOBBY_MATCH_PACKAGES + 1; },
         "Netplay mod plan offer is malformed."},
    };
    for (const Case &c : cases) {
        // Zeroing is needed because offer() does not write the last byte of a field, which the
        // unterminated cases fill.
        s_caps = {};
        offer("abc", {{"pkg", "1.0.0", "turbo"}});
        c.spoil(s_caps);
        // A marker value: a refusal must leave it alone, neither clearing it nor replacing it with
        // the offer's abc.
        mod_runtime_set_session_plan_fp("before");
        std::string error;
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(catalog().feature_enabled("pkg", "turbo")) << c.name;
        EXPECT_EQ(mod_runtime_session_plan_fp(), "before") << c.name;
        // No saved offline catalog may remain, since these offers are refused before the
        // selections are touched.
        EXPECT_FALSE(mod_runtime_offline_catalog().has_value()) << c.name;
    }
}

// The first offer names turbo, which exists, before jump, which does not. Turbo must be off again
// afterwards, so a selection that is half applied has to be rolled back.
TEST_F(ModNetplay, AnOfferRefusedByTheCatalogRestoresItAndTheFingerprint)
{
    struct Case {
        const char *features;
        std::string error;
    };
    for (const Case &c : std::vector<Case>{{"turbo,jump", "pkg: unknown netplay feature jump"},
                                           {"turbo=speed", "pkg/turbo: malformed option in netplay mod plan"}}) {
        offer("abc", {{"pkg", "1.0.0", c.features}});
        mod_runtime_set_session_plan_fp("");
        std::string error;
        EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error)) << c.features;
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(catalog().feature_enabled("pkg", "turbo")) << "the catalog as before";
        EXPECT_TRUE(catalog().feature_enabled("pkg", "mirror"));
        EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    }
    // The package is known but this version is not the installed one; a matching id does not make
    // up for that.
    offer("abc", {{"pkg", "2.0.0", "turbo"}});
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_FALSE(error.empty()) << "a version not installed";
}

// Only a/view passes. In a/both one of two plugins lacks the role, a/written owns a write,
// a/overlaid owns an overlay, and c/plain has no role.
TEST(NetplayViewFeatures, OnlyFeaturesWhosePluginsAllHaveARoleAndOwnNoChange)
{
    ModResolution r;
    // Adds one plugin entry; repeated calls with the same package and feature build a feature with
    // several plugins, as a/both has.
    auto plugin = [&](const char *pkg, const char *feat, bool role) {
        ModResolution::Plugin p;
        p.package_id = pkg;
        p.feature_id = feat;
        p.netplay_local_view = role;
        r.plugins.push_back(p);
    };
    plugin("a", "view", true);
    plugin("a", "both", true);
    plugin("a", "both", false);
    plugin("a", "written", true);
    plugin("a", "overlaid", true);
    plugin("b", "view", true);
    plugin("c", "plain", false);
    ModResolution::Write w;
    w.package_id = "a";
    w.feature_id = "written";
    r.writes.push_back(w);
    ModResolution::Overlay o;
    o.package_id = "a";
    o.feature_id = "overlaid";
    r.overlays.push_back(o);
    ModResolution::DerivedDisc d;
    // The derived disc names a package but no feature, so it counts against the whole package and
    // b/view is dropped.
    d.package_id = "b";
    r.derived_discs.push_back(d);
    EXPECT_EQ(mod_runtime_netplay_view_features(r), (std::vector<std::string>{"a/view"}));
}

TEST_F(ModNetplay, ClearingGivesAVanillaSessionAndEndingWithoutASavedCatalogKeepsTheSelections)
{
    ModResolution r = catalog().resolve("GAME-1", "", mod_fixture::kDisc, false);
    // A real plan is installed first and the two flags are set by hand, so that clearing has
    // something to undo.
    ASSERT_TRUE(r.ok);
    std::string error = "stale";
    ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
    state().own_view = true;
    state().disc_overlay_disabled = true;
    error = "stale";
    EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
    EXPECT_EQ(error, "");
    // The vanilla session is a committed state with no usable plan, so committed and plan.ok must
    // be read together.
    EXPECT_TRUE(state().committed);
    EXPECT_FALSE(state().plan.ok);
    EXPECT_FALSE(state().own_view);
    EXPECT_FALSE(state().disc_overlay_disabled);
    EXPECT_FALSE(mod_runtime_netplay_view_active());
    // Nothing was saved for this session, so ending it must not replace the catalog; mirror stays
    // selected.
    mod_runtime_end_netplay();
    EXPECT_TRUE(catalog().feature_enabled("pkg", "mirror"));
    EXPECT_FALSE(mod_runtime_offline_catalog().has_value());
}

TEST_F(ModNetplay, TheOwnViewCommitKeepsOnlyFeaturesWithANetplayRole)
{
    // Turbo is off by default. It is turned on here so that the commit has a feature without a
    // role to leave out.
    ASSERT_TRUE(catalog().set_feature_enabled("pkg", "turbo", true));
    const fs::path disc = dir / "disc.iso";
    test_files::write_bytes(disc, disc_fixtures::Bytes(2048, 1));
    std::string error = "stale";
    // The commit reports the kept features on standard output. The capture lets the test check
    // that mirror is announced and turbo is not.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mod_runtime_commit_netplay_view(disc, &error));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("velmorant: netplay keeps pkg/mirror for this player's own view only\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("pkg/turbo"), std::string::npos) << out;
    EXPECT_TRUE(state().own_view);
    ASSERT_EQ(state().plan.plugins.size(), 1u);
    EXPECT_EQ(state().plan.plugins[0].feature_id, "mirror");
    EXPECT_TRUE(mod_runtime_netplay_view_active());
    // An own-view plan counts as an active view but not as active netplay input.
    EXPECT_FALSE(mod_runtime_netplay_input_active());
    EXPECT_TRUE(catalog().feature_enabled("pkg", "turbo")) << "the player's selections stay";
}

// An empty fingerprint is accepted here because no packages are offered; with a package in the
// offer the same lack is refused.
TEST_F(ModNetplay, AnOfferWithoutPackagesKeepsOnlyHostOnlyOwnViewFeatures)
{
    offer("", {});
    std::string error;
    EXPECT_TRUE(mod_runtime_commit_for_netplay({}, &error)) << error;
    EXPECT_FALSE(state().own_view) << "mirror is not host-only";
    EXPECT_FALSE(state().plan.ok);
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
}

} // namespace

namespace {

// Title commits over a settings package whose options are declared out of
// id order.
const std::string kSettings = mod_fixture::feature("rules", false) +
                              mod_fixture::integer_option("rules", "zeta", 0, 9, 2) +
                              mod_fixture::integer_option("rules", "alpha", 0, 9, 1);

class TitleNetplay : public ModNetplay {
public:
    // The base has already initialized the runtime, so it is initialized again after the second
    // package is written, or settings would not be in the catalog.
    void SetUp() override
    {
        ModNetplay::SetUp();
        put("settings", kSettings);
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        mod_register_activation_plugin("sim", mod_fixture::no_callback);
    }
    static std::string settings_fp(const std::string &alpha, const std::string &zeta)
    {
        // Builds the digest independently of the runtime: a heading, package, version and feature,
        // then the options by id, each on its own line. Alpha comes before zeta although the
        // package declares zeta first, so a digest in declaration order would not match.
        const std::string text = std::string("velmorant title netplay\n") + "settings\n1.0.0\nrules\nalpha=" + alpha +
                                 "\nzeta=" + zeta + "\n";
        uint8_t digest[32];
        psx_sha256_compute(text.data(), text.size(), digest);
        char hex[65];
        psx_sha256_hex(digest, hex);
        return hex;
    }
};

// With no settings or loading package in the profile there is nothing to digest, so the profile id
// itself serves as the fingerprint. Package offers are refused for such a title.
TEST_F(TitleNetplay, AProfileOfItsSimulationPluginAloneCommitsItWithTheProfileIdAsFingerprint)
{
    static PSXModNetplayProfile p = {};
    p.simulation_plugin = "sim";
    p.profile_id = "title-1";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    std::string error;
    ASSERT_TRUE(mod_runtime_commit_for_direct_netplay({}, &error)) << error;
    EXPECT_TRUE(state().plan.ok);
    EXPECT_EQ(state().plan.fingerprint, "title-1");
    ASSERT_EQ(state().plan.plugins.size(), 1u);
    EXPECT_EQ(state().plan.plugins[0].id, "sim");
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    offer("abc", {{"pkg", "1.0.0", "turbo"}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ(error, "Title netplay profile does not accept package mod plans");
    mod_runtime_end_netplay();
    // Ending the session must clear the active state even though the last commit before it was
    // refused.
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(TitleNetplay, SettingsAreFingerprintedInOptionIdOrderAndComparedWithTheHost)
{
    static PSXModNetplayProfile p = {};
    p.simulation_plugin = "sim";
    p.profile_id = "title-1";
    p.settings_package = "settings";
    p.settings_feature = "rules";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Differs from the default of 1 on purpose: the later fingerprints of the offers must not pick
    // up this player's value.
    ASSERT_TRUE(catalog().set_feature_option("settings", "rules", "alpha", "4"));
    std::string error;
    // No offer is in the record yet, so this commit uses the local settings, alpha 4 and zeta 2.
    ASSERT_TRUE(mod_runtime_commit_netplay({}, &error)) << error;
    char identity[65];
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_EQ(state().plan.fingerprint, identity) << "the content identity over the settings";
    ASSERT_EQ(state().plan.plugins.size(), 1u);
    EXPECT_EQ(state().plan.plugins[0].package_id, "settings");

    std::string fp;
    offer(settings_fp("1", "2").c_str(), {{"settings", "1.0.0", "rules"}});
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&s_caps, fp, &error)) << error;
    EXPECT_EQ(fp, settings_fp("1", "2")) << "the offer starts from the defaults";
    // The fingerprint stands for alpha 1 and zeta 2, while the feature text sets alpha to 5. The
    // computed value follows the text, so it differs from the offered one and the commit below is
    // refused.
    offer(settings_fp("1", "2").c_str(), {{"settings", "1.0.0", "rules=alpha~5"}});
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&s_caps, fp, &error)) << error;
    EXPECT_EQ(fp, settings_fp("5", "2"));
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error)) << "the host's values differ";
    EXPECT_EQ(error, "Title netplay settings fingerprint does not match the host offer");
    // From here the fingerprint is a dummy, since the package version and then the extra feature
    // are refused before it would be compared.
    offer("x", {{"settings", "2.0.0", "rules"}});
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings package");
    offer("x", {{"settings", "1.0.0", "rules,more"}});
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");
}

// A profile whose settings option selects its renderer plugin: the option's
// value or a wide agreed aspect calls for it, and it must be registered.
TEST_F(TitleNetplay, TheRendererPluginIsUsedWhenTheOptionSelectsItOrTheAspectIsWide)
{
    static PSXModNetplayProfile p = {};
    p.simulation_plugin = "sim";
    p.profile_id = "title-1";
    p.aspects = 3;
    p.renderer_plugin = "render";
    p.settings_package = "settings";
    p.settings_feature = "rules";
    p.renderer_option = "zeta";
    p.renderer_value = "7";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    struct Case {
        const char *zeta;
        uint32_t aspect;
        bool registered;
        bool ok;
        size_t plugins;
    };
    // Shows each trigger alone, with the renderer registered and without it. A missing renderer
    // matters just when one of them asks for it, as the first row shows.
    const Case cases[] = {
        {"2", 0, false, true, 1}, // neither the option nor the aspect calls for it
        {"7", 0, true, true, 2},  {"2", 1, true, true, 2},
        {"7", 0, false, false, 0}, {"2", 1, false, false, 0},
    };
    for (const Case &c : cases) {
        // Clears the registry for each case; otherwise a renderer registered earlier would hide
        // the refusal. The simulation plugin must then be registered again.
        mod_clear_plugins_for_tests();
        mod_register_activation_plugin("sim", mod_fixture::no_callback);
        if (c.registered)
            mod_register_activation_plugin("render", mod_fixture::no_callback);
        ASSERT_TRUE(catalog().set_feature_option("settings", "rules", "zeta", c.zeta));
        ASSERT_EQ(psx_mod_netplay_set_aspect(c.aspect), 1);
        std::string error;
        EXPECT_EQ(mod_runtime_commit_netplay({}, &error), c.ok) << c.zeta << " " << c.aspect << " " << error;
        if (!c.ok) {
            EXPECT_EQ(error, "Title netplay renderer plugin is not registered");
            EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "the session stays vanilla";
            continue;
        }
        ASSERT_EQ(state().plan.plugins.size(), c.plugins) << c.zeta << " " << c.aspect;
        // The simulation plugin comes first and the renderer second. The renderer belongs to no
        // package, so its package id is empty.
        if (c.plugins == 2) {
            EXPECT_EQ(state().plan.plugins[1].id, "render");
            EXPECT_EQ(state().plan.plugins[1].package_id, "");
        }
    }
}

// A profile whose loading feature switches the resident-asset loader.
class TitleLoading : public TitleNetplay {
public:
    // Turbo and the loader's extras are enabled so that tests can see them kept out of the
    // session. The order matters: full_fp has to be taken before the profile is registered,
    // because afterwards the portable fingerprint covers the loading feature alone.
    void SetUp() override
    {
        TitleNetplay::SetUp();
        put("loader", mod_fixture::feature("resident", false) + mod_fixture::plugin("resident", "loader-native") +
                          mod_fixture::feature("extras", false));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
        mod_register_activation_plugin("loader-native", mod_fixture::no_callback);
        ASSERT_TRUE(catalog().set_feature_enabled("pkg", "turbo", true));
        ASSERT_TRUE(catalog().set_feature_enabled("loader", "extras", true));
        full_fp = mod_runtime_plan_fingerprint_portable({}, nullptr);
        ASSERT_EQ(full_fp.size(), 64u);
        // The profile is static and keeps its fields between tests, so it is cleared before it is
        // filled.
        profile = {};
        profile.simulation_plugin = "sim";
        profile.profile_id = "title-1";
        profile.loading_package = "loader";
        profile.loading_feature = "resident";
        profile.loading_plugin = "loader-native";
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    }
    // The fingerprint of the loader's feature alone, on or off.
    std::string loading_fp(bool on)
    {
        // Works on a reduced copy of the catalog, so asking for the fingerprint of either state
        // does not change the player's selection.
        ModPackageManager only = title_loading_selection(catalog());
        EXPECT_TRUE(only.set_feature_enabled("loader", "resident", on));
        return only.resolve("GAME-1", "", "", false).fingerprint;
    }
    // The profile is shared by the tests of this suite; full_fp is the fingerprint of the wide
    // selection, against which the reduced one is compared.
    static PSXModNetplayProfile profile;
    std::string full_fp;
};
PSXModNetplayProfile TitleLoading::profile;

TEST_F(TitleLoading, ThePortableFingerprintResolvesOnlyTheLoadingFeature)
{
    ASSERT_TRUE(catalog().set_feature_enabled("loader", "resident", true));
    const std::string fp = mod_runtime_plan_fingerprint_portable({}, nullptr);
    EXPECT_EQ(fp, loading_fp(true));
    // Had the other selections gone into the digest, two players with the same loader but
    // different offline mods would not match.
    EXPECT_NE(fp, full_fp) << "the other packages and the loader's other feature stay out";
    EXPECT_TRUE(catalog().feature_enabled("pkg", "turbo")) << "the session's catalog is left as it was";
}

TEST_F(TitleLoading, TheLoaderOnOrOffIsCommittedWithTheLoadingSelectionAndEndingRestoresTheCatalog)
{
    // The second pass starts from the catalog that the end of the first one restored, so an
    // incomplete restore would also show there.
    for (const bool on : {true, false}) {
        ASSERT_TRUE(catalog().set_feature_enabled("loader", "resident", on));
        testing::internal::CaptureStdout();
        std::string error;
        const bool ok = mod_runtime_commit_netplay({}, &error);
        // The capture is ended before any assertion that can return, or a failure would leave
        // standard output captured.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        EXPECT_NE(out.find(on ? "velmorant: title netplay loading = resident assets\n"
                              : "velmorant: title netplay loading = original disc loader\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("velmorant: title netplay profile title-1 (sim)\n"), std::string::npos) << out;
        EXPECT_EQ(psx_mod_netplay_loading(), on ? 1 : 0);
        EXPECT_EQ(mod_runtime_session_plan_fp(), loading_fp(on));
        EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), mod_runtime_session_plan_fp())
            << "this machine proves the plan it committed";
        // The loader's own plugin is not an entry of the plan even when loading is on; the choice
        // is read through psx_mod_netplay_loading.
        ASSERT_EQ(state().plan.plugins.size(), 1u);
        EXPECT_EQ(state().plan.plugins[0].id, "sim");
        EXPECT_FALSE(catalog().feature_enabled("pkg", "turbo")) << "only the loading feature is selectable";
        EXPECT_FALSE(catalog().feature_enabled("loader", "extras"));
        mod_runtime_end_netplay();
        EXPECT_EQ(psx_mod_netplay_is_active(), 0);
        EXPECT_TRUE(catalog().feature_enabled("pkg", "turbo")) << "the offline catalog is back";
        EXPECT_TRUE(catalog().feature_enabled("loader", "extras"));
        EXPECT_EQ(catalog().feature_enabled("loader", "resident"), on);
    }
}

// The host may offer the loading feature or nothing. An offer without packages commits with the
// loader off, even with the loader-on fingerprint in the record. The 64 letters have the right
// length but the wrong value, and the last case has the right feature name under the wrong
// package.
TEST_F(TitleLoading, TheHostsLoadingOfferIsTakenOnlyAsTheLoadingFeatureWithTheHostsFingerprint)
{
    struct Case {
        std::string fingerprint;
        std::vector<std::array<const char *, 3>> entries;
        const char *error; // null: committed
        int loading;
    };
    const Case cases[] = {
        {loading_fp(true), {{"loader", "1.0.0", "resident"}}, nullptr, 1},
        {loading_fp(true), {}, nullptr, 0}, // no package offered: the loader off
        {std::string(64, 'a'), {{"loader", "1.0.0", "resident"}}, "Title loading option differs from the host's verified plan", 0},
        {loading_fp(true), {{"loader", "1.0.0", "resident"}, {"pkg", "1.0.0", "turbo"}}, "Unsupported mod in the title netplay loading plan", 0},
        {loading_fp(true), {{"loader", "1.0.0", "resident,extras"}}, "Unsupported mod in the title netplay loading plan", 0},
        {loading_fp(true), {{"pkg", "1.0.0", "resident"}}, "Unsupported mod in the title netplay loading plan", 0},
    };
    for (const Case &c : cases) {
        s_caps = {};
        offer(c.fingerprint.c_str(), c.entries);
        std::string error;
        testing::internal::CaptureStdout();
        const bool ok = mod_runtime_commit_for_netplay({}, &error);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_EQ(psx_mod_netplay_loading(), c.loading);
        // Ended after refusals as well as commits, so each case starts from the offline catalog.
        mod_runtime_end_netplay();
    }
    s_caps = {};
    offer(loading_fp(true).c_str(), {{"loader", "1.0.0", "resident"}});
    // Set after offer(), which would write outside the record if given that many entries.
    s_caps.package_count = 17; // more than the record holds
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_for_netplay({}, &error));
    EXPECT_EQ(error, "Netplay mod plan offer is malformed.");
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

TEST_F(TitleLoading, ALoadingFeatureWhosePluginIsNotRegisteredIsRefused)
{
    // Registers the simulation plugin again but not the loader's, so the refusal can come only
    // from the loading feature.
    mod_clear_plugins_for_tests();
    mod_register_activation_plugin("sim", mod_fixture::no_callback);
    ASSERT_TRUE(catalog().set_feature_enabled("loader", "resident", true));
    std::string error;
    EXPECT_FALSE(mod_runtime_commit_netplay({}, &error));
    EXPECT_EQ(error, "Title loading option must resolve to its native plugin");
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

} // namespace
