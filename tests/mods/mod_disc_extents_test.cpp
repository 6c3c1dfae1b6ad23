// Disc extents and added CD audio tracks: what plugins may append while
// they are activated, and what the drive then reads.
#include "mods/mod_commit.h"
#include "mods/mod_disc_extents.h"
#include "mods/mod_runtime.h"

#include "devices/disc/iso_interface.h"
#include "disc_fixtures.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

namespace fs = std::filesystem;
using disc_fixtures::Bytes;
using VelmorantV4::ModResolution;
using VelmorantV4::state;

constexpr uint32_t kStored = 2336;

// Extent sectors whose subheaders agree: sector i holds bytes of i + seed.
Bytes extent_sectors(uint32_t count, uint8_t seed = 0)
{
    Bytes data(size_t(count) * kStored);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *s = data.data() + size_t(i) * kStored;
        const uint8_t sub[8] = {1, 2, 8, 0, 1, 2, 8, 0};
        std::copy(sub, sub + 8, s);
        std::fill(s + 8, s + kStored, uint8_t(i + seed));
    }
    return data;
}

// A cooked image of `sectors` zero sectors, made sparse.
fs::path sparse_iso(const fs::path &path, uint64_t sectors)
{
    test_files::write_bytes(path, {});
    fs::resize_file(path, sectors * 2048);
    return path;
}

// A cue sheet with a data track of `data` sectors and an audio track of
// `audio` sectors in one sparse raw file.
fs::path audio_disc(const fs::path &folder, uint32_t data, uint32_t audio)
{
    const fs::path bin = folder / "audio.bin";
    test_files::write_bytes(bin, disc_fixtures::mode2_form1_sector(0, Bytes(2048, 0).data()));
    fs::resize_file(bin, uint64_t(data + audio) * 2352);
    const uint32_t frames = data;
    char start[16];
    std::snprintf(start, sizeof start, "%02u:%02u:%02u", frames / 4500, frames / 75 % 60, frames % 75);
    test_files::write_text(folder / "audio.cue", std::string("FILE \"audio.bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                             "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                                             "    INDEX 01 ") +
                                                     start + "\n");
    return folder / "audio.cue";
}

class ModDiscExtents : public ::testing::Test {
protected:
    void SetUp() override
    {
        VelmorantV4::mod_runtime_reset_for_tests();
        std::string error;
        ASSERT_TRUE(VelmorantV4::mod_runtime_initialize(scratch / "mods", "GAME-1", 0, {}, &error)) << error;
    }
    void TearDown() override
    {
        iso_set_mod_layer(nullptr);
        VelmorantV4::mod_runtime_reset_for_tests();
    }

    // Commits a plan of one plugin with the named resources, on the disc,
    // and opens the activation window as that plugin.
    void activate(const fs::path &disc, std::vector<std::pair<std::string, Bytes>> resources)
    {
        ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'e');
        r.plugins.push_back({"test.disc", "pkg", "feat"});
        for (auto &[name, bytes] : resources) {
            ModResolution::Resource res;
            res.package_id = "pkg";
            res.feature_id = "feat";
            res.resource_id = name;
            res.bytes = std::make_shared<const Bytes>(std::move(bytes));
            r.resources.push_back(std::move(res));
        }
        std::string error;
        ASSERT_TRUE(VelmorantV4::install_plan(r, false, false, &error)) << error;
        state().measured_disc_path = disc;
        state().activating = true;
        state().current_plugin = &state().plan.plugins[0];
    }

    void end_activation()
    {
        state().activating = false;
        state().current_plugin = nullptr;
    }

    test_files::ScratchDir scratch;
};

TEST_F(ModDiscExtents, ExtentsFollowTheDiscAndEachOther)
{
    activate(sparse_iso(scratch / "d.iso", 300000), {{"x", extent_sectors(5)}});
    uint32_t first = 1;
    ASSERT_EQ(psx_mod_append_disc_extent("x", 0, 2, &first), 1);
    EXPECT_EQ(first, 300000u);
    EXPECT_EQ(state().extent_start_sector, 300000u);
    ASSERT_EQ(psx_mod_append_disc_extent("x", 2 * kStored, 3, &first), 1);
    EXPECT_EQ(first, 300002u);
    EXPECT_EQ(state().extent_start_sector, 300000u);
    EXPECT_EQ(state().disc_extents.size(), 2u);
    EXPECT_EQ(state().disc_extents[1].data, state().plan.resources[0].bytes->data() + 2 * kStored)
        << "the resource's bytes, not a copy";
}

