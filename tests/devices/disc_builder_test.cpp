// The bundled program's disc, as the build makes it (cmake/GuestDisc.cmake,
// demo/tools/make_disc.cpp): the cue sheet and the ISO open in the disc
// image reader, SYSTEM.CNF boots the program, the program's bytes are the
// guest EXE's, every raw sector is well formed, identification describes
// the disc, and a CHD made from it by the system's CHD tool reads the same
// sectors. The tool itself is also run on bad input.
#include "devices/disc/cd_sector.h"
#include "devices/disc/disc_identity.h"
#include "devices/disc/iso_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

namespace {

using namespace disc_fixtures;
using PS1::ISOReader;
using VelmorantV4::DiscIdentity;
using VelmorantV4::identify_disc;

// These constants are built from top to bottom, and the ones below use kBuild, so it has to stay
// first.
const fs::path kBuild = VELMORANT_BINARY_DIR;
const fs::path kDiscs = kBuild / "discs";
const fs::path kGuestExe = kBuild / "guest" / "hello.exe";
const fs::path kTool = kBuild / "velmorant_make_disc";
// Compared byte for byte with the file on the disc, so the CR LF line ends and the ";1" version
// suffix count too.
const std::string kCnf = "BOOT = cdrom:\\HELLO.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";

uint32_t zlib_crc(const Bytes &b)
{
    // zlib does the inversions itself, so 0 is the right start value and the result is the
    // finished CRC, unlike the raw EDC below.
    return uint32_t(crc32(0L, b.data(), uInt(b.size())));
}

// EDC as defined, one bit at a time.
uint32_t edc_by_bits(const uint8_t *data, size_t n)
{
    // The register starts at 0 and is not inverted at the end, so no bytes at all give 0.
    uint32_t edc = 0;
    for (size_t i = 0; i < n; ++i) {
        edc ^= data[i];
        for (int b = 0; b < 8; ++b)
            edc = (edc >> 1) ^ ((edc & 1) ? 0xD8018001u : 0u);
    }
    return edc;
}

// A missing file gives an empty string, which then fails the caller's comparison with the expected
// text.
std::string file_text(ISOReader &r, const std::string &name)
{
    PS1::ISOFileEntry e;
    if (!r.FindFile(name, &e))
        return {};
    std::string text(e.size, '\0');
    // Cut to the count that was read, so a short read shows as a shorter string and not as
    // trailing NULs.
    text.resize(r.ReadFile(name, reinterpret_cast<uint8_t *>(text.data()), e.size));
    return text;
}

Bytes file_bytes(ISOReader &r, const std::string &name)
{
    PS1::ISOFileEntry e;
    if (!r.FindFile(name, &e))
        return {};
    Bytes data(e.size);
    data.resize(r.ReadFile(name, data.data(), e.size));
    return data;
}

class DiscBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests use what the build has left in its tree and make nothing themselves, so the
        // messages name the target to build.
        ASSERT_TRUE(fs::exists(kDiscs / "hello.cue") && fs::exists(kDiscs / "hello.bin") &&
                    fs::exists(kDiscs / "hello.iso"))
            << "the build makes discs/hello.{cue,bin,iso} (target disc_hello)";
        ASSERT_TRUE(fs::exists(kGuestExe)) << "the build makes guest/hello.exe (target guest_hello)";
        exe_ = read_bytes(kGuestExe);
        bin_ = read_bytes(kDiscs / "hello.bin");
        iso_ = read_bytes(kDiscs / "hello.iso");
    }

    // The guest program, the raw track and the ISO, read again for each test so that none depends
    // on another.
    Bytes exe_, bin_, iso_;
};

