// Disc path resolution: track files replaced by their cue sheet, unusable
// cue sheets replaced by a bare image, and the sentences for the player.
#include "devices/disc/disc_path.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace disc_fixtures;
using VelmorantV4::resolve_disc_path;

const char *kThreeTracks =
    "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "FILE \"Game (Track 2).bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
    "FILE \"Game (Track 3).bin\" BINARY\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n";

void make_three_track_disc(const ScratchDir &dir, const std::string &cue_name)
{
    for (int t = 1; t <= 3; ++t)
        write_bytes(dir / ("Game (Track " + std::to_string(t) + ").bin"), Bytes(kRaw, 0));
    write_text(dir / cue_name, kThreeTracks);
}

TEST(DiscPath, TrackFileIsReplacedByItsCue)
{
    ScratchDir dir;
    make_three_track_disc(dir, "Game (Track 1).cue");
    auto r = resolve_disc_path(dir / "Game (Track 1).bin");
    EXPECT_EQ(r.mount, dir / "Game (Track 1).cue");
    EXPECT_EQ(r.data_file, dir / "Game (Track 1).bin");
    EXPECT_TRUE(r.cue);
    EXPECT_TRUE(r.owning_cue);
    EXPECT_FALSE(r.fallback);
    EXPECT_EQ(r.message, "Mounting \"Game (Track 1).cue\" instead of \"Game (Track 1).bin\" so the disc's 3 "
                         "tracks (including CD audio) are available.");
}

