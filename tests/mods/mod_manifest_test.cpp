// The manifest reader over manifests written into a scratch folder: one row
// per manifest text with the message it must be refused with (or none),
// and what an accepted manifest reads as.
#include "mods/mod_catalog.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

// This has the form of a SHA-256 digest, 64 lowercase hex digits, and is used where the form is
// what counts. The parentheses matter: with braces the string would hold two characters, the one
// with code 64 and an 'a'.
const std::string kDigest(64, 'a');
const std::string kTarget = "[[target]]\ngame_id = \"*\"\n";

// A manifest of the format version with top-level keys, its one target and
// then the tables.
std::string manifest(int format, const std::string &top = "", const std::string &tables = "",
                     const std::string &target = kTarget)
{
    // The order is fixed by TOML: a key after a table header belongs to that table, so the
    // top-level keys come before the target and the other tables. The id "pkg" is what
    // RequirementRules names to hit the rule about a package's own id.
    return "format_version = " + std::to_string(format) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\nauthor = \"Ann\"\ndescription = \"About\"\n" + top +
           target + tables;
}

// The extra text lands inside this feature's table, so it may hold further keys of the feature. A
// table header in it would end the feature and start something else.
std::string feature(const std::string &id, const std::string &extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

// The bounds are fixed at 0 and 10 and the default is written unchecked, so a caller can produce a
// default that the reader must refuse, for example 10 with a step of 3.
std::string integer_option(const std::string &feature_id, const std::string &id, int def,
                           const std::string &extra = "")
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(def) + "\n" + extra;
}

// No default is written unless the caller adds one, so the reader has to supply it. An unquoted
// true added this way is accepted but does not count, as the end of OptionRules shows.
std::string boolean_option(const std::string &feature_id, const std::string &id, const std::string &extra = "")
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"L\"\ntype = \"boolean\"\n" +
           extra;
}

// The id is fixed, so two resources of the same feature are duplicates by construction. The owner
// comes last among the parameters because most rows use feature "f" and just a few need another
// one.
std::string resource(const std::string &extra, const std::string &feature_id = "f")
{
    return "[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"r\"\nlabel = \"R\"\n" + extra;
}

// The size is passed as text but written without quotes, so TOML reads an integer. The digest is
// quoted and can be replaced by a malformed one to reach the identity check.
std::string media(const std::string &format, const std::string &size, const std::string &digest = kDigest)
{
    return "format = \"" + format + "\"\nsize = " + size + "\nsha256 = \"" + digest + "\"\n";
}

std::string constraint(const std::string &extra)
{
    return "[[constraint]]\nfeature = \"f\"\n" + extra;
}

// The required package and feature do not exist in the manifest. That is accepted, since the
// reader checks the form of these ids and not whether such a package is installed.
std::string requirement(const std::string &extra)
{
    return "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"g\"\n" + extra;
}

// The name goes into the failure output, as it is the one hint to which manifest of a long table
// went wrong.
struct Row {
    std::string name;
    std::string text;
    std::string error; // the message after "<path>: ", empty when accepted; "~x": the library's, naming x
};

class ModManifestTest : public ::testing::Test {
protected:
    // Must stay declared before path: members are initialised in order of declaration, and path is
    // built from this folder.
    ScratchDir dir;
    // The folder names repeat the id and version that manifest() writes. Overlay and derived disc
    // files are looked up beside the manifest, so tests that need such files write them into this
    // parent folder.
    std::filesystem::path path = dir / "pkg" / "1.0.0" / "manifest.toml";

    // Reads the text; the message after the path, or "" when accepted.
    std::string read(const std::string &text, ModPackage &package)
    {
        write_text(path, text);
        std::string error;
        // An accepted manifest must also leave the error text untouched, so that a caller never
        // sees a message together with success.
        if (ModPackageManager::read_manifest(path, package, &error)) {
            EXPECT_TRUE(error.empty());
            return "";
        }
        // The path differs from run to run because the folder is a scratch one. It is checked and
        // cut off here, which lets the tables hold plain messages.
        const std::string prefix = path.string() + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix);
        // An error made of the path alone would come back as "", which means accepted, so there
        // has to be some text after the prefix.
        EXPECT_GT(error.size(), prefix.size());
        return error.substr(prefix.size());
    }
    std::string read(const std::string &text)
    {
        ModPackage package;
        return read(text, package);
    }
    void check(const std::vector<Row> &rows)
    {
        // The checks do not stop the loop, so one wrong row does not hide the ones after it. Every
        // row writes over the same file, which keeps rows independent of each other.
        for (const Row &row : rows) {
            const std::string message = read(row.text);
            // A leading "~" asks for a part of the message, for errors whose exact wording belongs
            // to the TOML library: "~size" passes if "size" occurs somewhere. Other rows need the
            // whole message, including the empty one for an accepted manifest.
            if (row.error.rfind("~", 0) == 0)
                EXPECT_NE(message.find(row.error.substr(1)), std::string::npos) << row.name << ": " << message;
            else
                EXPECT_EQ(message, row.error) << row.name;
        }
    }
};

// With no [[feature]] table the package itself becomes one feature called "legacy", which takes
// over the package's name, author and description. Options and patches without an owner are
// attached to it, so changing the id would break such manifests.
TEST_F(ModManifestTest, TheLeastManifestGetsTheImplicitFeature)
{
    ModPackage p;
    ASSERT_EQ(read(manifest(1), p), "");
    EXPECT_EQ(p.format_version, 1);
    EXPECT_EQ(p.id, "pkg");
    EXPECT_EQ(p.directory, path.parent_path());
    EXPECT_EQ(p.resolver, "declarative");
    EXPECT_EQ(p.save_compatibility, "shared");
    ASSERT_EQ(p.targets.size(), 1u);
    EXPECT_EQ(p.targets[0].game_id, "*");
    ASSERT_EQ(p.features.size(), 1u);
    const ModFeature &f = p.features[0];
    EXPECT_EQ(f.id, "legacy");
    EXPECT_EQ(f.name, "Pkg");
    EXPECT_EQ(f.author, "Ann");
    EXPECT_EQ(f.description, "About");
    EXPECT_EQ(f.group, "General");
    EXPECT_TRUE(f.legacy);
    // A feature that says nothing about these flags has them off. In particular the implicit
    // feature is not enabled by default.
    EXPECT_FALSE(f.default_enabled || f.hidden || f.quick || f.host_only || f.vsync_off);
}

