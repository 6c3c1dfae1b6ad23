// Media preparation: trusted preparers run for the features that are on,
// their outputs checked against the declarations and recorded all at once.
#include "mods/mod_prepare.h"
#include "core/base/launch_timing.h"
#include "mod_package_fixture.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using mod_fixture::feature;
using mod_fixture::integer_option;
using Outputs = std::map<std::string, fs::path>;

// Sixty-four hex digits, the length of a SHA-256 digest. No test writes a file with this digest,
// and success cases still expect the path to be recorded, so these tests pin the declaration check
// and not a comparison of file contents.
const std::string kDigest(64, 'a');

// Builds one input-only resource table. extra lands inside the same table, so it must be whole key
// lines ending in a newline, such as "required = true\n". The label is the id plus " label", which
// is why an error for id "in" reads "select in label".
std::string input(const std::string &id, const std::string &extra = "", const std::string &feature_id = "f")
{
    return "[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ninput_only = true\n" + extra;
}

// The output counterpart of input(). The size and sha256 lines are what make the resource
// acceptable as a preparer's result: the table row that declares "out" without them expects a
// refusal.
std::string output(const std::string &id, const std::string &extra = "", const std::string &feature_id = "f")
{
    return "[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\nformat = \"file\"\nsize = 4\nsha256 = \"" + kDigest + "\"\n" + extra;
}

// A preparer that hands back what the test set, and what it received.
struct FakePreparer {
    // Returned as they are, except that a key named "throw" makes the call throw instead.
    Outputs outputs;
    bool ok = true;
    std::string error;
    int calls = 0;
    // Copies of the contexts, so a test can examine them after prepare() has returned. The package
    // inside is still reached through a pointer, so read it before the packages are scanned again.
    std::vector<VelmorantV4::ModPrepareContext> seen;

    // The returned function holds a pointer to this object. The object must therefore stay alive
    // and in place for as long as the registry may call it.
    VelmorantV4::ModPreparerFunction function()
    {
        return [this](const VelmorantV4::ModPrepareContext &context, Outputs &out, std::string &why) {
            ++calls;
            seen.push_back(context);
            if (outputs.count("throw"))
                throw std::runtime_error("preparer crashed");
            // The outputs are handed over even when ok is false, so a failing preparer can also
            // leave results behind.
            out = outputs;
            why = error;
            return ok;
        };
    }
};

class Prepare : public mod_fixture::Store {
public:
    // Registered together under "prep": first as the primary function, second as the one used when
    // the secondary is asked for.
    FakePreparer first, second;
    std::vector<std::string> reports;
    // Each flag makes the progress callback return false at one stage, before a preparer is called
    // or after all of them have run.
    bool cancel_preparing = false, cancel_verifying = false;

    void SetUp() override
    {
        Store::SetUp();
        // The registry outlives a single test and refuses an id that is already taken, so it has
        // to be empty before "prep" is registered.
        VelmorantV4::mod_clear_media_preparers_for_tests();
        ASSERT_TRUE(VelmorantV4::mod_register_media_preparer("prep", first.function(), second.function()));
    }
    void TearDown() override
    {
        // The registered functions point into first and second, so they are dropped before the
        // fixture and its members go away.
        VelmorantV4::mod_clear_media_preparers_for_tests();
        Store::TearDown();
    }
    // Records each status and answers whether to go on; false cancels. The stage is told apart by
    // the status text alone, so a changed wording of the verifying status would make
    // cancel_verifying ineffective.
    VelmorantV4::ModPrepareProgress progress()
    {
        return [this](float fraction, const std::string &status) {
            EXPECT_EQ(fraction, -1.0f);
            reports.push_back(status);
            if (status == "Verifying prepared content")
                return !cancel_verifying;
            return !cancel_preparing;
        };
    }
    // "" on success, else the error; a failure must leave the selections.
    std::string prepare(bool use_secondary = false, const std::string &game = "GAME-1")
    {
        // Taken before the call so that each failing test also checks that nothing was partly
        // recorded, without having to ask for it.
        const std::string before = dump();
        std::string error;
        if (packages.prepare_resources(game, dir / "disc.cue", dir / "imports", &error, use_secondary, progress()))
            return "";
        EXPECT_EQ(dump(), before) << "unchanged after a failure";
        return error;
    }
    // The stored feature choices with their resource paths.
    std::string dump() const
    {
        std::string text;
        for (const auto &[package_id, selection] : packages.selections)
            for (const auto &[feature_id, choice] : selection.features) {
                text += package_id + "/" + feature_id;
                if (choice.enabled_set)
                    text += choice.enabled ? " on" : " off";
                for (const auto &[resource, path] : choice.resources)
                    text += " " + resource + ":" + path;
                text += "\n";
            }
        return text;
    }
    // Gives "" when the package, feature or resource has no entry. Each level is tested with count
    // before at, so a missing entry neither throws nor gets created.
    std::string recorded(const std::string &package, const std::string &resource, const std::string &feature_id = "f")
    {
        const auto &s = packages.selections;
        if (!s.count(package) || !s.at(package).features.count(feature_id))
            return "";
        const auto &resources = s.at(package).features.at(feature_id).resources;
        return resources.count(resource) ? resources.at(resource) : "";
    }
    void put_prepared(const std::string &id, const std::string &tables,
                      const std::string &target = mod_fixture::kAnyTarget)
    {
        put(id, tables, "prepare = \"prep\"\n", target);
    }
};

