// The memory card as the guest sees it through the port: the byte-level
// commands read ("R", 0x52), write ("W", 0x57) and identity ("S", 0x53),
// the FLAG byte, the XOR checksum and the end status, and the parking of a
// half-finished command while the guest talks to the pad. Every accepted
// sector write is written to the card's file at once.
#include "sio_internal.h"

#include "memcard.h"

#include <cstring>

// Each byte enters at mc_process_byte, where step() turns the current state and the byte into a
// reply, a next state and an acknowledge flag. The state machine runs on g_mc.work alone;
// card_park and card_take_parked copy that record to and from one parked record per port.
// address() latches the port into g_mc.slot, and later sector loads, stores and parking use that
// value. State kIdle means no command, and a step that lands there also closes the diagnostic
// transaction.
CardProtocol g_mc = card_power_on_state();

namespace {

constexpr uint8_t kCmdRead = 0x52;
constexpr uint8_t kCmdWrite = 0x57;
constexpr uint8_t kCmdIdentity = 0x53;
constexpr uint8_t kEndGood = 0x47;
constexpr uint8_t kEndBadChecksum = 0x4E;
constexpr uint8_t kEndBadSector = 0xFF;
constexpr uint16_t kSectors = 0x400;
constexpr uint8_t kFirstBadMsb = 0x04;

// States by the byte they answer (see the state machine below).
enum CardState : uint32_t {
    // The numeric order matters: card_exchange_sane and card_read_data_phase compare ranges of
    // states, and kIdentEnd must stay the highest. Idle must be 0 because a zeroed record counts
    // as idle.
    kIdle = 0,
    kCommand = 1,
    kId1 = 2,
    kId2 = 3,
    kAddrMsb = 4,
    kAddrLsb = 5,
    kReadAck1 = 6,
    kReadAck2 = 7,
    kReadMsb = 8,
    kReadLsb = 9,
    kReadData = 10,
    kReadChecksum = 11,
    kReadEnd = 12,
    kWriteData0 = 13,
    kWriteData = 14,
    kWriteChecksum = 15,
    kWriteAck1 = 16,
    kWriteAck2 = 17,
    kWriteEnd = 18,
    kIdent1 = 19,
    kIdent2 = 20,
    kIdent3 = 21,
    kIdentEnd = 22,
};

CardExchange &work()
{
    return g_mc.work;
}

// Covers both address bytes as well as the data: msb 0x01 and lsb 0x23 over all-zero data give
// 0x22.
uint8_t checksum_of(const CardExchange &e)
{
    uint8_t sum = e.msb ^ e.lsb;
    for (uint8_t b : e.data)
        sum ^= b;
    return sum;
}

// The state machine's step: the reply, the next state, acknowledge.
struct Step {
    uint8_t reply;
    uint32_t next;
    bool ack;
};

void load_sector()
{
    CardExchange &e = work();
    e.sector = static_cast<uint16_t>(e.msb << 8 | e.lsb);
    // The msb test comes first, so a sector from 0x400 up never reaches the card file. The 0xFF
    // filler goes through the checksum below like real data, so the reply stays consistent with
    // itself.
    if (e.msb >= kFirstBadMsb || memcard_read_sector(int(g_mc.slot), e.sector, e.data) != 0)
        std::memset(e.data, 0xFF, sizeof e.data);
    e.checksum = checksum_of(e);
    e.data_idx = 0;
    sio_txn_sector(e.sector);
}

// The sector arrived whole: store it and write the card file at once.
uint8_t store_sector(uint8_t received_checksum)
{
    CardExchange &e = work();
    // Range is judged before the checksum, so a bad sector answers 0xFF even if its checksum is
    // wrong too, and the file is left alone.
    if (e.sector >= kSectors)
        return kEndBadSector;
    if (received_checksum != checksum_of(e))
        return kEndBadChecksum;
    const int port = int(g_mc.slot);
    if (memcard_write_sector(port, e.sector, e.data) != 0)
        return kEndBadChecksum;
    memcard_flush(port);
    // Good is answered only once the flush has also succeeded; a failed write or flush reports the
    // same code as a bad checksum.
    return memcard_last_flush_result(port) == 0 ? kEndGood : kEndBadChecksum;
}

Step address()
{
    g_mc.slot = g_sio.selected_slot;
    ++g_sio_stats.mc_probe;
    // Opened before the presence test, so a probe of an empty port still leaves a one-byte
    // transaction, closed as ended early.
    sio_txn_open(static_cast<uint8_t>(g_mc.slot));
    if (!memcard_is_present(int(g_mc.slot)))
        return {0xFF, kIdle, false};
    ++g_sio_stats.mc_ack;
    return {0xFF, kCommand, true};
}

Step command(uint8_t byte)
{
    if (byte != kCmdRead && byte != kCmdWrite && byte != kCmdIdentity)
        return {0xFF, kIdle, false};
    work().cmd = byte;
    ++g_sio_stats.mc_cmd;
    if (byte == kCmdRead)
        ++g_sio_stats.mc_read;
    sio_txn_command(byte);
    // The guest sees the FLAG byte here, one byte after the address; it keeps its fresh value
    // until a write reaches kWriteEnd.
    return {work().flag, kId1, true};
}

Step sector_lsb(uint8_t byte)
{
    CardExchange &e = work();
    e.lsb = byte;
    e.sector = static_cast<uint16_t>(e.msb << 8 | e.lsb);
    // A read fetches the whole sector now, so the later data replies come from the buffer. A write
    // instead echoes the guest's previous byte: msb here, lsb in kWriteData0.
    if (e.cmd == kCmdRead) {
        load_sector();
        return {0x00, kReadAck1, true};
    }
    e.data_idx = 0;
    sio_txn_sector(e.sector);
    return {e.msb, kWriteData0, true};
}

Step read_data()
{
    CardExchange &e = work();
    const uint8_t byte = e.data[e.data_idx++];
    // The index has already moved on, so the reply with the last data byte leads to the checksum
    // and data[] is not indexed past its end.
    return {byte, e.data_idx >= kCardDataBytes ? uint32_t(kReadChecksum) : uint32_t(kReadData), true};
}

Step write_data(uint8_t byte)
{
    CardExchange &e = work();
    e.data[e.data_idx++] = byte;
    return {0x00, e.data_idx >= kCardDataBytes ? uint32_t(kWriteChecksum) : uint32_t(kWriteData), true};
}

Step step(uint8_t byte)
{
    CardExchange &e = work();
    switch (e.state) {
    case kIdle:
        return byte == kCardAddress ? address() : Step{0xFF, kIdle, false};
    case kCommand:
        return command(byte);
    case kId1:
        return {0x5A, kId2, true};
    case kId2:
        return {0x5D, e.cmd == kCmdIdentity ? uint32_t(kIdent1) : uint32_t(kAddrMsb), true};
    case kAddrMsb:
        e.msb = byte;
        return {0x00, kAddrLsb, true};
    case kAddrLsb:
        return sector_lsb(byte);
    case kReadAck1:
        return {0x5C, kReadAck2, true};
    case kReadAck2:
        return {0x5D, kReadMsb, true};
    case kReadMsb:
        return {e.msb, kReadLsb, true};
    case kReadLsb:
        return {e.lsb, kReadData, true};
    case kReadData:
        return read_data();
    case kReadChecksum:
        return {e.checksum, kReadEnd, true};
    case kReadEnd:
        return {e.sector < kSectors ? kEndGood : kEndBadSector, kIdle, false};
    case kWriteData0:
        e.data[0] = byte;
        e.data_idx = 1;
        return {e.lsb, kWriteData, true};
    case kWriteData:
        return write_data(byte);
    case kWriteChecksum:
        // From here checksum holds the end status, which kWriteEnd sends three bytes later. The
        // file is written at this byte, so a guest that stops during the acknowledges has still
        // changed the card.
        e.checksum = store_sector(byte);
        return {0x00, kWriteAck1, true};
    case kWriteAck1:
        return {0x5C, kWriteAck2, true};
    case kWriteAck2:
        return {0x5D, kWriteEnd, true};
    case kWriteEnd:
        e.flag = 0;
        return {e.checksum, kIdle, false};
    case kIdent1:
        return {0x04, kIdent2, true};
    case kIdent2:
        return {0x00, kIdent3, true};
    case kIdent3:
        return {0x00, kIdentEnd, true};
    case kIdentEnd:
        return {0x80, kIdle, false};
    default:
        return {0xFF, kIdle, false};
    }
}

bool completes(uint32_t from)
{
    return from == kReadEnd || from == kWriteEnd || from == kIdentEnd;
}

// The exchange ends as it returns to idle: its transaction is closed.
void close_ended(uint32_t from)
{
    if (completes(from)) {
        if (from == kReadEnd) {
            ++g_sio_stats.mc_read_done;
            sio_card_read_summary_add();
        }
        sio_txn_close(SIO_TXN_COMPLETED);
    } else {
        // Stray bytes while idle come through here too; with no transaction open the close does
        // nothing.
        sio_txn_close(from == kCommand ? SIO_TXN_COMMAND_REFUSED : SIO_TXN_ENDED_EARLY);
    }
}

// Leaves flag and the data buffer alone, so the FLAG byte outlives a deselect.
void idle(CardExchange &e)
{
    e.state = kIdle;
    e.cmd = 0;
    e.sector = 0;
    e.msb = e.lsb = 0;
    e.data_idx = 0;
    e.checksum = 0;
}

} // namespace

