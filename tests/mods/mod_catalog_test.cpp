// The package catalog over real folders written into a scratch folder: the
// bundled and installed roots, folder names against manifests, developer
// features, and the move of the old flat catalog.
#include "mods/mod_catalog.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;
namespace fs = std::filesystem;

namespace {

std::string manifest_text(const std::string &id, const std::string &version, const std::string &tables = "",
                          const std::string &top = "")
{
    return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + top +
           "[[target]]\ngame_id = \"*\"\n" + tables;
}

class ModCatalogTest : public ::testing::Test {
protected:
    ScratchDir dir;
    ModPackageManager packages{dir / "mods"};

    void put(const std::string &root, const std::string &folder_id, const std::string &folder_version,
             const std::string &text)
    {
        write_text(dir / "mods" / root / folder_id / folder_version / "manifest.toml", text);
    }
    void put(const std::string &root, const std::string &id, const std::string &version)
    {
        put(root, id, version, manifest_text(id, version));
    }
    const ModPackage *entry(const std::string &id, const std::string &version) const
    {
        const auto package = packages.catalog.find(id);
        if (package == packages.catalog.end())
            return nullptr;
        const auto found = package->second.find(version);
        return found == package->second.end() ? nullptr : &found->second;
    }
};

TEST_F(ModCatalogTest, AMissingRootIsAnEmptyCatalog)
{
    std::string error;
    EXPECT_TRUE(packages.scan(&error)) << error;
    EXPECT_TRUE(packages.catalog.empty());
    EXPECT_TRUE(packages.load_errors.empty());
    EXPECT_FALSE(fs::exists(dir / "mods")) << "scanning writes nothing";
}

TEST_F(ModCatalogTest, ARootThatIsAFileCannotBeScanned)
{
    put("bundled", "kept", "1.0.0");
    write_text(dir / "mods" / "installed", "not a folder");
    std::string error;
    EXPECT_FALSE(packages.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("cannot scan packages: ").size());
    EXPECT_NE(entry("kept", "1.0.0"), nullptr) << "what was read before stays";
}

TEST_F(ModCatalogTest, FoldersNameTheirPackages)
{
    put("installed", "good", "1.0.0");
    put("installed", "good", "1.1.0-rc.1");
    fs::create_directories(dir / "mods" / "installed" / "good" / "2.0.0"); // no manifest: skipped
    write_text(dir / "mods" / "installed" / "files-only" / "notes.txt", "");
    put("installed", "Good", "1.0.0", manifest_text("good", "1.0.0")); // differs in letter case
    put("installed", "other", "1.0.0", manifest_text("other", "1.0.1"));
    put("installed", "broken", "1.0.0", manifest_text("broken", "1.0.0", "", "license = 5\n"));
    std::string error;
    ASSERT_TRUE(packages.scan(&error)) << error;
    ASSERT_EQ(packages.catalog.size(), 1u);
    EXPECT_EQ(packages.catalog.at("good").size(), 2u);
    ASSERT_NE(entry("good", "1.0.0"), nullptr);
    EXPECT_EQ(entry("good", "1.0.0")->origin, ModPackageOrigin::installed);
    EXPECT_EQ(entry("good", "1.0.0")->directory, dir / "mods" / "installed" / "good" / "1.0.0");
    const std::string mismatch = ": package path does not match manifest id/version";
    std::vector<std::string> expected = {
        (dir / "mods/installed/Good/1.0.0/manifest.toml").string() + mismatch,
        (dir / "mods/installed/other/1.0.0/manifest.toml").string() + mismatch,
    };
    std::vector<std::string> lines = packages.load_errors;
    ASSERT_EQ(lines.size(), 3u);
    const auto broken = std::find_if(lines.begin(), lines.end(), [](const std::string &l) {
        return l.find("broken") != std::string::npos;
    });
    ASSERT_NE(broken, lines.end());
    EXPECT_EQ(broken->rfind((dir / "mods/installed/broken/1.0.0/manifest.toml").string() + ": ", 0), 0u) << *broken;
    lines.erase(broken);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(ModCatalogTest, AnInstalledCopyReplacesTheBundledOne)
{
    put("bundled", "pack", "1.0.0");
    put("bundled", "pack", "0.9.0");
    put("installed", "pack", "1.0.0");
    ASSERT_TRUE(packages.scan());
    ASSERT_EQ(packages.catalog.at("pack").size(), 2u);
    EXPECT_EQ(entry("pack", "1.0.0")->origin, ModPackageOrigin::installed);
    EXPECT_EQ(entry("pack", "0.9.0")->origin, ModPackageOrigin::bundled);
}

TEST_F(ModCatalogTest, DeveloperFeaturesGoWhenTheyAreNotAllowed)
{
    const std::string dev = "channel = \"developer\"\n";
    put("installed", "dev-only", "1.0.0",
        manifest_text("dev-only", "1.0.0", "[[feature]]\nid = \"a\"\nname = \"A\"\n" + dev));
    put("installed", "mixed", "1.0.0",
        manifest_text("mixed", "1.0.0",
                      "[[feature]]\nid = \"kept\"\nname = \"K\"\n[[feature]]\nid = \"dev\"\nname = \"D\"\n" + dev +
                          "[[option]]\nfeature = \"kept\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                          "[[option]]\nfeature = \"dev\"\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                          "[[patch]]\nfeature = \"dev\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\n"
                          "replace = \"01\"\n[[patch]]\nfeature = \"kept\"\ntarget = \"main_exe\"\naddress = 4\n"
                          "expected = \"00\"\nreplace = \"01\"\n"));
    ASSERT_TRUE(packages.scan());
    EXPECT_NE(entry("dev-only", "1.0.0"), nullptr) << "developer features stay by default";
    packages.developer_features = false;
    ASSERT_TRUE(packages.scan());
    EXPECT_EQ(entry("dev-only", "1.0.0"), nullptr);
    EXPECT_TRUE(packages.load_errors.empty());
    const ModPackage *mixed = entry("mixed", "1.0.0");
    ASSERT_NE(mixed, nullptr);
    ASSERT_EQ(mixed->features.size(), 1u);
    EXPECT_EQ(mixed->features[0].id, "kept");
    ASSERT_EQ(mixed->options.size(), 1u);
    EXPECT_EQ(mixed->options[0].feature, "kept");
    ASSERT_EQ(mixed->patches.size(), 1u);
    EXPECT_EQ(mixed->patches[0].offset, 4u);
}

TEST_F(ModCatalogTest, TheOldCatalogMovesIntoTheInstalledRoot)
{
    put("packages", "shipped", "1.0.0");
    put("bundled", "shipped", "1.0.0");
    put("packages", "owned", "1.0.0");
    put("installed", "owned", "1.0.0", manifest_text("owned", "1.0.0", "", "description = \"new\"\n"));
    put("packages", "moved", "2.0.0");
    write_text(dir / "mods" / "packages" / "stray.txt", "");
    ASSERT_TRUE(packages.scan());
    EXPECT_TRUE(packages.load_errors.empty()) << packages.load_errors[0];
    EXPECT_FALSE(fs::exists(dir / "mods" / "packages"));
    EXPECT_EQ(entry("shipped", "1.0.0")->origin, ModPackageOrigin::bundled);
    EXPECT_EQ(entry("owned", "1.0.0")->description, "new") << "the installed copy is kept";
    ASSERT_NE(entry("moved", "2.0.0"), nullptr);
    EXPECT_TRUE(fs::exists(dir / "mods" / "installed" / "moved" / "2.0.0" / "manifest.toml"));
}

TEST_F(ModCatalogTest, AFailedMoveLeavesTheOldCatalogInPlace)
{
    put("packages", "blocked", "1.0.0");
    put("packages", "free", "1.0.0");
    write_text(dir / "mods" / "installed" / "blocked", "a file where the package's folder would go");
    std::string error;
    ASSERT_TRUE(packages.scan(&error)) << "a failed move does not fail the scan: " << error;
    ASSERT_EQ(packages.load_errors.size(), 1u);
    const std::string line = (dir / "mods" / "packages").string() + ": could not migrate 1 package version(s) to " +
                             (dir / "mods" / "installed").string() + "; the old catalog was left in place";
    EXPECT_EQ(packages.load_errors[0], line);
    EXPECT_TRUE(fs::exists(dir / "mods" / "packages" / "blocked" / "1.0.0" / "manifest.toml"));
    EXPECT_NE(entry("free", "1.0.0"), nullptr);
}

TEST_F(ModCatalogTest, ANewRootKeepsOnlyTheQuickModsFlags)
{
    put("installed", "pack", "1.0.0");
    ASSERT_TRUE(packages.scan());
    packages.quick_mods["pack/legacy"] = true;
    packages.selections["pack"].enabled = true;
    packages.sources["donor"] = dir / "donor.bin";
    packages.excluded_package_ids = {"other"};
    packages.set_root(dir / "elsewhere");
    EXPECT_EQ(packages.root, dir / "elsewhere");
    EXPECT_TRUE(packages.catalog.empty());
    EXPECT_TRUE(packages.selections.empty());
    EXPECT_TRUE(packages.sources.empty());
    EXPECT_EQ(packages.quick_mods.size(), 1u);
    EXPECT_EQ(packages.excluded_package_ids.size(), 1u);
    EXPECT_EQ(packages.installed_root(), dir / "elsewhere" / "installed");
    EXPECT_EQ(packages.bundled_root(), dir / "elsewhere" / "bundled");
}

TEST_F(ModCatalogTest, ExcludedPackagesAreSkippedSilently)
{
    put("installed", "pack", "1.0.0");
    put("installed", "other", "1.0.0");
    packages.excluded_package_ids = {"pack"};
    ASSERT_TRUE(packages.scan());
    EXPECT_EQ(entry("pack", "1.0.0"), nullptr);
    EXPECT_NE(entry("other", "1.0.0"), nullptr);
    EXPECT_TRUE(packages.load_errors.empty());
}

} // namespace
