// --setup-selfcheck through the shipped program, started from a project
// tree of the test's own (a copy of the generator script, the title's
// game.toml, the generated marker) with the program placed inside it.
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::ScratchDir;
using test_files::write_text;

const std::vector<std::string> kMembers = {
    "display_name",    "project_root",          "expected_bios_stem",    "expected_bios_id", "expected_bios_crc32",
    "game_dispatch",   "game_dispatch_present", "bios_backends_present", "sources_missing",  "overlay_cache_configured",
    "toolchain_ready", "toolchain_note"};

class SetupSelfCheck : public ::testing::Test {
protected:
    // The program at folder/name, hard-linked when it can be, else copied,
    // so that the folder it finds itself in is the test's.
    fs::path place_program(const fs::path &folder)
    {
        fs::create_directories(folder);
        const fs::path program = folder / "velmorant";
        test_files::link_or_copy(VELMORANT_PROGRAM, program);
        return program;
    }
    void make_project(const fs::path &root, bool toml = true)
    {
        fs::create_directories(root / "velmorant");
        fs::copy_file(VELMORANT_GENERATOR_SCRIPT, root / "velmorant/velmorant_cli.py");
        if (toml)
            write_text(root / "game.toml", "[game]\nname = \"Title\"\n");
    }
    test_process::Outcome check(const fs::path &program, const fs::path &cwd, std::vector<std::string> env = {})
    {
        fs::create_directories(dir / "tmp");
        for (const std::string &entry :
             {"HOME=" + (dir / "home").string(), "TMPDIR=" + (dir / "tmp").string(),
              "XDG_DATA_HOME=" + (dir / "xdg").string(), "QUENLET_TOOLCHAIN_CACHE=" + (dir / "cache").string(),
              std::string("QUENLET_TOOLCHAIN_DIR="), std::string("VELMORANT_TOOLCHAIN_DIR="),
              std::string("VELMORANT_FORCE_SETUP="), std::string("CMAKE=")})
            env.insert(env.begin(), entry);
        bool root_given = false;
        for (const std::string &e : env)
            root_given = root_given || e.rfind("VELMORANT_PROJECT_ROOT=", 0) == 0;
        if (!root_given)
            env.push_back("VELMORANT_PROJECT_ROOT=");
        return test_process::run(program, {"--setup-selfcheck"}, cwd, env);
    }
    // The report's members, in order, checked to be valid JSON.
    nlohmann::ordered_json report(const test_process::Outcome &o)
    {
        nlohmann::ordered_json j = nlohmann::ordered_json::parse(o.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << o.out;
        std::vector<std::string> keys;
        for (auto it = j.begin(); it != j.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, kMembers) << o.out;
        return j;
    }
    ScratchDir dir;
};

// A plain checkout, without a title's game.toml, is a project whose title
// is still to be set up; a folder without the generator is none.
TEST_F(SetupSelfCheck, APlainCheckoutIsAProjectAndAFolderWithoutTheGeneratorNone)
{
    make_project(dir / "tree", false);
    const auto o = check(place_program(dir / "tree/build"), dir / "tree");
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(report(o)["project_root"], (dir / "tree").string());
    EXPECT_EQ(report(o)["sources_missing"], true);

    fs::create_directories(dir / "lone");
    const auto none = check(place_program(dir / "lone/build"), dir / "lone");
    EXPECT_EQ(none.code, 1) << none.err;
    EXPECT_EQ(none.out, "{\"error\": \"project root not found\"}\n");
}

TEST_F(SetupSelfCheck, NothingGeneratedYet)
{
    make_project(dir / "tree");
    const auto o = check(place_program(dir / "tree/build"), dir / "tree");
    EXPECT_EQ(o.code, 2) << o.err;
    const auto j = report(o);
    EXPECT_EQ(j["project_root"], (dir / "tree").string());
    EXPECT_EQ(j["game_dispatch"], "generated/title_dispatch.c");
    EXPECT_EQ(j["game_dispatch_present"], false);
    EXPECT_EQ(j["bios_backends_present"], true); // the built-in BIOS
    EXPECT_EQ(j["sources_missing"], true);
    EXPECT_EQ(j["expected_bios_stem"], "");
    EXPECT_EQ(j["expected_bios_id"], "");
    EXPECT_TRUE(j["expected_bios_crc32"].is_null());
    EXPECT_EQ(j["overlay_cache_configured"], false);
    EXPECT_TRUE(j["toolchain_ready"].is_boolean());
    EXPECT_EQ(j["toolchain_note"], "");
}

TEST_F(SetupSelfCheck, TheGeneratedMarkerMakesItReady)
{
    make_project(dir / "tree");
    write_text(dir / "tree/game.toml", "[game]\nname = \"Title\"\noverlay_cache = true\n");
    write_text(dir / "tree/generated/title_dispatch.c", "/* generated */\n");
    const auto o = check(place_program(dir / "tree/build"), dir / "tree/build");
    EXPECT_EQ(o.code, 0) << o.err;
    const auto j = report(o);
    EXPECT_EQ(j["game_dispatch_present"], true);
    EXPECT_EQ(j["sources_missing"], false);
    EXPECT_EQ(j["overlay_cache_configured"], true);
}

TEST_F(SetupSelfCheck, AProjectVariableWithoutTheGeneratorIsIgnored)
{
    make_project(dir / "tree");
    write_text(dir / "other/game.toml", "[game]\n");
    const fs::path program = place_program(dir / "tree/build");
    auto o = check(program, dir / "tree", {"VELMORANT_PROJECT_ROOT=" + (dir / "other").string()});
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(report(o)["project_root"], (dir / "tree").string());

    make_project(dir / "named");
    o = check(program, dir / "tree", {"VELMORANT_PROJECT_ROOT=" + (dir / "named").string()});
    EXPECT_EQ(report(o)["project_root"], (dir / "named").string());
}

TEST_F(SetupSelfCheck, TheSourceTreeBesideReleasesIsFound)
{
    make_project(dir / "game/src/current");
    fs::create_directories(dir / "elsewhere");
    const auto o = check(place_program(dir / "game/releases/build-7"), dir / "elsewhere");
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(report(o)["project_root"], (dir / "game/src/current").string());
}

TEST_F(SetupSelfCheck, ControlCharactersInPathsStayValidJson)
{
    const fs::path tree = dir / "odd \x01\t\"name\\";
    make_project(tree);
    const auto o = check(place_program(tree / "build"), tree);
    EXPECT_EQ(o.code, 2) << o.err;
    EXPECT_EQ(report(o)["project_root"], tree.string());
}

} // namespace
