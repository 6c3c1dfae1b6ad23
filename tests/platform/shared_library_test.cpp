// Which library files the platform layer agrees to load: private files in
// folders no other user can change.
#include "scratch_files.h"

#include "platform/shared_library.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(SharedLibrary, OnlyPrivateFilesInPrivateFoldersAreTrusted)
{
    test_files::ScratchDir dir;
    const fs::path folder = dir / "cache";
    fs::create_directories(folder);
    const fs::path file = folder / "a.so";
    std::ofstream(file) << "x";
    ::chmod(dir.path().c_str(), 0700);
    // A file or folder is refused for either write bit, 0020 for the group or 0002 for others. The
    // modes are set with chmod because, unlike modes given at creation, they are not cut down by
    // the umask.
    const struct {
        const char *name;
        mode_t folder_mode, file_mode;
        bool trusted;
    } cases[] = {
        {"private", 0700, 0644, true},
        {"file writable by the group", 0700, 0664, false},
        {"file writable by others", 0700, 0646, false},
        {"folder writable by others", 0777, 0644, false},
        {"folder writable by the group", 0770, 0644, false},
    };
    for (const auto &c : cases) {
        ::chmod(folder.c_str(), c.folder_mode);
        ::chmod(file.c_str(), c.file_mode);
        // Null means the path is accepted; anything else is a refusal.
        EXPECT_EQ(psx::library_path_untrusted(file.string()) == nullptr, c.trusted) << c.name;
    }
    ::chmod(folder.c_str(), 0700);
    // The folder is private again at this point, so the next two refusals are due to the file
    // itself.
    EXPECT_NE(psx::library_path_untrusted((folder / "missing.so").string()), nullptr);
    fs::create_symlink(file, folder / "link.so");
    EXPECT_NE(psx::library_path_untrusted((folder / "link.so").string()), nullptr) << "a link is not followed";
    psx::SharedLibrary library;
    std::string error;
    // The last row left the file at 0644, so its permissions pass and loading fails on its
    // one-byte content. A failed open must give an error text and leave the handle null.
    EXPECT_FALSE(psx::library_open(file.string(), &library, &error)) << "not a library";
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(library.handle, nullptr);
}

} // namespace
