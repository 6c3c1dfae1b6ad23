// Toolchain packs: version ordering and the minimum, install names, cache
// bases, installing from a ZIP (flat or wrapped), what is refused and what
// is removed, and repairing broken packs.
#include "codegen_fixture.h"
#include "zip_fixture.h"

#include <sys/stat.h>

namespace {

using namespace codegen_test;

// Parts are compared as numbers, so 1.10 comes after 1.9 and 1.01 equals 1.1. A part that is
// absent sorts below an explicit zero, which puts 1.0 before 1.0.0 and an empty version before 0.
// A leading v or V is skipped, and text after the digits, as in 1.0-beta, does not count. The
// twenty-digit row exceeds 64 bits, so a comparison that wraps or saturates at that width would
// fail it.
TEST(CodegenVersions, Ordering)
{
    struct Case {
        const char *a, *b;
        int order;
    } cases[] = {
        {"1.0.14", "v1.0.15", -1},
        {"v1.0.15", "1.0.14", 1},
        {"1.0.14", "V1.0.14", 0},
        {"1.0", "1.0.0", -1},
        {"1.0.0", "1.0", 1},
        {"1.10", "1.9", 1},
        {"1.01", "1.1", 0},
        {"2", "10", -1},
        {"1.0-beta", "1.0", 0},
        {"1.0.x", "1.0", 0},
        {"", "", 0},
        {"", "0", -1},
        {"v", "0", -1},
        {"1.0.14", "1.0.14.1", -1},
        {"99999999999999999999", "99999999999999999998", 1},
    };
    for (const Case &c : cases) {
        // Just the sign of the result is part of the contract; it is reduced to -1, 0 or 1, so the
        // comparison may return any magnitude.
        const int got = toolchain_version_compare(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    }
}

// The name becomes a folder directly under the cache base, so it must be one plain path component.
// Separators, blanks and colons turn into underscores: ../x becomes .._x, an ordinary name. Empty,
// null, a single dot and two dots fall back to offline, and so does latest, which is the name of
// the link kept beside the installs.
TEST(CodegenVersions, InstallNames)
{
    struct Case {
        const char *version, *name;
    } cases[] = {{"1.0.15", "1.0.15"}, {"v1.0.15", "v1.0.15"}, {"latest", "offline"}, {"1.0/14 beta", "1.0_14_beta"},
                 {"", "offline"},      {nullptr, "offline"},   {"..", "offline"},          {"a\\b:c", "a_b_c"},
                 {".", "offline"},      {"...", "..."},          {"../x", ".._x"}};
    for (const Case &c : cases) {
        char name[80];
        toolchain_install_name(c.version, name, sizeof name);
        EXPECT_STREQ(name, c.name) << (c.version ? c.version : "(null)");
    }
    // A hundred characters go into eighty bytes: 79 are kept and the last byte holds the
    // terminator. Unlike the path joins, an overlong name is shortened here, not refused.
    char name[80];
    toolchain_install_name(std::string(100, '7').c_str(), name, sizeof name);
    EXPECT_EQ(std::strlen(name), 79u);
}

class CodegenPacks : public CodegenTest {};

// A null row leaves the variable unset, and the default then accepts 1.0.14 but not 1.0.13. An
// empty value does not switch the check off, since 1.0.13 still fails with it. OFF, none and 0 do,
// and then even a pack without a version passes. A pack at 1.0 misses a minimum of 1.0.0 because
// the absent third part sorts below zero.
TEST_F(CodegenPacks, MinimumVersion)
{
    make_pack(dir / "v14", "1.0.14");
    make_pack(dir / "v13", "v1.0.13");
    make_pack(dir / "v10", "1.0");
    // A null version makes a pack without a version file, so there is nothing to compare with the
    // minimum.
    make_pack(dir / "none", nullptr);
    struct Case {
        const char *minimum; // null: the default
        const char *pack;
        int meets;
    } cases[] = {{nullptr, "v14", 1}, {nullptr, "v13", 0},  {nullptr, "none", 0}, {"1.0.0", "v10", 0},
                 {"1.0", "v10", 1},   {"OFF", "none", 1},   {"none", "v13", 1},   {"0", "none", 1},
                 {"", "v13", 0},      {"v1.0.13", "v13", 1}};
    for (const Case &c : cases) {
        // The variable outlives the row that set it, so a row testing the default has to remove it
        // explicitly.
        if (c.minimum)
            ::setenv("QUENLET_TOOLCHAIN_MIN_VERSION", c.minimum, 1);
        else
            ::unsetenv("QUENLET_TOOLCHAIN_MIN_VERSION");
        EXPECT_EQ(pack_meets_min_version((dir / c.pack).c_str()), c.meets)
            << (c.minimum ? c.minimum : "default") << " " << c.pack;
    }
}

// The key is matched with its closing quote, so versions is not taken for version, while blanks
// around the colon and earlier keys do no harm. An empty version counts as a failed read, the same
// as an absent one.
TEST_F(CodegenPacks, VersionFileIsReadAsText)
{
    struct Case {
        const char *json, *version;
    } cases[] = {{"{\"version\": \"1.2.3\"}", "1.2.3"},
                 {"{\"name\": \"x\",\n  \"version\"  :  \"v9\" }", "v9"},
                 {"{\"version\": \"\"}", ""},
                 {"{\"versions\": \"1\"}", ""},
                 {"{}", ""}};
    for (const Case &c : cases) {
        write_text(dir / "p/quenlet-toolchain.json", c.json);
        // Filled beforehand so that the failing rows prove the buffer is emptied on failure; a
        // reader that merely returned 0 would leave this word behind.
        char version[64] = "unchanged";
        EXPECT_EQ(read_pack_version((dir / "p").c_str(), version, sizeof version), c.version[0] ? 1 : 0) << c.json;
        EXPECT_STREQ(version, c.version) << c.json;
    }
}

TEST_F(CodegenPacks, CacheBases)
{
    ::setenv("QUENLET_TOOLCHAIN_CACHE", "/c/quenlet/toolchains/cmake-clang-v1", 1);
    ::setenv("QUENLET_DATA_HOME", "/q", 1);
    ::setenv("XDG_DATA_HOME", "/c", 1);
    ::setenv("HOME", "/h", 1);
    // The order is the search order: the explicit cache variable, the data home, XDG_DATA_HOME,
    // then HOME. XDG_DATA_HOME=/c would also yield /c/quenlet/toolchains/cmake-clang-v1, which the
    // first variable already gave, so that path is listed once, at its first place, and five bases
    // remain.
    const std::vector<std::string> expected = {"/c/quenlet/toolchains/cmake-clang-v1", "/q/toolchains/cmake-clang-v1",
                                               "/c/velmorant/toolchains/cmake-clang-v1",
                                               "/h/.local/share/quenlet/toolchains/cmake-clang-v1",
                                               "/h/.local/share/velmorant/toolchains/cmake-clang-v1"};
    EXPECT_EQ(collect_toolchain_cache_bases(), expected);

    ::unsetenv("QUENLET_TOOLCHAIN_CACHE");
    ::unsetenv("QUENLET_DATA_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/h/velmorant-home", 1);
    // HOME alone is left, and its last folder contains the word velmorant. The shared base must
    // keep that folder name as it is and still use the quenlet subfolder.
    char base[1400], latest[1400];
    ASSERT_EQ(shared_toolchain_base(base, sizeof base), 1);
    EXPECT_STREQ(base, "/h/velmorant-home/.local/share/quenlet/toolchains/cmake-clang-v1");
    ASSERT_EQ(shared_toolchain_latest_dir(latest, sizeof latest), 1);
    EXPECT_EQ(std::string(latest), std::string(base) + "/latest");

    ::setenv("HOME", std::string(1390, 'h').c_str(), 1); // the joined paths do not fit
    // The suffix /.local/share/quenlet/toolchains/cmake-clang-v1 has 47 characters, so with a home
    // of 1390 the path needs 1438 bytes with its terminator, more than the 1400 given. Such a base
    // is left out altogether, since a shortened path would name some other folder.
    EXPECT_TRUE(collect_toolchain_cache_bases().empty());
    EXPECT_EQ(shared_toolchain_base(base, sizeof base), 0);
}

// Both helpers work on whole path components. A folder inside latest still counts as latest, with
// or without a trailing slash, but latest2 does not.
TEST_F(CodegenPacks, LatestLeavesAndFoldersInside)
{
    EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest"), 1);
    EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest/"), 1);
    EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest/bin"), 1);
    EXPECT_EQ(path_is_toolchain_latest_leaf("/c/1.0.14/bin"), 0);
    EXPECT_EQ(path_is_toolchain_latest_leaf("/c/latest2"), 0);
    EXPECT_EQ(path_is_under_dir("/a/b/c", "/a/b"), 1);
    // A folder counts as lying under itself, and a trailing slash on the outer folder changes
    // nothing.
    EXPECT_EQ(path_is_under_dir("/a/b", "/a/b/"), 1);
    // A bare prefix test would accept both this row and the next: /a/bc merely starts with the
    // same letters, and /a/b/../c really means /a/c.
    EXPECT_EQ(path_is_under_dir("/a/bc", "/a/b"), 0);
    EXPECT_EQ(path_is_under_dir("/a/b/../c", "/a/b"), 0);
    EXPECT_EQ(path_is_under_dir("/a", "/"), 1);
}

// A pack folder made into ZIP entries, flat or inside one top folder.
std::vector<test_zip::Entry> pack_entries(const fs::path &pack, const std::string &top)
{
    // The top name is put in front of the entry names and must bring its own slash, as in top/; an
    // empty string gives the flat form.
    return test_zip::entries_of_folder(pack, top);
}

// Tests may install several times with one fixture. The error text is reset for each install, but
// the progress texts pile up, so a test that looks at them must pick out its own part.
class CodegenInstall : public CodegenPacks {
protected:
    // Installs the ZIP, recording the progress texts.
    int install(const fs::path &zip)
    {
        // Without this, a message from an earlier install in the same test could satisfy a later
        // check on the error.
        error[0] = '\0';
        // The callback captures nothing and reaches the fixture through the user pointer, which is
        // why this is passed along beside it. Each text is copied into a string of its own, so the
        // list does not depend on how long the installer keeps it.
        return host_install_toolchain_from_zip(
            zip.c_str(),
            [](void *user, float, const char *text) { static_cast<CodegenInstall *>(user)->texts.push_back(text); },
            this, error, sizeof error);
    }
    // A finished install leaves several records that must agree: the pack folder in the cache, the
    // latest link, the project's toolchain link with its .velmorant-bin file, and the bin path in
    // g_codegen. The staging folder must be gone by then.
    void expect_installed(const char *name)
    {
        const fs::path root = cache() / name;
        EXPECT_TRUE(fs::is_regular_file(root / "bin/cmake")) << name;
        EXPECT_TRUE(fs::is_symlink(cache() / "latest"));
        // Both sides are resolved, so the check holds whether the link stores a relative or an
        // absolute target and even if the test folder itself is reached through a link.
        EXPECT_EQ(fs::canonical(cache() / "latest"), fs::canonical(root));
        EXPECT_TRUE(fs::is_symlink(project() / "toolchain"));
        EXPECT_EQ(read_text(project() / "toolchain/.velmorant-bin"), (root / "bin").string() + "\n");
        EXPECT_EQ(std::string(g_codegen.cli_toolchain_bin), (root / "bin").string());
        EXPECT_FALSE(fs::exists(cache() / ".staging-host"));
        struct stat st;
        // A failed assertion here leaves this helper but not the calling test, and it keeps the
        // mode below from being read uninitialised.
        ASSERT_EQ(::stat((root / "bin/cmake").c_str(), &st), 0);
        // The execute bit has to survive the trip through the ZIP; without it the build driver
        // could not be started.
        EXPECT_NE(st.st_mode & S_IXUSR, 0u);
        EXPECT_EQ(host_portable_cmake_ready(), 1);
    }
    char error[256] = {};
    std::vector<std::string> texts;
};

TEST_F(CodegenInstall, FlatAndWrappedZipsInstallAlike)
{
    make_pack(dir / "made/pack", "1.0.15");
    for (const char *top : {"", "cmake-clang-v1-1.0.15/"}) {
        SCOPED_TRACE(*top ? "wrapped" : "flat");
        // Both the cache and the project's link are cleared, otherwise the second round could pass
        // on what the first one installed.
        fs::remove_all(cache());
        fs::remove_all(project() / "toolchain");
        test_zip::write(dir / "pack.zip", pack_entries(dir / "made/pack", top));
        ASSERT_EQ(install(dir / "pack.zip"), 1) << error;
        expect_installed("1.0.15");
        EXPECT_TRUE(temp_folder_clean());
    }
    // The list holds the texts of both rounds, so the last four are compared; they belong to the
    // wrapped install. Their order shows that older installs are removed after the new pack has
    // been activated.
    const std::vector<std::string> steps = {"Extracting portable cmake/clang\u2026",
                                            "Installing into shared toolchain cache\u2026",
                                            "Activating toolchain\u2026", "Removing older toolchain installs\u2026"};
    EXPECT_EQ(std::vector<std::string>(texts.end() - 4, texts.end()), steps);
}

// The minimum is off because these packs carry odd versions or none and are here for their folder
// names. The cache is not cleared between rows, so the second row also installs over the offline
// folder made by the first.
TEST_F(CodegenInstall, InstallFolderNamedAfterTheVersion)
{
    struct Case {
        const char *version;
        const char *folder;
    } cases[] = {{"latest", "offline"}, {"..", "offline"}, {"1.0/14 beta", "1.0_14_beta"},
                 {".", "offline"}, // "." and "..": never the cache folder or the one above it
                 {nullptr, "offline"}};
    ::setenv("QUENLET_TOOLCHAIN_MIN_VERSION", "off", 1);
    for (const Case &c : cases) {
        // A version file left from the row before would give the last pack a version, although its
        // null is meant to leave it without one.
        fs::remove_all(dir / "made");
        make_pack(dir / "made", c.version);
        test_zip::write(dir / "pack.zip", pack_entries(dir / "made", ""));
        ASSERT_EQ(install(dir / "pack.zip"), 1) << error;
        expect_installed(c.folder);
    }
}

// Cleaning looks at the direct children of the base and removes those that are packs with a
// version file, including one moved aside as .broken. It does not descend: userstuff stays whole
// although it holds a pack, because it is not a pack itself.
TEST_F(CodegenInstall, OnlyOlderPacksAreRemovedFromTheSharedBase)
{
    make_pack(cache() / "1.0.10", "1.0.10");                // an older pack
    make_pack(cache() / "1.0.11.broken", "1.0.11");         // one moved aside
    write_text(cache() / "notes/keep.txt", "the player's"); // no pack
    make_pack(cache() / "unversioned", nullptr);            // no version file: not known as a pack
    make_pack(dir / "outside/pack", "1.0.9");
    fs::create_directory_symlink(dir / "outside/pack", cache() / "linked-pack");
    fs::create_directories(dir / "outside/docs");
    fs::create_directory_symlink(dir / "outside/docs", cache() / "linked-docs");
    write_text(cache() / ".hidden/keep", "");
    write_text(cache() / "userstuff/letter.txt", "mine");   // a folder of the player's
    make_pack(cache() / "userstuff/oldpack", "1.0.12");    // holding a pack one level down

    make_pack(dir / "made", "1.0.15");
    test_zip::write(dir / "pack.zip", pack_entries(dir / "made", ""));
    ASSERT_EQ(install(dir / "pack.zip"), 1) << error;
    EXPECT_FALSE(fs::exists(cache() / "1.0.10"));
    EXPECT_FALSE(fs::exists(cache() / "1.0.11.broken"));
    // The link itself is examined here. A plain exists follows links, so it would also report a
    // link left dangling as gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "linked-pack")));
    EXPECT_TRUE(fs::exists(dir / "outside/pack/bin/cmake")); // the link went, not what it led to
    EXPECT_EQ(read_text(cache() / "notes/keep.txt"), "the player's");
    EXPECT_TRUE(fs::exists(cache() / "unversioned/bin/cmake"));
    EXPECT_TRUE(fs::is_symlink(cache() / "linked-docs"));
    EXPECT_TRUE(fs::exists(cache() / ".hidden/keep"));
    EXPECT_EQ(read_text(cache() / "userstuff/letter.txt"), "mine");
    EXPECT_TRUE(fs::exists(cache() / "userstuff/oldpack/bin/cmake"));
    EXPECT_TRUE(fs::exists(cache() / "1.0.15/bin/cmake"));
}

// The install must fail instead of replacing a folder that is no pack but already has the name
// 1.0.15. A pack one level down does not turn the outer folder into one, so the second round is
// refused like the first.
TEST_F(CodegenInstall, AFolderOfThePlayersUnderTheInstallNameStays)
{
    make_pack(dir / "made", "1.0.15");
    test_zip::write(dir / "pack.zip", pack_entries(dir / "made", ""));
    for (bool wraps_a_pack : {false, true}) {
        SCOPED_TRACE(wraps_a_pack ? "holding a pack one level down" : "holding only a file");
        fs::remove_all(cache());
        write_text(cache() / "1.0.15/letter.txt", "mine");
        if (wraps_a_pack)
            make_pack(cache() / "1.0.15/oldpack", "1.0.14");
        EXPECT_EQ(install(dir / "pack.zip"), 0);
        EXPECT_NE(std::string(error).find("other than a toolchain pack"), std::string::npos) << error;
        EXPECT_EQ(read_text(cache() / "1.0.15/letter.txt"), "mine");
        EXPECT_EQ(fs::exists(cache() / "1.0.15/oldpack/bin/cmake"), wraps_a_pack);
        EXPECT_FALSE(fs::exists(cache() / ".staging-host"));
    }
}

// With a real folder in the place of the link, the install still succeeds and leaves that folder
// alone. The usual expect_installed is not called because it demands that latest be a link.
TEST_F(CodegenInstall, AFolderOfThePlayersNamedLatestStays)
{
    write_text(cache() / "latest/letter.txt", "mine");
    make_pack(cache() / "latest/oldpack", "1.0.14");
    make_pack(dir / "made", "1.0.15");
    test_zip::write(dir / "pack.zip", pack_entries(dir / "made", ""));
    ASSERT_EQ(install(dir / "pack.zip"), 1) << error;
    EXPECT_EQ(read_text(cache() / "latest/letter.txt"), "mine");
    EXPECT_TRUE(fs::exists(cache() / "latest/oldpack/bin/cmake"));
    EXPECT_TRUE(fs::exists(cache() / "1.0.15/bin/cmake"));
}

// Each entry is added after a complete, good pack, so the refusal can come from nothing but that
// entry, and one such entry is enough to turn down the whole archive. The third has the mode of a
// symbolic link, with the target as its content.
TEST_F(CodegenInstall, UnsafeZipsAreRefusedAndTheStagingFolderRemoved)
{
    make_pack(dir / "made", "1.0.15");
    const test_zip::Entry bad[] = {{"../escaped", "x", 0100644, false},
                                   {"/abs/escaped", "x", 0100644, false},
                                   {"bin/link", "/etc/passwd", 0120777, false}};
    for (const test_zip::Entry &entry : bad) {
        std::vector<test_zip::Entry> entries = pack_entries(dir / "made", "");
        entries.push_back(entry);
        test_zip::write(dir / "pack.zip", entries);
        EXPECT_EQ(install(dir / "pack.zip"), 0) << entry.name;
        EXPECT_NE(std::string(error).find("refused"), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(cache() / ".staging-host")) << entry.name;
        // The staging folder lies directly in the cache, so ../escaped, if followed from there,
        // would land at this path.
        EXPECT_FALSE(fs::exists(cache() / "escaped"));
        EXPECT_FALSE(fs::exists(cache() / "1.0.15"));
    }
}

// Three failures are told apart by their messages: an archive without a build driver, a path where
// no file exists, and a file that is not an archive.
TEST_F(CodegenInstall, AZipWithoutABuildDriver)
{
    test_zip::write(dir / "pack.zip", {{"readme.txt", "no pack here", 0100644, false}});
    EXPECT_EQ(install(dir / "pack.zip"), 0);
    EXPECT_STREQ(error, "Toolchain zip missing bin/cmake.");
    EXPECT_FALSE(fs::exists(cache() / ".staging-host"));
    EXPECT_EQ(install(dir / "missing.zip"), 0);
    EXPECT_EQ(std::string(error), "Toolchain zip not found: " + (dir / "missing.zip").string());
    test_files::write_text(dir / "text.zip", "not a zip");
    EXPECT_EQ(install(dir / "text.zip"), 0);
    // Searching backwards from position 0 matches at the very start or not at all, so this tests
    // how the message begins and leaves its ending open.
    EXPECT_EQ(std::string(error).rfind("Failed to extract toolchain zip", 0), 0u) << error;
}

TEST_F(CodegenInstall, EnsureInstallsTheGivenZipAndSaysWhatIsMissingWithoutOne)
{
    char err[256];
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                      "QUENLET_TOOLCHAIN_DIR.");
    make_pack(dir / "made", "1.0.15");
    test_zip::write(dir / "pack.zip", pack_entries(dir / "made", "top/"));
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, (dir / "pack.zip").c_str(), err, sizeof err, nullptr, nullptr), 1)
        << err;
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);

    // The pack is still in the shared cache, but without a project root neither call gets as far
    // as using it, and the readiness reported above is withdrawn.
    g_codegen.project_root[0] = '\0';
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_STREQ(err, "Project root is not available.");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
}

