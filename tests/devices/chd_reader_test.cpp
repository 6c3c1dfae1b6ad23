// CHD images: the system's CHD tool converts cue sheets with every CD codec
// it offers, and every sector must read back as in the track files. Cases the
// tool cannot make (CD zstd in this tool version, odd metadata, damage) come
// from the small writer in disc_fixtures.h.
#include "devices/disc/chd_reader.h"
#include "devices/disc/iso_reader.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace disc_fixtures;
using PS1::ISOReader;

// Compares every raw sector of an open reader with the expected disc bytes.
void expect_raw_sectors(ISOReader &r, const Bytes &disc)
{
    // Must stop here on a mismatch, since the loop indexes disc by the reader's count. In a
    // helper, ASSERT leaves only the helper; the calling test goes on.
    ASSERT_EQ(r.GetSectorCount(), disc.size() / kRaw);
    uint8_t buf[kRaw];
    // Failures are counted, so a broken image gives one message instead of one for each sector.
    uint32_t bad = 0;
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        if (!r.ReadRawSector(lba, buf) || std::memcmp(buf, &disc[size_t(lba) * kRaw], kRaw) != 0)
            ++bad;
    }
    EXPECT_EQ(bad, 0u) << "sectors differing from the track files";
    // The first LBA past the end must be refused.
    EXPECT_FALSE(r.ReadRawSector(r.GetSectorCount(), buf));
}

void expect_same_layout(const ISOReader &a, const ISOReader &b)
{
    // The loop asks both readers for the same track numbers, so differing counts end the
    // comparison. Tracks are numbered from 1.
    ASSERT_EQ(a.TrackCount(), b.TrackCount());
    EXPECT_EQ(a.GetSectorCount(), b.GetSectorCount());
    for (uint32_t t = 1; t <= a.TrackCount(); ++t) {
        EXPECT_EQ(a.TrackStartLBA(t), b.TrackStartLBA(t)) << t;
        EXPECT_EQ(a.TrackPregapLBA(t), b.TrackPregapLBA(t)) << t;
        EXPECT_EQ(a.TrackIsAudio(t), b.TrackIsAudio(t)) << t;
    }
}

