// Disc image reader on bare files and cue sheets: sector layout, gaps, raw
// and cooked reads, subchannel Q, and the ISO9660 lookup on top.
#include "devices/disc/iso_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_fixtures;
using PS1::ISOFileEntry;
using PS1::ISOReader;

// Cooked image whose sectors begin with their own number.
Bytes numbered_cooked(uint32_t sectors)
{
    // Filling with 0xA5 sets payload bytes apart from the zeros a reader returns for gaps. Only
    // the first four bytes of a sector differ from its neighbours: sector 7 begins with the value
    // 7 in the host's byte order, the order in which first_word() reads it back.
    Bytes img(size_t(sectors) * kUser, 0xA5);
    for (uint32_t i = 0; i < sectors; ++i)
        std::memcpy(&img[size_t(i) * kUser], &i, sizeof(i));
    return img;
}

// Copies through memcpy because a sector buffer is a plain byte array with no promise of alignment
// for a 32-bit load.
uint32_t first_word(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Checks both ends of the valid range: 1000 sectors make 999 the last readable LBA and 1000 the
// first refused one. Raw reads fail at the start, middle and end alike, since a cooked file stores
// 2048 bytes per sector and has no sync, header or error-correction bytes to return.
TEST(ISOReader, BareCookedImage)
{
    ScratchDir dir;
    write_bytes(dir / "game.iso", numbered_cooked(1000));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "game.iso"));
    EXPECT_EQ(r.GetSectorCount(), 1000u);
    EXPECT_EQ(r.TrackCount(), 1u);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    uint8_t buf[kRaw];
    ASSERT_TRUE(r.ReadSector(999, buf));
    EXPECT_EQ(first_word(buf), 999u);
    EXPECT_FALSE(r.ReadSector(1000, buf));
    for (uint32_t lba : {0u, 500u, 999u})
        EXPECT_FALSE(r.ReadRawSector(lba, buf));
    EXPECT_EQ(r.GetBinPath(), dir / "game.iso");
}

// A raw Mode 2 sector carries 12 sync bytes, a 4-byte header and an 8-byte subheader before its
// user data. Cooked sector 7 is therefore expected at file offset 7 x 2352 + 24 = 16488, while the
// raw read returns all 2352 bytes from 16464.
TEST(ISOReader, BareRawImageReadsUserDataAt24)
{
    ScratchDir dir;
    Bytes iso = numbered_cooked(20);
    Bytes raw = iso_to_raw(iso);
    write_bytes(dir / "game.bin", raw);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "game.bin"));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    uint8_t buf[kRaw];
    ASSERT_TRUE(r.ReadSector(7, buf));
    EXPECT_EQ(0, std::memcmp(buf, &raw[7 * kRaw + 24], kUser));
    ASSERT_TRUE(r.ReadRawSector(7, buf));
    EXPECT_EQ(0, std::memcmp(buf, &raw[7 * kRaw], kRaw));
}

// The file length divides evenly by 2352, yet without a sync pattern it has to be taken as cooked:
// 18816 / 2048 gives 9 whole sectors, not the 8 a raw reading would give.
TEST(ISOReader, SizeAloneDoesNotMakeAFileRaw)
{
    ScratchDir dir;
    write_bytes(dir / "odd.img", Bytes(size_t(kRaw) * 8, 0x11)); // 2,352 x 8 bytes, no sync
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "odd.img"));
    EXPECT_EQ(r.GetSectorCount(), kRaw * 8 / kUser);
    uint8_t buf[kRaw];
    EXPECT_FALSE(r.ReadRawSector(0, buf));
    // Starts as true so that the false seen below must have been written by the call.
    bool raw = true;
    ASSERT_TRUE(ISOReader::FirstFileIsRaw(dir / "odd.img", &raw));
    EXPECT_FALSE(raw);
}

// 3 x 2048 + 1000 = 7144 bytes round down to 3 sectors, so LBA 3 is refused although 1000 of its
// bytes exist in the file.
TEST(ISOReader, TrailingPartialSectorIsNotAddressable)
{
    ScratchDir dir;
    Bytes img = numbered_cooked(3);
    img.resize(img.size() + 1000, 0);
    write_bytes(dir / "p.iso", img);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "p.iso"));
    EXPECT_EQ(r.GetSectorCount(), 3u);
    uint8_t buf[kUser];
    EXPECT_FALSE(r.ReadSector(3, buf));
}