// Asking whether the toolchain is ready is not a mere query: a pack that fails the smoke test is
// renamed with .broken appended, and the note for the launcher is set. The false in the last place
// makes a compiler that cannot build, and 1.0.20 is above the default minimum, so the version is
// not the cause.
TEST_F(CodegenPacks, ABrokenPackIsMovedAsideWithTheRepairNote)
{
    make_pack(cache() / "1.0.20", "1.0.20", {true, true, true, false});
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(cache() / "1.0.20"));
    EXPECT_TRUE(fs::exists(cache() / "1.0.20.broken/bin/cmake"));
    ASSERT_NE(host_toolchain_repair_note(), nullptr);
    EXPECT_STREQ(host_toolchain_repair_note(), "Portable toolchain is installed but cannot compile/link (path or "
                                               "library error). Redownload the latest pack.");
    EXPECT_STREQ(g_codegen.toolchain_bin, "");
    EXPECT_TRUE(temp_folder_clean());
}

// Here the broken pack lies outside the cache and is reached through latest. The link and the
// project's marker file are removed, the pack behind them stays, and the note speaks of a removal,
// not of a pack that is still installed.
TEST_F(CodegenPacks, ABrokenLatestLinkGoesAsALink)
{
    make_pack(dir / "elsewhere/1.0.20", "1.0.20", {true, true, true, false});
    fs::create_directories(cache());
    fs::create_directory_symlink(dir / "elsewhere/1.0.20", cache() / "latest");
    // This is the project's record of its toolchain; written by hand, it leads the check to the
    // pack by way of the link.
    write_text(project() / "toolchain/.velmorant-bin", (cache() / "latest/bin").string() + "\n");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache() / "latest")));
    EXPECT_TRUE(fs::exists(dir / "elsewhere/1.0.20/bin/cmake"));
    EXPECT_FALSE(fs::exists(project() / "toolchain/.velmorant-bin"));
    EXPECT_STREQ(host_toolchain_repair_note(), "Removed a broken portable toolchain cache (compiler/linker failed a "
                                               "smoke test). Download the latest pack to continue.");
}

