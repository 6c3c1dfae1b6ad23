// CD audio playback: one sector per 451,584 cycles into the sound
// processor's CD input, position reports, a dropped backlog, mute and the
// volume matrix, and the end of a track: on into the next audio track, or a
// stop with INT4 under AutoPause and at the end of the disc.
#include "cdrom_fixture.h"

namespace cdrom_test {
namespace {

constexpr uint64_t kSector = 451584;
constexpr uint8_t kPlaying = 0x82; // motor on, playing

class CdromCdda : public CdromTest {
protected:
    void SetUp() override
    {
        CdromTest::SetUp();
        spu_init(); // off: the CD input keeps what it is given
    }
    void TearDown() override
    {
        const uint8_t unity[4] = {0x80, 0, 0, 0x80};
        std::memcpy(g_cdrom.regs.decode_vol, unity, 4);
        CdromTest::TearDown();
    }

    // Play with its first response taken; returns the cycle it was issued.
    uint64_t play(std::initializer_list<uint8_t> params)
    {
        const uint64_t t = now();
        command(0x03, params);
        EXPECT_EQ(take(3), Bytes{0x82});
        return t;
    }

    // The CD input's frames (the SPU is off, so they stay), oldest first.
    static std::vector<int16_t> cd_input()
    {
        Bytes section(spu_cd_snapshot_bytes());
        spu_cd_snapshot_write(section.data());
        std::vector<int16_t> f((section.size() - 4) / 2);
        std::memcpy(f.data(), section.data() + 4, section.size() - 4);
        return f;
    }

    // Advances to the start of sector n after Play at t (sector 0 plays one
    // sector time after Play).
    void to_sector(uint64_t t, uint32_t n) { advance_to(t + kSector * (n + 1)); }
};

TEST_F(CdromCdda, OneSectorPerSectorTime)
{
    const uint64_t t = play({0x02});
    advance_to(t + kSector - 1);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 0u);
    advance(1);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 588u);
    const std::vector<int16_t> f = cd_input();
    EXPECT_EQ(f[0], 0x0200) << "track 2, sector 0";
    EXPECT_EQ(f[2 * 587 + 1], 0x0200);
    EXPECT_EQ(flag(), 0) << "no reports without mode bit 2";
}

TEST_F(CdromCdda, ReportsAlternateAbsoluteAndTrackTime)
{
    setmode(0x04);
    const uint64_t t = play({0x02});
    // LBA 190 is absolute sector 340: 00:04:40 on the disc.
    to_sector(t, 0);
    EXPECT_EQ(take(1), Bytes({kPlaying, 0x02, 0x01, 0x00, 0x04, 0x40, 0x00, 0x02}));
    // LBA 200, sector 50: ten sectors into the track, seconds | 0x80; the
    // peak is that sector's sample.
    to_sector(t, 10);
    EXPECT_EQ(take(1), Bytes({kPlaying, 0x02, 0x01, 0x00, 0x80, 0x10, 0x0A, 0x02}));
    to_sector(t, 15);
    EXPECT_EQ(flag(), 0) << "only every tenth sector reports";
    to_sector(t, 20);
    EXPECT_EQ(take(1), Bytes({kPlaying, 0x02, 0x01, 0x00, 0x04, 0x60, 0x14, 0x02}));
}

TEST_F(CdromCdda, NoReportWhileAnInterruptWaits)
{
    setmode(0x04);
    const uint64_t t = play({0x02});
    to_sector(t, 0);
    ASSERT_EQ(flag(), 1);
    to_sector(t, 10); // the report of sector 10 finds INT1 unacknowledged
    EXPECT_EQ(take(1), Bytes({kPlaying, 0x02, 0x01, 0x00, 0x04, 0x40, 0x00, 0x02}));
    to_sector(t, 19);
    EXPECT_EQ(flag(), 0);
    to_sector(t, 20);
    EXPECT_EQ(flag(), 1);
}

TEST_F(CdromCdda, ABacklogIsCutToSixteenSectors)
{
    play({0x02});
    cdrom_cdda_step(uint32_t(100 * kSector));
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 16u * 588);
    EXPECT_EQ(g_cdrom.audio.lba, 190 + 16);
    EXPECT_EQ(g_cdrom.audio.delay, int32_t(kSector)) << "the next sector waits one full sector time";
}

TEST_F(CdromCdda, MuteSilencesButTheReportKeepsThePeak)
{
    setmode(0x04);
    command(0x0B); // Mute
    take(3);
    const uint64_t t = play({0x02});
    to_sector(t, 0);
    EXPECT_EQ(take(1), Bytes({kPlaying, 0x02, 0x01, 0x00, 0x04, 0x40, 0x00, 0x02}));
    const std::vector<int16_t> f = cd_input();
    ASSERT_EQ(f.size(), 2u * 588);
    EXPECT_EQ(std::count(f.begin(), f.end(), 0), 2 * 588);
}

TEST_F(CdromCdda, VolumeMatrixScalesTheSamples)
{
    const uint8_t half[4] = {0x40, 0, 0, 0x40};
    std::memcpy(g_cdrom.regs.decode_vol, half, 4);
    const uint64_t t = play({0x02});
    to_sector(t, 3);
    const std::vector<int16_t> f = cd_input();
    ASSERT_EQ(f.size(), 2u * 588 * 4);
    EXPECT_EQ(f[0], 0x0100);
    EXPECT_EQ(f[2 * 588 * 3], 0x0101) << "sector 3 of track 2 (0x203), halved";
}

TEST_F(CdromCdda, AtTheEndOfATrackPlaybackRunsIntoTheNextOne)
{
    const uint64_t t = play({0x02});
    to_sector(t, 28);
    EXPECT_EQ(g_cdrom.audio.track, 2);
    to_sector(t, 29); // LBA 219, the last of track 2: track 3's pregap is next
    EXPECT_EQ(g_cdrom.audio.track, 3);
    EXPECT_EQ(g_cdrom.audio.playing, 1);
    EXPECT_EQ(flag(), 0);
    to_sector(t, 105); // LBA 295: track 3 itself
    EXPECT_EQ(cd_input().back(), 0x0300);
    // Track 3 is the last: its end stops playback with INT4.
    to_sector(t, 133);
    EXPECT_EQ(g_cdrom.audio.playing, 1);
    to_sector(t, 134);
    EXPECT_EQ(g_cdrom.audio.playing, 0);
    EXPECT_EQ(g_cdrom.audio.track, 0);
    EXPECT_EQ(take(4), Bytes{0x02}) << "the Play bit is off";
    EXPECT_EQ(g_cdrom.audio.sectors_played, 135u);
}

TEST_F(CdromCdda, AutoPauseStopsAtTheEndOfTheTrack)
{
    setmode(0x02);
    const uint64_t t = play({0x02});
    to_sector(t, 28);
    EXPECT_EQ(g_cdrom.audio.playing, 1);
    EXPECT_EQ(flag(), 0);
    to_sector(t, 29);
    EXPECT_EQ(g_cdrom.audio.playing, 0) << "the last sector of track 2 ends it";
    EXPECT_EQ(take(4), Bytes{0x02});
    to_sector(t, 40);
    EXPECT_EQ(spu_cd_audio_pushed_frames(), 30u * 588);
}

} // namespace
} // namespace cdrom_test
