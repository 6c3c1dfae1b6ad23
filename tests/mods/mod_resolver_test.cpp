// The resolver's activation, validation and dependency order over small
// package sets written into a scratch catalog: one row per set with the
// errors it must give (in order) or the order of its active packages.
#include "mod_package_fixture.h"

#include <functional>
#include <vector>

using namespace VelmorantV4;
using namespace mod_fixture;

namespace {

// Adds to the store fixture a way to compare the order of a plan.
class ModResolverTest : public Store {
public:
    // Turns the plan's package pointers into ids in plan order, so an expected order can be
    // written as plain strings.
    std::vector<std::string> ids(const ModResolution &r)
    {
        std::vector<std::string> out;
        for (const ModPackage *p : r.packages)
            out.push_back(p->id);
        return out;
    }
};

// Declared ahead because Row's setup takes the fixture, while the fixture's run() takes a Row.
class ModResolverRows;

// One package set with its expected outcome. The setup writes packages and may store selections;
// the errors must match exactly in text and order. A row with errors leaves the order empty, since
// a failed plan has no packages.
struct Row {
    const char *name;
    std::function<void(ModResolverRows &)> setup;
    std::vector<std::string> errors; // empty: the plan is ok
    std::vector<std::string> order;
    // Last and with a default, so just the row about a differing disc has to give one.
    std::string disc = kDisc;
};

class ModResolverRows : public ModResolverTest {
public:
    // The target defaults to kAnyTarget, so only the rows about targeting need to spell one out.
    void put_package(const std::string &id, const std::string &tables, const std::string &top = "",
                     const std::string &target = kAnyTarget)
    {
        put(id, tables, top, target);
    }
    // The setup has to run before the scan, which picks up the packages from disk. Selections are
    // stored at the same point, so they are in place when the resolver runs.
    void run(const Row &row)
    {
        // All rows run inside one test, so without the name a failure would not tell which row it
        // belongs to.
        SCOPED_TRACE(row.name);
        row.setup(*this);
        // The "empty catalog" row writes nothing, so the directory to scan has to be made here.
        fs::create_directories(dir / "mods" / "installed");
        scan();
        const ModResolution r = packages.resolve("GAME-1", "", row.disc, false);
        EXPECT_EQ(r.errors, row.errors);
        EXPECT_EQ(r.ok, row.errors.empty());
        EXPECT_EQ(ids(r), row.order);
        if (!r.ok) {
            // A failed plan must be empty in every part, so a caller cannot apply half of it by
            // mistake.
            EXPECT_TRUE(r.packages.empty() && r.writes.empty() && r.overlays.empty() && r.plugins.empty() &&
                        r.resources.empty() && r.derived_discs.empty() && r.selections.empty());
            EXPECT_EQ(r.fingerprint, "");
        } else {
            EXPECT_EQ(r.fingerprint.size(), 64u);
        }
    }
};

using Self = ModResolverRows;

// A feature that is on by default makes its package active without a stored selection, which is
// why most rows store none.
const std::string kOn = feature("f");
const std::string kOff = feature("f", false);

TEST_F(ModResolverRows, ActivationAndValidation)
{
    const std::vector<Row> rows = {
        {"empty catalog", [](Self &) {}, {}, {}},
        {"disabled package is ignored, target or not",
         [](Self &s) { s.put_package("a", kOff, "", "[[target]]\ngame_id = \"OTHER\"\n"); }, {}, {}},
        {"star target", [](Self &s) { s.put_package("a", kOn); }, {}, {"a"}},
        {"game id target", [](Self &s) { s.put_package("a", kOn, "", "[[target]]\ngame_id = \"GAME-1\"\n"); }, {}, {"a"}},
        {"other game", [](Self &s) { s.put_package("a", kOn, "", "[[target]]\ngame_id = \"GAME-2\"\n"); },
         {"package does not target this game/image: a"}, {}},
        {"disc digest matches", [](Self &s) { s.put_package("a", kOn, "", kDiscTarget); }, {}, {"a"}},
        {"disc digest differs", [](Self &s) { s.put_package("a", kOn, "", kDiscTarget); },
         {"package does not target this game/image: a"}, {}, kOtherDisc},
        {"second target matches",
         [](Self &s) { s.put_package("a", kOn, "", "[[target]]\ngame_id = \"GAME-2\"\n" + kDiscTarget); }, {}, {"a"}},
        {"disabled stored version missing",
         [](Self &s) {
             // The package is disabled, yet a stored version that is not installed is still an
             // error. A disabled package with the wrong target, as in the second row, is not.
             s.put_package("a", kOff);
             s.packages.selections["a"].version = "9.9.9";
         },
         {"selected package/version is not installed: a"}, {}},
        {"stored selection of no package", [](Self &s) { s.packages.selections["gone"].enabled = true; }, {}, {}},
        {"requires enabled package",
         [](Self &s) {
             // Package b is installed but has no enabled feature, and gets the same message as a
             // package that does not exist, such as z in the last row.
             s.put_package("a", dependency("b") + kOn);
             s.put_package("b", kOff);
         },
         {"a requires enabled package b"}, {}},
        {"version range missed",
         [](Self &s) {
             s.put_package("a", dependency("b", ">=2.0.0") + kOn);
             s.put_package("b", kOn);
         },
         {"a requires b >=2.0.0"}, {}},
        {"empty range accepts any",
         [](Self &s) {
             // Package b comes out before a although a sorts first: a dependency goes ahead of the
             // package that needs it.
             s.put_package("a", dependency("b", "") + kOn);
             s.put_package("b", kOn);
         },
         {}, {"b", "a"}},
        {"conflict",
         [](Self &s) {
             // Package c is not in the set, so naming it as a conflict costs nothing and just b is
             // reported.
             s.put_package("a", kOn, "conflicts = [\"b\", \"c\"]\n");
             s.put_package("b", kOn);
         },
         {"a conflicts with b"}, {}},
        {"constraint",
         [](Self &s) {
             s.put_package("a", kOn + integer_option("f", "lo", 0, 9, 1) + integer_option("f", "hi", 0, 9, 2) +
                                    "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\n"
                                    "direction = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n");
             // The defaults 1 and 2 satisfy the constraint; the stored 5 and 3 break it, so the
             // stored values are the ones compared. The message uses the option labels and not the
             // ids.
             s.packages.selections["a"].features["f"].values = {{"lo", "5"}, {"hi", "3"}};
         },
         {"a/f: lo label must be less than or equal to hi label"}, {}},
        {"stored option value",
         [](Self &s) {
             s.put_package("a", kOn + integer_option("f", "o", 0, 10, 1) + feature("g", false) +
                                    integer_option("g", "p", 0, 10, 1));
             s.packages.selections["a"].features["f"].values["o"] = "12";
             s.packages.selections["a"].features["g"].values["p"] = "12"; // a disabled feature's value is not checked
         },
         {"a/f: invalid value for o"}, {}},
        {"legacy option value",
         [](Self &s) {
             // The option's value is kept at package level and not under a feature, but the error
             // still names "legacy" in the feature's place.
             s.put_package("a", integer_option("legacy", "speed", 0, 9, 1));
             s.packages.selections["a"].enabled = true;
             s.packages.selections["a"].values["speed"] = "x";
         },
         {"a/legacy: invalid value for speed"}, {}},
        {"built-in resolver missing", [](Self &s) { s.put_package("a", kOn, "resolver = \"builtin:tool\"\n"); },
         {"a: built-in resolver is unavailable: tool"}, {}},
        {"cycle",
         [](Self &s) {
             // The cycle runs through both packages and is reported once, for a, where the walk in
             // id order enters it.
             s.put_package("a", dependency("b") + kOn);
             s.put_package("b", dependency("a") + kOn);
         },
         {"dependency cycle includes a"}, {}},
        {"self dependency", [](Self &s) { s.put_package("a", dependency("a") + kOn); },
         {"dependency cycle includes a"}, {}},
        {"siblings in id order",
         [](Self &s) {
             s.put_package("a", kOn);
             s.put_package("b", dependency("a") + kOn);
             s.put_package("c", dependency("a") + kOn);
         },
         {}, {"a", "b", "c"}},
        {"chain",
         [](Self &s) {
             // The walk starts at a, which first pulls in c; b follows because its own dependency
             // a is already placed. Sorting by id alone would give a, b, c.
             s.put_package("a", dependency("c") + kOn);
             s.put_package("b", dependency("a") + kOn);
             s.put_package("c", kOn);
         },
         {}, {"c", "a", "b"}},
        {"every problem reported",
         [](Self &s) {
             // Errors come check by check and not package by package: b's target is reported
             // before a's missing dependency, and the cycle comes last. The conflict between a and
             // b gives no error, as b has already failed its target.
             s.put_package("a", dependency("z") + kOn, "conflicts = [\"b\"]\n");
             s.put_package("b", kOn, "", "[[target]]\ngame_id = \"GAME-2\"\n");
             s.put_package("c", dependency("c") + kOn);
         },
         {"package does not target this game/image: b", "a requires enabled package z",
          "dependency cycle includes c"},
         {}},
    };
    for (const Row &row : rows) {
        // The rows share one store, so packages and selections left from one row would join the
        // next row's set.
        fs::remove_all(dir / "mods");
        packages.selections.clear();
        run(row);
    }
}

// Package a would bring a write and a plugin, so the empty lists below mean that these were
// dropped; the table's packages carry neither. It is enough that b alone declares the conflict,
// and the message names the declaring package first.
TEST_F(ModResolverTest, AnErrorLeavesNoPartOfThePlan)
{
    put("a", feature("f") + patch("f", 0x80010000, "00", "01") + plugin("f", "helper"));
    put("b", feature("f"), "conflicts = [\"a\"]\n");
    scan();
    const ModResolution r = resolve();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errors, std::vector<std::string>{"b conflicts with a"});
    EXPECT_TRUE(r.packages.empty() && r.writes.empty() && r.plugins.empty() && r.selections.empty());
    EXPECT_EQ(r.fingerprint, "");
}

