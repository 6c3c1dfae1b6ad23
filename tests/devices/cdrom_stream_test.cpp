// CD-ROM read streams: sectors delivered through the data FIFO by byte
// reads and through DMA channel 3, the sector-size modes, XA subheader
// classification with the filter, end of file under AutoPause, the ring,
// the stream queries, and a sector the image cannot supply.
#include "cdrom_fixture.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/time/video_timing.h"

namespace cdrom_test {
namespace {

// Drives the emulated drive as a guest program would: set a mode, start a read, wait for an
// interrupt, acknowledge it, then drain the sector by port reads or DMA. What arrives is compared
// with the disc image's own bytes, while the shared g_cdrom state and g_cdrom_stats counters show
// what the guest cannot see. Order matters throughout: the request bit must be set before data can
// be read, and an unacknowledged interrupt holds later ones back. The four constants are the DMA
// control register and the address, count and control registers of channel 3.
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kMadr3 = 0x1F8010B0u;
constexpr uint32_t kBcr3 = 0x1F8010B4u;
constexpr uint32_t kChcr3 = 0x1F8010B8u;

class CdromStream : public CdromTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first. With null ports installed, channel 3 still draws its data
        // from the drive, which the RAM transfer tests depend on.
        CdromTest::SetUp();
        dma_install_device_ports(nullptr);
    }

    // The sector of the last INT1, read through the data port.
    Bytes read_sector(size_t bytes)
    {
        // Setting 0x80 (BFRD) opens the current sector to the data port, and clearing it
        // afterwards lets the next call begin on a new sector. The interrupt is not acknowledged
        // here.
        set_request(0x80);
        Bytes d = read_data(bytes);
        set_request(0x00);
        return d;
    }

    // Waits for the next INT1, checks its status byte and acknowledges it.
    void next_int1(uint8_t stat = 0x22)
    {
        // The limit is a little over four single-speed sector periods of 451,584 cycles, so a late
        // sector fails the test instead of hanging it. The default status 0x22 is motor on (0x02)
        // plus reading (0x20).
        wait_flag(1, 2000000);
        EXPECT_EQ(take(1), Bytes{stat});
    }

    static Bytes raw_of(uint32_t lba) { return track1_sector(lba); }

    static Bytes ram_bytes(uint32_t offset, size_t n)
    {
        const uint8_t *r = memory_get_ram_ptr() + offset;
        return Bytes(r, r + n);
    }

    // Channel 3 to RAM at `madr` for `words` words (0: the sector size).
    static void arm_channel3(uint32_t madr, uint32_t words)
    {
        // Bit 15 enables channel 3; OR-ing it in keeps the settings of the other channels.
        psx_write_word(kDpcr, psx_read_word(kDpcr) | 0x8000u);
        psx_write_word(kMadr3, madr);
        psx_write_word(kBcr3, words);
        // Written last because it starts the transfer with the address and count already set. Bit
        // 24 is start, bit 28 the manual trigger, and a clear bit 0 means device to RAM.
        psx_write_word(kChcr3, 0x11000000u);
    }
};

TEST_F(CdromStream, ReadNDeliversConsecutiveSectorsByByteReads)
{
    start_reading(5);
    for (uint32_t lba = 5; lba < 10; ++lba) {
        // start_reading returns with the first INT1 already flagged, so waiting is needed from the
        // second sector on.
        if (lba > 5)
            wait_flag(1, 2000000);
        EXPECT_EQ(take(1), Bytes{0x22});
        EXPECT_EQ(read_sector(2048), user_of(lba)) << "LBA " << lba;
        EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(lba));
    }
    EXPECT_EQ(g_cdrom_stats.ring_dropped, 0u);
}

