// The replace-by-rename file writer: content, permissions, the failures
// and their texts, no temporary file left behind, and no symbolic link
// followed at a temporary name.
#include "platform/atomic_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

namespace fs = std::filesystem;
using test_files::read_bytes;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

using test_files::read_text;

// Lists names directly in folder, without descending. A set makes comparisons independent of the
// directory's iteration order.
std::set<std::string> entries(const fs::path &folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

mode_t permissions(const fs::path &p)
{
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    // Keeps setuid, setgid and sticky along with the nine permission bits, and drops the file
    // type.
    return st.st_mode & 07777;
}

// The name of the writer's n-th temporary file for dest.
fs::path temporary_name(const fs::path &dest, int n)
{
    fs::path temp = dest;
    temp += "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp";
    return temp;
}

TEST(AtomicWriteFile, ReplacesTheWholeContentAndLeavesNoTemporary)
{
    ScratchDir dir;
    const fs::path dest = dir / "settings.toml";
    write_text(dest, "an older and longer content\n");
    // A sentinel: success must leave the caller's error text alone.
    std::string error = "untouched";
    ASSERT_TRUE(psx::atomic_write_file(dest, std::string_view("new\n"), &error));
    EXPECT_EQ(read_text(dest), "new\n");
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.toml"});

    // A null pointer is valid with size 0 and leaves an empty file.
    ASSERT_TRUE(psx::atomic_write_file(dest, nullptr, 0));
    EXPECT_EQ(read_text(dest), "");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"settings.toml"});
}

TEST(AtomicWriteFile, CreatesANewFileAndKeepsAnOldFilesPermissions)
{
    ScratchDir dir;
    const fs::path fresh = dir / "fresh.bin";
    // The zero byte in the middle shows that the given size, not a terminator, decides the length.
    const char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(psx::atomic_write_file(fresh, bytes, sizeof bytes));
    EXPECT_EQ(read_bytes(fresh), (test_files::Bytes{'a', 0, 'b'}));
    // umask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
    // gives 0644 below, and 077 gives 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(permissions(fresh), 0644 & ~mask);

    const fs::path owned = dir / "owned.bin";
    write_text(owned, "old");
    // 0600 differs from the mode a new file gets under a common mask such as 022. A rename puts a
    // new file in place of the old, so the mode has to be carried over.
    ASSERT_EQ(::chmod(owned.c_str(), 0600), 0);
    ASSERT_TRUE(psx::atomic_write_file(owned, std::string_view("new")));
    EXPECT_EQ(permissions(owned), 0600u);
}

TEST(AtomicWriteFile, FailuresNameTheirStepAndLeaveTheFolderAsItWas)
{
    ScratchDir dir;
    fs::create_directories(dir / "folder");
    write_text(dir / "kept.txt", "kept");
    struct Case {
        fs::path dest;
        const char *error;
    };
    // A path ending in a slash has an empty filename, while "." and ".." count as filenames and
    // need their own refusal. With the missing folder not even the temporary can be made. With a
    // folder as destination the temporary is written and just the rename fails, so that case tests
    // the cleanup.
    const Case cases[] = {
        {"", "destination has no filename"},
        {dir.path() / "", "destination has no filename"},
        {dir / "folder" / ".", "destination has no filename"},
        {dir / "folder" / "..", "destination has no filename"},
        {dir / "missing" / "x.toml", "temporary write failed: No such file or directory"},
        {dir / "folder", "atomic replace failed: Is a directory"},
    };
    const std::set<std::string> before = entries(dir.path());
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(psx::atomic_write_file(c.dest, std::string_view("data"), &error)) << c.dest;
        EXPECT_EQ(error, c.error) << c.dest;
        // The error pointer is optional, and failing without one must clean up just the same.
        EXPECT_FALSE(psx::atomic_write_file(c.dest, std::string_view("data"))) << c.dest;
        EXPECT_EQ(entries(dir.path()), before) << c.dest;
        // entries does not descend, so a temporary left inside the subfolder would otherwise go
        // unseen.
        EXPECT_TRUE(fs::is_empty(dir / "folder")) << c.dest;
    }
    EXPECT_EQ(read_text(dir / "kept.txt"), "kept");
}