TEST_F(Prepare, OutputsAreRecorded)
{
    // "disc" is required and gets a path below; "extra" is optional and gets none, yet must still
    // reach the preparer with an empty path. The declared output must not appear among the inputs.
    put_prepared("pkg", feature("f") + input("disc", "required = true\n") + input("extra") + output("out"));
    scan();
    test_files::write_text(dir / "in.bin", "disc");
    ASSERT_TRUE(packages.set_feature_resource_path("pkg", "f", "disc", dir / "in.bin"));
    first.outputs = {{"out", dir / "made.bin"}};
    ASSERT_EQ(prepare(), "");
    EXPECT_EQ(recorded("pkg", "out"), (dir / "made.bin").string());
    ASSERT_EQ(first.seen.size(), 1u);
    const VelmorantV4::ModPrepareContext &context = first.seen[0];
    EXPECT_EQ(context.package->id, "pkg");
    EXPECT_EQ(context.feature_id, "f");
    EXPECT_EQ(context.disc_path, dir / "disc.cue");
    EXPECT_EQ(context.imports_dir, dir / "imports");
    EXPECT_EQ(context.base_dir, dir.path());
    EXPECT_EQ(context.inputs, (Outputs{{"disc", dir / "in.bin"}, {"extra", ""}})) << "an optional input without path";
    EXPECT_TRUE(context.progress);
    // One report comes before the feature's preparer and one after the preparers are done; the
    // order matters, since cancellation hangs on these reports.
    EXPECT_EQ(reports, (std::vector<std::string>{"Preparing f", "Verifying prepared content"}));
    EXPECT_EQ(second.calls, 0);
}

TEST_F(Prepare, TimingScopeCoversThePreparerCall)
{
    put_prepared("pkg", feature("f") + output("out"));
    scan();
    first.outputs = {{"out", dir / "made.bin"}};
    ASSERT_EQ(prepare(), "");
    HostLaunchTimingEntry entries[kHostLaunchRingSlots];
    const uint32_t n = host_launch_timing_snapshot(entries, kHostLaunchRingSlots, nullptr, nullptr);
    // Must stop the test when the snapshot is empty, because n - 1 would wrap around on an
    // unsigned zero. The last entry is read because earlier tests in the same process may have
    // left records.
    ASSERT_GT(n, 0u);
    const HostLaunchTimingRecord &last = entries[n - 1].record;
    EXPECT_EQ(last.stage, HOST_LAUNCH_MEDIA_PROVIDER);
    EXPECT_STREQ(last.package, "pkg");
    EXPECT_STREQ(last.feature, "f");
    EXPECT_EQ(last.ok, 1u);
}

// One row of the outcome table: the package's tables, what the preparer returns, and the expected
// result.
struct PrepareCase {
    const char *name;
    std::string tables;
    Outputs outputs;
    std::string error; // "" succeeds
    // False only where the run ends or skips the feature before the call. Rows whose outputs are
    // refused keep true, because that check needs the preparer's answer.
    bool preparer_runs = true;
};

