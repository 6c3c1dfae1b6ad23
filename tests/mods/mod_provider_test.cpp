// The launcher's mod provider over test catalogs: its table, its queries
// with their orders and filters, its changes with the save and the
// refreshed resolution, and its commits.
#include "mods/mod_commands.h"
#include "mods/mod_netplay.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/plugin_activation.h"

#include "mod_package_fixture.h"
#include "zip_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;
using VelmorantV4::state;

// A texture feature whose folder resource carries texture_game_id "GAME-1", the same id
// initialize() passes to the runtime. Two tests share it, and one appends an option table, which
// works because each [[...]] header starts a new table.
const std::string kTexturePackage = mod_fixture::feature("tex") + mod_fixture::plugin("tex", "psx.hd-textures") +
                                    "[[resource]]\nfeature = \"tex\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                                    "format = \"folder\"\ntexture_game_id = \"GAME-1\"\n";

// Drives the runtime through its C table while looking into state() directly to seed or check what
// the table cannot show. The runtime and its state are shared by the whole process, so both SetUp
// and TearDown reset them.
class ModProvider : public mod_fixture::Store {
public:
    // Fetched anew in SetUp. It points at the runtime's live table, so a later setter can change
    // what is read through it.
    const KestalLauncherCModProvider *p = nullptr;

