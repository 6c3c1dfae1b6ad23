// Resident sectors: a sector fed from memory is delivered at once exactly
// as the stream would deliver it, and a whole pending read completed from
// memory leaves the drive as if the guest had read it; anything that does
// not match the disc, or arrives when the drive is not exactly at that
// point, is refused and leaves the drive unchanged.
#include "cdrom_fixture.h"

#include <cstring>
#include <functional>

namespace cdrom_test {
namespace {

// The drive's whole emulation state, byte for byte.
std::vector<uint8_t> drive_bytes()
{
    // The copy takes in pointers and any padding as well as the fields, so two equal copies mean
    // that nothing inside g_cdrom changed between them. State kept outside g_cdrom is not seen by
    // this comparison.
    const auto *p = reinterpret_cast<const uint8_t *>(&g_cdrom);
    return std::vector<uint8_t>(p, p + sizeof g_cdrom);
}

// Shared with count_copy, which is a plain function and can reach the test only through globals or
// its user pointer. SetUp resets both, and the refusal table sets them again for each case.
int s_copies;
int s_copy_result;

int count_copy(void *user)
{
    ++s_copies;
    // A null user is allowed: the whole-sector test passes none and relies on the return value
    // alone.
    if (user)
        *static_cast<int *>(user) += 1;
    // Returning 0 plays a copy that fails, which must make the completion refuse.
    return s_copy_result;
}

class CdromResident : public CdromTest {
protected:
    void SetUp() override
    {
        CdromTest::SetUp();
        s_copies = 0;
        s_copy_result = 1;
    }

    // ReadN at `lba` in `mode`, acknowledged; no sector read yet.
    static void readn_at(int32_t lba, uint8_t mode = 0x80)
    {
        // Mode and target have to be in place before ReadN (0x06) starts the stream. Taking the
        // INT3 matters too: with an interrupt still unacknowledged the feed is refused, as the
        // table below shows.
        setmode(mode);
        setloc(lba);
        command(0x06);
        take(3);
    }

    static const CdromTraceRecord &newest_trace()
    {
        const CdromTraceRecord *ring = nullptr;
        const uint64_t total = cdrom_debug_get_trace(&ring);
        // The total counts every record made, so the newest one sits at total - 1, wrapped to the
        // ring. At least one record must exist: with a total of 0 the unsigned subtraction would
        // wrap.
        return ring[(total - 1) % CDROM_TRACE_CAPACITY];
    }