// A failed Open has to leave the reader closed, and a closed reader answers false or 0 to reads
// and to the sector count. The same object goes through both failures, so the second Open also
// runs on a reader that has already failed once.
TEST(ISOReader, RefusesMissingEmptyAndClosedUse)
{
    ScratchDir dir;
    ISOReader r;
    std::string why;
    EXPECT_FALSE(r.Open(dir / "none.bin", &why));
    EXPECT_FALSE(why.empty());
    write_bytes(dir / "empty.bin", {});
    EXPECT_FALSE(r.Open(dir / "empty.bin"));
    EXPECT_FALSE(r.IsOpen());
    uint8_t buf[kRaw];
    bool valid = false;
    EXPECT_FALSE(r.ReadSector(0, buf));
    EXPECT_FALSE(r.ReadRawSector(0, buf));
    EXPECT_FALSE(r.ReadSubChannelQ(0, buf, &valid));
    EXPECT_EQ(r.GetSectorCount(), 0u);
}

// Track 1 in one file, track 2 (audio) in a second file behind a 2-second
// PREGAP that no file stores.
TEST(ISOReader, CueWithUnstoredPregap)
{
    ScratchDir dir;
    Bytes data = iso_to_raw(numbered_cooked(30));
    Bytes audio = pseudo_random(size_t(kRaw) * 40, 9);
    write_bytes(dir / "t1.bin", data);
    write_bytes(dir / "t2.bin", audio);
    write_text(dir / "d.cue",
               "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "d.cue"));
    EXPECT_EQ(r.TrackCount(), 2u);
    // Track 1 fills LBA 0-29. The pregap of 2 seconds at 75 frames each adds 150 sectors, LBA
    // 30-179, which puts INDEX 01 at 180 and, with 40 audio sectors, the end of the disc at 220.
    EXPECT_EQ(r.TrackPregapLBA(2), 30u);
    EXPECT_EQ(r.TrackStartLBA(2), 180u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.GetSectorCount(), 220u);
    uint8_t buf[kRaw];
    // Prefilled with a non-zero byte so that the zeros expected from the gap prove the reader
    // wrote them, rather than leaving the buffer untouched.
    std::memset(buf, 0xEE, sizeof(buf));
    ASSERT_TRUE(r.ReadSector(100, buf));
    EXPECT_EQ(Bytes(buf, buf + kUser), Bytes(kUser, 0));
    // LBA 180 must map to sector 0 of the second file and LBA 219 to its sector 39: the unstored
    // gap moves disc addresses but not file offsets.
    ASSERT_TRUE(r.ReadRawSector(180, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), sector_of(audio, 0, kRaw));
    ASSERT_TRUE(r.ReadRawSector(219, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), sector_of(audio, 39, kRaw));
    EXPECT_FALSE(r.ReadRawSector(220, buf));
    // The path reported is the first data file the sheet names, not the sheet itself.
    EXPECT_EQ(r.GetBinPath(), dir / "t1.bin");
}

// INDEX 00 inside the file: the stored pregap belongs to the track, which
// starts at its INDEX 01; a POSTGAP adds unstored sectors after a track.
TEST(ISOReader, CueWithStoredPregapAndPostgap)
{
    ScratchDir dir;
    Bytes all = pseudo_random(size_t(kRaw) * 50, 3);
    // Random bytes would not begin with the 12-byte sync pattern of a raw data sector, so it is
    // written over the first ones. The length is given explicitly because the pattern starts with
    // a zero byte, which would end a C string at once.
    std::memcpy(all.data(), "\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
    write_bytes(dir / "one.bin", all);
    write_text(dir / "d.cue",
               "FILE \"one.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:00:05\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:00:20\n    INDEX 01 00:00:30\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "d.cue"));
    ASSERT_EQ(r.TrackCount(), 2u);
    // Track 1: file sectors 0-19, then 5 gap sectors; track 2's pregap is
    // file sectors 20-29 at LBA 25, INDEX 01 at LBA 35.
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_EQ(r.TrackPregapLBA(2), 25u);
    EXPECT_EQ(r.TrackStartLBA(2), 35u);
    EXPECT_EQ(r.GetSectorCount(), 55u);
    uint8_t buf[kRaw];
    ASSERT_TRUE(r.ReadRawSector(19, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), sector_of(all, 19, kRaw));
    // LBA 22 lies in the postgap, LBA 20-24, so it reads as zeros. From LBA 25 on, the file sector
    // is the LBA minus those 5 sectors: 25 reads file sector 20 and 54 reads file sector 49.
    ASSERT_TRUE(r.ReadRawSector(22, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), Bytes(kRaw, 0));
    ASSERT_TRUE(r.ReadRawSector(25, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), sector_of(all, 20, kRaw));
    ASSERT_TRUE(r.ReadRawSector(54, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), sector_of(all, 49, kRaw));
}

// Each sheet breaks one thing the reader requires: one sector size within a file, a supported
// track mode, BINARY files, files that exist, and at least one FILE line. A refusal must give a
// reason and leave no tracks behind from a partly parsed sheet.
TEST(ISOReader, RefusedCueSheets)
{
    ScratchDir dir;
    write_bytes(dir / "a.bin", Bytes(size_t(kRaw) * 4, 0));
    write_bytes(dir / "b.wav", Bytes(1000, 0));
    struct Case {
        const char *text;
    } cases[] = {
        {"FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n TRACK 02 MODE1/2048\n INDEX 01 00:00:02\n"},
        {"FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2336\n INDEX 01 00:00:00\n"},
        {"FILE \"a.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"
         "FILE \"b.wav\" WAVE\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n"},
        {"FILE \"a.mp3\" MP3\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"},
        {"FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"},
        {"REM no files\n"},
    };
    // A new reader for each sheet keeps the state of one refusal from hiding a fault in the next.
    for (const Case &c : cases) {
        write_text(dir / "x.cue", c.text);
        ISOReader r;
        std::string why;
        EXPECT_FALSE(r.Open(dir / "x.cue", &why)) << c.text;
        EXPECT_FALSE(why.empty()) << c.text;
        EXPECT_FALSE(r.IsOpen());
        EXPECT_EQ(r.TrackCount(), 0u);
    }
}

TEST(ISOReader, SubchannelQ)
{
    ScratchDir dir;
    write_bytes(dir / "g.iso", numbered_cooked(40));
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "g.iso"));
    uint8_t q[12];
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q, &valid));
    EXPECT_TRUE(valid);
    // 0x41 is a data track (control 4) with position information (ADR 1), followed by track 1,
    // index 1 and a relative time of zero. The 0x02 is the seconds of the absolute time, which
    // runs 150 frames ahead of the LBA, so LBA 0 is 00:02:00.
    const uint8_t want[12] = {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x30, 0x20};
    EXPECT_EQ(Bytes(q, q + 12), Bytes(want, want + 12));
    // Both output pointers are required; a null one makes the call fail even on a readable sector.
    EXPECT_FALSE(r.ReadSubChannelQ(0, q, nullptr));
    EXPECT_FALSE(r.ReadSubChannelQ(0, nullptr, &valid));
}