TEST_F(DiscBuilder, CueSheetNamesTheTrackFile)
{
    const Bytes cue = read_bytes(kDiscs / "hello.cue");
    // The track is named without a folder, so the sheet and its track can be moved together.
    EXPECT_EQ(std::string(cue.begin(), cue.end()),
              "FILE \"hello.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(bin_.size() % kRaw, 0u);
    ASSERT_EQ(iso_.size() % kUser, 0u);
    // Both images hold the same sectors, 2352 bytes each in the track and 2048 in the ISO, so the
    // counts agree while the file sizes differ.
    EXPECT_EQ(bin_.size() / kRaw, iso_.size() / kUser);
}

TEST_F(DiscBuilder, CueSheetBootsTheProgram)
{
    ISOReader r;
    std::string why;
    ASSERT_TRUE(r.Open(kDiscs / "hello.cue", &why)) << why;
    EXPECT_EQ(r.GetVolumeID(), "HELLO");
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.GetSectorCount(), bin_.size() / kRaw);

    std::vector<std::string> names;
    for (const PS1::ISOFileEntry &e : r.ListFiles(""))
        names.push_back(e.name);
    // The names come back without the ";1" version and in sorted order, the order ISO 9660 demands
    // inside a directory.
    EXPECT_EQ(names, (std::vector<std::string>{"HELLO.EXE", "SYSTEM.CNF"}));
    EXPECT_EQ(file_text(r, "SYSTEM.CNF"), kCnf);
    // Lookup accepts a leading backslash, as boot lines have, and ignores case, as the next line
    // shows.
    EXPECT_EQ(file_bytes(r, "\\HELLO.EXE"), exe_);
    EXPECT_EQ(file_bytes(r, "hello.exe"), exe_);
}

TEST_F(DiscBuilder, IsoReadsAsTheCueSheet)
{
    ISOReader cue, iso;
    ASSERT_TRUE(cue.Open(kDiscs / "hello.cue"));
    std::string why;
    ASSERT_TRUE(iso.Open(kDiscs / "hello.iso", &why)) << why;
    EXPECT_EQ(iso.GetVolumeID(), "HELLO");
    EXPECT_EQ(file_text(iso, "SYSTEM.CNF"), kCnf);
    EXPECT_EQ(file_bytes(iso, "HELLO.EXE"), exe_);
    ASSERT_EQ(iso.GetSectorCount(), cue.GetSectorCount());
    uint8_t a[kUser], b[kUser];
    // Differences are counted instead of asserted in the loop, so a bad image gives one number
    // rather than a message for each sector. A failed read counts as a difference.
    uint32_t differ = 0;
    for (uint32_t lba = 0; lba < cue.GetSectorCount(); ++lba) {
        if (!cue.ReadSector(lba, a) || !iso.ReadSector(lba, b) || std::memcmp(a, b, kUser) != 0)
            ++differ;
    }
    EXPECT_EQ(differ, 0u);
    uint8_t raw[kRaw];
    // Raw reads have to fail here and not make up the sync, header and parity that the image does
    // not hold.
    EXPECT_FALSE(iso.ReadRawSector(0, raw)) << "an ISO has no raw sectors";
}

// Sync, header of LBA + 150, mode 2, the subheader twice, EDC, parity; the
// last sector of SYSTEM.CNF and of the program end a record and a file.
TEST_F(DiscBuilder, RawSectorsAreWellFormed)
{
    ISOReader r;
    ASSERT_TRUE(r.Open(kDiscs / "hello.cue"));
    PS1::ISOFileEntry cnf, exe;
    ASSERT_TRUE(r.FindFile("SYSTEM.CNF", &cnf));
    ASSERT_TRUE(r.FindFile("HELLO.EXE", &exe));
    // The last byte decides the last sector: 2048 bytes need no further sector and 2049 need one.
    // Dividing the size itself would point one sector too far for a file that fills its last
    // sector.
    const uint32_t cnf_last = cnf.lba + (cnf.size - 1) / kUser;
    const uint32_t exe_last = exe.lba + (exe.size - 1) / kUser;
    uint32_t bad = 0;
    for (uint32_t lba = 0; lba < bin_.size() / kRaw; ++lba) {
        const uint8_t *s = &bin_[size_t(lba) * kRaw];
        // Disc addresses start two seconds, or 150 frames, before LBA 0. LBA 16 is frame 166,
        // written as 00:02:16.
        const uint32_t t = lba + 150;
        // A minute has 60 * 75 = 4500 frames. The fields are binary-coded decimal, so 16 is stored
        // as 0x16.
        const uint8_t header[4] = {PS1::cd_bcd(t / 4500), PS1::cd_bcd(t / 75 % 60), PS1::cd_bcd(t % 75), 2};
        uint8_t regenerated[kRaw];
        std::memcpy(regenerated, s, kRaw);
        // Parity is recomputed in a copy and the whole sector compared below. They agree only if
        // the stored parity was already right.
        PS1::cd_ecc_generate(regenerated);
        // Stored least significant byte first, right after the user data: 24 + 2048 = 2072.
        const uint32_t edc = uint32_t(s[2072]) | uint32_t(s[2073]) << 8 | uint32_t(s[2074]) << 16 |
                             uint32_t(s[2075]) << 24;
        // The fields in order: sync at 0, header at 12, subheader at 16 and again at 20, user data
        // from 24, EDC at 2072, parity from 2076. The EDC covers 2056 bytes, both subheader copies
        // and the user data, but not the header.
        const bool ok = std::memcmp(s, PS1::kCdSync, 12) == 0 && std::memcmp(s + 12, header, 4) == 0 &&
                        std::memcmp(s + 16, s + 20, 4) == 0 && (s[18] & PS1::kCdSubmodeData) &&
                        edc == edc_by_bits(s + 16, 2056) && std::memcmp(regenerated, s, kRaw) == 0 &&
                        std::memcmp(s + 24, &iso_[size_t(lba) * kUser], kUser) == 0;
        if (!ok)
            ++bad;
    }
    EXPECT_EQ(bad, 0u) << "malformed raw sectors";
    const uint8_t end = PS1::kCdSubmodeData | PS1::kCdSubmodeEndOfRecord | PS1::kCdSubmodeEndOfFile;
    // Byte 18 is the submode in the first subheader copy, 12 + 4 + 2 bytes into the sector.
    EXPECT_EQ(bin_[size_t(cnf_last) * kRaw + 18], end);
    EXPECT_EQ(bin_[size_t(exe_last) * kRaw + 18], end);
    // A program of several sectors has plain data flags on its first one. If it fits into one
    // sector, that sector is also the last and carries the end flags.
    EXPECT_EQ(bin_[size_t(exe.lba) * kRaw + 18], exe_last > exe.lba ? PS1::kCdSubmodeData : end);
    EXPECT_EQ(bin_[size_t(16) * kRaw + 18], PS1::kCdSubmodeData);
    EXPECT_EQ(bin_[size_t(17) * kRaw + 18], end) << "the descriptor set terminator";
}