// The source files are made once for the suite and shared through static pointers. Each test
// converts a cue sheet from the shared directory and compares the result with the bytes kept in
// memory.
class ChdFromTool : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Leaves dir_ null, which SetUp() turns into a skip of each test.
        if (!have_tool("chdman") || !have_tool("genisoimage"))
            return;
        dir_ = new ScratchDir();
        const ScratchDir &d = *dir_;
        make_game_tree(d / "tree");
        iso_ = new Bytes(make_iso(d / "tree", d / "game.iso", "VELMORANT TEST"));
        // The reader must give back raw 2352-byte sectors, so the 2048-byte ISO sectors are
        // expanded; iso_ stays as the reference for user data.
        data_ = new Bytes(iso_to_raw(*iso_));
        // The fixed seed gives the same 100 audio sectors on every run.
        audio_ = new Bytes(pseudo_random(size_t(kRaw) * 100, 77));
        write_bytes(d / "game.bin", *data_);
        write_bytes(d / "music.bin", *audio_);
        write_text(d / "one.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        // PREGAP 00:02:00 asks for 150 frames of silence that music.bin does not contain;
        // two_track_disc() adds the same gap.
        write_text(d / "two.cue",
                   "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                   "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n");
        write_text(d / "cooked.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    }
    static void TearDownTestSuite()
    {
        // When the tools were missing, all four pointers are still null and deleting them does
        // nothing.
        delete dir_;
        delete iso_;
        delete data_;
        delete audio_;
        dir_ = nullptr;
        iso_ = data_ = audio_ = nullptr;
    }
    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "chdman or genisoimage is not installed";
        // An empty ISO means that making it failed, and no later comparison would mean anything.
        ASSERT_FALSE(iso_->empty());
    }

    // The directory is shared by the suite, so each image needs its own name; -f overwrites an
    // existing one. The function returns a value and so cannot use ASSERT: after a failed
    // conversion the path still comes back, and the caller's Open has to catch it.
    static fs::path make_chd(const std::string &cue, const std::string &name, const std::string &options = "")
    {
        const fs::path out = *dir_ / name;
        EXPECT_TRUE(run_quiet("chdman createcd -f " + options + " -i " + quoted(*dir_ / cue) + " -o " + quoted(out)))
            << name;
        return out;
    }

    static Bytes two_track_disc()
    {
        Bytes disc = *data_;
        // Two seconds at 75 frames each, all zero, stand between the data and the audio.
        disc.resize(disc.size() + size_t(150) * kRaw, 0);
        disc.insert(disc.end(), audio_->begin(), audio_->end());
        return disc;
    }

    static ScratchDir *dir_;
    static Bytes *iso_;
    static Bytes *data_;
    static Bytes *audio_;
};

ScratchDir *ChdFromTool::dir_ = nullptr;
Bytes *ChdFromTool::iso_ = nullptr;
Bytes *ChdFromTool::data_ = nullptr;
Bytes *ChdFromTool::audio_ = nullptr;

// The parameter is the codec name passed to chdman; an empty string leaves the choice to the tool.
class ChdCodecs : public ChdFromTool, public ::testing::WithParamInterface<const char *> {};

TEST_P(ChdCodecs, EverySectorMatchesTheTrackFiles)
{
    const std::string codec = GetParam();
    const std::string option = codec.empty() ? "" : "-c " + codec;
    // Part of the file names, so that the codecs do not overwrite each other's images.
    const std::string tag = codec.empty() ? "default" : codec;

    ISOReader one;
    ASSERT_TRUE(one.Open(make_chd("one.cue", "one_" + tag + ".chd", option)));
    EXPECT_EQ(one.TrackCount(), 1u);
    // The label was given as VELMORANT TEST; the reader returns it without the space.
    EXPECT_EQ(one.GetVolumeID(), "VELMORANTTEST");
    expect_raw_sectors(one, *data_);

    ISOReader two;
    std::string why;
    ASSERT_TRUE(two.Open(make_chd("two.cue", "two_" + tag + ".chd", option), &why)) << why;
    expect_raw_sectors(two, two_track_disc());
    // The same disc opened through its cue sheet is the reference for track positions.
    ISOReader cue;
    ASSERT_TRUE(cue.Open(*dir_ / "two.cue"));
    expect_same_layout(two, cue);
    // The pregap begins right after the last data sector, and the track itself 150 sectors later.
    EXPECT_EQ(two.TrackPregapLBA(2), data_->size() / kRaw);
    EXPECT_EQ(two.TrackStartLBA(2), data_->size() / kRaw + 150);
    EXPECT_TRUE(two.TrackIsAudio(2));

    uint8_t a[kUser], b[kUser];
    // The start of the system area, the primary volume descriptor at 16, and a sector beyond it.
    for (uint32_t lba : {0u, 16u, 20u}) {
        ASSERT_TRUE(two.ReadSector(lba, a));
        EXPECT_EQ(0, std::memcmp(a, &(*iso_)[size_t(lba) * kUser], kUser)) << lba;
        ASSERT_TRUE(cue.ReadSector(lba, b));
        EXPECT_EQ(0, std::memcmp(a, b, kUser));
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChdCodecs, ::testing::Values("", "cdzl", "cdlz", "cdfl", "none"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // GoogleTest does not accept an empty test name, so the empty codec
                             // is called default.
                             return std::string(*info.param ? info.param : "default");
                         });

TEST_F(ChdFromTool, OneFramePerHunk)
{
    ISOReader r;
    // 2448 bytes are one frame: 2352 of sector and 96 of subcode. With two codecs listed, hunks of
    // one image may differ in codec.
    ASSERT_TRUE(r.Open(make_chd("two.cue", "two_hs.chd", "-hs 2448 -c cdzl,cdfl")));
    expect_raw_sectors(r, two_track_disc());
}

// A track whose INDEX 00 lies inside its file: the tool stores the pregap
// ("V" pregap type) and the layout must match the cue sheet's.
TEST_F(ChdFromTool, StoredPregapMatchesTheCue)
{
    write_text(*dir_ / "stored.cue",
               "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"music.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:30\n");
    ISOReader chd, cue;
    ASSERT_TRUE(chd.Open(make_chd("stored.cue", "stored.chd")));
    ASSERT_TRUE(cue.Open(*dir_ / "stored.cue"));
    expect_same_layout(chd, cue);
    // INDEX 01 at 00:00:30 lies 30 frames after INDEX 00.
    EXPECT_EQ(chd.TrackStartLBA(2), chd.TrackPregapLBA(2) + 30);
    // The pregap is part of music.bin here, so no silence goes between the two files.
    Bytes disc = *data_;
    disc.insert(disc.end(), audio_->begin(), audio_->end());
    expect_raw_sectors(chd, disc);
}

// Cooked tracks are stored from the start of each frame; they have no raw
// sectors to offer.
TEST_F(ChdFromTool, CookedTrackReadsUserDataAndNoRawSectors)
{
    ISOReader r;
    ASSERT_TRUE(r.Open(make_chd("cooked.cue", "cooked.chd")));
    EXPECT_EQ(r.GetSectorCount(), iso_->size() / kUser);
    EXPECT_EQ(r.GetVolumeID(), "VELMORANTTEST");
    // Sized for a raw sector because the last check tries a raw read; ReadSector fills only the
    // first kUser bytes.
    uint8_t buf[kRaw];
    uint32_t bad = 0;
    for (uint32_t lba = 0; lba < r.GetSectorCount(); ++lba) {
        if (!r.ReadSector(lba, buf) || std::memcmp(buf, &(*iso_)[size_t(lba) * kUser], kUser) != 0)
            ++bad;
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(r.ReadRawSector(0, buf));
}

TEST_F(ChdFromTool, ChildImageNeedingItsParentIsRefused)
{
    const fs::path parent = make_chd("one.cue", "parent.chd");
    const fs::path child = *dir_ / "child.chd";
    // The -op option makes the tool store the child as differences from the parent, so it cannot
    // be read alone.
    ASSERT_TRUE(run_quiet("chdman createcd -f -i " + quoted(*dir_ / "two.cue") + " -o " + quoted(child) +
                          " -op " + quoted(parent)));
    ISOReader r;
    std::string why;
    EXPECT_FALSE(r.Open(child, &why));
    // The message has to name the cause, not just report a failure.
    EXPECT_NE(why.find("parent"), std::string::npos) << why;
    EXPECT_FALSE(r.IsOpen());
}

// Frames with valid parity lose sync and parity in the tool's CD codecs and
// get them back from the reader. Random user data keeps the rest
// incompressible, so the file size shows whether the tool accepted the
// parity; garbage parity is kept as data and must read back unchanged too.
TEST_F(ChdFromTool, ParityRebuiltFramesReadBackExactly)
{
    const uint32_t sectors = 96;
    Bytes good, bad;
    for (uint32_t lba = 0; lba < sectors; ++lba) {
        Bytes user = pseudo_random(kUser, 1000 + lba);
        Bytes s = mode2_form1_sector(lba, user.data());
        // Copied before the parity is overwritten, so the two images differ in nothing but the
        // parity bytes.
        good.insert(good.end(), s.begin(), s.end());
        Bytes noise = pseudo_random(276, 5000 + lba);
        // Parity fills the end of the sector: 2076 + 276 = 2352.
        std::memcpy(&s[2076], noise.data(), noise.size());
        bad.insert(bad.end(), s.begin(), s.end());
    }
    write_bytes(*dir_ / "good.bin", good);
    write_bytes(*dir_ / "bad.bin", bad);
    write_text(*dir_ / "good.cue", "FILE \"good.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    write_text(*dir_ / "bad.cue", "FILE \"bad.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    const fs::path g = make_chd("good.cue", "good.chd", "-c cdzl");
    const fs::path b = make_chd("bad.cue", "bad.chd", "-c cdzl");
    // Without 12 bytes of sync and 276 of parity, 2064 of 2352 bytes remain, about 0.88 of the
    // input. Frames that keep their noise stay above the 0.9 mark.
    EXPECT_LT(double(fs::file_size(g)), 0.9 * double(good.size()));
    EXPECT_GT(double(fs::file_size(b)), 0.9 * double(bad.size()));
    ISOReader rg, rb;
    ASSERT_TRUE(rg.Open(g));
    ASSERT_TRUE(rb.Open(b));
    expect_raw_sectors(rg, good);
    expect_raw_sectors(rb, bad);
}

// ---------------------------------------------------------------------------
// Images from the test's own writer.
// ---------------------------------------------------------------------------

class ChdWritten : public ::testing::Test {
protected:
    ChdImage image_;
    ScratchDir dir_;

    // Writes image_ as it stands now, always to the same file. A test that changes image_ and
    // opens again must be finished with its earlier reader, whose file is replaced.
    bool open(ISOReader &r, std::string *why = nullptr)
    {
        write_chd(dir_ / "w.chd", image_);
        return r.Open(dir_ / "w.chd", why);
    }
};

TEST_F(ChdWritten, CdZstdRoundTrip)
{
    image_.frames = numbered_frames(40);
    image_.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 40)}};
    ISOReader r;
    std::string why;
    ASSERT_TRUE(open(r, &why)) << why;
    Bytes disc;
    // A stored frame is longer than a sector; only its first kRaw bytes belong to the expected
    // disc.
    for (uint32_t f = 0; f < 40; ++f)
        disc.insert(disc.end(), image_.frames.begin() + std::ptrdiff_t(f * PS1::kCHDFrameBytes),
                    image_.frames.begin() + std::ptrdiff_t(f * PS1::kCHDFrameBytes + kRaw));
    expect_raw_sectors(r, disc);
}

// Track 2 of a 1,001-frame track 1 starts at stored frame 1,004.
TEST_F(ChdWritten, TracksStartOnFourFrameGroups)
{
    // Track 1 is padded from 1001 to 1004 frames, the next multiple of four.
    image_.frames = numbered_frames(1004 + 20);
    image_.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 1001)}, {"CHT2", cht2(2, "MODE2_RAW", 20)}};
    ISOReader r;
    ASSERT_TRUE(open(r));
    // The padding takes up stored frames but no disc addresses.
    EXPECT_EQ(r.TrackStartLBA(2), 1001u);
    uint8_t buf[kRaw];
    ASSERT_TRUE(r.ReadRawSector(1001, buf));
    uint32_t frame = 0;
    // numbered_frames() leaves each frame's number at byte 24, which tells which stored frame was
    // read.
    std::memcpy(&frame, buf + 24, 4);
    EXPECT_EQ(frame, 1004u);
}

