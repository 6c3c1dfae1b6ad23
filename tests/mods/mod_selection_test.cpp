// Selections over small catalogs written as manifests into a scratch
// folder: the version in use, on/off states and option values from stored
// choices and defaults, the plain setters, the guarded feature setters with
// their constraints, and the effective selections that meet requirements
// across packages.
#include "mods/mod_catalog.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;
namespace fs = std::filesystem;

namespace {

// Extra is for keys of the feature itself. It may also hold further tables, as long as the
// feature's own keys come first.
std::string feature(const std::string &id, const std::string &extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

// The label is the id followed by the word label, which is the text that constraint messages use,
// as in "low label must be". Values from 0 to 10 are accepted, both ends included by the
// manifest's min and max.
std::string integer_option(const std::string &feature_id, const std::string &id, int def)
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(def) + "\n";
}

// Ties two features of the same package together. The option and its value are written as a pair
// or not at all: without an option the required feature only has to be on, and with one it must
// also hold that value.
std::string requires_constraint(const std::string &owner, const std::string &required,
                                const std::string &option = "", const std::string &value = "")
{
    std::string text = "[[constraint]]\nfeature = \"" + owner + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" +
                       required + "\"\n";
    if (!option.empty())
        text += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return text;
}

// Unlike the constraint above, this names a feature in another package. Extra can add a version
// range or a condition on an option of the owner.
std::string requirement(const std::string &owner, const std::string &package, const std::string &required,
                        const std::string &extra = "")
{
    return "[[requirement]]\nfeature = \"" + owner + "\"\npackage = \"" + package + "\"\nrequires_feature = \"" +
           required + "\"\n" + extra;
}

// Differs from a fixed-version fixture in that put takes the version, so several versions of one
// package can be installed side by side. The scratch folder must stay declared before the manager,
// whose root is built from it.
class ModSelectionTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ModPackageManager packages{dir / "mods"};

    void put(const std::string &id, const std::string &version, const std::string &tables)
    {
        write_text(dir / "mods" / "installed" / id / version / "manifest.toml",
                   "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                       "\"\n[[target]]\ngame_id = \"*\"\n" + tables);
    }
    // Load errors are checked apart from the return value, so a manifest with a mistake is
    // reported here and does not surface later as a missing package.
    void scan()
    {
        std::string error;
        ASSERT_TRUE(packages.scan(&error)) << error;
        ASSERT_TRUE(packages.load_errors.empty()) << packages.load_errors.front();
    }
    // Reads only what is stored, and at() throws when there is no entry. Defaults from the
    // manifest never show through here, unlike with feature_enabled and feature_option_value.
    const ModFeatureSelection &stored(const std::string &id, const std::string &feature_id)
    {
        return packages.selections.at(id).features.at(feature_id);
    }
};