TEST_F(ModManifestTest, HeaderRules)
{
    // The capital letter makes this invalid, as the channel names are matched exactly. Paired with
    // the unsupported version 12 it shows which of the two errors is reported.
    const std::string typo = "channel = \"Stable\"\n";
    // When several things are wrong the first check decides the message, and a few rows pin that
    // order: a bad channel comes before an unsupported version, and a bad id before a bad version
    // or an empty name. Versions 0 and 12 lie just outside the range 1 to 11. A prepare key that
    // is not a string counts as absent, so the integer 5 passes even in version 8. An empty target
    // array is refused like no target at all, and "builtin:" is accepted with nothing after the
    // colon.
    check({
        {"version 0", manifest(0), "unsupported format_version"},
        {"version 12", manifest(12), "unsupported format_version"},
        {"channel before version", manifest(12, typo), "channel must be stable, experimental or developer"},
        {"bad id", "format_version = 1\nid = \"Pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget,
         "invalid package id"},
        {"bad version", "format_version = 1\nid = \"pkg\"\nversion = \"1.0\"\nname = \"P\"\n" + kTarget,
         "invalid semantic version"},
        {"empty name", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"\"\n" + kTarget,
         "package name is empty"},
        {"id before version", "format_version = 1\nid = \"Pkg\"\nversion = \"x\"\nname = \"\"\n" + kTarget,
         "invalid package id"},
        {"ftp source", manifest(1, "source_url = \"ftp://x\"\n"), "source URL must use http or https"},
        {"builtin bare", manifest(1, "resolver = \"builtin:\"\n"), ""},
        {"builtin capital", manifest(1, "resolver = \"Builtin:x\"\n"), "resolver must be declarative or builtin:<id>"},
        {"declarative space", manifest(1, "resolver = \"declarative \"\n"),
         "resolver must be declarative or builtin:<id>"},
        {"isolated", manifest(1, "save_compatibility = \"isolated\"\n"), ""},
        {"other saves", manifest(1, "save_compatibility = \"own\"\n"), "save_compatibility must be shared or isolated"},
        {"prepare in 8", manifest(8, "prepare = \"prep\"\n"),
         "media preparation requires format_version 9 and a valid provider id"},
        {"prepare integer", manifest(8, "prepare = 5\n"), ""},
        {"prepare bad id", manifest(9, "prepare = \"My Prep\"\n"),
         "media preparation requires format_version 9 and a valid provider id"},
        {"prepare in 9", manifest(9, "prepare = \"prep\"\n"), ""},
        {"no target", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n",
         "package has no [[target]] entries"},
        {"empty target array", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\ntarget = []\n",
         "package has no [[target]] entries"},
        {"empty game id", manifest(1, "", "[[target]]\ngame_id = \"\"\n"), "target game_id is empty"},
        {"bad dependency", manifest(1, "", "[[dependency]]\nid = \"Other\"\n"), "invalid dependency id"},
        {"bad conflict", manifest(1, "conflicts = [\"ok\", \"Not ok\"]\n"), "invalid conflict id"},
        {"duplicate link",
         manifest(1, "", "[[author_link]]\nname = \"Site\"\nurl = \"https://a\"\n[[author_link]]\nname = \"Site\"\n"
                         "url = \"https://b\"\n"),
         "empty or duplicate author link name"},
        {"empty link name", manifest(1, "", "[[author_link]]\nname = \"\"\nurl = \"https://a\"\n"),
         "empty or duplicate author link name"},
        {"link scheme", manifest(1, "", "[[author_link]]\nname = \"Site\"\nurl = \"www.a\"\n"),
         "author link URL must use http or https"},
    });
}

TEST_F(ModManifestTest, HeaderValuesAsRead)
{
    ModPackage p;
    // Version 6 is the lowest that allows a channel on a feature. The text leaves out the name of
    // the source link, the version of the dependency and the channel of "f", so that the values
    // below come from the reader's defaults.
    ASSERT_EQ(read(manifest(6, "source_url = \"https://example.org\"\nchannel = \"experimental\"\n",
                            "[[dependency]]\nid = \"base\"\n" + feature("f") +
                                feature("g", "channel = \"developer\"\n")),
                   p),
              "");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    ASSERT_EQ(p.dependencies.size(), 1u);
    // A dependency without a version gets "*", the same default a requirement gets.
    EXPECT_EQ(p.dependencies[0].version, "*");
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.features[0].channel, ModChannel::experimental) << "a feature takes the package's channel";
    // A channel of its own replaces the inherited one, so this feature ends up as developer inside
    // an experimental package.
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
}

TEST_F(ModManifestTest, LibraryErrorsPassThrough)
{
    // A version written as a string, a missing name, and a syntax error:
    // the library's own messages, one line, after the path.
    for (const std::string &text : {"format_version = \"1\"\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget,
                                    "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\n" + kTarget,
                                    std::string("format_version = = 1\n")}) {
        // The exact wording is left open, because it comes from the TOML library. What is fixed is
        // that there is a message, that it fits on one line, and that a version of the wrong type
        // is not passed off as an unsupported number.
        const std::string message = read(text);
        EXPECT_NE(message, "");
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_NE(message, "unsupported format_version");
    }
    // A file that does not parse leaves the caller's package as it was.
    ModPackage p;
    // A marker value: if the reader filled or reset the package before the text had parsed, the id
    // would no longer be "kept". This covers syntax errors; nothing here promises the same for a
    // manifest that parses and then breaks a rule.
    p.id = "kept";
    EXPECT_NE(read("id = \n", p), "");
    EXPECT_EQ(p.id, "kept");
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", p, &error));
    // A file that cannot be opened is reported in the same shape as a bad one, with the path in
    // front, so callers need no special case.
    EXPECT_EQ(error.rfind((dir / "missing.toml").string() + ": ", 0), 0u) << error;
    // The error pointer may be left out, and a failure must then be told by the return value
    // alone.
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", p)) << "no error text asked for";
}

TEST_F(ModManifestTest, FeatureRules)
{
    // An explicit empty array is an error, while leaving the key out gives the implicit feature.
    // The version gates are probed one step below their limit: vsync in version 10 and a feature
    // channel in version 5. Ids are lowercase, so "F" is refused with the same message as a
    // repeated "f".
    check({
        {"empty feature array", manifest(1, "feature = []\n"), "package has no [[feature]] entries"},
        {"vsync other", manifest(11, "", feature("f", "vsync = \"on\"\n")), "feature vsync must be \"off\""},
        {"vsync gate", manifest(10, "", feature("f", "vsync = \"off\"\n")), "feature vsync requires format_version 11"},
        {"channel gate", manifest(5, "", feature("f", "channel = \"stable\"\n")),
         "per-feature channel requires format_version 6"},
        {"channel typo", manifest(6, "", feature("f", "channel = \"beta\"\n")),
         "channel must be stable, experimental or developer"},
        {"duplicate feature", manifest(1, "", feature("f") + feature("f")), "invalid or duplicate feature id"},
        {"bad feature id", manifest(1, "", feature("F")), "invalid or duplicate feature id"},
        {"empty feature name", manifest(1, "", "[[feature]]\nid = \"f\"\nname = \"\"\n"), "feature name is empty"},
    });
    ModPackage p;
    // Here quick is the integer 1 where a boolean belongs. The reader takes false instead of
    // refusing the manifest, unlike vsync, whose wrong value is an error in the table above.
    ASSERT_EQ(read(manifest(11, "", feature("f", "vsync = \"off\"\ndefault_enabled = true\nquick = 1\n")), p), "");
    EXPECT_TRUE(p.features[0].vsync_off);
    EXPECT_TRUE(p.features[0].default_enabled);
    EXPECT_FALSE(p.features[0].quick) << "a lenient key of another type is its default";
}