TEST_F(ChdWritten, PregapTypes)
{
    image_.frames = numbered_frames(8 + 200);
    // The V in VAUDIO says that the 150 pregap frames are among the 200 stored. The track starts
    // at 8 + 150 = 158 and the disc ends at 8 + 200 = 208.
    image_.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 8)}, {"CHT2", cht2(2, "AUDIO", 200, 150, "VAUDIO")}};
    ISOReader stored;
    ASSERT_TRUE(open(stored));
    EXPECT_EQ(stored.TrackPregapLBA(2), 8u);
    EXPECT_EQ(stored.TrackStartLBA(2), 158u);
    EXPECT_EQ(stored.GetSectorCount(), 208u);

    // Without the V the pregap comes on top of the stored frames, so the disc grows to 8 + 150 +
    // 200 = 358 sectors.
    image_.metadata[1].text = cht2(2, "AUDIO", 200, 150, "AUDIO");
    ISOReader unstored;
    ASSERT_TRUE(open(unstored));
    EXPECT_EQ(unstored.TrackPregapLBA(2), 8u);
    EXPECT_EQ(unstored.TrackStartLBA(2), 158u);
    EXPECT_EQ(unstored.GetSectorCount(), 358u);
    uint8_t buf[kRaw];
    // Sector 100 is inside the pregap, 8 to 157, which has no stored data and must read as zeros.
    ASSERT_TRUE(unstored.ReadRawSector(100, buf));
    EXPECT_EQ(Bytes(buf, buf + kRaw), Bytes(kRaw, 0));
}

