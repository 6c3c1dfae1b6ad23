// CD-ROM diagnostics: the register trace and its sequence numbers, the
// command and sector histories, read bursts, the timing records and their
// statistics text, the debug snapshot, the last-sector dump, and the two
// console lines of timing investigations.
#include "cdrom_fixture.h"

#include "scoped_env.h"
#include "core/time/interrupts.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom_host_hooks.h"

#include <cstdio>
#include <string>

namespace cdrom_test {
namespace {

// A length of zero, or one that reaches the 2,048 bytes of the buffer, fails the calling test, so
// callers compare complete text. The text is a bare list of members without braces.
std::string timing_json()
{
    char text[2048];
    const int n = cdrom_timing_stats_json(text, sizeof text);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof text));
    return text;
}

// The numeric member `key` of a JSON fragment.
long long member(const std::string &json, const std::string &key)
{
    // The quotes and the colon are part of the tag, so a key cannot match inside a longer one.
    // stoll stops at the comma after the digits; a missing key fails the test and gives -1.
    const std::string tag = "\"" + key + "\":";
    const size_t at = json.find(tag);
    EXPECT_NE(at, std::string::npos) << key;
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + tag.size()));
}

// The frame counter and the host hooks outlive a test, so the fixture saves the one and removes
// the other. TearDown also runs after a failed ASSERT, so the test bodies need no cleanup of their
// own.
class CdromDiag : public CdromTest {
protected:
    void SetUp() override
    {
        CdromTest::SetUp();
        frame_ = s_frame_count;
    }

    void TearDown() override
    {
        s_frame_count = frame_;
        cdrom_host_hooks_install(nullptr);
        CdromTest::TearDown();
    }

    // Returns a reference into the ring itself, so a later record in the same slot shows through
    // it. Nothing checks that `seq` is still held; compare the record's own seq where that
    // matters.
    static const CdromTraceRecord &trace_at(uint64_t seq)
    {
        const CdromTraceRecord *ring = nullptr;
        cdrom_debug_get_trace(&ring);
        return ring[seq % CDROM_TRACE_CAPACITY];
    }

    // The count is the sequence number the next record will get, so the newest one is n - 1. At
    // least one record must exist: with n at 0 the subtraction wraps.
    static const CdromCommandRecord &newest_command()
    {
        const CdromCommandRecord *ring = nullptr;
        const uint64_t n = cdrom_debug_get_command_history(&ring);
        return ring[(n - 1) % CDROM_COMMAND_HISTORY_CAPACITY];
    }

    // As with the commands, the history must not be empty. The reference is into the ring, so copy
    // what must outlast a reset or a full turn of the ring.
    static const CdromSectorRecord &newest_sector()
    {
        const CdromSectorRecord *ring = nullptr;
        const uint64_t n = cdrom_debug_get_sector_history(&ring);
        return ring[(n - 1) % CDROM_SECTOR_HISTORY_CAPACITY];
    }

    // The next INT1 of the stream, with its response read and acknowledged.
    static void next_sector()
    {
        // wait_flag returns at once if INT1 is still flagged, so the previous sector must be
        // acknowledged first. The limit covers more than four single-speed sectors; if it runs
        // out, take reports the wrong flag.
        wait_flag(1, 2000000);
        take(1);
    }

    // The next INT1, acknowledged once it has reached the interrupt
    // controller.
    static void next_presented_sector()
    {
        // Stepping one cycle at a time ends the wait on the first cycle that shows the flag, so
        // the 5,000 cycles are counted from there and not from up to 999 cycles later.
        wait_flag(1, 2000000, 1);
        advance(5000);
        take(1);
    }

    uint64_t frame_ = 0;
};

TEST_F(CdromDiag, TraceSequenceRunsPastTheRing)
{
    // Inserting restarts the trace, which leaves one record with sequence number 0. The 70,000
    // status reads then take the numbers 1 to 70,000, for a total of 70,001.
    insert(s_discs->cue);
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 1u);
    EXPECT_EQ(trace_at(0).kind, 'N');
    EXPECT_EQ(trace_at(0).detail, 1u) << "disc present";
    for (int i = 0; i < 70000; ++i)
        status();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 70001u);
    const CdromTraceRecord &r = trace_at(70000);
    EXPECT_EQ(r.seq, 70000u);
    EXPECT_EQ(r.kind, 'R');
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.value, 0x1F801800u);
    EXPECT_EQ(r.detail, 0x18u);
    // The two numbers differ by exactly one capacity, so they share a slot, and the slot holds the
    // newer record.
    EXPECT_EQ(trace_at(70000 - CDROM_TRACE_CAPACITY).seq, 70000u) << "the same slot";
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), 0u);
}