TEST_F(ModManifestTest, OptionRules)
{
    // Two features are needed because option ids are unique within a feature and not within the
    // package: "o" may occur in both "f" and "g", but not twice in "f".
    const std::string f = feature("f"), g = feature("g");
    // Left without a default on purpose. A row adds the default first and the [[option.choice]]
    // tables after it, since a key written after such a table would belong to the choice.
    const std::string choice = "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n";
    // The bounds are plain integers but the default is a string, such as "1.5". The word "default"
    // is accepted in place of a number, while "2.5" lies above the maximum of 2.
    const std::string decimal = "[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"decimal\"\nmin = 0\n"
                                "max = 2\n";
    // An integer default has to be reachable from the minimum in whole steps: from 0 with step 3
    // that gives 0, 3, 6 and 9, so 9 passes and 10 fails although it equals the maximum. A step of
    // 0 is refused. The disabled_by key may name an option that comes later in the file, so it
    // cannot be checked until the options have been read, and its target must be another boolean
    // option of the same feature. An option with no feature key belongs to the implicit feature.
    check({
        {"unknown feature", manifest(1, "", f + integer_option("x", "o", 1)), "option references unknown feature"},
        {"same id two features", manifest(1, "", f + g + integer_option("f", "o", 1) + integer_option("g", "o", 1)), ""},
        {"same id one feature", manifest(1, "", f + integer_option("f", "o", 1) + integer_option("f", "o", 2)),
         "invalid or duplicate option id"},
        {"boolean string", manifest(1, "", f + boolean_option("f", "b", "default = \"yes\"\n")),
         "boolean default must be true or false"},
        {"step 3 default 9", manifest(1, "", f + integer_option("f", "o", 9, "step = 3\n")), ""},
        {"step 3 default 10", manifest(1, "", f + integer_option("f", "o", 10, "step = 3\n")),
         "invalid integer bounds/default"},
        {"step 0", manifest(1, "", f + integer_option("f", "o", 0, "step = 0\n")), "invalid integer bounds/default"},
        {"max below min", manifest(1, "", f + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\n"
                                              "type = \"integer\"\nmin = 5\nmax = 4\ndefault = 5\n"),
         "invalid integer bounds/default"},
        {"undeclared choice", manifest(1, "", f + choice + "default = \"z\"\n[[option.choice]]\nvalue = \"a\"\n"
                                                       "label = \"A\"\n"),
         "choice default is not declared"},
        {"empty choices", manifest(1, "", f + choice + "default = \"a\"\nchoice = []\n"),
         "choice default is not declared"},
        {"declared choice", manifest(1, "", f + choice + "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\n"
                                                     "label = \"A\"\n"),
         ""},
        {"decimal in range", manifest(1, "", f + decimal + "default = \"1.5\"\n"), ""},
        {"decimal default word", manifest(1, "", f + decimal + "default = \"default\"\n"), ""},
        {"decimal out of range", manifest(1, "", f + decimal + "default = \"2.5\"\n"), "invalid decimal bounds/default"},
        {"unknown type", manifest(1, "", f + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"text\"\n"),
         "unknown option type"},
        {"disabled by itself", manifest(1, "", f + boolean_option("f", "b", "disabled_by = \"b\"\n")),
         "option disabled_by references itself"},
        {"disabled by integer", manifest(1, "", f + integer_option("f", "n", 1) + boolean_option("f", "b", "disabled_by = \"n\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled by other feature", manifest(1, "", f + g + boolean_option("g", "x") + boolean_option("f", "b", "disabled_by = \"x\"\n")),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled by a later option", manifest(1, "", f + boolean_option("f", "b", "disabled_by = \"x\"\n") + boolean_option("f", "x")),
         ""},
        {"legacy owner", manifest(1, "", "[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"), ""},
    });
    ModPackage p;
    // The first option writes default = true without quotes. The table above refuses the string
    // "yes", but a value that is no string is passed over, and the stored default is "false".
    // Defaults are kept as text, so the integer 9 reads back as "9".
    ASSERT_EQ(read(manifest(1, "", f + boolean_option("f", "b", "default = true\n") + integer_option("f", "n", 9, "step = 3\n")), p),
              "");
    ASSERT_EQ(p.options.size(), 2u);
    EXPECT_EQ(p.options[0].default_value, "false") << "a TOML boolean is no string";
    EXPECT_EQ(p.options[1].default_value, "9");
    EXPECT_EQ(p.options[1].step, 3);
}

