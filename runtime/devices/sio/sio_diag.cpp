// Diagnostics of the port and the card protocol: counters, the byte trace,
// the interrupt ring, the card transactions, the hand-off recorder, the
// card read summary and the card-data watch. The three large rings (over
// 100 MB together) are allocated when first written, so a session that
// never talks to the port never pays for them.
#include "sio_internal.h"

#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The port and card code report events here, and each recorder copies the registers, card state
// and guest function address of that moment into a counter or record. Rings are indexed by a
// running total modulo their capacity, so the index the getters give is the next slot to be
// written and, once full, the oldest record. A card transaction is built in one live record and
// copied to its ring when closed; a read cut short at that point arms the hand-off recorder. Apart
// from g_sio_stats, the state is in s_diag, which the getters expose by pointer.
SioStats g_sio_stats;

namespace {

constexpr uint32_t kRamWatchByte = 0x7514;

// A fixed-capacity ring whose records are allocated on the first write;
// zero-filled pages cost nothing until touched. If the allocation fails,
// nothing is recorded.
template <class Record, uint32_t Capacity> struct LazyRing {
    Record *records;
    // Remembers a failed allocation so that it is not tried again for each event.
    bool failed;

    Record *slot(uint64_t seq)
    {
        if (!records && !failed) {
            records = static_cast<Record *>(std::calloc(Capacity, sizeof(Record)));
            failed = records == nullptr;
        }
        // With a capacity of 4, sequence 5 would land in slot 1. Callers must test for null, and
        // they advance their totals regardless.
        return records ? &records[seq % Capacity] : nullptr;
    }
};

struct OpenTxn {
    bool open;
    SioCardTxn record;
};

// One pending watch: the byte to look for in guest stores, and the card state, data index and port
// to copy into the record when it is found.
struct CardWatch {
    bool armed;
    uint8_t byte, state, data_index, port;
};

// Everything the diagnostics keep; reset at power-on, never saved.
struct SioDiag {
    uint32_t byte_seq;
    LazyRing<SioTraceRecord, SIO_TRACE_CAPACITY> trace;
    uint64_t irq_total;
    LazyRing<SioIrqRecord, SIO_IRQ_RING_CAPACITY> irqs;
    uint64_t txn_total;
    LazyRing<SioCardTxn, SIO_TXN_CAPACITY> txns;
    OpenTxn txn;
    // Once set, it stays set until sio_diag_reset.
    bool handoff_armed;
    uint64_t handoff_total;
    SioHandoffRecord handoff[SIO_HANDOFF_CAPACITY];
    uint64_t summary_seq;
    // Unlike the rings, the summary stops when full and so keeps the earliest reads.
    uint32_t summary_count;
    SioCardReadSummary summary[SIO_READ_SUMMARY_CAPACITY];
    uint64_t data_writes_total;
    SioCardDataWrite data_writes[SIO_DATA_WRITES_CAPACITY];
    CardWatch watch;
    SioArmAudit audit;
};

SioDiag s_diag;

uint8_t ram_watch_byte()
{
    const uint8_t *ram = memory_get_ram_ptr();
    return ram ? ram[kRamWatchByte] : 0;
}

uint8_t card_state_now()
{
    return static_cast<uint8_t>(g_mc.work.state);
}

// Does not look at handoff_armed; sio_handoff_record tests it, and sio_txn_close sets it just
// before calling.
void append_handoff(uint8_t kind, uint8_t byte)
{
    SioHandoffRecord &r = s_diag.handoff[s_diag.handoff_total++ % SIO_HANDOFF_CAPACITY];
    r = SioHandoffRecord{};
    r.kind = kind;
    r.byte = byte;
    r.imask = static_cast<uint16_t>(i_mask & 0x7FFu);
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ctrl = g_sio.ctrl;
    r.stat = g_sio.stat;
    r.card_state = g_mc.work.state;
    r.cycle = sio_now();
}

// Matches a read dropped after exactly three bytes: card address, 0x52 and one more, so before any
// sector was sent. A fourth byte makes it an ordinary early end.
bool short_read(const SioCardTxn &t)
{
    return t.bytes == 3 && t.sent[0] == kCardAddress && t.sent[1] == 0x52;
}

SioArmAuditRecord *audit_of(int type)
{
    // Any type other than 1 or 2 falls to the none record, so the caller can dereference the
    // result.
    return type == 2 ? &s_diag.audit.card : type == 1 ? &s_diag.audit.pad : &s_diag.audit.none;
}

// Lets a getter's caller pass null for what it does not want. T is deduced from both arguments,
// hence the casts at the call sites.
template <class T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

} // namespace

