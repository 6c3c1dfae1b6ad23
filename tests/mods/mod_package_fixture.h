// A package store in a scratch folder for the resolver's tests: manifests
// written under the installed root, the catalog scanned from them, and the
// pieces of manifest text the tests compose packages of.
#pragma once

#include "mods/mod_catalog.h"
#include "mods/plugin_registry.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mod_fixture {

namespace fs = std::filesystem;

// The disc digest the fixtures' packages target and resolve against.
inline const std::string kDisc(64, 'd');
inline const std::string kOtherDisc(64, 'e');
inline const std::string kAnyTarget = "[[target]]\ngame_id = \"*\"\n";
inline const std::string kDiscTarget = "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";

inline std::string feature(const std::string &id, bool on = true, const std::string &extra = "")
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
           "\n" + extra;
}

inline std::string integer_option(const std::string &feature_id, const std::string &id, int64_t min, int64_t max,
                                  int64_t def)
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = " + std::to_string(min) + "\nmax = " + std::to_string(max) +
           "\ndefault = " + std::to_string(def) + "\n";
}

inline std::string dependency(const std::string &id, const std::string &version = "*")
{
    return "[[dependency]]\nid = \"" + id + "\"\nversion = \"" + version + "\"\n";
}

// A plain patch of the feature at a main_exe address.
inline std::string patch(const std::string &feature_id, uint64_t address, const std::string &expected,
                         const std::string &replace, const std::string &extra = "")
{
    return "[[patch]]\nfeature = \"" + feature_id + "\"\ntarget = \"main_exe\"\naddress = " + std::to_string(address) +
           "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n" + extra;
}

inline std::string plugin(const std::string &feature_id, const std::string &id, const std::string &extra = "")
{
    return "[[plugin]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\n" + extra;
}

inline void no_callback() {}

// Public throughout, so that the rows of a table can set a store up.
class Store : public ::testing::Test {
public:
    test_files::ScratchDir dir;
    VelmorantV4::ModPackageManager packages{dir / "mods"};

    void SetUp() override
    {
        VelmorantV4::mod_clear_plugins_for_tests();
        VelmorantV4::mod_clear_builtin_resolvers_for_tests();
        VelmorantV4::mod_register_activation_plugin("helper", no_callback);
        VelmorantV4::mod_register_activation_plugin("other-helper", no_callback);
    }
    void TearDown() override
    {
        VelmorantV4::mod_clear_plugins_for_tests();
        VelmorantV4::mod_clear_builtin_resolvers_for_tests();
    }

    fs::path folder(const std::string &id, const std::string &version = "1.0.0")
    {
        return dir / "mods" / "installed" / id / version;
    }
    // top holds the top-level keys (prepare, resolver, conflicts).
    void put(const std::string &id, const std::string &tables, const std::string &top = "",
             const std::string &target = kAnyTarget, const std::string &version = "1.0.0")
    {
        test_files::write_text(folder(id, version) / "manifest.toml",
                               "format_version = 11\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" +
                                   id + "\"\n" + top + target + tables);
    }
    void scan()
    {
        std::string error;
        ASSERT_TRUE(packages.scan(&error)) << error;
        ASSERT_TRUE(packages.load_errors.empty()) << packages.load_errors.front();
    }
    VelmorantV4::ModPackage &installed(const std::string &id, const std::string &version = "1.0.0")
    {
        return packages.catalog.at(id).at(version);
    }
    VelmorantV4::ModResolution resolve(const std::string &disc = kDisc, bool skip_prepared_media = false) const
    {
        return packages.resolve("GAME-1", "", disc, skip_prepared_media);
    }
};

} // namespace mod_fixture