TEST(ISOReader, SubchannelQInPregapReportsPreviousTrack)
{
    ScratchDir dir;
    write_bytes(dir / "t1.bin", iso_to_raw(numbered_cooked(30)));
    write_bytes(dir / "t2.bin", Bytes(size_t(kRaw) * 10, 0));
    write_text(dir / "d.cue",
               "FILE \"t1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "d.cue"));
    uint8_t q[12];
    bool valid = false;
    // LBA 100 is inside track 2's pregap (30-179), but the answer still describes track 1: data
    // control bits, and a relative time counted on from track 1's start at LBA 0. Times are in
    // BCD, so 25 frames read as 0x25.
    ASSERT_TRUE(r.ReadSubChannelQ(100, q, &valid));
    EXPECT_EQ(q[0], 0x41);
    EXPECT_EQ(q[1], 0x01);
    EXPECT_EQ(q[3], 0x00);
    EXPECT_EQ(q[4], 0x01); // relative 100 frames = 00:01:25
    EXPECT_EQ(q[5], 0x25);
    // LBA 255 is 75 frames past track 2's INDEX 01, exactly one second, and the control bits are
    // now those of audio.
    ASSERT_TRUE(r.ReadSubChannelQ(180 + 75, q, &valid));
    EXPECT_EQ(q[0], 0x01);
    EXPECT_EQ(q[1], 0x02);
    EXPECT_EQ(q[4], 0x01); // relative 00:01:00
    EXPECT_EQ(q[5], 0x00);
    EXPECT_EQ(q[7], 0x05); // absolute 180 + 75 + 150 = 405 frames = 00:05:30
    EXPECT_EQ(q[8], 0x30);
}

// The same cooked file is reported raw or cooked according to the track mode in the sheet, so the
// sheet decides and not the file's content. A sheet with an unsupported mode, a missing sheet and
// a null output each fail.
TEST(ISOReader, FirstFileIsRawFollowsTheCue)
{
    ScratchDir dir;
    write_bytes(dir / "c.bin", numbered_cooked(4));
    write_text(dir / "raw.cue", "FILE \"c.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    write_text(dir / "cooked.cue", "FILE \"c.bin\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n");
    write_text(dir / "bad.cue", "FILE \"c.bin\" BINARY\n TRACK 01 MODE2/2336\n INDEX 01 00:00:00\n");
    bool raw = false;
    ASSERT_TRUE(ISOReader::FirstFileIsRaw(dir / "raw.cue", &raw));
    EXPECT_TRUE(raw);
    ASSERT_TRUE(ISOReader::FirstFileIsRaw(dir / "cooked.cue", &raw));
    EXPECT_FALSE(raw);
    EXPECT_FALSE(ISOReader::FirstFileIsRaw(dir / "bad.cue", &raw));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw(dir / "raw.cue", nullptr));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw(dir / "none.cue", &raw));
}

