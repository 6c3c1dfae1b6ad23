// The launcher adapter: the game record, the BIOS and disc verdicts with
// their messages, the disc conversion through the installation's script,
// the bindings files and the netplay hooks.
#include "core/bios/bios_module.h"
#include "devices/checksum/psx_checksum.h"
#include "host/common/host_settings.h"
#include "host/launch/launcher_adapter.h"
#include "host/launch/regional.h"
#include "host/media/bios_acceptance.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "mods/mod_netplay.h"
#include "savestate/fntrace.h"

#include "bios_registry_scope.h"
#include "disc_fixtures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_fixtures;

// Backends a test registers are dropped again afterwards; the adapter's
// switches return to a run without a launcher.
class Adapter : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These settings and checks are process-wide, so they are cleared both before and after a
        // test, which keeps the tests independent of their order.
        host_settings_reset();
        disc_checks_reset();
    }
    void TearDown() override
    {
        host_settings_reset();
        disc_checks_reset();
        g_lnch_can_regen = false;
        g_lnch_expected_serial.clear();
        g_lnch_expected_crc = 0;
        g_lnch_has_crc = false;
        s_openbios_allowed = true;
    }

    // Returns the record for a path. The call itself yields 1 even when the BIOS is refused; the
    // refusal is in ok and the message.
    KestalLauncherCBiosVerify bios_verdict(const std::string &path)
    {
        KestalLauncherCBiosVerify v;
        std::memset(&v, 0x5A, sizeof v); // the callback clears the record
        EXPECT_EQ(ae_bios_verify(path.c_str(), &v), 1) << path;
        return v;
    }

    BiosRegistryScope registry_;
    ScratchDir dir_;
};

TEST_F(Adapter, TheGameRecord)
{
    ae_kui_set_sidecar_paths(nullptr);
    // The record keeps the address of this array and does not copy it, as the pointer comparison
    // below shows, so the array must outlive the record.
    const char *const languages[] = {"English", "Français"};
    KestalLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Demo", "(USA)", 2, true, true, 2, languages, 2);
    EXPECT_STREQ(info.title, "Demo");
    EXPECT_STREQ(info.region, "(USA)");
    EXPECT_EQ(info.player_count, 2);
    EXPECT_STREQ(info.platform_name, "PLAYSTATION");
    EXPECT_STREQ(info.system_id, "psx");
    EXPECT_EQ(std::string(info.config_ini_path), (exe_dir_from_argv(nullptr) / "config.ini").string());
    EXPECT_EQ(std::string(info.keybinds_path), (exe_dir_from_argv(nullptr) / "keybinds.ini").string());
    EXPECT_EQ(info.offers_pad_types, 1);
    EXPECT_EQ(info.offers_player_pad_types, 0) << "the title locks the pad mode";
    EXPECT_EQ(info.default_pad_type, 2);
    EXPECT_EQ(info.pad_device_locked, 1);
    EXPECT_EQ(info.aspect_mask, 0u);
    EXPECT_STREQ(info.media_noun, "Disc");
    EXPECT_EQ(info.language_labels, languages);
    EXPECT_EQ(info.language_count, 2);
    EXPECT_EQ(info.disc_verify, ae_disc_verify);
    EXPECT_EQ(info.bios_verify, ae_bios_verify);
    ASSERT_EQ(info.renderer_label_count, 2) << "Vulkan is not offered";
    EXPECT_STREQ(info.renderer_labels[1], "OpenGL (Recommended)");
    ASSERT_EQ(info.assist_label_count, 4);
    EXPECT_STREQ(info.assist_labels[3], "Fast-forward toggle");
    EXPECT_EQ(info.assist_pad_defaults, nullptr) << "no direct shortcut: the launcher's own defaults";
    EXPECT_EQ(info.direct_shortcut, 0);
    EXPECT_EQ(info.fast_forward_min, 10);
    EXPECT_EQ(info.fast_forward_max, 50);
    EXPECT_EQ(info.fast_forward_scale, 10);
    EXPECT_EQ(info.offers_vsync, 1);
    EXPECT_EQ(info.offers_variable_refresh, 1);
    EXPECT_EQ(info.netplay_view_hook, nullptr) << "no title netplay profile";
    EXPECT_EQ(info.artwork_dir, nullptr) << "no regional root";
    EXPECT_EQ(info.netplay, nullptr);

    KestalLauncherCGameInfo none{};
    ae_fill_psx_launcher_game_info(&none, nullptr, nullptr, 0, false, false, 1, languages, 0);
    EXPECT_EQ(none.language_labels, nullptr) << "a count of 0 is no list";
    EXPECT_EQ(none.offers_player_pad_types, 1);
}

