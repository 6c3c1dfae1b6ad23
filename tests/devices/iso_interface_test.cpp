// Plain disc interface: argument checks, the absent disc, and the mod layer's
// extent area, sector patches and replacement audio layout.
#include "devices/disc/iso_interface.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace disc_fixtures;

// A fake mod layer: an extent area of 100 sectors at kExtent, a patch that
// stamps a marker, and an optional replacement audio layout of 3 tracks.
constexpr uint32_t kImageSectors = 40;
// The extent starts ten sectors after the 40-sector image, which leaves a hole at 40 to 49 that
// belongs to neither.
constexpr uint32_t kExtent = 50;
constexpr uint32_t kExtentEnd = kExtent + 100;
constexpr uint32_t kPatched = 0xC0DEF00Du;

// Switches for the fake callbacks, which take no context pointer; SetUp resets them before each
// test.
struct FakeMods {
    bool extent = false;
    bool audio = false;
    int extent_reads = 0;
} g_mods;

// A start of 0 means that there is no extent.
uint32_t fake_extent_start()
{
    return g_mods.extent ? kExtent : 0;
}

uint32_t fake_sector_count(uint32_t base)
{
    // The larger value wins, so an extent can lengthen the disc but not shorten it.
    return g_mods.extent ? std::max(base, kExtentEnd) : base;
}

int fake_read_extent(int32_t lba, int raw, uint8_t *out, uint32_t length)
{
    // Returning 0 declines the sector, including when the buffer is too short for the requested
    // form. The two fill bytes, 0xE2 for raw and 0xE1 for user data, let a test see which form was
    // asked for.
    if (!g_mods.extent || lba < int32_t(kExtent) || lba >= int32_t(kExtentEnd) ||
        length < (raw ? kRaw : kUser))
        return 0;
    ++g_mods.extent_reads;
    std::memset(out, raw ? 0xE2 : 0xE1, raw ? kRaw : kUser);
    return 1;
}

void fake_patch(int32_t lba, int, uint8_t *sector, uint32_t)
{
    // One sector inside the image and one inside the extent, so both sources are seen to pass
    // through the patch step. Only the first four bytes change.
    if (lba == 3 || lba == 55)
        std::memcpy(sector, &kPatched, 4);
}

uint32_t fake_cdda_count()
{
    // A count of 0 means no replacement layout, and the disc's own tracks apply.
    return g_mods.audio ? 3 : 0;
}

uint32_t fake_cdda_start(uint32_t track)
{
    if (!g_mods.audio)
        return 0;
    // Track 0 asks for the end of the layout, sector 5000. Tracks 2 and 3 start at 2000 and 3000;
    // track 1 and unknown tracks give 0.
    return track == 0 ? 5000 : track >= 2 && track <= 3 ? 1000 * track : 0;
}

// The result has three forms: 0 for no data, 1 when the buffer has been filled, and 2 when the
// caller should read the disc sector stored in source instead.
int fake_read_cdda(int32_t lba, uint8_t *out, uint32_t length, int32_t *source)
{
    if (length < kRaw || !out)
        return 0;
    if (lba == 2000) {
        std::memset(out, 0xAA, kRaw);
        return 1;
    }
    if (lba == 3000) {
        *source = 5;
        return 2;
    }
    return 0;
}

const IsoModLayer kFakeLayer = {fake_extent_start, fake_sector_count, fake_read_extent, fake_patch,
                                fake_cdda_count,   fake_cdda_start,   fake_read_cdda};

class IsoInterface : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_mods = FakeMods{};
        Bytes cooked(size_t(kImageSectors) * kUser);
        // Each user byte holds its sector number, so the first byte of a read tells which sector
        // was returned; 40 sectors fit in a byte without repeating.
        for (size_t i = 0; i < cooked.size(); ++i)
            cooked[i] = uint8_t(i / kUser);
        raw_ = iso_to_raw(cooked);
        write_bytes(dir_ / "disc.bin", raw_);
        write_bytes(dir_ / "disc.iso", cooked);
        disc_ = iso_open((dir_ / "disc.bin").c_str());
        ASSERT_NE(disc_, nullptr);
    }
    void TearDown() override
    {
        // The layer is set for the whole interface, not per disc, so it is removed here to keep it
        // out of the next test. This also runs when SetUp failed to open the disc, and closing a
        // null disc is allowed.
        iso_set_mod_layer(nullptr);
        iso_close(disc_);
    }

    ScratchDir dir_;
    Bytes raw_;
    IsoDisc *disc_ = nullptr;
};

