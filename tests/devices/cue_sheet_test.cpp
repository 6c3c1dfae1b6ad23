// Cue sheet parser: FILE, TRACK, INDEX, PREGAP and POSTGAP lines, payload
// types, lenient handling of bad lines, and file name resolution.
#include "devices/disc/cue_sheet.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_fixtures;
using VelmorantV4::CueSheet;
using VelmorantV4::parse_cue_sheet;

struct TrackWant {
    int32_t number;
    bool audio;
    // Counts from 0 in the order of the FILE lines that were kept, so a track under the second
    // file has 1.
    uint64_t file_index;
    // Times are held in sectors, 75 to the second: mm:ss:ff becomes (mm * 60 + ss) * 75 + ff.
    // 00:04:00 is 300 and 00:00:05 is 5.
    int32_t index01;
    int32_t index00;
    // Needed because index00 is 0 both when the line is missing and when it reads 00:00:00.
    bool has_index00;
    int32_t pregap;
    int32_t postgap;
    // Taken from the number after the slash, and 2352 for AUDIO. It is 0 where the type names no
    // size, as with CDG or a bare MODE1.
    uint32_t sector_size;
};

struct CueCase {
    const char *name;
    std::string text;
    std::vector<std::string> file_names;
    // Runs parallel to file_names: entry i says whether file i was declared as BINARY.
    std::vector<bool> binary;
    std::vector<TrackWant> tracks;
    // Needs at least one file, with the listed files present and binary. It does not need a track:
    // several cases below expect no tracks and are still usable.
    bool usable;
};

class CueCases : public ::testing::TestWithParam<CueCase> {};

// Only a.bin and b.bin exist in the scratch folder. A case naming another file, such as "my
// disc.bin", still parses but is expected to be unusable.
TEST_P(CueCases, ParsesAsExpected)
{
    const CueCase &c = GetParam();
    ScratchDir dir;
    write_bytes(dir / "a.bin", Bytes(kRaw, 0));
    write_bytes(dir / "b.bin", Bytes(kRaw, 0));
    write_text(dir / "disc.cue", c.text);
    CueSheet sheet = parse_cue_sheet(dir / "disc.cue");
    ASSERT_TRUE(sheet.read);
    // The sizes are asserted before the loops, because a short list would otherwise be indexed
    // past its end.
    ASSERT_EQ(sheet.files.size(), c.file_names.size());
    for (size_t i = 0; i < c.file_names.size(); ++i) {
        EXPECT_EQ(sheet.files[i].name, c.file_names[i]) << i;
        // The cast turns the proxy object that vector<bool> returns into a plain bool for the
        // comparison.
        EXPECT_EQ(sheet.files[i].binary, bool(c.binary[i])) << i;
    }
    ASSERT_EQ(sheet.tracks.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
        const auto &t = sheet.tracks[i];
        const TrackWant &w = c.tracks[i];
        EXPECT_EQ(t.number, w.number) << i;
        EXPECT_EQ(t.audio, w.audio) << i;
        EXPECT_EQ(t.file_index, w.file_index) << i;
        EXPECT_EQ(t.index01, w.index01) << i;
        EXPECT_EQ(t.index00, w.index00) << i;
        EXPECT_EQ(t.has_index00, w.has_index00) << i;
        EXPECT_EQ(t.pregap, w.pregap) << i;
        EXPECT_EQ(t.postgap, w.postgap) << i;
        EXPECT_EQ(t.sector_size, w.sector_size) << i;
    }
    EXPECT_EQ(sheet.usable(), c.usable);
}