TEST_F(Adapter, TheTitlesDirectShortcutBindsOneButton)
{
    // The record numbers the shortcut one higher than the title's setting: 2 here becomes 3 in
    // info.direct_shortcut, where 0 means there is none.
    g_title_direct_shortcut = 2; // fast forward
    g_title_direct_button = 3;
    KestalLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "T", nullptr, 1, false, false, 1, nullptr, 0);
    ASSERT_NE(info.assist_pad_defaults, nullptr);
    // The field is a bare pointer, so its four values are copied into a vector. Comparing the
    // pointer itself would compare addresses only.
    EXPECT_EQ(std::vector<int32_t>(info.assist_pad_defaults, info.assist_pad_defaults + 4),
              (std::vector<int32_t>{1272, 2040, 1008, 0}));
    EXPECT_EQ(info.assist_key_defaults[0], 0);
    EXPECT_EQ(info.direct_shortcut, 3);
}

TEST_F(Adapter, BiosMessagesForTheBuiltInChoice)
{
    // An empty path is the choice of the built-in image, not a missing file. Whether it passes
    // depends on s_openbios_allowed, as this verdict and the next one show.
    const KestalLauncherCBiosVerify builtin = bios_verdict("");
    EXPECT_EQ(builtin.ok, 1);
    EXPECT_STREQ(builtin.message, "Using bundled OpenBIOS.");
    EXPECT_EQ(builtin.crc_shown + builtin.prepare_offered + builtin.handled_elsewhere, 0);

    s_openbios_allowed = false;
    const KestalLauncherCBiosVerify required = bios_verdict("");
    EXPECT_EQ(required.ok, 0);
    EXPECT_STREQ(required.message, "PlayStation BIOS required (.BIN).");

    // A build without any BIOS backend: OpenBIOS comes with the rebuild,
    // and any image of the right size is usable.
    s_openbios_allowed = true;
    // A count of 0 makes the build look as if it had no backend. The seeded count is put back
    // further down.
    psx_bios_registry_count = 0;
    const KestalLauncherCBiosVerify emitted = bios_verdict("");
    EXPECT_EQ(emitted.ok, 1);
    EXPECT_STREQ(emitted.message, "OpenBIOS will be emitted on Generate & rebuild (optional: pick .BIN). Play uses "
                                  "build-release/ after rebuild.");
    // 524288 bytes is 512 x 1024, the one size accepted. With no backend there is no image to
    // compare the content with, so pseudo-random bytes pass and the message carries only their
    // CRC.
    const Bytes image = pseudo_random(524288, 8);
    write_bytes(dir_ / "any.bin", image);
    char crc_line[32];
    std::snprintf(crc_line, sizeof crc_line, "CRC32 %08X.", crc32_compute(image.data(), image.size()));
    const KestalLauncherCBiosVerify any = bios_verdict((dir_ / "any.bin").string());
    EXPECT_EQ(any.ok, 1);
    EXPECT_EQ(any.crc_shown, 1);
    EXPECT_STREQ(any.message, crc_line);
    psx_bios_registry_count = registry_.seeded();

    // Without a record to fill the call returns 0, unlike a refused BIOS, for which it returns 1.
    EXPECT_EQ(ae_bios_verify("", nullptr), 0);
}

