// Files of the effective disc, on images the system's ISO maker builds:
// lookups, reads, replacement and the disc a multi-disc resolver names.
#include "mods/mod_commit.h"
#include "mods/mod_disc_extents.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_runtime.h"

#include "devices/disc/cd_sector.h"
#include "disc_fixtures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VelmorantV4::state;

// The path that resolved_disc() answers. The resolver is a plain function pointer that carries no
// data of its own, so a test steers it through this global. It borrows the characters of a string
// local to the test, which must stay alive while reads can still ask for it.
const char *g_resolved_disc = nullptr;
const char *resolved_disc()
{
    return g_resolved_disc;
}
// Answers 2 so that a test can tell it from the 0 that psx_mod_mounted_disc() gives without a
// resolver.
int disc_two()
{
    return 2;
}

// Counts calls of the progress hook. SetUp zeroes it because tests run in one process share it.
int g_heartbeats = 0;
void heartbeat()
{
    ++g_heartbeats;
}

// Builds a stock image with genisoimage and installs a plan that has one plugin and no writes, so
// reads see the stock disc until a test adds a replacement. Tests change state() directly where
// they need a situation that would otherwise take a whole boot.
class ModDiscFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here keeps the test body from running, but TearDown still runs, so it must cope
        // with a fixture that was never set up.
        if (!disc_fixtures::have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        VelmorantV4::mod_runtime_reset_for_tests();
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
        disc_fixtures::make_game_tree(scratch / "tree");
        iso_ = disc_fixtures::make_iso(scratch / "tree", scratch / "stock.iso", "STOCK");
        ASSERT_FALSE(iso_.empty());
        // The plan needs one plugin because begin_activation() takes the address of the first
        // entry.
        VelmorantV4::ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'f');
        r.plugins.push_back({"test.files", "pkg", "feat"});
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
        // Names the disc by hand instead of having it measured; the reads below open whatever this
        // path holds at the time of the call.
        state().measured_disc_path = scratch / "stock.iso";
        g_heartbeats = 0;
    }
    void TearDown() override
    {
        // The resolver goes before the pointer it would hand out, so no hook of this test outlives
        // the strings and counters it uses.
        mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
        mod_runtime_set_progress_hook(nullptr);
        g_resolved_disc = nullptr;
        VelmorantV4::mod_runtime_reset_for_tests();
    }

    // Opens the window in which psx_mod_replace_disc_file() accepts calls. current_plugin points
    // into the plan's own vector, so the plan must not be replaced or its plugins regrown before
    // end_activation().
    void begin_activation()
    {
        state().activating = true;
        state().current_plugin = &state().plan.plugins[0];
    }
    void end_activation()
    {
        state().activating = false;
        state().current_plugin = nullptr;
    }

    // Asks for the size with a null buffer of capacity 0, then reads into a buffer of exactly that
    // size. A failed call and a count that differs from the size both come back as an empty
    // result, so an empty file would look like a failure too.
    static Bytes read_file(const char *path)
    {
        uint32_t size = 0;
        if (!psx_mod_read_disc_file(path, nullptr, 0, &size))
            return {};
        Bytes bytes(size);
        uint32_t got = 0;
        return psx_mod_read_disc_file(path, bytes.data(), size, &got) && got == size ? bytes : Bytes{};
    }

    // The number of 2048-byte sectors in the stock image, which is also the first sector number
    // past its end.
    uint32_t stock_sectors() const { return uint32_t(iso_.size() / 2048); }

    // Holds the mods folder, the file trees and the images.
    test_files::ScratchDir scratch;
    // The bytes of stock.iso, kept in memory so that sector numbers and record offsets can be
    // checked against the image itself.
    Bytes iso_;
};