// A track gets an entry only at its first INDEX 01; a later INDEX 01 or PREGAP changes nothing,
// and a POSTGAP before it is ignored. A time that is out of range drops its line alone, so the
// next INDEX 01 can still count. A FILE with an empty name is not listed, yet it ends the current
// track, which leaves the INDEX after it without an owner. CDTEXTFILE takes a place in the file
// list, so the real track file moves to index 1.
const CueCase kCueCases[] = {
    {"single_data_track",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
     {"a.bin"}, {true}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}, true},
    {"crlf_line_ends",
     "FILE \"a.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n",
     {"a.bin"}, {true}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}, true},
    {"lower_case_keywords_and_type",
     "file a.bin binary\ntrack 1 mode1/2048\nindex 1 00:00:01\n",
     {"a.bin"}, {true}, {{1, false, 0, 1, 0, false, 0, 0, 2048}}, true},
    {"quoted_name_keeps_blank",
     "FILE \"my disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
     {"my disc.bin"}, {true}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}, false},
    {"two_files_audio_pregap",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
     "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n",
     {"a.bin", "b.bin"}, {true, true},
     {{1, false, 0, 0, 0, false, 0, 0, 2352}, {2, true, 1, 0, 0, false, 150, 0, 2352}}, true},
    {"index00_and_postgap",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n    POSTGAP 00:01:00\n"
     "  TRACK 02 AUDIO\n    INDEX 00 00:02:00\n    INDEX 01 00:04:00\n",
     {"a.bin"}, {true},
     {{1, false, 0, 0, 0, false, 0, 75, 2352}, {2, true, 0, 300, 150, true, 0, 0, 2352}}, true},
    {"declared_sizes",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n"
     "  TRACK 02 CDG\n    INDEX 01 00:01:00\n  TRACK 03 MODE1\n    INDEX 01 00:02:00\n",
     {"a.bin"}, {true},
     {{1, false, 0, 0, 0, false, 0, 0, 2336}, {2, false, 0, 75, 0, false, 0, 0, 0},
      {3, false, 0, 150, 0, false, 0, 0, 0}}, true},
    {"wave_payload_is_not_binary",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
     "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n",
     {"a.bin", "b.wav"}, {true, false},
     {{1, false, 0, 0, 0, false, 0, 0, 2352}, {2, true, 1, 0, 0, false, 0, 0, 2352}}, false},
    {"mp3_payload_is_not_binary",
     "FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
     {"a.mp3"}, {false}, {{1, true, 0, 0, 0, false, 0, 0, 2352}}, false},
    {"cdtextfile_reads_as_file_without_type",
     "CDTEXTFILE \"a.bin\"\nFILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
     {"a.bin", "a.bin"}, {false, true}, {{1, false, 1, 0, 0, false, 0, 0, 2352}}, false},
    {"empty_quoted_name_dropped_and_resets",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\nFILE \"\" BINARY\n    INDEX 01 00:00:00\n",
     {"a.bin"}, {true}, {}, true},
    {"index_before_track_or_file_ignored",
     "INDEX 01 00:00:00\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nFILE \"a.bin\" BINARY\nINDEX 01 00:00:00\n",
     {"a.bin"}, {true}, {}, true},
    {"pregap_after_index_and_postgap_before_ignored",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    POSTGAP 00:00:10\n    INDEX 01 00:00:00\n"
     "    PREGAP 00:00:20\n    INDEX 01 00:00:30\n",
     {"a.bin"}, {true}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}, true},
    {"track_without_index01_has_no_entry",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 00 00:00:00\n",
     {"a.bin"}, {true}, {}, true},
    {"negative_and_oversized_times_dropped",
     "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    PREGAP -1:00:00\n    INDEX 01 99999999:00:00\n"
     "    INDEX 01 00:00:05\n",
     {"a.bin"}, {true}, {{1, false, 0, 5, 0, false, 0, 0, 2352}}, true},
    {"unknown_lines_and_garbage_skipped",
     "REM GENRE Game\nCATALOG 0000000000000\nTITLE x\n\x01\x02garbage\nFILE \"a.bin\" BINARY\n"
     "  TRACK 01 MODE2/2352\n    FLAGS DCP\n    INDEX 01 00:00:00\n",
     {"a.bin"}, {true}, {{1, false, 0, 0, 0, false, 0, 0, 2352}}, true},
};

// gtest needs these names to be unique and made of letters, digits and underscores only, which a
// new case must respect.
INSTANTIATE_TEST_SUITE_P(Sheets, CueCases, ::testing::ValuesIn(kCueCases),
                         [](const ::testing::TestParamInfo<CueCase> &info) { return std::string(info.param.name); });

TEST(CueSheet, UnreadableSheetIsEmpty)
{
    ScratchDir dir;
    CueSheet sheet = parse_cue_sheet(dir / "missing.cue");
    // A sheet that cannot be opened is reported through this flag and not by an exception. It
    // tells a missing sheet from one that was read but holds nothing.
    EXPECT_FALSE(sheet.read);
    EXPECT_TRUE(sheet.files.empty());
    EXPECT_TRUE(sheet.tracks.empty());
    EXPECT_FALSE(sheet.usable());
}

TEST(CueSheet, NoFileIsUnusable)
{
    ScratchDir dir;
    write_text(dir / "x.cue", "REM nothing\n");
    CueSheet sheet = parse_cue_sheet(dir / "x.cue");
    EXPECT_TRUE(sheet.read);
    EXPECT_FALSE(sheet.usable());
    // With no file at all there is no foreign payload to report, so a caller can tell an empty
    // sheet from one that names, say, a WAVE file.
    EXPECT_FALSE(sheet.has_non_binary_file());
}