    void SetUp() override
    {
        // The base set-up runs first and its tear-down last, so the runtime is reset both times
        // within the store's lifetime.
        Store::SetUp();
        VelmorantV4::mod_runtime_reset_for_tests();
        VelmorantV4::mod_runtime_set_netplay_content_negotiation(false);
        VelmorantV4::mod_runtime_set_hide_hidden_features(false);
        psx_mod_commands_reset();
        // A test that puts no package still hands initialize() an existing mods directory.
        fs::create_directories(dir / "mods");
        p = VelmorantV4::mod_runtime_launcher_provider();
    }
    void TearDown() override
    {
        // Switches a test has turned on are put back here, so they do not reach whatever runs next
        // in the same process.
        VelmorantV4::mod_runtime_set_netplay_content_negotiation(false);
        VelmorantV4::mod_runtime_set_hide_hidden_features(false);
        VelmorantV4::mod_runtime_reset_for_tests();
        psx_mod_commands_reset();
        Store::TearDown();
    }
    // Call it after the packages are written, since this is where the runtime is given the mods
    // directory. A failed ASSERT leaves just this helper, not the calling test, which would then
    // go on with an uninitialized runtime.
    void initialize()
    {
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(dir / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    }
    // Writes a manifest below mods/bundled instead of using put(), which makes the package count
    // as shipped with the game. The plain keys must come before the target and the other tables,
    // because in TOML a key after a table header belongs to that table.
    void put_bundled(const std::string &id, const std::string &tables)
    {
        test_files::write_text(dir / "mods" / "bundled" / id / "1.0.0" / "manifest.toml",
                               "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                                   "\"\n" + mod_fixture::kAnyTarget + tables);
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the query
    // fails, the caller gets the zeroed record, so its text checks fail against empty strings
    // instead of reading garbage.
    KestalLauncherCModPackage package(int n)
    {
        KestalLauncherCModPackage out{};
        EXPECT_EQ(p->package_get(nullptr, n, &out), 1);
        return out;
    }
    KestalLauncherCModVersion version(const char *id, int n)
    {
        KestalLauncherCModVersion out{};
        EXPECT_EQ(p->version_get(nullptr, id, n, &out), 1);
        return out;
    }
    // Goes straight to the catalog, so a test can change a selection without also exercising the
    // provider's own change calls.
    void enable_feature(const std::string &package, const std::string &feature)
    {
        std::string error;
        ASSERT_TRUE(state().catalog.set_feature_enabled(package, feature, true, &error)) << error;
    }
    // Tests use the presence of this file as the sign that a change was saved.
    fs::path state_file() const { return dir / "mods" / "state.toml"; }
};

TEST_F(ModProvider, TableFillsItsSlotsAndLeavesTheOthersNull)
{
    ASSERT_NE(p, nullptr);
    // This is why the tests pass nullptr as the first argument of each call.
    EXPECT_EQ(p->user_data, nullptr);
    EXPECT_NE(p->feature_set_quick, nullptr);
    EXPECT_NE(p->commit, nullptr);
    EXPECT_NE(p->commit_netplay, nullptr);
    EXPECT_NE(p->feature_resource_set_path, nullptr);
    // A caller has to test these slots for null before using them, as the provider leaves them
    // unfilled.
    EXPECT_EQ(p->package_extension, nullptr);
    EXPECT_EQ(p->package_filter_label, nullptr);
    EXPECT_EQ(p->load_error_count, nullptr);
    EXPECT_EQ(p->load_error_get, nullptr);
    EXPECT_EQ(p->prepare_before_commit, 0);
    EXPECT_EQ(p->prepare_needed, nullptr);
    EXPECT_EQ(p->selection_generation, nullptr);
    EXPECT_EQ(p->commit_with_progress, nullptr);
    EXPECT_EQ(p->import_resource, nullptr);
    EXPECT_EQ(p->hide_hidden_features, 0);
    // The pointer was fetched before this call, so reading 1 through it below shows that the
    // setter updates the table in place and no new fetch is needed.
    VelmorantV4::mod_runtime_set_hide_hidden_features(true);
    EXPECT_EQ(p->hide_hidden_features, 1);
}

TEST_F(ModProvider, NoPackagesAnswersZeroAndLeavesTheRecord)
{
    initialize();
    EXPECT_EQ(p->package_count(nullptr), 0);
    KestalLauncherCModPackage out;
    // A nonzero fill makes any write by the failed call visible; a zeroed record would hide one
    // that stores an empty id.
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(p->package_get(nullptr, 0, &out), 0);
    // The cast matters where plain char is signed: the byte 0xAB would read as -85 and never equal
    // 171.
    EXPECT_EQ(static_cast<unsigned char>(out.id[0]), 0xAB);
    EXPECT_EQ(p->feature_count(nullptr), 0);
    // An unknown package id is an ordinary empty answer, not a failure, so the error text below
    // stays empty.
    EXPECT_EQ(p->version_count(nullptr, "none"), 0);
    EXPECT_STREQ(p->error(nullptr), "");
}

// Versions are listed as plain text: "1.10.0" comes before "1.2.0" because '1' sorts before '2' at
// the third character. Numeric order would put 1.10.0 last.
TEST_F(ModProvider, PackagesByIdAndVersionsInByteOrder)
{
    for (const char *v : {"1.10.0", "1.2.0", "1.9.0"})
        put("zeta", mod_fixture::feature("f", false), "author = \"Ann\"\n", mod_fixture::kAnyTarget, v);
    // Written after zeta but expected at index 0, so the package order comes from the id and not
    // from the order of creation.
    put("alpha", mod_fixture::feature("f", false));
    initialize();
    ASSERT_EQ(p->package_count(nullptr), 2);
    EXPECT_STREQ(package(0).id, "alpha");
    const KestalLauncherCModPackage zeta = package(1);
    EXPECT_STREQ(zeta.id, "zeta");
    EXPECT_STREQ(zeta.version, "1.10.0");
    EXPECT_STREQ(zeta.author, "Ann");
    ASSERT_EQ(p->version_count(nullptr, "zeta"), 3);
    const char *order[] = {"1.10.0", "1.2.0", "1.9.0"};
    for (int i = 0; i < 3; ++i) {
        const KestalLauncherCModVersion v = version("zeta", i);
        EXPECT_STREQ(v.version, order[i]);
        // With no stored choice 1.10.0 is selected. It is both the first in the list and the
        // highest number, and exactly one entry may carry the flag.
        EXPECT_EQ(v.selected, i == 0 ? 1 : 0);
        EXPECT_EQ(v.removable, 1);
    }
    KestalLauncherCModVersion none{};
    // The valid indexes are 0 to 2; the count itself and a negative index are both refused.
    EXPECT_EQ(p->version_get(nullptr, "zeta", 3, &none), 0);
    EXPECT_EQ(p->version_get(nullptr, "zeta", -1, &none), 0);
}

// Both features start disabled, so at first the two packages differ just in where they came from.
// Indexes follow the ids: "added" is 0 and "shipped" is 1.
TEST_F(ModProvider, BundledNeverRemovableInstalledOnlyWhileUnused)
{
    put_bundled("shipped", mod_fixture::feature("f", false));
    put("added", mod_fixture::feature("f", false));
    initialize();
    EXPECT_EQ(package(0).removable, 1); // "added"
    EXPECT_EQ(package(1).removable, 0); // "shipped"
    EXPECT_EQ(version("shipped", 0).removable, 0);
    // Enabling one feature is enough to turn removable from 1 to 0, for the package and for its
    // version alike.
    enable_feature("added", "f");
    const KestalLauncherCModPackage added = package(0);
    EXPECT_EQ(added.removable, 0);
    EXPECT_EQ(added.has_enabled_feature, 1);
    EXPECT_EQ(version("added", 0).removable, 0);
    // The removable flag is more than a hint for the display: the call itself refuses as well and
    // says why.
    EXPECT_EQ(p->remove(nullptr, "shipped", "1.0.0"), 0);
    EXPECT_STREQ(p->error(nullptr), "cannot remove a bundled package; it ships with the game");
}

// The feature index runs across all packages, in id order and then in manifest order. Package b is
// written first, yet a's single feature is 0 and b's two are 1 and 2.
TEST_F(ModProvider, FeaturesListPackageByPackageWithTheirFields)
{
    put("b", mod_fixture::feature("one", true, "group = \"Look\"\nauthor = \"Own\"\nhidden = true\n") +
                 mod_fixture::feature("two", false, "channel = \"experimental\"\n") +
                 mod_fixture::integer_option("two", "level", 0, 9, 3),
        "author = \"Pack\"\n");
    put("a", mod_fixture::feature("only", false));
    initialize();
    ASSERT_EQ(p->feature_count(nullptr), 3);
    KestalLauncherCModFeature f{};
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "a");
    // Neither the feature nor its package names an author, so the text is empty. Below, "one" has
    // its own author, which wins, and "two" takes over "Pack" from its package.
    EXPECT_STREQ(f.author, "");
    ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
    EXPECT_STREQ(f.feature_id, "one");
    EXPECT_STREQ(f.group, "Look");
    EXPECT_STREQ(f.author, "Own");
    EXPECT_EQ(f.enabled, 1);
    // A hidden feature is still listed and merely flagged; SetUp has turned the hiding switch off.
    EXPECT_EQ(f.hidden, 1);
    ASSERT_EQ(p->feature_get(nullptr, 2, &f), 1);
    EXPECT_STREQ(f.feature_id, "two");
    EXPECT_STREQ(f.author, "Pack");
    EXPECT_EQ(f.channel, KESTAL_MOD_CHANNEL_EXPERIMENTAL);
    EXPECT_EQ(f.option_count, 1);
    EXPECT_EQ(p->feature_get(nullptr, 3, &f), 0);
    KestalLauncherCModOption o{};
    ASSERT_EQ(p->feature_option_get(nullptr, "b", "two", 0, &o), 1);
    EXPECT_STREQ(o.id, "level");
    // The value is given as text even for an integer option, here the default 3, while the limits
    // are numbers.
    EXPECT_STREQ(o.value, "3");
    EXPECT_EQ(o.type, KESTAL_MOD_OPTION_INT);
    EXPECT_EQ(o.maximum, 9);
    // Options belong to one feature: "one" has none, although "two" in the same package does.
    EXPECT_EQ(p->feature_option_get(nullptr, "b", "one", 0, &o), 0);
}

// Plants the diagnostic by hand in the last resolution, so no real conflict has to be built. It
// also shows that the queries read that resolution when they are called.
TEST_F(ModProvider, DiagnosticIsListedForBothPairsWithTheOtherParty)
{
    put("p", mod_fixture::feature("a", false));
    put("q", mod_fixture::feature("b", false));
    initialize();
    VelmorantV4::ModResolution::Diagnostic d;
    d.message = "both claim the intro";
    d.title = "intro";
    d.package_id = "p";
    d.feature_id = "a";
    d.other_package_id = "q";
    d.other_feature_id = "b";
    state().last_resolution.diagnostics.push_back(d);
    struct Row {
        const char *package, *feature, *other_package, *other_feature;
    };
    // One stored record answers for both sides. Asked about p/a it names q/b as the other party,
    // and asked about q/b it names p/a.
    for (const Row &row : {Row{"p", "a", "q", "b"}, Row{"q", "b", "p", "a"}}) {
        ASSERT_EQ(p->diagnostic_count(nullptr, row.package, row.feature), 1);
        KestalLauncherCModDiagnostic out{};
        ASSERT_EQ(p->diagnostic_get(nullptr, row.package, row.feature, 0, &out), 1);
        EXPECT_EQ(out.severity, 2);
        EXPECT_STREQ(out.title, "intro");
        EXPECT_STREQ(out.message, "both claim the intro");
        EXPECT_STREQ(out.other_package, row.other_package);
        EXPECT_STREQ(out.other_feature, row.other_feature);
    }
    // Package and feature must match on the same side; p from one side with b from the other finds
    // nothing.
    EXPECT_EQ(p->diagnostic_count(nullptr, "p", "b"), 0);
    KestalLauncherCModFeature f{};
    // Index 1 is q's feature b, the second party, so the summary in the feature record covers that
    // side too.
    ASSERT_EQ(p->feature_get(nullptr, 1, &f), 1);
    EXPECT_EQ(f.has_diagnostic, 1);
    EXPECT_STREQ(f.diagnostic_text, "both claim the intro");
}

// The status is worked out at each query and not stored with the path: the same binding reads as
// ready while the folder exists and as missing once it is gone.
TEST_F(ModProvider, ResourceStatusFollowsThePath)
{
    const std::string resource = "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nformat = \"folder\"\n";
    put("p", mod_fixture::feature("f", true) + resource);
    initialize();
    ASSERT_EQ(p->feature_resource_count(nullptr, "p", "f"), 1);
    KestalLauncherCModResource r{};
    ASSERT_EQ(p->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
    EXPECT_STREQ(r.kind, "folder");
    fs::create_directories(dir / "there");
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "p", "f", "r", (dir / "there").c_str()), 1) << p->error(nullptr);
    ASSERT_EQ(p->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
    EXPECT_STREQ(r.path, (dir / "there").c_str());
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1);
    // Removes the folder without telling the provider, so the next query has to look at the disk
    // to notice.
    fs::remove(dir / "there");
    ASSERT_EQ(p->feature_resource_get(nullptr, "p", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.ready, 0);
    // Nothing but the path was changed here, so setting a path alone writes the state file.
    EXPECT_TRUE(fs::exists(state_file()));
}

TEST_F(ModProvider, FailedTexturePackStatusIsCached)
{
    put("tex", kTexturePackage);
    initialize();
    std::string error;
    fs::create_directories(dir / "empty");
    // Binds through the catalog, so the provider's own check of a new path does not come into it
    // and the status query is the one that meets the bad folder.
    ASSERT_TRUE(state().catalog.set_feature_resource_path("tex", "tex", "pack", dir / "empty", &error)) << error;
    KestalLauncherCModResource r{};
    ASSERT_EQ(p->feature_resource_get(nullptr, "tex", "tex", 0, &r), 1);
    EXPECT_EQ(r.ready, 0);
    // A cache entry is keyed by game id, a newline and the folder path, so one folder can have
    // separate verdicts for different games.
    const std::string key = "GAME-1\n" + (dir / "empty").string();
    // Must be a reference: the edit below has to reach the runtime's own cache, not a copy.
    auto &cache = VelmorantV4::texture_install_status();
    ASSERT_EQ(cache.count(key), 1u);
    EXPECT_STREQ(r.status, cache.at(key).message.c_str());
    EXPECT_FALSE(cache.at(key).message.empty());
    // The planted text tells a cache hit from a new check. If the folder were examined again, the
    // next query would give the real message instead.
    cache.at(key).message = "cached verdict";
    ASSERT_EQ(p->feature_resource_get(nullptr, "tex", "tex", 0, &r), 1);
    EXPECT_STREQ(r.status, "cached verdict");
}

// The folder exists but holds no texture pack. With the option at its default of true the provider
// refuses to bind it; with the option at false the same path is accepted unchecked.
TEST_F(ModProvider, TextureBindingIsValidatedUnlessReplacementsAreOff)
{
    put("tex", kTexturePackage +
                   "[[option]]\nfeature = \"tex\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\n"
                   "default = \"true\"\n");
    initialize();
    fs::create_directories(dir / "empty");
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "tex", "tex", "pack", (dir / "empty").c_str()), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    // A refused path must not be left behind in the catalog.
    EXPECT_TRUE(state().catalog.feature_resource_path("tex", "tex", "pack") != dir / "empty");
    std::string error;
    ASSERT_TRUE(state().catalog.set_feature_option("tex", "tex", "replacements", "false", &error)) << error;
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "tex", "tex", "pack", (dir / "empty").c_str()), 1)
        << p->error(nullptr);
    EXPECT_EQ(state().catalog.feature_resource_path("tex", "tex", "pack"), dir / "empty");
}