TEST(DiscPath, SingleTrackCueIsMountedWithoutAMessage)
{
    ScratchDir dir;
    write_bytes(dir / "solo.bin", Bytes(kRaw, 0));
    write_text(dir / "solo.cue", "FILE \"solo.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "solo.bin");
    EXPECT_EQ(r.mount, dir / "solo.cue");
    EXPECT_TRUE(r.owning_cue);
    EXPECT_TRUE(r.message.empty());
}

TEST(DiscPath, OwningCueOfAnotherNameIsFoundInTheFolder)
{
    ScratchDir dir;
    make_three_track_disc(dir, "Some Name.cue");
    write_text(dir / "Unrelated.cue", "FILE \"other.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    write_bytes(dir / "other.bin", Bytes(kRaw, 0));
    auto r = resolve_disc_path(dir / "Game (Track 2).bin");
    EXPECT_EQ(r.mount, dir / "Some Name.cue");
    EXPECT_EQ(r.data_file, dir / "Game (Track 1).bin");
    EXPECT_TRUE(r.owning_cue);

    auto lone = resolve_disc_path(dir / "nothing.img");
    EXPECT_EQ(lone.mount, dir / "nothing.img");
    EXPECT_FALSE(lone.cue);
    EXPECT_TRUE(lone.message.empty());
}

TEST(DiscPath, UsableCueMountsItselfWithItsDataFile)
{
    ScratchDir dir;
    write_bytes(dir / "a.bin", Bytes(kRaw, 0));
    write_bytes(dir / "d.bin", Bytes(kRaw, 0));
    write_text(dir / "x.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
               "FILE \"d.bin\" BINARY\n TRACK 02 MODE2/2352\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "x.cue");
    EXPECT_TRUE(r.cue);
    EXPECT_FALSE(r.owning_cue);
    EXPECT_EQ(r.mount, dir / "x.cue");
    EXPECT_EQ(r.data_file, dir / "d.bin");
    EXPECT_TRUE(r.message.empty());
}

TEST(DiscPath, MissingDataFileFallsBackToSameStemImage)
{
    ScratchDir dir;
    write_bytes(dir / "Disc.bin", Bytes(kRaw, 0));
    write_text(dir / "Disc.cue", "FILE \"Disc (Track 1).bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "Disc.cue");
    EXPECT_TRUE(r.fallback);
    EXPECT_FALSE(r.cue);
    EXPECT_EQ(r.mount, dir / "Disc.bin");
    EXPECT_EQ(r.data_file, dir / "Disc.bin");
    EXPECT_EQ(r.message, "The cue sheet \"Disc.cue\" does not resolve to a usable BINARY payload; falling back to "
                         "\"Disc.bin\". CD audio tracks described by the cue will not be available.");
}

TEST(DiscPath, FallbackByStemScansTheFolder)
{
    ScratchDir dir;
    write_bytes(dir / "Disc.ISO", Bytes(kUser * 20, 0));
    write_text(dir / "Disc.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "Disc.cue");
    EXPECT_TRUE(r.fallback);
    EXPECT_EQ(r.mount, dir / "Disc.ISO");
}

// A file that is no cue sheet beside an image of its name: the cue given
// is refused and named, not swapped for the image.
TEST(DiscPath, AJunkCueSheetIsNotSwappedForAnImageOfItsName)
{
    ScratchDir dir;
    write_text(dir / "Disc.cue", "this is not a cue sheet\n");
    write_bytes(dir / "Disc.iso", Bytes(kUser * 20, 0));
    auto r = resolve_disc_path(dir / "Disc.cue");
    EXPECT_FALSE(r.fallback);
    EXPECT_EQ(r.mount, dir / "Disc.cue");
    EXPECT_EQ(r.message, "The cue sheet \"Disc.cue\" names no FILE.");
}

TEST(DiscPath, WaveTrackFallsBackToTheBinaryDataFile)
{
    ScratchDir dir;
    write_bytes(dir / "data.bin", Bytes(kRaw, 0));
    write_bytes(dir / "music.wav", Bytes(100, 0));
    write_text(dir / "g.cue",
               "FILE \"data.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"
               "FILE \"music.wav\" WAVE\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "g.cue");
    EXPECT_TRUE(r.fallback);
    EXPECT_EQ(r.mount, dir / "data.bin");
    EXPECT_NE(r.message.find("falling back to \"data.bin\""), std::string::npos);
}

TEST(DiscPath, MessagesWithoutAFallback)
{
    ScratchDir dir;
    write_text(dir / "two.cue",
               "FILE \"one.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n"
               "FILE \"two.bin\" BINARY\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n");
    auto r = resolve_disc_path(dir / "two.cue");
    EXPECT_FALSE(r.fallback);
    EXPECT_EQ(r.mount, dir / "two.cue");
    EXPECT_EQ(r.message, "The cue sheet \"two.cue\" references files that are not next to it: \"one.bin\", \"two.bin\".");

    write_text(dir / "wave.cue", "FILE \"a.wav\" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n");
    write_bytes(dir / "a.wav", Bytes(100, 0));
    EXPECT_EQ(resolve_disc_path(dir / "wave.cue").message,
              "The cue sheet \"wave.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
              "sector geometry and cannot be mounted.");

    write_text(dir / "empty.cue", "REM nothing here\n");
    EXPECT_EQ(resolve_disc_path(dir / "empty.cue").message, "The cue sheet \"empty.cue\" names no FILE.");
    EXPECT_EQ(resolve_disc_path(dir / "absent.cue").message, "The cue sheet \"absent.cue\" could not be read.");
}

TEST(DiscPath, OtherKindsAreReturnedUnchanged)
{
    ScratchDir dir;
    write_bytes(dir / "x.chd", Bytes(10, 0));
    write_bytes(dir / "x.cue", Bytes(10, 0));
    for (const char *name : {"x.chd", "x.pbp", "x"}) {
        auto r = resolve_disc_path(dir / name);
        EXPECT_EQ(r.mount, dir / name);
        EXPECT_EQ(r.data_file, dir / name);
        EXPECT_FALSE(r.cue || r.fallback || r.owning_cue);
        EXPECT_TRUE(r.message.empty());
    }
    auto empty = resolve_disc_path("");
    EXPECT_TRUE(empty.mount.empty());
}

TEST(DiscPath, RelativePathIsMadeAbsolute)
{
    ScratchDir dir;
    write_bytes(dir / "rel.chd", Bytes(10, 0));
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    auto r = resolve_disc_path("rel.chd");
    fs::current_path(before);
    EXPECT_TRUE(r.requested.is_absolute());
    EXPECT_EQ(r.mount, dir / "rel.chd");
}

} // namespace