TEST_F(CodegenPacks, AToolchainFolderThatIsNoPackIsNeverMoved)
{
    // A variable naming a folder of the player's that merely holds a build
    // driver: it fails the smoke test, yet nothing of it is moved or removed.
    make_pack(dir / "usr", nullptr, {true, false, false, true});
    write_text(dir / "usr/share/data", "kept");
    ::setenv("QUENLET_TOOLCHAIN_DIR", (dir / "usr").c_str(), 1);
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_EQ(read_text(dir / "usr/share/data"), "kept");
    EXPECT_TRUE(fs::exists(dir / "usr/bin/cmake"));
    // Packs set aside get this suffix, so its absence shows that the folder was not renamed.
    EXPECT_FALSE(fs::exists(dir / "usr.broken"));
}

// Too old is not the same as broken: the pack is not accepted, yet it is neither moved nor given a
// repair note. Lowering the minimum is then enough to make it ready, without another install.
TEST_F(CodegenPacks, AHealthyPackBelowTheMinimumStays)
{
    make_pack(cache() / "1.0.13", "1.0.13");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    EXPECT_TRUE(fs::exists(cache() / "1.0.13/bin/cmake"));
    EXPECT_EQ(host_toolchain_repair_note(), nullptr);
    ::setenv("QUENLET_TOOLCHAIN_MIN_VERSION", "1.0.13", 1);
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

} // namespace