TEST_F(ModDiscExtents, ExtentRefusals)
{
    Bytes odd = extent_sectors(3);
    odd[kStored + 5] ^= 1; // the second sector's subheader copies differ
    activate(sparse_iso(scratch / "d.iso", 300000), {{"x", extent_sectors(2)}, {"odd", odd}});
    uint32_t first = 7;
    struct Case {
        const char *name;
        uint64_t offset;
        uint32_t count;
    } cases[] = {{"x", 0, 0}, {"x", 0, 3}, {"x", 1, 2}, {"missing", 0, 1}, {"", 0, 1}, {"odd", 0, 3}, {"odd", 0, 2}};
    for (const Case &c : cases) {
        EXPECT_EQ(psx_mod_append_disc_extent(c.name, c.offset, c.count, &first), 0) << c.name << " " << c.count;
        EXPECT_EQ(first, 0u);
    }
    EXPECT_EQ(psx_mod_append_disc_extent("odd", 2 * kStored, 1, &first), 1) << "its third sector agrees";
    EXPECT_EQ(psx_mod_append_disc_extent("x", 0, 1, nullptr), 0);
    end_activation();
    EXPECT_EQ(psx_mod_append_disc_extent("x", 0, 1, &first), 0) << "only while activated";
    EXPECT_EQ(state().disc_extents.size(), 1u);
}

TEST_F(ModDiscExtents, AnExtentMayEndAtTheLastAddressableSector)
{
    activate(sparse_iso(scratch / "d.iso", 449000), {{"x", extent_sectors(851)}});
    uint32_t first = 0;
    EXPECT_EQ(psx_mod_append_disc_extent("x", 0, 851, &first), 0) << "would end at 449,851";
    EXPECT_TRUE(state().disc_extents.empty());
    EXPECT_EQ(state().extent_start_sector, 0u);
    ASSERT_EQ(psx_mod_append_disc_extent("x", 0, 850, &first), 1);
    EXPECT_EQ(first, 449000u);
    EXPECT_EQ(psx_mod_append_disc_extent("x", 0, 1, &first), 0) << "nothing fits after 449,849";
}

TEST_F(ModDiscExtents, QueriesStayNeutralUntilEnabled)
{
    activate(sparse_iso(scratch / "d.iso", 300000), {{"x", extent_sectors(2)}, {"a", Bytes(2352 * 2, 7)}});
    uint32_t first = 0, start = 0, size = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("x", 0, 2, &first), 1);
    const PSXModCddaTrackSpec spec = {"a", 0, 2, 0};
    ASSERT_EQ(psx_mod_append_cdda_tracks(&spec, 1, &start, &size), 1);
    end_activation();
    Bytes buffer(2352);
    int32_t source = -1;
    EXPECT_EQ(mod_runtime_disc_extent_start(), 0u);
    EXPECT_EQ(mod_runtime_disc_sector_count(1234), 1234u);
    EXPECT_EQ(mod_runtime_read_disc_extent(300000, 1, buffer.data(), 2352), 0);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 0u);
    EXPECT_EQ(mod_runtime_read_cdda_sector(150, buffer.data(), 2352, &source), 0);
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(mod_runtime_disc_extent_start(), 300000u);
    EXPECT_EQ(mod_runtime_disc_sector_count(1234), 300002u);
    EXPECT_EQ(mod_runtime_disc_sector_count(400000), 400000u);
    EXPECT_EQ(mod_runtime_cdda_track_count(), 2u);
}

TEST_F(ModDiscExtents, ARawExtentSectorCarriesSyncHeaderAndTheStoredBytes)
{
    const Bytes data = extent_sectors(2, 0x40);
    activate(sparse_iso(scratch / "d.iso", 300000), {{"x", data}});
    uint32_t first = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("x", 0, 2, &first), 1);
    mod_runtime_enable_disc_patches();
    Bytes raw(2352, 0xCC);
    ASSERT_EQ(mod_runtime_read_disc_extent(300000, 1, raw.data(), 2352), 1);
    EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 12), Bytes(PS1::kCdSync, PS1::kCdSync + 12));
    EXPECT_EQ(Bytes(raw.begin() + 12, raw.begin() + 16), (Bytes{0x66, 0x42, 0x00, 0x02}));
    EXPECT_EQ(Bytes(raw.begin() + 16, raw.end()), Bytes(data.begin(), data.begin() + kStored));
    Bytes user(2048);
    ASSERT_EQ(mod_runtime_read_disc_extent(300001, 0, user.data(), 2048), 1);
    EXPECT_EQ(user, Bytes(data.begin() + kStored + 8, data.begin() + kStored + 8 + 2048));
    EXPECT_EQ(mod_runtime_read_disc_extent(300001, 1, raw.data(), 2351), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(300001, 0, user.data(), 2047), 0);
    EXPECT_EQ(mod_runtime_read_disc_extent(300002, 0, user.data(), 2048), 0) << "past the extents";
    EXPECT_EQ(mod_runtime_read_disc_extent(299999, 0, user.data(), 2048), 0) << "the image's own sector";
}