// The two seconds before LBA 0 are track 1's pregap: empty Mode 2 sectors
// with their own disc time, read on into the data track, on raw and cooked
// images alike. GetlocL reports their headers, 00:01:74 included.
TEST_F(CdromStream, TheFirstPregapReadsAsEmptySectors)
{
    for (const fs::path *disc : {&s_discs->cue, &s_discs->cooked}) {
        insert(*disc);
        setmode(0x20);
        start_reading(-150);
        for (int32_t lba = -150; lba < -148; ++lba) {
            if (lba > -150)
                wait_flag(1, 2000000);
            EXPECT_EQ(take(1), Bytes{0x22});
            Bytes expected(2340, 0);
            // Disc time runs 150 sectors ahead of the LBA: -150 gives 00:00:00 and -149 gives
            // 00:00:01. Byte 3 is the mode; the subheader and the data stay zero.
            PS1::cd_put_msf(expected.data(), uint32_t(lba + 150));
            expected[3] = 2;
            EXPECT_EQ(read_sector(2340), expected) << "LBA " << lba;
            command(0x10);
            EXPECT_EQ(take(3), Bytes(expected.begin(), expected.begin() + 8));
        }
        command(0x09);
        take(3);
        // LBA -1 is disc sector 149, which is 1 * 75 + 74, hence 00:01:74. GetlocL must report
        // this header after a seek alone, with no sector delivered from there.
        setloc(-1);
        command(0x15);
        take(3);
        wait_flag(2, 4000000);
        take(2);
        command(0x10);
        EXPECT_EQ(take(3), Bytes({0x00, 0x01, 0x74, 0x02, 0x00, 0x00, 0x00, 0x00}));
        setmode(0x00);
        command(0x06);
        take(3);
        // The read has no new Setloc and goes on from the seek target, so its two sectors straddle
        // the border: zeros at -1, then the data track's first sector.
        for (int32_t lba = -1; lba < 1; ++lba) {
            wait_flag(1, 2000000);
            EXPECT_EQ(take(1), Bytes{0x22});
            EXPECT_EQ(read_sector(2048), lba < 0 ? Bytes(2048, 0) : user_of(0)) << "LBA " << lba;
        }
        EXPECT_EQ(cdrom_read_failure_count(), 0u);
    }
}

TEST_F(CdromStream, ReadSDeliversLikeReadN)
{
    // 0x1B is ReadS; the other tests mostly use start_reading's default command.
    start_reading(8, 0x1B);
    EXPECT_EQ(g_cdrom.stream.read_cmd, 0x1B);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(read_sector(2048), user_of(8));
    next_int1();
    EXPECT_EQ(read_sector(2048), user_of(9));
}

TEST_F(CdromStream, WholeSectorModeDelivers2340BytesOfARawImage)
{
    setmode(0x20);
    // Mode bit 0x20 selects the raw sector without its 12 sync bytes: 2352 - 12 = 2340 bytes, or
    // 585 words. With no sector loaded yet the count comes from the mode.
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    start_reading(kDataF1C3);
    EXPECT_EQ(take(1), Bytes{0x22});
    set_request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    EXPECT_EQ(read_data(2340), slot_bytes(raw_of(kDataF1C3), true));
    // Status bit 6 says the data FIFO holds bytes; it must drop once exactly 2340 have been read.
    EXPECT_EQ(status() & 0x40, 0);
}