TEST_F(Adapter, BiosMessagesForAFile)
{
    // retail.bin and other.bin are made from different seeds, 5 and 6. Both have the required
    // size, so it takes their CRC to tell them apart.
    const Bytes retail = pseudo_random(524288, 5);
    const uint32_t retail_crc = crc32_compute(retail.data(), retail.size());
    write_bytes(dir_ / "half.bin", Bytes(262144, 1));
    write_bytes(dir_ / "other.bin", pseudo_random(524288, 6));
    write_bytes(dir_ / "retail.bin", retail);
    fs::create_directories(dir_ / "folder.bin");
    const uint32_t builtin_crc = psx_bios_bundled()->image->crc32;
    char builtin_line[64];
    std::snprintf(builtin_line, sizeof builtin_line, "CRC32 %08X.", builtin_crc);

    // A build with only its built-in image and no way to add another.
    EXPECT_STREQ(bios_verdict((dir_ / "other.bin").string()).message,
                 "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field "
                 "to play.");

    // From here the build can add an image, so other.bin, refused outright above, is offered for
    // preparation instead.
    g_lnch_can_regen = true;
    // A folder counts as a missing file, and a file of 262144 bytes is refused for its size with
    // no CRC shown. The CRC appears once the size is right, whether or not the image is accepted.
    const struct {
        const char *what;
        fs::path file;
        int ok, crc_shown, prepare;
        std::string message;
    } cases[] = {
        {"missing", dir_ / "missing.bin", 0, 0, 0, "BIOS file not found."},
        {"a folder", dir_ / "folder.bin", 0, 0, 0, "BIOS file not found."},
        {"half size", dir_ / "half.bin", 0, 0, 0, "BIOS must be exactly 524288 bytes (got 262144). Use .BIN."},
        {"the built-in image", VELMORANT_TEST_BIOS_IMAGE, 1, 1, 0, builtin_line},
        {"not compiled in", dir_ / "other.bin", 0, 1, 1,
         "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use OpenBIOS)."},
    };
    for (const auto &c : cases) {
        const KestalLauncherCBiosVerify v = bios_verdict(c.file.string());
        EXPECT_EQ(v.ok, c.ok) << c.what;
        EXPECT_EQ(v.crc_shown, c.crc_shown) << c.what;
        EXPECT_EQ(v.prepare_offered, c.prepare) << c.what;
        EXPECT_EQ(std::string(v.message), c.message) << c.what;
    }

    // A third situation for other.bin: no rebuild is possible, but a retail image is compiled in,
    // so the message now points to the accepted images as well as to clearing the field.
    g_lnch_can_regen = false;
    PsxBiosImage image{};
    image.image_id = "SCPH-7777";
    // Size and CRC are those of retail.bin, which is what makes the file match. The 524288 bytes
    // appear as "512 KB" in the message.
    image.size = 524288;
    image.crc32 = retail_crc;
    PsxBiosBackend backend{};
    backend.image = &image;
    ASSERT_TRUE(psx_bios_register(&backend));
    const KestalLauncherCBiosVerify compiled = bios_verdict((dir_ / "retail.bin").string());
    EXPECT_EQ(compiled.ok, 1);
    char accepted[160];
    std::snprintf(accepted, sizeof accepted, "CRC32 %08X (this build accepts SCPH-7777 (512 KB)).", retail_crc);
    EXPECT_STREQ(compiled.message, accepted) << "the accepted images are named";
    EXPECT_STREQ(bios_verdict((dir_ / "other.bin").string()).message,
                 "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, "
                 "or clear the field for OpenBIOS.");
}

