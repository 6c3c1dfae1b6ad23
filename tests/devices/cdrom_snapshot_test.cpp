// The CD-ROM save-state section: the written layout and its byte identity
// through a load, the two older layouts and their defaults, refusals that
// leave the drive unchanged, deadlines carried as remaining cycles, and the
// lid after a load.
#include "cdrom_fixture.h"

#include <cstring>

namespace cdrom_test {
namespace {

// The base layout fills the first 4,935 bytes. The ring part adds a 20-byte header (magic, read
// index, write index, pended slot, re-delivery) and eight slots: 4,955 + 8 x 2,348 = 23,739. The
// flags part adds a magic and two bytes, 23,745 in all.
constexpr uint32_t kRingOffset = 4935;
constexpr uint32_t kSlotsOffset = 4955;
// 2,340 data bytes, then the loaded count at 2,340 and the size at 2,344, four bytes each.
constexpr uint32_t kSlotBytes = 2348;
constexpr uint32_t kFlagsOffset = 23739;

Bytes section()
{
    Bytes b(cdrom_snapshot_bytes());
    // The count written must equal the size announced, or the buffer would end in bytes that were
    // never filled.
    EXPECT_EQ(cdrom_snapshot_write(b.data()), b.size());
    return b;
}

std::vector<uint8_t> drive_bytes()
{
    // Takes in pointers and padding too, so equal copies before and after a refused load show that
    // no part of g_cdrom was written.
    const auto *p = reinterpret_cast<const uint8_t *>(&g_cdrom);
    return std::vector<uint8_t>(p, p + sizeof g_cdrom);
}

void put32(Bytes &b, uint32_t at, uint32_t v)
{
    // Stores the low byte first, whatever the host's order or the alignment of the offset: 2,341 =
    // 0x925 becomes 25 09 00 00. All four bytes must lie inside the vector.
    for (int i = 0; i < 4; ++i)
        b[at + uint32_t(i)] = uint8_t(v >> (8 * i));
}

class CdromSnapshot : public CdromTest {
protected:
    // A drive with something in flight everywhere: a stream with sectors in
    // the ring, an unacknowledged INT1, a pended one, a queued command and a
    // Setloc not yet acted on.
    static void busy_drive()
    {
        // Order matters here: the INT1 from start_reading is deliberately left unacknowledged,
        // since it is what holds back the later sectors and sends the last command to the queue.
        setmode(0xA0);
        start_reading(3);
        set_request(0x80);
        // Leaves the data FIFO partly read, so that a load has a position other than zero to
        // restore.
        read_data(100);
        advance(451584 * 2); // two more sectors behind the unacknowledged INT1
        command(0x0E, {0xA0}); // queued
        // Both flags are set by hand to 1, the opposite of what the older layouts load for this
        // drive, so the tests can tell a restored value from a default.
        g_cdrom.cmd.setloc_pending = 1;
        g_cdrom.last.header_stale = 1;
    }
};

TEST_F(CdromSnapshot, WrittenSectionReadsBackByteForByte)
{
    busy_drive();
    // These confirm that busy_drive reached the states it promises; without them the round trip
    // could pass on a nearly idle drive.
    ASSERT_TRUE(g_cdrom.irq.pending_dataready);
    ASSERT_TRUE(g_cdrom.queue.valid);
    const Bytes first = section();
    ASSERT_EQ(first.size(), 23745u);
    EXPECT_EQ(cdrom_snapshot_validate(first.data(), uint32_t(first.size())), 1);
    // The frame stamp and the two reserved fields are zero.
    EXPECT_EQ(Bytes(first.begin() + 4765, first.begin() + 4785), Bytes(20, 0));
    EXPECT_EQ(Bytes(first.begin() + kRingOffset, first.begin() + kRingOffset + 4), (Bytes{'C', 'D', 'F', '2'}));
    EXPECT_EQ(Bytes(first.begin() + kFlagsOffset, first.begin() + kFlagsOffset + 4), (Bytes{'C', 'D', 'F', '4'}));
    // The reset wipes the busy state, so what the second write finds must have come from the load.
    insert(s_discs->cue);
    ASSERT_EQ(cdrom_snapshot_read(first.data(), uint32_t(first.size())), 1);
    // No cycles pass between the load and this write, so the remaining times are the same as in
    // the first section.
    EXPECT_EQ(section(), first);
    EXPECT_EQ(g_cdrom.cmd.setloc_pending, 1);
    EXPECT_EQ(g_cdrom.last.header_stale, 1);
    // The frame stamp is written as zero and so loads as zero.
    EXPECT_EQ(g_cdrom.last.frame, 0);
}

TEST_F(CdromSnapshot, EmitCountsEveryLayoutAndWritesOnlyWhatFits)
{
    // Indexed by layout number, so the order has to follow the CDROM_SNAP constants from
    // CDROM_SNAP_BASE to CDROM_SNAP_FLAGS.
    const uint32_t sizes[] = {4935, 23739, 23745};
    for (int layout = CDROM_SNAP_BASE; layout <= CDROM_SNAP_FLAGS; ++layout) {
        // With a null position the cursor counts bytes and stores nothing, which gives the size of
        // a layout without a buffer.
        CdromSnapCursor counter{nullptr, nullptr, 0};
        cdrom_snap_emit(&counter, layout);
        EXPECT_EQ(counter.bytes, sizes[layout]);
    }
    start_reading(3);
    const Bytes whole = section();
    Bytes small(12, 0xEE);
    // The buffer has 12 bytes but the cursor's end is at 10. The field starting at byte 9 does not
    // fit and is left out whole, so byte 9 keeps its 0xEE, as do the two bytes beyond the end.
    CdromSnapCursor cursor{small.data(), small.data() + 10, 0};
    cdrom_snap_emit(&cursor, CDROM_SNAP_FLAGS);
    // Counting goes on after writing stops, so the result is still the size that was needed.
    EXPECT_EQ(cursor.bytes, 23745u);
    EXPECT_EQ(cursor.pos, nullptr) << "stopped at the first field that did not fit";
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 9), Bytes(whole.begin(), whole.begin() + 9));
    EXPECT_EQ(Bytes(small.begin() + 9, small.end()), Bytes(3, 0xEE));
    EXPECT_EQ(cdrom_snapshot_write(nullptr), 0u);
}