TEST_F(CdromStream, WholeSectorModeBuildsAHeaderForACookedImage)
{
    insert(s_discs->cooked);
    setmode(0x20);
    start_reading(3);
    EXPECT_EQ(take(1), Bytes{0x22});
    // A cooked image stores just the 2048 user bytes, so the slot holds a built 12-byte header and
    // subheader plus those: 2060 bytes, or 515 words, not 585. The loaded sector's size therefore
    // overrides the mode's.
    EXPECT_EQ(g_cdrom.ring[g_cdrom.ring_read].size, 2060);
    set_request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    // LBA 3 is disc sector 153, which is 2 * 75 + 3, so the header reads 00:02:03 with mode 2.
    Bytes expected = {0x00, 0x02, 0x03, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes u = user_of(3);
    expected.insert(expected.end(), u.begin(), u.end());
    EXPECT_EQ(read_data(2060), expected);
    // A cooked image answers GetlocL with mode 2 and no subheader.
    command(0x10);
    EXPECT_EQ(take(3), Bytes({0x00, 0x02, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(CdromStream, SectorWordCountFollowsTheMode)
{
    setmode(0x20);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    setmode(0x00);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
}

TEST_F(CdromStream, FilteredModeSkipsOtherChannelsAndDeliversData)
{
    command(0x0D, {0x01, 0x02});
    take(3);
    // 0xC8 combines double speed (0x80), XA-ADPCM (0x40) and the filter (0x08). The filter set
    // above accepts file 1, channel 2.
    setmode(0xC8);
    // LBA 21 is audio of file 1 channel 3: neither played nor delivered;
    // LBA 22 is data of the same file and channel: delivered.
    start_reading(kXaF1C3);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kDataF1C3));
    EXPECT_EQ(read_sector(2048), user_of(kDataF1C3));
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
}

TEST_F(CdromStream, FilteredModePlaysTheMatchingChannel)
{
    command(0x0D, {0x01, 0x02});
    take(3);
    setmode(0xC8);
    start_reading(kXaF1C2);
    // Played audio raises no INT1: LBA 20 goes to the decoder, 21 is filtered out, and the first
    // interrupt belongs to 22.
    EXPECT_EQ(cdrom_xa_stream_active(), 1); // LBA 20 played
    EXPECT_EQ(g_cdrom.xa.file, 1);
    EXPECT_EQ(g_cdrom.xa.channel, 2);
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kDataF1C3));
    EXPECT_EQ(take(1), Bytes{0x22});
    // An XA stream counts as streaming, not loading, so the two loading queries stay 0 although
    // the drive is reading.
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_EQ(cdrom_load_in_progress(), 0);
}

TEST_F(CdromStream, XaAdpcmWithoutFilterPlaysAudioAndDeliversTheRest)
{
    // Without 0x08 the file and channel are not compared, so both audio sectors are played and the
    // channel recorded last is 3, from LBA 21.
    setmode(0x40);
    start_reading(kXaF1C2); // 20 and 21 played, 22 delivered
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kDataF1C3));
    EXPECT_EQ(g_cdrom.xa.channel, 3);
}

TEST_F(CdromStream, WithoutXaModeAudioSectorsAreData)
{
    setmode(0x00);
    start_reading(kXaF1C2);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kXaF1C2));
    const Bytes raw = raw_of(kXaF1C2);
    // User data starts after 12 sync, 4 header and 8 subheader bytes, hence offset 24.
    EXPECT_EQ(read_sector(2048), Bytes(raw.begin() + 24, raw.begin() + 24 + 2048));
    EXPECT_EQ(cdrom_xa_stream_active(), 0);
}

TEST_F(CdromStream, UndecodedXaFormatIsDataWithoutTheFilterAndSkippedWithIt)
{
    setmode(0x40);
    // An audio format that is not decoded falls through to the data path here, so software still
    // receives the sector. With the filter on, below, it is dropped silently.
    start_reading(kXa8Bit);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kXa8Bit));
    EXPECT_EQ(cdrom_xa_stream_active(), 0);

    command(0x0D, {0x01, 0x02});
    take(3);
    setmode(0x48);
    start_reading(kXa8Bit); // 25 skipped, 26 plain data
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kXa8Bit + 1));
}

TEST_F(CdromStream, VideoSectorsAreDeliveredUnderTheFilter)
{
    command(0x0D, {0x01, 0x02});
    take(3);
    setmode(0xC8);
    start_reading(kVideo);
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kVideo));
    EXPECT_EQ(read_sector(2048), user_of(kVideo));
}

TEST_F(CdromStream, EndOfFileUnderAutoPauseStopsWithInt4)
{
    command(0x0D, {0x01, 0x02});
    take(3);
    // 0xCA is 0xC8 plus AutoPause (0x02). The end-of-file sector then raises INT4 and ends the
    // read; the 2,000,000 cycles below span more than eight double-speed periods, so a stream
    // still running would show.
    setmode(0xCA);
    start_reading(kXaF1C2Eof, 0x1B);
    ASSERT_EQ(flag(), 4);
    EXPECT_EQ(take(4), Bytes{0x22});
    EXPECT_FALSE(g_cdrom.stream.reading);
    advance(2000000);
    EXPECT_EQ(flag(), 0);
}