TEST_F(ModManifestTest, ResourceRules)
{
    const std::string f = feature("f");
    // The option that the conditions refer to. It runs from 0 to 10, so the condition value "2"
    // can be selected and "11" cannot.
    const std::string level = integer_option("f", "level", 1);
    // Size limits are tested on both sides: a psx-disc may have 536870912 bytes, which is 2 to the
    // power of 29, but not one more, and a psx-mode2 may have 1051200000. A default has to stay
    // inside the package folder, fits neither a disc nor an input, and need not exist yet.
    // input_only needs a prepare key in the header, and shared_source in turn needs input_only.
    // The when_option pair and the when table are merged: both may name the same option if the
    // values agree, and differing values are a conflict.
    check({
        {"gate 5", manifest(4, "", f + resource("")), "resources require format_version 5"},
        {"digest without size", manifest(8, "", f + resource("sha256 = \"" + kDigest + "\"\n")), "~size"},
        {"media gate", manifest(7, "", f + resource(media("psx-disc", "100"))), "verified media requires format_version 8"},
        {"mode2 at limit", manifest(8, "", f + resource(media("psx-mode2", "1051200000"))), ""},
        {"mode2 over", manifest(8, "", f + resource(media("psx-mode2", "1051200001"))),
         "invalid verified media identity or format"},
        {"disc over", manifest(8, "", f + resource(media("psx-disc", "536870913"))),
         "invalid verified media identity or format"},
        {"disc at limit", manifest(8, "", f + resource(media("psx-disc", "536870912"))), ""},
        {"size 0", manifest(8, "", f + resource(media("n64-rom", "0"))), "invalid verified media identity or format"},
        {"upper-case digest", manifest(8, "", f + resource(media("file", "10", std::string(63, 'a') + "A"))),
         "invalid verified media identity or format"},
        {"folder with size", manifest(8, "", f + resource("format = \"folder\"\nsize = 10\nsha256 = \"" + kDigest + "\"\n")),
         "invalid verified media identity or format"},
        {"default folder", manifest(5, "", f + resource("format = \"folder\"\ndefault = \"textures/hd\"\n")), ""},
        {"default climbs out", manifest(5, "", f + resource("format = \"folder\"\ndefault = \"../x\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default absolute", manifest(5, "", f + resource("default = \"/etc/x\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default on disc", manifest(8, "", f + resource(media("psx-disc", "100") + "default = \"disc.bin\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"default and input", manifest(9, "prepare = \"prep\"\n", f + resource("input_only = true\ndefault = \"a\"\n")),
         "resource default must be a safe package-relative file or folder"},
        {"input without preparer", manifest(9, "", f + resource("input_only = true\n")),
         "source inputs require a trusted preparer"},
        {"input with preparer", manifest(9, "prepare = \"prep\"\n", f + resource("input_only = true\n")), ""},
        {"shared without input", manifest(9, "prepare = \"prep\"\n", f + resource("shared_source = \"disc\"\n")),
         "shared_source requires an input resource and valid id"},
        {"shared bad id", manifest(9, "prepare = \"prep\"\n", f + resource("input_only = true\nshared_source = \"A B\"\n")),
         "shared_source requires an input resource and valid id"},
        {"shared input", manifest(9, "prepare = \"prep\"\n", f + resource("input_only = true\nshared_source = \"disc\"\n")),
         ""},
        {"hidden gate", manifest(8, "", f + resource("hidden = true\n")), "source bindings require format_version 9"},
        {"unknown format", manifest(5, "", f + resource("format = \"texture\"\n")), "unsupported resource format"},
        {"directory", manifest(5, "", f + resource("format = \"directory\"\n")), ""},
        {"unknown feature", manifest(5, "", f + resource("", "g")), "resource references unknown feature"},
        {"duplicate", manifest(5, "", f + resource("") + resource("")), "invalid or duplicate resource id"},
        {"empty label", manifest(5, "", f + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"),
         "resource label is empty"},
        {"half condition", manifest(10, "", f + level + resource("when_option = \"level\"\n")),
         "resource condition requires both when_option and when_value"},
        {"conflicting conditions",
         manifest(10, "", f + level + resource("when_option = \"level\"\nwhen_value = \"1\"\nwhen = { level = \"2\" }\n")),
         "resource has conflicting conditions for level"},
        {"same condition twice",
         manifest(10, "", f + level + resource("when_option = \"level\"\nwhen_value = \"1\"\nwhen = { level = \"1\" }\n")),
         ""},
        {"other feature's option",
         manifest(10, "", f + feature("g") + integer_option("g", "speed", 1) +
                              resource("when_option = \"speed\"\nwhen_value = \"1\"\n")),
         "resource references unknown option"},
        {"value out of range", manifest(10, "", f + level + resource("when = { level = \"11\" }\n")),
         "resource condition has invalid option value"},
        {"condition gate", manifest(9, "", f + level + resource("when = { level = \"2\" }\n")),
         "conditional resources require format_version 10"},
    });
}

TEST_F(ModManifestTest, ResourceValuesAsRead)
{
    ModPackage p;
    // The size of 2336 is far below the limit for this format, and the digest has the right form.
    // The condition comes as a when table, which requires version 10.
    ASSERT_EQ(read(manifest(10, "", feature("f") + integer_option("f", "level", 1) +
                                        resource(media("psx-mode2", "2336") + "required = true\nwhen = { level = \"2\" }\n"
                                                                              "file_patterns = \"*.bin\"\n")),
                   p),
              "");
    ASSERT_EQ(p.resources.size(), 1u);
    const ModResource &r = p.resources[0];
    EXPECT_EQ(r.format, "psx-mode2");
    EXPECT_EQ(r.size, 2336);
    EXPECT_EQ(r.sha256, kDigest);
    EXPECT_TRUE(r.required);
    EXPECT_EQ(r.file_patterns, "*.bin");
    // Conditions are kept as option and value text, so the level is the string "2" and not a
    // number.
    EXPECT_EQ(r.conditions, (ModConditions{{"level", "2"}}));
}

TEST_F(ModManifestTest, ConstraintRules)
{
    // The boolean "on" belongs to "g", because the requires_feature rows look up the option in the
    // required feature and not in the feature that owns the constraint.
    const std::string f = feature("f") + feature("g") + boolean_option("g", "on");
    // The defaults are 3 and then 2, which breaks a nondecreasing order and satisfies a
    // nonincreasing one. The same pair therefore serves one refused and one accepted row.
    const std::string ab = integer_option("f", "a", 3) + integer_option("f", "b", 2);
    // Equal defaults satisfy both directions, since the order is not strict. Rows about other
    // mistakes use this pair so that the check of the defaults cannot be what refuses them.
    const std::string equal = integer_option("f", "a", 2) + integer_option("f", "b", 2);
    const std::string ordered = "kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n";
    // The defaults themselves must meet the constraint, and the message names the options by
    // label, hence "a label" and not "a". Ordering needs at least two different integer options of
    // the owning feature. Two version gates apply: constraints as such need version 3, and the
    // requires_feature kind needs version 4. requires_option and requires_value come as a pair,
    // and the value must be one the option can take, so "yes" fails for a boolean.
    check({
        {"gate 3", manifest(2, "", f + equal + constraint(ordered)), "constraints require format_version 3"},
        {"defaults violate", manifest(3, "", f + ab + constraint(ordered)),
         "constraint defaults are invalid: a label must be less than or equal to b label"},
        {"defaults hold", manifest(3, "", f + equal + constraint(ordered)), ""},
        {"nonincreasing", manifest(3, "", f + ab + constraint("kind = \"ordered_integer\"\ndirection = \"nonincreasing\"\n"
                                                              "options = [\"a\", \"b\"]\n")),
         ""},
        {"direction", manifest(3, "", f + equal + constraint("kind = \"ordered_integer\"\ndirection = \"up\"\n"
                                                             "options = [\"a\", \"b\"]\n")),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", manifest(3, "", f + equal + constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                                              "options = [\"a\"]\n")),
         "ordered_integer requires at least two options"},
        {"boolean option", manifest(3, "", f + equal + boolean_option("f", "t") +
                                               constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                                          "options = [\"a\", \"t\"]\n")),
         "ordered_integer must reference same-feature integer options"},
        {"twice", manifest(3, "", f + equal + constraint("kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                                                         "options = [\"a\", \"b\", \"a\"]\n")),
         "ordered_integer contains a duplicate option"},
        {"unknown kind", manifest(3, "", f + constraint("kind = \"before\"\n")), "unknown constraint kind"},
        {"unknown feature", manifest(3, "", f + "[[constraint]]\nfeature = \"x\"\nkind = \"before\"\n"),
         "constraint references unknown feature"},
        {"requires gate", manifest(3, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n")),
         "requires_feature constraints require format_version 4"},
        {"requires ok", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n")), ""},
        {"requires unknown", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"h\"\n")),
         "requires_feature references unknown feature"},
        {"requires half", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                                                         "requires_option = \"on\"\n")),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires option", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                                                           "requires_option = \"on\"\nrequires_value = \"true\"\n")),
         ""},
        {"requires unknown option", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                                                                   "requires_option = \"off\"\nrequires_value = \"true\"\n")),
         "requires_feature references unknown option"},
        {"requires bad value", manifest(4, "", f + constraint("kind = \"requires_feature\"\nrequires_feature = \"g\"\n"
                                                              "requires_option = \"on\"\nrequires_value = \"yes\"\n")),
         "requires_feature references invalid option value"},
    });
}

TEST_F(ModManifestTest, RequirementRules)
{
    const std::string f = feature("f") + integer_option("f", "level", 1);
    // A package without [[feature]] tables is told so even in version 6, so the ownership check
    // runs before the version gate. Unlike a [[patch]], where an extra key passes, a requirement
    // refuses a field it does not know. A package may not require itself; the constraint table
    // covers that case. The version may be left out but not left empty, and the condition value
    // "x" fails because level is an integer option.
    check({
        {"ownership before gate", manifest(6, "", requirement("")),
         "requirements require explicit [[feature]] ownership"},
        {"gate 7", manifest(6, "", f + requirement("")), "requirements require format_version 7"},
        {"accepted", manifest(7, "", f + requirement("when = { level = \"2\" }\n")), ""},
        {"unknown field", manifest(7, "", f + requirement("extra = 1\n")), "requirement has unknown field: extra"},
        {"own package", manifest(7, "", f + "[[requirement]]\nfeature = \"f\"\npackage = \"pkg\"\nrequires_feature = \"g\"\n"),
         "requirement names its own package; use a requires_feature [[constraint]] instead"},
        {"empty version", manifest(7, "", f + requirement("version = \"\"\n")), "requirement version is empty"},
        {"invalid id", manifest(7, "", f + "[[requirement]]\nfeature = \"f\"\npackage = \"Other\"\nrequires_feature = \"g\"\n"),
         "requirement references an invalid id"},
        {"unknown feature", manifest(7, "", f + "[[requirement]]\nfeature = \"x\"\npackage = \"other\"\n"
                                                "requires_feature = \"g\"\n"),
         "requirement references unknown feature"},
        {"bad condition", manifest(7, "", f + requirement("when_option = \"level\"\nwhen_value = \"x\"\n")),
         "requirement condition has invalid option value"},
    });
    ModPackage p;
    ASSERT_EQ(read(manifest(7, "", f + requirement("")), p), "");
    ASSERT_EQ(p.requirements.size(), 1u);
    // The helper writes no version, so this is the reader's default, which the rest of the
    // manifest treats as no restriction on form. An explicit empty string is not turned into it
    // but refused.
    EXPECT_EQ(p.requirements[0].version, "*");
    EXPECT_EQ(p.requirements[0].package, "other");
}

} // namespace

// ---- Patches, overlays, plugins and derived discs ----

