// The regional launch router over package folders made at test time: discs
// with their own boot serials, stub executables that write down how they
// were started, and the program itself linked into the package as the
// executable the catalog must declare.
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/disc_identity.h"
#include "devices/disc/disc_path.h"
#include "host/launch/regional.h"

#include "disc_fixtures.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <toml.hpp>

#include <unistd.h>

#include <set>

namespace {

using namespace disc_fixtures;
namespace regional = VelmorantV4::regional;
using regional::Profile;

// Writes its own path and arguments, one a line, to "launched.txt" beside
// itself, whole (through a rename), so a reader never sees half of it.
constexpr char kStub[] = "#!/bin/sh\n"
                         "d=$(dirname \"$0\")\n"
                         "printf '%s\\n' \"$0\" \"$@\" > \"$d/launched.tmp\"\n"
                         "mv \"$d/launched.tmp\" \"$d/launched.txt\"\n";

void write_stub(const fs::path &p)
{
    write_text(p, kStub);
    // A start needs the execute bit, which a freshly written text file lacks.
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// Splits at newlines and keeps empty lines in between. A newline at the end adds no empty last
// line, and empty text gives no lines at all.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        // Without a further newline, end is npos and the count far too large; substr() cuts it at
        // the end of the text. For "a\nb" the second round takes "b", and start then moves to the
        // size, 3, which ends the loop.
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string sha_of(const Bytes &b)
{
    uint8_t digest[32];
    psx_sha256_compute(b.data(), b.size(), digest);
    // A SHA-256 digest has 32 bytes, so its hex form takes 64 digits and a terminating zero.
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

std::string catalog_entry(const std::string &id, const std::string &sha256, int64_t size, const std::string &backend)
{
    // The backend stands in single quotes, a TOML literal string, so the backslashes of a
    // Windows-style path reach the router unchanged.
    return "[[profile]]\nid = \"" + id + "\"\nsha256 = \"" + sha256 + "\"\nsize = " + std::to_string(size) +
           "\nbackend = '" + backend + "'\n";
}

// A package folder: two discs (the European one, whose executable is a
// stub in "eu", and the one of the executable under test), and the stub.
class RegionalPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP() only returns from this function. A derived SetUp() goes on after calling it
        // and has to ask IsSkipped() itself.
        if (!have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        // The scratch folder may lie behind a symbolic link. Its resolved form is used because the
        // tests compare whole paths with those the router resolves.
        pkg_ = fs::canonical(dir_.path()) / "pkg";
        // The boot file name carries the serial: SLES_123.45 on the disc is SLES-12345 in the
        // catalog. The different seeds give the two discs different executables.
        eu_iso_ = make_disc("SLES_123.45", 1, pkg_ / "discs" / "eu.iso");
        home_iso_ = make_disc("SLUS_123.45", 2, pkg_ / "discs" / "home.iso");
        ASSERT_FALSE(eu_iso_.empty());
        ASSERT_FALSE(home_iso_.empty());
        write_stub(pkg_ / "eu" / "velmorant-eu");
    }

    Bytes make_disc(const std::string &boot_file, uint32_t seed, const fs::path &out) const
    {
        // The boot file is part of the folder's name, so each disc is built from a tree of its
        // own.
        const fs::path tree = dir_ / ("tree-" + boot_file);
        write_text(tree / "SYSTEM.CNF", "BOOT = cdrom:\\" + boot_file + ";1\r\n");
        // The content depends on the seed alone, so a test can produce the same bytes again and
        // find them inside the image.
        write_bytes(tree / boot_file, pseudo_random(6000, seed));
        fs::create_directories(out.parent_path());
        // The image is both written to the given path and returned, so its size and digest can be
        // computed from the bytes in memory.
        return make_iso(tree, out, "REGIONAL");
    }

    std::string eu_entry(const std::string &backend = "eu/velmorant-eu") const
    {
        // Size and digest come from the image just made, so the entry matches the disc file
        // exactly.
        return catalog_entry("SLES-12345", sha_of(eu_iso_), int64_t(eu_iso_.size()), backend);
    }
    std::string home_entry(const std::string &backend = "velmorant") const
    {
        return catalog_entry("SLUS-12345", sha_of(home_iso_), int64_t(home_iso_.size()), backend);
    }

    fs::path disc(const char *name) const { return pkg_ / "discs" / name; }
    fs::path selection() const { return pkg_ / "europe-selection.toml"; }
    fs::path launched() const { return pkg_ / "eu" / "launched.txt"; }

    // How the stub was started; empty when it was not within ten seconds.
    std::vector<std::string> launched_args() const
    {
        // The stub runs as a process of its own, so its file may appear only after the call that
        // started it has returned. An empty result then fails the caller's comparison.
        if (!test_process::wait_for_file(launched()))
            return {};
        return lines_of(test_process::read_text(launched()));
    }

    std::string remembered(const char *key = "disc") const
    {
        // A missing key makes toml::find throw, so an incomplete selection file fails the test
        // instead of reading as empty.
        return toml::find<std::string>(toml::parse(selection().string()), key);
    }

    ScratchDir dir_;
    // The package lies one level below the scratch folder, which leaves room beside it for files
    // that are outside the package.
    fs::path pkg_;
    Bytes eu_iso_, home_iso_;
};

// ---------------------------------------------------------------------------
// The router's operations in this process, over the package's state set
// directly: the catalog is read only by a process of its own (below).
// ---------------------------------------------------------------------------

class RegionalRouter : public RegionalPackage {
protected:
    void SetUp() override
    {
        RegionalPackage::SetUp();
        // A skip or fatal failure in the base only left the base's SetUp(). Without this check the
        // router's state would be built from discs that were never made.
        if (IsSkipped() || HasFatalFailure())
            return;
        write_stub(pkg_ / "velmorant");
        // The router keeps its state in namespace variables. Setting them here replaces what a
        // process started in the package would read from its catalog.
        regional::root = pkg_;
        regional::self = pkg_ / "velmorant";
        // The order matters: tests address the European profile as index 0 and this executable's
        // own as index 1.
        regional::profiles = {eu(), home()};
    }
    void TearDown() override
    {
        // These variables outlive the test, so each is emptied; a pending disc left behind would
        // be handed over by the next test.
        regional::root.clear();
        regional::self.clear();
        regional::profiles.clear();
        regional::launch_flags.clear();
        regional::pending.reset();
        regional::pending_disc.clear();
        regional::selected_disc.clear();
    }

    Profile eu() const { return {"SLES-12345", sha_of(eu_iso_), int64_t(eu_iso_.size()), pkg_ / "eu" / "velmorant-eu"}; }
    // This backend is the same path as regional::self, which makes the disc this executable's own.
    Profile home() const { return {"SLUS-12345", sha_of(home_iso_), int64_t(home_iso_.size()), pkg_ / "velmorant"}; }

    // The selection file cannot be replaced: a folder with a file in it
    // stands at its name.
    void block_selection() const { write_text(selection() / "keep", "x"); }
};

TEST_F(RegionalRouter, InsideKeepsBackendsInThePackage)
{
    // The files a backend must not reach are put here, beside the package. Two links lead out to
    // them, one through a folder and one straight to the file, while a third stays inside.
    const fs::path outside = fs::canonical(dir_.path());
    write_stub(outside / "elsewhere" / "tool");
    fs::create_directory_symlink(outside / "elsewhere", pkg_ / "away");
    fs::create_symlink(outside / "elsewhere" / "tool", pkg_ / "tool-link");
    fs::create_symlink(pkg_ / "eu" / "velmorant-eu", pkg_ / "eu-link");
    const std::string relative = "Profile backend must be relative";
    const std::string escapes = "Profile backend escapes package";
    // Either slash separates folders, and the place a path finally leads to decides.
    // "discs/../eu/velmorant-eu" stays inside and is accepted, "eu/../../other.exe" climbs out,
    // and "." and "eu/.." are refused because they name the package folder itself. A file that
    // does not exist yet is accepted.
    const struct {
        const char *backend;
        std::string refusal; // empty: accepted
        fs::path accepted;
    } cases[] = {
        {"eu/velmorant-eu", "", pkg_ / "eu" / "velmorant-eu"},
        {"eu\\velmorant-eu", "", pkg_ / "eu" / "velmorant-eu"},
        {"discs/../eu/velmorant-eu", "", pkg_ / "eu" / "velmorant-eu"},
        {"eu-link", "", pkg_ / "eu" / "velmorant-eu"},
        {"eu/not-yet-there", "", pkg_ / "eu" / "not-yet-there"},
        {"", relative, {}},
        {"/usr/bin/env", relative, {}},
        {"//server/share/tool", relative, {}},
        {"\\\\server\\share\\tool.exe", relative, {}},
        {"C:\\games\\tool.exe", relative, {}},
        {"../other.exe", escapes, {}},
        {"..\\other.exe", escapes, {}},
        {"eu/../../other.exe", escapes, {}},
        {".", escapes, {}},
        {"eu/..", escapes, {}},
        {"away/tool", escapes, {}},
        {"tool-link", escapes, {}},
    };
    for (const auto &c : cases) {
        if (c.refusal.empty()) {
            // The returned path is the resolved one: "eu-link" comes back as the stub it points
            // to.
            EXPECT_EQ(regional::inside(c.backend), c.accepted) << c.backend;
            continue;
        }
        try {
            regional::inside(c.backend);
            // Reached only when inside() returns instead of throwing.
            ADD_FAILURE() << c.backend << " was accepted";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(std::string(e.what()), c.refusal) << c.backend;
        }
    }
}

TEST_F(RegionalRouter, IdentifyNeedsSerialSizeDigestAndBackend)
{
    Bytes changed = eu_iso_;
    // The same length and seed as the European disc's boot file, so these are the bytes to look
    // for in its image.
    const Bytes boot = pseudo_random(6000, 1);
    // The first 64 bytes are enough to find the executable. The bit flipped 100 bytes in leaves
    // the serial and the size as they were, so the digest alone can tell the two images apart.
    const auto at = std::search(changed.begin(), changed.end(), boot.begin(), boot.begin() + 64);
    ASSERT_NE(at, changed.end());
    *(at + 100) ^= 1;
    write_bytes(disc("eu-changed.iso"), changed);
    // The same disc as a raw track with its cue sheet: the data file is the
    // track, so its own size and digest identify it.
    const Bytes raw = iso_to_raw(eu_iso_);
    write_bytes(disc("eu.bin"), raw);
    write_text(disc("eu.cue"), "FILE \"eu.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_bytes(disc("junk.iso"), pseudo_random(kUser * 40, 3));
    // The same id and backend as the first profile. Setting the list directly allows this, while a
    // catalog read by the program would be refused as a duplicate.
    regional::profiles.push_back({"SLES-12345", sha_of(raw), int64_t(raw.size()), pkg_ / "eu" / "velmorant-eu"});
    // Taken after the push_back(), which may move the whole list. identify() returns a pointer
    // into that list, so the checks compare addresses.
    const Profile *eu_profile = &regional::profiles[0];
    const Profile *track_profile = &regional::profiles[2];
    const struct {
        const char *disc;
        const Profile *found;
    } cases[] = {
        {"eu.iso", eu_profile},       {"home.iso", &regional::profiles[1]}, {"eu.cue", track_profile},
        {"eu-changed.iso", nullptr},  {"junk.iso", nullptr},                {"missing.iso", nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(regional::identify(disc(c.disc).string(), true), c.found) << c.disc;

    // With true the backend must also exist. With false the disc's own identity is enough, so the
    // same image is still recognised after its executable is gone.
    fs::remove(pkg_ / "eu" / "velmorant-eu");
    EXPECT_EQ(regional::identify(disc("eu.iso").string(), true), nullptr) << "its executable is gone";
    EXPECT_EQ(regional::identify(disc("eu.iso").string(), false), eu_profile);
}

TEST_F(RegionalRouter, RememberReplacesTheSelectionWhole)
{
    // Links planted at the temporary names a writer might take are never
    // written through.
    const std::string pid = std::to_string(::getpid());
    write_text(dir_ / "victim", "untouched");
    // Both names contain this process's id, as the writer's would. Following either link would
    // overwrite the victim file outside the package.
    fs::create_symlink(dir_ / "victim", pkg_ / ("europe-selection-" + pid + ".tmp"));
    fs::create_symlink(dir_ / "victim", pkg_ / ("europe-selection.toml." + pid + ".0.tmp"));
    write_text(selection(), "profile = \"old\"\ndisc = \"old.iso\"\n");
    // The quotes in the file name have to be escaped in the TOML text, or the record could not be
    // read back.
    regional::remember(eu(), "/discs/Europe \"1\".iso");
    EXPECT_EQ(remembered("profile"), "SLES-12345");
    EXPECT_EQ(remembered("disc"), "/discs/Europe \"1\".iso");
    EXPECT_EQ(test_process::read_text(dir_ / "victim"), "untouched");
    std::set<std::string> entries;
    for (const fs::directory_entry &e : fs::directory_iterator(pkg_))
        entries.insert(e.path().filename().string());
    // The planted links are still there and nothing else has been added, so the writer neither
    // took over their names nor left a file of its own.
    EXPECT_EQ(entries, (std::set<std::string>{"discs", "eu", "velmorant", "europe-selection.toml",
                                              "europe-selection-" + pid + ".tmp",
                                              "europe-selection.toml." + pid + ".0.tmp"}))
        << "no temporary file is left behind";

    // The file has to go first, since block_selection() needs a folder of the same name.
    fs::remove(selection());
    block_selection();
    try {
        regional::remember(eu(), "x.iso");
        ADD_FAILURE() << "the selection could not be written";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Cannot commit regional selection");
    }
}

TEST_F(RegionalRouter, SpawnRemembersThenStartsTheBackendWithTheCommandLine)
{
    // Arguments that are easily broken when a command line is put together: a space, a backslash
    // at the end and quotes. Each must arrive as one unchanged argument.
    regional::launch_flags = {"--fullscreen", "two words", "ends\\", "\"quoted\""};
    const std::string disc_text = disc("eu.iso").string();
    ASSERT_EQ(regional::spawn(eu(), disc_text), 0);
    // The stub prints its own path first, then what it was given: the disc, followed by the launch
    // flags in their order.
    EXPECT_EQ(launched_args(), (std::vector<std::string>{(pkg_ / "eu" / "velmorant-eu").string(), "--disc", disc_text,
                                                         "--fullscreen", "two words", "ends\\", "\"quoted\""}));
    EXPECT_EQ(remembered("profile"), "SLES-12345");
    EXPECT_EQ(remembered(), disc_text);
}

TEST_F(RegionalRouter, SpawnStartsNothingWhenTheChoiceCannotBeWritten)
{
    // The selection is written before the start, so a write that fails has to stop the backend
    // from being started at all.
    block_selection();
    EXPECT_THROW(regional::spawn(eu(), disc("eu.iso").string()), std::runtime_error);
    ::usleep(300 * 1000);
    // There is nothing to wait for when no start is expected. The pause above gives a stub that
    // was started after all the time to leave its file.
    EXPECT_FALSE(fs::exists(launched())) << "nothing may run while the choice is lost";
}

TEST_F(RegionalRouter, SpawnRefusesABackendThatLeftThePackage)
{
    const fs::path outside = fs::canonical(dir_.path()) / "outside";
    write_stub(outside / "velmorant-eu");
    fs::create_directory_symlink(outside, pkg_ / "moved");
    Profile moved = eu();
    // Spelled out, this path lies inside the package, and only following the link shows that it
    // does not. The profile never went through inside() here, so spawn() has to check it again.
    moved.backend = pkg_ / "moved" / "velmorant-eu";
    try {
        regional::spawn(moved, disc("eu.iso").string());
        ADD_FAILURE() << "a backend outside the package was started";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Profile backend escapes package");
    }
    ::usleep(300 * 1000);
    EXPECT_FALSE(fs::exists(outside / "launched.txt"));
    // The refusal comes before the choice is written, so a bad backend does not replace the
    // remembered disc.
    EXPECT_FALSE(fs::exists(selection()));
}

TEST_F(RegionalRouter, AFailedStartReturnsOneSilently)
{
    write_text(pkg_ / "eu" / "plain-file", "not a program");
    // One backend does not exist and the other has no execute permission. Both give the return
    // value 1, unlike a refused path or a failed write, which throw.
    const struct {
        const char *backend;
    } cases[] = {{"missing"}, {"plain-file"}};
    for (const auto &c : cases) {
        Profile p = eu();
        p.backend = pkg_ / "eu" / c.backend;
        testing::internal::CaptureStderr();
        EXPECT_EQ(regional::spawn(p, disc("eu.iso").string()), 1) << c.backend;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.backend;
    }
}

TEST_F(RegionalRouter, PickedKeepsAnotherExecutablesDiscForTheHandoff)
{
    // handoff() needs a disc kept by an earlier picked(). Without one it returns 1 and starts
    // nothing.
    EXPECT_EQ(regional::handoff(), 1) << "nothing picked yet";
    write_bytes(disc("junk.iso"), pseudo_random(kUser * 40, 3));
    // picked() answers -1 for a disc it cannot use, 0 for one of this executable and 1 for one
    // that belongs to another backend.
    EXPECT_EQ(regional::picked(disc("junk.iso").string()), -1);

    const fs::path was = fs::current_path();
    fs::current_path(pkg_ / "discs");
    // The result is kept and checked later, because the working folder belongs to the whole
    // process and must be put back before an assertion can leave the test.
    const int result = regional::picked("../discs/eu.iso");
    fs::current_path(was);
    EXPECT_EQ(result, 1);
    ASSERT_TRUE(regional::pending.has_value());
    EXPECT_EQ(regional::pending->id, "SLES-12345");
    // The backend may run in another folder, so the relative path is resolved at the pick and not
    // at the handoff.
    EXPECT_EQ(regional::pending_disc, disc("eu.iso").string()) << "absolute and normal";
    EXPECT_FALSE(fs::exists(selection())) << "only a start writes the choice";

    regional::launch_flags = {"--regional-exec-probe"};
    // The handoff starts the backend kept by the pick, adds the launch flags behind the disc, and
    // writes the selection on the way.
    EXPECT_EQ(regional::handoff(), 0);
    EXPECT_EQ(launched_args(), (std::vector<std::string>{(pkg_ / "eu" / "velmorant-eu").string(), "--disc",
                                                         disc("eu.iso").string(), "--regional-exec-probe"}));
    EXPECT_EQ(remembered(), disc("eu.iso").string());
}

TEST_F(RegionalRouter, PickedRemembersThisExecutablesDisc)
{
    // No handoff follows for this executable's own disc, so the choice is written at the pick
    // already.
    EXPECT_EQ(regional::picked(disc("home.iso").string()), 0);
    EXPECT_FALSE(regional::pending.has_value());
    EXPECT_EQ(remembered("profile"), "SLUS-12345");
    EXPECT_EQ(remembered(), disc("home.iso").string());

    fs::remove(selection());
    block_selection();
    testing::internal::CaptureStderr();
    // The failed write is caught, reported and turned into -1, so the caller does not carry on
    // with a disc that was not remembered.
    EXPECT_EQ(regional::picked(disc("home.iso").string()), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "regional selection: Cannot commit regional selection\n");

    // The selection is still blocked here. The answer 0 therefore also shows that nothing is
    // written when there are no profiles.
    regional::profiles.clear();
    EXPECT_EQ(regional::picked(disc("home.iso").string()), 0) << "no catalog: the launcher's own checks decide";
}

TEST_F(RegionalRouter, AHandoffThatCannotWriteTheChoiceReportsIt)
{
    ASSERT_EQ(regional::picked(disc("eu.iso").string()), 1);
    block_selection();
    testing::internal::CaptureStderr();
    // spawn() throws when the choice cannot be written. handoff() catches that, prints the reason
    // and returns 1, the same value as for a failed start.
    EXPECT_EQ(regional::handoff(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "regional handoff: Cannot commit regional selection\n");
    ::usleep(300 * 1000);
    EXPECT_FALSE(fs::exists(launched()));
}

// ---------------------------------------------------------------------------
// The program started in the package: the router runs before anything else.
// ---------------------------------------------------------------------------

constexpr char kEntered[] = "velmorant: main() entered\n";

class RegionalStartup : public RegionalPackage {
protected:
    void SetUp() override
    {
        RegionalPackage::SetUp();
        // As in RegionalRouter, a skip or failure in the base does not stop this function by
        // itself.
        if (IsSkipped() || HasFatalFailure())
            return;
        place_program(pkg_ / "velmorant");
        write_catalog(eu_entry() + home_entry());
    }

    // The program as a file of the package (a hard link when the folders
    // share a file system), so that it is the process's own executable.
    static void place_program(const fs::path &where)
    {
        fs::create_directories(where.parent_path());
        // The program must be a real file in the package, since the router looks for its catalog
        // from the executable's own folder upwards.
        test_files::link_or_copy(VELMORANT_PROGRAM, where);
    }

    void write_catalog(const std::string &profiles) const { write_text(pkg_ / "regional-launch.toml", profiles); }

    test_process::Outcome start(const std::vector<std::string> &args, const std::string &until = "",
                                const fs::path &program = {}) const
    {
        // The program runs in the package folder, so a disc given as "discs/eu.iso" is found from
        // there. Without a program of its own, a test starts the package's "velmorant".
        return test_process::run(program.empty() ? pkg_ / "velmorant" : program, args, pkg_, {"PSX_HEADLESS=1"},
                                 until);
    }
};

TEST_F(RegionalStartup, ACatalogIsLookedForInFourFoldersOnly)
{
    fs::remove(pkg_ / "velmorant");
    // The entry has to name the executable's new place, or the start would end with the undeclared
    // executable message instead of reaching the probe.
    write_catalog(eu_entry() + home_entry("a/b/c/velmorant"));
    place_program(pkg_ / "a" / "b" / "c" / "velmorant");
    // Counting its own folder, the search visits c, b, a and the package, so the catalog is in the
    // fourth and last one.
    const test_process::Outcome near = start({"--regional-probe"}, kEntered, pkg_ / "a" / "b" / "c" / "velmorant");
    EXPECT_EQ(near.code, 1) << "found three folders up: a probe without a disc: " << near.err;
    EXPECT_EQ(near.out + near.err, "");

    // One folder deeper, the four visited are d, c, b and a. The package would be the fifth, so
    // its catalog goes unseen.
    place_program(pkg_ / "a" / "b" / "c" / "d" / "velmorant");
    const test_process::Outcome far =
        start({"--regional-probe", "--disc"}, kEntered, pkg_ / "a" / "b" / "c" / "d" / "velmorant");
    EXPECT_TRUE(has(far.err, kEntered)) << "four folders up is too far: start-up goes on: " << far.err;
    EXPECT_FALSE(has(far.err, "regional")) << far.err;
}

TEST_F(RegionalStartup, ACatalogThatCannotBeUsedStopsEveryStart)
{
    // A real third backend, so that an entry using it can only be refused for the one thing its
    // case gets wrong.
    write_stub(pkg_ / "us" / "velmorant-us");
    // A second name for the same file. Comparing paths would miss it, so duplicates have to be
    // recognised by the file itself.
    fs::create_hard_link(pkg_ / "eu" / "velmorant-eu", pkg_ / "eu" / "second-name");
    // 64 zeros have the form of a digest; with the first one cut off, 63 remain and the identity
    // is invalid.
    const std::string zeros(64, '0');
    const struct {
        std::string catalog;
        std::string message;
    } cases[] = {
        {eu_entry(), "Executable not declared in regional catalog"},
        {eu_entry() + home_entry() + catalog_entry("", zeros, 1, "us/velmorant-us"), "Invalid regional identity"},
        {eu_entry() + home_entry() + catalog_entry("X", zeros.substr(1), 1, "us/velmorant-us"),
         "Invalid regional identity"},
        {eu_entry() + home_entry() + catalog_entry("X", zeros, 0, "us/velmorant-us"), "Invalid regional identity"},
        {eu_entry() + home_entry() + catalog_entry("SLES-12345", zeros, 1, "us/velmorant-us"),
         "Duplicate regional profile"},
        {eu_entry() + home_entry() + catalog_entry("X", zeros, 1, "eu/../eu/velmorant-eu"),
         "Duplicate regional profile"},
        {eu_entry() + home_entry() + catalog_entry("X", zeros, 1, "eu/second-name"), "Duplicate regional profile"},
        {eu_entry("../velmorant-eu") + home_entry(), "Profile backend escapes package"},
        {eu_entry("..\\other.exe") + home_entry(), "Profile backend escapes package"},
        {eu_entry(pkg_.string() + "/eu/velmorant-eu") + home_entry(), "Profile backend must be relative"},
        {"disc_selection_locked = true\n", "key \"profile\" not found"},
        {"[[profile]]\nid = 5\n", "toml::"},
        {"[[profile]\n", "TOML syntax error in " + (pkg_ / "regional-launch.toml").string()},
    };
    for (const auto &c : cases) {
        write_catalog(c.catalog);
        // With a usable catalog this disc would start the European stub. The start has to fail
        // before that, even where the entry for this disc is in order.
        const test_process::Outcome run = start({"--disc", disc("eu.iso").string()});
        EXPECT_EQ(run.code, 1) << c.catalog;
        // rfind() with position 0 can only match at the start, so this asks whether the text
        // begins with the prefix.
        EXPECT_EQ(run.err.rfind("regional launcher: ", 0), 0u) << run.err;
        EXPECT_TRUE(has(run.err, c.message)) << run.err;
        // The TOML library describes a syntax error over several lines, and this has to arrive as
        // one.
        EXPECT_EQ(lines_of(run.err).size(), 1u) << "one line: " << run.err;
        EXPECT_FALSE(fs::exists(launched()));
    }
}

TEST_F(RegionalStartup, AProbeNamesTheProfileAndSelectOnlyAlsoRemembersIt)
{
    const test_process::Outcome probe = start({"--regional-probe", "--disc", "discs/eu.iso"});
    EXPECT_EQ(probe.code, 0) << probe.err;
    // The probe prints the executable's file name and not its path in the package.
    EXPECT_EQ(probe.out, "regional profile=SLES-12345 backend=velmorant-eu\n");
    EXPECT_FALSE(fs::exists(selection())) << "a probe writes nothing";

    // The option stands after the disc here and before it above; either order works.
    const test_process::Outcome select = start({"--disc", "discs/home.iso", "--regional-select-only"});
    EXPECT_EQ(select.code, 0) << select.err;
    EXPECT_EQ(select.out, "regional profile=SLUS-12345 backend=velmorant\n");
    // The disc was given as a relative path and is remembered as an absolute one.
    EXPECT_EQ(remembered(), disc("home.iso").string());
    EXPECT_FALSE(fs::exists(launched()));

    write_bytes(disc("junk.iso"), pseudo_random(kUser * 40, 3));
    const test_process::Outcome unknown = start({"--regional-probe", "--disc", "discs/junk.iso"});
    EXPECT_EQ(unknown.code, 1);
    EXPECT_EQ(unknown.err, "Unsupported European disc or missing backend\n");
}

TEST_F(RegionalStartup, AnotherExecutablesDiscStartsItWithTheCommandLine)
{
    const test_process::Outcome run =
        start({"--fullscreen", "--disc", "discs/eu.iso", "--game", "own.toml", "two words", "ends\\", "--game"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(launched_args(), (std::vector<std::string>{(pkg_ / "eu" / "velmorant-eu").string(), "--disc",
                                                         disc("eu.iso").string(), "--fullscreen", "two words",
                                                         "ends\\", "--game"}));
    EXPECT_EQ(remembered(), disc("eu.iso").string());
    EXPECT_FALSE(has(run.err, kEntered)) << "this process only hands over";
}

TEST_F(RegionalStartup, TheLauncherRouteProbeHandsOverThroughThePick)
{
    const test_process::Outcome run = start({"--regional-ui-route-probe", "--disc", "discs/eu.iso"});
    EXPECT_EQ(run.code, 0) << run.err;
    // The backend gets "--regional-exec-probe" in place of the route option, so it would report
    // its entry and not route once more.
    EXPECT_EQ(launched_args(), (std::vector<std::string>{(pkg_ / "eu" / "velmorant-eu").string(), "--disc",
                                                         disc("eu.iso").string(), "--regional-exec-probe"}));
}

TEST_F(RegionalStartup, TheCommandLineDiscWinsOverTheRememberedOne)
{
    // The remembered disc is this executable's own, so the first start stays in this process, and
    // the second one can reach the stub only through its command line.
    write_text(selection(), "profile = \"SLUS-12345\"\ndisc = '" + disc("home.iso").string() + "'\n");
    const test_process::Outcome own = start({"--regional-exec-probe"});
    EXPECT_EQ(own.code, 0) << own.err;
    // With the exec probe the program says which profile it entered and ends with 0 instead of
    // going on with start-up.
    EXPECT_EQ(own.out, "regional entered=SLUS-12345\n");
    EXPECT_FALSE(fs::exists(launched()));

    const test_process::Outcome other = start({"--regional-exec-probe", "--disc", "discs/eu.iso"});
    EXPECT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(launched_args(), (std::vector<std::string>{(pkg_ / "eu" / "velmorant-eu").string(), "--disc",
                                                         disc("eu.iso").string(), "--regional-exec-probe"}));
}

TEST_F(RegionalStartup, AnUnusableRememberedDiscLetsStartUpGoOn)
{
    // A record that is no TOML, one without a disc, and one whose disc is gone. The first two
    // count as unreadable; the third reads well but its disc cannot be identified.
    const struct {
        std::string record;
        std::string notice;
    } cases[] = {
        {"disc = [", "Ignoring unreadable European selection record\n"},
        {"profile = \"SLES-12345\"\n", "Ignoring unreadable European selection record\n"},
        {"disc = '" + disc("gone.iso").string() + "'\n", "Unsupported European disc or missing backend\n"},
    };
    for (const auto &c : cases) {
        write_text(selection(), c.record);
        const test_process::Outcome run = start({}, kEntered);
        // The notice comes first and the entry message directly after it: a bad record is reported
        // once and does not end the start as a bad catalog does.
        EXPECT_EQ(run.err.rfind(c.notice + kEntered, 0), 0u) << c.record << "\n" << run.err;
        EXPECT_FALSE(fs::exists(launched()));
    }
}

TEST_F(RegionalStartup, ARememberedOwnDiscIsTheDiscStartUpBoots)
{
    const VelmorantV4::DiscPathResolution demo = VelmorantV4::resolve_disc_path(VELMORANT_DEMO_CUE);
    // A cue sheet only points at the track, so the digest and size in the catalog must be those of
    // the data file it resolves to.
    const Bytes data = read_bytes(demo.data_file);
    // The serial is read from the demo disc, so the catalog entry follows whatever that disc
    // carries.
    const std::string serial = VelmorantV4::identify_disc(VELMORANT_DEMO_CUE, "", 0, false, false, nullptr).boot_serial;
    ASSERT_FALSE(serial.empty());
    write_catalog(eu_entry() + catalog_entry(serial, sha_of(data), int64_t(data.size()), "velmorant"));
    // Unlike the other starts, this one has to get as far as booting the disc, so the package
    // needs a BIOS image and a game configuration too.
    fs::create_directories(pkg_ / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, pkg_ / "bios" / "openbios.bin");
    write_text(pkg_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                       VELMORANT_DEMO_EXE + "'\n\n[vidazeiler]\nseeds = \"s\"\n");
    // The record names only the disc. A profile found in it afterwards must have been written by
    // this start.
    write_text(selection(), std::string("disc = '") + VELMORANT_DEMO_CUE + "'\n");
    // This line shows that the remembered disc itself was booted, since no disc was given on the
    // command line.
    const char *booted = "tty: boot: SYSTEM.CNF: BOOT = cdrom:\\VLMT_000.01;1\n";
    const test_process::Outcome run = start({}, booted);
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_TRUE(has(run.err, booted)) << run.err;
    EXPECT_EQ(remembered("profile"), serial) << "a normal start on its own disc keeps the choice";
}

} // namespace