TEST_F(CdromDiag, TraceOfAWriteCarriesTheRegisters)
{
    setmode(0x80);
    // The total before the write is the number the write's record will get. No port access may
    // come in between, since the helpers' own reads and writes are traced as well.
    const uint64_t seq = cdrom_debug_get_trace(nullptr);
    set_index(1);
    const CdromTraceRecord &r = trace_at(seq);
    EXPECT_EQ(r.kind, 'W');
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.value, 0x1F801800u);
    EXPECT_EQ(r.detail, 1u);
    EXPECT_EQ(r.index_reg, 1) << "after the write";
    EXPECT_EQ(r.mode_reg, 0x80);
    EXPECT_EQ(r.stat_reg, 0x02);
    EXPECT_EQ(r.irq_enable, 0x1F);
}

TEST_F(CdromDiag, CommandHistoryRecordsExecutedAndQueuedCommands)
{
    // Counts are compared with this start value, so the test does not depend on what ran before
    // it.
    const uint64_t before = cdrom_debug_get_command_history(nullptr);
    command(0x02, {0x00, 0x02, 0x05});
    const CdromCommandRecord &setloc = newest_command();
    EXPECT_EQ(setloc.seq, before);
    EXPECT_EQ(setloc.kind, 'C');
    EXPECT_EQ(setloc.command, 0x02);
    EXPECT_EQ(setloc.param_count, 3);
    EXPECT_EQ(Bytes(setloc.params, setloc.params + 3), (Bytes{0x00, 0x02, 0x05}));
    // The parameters 00, 02, 05 are BCD minute, second and sector; the record holds the decoded
    // seek target.
    EXPECT_EQ(setloc.seek_sec, 2);
    EXPECT_EQ(setloc.seek_sect, 5);
    EXPECT_EQ(setloc.irq_flag, 3);
    EXPECT_EQ(setloc.response_count, 1);
    EXPECT_EQ(setloc.response[0], 0x02);
    command(0x01); // INT3 still unacknowledged: queued
    const CdromCommandRecord &queued = newest_command();
    EXPECT_EQ(queued.kind, 'Q');
    EXPECT_EQ(queued.command, 0x01);
    EXPECT_EQ(queued.queued_valid, 1);
    // The acknowledge runs the queued command at once. Getstat thus leaves two records, a 'Q' and
    // then a 'C', which with Setloc makes the three counted below.
    ack();
    EXPECT_EQ(newest_command().kind, 'C');
    EXPECT_EQ(newest_command().command, 0x01);
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), before + 3);
    cdrom_debug_clear_command_history();
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
}

TEST_F(CdromDiag, SectorHistoryOfDeliveredAndPlayedSectors)
{
    // LBA 5 is a plain data sector, so it is delivered with submode 0x08. The record keeps the
    // first 128 of its 2,048 user bytes.
    start_reading(5);
    const CdromSectorRecord &data = newest_sector();
    EXPECT_EQ(data.lba, 5u);
    EXPECT_EQ(data.size, 2048u);
    EXPECT_EQ(data.have_raw, 1);
    EXPECT_EQ(data.raw_mode, 2);
    EXPECT_EQ(data.submode, 0x08);
    EXPECT_EQ(data.delivered, 1);
    EXPECT_EQ(data.withheld, 0);
    EXPECT_EQ(data.captured, 128);
    const Bytes user = user_of(5);
    EXPECT_EQ(Bytes(data.data, data.data + 128), Bytes(user.begin(), user.begin() + 128));

    insert(s_discs->cue);
    setmode(0x40);
    // LBA 20 and 21 are real-time audio and are played without an interrupt, so the wait inside
    // start_reading runs on to the data sector at LBA 22. That makes three records: 20, 21 and 22.
    start_reading(kXaF1C2);
    const CdromSectorRecord *ring = nullptr;
    const uint64_t n = cdrom_debug_get_sector_history(&ring);
    // Indexing from 0 works because the history has just restarted and three records do not wrap
    // the ring.
    const CdromSectorRecord &played = ring[0];
    ASSERT_EQ(n, 3u) << "the history starts again at a reset";
    EXPECT_EQ(played.lba, kXaF1C2);
    EXPECT_EQ(played.played, 1);
    EXPECT_EQ(played.delivered, 0);
    EXPECT_EQ(played.withheld, 1);
    EXPECT_EQ(played.size, 2048u);
    EXPECT_EQ(played.mode_reg, 0x40);
    EXPECT_EQ(played.channel, 2);
    EXPECT_EQ(ring[2].lba, kDataF1C3);
    cdrom_debug_clear_sector_history();
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
}