// A homebrew boot name has no serial, so neither serial nor region is found.
TEST_F(DiscBuilder, IdentifiesTheCueSheet)
{
    const DiscIdentity id = identify_disc(kDiscs / "hello.cue", "", 0, false, true, nullptr);
    EXPECT_EQ(id.error, "");
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.cue);
    EXPECT_FALSE(id.fallback);
    EXPECT_EQ(id.volume_id, "HELLO");
    EXPECT_EQ(id.boot_serial, "");
    EXPECT_EQ(id.region, "");
    // The serial passed in was empty, so there is nothing to match against and none counts as
    // given.
    EXPECT_FALSE(id.serial_given);
    EXPECT_TRUE(id.crc_computed);
    // The CRC covers the raw track file with its headers and parity, not the cue sheet's text or
    // the user data alone.
    EXPECT_EQ(id.crc32, zlib_crc(bin_));
    EXPECT_EQ(id.track_count, 1u);
    EXPECT_EQ(id.sector_count, bin_.size() / kRaw);
    EXPECT_EQ(id.toc_fingerprint.size(), 64u);
    EXPECT_TRUE(id.netplay_ok);
}

TEST_F(DiscBuilder, IdentifiesTheIso)
{
    const DiscIdentity id = identify_disc(kDiscs / "hello.iso", "", 0, false, true, nullptr);
    EXPECT_EQ(id.error, "");
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_FALSE(id.cue);
    EXPECT_EQ(id.volume_id, "HELLO");
    EXPECT_EQ(id.boot_serial, "");
    EXPECT_EQ(id.region, "");
    // Taken over the 2048-byte sectors of the ISO, so it cannot be compared with the CRC of the
    // cue sheet, although the disc is the same.
    EXPECT_EQ(id.crc32, zlib_crc(iso_));
    EXPECT_EQ(id.track_count, 1u);
    EXPECT_EQ(id.sector_count, iso_.size() / kUser);
}