// ---------------------------------------------------------------------------
// ISO9660 lookup on an image made by the system's ISO maker.
// ---------------------------------------------------------------------------

class ISO9660Lookup : public ::testing::Test {
protected:
    // Builds the tree, masters it, then wraps the image in raw sectors, so that the lookups below
    // also pass through the raw layout's user data offset. A skip or a failed assertion here keeps
    // the test body from running against an unopened reader.
    void SetUp() override
    {
        if (!have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        make_game_tree(dir_ / "tree");
        iso_ = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
        ASSERT_FALSE(iso_.empty());
        write_bytes(dir_ / "game.bin", iso_to_raw(iso_));
        ASSERT_TRUE(reader_.Open(dir_ / "game.bin"));
    }
    // Members are destroyed in reverse order, so reader_ goes before dir_, the directory holding
    // the image it has open.
    ScratchDir dir_;
    Bytes iso_;
    ISOReader reader_;
};

TEST_F(ISO9660Lookup, VolumeAndRoot)
{
    EXPECT_EQ(reader_.GetVolumeID(), "VELMORANTTEST");
    EXPECT_NE(reader_.GetRootDirectory(), 0u);
}

TEST_F(ISO9660Lookup, FindsRootFilesInAnyCase)
{
    for (const char *name : {"SYSTEM.CNF", "system.cnf", "System.Cnf", "/SYSTEM.CNF", "\\system.cnf"}) {
        ISOFileEntry e;
        ASSERT_TRUE(reader_.FindFile(name, &e)) << name;
        EXPECT_EQ(e.name, "SYSTEM.CNF");
        EXPECT_FALSE(e.directory);
    }
    ISOFileEntry e;
    // Names are matched with the version suffix removed, so asking for it explicitly finds
    // nothing.
    EXPECT_FALSE(reader_.FindFile("SYSTEM.CNF;1", &e));
    EXPECT_FALSE(reader_.FindFile("NOPE.TXT", &e));
}

TEST_F(ISO9660Lookup, OneLevelOfDirectories)
{
    ISOFileEntry e;
    ASSERT_TRUE(reader_.FindFile("DATA/FILE.BIN", &e));
    EXPECT_EQ(e.size, 5000u);
    ASSERT_TRUE(reader_.FindFile("data\\file.bin", &e));
    // A path may name one directory and a file in it; a second directory level is refused. Listing
    // a name that is a plain file gives an empty list rather than the file itself.
    EXPECT_FALSE(reader_.FindFile("DATA/SUB/DEEP.TXT", &e));
    EXPECT_FALSE(reader_.FindFile("DATA/NOPE.BIN", &e));
    EXPECT_FALSE(reader_.FindFile("NODIR/FILE.BIN", &e));
    EXPECT_TRUE(reader_.ListFiles("SYSTEM.CNF").empty());
    auto data = reader_.ListFiles("data");
    ASSERT_EQ(data.size(), 2u);
}

// A name as long as ENTRY_NUMBER_39.DAT, stored with ";1", needs a record of 33 + 21 = 54 bytes.
// Forty of those take 2160 bytes, more than one 2048-byte sector, so a walk that stopped at the
// first sector would lose entries.
TEST_F(ISO9660Lookup, DirectorySpanningSectorsIsListedCompletely)
{
    auto many = reader_.ListFiles("MANY");
    ASSERT_EQ(many.size(), 40u);
    ISOFileEntry e;
    ASSERT_TRUE(reader_.FindFile("MANY/ENTRY_NUMBER_39.DAT", &e));
    EXPECT_EQ(e.size, 40u);
    // Confirm the directory really is longer than one sector.
    uint32_t many_size = 0;
    for (const auto &entry : reader_.ListFiles("")) {
        if (entry.name == "MANY")
            many_size = entry.size;
    }
    EXPECT_GT(many_size, kUser);
}

TEST_F(ISO9660Lookup, ReadFile)
{
    // The length and seed must match those with which the fixture tree wrote SLUS_123.45.
    const Bytes want = pseudo_random(6000, 1);
    Bytes buf(8000, 0);
    EXPECT_EQ(reader_.ReadFile("SLUS_123.45", buf.data(), 8000), 6000u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 6000), want);
    // 2100 bytes are one full sector and 52 bytes of the next, so the copy has to stop inside a
    // sector. With the larger buffer above, the file's own size is the limit instead.
    EXPECT_EQ(reader_.ReadFile("SLUS_123.45", buf.data(), 2100), 2100u);
    EXPECT_EQ(reader_.ReadFile("SLUS_123.45", buf.data(), 0), 0u);
    EXPECT_EQ(reader_.ReadFile("SLUS_123.45", nullptr, 10), 0u);
    EXPECT_EQ(reader_.ReadFile("MISSING", buf.data(), 10), 0u);
    EXPECT_EQ(reader_.GetFileSize("DATA/FILE.BIN"), 5000u);
    // A missing file also has size 0, so GetFileSize alone cannot tell it from an empty one.
    EXPECT_EQ(reader_.GetFileSize("DATA/MISSING"), 0u);
}

