// Disc identification: volume, boot serial and region, CRC-32 over the image,
// track layout fingerprint and the netplay verdict.
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/disc_identity.h"
#include "devices/disc/iso_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace disc_fixtures;
using VelmorantV4::DiscIdentity;
using VelmorantV4::identify_disc;
using VelmorantV4::NetplayDiscExpect;

uint32_t zlib_crc(const Bytes &b)
{
    return uint32_t(crc32(0L, b.data(), uInt(b.size())));
}

std::string sha_hex(const std::string &text)
{
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    char hex[65];
    psx_sha256_hex(d, hex);
    return hex;
}

class IdentifyGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        make_game_tree(dir_ / "tree");
        iso_ = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
        ASSERT_FALSE(iso_.empty());
        bin_ = iso_to_raw(iso_);
        write_bytes(dir_ / "game.bin", bin_);
        write_text(dir_ / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    }
    uint32_t sectors() const { return uint32_t(bin_.size() / kRaw); }

    ScratchDir dir_;
    Bytes iso_, bin_;
};

TEST_F(IdentifyGame, CueSheetWithCrc)
{
    DiscIdentity id = identify_disc(dir_ / "game.cue", "SLUS-12345", zlib_crc(bin_), true, true, nullptr);
    EXPECT_TRUE(id.error.empty()) << id.error;
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.cue);
    EXPECT_EQ(id.volume_id, "VELMORANT TEST");
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_TRUE(id.serial_given);
    EXPECT_TRUE(id.serial_match);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc32, zlib_crc(bin_));
    EXPECT_TRUE(id.crc_match);
    EXPECT_EQ(id.track_count, 1u);
    EXPECT_EQ(id.sector_count, sectors());
    const std::string layout = "velmorant-toc-v1\ntracks=1\nleadout=" + std::to_string(sectors()) +
                               "\nt=1,a=0,start=0,pregap=0\n";
    EXPECT_EQ(id.toc_fingerprint, sha_hex(layout));
    EXPECT_TRUE(id.netplay_ok);
}

TEST_F(IdentifyGame, BareCookedIsoAndMismatches)
{
    DiscIdentity id = identify_disc(dir_ / "game.iso", "SCES-00001", 0x1234, true, true, nullptr);
    EXPECT_TRUE(id.iso);
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
    EXPECT_FALSE(id.serial_match);
    EXPECT_EQ(id.crc32, zlib_crc(iso_));
    EXPECT_FALSE(id.crc_match);
    EXPECT_FALSE(id.cue);
}

TEST_F(IdentifyGame, CrcOffLeavesCrcFieldsEmpty)
{
    DiscIdentity id = identify_disc(dir_ / "game.bin", "", zlib_crc(bin_), true, false, nullptr);
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.crc32, 0u);
    EXPECT_FALSE(id.crc_match);
    EXPECT_FALSE(id.serial_given);
}