TEST_F(ModSelectionTest, TheVersionInUseIsTheNamedOrTheHighestInstalled)
{
    // The option defaults differ, 3 here and 4 in 1.10.0, so the value read back tells which
    // version's manifest is in use. Compared as text, 1.2.0 would sort after 1.10.0.
    put("pack", "1.2.0", feature("f", "default_enabled = true\n") + integer_option("f", "o", 3));
    put("pack", "1.10.0", feature("f", "default_enabled = true\n") + integer_option("f", "o", 4));
    scan();
    ASSERT_NE(packages.selected_package("pack"), nullptr);
    EXPECT_EQ(packages.selected_package("pack")->version, "1.10.0") << "semantic order, not text order";
    EXPECT_EQ(packages.feature_option_value("pack", "f", "o"), "4");

    ASSERT_TRUE(packages.select_version("pack", "1.2.0"));
    EXPECT_EQ(packages.selected_package("pack")->version, "1.2.0");
    std::string error;
    // Version 1.3.0 lies between the two installed ones, but select_version needs an exact match
    // and does not pick a neighbour.
    EXPECT_FALSE(packages.select_version("pack", "1.3.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    EXPECT_FALSE(packages.select_version("absent", "1.2.0", &error));
    EXPECT_EQ(packages.selections.at("pack").version, "1.2.0") << "a refused version changes nothing";

    // Set directly because select_version refuses a version that is not installed. From here on
    // all lookups for the package come back empty or false.
    packages.selections["pack"].version = "0.9.0"; // a version since removed
    EXPECT_EQ(packages.selected_package("pack"), nullptr) << "no fall back to another version";
    EXPECT_EQ(packages.selected_feature("pack", "f"), nullptr);
    EXPECT_FALSE(packages.feature_enabled("pack", "f"));
    EXPECT_EQ(packages.feature_option_value("pack", "f", "o"), "");
    EXPECT_FALSE(packages.set_feature_enabled("pack", "f", true, &error));
    EXPECT_EQ(error, "unknown package feature");
}

TEST_F(ModSelectionTest, StoredChoicesBeatDefaults)
{
    put("pack", "1.0.0", feature("on", "default_enabled = true\nquick = true\n") + integer_option("on", "o", 3) +
                             feature("off"));
    scan();
    EXPECT_TRUE(packages.feature_enabled("pack", "on"));
    EXPECT_FALSE(packages.feature_enabled("pack", "off"));
    EXPECT_FALSE(packages.feature_enabled("pack", "none"));
    EXPECT_EQ(packages.feature_option_value("pack", "on", "o"), "3");
    EXPECT_EQ(packages.feature_option_value("pack", "on", "missing"), "");

    // Storing a value creates the feature entry but leaves enabled_set false, so default_enabled
    // still decides.
    packages.selections["pack"].features["on"].values["o"] = "7"; // a value only: the default state holds
    EXPECT_TRUE(packages.feature_enabled("pack", "on"));
    EXPECT_EQ(packages.feature_option_value("pack", "on", "o"), "7");
    // The enabled flag itself was never set and is false. With enabled_set true that false becomes
    // an explicit choice and beats the manifest.
    packages.selections["pack"].features["on"].enabled_set = true; // explicit off
    EXPECT_FALSE(packages.feature_enabled("pack", "on"));

    EXPECT_TRUE(packages.quick_visible("pack", "on")) << "the manifest's quick";
    EXPECT_FALSE(packages.quick_visible("pack", "off"));
    // The key is the package id, a slash and the feature id.
    packages.quick_mods["pack/on"] = false;
    packages.quick_mods["gone/f"] = true;
    EXPECT_FALSE(packages.quick_visible("pack", "on")) << "a stored false beats the manifest";
    EXPECT_TRUE(packages.quick_visible("gone", "f")) << "stored flags hold without the package";
}

TEST_F(ModSelectionTest, QuickFlagsAreSavedAndRestoredWhenSavingFails)
{
    put("pack", "1.0.0", feature("f"));
    scan();
    std::string error;
    EXPECT_FALSE(packages.set_quick_visible("pack", "g", true, &error));
    EXPECT_EQ(error, "unknown feature: pack/g");
    // This setter writes the state file itself, so no separate save call is needed before the file
    // check below.
    ASSERT_TRUE(packages.set_quick_visible("pack", "f", true, &error)) << error;
    EXPECT_TRUE(fs::exists(dir / "mods" / "state.toml"));

    // The parent of the new root is about to become a regular file, so creating the mods directory
    // under it must fail and the save with it.
    packages.root = dir / "blocked" / "mods"; // a file where the root's parent should be
    write_text(dir / "blocked", "a file");
    EXPECT_FALSE(packages.set_quick_visible("pack", "f", false, &error));
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix. The rest of the message is left open because it is not fixed by the test.
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;
    // The flag was true and the failed call asked for false. Finding true again shows that the
    // change in memory was undone along with the failed save.
    EXPECT_EQ(packages.quick_mods, (std::map<std::string, bool>{{"pack/f", true}}));
}

TEST_F(ModSelectionTest, LegacyPackagesKeepStateInTheSelection)
{
    // There is no feature table, and the option names legacy as its feature, which makes this a
    // legacy package.
    put("legacy", "1.0.0",
        "[[option]]\nfeature = \"legacy\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\n"
        "max = 9\ndefault = 1\n");
    put("styled", "1.0.0", feature("f") + integer_option("f", "o", 1));
    scan();
    ASSERT_TRUE(package_is_legacy(*packages.selected_package("legacy")));
    std::string error;
    ASSERT_TRUE(packages.set_enabled("legacy", true, &error)) << error;
    // The state set for the whole package is also readable through the feature named legacy,
    // although the guarded feature setter refuses that same name.
    EXPECT_TRUE(packages.feature_enabled("legacy", "legacy"));
    ASSERT_TRUE(packages.set_option("legacy", "speed", "5", &error)) << error;
    EXPECT_EQ(packages.feature_option_value("legacy", "legacy", "speed"), "5");
    EXPECT_FALSE(packages.set_feature_enabled("legacy", "legacy", false, &error));
    EXPECT_EQ(error, "unknown package feature");

    struct Row {
        const char *id, *option, *value, *error;
    };
    // The value 12 is above the maximum of 9. The styled row is refused although its option
    // exists, because options of such packages belong to a feature that has to be named.
    for (const Row &row : std::vector<Row>{{"legacy", "speed", "12", "invalid option value"},
                                           {"legacy", "other", "1", "unknown package option"},
                                           {"styled", "o", "1", "feature-style package options must name a feature"},
                                           {"absent", "o", "1", "package/version is not installed"}}) {
        EXPECT_FALSE(packages.set_option(row.id, row.option, row.value, &error)) << row.id << " " << row.option;
        EXPECT_EQ(error, row.error);
    }
    EXPECT_FALSE(packages.set_enabled("styled", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    EXPECT_FALSE(packages.set_enabled("absent", true, &error));
    EXPECT_EQ(error, "package is not installed");
    // A package that is installed in some other version gives a different message from one that is
    // not installed at all.
    packages.selections["legacy"].version = "2.0.0";
    EXPECT_FALSE(packages.set_enabled("legacy", false, &error));
    EXPECT_EQ(error, "package/version is not installed");
    EXPECT_EQ(packages.selections.count("styled"), 0u) << "refusals store nothing";
    // The 5 stored at the start survives the refusals and the change of version.
    EXPECT_EQ(packages.selections.at("legacy").values.at("speed"), "5");
}

TEST_F(ModSelectionTest, DormantSelectionsAreThoseWithoutAnInstalledPackage)
{
    put("here", "1.0.0", feature("f"));
    scan();
    // Indexing alone creates an empty selection. It names no version, and as the package is
    // installed it does not count as dormant.
    packages.selections["here"];
    EXPECT_TRUE(packages.dormant_selections().empty());
    packages.selections["gone"];
    packages.selections["also-gone"].version = "1.0.0";
    // The result is sorted by id, not by the order in which the selections were added.
    EXPECT_EQ(packages.dormant_selections(), (std::vector<std::string>{"also-gone", "gone"}));
}

TEST_F(ModSelectionTest, TurningAFeatureOnTurnsOnWhatItRequires)
{
    // The default level of b is 1, so turning a on has to change the value as well as switch b on.
    put("pack", "1.0.0",
        feature("a") + feature("b") + integer_option("b", "level", 1) + requires_constraint("a", "b", "level", "4"));
    scan();
    std::string error;
    ASSERT_TRUE(packages.set_feature_enabled("pack", "a", true, &error)) << error;
    EXPECT_TRUE(stored("pack", "b").enabled && stored("pack", "b").enabled_set);
    EXPECT_EQ(stored("pack", "b").values.at("level"), "4");

    // The change to b is accepted and a pays for it: a needs level 4, so with 5 it is turned off.
    // The option setter does not refuse a change because another feature depends on the old value.
    ASSERT_TRUE(packages.set_feature_option("pack", "b", "level", "5", &error)) << error;
    EXPECT_FALSE(packages.feature_enabled("pack", "a")) << "a lost its required value";
    // a is now stored as an explicit off, so a default from the manifest could not bring it back.
    EXPECT_TRUE(stored("pack", "a").enabled_set);

    // Turning a on again overwrites the 5 that was chosen for b with the required 4.
    ASSERT_TRUE(packages.set_feature_enabled("pack", "a", true, &error)) << error;
    EXPECT_EQ(stored("pack", "b").values.at("level"), "4");
    ASSERT_TRUE(packages.set_feature_enabled("pack", "b", false, &error)) << error;
    EXPECT_FALSE(packages.feature_enabled("pack", "a")) << "a lost what it requires";
    EXPECT_FALSE(packages.feature_enabled("pack", "b"));
}

TEST_F(ModSelectionTest, ARequirementCycleEndsWithBothOn)
{
    // Each feature requires the other, so following requirements has to stop at a feature that is
    // already on or it would never end.
    put("pack", "1.0.0", feature("a") + feature("b") + requires_constraint("a", "b") + requires_constraint("b", "a"));
    scan();
    std::string error;
    ASSERT_TRUE(packages.set_feature_enabled("pack", "a", true, &error)) << error;
    EXPECT_TRUE(packages.feature_enabled("pack", "a"));
    EXPECT_TRUE(packages.feature_enabled("pack", "b"));
}

TEST_F(ModSelectionTest, ChangesFollowAChainOfRequirements)
{
    // a's constraint comes first, so turning c off reaches a only in a
    // second pass.
    put("pack", "1.0.0",
        feature("a") + feature("b") + feature("c") + feature("free") + requires_constraint("a", "b") +
            requires_constraint("b", "c"));
    scan();
    std::string error;
    // Requirements are followed through the chain: a brings b, and b brings c, though only a was
    // asked for.
    ASSERT_TRUE(packages.set_feature_enabled("pack", "a", true, &error)) << error;
    ASSERT_TRUE(packages.set_feature_enabled("pack", "free", true, &error)) << error;
    EXPECT_TRUE(packages.feature_enabled("pack", "c"));
    // In the first pass a still finds b on, then b is turned off because c is off. The second pass
    // finds b off and turns a off. The work is done only when a pass changes nothing.
    ASSERT_TRUE(packages.set_feature_enabled("pack", "c", false, &error)) << error;
    EXPECT_FALSE(packages.feature_enabled("pack", "b"));
    EXPECT_FALSE(packages.feature_enabled("pack", "a"));
    EXPECT_TRUE(packages.feature_enabled("pack", "free")) << "what requires nothing stays";
}

TEST_F(ModSelectionTest, ARefusedChangeStoresNothing)
{
    // With the defaults, 2 and 5, the order holds. Equal values would be allowed too, since the
    // direction is nondecreasing.
    put("pack", "1.0.0",
        feature("f") + integer_option("f", "low", 2) + integer_option("f", "high", 5) +
            "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
            "options = [\"low\", \"high\"]\n");
    scan();
    std::string error;
    ASSERT_TRUE(packages.set_feature_option("pack", "f", "low", "9", &error)) << "binds only while f is on: " << error;
    // The stored 9 is above the default of 5 for high, and turning f on is the moment the order
    // starts to bind.
    EXPECT_FALSE(packages.set_feature_enabled("pack", "f", true, &error));
    EXPECT_EQ(error, "pack/f: low label must be less than or equal to high label");
    EXPECT_FALSE(packages.feature_enabled("pack", "f"));

    // With f still off, the value is brought back in order first, 3 against 5, so that the next
    // call can succeed.
    ASSERT_TRUE(packages.set_feature_option("pack", "f", "low", "3", &error)) << error;
    ASSERT_TRUE(packages.set_feature_enabled("pack", "f", true, &error)) << error;
    // A copy, not a reference, or the comparison below would compare the stored values with
    // themselves.
    const ModSelection before = packages.selections.at("pack");
    // The value 6 is within the option's own range but above 5, so only the constraint can refuse
    // it.
    EXPECT_FALSE(packages.set_feature_option("pack", "f", "low", "6", &error));
    EXPECT_EQ(error, "pack/f: low label must be less than or equal to high label");
    EXPECT_EQ(packages.selections.at("pack").features.at("f").values, before.features.at("f").values);

    struct Row {
        const char *feature, *option, *value, *error;
    };
    // The value 11 is outside the range of 0 to 10. An unknown feature and an unknown option share
    // one message.
    for (const Row &row : std::vector<Row>{{"f", "low", "11", "invalid feature option value"},
                                           {"f", "none", "1", "unknown feature option"},
                                           {"g", "low", "1", "unknown feature option"}}) {
        EXPECT_FALSE(packages.set_feature_option("pack", row.feature, row.option, row.value, &error)) << row.option;
        EXPECT_EQ(error, row.error);
    }
    EXPECT_EQ(packages.selections.at("pack").features.at("f").values.at("low"), "3");
}

TEST(ModVersionRange, RangesAcceptTheirVersions)
{
    struct Row {
        const char *version, *range;
        bool satisfied;
    };
    // A caret keeps the major number and accepts anything from the given version up, so ^0.2.0
    // takes 0.3.0 as well. Numbers compare as numbers, which puts 1.10.0 above 1.9.0, and a
    // release candidate sorts before its release. Without an operator the match is exact: 1.2 does
    // not match 1.2.0, and a single equals sign is not an operator.
    for (const Row &row : std::vector<Row>{{"1.0.0", "", true},           {"0.0.1", "*", true},
                                           {"1.9.0", "^1.2.0", true},     {"1.2.0", "^1.2.0", true},
                                           {"2.0.0", "^1.2.0", false},    {"1.1.0", "^1.2.0", false},
                                           {"0.3.0", "^0.2.0", true},     {"1.2.0", "^x", false},
                                           {"1.10.0", ">=1.9.0", true},   {"1.2.0", ">=1.9.0", false},
                                           {"1.2.0", "<=1.2.0", true},    {"1.2.0", ">1.2.0", false},
                                           {"1.2.0-rc.1", "<1.2.0", true}, {"1.2.0", "1.2.0", true},
                                           {"1.2.0", "1.2", false},       {"1.2.0", "=1.2.0", false}})
        EXPECT_EQ(version_satisfies(row.version, row.range), row.satisfied) << row.version << " " << row.range;
}

TEST_F(ModSelectionTest, EffectiveSelectionsTurnOnWhatOtherPackagesRequire)
{
    // The requiring package sorts after the required one and the chain's
    // middle last, so the walk needs a second pass.
    put("zeta", "1.0.0", feature("top", "default_enabled = true\n") + requirement("top", "omega", "mid"));
    // The range ^1.0.0 is met by the installed alpha 1.4.0.
    put("omega", "1.0.0", feature("mid") + requirement("mid", "alpha", "base", "version = \"^1.0.0\"\n"));
    put("alpha", "1.4.0", feature("base") + feature("extra") + requires_constraint("base", "extra"));
    scan();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    // The result is a computed copy. The first pass turns on omega/mid because zeta/top is on, and
    // only then does the requirement of omega/mid on alpha/base start to count.
    const auto effective = packages.effective_selections(&implicit, &diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_EQ(implicit.size(), 2u);
    EXPECT_EQ(implicit[0].package_id + "/" + implicit[0].feature_id + "<" + implicit[0].required_by_package_id + "/" +
                  implicit[0].required_by_feature_id,
              "omega/mid<zeta/top");
    // Entries come in the order in which features were turned on, so the middle of the chain is
    // before its end.
    EXPECT_EQ(implicit[1].package_id + "/" + implicit[1].feature_id, "alpha/base");
    EXPECT_TRUE(feature_on(*packages.selected_package("alpha"), effective.at("alpha"), "extra"))
        << "what the required feature requires comes with it, unreported";
    EXPECT_TRUE(packages.selections.empty()) << "nothing is stored";
    EXPECT_TRUE(packages.feature_implicitly_enabled("alpha", "base"));
    // Feature extra is on only through a constraint inside its own package, and that does not
    // count as implicitly enabled.
    EXPECT_FALSE(packages.feature_implicitly_enabled("alpha", "extra"));

    std::string error;
    ASSERT_TRUE(packages.set_feature_enabled("omega", "mid", true, &error)) << error;
    EXPECT_FALSE(packages.feature_implicitly_enabled("omega", "mid")) << "the player turned it on";
    // Cleared so that the count below covers the second call alone.
    implicit.clear();
    packages.effective_selections(&implicit);
    ASSERT_EQ(implicit.size(), 1u) << "an already-on feature adds no entry";
    // Only omega/mid was turned on by the player. alpha/base is still off in the stored state, so
    // it remains implicit.
    EXPECT_EQ(implicit[0].package_id, "alpha");
}

TEST_F(ModSelectionTest, UnmetRequirementsBecomeOneDiagnosticEach)
{
    // The requirements are listed in the order in which their messages are expected. The last one
    // applies only when mode is 2, and the default is 1.
    put("req", "1.0.0",
        feature("f", "default_enabled = true\n") + integer_option("f", "mode", 1) + requirement("f", "missing", "x") +
            requirement("f", "old", "g", "version = \">=2.0.0\"\n") + requirement("f", "old", "nothing") +
            requirement("f", "old", "bad") + requirement("f", "old", "g", "when_option = \"mode\"\nwhen_value = \"2\"\n"));
    put("old", "1.0.0", feature("g") + feature("bad") + requires_constraint("bad", "g"));
    scan();
    // A broken constraint cannot come from a manifest; make one in memory.
    packages.catalog["old"]["1.0.0"].constraints[0].requires_feature = "ghost";
    std::vector<ModResolution::Diagnostic> diagnostics;
    // The entry put in beforehand shows that messages are appended and the list is not cleared.
    std::vector<std::string> messages{"kept"};
    std::vector<ModResolution::ImplicitFeature> implicit;
    const auto effective = packages.effective_selections(&implicit, &diagnostics, &messages);
    const std::vector<std::string> expected{
        "kept",
        "req/f requires missing/x, but package missing is not in this build's mod catalog",
        "req/f requires old/g, but old 1.0.0 does not satisfy >=2.0.0",
        "req/f requires old/nothing, but old 1.0.0 has no feature nothing",
        "req/f requires old/bad, but bad: has an invalid feature requirement",
    };
    EXPECT_EQ(messages, expected) << "the unmatched condition is skipped silently";
    // One diagnostic for each of the four unmet requirements. The message list is one longer
    // because of the entry that was there before.
    ASSERT_EQ(diagnostics.size(), 4u);
    EXPECT_EQ(diagnostics[0].title, "requirement:missing/x");
    // The first pair of ids names the feature that requires, the second pair what it requires,
    // even when that package is not installed.
    EXPECT_EQ(diagnostics[0].package_id + diagnostics[0].feature_id + diagnostics[0].other_package_id +
                  diagnostics[0].other_feature_id,
              "reqfmissingx");
    EXPECT_TRUE(implicit.empty());
    // Package old has no selection of its own, so an entry here could only have been left behind
    // by a failed attempt to turn a feature on.
    EXPECT_EQ(effective.count("old"), 0u) << "a failed requirement changes nothing";

    packages.selections["old"].version = "0.5.0";
    messages.clear();
    // The list outputs may be null when the caller does not want them.
    packages.effective_selections(nullptr, nullptr, &messages);
    // Index 0 is still the message about the missing package. The version chosen for old is not
    // installed, and that is reported before its range is looked at.
    EXPECT_EQ(messages.at(1), "req/f requires old/g, but the selected version of old is not installed");
}

} // namespace