TEST_F(ISO9660Lookup, ClosedReaderAnswersNothing)
{
    reader_.Close();
    ISOFileEntry e;
    EXPECT_FALSE(reader_.FindFile("SYSTEM.CNF", &e));
    EXPECT_TRUE(reader_.ListFiles("").empty());
    EXPECT_EQ(reader_.GetFileSize("SYSTEM.CNF"), 0u);
    EXPECT_EQ(reader_.GetRootDirectory(), 0u);
}

// ---------------------------------------------------------------------------
// Hand-made directories for the record walk's corner cases.
// ---------------------------------------------------------------------------

size_t put_record(Bytes &img, size_t at, const std::string &name, uint32_t lba, uint32_t size, bool dir)
{
    // A record is 33 fixed bytes plus the name, padded to an even length: "A.TXT;1" takes 40
    // bytes, "NAME.BIN;1" takes 43 + 1 = 44. The caller must leave that much room in img, as
    // nothing here checks it.
    const size_t len = 33 + name.size() + ((33 + name.size()) % 2);
    img[at] = uint8_t(len);
    // ISO9660 stores both numbers twice, little-endian and then big-endian. LBA 20 puts 20 in byte
    // 2 and again in byte 9; the size does the same in bytes 10-13 and 14-17.
    for (int i = 0; i < 4; ++i) {
        img[at + 2 + size_t(i)] = uint8_t(lba >> (8 * i));
        img[at + 6 + 3 - size_t(i)] = uint8_t(lba >> (8 * i));
        img[at + 10 + size_t(i)] = uint8_t(size >> (8 * i));
        img[at + 14 + 3 - size_t(i)] = uint8_t(size >> (8 * i));
    }
    img[at + 25] = dir ? 2 : 0;
    img[at + 32] = uint8_t(name.size());
    std::memcpy(&img[at + 33], name.data(), name.size());
    // The offset just past this record lets calls be chained to pack records back to back.
    return at + len;
}