TEST_F(ModDiscExtents, AddedTracksFormALayoutOfTheirOwn)
{
    activate(sparse_iso(scratch / "d.iso", 1000), {{"a", Bytes(2352 * 6, 0x11)}});
    uint32_t starts[3], sizes[3];
    const PSXModCddaTrackSpec specs[3] = {{"a", 0, 2, 0}, {"a", 2352 * 2, 1, 0}, {"a", 2352 * 3, 3, 0}};
    ASSERT_EQ(psx_mod_append_cdda_tracks(specs, 3, starts, sizes), 1);
    EXPECT_EQ(starts[0], 150u);
    EXPECT_EQ(starts[1], 152u);
    EXPECT_EQ(starts[2], 153u);
    EXPECT_EQ(sizes[2], 3u);
    end_activation();
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(mod_runtime_cdda_track_count(), 4u);
    EXPECT_EQ(mod_runtime_cdda_track_start(1), 0u);
    EXPECT_EQ(mod_runtime_cdda_track_start(2), 150u);
    EXPECT_EQ(mod_runtime_cdda_track_start(4), 153u);
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 156u);
    EXPECT_EQ(mod_runtime_cdda_track_start(5), 0u);
    Bytes buffer(2352);
    int32_t source = -1;
    EXPECT_EQ(mod_runtime_read_cdda_sector(155, buffer.data(), 2352, &source), 1);
    EXPECT_EQ(buffer, Bytes(2352, 0x11));
    EXPECT_EQ(mod_runtime_read_cdda_sector(155, buffer.data(), 2351, &source), 0);
    EXPECT_EQ(mod_runtime_read_cdda_sector(156, buffer.data(), 2352, &source), 0);
    EXPECT_EQ(mod_runtime_read_cdda_sector(149, buffer.data(), 2352, &source), 0);
}

TEST_F(ModDiscExtents, AStockTrackIsReusedToTheDiscsEnd)
{
    activate(audio_disc(scratch.path(), 20, 449698), {{"a", Bytes(2352 * 2, 0x22)}});
    uint32_t starts[2], sizes[2];
    const PSXModCddaTrackSpec too_long[2] = {{"a", 0, 2, 0}, {nullptr, 0, 0, 2}};
    EXPECT_EQ(psx_mod_append_cdda_tracks(too_long, 2, starts, sizes), 0) << "would end at 449,850";
    EXPECT_TRUE(state().audio_tracks.empty()) << "the first track is taken back";
    EXPECT_EQ(starts[0], 0u);
    EXPECT_EQ(sizes[0], 0u);
    const PSXModCddaTrackSpec fits[2] = {{"a", 0, 1, 0}, {nullptr, 0, 0, 2}};
    ASSERT_EQ(psx_mod_append_cdda_tracks(fits, 2, starts, sizes), 1);
    EXPECT_EQ(starts[1], 151u);
    EXPECT_EQ(sizes[1], 449698u);
    end_activation();
    mod_runtime_enable_disc_patches();
    EXPECT_EQ(mod_runtime_cdda_track_start(0), 449849u);
    Bytes buffer(2352);
    int32_t source = -1;
    EXPECT_EQ(mod_runtime_read_cdda_sector(161, buffer.data(), 2352, &source), 2);
    EXPECT_EQ(source, 30) << "the stock track's sector";
}

TEST_F(ModDiscExtents, TrackSpecificationRefusalsChangeNothing)
{
    activate(audio_disc(scratch.path(), 20, 40), {{"a", Bytes(2352 * 2, 0x22)}});
    uint32_t starts[99], sizes[99];
    const PSXModCddaTrackSpec good = {"a", 0, 1, 0};
    EXPECT_EQ(psx_mod_append_cdda_tracks(&good, 0, starts, sizes), 0);
    EXPECT_EQ(psx_mod_append_cdda_tracks(&good, 99, starts, sizes), 0);
    const PSXModCddaTrackSpec bad[] = {
        {"a", 0, 3, 0},        // past the resource
        {"a", 0, 0, 0},        // no sectors
        {"a", 0, 1, 2},        // a resource and a stock track
        {"b", 0, 1, 0},        // no such resource
        {nullptr, 0, 0, 1},    // the data track
        {nullptr, 0, 0, 3},    // no third track
        {nullptr, 0, 0, 0},    // no track
        {nullptr, 2352, 0, 2}, // stock with an offset
        {nullptr, 0, 5, 2},    // stock with a count
    };
    for (const PSXModCddaTrackSpec &spec : bad) {
        const PSXModCddaTrackSpec pair[2] = {good, spec};
        EXPECT_EQ(psx_mod_append_cdda_tracks(pair, 2, starts, sizes), 0);
        EXPECT_EQ(starts[0], 0u);
        EXPECT_TRUE(state().audio_tracks.empty());
    }
    EXPECT_EQ(psx_mod_append_cdda_tracks(nullptr, 1, starts, sizes), 0);
    ASSERT_EQ(psx_mod_append_cdda_tracks(&good, 1, starts, sizes), 1);
    EXPECT_EQ(starts[0], 150u);
}