TEST_F(CdromSnapshot, BaseLayoutMirrorsTheDataFifoIntoSlotZero)
{
    busy_drive();
    const Bytes full = section();
    const CdDataFifo fifo = g_cdrom.fifo;
    insert(s_discs->cue);
    // Each layout is a prefix of the next and the length selects which one is read, so the first
    // 4,935 bytes of a full section serve as a base section.
    ASSERT_EQ(cdrom_snapshot_read(full.data(), 4935), 1);
    EXPECT_EQ(g_cdrom.ring_read, 0);
    EXPECT_EQ(g_cdrom.ring_write, 0);
    // The base layout carries no ring, so the load has to leave indices and deadline at zero and
    // rebuild slot 0 from the FIFO, with loaded standing for how far the guest had read.
    EXPECT_EQ(g_cdrom.irq.pending_present_due, 0u);
    EXPECT_EQ(std::memcmp(g_cdrom.ring[0].data, fifo.data, sizeof fifo.data), 0);
    EXPECT_EQ(g_cdrom.ring[0].size, fifo.size);
    EXPECT_EQ(g_cdrom.ring[0].loaded, fifo.pos);
    for (int i = 1; i < kCdRingSlots; ++i)
        EXPECT_EQ(g_cdrom.ring[i].size, 0) << i;
    // busy_drive set both flags to 1; a layout without the flags part falls back to 0.
    EXPECT_EQ(g_cdrom.cmd.setloc_pending, 0);
    EXPECT_EQ(g_cdrom.last.header_stale, 0);
}

TEST_F(CdromSnapshot, RingLayoutLoadsWithBothFlagsClear)
{
    busy_drive();
    const Bytes full = section();
    // Kept from before the reset, to show that the ring part was read and not rebuilt as in the
    // base layout.
    const int32_t ring_write = g_cdrom.ring_write;
    insert(s_discs->cue);
    ASSERT_EQ(cdrom_snapshot_read(full.data(), 23739), 1);
    EXPECT_EQ(g_cdrom.ring_write, ring_write);
    EXPECT_EQ(g_cdrom.cmd.setloc_pending, 0);
    EXPECT_EQ(g_cdrom.last.header_stale, 0);
}

// A state saved with no sector header (after the drive's reset, whose mark
// is a last-sector LBA of -1 in every layout) loads without one: GetlocL
// fails as it did, whatever the drive held before the load.
TEST_F(CdromSnapshot, NoSectorHeaderLoadsAsNone)
{
    // Written from the freshly reset drive, before any sector has been read.
    const Bytes none = section();
    for (const uint32_t length : {4935u, 23739u, 23745u}) {
        start_reading(3);
        ack();
        command(0x10);
        // GetlocL (0x10) answering with eight bytes proves that the drive holds a header before
        // the load, so the error afterwards is the load's doing.
        ASSERT_EQ(take(3).size(), 8u);
        ASSERT_EQ(cdrom_snapshot_read(none.data(), length), 1) << length;
        // Set for the two older lengths as well, which have no flag byte: there it follows from
        // the last-sector LBA of -1.
        EXPECT_EQ(g_cdrom.last.header_stale, 1) << length;
        command(0x10);
        EXPECT_EQ(take(5), Bytes({0x03, 0x80})) << length;
    }
}