TEST_F(CdromStream, EndOfFileWithoutAutoPauseGoesOn)
{
    command(0x0D, {0x01, 0x02});
    take(3);
    // Without the AutoPause bit the same sector still raises INT4, but the stream keeps running.
    setmode(0xC8);
    start_reading(kXaF1C2Eof, 0x1B);
    EXPECT_EQ(take(4), Bytes{0x22});
    EXPECT_TRUE(g_cdrom.stream.reading);
    next_int1(); // LBA 24, video data
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kVideo));
}

TEST_F(CdromStream, EndOfFileOfAnotherChannelIsIgnoredUnderTheFilter)
{
    // The filter now wants channel 3 while the end-of-file sector is on channel 2. Filtering comes
    // before the end-of-file check, so AutoPause does not trigger.
    command(0x0D, {0x01, 0x03});
    take(3);
    setmode(0xCA);
    start_reading(kXaF1C2Eof); // 23 filtered out, 24 delivered
    EXPECT_EQ(take(1), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(kVideo));
    EXPECT_TRUE(g_cdrom.stream.reading);
}

TEST_F(CdromStream, DmaEntryPointReadsWordsOfTheSector)
{
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
    start_reading(7);
    ack();
    EXPECT_EQ(cdrom_dma_ready(), 0); // BFRD clear
    set_request(0x80);
    std::vector<uint32_t> words(600);
    // The request for 600 words is cut to the 512 that a 2048-byte sector holds.
    EXPECT_EQ(cdrom_dma_read_words(words.data(), 600), 512u);
    const Bytes u = user_of(7);
    for (size_t i = 0; i < 512; ++i) {
        // Words are little-endian. The top byte is cast first because shifting a promoted int by
        // 24 could reach its sign bit.
        const uint32_t w = u[4 * i] | u[4 * i + 1] << 8 | u[4 * i + 2] << 16 | uint32_t(u[4 * i + 3]) << 24;
        ASSERT_EQ(words[i], w) << i;
    }
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
}

TEST_F(CdromStream, DmaIntoRamMarksTheWordsAsChangedCode)
{
    start_reading(11);
    ack();
    set_request(0x80);
    const uint32_t gen = g_dirty_ram_code_gen;
    std::memset(g_code_tracking.dirty_bitmap, 0, sizeof g_code_tracking.dirty_bitmap);
    EXPECT_EQ(cdrom_dma_to_ram(0x80030000u, 1000), 512u);
    EXPECT_EQ(ram_bytes(0x30000, 2048), user_of(11));
    // The generation must advance by at least one per word written, so code cached from this RAM
    // is seen as stale.
    EXPECT_GE(g_dirty_ram_code_gen, gen + 512);
    // The bitmap has one bit per 4 KB page: 0x30000 is page 0x30, which is bit 16 of word 1.
    EXPECT_NE(g_code_tracking.dirty_bitmap[0x30 / 32] & (1u << (0x30 % 32)), 0u);
    EXPECT_EQ(g_dma_exec_depth, 0);
}

TEST_F(CdromStream, DriveValuesForTheChannelThreeHistory)
{
    cdrom_dma_drive_values(nullptr);
    setmode(0x80);
    start_reading(3);
    set_request(0x80);
    DmaDriveValues v{};
    cdrom_dma_drive_values(&v);
    EXPECT_EQ(v.stat, 0x22);
    EXPECT_EQ(v.irq_flag, 1);
    EXPECT_EQ(v.mode, 0x80);
    EXPECT_EQ(v.request, 0x80);
    EXPECT_EQ(v.reading, 1);
    EXPECT_EQ(v.fifo_unread, 1);
}