TEST_F(ChdWritten, AudioComesOutByteSwapped)
{
    image_.frames = numbered_frames(16);
    image_.metadata = {{"CHT2", cht2(1, "AUDIO", 16)}};
    ISOReader r;
    ASSERT_TRUE(open(r));
    EXPECT_TRUE(r.TrackIsAudio(1));
    uint8_t buf[kRaw];
    ASSERT_TRUE(r.ReadRawSector(5, buf));
    // CHD keeps audio samples with the high byte first, while a raw audio sector has the low byte
    // first.
    const uint8_t *stored = &image_.frames[5 * PS1::kCHDFrameBytes];
    for (uint32_t i = 0; i < kRaw; i += 2) {
        ASSERT_EQ(buf[i], stored[i + 1]) << i;
        ASSERT_EQ(buf[i + 1], stored[i]) << i;
    }
}

TEST_F(ChdWritten, OlderTrackMetadata)
{
    image_.frames = numbered_frames(12);
    // The older tag carries no pregap fields, so the reader must manage without them.
    image_.metadata = {{"CHTR", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:12"}};
    ISOReader r;
    ASSERT_TRUE(open(r));
    EXPECT_EQ(r.GetSectorCount(), 12u);
    EXPECT_EQ(r.TrackCount(), 1u);
}

TEST_F(ChdWritten, RefusedImages)
{
    // Each case spoils one property of an image that is otherwise valid, so a refusal can only
    // come from that property.
    struct Case {
        const char *what;
        std::function<void(ChdImage &)> change;
    } cases[] = {
        {"first track numbered 2", [](ChdImage &s) { s.metadata = {{"CHT2", cht2(2, "MODE2_RAW", 12)}}; }},
        {"unknown track type", [](ChdImage &s) { s.metadata = {{"CHT2", cht2(1, "MODE3", 12)}}; }},
        {"no track metadata", [](ChdImage &s) { s.metadata.clear(); }},
        {"zero frames", [](ChdImage &s) { s.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 0)}}; }},
        {"malformed metadata", [](ChdImage &s) { s.metadata = {{"CHT2", "TRACK:1 TYPE:MODE2_RAW"}}; }},
        {"version 4", [](ChdImage &s) { s.version = 4; }},
        {"parent digest", [](ChdImage &s) { s.parent = true; }},
        {"map checksum", [](ChdImage &s) { s.corrupt_map_crc = true; }},
        {"hunk not whole frames", [](ChdImage &s) { s.hunk_bytes = 4000; }},
    };
    for (const Case &c : cases) {
        // Starts from a fresh image, since a changed version, parent flag or hunk size would carry
        // over into the next case.
        image_ = ChdImage{};
        image_.frames = numbered_frames(12);
        image_.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 12)}};
        c.change(image_);
        ISOReader r;
        std::string why;
        EXPECT_FALSE(open(r, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_FALSE(r.IsOpen()) << c.what;
    }
}