TEST_F(CdromDiag, SectorsWithin30FramesFormOneBurst)
{
    const uint64_t total = cdrom_get_burst_total();
    // The frame counter is set before each sector arrives. Frame 125 is 25 after 100 and joins the
    // first burst; frame 160 is 35 after 125 and opens a second one.
    s_frame_count = 100;
    start_reading(5);
    take(1);
    s_frame_count = 125;
    next_sector();
    s_frame_count = 160;
    next_sector();
    EXPECT_EQ(cdrom_get_burst_total(), total + 2);
    CdromBurst b[2] = {};
    // Bursts come newest first, so b[0] is the single sector of frame 160 and b[1] the pair of
    // frames 100 and 125.
    ASSERT_EQ(cdrom_get_bursts(b, 2), 2);
    EXPECT_EQ(b[0].first_frame, 160u);
    EXPECT_EQ(b[0].sectors, 1u);
    EXPECT_EQ(b[1].first_frame, 100u);
    EXPECT_EQ(b[1].last_frame, 125u);
    EXPECT_EQ(b[1].sectors, 2u);
    EXPECT_GE(b[1].last_tick_ms, b[1].first_tick_ms);
    // 32 is the instant rate that the fixture sets before every test.
    EXPECT_EQ(b[1].rate, 32u);
    EXPECT_EQ(b[1].divisor, 1u);
    EXPECT_EQ(cdrom_get_bursts(b, 0), 0);
    EXPECT_EQ(cdrom_get_bursts(nullptr, 3), 0);
    EXPECT_EQ(cdrom_get_dataready_fires(), g_cdrom_stats.dataready_fires);
}

TEST_F(CdromDiag, BurstsOfAWarmRouteCarryItsRate)
{
    const uint32_t entries[] = {5};
    cdrom_register_warm_route(2, entries, 1, 64);
    s_frame_count = 1000;
    // Setloc to LBA 2, then the Setloc to entry 5 inside start_reading, puts the drive on the
    // route. The burst then carries the route's rate of 64 in place of the fixture's 32, and a
    // divisor of 0.
    setloc(2);
    start_reading(5);
    CdromBurst b{};
    ASSERT_EQ(cdrom_get_bursts(&b, 1), 1);
    EXPECT_EQ(b.first_frame, 1000u);
    EXPECT_EQ(b.rate, 64u);
    EXPECT_EQ(b.divisor, 0u);
}

TEST_F(CdromDiag, TimingRecordsLeaveTheRingAfter4096)
{
    const uint64_t first = cd_timing_begin_sector(1);
    EXPECT_EQ(cdrom_timing_total(), first + 1);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(first, &r), 1);
    EXPECT_EQ(r.seq, first);
    EXPECT_EQ(r.lba, 1);
    // These bring the total to first + 4,097. The ring holds the last 4,096, so first + 1 is the
    // oldest record left and `first` is gone.
    for (int i = 0; i < 4096; ++i)
        cd_timing_begin_sector(2);
    EXPECT_EQ(cdrom_timing_total() - first, 4097u);
    EXPECT_EQ(cdrom_timing_record(first, &r), 0) << "4,097 behind the total";
    EXPECT_EQ(cdrom_timing_record(first + 1, &r), 1);
    // The total is the number of a record not yet made, so it is refused.
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total(), &r), 0);
    // A null destination still reports whether the record is held.
    EXPECT_EQ(cdrom_timing_record(first + 1, nullptr), 1);
}