TEST_F(CdromSnapshot, SectionsThatAreRefusedChangeNothing)
{
    busy_drive();
    const Bytes good = section();
    struct Case {
        const char *what;
        uint32_t length;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*spoil)(Bytes &);
    };
    // Each entry spoils one thing in a good section and gives the length that selects the layout
    // to check. Several values are the first ones out of range: index 8 in a ring of slots 0 to 7,
    // 17 entries in a 16-byte FIFO, 2,341 bytes in a 2,340-byte slot.
    const Case cases[] = {
        {"ring write index 8", 23745, [](Bytes &b) { put32(b, kRingOffset + 8, 8); }},
        {"ring read index 8", 23739, [](Bytes &b) { put32(b, kRingOffset + 4, 8); }},
        {"pended slot 8", 23745, [](Bytes &b) { put32(b, kRingOffset + 12, 8); }},
        {"re-delivery 502", 23745, [](Bytes &b) { put32(b, kRingOffset + 16, 502); }},
        {"slot size 2,341", 23745, [](Bytes &b) { put32(b, kSlotsOffset + 3 * kSlotBytes + 2344, 2341); }},
        {"loaded above size", 23745,
         [](Bytes &b) {
             put32(b, kSlotsOffset + 2340, 100);
             put32(b, kSlotsOffset + 2344, 99);
         }},
        {"negative loaded", 23745, [](Bytes &b) { put32(b, kSlotsOffset + 2340, 0xFFFFFFFFu); }},
        {"ring magic", 23739, [](Bytes &b) { b[kRingOffset + 3] = '3'; }},
        {"flags magic", 23745, [](Bytes &b) { b[kFlagsOffset] = 'X'; }},
        {"Setloc flag 2", 23745, [](Bytes &b) { b[kFlagsOffset + 4] = 2; }},
        {"header flag 2", 23745, [](Bytes &b) { b[kFlagsOffset + 5] = 2; }},
        {"17 parameters", 4935, [](Bytes &b) { put32(b, 37, 17); }},
        {"response read past its count", 4935,
         [](Bytes &b) {
             put32(b, 57, 5);
             put32(b, 61, 4);
         }},
        {"17 response bytes", 4935, [](Bytes &b) { put32(b, 61, 17); }},
        {"17 queued parameters", 4935, [](Bytes &b) { put32(b, 4925, 17); }},
        {"last sector of 2,341 bytes", 4935, [](Bytes &b) { put32(b, 4761, 2341); }},
        {"read minute 1,224,736,767", 4935, [](Bytes &b) { put32(b, 4807, 1224736767u); }},
        {"negative read sector", 4935, [](Bytes &b) { put32(b, 4815, 0xFFFFFFFFu); }},
        {"length 4,934", 4934, [](Bytes &) {}},
        {"length 23,740", 23740, [](Bytes &) {}},
        {"length 23,744", 23744, [](Bytes &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts again from the good section, so that no damage carries over from the previous
        // case.
        Bytes bad = good;
        bad.resize(std::max<size_t>(bad.size(), c.length));
        c.spoil(bad);
        // Validation and loading are checked separately: both must refuse, and the load must do so
        // before it writes anything to the drive.
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), c.length), 0);
        const std::vector<uint8_t> before = drive_bytes();
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), c.length), 0);
        EXPECT_EQ(drive_bytes(), before);
    }
    EXPECT_EQ(cdrom_snapshot_validate(nullptr, 23745), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, 23745), 0);
    EXPECT_EQ(cdrom_snapshot_len_ok(4935), 1);
    EXPECT_EQ(cdrom_snapshot_len_ok(23739), 1);
    EXPECT_EQ(cdrom_snapshot_len_ok(23745), 1);
    // Just the three exact layout sizes are accepted; zero is not taken to mean an empty section.
    EXPECT_EQ(cdrom_snapshot_len_ok(0), 0);
}

TEST_F(CdromSnapshot, DataFifoPositionAndSizeOutOfRangeAreEmptied)
{
    start_reading(3);
    Bytes b = section();
    put32(b, 2413, 2341);       // size
    // As a signed position this is -1. Unlike the damaged ring fields above, a bad FIFO position
    // or size does not refuse the section: the load succeeds and the guest finds an empty FIFO.
    put32(b, 2405, 0xFFFFFFFFu); // position
    ASSERT_EQ(cdrom_snapshot_read(b.data(), 4935), 1);
    EXPECT_EQ(g_cdrom.fifo.size, 0);
    EXPECT_EQ(g_cdrom.fifo.pos, 0);
}