// The package installed second has the lower version, 0.5.0 against 1.0.0, and still becomes the
// selected one. Installing therefore selects what was just installed, not the highest version.
TEST_F(ModProvider, InstallSelectsTheNewVersionAndRefusesARepeat)
{
    put("pkg", mod_fixture::feature("f", false), "", mod_fixture::kAnyTarget, "1.0.0");
    initialize();
    const std::string manifest = "format_version = 11\nid = \"pkg\"\nversion = \"0.5.0\"\nname = \"pkg\"\n" +
                                 mod_fixture::kAnyTarget + mod_fixture::feature("f", false);
    test_files::write_bytes(dir / "pkg.zip", test_zip::build({{"manifest.toml", manifest}}));
    ASSERT_EQ(p->install(nullptr, (dir / "pkg.zip").c_str()), 1) << p->error(nullptr);
    EXPECT_STREQ(package(0).version, "0.5.0");
    ASSERT_TRUE(fs::exists(state_file()));
    const std::string saved = test_files::read_text(state_file());
    // Removing the file gives the repeat something to show: had the refused install saved, the
    // file would be back.
    fs::remove(state_file());
    EXPECT_EQ(p->install(nullptr, (dir / "pkg.zip").c_str()), 0);
    EXPECT_STREQ(p->error(nullptr), "package version is already installed");
    EXPECT_FALSE(fs::exists(state_file()));
    EXPECT_FALSE(saved.empty());
}

