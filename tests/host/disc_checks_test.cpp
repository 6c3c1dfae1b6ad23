// Disc validation: per-disc expectations, content digests, the required
// original disc, the launch-time messages and the roster choice.
#include "devices/checksum/psx_checksum.h"
#include "host/common/host_message.h"
#include "host/media/disc_checks.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace disc_fixtures;
using VelmorantV4::disc_content_sha256;
using VelmorantV4::NetplayDiscExpect;
using VelmorantV4::required_disc_content_matches;
using VelmorantV4::required_original_disc_matches;

// These texts are compared in full, so a change of wording in the checks must be repeated here.
// The two image texts are prefixes: the disc's digest or the reason for the failure is appended to
// them.
const std::string kUnsupportedLayout =
    "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.";
const std::string kUnverifiableLayout =
    "Cannot verify the required original disc layout. Select the original supported disc image.";
const std::string kUnsupportedImage =
    "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: ";
const std::string kUnverifiableImage = "Cannot verify the required original disc. ";
const std::string kMayBeWrong =
    "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";

// The digest is 32 bytes, two hex digits each, so the text buffer needs 64 characters and one for
// the terminating zero.
std::string sha_hex(const void *data, size_t size)
{
    uint8_t d[32];
    psx_sha256_compute(data, size, d);
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

std::string sha_hex(const Bytes &b)
{
    return sha_hex(b.data(), b.size());
}

std::string sha_hex(const std::string &text)
{
    return sha_hex(text.data(), text.size());
}

// The digest errors name the image by its absolute path, so expected texts are built from the same
// form.
std::string abs_text(const fs::path &p)
{
    return fs::absolute(p).string();
}

// The configured lists and tables are process-wide: every test starts and
// ends with them empty, and no test may show a message box.
class DiscChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_headless = true;
        clear_configuration();
    }
    void TearDown() override { clear_configuration(); }

    static void clear_configuration()
    {
        VelmorantV4::required_disc_sha256().clear();
        VelmorantV4::required_disc_fps().clear();
        g_disc_serials.clear();
        g_disc_netplay_fps.clear();
        g_netplay_disc_expect = NetplayDiscExpect{};
    }

    ScratchDir dir_;
};

