// Feature resources over packages written as manifests into a scratch
// folder: which path is in effect (binding, package default, generated
// default, none), the binding setter and its refusals, shared sources, the
// generated defaults and whether a resource applies.
#include "mods/mod_catalog.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;
namespace fs = std::filesystem;

namespace {

// Builds one table owned by feature f, with the label equal to the id. Extra lands inside the same
// table, and each line in it must end with a newline, because the next table header is appended
// straight after it.
std::string resource(const std::string &id, const std::string &extra = "")
{
    return "[[resource]]\nfeature = \"f\"\nid = \"" + id + "\"\nlabel = \"" + id + "\"\n" + extra;
}

// The scratch folder is declared before the manager because members are initialised in declaration
// order and the manager's root is built from dir. Swapping the two would read dir before it
// exists.
class ModResourcesTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ModPackageManager packages{dir / "mods"};

    // The version part of this path must match the version that put writes into the manifest,
    // 1.0.0 in both places.
    fs::path folder(const std::string &id) { return dir / "mods" / "installed" / id / "1.0.0"; }
    // Package-level keys such as prepare have to go through top. In TOML a bare key belongs to the
    // table header above it, so written in tables it would become part of the target or of a later
    // table.
    void put(const std::string &id, const std::string &tables, const std::string &top = "")
    {
        write_text(folder(id) / "manifest.toml", "format_version = 11\nid = \"" + id +
                                                     "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" + top +
                                                     "[[target]]\ngame_id = \"*\"\n" + tables);
    }
    // Checks load_errors as well as the return value, so a manifest that did not load shows its
    // own message. The call to front() runs only when the assertion fails, so never on an empty
    // list. A failed assertion leaves this helper only, not the test that called it.
    void scan()
    {
        std::string error;
        ASSERT_TRUE(packages.scan(&error)) << error;
        ASSERT_TRUE(packages.load_errors.empty()) << packages.load_errors.front();
    }
    fs::path path_of(const std::string &id) { return packages.feature_resource_path("pack", "f", id); }
    void generate(const std::string &id, const std::string &relative)
    {
        std::string error;
        ASSERT_TRUE(packages.set_generated_feature_resource_default("pack", "f", id, relative, &error)) << error;
    }
};

TEST_F(ModResourcesTest, PathsComeFromBindingThenPackageDefaultThenGeneratedDefault)
{
    write_text(dir / "outside.bin", "x");
    write_text(dir / "mods" / "installed" / "pack" / "1.0.0" / "data" / "a.bin", "a");
    // One folder serves two resources: wrong-kind declares no format and so expects a file, while
    // folder declares the matching format.
    fs::create_directories(folder("pack") / "data" / "folder");
    // Resources bound and plain share the same package default, so a difference between their
    // results can only come from the bindings set below.
    put("pack", "[[feature]]\nid = \"f\"\nname = \"F\"\n" + resource("bound", "default = \"data/a.bin\"\n") +
                    resource("plain", "default = \"data/a.bin\"\n") + resource("generated") +
                    resource("missing", "default = \"data/none.bin\"\n") +
                    resource("wrong-kind", "default = \"data/folder\"\n") +
                    resource("folder", "format = \"folder\"\ndefault = \"data/folder\"\n") +
                    resource("escapes", "default = \"data/link.bin\"\n"));
    // The link's own path lies inside the package, but it resolves to outside.bin next to the mods
    // folder. Only following the link shows that the default leaves the package.
    fs::create_symlink(dir / "outside.bin", folder("pack") / "data" / "link.bin");
    scan();
    // Three of these also declare a package default that cannot be used. They get a generated
    // default too, so their empty paths below show that a declared but unusable default does not
    // fall through to the generated one.
    for (const char *id : {"missing", "wrong-kind", "escapes", "generated"})
        generate(id, std::string("gen/") + id);
    // Written straight into the selections, past the setter and its checks, which is how a path to
    // a file that does not exist can be stored at all.
    ModFeatureSelection &chosen = packages.selections["pack"].features["f"];
    chosen.resources["bound"] = "relative/choice.bin";
    chosen.resources["plain"] = ""; // an empty binding is no binding

    struct Row {
        const char *resource;
        fs::path path;
    };
    // The bound row returns its relative text unchanged: on reading, a binding is neither checked
    // for existence nor made absolute. The generated row, in contrast, is joined to the mods root
    // and made absolute.
    for (const Row &row : std::vector<Row>{
             {"bound", "relative/choice.bin"},
             {"plain", folder("pack") / "data/a.bin"},
             {"generated", fs::absolute(dir / "mods" / "gen/generated")},
             {"missing", ""},
             {"wrong-kind", ""},
             {"escapes", ""},
             {"folder", folder("pack") / "data/folder"},
             {"undeclared", ""},
         })
        EXPECT_EQ(path_of(row.resource), row.path) << row.resource;
    EXPECT_EQ(packages.feature_resource_path("absent", "f", "bound"), fs::path());
}