TEST_F(ModProvider, QuickFlagRefusesAnUnknownFeature)
{
    put("p", mod_fixture::feature("f", false));
    initialize();
    EXPECT_EQ(p->feature_set_quick(nullptr, "p", "nope", 1), 0);
    // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(std::string(p->error(nullptr)).rfind("unknown feature: ", 0), 0u) << p->error(nullptr);
    EXPECT_EQ(p->feature_set_quick(nullptr, "p", "f", 1), 1);
    // A successful change clears the error left by the refusal above.
    EXPECT_STREQ(p->error(nullptr), "");
    KestalLauncherCModFeature f{};
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    EXPECT_EQ(f.quick_visible, 1);
}

// The package "legacy" has an option that names no feature, so it is changed through the
// package-wide set_option and enable calls.
TEST_F(ModProvider, WithoutAMeasuredDiscEveryChangeLeavesAnEmptyResolution)
{
    put("legacy", "[[option]]\nid = \"speed\"\nlabel = \"S\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n");
    put("q", mod_fixture::feature("f", false), "", mod_fixture::kAnyTarget, "2.0.0");
    initialize();
    ASSERT_TRUE(state().measured_disc_path.empty());
    // Selecting 2.0.0 picks the version q already has, and it must still count as a change and
    // refresh the resolution.
    const std::function<int()> changes[] = {
        [&] { return p->select(nullptr, "q", "2.0.0"); },
        [&] { return p->set_option(nullptr, "legacy", "speed", "4"); },
        [&] { return p->enable(nullptr, "legacy", 1); },
    };
    for (const auto &change : changes) {
        // Seeded anew in each round, so that every call has to replace the old result and clear
        // the old error by itself instead of profiting from the one before.
        state().last_resolution.ok = true;
        state().last_resolution.diagnostics.push_back({"m", "t", "q", "f", "", ""});
        state().error = "old";
        ASSERT_EQ(change(), 1) << p->error(nullptr);
        EXPECT_FALSE(state().last_resolution.ok);
        EXPECT_TRUE(state().last_resolution.diagnostics.empty());
        EXPECT_STREQ(p->error(nullptr), "");
    }
    KestalLauncherCModOption o{};
    ASSERT_EQ(p->option_get(nullptr, "legacy", 0, &o), 1);
    EXPECT_STREQ(o.value, "4");
    EXPECT_STREQ(o.default_value, "1");
    EXPECT_TRUE(fs::exists(state_file()));
}

