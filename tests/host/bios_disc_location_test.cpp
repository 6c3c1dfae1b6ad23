// Where start-up finds its files: the sidecars beside the executable, the
// upward search, and BIOS path resolution.
#include "host/media/bios_disc_location.h"
#include "menu/unsaved_files.h"
#include "core/exec/host_hooks.h"
#include "menu/host_osd.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::write_bytes;
using test_files::write_text;

// Reads in binary so that line endings are compared as stored. A file that cannot be opened gives
// an empty string.
std::string file_text(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExeFolder, IsTheRunningProgramsFolderUnlessRedirected)
{
    const fs::path exe_dir = exe_dir_from_argv(nullptr);
    // Looks for the test program itself, which shows the folder was found without any help from
    // argv.
    EXPECT_TRUE(fs::exists(exe_dir / "test_host")) << exe_dir;
    EXPECT_EQ(sidecar_cfg_path(nullptr, "disc.cfg"), exe_dir / "disc.cfg");
    {
        // The redirection lasts as long as this object, hence the inner block: the check after it
        // expects the real folder again.
        test_files::ProgramFolder elsewhere;
        EXPECT_EQ(exe_dir_from_argv(nullptr), elsewhere.path());
        EXPECT_EQ(sidecar_cfg_path(nullptr, "disc.cfg"), elsewhere / "disc.cfg");
    }
    EXPECT_EQ(exe_dir_from_argv(nullptr), exe_dir);
}

// A sidecar in a program folder of the test's own.
class Sidecar : public ::testing::Test {
protected:
    static constexpr const char *kName = "velmorant_sidecar.cfg";
    test_files::ProgramFolder program_;
    // Has to come after program_, because members are initialised in order and the redirection
    // must be in place when the folder is asked for.
    const fs::path exe_dir_ = exe_dir_from_argv(nullptr);
};

TEST_F(Sidecar, RemembersInsideTheFolderRelativelyWithForwardSlashes)
{
    // Paths inside the program's folder are stored relative to it, so the folder can be moved as a
    // whole. Reading joins them to the folder again, while a path outside stays absolute.
    write_cached_path(nullptr, kName, exe_dir_ / "bios" / "scph1001.bin");
    EXPECT_EQ(file_text(exe_dir_ / kName), "bios/scph1001.bin\n");
    EXPECT_EQ(read_cached_path(nullptr, kName), exe_dir_ / "bios" / "scph1001.bin");

    write_cached_path(nullptr, kName, "/elsewhere/disc.cue");
    EXPECT_EQ(file_text(exe_dir_ / kName), "/elsewhere/disc.cue\n");
}

// A name is kept byte for byte: a backslash is a character of a file name
// here, not a separator to turn around.
TEST_F(Sidecar, RemembersEveryNameByteForByte)
{
    // These names hold characters that a settings parser might treat specially: a backslash,
    // non-ASCII bytes, #, ;, = and spaces at either end of a file name.
    const fs::path names[] = {exe_dir_ / "discs" / "a\\b.cue", "/elsewhere/back\\slash\\disc.cue",
                              "/elsewhere/caf\xC3\xA9 #1 ;x=y.cue", "/elsewhere/ trailing space .cue "};
    for (const fs::path &name : names) {
        write_cached_path(nullptr, kName, name);
        EXPECT_EQ(read_cached_path(nullptr, kName), name) << name;
    }
    // Each write replaces the file, so just the last name is left, with its trailing space before
    // the newline.
    EXPECT_EQ(file_text(exe_dir_ / kName), "/elsewhere/ trailing space .cue \n");
}

// A name holding CR or LF, which a one-line file cannot hold, is not
// remembered: the file keeps what it had, and the loss is said.
TEST_F(Sidecar, ANameWithALineBreakIsNotRememberedAndIsSaid)
{
    // Stores a good path first, so that the refusals below can be seen to leave it alone.
    write_cached_path(nullptr, kName, "/elsewhere/disc.cue");
    std::vector<std::string> said;
    // The hook is a plain function pointer, so its lambda cannot capture. It reaches the local
    // vector through this static pointer.
    static std::vector<std::string> *s_said;
    s_said = &said;
    // Starts from a copy of the current hooks, so the others keep working and one alone is
    // replaced.
    PsxHostHooks hooks = g_psx_host;
    hooks.file_not_saved = [](const char *file, const char *why) { s_said->push_back(std::string(file) + ": " + why); };
    psx_host_hooks_install(&hooks);
    // An LF inside, a CR at the end and a CR inside. The final CR matters because reading strips
    // it, so the name would come back changed.
    for (const char *name : {"/elsewhere/two\nlines.cue", "/elsewhere/cr.cue\r", "/elsewhere/c\rr.cue"})
        write_cached_path(nullptr, kName, name);
    psx_host_hooks_install(nullptr);
    EXPECT_EQ(file_text(exe_dir_ / kName), "/elsewhere/disc.cue\n");
    const std::string why = (exe_dir_ / kName).string() + ": the path holds a line break, which the one-line file cannot hold";
    EXPECT_EQ(said, std::vector<std::string>(3, why));
}