TEST_F(Prepare, OutcomeTable)
{
    const std::string on = feature("f"), off = feature("f", false);
    // Nothing sets level in these tests, and resources conditioned on level 2 are expected to be
    // out of force: a required one is then not missed, and an output for it is refused as
    // undeclared.
    const std::string level = integer_option("f", "level", 1, 3, 1);
    const fs::path made = "/made.bin";
    const std::vector<PrepareCase> rows{
        {"feature off", off + input("in", "required = true\n") + output("out", "required = true\n"), {}, "", false},
        {"required input missing", on + input("in", "required = true\n"), {}, "pkg: select in label", false},
        {"required input of other conditions", on + level + input("in", "required = true\nwhen = { level = \"2\" }\n"),
         {}, ""},
        {"output declared", on + output("out"), {{"out", made}}, ""},
        {"optional output left out", on + output("out"), {}, ""},
        {"required output left out", on + output("out", "required = true\n"), {}, "pkg: preparer omitted out label"},
        {"required output of other conditions",
         on + level + output("out", "required = true\nwhen = { level = \"2\" }\n"), {}, ""},
        {"undeclared output", on + output("out"), {{"other", made}},
         "preparer returned an undeclared or unverified output"},
        {"input as output", on + input("in"), {{"in", made}}, "preparer returned an undeclared or unverified output"},
        {"output without digest",
         on + "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Out\"\n", {{"out", made}},
         "preparer returned an undeclared or unverified output"},
        {"output of another feature", on + feature("g") + output("out", "", "g"), {{"out", made}},
         "preparer returned an undeclared or unverified output"},
        {"output of other conditions", on + level + output("out", "when = { level = \"2\" }\n"), {{"out", made}},
         "preparer returned an undeclared or unverified output"},
        {"preparer throws", on, {{"throw", made}}, "preparer crashed"},
    };
    for (const PrepareCase &row : rows) {
        SCOPED_TRACE(row.name);
        // Every row reuses the id "pkg", so both the files and the stored selections must go;
        // otherwise an "out" recorded by one row would still be there for the next.
        fs::remove_all(dir / "mods");
        packages.selections.clear();
        put_prepared("pkg", row.tables);
        scan();
        first.outputs = row.outputs;
        first.calls = 0;
        EXPECT_EQ(prepare(), row.error);
        EXPECT_EQ(first.calls, row.preparer_runs ? 1 : 0);
        // A success without an "out" entry, such as an omitted optional output, has no path to
        // compare.
        if (row.error.empty() && row.outputs.count("out")) {
            EXPECT_EQ(recorded("pkg", "out"), made.string());
        }
    }
}

TEST_F(Prepare, PreparerFailureNamesThePackage)
{
    put_prepared("pkg", feature("f"));
    scan();
    first.ok = false;
    first.error = "disc not recognised";
    EXPECT_EQ(prepare(), "pkg: disc not recognised");
    // The package prefix stays even when the preparer gives no reason. An exception, by contrast,
    // is reported in the table above with its bare text.
    first.error.clear();
    EXPECT_EQ(prepare(), "pkg: ");
    ASSERT_TRUE(VelmorantV4::mod_register_media_preparer("solo", first.function(), nullptr));
    put("pkg", feature("f"), "prepare = \"solo\"\n");
    scan();
    EXPECT_EQ(prepare(true), "pkg: ") << "no secondary function";
}

TEST_F(Prepare, SecondaryFunctionRunsWhenAsked)
{
    put_prepared("pkg", feature("f") + output("out"));
    scan();
    second.outputs = {{"out", dir / "second.bin"}};
    ASSERT_EQ(prepare(true), "");
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(recorded("pkg", "out"), (dir / "second.bin").string());
}

// The empty report list shows that the preparer is looked up before the first progress call.
TEST_F(Prepare, UnregisteredPreparerFailsBeforeAnyReport)
{
    put("pkg", feature("f"), "prepare = \"missing\"\n");
    scan();
    EXPECT_EQ(prepare(), "pkg: media preparer is not installed");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Prepare, PackagesWithoutPreparerOrForOtherGamesAreSkipped)
{
    put("plain", feature("f"));
    put_prepared("other-game", feature("f"), "[[target]]\ngame_id = \"GAME-2\"\n");
    put_prepared("no-target", feature("f"));
    scan();
    // Done on the installed package after the scan, so it has no targets at all, which must match
    // no game instead of every game.
    installed("no-target").targets.clear();
    ASSERT_EQ(prepare(), "");
    EXPECT_EQ(first.calls, 0);
    // The verifying stage is reported even when no preparer had to run.
    EXPECT_EQ(reports, std::vector<std::string>{"Verifying prepared content"});
    EXPECT_TRUE(packages.selections.empty());
    ASSERT_EQ(prepare(false, "GAME-2"), "");
    // Only "other-game" runs for GAME-2: "plain" names no preparer and "no-target" is skipped
    // again.
    EXPECT_EQ(first.calls, 1);
}