// One record scheduled at 1,000 and read at 1,070, its INT1 set at once and
// raised 100 cycles later; the statistics read 2,000 cycles after the reset.
TEST_F(CdromDiag, TimingStatisticsText)
{
    // The clock goes back to zero before the statistics are reset, so their window starts at cycle
    // 0 and is 2,000 cycles long when the text is read.
    psx_cycles_reset_for_boot();
    cdrom_timing_reset();
    advance(1070);
    // The due cycle is set by hand because no stream is running. The record begins at 1,070, so it
    // is 1,070 - 1,000 = 70 cycles late and lands in the third bin.
    g_cdrom.stream.next_due = 1000;
    const int64_t seq = cd_timing_begin_sector(7);
    cd_timing_flag(seq, CDROM_TIMING_DATA);
    // Armed at 1,070, in the cycle the record began, so the arm delay is 0. The exposure noted at
    // 1,170 gives the delay of 100.
    cd_timing_arm_irq(seq);
    advance(100);
    cd_timing_note_exposed();
    cd_timing_note_exposed(); // stamped once
    g_cdrom.stream.next_due = 0;
    advance_to(2000);
    EXPECT_EQ(timing_json(),
              "\"stream_starts\":0,\"records\":1,\"dropped\":0,\"data_sectors\":1,\"schedule_exact\":0,"
              "\"schedule_early\":0,\"schedule_late\":1,\"late_cycles_avg\":70,\"late_cycles_max\":70,"
              "\"late_bins\":[0,0,1,0,0],\"irq_armed\":1,\"arm_delay_avg\":0,\"arm_delay_max\":0,"
              "\"intc_exposed\":1,\"exposure_delay_avg\":100,\"exposure_delay_max\":100,"
              "\"exposure_over_1x_sector\":0,\"pended\":0,\"lost\":0,\"dma_refills\":0,\"data_span_cycles\":70,"
              "\"window_cycles\":2000,\"read_start_count\":0,\"read_start_cycles\":0,\"pause_count\":0,"
              "\"pause_cycles\":0,\"seek_count\":0,\"seek_cycles\":0,\"motor_count\":0,\"motor_cycles\":0,"
              "\"stop_count\":0,\"stop_cycles\":0,\"latency_upper_cycles\":0");
    char small[8] = "unused";
    // A null buffer or a size of zero gives 0, and in the second case the text already there stays
    // as it was.
    EXPECT_EQ(cdrom_timing_stats_json(nullptr, 100), 0);
    EXPECT_EQ(cdrom_timing_stats_json(small, 0), 0);
    EXPECT_STREQ(small, "unused");
}

// A real-time stream keeps its schedule exactly; each INT1 reaches the
// interrupt controller 5,000 cycles after it was set.
TEST_F(CdromDiag, TimingStatisticsOfAStream)
{
    cdrom_timing_reset();
    setloc(5);
    // ReadN is sent by hand because start_reading would wait in steps of 1,000 cycles and leave
    // the first INT1 flagged, while this test needs every INT1 met on its own cycle.
    command(0x06);
    take(3);
    for (int i = 0; i < 3; ++i)
        next_presented_sector();
    command(0x09); // Pause while reading LBA 8, single speed
    take(3);
    // The division rounds down before the doubling for single speed: 8 * 42596 / 4500 is 75, so
    // the pause takes 2 * 1,124,659 = 2,249,318 cycles.
    const uint64_t pause = 2 * (1124584 + 8ull * 42596 / 4500);
    const std::string json = timing_json();
    EXPECT_EQ(member(json, "stream_starts"), 1);
    EXPECT_EQ(member(json, "records"), 3);
    EXPECT_EQ(member(json, "data_sectors"), 3);
    EXPECT_EQ(member(json, "schedule_exact"), 3);
    EXPECT_EQ(member(json, "irq_armed"), 3);
    EXPECT_EQ(member(json, "intc_exposed"), 3);
    EXPECT_EQ(member(json, "exposure_delay_max"), 5000);
    EXPECT_EQ(member(json, "read_start_count"), 1);
    EXPECT_EQ(member(json, "read_start_cycles"), 903168);
    EXPECT_EQ(member(json, "pause_count"), 1);
    EXPECT_EQ(member(json, "pause_cycles"), (long long)pause);
    EXPECT_EQ(member(json, "latency_upper_cycles"), (long long)(903168 + pause));
    // Three sectors on schedule lie two sector periods apart, from the first to the last.
    EXPECT_EQ(member(json, "data_span_cycles"), 2 * 451584);
}