TEST_F(CdromStream, ChannelThreeMovesTheSectorIntoRam)
{
    start_reading(13);
    ack();
    set_request(0x80);
    // A count of 0 stands for the sector size, here 512 words, which the 600 cycles below are
    // enough to move.
    arm_channel3(0x40000, 0);
    advance(600);
    EXPECT_EQ(ram_bytes(0x40000, 2048), user_of(13));
    EXPECT_FALSE(dma_cdrom_transfer_active());
}

TEST_F(CdromStream, ChannelThreeHistoryRecordsTheDriveAtStartAndEnd)
{
    setmode(0x80);
    start_reading(13); // INT1 left unacknowledged
    set_request(0x80);
    // Clearing the history first makes this transfer record 0.
    dma_debug_clear_cdrom_history();
    arm_channel3(0x40000, 0);
    advance(600);
    const DmaCdromHistoryRecord *ring = nullptr;
    ASSERT_EQ(dma_debug_get_cdrom_history(&ring), 1u);
    const DmaCdromHistoryRecord &r = ring[0];
    EXPECT_EQ(r.completed, 1u);
    const uint8_t drive[4] = {0x22, 1, 0x80, 0x80}; // status, INT1, mode, BFRD
    EXPECT_EQ(std::memcmp(r.drive_start, drive, 4), 0);
    EXPECT_EQ(std::memcmp(r.drive_end, drive, 4), 0);
    EXPECT_EQ(r.drive_flags[0], 1u) << "reading at the start";
    EXPECT_EQ(r.drive_flags[1], 1u) << "data at the start";
    EXPECT_EQ(r.drive_flags[2], 0u) << "none left at the end";
}

TEST_F(CdromStream, SectorsArrivingDuringAnArmedTransferBecomeCurrentWithoutInterrupts)
{
    start_reading(14);
    const uint64_t fires = g_cdrom_stats.dataready_fires;
    set_request(0x80); // INT1 left unacknowledged
    // The count covers three sectors, so after the first 512 words the channel stays active and
    // waits for the drive.
    arm_channel3(0x50000, 3 * 512);
    advance(600);
    EXPECT_TRUE(dma_cdrom_transfer_active());
    advance(2 * 451584 + 1000);
    EXPECT_EQ(ram_bytes(0x50000, 2048), user_of(14));
    EXPECT_EQ(ram_bytes(0x50800, 2048), user_of(15));
    EXPECT_EQ(ram_bytes(0x51000, 2048), user_of(16));
    EXPECT_FALSE(dma_cdrom_transfer_active());
    // Sectors 15 and 16 fed the transfer directly: the old INT1 is still flagged, none was fired
    // for them and none is pending. Without an armed transfer they would have been pended.
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(g_cdrom_stats.dataready_fires, fires);
    EXPECT_EQ(g_cdrom.irq.pending_dataready, 0);
}

TEST_F(CdromStream, RingOverrunCountsDroppedSectors)
{
    const uint64_t dropped = g_cdrom_stats.ring_dropped;
    start_reading(0);
    ack();
    // The ring has eight slots. LBA 0 to 7 fill them unread without loss; LBA 8 then overwrites
    // LBA 0.
    for (int i = 1; i < 8; ++i)
        next_int1();
    EXPECT_EQ(g_cdrom_stats.ring_dropped, dropped);
    next_int1(); // ninth sector reuses the never-read first slot
    EXPECT_EQ(g_cdrom_stats.ring_dropped, dropped + 1);
}

TEST_F(CdromStream, ReadingAnEmptyFifoWhileSectorsWaitCountsStarvation)
{
    start_reading(0);
    // One single-speed period: 33,868,800 cycles per second / 75 sectors = 451,584.
    advance(451584); // sector 1 pended behind the unacknowledged INT1
    ASSERT_EQ(g_cdrom.irq.pending_dataready, 1);
    set_request(0x80);
    EXPECT_EQ(read_data(2048), user_of(0));
    const uint64_t starved = g_cdrom_stats.ring_starved;
    EXPECT_EQ(port_read(2), 0);
    EXPECT_EQ(status() & 0x40, 0);
    // The empty data read and the status read together add 2 to the counter.
    EXPECT_EQ(g_cdrom_stats.ring_starved, starved + 2);
}

