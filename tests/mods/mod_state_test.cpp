// The selection state file in a scratch mods root: the exact layout the
// writer produces, what the reader accepts and refuses in a hand-edited
// file, and round trips of every kind of choice.
#include "mods/mod_catalog.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;
namespace fs = std::filesystem;

namespace {

// Every test runs on a fresh fixture object, so each one gets its own scratch folder and a manager
// that has scanned and loaded nothing yet.
class ModStateTest : public ::testing::Test {
protected:
    // Has to stay declared above the manager: members are initialised in declaration order, and
    // the manager's root path is built from this folder.
    ScratchDir dir;
    ModPackageManager packages{dir / "mods"};

    fs::path state_file() const { return dir / "mods" / "state.toml"; }
    // Writes the smallest manifest the tests need, with the id doubling as the name. The extra
    // tables land right after the [[target]] table, so they must open with a table header of their
    // own; a bare key at their start would become part of the target.
    void put(const std::string &id, const std::string &version, const std::string &tables)
    {
        write_text(dir / "mods" / "installed" / id / version / "manifest.toml",
                   "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id +
                       "\"\n[[target]]\ngame_id = \"*\"\n" + tables);
    }
    // An ASSERT that fails here leaves only this helper, and the calling test goes on. The front()
    // call is reached only when the list has an entry, because a gtest message is evaluated on
    // failure alone.
    void scan()
    {
        std::string error;
        ASSERT_TRUE(packages.scan(&error)) << error;
        ASSERT_TRUE(packages.load_errors.empty()) << packages.load_errors.front();
    }
    // Loads the text as state.toml; the error, empty on success.
    std::string load(const std::string &text)
    {
        write_text(state_file(), text);
        std::string error;
        // An empty string stands for success, so a refusal shows up in the tests only if the
        // loader fills in its error text.
        return packages.load_state(&error) ? std::string() : error;
    }
};

// Opens the files written here in the current format, and is also the complete content of a state
// without choices. Cases about the version number spell out their own first line.
const char *kHeader = "format_version = 2\n";

TEST_F(ModStateTest, TheWorkedExampleIsWrittenByteForByteAndReadBack)
{
    // The option names the feature "legacy", which makes this a package whose enabled flag and
    // values are kept on the package itself. The second package declares a real feature, so its
    // choices are kept per feature.
    put("hud-tweaks", "1.2.0",
        "[[option]]\nfeature = \"legacy\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\nmin = 1\n"
        "max = 4\ndefault = 1\n");
    put("music-pack", "1.0.0", "[[feature]]\nid = \"remix\"\nname = \"Remix\"\n");
    scan();
    packages.quick_mods["music-pack/remix"] = true;
    packages.sources["movies"] = "D:\\media\\movies";
    packages.selections["hud-tweaks"].enabled = true;
    packages.selections["hud-tweaks"].values["scale"] = "2";
    ModSelection &music = packages.selections["music-pack"];
    music.version = "1.0.0";
    music.features["remix"] = {true, true, {{"volume", "80"}}, {{"track", "E:\\music\\a.ogg"}}};
    std::string error;
    ASSERT_TRUE(packages.save_state(&error)) << error;
    const std::string golden = read_text(fs::path(VELMORANT_TEST_DATA_DIR) / "mods" / "state_worked_example.toml");
    // Whole strings are compared, so a change in table order, quoting or blank lines fails here
    // even when the result would still parse to the same state.
    EXPECT_EQ(read_text(state_file()), golden);
    // The iterator pair copies the direct children of the root into a vector. The two expected are
    // the "installed" folder and state.toml.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir / "mods"), {}).size(), 2u)
        << "only state.toml beside the catalog folder: no temporary file stays";

    const ModPackageManager saved = packages;
    // The reader is fed the stored example rather than the writer's output, so a mistake shared by
    // writer and reader cannot cancel itself out.
    ASSERT_EQ(load(golden), "");
    EXPECT_EQ(packages.quick_mods, saved.quick_mods);
    EXPECT_EQ(packages.sources, saved.sources);
    EXPECT_TRUE(packages.selections.at("hud-tweaks").enabled);
    EXPECT_EQ(packages.selections.at("hud-tweaks").values, saved.selections.at("hud-tweaks").values);
    const ModFeatureSelection &remix = packages.selections.at("music-pack").features.at("remix");
    EXPECT_TRUE(remix.enabled && remix.enabled_set);
    EXPECT_EQ(remix.values, music.features["remix"].values);
    EXPECT_EQ(remix.resources, music.features["remix"].resources);
}

TEST_F(ModStateTest, PackageLevelStateIsWrittenOnlyForLegacyPackagesInTheCatalog)
{
    put("styled", "1.0.0", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n");
    scan();
    // Neither this flag nor the value below may reach the file: the package is in the catalog and
    // has no legacy feature. Only its id is written, with no version line because the version is
    // empty.
    packages.selections["styled"].enabled = true;
    packages.selections["styled"].values["x"] = "1";
    packages.selections["styled"].features["f"].values["o"] = "3"; // no choice: the default is written
    packages.selections["styled"].features["gone"].enabled = true; // not in the package: the stored flag
    // With no manifest to consult, the writer keeps the id and the chosen version of this package
    // but drops its enabled flag.
    packages.selections["absent"].version = "2.0.0";
    packages.selections["absent"].enabled = true;
    ASSERT_TRUE(packages.save_state());
    // Fixes the order as well: all package tables come first, sorted by id, then the feature
    // tables. Feature "f" is written as enabled although nothing was chosen, since its manifest
    // says default_enabled, while "gone" falls back on its stored flag.
    EXPECT_EQ(read_text(state_file()), std::string(kHeader) +
                                           "\n[[package]]\nid = \"absent\"\nversion = \"2.0.0\"\n"
                                           "\n[[package]]\nid = \"styled\"\n"
                                           "\n[[feature]]\npackage_id = \"styled\"\nid = \"f\"\nenabled = true\n"
                                           "[feature.values]\n\"o\" = \"3\"\n"
                                           "\n[[feature]]\npackage_id = \"styled\"\nid = \"gone\"\nenabled = true\n");
}

TEST_F(ModStateTest, NoFileIsNoState)
{
    // Indexing alone inserts a default entry. All three maps are filled beforehand to show that
    // loading a missing file succeeds and also clears what was in memory.
    packages.selections["x"];
    packages.quick_mods["x/f"] = true;
    packages.sources["s"] = "p";
    std::string error;
    EXPECT_TRUE(packages.load_state(&error)) << error;
    EXPECT_TRUE(packages.selections.empty() && packages.quick_mods.empty() && packages.sources.empty());
}

// Nothing to keep and no file: nothing is written, not even the mods root
// (the program's folder may not be writable). A file that holds choices is
// still rewritten when they are all cleared.
TEST_F(ModStateTest, AnEmptyStateIsWrittenOnlyOverAFile)
{
    ASSERT_TRUE(packages.save_state());
    // Constructing the manager must not create the folder either, or this check would fail.
    EXPECT_FALSE(fs::exists(dir / "mods"));
    packages.sources["s"] = "p";
    ASSERT_TRUE(packages.save_state());
    EXPECT_NE(read_text(state_file()), kHeader);
    packages.sources.clear();
    ASSERT_TRUE(packages.save_state());
    EXPECT_EQ(read_text(state_file()), kHeader);
}

TEST_F(ModStateTest, HandEditedFilesAreCheckedAndNameTheFile)
{
    struct Row {
        const char *name;
        std::string text;
        std::string error; // after "<path>: "; "~x": the TOML reader's message, naming x
    };
    // A leading "~" asks for a substring, because the parser's wording belongs to the TOML
    // library. The syntax row has nothing after it, so that row checks only that loading fails and
    // names the file.
    const std::vector<Row> rows{
        {"version 3", "format_version = 3\n", "unsupported state format_version"},
        {"no version", "[sources]\n", "~format_version"},
        {"version text", "format_version = \"2\"\n", "~format_version"},
        {"syntax", "format_version = 2\n[[package]\n", "~"},
        {"source id", std::string(kHeader) + "[sources]\n\"Movies\" = \"a\"\n", "invalid shared source binding"},
        {"source value", std::string(kHeader) + "[sources]\nmovies = 1\n", "invalid shared source binding"},
        {"package id", std::string(kHeader) + "[[package]]\nid = \".x\"\n", "invalid state package id"},
        {"package no id", std::string(kHeader) + "[[package]]\nenabled = true\n", "~id"},
        {"float value", std::string(kHeader) + "[[package]]\nid = \"p\"\nvalues = { a = 1.5 }\n",
         "state option values must be scalar"},
        {"feature identity", std::string(kHeader) + "[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature no enabled", std::string(kHeader) + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\n", "~enabled"},
        {"feature array value",
         std::string(kHeader) + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nvalues = { a = [1] }\n",
         "state feature option values must be scalar"},
        {"resource id",
         std::string(kHeader) + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = { \"R\" = \"x\" }\n",
         "invalid state feature resource id"},
        {"resource path",
         std::string(kHeader) + "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\nresources = { r = 5 }\n",
         "state feature resource paths must be strings"},
    };
    for (const Row &row : rows) {
        const std::string error = load(row.text);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. It has to be an ASSERT: a row that loaded would give an empty string, and
        // the substr below would throw for a start beyond its end.
        ASSERT_EQ(error.rfind(state_file().string() + ": ", 0), 0u) << row.name << ": " << error;
        const std::string message = error.substr(state_file().string().size() + 2);
        if (row.error[0] == '~')
            EXPECT_NE(message.find(row.error.substr(1)), std::string::npos) << row.name << ": " << message;
        else
            EXPECT_EQ(message, row.error) << row.name;
    }
}

TEST_F(ModStateTest, WhatComesBeforeAFailureStays)
{
    // Loading is not all or nothing. The flag, the source and package "p" are taken over before
    // the id "Q" is refused, so a caller that gets an error may hold part of the file.
    EXPECT_NE(load(std::string(kHeader) + "[quick_mods]\n\"p/f\" = true\n[sources]\ns = \"x\"\n"
                                          "[[package]]\nid = \"p\"\n[[package]]\nid = \"Q\"\n"),
              "");
    EXPECT_EQ(packages.quick_mods.size(), 1u);
    EXPECT_EQ(packages.sources.size(), 1u);
    EXPECT_EQ(packages.selections.size(), 1u);
    // Parsing covers the whole text before any table is read, so "p" is not taken over here even
    // though it stands ahead of the broken header. What the previous load left is gone too.
    EXPECT_NE(load(std::string(kHeader) + "[[package]]\nid = \"p\"\n[[package]\n"), "");
    EXPECT_TRUE(packages.selections.empty()) << "a syntax error leaves nothing";
}

TEST_F(ModStateTest, TheReaderIsLenientWhereTheFileAllows)
{
    // Unknown keys and tables are passed over, and a version or enabled flag of the wrong type
    // counts as not given. Option values are treated differently: any of the scalars used here is
    // turned into text, 5 into "5" and true into "true".
    ASSERT_EQ(load("format_version = 1\nextra = 1\n[other]\nx = 1\n"
                   "[quick_mods]\n\"p/a\" = true\n\"p/b\" = \"yes\"\n"
                   "[[package]]\nid = \"p\"\nversion = 3\nenabled = \"yes\"\nnote = 1\n"
                   "values = { n = 5, b = true, s = \"t\" }\n"
                   "[[package]]\nid = \"dup\"\nenabled = true\nversion = \"1.0.0\"\n"
                   "[[package]]\nid = \"dup\"\nversion = \"2.0.0\"\n"
                   "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n"),
              "");
    EXPECT_EQ(packages.quick_mods, (std::map<std::string, bool>{{"p/a", true}})) << "a string flag is skipped";
    const ModSelection &p = packages.selections.at("p");
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.version, "");
    EXPECT_EQ(p.values, (std::map<std::string, std::string>{{"b", "true"}, {"n", "5"}, {"s", "t"}}));
    EXPECT_TRUE(p.features.empty()) << "version 1 has no feature tables";
    // The second table does not mention enabled. Merging the two would have kept true from the
    // first, so false shows that the entry is replaced.
    EXPECT_FALSE(packages.selections.at("dup").enabled) << "the later table wins whole";
    EXPECT_EQ(packages.selections.at("dup").version, "2.0.0");

    // A feature table may name a package that has no table of its own; the selection is then
    // created with defaults. For a repeated feature the later table counts here as well.
    ASSERT_EQ(load(std::string(kHeader) + "[[feature]]\npackage_id = \"new\"\nid = \"f\"\nenabled = false\n"
                                          "[[feature]]\npackage_id = \"new\"\nid = \"f\"\nenabled = true\n"),
              "");
    const ModSelection &created = packages.selections.at("new");
    EXPECT_FALSE(created.enabled);
    EXPECT_TRUE(created.version.empty());
    EXPECT_TRUE(created.features.at("f").enabled && created.features.at("f").enabled_set);
}

TEST_F(ModStateTest, ARoundTripKeepsEveryChoice)
{
    put("pack", "1.0.0", "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n");
    scan();
    // Holds the characters that need care in a quoted TOML string, next to a dot. A hex escape in
    // C++ swallows every hex digit that follows, so the letter after \x01 must not be one of a to
    // f.
    const std::string awkward = "a.b\\c\"d\ne\rf\tg\x01h\x7f";
    packages.quick_mods["pack/on"] = false;
    packages.quick_mods[awkward] = true;
    // The dot in the id matters: unquoted, TOML would read it as a table "movies" with a key "hd"
    // instead of one name.
    packages.sources["movies.hd"] = "C:\\films\\\"new\"\nfolder";
    ModSelection &pack = packages.selections["pack"];
    pack.version = "1.0.0";
    pack.features["on"].values["opt.with.dots"] = awkward; // no choice: the default (on) becomes explicit
    // The manifest does not declare this feature, so its explicit "off" and its resource path must
    // survive from the stored selection alone.
    pack.features["off"] = {false, true, {}, {{"res.1", "D:\\x\\y.bin"}}};
    packages.selections["other.pkg"].features["f"] = {true, true, {}, {}};
    const ModPackageManager saved = packages;
    std::string error;
    ASSERT_TRUE(packages.save_state(&error)) << error;
    ASSERT_TRUE(packages.load_state(&error)) << error;
    EXPECT_EQ(packages.quick_mods, saved.quick_mods);
    EXPECT_EQ(packages.sources, saved.sources);
    ASSERT_EQ(packages.selections.size(), 2u);
    const ModSelection &back = packages.selections.at("pack");
    EXPECT_EQ(back.version, "1.0.0");
    EXPECT_TRUE(back.features.at("on").enabled && back.features.at("on").enabled_set);
    EXPECT_EQ(back.features.at("on").values, pack.features.at("on").values);
    EXPECT_FALSE(back.features.at("off").enabled);
    EXPECT_EQ(back.features.at("off").resources, saved.selections.at("pack").features.at("off").resources);
    EXPECT_TRUE(packages.selections.at("other.pkg").features.at("f").enabled);
}

TEST_F(ModStateTest, AFailedPublishKeepsTheOldFile)
{
    ASSERT_TRUE(packages.save_state());
    packages.selections["p"];
    fs::remove(state_file());
    // The child folder makes the obstacle a non-empty directory, so neither a rename over it nor a
    // plain remove can clear the way.
    fs::create_directories(state_file() / "inside"); // a folder cannot be replaced by a file
    std::string error;
    EXPECT_FALSE(packages.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_TRUE(fs::is_directory(state_file() / "inside")) << "nothing is deleted to make room";
    // The listing does not descend, so the blocking folder is the only entry it may find.
    for (const auto &entry : fs::directory_iterator(dir / "mods"))
        EXPECT_EQ(entry.path().filename(), "state.toml") << "no temporary file stays";
}

TEST(ModQuoteToml, EscapesOnlyWhatTomlNeeds)
{
    EXPECT_EQ(quote_toml(""), "\"\"");
    // Tab and the two UTF-8 bytes of an accented letter pass through unchanged; line breaks,
    // quotes and backslashes get their short escapes.
    EXPECT_EQ(quote_toml("a\nb\rc\"d\\e\tf\xc3\xa9"), "\"a\\nb\\rc\\\"d\\\\e\tf\xc3\xa9\"");
    // The length is given because the text starts with a zero byte, where construction from a
    // plain C string would stop. Escapes use four upper-case hex digits.
    EXPECT_EQ(quote_toml(std::string("\x00\x1f\x7f", 3)), "\"\\u0000\\u001F\\u007F\"")
        << "other control bytes would make the file unreadable";
}

} // namespace