TEST_F(Adapter, BiosPreparationRefusals)
{
    char error[64] = "stale";
    EXPECT_EQ(ae_bios_prepare("", error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "No BIOS selected.");
    write_bytes(dir_ / "other.bin", pseudo_random(524288, 6));
    EXPECT_EQ(ae_bios_prepare((dir_ / "other.bin").c_str(), error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STRNE(error, "") << "the module's reason";
}

TEST_F(Adapter, DiscVerdicts)
{
    if (!have_tool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    // The order matters: the tree feeds the image, the image feeds the raw track, and the cue
    // sheet names that track as 2352-byte sectors starting at its first byte.
    make_game_tree(dir_ / "tree");
    const Bytes iso = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
    const Bytes raw = iso_to_raw(iso);
    write_bytes(dir_ / "game.bin", raw);
    write_text(dir_ / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // Forty zeroed sectors reach past sector 16, where ISO 9660 places its first volume
    // descriptor, so the search has data to read there and finds no header.
    write_bytes(dir_ / "blank.iso", Bytes(size_t(kUser) * 40, 0));
    // The CRC is that of the raw track file, not of the ISO image it was made from.
    const uint32_t crc = crc32_compute(raw.data(), raw.size());
    const std::string cue = (dir_ / "game.cue").string();
    // Verdict 1 accepts, 2 is a CRC that differs, and 3 is a wrong or unreadable disc. The serial
    // outweighs the CRC: with SCES-00001 expected, a matching CRC still gives 3. The blank image
    // has no serial to read, and the one shown is the expected serial. crc ^ 1 flips one bit, so
    // it cannot equal the real value.
    const struct {
        const char *what;
        std::string path, serial;
        bool has_crc;
        uint32_t crc;
        int verdict, identified;
        const char *shown_serial;
        // Why a refused disc is refused, for the player beside it.
        const char *message;
    } cases[] = {
        {"the expected disc", cue, "SLUS-12345", true, crc, 1, 1, "SLUS-12345", ""},
        {"no serial expected", cue, "", false, 0, 1, 1, "SLUS-12345", ""},
        {"another serial, even with the right CRC", cue, "SCES-00001", true, crc, 3, 1, "SLUS-12345",
         "This is not the disc this build was made for (SCES-00001): it is SLUS-12345."},
        {"a required CRC that differs", cue, "SLUS-12345", true, crc ^ 1, 2, 1, "SLUS-12345", ""},
        {"no ISO track", (dir_ / "blank.iso").string(), "SLUS-12345", false, 0, 3, 0, "SLUS-12345",
         "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
    };
    for (const auto &c : cases) {
        g_lnch_expected_serial = c.serial;
        g_lnch_has_crc = c.has_crc;
        g_lnch_expected_crc = c.crc;
        // Values of an earlier disc are planted, so the checks below show that a verification
        // drops them even when it accepts the disc.
        g_session_disc_fp = "old";
        g_session_netplay_disc_ok = true;
        KestalLauncherCDiscVerify v;
        // A filler byte throughout the record exposes a checked field that the callback does not
        // set.
        std::memset(&v, 0x5A, sizeof v);
        ASSERT_EQ(ae_disc_verify(c.path.c_str(), &v), 1) << c.what;
        EXPECT_EQ(v.verdict, c.verdict) << c.what;
        EXPECT_EQ(v.identified, c.identified) << c.what;
        EXPECT_STREQ(v.serial, c.shown_serial) << c.what;
        EXPECT_EQ(v.content_ok, 1) << c.what;
        EXPECT_EQ(v.handoff, 0) << c.what;
        EXPECT_STREQ(v.message, c.message) << c.what;
        EXPECT_EQ(g_session_disc_fp, "") << c.what;
        EXPECT_FALSE(g_session_netplay_disc_ok) << c.what;
    }

    g_lnch_expected_serial = "SLUS-12345";
    g_lnch_has_crc = false;
    // A required content hash is now set that the disc does not match. The serial still matches
    // and no CRC is asked for, so verdict 3 comes from the hash. A content_ok of 0 tells this from
    // a wrong serial, which left content_ok at 1.
    VelmorantV4::required_disc_sha256() = {std::string(64, '0')};
    KestalLauncherCDiscVerify content{};
    ASSERT_EQ(ae_disc_verify(cue.c_str(), &content), 1);
    EXPECT_EQ(content.verdict, 3);
    EXPECT_EQ(content.content_ok, 0);
    EXPECT_NE(std::string(content.message), "") << "the reason is shown under the verdict";

    KestalLauncherCDiscVerify untouched{};
    EXPECT_EQ(ae_disc_verify("", &untouched), 0);
    EXPECT_EQ(ae_disc_verify(nullptr, &untouched), 0);
    EXPECT_EQ(ae_disc_verify(cue.c_str(), nullptr), 0);
}

std::string sha256_text(const Bytes &bytes)
{
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

TEST_F(Adapter, BeforeTheGameARegionalPackageJudgesTheDisc)
{
    namespace regional = VelmorantV4::regional;
    if (!have_tool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    make_game_tree(dir_ / "tree");
    const Bytes iso = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
    write_bytes(dir_ / "blank.iso", Bytes(size_t(kUser) * 40, 0));
    const fs::path package = fs::canonical(dir_.path());
    write_text(package / "other", "#!/bin/sh\n");
    regional::root = package;
    // This path differs from the profile's program, so the profile belongs to another build. The
    // test puts no file here.
    regional::self = package / "this-program";
    // The profile carries the serial, hash and size of the very image written above, so game.iso
    // matches it and blank.iso does not.
    regional::profiles = {{"SLUS-12345", sha256_text(iso), int64_t(iso.size()), package / "other"}};
    // This build expects another serial, so its own check would refuse the disc. An accepting
    // verdict can only come from the package.
    g_lnch_expected_serial = "SCES-00001";
    // The game-started flag is process-wide, so it is saved here and put back at the end. At 0 the
    // package judges the disc, at 1 this build does.
    const int was_started = fntrace_is_game_started();
    fntrace_restore_game_started(0);

    KestalLauncherCDiscVerify v;
    std::memset(&v, 0x5A, sizeof v);
    ASSERT_EQ(ae_disc_verify((dir_ / "game.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 1) << "another build of the package runs it";
    EXPECT_EQ(v.handoff, 1);
    EXPECT_STREQ(v.serial, "") << "nothing else is filled";
    EXPECT_EQ(v.identified, 0);
    EXPECT_TRUE(regional::pending.has_value());

    ASSERT_EQ(ae_disc_verify((dir_ / "blank.iso").c_str(), &v), 1);
    EXPECT_EQ(v.verdict, 3) << "no build of the package runs it";
    EXPECT_EQ(v.handoff, 0);

    fntrace_restore_game_started(1);
    ASSERT_EQ(ae_disc_verify((dir_ / "game.iso").c_str(), &v), 1);
    EXPECT_EQ(v.handoff, 0) << "once the game runs, only this build's checks apply";
    EXPECT_EQ(v.verdict, 3) << "the serial this build expects differs";
    EXPECT_STREQ(v.serial, "SLUS-12345");

    fntrace_restore_game_started(was_started);
    // TearDown names none of these regional globals, so the test empties them itself.
    regional::root.clear();
    regional::self.clear();
    regional::profiles.clear();
    regional::pending.reset();
    regional::pending_disc.clear();
}

// The conversion script a test puts at its fixed place beside the program:
// it writes a cue sheet and its track into --out-dir, or fails.
const char kPrepareScript[] = R"(import sys
source, out = sys.argv[1], sys.argv[3]
if sys.argv[2] != '--out-dir' or open(source, 'rb').read() == b'fail':
    sys.exit(3)
with open(out + '/disc.bin', 'wb') as f:
    f.write(open(source, 'rb').read())
with open(out + '/disc.cue', 'w') as f:
    f.write('FILE "disc.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n')
with open(out + '/source.txt', 'w') as f:
    f.write(source)
)";

TEST_F(Adapter, DiscConversionRunsTheInstallationsScript)
{
    test_files::ProgramFolder beside;
    write_bytes(dir_ / "dump.img", Bytes(2448 * 4, 7));
    write_text(dir_ / "fail.img", "fail");
    fs::create_directories(dir_ / "folder.img");
    char out[512];
    char error[256];
    // Both buffers are preset, so text left over from an earlier call cannot pass for a result.
    const auto prepare = [&](const fs::path &source) {
        std::strcpy(out, "stale");
        std::strcpy(error, "stale");
        return ae_prepare_disc(source.c_str(), out, sizeof out, error, sizeof error);
    };

    // No script is in place yet, and still the source is what gets reported: the source is checked
    // before the script.
    EXPECT_EQ(prepare(dir_ / "folder.img"), 0);
    EXPECT_STREQ(error, "Source dump not found.");
    EXPECT_EQ(prepare(dir_ / "dump.img"), 0);
    EXPECT_STREQ(error, "tools/prepare_disc.py not found near the executable.");
    // A script anywhere else (here in the folder above) is never run.
    write_text(beside.path().parent_path() / "tools" / "prepare_disc.py", kPrepareScript);
    EXPECT_EQ(prepare(dir_ / "dump.img"), 0);
    fs::remove_all(beside.path().parent_path() / "tools");

    write_text(prepare_disc_script_path(nullptr), kPrepareScript);
    ASSERT_EQ(prepare(dir_ / "dump.img"), 1) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(fs::path(out), beside.path() / "zelv" / "disc.cue");
    EXPECT_EQ(read_bytes(beside.path() / "zelv" / "disc.bin"), Bytes(2448 * 4, 7));

    // A relative name that looks like an option reaches the script as an
    // absolute path.
    write_bytes(dir_ / "-dump.img", Bytes(2448, 9));
    // The working folder is process-wide, so it is put back right after the call and before the
    // fatal check, which would leave the test at once.
    const fs::path was = fs::current_path();
    fs::current_path(dir_.path());
    const int relative = prepare("-dump.img");
    fs::current_path(was);
    ASSERT_EQ(relative, 1) << error;
    const Bytes received = read_bytes(beside.path() / "zelv" / "source.txt");
    // An absolute path begins with a slash and cannot be read as an option, unlike -dump.img.
    // source.txt holds the argument the script was given.
    EXPECT_EQ(std::string(received.begin(), received.end()), fs::absolute(dir_ / "-dump.img").string());

    // The script exits with 3 before it writes anything, so the missing disc.cue shows that the
    // adapter removed the one from the earlier conversion.
    EXPECT_EQ(prepare(dir_ / "fail.img"), 0);
    EXPECT_STREQ(error, "prepare_disc.py failed (exit 3). Check the dump is 2448 bytes/sector.");
    EXPECT_FALSE(fs::exists(beside.path() / "zelv" / "disc.cue")) << "an earlier result does not pass for this one";

    // This script succeeds but writes nothing: an exit code of 0 is not enough, the output must be
    // there as well.
    write_text(prepare_disc_script_path(nullptr), "pass\n");
    EXPECT_EQ(prepare(dir_ / "dump.img"), 0);
    EXPECT_STREQ(error, "prepare_disc finished but no .cue/.bin was written.");

    EXPECT_EQ(ae_prepare_disc(nullptr, out, sizeof out, error, sizeof error), 0);
    EXPECT_EQ(ae_prepare_disc((dir_ / "dump.img").c_str(), nullptr, 0, nullptr, 0), 0);
}

TEST_F(Adapter, NetplayHooks)
{
    KestalLauncherCNetplayLaunch launch{};
    EXPECT_FALSE(ae_np_launch_is_ice_hub(launch));
    launch.hub = 1;
    EXPECT_FALSE(ae_np_launch_is_ice_hub(launch)) << "this build's lobby has no join information";
    std::string error;
    EXPECT_TRUE(netplay_commit_mods(dir_ / "game.cue", &error)) << error;
}

// The netplay mod commit over a scripted match record and an uninitialised
// mod session, where only the offer commit can fail: the host's offer
// without a fingerprint is refused.
PsxLobbyMatchCaps s_match;
// Returns the address of a global, so a case can change s_match after the source is set and the
// next commit reads the new values.
const PsxLobbyMatchCaps *scripted_match()
{
    return &s_match;
}

class NetplayCommit : public Adapter {
protected:
    void SetUp() override
    {
        Adapter::SetUp();
        s_match = {};
        VelmorantV4::mod_runtime_reset_for_tests();
        VelmorantV4::mod_runtime_set_match_caps_source(scripted_match);
    }
    void TearDown() override
    {
        VelmorantV4::mod_runtime_set_match_caps_source(nullptr);
        psx_mod_netplay_profile_reset_for_tests();
        VelmorantV4::mod_runtime_reset_for_tests();
        Adapter::TearDown();
    }
};

TEST_F(NetplayCommit, NegotiationWithAMatchCommitsTheOfferElseTheDirectOrOwnViewCommit)
{
    // The offer counts only with both flags set: {false, true} ignores it and {true, false} has
    // none, and both succeed. {true, true} commits the offer and fails, so the error shows which
    // way was taken.
    struct Case {
        bool negotiation, match;
        bool ok;
    };
    for (const Case &c : std::vector<Case>{{false, true, true}, {true, false, true}, {true, true, false}}) {
        s_match = {};
        s_match.valid = c.match ? 1 : 0;
        s_match.package_count = 1;
        std::strcpy(s_match.packages[0].package_id, "pkg");
        g_netplay_content_negotiation = c.negotiation;
        std::string error;
        EXPECT_EQ(netplay_commit_mods(dir_ / "game.cue", &error), c.ok) << c.negotiation << c.match;
        EXPECT_EQ(error, c.ok ? "" : "Netplay mod plan is missing its fingerprint.") << c.negotiation << c.match;
    }
}

TEST_F(NetplayCommit, TheProfileAspectComesFromTheMatchSizeElseTheHostAspect)
{
    struct Case {
        uint32_t aspects, width, height;
        int host_num, host_den, aspect;
    };
    // aspects is a bit mask and aspect the number of the chosen bit: 0 for 4:3, 1 for 16:9, 2 for
    // 21:9. With mask 7, 2520 x 1080 is 21:9 and gives 2 despite a 4:3 host, while 0 x 480 is no
    // usable size and the 16:9 host gives 1. Mask 1 allows only 0. Mask 6 lacks bit 0, so 640 x
    // 480 gives 1.
    const std::vector<Case> cases = {
        {7, 0, 0, 16, 9, 1},       {7, 0, 0, 21, 9, 2},    {7, 2520, 1080, 4, 3, 2},
        {7, 1280, 720, 4, 3, 1},   {7, 640, 480, 16, 9, 0}, {7, 0, 480, 16, 9, 1},
        {1, 0, 0, 16, 9, 0},       {6, 640, 480, 16, 9, 1},
    };
    for (const Case &c : cases) {
        psx_mod_netplay_profile_reset_for_tests();
        // Being static keeps the registered address valid until TearDown resets the profile. Its
        // content also survives from one case to the next, so the line after clears it.
        static PSXModNetplayProfile profile;
        profile = {};
        profile.simulation_plugin = "sim";
        profile.profile_id = "title";
        profile.aspects = c.aspects;
        ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
        s_match = {};
        // Either dimension makes the match valid, so the 0 x 480 row is a valid match without a
        // width.
        s_match.valid = c.width || c.height ? 1 : 0;
        s_match.display_width = c.width;
        s_match.display_height = c.height;
        g_video_aspect_num = c.host_num;
        g_video_aspect_den = c.host_den;
        std::string error;
        // The commit fails because the plugin "sim" is not registered, but the aspect has been
        // chosen by then and can still be read.
        EXPECT_FALSE(netplay_commit_mods(dir_ / "game.cue", &error));
        EXPECT_EQ(error, "Title netplay simulation plugin is not registered") << "the title commit";
        EXPECT_EQ(psx_mod_netplay_aspect(), c.aspect) << c.aspects << " " << c.width << "x" << c.height;
    }
}

} // namespace
