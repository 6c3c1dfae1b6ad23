// Host path helpers: absolute texts, resolving, paths relative to a folder,
// and the project root found by its markers.
#include "config/host_paths.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace VelmorantV4;

namespace {

// The decision is made from the characters alone, so the same answers are expected on every host
// and no file has to exist.
TEST(HostPaths, AbsoluteIsDecidedFromTheText)
{
    struct Case {
        const char *path;
        bool absolute;
    };
    // A drive letter counts only when a slash or backslash follows it, so "D:/x" is absolute while
    // "D:x.bin" is not. A single leading slash is enough, but a single leading backslash is not;
    // two backslashes are.
    const Case cases[] = {
        {"D:/games/x.bin", true}, {"d:/x", true},   {"D:\\games\\x.bin", true}, {"//server/share/x", true},
        {"\\\\server\\share", true}, {"/games/x.bin", true}, {"///x", true},    {"D:x.bin", false},
        {"x.bin", false},         {"", false},      {"\\games\\x.bin", false}, {"./x", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(host_path_is_absolute(c.path), c.absolute) << c.path;
}

TEST(HostPaths, ResolveJoinsRelativePathsAndKeepsAbsoluteOnes)
{
    // Drive-letter texts and slash texts must both work whatever the host, because absolute paths
    // are recognised by their text.
    EXPECT_EQ(host_resolve("D:/run", "bios/scph.bin"), fs::path("D:/run/bios/scph.bin"));
    EXPECT_EQ(host_resolve("D:/run", "E:/bios.bin"), fs::path("E:/bios.bin"));
    EXPECT_EQ(host_resolve("/run", "bios/scph.bin"), fs::path("/run/bios/scph.bin"));
    EXPECT_EQ(host_resolve("/run", "/opt/bios.bin"), fs::path("/opt/bios.bin"));
    // A relative base gives a path under the current directory, so the expected value is computed
    // the same way.
    EXPECT_EQ(host_resolve("rel", "x.bin"), fs::absolute("rel/x.bin"));
}

TEST(HostPaths, AbsoluteKeepsAnAbsoluteTextAsWritten)
{
    std::error_code ec;
    // The text is compared as a string so that the dots and the trailing slash must survive;
    // nothing is normalised.
    EXPECT_EQ(host_absolute("/run/../x/./y/", ec).string(), "/run/../x/./y/");
    EXPECT_FALSE(ec);
    EXPECT_EQ(host_absolute("x", ec), fs::absolute("x"));
}

TEST(HostPaths, RelativeToFolder)
{
    test_files::ScratchDir dir;
    const fs::path run = dir / "run";
    fs::create_directories(run / "cards");
    // Only a path inside the folder is shortened. One outside comes back unchanged instead of
    // gaining "..", and so does one that was already relative or empty.
    EXPECT_EQ(relative_to_folder(run / "cards" / "a.mcd", run), fs::path("cards/a.mcd"));
    EXPECT_EQ(relative_to_folder(run, run), fs::path("."));
    EXPECT_EQ(relative_to_folder(dir / "other" / "a.mcd", run), dir / "other" / "a.mcd");
    EXPECT_EQ(relative_to_folder("cards/a.mcd", run), fs::path("cards/a.mcd"));
    EXPECT_EQ(relative_to_folder("", run), fs::path(""));
    EXPECT_EQ(relative_to_folder("D:/run/cards/a.mcd", "D:/run"), fs::path("cards/a.mcd"));
    EXPECT_EQ(relative_to_folder("E:/a.mcd", "D:/run"), fs::path("E:/a.mcd"));
}

// The file's own folder and seven ancestors make the eight folders searched. Markers are added
// from the farthest folder to the nearest, and each new one must win over those already there.
TEST(HostPaths, ProjectRootIsTheNearestMarkedFolderWithinEight)
{
    test_files::ScratchDir dir;
    // root/a1/.../a7/config/game.toml: a1 is the 7th ancestor of the file's
    // folder, root the 8th.
    fs::path deep = dir / "root";
    for (int i = 1; i <= 7; ++i)
        deep /= "a" + std::to_string(i);
    const fs::path file = deep / "config" / "game.toml";
    test_files::write_text(file, "");
    // Writing HEAD creates the .git folder, which is the marker.
    test_files::write_text(dir / "root" / ".git" / "HEAD", "");
    EXPECT_EQ(find_project_root(file), file.parent_path()) << "the 8th ancestor is beyond the search";
    test_files::write_text(dir / "root" / "a1" / "CMakeLists.txt", "");
    EXPECT_EQ(find_project_root(file), dir / "root" / "a1") << "the 7th ancestor is the last one looked at";
    test_files::write_text(file.parent_path() / "licenses" / "velmorant-LICENSE", "");
    EXPECT_EQ(find_project_root(file), file.parent_path()) << "a distribution folder is its own root";
}

TEST(HostPaths, ProjectRootMarkersAndTheRelativeForm)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "proj" / ".gitignore", "");
    test_files::write_text(dir / "proj" / "sub" / "game.toml", "");
    EXPECT_EQ(find_project_root(dir / "proj" / "sub" / "game.toml"), dir / "proj");
    // The file is not written first, so the search needs only its path. It also climbs above the
    // scratch folder, where none of the folders searched may hold a marker.
    EXPECT_EQ(find_project_root(dir / "lone.toml"), dir.path()) << "no marker: the file's own folder";
}

} // namespace