void sio_diag_reset()
{
    // The poll counter is the one statistic that survives a reset.
    const uint32_t polls = g_sio_stats.poll_counter;
    g_sio_stats = SioStats{};
    g_sio_stats.poll_counter = polls;
    // Resetting the totals neither frees nor clears the large rings; old records stay in place
    // until overwritten, so readers must go by the total.
    s_diag.byte_seq = 0;
    s_diag.irq_total = 0;
    s_diag.txn_total = 0;
    // An open transaction is dropped without being closed, so it is neither counted nor able to
    // arm the hand-off recorder.
    s_diag.txn = OpenTxn{};
    s_diag.handoff_armed = false;
    s_diag.handoff_total = 0;
    card_read_summary_reset();
    card_data_writes_reset();
    s_diag.audit = SioArmAudit{};
}

uint32_t sio_diag_byte_seq()
{
    return s_diag.byte_seq;
}

void sio_diag_set_byte_seq(uint32_t seq)
{
    s_diag.byte_seq = seq;
}

void sio_diag_trace_byte(uint8_t sent, uint8_t card_before, uint32_t device_before, bool card_abort)
{
    // Numbered before the slot is fetched, so the sequence advances even when no record can be
    // kept.
    const uint32_t seq = s_diag.byte_seq++;
    SioTraceRecord *r = s_diag.trace.slot(seq);
    if (!r)
        return;
    *r = SioTraceRecord{};
    r->seq = seq;
    r->sent = sent;
    r->answered = g_sio.rx_data;
    r->card_state_before = card_before;
    // The "after" values are read here and the "before" values passed in, so the call belongs
    // after the byte has been handled.
    r->card_state_after = card_state_now();
    r->device_before = static_cast<uint8_t>(device_before);
    r->device_after = static_cast<uint8_t>(g_sio.active_device);
    r->ctrl = g_sio.ctrl;
    r->func = g_debug_current_func_addr;
    r->card_abort = card_abort ? 1 : 0;
    // Clamped to fit the field: a countdown of 300 is stored as 255, where a plain cast would give
    // 44.
    r->countdown = static_cast<uint8_t>(std::min<uint32_t>(g_sio.irq_countdown, 255));
    r->in_exception = psx_get_in_exception() ? 1 : 0;
    r->ram_7514 = ram_watch_byte();
    r->cop0_sr = memory_get_sr();
    r->parked_state[0] = static_cast<uint8_t>(g_mc.parked[0].state);
    r->parked_state[1] = static_cast<uint8_t>(g_mc.parked[1].state);
}

void sio_diag_irq(uint32_t istat_before)
{
    const uint64_t seq = s_diag.irq_total++;
    SioIrqRecord *r = s_diag.irqs.slot(seq);
    if (!r)
        return;
    *r = SioIrqRecord{};
    r->seq = static_cast<uint32_t>(seq);
    r->byte_seq = g_sio.last_seq;
    r->istat_before = istat_before;
    // Read from the live register, so the interrupt must be raised before this call for the two
    // values to differ.
    r->istat_after = i_stat;
    r->card_state = g_mc.work.state;
    r->active_device = g_sio.active_device;
    r->ctrl = g_sio.ctrl;
    r->func = g_debug_current_func_addr;
    r->ram_7514 = ram_watch_byte();
    r->source = g_sio.last_source;
    r->port = g_sio.last_port;
    r->delay = g_sio.last_delay;
}

// ---- Card transactions ----
void sio_txn_open(uint8_t port)
{
    // An address byte can arrive while the last exchange is still open; that one is filed first so
    // its record is not lost.
    if (s_diag.txn.open)
        sio_txn_close(SIO_TXN_ENDED_EARLY);
    SioCardTxn &t = s_diag.txn.record;
    t = SioCardTxn{};
    t.seq = static_cast<uint32_t>(s_diag.txn_total);
    t.byte_seq_start = t.byte_seq_last = s_diag.byte_seq;
    t.func_start = t.func_end = g_debug_current_func_addr;
    t.port = port;
    // -1 means that no sector has been named yet; valid sectors, 0 to 0x3FF, fit the signed field
    // beside it.
    t.sector = -1;
    s_diag.txn.open = true;
    g_sio_stats.mc_last_caller = g_debug_current_func_addr;
}