TEST_F(ModResourcesTest, BindingChecksTheKindAndStoresTheTextAsGiven)
{
    write_text(dir / "file.bin", "x");
    fs::create_directories(dir / "folder");
    // Resource file has no format and so takes a file; dir takes a directory.
    put("pack", "[[feature]]\nid = \"f\"\nname = \"F\"\n" + resource("file") +
                    resource("dir", "format = \"directory\"\n"));
    // With no feature table the package is legacy, and its resource is addressed through a feature
    // that is also named legacy.
    put("legacy", "[[resource]]\nid = \"r\"\nlabel = \"R\"\n");
    scan();
    struct Row {
        const char *package, *feature, *resource;
        fs::path path;
        const char *error;
    };
    // A path of the wrong kind and a path that does not exist give the same message, while an
    // empty path has its own. An unknown package, feature or resource gives one shared message,
    // and so does the legacy resource, although its manifest declares it.
    for (const Row &row : std::vector<Row>{
             {"pack", "f", "file", dir / "folder", "selected resource path is not a file"},
             {"pack", "f", "file", dir / "none.bin", "selected resource path is not a file"},
             {"pack", "f", "dir", dir / "file.bin", "selected resource path is not a directory"},
             {"pack", "f", "dir", dir / "none", "selected resource path is not a directory"},
             {"pack", "f", "file", "", "resource path is empty"},
             {"pack", "f", "other", dir / "file.bin", "unknown feature resource"},
             {"pack", "g", "file", dir / "file.bin", "unknown feature resource"},
             {"legacy", "legacy", "r", dir / "file.bin", "unknown feature resource"},
             {"absent", "f", "file", dir / "file.bin", "unknown feature resource"},
         }) {
        std::string error;
        EXPECT_FALSE(packages.set_feature_resource_path(row.package, row.feature, row.resource, row.path, &error))
            << row.resource << " " << row.path;
        EXPECT_EQ(error, row.error) << row.resource << " " << row.path;
    }
    // The whole map must be empty, so a lookup that created an entry for pack before refusing
    // would fail here.
    EXPECT_TRUE(packages.selections.empty()) << "refusals store nothing";

    std::string error;
    ASSERT_TRUE(packages.set_feature_resource_path("pack", "f", "file", dir / "file.bin", &error)) << error;
    ASSERT_TRUE(packages.set_feature_resource_path("pack", "f", "dir", dir / "folder", &error)) << error;
    const ModFeatureSelection &stored = packages.selections.at("pack").features.at("f");
    EXPECT_EQ(stored.resources.at("file"), (dir / "file.bin").string());
    // With enabled_set false the manifest's default still decides whether the feature is on.
    EXPECT_FALSE(stored.enabled_set) << "binding leaves the on/off state alone";
    EXPECT_EQ(path_of("dir"), dir / "folder");

    // The legacy feature never has an effective path, even with a default.
    ASSERT_TRUE(packages.set_generated_feature_resource_default("legacy", "legacy", "r", "gen/r", &error)) << error;
    // The generated default was accepted just above, so the empty path comes from the lookup and
    // not from a refused setter.
    EXPECT_EQ(packages.feature_resource_path("legacy", "legacy", "r"), fs::path());
}

