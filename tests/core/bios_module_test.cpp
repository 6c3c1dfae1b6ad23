// BIOS modules: the known retail images, the cache path, the toolkit probe,
// the progress lines of a build, the loader's refusals with the modules the
// build makes in variants (tests/core/modules.cmake), its trust checks, and
// whole acquisitions through a fake toolkit whose build script prints the
// progress lines and copies a prebuilt module.
#include "core/bios/bios_module.h"
#include "scratch_files.h"
#include "core/exec/dispatch.h"
#include "devices/checksum/psx_checksum.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::Bytes;
using test_files::ScratchDir;

constexpr uint32_t kImageSize = 0x80000;
constexpr uint32_t kScph5500 = 0xFF3EEB8Cu;

struct ProgressLine {
    float fraction;
    std::string text;
};
// Shared by the tests because the callback is a plain function; whoever counts reports must clear
// it first.
std::vector<ProgressLine> s_progress;

void record_progress(void *, float fraction, const char *text)
{
    s_progress.push_back({fraction, text});
}

// A 512 KiB image whose last four bytes make its CRC-32 `crc`: the register
// after the rest, run back over 32 zero bits from the wanted final value.
Bytes image_with_crc(uint32_t crc, uint8_t fill = 0x5A)
{
    Bytes image(kImageSize, fill);
    // This is the raw CRC register, before the final inversion. That is why the wanted value is
    // inverted as well before it is run back.
    const uint32_t reg = crc32_update(0xFFFFFFFFu, image.data(), kImageSize - 4);
    uint32_t want = ~crc;
    // Undoes one CRC step per round. The polynomial has its top bit set and a plain right shift
    // leaves that bit clear, so the top bit tells whether the polynomial was mixed in; if it was,
    // it is removed and the lost low bit was 1.
    for (int bit = 0; bit < 32; ++bit)
        want = (want & 0x80000000u) ? ((want ^ 0xEDB88320u) << 1) | 1u : want << 1;
    // Feeding four bytes has the same effect as XORing them into the register and then feeding 32
    // zero bits. The XOR of the two registers is therefore the patch, stored lowest byte first.
    const uint32_t patch = want ^ reg;
    for (int i = 0; i < 4; ++i)
        image[kImageSize - 4 + i] = static_cast<uint8_t>(patch >> (8 * i));
    return image;
}

std::string cache_path(const fs::path &exe_dir, const char *short_id, uint32_t crc)
{
    char path[1400];
    EXPECT_EQ(psx_bios_module_cache_path(exe_dir.c_str(), short_id, crc, path, sizeof path), 1);
    return path;
}

class BiosModuleTest : public ::testing::Test {
protected:
    ScratchDir scratch_;
    // Must stay below scratch_: members are initialised in the order of their declaration, and
    // this path is built from it.
    fs::path exe_dir_ = scratch_ / "game";

    void SetUp() override
    {
        s_progress.clear();
        // Registered backends outlive a test, and a leftover one would answer an acquisition
        // before the cache or the build is tried.
        psx_bios_registry_reset();
        fs::create_directories(exe_dir_);
        psx_bios_module_set_progress(record_progress, nullptr);
    }

    void TearDown() override
    {
        psx_bios_module_set_progress(nullptr, nullptr);
        psx_bios_registry_reset();
    }

    // A module file copied into the cache folder of (short_id, crc) and
    // published there, as a finished build leaves it.
    std::string place(const char *module, const char *short_id = "SCPH5500", uint32_t crc = kScph5500,
                      bool publish = true)
    {
        const std::string path = cache_path(exe_dir_, short_id, crc);
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(module, path, fs::copy_options::overwrite_existing);
        if (publish) {
            // Publishing records the digest of the file as it is now, so it has to come after the
            // copy, and again after any later change.
            EXPECT_EQ(psx_bios_module_publish(path.c_str()), 1);
        }
        return path;
    }

    std::string load_error(const std::string &path)
    {
        // The stale text shows that the loader wrote its own message.
        char error[256] = "stale";
        EXPECT_EQ(psx_bios_module_load(path.c_str(), error, sizeof error), nullptr);
        return error;
    }

    // The toolkit beside the executable: the interpreter, the build script
    // (the given Python body after a common head), the BIOS tool and the
    // compiler named in compiler.txt.
    fs::path toolkit() const { return exe_dir_ / "overlay_toolchain"; }