// With the guest not acknowledging, later sectors are pended and each new
// one loses the one before.
TEST_F(CdromDiag, TimingRecordsOfPendedAndLostInterrupts)
{
    cdrom_timing_reset();
    start_reading(5); // INT1 left unacknowledged
    // Two more sector periods bring LBA 6 and 7. LBA 6 is pended behind the unacknowledged INT1 of
    // LBA 5, and LBA 7 takes its place: two pended, one lost, one armed.
    advance(2 * 451584);
    const std::string json = timing_json();
    EXPECT_EQ(member(json, "data_sectors"), 3);
    EXPECT_EQ(member(json, "pended"), 2);
    EXPECT_EQ(member(json, "lost"), 1);
    EXPECT_EQ(member(json, "irq_armed"), 1);
}

TEST_F(CdromDiag, DebugSnapshotOfAReadingDrive)
{
    setmode(0x80);
    start_reading(5);
    CdromDebugSnapshot d;
    // The fill makes a member that the snapshot does not write stand out; the reserved bytes must
    // come back as zero, not as 0xEE.
    std::memset(&d, 0xEE, sizeof d);
    cdrom_debug_snapshot(&d);
    EXPECT_EQ(d.trace_seq, cdrom_debug_get_trace(nullptr));
    EXPECT_EQ(d.stat_reg, 0x22);
    EXPECT_EQ(d.irq_flag, 1);
    EXPECT_EQ(d.mode_reg, 0x80);
    EXPECT_EQ(d.disc_present, 1u);
    EXPECT_EQ(d.reading, 1u);
    EXPECT_EQ(d.read_sec, 2u);
    // LBA 5 is 00:02:05. Once it has been delivered the read position already points at the next
    // sector, while last_sector_lba stays at 5.
    EXPECT_EQ(d.read_sect, 6u);
    EXPECT_EQ(d.read_cmd, 0x06);
    EXPECT_EQ(d.response_count, 1u);
    EXPECT_EQ(d.speed_divisor, 1u);
    EXPECT_EQ(d.last_sector_lba, 5u);
    EXPECT_EQ(d.last_sector_size, 2048u);
    EXPECT_EQ(d.last_sector_have_raw, 1);
    EXPECT_EQ(d.read_delay, uint32_t(g_cdrom.stream.read_delay));
    EXPECT_EQ(Bytes(d.reserved, d.reserved + 16), Bytes(16, 0));
    EXPECT_EQ(d.pending_dataready, 0);
    cdrom_debug_snapshot(nullptr);
}

TEST_F(CdromDiag, LastSectorDump)
{
    CdromLastSectorFacts facts{};
    uint8_t out[4096];
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100, out, &facts), 0u) << "nothing read yet";
    EXPECT_EQ(facts.lba, 0xFFFFFFFFu);
    start_reading(5);
    set_request(0x80);
    read_data(10);
    // The request is cut at the end of the sector: 2,048 - 2,000 leaves 48 of the 100 bytes. An
    // offset equal to the size, as tested below, leaves none.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2000, 100, out, &facts), 48u);
    const Bytes user = user_of(5);
    EXPECT_EQ(Bytes(out, out + 48), Bytes(user.begin() + 2000, user.end()));
    EXPECT_EQ(facts.fifo_unread, 1u);
    EXPECT_EQ(facts.fifo_pos, 10u);
    EXPECT_EQ(facts.fifo_size, 2048u);
    EXPECT_EQ(facts.lba, 5u);
    EXPECT_EQ(facts.size, 2048u);
    EXPECT_EQ(facts.have_raw, 1);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 4096, out, nullptr), 2048u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 1, out, nullptr), 0u);
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 1, nullptr, &facts), 0u);
    // The forged size comes last because it spoils the drive state for further checks. The copy
    // stops at 2,340 bytes, whatever size is recorded.
    g_cdrom.last.size = 100000; // never read past the buffer
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 100000, out, nullptr), 2340u);
}

// A fixed tick lets the log line be compared character by character; it appears there as sim=77.
uint32_t sim_tick_77()
{
    return 77;
}

int bisect_on()
{
    return 1;
}