TEST_F(DiscBuilder, ChdFromTheCueSheetReadsTheSameSectors)
{
    // The CHD tool is optional on a build machine, so its absence skips the test and does not fail
    // it.
    if (!have_tool("chdman"))
        GTEST_SKIP() << "chdman is not installed";
    ScratchDir dir;
    const fs::path chd = dir / "hello.chd";
    ASSERT_TRUE(run_quiet("chdman createcd -i " + quoted(kDiscs / "hello.cue") + " -o " + quoted(chd)));
    ISOReader c, b;
    std::string why;
    ASSERT_TRUE(c.Open(chd, &why)) << why;
    ASSERT_TRUE(b.Open(kDiscs / "hello.cue"));
    ASSERT_EQ(c.GetSectorCount(), b.GetSectorCount());
    EXPECT_EQ(c.TrackCount(), 1u);
    EXPECT_EQ(c.GetVolumeID(), "HELLO");
    // Sized for raw sectors and used for the shorter user reads as well, which overwrite the start
    // of each buffer. Each comparison therefore directly follows its own reads.
    uint8_t x[kRaw], y[kRaw];
    uint32_t raw_differ = 0, user_differ = 0;
    for (uint32_t lba = 0; lba < b.GetSectorCount(); ++lba) {
        if (!c.ReadRawSector(lba, x) || !b.ReadRawSector(lba, y) || std::memcmp(x, y, kRaw) != 0)
            ++raw_differ;
        if (!c.ReadSector(lba, x) || !b.ReadSector(lba, y) || std::memcmp(x, y, kUser) != 0)
            ++user_differ;
    }
    EXPECT_EQ(raw_differ, 0u);
    EXPECT_EQ(user_differ, 0u);
    EXPECT_EQ(file_bytes(c, "HELLO.EXE"), exe_);
    EXPECT_EQ(file_text(c, "SYSTEM.CNF"), kCnf);

    const DiscIdentity id = identify_disc(chd, "", 0, false, true, nullptr);
    EXPECT_EQ(id.error, "");
    EXPECT_EQ(id.volume_id, "HELLO");
    EXPECT_EQ(id.boot_serial, "");
    EXPECT_EQ(id.region, "");
    EXPECT_EQ(id.crc32, zlib_crc(bin_)) << "the CHD's raw sectors are the track file";
    EXPECT_EQ(id.sector_count, bin_.size() / kRaw);
}

// The shared sector writer against the definition and a sector worked out
// once by hand-checked code.
TEST(DiscSector, Mode2Form1KnownSector)
{
    const Bytes user = pseudo_random(kUser, 7);
    uint8_t s[kRaw];
    PS1::cd_write_mode2_form1(s, 16, user.data());
    // Sector 16 is frame 166, hence 00 02 16 after the sync bytes, then mode 02. The subheader
    // follows twice, with 0x08 in its submode byte.
    const uint8_t head[24] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00,
                              0x00, 0x02, 0x16, 0x02, 0, 0, 0x08, 0, 0, 0, 0x08, 0};
    EXPECT_EQ(std::memcmp(s, head, sizeof(head)), 0);
    EXPECT_EQ(PS1::cd_edc(s + 16, 2056), 0xC9A09A8Du);
    // The bitwise reference has to reach the same constant, so an error shared by a table and its
    // user would show.
    EXPECT_EQ(edc_by_bits(s + 16, 2056), 0xC9A09A8Du);
    // The CRC of the 276 parity bytes, 2076 to 2351, pins them without listing them. It is checked
    // apart from the whole sector so that a failure points at the parity.
    EXPECT_EQ(uint32_t(crc32(0L, s + 2076, 276)), 0xE31B1E62u) << "parity";
    EXPECT_EQ(uint32_t(crc32(0L, s, kRaw)), 0xB7B6C08Du);
}

TEST(DiscSector, EdcMatchesTheDefinition)
{
    const Bytes data = pseudo_random(3000, 11);
    // 0 must give an EDC of 0, 7 is not a multiple of a word, and 3000 goes beyond the 2056 bytes
    // a sector uses, so the function is not tied to that length.
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(2056), size_t(3000)})
        EXPECT_EQ(PS1::cd_edc(data.data(), n), edc_by_bits(data.data(), n)) << n;
}

TEST(DiscSector, TrackPadsAPartialLastSector)
{
    // 2148 bytes: one full sector and 100 bytes of a second.
    const Bytes image = pseudo_random(kUser + 100, 5);
    const Bytes raw = PS1::cd_mode2_form1_track(image.data(), image.size());
    ASSERT_EQ(raw.size(), 2 * size_t(kRaw));
    // The expected second sector is its 100 bytes followed by zeros, written as LBA 1. Padding
    // with anything else would change the EDC and parity too.
    Bytes user(kUser, 0);
    std::memcpy(user.data(), &image[kUser], 100);
    uint8_t second[kRaw];
    PS1::cd_write_mode2_form1(second, 1, user.data());
    EXPECT_EQ(std::memcmp(&raw[kRaw], second, kRaw), 0);
    // Byte 14 is the frame field of the header, after the minute at 12 and the second at 13.
    EXPECT_EQ(raw[kRaw + 14], 0x01) << "frame 151 is 00:02:01";
}