TEST_F(ModDiscExtents, NinetyEightTracksAtMost)
{
    activate(sparse_iso(scratch / "d.iso", 1000), {{"a", Bytes(2352, 1)}});
    std::vector<PSXModCddaTrackSpec> specs(98, PSXModCddaTrackSpec{"a", 0, 1, 0});
    uint32_t starts[98], sizes[98];
    ASSERT_EQ(psx_mod_append_cdda_tracks(specs.data(), 98, starts, sizes), 1);
    EXPECT_EQ(starts[97], 247u);
    EXPECT_EQ(psx_mod_append_cdda_tracks(specs.data(), 1, starts, sizes), 0);
    uint32_t start = 5;
    EXPECT_EQ(VelmorantV4::append_audio_track(1, 0, nullptr, &start), 0);
    EXPECT_EQ(start, 0u);
}

TEST_F(ModDiscExtents, TheCallingPluginsResourcesOnly)
{
    activate(sparse_iso(scratch / "d.iso", 1000), {{"x", Bytes{1, 2, 3}}});
    const uint8_t *data = nullptr;
    uint64_t size = 0;
    ASSERT_EQ(psx_mod_current_resource_bytes("x", &data, &size), 1);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(data[2], 3);
    state().plan.resources[0].feature_id = "other";
    EXPECT_EQ(psx_mod_current_resource_bytes("x", &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    state().plan.resources[0].feature_id = "feat";
    state().current_plugin = nullptr;
    EXPECT_EQ(psx_mod_current_resource_bytes("x", &data, &size), 0);
}

// The drive's view through the disc interface: extent sectors past the
// image, a longer disc and table of contents, and the added audio.
TEST_F(ModDiscExtents, TheDriveReadsExtentsAndAddedAudio)
{
    const fs::path disc = sparse_iso(scratch / "d.iso", 100);
    const Bytes data = extent_sectors(2, 0x30);
    activate(disc, {{"x", data}, {"a", Bytes(2352, 0x55)}});
    uint32_t first = 0, start = 0, size = 0;
    ASSERT_EQ(psx_mod_append_disc_extent("x", 0, 2, &first), 1);
    const PSXModCddaTrackSpec spec = {"a", 0, 1, 0};
    ASSERT_EQ(psx_mod_append_cdda_tracks(&spec, 1, &start, &size), 1);
    end_activation();
    mod_runtime_enable_disc_patches();
    static const IsoModLayer layer = {mod_runtime_disc_extent_start, mod_runtime_disc_sector_count,
                                      mod_runtime_read_disc_extent,  mod_runtime_patch_disc_sector,
                                      mod_runtime_cdda_track_count,  mod_runtime_cdda_track_start,
                                      mod_runtime_read_cdda_sector};
    iso_set_mod_layer(&layer);
    IsoDisc *drive = iso_open(disc.string().c_str());
    ASSERT_NE(drive, nullptr);
    Bytes user(2048);
    ASSERT_EQ(iso_read_sector(drive, 101, user.data(), 2048), 1);
    EXPECT_EQ(user, Bytes(2048, 0x31));
    EXPECT_EQ(iso_sector_count(drive), 102u);
    EXPECT_EQ(iso_track_count(drive), 2u);
    EXPECT_EQ(iso_track_start_lba(drive, 2), 100u);
    EXPECT_EQ(iso_cdda_track_count(drive), 2u);
    EXPECT_EQ(iso_cdda_track_start_lba(drive, 2), 150u);
    Bytes audio(2352);
    ASSERT_EQ(iso_read_cdda_sector(drive, 150, audio.data(), 2352), 1);
    EXPECT_EQ(audio, Bytes(2352, 0x55));
    iso_close(drive);
}

} // namespace