TEST_F(ModDiscFiles, LookupsIgnoreCaseSeparatorsAndRecordVersions)
{
    const Bytes expected = disc_fixtures::pseudo_random(5000, 2);
    EXPECT_EQ(read_file("DATA/FILE.BIN"), expected);
    EXPECT_EQ(read_file("data\\file.bin"), expected);
    EXPECT_EQ(read_file("//Data//File.Bin"), expected);
    EXPECT_EQ(read_file("DATA/SUB/DEEP.TXT"), Bytes({'d', 'e', 'e', 'p', '\n'}));
    // The expected content is 40 bytes of 'n', since 39 % 26 is 13.
    EXPECT_EQ(read_file("MANY/ENTRY_NUMBER_39.DAT"), Bytes(40, 'a' + 39 % 26)) << "a second directory sector";
    EXPECT_TRUE(read_file("DATA/FILE.BIN;1").empty()) << "only the directory records lose their version";
    EXPECT_TRUE(read_file("DATA").empty()) << "a directory is not a file";
    EXPECT_TRUE(read_file("DATA/NONE.BIN").empty());
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(scratch / "stock.iso"));
    uint32_t sector = 0, size = 0;
    bool directory = false;
    // A value the lookup would not produce by chance, so that an untouched output can be told from
    // a written one.
    uint64_t record = 77;
    ASSERT_TRUE(VelmorantV4::find_effective_file(reader, "", sector, size, directory, &record));
    EXPECT_TRUE(directory);
    EXPECT_EQ(record, 77u) << "the root has no record to name";
    ASSERT_TRUE(VelmorantV4::find_effective_file(reader, "SYSTEM.CNF", sector, size, directory, &record));
    EXPECT_FALSE(directory);
    // The record comes back as a byte offset into the image. In an ISO 9660 directory record byte
    // 32 holds the name's length and the name starts at byte 33, with its version still attached.
    const uint8_t *at = iso_.data() + record;
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(at + 33), at[32]), "SYSTEM.CNF;1");
}

TEST_F(ModDiscFiles, SizeQueriesAndShortBuffers)
{
    // Starts at a wrong value so that the call must write it.
    uint32_t size = 9;
    ASSERT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, &size), 1);
    EXPECT_EQ(size, 5000u);
    // One byte too few for the 5000-byte file. The read fails as a whole instead of returning a
    // truncated file, and reports size 0, not the size it would have needed.
    Bytes buffer(4999);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", buffer.data(), 4999, &size), 0);
    EXPECT_EQ(size, 0u);
    // A null buffer is a size query only together with capacity 0; with capacity 10 it is an
    // error.
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 10, &size), 0);
    EXPECT_EQ(psx_mod_read_disc_file("", nullptr, 0, &size), 0);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, nullptr), 0);
    uint32_t first = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("SLUS_123.45", &first, &size), 1);
    EXPECT_EQ(size, 6000u);
    // The extent is a sector number in the 2048-byte image, so the file's bytes start at first *
    // 2048.
    EXPECT_EQ(Bytes(iso_.begin() + first * 2048, iso_.begin() + first * 2048 + 6000),
              disc_fixtures::pseudo_random(6000, 1));
    // first and size still hold the values of the successful call, which shows that a failure
    // zeroes both outputs.
    EXPECT_EQ(psx_mod_disc_file_extent("DATA", &first, &size), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(size, 0u);
}

TEST_F(ModDiscFiles, WholeSectorReadsAndTheirReasons)
{
    // Starts with one stale byte to show that the read replaces the vector's content instead of
    // appending to it.
    std::vector<uint8_t> bytes{1};
    uint32_t first = 0, size = 0;
    std::string error;
    ASSERT_TRUE(VelmorantV4::mod_runtime_read_disc_file_sectors("DATA/FILE.BIN", 0, bytes, first, size, &error));
    // The 5000 bytes take three sectors, 3 * 2048 = 6144, and size still tells the file's true
    // length. The remaining 1144 bytes are the zeros that pad the last sector.
    EXPECT_EQ(bytes.size(), 6144u);
    EXPECT_EQ(size, 5000u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 5000), disc_fixtures::pseudo_random(5000, 2));
    EXPECT_EQ(Bytes(bytes.begin() + 5000, bytes.end()), Bytes(1144, 0));
    // With 4096 as the second argument the 5000-byte file is refused, where 0 let it through. The
    // refusal also empties the vector filled by the call before.
    EXPECT_FALSE(VelmorantV4::mod_runtime_read_disc_file_sectors("DATA/FILE.BIN", 4096, bytes, first, size, &error));
    EXPECT_EQ(error, "DATA/FILE.BIN: unsupported size 5000");
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(size, 0u);
    // A directory gets the same reason as a missing name.
    EXPECT_FALSE(VelmorantV4::mod_runtime_read_disc_file_sectors("DATA/SUB", 0, bytes, first, size, &error));
    EXPECT_EQ(error, "DATA/SUB: not found on the disc");
    // The image was readable a moment ago; changing the path alone must be enough for the next
    // read to fail, each time with a reason that tells a disc that cannot be opened from no disc
    // at all.
    state().measured_disc_path = scratch / "gone.iso";
    EXPECT_FALSE(VelmorantV4::mod_runtime_read_disc_file_sectors("DATA/FILE.BIN", 0, bytes, first, size, &error));
    EXPECT_EQ(error, "DATA/FILE.BIN: cannot open disc");
    state().measured_disc_path.clear();
    EXPECT_FALSE(VelmorantV4::mod_runtime_read_disc_file_sectors("DATA/FILE.BIN", 0, bytes, first, size, &error));
    EXPECT_EQ(error, "DATA/FILE.BIN: no disc mounted");
}