// One unmet requirement gives one diagnostic and one error with the same text, so the details
// survive although the plan itself is emptied. The sizes are asserted first because index 0 is
// read next.
TEST_F(ModResolverTest, UnmetRequirementsAreErrorsAndKeepTheirDiagnostics)
{
    put("a", feature("f") + "[[requirement]]\nfeature = \"f\"\npackage = \"missing\"\nrequires_feature = \"x\"\n");
    scan();
    const ModResolution r = resolve();
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0], r.diagnostics[0].message);
    EXPECT_TRUE(r.packages.empty());
}

// Feature x of b is off by default and gets switched on because a requires it. That happens in the
// resolution's own copy of the selections, which the later value lookups read.
TEST_F(ModResolverTest, ImplicitFeaturesAndTheirValuesReachThePlan)
{
    put("a", feature("f") + "[[requirement]]\nfeature = \"f\"\npackage = \"b\"\nrequires_feature = \"x\"\n");
    put("b", feature("x", false) + integer_option("x", "level", 0, 9, 2) + patch("x", 0x80010000, "00", "01"));
    scan();
    const ModResolution r = resolve();
    // The streamed part is evaluated only if the assertion fails, so front() is not called on an
    // empty list when all went well.
    ASSERT_TRUE(r.ok) << r.errors.front();
    ASSERT_EQ(r.implicit_features.size(), 1u);
    EXPECT_EQ(r.implicit_features[0].package_id, "b");
    ASSERT_EQ(r.writes.size(), 1u) << "the feature turned on for the requirement contributes";
    EXPECT_TRUE(r.selections.at("b").features.at("x").enabled);
    EXPECT_FALSE(packages.feature_enabled("b", "x")) << "resolve changes nothing stored";
    EXPECT_EQ(packages.feature_option_value(r, "b", "x", "level"), "2");
    // Changed after resolving, to tell the two sources apart: the store now says 7 and the
    // resolution still says 2.
    packages.selections["b"].features["x"].values["level"] = "7";
    EXPECT_EQ(packages.feature_option_value(r, "b", "x", "level"), "2") << "the resolution's selections, not the store's";
    // A package the resolution does not know gives an empty text and not an error.
    EXPECT_EQ(packages.feature_option_value(r, "absent", "x", "level"), "");
}