// Each call has a null in one of its texts. Such a call returns 0 before it touches the error,
// unlike a real refusal, which replaces the text; the caller sees the older message.
TEST_F(ModProvider, NullTextsGiveZeroAndKeepTheError)
{
    initialize();
    state().error = "kept";
    EXPECT_EQ(p->install(nullptr, nullptr), 0);
    EXPECT_EQ(p->remove(nullptr, nullptr, "1"), 0);
    EXPECT_EQ(p->select(nullptr, "x", nullptr), 0);
    EXPECT_EQ(p->set_option(nullptr, "x", "y", nullptr), 0);
    EXPECT_EQ(p->feature_set_quick(nullptr, nullptr, "f", 1), 0);
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "p", "f", "r", nullptr), 0);
    EXPECT_STREQ(p->error(nullptr), "kept");
}

TEST_F(ModProvider, NetplayCommitWithoutProfileOrNegotiationSucceeds)
{
    initialize();
    state().error = "old";
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 1);
    EXPECT_STREQ(p->error(nullptr), "");
}

// A host's offer that lacks its fingerprint: only the offer commit refuses it.
PsxLobbyMatchCaps s_offer;
// Hands out the address and not a copy, so a test that rewrites s_offer after SetUp changes what
// the next commit sees.
const PsxLobbyMatchCaps *scripted_offer()
{
    return &s_offer;
}