bool card_exchange_sane(const CardExchange &e)
{
    // An index equal to kCardDataBytes is legal once a transfer is finished, for instance in
    // kReadChecksum, but not in the states tested below.
    if (e.state > kIdentEnd || e.data_idx > kCardDataBytes)
        return false;
    // From the read's acknowledge to its last data byte, and through a
    // write's data, the next data byte goes through data[data_idx].
    const bool indexes_next = (e.state >= kReadAck1 && e.state <= kReadData) || e.state == kWriteData;
    return !indexes_next || e.data_idx < kCardDataBytes;
}

CardProtocol card_power_on_state()
{
    CardProtocol c{};
    c.work.flag = kCardFreshFlag;
    for (CardExchange &p : c.parked)
        p.flag = kCardFreshFlag;
    return c;
}

bool card_command_in_progress()
{
    return g_mc.work.state != kIdle;
}

bool card_read_data_phase()
{
    return g_mc.work.cmd == kCmdRead && g_mc.work.state >= kReadData && g_mc.work.state <= kReadEnd;
}

void mc_process_byte(uint8_t byte)
{
    const uint32_t from = work().state;
    // Order matters: step() may open the transaction, the byte is then logged into it, and only
    // afterwards may it close. The new state is stored before the close, which records it as the
    // end state.
    const Step s = step(byte);
    work().state = s.next;
    sio_note_card_state(s.next);
    sio_device_reply(s.reply, s.ack);
    sio_txn_byte(byte, s.reply, s.ack);
    if (s.next == kIdle)
        close_ended(from);
}