// The tool refuses what it cannot make a disc of, and leaves nothing behind.
class DiscTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kTool)) << "the build makes velmorant_make_disc";
    }

    // Exit status of the tool; its error output goes to `err`.
    int Run(const std::string &args)
    {
        // The error file is written anew on each run, so err_ holds the text of the latest run
        // only. Check it before calling Run again.
        const std::string cmd = quoted(kTool) + " " + args + " >/dev/null 2>" + quoted(dir_ / "err.txt");
        const int status = std::system(cmd.c_str());
        const Bytes e = read_bytes(dir_ / "err.txt");
        err_.assign(e.begin(), e.end());
        // std::system returns a wait status, not the exit code, so it has to be unpacked. A tool
        // that was killed by a signal gives -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // An output or a temporary file of one ("out.iso", "out.bin.<pid>...").
    bool AnyOutput(const std::string &base) const
    {
        // Looks only at the top level of the scratch folder. The dot after the base keeps a name
        // such as "output.bin" from counting as output of "out".
        for (const fs::directory_entry &e : fs::directory_iterator(dir_.path()))
            if (e.path().filename().string().rfind(base + ".", 0) == 0)
                return true;
        return false;
    }

    ScratchDir dir_;
    std::string err_;
};

TEST_F(DiscTool, RefusesBadInput)
{
    write_bytes(dir_ / "junk.exe", pseudo_random(4096, 1));
    // Status 1 stands for input that cannot be used and 2 for a wrong command line. The message is
    // checked as well, since several causes share a status.
    EXPECT_EQ(Run(quoted(dir_ / "junk.exe") + " " + quoted(dir_ / "out")), 1);
    EXPECT_NE(err_.find("not a PS-X EXE"), std::string::npos) << err_;

    Bytes cut = read_bytes(kGuestExe);
    // More than 2048 bytes, the size of the PS-X EXE header, so the shortened file keeps its
    // header and fails on the length that the header states.
    ASSERT_GT(cut.size(), 2048u);
    cut.resize(cut.size() - 1);
    write_bytes(dir_ / "cut.exe", cut);
    EXPECT_EQ(Run(quoted(dir_ / "cut.exe") + " " + quoted(dir_ / "out")), 1);
    EXPECT_NE(err_.find("runs past the end of the file"), std::string::npos) << err_;

    EXPECT_EQ(Run(quoted(dir_ / "missing.exe") + " " + quoted(dir_ / "out")), 1);
    EXPECT_NE(err_.find("no such file"), std::string::npos) << err_;
    EXPECT_FALSE(AnyOutput("out"));

    // The name has 13 characters and no extension, too long for the boot file, and is refused as a
    // command line error.
    EXPECT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "out") + " --name TOO_LONG_NAME"), 2);
    EXPECT_NE(err_.find("cannot be a disc file name"), std::string::npos) << err_;
    // The output argument is missing. The next run has both arguments but an unknown option.
    EXPECT_EQ(Run(quoted(kGuestExe)), 2);
    EXPECT_EQ(Run("--frobnicate " + quoted(kGuestExe) + " " + quoted(dir_ / "out")), 2);
    EXPECT_FALSE(AnyOutput("out"));
}

