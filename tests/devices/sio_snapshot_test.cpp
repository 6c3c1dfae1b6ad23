// SIO save-state section: its layout, round trips in the middle of a byte
// and of a card read, the older layouts with their defaults, refusals that
// change nothing, and the access countdown that only older files carry.
#include "sio_test_support.h"

using namespace sio_test;

namespace {

// Asks for the size first, so the buffer always has the length of the layout being written, 549
// bytes in these tests.
Bytes save()
{
    Bytes b(sio_snapshot_bytes());
    sio_snapshot_write(b.data());
    return b;
}

// The top byte is cast before its shift because a uint8_t promotes to int, and a value of 0x80 or
// more shifted by 24 would reach the sign bit.
uint32_t le32(const Bytes &b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Overwrites four bytes in place, lowest first, without a bounds check: at + 3 must lie inside the
// section.
void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Section offsets.
constexpr size_t kOffStat = 2, kOffCtrl = 6, kOffKind = 10, kOffPlugged = 11, kOffRequest = 32, kOffCardState = 34,
                 kOffCardSlot = 38, kOffCardIndex = 175, kOffFlag = 180, kOffParked = 181, kOffActive = 467,
                 kOffShifting = 475, kOffShiftLeft = 480, kOffIrqPending = 517, kOffCountdown = 521,
                 kOffByteSeq = 533, kOffRumbleMap = 537, kOffLocked = 547, kOffAnalogKind = 548;

class SioSnapshot : public SioTest {
protected:
    // The base set-up must run first: it unbinds the card slots and resets the port, which would
    // undo the cards and the pad added here.
    void SetUp() override
    {
        SioTest::SetUp();
        insert_cards();
        sio_connect_pad(0);
    }

    // A refusal must leave no trace, so the whole state is saved before and after the attempt and
    // compared byte for byte. The length is passed apart from the section, which lets a full
    // buffer be offered under a wrong length.
    static void expect_refused(const Bytes &section, size_t length, const char *what)
    {
        const Bytes before = save();
        EXPECT_EQ(sio_snapshot_read(section.data(), static_cast<uint32_t>(length)), 0) << what;
        EXPECT_EQ(save(), before) << what;
    }
};

// The accepted lengths are the current 549 and three older ones, 537, 545 and 547. Lengths one
// byte off are refused, so a cut section cannot pass for an older layout.
TEST_F(SioSnapshot, LengthsAndSectionEnds)
{
    EXPECT_EQ(sio_snapshot_bytes(), 549u);
    for (uint32_t n : {549u, 547u, 545u, 537u})
        EXPECT_EQ(sio_snapshot_len_ok(n), 1) << n;
    for (uint32_t n : {548u, 550u, 546u, 538u, 536u, 0u})
        EXPECT_EQ(sio_snapshot_len_ok(n), 0) << n;
    const Bytes b = save();
    EXPECT_EQ(sio_snapshot_validate(nullptr, 549), 0);
    EXPECT_EQ(sio_snapshot_validate(b.data(), 549), 1);
    uint32_t ends[5] = {};
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[0], 10u);
    EXPECT_EQ(ends[1], 34u);
    EXPECT_EQ(ends[2], 471u);
    EXPECT_EQ(ends[3], 529u);
    EXPECT_EQ(ends[4], 549u);
    // A null buffer must simply be survived; there is no result to check.
    sio_snapshot_write(nullptr);
}

TEST_F(SioSnapshot, FieldsAtTheirOffsets)
{
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    sio_request_pad_type(0, SIO_PAD_NEGCON);
    select(0, true);
    // Six bytes of command and sector number, four more that the card answers before its data,
    // then the first data byte. That makes 11 completed bytes and a data index of 1.
    for (uint8_t b : Bytes{0x81, 0x52, 0x00, 0x00, 0x00, 0x07, 0, 0, 0, 0, 0})
        send(b);
    // A twelfth byte is started and left 100 cycles into its shift, so the shifting fields hold
    // live values: 1088 - 100 = 988 cycles to go.
    sio_write(kData, 0x00);
    sio_advance(100);
    const Bytes b = save();
    EXPECT_EQ(b[kOffStat] | b[kOffStat + 1] << 8, sio_peek_stat());
    // The acknowledge bit is there because send() ends by writing it into the control register,
    // where it stays readable.
    EXPECT_EQ(b[kOffCtrl] | b[kOffCtrl + 1] << 8, kTxEnable | kSelect | kAckIrq | kAcknowledge);
    EXPECT_EQ(b[kOffKind], SIO_PAD_JOGCON);
    EXPECT_EQ(b[kOffPlugged], 1u);
    EXPECT_EQ(b[kOffRequest] | b[kOffRequest + 1] << 8, SIO_PAD_NEGCON);
    EXPECT_EQ(le32(b, kOffCardState), 10u) << "reading data";
    EXPECT_EQ(le32(b, kOffCardSlot), 0u);
    EXPECT_EQ(le32(b, kOffCardIndex), 1u);
    EXPECT_EQ(b[kOffFlag], 0x08u);
    EXPECT_EQ(le32(b, kOffActive), 2u) << "the card";
    EXPECT_EQ(le32(b, kOffShifting), 1u);
    EXPECT_EQ(le32(b, kOffShiftLeft), kByteCycles - 100);
    EXPECT_EQ(le32(b, kOffByteSeq), 11u);
    EXPECT_EQ(Bytes(b.begin() + kOffRumbleMap, b.begin() + kOffRumbleMap + 6), Bytes(6, 0xFF));
    EXPECT_EQ(b[kOffAnalogKind], SIO_PAD_JOGCON);
    EXPECT_EQ(b[kOffLocked], 0u);
    sio_request_pad_type(0, SIO_PAD_JOGCON); // the current kind: no request
    EXPECT_EQ(save()[kOffRequest], 0xFFu);
    EXPECT_EQ(save()[kOffRequest + 1], 0xFFu);
}

// Saves 500 cycles into the card's first data byte, disturbs everything, loads, and then finishes
// the read. Both the saved bytes and the later timing have to match, so a field that is stored but
// not put back to work would still show.
TEST_F(SioSnapshot, RoundTripInTheMiddleOfAByteAndACardRead)
{
    const Bytes data = sector_pattern(0x5E);
    ASSERT_EQ(memcard_write_sector(0, 9, data.data()), 0);
    select(0, true);
    for (uint8_t b : Bytes{0x81, 0x52, 0x00, 0x00, 0x00, 0x09, 0, 0, 0, 0})
        send(b);
    sio_write(kData, 0x00);
    sio_advance(500);
    const Bytes saved = save();
    const uint32_t digest = sio_state_digest();

    // Something else happens, then the state comes back.
    sio_advance(kByteCycles);
    // Deselecting and resetting drop the exchange, so what follows can only come from the loaded
    // section.
    deselect();
    sio_init();
    ASSERT_EQ(sio_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    EXPECT_EQ(save(), saved);
    EXPECT_EQ(sio_state_digest(), digest);

    // 500 of the 1088 cycles had passed at the save. After 587 more the receive bit is still
    // clear; the 588th completes the byte.
    sio_advance(kByteCycles - 500 - 1);
    EXPECT_EQ(sio_peek_stat() & 2u, 0u);
    sio_advance(1);
    EXPECT_EQ(sio_read(kData), data[0]) << "the byte completes at the same cycle";
    Bytes rest;
    for (int i = 1; i < 128; ++i)
        rest.push_back(send(0));
    EXPECT_EQ(rest, Bytes(data.begin() + 1, data.end()));
    // The checksum byte is passed over; the one after it, 0x47, is the card's report of a good
    // read.
    send(0);
    EXPECT_EQ(send(0), 0x47u);
}

// One 549-byte buffer is offered under each length, so the bytes past the length are present but
// must be ignored. The lock byte at 547 is 1 in the buffer, yet only the 549-byte load may take
// it. The rumble map starts at 537, so the shortest layout gets the default 00 01 FF FF FF FF and
// the longer ones the stored FFs.
TEST_F(SioSnapshot, OlderLayoutsTakeDefaults)
{
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    Bytes b = save();
    b[kOffLocked] = 1;
    struct Case {
        uint32_t length;
        Bytes map;
        uint8_t locked;
    } cases[] = {
        {537, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {545, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {547, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {549, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(sio_snapshot_read(b.data(), c.length), 1) << c.length;
        const Bytes now = save();
        EXPECT_EQ(Bytes(now.begin() + kOffRumbleMap, now.begin() + kOffRumbleMap + 6), c.map) << c.length;
        EXPECT_EQ(now[kOffLocked], c.locked) << c.length;
        EXPECT_EQ(now[kOffAnalogKind], SIO_PAD_JOGCON) << c.length << ": from the kind";
        EXPECT_EQ(sio_get_pad_mode_locked(0), c.locked) << c.length;
    }
}

TEST_F(SioSnapshot, RefusedSectionsChangeNothing)
{
    Bytes changed = save();
    // A control value unlike the live one, so that even a load abandoned halfway would be seen by
    // expect_refused().
    changed[kOffCtrl] = 0x03; // would show
    expect_refused(changed, 548, "548 bytes");
    expect_refused(changed, 0, "empty");
    // Each entry spoils one field of an otherwise good section. An index of 129 is the first that
    // is wrong in every state, since 128 can be right for a checksum. A parked card's index lies
    // 137 bytes after its state, the active card's 141.
    struct Corruption {
        const char *what;
        size_t at;
        uint32_t value;
    } corruptions[] = {
        {"card state 23", kOffCardState, 23},
        {"card port 2", kOffCardSlot, 2},
        {"card data index past the sector", kOffCardIndex, 129},
        {"parked card state 40", kOffParked, 40},
        {"parked data index past the sector", kOffParked + 137, 200},
        {"active device 3", kOffActive, 3},
    };
    for (const Corruption &c : corruptions) {
        Bytes bad = changed;
        put32(bad, c.at, c.value);
        expect_refused(bad, bad.size(), c.what);
    }
    // A data index at the sector's end is the read's or write's checksum
    // state, never one whose next data byte still goes through the buffer.
    struct Exchange {
        const char *what;
        size_t state_at, index_at;
        uint32_t state;
        bool taken;
    } exchanges[] = {
        {"reading data", kOffCardState, kOffCardIndex, 10, false},
        {"before a read's data", kOffCardState, kOffCardIndex, 8, false},
        {"writing data", kOffCardState, kOffCardIndex, 14, false},
        {"parked before a read's data", kOffParked, kOffParked + 137, 8, false},
        {"a read's checksum", kOffCardState, kOffCardIndex, 11, true},
        {"a write's checksum", kOffParked, kOffParked + 137, 15, true},
    };
    for (const Exchange &e : exchanges) {
        Bytes at_end = changed;
        put32(at_end, e.state_at, e.state);
        put32(at_end, e.index_at, 128);
        // The accepted sections are only validated, not loaded. Loading one would make 0x03 the
        // live control value, and later refusals could no longer show a change in it.
        if (e.taken)
            EXPECT_EQ(sio_snapshot_validate(at_end.data(), 549), 1) << e.what;
        else
            expect_refused(at_end, at_end.size(), e.what);
    }
    Bytes bad_kind = changed;
    bad_kind[kOffKind] = 4;
    expect_refused(bad_kind, bad_kind.size(), "pad kind 4");
    // The unspoiled section loads, which proves that the refusals above came from the single
    // changed fields.
    EXPECT_EQ(sio_snapshot_read(changed.data(), 549), 1);
    EXPECT_EQ(sio_peek_ctrl(), 0x03u);
}

// The count of 3 goes down with register accesses, not only with time: two reads leave the line
// low, and a tick of zero cycles is the third step that raises it. The status then shows the ACK
// and interrupt bits as well.
TEST_F(SioSnapshot, AccessCountdownOfAnOlderFileRaisesLineSeven)
{
    Bytes b = save();
    put32(b, kOffIrqPending, 1);
    put32(b, kOffCountdown, 3);
    ASSERT_EQ(sio_snapshot_read(b.data(), 537), 1);
    EXPECT_EQ(sio_cycles_to_irq(kLine7), 3u);
    sio_read(kMode);
    sio_read(kMode);
    EXPECT_EQ(i_stat & kLine7, 0u);
    sio_tick(0);
    EXPECT_NE(i_stat & kLine7, 0u);
    EXPECT_EQ(sio_peek_stat() & 0x285u, 0x285u);
    EXPECT_EQ(sio_peek_ack_visible_reads(), 2u);
}

// The section loaded equals the live state, and the generation still moves on by exactly one, so a
// reader of the history can tell that a load took place.
TEST_F(SioSnapshot, LoadingResetsTheInputHistory)
{
    SioPadHistory h{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    const uint32_t generation = h.generation;
    const Bytes b = save();
    ASSERT_EQ(sio_snapshot_read(b.data(), 549), 1);
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    EXPECT_EQ(h.generation, generation + 1);
}

} // namespace