    void make_toolkit(const std::string &script_body)
    {
        fs::create_directories(toolkit() / "python" / "bin");
        // Creating the link fails if it already exists, so a test that wants a second toolkit must
        // remove the first.
        fs::create_symlink(VELMORANT_TEST_PYTHON, toolkit() / "python" / "bin" / "python3");
        // An empty file is enough, as the fake script doesn't run the tool and the probe accepts
        // it.
        test_files::write_text(toolkit() / "velmorant-bios", "");
        // The trailing spaces and the CRLF are there on purpose: the probe has to strip them
        // before it can find the compiler.
        test_files::write_text(toolkit() / "compiler.txt", std::string(VELMORANT_TEST_HOST_CC) + "  \r\n");
        // The arguments come as pairs of option and value, so taking every second one builds the
        // dictionary. Each run adds one line to runs.txt, which build_runs() counts.
        test_files::write_text(toolkit() / "bios_module_build.py",
                               "import os, shutil, sys\n"
                               "args = sys.argv[1:]\n"
                               "opt = dict(zip(args[::2], args[1::2]))\n"
                               "with open(os.path.join(opt['--toolchain'], 'runs.txt'), 'a') as f:\n"
                               "    f.write(' '.join(args) + '\\n')\n" +
                                   script_body);
    }

    // A build that prints every kind of progress line and copies `module`.
    void make_building_toolkit(const char *module, int exit_code = 0, bool writes = true)
    {
        // The output covers indented text, an opcode warning that must not be shown, and a final
        // line without a newline. The module is copied before the exit, so a failing exit code can
        // be combined with a module that was written.
        make_toolkit(std::string("print('dump: reading the image')\n"
                                 "print('  emit: 1234 routines')\n"
                                 "print('warn: opcode 0x2F at bfc01234')\n"
                                 "print('compile: unit 1 of 2')\n"
                                 "print('self-check: dispatch table')\n") +
                     (writes ? "shutil.copyfile('" + std::string(module) + "', opt['--out'])\n" : "") +
                     "sys.stdout.write('PSX_BIOS_MODULE_PUBLISHED')\n"
                     "sys.exit(" +
                     std::to_string(exit_code) + ")\n");
    }

    int build_runs() const
    {
        const fs::path runs = toolkit() / "runs.txt";
        // No file means that the script was not started since this toolkit was made.
        if (!fs::exists(runs))
            return 0;
        const Bytes text = test_files::read_bytes(runs);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    fs::path bios_file(uint32_t crc, uint8_t fill = 0x5A)
    {
        const fs::path path = scratch_ / ("bios_" + std::to_string(crc) + ".bin");
        test_files::write_bytes(path, image_with_crc(crc, fill));
        return path;
    }

    std::string acquire_error(const fs::path &bios, int allow_build, const fs::path &exe_dir)
    {
        // Returns the message of an acquisition that must fail; a backend coming back fails the
        // test through the expectation below.
        char error[256] = "stale";
        EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe_dir.c_str(), allow_build, error, sizeof error), nullptr);
        return error;
    }
};

TEST(BiosModule, KnownRetailImages)
{
    const struct {
        uint32_t crc;
        uint64_t size;
        const char *model;
    } cases[] = {
        {0x37157331u, 524288, "SCPH-1001"},
        {0xFF3EEB8Cu, 524288, "SCPH-5500"},
        {0x8D8CB7E4u, 524288, "SCPH-5501"},
        {0xD786F0B9u, 524288, "SCPH-5552"},
        {0x37157331u, 524289, nullptr},
        {0x37157331u, 524288ull + (1ull << 32), nullptr}, // size compared in full, not cut to 32 bits
        {0x12345678u, 524288, nullptr},
    };
    for (const auto &c : cases) {
        const char *model = psx_bios_module_known_id(c.crc, c.size);
        if (c.model)
            EXPECT_STREQ(model, c.model);
        else
            EXPECT_EQ(model, nullptr) << std::hex << c.crc << " " << c.size;
    }
}