TEST_F(DiscTool, NamesTheBootFileAndVolume)
{
    // The "sub" folder does not exist beforehand, so the tool has to create it. The single quotes
    // keep the volume name one shell argument.
    ASSERT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "sub" / "game") + " --name slus_999 --volume 'My Disc'"),
              0)
        << err_;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir_ / "sub" / "game.cue"));
    EXPECT_EQ(r.GetVolumeID(), "MYDISC") << "the reader drops blanks";
    // The lower-case name was raised to capitals and, having no extension of its own, was given
    // ".EXE".
    EXPECT_EQ(file_text(r, "SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_999.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    EXPECT_EQ(file_bytes(r, "SLUS_999.EXE"), read_bytes(kGuestExe));
    const DiscIdentity id = identify_disc(dir_ / "sub" / "game.cue", "", 0, false, false, nullptr);
    // Identification keeps the blank that the reader's GetVolumeID drops, so the two strings must
    // not be compared with each other.
    EXPECT_EQ(id.volume_id, "MY DISC");
    EXPECT_EQ(id.boot_serial, "") << "SLUS_999.EXE is not in the shape of a serial";
}

TEST_F(DiscTool, ABootNameWithItsOwnExtensionIsTheSerial)
{
    // The name brings its own extension, ".34", so no ".EXE" is added and the boot file has the
    // shape of a serial.
    ASSERT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "game") + " --name slus_012.34"), 0) << err_;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir_ / "game.cue"));
    EXPECT_EQ(r.GetVolumeID(), "SLUS_012") << "the volume defaults to the name without its extension";
    EXPECT_EQ(file_text(r, "SYSTEM.CNF"), "BOOT = cdrom:\\SLUS_012.34;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    EXPECT_EQ(file_bytes(r, "SLUS_012.34"), read_bytes(kGuestExe));
    const DiscIdentity id = identify_disc(dir_ / "game.cue", "SLUS_012.34", 0, false, false, nullptr);
    // The file form is turned into the usual one: the underscore becomes a dash and the dot goes,
    // SLUS_012.34 to SLUS-01234. The region follows from the SLUS prefix.
    EXPECT_EQ(id.boot_serial, "SLUS-01234");
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.region, "NTSC-U");

    // An extension of four characters, an empty extension, and a dash, which is not accepted in a
    // name.
    for (const char *bad : {"slus_012.3456", "slus_012.", "slus.0-1"}) {
        EXPECT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "bad") + " --name " + bad), 2) << bad;
        EXPECT_NE(err_.find("cannot be a disc file name"), std::string::npos) << err_;
    }
}

TEST_F(DiscTool, ExtraFilesLieBeforeTheProgramInTheOrderGiven)
{
    // 2048 bytes fill one sector exactly and 3000 need two, so the files take sector 22 and
    // sectors 23 and 24, and the program starts at 25.
    const Bytes a = pseudo_random(2048, 3), b = pseudo_random(3000, 4);
    write_bytes(dir_ / "a.bin", a);
    write_bytes(dir_ / "b.bin", b);
    ASSERT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "game") + " --file zeta.bin=" + quoted(dir_ / "a.bin") +
                  " --file ALPHA.DAT=" + quoted(dir_ / "b.bin")),
              0)
        << err_;
    ISOReader r;
    ASSERT_TRUE(r.Open(dir_ / "game.cue"));
    // Names are stored in capitals. ZETA.BIN was given first and lies first on the disc, although
    // ALPHA.DAT sorts before it.
    EXPECT_EQ(file_bytes(r, "ZETA.BIN"), a);
    EXPECT_EQ(file_bytes(r, "ALPHA.DAT"), b);
    EXPECT_EQ(file_bytes(r, "HELLO.EXE"), read_bytes(kGuestExe));
    const Bytes iso = read_bytes(dir_ / "game.iso");
    // Makes sure that the comparisons of both extra files below stay inside the image, which they
    // reach up to 23 * 2048 + 3000 bytes.
    ASSERT_GT(iso.size(), 25u * 2048);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), iso.begin() + 22 * 2048)) << "the first file from sector 22";
    EXPECT_TRUE(std::equal(b.begin(), b.end(), iso.begin() + 23 * 2048));
    const Bytes exe = read_bytes(kGuestExe);
    EXPECT_TRUE(std::equal(exe.begin(), exe.end(), iso.begin() + 25 * 2048)) << "the program after them";

    // No extension, no "=", no path after it, and two names that are equal once capitalised. The
    // paths x and y do not exist, yet the status is 2 and not the 1 of a missing file.
    for (const std::string bad : {"--file NOEXT=x", "--file A.BIN", "--file A.BIN=", "--file A.BIN=x --file a.bin=y"}) {
        EXPECT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "bad") + " " + bad), 2) << bad;
    }
    // The extra file would take the name of the program itself. This ends with status 1, as does
    // the missing source file on the next line.
    EXPECT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "bad") + " --file HELLO.EXE=" + quoted(dir_ / "a.bin")), 1);
    EXPECT_EQ(Run(quoted(kGuestExe) + " " + quoted(dir_ / "bad") + " --file A.BIN=" + quoted(dir_ / "none")), 1);
    // One check covers all the failed runs above, because they share the output name "bad".
    EXPECT_FALSE(AnyOutput("bad"));
}

} // namespace