TEST_F(IdentifyGame, ChdCrcCoversAllRawSectorsAndIgnoresNetplay)
{
    if (!have_tool("chdman"))
        GTEST_SKIP() << "chdman is not installed";
    Bytes audio = pseudo_random(size_t(kRaw) * 90, 5);
    write_bytes(dir_ / "music.bin", audio);
    write_text(dir_ / "two.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(run_quiet("chdman createcd -f -i " + quoted(dir_ / "two.cue") + " -o " + quoted(dir_ / "two.chd")));
    Bytes disc = bin_;
    disc.resize(disc.size() + size_t(150) * kRaw, 0);
    disc.insert(disc.end(), audio.begin(), audio.end());

    NetplayDiscExpect strict;
    strict.full_cue = true;
    strict.track_count = 5;
    DiscIdentity chd = identify_disc(dir_ / "two.chd", "SLUS-12345", zlib_crc(disc), true, true, &strict);
    EXPECT_TRUE(chd.error.empty()) << chd.error;
    EXPECT_TRUE(chd.opened);
    EXPECT_EQ(chd.volume_id, "VELMORANT TEST");
    EXPECT_EQ(chd.boot_serial, "SLUS-12345");
    EXPECT_TRUE(chd.serial_match);
    EXPECT_EQ(chd.crc32, zlib_crc(disc));
    EXPECT_TRUE(chd.crc_match);
    EXPECT_EQ(chd.track_count, 2u);
    EXPECT_TRUE(chd.netplay_ok);

    DiscIdentity cue = identify_disc(dir_ / "two.cue", "", 0, false, false, &strict);
    EXPECT_EQ(cue.toc_fingerprint, chd.toc_fingerprint);
    EXPECT_FALSE(cue.netplay_ok);
    EXPECT_EQ(cue.netplay_reason, "Disc has 2 track(s); netplay requires 5 (use the supported multi-track .cue dump).");
}

TEST_F(IdentifyGame, TrackFileOfAMultiTrackCue)
{
    write_bytes(dir_ / "music.bin", Bytes(size_t(kRaw) * 10, 0));
    write_text(dir_ / "game.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    DiscIdentity id = identify_disc(dir_ / "game.bin", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.owning_cue);
    EXPECT_TRUE(id.cue);
    EXPECT_EQ(id.track_count, 2u);
    EXPECT_EQ(id.sector_count, sectors() + 10);
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
}

TEST(DiscIdentity, BootSerialScan)
{
    auto scan = [](const std::string &s) {
        return VelmorantV4::scan_boot_serial(reinterpret_cast<const uint8_t *>(s.data()), s.size());
    };
    EXPECT_EQ(scan("BOOT = cdrom:\\ABCD_123.45;1\r\n"), "ABCD-12345");
    EXPECT_EQ(scan("BOOT=CDROM:ABCD12345"), "ABCD-12345");
    EXPECT_EQ(scan("BOOT = cdrom:/DIR/SCES_001.23;1"), "SCES-00123");
    EXPECT_EQ(scan("BOOT = cdrom:\\ABC_123.45;1"), "");
    EXPECT_EQ(scan("BOOT = cdrom:\\ABCD_123.4;1"), "");
    EXPECT_EQ(scan("cdrom:\\MAIN.EXE;1 cdrom:\\SLPS_000.01"), "SLPS-00001");
    EXPECT_EQ(scan(std::string("cdrom:\\ab\0cd_123.45", 20)), "");
    EXPECT_EQ(VelmorantV4::scan_boot_serial(nullptr, 10), "");
}

TEST(DiscIdentity, Regions)
{
    using VelmorantV4::region_from_serial;
    EXPECT_EQ(region_from_serial("SLUS-00001"), "NTSC-U");
    EXPECT_EQ(region_from_serial("lsp9"), "NTSC-U");
    EXPECT_EQ(region_from_serial("SLED-1"), "PAL");
    EXPECT_EQ(region_from_serial("scps"), "NTSC-J");
    EXPECT_EQ(region_from_serial("ESPM-0"), "NTSC-J");
    EXPECT_EQ(region_from_serial("ABCD-12345"), "");
    EXPECT_EQ(region_from_serial("SLU"), "");
}

// Cooked image with a descriptor and no SYSTEM.CNF, whose bytes hold the
// boot file name of the expected serial.
Bytes cooked_volume(const std::string &volume_field)
{
    Bytes img(size_t(40) * kUser, 0);
    uint8_t *pvd = &img[16 * kUser];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, volume_field.data(), std::min<size_t>(32, volume_field.size()));
    std::memcpy(&img[30 * kUser + 100], "ABCD_123.45", 11);
    return img;
}

TEST(DiscIdentity, ExpectedSerialFoundInRawBytes)
{
    ScratchDir dir;
    write_bytes(dir / "d.iso", cooked_volume("MY  GAME \t"));
    DiscIdentity id = identify_disc(dir / "d.iso", "abcd-12345", 0, false, false, nullptr);
    EXPECT_TRUE(id.iso);
    EXPECT_TRUE(id.boot_serial.empty());
    EXPECT_TRUE(id.serial_match);
    EXPECT_EQ(id.volume_id, "MY  GAME");
    EXPECT_EQ(id.region, "");
    DiscIdentity pal = identify_disc(dir / "d.iso", "SLES-12345", 0, false, false, nullptr);
    EXPECT_FALSE(pal.serial_match);
    EXPECT_EQ(pal.region, "PAL");
}

// Sector 16 of a raw image lies at 37,656; a file shorter than 39,704 bytes
// is only looked at where a 2,048-byte image keeps it.
TEST(DiscIdentity, DescriptorOffsetsDependOnSize)
{
    ScratchDir dir;
    auto with_pvd_at = [](size_t size, size_t at) {
        Bytes b(size, 0);
        b[at] = 1;
        std::memcpy(&b[at + 1], "CD001", 5);
        b[at + 6] = 1;
        return b;
    };
    write_bytes(dir / "cooked.bin", with_pvd_at(39703, 32768));
    EXPECT_TRUE(identify_disc(dir / "cooked.bin", "", 0, false, false, nullptr).iso);
    write_bytes(dir / "raw_short.bin", with_pvd_at(39703, 37656));
    DiscIdentity none = identify_disc(dir / "raw_short.bin", "", 0, false, false, nullptr);
    EXPECT_FALSE(none.iso);
    EXPECT_EQ(none.error, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    write_bytes(dir / "raw.bin", with_pvd_at(39704, 37656));
    EXPECT_TRUE(identify_disc(dir / "raw.bin", "", 0, false, false, nullptr).iso);
    write_bytes(dir / "tiny.bin", with_pvd_at(34815, 32768));
    EXPECT_FALSE(identify_disc(dir / "tiny.bin", "", 0, false, false, nullptr).iso);
}

TEST(DiscIdentity, NetplayReasons)
{
    ScratchDir dir;
    write_bytes(dir / "Disc.bin", cooked_volume("X"));
    write_text(dir / "Disc.cue", "FILE \"missing.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    NetplayDiscExpect full;
    full.full_cue = true;
    DiscIdentity fb = identify_disc(dir / "Disc.cue", "", 0, false, false, &full);
    EXPECT_TRUE(fb.fallback);
    EXPECT_FALSE(fb.netplay_ok);
    EXPECT_EQ(fb.netplay_reason,
              "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");

    NetplayDiscExpect two;
    two.track_count = 2;
    DiscIdentity one = identify_disc(dir / "Disc.bin", "", 0, false, false, &two);
    EXPECT_EQ(one.netplay_reason, "Disc has 1 track(s); netplay requires 2 (use the supported multi-track .cue dump).");

    NetplayDiscExpect lead;
    lead.lead_out = true;
    lead.lead_out_lba = 7;
    DiscIdentity l = identify_disc(dir / "Disc.bin", "", 0, false, false, &lead);
    EXPECT_EQ(l.netplay_reason, "Disc lead-out LBA " + std::to_string(l.sector_count) + " != required 7.");

    NetplayDiscExpect fp;
    fp.toc_fingerprint = "00";
    EXPECT_EQ(identify_disc(dir / "Disc.bin", "", 0, false, false, &fp).netplay_reason,
              "Disc TOC fingerprint does not match this build's required dump.");
    fp.toc_fingerprint = l.toc_fingerprint;
    EXPECT_TRUE(identify_disc(dir / "Disc.bin", "", 0, false, false, &fp).netplay_ok);

    DiscIdentity gone = identify_disc(dir / "gone.bin", "", 0, false, false, &fp);
    EXPECT_FALSE(gone.netplay_ok);
    EXPECT_EQ(gone.netplay_reason, "Disc TOC could not be opened for netplay.");
    DiscIdentity gone_plain = identify_disc(dir / "gone.bin", "", 0, false, false, nullptr);
    EXPECT_FALSE(gone_plain.netplay_ok);
    EXPECT_EQ(gone_plain.error, "Could not open the disc image or its CUE-referenced BIN file.");
}

TEST(DiscIdentity, BrokenCueSheets)
{
    ScratchDir dir;
    write_text(dir / "lost.cue", "FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    DiscIdentity lost = identify_disc(dir / "lost.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(lost.toc_mounted);
    EXPECT_FALSE(lost.opened) << "the cue sheet's own text is no disc";
    EXPECT_EQ(lost.error, "The cue sheet \"lost.cue\" references files that are not next to it: \"a.bin\".");

    DiscIdentity absent = identify_disc(dir / "absent.cue", "", 0, false, false, nullptr);
    EXPECT_FALSE(absent.opened);
    EXPECT_EQ(absent.error, "The cue sheet \"absent.cue\" could not be read.");

    DiscIdentity chd = identify_disc(dir / "absent.chd", "", 0, false, false, nullptr);
    EXPECT_EQ(chd.error, "Could not open or decode the CHD disc image: the disc image does not exist.");
}

// What is no disc image at all is named as what it is, and never opened.
TEST(DiscIdentity, FilesThatHoldNoDisc)
{
    ScratchDir dir;
    std::filesystem::create_directories(dir / "folder.bin");
    write_text(dir / "empty.iso", "");
    write_text(dir / "corrupt.chd", "MComprHD but nothing after the signature");
    write_text(dir / "folder.cue", "FILE \"folder.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    const struct {
        std::filesystem::path disc;
        std::string error;
    } cases[] = {
        {dir / "folder.bin", "The selected path is a folder, not a disc image."},
        {"/dev/null", "The selected path is not a regular file (a device or a pipe), so it holds no disc image."},
        {dir / "empty.iso", "The selected path is an empty file, so it holds no disc image."},
        {dir / "folder.cue", "The cue sheet \"folder.cue\" references files that are not next to it: \"folder.bin\"."},
        {dir / "corrupt.chd", "Could not open or decode the CHD disc image: not a CHD file."},
    };
    for (const auto &c : cases) {
        const DiscIdentity id = identify_disc(c.disc, "", 0, false, false, nullptr);
        EXPECT_FALSE(id.opened) << c.disc;
        EXPECT_EQ(id.error, c.error) << c.disc;
    }
}

TEST(DiscIdentity, FingerprintOfAReaderWithoutTracks)
{
    PS1::ISOReader closed;
    const std::string text = "velmorant-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n";
    EXPECT_EQ(VelmorantV4::disc_toc_fingerprint(closed), sha_hex(text));
    EXPECT_EQ(VelmorantV4::disc_toc_fingerprint(closed).size(), 64u);
}

} // namespace