TEST_F(ModResolverTest, BuiltInResolversWriteInsteadOfTheManifest)
{
    put("a", feature("f") + patch("f", 0x80010000, "00", "01"), "resolver = \"builtin:tool\"\n");
    scan();
    size_t active = 0;
    // The callback captures the local count by reference, so this registration must not outlive
    // the test; the clear further down drops it.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "tool", [&](const ModPackage &p, const ModSelection &, const ModBuiltinResolverContext &context,
                    std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
            active = context.packages->size();
            writes.push_back({ModPatchTarget::main_exe, 0x80020000, {0x00}, {0x02}, {}, p.id, "f"});
            return true;
        }));
    // Refused are a name already taken, an id with capitals and a space, and a missing callback.
    // The generic lambdas take any arguments, since they are not meant to run.
    EXPECT_FALSE(mod_register_builtin_resolver("tool", [](auto &&...) { return true; })) << "the first stays";
    EXPECT_FALSE(mod_register_builtin_resolver("Bad Id", [](auto &&...) { return true; }));
    EXPECT_FALSE(mod_register_builtin_resolver("empty", nullptr));
    ModResolution r = resolve();
    ASSERT_TRUE(r.ok) << r.errors.front();
    EXPECT_EQ(active, 1u);
    ASSERT_EQ(r.writes.size(), 1u) << "the manifest's patches are not used";
    EXPECT_EQ(r.writes[0].address, 0x80020000u);

    // The first registration of a name stays, so the registry has to be cleared before "tool" can
    // get another callback.
    mod_clear_builtin_resolvers_for_tests();
    // Fails without adding an error of its own, so the resolver supplies the general message.
    ASSERT_TRUE(mod_register_builtin_resolver("tool", [](auto &&...) { return false; }));
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a: built-in resolver failed"});
    mod_clear_builtin_resolvers_for_tests();
    ASSERT_TRUE(mod_register_builtin_resolver(
        "tool", [](const ModPackage &p, const ModSelection &, const ModBuiltinResolverContext &,
                   std::vector<ModResolution::Write> &writes, std::vector<std::string> &) {
            // Address 0, and one byte set against two. The callback returns true, yet its writes
            // are checked afterwards, and the error takes the package and the feature "f" from the
            // write itself.
            writes.push_back({ModPatchTarget::main_exe, 0, {0x00}, {0x01, 0x02}, {}, p.id, "f"});
            return true;
        }));
    r = resolve();
    EXPECT_EQ(r.errors, std::vector<std::string>{"a/f: resolver emitted invalid write"});
    EXPECT_TRUE(r.writes.empty());
}

} // namespace