TEST_F(ModDiscFiles, AOneByteReplacementIsOneZeroPaddedSector)
{
    begin_activation();
    const uint8_t one = 0x5A;
    uint32_t first = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", &one, 1, &first), 1);
    // Replacement data lies past the end of the stock image, so its first sector is the stock
    // sector count.
    EXPECT_EQ(first, stock_sectors());
    EXPECT_EQ(state().extent_start_sector, stock_sectors());
    ASSERT_EQ(state().extent_payloads.size(), 1u);
    const Bytes &stored = state().extent_payloads[0];
    // A stored sector is a raw 2352-byte one without its 12 sync and 4 header bytes: 8 of
    // subheader, 2048 of data, 4 of EDC and 276 of ECC make 2336.
    ASSERT_EQ(stored.size(), 2336u);
    // The four subheader bytes are stored twice, as mode 2 sectors require. The 8 is the submode's
    // data bit, and with the form bit clear the sector is form 1.
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 8), (Bytes{0, 0, 8, 0, 0, 0, 8, 0}));
    EXPECT_EQ(stored[8], 0x5A);
    EXPECT_EQ(Bytes(stored.begin() + 9, stored.begin() + 2056), Bytes(2047, 0));
    // The EDC covers the subheader and the data, 8 + 2048 bytes, and is stored low byte first. The
    // ECC after it stays zero.
    const uint32_t edc = PS1::cd_edc(stored.data(), 2056);
    EXPECT_EQ(Bytes(stored.begin() + 2056, stored.begin() + 2060),
              (Bytes{uint8_t(edc), uint8_t(edc >> 8), uint8_t(edc >> 16), uint8_t(edc >> 24)}));
    EXPECT_EQ(Bytes(stored.begin() + 2060, stored.end()), Bytes(276, 0));
    end_activation();
    uint32_t sector = 0, size = 0;
    // The lookup now goes through the changed directory record, so it must name the new sector and
    // the new length together.
    ASSERT_EQ(psx_mod_disc_file_extent("DATA/FILE.BIN", &sector, &size), 1);
    EXPECT_EQ(sector, first);
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(read_file("DATA/FILE.BIN"), Bytes{0x5A});
    EXPECT_EQ(read_file("DATA/SUB/DEEP.TXT"), Bytes({'d', 'e', 'e', 'p', '\n'})) << "its neighbours stay";
}

TEST_F(ModDiscFiles, ReplacingTwiceReusesTheRecordsPatch)
{
    begin_activation();
    const Bytes first_data(3000, 1), second_data(5000, 2);
    uint32_t first = 0, second = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", first_data.data(), 3000, &first), 1);
    ASSERT_EQ(psx_mod_replace_disc_file("data/file.bin", second_data.data(), 5000, &second), 1);
    // 3000 bytes fill two sectors, so the next free one is first + 2.
    EXPECT_EQ(second, first + 2) << "after the first's two sectors";
    // Both extents stay although the file now points to the second only; the directory record, in
    // contrast, keeps a single patch that is rewritten.
    EXPECT_EQ(state().disc_extents.size(), 2u);
    EXPECT_EQ(state().derived_disc_patches.size(), 1u);
    EXPECT_EQ(state().extent_start_sector, stock_sectors());
    const uint8_t deep = 'D';
    uint32_t third = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("DATA/SUB/DEEP.TXT", &deep, 1, &third), 1);
    // The second replacement's 5000 bytes took three sectors. This file has another directory
    // record, hence a second patch.
    EXPECT_EQ(third, second + 3);
    EXPECT_EQ(state().derived_disc_patches.size(), 2u);
    end_activation();
    EXPECT_EQ(read_file("DATA/FILE.BIN"), second_data);
    EXPECT_EQ(read_file("DATA/SUB/DEEP.TXT"), Bytes{'D'});
}