TEST(CueSheet, MissingFileIsUnusable)
{
    ScratchDir dir;
    write_text(dir / "x.cue", "FILE \"gone.bin\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
    CueSheet sheet = parse_cue_sheet(dir / "x.cue");
    ASSERT_EQ(sheet.files.size(), 1u);
    // The entry is kept and only marked absent, so the name remains available for a message.
    EXPECT_FALSE(sheet.files[0].present);
    EXPECT_FALSE(sheet.usable());
}

TEST(CueSheet, DataFileIndex)
{
    ScratchDir dir;
    write_text(dir / "x.cue",
               "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n TRACK 02 MODE2/2352\n INDEX 01 00:00:00\n");
    // The index is that of the file holding the data track, here the second file, as the first has
    // audio only.
    EXPECT_EQ(parse_cue_sheet(dir / "x.cue").data_file_index(), 1u);
    write_text(dir / "y.cue", "FILE \"a.bin\" BINARY\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n");
    // Without a data track the answer falls back to the first file, so 0 alone does not prove that
    // there is one.
    EXPECT_EQ(parse_cue_sheet(dir / "y.cue").data_file_index(), 0u);
}

TEST(CueSheet, ResolvesNamesRegardlessOfCaseAndSlashes)
{
    ScratchDir dir;
    write_bytes(dir / "Game (Track 1).BIN", Bytes(kRaw, 0));
    write_bytes(dir / "tracks" / "Track02.bin", Bytes(kRaw, 0));
    auto r = VelmorantV4::resolve_cue_relative_file(dir.path(), "game (track 1).bin");
    // The result carries the spelling found on disk, not the one in the sheet, which matters where
    // file names are case-sensitive.
    EXPECT_EQ(r, dir / "Game (Track 1).BIN");
    // A backslash in a sheet separates folders on every platform, and the folder and the file name
    // are both matched.
    r = VelmorantV4::resolve_cue_relative_file(dir.path(), "tracks\\track02.BIN");
    EXPECT_EQ(r, dir.path() / "tracks" / "Track02.bin");
    r = VelmorantV4::resolve_cue_relative_file(dir.path(), "absent.bin");
    // A name with no match comes back joined to the folder as written. An empty path is thus kept
    // for names that are refused.
    EXPECT_EQ(r, dir / "absent.bin");
}

// Names from a sheet must not reach files outside the sheet's folder.
TEST(CueSheet, NamesOutsideTheFolderAreNotFollowed)
{
    ScratchDir dir;
    // This file really exists one level up, so the empty results below come from refusing the name
    // and not from failing to find it.
    write_bytes(dir / "secret.bin", Bytes(kRaw, 1));
    write_bytes(dir / "disc" / "inner.bin", Bytes(kRaw, 0));
    const auto cue_dir = dir.path() / "disc";
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, "../secret.bin").empty());
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, "..\\secret.bin").empty());
    // An absolute path is refused even without any "..", and so is one that starts with a drive
    // letter, on any platform.
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, (dir / "secret.bin").string()).empty());
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, "C:\\games\\secret.bin").empty());
    // One step down and two up ends above the folder. The count is made on the name itself, as no
    // "sub" folder exists here.
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, "sub/../../secret.bin").empty());
    // A NUL byte would cut the name short at the file system: "inner.bin".
    EXPECT_TRUE(VelmorantV4::resolve_cue_relative_file(cue_dir, std::string("inner.bin\0.txt", 14)).empty());
    // Here the steps cancel out, so the name stays inside and is accepted. The path is returned as
    // written, with "sub/.." still in it.
    EXPECT_EQ(VelmorantV4::resolve_cue_relative_file(cue_dir, "sub/../inner.bin"), cue_dir / "sub/../inner.bin");

    // The same names go through the whole parser, to show that it uses the check. The explicit
    // length 14 is 9 + 1 + 4 characters; without it the string would end at the NUL.
    for (const std::string &name : {std::string("../secret.bin"), std::string("inner.bin\0.txt", 14)}) {
        write_text(cue_dir / "x.cue", "FILE \"" + name + "\" BINARY\n TRACK 01 MODE2/2352\n INDEX 01 00:00:00\n");
        CueSheet sheet = parse_cue_sheet(cue_dir / "x.cue");
        // The refused file is still listed, but counts as absent, and that makes the sheet
        // unusable.
        ASSERT_EQ(sheet.files.size(), 1u);
        EXPECT_FALSE(sheet.files[0].present);
        EXPECT_FALSE(sheet.usable());
    }
}

TEST(CueSheet, ExtensionMatchIgnoresCase)
{
    EXPECT_TRUE(VelmorantV4::path_has_extension_ci("a/b.CuE", ".cue"));
    // The whole last extension is compared, so ".cue" does not match as a mere prefix of ".cue2".
    EXPECT_FALSE(VelmorantV4::path_has_extension_ci("a/b.cue2", ".cue"));
    EXPECT_FALSE(VelmorantV4::path_has_extension_ci("a/b", ".cue"));
    // A name without a dot has the empty extension, so asking for "" finds files that have none.
    EXPECT_TRUE(VelmorantV4::path_has_extension_ci("a/b", ""));
}

} // namespace