// Starts each test with a valid offer that names pkg, and with pkg installed and its "view"
// feature on. The tests then vary the negotiation switch, the offer and the title profile to show
// which of them decides the commit.
class ModProviderNetplay : public ModProvider {
public:
    void SetUp() override
    {
        ModProvider::SetUp();
        VelmorantV4::plugin_activation_reset_for_tests();
        // The offer outlives a test and some tests blank it, so it is built from zero each time.
        s_offer = {};
        s_offer.valid = 1;
        s_offer.package_count = 1;
        std::strcpy(s_offer.packages[0].package_id, "pkg");
        VelmorantV4::mod_runtime_set_match_caps_source(scripted_offer);
        put("pkg", mod_fixture::feature("view") + mod_fixture::plugin("view", "other-helper", "netplay = \"local_view\"\n"));
        initialize();
    }
    void TearDown() override
    {
        VelmorantV4::mod_runtime_set_match_caps_source(nullptr);
        // The registration is process-wide. If it stayed, later netplay commits would take the
        // title path.
        psx_mod_netplay_profile_reset_for_tests();
        VelmorantV4::plugin_activation_reset_for_tests();
        ModProvider::TearDown();
    }
};

TEST_F(ModProviderNetplay, WithoutProfileOrNegotiationTheSessionIsClearedWhateverTheOffer)
{
    state().error = "old";
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("velmorant: mods cleared for netplay (vanilla session)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("own view"), std::string::npos) << "no own-view commit: " << out;
    EXPECT_STREQ(p->error(nullptr), "");
    // A cleared session still counts as committed; it just has no valid plan behind it.
    EXPECT_TRUE(state().committed);
    EXPECT_FALSE(state().plan.ok);
    EXPECT_FALSE(state().own_view);
}

TEST_F(ModProviderNetplay, WithNegotiationTheOfferCommitDecides)
{
    VelmorantV4::mod_runtime_set_netplay_content_negotiation(true);
    // The offer is the same as in the test above, where it was ignored; turning negotiation on is
    // what makes it count.
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 0);
    EXPECT_STREQ(p->error(nullptr), "Netplay mod plan is missing its fingerprint.");
    EXPECT_TRUE(state().catalog.feature_enabled("pkg", "view")) << "the catalog as before";
    // A zeroed offer is not valid, so there is no match to follow and the commit takes the direct
    // way.
    s_offer = {};
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 1) << "no match: the direct commit of an empty plan";
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(p->error(nullptr), "");
}