// A one-track game as a cooked ISO, a raw track file with its cue sheet, and
// a cue sheet whose track holds no ISO 9660 volume.
class DiscImages : public DiscChecks {
protected:
    // The steps build on each other: tree, cooked ISO, raw track made from that ISO, then the cue
    // sheet naming the track. game.iso and game.cue therefore hold the same volume in different
    // bytes and have different digests.
    void SetUp() override
    {
        DiscChecks::SetUp();
        // A skip in SetUp also keeps the test body from running, so no test sees half-built
        // images.
        if (!have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        make_game_tree(dir_ / "tree");
        iso_ = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
        ASSERT_FALSE(iso_.empty());
        bin_ = iso_to_raw(iso_);
        write_bytes(dir_ / "game.bin", bin_);
        write_text(dir_ / "game.cue", cue_for("game.bin"));
        // The size is a whole number of raw sectors, so what makes this track unusable is its
        // content, not its length.
        junk_ = pseudo_random(size_t(kRaw) * 40, 9);
        write_bytes(dir_ / "junk.bin", junk_);
        write_text(dir_ / "junk.cue", cue_for("junk.bin"));
    }

    static std::string cue_for(const std::string &bin)
    {
        return "FILE \"" + bin + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    }
    // The layout fingerprint of a one-track data disc of n sectors.
    static std::string one_track_layout(size_t sectors)
    {
        // The track starts at sector 0 with no pregap, so the lead-out equals the sector count:
        // 300 sectors give "leadout=300". The hash covers this text byte for byte, line ends
        // included.
        return sha_hex("velmorant-toc-v1\ntracks=1\nleadout=" + std::to_string(sectors) +
                       "\nt=1,a=0,start=0,pregap=0\n");
    }
    std::string game_layout() const { return one_track_layout(bin_.size() / kRaw); }

    // Kept in memory so that expected digests are computed from the bytes written, not from
    // reading the files back.
    Bytes iso_, bin_, junk_;
};

// --- content digest ---------------------------------------------------------

TEST_F(DiscImages, ContentDigestHashesTheDataFile)
{
    // Now two cue sheets name game.bin. The digest of the track file must not depend on which one
    // is taken as its owner, as both lead to the same data.
    write_text(dir_ / "other.cue", cue_for("game.bin"));
    const struct {
        const char *name;
        std::string expected;
    } cases[] = {
        {"game.iso", sha_hex(iso_)},
        {"game.cue", sha_hex(bin_)},
        {"game.bin", sha_hex(bin_)}, // a track file: its owning cue, whose data file it is
        {"junk.cue", sha_hex(junk_)},
    };
    for (const auto &c : cases) {
        // The starting values show who writes what: success replaces the digest and leaves the
        // error text alone.
        std::string digest = "stale", error = "untouched";
        EXPECT_TRUE(disc_content_sha256(dir_ / c.name, digest, &error)) << c.name;
        EXPECT_EQ(digest, c.expected) << c.name;
        EXPECT_EQ(error, "untouched") << c.name;
    }
}

TEST_F(DiscChecks, ContentDigestFailures)
{
    // A folder with an image's name exists but cannot be read as a file, so it gets the error for
    // an unfinished read and not the one for a missing image.
    fs::create_directories(dir_ / "folder.iso");
    write_bytes(dir_ / "broken.chd", pseudo_random(4096, 3));
    const struct {
        fs::path disc;
        std::string error;
    } cases[] = {
        {dir_ / "missing.iso", "cannot fingerprint image: " + abs_text(dir_ / "missing.iso")},
        {dir_ / "folder.iso", "cannot finish fingerprinting image: " + abs_text(dir_ / "folder.iso")},
        {dir_ / "broken.chd", "cannot decode image fingerprint: " + abs_text(dir_ / "broken.chd")},
    };
    for (const auto &c : cases) {
        std::string digest = "stale", error;
        EXPECT_FALSE(disc_content_sha256(c.disc, digest, &error)) << c.disc;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(digest, "") << "cleared before anything is read";
        // The error pointer is optional; a null one must change neither the verdict nor the flow.
        EXPECT_FALSE(disc_content_sha256(c.disc, digest, nullptr)) << "no error text wanted";
    }
}

// An empty path counts as success with an empty digest, so a true result alone does not prove that
// an image was read. The check for required digests has to refuse an empty path separately, as
// RequiredContentVerdicts shows.
TEST_F(DiscChecks, EmptyPathHasAnEmptyDigest)
{
    std::string digest = "stale", error = "untouched";
    EXPECT_TRUE(disc_content_sha256(fs::path(), digest, &error));
    EXPECT_EQ(digest, "");
    EXPECT_EQ(error, "untouched");
}

TEST_F(DiscImages, ChdDigestCoversEveryRawSector)
{
    if (!have_tool("chdman"))
        GTEST_SKIP() << "chdman is not installed";
    const Bytes audio = pseudo_random(size_t(kRaw) * 30, 5);
    write_bytes(dir_ / "music.bin", audio);
    write_text(dir_ / "two.cue", cue_for("game.bin") +
                                     "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                     "    INDEX 01 00:00:00\n");
    ASSERT_TRUE(run_quiet("chdman createcd -f -i " + quoted(dir_ / "two.cue") + " -o " + quoted(dir_ / "two.chd")));
    // The data track, the two-second pregap the image does not store, the audio.
    Bytes disc = bin_;
    // A CD plays 75 sectors a second, so the cue sheet's PREGAP 00:02:00 is 2 x 75 = 150 sectors.
    // They enter the digest as zeros, between the data and the audio.
    disc.resize(disc.size() + size_t(150) * kRaw, 0);
    disc.insert(disc.end(), audio.begin(), audio.end());

    std::string digest, error;
    ASSERT_TRUE(disc_content_sha256(dir_ / "two.chd", digest, &error)) << error;
    EXPECT_EQ(digest, sha_hex(disc));
    // With no layouts given, the digest alone decides.
    EXPECT_TRUE(required_disc_content_matches(dir_ / "two.chd", {sha_hex(disc)}, &error, {}));

    // Damage in the middle of the stored sectors: the image opens, a hunk does not decode.
    Bytes chd = read_bytes(dir_ / "two.chd");
    // XOR with a value other than zero changes each of the 64 bytes. Starting at the middle leaves
    // the header at the front of the file intact, which is why opening still succeeds and the
    // error is the one for an unfinished decode.
    for (size_t i = chd.size() / 2; i < chd.size() / 2 + 64; ++i)
        chd[i] ^= 0x5A;
    write_bytes(dir_ / "damaged.chd", chd);
    EXPECT_FALSE(disc_content_sha256(dir_ / "damaged.chd", digest, &error));
    EXPECT_EQ(error, "cannot finish decoding image fingerprint: " + abs_text(dir_ / "damaged.chd"));
}

// The digest the system's sha256sum prints for a file.
std::string sha256sum_of(const fs::path &file, const fs::path &scratch)
{
    const fs::path out = scratch / "sha256sum.txt";
    // The text returned on failure is not 64 hex digits, so it can equal no digest and the
    // comparison in the test fails visibly.
    if (std::system(("sha256sum " + quoted(file) + " > " + quoted(out)).c_str()) != 0)
        return "(sha256sum failed)";
    const Bytes text = read_bytes(out);
    // sha256sum prints the digest first and the file name after it, so the first 64 characters are
    // enough. The min keeps a shorter output from being read past its end.
    return std::string(text.begin(), text.begin() + std::min<size_t>(64, text.size()));
}

// The other tests take their expected digests from the project's own SHA-256, so an error in it
// would show on both sides. Here a separate program supplies them.
TEST_F(DiscImages, DigestsEqualTheSystemsSha256sumOfTheData)
{
    if (!have_tool("chdman") || !have_tool("sha256sum"))
        GTEST_SKIP() << "chdman or sha256sum is not installed";
    // chdman pads a track to a multiple of four sectors; the padding is not
    // part of the disc.
    Bytes odd = bin_;
    const std::vector<uint8_t> blank(kUser, 0);
    // Stopping at a remainder of 1 gives the most padding, three sectors. A track of 302 sectors
    // grows to 305, which chdman pads to 308; hashing those extra three would give another digest.
    // A track already at remainder 1 is left as it is.
    while ((odd.size() / kRaw) % 4 != 1) {
        // The current sector count is also the index of the sector being appended, so the
        // numbering runs on without a gap.
        const Bytes sector = mode2_form1_sector(uint32_t(odd.size() / kRaw), blank.data());
        odd.insert(odd.end(), sector.begin(), sector.end());
    }
    write_bytes(dir_ / "odd.bin", odd);
    write_text(dir_ / "odd.cue", cue_for("odd.bin"));
    for (const char *name : {"game", "odd"})
        ASSERT_TRUE(run_quiet("chdman createcd -f -i " + quoted(dir_ / (std::string(name) + ".cue")) + " -o " +
                              quoted(dir_ / (std::string(name) + ".chd"))));
    const std::string bin_sum = sha256sum_of(dir_ / "game.bin", dir_.path());
    const struct {
        const char *image;
        std::string expected;
    } cases[] = {
        {"game.chd", bin_sum}, // every raw sector, decoded
        {"game.cue", bin_sum}, // the data file the cue sheet names
        {"game.iso", sha256sum_of(dir_ / "game.iso", dir_.path())},
        {"odd.chd", sha256sum_of(dir_ / "odd.bin", dir_.path())},
    };
    for (const auto &c : cases) {
        std::string digest, error;
        ASSERT_TRUE(disc_content_sha256(dir_ / c.image, digest, &error)) << c.image << ": " << error;
        EXPECT_EQ(digest, c.expected) << c.image;
    }
    std::string error;
    // The layout read from the CHD has to equal the one computed from the raw track, so both
    // requirements are met by the compressed image as well.
    EXPECT_TRUE(required_disc_content_matches(dir_ / "game.chd", {bin_sum}, &error, {game_layout()})) << error;
}

// --- required original disc -------------------------------------------------

TEST_F(DiscChecks, NothingRequiredAcceptsWithoutOpening)
{
    // absent.cue does not exist, so acceptance is possible only if empty lists are settled before
    // the image is touched. The last call goes by the configured lists, which SetUp has emptied.
    std::string error = "untouched";
    EXPECT_TRUE(required_disc_content_matches(dir_ / "absent.cue", {}, &error, {}));
    EXPECT_TRUE(required_disc_content_matches(fs::path(), {}, &error, {}));
    EXPECT_TRUE(required_original_disc_matches(dir_ / "absent.cue", &error));
    EXPECT_EQ(error, "untouched");
}

// The layout is judged before the digest, and an empty list skips its check. One matching entry in
// a list is enough: {other, iso_sha} accepts the ISO. With a wrong layout, a correct digest does
// not help, and the error is the layout text without a digest.
TEST_F(DiscImages, RequiredContentVerdicts)
{
    const std::string iso_sha = sha_hex(iso_), bin_sha = sha_hex(bin_), junk_sha = sha_hex(junk_);
    const std::string other = std::string(64, 'a');
    const struct {
        const char *label;
        fs::path disc;
        std::vector<std::string> digests, layouts;
        bool accepted;
        std::string error;
    } cases[] = {
        {"bare iso, layout and digest", dir_ / "game.iso", {other, iso_sha}, {other, game_layout()}, true, ""},
        {"cue, layout only", dir_ / "game.cue", {}, {game_layout()}, true, ""},
        {"track file, digest only", dir_ / "game.bin", {bin_sha}, {}, true, ""},
        {"layout matches, digest does not", dir_ / "game.cue", {iso_sha}, {game_layout()}, false,
         kUnsupportedImage + bin_sha},
        {"layout does not match", dir_ / "game.cue", {bin_sha}, {other}, false, kUnsupportedLayout},
        {"no volume, even with a matching digest", dir_ / "junk.cue", {junk_sha}, {game_layout()}, false,
         kUnverifiableLayout},
        {"missing image, layouts required", dir_ / "gone.cue", {}, {game_layout()}, false, kUnverifiableLayout},
        {"empty path, layouts required", fs::path(), {}, {game_layout()}, false, kUnverifiableLayout},
        {"missing data file, digests required", dir_ / "gone.iso", {iso_sha}, {}, false,
         kUnverifiableImage + "cannot fingerprint image: " + abs_text(dir_ / "gone.iso")},
        {"empty path, digests required", fs::path(), {iso_sha}, {}, false,
         kUnverifiableImage + "Select the original supported disc image."},
    };
    for (const auto &c : cases) {
        std::string error = "untouched";
        EXPECT_EQ(required_disc_content_matches(c.disc, c.digests, &error, c.layouts), c.accepted) << c.label;
        // An accepted disc leaves the caller's error text as it was, so callers must go by the
        // return value and not by whether the text is empty.
        EXPECT_EQ(error, c.accepted ? "untouched" : c.error) << c.label;
        EXPECT_EQ(required_disc_content_matches(c.disc, c.digests, nullptr, c.layouts), c.accepted) << c.label;
    }
}

TEST_F(DiscImages, ConfiguredListsAreTheOnesChecked)
{
    // The accessor returns a reference to the process-wide list, so this assignment configures the
    // check itself. TearDown empties it again.
    VelmorantV4::required_disc_sha256() = {sha_hex(bin_)};
    std::string error;
    EXPECT_TRUE(required_original_disc_matches(dir_ / "game.cue", &error)) << error;
    // Same game, but the cooked ISO's bytes differ from the raw track's, so its digest is not on
    // the list; the error reports the digest that was found.
    EXPECT_FALSE(required_original_disc_matches(dir_ / "game.iso", &error));
    EXPECT_EQ(error, kUnsupportedImage + sha_hex(iso_));
    // The digest of game.cue still matches, yet the added layout requirement alone now refuses it.
    VelmorantV4::required_disc_fps() = {std::string(64, 'b')};
    EXPECT_FALSE(required_original_disc_matches(dir_ / "game.cue", &error));
    EXPECT_EQ(error, kUnsupportedLayout);
}

// --- per-disc tables --------------------------------------------------------

TEST_F(DiscChecks, PerDiscSerialByUpperCasedStem)
{
    // While the table is empty, the serial passed in is returned unchanged.
    EXPECT_EQ(expected_serial_for_disc(dir_ / "disc2.bin", "SLUS-00001"), "SLUS-00001") << "single-disc game";
    // Once the table has entries, the serial passed in no longer counts: disc3.cue yields an empty
    // serial, not SLUS-99999. Only the last extension is dropped before the lookup, so
    // disc2.bin.cue becomes DISC2.BIN, which is not listed.
    g_disc_serials = {{"DISC1", "SLUS-00001"}, {"DISC2", "SLUS-00002"}};
    const struct {
        const char *name;
        const char *serial;
    } cases[] = {
        {"disc2.bin", "SLUS-00002"},
        {"DISC2.CUE", "SLUS-00002"},
        {"Disc1.chd", "SLUS-00001"},
        {"disc3.cue", ""}, // not in the table: no serial expected
        {"disc2.bin.cue", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expected_serial_for_disc(dir_ / "sub" / c.name, "SLUS-99999"), c.serial) << c.name;
}

TEST_F(DiscChecks, PerDiscNetplayFingerprintReplacesOnlyTheFingerprint)
{
    // Fields in order: full cue, track count, lead-out wanted, lead-out sector, fingerprint. The
    // lambda below watches the first four, which a per-disc entry must not alter.
    g_netplay_disc_expect = NetplayDiscExpect{true, 3, true, 12345, "default-fp"};
    const auto unchanged = [](const NetplayDiscExpect &e) {
        return e.full_cue && e.track_count == 3 && e.lead_out && e.lead_out_lba == 12345u;
    };
    EXPECT_EQ(netplay_expect_for_disc("disc2.bin").toc_fingerprint, "default-fp") << "no per-disc table";
    g_disc_netplay_fps = {{"DISC2", "disc2-fp"}};
    for (const char *name : {"disc2.bin", "DISC2.CUE"}) {
        const NetplayDiscExpect e = netplay_expect_for_disc(name);
        EXPECT_EQ(e.toc_fingerprint, "disc2-fp") << name;
        EXPECT_TRUE(unchanged(e)) << name;
    }
    // Unlike the serial table, a disc missing from this one keeps the configured default instead
    // of getting an empty value.
    const NetplayDiscExpect other = netplay_expect_for_disc("disc1.cue");
    EXPECT_EQ(other.toc_fingerprint, "default-fp");
    EXPECT_TRUE(unchanged(other));
}

// --- image check and launch messages ----------------------------------------

TEST_F(DiscImages, ImageCheckVerdicts)
{
    // Forty cooked sectors of zeros open as an image but hold no volume header, which separates
    // "opened" from "ISO found".
    write_bytes(dir_ / "blank.iso", Bytes(size_t(kUser) * 40, 0));
    const struct {
        const char *label;
        fs::path image;
        std::string serial;
        // serial_ok stays true when the serial was never compared, as with a missing image or
        // volume, so it means something only together with opened and iso_found. The error text
        // shows the serial in upper case even where it was passed in lower case.
        bool opened, iso, serial_ok;
        std::string error;
    } cases[] = {
        {"matching serial", dir_ / "game.cue", "SLUS-12345", true, true, true, ""},
        {"no serial expected", dir_ / "game.iso", "", true, true, true, ""},
        {"other serial", dir_ / "game.cue", "sces-00001", true, true, false,
         "The disc header is readable, but it does not contain the expected game ID SCES-00001 in the early disc "
         "metadata."},
        {"no volume", dir_ / "blank.iso", "", true, false, true,
         "No ISO9660 CD001 header was found at the standard PS1 disc locations."},
        {"missing", dir_ / "gone.iso", "", false, false, true,
         "Could not open the disc image or its CUE-referenced BIN file."},
    };
    for (const auto &c : cases) {
        const DiscImageCheck check = validate_disc_image(c.image, c.serial);
        EXPECT_EQ(check.opened, c.opened) << c.label;
        EXPECT_EQ(check.iso_found, c.iso) << c.label;
        EXPECT_EQ(check.serial_ok, c.serial_ok) << c.label;
        EXPECT_EQ(check.error, c.error) << c.label;
    }
}

TEST_F(DiscImages, ImageCheckUsesThePerDiscSerial)
{
    // The table lists DISC2 only. For game.cue that means no serial is expected, so the
    // mismatching SCES-00001 passed in is ignored.
    g_disc_serials = {{"DISC2", "SCES-00002"}};
    const DiscImageCheck unlisted = validate_disc_image(dir_ / "game.cue", "SCES-00001");
    EXPECT_TRUE(unlisted.serial_ok) << "a disc outside the table expects no serial";
    // The copy has the same content and differs in its stem, which now finds the table entry. The
    // serial passed in would match this disc; the table's SCES-00002 does not.
    fs::copy_file(dir_ / "game.iso", dir_ / "disc2.iso");
    const DiscImageCheck listed = validate_disc_image(dir_ / "disc2.iso", "SLUS-12345");
    EXPECT_FALSE(listed.serial_ok) << "the table's serial wins over the configured one";
}

// A wrong serial or a missing volume only warns and the launch goes on; an image that cannot be
// opened, or required content that does not match, refuses it. The content refusal is a plain
// "velmorant: " line without a message title.
TEST_F(DiscImages, LaunchCheckMessages)
{
    write_bytes(dir_ / "blank.iso", Bytes(size_t(kUser) * 40, 0));
    const std::string missing = (dir_ / "gone.iso").string();
    const struct {
        const char *label;
        fs::path image;
        std::string serial;
        std::vector<std::string> digests;
        bool accepted;
        std::string err;
    } cases[] = {
        {"good disc", dir_ / "game.cue", "SLUS-12345", {}, true, ""},
        {"wrong serial warns", dir_ / "game.cue", "SCES-00001", {}, true,
         "Disc Image Warning: The disc header is readable, but it does not contain the expected game ID SCES-00001 in "
         "the early disc metadata." + kMayBeWrong + "\n"},
        {"no volume warns", dir_ / "blank.iso", "", {}, true,
         "Disc Image Warning: No ISO9660 CD001 header was found at the standard PS1 disc locations." + kMayBeWrong +
             "\n"},
        {"missing image is refused", missing, "", {}, false,
         "Disc Image Not Found: Could not open the disc image or its CUE-referenced BIN file.\n\nSelected path:\n" +
             missing + "\n"},
        {"required content refuses quietly", dir_ / "game.iso", "SLUS-12345", {std::string(64, '0')}, false,
         "velmorant: " + kUnsupportedImage + sha_hex(iso_) + "\n"},
        {"required content accepts", dir_ / "game.iso", "SLUS-12345", {sha_hex(iso_)}, true, ""},
    };
    for (const auto &c : cases) {
        // Set anew for each case, also to an empty list, so that no case inherits the digests of
        // the one before.
        VelmorantV4::required_disc_sha256() = c.digests;
        ::testing::internal::CaptureStderr();
        // SetUp has made the run headless, so messages arrive on stderr as "title: text", where
        // they can be compared whole. A good disc must print nothing.
        const bool accepted = validate_disc_for_launch(c.image, c.serial);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.accepted) << c.label;
        EXPECT_EQ(err, c.err) << c.label;
    }
}

// A title whose program lies on its disc only (no file at its exe path):
// a disc that boots another name is another title's and is refused; its own
// disc goes in, with the serial warning.
TEST_F(DiscImages, AnotherTitlesDiscIsRefusedWhenTheProgramIsOnTheDiscOnly)
{
    // clear_configuration does not cover this path, so the test saves it and puts it back itself.
    const fs::path saved = g_title_program;
    const struct {
        const char *label;
        // The project folder is never created, so neither path names an existing file; the file
        // name is what gets compared with the disc's boot program.
        fs::path program;
        bool accepted;
        std::string err_start;
    } cases[] = {
        {"another name", dir_ / "project" / "SCES_000.01", false,
         "Disc Image Not Usable: This is another title's disc: it starts SLUS_123.45, which is not the program "
         "SCES_000.01 this build was made from."},
        {"the disc's own program", dir_ / "project" / "SLUS_123.45", true, "Disc Image Warning: "},
    };
    for (const auto &c : cases) {
        g_title_program = c.program;
        ::testing::internal::CaptureStderr();
        // The serial is wrong in both cases. The first is refused for its program name, and the
        // second passes that check and still gets the serial warning.
        const bool accepted = validate_disc_for_launch(dir_ / "game.cue", "SCES-00001");
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(accepted, c.accepted) << c.label;
        // rfind with position 0 can match only at the very start, so this tests a prefix; the rest
        // of the message is left open.
        EXPECT_EQ(err.rfind(c.err_start, 0), 0u) << c.label << ": " << err;
    }
    g_title_program = saved;
}

// The boot program of a disc, read for a title whose program is only there.
TEST_F(DiscImages, TheBootProgramReadsFromTheDisc)
{
    std::vector<uint8_t> exe;
    std::string why;
    ASSERT_TRUE(read_disc_boot_program(dir_ / "game.cue", &exe, &why)) << why;
    // The program must come back byte for byte and at its exact length of 6000, with no sector
    // padding at the end.
    EXPECT_EQ(exe, pseudo_random(6000, 1));
    // Cleared so that the last check proves the failing call wrote its own reason.
    why.clear();
    EXPECT_FALSE(read_disc_boot_program(dir_ / "junk.cue", &exe, &why));
    EXPECT_FALSE(why.empty());
}

// --- region and roster ------------------------------------------------------

TEST(RegionLabel, FromSerialPrefix)
{
    // Letter case and whatever follows the prefix do not matter. LSP is recognised from three
    // letters alone, while LS is too short, and SLED gets no label although it begins like SLES.
    const struct {
        const char *serial;
        const char *label;
    } cases[] = {
        {"SLUS-01234", "(USA)"}, {"scus94163", "(USA)"},   {"lsp12345", "(USA)"},   {"LSP", "(USA)"},
        {"SCES-00344", "(Europe)"}, {"sles_123.45", "(Europe)"}, {"SLPM-86023", "(Japan)"},
        {"SCPS-10001", "(Japan)"}, {"slps00001", "(Japan)"}, {"SLED-00001", ""},   {"LS", ""},
        {"", ""},                 {"XYZ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(region_label_from_serial(c.serial), c.label) << c.serial;
}

// The selection counts from 1, so 2 means the entry at index 1. A chosen file wins over the entry
// when its stem is the same, ignoring case; a file of another disc loses. With a selection out of
// range or fewer than two entries, the chosen file is returned.
TEST(DiscRoster, SelectedDisc)
{
    const std::vector<fs::path> roster = {"games/disc1.cue", "games/disc2.cue"};
    const struct {
        const char *label;
        std::vector<fs::path> roster;
        int selected;
        fs::path chosen, expected;
    } cases[] = {
        {"roster entry", roster, 2, "", "games/disc2.cue"},
        {"chosen file of the same disc", roster, 2, "elsewhere/DISC2.BIN", "elsewhere/DISC2.BIN"},
        {"chosen file of another disc", roster, 2, "elsewhere/disc1.bin", "games/disc2.cue"},
        {"selection 0", roster, 0, "pick.cue", "pick.cue"},
        {"selection beyond the roster", roster, 3, "pick.cue", "pick.cue"},
        {"negative selection", roster, -1, "pick.cue", "pick.cue"},
        {"roster of one", {"games/disc1.cue"}, 1, "pick.cue", "pick.cue"},
        {"empty roster", {}, 1, "pick.cue", "pick.cue"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolve_selected_disc(c.roster, c.selected, c.chosen), c.expected) << c.label;
}

TEST(DiscRoster, IndexOfDisc)
{
    // The result counts from 0, unlike the selection above, and -1 means not found. Folder,
    // extension and case are ignored, so entries 1 and 2 share the stem DISC2 and the earlier one
    // is returned.
    const std::vector<fs::path> roster = {"a/Disc1.cue", "a/disc2.cue", "b/DISC2.chd"};
    EXPECT_EQ(roster_index_for_disc(roster, fs::path()), -1);
    EXPECT_EQ(roster_index_for_disc(roster, "x/DISC1.BIN"), 0);
    EXPECT_EQ(roster_index_for_disc(roster, "DISC2.CUE"), 1) << "the first entry of that stem";
    EXPECT_EQ(roster_index_for_disc(roster, "disc3.cue"), -1);
    EXPECT_EQ(roster_index_for_disc({}, "disc1.cue"), -1);
}

TEST_F(DiscImages, LaunchPathPrefersTheOwningCue)
{
    EXPECT_EQ(normalize_disc_path_for_launch(dir_ / "game.bin"), fs::absolute(dir_ / "game.cue"));
    // game.cue has the same stem as game.iso but names game.bin, so it does not own the ISO:
    // ownership goes by the file named inside the cue sheet.
    EXPECT_EQ(normalize_disc_path_for_launch(dir_ / "game.iso"), fs::absolute(dir_ / "game.iso"));
    // An empty path stays empty instead of being made absolute, so callers can still tell that no
    // disc was chosen.
    EXPECT_EQ(normalize_disc_path_for_launch(fs::path()), fs::path());
}

} // namespace