TEST_F(ModDiscFiles, RefusedReplacementsChangeNothing)
{
    const Bytes data(16, 3);
    // Starts nonzero so that the zero written by a refused call shows.
    uint32_t first = 9;
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", data.data(), 16, &first), 0) << "outside activation";
    begin_activation();
    // Each case spoils one argument of a call that would otherwise be accepted: the path, the data
    // pointer or the size. The largest size is one byte more than 360000 sectors of 2048 bytes.
    struct Case {
        const char *path;
        const uint8_t *data;
        uint32_t size;
    } cases[] = {{"DATA", data.data(), 16},         {"DATA/NONE.BIN", data.data(), 16},
                 {"", data.data(), 16},             {nullptr, data.data(), 16},
                 {"DATA/FILE.BIN", nullptr, 16},    {"DATA/FILE.BIN", data.data(), 0},
                 {"DATA/FILE.BIN", data.data(), 737280001u}};
    for (const Case &c : cases) {
        EXPECT_EQ(psx_mod_replace_disc_file(c.path, c.data, c.size, &first), 0) << (c.path ? c.path : "null");
        EXPECT_EQ(first, 0u);
    }
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", data.data(), 16, nullptr), 0);
    // A patch that overlaps the record's slot without being it.
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open(scratch / "stock.iso"));
    uint32_t sector = 0, size = 0;
    bool directory = false;
    uint64_t record = 0;
    ASSERT_TRUE(VelmorantV4::find_effective_file(reader, "DATA/FILE.BIN", sector, size, directory, &record));
    // Byte 10 of a directory record starts its little-endian length, here 5000 = 0x1388, so the
    // patch holds 0x88, 0x13, 0, 0. These are the bytes already there: the lookup still finds the
    // file unchanged, and the overlap alone is what makes the replacement fail.
    state().derived_disc_patches.push_back({record + 10, {uint8_t(size), uint8_t(size >> 8), 0, 0}});
    EXPECT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", data.data(), 16, &first), 0);
    // The one patch left is the test's own.
    EXPECT_EQ(state().derived_disc_patches.size(), 1u);
    EXPECT_TRUE(state().disc_extents.empty());
    EXPECT_TRUE(state().extent_payloads.empty());
    EXPECT_EQ(state().extent_start_sector, 0u);
}

TEST_F(ModDiscFiles, ARawImageReadsThroughItsMode2Sectors)
{
    test_files::write_bytes(scratch / "raw.bin", disc_fixtures::iso_to_raw(iso_));
    // The cue sheet names the image relative to its own folder.
    test_files::write_text(scratch / "raw.cue", "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    state().measured_disc_path = scratch / "raw.cue";
    EXPECT_EQ(read_file("DATA/FILE.BIN"), disc_fixtures::pseudo_random(5000, 2));
    begin_activation();
    const Bytes data(10, 0x77);
    uint32_t first = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("DATA/FILE.BIN", data.data(), 10, &first), 1);
    end_activation();
    // The stock file came from full raw sectors and the replacement comes from stored 2336-byte
    // ones; both give plain file bytes.
    EXPECT_EQ(read_file("DATA/FILE.BIN"), data);
}