// A choice the program's folder cannot take is said, once on screen, with
// the system's reason; nothing claims it was kept.
TEST_F(Sidecar, ASidecarThatCannotBeWrittenIsSaid)
{
    // Unsaved files are announced once, so leftovers from an earlier test could keep this notice
    // from appearing.
    host_unsaved_files_reset();
    host_osd_reset();
    PsxHostHooks hooks = g_psx_host;
    hooks.file_not_saved = host_unsaved_file_c; // as start-up wires it
    psx_host_hooks_install(&hooks);
    // Opening a folder for writing fails whatever the user's rights are, so the failure also
    // occurs when the tests run as root.
    fs::create_directories(exe_dir_ / kName); // a folder where the file goes
    testing::internal::CaptureStderr();
    write_cached_path(nullptr, kName, "/elsewhere/disc.cue");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find((exe_dir_ / kName).string() + " was not saved: "), std::string::npos) << err;
    // rfind with position 0 tests for a prefix. The text after the bracket is the system's reason,
    // which is left unchecked because its wording varies.
    EXPECT_EQ(std::string(host_osd_toast()).rfind(std::string("Not saved: ") + kName + " (", 0), 0u)
        << host_osd_toast();
    psx_host_hooks_install(nullptr);
    host_unsaved_files_reset();
    host_osd_reset();
}

TEST_F(Sidecar, ReadsTheFirstLineWhateverItsEnding)
{
    // Several CRs before the newline are removed, and later lines are ignored. An empty first line
    // must give an empty path, not the program's folder, which joining it would produce.
    const std::pair<std::string, fs::path> cases[] = {
        {"bios/scph1001.bin\r\n", exe_dir_ / "bios" / "scph1001.bin"},
        {"bios/scph1001.bin\r\r\nsecond line\n", exe_dir_ / "bios" / "scph1001.bin"},
        {"/abs/disc.cue", "/abs/disc.cue"},
        {"", ""},
        {"\r\n", ""},
    };
    for (const auto &[content, expected] : cases) {
        write_text(exe_dir_ / kName, content);
        EXPECT_EQ(read_cached_path(nullptr, kName), expected) << content;
    }
    fs::remove(exe_dir_ / kName);
    EXPECT_EQ(read_cached_path(nullptr, kName), fs::path()) << "a missing sidecar remembers nothing";
}

TEST(FindUpward, TheNearestFolderHoldingTheEntry)
{
    test_files::ScratchDir dir;
    // The search starts at the deepest folder and climbs. The two entries lie at different
    // heights, so their results show that it stops at the nearest match.
    const fs::path deep = dir / "a" / "b" / "c";
    fs::create_directories(deep);
    write_text(dir / "a" / "marker.txt", "");
    write_text(dir / "a" / "b" / "tools" / "prepare.py", "");
    EXPECT_EQ(find_upward(deep, "marker.txt"), dir / "a");
    EXPECT_EQ(find_upward(deep, "tools/prepare.py"), dir / "a" / "b");
    EXPECT_EQ(find_upward(dir / "a" / "marker.txt", "marker.txt"), dir / "a") << "a file starts at its folder";
    // The climb leaves the scratch folder and may go on to the root, so the name has to be one
    // that no parent folder is likely to hold.
    EXPECT_EQ(find_upward(deep, "no-such-entry-anywhere.velmorant"), fs::path());
}

// Relative BIOS paths depend on the working directory, which belongs to the whole process. Each
// test moves into its scratch folder and goes back in TearDown, which runs before dir_ is
// destroyed.
class BiosPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        cwd_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(cwd_); }

    fs::path cwd_;
    test_files::ScratchDir dir_;
};

TEST_F(BiosPath, ResolutionOrder)
{
    EXPECT_EQ(resolve_bios_path(nullptr, nullptr), fs::path());
    EXPECT_EQ(resolve_bios_path("", nullptr), fs::path());

    // Neither the name nor the extension suggests a BIOS; for a path that exists, that makes no
    // difference.
    write_bytes(dir_ / "roms" / "anything.txt", {1});
    EXPECT_EQ(resolve_bios_path("roms/anything.txt", nullptr), dir_ / "roms" / "anything.txt")
        << "an existing file is taken as it is, made absolute";

    write_bytes(dir_ / "games" / "bios" / "SCPH-1001.ROM", {1});
    // The model in the name has to match, while the extension may differ: a request for
    // SCPH-1001.bin finds SCPH-1001.ROM.
    EXPECT_EQ(resolve_bios_path((dir_ / "games" / "SCPH-1001.bin").c_str(), nullptr),
              dir_ / "games" / "bios" / "SCPH-1001.ROM")
        << "a same-model image in the bios folder beside the missing file";
    EXPECT_EQ(resolve_bios_path("games/SCPH-1001.bin", nullptr), dir_ / "games" / "bios" / "SCPH-1001.ROM");

    // The bios folder beside it does hold an image, but of model 1001. Another model is not
    // offered in its place, and the requested path comes back.
    const fs::path missing = dir_ / "games" / "scph5500.bin";
    EXPECT_EQ(resolve_bios_path(missing.c_str(), nullptr), missing) << "an absolute path nothing matches";
    EXPECT_EQ(resolve_bios_path("nowhere/scph7777.bin", nullptr), fs::path("nowhere/scph7777.bin"))
        << "a relative path nothing matches comes back unchanged";
}

TEST_F(BiosPath, TheBuiltInImageIsFoundBesideTheExecutable)
{
    // The build leaves the built-in image in the "bios" folder of the build
    // tree, above the test program's folder.
    const fs::path found = resolve_bios_path("bios/OpenBIOS.BIN", nullptr);
    EXPECT_EQ(found.filename(), "openbios.bin") << found;
    EXPECT_TRUE(fs::is_regular_file(found)) << found;
}

} // namespace