TEST(BiosModule, TheCachePathNamesArchitectureAbiHashAndFlavor)
{
    char path[200];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, path, sizeof path), 1);
    // The folder name carries the ABI tag 2, the code generation hash and flavor 0. A module built
    // for another tag or hash gets a different path, so the two don't overwrite each other.
    EXPECT_STREQ(path, "/opt/game/cache/bios/linux-x64/bm2_3a6c9e17_f0/SCPH1001_37157331.so");
    const size_t length = std::strlen(path);
    char exact[200];
    // The buffer must hold the path and its terminator. One byte less makes the call fail, where a
    // shortened path could name another file.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, exact, length + 1), 1);
    EXPECT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH1001", 0x37157331u, exact, length), 0) << "truncated";
    EXPECT_EQ(psx_bios_module_cache_path(nullptr, "SCPH1001", 1, exact, sizeof exact), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/opt", nullptr, 1, exact, sizeof exact), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/opt", "SCPH1001", 1, nullptr, 10), 0);
    EXPECT_EQ(psx_bios_module_cache_path("/opt", "SCPH1001", 1, exact, 0), 0);
}

TEST(BiosModule, BuildOutputBecomesProgress)
{
    psx_bios_module_set_progress(record_progress, nullptr);
    // A known prefix selects a stage with its fixed fraction and text, whatever follows it and
    // with leading spaces ignored. Other lines pass through with the fraction -1, except blank
    // ones and those that mention an opcode, which are dropped.
    const struct {
        const char *line;
        float fraction; // -2: nothing reported
        const char *text;
    } cases[] = {
        {"  compile: unit 3 of 9", 0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {"self-check: ok", 0.90f, "Checking the built backend\u2026"},
        {"emit: 100 routines", 0.15f, "Vidazeiling your BIOS image\u2026"},
        {"PSX_BIOS_MODULE_PUBLISHED /x.so", 1.0f, "BIOS backend ready."},
        {"dump: reading SCPH1001.BIN\r", 0.05f, "dump: reading SCPH1001.BIN"},
        {"gcc -O2 unit.c", -1.0f, "gcc -O2 unit.c"},
        {"note: opcode 0x2F skipped", -2.0f, nullptr},
        {"   ", -2.0f, nullptr},
        {"", -2.0f, nullptr},
    };
    for (const auto &c : cases) {
        s_progress.clear();
        bios_module::report_line(c.line);
        if (c.fraction == -2.0f) {
            EXPECT_TRUE(s_progress.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(s_progress.size(), 1u) << c.line;
        EXPECT_EQ(s_progress[0].fraction, c.fraction) << c.line;
        EXPECT_EQ(s_progress[0].text, c.text) << c.line;
    }
    s_progress.clear();
    // Cutting long text keeps one line of compiler output from growing the message without limit.
    bios_module::report_line(std::string(300, 'x').c_str());
    ASSERT_EQ(s_progress.size(), 1u);
    EXPECT_EQ(s_progress[0].text, std::string(199, 'x')) << "cut to 199 bytes";

    psx_bios_module_set_progress(nullptr, nullptr);
    s_progress.clear();
    // With the callback removed, reporting must do nothing rather than call through null.
    bios_module::report_line("compile: x");
    EXPECT_TRUE(s_progress.empty());
}

TEST(BiosModule, ChildOutputIsSplitIntoLines)
{
    psx_bios_module_set_progress(record_progress, nullptr);
    s_progress.clear();
    // The 2,100 characters are read as pieces of 1,023, 1,023 and 54. With the first and the last
    // line that makes the five reports expected below.
    const std::string script = "import sys\n"
                               "sys.stdout.write('first\\n' + 'y' * 2100 + '\\nlast')\n"
                               "sys.exit(7)\n";
    const char *argv[] = {VELMORANT_TEST_PYTHON, "-c", script.c_str(), nullptr};
    // The child's own exit code is returned, so a builder's failure can be told from a program
    // that can't be started, which gives -1 below.
    EXPECT_EQ(bios_module::run_command(argv), 7);
    ASSERT_EQ(s_progress.size(), 5u);
    EXPECT_EQ(s_progress[0].text, "first");
    EXPECT_EQ(s_progress[1].text.size(), 199u) << "a 1,023-character piece, shown cut";
    EXPECT_EQ(s_progress[4].text, "last") << "the unterminated last line too";

    const char *missing[] = {"/nonexistent/velmorant-tool", nullptr};
    EXPECT_EQ(bios_module::run_command(missing), -1);
    psx_bios_module_set_progress(nullptr, nullptr);
}

TEST_F(BiosModuleTest, TheProbeNeedsTheToolkitsPieces)
{
    bios_module::ToolchainProbe probe;
    // A null and an empty folder are turned down like a folder without a toolkit.
    EXPECT_EQ(bios_module::probe_toolchain(nullptr, &probe), 0);
    EXPECT_EQ(bios_module::probe_toolchain("", &probe), 0);
    EXPECT_EQ(bios_module::probe_toolchain(exe_dir_.c_str(), &probe), 0) << "no toolkit";
    EXPECT_EQ(psx_bios_module_supported(exe_dir_.c_str()), 0);

    make_toolkit("");
    ASSERT_EQ(bios_module::probe_toolchain(exe_dir_.c_str(), &probe), 1);
    EXPECT_EQ(std::string(probe.toolkit), (exe_dir_ / "overlay_toolchain").string());
    EXPECT_EQ(std::string(probe.compiler), VELMORANT_TEST_HOST_CC) << "trailing spaces and line ends removed";
    EXPECT_EQ(probe.use_gcc, 1);
    EXPECT_EQ(probe.have_tcc, 0);
    EXPECT_EQ(psx_bios_module_supported(exe_dir_.c_str()), 1);

    test_files::write_text(toolkit() / "compiler.txt", "/nonexistent/gcc\n");
    // With the named compiler gone, the answer depends on what the host has on its PATH. The test
    // therefore compares two results of the probe instead of expecting a fixed value.
    const int usable = bios_module::probe_toolchain(exe_dir_.c_str(), &probe);
    EXPECT_EQ(usable, probe.use_gcc) << "the compiler on the PATH decides";
    EXPECT_STREQ(probe.compiler, "") << "a compiler that does not exist is not kept";

    fs::remove(toolkit() / "velmorant-bios");
    EXPECT_EQ(bios_module::probe_toolchain(exe_dir_.c_str(), &probe), 0) << "no BIOS tool";
}

TEST_F(BiosModuleTest, TheLoaderRefusesModulesThatDoNotFit)
{
    // Each module breaks one rule, so the message shows which check stopped it. The tag and the
    // hash appear in hex next to the host's own.
    const struct {
        const char *module;
        const char *error;
    } cases[] = {
        {VELMORANT_TEST_MODULE_MISSING_EXPORT, "not a BIOS module (exports missing)"},
        {VELMORANT_TEST_MODULE_WRONG_ABI, "ABI tag 00000003 != host 00000002"},
        {VELMORANT_TEST_MODULE_WRONG_HASH, "codegen hash 0badc0de != host 3a6c9e17"},
        {VELMORANT_TEST_MODULE_INIT_REFUSAL, "module init refused the callback tables"},
    };
    // All four go to the same path; publishing again after each copy keeps the digest check from
    // stopping them before the check under test.
    for (const auto &c : cases)
        EXPECT_EQ(load_error(place(c.module)), c.error) << c.module;
    EXPECT_EQ(load_error((exe_dir_ / "none.so").string()), "module file missing");
    EXPECT_EQ(load_error(""), "module file missing");

    // The folder exists from the copies above. The text file has to be published, or the digest
    // check would refuse it before dlopen is reached.
    const std::string not_a_library = cache_path(exe_dir_, "SCPH5500", kScph5500);
    test_files::write_text(not_a_library, "not a shared library");
    ASSERT_EQ(psx_bios_module_publish(not_a_library.c_str()), 1);
    // A search that can match at position 0 alone, so it compares the prefix; the rest is the
    // system's text and may vary.
    EXPECT_EQ(load_error(not_a_library).rfind("dlopen failed (", 0), 0u);

    // Eight bytes hold the seven characters of "ABI tag" and the terminator.
    char small[8] = "stale";
    EXPECT_EQ(psx_bios_module_load(place(VELMORANT_TEST_MODULE_WRONG_ABI).c_str(), small, sizeof small), nullptr);
    EXPECT_STREQ(small, "ABI tag") << "cut to the buffer, still terminated";
}

TEST_F(BiosModuleTest, OnlyPublishedModulesInAPrivateCacheFolderAreLoaded)
{
    // Outside the cache folder, even published.
    const fs::path stray = exe_dir_ / "SCPH5500_FF3EEB8C.so";
    fs::copy_file(VELMORANT_TEST_MODULE_GOOD, stray);
    // Publishing works in any folder, so the refusal below comes from the location and not from a
    // missing digest.
    ASSERT_EQ(psx_bios_module_publish(stray.c_str()), 1);
    EXPECT_EQ(load_error(stray.string()), "module not in this program's cache folder");

    // Not published, published with another content, changed afterwards.
    const std::string digest_error = "module does not match the digest this program published";
    // The module with the wrong ABI serves as a probe: its ABI message shows that the earlier
    // checks passed, while no backend gets registered.
    std::string path = place(VELMORANT_TEST_MODULE_WRONG_ABI, "SCPH5500", kScph5500, false);
    EXPECT_EQ(load_error(path), digest_error);
    // A well-formed digest line that belongs to another content, so the comparison itself must
    // fail and not the reading of the file.
    test_files::write_text(path + ".sha256", std::string(64, '0') + "\n");
    EXPECT_EQ(load_error(path), digest_error);
    ASSERT_EQ(psx_bios_module_publish(path.c_str()), 1);
    EXPECT_EQ(load_error(path), "ABI tag 00000003 != host 00000002") << "published: loaded and checked";
    // One appended byte changes the digest while the recorded one stays as it was.
    std::FILE *f = std::fopen(path.c_str(), "ab");
    std::fputc(0, f);
    std::fclose(f);
    EXPECT_EQ(load_error(path), digest_error);

    // Folders or the file writable by others.
    path = place(VELMORANT_TEST_MODULE_WRONG_ABI);
    fs::permissions(path, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(load_error(path), "module file writable by others");
    fs::permissions(path, fs::perms::others_write, fs::perm_options::remove);
    // Write access at any of these levels would let someone swap the folders below it, so the
    // check goes from the module's own folder up to the executable's. Each permission is removed
    // again before the next level is tried.
    for (const fs::path &folder : {fs::path(path).parent_path(), exe_dir_ / "cache", exe_dir_}) {
        fs::permissions(folder, fs::perms::group_write, fs::perm_options::add);
        EXPECT_EQ(load_error(path), "cache folder writable by others") << folder;
        fs::permissions(folder, fs::perms::group_write, fs::perm_options::remove);
    }
    // With the permissions restored the loader gets as far as the ABI check again, so the refusals
    // came from them alone.
    EXPECT_EQ(load_error(path), "ABI tag 00000003 != host 00000002");
}

TEST_F(BiosModuleTest, AcquisitionsRefuseWhatCannotBeBuilt)
{
    const fs::path unknown = scratch_ / "unknown.bin";
    // The size is right here and the CRC is not; the 1,000-byte file below fails by its size.
    test_files::write_bytes(unknown, image_with_crc(0x12345678u));
    EXPECT_EQ(acquire_error(unknown, 1, exe_dir_), "no shipped profile matches this image (size/CRC)");
    EXPECT_EQ(psx_bios_module_known_id(0x12345678u, kImageSize), nullptr);
    EXPECT_EQ(acquire_error(scratch_ / "absent.bin", 1, exe_dir_), "cannot read the BIOS file");
    const fs::path shorter = scratch_ / "short.bin";
    test_files::write_bytes(shorter, Bytes(1000, 1));
    EXPECT_EQ(acquire_error(shorter, 1, exe_dir_), "no shipped profile matches this image (size/CRC)");

    const fs::path bios = bios_file(kScph5500);
    make_building_toolkit(VELMORANT_TEST_MODULE_GOOD);
    // The toolkit is complete, so the zero allow_build alone holds the build back.
    EXPECT_EQ(acquire_error(bios, 0, exe_dir_), "not built yet");
    EXPECT_EQ(build_runs(), 0) << "nothing is started without allow_build";
    // This folder has no toolkit either, yet the path message wins: the cache path is formed
    // before the toolkit is looked for.
    EXPECT_EQ(acquire_error(bios, 1, exe_dir_ / std::string(1400, 'd')), "cache path too long");
    EXPECT_EQ(acquire_error(bios, 1, scratch_ / "elsewhere"),
              "no overlay toolchain beside the executable (or no compiler)");
}

TEST_F(BiosModuleTest, AFailedBuildSaysWhy)
{
    const fs::path bios = bios_file(kScph5500);
    // The script does write a module before it exits with 3, so the exit code decides and not the
    // presence of the file.
    make_building_toolkit(VELMORANT_TEST_MODULE_GOOD, 3);
    EXPECT_EQ(acquire_error(bios, 1, exe_dir_), "bios_module_build.py exited 3 (see log above)");
    fs::remove_all(toolkit());
    // The first build left its copy at the same output path. That this one is told no module was
    // written shows that leftovers don't pass for a new result.
    make_building_toolkit(VELMORANT_TEST_MODULE_GOOD, 0, false);
    EXPECT_EQ(acquire_error(bios, 1, exe_dir_), "builder reported success but wrote no module");
    fs::remove_all(toolkit());
    // A fresh build goes through the same loader checks as a cached file, and the loader's message
    // follows the prefix.
    make_building_toolkit(VELMORANT_TEST_MODULE_WRONG_HASH);
    EXPECT_EQ(acquire_error(bios, 1, exe_dir_), "freshly built module rejected: codegen hash 0badc0de != host 3a6c9e17");
    // Removing the toolkit also removed runs.txt, so this counts the last build alone.
    EXPECT_EQ(build_runs(), 1);
}

// The good module carries the SCPH-1001 image: once loaded it stays
// registered (until the registry is reset), so one test follows it from
// build to reuse.
TEST_F(BiosModuleTest, AModuleIsBuiltOnceCachedAndThenTakenFromTheRegistry)
{
    const fs::path bios = bios_file(PSX_SCPH1001_CRC32);
    const std::string path = cache_path(exe_dir_, "SCPH1001", PSX_SCPH1001_CRC32);
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 0);

    // A module in the right folder reporting another hash is refused,
    // deleted and rebuilt.
    place(VELMORANT_TEST_MODULE_WRONG_HASH, "SCPH1001", PSX_SCPH1001_CRC32);
    make_building_toolkit(VELMORANT_TEST_MODULE_GOOD);
    char error[256] = {};
    const PsxBiosBackend *backend =
        psx_bios_module_acquire(bios.c_str(), exe_dir_.c_str(), 1, error, sizeof error);
    ASSERT_NE(backend, nullptr) << error;
    EXPECT_STREQ(backend->image->image_id, "SCPH1001-MODULE");
    EXPECT_EQ(psx_bios_find("SCPH1001-MODULE"), backend) << "registered";
    EXPECT_EQ(build_runs(), 1);
    // The script only copies the file; the acquisition has published it, so it now counts as
    // cached.
    EXPECT_EQ(psx_bios_module_is_cached(bios.c_str(), exe_dir_.c_str()), 1);
    EXPECT_EQ(std::string(psx_bios_module_last_message()),
              "loaded " + path + " (SCPH1001-MODULE, CRC 37157331)");

    // The build's command line and its progress.
    const Bytes runs = test_files::read_bytes(toolkit() / "runs.txt");
    // The one line also proves that the script ran once. The output is the cache path itself, and
    // the compiler comes from compiler.txt with its trailing characters gone.
    EXPECT_EQ(std::string(runs.begin(), runs.end()),
              "--dump " + bios.string() + " --toolchain " + toolkit().string() + " --stem SCPH1001 --out " + path +
                  " --flavor 0 --arch-abi linux-x64 --compiler gcc --gcc " + VELMORANT_TEST_HOST_CC + "\n");
    // The first entry comes from the acquisition before the script prints anything. The opcode
    // warning is absent, and the last line is reported although it had no newline.
    const std::vector<std::pair<float, std::string>> expected = {
        {0.02f, "Starting the BIOS build\u2026"},
        {0.05f, "dump: reading the image"},
        {0.15f, "Vidazeiling your BIOS image\u2026"},
        {0.30f, "Compiling the BIOS backend (this is the long step)\u2026"},
        {0.90f, "Checking the built backend\u2026"},
        {1.0f, "BIOS backend ready."},
    };
    ASSERT_EQ(s_progress.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s_progress[i].fraction, expected[i].first) << i;
        EXPECT_EQ(s_progress[i].text, expected[i].second) << i;
    }

    // The backend got the host's tables: a dispatch reaches the host's words.
    const int32_t depth = g_psx_dispatch_depth;
    // The module raises the depth counter through the pointers it was given at load. A module with
    // its own copy of that word would leave the host's unchanged. The counter is then set back for
    // later tests.
    backend->dispatch(nullptr, 0);
    EXPECT_EQ(g_psx_dispatch_depth, depth + 1);
    g_psx_dispatch_depth = depth;

    // A second acquisition in the same run takes the registered backend
    // without touching the cache.
    fs::remove(path);
    EXPECT_EQ(psx_bios_module_acquire(bios.c_str(), exe_dir_.c_str(), 0, error, sizeof error), backend);
    EXPECT_EQ(build_runs(), 1);
}

} // namespace