// Volume descriptor at 16, root directory at 20 (`root_sectors` long).
Bytes synthetic_volume(uint32_t root_sectors)
{
    // Zero fill matters: a zero where the next record's length would stand is what marks the end
    // of the records in a sector.
    Bytes img(size_t(40) * kUser, 0);
    uint8_t *pvd = &img[16 * kUser];
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    pvd[6] = 1;
    std::memset(pvd + 40, ' ', 32);
    std::memcpy(pvd + 40, "SYNTH", 5);
    // The root's own record sits at byte 156 of the descriptor, and its name is a single zero
    // byte. The string is built by count because a "\0" literal would convert to an empty name.
    put_record(img, 16 * kUser + 156, std::string(1, '\0'), 20, root_sectors * kUser, true);
    return img;
}

TEST(ISO9660Records, ZeroLengthAtSectorStartEndsTheDirectory)
{
    ScratchDir dir;
    Bytes img = synthetic_volume(3);
    size_t at = 20 * kUser;
    // The self and parent records take 34 bytes each, so A.TXT starts at 68 and ends at 108. The
    // zero there only sends the walk to sector 21, whereas the zero opening sector 22 ends it
    // before C.TXT. Self and parent are left out of the list.
    at = put_record(img, at, std::string(1, '\0'), 20, 3 * kUser, true);
    at = put_record(img, at, std::string(1, '\1'), 20, 3 * kUser, true);
    put_record(img, at, "A.TXT;1", 30, 10, false);
    put_record(img, 21 * kUser, "B.TXT;1", 31, 10, false); // continues in the next sector
    put_record(img, 22 * kUser + 40, "C.TXT;1", 32, 10, false); // after a zero byte at 22*2048
    write_bytes(dir / "s.iso", img);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "s.iso"));
    EXPECT_EQ(r.GetVolumeID(), "SYNTH");
    auto list = r.ListFiles("");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "A.TXT");
    EXPECT_EQ(list[1].name, "B.TXT");
}

TEST(ISO9660Records, ParseDirectoryRecordStaysInsideTheRecord)
{
    Bytes rec(64, 0);
    put_record(rec, 0, "NAME.BIN;1", 5, 7, false);
    ISOFileEntry e;
    ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), &e));
    EXPECT_EQ(e.name, "NAME.BIN");
    EXPECT_EQ(e.lba, 5u);
    EXPECT_EQ(e.size, 7u);
    // The record is 44 bytes long, so at most 44 - 33 = 11 bytes can belong to the name, whatever
    // the identifier length claims.
    rec[32] = 200; // identifier length beyond the record
    ASSERT_TRUE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), &e));
    EXPECT_LE(e.name.size(), size_t(rec[0]) - 33);
    // Three refusals follow: a record length below the 33 fixed bytes, an empty identifier in a
    // record of valid length, and a buffer of 20 bytes that cannot hold the record.
    rec[0] = 32;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), &e));
    rec[0] = 44;
    rec[32] = 0;
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), rec.size(), &e));
    EXPECT_FALSE(ISOReader::ParseDirectoryRecord(rec.data(), 20, &e));
}

TEST(ISO9660Records, HugeDirectorySizeDoesNotExhaustMemory)
{
    ScratchDir dir;
    Bytes img = synthetic_volume(1);
    // A root that claims nearly 4 GiB: listing stops where sectors run out.
    const uint32_t huge = 0xFFFFF000u;
    // Only the little-endian copy of the size is changed; the big-endian one still says 2048. The
    // claimed size amounts to 2,097,150 sectors in an image of 40.
    for (int i = 0; i < 4; ++i)
        img[16 * kUser + 156 + 10 + size_t(i)] = uint8_t(huge >> (8 * i));
    size_t at = 20 * kUser;
    at = put_record(img, at, "A.TXT;1", 30, 10, false);
    // Every sector up to the last starts with a record, so no zero length ends the walk early and
    // it has to run into LBA 40, which does not exist. The entries found before that are then
    // dropped.
    for (uint32_t s = 21; s < 40; ++s)
        put_record(img, size_t(s) * kUser, "X.TXT;1", 30, 10, false);
    write_bytes(dir / "h.iso", img);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir / "h.iso"));
    EXPECT_TRUE(r.ListFiles("").empty()); // a sector past the end fails the listing
}

} // namespace
