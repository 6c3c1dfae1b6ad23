// The manifest reader over manifests written into a scratch folder: one row
// per manifest text with the message it must be refused with (or none),
// and what an accepted manifest reads as.
#include "mods/mod_package.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

const std::string kDigest(64, 'a');
const std::string kTarget = "[[target]]\ngame_id = \"*\"\n";

// A manifest of the format version with top-level keys, its one target and
// then the tables.
std::string manifest(int format, const std::string &top = "", const std::string &tables = "")
{
    return "format_version = " + std::to_string(format) +
           "\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\nauthor = \"Ann\"\ndescription = \"About\"\n" + top +
           kTarget + tables;
}

std::string feature(const std::string &id, const std::string &extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"Feature " + id + "\"\n" + extra;
}

std::string integer_option(const std::string &feature_id, const std::string &id, int def,
                           const std::string &extra = "")
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = 10\ndefault = " + std::to_string(def) + "\n" + extra;
}

std::string boolean_option(const std::string &feature_id, const std::string &id, const std::string &extra = "")
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"L\"\ntype = \"boolean\"\n" +
           extra;
}

std::string resource(const std::string &extra, const std::string &feature_id = "f")
{
    return "[[resource]]\nfeature = \"" + feature_id + "\"\nid = \"r\"\nlabel = \"R\"\n" + extra;
}

std::string media(const std::string &format, const std::string &size, const std::string &digest = kDigest)
{
    return "format = \"" + format + "\"\nsize = " + size + "\nsha256 = \"" + digest + "\"\n";
}

std::string constraint(const std::string &extra)
{
    return "[[constraint]]\nfeature = \"f\"\n" + extra;
}

std::string requirement(const std::string &extra)
{
    return "[[requirement]]\nfeature = \"f\"\npackage = \"other\"\nrequires_feature = \"g\"\n" + extra;
}

struct Row {
    std::string name;
    std::string text;
    std::string error; // the message after "<path>: ", empty when accepted; "~x": the library's, naming x
};

class ModManifestTest : public ::testing::Test {
protected:
    ScratchDir dir;
    std::filesystem::path path = dir / "pkg" / "1.0.0" / "manifest.toml";

    // Reads the text; the message after the path, or "" when accepted.
    std::string read(const std::string &text, ModPackage &package)
    {
        write_text(path, text);
        std::string error;
        if (ModPackageManager::read_manifest(path, package, &error)) {
            EXPECT_TRUE(error.empty());
            return "";
        }
        const std::string prefix = path.string() + ": ";
        EXPECT_EQ(error.substr(0, prefix.size()), prefix);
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
        for (const Row &row : rows) {
            const std::string message = read(row.text);
            if (row.error.rfind("~", 0) == 0)
                EXPECT_NE(message.find(row.error.substr(1)), std::string::npos) << row.name << ": " << message;
            else
                EXPECT_EQ(message, row.error) << row.name;
        }
    }
};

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
    EXPECT_FALSE(f.default_enabled || f.hidden || f.quick || f.host_only || f.vsync_off);
}

TEST_F(ModManifestTest, HeaderRules)
{
    const std::string typo = "channel = \"Stable\"\n";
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
    ASSERT_EQ(read(manifest(6, "source_url = \"https://example.org\"\nchannel = \"experimental\"\n",
                            "[[dependency]]\nid = \"base\"\n" + feature("f") +
                                feature("g", "channel = \"developer\"\n")),
                   p),
              "");
    EXPECT_EQ(p.source_name, "Project page");
    EXPECT_EQ(p.channel, ModChannel::experimental);
    ASSERT_EQ(p.dependencies.size(), 1u);
    EXPECT_EQ(p.dependencies[0].version, "*");
    ASSERT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.features[0].channel, ModChannel::experimental) << "a feature takes the package's channel";
    EXPECT_EQ(p.features[1].channel, ModChannel::developer);
}

TEST_F(ModManifestTest, LibraryErrorsPassThrough)
{
    // A version written as a string, a missing name, and a syntax error:
    // the library's own messages, one line, after the path.
    for (const std::string &text : {"format_version = \"1\"\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget,
                                    "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\n" + kTarget,
                                    std::string("format_version = = 1\n")}) {
        const std::string message = read(text);
        EXPECT_NE(message, "");
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_NE(message, "unsupported format_version");
    }
    // A file that does not parse leaves the caller's package as it was.
    ModPackage p;
    p.id = "kept";
    EXPECT_NE(read("id = \n", p), "");
    EXPECT_EQ(p.id, "kept");
    std::string error;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", p, &error));
    EXPECT_EQ(error.rfind((dir / "missing.toml").string() + ": ", 0), 0u) << error;
    EXPECT_FALSE(ModPackageManager::read_manifest(dir / "missing.toml", p)) << "no error text asked for";
}

TEST_F(ModManifestTest, FeatureRules)
{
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
    ASSERT_EQ(read(manifest(11, "", feature("f", "vsync = \"off\"\ndefault_enabled = true\nquick = 1\n")), p), "");
    EXPECT_TRUE(p.features[0].vsync_off);
    EXPECT_TRUE(p.features[0].default_enabled);
    EXPECT_FALSE(p.features[0].quick) << "a lenient key of another type is its default";
}

TEST_F(ModManifestTest, OptionRules)
{
    const std::string f = feature("f"), g = feature("g");
    const std::string choice = "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n";
    const std::string decimal = "[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"decimal\"\nmin = 0\n"
                                "max = 2\n";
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
    const std::string level = integer_option("f", "level", 1);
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
    EXPECT_EQ(r.conditions, (ModConditions{{"level", "2"}}));
}

TEST_F(ModManifestTest, ConstraintRules)
{
    const std::string f = feature("f") + feature("g") + boolean_option("g", "on");
    const std::string ab = integer_option("f", "a", 3) + integer_option("f", "b", 2);
    const std::string equal = integer_option("f", "a", 2) + integer_option("f", "b", 2);
    const std::string ordered = "kind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"a\", \"b\"]\n";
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
    EXPECT_EQ(p.requirements[0].version, "*");
    EXPECT_EQ(p.requirements[0].package, "other");
}

} // namespace