TEST(AtomicWriteFile, NeverWritesThroughALinkPlantedAtATemporaryName)
{
    ScratchDir dir;
    const fs::path dest = dir / "settings.toml";
    const fs::path victim = dir / "victim.txt";
    const fs::path through = dir / "made-through-link.txt";
    write_text(victim, "victim");
    write_text(dest, "old");
    fs::create_symlink(victim, temporary_name(dest, 0));
    // This link dangles: opening it for creation without O_EXCL would make the target file. The
    // other two point at an existing file, whose content would be overwritten.
    fs::create_symlink(through, temporary_name(dest, 1));
    fs::create_symlink(victim, temporary_name(dest, 2));

    ASSERT_TRUE(psx::atomic_write_file(dest, std::string_view("new")));
    EXPECT_EQ(read_text(dest), "new");
    EXPECT_EQ(read_text(victim), "victim");
    // symlink_status looks at the path itself, so a link here would count as existing too.
    EXPECT_FALSE(fs::exists(fs::symlink_status(through)));
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(fs::is_symlink(temporary_name(dest, n))) << n;
    EXPECT_EQ(entries(dir.path()).size(), 5u); // dest, victim and the three links
}

} // namespace

TEST(AtomicCreateFile, CreatesOnlyWhereNothingIsAndLeavesNoTemporary)
{
    ScratchDir dir;
    const fs::path fresh = dir / "card.mcd";
    std::string error = "untouched";
    ASSERT_TRUE(psx::atomic_create_file(fresh, "new", 3, &error));
    EXPECT_EQ(read_text(fresh), "new");
    EXPECT_EQ(error, "untouched");

    write_text(dir / "kept.mcd", "kept");
    // A check that follows links would report this name as free, yet the link occupies it and
    // creation must refuse.
    fs::create_symlink(dir / "elsewhere.mcd", dir / "dangling.mcd");
    fs::create_directories(dir / "folder");
    struct Case {
        fs::path dest;
        const char *error;
    };
    // The first case is the file made above, so a second creation must not replace it. For the
    // taken names the folder listing has to stay the same, whether or not a temporary was written
    // first.
    const Case cases[] = {
        {fresh, "destination exists"},
        {dir / "kept.mcd", "destination exists"},
        {dir / "dangling.mcd", "destination exists"},
        {dir / "folder", "destination exists"},
        {dir / "missing" / "x.mcd", "temporary write failed: No such file or directory"},
        {dir / "folder" / "..", "destination has no filename"},
    };
    const std::set<std::string> before = entries(dir.path());
    for (const Case &c : cases) {
        EXPECT_FALSE(psx::atomic_create_file(c.dest, "data", 4, &error)) << c.dest;
        EXPECT_EQ(error, c.error) << c.dest;
        EXPECT_EQ(entries(dir.path()), before) << c.dest;
    }
    EXPECT_EQ(read_text(fresh), "new");
    EXPECT_EQ(read_text(dir / "kept.mcd"), "kept");
    EXPECT_FALSE(fs::exists(dir / "elsewhere.mcd")) << "nothing is written through a link";
}

// The two steps on their own: a new file only where nothing is (not
// through a link either), and a name taken only while it is free.
TEST(AtomicCreateFile, TheStepsCreateOnlyNewFilesAndRenameOnlyToFreeNames)
{
    ScratchDir dir;
    write_text(dir / "kept", "kept");
    fs::create_symlink(dir / "elsewhere", dir / "dangling");
    for (const char *name : {"kept", "dangling"}) {
        // Successful calls need not clear errno, so a stale EEXIST could otherwise satisfy the
        // check.
        errno = 0;
        EXPECT_EQ(psx::create_new_file(dir / name), -1) << name;
        EXPECT_EQ(errno, EEXIST) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing is created through a link";

    // The caller owns the returned descriptor and has to write and close it.
    const int fd = psx::create_new_file(dir / "temp");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "new", 3), 3);
    ASSERT_EQ(::close(fd), 0);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "temp").c_str(), &st), 0);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);

    errno = 0;
    // A plain rename would silently replace the destination. Here both files must survive the
    // refusal, so the caller can still remove or retry the temporary.
    EXPECT_FALSE(psx::rename_without_replacing(dir / "temp", dir / "kept"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text(dir / "kept"), "kept");
    EXPECT_EQ(read_text(dir / "temp"), "new") << "left as it was";
    ASSERT_TRUE(psx::rename_without_replacing(dir / "temp", dir / "published"));
    EXPECT_EQ(read_text(dir / "published"), "new");
    // temp is gone from the list because the rename moved it rather than copying.
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"dangling", "kept", "published"}));
}