void card_park()
{
    g_mc.parked[g_mc.slot] = g_mc.work;
    work().state = kIdle;
}

bool card_take_parked(uint32_t port)
{
    CardExchange &record = g_mc.parked[port & 1];
    const bool parked = record.state != kIdle;
    // Copied even when the record is idle, so work takes on that port's flag; the result tells
    // whether a command resumes.
    g_mc.work = record;
    record.state = kIdle;
    return parked;
}

void card_drop(uint8_t reason)
{
    work().state = kIdle;
    sio_txn_close(reason);
}

void card_deselect(bool card_active)
{
    // The flag goes back to the port's parked record because card_take_parked will load it from
    // there. The close comes before idle() so that the transaction records the state it stopped
    // in.
    if (card_active)
        g_mc.parked[g_mc.slot & 1].flag = work().flag;
    if (sio_txn_is_open())
        sio_txn_close(SIO_TXN_ENDED_EARLY);
    idle(work());
    for (CardExchange &p : g_mc.parked)
        idle(p);
}

void card_reset()
{
    // Clears states only; flags, buffers and an open transaction stay as they are.
    work().state = kIdle;
    for (CardExchange &p : g_mc.parked)
        p.state = kIdle;
}

extern "C" int sio_card_protocol_active(void)
{
    return g_mc.work.state != kIdle || g_mc.parked[0].state != kIdle || g_mc.parked[1].state != kIdle;
}
