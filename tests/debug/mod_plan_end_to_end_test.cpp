// The program itself with a mod package installed beside it: the plan's
// guarded writes reach the demo's RAM at its entry and again after a state
// load, an isolated package scopes the save slots, a plan whose overlay
// does not match the player's disc stops the launch, and a package's delta
// is built into a derived disc that the title then reads.
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"

#include "discread.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cd_sector.h"
#include "devices/disc/disc_content.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Loaded zeros after the demo's image and its bss: nothing runs or writes
// there.
constexpr uint32_t kPatchAddress = 0x800117F0u;

std::string sha256_of(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// Gives two lower-case digits per byte, the form in which read_ram answers and the manifests give
// their guards: the bytes 0x4D and 0x0A become "4d0a".
std::string hex_of(const std::vector<uint8_t> &bytes)
{
    std::string text;
    char pair[3];
    for (const uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// Runs the real program as a child process in a scratch directory of its own. A test installs a
// package first, then starts the program and waits for its debug server line; only after that can
// ask() and the methods built on it get an answer. Tests that expect a refused launch instead run
// the program to its end and look at the exit code and output.
class ModPlanEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own folder and its working directory are then both the scratch directory,
        // so the configuration, the BIOS image and the mods are this test's alone.
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                       VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                       "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\nidle_skip = true\n");
        port_ = test_debug::free_port();
        ASSERT_GT(port_, 0);
    }

    // The demo's own bytes at the patch address, from its executable.
    static std::vector<uint8_t> stock_bytes()
    {
        const std::vector<uint8_t> exe = test_files::read_bytes(VELMORANT_DEMO_EXE);
        // The executable has a header of 0x800 bytes, and its image is loaded at 0x80010000. The
        // patch address lies 0x17F0 into the image, so its bytes start at file offset 0x1FF0.
        const size_t at = 0x800 + (kPatchAddress - 0x80010000u);
        return std::vector<uint8_t>(exe.begin() + at, exe.begin() + at + 4);
    }

    // A package with one feature, on by default, with the given tables.
    void install_package(const std::string &tables, const std::string &top = "",
                         const std::string &target = "[[target]]\ngame_id = \"*\"\n")
    {
        // top goes before the first table because a TOML key belongs to the table header above it;
        // placed later, save_compatibility would fall into the target or the feature. The given
        // tables come last and name the feature "main" that they belong to.
        test_files::write_text(dir_ / "mods" / "installed" / "e2e" / "1.0.0" / "manifest.toml",
                               "format_version = 11\nid = \"e2e\"\nversion = \"1.0.0\"\nname = \"e2e\"\n" + top +
                                   target + "[[feature]]\nid = \"main\"\nname = \"main\"\n"
                                   "default_enabled = true\n" +
                                   tables);
    }

    void install_exe_patch(const std::string &expected, const std::string &top = "")
    {
        // The address is written in decimal: 0x800117F0 becomes 2147555312. expected has to match
        // the bytes in RAM before deadbeef replaces them, so the caller decides by this string
        // whether the guard holds.
        install_package("[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = " +
                            std::to_string(kPatchAddress) + "\nexpected = \"" + expected +
                            "\"\nreplace = \"deadbeef\"\n",
                        top);
    }

    Json ask(const std::string &request) const { return Json::parse(test_debug::round_trip(port_, request + "\n")); }

    std::string ram_at_patch() const
    {
        char request[96];
        std::snprintf(request, sizeof request, "{\"cmd\":\"read_ram\",\"addr\":\"%08X\",\"len\":4}", kPatchAddress);
        return ask(request)["hex"].get<std::string>();
    }

    // Files a save-state request and waits until it was carried out.
    bool savestate(const char *op, int slot) const
    {
        // The generation is read before the request is filed, so that a request finished at once
        // still shows as a change.
        const unsigned before = ask("{\"cmd\":\"savestate_status\"}")["generation"];
        ask(std::string("{\"cmd\":\"savestate\",\"op\":\"") + op + "\",\"slot\":" + std::to_string(slot) + "}");
        for (int attempt = 0; attempt < 2000; ++attempt) {
            const Json st = ask("{\"cmd\":\"savestate_status\"}");
            // The changed generation ties last_ok to this request and not to an earlier one.
            if (st["pending"] == 0 && st["generation"].get<unsigned>() != before)
                return st["last_ok"] == 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After 2000 tries with 5 ms between them, ten seconds or more, the wait gives up. The
        // caller gets the same false as for a request that failed.
        return false;
    }

    std::string output() const
    {
        return test_files::read_text(dir_ / "out.txt") + test_files::read_text(dir_ / "err.txt");
    }

    // The fingerprint the program printed when it applied the plan.
    std::string applied_fingerprint() const
    {
        std::smatch m;
        const std::string out = test_files::read_text(dir_ / "out.txt");
        // The pattern ends in a newline, so a line that is still being written does not match. The
        // result is empty when no such line was printed.
        return std::regex_search(out, m, std::regex("velmorant: applied mod plan ([0-9a-f]{64})\n")) ? m[1].str() : "";
    }

    std::vector<std::string> args() const { return {"--headless", "--debug-port", std::to_string(port_)}; }

    // dir_ has to be declared before program_, whose initializer uses it.
    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    int port_ = -1;
};

TEST_F(ModPlanEndToEnd, AGuardedWriteLandsAtTheEntryAndAgainAfterALoad)
{
    install_exe_patch(hex_of(stock_bytes()));
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: applied mod plan ")) << output();
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    const std::string fingerprint = applied_fingerprint();
    ASSERT_EQ(fingerprint.size(), 64u) << output();
    EXPECT_EQ(ram_at_patch(), "deadbeef");
    ASSERT_TRUE(savestate("save", 1));
    ASSERT_TRUE(savestate("load", 1));
    // The saved state may already hold the patched bytes, so the RAM read below could pass without
    // a second write. This line, with the same fingerprint, is what shows that the plan was
    // applied again.
    EXPECT_TRUE(program.wait_for("velmorant: reapplied mod plan " + fingerprint + " after savestate restore\n"))
        << output();
    EXPECT_EQ(ram_at_patch(), "deadbeef");
    bool scoped = false;
    for (const auto &entry : fs::recursive_directory_iterator(dir_.path()))
        scoped = scoped || entry.path().filename().string().find("_mods_") != std::string::npos;
    EXPECT_FALSE(scoped) << "a shared package's states share the stock slots";
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(ModPlanEndToEnd, AWrongGuardBootsTheDemoUnmodified)
{
    // The demo has zeros at this address, so the guard cannot hold.
    install_exe_patch("11223344");
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("(expected-byte guard failed; booting unmodified)\n")) << output();
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    char address[16];
    std::snprintf(address, sizeof address, "0x%08X", kPatchAddress);
    EXPECT_NE(output().find(std::string(" rejected at ") + address), std::string::npos) << output();
    EXPECT_EQ(ram_at_patch(), hex_of(stock_bytes()));
    EXPECT_EQ(output().find("applied mod plan"), std::string::npos);
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(ModPlanEndToEnd, AnIsolatedPackageScopesTheSaveSlots)
{
    install_exe_patch(hex_of(stock_bytes()), "save_compatibility = \"isolated\"\n");
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: applied mod plan ")) << output();
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    ASSERT_TRUE(savestate("save", 2));
    // The file name joins the fingerprint and a two-digit slot: slot 2 gives "_mods_", the 64
    // digits, then "_slot02". A plan with another fingerprint thus gets other files.
    const std::string token = "_mods_" + applied_fingerprint();
    bool scoped = false;
    for (const auto &entry : fs::recursive_directory_iterator(dir_.path()))
        scoped = scoped || entry.path().filename().string().find(token + "_slot02") != std::string::npos;
    EXPECT_TRUE(scoped) << token << "\n" << output();
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(ModPlanEndToEnd, AnOverlayTheDiscDoesNotHoldStopsTheLaunch)
{
    // The payload's digest and the disc's digest are both computed, so the package file and the
    // target fit. What is left to fail is expected_sha256, the checksum of the stock bytes that
    // the overlay would replace.
    const std::vector<uint8_t> payload(16, 0x5A);
    uint8_t digest[32];
    psx_sha256_compute(payload.data(), payload.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    test_files::write_bytes(dir_ / "mods" / "installed" / "e2e" / "1.0.0" / "p.bin", payload);
    std::string disc;
    ASSERT_TRUE(VelmorantV4::disc_content_sha256(VELMORANT_DEMO_CUE, disc, nullptr));
    install_package(std::string("[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 32768\n"
                                "file = \"p.bin\"\nsha256 = \"") +
                    hex + "\"\nexpected_sha256 = \"" + std::string(64, '0') + "\"\n",
                    "", "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + disc + "\"\n");
    const test_process::Outcome end = test_process::run(program_, {"--headless"}, dir_.path());
    EXPECT_EQ(end.code, 1) << end.out << end.err;
    EXPECT_NE(end.err.find("velmorant: cannot launch with selected mods: e2e/main: stock overlay range checksum failed\n"),
              std::string::npos)
        << end.err;
}

// A netplay run: the mods are committed for the session before the netplay
// start, which this build without a transport refuses.
TEST_F(ModPlanEndToEnd, NetplayKeepsAnOwnViewFeatureBeforeTheStartIsRefused)
{
    install_package("[[plugin]]\nfeature = \"main\"\nid = \"psx.crt-filter\"\nnetplay = \"local_view\"\n");
    // No debug server is asked for: the launch is expected to end by itself with code 1, and its
    // whole output is examined afterwards.
    const test_process::Outcome end = test_process::run(program_, {"--headless", "--netplay"}, dir_.path());
    EXPECT_EQ(end.code, 1) << end.out << end.err;
    // This line appears although the start fails, so the feature was settled before the start was
    // attempted.
    EXPECT_NE(end.out.find("velmorant: netplay keeps e2e/main for this player's own view only\n"), std::string::npos)
        << end.out << end.err;
    EXPECT_NE(end.err.find("velmorant: netplay start failed"), std::string::npos) << end.err;
}

TEST_F(ModPlanEndToEnd, NegotiatedNetplayRefusesAResourceWithoutAVerifiedDigest)
{
    test_files::write_text(dir_ / "game.toml", test_files::read_text(dir_ / "game.toml") +
                                                   "[netplay]\ncontent_negotiation = true\n");
    test_files::write_text(dir_ / "mods" / "installed" / "e2e" / "1.0.0" / "pack" / "a.txt", "a");
    // The resource names a folder but gives neither a size nor a SHA-256, which the negotiation
    // needs from it.
    install_package("[[plugin]]\nfeature = \"main\"\nid = \"psx.crt-filter\"\n"
                    "[[resource]]\nfeature = \"main\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                    "format = \"folder\"\ndefault = \"pack\"\n");
    const test_process::Outcome end = test_process::run(program_, {"--headless", "--netplay"}, dir_.path());
    EXPECT_EQ(end.code, 1) << end.out << end.err;
    EXPECT_NE(end.err.find("velmorant: cannot apply netplay mods: e2e/main: netplay requires a verified size and "
                           "SHA-256 for resource pack\n"),
              std::string::npos)
        << end.out << end.err;
    EXPECT_EQ(end.err.find("netplay start failed"), std::string::npos) << "the session is refused first";
}

// The disc-reading title with a package of disc writes beside the program.
class ModDiscEndToEnd : public ModPlanEndToEnd {
protected:
    void SetUp() override
    {
        // The base SetUp lays out the program, the BIOS image and the port. Only then is its
        // game.toml replaced, so none of the demo's settings stay.
        ModPlanEndToEnd::SetUp();
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Disc read\"\nid = \"DSCR_000.01\"\n"
                                                               "exe = '") +
                                                       VELMORANT_DISCREAD_TITLE_EXE + "'\ndiscs = ['" +
                                                       VELMORANT_DISCREAD_TITLE_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
        iso_ = test_files::read_bytes(VELMORANT_DISCREAD_TITLE_ISO);
    }

    // The ISO image holds 2048 user bytes a sector, so sector lba starts at lba * 2048. The
    // offsets given to disc_patch count the same way.
    std::vector<uint8_t> user_sector(uint32_t lba) const
    {
        return std::vector<uint8_t>(iso_.begin() + lba * 2048, iso_.begin() + (lba + 1) * 2048);
    }

    static std::string disc_patch(uint64_t offset, const std::string &expected, const std::string &replace)
    {
        return "[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
               "\nexpected = \"" + expected + "\"\nreplace = \"" + replace + "\"\n";
    }

    // The title's results once it finished `passes` more passes than at
    // the call.
    std::vector<uint32_t> results_after(uint32_t passes) const
    {
        std::vector<uint32_t> words;
        uint32_t first = 0;
        // After about 30 seconds without enough passes the loop ends and the last words are
        // returned as they are. No failure is reported here, so the caller's checks on the words
        // have to decide.
        for (int attempt = 0; attempt < 3000; ++attempt) {
            const std::string hex = ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0000\",\"len\":16}")["hex"];
            words.clear();
            for (uint32_t i = 0; i < 4; ++i)
                words.push_back(test_debug::hex_word(hex, i));
            if (attempt == 0)
                first = words[DISCREAD_R_PASSES];
            // A pass under way at the call may have begun before the state that is to be tested.
            // Starting from 5 passes, results_after(2) waits for 7, so at least one whole pass ran
            // after the call.
            if (words[DISCREAD_R_PASSES] >= first + passes && words[DISCREAD_R_PASSES] > 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return words;
    }

    std::vector<uint8_t> iso_;
};

// The volume identifier of the primary volume descriptor (its bytes 40 on),
// which nothing boots by.
constexpr uint64_t kVolumeId = DISCREAD_FIRST_LBA * 2048 + 40;

TEST_F(ModDiscEndToEnd, ADiscWriteChangesTheSectorTheTitleReads)
{
    std::vector<uint8_t> pvd = user_sector(DISCREAD_FIRST_LBA);
    const std::vector<uint8_t> stock(pvd.begin() + 40, pvd.begin() + 44);
    // The replacement 4d4f4421 is the ASCII text "MOD!", which is copied into pvd below to get the
    // CRC expected from the title.
    install_package(disc_patch(kVolumeId, hex_of(stock), "4d4f4421"));
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    const std::vector<uint32_t> words = results_after(2);
    // Taken before pvd is changed, only to show in a failure message what an unpatched read would
    // have given.
    const uint32_t stock_crc = crc32_compute(pvd.data(), pvd.size());
    std::copy_n("MOD!", 4, pvd.begin() + 40);
    EXPECT_EQ(words[DISCREAD_R_CRC], crc32_compute(pvd.data(), pvd.size())) << std::hex << stock_crc;
    const std::vector<uint8_t> next = user_sector(DISCREAD_FIRST_LBA + 1);
    EXPECT_EQ(words[DISCREAD_R_CRC + 1], crc32_compute(next.data(), next.size()));
    EXPECT_EQ(words[DISCREAD_R_FAILURES], 0u);
    EXPECT_EQ(output().find("rejected"), std::string::npos) << output();
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

TEST_F(ModDiscEndToEnd, AFailedDiscGuardIsReportedOnceAndLaterReadsAreStock)
{
    const std::vector<uint8_t> pvd = user_sector(DISCREAD_FIRST_LBA);
    const std::vector<uint8_t> stock(pvd.begin() + 40, pvd.begin() + 44);
    // The first write has a matching guard, the second a wrong one in the next sector. One failure
    // disables the overlay as a whole, so the first write is gone from later reads too.
    install_package(disc_patch(kVolumeId, hex_of(stock), "4d4f4421") +
                    disc_patch((DISCREAD_FIRST_LBA + 1) * 2048 + 8, "a5a5a5a5", "00000000"));
    test_process::Background program(program_, args(), dir_.path(), {"PSX_DEBUG_SERVER=1"});
    ASSERT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
    ASSERT_TRUE(program.wait_for("(expected-byte guard failed; disc overlay disabled)\n")) << output();
    // The passes are counted only after the failure was printed, since an earlier pass may still
    // have read the changed descriptor.
    const std::vector<uint32_t> words = results_after(3);
    EXPECT_EQ(words[DISCREAD_R_CRC], crc32_compute(pvd.data(), pvd.size())) << "stock again";
    const std::string err = test_files::read_text(dir_ / "err.txt");
    const std::string line = " rejected at LBA " + std::to_string(DISCREAD_FIRST_LBA + 1) + "+8 ";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // find and rfind meet at the same position only if the line occurs once, though the title has
    // read its sectors in several passes.
    EXPECT_EQ(err.find(line), err.rfind(line)) << "printed once";
    const test_process::Outcome end = program.stop();
    EXPECT_EQ(end.code, 0) << end.out << end.err;
}

// The disc-reading title on a derived disc: the stock image's primary
// volume descriptor changed, as a delta the system's xdelta3 made.
class DerivedDiscEndToEnd : public ModDiscEndToEnd {
protected:
    void SetUp() override
    {
        // The check comes before the base SetUp; GTEST_SKIP returns from SetUp and GoogleTest then
        // leaves out the test body.
        if (std::system("command -v xdelta3 >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xdelta3 is not installed";
        ModDiscEndToEnd::SetUp();
        const fs::path stock = fs::path(VELMORANT_DISCREAD_TITLE_CUE).replace_extension(".bin");
        std::vector<uint8_t> bin = test_files::read_bytes(stock);
        ASSERT_GT(bin.size(), 20u * 2352);
        // user_sector reads iso_, which the base SetUp has just loaded. pvd_ keeps the changed
        // descriptor, so the tests can work out the CRC the title must report.
        pvd_ = user_sector(DISCREAD_FIRST_LBA);
        std::copy_n("DERIVED!", 8, pvd_.begin() + 40);
        uint8_t *raw = bin.data() + DISCREAD_FIRST_LBA * 2352;
        // Byte 18 of a raw Mode 2 sector is the submode, after 12 sync bytes, 4 header bytes and
        // the file and channel numbers. It is read from the stock sector and passed on so that the
        // rebuilt sector keeps it.
        PS1::cd_write_mode2_form1(raw, DISCREAD_FIRST_LBA, pvd_.data(), raw[18]);
        const fs::path package = dir_ / "mods" / "installed" / "dd" / "1.0.0";
        test_files::write_bytes(dir_ / "derived.bin", bin);
        fs::create_directories(package);
        // The delta goes from the stock image, given with -s, to the changed one; -f lets xdelta3
        // overwrite its output. The quotes keep paths with spaces whole in the shell.
        const std::string encode = "xdelta3 -e -f -s '" + stock.string() + "' '" + (dir_ / "derived.bin").string() +
                                   "' '" + (package / "disc.vcdiff").string() + "'";
        ASSERT_EQ(std::system(encode.c_str()), 0);
        // With the finished image removed, the program can get the derived disc only by applying
        // the delta.
        fs::remove(dir_ / "derived.bin");
        test_files::write_text(package / "manifest.toml",
                               "format_version = 1\nid = \"dd\"\nversion = \"1.0.0\"\nname = \"dd\"\n"
                               "[[target]]\ngame_id = \"*\"\n[[derived_disc]]\npatch = \"disc.vcdiff\"\n"
                               "patch_sha256 = \"" +
                                   sha256_of(test_files::read_bytes(package / "disc.vcdiff")) +
                                   "\"\noutput_size = " + std::to_string(bin.size()) + "\noutput_sha256 = \"" +
                                   sha256_of(bin) + "\"\n");
        // This package has no feature that is on by default, so the state file is what enables it.
        test_files::write_text(dir_ / "mods" / "state.toml",
                               "format_version = 2\n[[package]]\nid = \"dd\"\nenabled = true\n");
        derived_size_ = bin.size();
    }

    // The cache files the launches left.
    std::vector<fs::path> cached() const
    {
        std::vector<fs::path> files;
        std::error_code ec;
        // With the error code, a cache directory that does not exist gives an empty list instead
        // of an exception, so the test without a decoder can still call this.
        for (const auto &e : fs::directory_iterator(dir_ / "mods" / "cache", ec))
            files.push_back(e.path());
        return files;
    }

    // Runs the title until it read its sectors twice; the CRC of the
    // descriptor it read.
    uint32_t launch_and_read(const std::vector<std::string> &environment)
    {
        test_process::Background program(program_, args(), dir_.path(), environment);
        // The checks are EXPECT because the fatal ASSERT macros can only stand in functions that
        // return void.
        EXPECT_TRUE(program.wait_for("velmorant: debug server LISTENING")) << output();
        const std::vector<uint32_t> words = results_after(2);
        EXPECT_EQ(words[DISCREAD_R_FAILURES], 0u);
        const test_process::Outcome end = program.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
        return words[DISCREAD_R_CRC];
    }

    std::vector<uint8_t> pvd_;
    uint64_t derived_size_ = 0;
};

TEST_F(DerivedDiscEndToEnd, TheFirstLaunchBuildsTheDiscAndTheNextMountsIt)
{
    const std::vector<std::string> env = {"PSX_DEBUG_SERVER=1", "VELMORANT_XDELTA3=/usr/bin/xdelta3"};
    EXPECT_EQ(launch_and_read(env), crc32_compute(pvd_.data(), pvd_.size())) << output();
    const std::vector<fs::path> files = cached();
    ASSERT_EQ(files.size(), 1u) << output();
    EXPECT_EQ(files[0].extension(), ".bin");
    EXPECT_EQ(fs::file_size(files[0]), derived_size_);
    // The output is read before the second launch, which writes out.txt anew; the later check for
    // an absent "building" line depends on that.
    const std::string out = test_files::read_text(dir_ / "out.txt");
    EXPECT_NE(out.find("velmorant: building derived disc for dd...\n"), std::string::npos) << out;
    EXPECT_NE(out.find("velmorant: cached derived disc " + files[0].string() + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("velmorant: stock disc remains "), std::string::npos) << out;
    EXPECT_NE(out.find("; mounting private mod cache " + files[0].string() + "\n"), std::string::npos) << out;
    // The time of the first build is kept so that a rebuild with the same bytes would still be
    // noticed.
    const auto built = fs::last_write_time(files[0]);
    EXPECT_EQ(launch_and_read(env), crc32_compute(pvd_.data(), pvd_.size())) << output();
    EXPECT_EQ(test_files::read_text(dir_ / "out.txt").find("building derived disc"), std::string::npos)
        << "built once";
    EXPECT_EQ(fs::last_write_time(files[0]), built);
}

TEST_F(DerivedDiscEndToEnd, ATitleThatRequiresItsStockDiscStillMountsTheDerivedOne)
{
    std::string digest;
    ASSERT_TRUE(VelmorantV4::disc_content_sha256(VELMORANT_DISCREAD_TITLE_CUE, digest, nullptr));
    // The title's own disc is the stock one; its derived disc has other bytes.
    std::string config = test_files::read_text(dir_ / "game.toml");
    // The key is inserted ahead of [vidazeiler] so that it belongs to [game]. If that header were
    // absent, insert would throw on npos.
    config.insert(config.find("[vidazeiler]"), "required_disc_sha256 = [\"" + digest + "\"]\n");
    test_files::write_text(dir_ / "game.toml", config);
    const std::vector<std::string> env = {"PSX_DEBUG_SERVER=1", "VELMORANT_XDELTA3=/usr/bin/xdelta3"};
    EXPECT_EQ(launch_and_read(env), crc32_compute(pvd_.data(), pvd_.size())) << output();
}

TEST_F(DerivedDiscEndToEnd, WithoutTheDecoderTheLaunchStops)
{
    const test_process::Outcome end =
        test_process::run(program_, {"--headless"}, dir_.path(), {"VELMORANT_XDELTA3=" + (dir_ / "none").string()});
    EXPECT_EQ(end.code, 1) << end.out << end.err;
    EXPECT_NE(end.err.find("velmorant: cannot launch with selected mods: this mod needs the trusted xdelta3 "
                           "decoder, but it is missing: " +
                           (dir_ / "none").string() + "\n"),
              std::string::npos)
        << end.err;
    // No half-built disc may stay in the cache after the refusal.
    EXPECT_TRUE(cached().empty());
}

} // namespace