    static Bytes changed(Bytes b)
    {
        // Flips a single bit, so a refusal shows that the comparison with the disc notices the
        // smallest difference. The parameter is by value, which leaves the caller's bytes alone.
        b[100] ^= 1;
        return b;
    }
};

TEST_F(CdromResident, FedSectorIsDeliveredAtOnce)
{
    readn_at(5);
    // Taken before the feed, this total is also the index of the timing record that the feed adds.
    const uint64_t records = cdrom_timing_total();
    const Bytes user = user_of(5);
    ASSERT_EQ(cdrom_resident_feed_sector(5, user.data()), 1);
    EXPECT_EQ(newest_trace().kind, 'H');
    EXPECT_EQ(newest_trace().value, 5u);
    // The trace carries the first LBA as its value and the number of sectors as its detail: 1
    // here, 9 for the completed read further down.
    EXPECT_EQ(newest_trace().detail, 1u);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(response(), Bytes{0x22});
    EXPECT_EQ(cdrom_get_delivered_lba(), 5);
    EXPECT_EQ(cdrom_read_position_lba(), 6);
    // One sector period at double speed: 33,868,800 cycles per second / 150 sectors per second =
    // 225,792.
    EXPECT_EQ(g_cdrom.stream.read_delay, 225792);
    EXPECT_EQ(g_cdrom.stream.next_due, now() + 225792);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_total(), records + 1);
    ASSERT_EQ(cdrom_timing_record(records, &r), 1);
    EXPECT_EQ(r.lba, 5);
    EXPECT_EQ(r.flags & (CDROM_TIMING_DATA | CDROM_TIMING_ARMED), CDROM_TIMING_DATA | CDROM_TIMING_ARMED);
    set_request(0x80);
    EXPECT_EQ(read_data(2048), user);
    ack();
    // The stream goes on a full sector period later with the next sector.
    advance(225792 - 1);
    EXPECT_EQ(flag(), 0);
    advance(1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 6);
}

// Each case starts from a reset drive, brings it to a state in which the feed must be refused, and
// compares the drive and the trace total before and after. Most cases differ from the accepted
// feed of sector 5 in one condition.
TEST_F(CdromResident, FeedsThatAreRefusedChangeNothing)
{
    struct Case {
        const char *what;
        std::function<void()> prepare;
        int32_t lba;
        Bytes data;
    };
    const Case cases[] = {
        {"the sector after the next", [] { readn_at(5); }, 6, user_of(6)},
        {"bytes that differ", [] { readn_at(5); }, 5, changed(user_of(5))},
        {"a video sector", [] { readn_at(int32_t(kVideo)); }, int32_t(kVideo), user_of(kVideo)},
        {"single speed", [] { readn_at(5, 0x00); }, 5, user_of(5)},
        {"XA-ADPCM mode", [] { readn_at(5, 0xC0); }, 5, user_of(5)},
        {"an unacknowledged interrupt", [] { readn_at(5); command(0x01); }, 5, user_of(5)},
        {"a parameter waiting",
         [] {
             readn_at(5);
             set_index(0);
             port_write(2, 0x01);
         },
         5, user_of(5)},
        {"no stream", [] { setmode(0x80); setloc(5); }, 5, user_of(5)},
        {"ReadS", [] { setmode(0x80); setloc(5); command(0x1B); take(3); }, 5, user_of(5)},
        {"past the disc", [] { readn_at(5); }, int32_t(kDiscEnd), user_of(5)},
        {"a negative LBA", [] { readn_at(5); }, -1, user_of(5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Remounting resets the drive, so the stream or interrupt left by one case cannot be the
        // reason the next one is refused.
        insert(s_discs->cue);
        c.prepare();
        // Copied after prepare, so that just the effect of the refused call is measured.
        const std::vector<uint8_t> before = drive_bytes();
        const uint64_t trace = cdrom_debug_get_trace(nullptr);
        EXPECT_EQ(cdrom_resident_feed_sector(c.lba, c.data.data()), 0);
        EXPECT_EQ(drive_bytes(), before);
        EXPECT_EQ(cdrom_debug_get_trace(nullptr), trace);
    }
    // A fresh ReadN at 5 would accept sector 5, which leaves the null pointer as the sole reason
    // for the refusal.
    readn_at(5);
    EXPECT_EQ(cdrom_resident_feed_sector(5, nullptr), 0);
    eject();
    EXPECT_EQ(cdrom_resident_feed_sector(5, user_of(5).data()), 0);
}

// In whole-sector mode the previous sector may still hold its
// error-correction bytes: once the guest has read up to them, the next
// sector can follow.
TEST_F(CdromResident, WholeSectorsFollowOnceOnlyErrorCorrectionIsLeft)
{
    // Mode 0xA0 adds whole-sector reads (0x20) to double speed (0x80). A slot then holds 2,340
    // bytes: 12 of header and subheader, 2,048 of user data and 280 of error correction.
    readn_at(5, 0xA0);
    ASSERT_EQ(cdrom_resident_feed_sector(5, user_of(5).data()), 1);
    set_request(0x80);
    take(1);
    // User data ends at 12 + 2,048 = 2,060, so 60 bytes of it are still unread here. INT1 was
    // already taken, so it cannot be what blocks the next feed. The 60 bytes read below reach the
    // boundary.
    read_data(2000);
    EXPECT_EQ(cdrom_resident_feed_sector(6, user_of(6).data()), 0) << "user data still unread";
    read_data(60);
    ASSERT_EQ(cdrom_resident_feed_sector(6, user_of(6).data()), 1);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 6);
}

TEST_F(CdromResident, CompletedReadLeavesTheLastSectorRead)
{
    readn_at(5);
    const uint8_t stat = g_cdrom.regs.stat_reg;
    int calls = 0;
    // Nine sectors from 5 end at 5 + 9 - 1 = 13, so the caller supplies the bytes of sector 13 as
    // proof of the last one.
    ASSERT_EQ(cdrom_resident_complete_read(5, 9, user_of(13).data(), count_copy, &calls), 1);
    EXPECT_EQ(newest_trace().kind, 'H');
    EXPECT_EQ(newest_trace().value, 5u);
    EXPECT_EQ(newest_trace().detail, 9u);
    EXPECT_EQ(calls, 1);
    // The ring has eight slots, and nine deliveries end at 9 mod 8 = 1. The eight sectors of the
    // whole-sector test below come back round to slot 0.
    EXPECT_EQ(g_cdrom.ring_read, 1);
    EXPECT_EQ(g_cdrom.ring_write, 1);
    EXPECT_EQ(g_cdrom.fifo.size, 2048);
    // A position equal to the size means the guest has nothing left to read.
    EXPECT_EQ(g_cdrom.fifo.pos, 2048);
    EXPECT_EQ(g_cdrom.ring[1].loaded, 2048);
    EXPECT_EQ(Bytes(g_cdrom.fifo.data, g_cdrom.fifo.data + 2048), user_of(13));
    EXPECT_NE(g_cdrom.regs.request_reg & 0x80, 0);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(g_cdrom.regs.stat_reg, stat);
    EXPECT_FALSE(g_cdrom.stream.reading);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    // The read position is one past the last sector delivered, as it is after an ordinary
    // delivery.
    EXPECT_EQ(cdrom_read_position_lba(), 14);
    EXPECT_EQ(cdrom_get_delivered_lba(), 13);
    EXPECT_EQ(g_cdrom.last.have_raw, 1);
    EXPECT_EQ(g_cdrom.cmd.setloc_pending, 0);
    const CdromSectorRecord *history = nullptr;
    const uint64_t n = cdrom_debug_get_sector_history(&history);
    const CdromSectorRecord &h = history[(n - 1) % CDROM_SECTOR_HISTORY_CAPACITY];
    EXPECT_EQ(h.lba, 13u);
    EXPECT_EQ(h.delivered, 1);
    const Bytes user = user_of(13);
    EXPECT_EQ(Bytes(h.data, h.data + 128), Bytes(user.begin(), user.begin() + 128));
    // More than eight double-speed sector periods, so a stream left running would have raised INT1
    // by now.
    advance(2000000);
    EXPECT_EQ(flag(), 0) << "no stream left to deliver";
}

TEST_F(CdromResident, CompletedWholeSectorReadStopsBeforeTheErrorCorrection)
{
    readn_at(5, 0xA0);
    ASSERT_EQ(cdrom_resident_complete_read(5, 8, user_of(12).data(), count_copy, nullptr), 1);
    EXPECT_EQ(g_cdrom.ring_read, 0);
    EXPECT_EQ(g_cdrom.fifo.size, 2340);
    // 12 header and subheader bytes + 2,048 of user data: the 280 bytes of error correction stay
    // readable, as they would for a guest that stops after the data.
    EXPECT_EQ(g_cdrom.fifo.pos, 2060);
    const Bytes raw = track1_sector(12);
    EXPECT_EQ(Bytes(g_cdrom.fifo.data, g_cdrom.fifo.data + 2340), slot_bytes(raw, true));
    // A raw sector has 2,352 bytes, of which the 12 sync bytes are not in the slot. Slot offset
    // 2,060 is therefore raw offset 2,072, and 2,352 - 2,072 = 280 bytes remain.
    EXPECT_EQ(read_data(280), Bytes(raw.begin() + 12 + 2060, raw.end()));
}

TEST_F(CdromResident, CompletionsThatAreRefusedChangeNothing)
{
    struct Case {
        const char *what;
        std::function<void()> prepare;
        int32_t lba, count;
        Bytes last;
        int copy_result;
        // How often the callback must have run. It is 1 just for the failing copy; the other
        // refusals have to come before the guest's memory would be touched.
        int copies;
    };
    const Case cases[] = {
        {"the copy fails", [] { readn_at(5); }, 5, 3, user_of(7), 0, 1},
        {"the last sector differs", [] { readn_at(5); }, 5, 3, changed(user_of(7)), 1, 0},
        {"no sectors", [] { readn_at(5); }, 5, 0, user_of(5), 1, 0},
        {"past the disc", [] { readn_at(5); }, 5, int32_t(kDiscEnd), user_of(5), 1, 0},
        {"another start", [] { readn_at(5); }, 6, 2, user_of(7), 1, 0},
        {"a sector already read",
         [] {
             // Letting one sector arrive moves the read position past 5, so a completion that
             // starts at 5 no longer fits even though its interrupt is acknowledged.
             readn_at(5);
             wait_flag(1, 500000);
             ack();
         },
         5, 3, user_of(7), 1, 0},
        {"a Setloc pending", [] { readn_at(5); setloc(5); }, 5, 3, user_of(7), 1, 0},
        {"whole sectors of a video sector", [] { readn_at(22, 0xA0); }, 22, 3, user_of(kVideo), 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        insert(s_discs->cue);
        c.prepare();
        // Both globals are set after prepare and before the call, so the count belongs to this
        // case alone.
        s_copies = 0;
        s_copy_result = c.copy_result;
        const std::vector<uint8_t> before = drive_bytes();
        EXPECT_EQ(cdrom_resident_complete_read(c.lba, c.count, c.last.data(), count_copy, nullptr), 0);
        EXPECT_EQ(drive_bytes(), before);
        EXPECT_EQ(s_copies, c.copies);
    }
    // One ReadN serves both calls, because a refused completion leaves the stream where it was.
    readn_at(5);
    EXPECT_EQ(cdrom_resident_complete_read(5, 3, nullptr, count_copy, nullptr), 0);
    EXPECT_EQ(cdrom_resident_complete_read(5, 3, user_of(7).data(), nullptr, nullptr), 0);
}

} // namespace
} // namespace cdrom_test