// A second response due 1,000 cycles after the save arrives 1,000 cycles
// after the load, whatever the clock then.
TEST_F(CdromSnapshot, SecondResponseKeepsItsRemainingCycles)
{
    // The first pass loads 10,000,000 cycles later and the second after the clock was set back. A
    // deadline stored as an absolute cycle would be long past in one and wrong in the other.
    for (uint64_t clock_shift : {uint64_t(10000000), uint64_t(0)}) {
        SCOPED_TRACE(clock_shift);
        insert(s_discs->cue);
        command(0x1A);
        take(3);
        // GetID's second response comes 33,868 cycles after the command, so 1,000 remain at the
        // save.
        advance(33868 - 1000);
        const Bytes saved = section();
        if (clock_shift)
            advance(clock_shift);
        else
            psx_cycles_reset_for_boot();
        ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
        const uint64_t loaded = now();
        // One cycle short of the 1,000 that remained: the INT2 must be neither early nor, on the
        // next cycle, late.
        advance_to(loaded + 999);
        EXPECT_EQ(flag(), 0);
        advance(1);
        EXPECT_EQ(flag(), 2);
    }
}

TEST_F(CdromSnapshot, StreamResumesItsSectorDelayAfterTheLoad)
{
    setmode(0x80);
    start_reading(3);
    ack();
    advance(100000);
    // The part of the sector period still to run at the save, which the load has to count again
    // from its own moment.
    const int32_t left = g_cdrom.stream.read_delay;
    ASSERT_GT(left, 0);
    const Bytes saved = section();
    // Far more than a sector period, so the running drive raises the INT1 of sector 4 before the
    // load. The load must take that back and deliver sector 4 anew.
    advance(5000000);
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(g_cdrom.stream.next_due, now() + uint64_t(left));
    advance(uint64_t(left) - 1);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 4);
}

// A state saved during a disc change opens the lid again and closes it two
// seconds after the load; one saved after it closed still shows the
// Shell-open bit once.
TEST_F(CdromSnapshot, LidAfterALoad)
{
    debug_force_cd_reinsert();
    // Acknowledged before the save, so any INT5 seen after the load would have been raised by the
    // load itself.
    take(5);
    const Bytes during_change = section();
    advance(kCdLidOpenCycles);
    // Saved before a Getstat could clear the Shell-open bit, so the bit is still waiting in this
    // section.
    const Bytes after_close = section();
    ASSERT_EQ(cdrom_has_disc(), 1);

    ASSERT_EQ(cdrom_snapshot_read(during_change.data(), uint32_t(during_change.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    EXPECT_EQ(flag(), 0) << "no second lid interrupt";
    // The load starts the full lid time again, however much of it had passed at the save.
    advance(kCdLidOpenCycles - 1);
    EXPECT_EQ(cdrom_has_disc(), 0);
    advance(1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    command(0x01);
    // 0x12 is Shell open (0x10) with the motor on (0x02). This Getstat clears the first bit, so
    // the next one answers 0x02.
    EXPECT_EQ(take(3), Bytes{0x12});
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x02});

    // The drive has just used up its Shell-open bit, so the one reported next must come from the
    // section.
    ASSERT_EQ(cdrom_snapshot_read(after_close.data(), uint32_t(after_close.size())), 1);
    EXPECT_EQ(cdrom_has_disc(), 1);
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x12});
    command(0x01);
    EXPECT_EQ(take(3), Bytes{0x02});
}

TEST_F(CdromSnapshot, WithoutADiscTheLidStaysClosed)
{
    debug_force_cd_reinsert();
    take(5);
    const Bytes during_change = section();
    // The section was saved with the lid open, but it is loaded into an empty drive, where there
    // is no disc for a closing lid to bring back.
    eject();
    ASSERT_EQ(cdrom_snapshot_read(during_change.data(), uint32_t(during_change.size())), 1);
    EXPECT_EQ(g_cdrom.lid.open, 0);
    EXPECT_EQ(g_cdrom.lid.opened_latch, 0);
    // The status byte still comes from the section: 0x11 is the lid-open value, while a reset
    // empty drive has 0x10.
    EXPECT_EQ(g_cdrom.regs.stat_reg, 0x11);
}

// The drive keeps what the section does not carry.
TEST_F(CdromSnapshot, MountedDiscRoutesAndGenerationAreKept)
{
    // Saved before the route is registered and the Setloc made, so a load that touched routes or
    // generation would put back the earlier values and be noticed.
    const Bytes saved = section();
    const uint32_t entries[] = {5};
    cdrom_register_warm_route(2, entries, 1, 64);
    setloc(9);
    const int64_t generation = cdrom_get_stream_generation();
    IsoDisc *const mounted = g_cdrom.disc;
    ASSERT_EQ(cdrom_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(g_cdrom.disc, mounted);
    EXPECT_EQ(cdrom_get_stream_generation(), generation);
    char text[512];
    cdrom_warm_route_stats_json(text, sizeof text);
    EXPECT_NE(std::string(text).find("\"routes\":1"), std::string::npos) << text;
}

} // namespace
} // namespace cdrom_test