TEST_F(CdromStream, UnreadableSectorIsAnsweredWithInt5)
{
    insert(s_discs->single);
    start_reading(38);
    EXPECT_EQ(take(1), Bytes{0x22});
    next_int1(); // 39
    const uint64_t failures = cdrom_read_failure_count();
    // wait_flag returns the cycles it waited; the failure must come within one sector period, plus
    // some slack. LBA 39 is this image's last readable sector.
    EXPECT_LE(wait_flag(5, 2000000), 451584u + 1000);
    EXPECT_EQ(take(5), Bytes({0x03, 0x04}));
    EXPECT_EQ(cdrom_read_failure_count(), failures + 1);
    EXPECT_FALSE(g_cdrom.stream.reading);
    EXPECT_EQ(cdrom_get_delivered_lba(), 39);
    advance(2000000);
    EXPECT_EQ(flag(), 0);
    // GetlocP shows the head at the sector that failed, the lead-out's start.
    command(0x11);
    // 0xAA is the lead-out track, at relative time 00:00:00. The absolute time 00:02:40 is 190 -
    // 150 = LBA 40.
    EXPECT_EQ(take(3), Bytes({0xAA, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x40}));
}

TEST_F(CdromStream, UnreadableSectorBehindAnUnacknowledgedInterruptWaitsForTheAcknowledge)
{
    insert(s_discs->single);
    start_reading(39);
    advance(451584); // LBA 40 fails while INT1 waits
    // The stream stops as soon as the read fails, but INT5 stays back until the guest has
    // acknowledged INT1.
    EXPECT_FALSE(g_cdrom.stream.reading);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(take(1), Bytes{0x22});
    advance(1);
    EXPECT_EQ(take(5), Bytes({0x03, 0x04}));
    EXPECT_EQ(read_sector(2048), user_of(39)); // the good sector is still there
}

TEST_F(CdromStream, ReadingBeyondTheDiscFailsAtOnce)
{
    const uint64_t fires = g_cdrom_stats.dataready_fires;
    start_reading(int32_t(kDiscEnd) + 5);
    EXPECT_EQ(take(5), Bytes({0x03, 0x04}));
    EXPECT_EQ(g_cdrom_stats.dataready_fires, fires);
    command(0x01);
    // The error bit belonged to the INT5 reply alone; Getstat now shows just the motor on.
    EXPECT_EQ(take(3), Bytes{0x02});
}

TEST_F(CdromStream, QueriesWhileLoading)
{
    EXPECT_EQ(cdrom_data_read_active(), 0);
    const uint64_t frame = s_frame_count;
    start_reading(1);
    EXPECT_EQ(cdrom_data_read_active(), 1);
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 0);
    ack();
    command(0x09);
    take(3);
    EXPECT_EQ(cdrom_data_read_active(), 0);
    EXPECT_EQ(cdrom_load_in_progress(), 1); // a sector within 30 frames
    // The window is inclusive: 30 frames after the sector still counts as loading, 31 does not.
    // The frame counter is moved by hand and then restored.
    s_frame_count = frame + 30;
    EXPECT_EQ(cdrom_load_in_progress(), 1);
    s_frame_count = frame + 31;
    EXPECT_EQ(cdrom_load_in_progress(), 0);
    s_frame_count = frame;
    // Whole-sector mode alone makes a read count as a video stream, even with XA audio off.
    setmode(0x20);
    setloc(1);
    command(0x06);
    take(3);
    EXPECT_EQ(cdrom_fmv_stream_pending(), 1);
}

TEST_F(CdromStream, SetlocTargetAndDeliveredLba)
{
    setloc(6);
    // Setloc updates both positions before any read command; the delivered LBA follows once INT1
    // arrives.
    EXPECT_EQ(cdrom_get_setloc_lba(), 6);
    EXPECT_EQ(cdrom_get_stream_start_lba(), 6);
    command(0x06);
    take(3);
    wait_flag(1, 2000000);
    EXPECT_EQ(cdrom_get_delivered_lba(), 6);
}

} // namespace
} // namespace cdrom_test