// Without a disc the track counts are still 1 while sizes and start positions are 0, and each read
// reports failure.
TEST(IsoInterfaceNull, AbsentDisc)
{
    uint8_t buf[kRaw];
    int32_t valid = 0;
    EXPECT_EQ(iso_track_count(nullptr), 1u);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    EXPECT_EQ(iso_cdda_track_count(nullptr), 1u);
    EXPECT_EQ(iso_cdda_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf, kRaw), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, kRaw), 0);
    EXPECT_EQ(iso_read_cdda_sector(nullptr, 0, buf, kRaw), 0);
    EXPECT_EQ(iso_read_subq(nullptr, 0, buf, 12, &valid), 0);
    EXPECT_EQ(iso_open("/nonexistent/velmorant/disc.bin"), nullptr);
    EXPECT_EQ(iso_open(nullptr), nullptr);
    iso_close(nullptr);
}

TEST_F(IsoInterface, ReadsAndArgumentChecks)
{
    uint8_t buf[kRaw];
    EXPECT_EQ(iso_sector_count(disc_), kImageSectors);
    EXPECT_EQ(iso_track_count(disc_), 1u);
    ASSERT_EQ(iso_read_sector(disc_, 7, buf, kUser), 1);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(iso_read_sector(disc_, 7, buf, kUser - 1), 0);
    EXPECT_EQ(iso_read_sector(disc_, 7, nullptr, kUser), 0);
    EXPECT_EQ(iso_read_sector(disc_, -1, buf, kUser), 0);
    EXPECT_EQ(iso_read_sector(disc_, int32_t(kImageSectors), buf, kUser), 0);
    ASSERT_EQ(iso_read_raw_sector(disc_, 7, buf, kRaw), 1);
    EXPECT_EQ(0, std::memcmp(buf, &raw_[7 * kRaw], kRaw));
    EXPECT_EQ(iso_read_raw_sector(disc_, 7, buf, kRaw - 1), 0);
    ASSERT_EQ(iso_read_cdda_sector(disc_, 8, buf, kRaw), 1);
    EXPECT_EQ(0, std::memcmp(buf, &raw_[8 * kRaw], kRaw));
    int32_t valid = 0;
    // The subchannel read needs room for 12 bytes and a place for the valid flag; lacking either,
    // it returns 0.
    EXPECT_EQ(iso_read_subq(disc_, 0, buf, 11, &valid), 0);
    EXPECT_EQ(iso_read_subq(disc_, 0, buf, 12, nullptr), 0);
    ASSERT_EQ(iso_read_subq(disc_, 0, buf, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // Control 4 marks a data track and ADR 1 a position entry, packed into one byte.
    EXPECT_EQ(buf[0], 0x41);
}

// A cooked image stores user data only, so raw reads fail at the first, a middle and the last
// sector. The user-data read accepts a buffer larger than it needs.
TEST_F(IsoInterface, CookedImageHasNoRawSectors)
{
    IsoDisc *cooked = iso_open((dir_ / "disc.iso").c_str());
    ASSERT_NE(cooked, nullptr);
    uint8_t buf[kRaw];
    for (int32_t lba : {0, 16, 39}) {
        EXPECT_EQ(iso_read_raw_sector(cooked, lba, buf, kRaw), 0);
        EXPECT_EQ(iso_read_sector(cooked, lba, buf, kRaw), 1);
    }
    iso_close(cooked);
}

TEST_F(IsoInterface, ExtentAreaAfterTheImage)
{
    g_mods.extent = true;
    iso_set_mod_layer(&kFakeLayer);
    // The extent appears as a second data track without a pregap, and the sector count grows to
    // the end of the extent.
    EXPECT_EQ(iso_track_count(disc_), 2u);
    EXPECT_EQ(iso_track_start_lba(disc_, 2), kExtent);
    EXPECT_EQ(iso_track_pregap_lba(disc_, 2), kExtent);
    EXPECT_EQ(iso_track_is_audio(disc_, 2), 0);
    EXPECT_EQ(iso_sector_count(disc_), kExtentEnd);
    EXPECT_EQ(iso_cdda_track_count(disc_), 2u);

    uint8_t buf[kRaw];
    ASSERT_EQ(iso_read_sector(disc_, 60, buf, kUser), 1);
    EXPECT_EQ(buf[0], 0xE1);
    ASSERT_EQ(iso_read_raw_sector(disc_, 60, buf, kRaw), 1);
    EXPECT_EQ(buf[100], 0xE2);
    // The patch lands after the extent's bytes were copied.
    ASSERT_EQ(iso_read_sector(disc_, 55, buf, kUser), 1);
    uint32_t marker = 0;
    std::memcpy(&marker, buf, 4);
    EXPECT_EQ(marker, kPatched);
    EXPECT_EQ(buf[4], 0xE1);
    // Image sectors are patched too; the hole before the extent reads nothing.
    ASSERT_EQ(iso_read_sector(disc_, 3, buf, kUser), 1);
    std::memcpy(&marker, buf, 4);
    EXPECT_EQ(marker, kPatched);
    // Sector 45 is below the new sector count, but neither the image nor the extent holds it, so
    // the read fails.
    EXPECT_EQ(iso_read_sector(disc_, 45, buf, kUser), 0);
    EXPECT_EQ(iso_read_sector(disc_, int32_t(kExtentEnd), buf, kUser), 0);

    int32_t valid = 0;
    // Bytes 1 and 2 are track and index. The relative time in bytes 3 to 5 counts from the start
    // of the extent: 75 frames are one second, 00:01:00. The times are BCD, so 50 frames appear as
    // 0x50.
    ASSERT_EQ(iso_read_subq(disc_, kExtent + 75, buf, 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(buf[0], 0x41);
    EXPECT_EQ(buf[1], 0x02);
    EXPECT_EQ(buf[2], 0x01);
    EXPECT_EQ(buf[3], 0x00);
    EXPECT_EQ(buf[4], 0x01);
    EXPECT_EQ(buf[5], 0x00);
    EXPECT_EQ(buf[6], 0x00);
    EXPECT_EQ(buf[7], 0x03); // absolute E + 225 = 275 frames = 00:03:50
    EXPECT_EQ(buf[8], 0x50);
    ASSERT_EQ(iso_read_subq(disc_, 10, buf, 12, &valid), 1);
    EXPECT_EQ(buf[1], 0x01);
}

TEST_F(IsoInterface, ReplacementAudioLayout)
{
    g_mods.audio = true;
    iso_set_mod_layer(&kFakeLayer);
    EXPECT_EQ(iso_cdda_track_count(disc_), 3u);
    // Track 1 stays a data track in the replacement layout, and a number past its three tracks is
    // not audio.
    EXPECT_EQ(iso_cdda_track_is_audio(disc_, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(disc_, 2), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(disc_, 3), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(disc_, 4), 0);
    for (uint32_t t = 1; t <= 3; ++t)
        EXPECT_EQ(iso_cdda_track_pregap_lba(disc_, t), iso_cdda_track_start_lba(disc_, t));
    EXPECT_EQ(iso_cdda_track_start_lba(disc_, 2), 2000u);
    EXPECT_EQ(iso_cdda_sector_count(disc_), 5000u);
    // The data view is untouched.
    EXPECT_EQ(iso_track_count(disc_), 1u);
    EXPECT_EQ(iso_sector_count(disc_), kImageSectors);

    uint8_t buf[kRaw];
    ASSERT_EQ(iso_read_cdda_sector(disc_, 2000, buf, kRaw), 1);
    EXPECT_EQ(buf[0], 0xAA);
    // The layer answers 2 with source 5 here, so the bytes come from raw sector 5 of the image.
    ASSERT_EQ(iso_read_cdda_sector(disc_, 3000, buf, kRaw), 1);
    EXPECT_EQ(0, std::memcmp(buf, &raw_[5 * kRaw], kRaw));
    // Sector 4000 lies inside the 5000-sector layout, but the layer has no data for it, so the
    // read reports failure.
    EXPECT_EQ(iso_read_cdda_sector(disc_, 4000, buf, kRaw), 0);
    EXPECT_EQ(iso_read_cdda_sector(disc_, 2000, buf, kRaw - 1), 0);
}

} // namespace