TEST_F(ModResourcesTest, SharedSourcesAreBoundOnceForEveryPackage)
{
    write_text(dir / "disc.bin", "x");
    // Both packages declare the same resource with the same source name. That name, donor, is the
    // key under which the sources map holds the path.
    const std::string shared = "[[feature]]\nid = \"f\"\nname = \"F\"\n" +
                               resource("in", "input_only = true\nshared_source = \"donor\"\n");
    put("pack", shared, "prepare = \"prep\"\n");
    put("other", shared, "prepare = \"prep\"\n");
    scan();
    EXPECT_EQ(path_of("in"), fs::path());
    // There is no donor entry in sources yet, so the lookup for pack goes through the selections
    // and finds the binding of the other package.
    packages.selections["other"].features["f"].resources["in"] = "/elsewhere/disc.bin";
    EXPECT_EQ(path_of("in"), "/elsewhere/disc.bin") << "another selected package's binding answers";

    std::string error;
    // For a shared resource the setter writes to sources under donor and leaves the selection of
    // pack alone, so one call serves both packages.
    ASSERT_TRUE(packages.set_feature_resource_path("pack", "f", "in", dir / "disc.bin", &error)) << error;
    EXPECT_EQ(packages.sources.at("donor"), dir / "disc.bin");
    EXPECT_EQ(packages.selections.count("pack"), 0u) << "only sources changes";
    // The source entry wins over the binding stored for this package earlier in the test.
    EXPECT_EQ(packages.feature_resource_path("other", "f", "in"), dir / "disc.bin");

    // What counts is that the entry exists, not that it has text. This differs from an ordinary
    // empty binding, which is treated as no binding.
    packages.sources["donor"] = "";
    EXPECT_EQ(path_of("in"), fs::path()) << "an empty source is the answer, without the walk";
    EXPECT_FALSE(packages.set_generated_feature_resource_default("pack", "f", "in", "gen/x", &error));
    EXPECT_EQ(error, "invalid generated resource default");
}

TEST_F(ModResourcesTest, GeneratedDefaultsStayInsideTheModsRoot)
{
    put("pack", "[[feature]]\nid = \"f\"\nname = \"F\"\n" + resource("r"));
    scan();
    generate("r", "texture-packs/x");
    // No such file was created, so a generated default is returned without a check that it exists.
    EXPECT_EQ(packages.generated_resource_default("pack", "f", "r"), fs::absolute(dir / "mods" / "texture-packs/x"));
    generate("r", "texture-packs//y");
    EXPECT_EQ(path_of("r"), fs::absolute(dir / "mods" / "texture-packs//y")) << "repeated separators are kept";
    EXPECT_EQ(packages.generated_resource_default("pack", "f", "other"), fs::path());

    struct Row {
        const char *resource, *path, *error;
    };
    const char *relative = "generated resource default must stay relative to mods root";
    const char *invalid = "invalid generated resource default";
    // The check looks at the text, not at where the path ends up: a/../b would stay inside the
    // root and is still refused. Dot parts and a trailing separator give the first message. A
    // leading slash, a drive prefix, an empty path or an undeclared resource give the second.
    for (const Row &row : std::vector<Row>{{"r", "a/../b", relative},
                                           {"r", "./a", relative},
                                           {"r", "a/", relative},
                                           {"r", "/a", invalid},
                                           {"r", "D:a", invalid},
                                           {"r", "D:/a", invalid},
                                           {"r", "", invalid},
                                           {"none", "a", invalid}}) {
        std::string error;
        EXPECT_FALSE(packages.set_generated_feature_resource_default("pack", "f", row.resource, row.path, &error))
            << row.path;
        EXPECT_EQ(error, row.error) << row.path;
    }
    EXPECT_EQ(path_of("r"), fs::absolute(dir / "mods" / "texture-packs//y")) << "refusals change nothing";
    // The defaults are relative to the root, so keeping them after a change of root would make
    // them point into another folder.
    packages.set_root(dir / "elsewhere");
    EXPECT_TRUE(packages.generated_resource_defaults.empty());
}

TEST_F(ModResourcesTest, ActiveFollowsTheStoredSelectionsOptionValues)
{
    put("pack", "[[feature]]\nid = \"f\"\nname = \"F\"\n[[option]]\nfeature = \"f\"\nid = \"mode\"\nlabel = \"M\"\n"
                "type = \"choice\"\ndefault = \"a\"\nchoice = [{ value = \"a\", label = \"A\" }, { value = \"b\", "
                "label = \"B\" }]\n" +
                    resource("always") + resource("when-b", "when = { mode = \"b\" }\n"));
    scan();
    // Feature f is not enabled by default and nothing turns it on, so a resource can apply while
    // its feature is off. Without a when table it applies for any option values.
    EXPECT_TRUE(packages.feature_resource_active("pack", "f", "always"));
    EXPECT_FALSE(packages.feature_resource_active("pack", "f", "when-b")) << "the default value a";
    EXPECT_FALSE(packages.feature_resource_active("pack", "f", "undeclared"));
    EXPECT_FALSE(packages.feature_resource_active("absent", "f", "always"));
    // Only the option value is stored, and that is enough to meet the condition.
    packages.selections["pack"].features["f"].values["mode"] = "b";
    EXPECT_TRUE(packages.feature_resource_active("pack", "f", "when-b"));
}

} // namespace