void sio_txn_byte(uint8_t sent, uint8_t answered, bool acked)
{
    if (!s_diag.txn.open)
        return;
    SioCardTxn &t = s_diag.txn.record;
    // Bytes past the buffer are counted but not stored, and the count stops at 0xFFFF instead of
    // wrapping to 0.
    if (t.bytes < SIO_TXN_BYTES) {
        t.sent[t.bytes] = sent;
        t.answered[t.bytes] = answered;
    }
    if (t.bytes < 0xFFFF)
        ++t.bytes;
    t.acked = static_cast<uint16_t>(t.acked + (acked ? 1 : 0));
    t.byte_seq_last = s_diag.byte_seq;
    t.func_end = g_debug_current_func_addr;
}

void sio_txn_command(uint8_t command)
{
    if (s_diag.txn.open)
        s_diag.txn.record.command = command;
}

void sio_txn_sector(uint16_t sector)
{
    if (s_diag.txn.open)
        s_diag.txn.record.sector = static_cast<int16_t>(sector);
}

void sio_txn_close(uint8_t reason)
{
    // Closing twice is harmless, so callers need not ask whether a transaction is open.
    if (!s_diag.txn.open)
        return;
    SioCardTxn &t = s_diag.txn.record;
    t.end_reason = reason;
    t.end_state = card_state_now();
    t.func_end = g_debug_current_func_addr;
    s_diag.txn.open = false;
    // The total goes up even if the ring could not be allocated.
    if (SioCardTxn *slot = s_diag.txns.slot(s_diag.txn_total))
        *slot = t;
    ++s_diag.txn_total;
    // The live record is still intact after the copy, so it can be examined here. Arming comes
    // first, then the short read itself is appended as the event that started the recording.
    if (reason != SIO_TXN_COMPLETED && short_read(t)) {
        s_diag.handoff_armed = true;
        append_handoff(SIO_HANDOFF_SHORT_READ, 0x52);
    }
}

bool sio_txn_is_open()
{
    return s_diag.txn.open;
}

void sio_note_abort()
{
    ++g_sio_stats.mc_abort;
    // Takes the state as it stands, so the call must come before the exchange is set idle.
    g_sio_stats.mc_abort_state = g_mc.work.state;
    g_sio_stats.mc_abort_ctrl = g_sio.ctrl;
}

void sio_note_card_state(uint32_t state)
{
    // Keeps the highest state number since the reset: a finished read leaves 12, a finished write
    // 18, and the return to idle does not lower it.
    g_sio_stats.mc_max_state = std::max(g_sio_stats.mc_max_state, state);
}

// ---- Hand-off recorder ----
void sio_handoff_arm()
{
    s_diag.handoff_armed = true;
}

void sio_handoff_record(uint8_t kind, uint8_t byte)
{
    if (s_diag.handoff_armed)
        append_handoff(kind, byte);
}

// ---- Card read summary ----
void sio_card_read_summary_add()
{
    if (s_diag.summary_count >= SIO_READ_SUMMARY_CAPACITY)
        return;
    // Relies on work still holding the finished read: mc_process_byte has changed only its state,
    // while sector, checksum and data remain.
    const CardExchange &e = g_mc.work;
    SioCardReadSummary &r = s_diag.summary[s_diag.summary_count++];
    r = SioCardReadSummary{};
    r.seq = s_diag.summary_seq++;
    r.cycle = sio_now();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.sector = e.sector;
    r.port = static_cast<uint8_t>(g_mc.slot);
    r.command = e.cmd;
    r.checksum = e.checksum;
    r.data_index = static_cast<uint8_t>(e.data_idx);
    std::memcpy(r.first, e.data, sizeof r.first);
}