// The netplay bisect log line of every command, when the session asks.
TEST_F(CdromDiag, BisectCommandLog)
{
    testing::internal::CaptureStderr();
    command(0x01);
    take(3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no session";

    // The hooks not named here stay null, and the log must work without them.
    CdromHostHooks hooks{};
    hooks.cd_bisect_active = bisect_on;
    hooks.sim_tick = sim_tick_77;
    cdrom_host_hooks_install(&hooks);
    testing::internal::CaptureStderr();
    command(0x02, {0x00, 0x02, 0x05});
    // Both times are read directly after the command, before any guest time is advanced, so they
    // match the ones in the log line.
    const uint64_t cyc = now();
    const uint32_t csv = interrupts_get_cycles_since_vblank();
    take(3);
    command(0x14, {0x02});
    take(3);
    const std::string err = testing::internal::GetCapturedStderr();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "velmorant: rb cd-cmd ISSUE sim=77 cyc=%llu csv=%u cmd=02 n=3 params=00,02,05 stat=02 rn=1 "
                  "resp=02 irq_f=03 mode=00 reading=0 pend=0/0 pend_cmd=00 seek=00:02:05 lba=5 "
                  "rMSF=00:00:00 tracks=0 td_lba=-1 resim=0\n",
                  (unsigned long long)cyc, csv);
    // The capture also holds the lines of the second command, so the exact comparison stops after
    // the first newline.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), expected);
    EXPECT_NE(err.find("cmd=14 n=1 params=02 "), std::string::npos) << err;
    // The parameter asks for track 2, which starts at LBA 190 behind its pregap.
    EXPECT_NE(err.find("td_lba=190 "), std::string::npos) << err;

    testing::internal::CaptureStderr();
    command(0x01);
    command(0x13); // queued behind INT3
    ack();
    const std::string more = testing::internal::GetCapturedStderr();
    EXPECT_NE(more.find("cd-cmd QUEUE"), std::string::npos) << more;
    EXPECT_NE(more.find("cmd=13 n=0 params=- "), std::string::npos) << more;
    EXPECT_NE(more.find("tracks=3 "), std::string::npos) << more;
    take(3);
    command(0x1A);
    take(3);
    // The capture starts after the INT3 has been taken, so the first text in it must be the line
    // of the second response, INT2.
    testing::internal::CaptureStderr();
    wait_flag(2, 100000);
    const std::string done = testing::internal::GetCapturedStderr();
    EXPECT_EQ(done.rfind("velmorant: rb cd-cmd DONE sim=77 ", 0), 0u) << done;
    EXPECT_NE(done.find(" cmd=1a n=0 params=- "), std::string::npos) << done;
    EXPECT_EQ(cd_bisect_cmd_log("ISSUE", 0x01, nullptr, 0), 0);
}

TEST_F(CdromDiag, ReadStartLine)
{
    test_support::ScopedEnv env("PSX_RB_CD_BISECT", "1");
    setloc(5);
    testing::internal::CaptureStderr();
    command(0x06);
    const std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix. The cycle count after it is left unchecked.
    EXPECT_EQ(err.rfind("velmorant: rb cd-bisect ReadN-arm cyc=", 0), 0u) << err;
    // rd0 is the same 903,168-cycle start delay that the timing statistics report. irq_f=00 shows
    // that the line is written before the command's INT3 is flagged.
    EXPECT_NE(err.find(" rd0=903168 mode=00 div=1 cmd=06 lba=5 seek=00:02:05 irq_f=00 present_d="), std::string::npos)
        << err;
}

TEST_F(CdromDiag, DmaWordsAreTracedOnlyWhenAsked)
{
    start_reading(5);
    set_request(0x80);
    uint64_t seq = cdrom_debug_get_trace(nullptr);
    // The first word is read without the variable and leaves no record. The second is traced, so
    // the setting is looked up again after that first read.
    cdrom_dma_read();
    EXPECT_EQ(cdrom_debug_get_trace(nullptr), seq);
    test_support::ScopedEnv env("PSX_CD_DMA_TRACE", "1");
    const uint32_t word = cdrom_dma_read();
    ASSERT_EQ(cdrom_debug_get_trace(nullptr), seq + 1);
    EXPECT_EQ(trace_at(seq).kind, 'D');
    EXPECT_EQ(trace_at(seq).flag, 4);
    EXPECT_EQ(trace_at(seq).detail, word);
}

} // namespace
} // namespace cdrom_test