TEST_F(ChdWritten, NotAChdAtAll)
{
    // One file is long enough for a header but holds random bytes; the other ends before a header
    // could.
    write_bytes(dir_ / "junk.chd", pseudo_random(5000, 4));
    write_bytes(dir_ / "tiny.chd", Bytes(10, 0));
    ISOReader r;
    EXPECT_FALSE(r.Open(dir_ / "junk.chd"));
    EXPECT_FALSE(r.Open(dir_ / "tiny.chd"));
}

// A damaged hunk fails its read, and the next read tries again rather than
// serving stale data; a file cut short fails reads past the cut.
TEST_F(ChdWritten, DamagedAndTruncatedHunks)
{
    image_.frames = numbered_frames(32);
    image_.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 32)}};
    write_chd(dir_ / "w.chd", image_);
    Bytes file = read_bytes(dir_ / "w.chd");
    Bytes damaged = file;
    damaged[damaged.size() - 30] ^= 0xFF; // inside the last hunk
    write_bytes(dir_ / "damaged.chd", damaged);
    ISOReader r;
    ASSERT_TRUE(r.Open(dir_ / "damaged.chd"));
    uint8_t buf[kRaw];
    EXPECT_TRUE(r.ReadRawSector(0, buf));
    EXPECT_FALSE(r.ReadRawSector(31, buf));
    EXPECT_FALSE(r.ReadRawSector(31, buf));
    // A failed hunk must not spoil the reader for the intact ones.
    EXPECT_TRUE(r.ReadRawSector(1, buf));

    // The image still has to open with 200 bytes missing at its end; only reads that reach the
    // lost data fail.
    Bytes cut(file.begin(), file.end() - 200);
    write_bytes(dir_ / "cut.chd", cut);
    ISOReader c;
    ASSERT_TRUE(c.Open(dir_ / "cut.chd"));
    EXPECT_TRUE(c.ReadRawSector(0, buf));
    EXPECT_FALSE(c.ReadRawSector(31, buf));
}

TEST(ChdParity, ModeTwoHeaderCountsAsZero)
{
    Bytes user = pseudo_random(kUser, 3);
    Bytes a = mode2_form1_sector(10, user.data());
    // Only the address differs from the first sector; user data and mode are the same.
    Bytes b = mode2_form1_sector(11, user.data());
    // Same payload at another address: the parity does not depend on the
    // Mode 2 header.
    EXPECT_EQ(Bytes(a.begin() + 2076, a.end()), Bytes(b.begin() + 2076, b.end()));
    // In Mode 1 the header does count, so the parity computed anew for the same payload must
    // differ.
    a[15] = 1;
    PS1::cd_ecc_generate(a.data());
    EXPECT_NE(Bytes(a.begin() + 2076, a.end()), Bytes(b.begin() + 2076, b.end()));
}

} // namespace