extern "C" {

uint32_t sio_get_trace(const SioTraceRecord **ring, uint32_t *index)
{
    // Null until the first byte is traced, or if the allocation failed.
    put(ring, static_cast<const SioTraceRecord *>(s_diag.trace.records));
    put(index, s_diag.byte_seq % SIO_TRACE_CAPACITY);
    return s_diag.byte_seq;
}

uint64_t sio_get_irq_ring(const SioIrqRecord **ring, uint32_t *index)
{
    put(ring, static_cast<const SioIrqRecord *>(s_diag.irqs.records));
    put(index, static_cast<uint32_t>(s_diag.irq_total % SIO_IRQ_RING_CAPACITY));
    return s_diag.irq_total;
}

uint64_t sio_get_card_txns(const SioCardTxn **ring, uint32_t *index, int *open)
{
    put(ring, static_cast<const SioCardTxn *>(s_diag.txns.records));
    put(index, static_cast<uint32_t>(s_diag.txn_total % SIO_TXN_CAPACITY));
    put(open, s_diag.txn.open ? 1 : 0);
    return s_diag.txn_total;
}

const SioCardTxn *sio_get_card_txn_live(void)
{
    // Points at the record being built, so its contents change with the following bytes.
    return s_diag.txn.open ? &s_diag.txn.record : nullptr;
}

const SioHandoffRecord *sio_get_card_handoff(uint32_t *index, uint64_t *total)
{
    put(index, static_cast<uint32_t>(s_diag.handoff_total % SIO_HANDOFF_CAPACITY));
    put(total, s_diag.handoff_total);
    return s_diag.handoff;
}

uint32_t sio_card_handoff_cap(void)
{
    return SIO_HANDOFF_CAPACITY;
}

int sio_card_handoff_armed(void)
{
    return s_diag.handoff_armed ? 1 : 0;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
    constexpr uint32_t kLine = 1u << 7;
    // Only a change of bit 7 counts: 0x001 to 0x081 records an unmask, while 0x081 to 0x080
    // records nothing.
    if ((old_mask & kLine) == (new_mask & kLine))
        return;
    sio_handoff_record((new_mask & kLine) ? SIO_HANDOFF_UNMASKED : SIO_HANDOFF_MASKED, g_sio.tx_data);
}

uint32_t card_read_summary_get(const SioCardReadSummary **ring)
{
    put(ring, static_cast<const SioCardReadSummary *>(s_diag.summary));
    // The valid entries are the first summary_count ones, oldest first, since this array does not
    // wrap.
    return s_diag.summary_count;
}

void card_read_summary_reset(void)
{
    std::memset(s_diag.summary, 0, sizeof s_diag.summary);
    s_diag.summary_count = 0;
    s_diag.summary_seq = 0;
}

void card_read_summary_set_dest(uint32_t address)
{
    // The destination belongs to the newest summary; with none yet the address is dropped.
    if (s_diag.summary_count)
        s_diag.summary[s_diag.summary_count - 1].dest = address;
}

void card_data_writes_arm(uint8_t byte, uint8_t card_state, uint8_t data_index, uint8_t port)
{
    // Arming again replaces a watch that has not fired.
    s_diag.watch = CardWatch{true, byte, card_state, data_index, port};
}

const bool *card_data_writes_armed_flag(void)
{
    // The flag sits in static storage, so the pointer stays valid for the whole run and a reset
    // only clears what it points to.
    return &s_diag.watch.armed;
}

int card_data_writes_check(uint32_t phys, uint32_t value, uint32_t size)
{
    const CardWatch &w = s_diag.watch;
    // Compares the low byte whatever the store's size: a word 0x12345641 matches a watched 0x41.
    if (!w.armed || (value & 0xFF) != w.byte)
        return 0;
    SioCardDataWrite &r = s_diag.data_writes[s_diag.data_writes_total % SIO_DATA_WRITES_CAPACITY];
    r = SioCardDataWrite{};
    r.seq = s_diag.data_writes_total++;
    r.cycle = sio_now();
    r.address = phys;
    r.store_pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.value = value;
    r.card_state = w.state;
    r.data_index = w.data_index;
    r.size = static_cast<uint8_t>(size);
    r.port = w.port;
    // One store per arming; later matches are ignored until card_data_writes_arm is called again.
    s_diag.watch.armed = false;
    return 1;
}

uint32_t card_data_writes_get(const SioCardDataWrite **ring, uint64_t *total, uint32_t *index)
{
    put(ring, static_cast<const SioCardDataWrite *>(s_diag.data_writes));
    put(total, s_diag.data_writes_total);
    put(index, static_cast<uint32_t>(s_diag.data_writes_total % SIO_DATA_WRITES_CAPACITY));
    // The number of valid records, capped at the capacity; the uncapped total tells the reader
    // whether older ones were overwritten.
    return static_cast<uint32_t>(std::min<uint64_t>(s_diag.data_writes_total, SIO_DATA_WRITES_CAPACITY));
}

void card_data_writes_reset(void)
{
    std::memset(s_diag.data_writes, 0, sizeof s_diag.data_writes);
    s_diag.data_writes_total = 0;
    s_diag.watch = CardWatch{};
}

void sio_card_arm_audit_record(int type, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int ack_armed,
                               uint32_t countdown)
{
    SioArmAuditRecord &a = *audit_of(type);
    ++a.count;
    // Exactly one of the three counters goes up per call, so together they equal count. The fields
    // below keep the latest call's values only.
    if (ack_armed)
        ++a.ack_armed;
    else if (stat_after & kStatAck)
        ++a.irq_disabled; // acknowledged, but CTRL asked for no interrupt
    else
        ++a.no_ack;
    a.ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

void sio_get_card_arm_audit(SioArmAudit *out)
{
    put(out, s_diag.audit);
}

uint32_t sio_get_card_arm_countdown_after(void)
{
    return s_diag.audit.card.countdown;
}

uint32_t sio_get_mc_probe_count(void)
{
    return g_sio_stats.mc_probe;
}

uint32_t sio_get_mc_ack_count(void)
{
    return g_sio_stats.mc_ack;
}

uint32_t sio_get_mc_cmd_count(void)
{
    return g_sio_stats.mc_cmd;
}

uint32_t sio_get_mc_read_count(void)
{
    return g_sio_stats.mc_read;
}

uint32_t sio_get_mc_read_done(void)
{
    return g_sio_stats.mc_read_done;
}

uint32_t sio_get_mc_last_caller(void)
{
    return g_sio_stats.mc_last_caller;
}

uint32_t sio_get_mc_abort_count(void)
{
    return g_sio_stats.mc_abort;
}

uint32_t sio_get_mc_abort_state(void)
{
    return g_sio_stats.mc_abort_state;
}

uint32_t sio_get_mc_abort_ctrl(void)
{
    return g_sio_stats.mc_abort_ctrl;
}

uint32_t sio_get_mc_max_state(void)
{
    return g_sio_stats.mc_max_state;
}

uint32_t sio_get_tx_writes(void)
{
    return g_sio_stats.tx_writes;
}

uint32_t sio_get_tx_gated(void)
{
    return g_sio_stats.tx_gated;
}

uint32_t sio_get_last_ctrl_on_tx(void)
{
    return g_sio_stats.last_ctrl_on_tx;
}

uint64_t sio_get_advance_called(void)
{
    return g_sio_stats.advance_called;
}

uint64_t sio_get_advance_with_work(void)
{
    return g_sio_stats.advance_with_work;
}

void sio_get_freeze_diag(uint32_t *irq_pending, uint32_t *countdown, uint16_t *stat, uint16_t *ctrl, int *card_busy)
{
    put(irq_pending, g_sio.irq_pending);
    put(countdown, g_sio.irq_countdown);
    put(stat, g_sio.stat);
    put(ctrl, g_sio.ctrl);
    put(card_busy, sio_card_protocol_active());
}

void sio_get_burst_stats(uint8_t out[80])
{
    // No burst statistics are gathered; the caller's 80 bytes are cleared so that it reads zeros.
    if (out)
        std::memset(out, 0, 80);
}

void sio_get_pace_state(uint64_t out[16])
{
    if (!out)
        return;
    // Readers find values by position, so the order is part of the interface and unused places
    // hold 0. ack_remaining is widened as signed first, so -1 arrives as 64 one bits.
    const uint64_t v[16] = {1,
                            64,
                            g_sio.shift_active,
                            g_sio.shift_remaining,
                            g_sio.tx_buffered,
                            g_sio.pending_ack,
                            static_cast<uint64_t>(static_cast<int64_t>(g_sio.ack_remaining)),
                            g_sio.bus_owner,
                            g_sio.bus_byte_index,
                            g_sio_stats.bytes_buffered,
                            g_sio_stats.bytes_dropped_busy,
                            0,
                            g_sio_stats.promoted,
                            g_sio_stats.promoted_card,
                            g_sio_stats.pad_during_card_data,
                            0};
    std::memcpy(out, v, sizeof v);
}
}