TEST_F(ModDiscFiles, TheResolversStockDiscMeansTheDerivedDisc)
{
    fs::create_directories(scratch / "tree2");
    disc_fixtures::make_game_tree(scratch / "tree2");
    test_files::write_bytes(scratch / "tree2" / "DATA" / "FILE.BIN", Bytes(100, 0xD0));
    ASSERT_FALSE(disc_fixtures::make_iso(scratch / "tree2", scratch / "derived.iso", "DERIVED").empty());
    // Once set, this path wins over measured_disc_path, which still names the stock image.
    state().effective_disc_path = scratch / "derived.iso";
    EXPECT_EQ(read_file("DATA/FILE.BIN"), Bytes(100, 0xD0)) << "no resolver: the effective disc";
    // The extra "." gives the stock image a second spelling, so comparing path strings would miss
    // that both name one file.
    const std::string stock = (scratch / "." / "stock.iso").string();
    g_resolved_disc = stock.c_str();
    mod_runtime_set_mounted_disc_resolver(resolved_disc, disc_two);
    EXPECT_EQ(psx_mod_mounted_disc(), 2);
    EXPECT_EQ(read_file("DATA/FILE.BIN"), Bytes(100, 0xD0)) << "the stock image by another name";
    // The 200 bytes of 0xD2 set this third image apart from the derived one with its 100 bytes of
    // 0xD0, so the length alone tells which disc answered.
    test_files::write_bytes(scratch / "tree2" / "DATA" / "FILE.BIN", Bytes(200, 0xD2));
    ASSERT_FALSE(disc_fixtures::make_iso(scratch / "tree2", scratch / "other.iso", "OTHER").empty());
    const std::string other = (scratch / "other.iso").string();
    g_resolved_disc = other.c_str();
    EXPECT_EQ(read_file("DATA/FILE.BIN"), Bytes(200, 0xD2));
    g_resolved_disc = "";
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, &size), 0) << "no disc in the drive";
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    EXPECT_EQ(psx_mod_mounted_disc(), 0);
}

TEST_F(ModDiscFiles, ReadsFailOnceAGuardDisabledTheDiscChanges)
{
    // Proves that the file can be read beforehand, so the failures below come from the flag.
    ASSERT_FALSE(read_file("SYSTEM.CNF").empty());
    state().disc_overlay_disabled = true;
    // Size queries fail as well, also for a file that no patch touches.
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_read_disc_file("SYSTEM.CNF", nullptr, 0, &size), 0);
    EXPECT_EQ(psx_mod_read_disc_file("DATA/FILE.BIN", nullptr, 0, &size), 0);
}

TEST_F(ModDiscFiles, LongReadsBeatTheHeartAtTheStartAndTheEnd)
{
    mod_runtime_set_progress_hook(heartbeat);
    EXPECT_EQ(read_file("DATA/FILE.BIN").size(), 5000u);
    // read_file() makes a size query and then the read; the two calls together must give exactly
    // two beats.
    EXPECT_EQ(g_heartbeats, 2);
}

TEST_F(ModDiscFiles, ASessionKeepsOneReaderPerThread)
{
    PS1::ISOReader own;
    const fs::path disc = scratch / "stock.iso";
    // Without a session the function opens the disc in the caller's reader and returns that one.
    EXPECT_EQ(VelmorantV4::mod_disc_read_reader(disc, own), &own);
    {
        // While a session is alive the thread's own reader is returned and the caller's is left
        // alone. Scopes nest: only the end of the outermost one gives the reader up.
        VelmorantV4::ModDiscReadSession outer;
        PS1::ISOReader *cached = VelmorantV4::mod_disc_read_reader(disc, own);
        ASSERT_NE(cached, nullptr);
        EXPECT_NE(cached, &own);
        {
            VelmorantV4::ModDiscReadSession inner;
            EXPECT_EQ(VelmorantV4::mod_disc_read_reader(disc, own), cached);
        }
        EXPECT_EQ(VelmorantV4::mod_disc_read_reader(disc, own), cached) << "the outer scope still holds it";
        // A disc that cannot be opened gives null, not the reader of the previous disc. The read
        // after it must still find the stock image within the same session.
        EXPECT_EQ(VelmorantV4::mod_disc_read_reader(scratch / "gone.iso", own), nullptr);
        EXPECT_EQ(read_file("DATA/FILE.BIN").size(), 5000u);
    }
    PS1::ISOReader again;
    EXPECT_EQ(VelmorantV4::mod_disc_read_reader(disc, again), &again);
}

} // namespace