TEST_F(ModProviderNetplay, AProfileMakesItTheTitleCommitWhateverTheNegotiation)
{
    // Static, so the address given to the registration stays good after the test body ends, until
    // TearDown drops it.
    static PSXModNetplayProfile profile = {};
    profile.simulation_plugin = "sim";
    profile.profile_id = "title-1";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    // The error speaks of the title's plugin and not of the offer's fingerprint, so the profile is
    // looked at before the offer.
    EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 0);
    EXPECT_STREQ(p->error(nullptr), "Title netplay simulation plugin is not registered");
    VelmorantV4::mod_register_activation_plugin("sim", mod_fixture::no_callback);
    s_offer = {};
    for (const bool negotiation : {false, true}) {
        VelmorantV4::mod_runtime_set_netplay_content_negotiation(negotiation);
        testing::internal::CaptureStdout();
        EXPECT_EQ(p->commit_netplay(nullptr, nullptr), 1) << negotiation;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("velmorant: title netplay profile title-1 (sim)\n"), std::string::npos) << out;
        EXPECT_EQ(psx_mod_netplay_is_active(), 1);
        EXPECT_EQ(state().plan.fingerprint, "title-1");
        // Ends the session, so the second round has to activate netplay again and cannot pass on
        // the state of the first.
        VelmorantV4::mod_runtime_end_netplay();
    }
}

TEST_F(ModProvider, CommitReportsTheRefusalText)
{
    put("p", mod_fixture::feature("f", true), "", mod_fixture::kDiscTarget);
    initialize();
    EXPECT_EQ(p->commit(nullptr, (dir / "no-such.iso").c_str()), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    // A null path is treated like an empty one.
    EXPECT_EQ(p->commit(nullptr, nullptr), p->commit(nullptr, ""));
}

} // namespace