// Feature f of package a is off by itself, but b's feature g is on and requires it. Preparation
// has to follow that effective state and not the package's own default.
TEST_F(Prepare, FeatureOnForARequirementIsPrepared)
{
    put_prepared("a", feature("f", false) + output("out"));
    put("b", feature("g") + "[[requirement]]\nfeature = \"g\"\npackage = \"a\"\nrequires_feature = \"f\"\n");
    scan();
    first.outputs = {{"out", dir / "made.bin"}};
    ASSERT_EQ(prepare(), "");
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(recorded("a", "out"), (dir / "made.bin").string());
}

TEST_F(Prepare, SecondPackageFailingRecordsNothing)
{
    put_prepared("a", feature("f") + output("out"));
    put_prepared("b", feature("f") + output("out", "required = true\n"));
    scan();
    // One preparer serves both packages: a's call succeeds, b's fails.
    int calls = 0;
    // SetUp already took "prep", so it must be cleared before this function can be registered
    // under the same id.
    VelmorantV4::mod_clear_media_preparers_for_tests();
    ASSERT_TRUE(VelmorantV4::mod_register_media_preparer(
        "prep",
        [&](const VelmorantV4::ModPrepareContext &context, Outputs &out, std::string &why) {
            ++calls;
            if (context.package->id == "b") {
                why = "b failed";
                return false;
            }
            out = {{"out", dir / "made.bin"}};
            return true;
        },
        nullptr));
    EXPECT_EQ(prepare(), "b: b failed");
    // Two calls prove that a had already succeeded when b failed, so a's missing path below comes
    // from recording being held back until all have passed.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(recorded("a", "out"), "");
}

TEST_F(Prepare, CancellationRecordsNothing)
{
    put_prepared("pkg", feature("f") + output("out"));
    scan();
    first.outputs = {{"out", dir / "made.bin"}};
    cancel_preparing = true;
    EXPECT_EQ(prepare(), "Preparation canceled.");
    EXPECT_EQ(first.calls, 0) << "before the preparer";
    cancel_preparing = false;
    cancel_verifying = true;
    EXPECT_EQ(prepare(), "Preparation canceled.");
    // The counter is not reset between the two runs: the first adds 0 because it stops at
    // "Preparing f", the second adds 1 and is canceled while verifying.
    EXPECT_EQ(first.calls, 1) << "after every preparer ran";
    EXPECT_EQ(recorded("pkg", "out"), "");
}

TEST_F(Prepare, RegistryRefusesBadEntries)
{
    EXPECT_FALSE(VelmorantV4::mod_register_media_preparer("prep", first.function(), nullptr)) << "taken";
    EXPECT_FALSE(VelmorantV4::mod_register_media_preparer("Bad Id", first.function(), nullptr));
    // A primary function is mandatory even when a secondary one is given; the reverse, a primary
    // alone, is accepted.
    EXPECT_FALSE(VelmorantV4::mod_register_media_preparer("empty", nullptr, first.function()));
    EXPECT_TRUE(VelmorantV4::mod_register_media_preparer("only-primary", first.function(), nullptr));
}

} // namespace

namespace {

// XDG_DATA_HOME wins over HOME, HOME is extended with .local/share, and with neither set the
// result is an empty path, which callers have to expect.
TEST(ModImportsFolder, LiesInTheUsersDataFolder)
{
    test_support::ScopedEnv env;
    env.set("XDG_DATA_HOME", "/data").set("HOME", "/home/p");
    EXPECT_EQ(VelmorantV4::mod_imports_folder(), std::filesystem::path("/data/velmorant/imports"));
    env.set("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(VelmorantV4::mod_imports_folder(), std::filesystem::path("/home/p/.local/share/velmorant/imports"));
    env.set("HOME", nullptr);
    EXPECT_EQ(VelmorantV4::mod_imports_folder(), std::filesystem::path());
}

} // namespace