namespace {

std::string patch(const std::string &extra)
{
    return "[[patch]]\nfeature = \"f\"\n" + extra;
}

// The default equals the minimum, so it is within the bounds and on a step whatever range is
// chosen. The parameters are 64 bits wide and may be negative, as for the option "n".
std::string ranged_option(const std::string &id, int64_t min, int64_t max, const std::string &extra = "")
{
    return "[[option]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\ntype = \"integer\"\nmin = " +
           std::to_string(min) + "\nmax = " + std::to_string(max) + "\ndefault = " + std::to_string(min) + "\n" + extra;
}

// An inline table has to be complete before its closing brace, so the extra text goes in front of
// it and must start with a comma, as in ", addend = 1".
std::string replace_from(const std::string &option, const std::string &encoding, const std::string &extra = "")
{
    return "replace_from = { option = \"" + option + "\", encoding = \"" + encoding + "\"" + extra + " }\n";
}

// LUI $a0 then ORI $a0, $a0, little-endian; the immediates zero.
const std::string kLuiOriA0 = "0000043C00008434";

} // namespace

TEST_F(ModManifestTest, PatchRules)
{
    // The ranges sit at the edges of one byte. "v" from 0 to 255 just fits u8 and "w" to 256 just
    // does not; "n" from -1 to 254 fits once an addend of 1 moves it to 0 to 255. "one" is small,
    // so a huge addend alone causes the overflow. "step" can take 0, 5, 10, 15 and 20, which
    // matters for the equality test in when_integer.
    const std::string f = feature("f") + ranged_option("v", 0, 255) + ranged_option("w", 0, 256) +
                          ranged_option("n", -1, 254) + ranged_option("one", 0, 1) + ranged_option("u32", 0, 1000) +
                          ranged_option("step", 0, 20, "step = 5\n");
    // A multiple of four, as the typed LUI/ORI encoding needs an aligned address. The row "typed
    // unaligned" uses the same address plus 2 and is refused.
    const std::string exe = "target = \"main_exe\"\naddress = 2147549184\n"; // 0x80010000
    // Returns the target and offset lines without checking them, so rows can ask for a negative
    // offset or a misspelt target. The 64-bit offset leaves room for positions beyond 32-bit
    // sector numbers.
    const auto disc = [](const char *target, int64_t offset) {
        return std::string("target = \"") + target + "\"\noffset = " + std::to_string(offset) + "\n";
    };
    // Puts the features and options before the body, so that patches find their owner and the
    // options they refer to. A body that adds another [[option]] works as well, since TOML
    // collects such tables into one array.
    const auto m = [&](int format, const std::string &body) { return manifest(format, "", f + body); };
    // A disc patch must end within its sector: 2 bytes at 2350 reach the end of a 2352-byte raw
    // sector and 3 cross it, and likewise at 2046 for the 2048 user bytes. In memory, 4 bytes at
    // 4294967292 end exactly at 2 to the power of 32, and a fifth passes it. Hex may hold spaces
    // and underscores but no "0x". Typed encodings want a LUI and an ORI that work on one register
    // other than zero: the guard ending in 8534 writes $a1 from $a0 and is refused. Its fields
    // cover the immediates, so register byte 2 stays free.
    check({
        {"disc alias", m(1, patch(disc("disc", 0) + "expected = \"00\"\nreplace = \"01\"\n")), ""},
        {"target capitals", m(1, patch(disc("DISC_RAW", 0) + "expected = \"00\"\nreplace = \"01\"\n")),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"target hyphen", m(1, patch("target = \"main-exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"negative address", m(1, patch("target = \"main_exe\"\naddress = -4\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch address is negative"},
        {"negative offset", m(1, patch(disc("disc_user", -1) + "expected = \"00\"\nreplace = \"01\"\n")),
         "patch offset is negative"},
        {"raw sector end", m(1, patch(disc("disc_raw", 2350) + "expected = \"0000\"\nreplace = \"0101\"\n")), ""},
        {"raw sector crossed", m(1, patch(disc("disc_raw", 2350) + "expected = \"000000\"\nreplace = \"010101\"\n")),
         "disc patch may not cross a sector boundary"},
        {"user sector end", m(1, patch(disc("disc_user", 2046) + "expected = \"0000\"\nreplace = \"0101\"\n")), ""},
        {"user sector crossed", m(1, patch(disc("disc_user", 2046) + "expected = \"000000\"\nreplace = \"010101\"\n")),
         "disc patch may not cross a sector boundary"},
        {"sector number too large", m(1, patch(disc("disc_user", 2048ll << 32) + "expected = \"00\"\nreplace = \"01\"\n")),
         "disc patch LBA exceeds runtime index range"},
        {"address space end",
         m(1, patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"00000000\"\nreplace = \"01010101\"\n")), ""},
        {"address space passed",
         m(1, patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"address 2^32", m(1, patch("target = \"main_exe\"\naddress = 4294967296\nexpected = \"00\"\nreplace = \"01\"\n")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"spaced hex", m(1, patch(exe + "expected = \"AB CD_EF\"\nreplace = \"a b c d e f\"\n")), ""},
        {"odd hex", m(1, patch(exe + "expected = \"ABC\"\nreplace = \"01\"\n")), "patch expected must be non-empty hex"},
        {"0x hex", m(1, patch(exe + "expected = \"0x12\"\nreplace = \"0102\"\n")), "patch expected must be non-empty hex"},
        {"empty hex", m(1, patch(exe + "expected = \"\"\nreplace = \"\"\n")), "patch expected must be non-empty hex"},
        {"short replace", m(1, patch(exe + "expected = \"0000\"\nreplace = \"01\"\n")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"two kinds", m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nfields = [{ replace = \"01\" }]\n")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"no kind", m(1, patch(exe + "expected = \"00\"\n")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"unknown feature", manifest(1, "", f + "[[patch]]\nfeature = \"g\"\n" + exe + "expected = \"00\"\nreplace = \"01\"\n"),
         "patch references unknown feature"},
        {"extra patch key", m(1, patch(exe + "expected = \"00\"\nreplace = \"01\"\ncomment = \"x\"\n")), ""},
        {"replace_from gate", m(1, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8"))),
         "replace_from requires format_version 2"},
        {"replace_from extra key", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8", ", comment = 1"))),
         "replace_from has unknown field: comment"},
        {"u8 fits", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8"))), ""},
        {"u8 max 256", m(2, patch(exe + "expected = \"00\"\n" + replace_from("w", "u8"))),
         "replace_from option range/addend does not fit encoding"},
        {"u8 addend 1", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8", ", addend = 1"))),
         "replace_from option range/addend does not fit encoding"},
        {"u8 shifted", m(2, patch(exe + "expected = \"00\"\n" + replace_from("n", "u8", ", addend = 1"))), ""},
        {"u8 negative", m(2, patch(exe + "expected = \"00\"\n" + replace_from("n", "u8"))),
         "replace_from option range/addend does not fit encoding"},
        {"addend overflow",
         m(2, patch(exe + "expected = \"00000000\"\n" + replace_from("one", "u32le", ", addend = 9223372036854775807"))),
         "replace_from option range/addend does not fit encoding"},
        {"u16 past guard", m(2, patch(exe + "expected = \"00000000\"\n" + replace_from("v", "u16le", ", offset = 3"))),
         "replace_from value exceeds expected byte range"},
        {"u16 in guard", m(2, patch(exe + "expected = \"00000000\"\n" + replace_from("v", "u16le", ", offset = 2"))), ""},
        {"negative offset", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8", ", offset = -1"))),
         "replace_from offset must not be negative"},
        {"bad encoding", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8le"))),
         "replace_from encoding is unsupported"},
        {"not integer", m(2, feature("g") + boolean_option("f", "b") + patch(exe + "expected = \"00\"\n" + replace_from("b", "u8"))),
         "replace_from must reference a same-feature integer option"},
        {"typed gate", m(2, patch(exe + "expected = \"" + kLuiOriA0 + "\"\n" + replace_from("u32", "mips_lui_ori_u32"))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit gate", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8", ", omit_when_default = true"))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"omit off", m(2, patch(exe + "expected = \"00\"\n" + replace_from("v", "u8", ", omit_when_default = false"))), ""},
        {"typed pair", m(3, patch(exe + "expected = \"" + kLuiOriA0 + "\"\n" + replace_from("u32", "mips_lui_ori_u32"))),
         ""},
        {"typed other register", m(3, patch(exe + "expected = \"0000043C00008534\"\n" + replace_from("u32", "mips_lui_ori_u32"))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"typed zero register", m(3, patch(exe + "expected = \"0000003C00000034\"\n" + replace_from("u32", "mips_lui_ori_u32"))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"typed 12 bytes",
         m(3, patch(exe + "expected = \"" + kLuiOriA0 + "00000000\"\n" + replace_from("u32", "mips_lui_ori_u32"))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
         "addend"},
        {"typed unaligned",
         m(3, patch("target = \"main_exe\"\naddress = 2147549186\nexpected = \"" + kLuiOriA0 + "\"\n" +
                    replace_from("u32", "mips_lui_ori_u32"))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an "
         "addend"},
        {"fields gate", m(3, patch(exe + "expected = \"00\"\nfields = [{ replace = \"01\" }]\n")),
         "sparse patch fields require format_version 4"},
        {"fields empty", m(4, patch(exe + "expected = \"00\"\nfields = []\n")), "sparse patch fields must not be empty"},
        {"fields side by side",
         m(4, patch(exe + "expected = \"00000000\"\nfields = [{ replace = \"AAAA\" }, { offset = 2, option = \"v\", "
                          "encoding = \"u16le\" }]\n")),
         ""},
        {"fields overlap",
         m(4, patch(exe + "expected = \"00000000\"\nfields = [{ replace = \"AAAA\" }, { offset = 2, option = \"v\", "
                          "encoding = \"u16le\" }, { offset = 1, option = \"v\", encoding = \"u8\" }]\n")),
         "sparse patch fields overlap"},
        {"typed field and register byte",
         m(4, patch(exe + "expected = \"" + kLuiOriA0 + "\"\nfields = [{ option = \"u32\", encoding = \"mips_lui_ori_u32\" }, "
                          "{ offset = 2, replace = \"05\" }]\n")),
         ""},
        {"typed field guard",
         m(4, patch(exe + "expected = \"0000043C00008534\"\nfields = [{ option = \"u32\", encoding = \"mips_lui_ori_u32\" }]\n")),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"dynamic without option", m(4, patch(exe + "expected = \"00\"\nfields = [{ encoding = \"u8\", addend = 1 }]\n")),
         "sparse dynamic field requires option and encoding"},
        {"literal with addend", m(4, patch(exe + "expected = \"00\"\nfields = [{ replace = \"01\", addend = 1 }]\n")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"empty field", m(4, patch(exe + "expected = \"00\"\nfields = [{}]\n")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"field extra key", m(4, patch(exe + "expected = \"00\"\nfields = [{ replace = \"01\", note = 1 }]\n")),
         "sparse patch field has unknown field: note"},
        {"field past guard", m(4, patch(exe + "expected = \"00\"\nfields = [{ offset = 1, replace = \"01\" }]\n")),
         "sparse patch field exceeds expected guard"},
        {"when_integer gate",
         m(3, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"eq\", value = 10 }\n")),
         "when_integer requires format_version 4"},
        {"when_integer eq",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"eq\", value = 10 }\n")),
         ""},
        {"when_integer eq off step",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"eq\", value = 7 }\n")),
         "when_integer equality value is not selectable"},
        {"when_integer lt",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"lt\", value = 7 }\n")),
         ""},
        {"when_integer bounds",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"lt\", value = 21 }\n")),
         "when_integer value is outside option bounds"},
        {"when_integer op",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"EQ\", value = 5 }\n")),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer extra key",
         m(4, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen_integer = { option = \"step\", op = \"eq\", value = 5, "
                          "x = 1 }\n")),
         "when_integer has unknown field: x"},
        {"patch condition", m(1, patch(exe + "expected = \"00\"\nreplace = \"01\"\nwhen = { v = \"300\" }\n")),
         "patch condition has invalid option value"},
    });
}

TEST_F(ModManifestTest, PatchValuesAsRead)
{
    ModPackage p;
    // The first patch uses the short target name and a when table, the second a field list with a
    // quoted offset. Version 4 is needed for the field list.
    ASSERT_EQ(read(manifest(4, "", feature("f") + ranged_option("v", 0, 255) +
                                        patch("target = \"disc\"\noffset = 4704\nexpected = \"AB CD\"\nreplace = \"0102\"\n"
                                              "when = { v = \"3\" }\n") +
                                        patch("target = \"main_exe\"\naddress = 16\nexpected = \"0000\"\n"
                                              "fields = [{ offset = \"1\", replace = \"FF\" }]\norder = 0\n")),
                   p),
              "");
    ASSERT_EQ(p.patches.size(), 2u);
    // "disc" is another spelling of disc_raw. The offset 4704 is kept as a position on the whole
    // disc, here the start of the third 2352-byte sector, and is not split into sector and rest.
    EXPECT_EQ(p.patches[0].target, ModPatchTarget::disc_raw);
    EXPECT_EQ(p.patches[0].offset, 4704u);
    EXPECT_EQ(p.patches[0].expected, (std::vector<uint8_t>{0xAB, 0xCD}));
    // No order is given, so the patch takes its position in the file, which is 0 for the first
    // one.
    EXPECT_EQ(p.patches[0].order, 0);
    // A when table with one entry also fills the older pair of option and value, so code that
    // reads just the pair sees the condition too.
    EXPECT_EQ(p.patches[0].when_option, "v");
    EXPECT_EQ(p.patches[0].when_value, "3");
    ASSERT_EQ(p.patches[1].fields.size(), 1u);
    // The offset is written as the string "1". It is not converted, so the literal byte replaces
    // byte 0 of the guard and not byte 1.
    EXPECT_EQ(p.patches[1].fields[0].offset, 0u) << "a field offset of another type reads as 0";
    EXPECT_EQ(p.patches[1].order, 0) << "an explicit order may repeat another's";
    // Neither patch names a feature and the manifest has none, so both go to the implicit one. The
    // second has no order key and gets 1, its position, where the explicit 0 above repeated the
    // first.
    ModPackage positions;
    ASSERT_EQ(read(manifest(1, "", "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"
                                   "[[patch]]\ntarget = \"main_exe\"\naddress = 4\nexpected = \"00\"\nreplace = \"01\"\n"),
                   positions),
              "");
    ASSERT_EQ(positions.patches.size(), 2u);
    EXPECT_EQ(positions.patches[0].feature, "legacy");
    EXPECT_EQ(positions.patches[1].order, 1);
}

TEST_F(ModManifestTest, OverlayRules)
{
    const std::filesystem::path folder = path.parent_path();
    // The payload has to be on disk before a manifest is read, because the reader opens the file,
    // takes its size and compares its digest. It lies beside the manifest, since overlay paths
    // start from that folder.
    write_text(folder / "payload.bin", "PAYLOAD");
    write_text(folder / "empty.bin", "");
    // Computed from the same text as the payload, so the two cannot drift apart. The row "changed
    // payload" differs in the case of one letter to get a digest of the right form that does not
    // match.
    const std::string good = fingerprint_text("PAYLOAD");
    // Overlays of a feature need an exact disc digest on every target. The common target has none,
    // which would make the otherwise valid rows fail, so this one replaces it; two rows at the end
    // go back to the common one.
    const std::string disc_target = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDigest + "\"\n";
    const auto m = [&](int format, const std::string &body) { return manifest(format, "", body, disc_target); };
    const std::string f = feature("f") + feature("g");
    // The size of 100 is the bound for the slices below. It comes with a digest, because an
    // overlay may not take its data from a resource without one.
    const std::string verified = resource(media("file", "100"));
    // Leaves out expected_sha256, which is optional for a file from the package but required when
    // the data comes from a resource the user supplies.
    const auto file_overlay = [&](const std::string &file, const std::string &sha, const std::string &extra = "") {
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"" + file + "\"\nsha256 = \"" +
               sha + "\"\n" + extra;
    };
    // Takes signed numbers so that a row can ask for a slice that starts at -1. The overlay names
    // resource "r", so a row must add that resource itself or leave it out to test an earlier
    // check.
    const auto slice = [&](int64_t offset, int64_t size) {
        return "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nresource = \"r\"\nresource_offset = " +
               std::to_string(offset) + "\nsize = " + std::to_string(size) + "\nsha256 = \"" + kDigest +
               "\"\nexpected_sha256 = \"" + kDigest + "\"\n";
    };
    // Target, offset and owner are checked before the source, which is why those rows get by
    // without one. A slice may end at the resource's size: 90 plus 10 gives 100 and passes, 90
    // plus 11 does not, and neither does an empty slice. Paths are normalised as text, so
    // data/../payload.bin is accepted without a data folder, while a path that climbs out, is
    // absolute or names a drive is refused. The empty file is reported as empty although its
    // digest is wrong too, so the size is looked at first.
    check({
        {"legacy package", m(10, file_overlay("payload.bin", good)), "disc overlays require explicit [[feature]] ownership"},
        {"file overlay", m(10, f + file_overlay("payload.bin", good)), ""},
        {"normalised path", m(10, f + file_overlay("data/../payload.bin", good)), ""},
        {"target disc", m(10, f + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\noffset = 0\n"),
         "overlay target must be disc_raw or disc_user"},
        {"target exe", m(10, f + "[[overlay]]\nfeature = \"f\"\ntarget = \"main_exe\"\noffset = 0\n"),
         "overlay target must be disc_raw or disc_user"},
        {"negative offset", m(10, f + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n"),
         "overlay offset is negative"},
        {"unknown feature", m(10, f + "[[overlay]]\nfeature = \"h\"\ntarget = \"disc_raw\"\noffset = 0\n"),
         "overlay references unknown feature"},
        {"neither source", m(10, f + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nsha256 = \"" + good + "\"\n"),
         "overlay requires exactly one file or resource"},
        {"both sources", m(10, f + verified + file_overlay("payload.bin", good, "resource = \"r\"\n")),
         "overlay requires exactly one file or resource"},
        {"climbing path", m(10, f + file_overlay("../x.bin", good)), "overlay file path is unsafe"},
        {"absolute path", m(10, f + file_overlay("/x.bin", good)), "overlay file path is unsafe"},
        {"drive path", m(10, f + file_overlay("D:x.bin", good)), "overlay file path is unsafe"},
        {"upper-case digest", m(10, f + file_overlay("payload.bin", std::string(63, 'a') + "A")),
         "overlay hashes must be lowercase SHA-256"},
        {"short digest", m(10, f + file_overlay("payload.bin", std::string(63, 'a'))),
         "overlay hashes must be lowercase SHA-256"},
        {"bad expected digest", m(10, f + file_overlay("payload.bin", good, "expected_sha256 = \"AB\"\n")),
         "overlay hashes must be lowercase SHA-256"},
        {"empty payload", m(10, f + file_overlay("empty.bin", good)), "overlay payload is empty"},
        {"changed payload", m(10, f + file_overlay("payload.bin", fingerprint_text("PAYLOAd"))), "overlay payload checksum failed"},
        {"missing payload", m(10, f + file_overlay("gone.bin", good)), "cannot open " + (folder / "gone.bin").string()},
        {"resource gate", m(9, f + slice(0, 10)), "resource overlays require format_version 10"},
        {"slice end", m(10, f + verified + slice(90, 10)), ""},
        {"slice too long", m(10, f + verified + slice(90, 11)), "overlay resource slice is out of bounds"},
        {"slice start past", m(10, f + verified + slice(101, 1)), "overlay resource slice is out of bounds"},
        {"slice empty", m(10, f + verified + slice(0, 0)), "overlay resource slice is out of bounds"},
        {"slice negative", m(10, f + verified + slice(-1, 1)), "overlay resource slice is out of bounds"},
        {"resource no expected", m(10, f + verified + "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\n"
                                                      "resource = \"r\"\nsize = 1\nsha256 = \"" + kDigest + "\"\n"),
         "resource overlay requires expected_sha256"},
        {"other feature's resource", m(10, f + resource(media("file", "100"), "g") + slice(0, 1)),
         "overlay requires a verified same-feature file resource"},
        {"folder resource", m(10, f + resource("format = \"folder\"\n") + slice(0, 1)),
         "overlay requires a verified same-feature file resource"},
        {"unverified resource", m(10, f + resource("") + slice(0, 1)),
         "overlay requires a verified same-feature file resource"},
        {"when_feature", m(10, f + file_overlay("payload.bin", good, "when_feature = { package = \"other\", feature = \"x\", "
                                                                      "enabled = false }\n")),
         ""},
        {"when_feature gate", m(3, f + file_overlay("payload.bin", good, "when_feature = { package = \"o\", feature = \"x\", "
                                                                         "enabled = true }\n")),
         "overlay when_feature requires format_version 4"},
        {"when_feature without enabled",
         m(10, f + file_overlay("payload.bin", good, "when_feature = { package = \"o\", feature = \"x\" }\n")), "~enabled"},
        {"when_feature id", m(10, f + file_overlay("payload.bin", good, "when_feature = { package = \"o\", feature = \"X\", "
                                                                        "enabled = true }\n")),
         "overlay when_feature references an invalid id"},
        {"when_feature extra", m(10, f + file_overlay("payload.bin", good, "when_feature = { package = \"o\", feature = \"x\", "
                                                                           "enabled = true, extra = 1 }\n")),
         "overlay when_feature has unknown field: extra"},
        {"target without digest", manifest(10, "", f + file_overlay("payload.bin", good)),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"no overlay, no digest", manifest(10, "", f), ""},
    });
    ModPackage p;
    ASSERT_EQ(read(m(10, f + file_overlay("payload.bin", good, "order = 7\n")), p), "");
    ASSERT_EQ(p.overlays.size(), 1u);
    // The path is stored resolved against the manifest's folder, so later users of the package do
    // not need to know where it lies.
    EXPECT_EQ(p.overlays[0].file, folder / "payload.bin");
    // The manifest gives no size for a file overlay. The 7 is the length of the payload text,
    // taken from the file.
    EXPECT_EQ(p.overlays[0].size, 7u);
    EXPECT_EQ(p.overlays[0].order, 7);
    // Without a when_feature table the flag is true. It means something just together with a named
    // package and feature, and in a table the enabled key must be written out.
    EXPECT_TRUE(p.overlays[0].when_feature_enabled);
}

TEST_F(ModManifestTest, PluginAndHostOnlyRules)
{
    // The id is the same for each plugin, and the row "local files" has two of them in one feature
    // and is accepted, so plugin ids do not have to be unique.
    const auto plugin = [](const std::string &feature_id, const std::string &extra = "") {
        return "[[plugin]]\nfeature = \"" + feature_id + "\"\nid = \"helper\"\n" + extra;
    };
    const std::string host_only = plugin("f", "netplay = \"host_only\"\n");
    const std::string f = feature("f") + boolean_option("f", "b");
    // One message serves every kind of contribution that does not go with a host_only plugin. It
    // names the feature, as the rule holds for a feature and not for the whole package.
    const std::string rule =
        "feature f: a netplay = \"host_only\" plugin's feature may contribute only host_only plugins and local files";
    // A patch, an ordinary plugin, a requirement, a folder or a source input next to a host_only
    // plugin in "f" breaks the rule. More host_only plugins and a plain file resource do not, and
    // "g" may hold an ordinary plugin because it is a feature of its own. Role names are matched
    // exactly, so capitals count as an unknown role.
    check({
        {"host_only gate", manifest(10, "", f + host_only), "plugin netplay = \"host_only\" requires format_version 11"},
        {"host_only capitals", manifest(11, "", f + plugin("f", "netplay = \"HOST_ONLY\"\n")),
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"unknown role", manifest(11, "", f + plugin("f", "netplay = \"output\"\n")),
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"plugin condition", manifest(11, "", f + plugin("f", "when = { b = \"maybe\" }\n")),
         "plugin condition has invalid option value"},
        {"with a patch", manifest(11, "", f + host_only + patch("target = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n")),
         rule},
        {"with another plugin", manifest(11, "", f + host_only + plugin("f")), rule},
        {"with a requirement", manifest(11, "", f + host_only + requirement("")), rule},
        {"with a folder", manifest(11, "", f + host_only + resource("format = \"folder\"\n")), rule},
        {"with an input", manifest(11, "prepare = \"prep\"\n", f + host_only + resource("input_only = true\n")), rule},
        {"local files", manifest(11, "", f + feature("g") + host_only + host_only + resource("") + plugin("g")), ""},
    });
    ModPackage p;
    ASSERT_EQ(read(manifest(11, "", f + feature("g") + host_only + resource("") + plugin("g", "netplay = \"input\"\n") +
                                        plugin("g")),
                   p),
              "");
    ASSERT_EQ(p.plugins.size(), 3u);
    // The manifest has no such key on the feature: the flag follows from the host_only plugin that
    // "f" owns. "g" has an input plugin and an ordinary one, so it stays off there.
    EXPECT_TRUE(p.features[0].host_only);
    EXPECT_FALSE(p.features[1].host_only);
    EXPECT_TRUE(p.plugins[1].netplay_input);
    // A plugin without a netplay key has no role at all, so none of the four flags may be set as a
    // default.
    EXPECT_FALSE(p.plugins[2].netplay_local_view || p.plugins[2].netplay_input || p.plugins[2].netplay_host_output ||
                 p.plugins[2].netplay_host_only);
    // Positions are counted over all plugins of the package and do not start again for each
    // feature: this is the second plugin of "g" but the third in the file.
    EXPECT_EQ(p.plugins[2].order, 2);
}

TEST_F(ModManifestTest, DerivedDiscRules)
{
    const std::filesystem::path folder = path.parent_path();
    // The file has to exist as a regular file, but its content does not match the digest given
    // below and the manifest is still accepted. The reader checks the form of the digest here,
    // unlike for an overlay, whose payload is compared.
    write_text(folder / "delta" / "game.vcdiff", "delta");
    // The size comes last and has a default because a single row changes it; that row must pass an
    // empty extra text to reach it.
    const auto derived = [&](const std::string &patch_path, const std::string &extra = "", int64_t size = 1000) {
        return "[[derived_disc]]\npatch = \"" + patch_path + "\"\npatch_sha256 = \"" + kDigest + "\"\noutput_size = " +
               std::to_string(size) + "\noutput_sha256 = \"" + kDigest + "\"\n" + extra;
    };
    // A package with [[feature]] tables is refused before the keys are read, so an empty
    // [[derived_disc]] is enough there. A folder counts as a missing asset, just like a name that
    // does not exist, and the message repeats the path as written in the manifest. The condition
    // row names "legacy" as the owner of its option, which works although no such feature is
    // declared.
    check({
        {"feature package", manifest(1, "", feature("f") + "[[derived_disc]]\n"),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"accepted", manifest(1, "", derived("delta/game.vcdiff")), ""},
        {"other kind", manifest(1, "", derived("delta/game.vcdiff", "kind = \"xdelta\"\n")), "derived_disc kind must be vcdiff"},
        {"unsafe path", manifest(1, "", derived("../game.vcdiff")), "derived_disc patch path is unsafe"},
        {"size 0", manifest(1, "", derived("delta/game.vcdiff", "", 0)), "derived_disc output_size must be positive"},
        {"folder", manifest(1, "", derived("delta")), "derived_disc patch asset is missing: delta"},
        {"missing", manifest(1, "", derived("delta/none.vcdiff")), "derived_disc patch asset is missing: delta/none.vcdiff"},
        {"bad digest", manifest(1, "", "[[derived_disc]]\npatch = \"delta/game.vcdiff\"\npatch_sha256 = \"x\"\n"
                                       "output_size = 1\noutput_sha256 = \"" + kDigest + "\"\n"),
         "derived_disc hashes must be lowercase SHA-256"},
        {"condition", manifest(1, "", boolean_option("legacy", "b") + derived("delta/game.vcdiff", "when = { b = \"x\" }\n")),
         "derived_disc condition has invalid option value"},
    });
    ModPackage p;
    // Option and derived disc both go without a feature key, so the condition finds "b" in the
    // implicit feature. No kind is given either, and the reader fills in vcdiff, the one kind it
    // accepts.
    ASSERT_EQ(read(manifest(1, "", "[[option]]\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n" +
                                       derived("delta/game.vcdiff", "when = { b = \"true\" }\n")),
                   p),
              "");
    ASSERT_EQ(p.derived_discs.size(), 1u);
    // As with overlays, the stored path starts from the manifest's folder and not from the working
    // directory.
    EXPECT_EQ(p.derived_discs[0].patch, folder / "delta" / "game.vcdiff");
    EXPECT_EQ(p.derived_discs[0].kind, "vcdiff");
    EXPECT_EQ(p.derived_discs[0].when_option, "b");
}

TEST(ModPackageLookups, FindResourceMatchesFeatureAndId)
{
    ModPackage p;
    // Three entries cover the cases: the same id under another feature, a match, and a duplicate
    // of the match with a different label. The package is built by hand, since a manifest with
    // duplicate resource ids would be refused.
    p.resources.resize(3);
    p.resources[0].feature = "a";
    p.resources[0].id = "r";
    p.resources[1].feature = "b";
    p.resources[1].id = "r";
    p.resources[1].label = "first";
    p.resources[2] = p.resources[1];
    p.resources[2].label = "second";
    // The id "r" exists twice over in other features, so this fails if the lookup ignores the
    // feature. A miss is a null pointer and not an error.
    EXPECT_EQ(find_resource(p, "c", "r"), nullptr);
    ASSERT_NE(find_resource(p, "b", "r"), nullptr);
    // With two equal keys the earlier entry wins. A lookup that returned the last match would give
    // "second", and one that went by the id alone would return the unlabelled entry of feature
    // "a".
    EXPECT_EQ(find_resource(p, "b", "r")->label, "first");
}
